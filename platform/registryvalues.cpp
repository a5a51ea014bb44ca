/*
 * Reads, writes and lists registry values under HKEY_CLASSES_ROOT, addressed by key path and value
 * name. The typed readers fetch raw bytes through ReadRegBytes and then check type and shape,
 * while the typed writers encode to bytes and go through WriteRegValue. Every call opens and
 * closes its own key, so nothing is kept between calls and they may come in any order.
 */
#include "platform/registryvalues.h"

#include "platform/registrytree.h"

namespace {

// A key opened for the lifetime of the object.
class OpenKey {
  public:
    OpenKey(const WString& subKey, REGSAM access) {
        // A failed open leaves key_ null, so callers must test get() before using it.
        if (RegOpenKeyExW(HKEY_CLASSES_ROOT, subKey.c_str(), 0, access, &key_) != ERROR_SUCCESS)
            key_ = nullptr;
    }
    ~OpenKey() {
        if (key_ != nullptr) RegCloseKey(key_);
    }
    // A copy would close the same handle a second time.
    OpenKey(const OpenKey&) = delete;
    OpenKey& operator=(const OpenKey&) = delete;
    HKEY get() const { return key_; }

  private:
    HKEY key_ = nullptr;
};

// Key and value names are at most 16383 characters, so one buffer fits every name.
constexpr DWORD kNameBufferChars = kRegMaxValueNameChars + 1;

}  // namespace

std::optional<std::vector<BYTE>> ReadRegBytes(const WString& subKey, const WString& name,
                                              DWORD* type) {
    OpenKey key(subKey, KEY_QUERY_VALUE);
    if (key.get() == nullptr) return std::nullopt;
    // The value may change between the size query and the read; try again when it grew.
    for (int attempt = 0; attempt < 4; ++attempt) {
        DWORD bytes = 0;
        // With no data buffer this call reports only the type and the size in bytes.
        if (RegQueryValueExW(key.get(), name.c_str(), nullptr, type, nullptr, &bytes) !=
            ERROR_SUCCESS) {
            return std::nullopt;
        }
        std::vector<BYTE> data(bytes);
        // bytes goes in as the room in data and comes back as the length read.
        LSTATUS status =
            RegQueryValueExW(key.get(), name.c_str(), nullptr, type, data.data(), &bytes);
        if (status == ERROR_MORE_DATA) continue;
        if (status != ERROR_SUCCESS) return std::nullopt;
        // The value may also have shrunk since the size query; this drops the unused tail.
        data.resize(bytes);
        return data;
    }
    return std::nullopt;
}

std::optional<WString> ReadRegString(const WString& subKey, const WString& name) {
    DWORD type = 0;
    std::optional<std::vector<BYTE>> data = ReadRegBytes(subKey, name, &type);
    if (!data || type != REG_SZ) return std::nullopt;
    WString text;
    // Asking for i + 1 leaves out an odd last byte: 5 bytes give two units.
    for (size_t i = 0; i + 1 < data->size(); i += 2) {
        // Units are stored low byte first, so the bytes 41 00 become 0x0041, "A".
        auto unit = static_cast<WCHAR>((*data)[i] | ((*data)[i + 1] << 8));
        if (unit == 0) break;  // a stored terminator, or junk after it
        text += unit;
    }
    return text;
}

std::optional<DWORD> ReadRegDword(const WString& subKey, const WString& name) {
    DWORD type = 0;
    std::optional<std::vector<BYTE>> data = ReadRegBytes(subKey, name, &type);
    if (!data || type != REG_DWORD || data->size() != 4) return std::nullopt;
    // The bytes 78 56 34 12 give 0x12345678. The top byte is widened to DWORD before its shift,
    // because as an int a value of 0x80 or more would run into the sign bit.
    return static_cast<DWORD>((*data)[0] | ((*data)[1] << 8) | ((*data)[2] << 16) |
                              (static_cast<DWORD>((*data)[3]) << 24));
}

LSTATUS WriteRegValue(const WString& subKey, const WString& name, DWORD type,
                      const std::vector<BYTE>& bytes) {
    HKEY key = nullptr;
    LSTATUS status =
        RegCreateKeyExW(HKEY_CLASSES_ROOT, subKey.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                        KEY_SET_VALUE, nullptr, &key, nullptr);
    if (status != ERROR_SUCCESS) return status;
    // The key is closed whether or not this succeeds, and the caller gets this status, not that of
    // the close.
    status =
        RegSetValueExW(key, name.c_str(), 0, type, bytes.data(), static_cast<DWORD>(bytes.size()));
    RegCloseKey(key);
    return status;
}

LSTATUS WriteRegString(const WString& subKey, const WString& name, const WString& value) {
    return WriteRegValue(subKey, name, REG_SZ, RegTree::StringBytes(value));
}

LSTATUS WriteRegDword(const WString& subKey, const WString& name, DWORD value) {
    std::vector<BYTE> bytes;
    // Low byte first, as ReadRegDword expects: 0x12345678 is stored as 78 56 34 12.
    for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<BYTE>(value >> (8 * i)));
    return WriteRegValue(subKey, name, REG_DWORD, bytes);
}

std::vector<WString> ListRegSubkeys(const WString& subKey) {
    std::vector<WString> names;
    OpenKey key(subKey, KEY_ENUMERATE_SUB_KEYS);
    if (key.get() == nullptr) return names;
    std::vector<WCHAR> buffer(kNameBufferChars);
    for (DWORD i = 0;; ++i) {
        // Must be set again each round: the call replaces it with the length of the name found,
        // which would otherwise be the limit for the next name.
        DWORD chars = kNameBufferChars;
        // The end of the list and a real error both stop here, and the names found so far are
        // returned.
        if (RegEnumKeyExW(key.get(), i, buffer.data(), &chars, nullptr, nullptr, nullptr,
                          nullptr) != ERROR_SUCCESS) {
            return names;
        }
        names.emplace_back(buffer.data(), chars);
    }
}

// Works as ListRegSubkeys does, but needs the right to query values. A missing key and a key
// without values both give an empty list.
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
