/*
 * Implements the registry calls on a tree reached through registry_store. Calls that work on a key
 * turn its handle into a path and rights with Resolve, then run a callback inside
 * registry_store::Read or Write that finds the node again by that path. Handles hold no pointer
 * into the tree, so a key deleted in the meantime shows up as a failed Find. Write callbacks
 * report through changed whether they altered anything. HandleMutex guards the handles alone and
 * is released before the store is entered.
 */
#include "platform/registry.h"

#include <cstring>
#include <mutex>
#include <unordered_set>

#include "platform/registrystore.h"

// An open key: the path it was opened at and the rights it was opened with. A key that
// is deleted while open answers ERROR_KEY_DELETED.
struct HKEY__ {
    RegPath path;
    REGSAM access;
};

namespace {

std::mutex& HandleMutex() {
    static std::mutex mutex;
    return mutex;
}
// The handles given out and not yet closed. Access it only with HandleMutex held.
std::unordered_set<HKEY>& LiveHandles() {
    static std::unordered_set<HKEY> handles;
    return handles;
}

// A copy of what the handle holds, so a call can finish even if another thread closes the handle
// meanwhile.
struct Resolved {
    LONG status = ERROR_SUCCESS;
    RegPath path;
    REGSAM access = 0;
};

Resolved Resolve(HKEY key) {
    Resolved r;
    // The root is a constant, not an allocated HKEY__, so it must be caught before the lookup and
    // never dereferenced. Its path stays empty, which stands for the top of the tree.
    if (key == HKEY_CLASSES_ROOT) {
        r.access = KEY_ALL_ACCESS;
        return r;
    }
    std::lock_guard<std::mutex> guard(HandleMutex());
    // The set compares the pointer's value only, so a closed or made-up handle, or another
    // predefined key, is refused without being dereferenced.
    if (key == nullptr || LiveHandles().count(key) == 0) {
        r.status = ERROR_INVALID_HANDLE;
        return r;
    }
    // Copied while the mutex is held: RegCloseKey must take it to erase the handle before deleting
    // it, so the key cannot vanish during the copy.
    r.path = key->path;
    r.access = key->access;
    return r;
}

// Splits "a\b\c" into key names; false for empty or over-long names.
bool AppendSubKey(LPCWSTR subKey, RegPath* path) {
    // No subkey means the key itself, so the path is left as it is.
    if (subKey == nullptr || *subKey == 0) return true;
    WString text(subKey);
    size_t start = 0;
    for (;;) {
        size_t slash = text.find(u'\\', start);
        // For "a\b\c" the slashes at 1 and 3 give "a" and "b", then npos takes the rest, "c". A
        // leading, trailing or doubled backslash gives an empty name and fails. The path may
        // already have grown by then, so callers drop it on false.
        WString name = text.substr(start, slash == WString::npos ? slash : slash - start);
        if (name.empty() || name.size() > kRegMaxKeyNameChars) return false;
        path->push_back(std::move(name));
        if (slash == WString::npos) return true;
        start = slash + 1;
    }
}

HKEY NewHandle(RegPath path, REGSAM access) {
    HKEY handle = new HKEY__{std::move(path), access};
    std::lock_guard<std::mutex> guard(HandleMutex());
    LiveHandles().insert(handle);
    return handle;
}

// A null name and an empty one mean the same value, the key's default.
WString ValueName(LPCWSTR name) {
    return name == nullptr ? WString() : WString(name);
}

// Copies bytes out as RegQueryValueExW does: size only, too small, or the data.
LONG CopyData(const RegValue& value, DWORD* type, BYTE* data, DWORD* dataBytes) {
    if (data != nullptr && dataBytes == nullptr) return ERROR_INVALID_PARAMETER;
    // Filled in before the size is checked, so a caller told ERROR_MORE_DATA still learns the
    // type.
    if (type != nullptr) *type = value.type;
    if (dataBytes == nullptr) return ERROR_SUCCESS;
    auto size = static_cast<DWORD>(value.data.size());
    if (data == nullptr) {
        *dataBytes = size;
        return ERROR_SUCCESS;
    }
    // With 10 bytes stored and room for 4, *dataBytes becomes 10 and the buffer is left untouched.
    if (*dataBytes < size) {
        *dataBytes = size;
        return ERROR_MORE_DATA;
    }
    // An empty vector may have a null data pointer, which memcpy must not be given even for zero
    // bytes.
    if (size != 0) std::memcpy(data, value.data.data(), size);
    *dataBytes = size;
    return ERROR_SUCCESS;
}

// Copies a name into a character buffer sized in characters including the terminator.
LONG CopyName(const WString& text, LPWSTR name, DWORD* nameChars) {
    if (name == nullptr || nameChars == nullptr) return ERROR_INVALID_PARAMETER;
    // Equality fails too, because the terminator needs a place: "abc" needs *nameChars to be at
    // least 4 and returns 3. On failure *nameChars keeps its old value, unlike the size in
    // CopyData.
    if (text.size() >= *nameChars) return ERROR_MORE_DATA;
    std::memcpy(name, text.c_str(), (text.size() + 1) * sizeof(WCHAR));
    *nameChars = static_cast<DWORD>(text.size());
    return ERROR_SUCCESS;
}

}  // namespace

