/*
 * Reads, writes and lists entries below HKEY_CLASSES_ROOT through the registry API, converting
 * between strings and their stored little-endian bytes. Each function opens its own key with just
 * the access it needs and closes it before returning. The reading functions turn a failure into an
 * empty result, while the writing one returns the status.
 */
#include "platform/registrytext.h"

#include "platform/registrytree.h"

namespace {

// A key opened for the lifetime of the object.
class OpenKey {
  public:
    OpenKey(const WString& subKey, REGSAM access) {
        if (RegOpenKeyExW(HKEY_CLASSES_ROOT, subKey.c_str(), 0, access, &key_) != ERROR_SUCCESS)
            key_ = nullptr;
    }
    ~OpenKey() {
        if (key_ != nullptr) RegCloseKey(key_);
    }
    OpenKey(const OpenKey&) = delete;
    OpenKey& operator=(const OpenKey&) = delete;
    HKEY get() const { return key_; }

  private:
    HKEY key_ = nullptr;
};

// Key and value names are at most 16383 characters, so one buffer fits every name.
constexpr DWORD kNameBufferChars = kRegMaxValueNameChars + 1;

}  // namespace

std::optional<WString> ReadRegString(const WString& subKey, const WString& name) {
    OpenKey key(subKey, KEY_QUERY_VALUE);
    if (key.get() == nullptr) return std::nullopt;
    DWORD type = 0;
    DWORD bytes = 0;
    // The first call passes no buffer and gets the type and size; the second fills a buffer of
    // that size. If the value grew in between it no longer fits, and the result is nothing.
    if (RegQueryValueExW(key.get(), name.c_str(), nullptr, &type, nullptr, &bytes) !=
            ERROR_SUCCESS ||
        type != REG_SZ) {
        return std::nullopt;
    }
    std::vector<BYTE> data(bytes);
    if (RegQueryValueExW(key.get(), name.c_str(), nullptr, &type, data.data(), &bytes) !=
        ERROR_SUCCESS) {
        return std::nullopt;
    }
    WString text;
    // An odd last byte is ignored: with 5 bytes, i takes 0 and 2 and the loop stops at 4. The
    // bytes 41 00 give the unit 0x0041.
    for (size_t i = 0; i + 1 < bytes; i += 2) {
        auto unit = static_cast<WCHAR>(data[i] | (data[i + 1] << 8));
        if (unit == 0) break;  // a stored terminator, or junk after it
        text += unit;
    }
    return text;
}

LSTATUS WriteRegString(const WString& subKey, const WString& name, const WString& value) {
    HKEY key = nullptr;
    LSTATUS status =
        RegCreateKeyExW(HKEY_CLASSES_ROOT, subKey.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                        KEY_SET_VALUE, nullptr, &key, nullptr);
    if (status != ERROR_SUCCESS) return status;
    // Includes the terminator, so a two-character value is stored as 6 bytes.
    std::vector<BYTE> bytes = RegTree::StringBytes(value);
    status = RegSetValueExW(key, name.c_str(), 0, REG_SZ, bytes.data(),
                            static_cast<DWORD>(bytes.size()));
    RegCloseKey(key);
    return status;
}

std::vector<WString> ListRegSubkeys(const WString& subKey) {
    std::vector<WString> names;
    OpenKey key(subKey, KEY_ENUMERATE_SUB_KEYS);
    if (key.get() == nullptr) return names;
    std::vector<WCHAR> buffer(kNameBufferChars);
    for (DWORD i = 0;; ++i) {
        // Reset on each pass, because the call replaces the buffer size with the length of the
        // returned name, terminator not counted.
        DWORD chars = kNameBufferChars;
        if (RegEnumKeyExW(key.get(), i, buffer.data(), &chars, nullptr, nullptr, nullptr,
                          nullptr) != ERROR_SUCCESS) {
            return names;
        }
        names.emplace_back(buffer.data(), chars);
    }
}

// A key that cannot be opened gives an empty list, just like one without values. Any error ends
// the loop, not only running out of entries.
std::vector<WString> ListRegValues(const WString& subKey) {
    std::vector<WString> names;
    OpenKey key(subKey, KEY_QUERY_VALUE);
    if (key.get() == nullptr) return names;
    std::vector<WCHAR> buffer(kNameBufferChars);
    for (DWORD i = 0;; ++i) {
        DWORD chars = kNameBufferChars;
        if (RegEnumValueW(key.get(), i, buffer.data(), &chars, nullptr, nullptr, nullptr,
                          nullptr) != ERROR_SUCCESS) {
            return names;
        }
        names.emplace_back(buffer.data(), chars);
    }
}
