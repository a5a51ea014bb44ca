/*
 * Holds the registry as a tree of nodes and converts it to and from a line-based text. Lookups
 * compare folded names: subkeys are kept sorted by them and found by binary search, while values
 * keep their creation order and are scanned. Writing walks the tree depth first, giving each key
 * its full path; parsing follows the lines with a current key that starts at the root, and
 * rebuilds the tree through the same Create and SetValue that other callers use.
 */
#include "platform/registrytree.h"

#include <algorithm>
#include <charconv>
#include <utility>

namespace {

constexpr char kHeader[] = "talvern-registry 1";

// The second argument must already be folded; only the node's name is folded here.
bool LessFolded(const RegKeyNode& node, const WString& folded) {
    return FoldRegName(node.name) < folded;
}

// %-escapes the bytes that would break the line and field structure.
std::string Escape(const std::string& text) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    // The unsigned type matters: as a signed char, a UTF-8 byte above 0x7F would be negative, pass
    // the test for control characters and index kHex out of range. A tab becomes %09 and "50%"
    // becomes "50%25".
    for (unsigned char c : text) {
        if (c < 0x20 || c == '%' || c == 0x7F) {
            out += '%';
            out += kHex[c >> 4];
            out += kHex[c & 0xF];
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}

int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

std::optional<std::string> Unescape(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            out += text[i];
            continue;
        }
        // Both digits must be present: "%41" has size 3 and passes at i = 0, while "%4" is
        // refused.
        if (i + 2 >= text.size()) return std::nullopt;
        int hi = HexDigit(text[i + 1]);
        int lo = HexDigit(text[i + 2]);
        if (hi < 0 || lo < 0) return std::nullopt;
        out += static_cast<char>(hi * 16 + lo);
        i += 2;
    }
    return out;
}

std::optional<std::vector<BYTE>> ParseHex(std::string_view text) {
    if (text.size() % 2 != 0) return std::nullopt;
    std::vector<BYTE> out(text.size() / 2);
    for (size_t i = 0; i < out.size(); ++i) {
        int hi = HexDigit(text[2 * i]);
        int lo = HexDigit(text[2 * i + 1]);
        if (hi < 0 || lo < 0) return std::nullopt;
        out[i] = static_cast<BYTE>(hi * 16 + lo);
    }
    return out;
}

// Returns at least one field, even for an empty line, so Parse can look at fields[0] unchecked.
// Empty fields are kept, which lets an unnamed value or empty data still count towards the five
// fields. The views point into the caller's text.
std::vector<std::string_view> SplitTabs(std::string_view line) {
    std::vector<std::string_view> fields;
    size_t start = 0;
    for (;;) {
        size_t tab = line.find('\t', start);
        fields.push_back(line.substr(start, tab == std::string_view::npos ? tab : tab - start));
        if (tab == std::string_view::npos) return fields;
        start = tab + 1;
    }
}

// The text of a REG_SZ-shaped value when its bytes are exactly a UTF-16LE string with
// one terminator that survives the trip through UTF-8; otherwise it is kept as hex.
std::optional<std::string> AsText(const std::vector<BYTE>& data) {
    // The type is not considered, only the bytes: 41 00 00 00 becomes the text "A" even for a
    // REG_DWORD, and parsing gives the same four bytes back. The bytes 00 00 60 00 start with a
    // zero unit and so go to hex. Empty data fails the size test and stays distinct from an empty
    // string, which is 00 00.
    if (data.size() < 2 || data.size() % 2 != 0) return std::nullopt;
    WString text;
    for (size_t i = 0; i + 2 < data.size(); i += 2) {
        auto unit = static_cast<WCHAR>(data[i] | (data[i + 1] << 8));
        if (unit == 0) return std::nullopt;
        text += unit;
    }
    if (data[data.size() - 2] != 0 || data[data.size() - 1] != 0) return std::nullopt;
    std::string utf8 = WideToUtf8(text);
    if (Utf8ToWide(utf8) != text) return std::nullopt;
    return utf8;
}