LSTATUS RegCreateKeyExW(HKEY key, LPCWSTR subKey, DWORD, LPWSTR, DWORD, REGSAM desired, void*,
                        PHKEY result, DWORD* disposition) {
    if (result == nullptr) return ERROR_INVALID_PARAMETER;
    *result = nullptr;
    Resolved parent = Resolve(key);
    if (parent.status != ERROR_SUCCESS) return parent.status;
    RegPath path = parent.path;
    if (!AppendSubKey(subKey, &path)) return ERROR_INVALID_PARAMETER;
    // The path is longer only when a subkey was named. The right is then needed even if that
    // subkey already exists, as this is tested before the tree is looked at.
    if (path.size() > parent.path.size() && (parent.access & KEY_CREATE_SUB_KEY) == 0) {
        return ERROR_ACCESS_DENIED;
    }
    bool created = false;
    LONG status = registry_store::Write([&](RegTree& tree, bool* changed) -> LONG {
        // Tested in the same Write as the Create, so that creating below a deleted key fails
        // instead of bringing its path back.
        if (tree.Find(parent.path) == nullptr) return ERROR_KEY_DELETED;
        tree.Create(path, &created);
        *changed = created;
        return ERROR_SUCCESS;
    });
    if (status != ERROR_SUCCESS) return status;
    if (disposition != nullptr)
        *disposition = created ? REG_CREATED_NEW_KEY : REG_OPENED_EXISTING_KEY;
    *result = NewHandle(std::move(path), desired);
    return ERROR_SUCCESS;
}

// The desired rights are stored in the new handle, and later calls made with it test them.
LSTATUS RegOpenKeyExW(HKEY key, LPCWSTR subKey, DWORD, REGSAM desired, PHKEY result) {
    if (result == nullptr) return ERROR_INVALID_PARAMETER;
    *result = nullptr;
    Resolved parent = Resolve(key);
    if (parent.status != ERROR_SUCCESS) return parent.status;
    RegPath path = parent.path;
    if (!AppendSubKey(subKey, &path)) return ERROR_INVALID_PARAMETER;
    LONG status = registry_store::Read([&](const RegTree& tree) -> LONG {
        if (tree.Find(parent.path) == nullptr) return ERROR_KEY_DELETED;
        return tree.Find(path) != nullptr ? ERROR_SUCCESS : ERROR_FILE_NOT_FOUND;
    });
    if (status != ERROR_SUCCESS) return status;
    *result = NewHandle(std::move(path), desired);
    return ERROR_SUCCESS;
}

