// What regsvr32 leaves in the registry: the check bytes that let the system's file
// source pick our demuxer, both classes as in-process servers, and the filter mapper's
// data, which the mapper must then find; and after /u, none of it.
#include <cstdio>
#include <cwctype>

#include "crypto/module_guids.h"
#include "platform/guid.h"
#include "platform/ifiltermapper2.h"
#include "platform/registry.h"
#include "platform/wstring.h"
#include "tests/windows/checks.h"

namespace {

// Prints one line per expectation and counts those that don't hold. Checking goes on after a
// failure, so one run shows everything that is wrong, and the count decides the exit status.
struct Checker {
    int failures = 0;
    void Expect(bool held, const std::string& what) {
        std::printf("%s %s\n", held ? "ok" : "FAIL", what.c_str());
        if (!held) ++failures;
    }
};

WString Text(REFGUID guid) {
    return Utf8ToWide(GuidToString(guid));
}

// Reads a string value below HKEY_CLASSES_ROOT; a null name means the key's default value. A
// missing key or value, a value that isn't a string, or one that doesn't fit the 512 characters
// gives false and leaves value untouched.
bool ReadString(const WString& key, LPCWSTR name, WString* value) {
    WCHAR buffer[512];
    // RegGetValueW counts in bytes, not characters, hence the size of the whole buffer. It also
    // makes sure the text is terminated, so the buffer can be assigned as a string.
    DWORD bytes = sizeof buffer;
    if (RegGetValueW(HKEY_CLASSES_ROOT, key.c_str(), name, RRF_RT_REG_SZ, nullptr, buffer,
                     &bytes) != ERROR_SUCCESS)
        return false;
    *value = buffer;
    return true;
}

// Tests for the key itself, whatever values it holds; the handle is opened only for that and
// closed at once.
bool KeyExists(const WString& key) {
    HKEY handle = nullptr;
    if (RegOpenKeyExW(HKEY_CLASSES_ROOT, key.c_str(), 0, KEY_READ, &handle) != ERROR_SUCCESS)
        return false;
    RegCloseKey(handle);
    return true;
}

bool EndsWithNoCase(const WString& text, const WString& end) {
    // Without this test the subtraction below would wrap round for a text shorter than the ending.
    // With "C:\Dir\mod.dll" (14 characters) and "\MOD.DLL" (8), comparison starts at index 6, the
    // last backslash, and succeeds.
    if (text.size() < end.size()) return false;
    for (size_t i = 0; i < end.size(); ++i) {
        if (std::towlower(text[text.size() - end.size() + i]) != std::towlower(end[i]))
            return false;
    }
    return true;
}

// The key is named by major type and then subtype, and holds both the check bytes and the source
// filter's class.
const WString kCheckBytesKey =
    WSTR("Media Type\\") + Text(MEDIATYPE_Stream) + WSTR("\\") + Text(MEDIASUBTYPE_EncryptedStream);
// Ends in a backslash so that a class ID can be appended directly.
const WString kInstanceKey =
    WSTR("CLSID\\") + Text(CLSID_LegacyAmFilterCategory) + WSTR("\\Instance\\");

// The name serves twice: as the class's default value and as its FriendlyName in the filter
// category.
struct ModuleClass {
    const CLSID* clsid;
    const char* name;
};
constexpr ModuleClass kClasses[] = {{&CLSID_EncryptDemuxer, "Talvern Demux Filter"},
                                    {&CLSID_EncryptMuxer, "Talvern Muxer Filter"}};

// Whether the system's mapper offers our demuxer for an encrypted stream input.
bool MapperFindsDemuxer() {
    IFilterMapper2* mapper = nullptr;
    if (FAILED(CoCreateInstance(CLSID_FilterMapper2, nullptr, CLSCTX_INPROC_SERVER,
                                IID_IFilterMapper2, reinterpret_cast<void**>(&mapper))))
        return false;
    // One major type and subtype pair: the call's input count is 1 although the array holds two
    // GUIDs.
    const GUID types[] = {MEDIATYPE_Stream, MEDIASUBTYPE_EncryptedStream};
    IEnumMoniker* monikers = nullptr;
    bool found = false;
    // Asks for filters with an input pin for this pair and a merit of at least MERIT_UNLIKELY. The
    // enumerator is tested for null as well, because a successful call need not mean there is one
    // to walk.
    if (SUCCEEDED(mapper->EnumMatchingFilters(&monikers, 0, FALSE, MERIT_UNLIKELY, TRUE, 1, types,
                                              nullptr, nullptr, FALSE, FALSE, 0, nullptr, nullptr,
                                              nullptr)) &&
        monikers != nullptr) {
        IMoniker* moniker = nullptr;
        // Stops at the first match. Each moniker is released on every pass, including the one that
        // matched.
        while (!found && monikers->Next(1, &moniker, nullptr) == S_OK) {
            IPropertyBag* bag = nullptr;
            if (SUCCEEDED(moniker->BindToStorage(nullptr, nullptr, IID_IPropertyBag,
                                                 reinterpret_cast<void**>(&bag)))) {
                VARIANT value;
                VariantInit(&value);
                // The property bag holds the class ID as text, so it is compared with Text's form
                // of the demuxer's ID. The type is checked before bstrVal is read, and
                // VariantClear then frees the string.
                if (SUCCEEDED(bag->Read(L"CLSID", &value, nullptr)) && value.vt == VT_BSTR) {
                    found = WString(value.bstrVal) == Text(CLSID_EncryptDemuxer);
                }
                VariantClear(&value);
                bag->Release();
            }
            moniker->Release();
        }
        monikers->Release();
    }
    mapper->Release();
    return found;
}

}  // namespace