void SerializeKey(const RegKeyNode& node, const std::string& path, std::string& out) {
    static constexpr char kHex[] = "0123456789abcdef";
    // The root has no K line; its values come before the first one, where Parse still has the root
    // as its current key. A key without values is written too, or it would be lost on reading.
    if (!path.empty()) out += "K\t" + Escape(path) + "\n";
    for (const RegValue& value : node.values) {
        out += "V\t" + Escape(WideToUtf8(value.name)) + "\t" + std::to_string(value.type) + "\t";
        std::optional<std::string> text = AsText(value.data);
        if (text) {
            out += "s\t" + Escape(*text);
        } else {
            out += "x\t";
            for (BYTE b : value.data) {
                out += kHex[b >> 4];
                out += kHex[b & 0xF];
            }
        }
        out += "\n";
    }
    for (const RegKeyNode& child : node.subkeys) {
        std::string name = WideToUtf8(child.name);
        SerializeKey(child, path.empty() ? name : path + "\\" + name, out);
    }
}

}  // namespace

// Only a to z change, so accented letters that differ in case remain different names. The sort
// order of subkeys rests on this result, so nodes must not be renamed in place.
WString FoldRegName(const WString& name) {
    WString folded = name;
    for (WCHAR& c : folded) {
        if (c >= u'a' && c <= u'z') c = static_cast<WCHAR>(c - u'a' + u'A');
    }
    return folded;
}

// The cast is sound because this overload runs only on a non-const node.
RegKeyNode* RegKeyNode::FindSubkey(const WString& name) {
    return const_cast<RegKeyNode*>(std::as_const(*this).FindSubkey(name));
}

const RegKeyNode* RegKeyNode::FindSubkey(const WString& name) const {
    WString folded = FoldRegName(name);
    auto it = std::lower_bound(subkeys.begin(), subkeys.end(), folded, LessFolded);
    return it != subkeys.end() && FoldRegName(it->name) == folded ? &*it : nullptr;
}

// An existing key keeps the spelling it was created with: adding "clsid" where "CLSID" exists
// returns the latter. Inserting may move the sibling nodes, so pointers and references to them, or
// to anything below them, do not outlive this call.
RegKeyNode& RegKeyNode::AddSubkey(const WString& name) {
    WString folded = FoldRegName(name);
    auto it = std::lower_bound(subkeys.begin(), subkeys.end(), folded, LessFolded);
    if (it != subkeys.end() && FoldRegName(it->name) == folded) return *it;
    RegKeyNode node;
    node.name = name;
    return *subkeys.insert(it, std::move(node));
}

// Takes the whole subtree with it, and shifts later siblings as AddSubkey does.
bool RegKeyNode::RemoveSubkey(const WString& name) {
    WString folded = FoldRegName(name);
    auto it = std::lower_bound(subkeys.begin(), subkeys.end(), folded, LessFolded);
    if (it == subkeys.end() || FoldRegName(it->name) != folded) return false;
    subkeys.erase(it);
    return true;
}

RegValue* RegKeyNode::FindValue(const WString& name) {
    return const_cast<RegValue*>(std::as_const(*this).FindValue(name));
}

const RegValue* RegKeyNode::FindValue(const WString& name) const {
    WString folded = FoldRegName(name);
    for (const RegValue& value : values) {
        if (FoldRegName(value.name) == folded) return &value;
    }
    return nullptr;
}

// Replacing a value keeps its place in the list and the spelling of its name; only type and data
// change.
void RegKeyNode::SetValue(const WString& name, DWORD type, std::vector<BYTE> data) {
    RegValue* existing = FindValue(name);
    if (existing == nullptr) {
        values.push_back(RegValue{name, type, std::move(data)});
        return;
    }
    existing->type = type;
    existing->data = std::move(data);
}

bool RegKeyNode::RemoveValue(const WString& name) {
    WString folded = FoldRegName(name);
    auto it = std::find_if(values.begin(), values.end(),
                           [&](const RegValue& v) { return FoldRegName(v.name) == folded; });
    if (it == values.end()) return false;
    values.erase(it);
    return true;
}

RegKeyNode* RegTree::Find(const RegPath& path) {
    return const_cast<RegKeyNode*>(std::as_const(*this).Find(path));
}