LSTATUS RegCloseKey(HKEY key) {
    if (key == HKEY_CLASSES_ROOT) return ERROR_SUCCESS;
    {
        std::lock_guard<std::mutex> guard(HandleMutex());
        // The erase decides who owns the key: of two threads closing the same handle, one goes on
        // to delete it and the other gets ERROR_INVALID_HANDLE.
        if (LiveHandles().erase(key) == 0) return ERROR_INVALID_HANDLE;
    }
    delete key;
    return ERROR_SUCCESS;
}

LSTATUS RegSetValueExW(HKEY key, LPCWSTR valueName, DWORD, DWORD type, const BYTE* data,
                       DWORD dataBytes) {
    Resolved r = Resolve(key);
    if (r.status != ERROR_SUCCESS) return r.status;
    if ((r.access & KEY_SET_VALUE) == 0) return ERROR_ACCESS_DENIED;
    if (data == nullptr && dataBytes != 0) return ERROR_INVALID_PARAMETER;
    WString name = ValueName(valueName);
    if (name.size() > kRegMaxValueNameChars) return ERROR_INVALID_PARAMETER;
    std::vector<BYTE> bytes(data, data + dataBytes);
    return registry_store::Write([&](RegTree& tree, bool* changed) -> LONG {
        RegKeyNode* node = tree.Find(r.path);
        if (node == nullptr) return ERROR_KEY_DELETED;
        // The comparison must come before SetValue, which may alter the entry old points to.
        // Writing identical content counts as no change, while a different spelling of the stored
        // name counts as one.
        const RegValue* old = node->FindValue(name);
        *changed = old == nullptr || old->type != type || old->data != bytes || old->name != name;
        node->SetValue(name, type, bytes);
        return ERROR_SUCCESS;
    });
}

LSTATUS RegQueryValueExW(HKEY key, LPCWSTR valueName, DWORD*, DWORD* type, BYTE* data,
                         DWORD* dataBytes) {
    Resolved r = Resolve(key);
    if (r.status != ERROR_SUCCESS) return r.status;
    if ((r.access & KEY_QUERY_VALUE) == 0) return ERROR_ACCESS_DENIED;
    WString name = ValueName(valueName);
    return registry_store::Read([&](const RegTree& tree) -> LONG {
        const RegKeyNode* node = tree.Find(r.path);
        if (node == nullptr) return ERROR_KEY_DELETED;
        const RegValue* value = node->FindValue(name);
        if (value == nullptr) return ERROR_FILE_NOT_FOUND;
        // Copied out inside the callback, because value points into the tree that Read provides.
        return CopyData(*value, type, data, dataBytes);
    });
}

LSTATUS RegDeleteValueW(HKEY key, LPCWSTR valueName) {
    Resolved r = Resolve(key);
    if (r.status != ERROR_SUCCESS) return r.status;
    if ((r.access & KEY_SET_VALUE) == 0) return ERROR_ACCESS_DENIED;
    WString name = ValueName(valueName);
    return registry_store::Write([&](RegTree& tree, bool* changed) -> LONG {
        RegKeyNode* node = tree.Find(r.path);
        if (node == nullptr) return ERROR_KEY_DELETED;
        *changed = node->RemoveValue(name);
        return *changed ? ERROR_SUCCESS : ERROR_FILE_NOT_FOUND;
    });
}

LSTATUS RegEnumKeyExW(HKEY key, DWORD index, LPWSTR name, DWORD* nameChars, DWORD*,
                      LPWSTR className, DWORD* classChars, FILETIME* lastWrite) {
    Resolved r = Resolve(key);
    if (r.status != ERROR_SUCCESS) return r.status;
    if ((r.access & KEY_ENUMERATE_SUB_KEYS) == 0) return ERROR_ACCESS_DENIED;
    return registry_store::Read([&](const RegTree& tree) -> LONG {
        const RegKeyNode* node = tree.Find(r.path);
        if (node == nullptr) return ERROR_KEY_DELETED;
        // The index is a position in the current list. Once entry 0 is deleted the former entry 1
        // takes its place, so a loop that deletes and also counts up skips keys.
        if (index >= node->subkeys.size()) return ERROR_NO_MORE_ITEMS;
        LONG status = CopyName(node->subkeys[index].name, name, nameChars);
        if (status != ERROR_SUCCESS) return status;
        // Keys have no class names here and no recorded write times.
        if (className != nullptr && classChars != nullptr && *classChars > 0) {
            className[0] = 0;
            *classChars = 0;
        }
        if (lastWrite != nullptr) *lastWrite = FILETIME{};
        return ERROR_SUCCESS;
    });
}