// Takes the DLL's file name as its one argument. Returns 2 for a wrong count, 1 if any expectation
// failed, and 0 otherwise.
int CheckRegistered(const Args& args) {
    if (args.size() != 1) return 2;
    CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    Checker c;
    // Reads one value and hands it to a predicate, which runs only if the read succeeded. The
    // printed line shows the value found, or "missing", so a failure can be understood from the
    // output alone.
    auto expectValue = [&c](const WString& key, LPCWSTR name, auto matches,
                            const std::string& what) {
        WString value;
        const bool read = ReadString(key, name, &value);
        c.Expect(read && matches(value), what + ": " + (read ? WideToUtf8(value) : "missing"));
    };
    // Makes a predicate with its own copy of the expected text, so it doesn't depend on the
    // argument living on.
    auto equals = [](const WString& expected) {
        return [expected](const WString& value) { return value == expected; };
    };
    // Compared as exact text: four bytes at offset 0, with the mask left empty.
    expectValue(kCheckBytesKey, WSTR("0"), equals(WSTR("0,4,,51564C54")), "check bytes");
    expectValue(kCheckBytesKey, WSTR("Source Filter"), equals(Text(CLSID_AsyncReader)),
                "source filter");
    // The leading backslash makes the match cover a whole file name: "mod.dll" fits
    // "C:\Dir\mod.dll" but not "C:\Dir\oldmod.dll". The directory itself is not checked.
    const WString dll = WSTR("\\") + Utf8ToWide(args[0]);
    for (const ModuleClass& m : kClasses) {
        const WString key = WSTR("CLSID\\") + Text(*m.clsid);
        const std::string name = m.name;
        expectValue(key, nullptr, equals(Utf8ToWide(name)), name + " class name");
        expectValue(
            key + WSTR("\\InprocServer32"), nullptr,
            [&dll](const WString& value) { return EndsWithNoCase(value, dll); }, name + " server");
        expectValue(key + WSTR("\\InprocServer32"), WSTR("ThreadingModel"), equals(WSTR("Both")),
                    name + " threading model");
        expectValue(kInstanceKey + Text(*m.clsid), WSTR("FriendlyName"), equals(Utf8ToWide(name)),
                    name + " in the filter category");
    }
    c.Expect(MapperFindsDemuxer(), "the mapper offers the demuxer for encrypted streams");
    CoUninitialize();
    return c.failures == 0 ? 0 : 1;
}

// Ignores its arguments, since nothing here depends on the DLL's name.
int CheckUnregistered(const Args&) {
    CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    Checker c;
    c.Expect(!KeyExists(kCheckBytesKey), "check bytes removed");
    for (const ModuleClass& m : kClasses) {
        c.Expect(!KeyExists(WSTR("CLSID\\") + Text(*m.clsid)),
                 std::string(m.name) + " class removed");
        // Checked apart from the class key because the instance lies under the category's key, so
        // removing one doesn't remove the other.
        c.Expect(!KeyExists(kInstanceKey + Text(*m.clsid)),
                 std::string(m.name) + " removed from the filter category");
    }
    c.Expect(!MapperFindsDemuxer(), "the mapper no longer offers the demuxer");
    CoUninitialize();
    return c.failures == 0 ? 0 : 1;
}
