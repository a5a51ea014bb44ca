// talvern reg query KEY [--recursive]: prints a key of the platform registry as the
// system's `reg query` does, so registrations can be inspected.
#include <cstdio>

#include "platform/registry.h"
#include "platform/wstring.h"
#include "tools/command.h"
#include "tools/options.h"

namespace {

constexpr OptionSpec kRegOptions[] = {{"recursive", false}};
constexpr const char* kRoot = "HKEY_CLASSES_ROOT";

// The part of KEY below HKEY_CLASSES_ROOT; false when KEY names another root.
bool SubkeyOf(const std::string& key, std::string* subkey) {
    // The character after the root must be a backslash or the end, so "HKCR\CLSID" gives "CLSID"
    // and "HKCR" gives an empty subkey, while "HKCRX" is refused. The comparison is
    // case-sensitive.
    for (const std::string& prefix : {std::string(kRoot), std::string("HKCR")}) {
        if (key.compare(0, prefix.size(), prefix) == 0 &&
            (key.size() == prefix.size() || key[prefix.size()] == '\\')) {
            *subkey = key.size() > prefix.size() ? key.substr(prefix.size() + 1) : std::string();
            return true;
        }
    }
    return false;
}

std::string ValueText(DWORD type, const std::vector<BYTE>& data) {
    if (type == REG_SZ) {
        const auto* text = reinterpret_cast<const WCHAR*>(data.data());
        // The size is in bytes and may include terminators, which are trimmed so that they are not
        // printed. Empty data gives zero characters, and the pointer is then not read.
        size_t chars = data.size() / sizeof(WCHAR);
        while (chars > 0 && text[chars - 1] == 0) --chars;
        return WideToUtf8(WString(text, chars));
    }
    std::string hex;
    // Bytes are printed in stored order, not as a number: a value held as 01 00 00 00 shows as
    // 01000000.
    for (BYTE b : data) {
        char two[3];
        std::snprintf(two, sizeof two, "%02X", b);
        hex += two;
    }
    return hex;
}

const char* TypeName(DWORD type) {
    switch (type) {
        case REG_SZ:
            return "REG_SZ";
        case REG_DWORD:
            return "REG_DWORD";
        // A type other than the two above is labelled REG_BINARY, which agrees with ValueText
        // printing its bytes in hex.
        default:
            return "REG_BINARY";
    }
}

void PrintValues(HKEY key) {
    for (DWORD i = 0;; ++i) {
        WCHAR name[kRegMaxValueNameChars + 1];
        DWORD nameChars = kRegMaxValueNameChars + 1;
        DWORD type = 0;
        DWORD bytes = 0;
        // The first call passes no data buffer and only learns the size; the second one, for the
        // same index, fetches the data. A failure of either ends the listing, whether the values
        // have run out or something else went wrong.
        if (RegEnumValueW(key, i, name, &nameChars, nullptr, &type, nullptr, &bytes) !=
            ERROR_SUCCESS)
            break;
        std::vector<BYTE> data(bytes);
        // The first call replaced the capacity with the length of the name, so it has to be set
        // again or the second call would see too small a buffer.
        nameChars = kRegMaxValueNameChars + 1;
        if (RegEnumValueW(key, i, name, &nameChars, nullptr, &type, data.data(), &bytes) !=
            ERROR_SUCCESS)
            break;
        data.resize(bytes);
        // The unnamed value of a key has an empty name and is shown as "(Default)".
        const std::string shown =
            nameChars == 0 ? "(Default)" : WideToUtf8(WString(name, nameChars));
        std::printf("    %s    %s    %s\n", shown.c_str(), TypeName(type),
                    ValueText(type, data).c_str());
    }
}

std::vector<WString> Subkeys(HKEY key) {
    std::vector<WString> names;
    // The names are gathered in full before PrintKey opens a child, so the enumeration by index is
    // over by then. On success chars holds the length without the terminator.
    for (DWORD i = 0;; ++i) {
        WCHAR name[kRegMaxKeyNameChars + 1];
        DWORD chars = kRegMaxKeyNameChars + 1;
        if (RegEnumKeyExW(key, i, name, &chars, nullptr, nullptr, nullptr, nullptr) !=
            ERROR_SUCCESS)
            break;
        names.emplace_back(name, chars);
    }
    return names;
}

void PrintKey(HKEY key, const std::string& path, bool recursive) {
    std::printf("%s\n", path.c_str());
    PrintValues(key);
    std::printf("\n");
    // Without recursion only the paths of the direct children are listed and none of them is
    // opened. With it the walk is depth first: a child's whole subtree is printed before its next
    // sibling.
    for (const WString& name : Subkeys(key)) {
        const std::string child = path + "\\" + WideToUtf8(name);
        if (!recursive) {
            std::printf("%s\n", child.c_str());
            continue;
        }
        HKEY sub = nullptr;
        // A child that cannot be opened is left out without a message, and the walk goes on with
        // its siblings.
        if (RegOpenKeyExW(key, name.c_str(), 0, KEY_READ, &sub) != ERROR_SUCCESS) continue;
        PrintKey(sub, child, true);
        // Closed only after its subtree is printed, so one handle per level is open at a time. The
        // key passed in stays the caller's to close.
        RegCloseKey(sub);
    }
}

int Run(const Command& self, const std::vector<std::string>& args) {
    const std::span<const OptionSpec> groups[] = {kRegOptions};
    int status = kExitSuccess;
    std::optional<ParsedArgs> parsed = ParseCommandLine(self, args, groups, &status);
    if (!parsed) return status;
    const auto& operands = parsed->Operands();
    if (operands.size() != 2 || operands[0] != "query")
        return UsageError(self, "expected: reg query KEY");
    std::string subkey;
    if (!SubkeyOf(operands[1], &subkey))
        return Failure(self, "only keys under HKEY_CLASSES_ROOT are kept here");
    HKEY key = nullptr;
    const WString wide = Utf8ToWide(subkey);
    if (RegOpenKeyExW(HKEY_CLASSES_ROOT, wide.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) {
        return Failure(self, "the key " + operands[1] + " does not exist");
    }
    // The heading is built from the full root name, so "HKCR\CLSID" is printed as
    // "HKEY_CLASSES_ROOT\CLSID".
    PrintKey(key, subkey.empty() ? std::string(kRoot) : std::string(kRoot) + "\\" + subkey,
             parsed->Has("recursive"));
    RegCloseKey(key);
    return kExitSuccess;
}

const CommandRegistration kRegistration(
    {"reg", "print keys of the platform registry",
     "Usage: talvern reg query KEY [--recursive]\n"
     "Prints the values of KEY (NAME  REG_SZ  VALUE) and its subkeys, as `reg query`\n"
     "does. KEY starts with HKEY_CLASSES_ROOT (or HKCR). With --recursive every key\n"
     "below it is printed with its values. The registry file is $TALVERN_REGISTRY, or\n"
     "the user's data folder when that is not set.\n",
     &Run});

}  // namespace
