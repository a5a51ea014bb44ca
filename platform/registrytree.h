// The registry's contents in memory: keys with case-insensitive, case-preserving names,
// and their values as raw bytes with a type, plus the text form they are stored in.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "platform/wstring.h"

struct RegValue {
    WString name;
    DWORD type = 0;
    std::vector<BYTE> data;
};

struct RegKeyNode {
    WString name;
    std::vector<RegValue> values;     // creation order
    std::vector<RegKeyNode> subkeys;  // sorted by FoldRegName(name)

    RegKeyNode* FindSubkey(const WString& name);
    const RegKeyNode* FindSubkey(const WString& name) const;
    RegKeyNode& AddSubkey(const WString& name);  // the existing one when present
    bool RemoveSubkey(const WString& name);

    RegValue* FindValue(const WString& name);
    const RegValue* FindValue(const WString& name) const;
    void SetValue(const WString& name, DWORD type, std::vector<BYTE> data);
    bool RemoveValue(const WString& name);
};

// ASCII case folding, which is what key and value names compare under here.
WString FoldRegName(const WString& name);

// A path of key names below the root; empty is the root itself.
using RegPath = std::vector<WString>;

class RegTree {
  public:
    RegKeyNode& Root() { return root_; }
    const RegKeyNode& Root() const { return root_; }

    RegKeyNode* Find(const RegPath& path);
    const RegKeyNode* Find(const RegPath& path) const;
    // Creates the missing keys along path; *created tells whether the last one is new.
    RegKeyNode& Create(const RegPath& path, bool* created);

    // Text form: a header line, then per key a "K<TAB>path" line followed by its
    // "V<TAB>name<TAB>type<TAB>s|x<TAB>data" lines (s: UTF-8 text of a terminated
    // UTF-16 string, x: hex bytes). Fields are %-escaped; see docs/platform-runtime.md.
    std::string Serialize() const;
    // Nothing when the text is not a well-formed registry file.
    static std::optional<RegTree> Parse(const std::string& text);

    // A REG_SZ value's bytes: UTF-16LE text with its terminator.
    static std::vector<BYTE> StringBytes(const WString& text);

  private:
    RegKeyNode root_;
};