LSTATUS RegEnumValueW(HKEY key, DWORD index, LPWSTR name, DWORD* nameChars, DWORD*, DWORD* type,
                      BYTE* data, DWORD* dataBytes) {
    Resolved r = Resolve(key);
    if (r.status != ERROR_SUCCESS) return r.status;
    if ((r.access & KEY_QUERY_VALUE) == 0) return ERROR_ACCESS_DENIED;
    return registry_store::Read([&](const RegTree& tree) -> LONG {
        const RegKeyNode* node = tree.Find(r.path);
        if (node == nullptr) return ERROR_KEY_DELETED;
        if (index >= node->values.size()) return ERROR_NO_MORE_ITEMS;
        const RegValue& value = node->values[index];
        LONG status = CopyName(value.name, name, nameChars);
        if (status != ERROR_SUCCESS) return status;
        // The name and *nameChars are already written if this reports ERROR_MORE_DATA. Reset
        // *nameChars before a retry: after "abc" it holds 3, and 3 is too small for the same name.
        return CopyData(value, type, data, dataBytes);
    });
}

LSTATUS RegDeleteKeyW(HKEY key, LPCWSTR subKey) {
    if (subKey == nullptr || *subKey == 0) return ERROR_INVALID_PARAMETER;
    Resolved r = Resolve(key);
    if (r.status != ERROR_SUCCESS) return r.status;
    RegPath path = r.path;
    if (!AppendSubKey(subKey, &path)) return ERROR_INVALID_PARAMETER;
    return registry_store::Write([&](RegTree& tree, bool* changed) -> LONG {
        if (tree.Find(r.path) == nullptr) return ERROR_KEY_DELETED;
        const RegKeyNode* target = tree.Find(path);
        if (target == nullptr) return ERROR_FILE_NOT_FOUND;
        if (!target->subkeys.empty()) return ERROR_ACCESS_DENIED;
        // The path has at least one name, since an empty subKey was refused above, so end() - 1 is
        // valid. The parent is known to exist because the target below it was found.
        RegPath parentPath(path.begin(), path.end() - 1);
        *changed = tree.Find(parentPath)->RemoveSubkey(path.back());
        return ERROR_SUCCESS;
    });
}

LSTATUS RegDeleteTreeW(HKEY key, LPCWSTR subKey) {
    Resolved r = Resolve(key);
    if (r.status != ERROR_SUCCESS) return r.status;
    RegPath path = r.path;
    if (!AppendSubKey(subKey, &path)) return ERROR_INVALID_PARAMETER;
    // Without a subKey the key behind the handle stays and only its contents go, which also keeps
    // the root from being removed.
    bool removeKey = path.size() > r.path.size();
    return registry_store::Write([&](RegTree& tree, bool* changed) -> LONG {
        if (tree.Find(r.path) == nullptr) return ERROR_KEY_DELETED;
        RegKeyNode* target = tree.Find(path);
        if (target == nullptr) return ERROR_FILE_NOT_FOUND;
        if (removeKey) {
            RegPath parentPath(path.begin(), path.end() - 1);
            *changed = tree.Find(parentPath)->RemoveSubkey(path.back());
        } else {
            *changed = !target->subkeys.empty() || !target->values.empty();
            target->subkeys.clear();
            target->values.clear();
        }
        return ERROR_SUCCESS;
    });
}