const RegKeyNode* RegTree::Find(const RegPath& path) const {
    const RegKeyNode* node = &root_;
    for (const WString& name : path) {
        node = node->FindSubkey(name);
        if (node == nullptr) return nullptr;
    }
    return node;
}

// The flag is rewritten at each step and so ends up describing the last name; an empty path
// returns the root with false. Adding a child moves only that child's siblings, never the node
// being descended from, so the walk's pointer stays valid.
RegKeyNode& RegTree::Create(const RegPath& path, bool* created) {
    RegKeyNode* node = &root_;
    *created = false;
    for (const WString& name : path) {
        RegKeyNode* next = node->FindSubkey(name);
        *created = next == nullptr;
        node = next != nullptr ? next : &node->AddSubkey(name);
    }
    return *node;
}

std::string RegTree::Serialize() const {
    std::string out = std::string(kHeader) + "\n";
    SerializeKey(root_, "", out);
    return out;
}

// Any line that does not fit makes the whole text fail, so a caller never gets a partial tree.
// Empty text fails as well, for want of a header, which is why Refresh handles an empty file
// before calling this.
std::optional<RegTree> RegTree::Parse(const std::string& text) {
    RegTree tree;
    RegKeyNode* current = &tree.root_;
    size_t pos = 0;
    bool first = true;
    while (pos < text.size()) {
        size_t end = text.find('\n', pos);
        if (end == std::string::npos) return std::nullopt;  // a cut-off file
        std::string_view line(text.data() + pos, end - pos);
        pos = end + 1;
        if (first) {
            if (line != kHeader) return std::nullopt;
            first = false;
            continue;
        }
        std::vector<std::string_view> fields = SplitTabs(line);
        if (fields[0] == "K" && fields.size() == 2) {
            // Unescaped before it is split, mirroring SerializeKey, which joins the names with
            // backslashes and then escapes the whole path.
            std::optional<std::string> path = Unescape(fields[1]);
            if (!path || path->empty()) return std::nullopt;
            RegPath keys;
            size_t start = 0;
            for (;;) {
                size_t slash = path->find('\\', start);
                std::string name =
                    path->substr(start, slash == std::string::npos ? slash : slash - start);
                // Refuses a leading, trailing or doubled backslash.
                if (name.empty()) return std::nullopt;
                keys.push_back(Utf8ToWide(name));
                if (slash == std::string::npos) break;
                start = slash + 1;
            }
            bool created = false;
            // Create may move nodes and leave the old pointer dangling, so current is replaced by
            // its result at once. A repeated K line leads back to the same key.
            current = &tree.Create(keys, &created);
        } else if (fields[0] == "V" && fields.size() == 5) {
            std::optional<std::string> name = Unescape(fields[1]);
            DWORD type = 0;
            auto [ptr, ec] =
                std::from_chars(fields[2].data(), fields[2].data() + fields[2].size(), type);
            // The number must fill the whole field and fit a DWORD: "4" passes, while "4x", "-1"
            // and an empty field are refused.
            if (!name || ec != std::errc() || ptr != fields[2].data() + fields[2].size())
                return std::nullopt;
            std::vector<BYTE> data;
            if (fields[3] == "s") {
                std::optional<std::string> value = Unescape(fields[4]);
                if (!value) return std::nullopt;
                data = StringBytes(Utf8ToWide(*value));
            } else if (fields[3] == "x") {
                std::optional<std::vector<BYTE>> bytes = ParseHex(fields[4]);
                if (!bytes) return std::nullopt;
                data = std::move(*bytes);
            } else {
                return std::nullopt;
            }
            current->SetValue(Utf8ToWide(*name), type, std::move(data));
        } else {
            return std::nullopt;
        }
    }
    if (first) return std::nullopt;
    return tree;
}

// Low byte first, then two zero bytes: "A" gives 41 00 00 00, and an empty string gives 00 00.
std::vector<BYTE> RegTree::StringBytes(const WString& text) {
    std::vector<BYTE> bytes;
    bytes.reserve((text.size() + 1) * 2);
    for (WCHAR c : text) {
        bytes.push_back(static_cast<BYTE>(c & 0xFF));
        bytes.push_back(static_cast<BYTE>(c >> 8));
    }
    bytes.push_back(0);
    bytes.push_back(0);
    return bytes;
}
