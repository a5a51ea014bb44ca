/*
 * Identifies a file by comparing its bytes with signatures kept in the registry. MatchFileType
 * walks the major types, their subtypes and the numbered values below them, and passes each text
 * to CheckBytesMatch, which cuts it into groups of four fields and reads the file for each group.
 * Malformed text, failed reads and differing bytes all come out as "no match", so a bad entry
 * merely moves the search on.
 */
#include "platform/filetype.h"

#include <charconv>
#include <string>
#include <vector>

#include "platform/registryvalues.h"
#include "platform/stockclasses.h"

namespace {

// Check bytes are short signatures; longer groups are not ours to read.
constexpr LONG kMaxCheckLength = 4096;

// Empty fields are kept, as an empty mask has a meaning: "0,2,,4749" gives "0", "2", "" and
// "4749". Empty text gives one empty part, which CheckBytesMatch then rejects because 1 is not a
// multiple of 4.
std::vector<std::string> SplitCommas(const std::string& text) {
    std::vector<std::string> parts;
    size_t start = 0;
    for (;;) {
        size_t comma = text.find(',', start);
        parts.push_back(text.substr(start, comma == std::string::npos ? comma : comma - start));
        if (comma == std::string::npos) return parts;
        start = comma + 1;
    }
}

// Spaces are dropped wherever they stand, so "- 128" reads as -128. Empty text, trailing
// characters and values too large for LONGLONG give nullopt.
std::optional<LONGLONG> Decimal(const std::string& text) {
    std::string trimmed;
    for (char c : text) {
        if (c != ' ') trimmed += c;
    }
    LONGLONG value = 0;
    auto [end, ec] = std::from_chars(trimmed.data(), trimmed.data() + trimmed.size(), value);
    if (trimmed.empty() || ec != std::errc() || end != trimmed.data() + trimmed.size())
        return std::nullopt;
    return value;
}

std::optional<std::vector<BYTE>> Hex(const std::string& text, size_t bytes) {
    std::string digits;
    for (char c : text) {
        if (c != ' ') digits += c;
    }
    if (digits.size() != 2 * bytes) return std::nullopt;
    std::vector<BYTE> out(bytes);
    for (size_t i = 0; i < bytes; ++i) {
        unsigned value = 0;
        auto [end, ec] =
            std::from_chars(digits.data() + 2 * i, digits.data() + 2 * i + 2, value, 16);
        // Checking the end catches a pair such as "4g", where from_chars stops after one digit
        // without reporting an error.
        if (ec != std::errc() || end != digits.data() + 2 * i + 2) return std::nullopt;
        out[i] = static_cast<BYTE>(value);
    }
    return out;
}

bool GroupMatches(const std::vector<std::string>& g, IAsyncReader* reader) {
    std::optional<LONGLONG> offset = Decimal(g[0]);
    std::optional<LONGLONG> length = Decimal(g[1]);
    // The length is bounded before any buffer is sized from it.
    if (!offset || !length || *length <= 0 || *length > kMaxCheckLength) return false;
    auto count = static_cast<size_t>(*length);
    std::optional<std::vector<BYTE>> value = Hex(g[3], count);
    std::optional<std::vector<BYTE>> mask =
        g[2].empty() ? std::vector<BYTE>(count, 0xFF) : Hex(g[2], count);
    if (!value || !mask) return false;
    LONGLONG position = *offset;
    // With a file of 1000 bytes, offset -128 becomes position 872; an offset reaching back before
    // the first byte is no match.
    if (position < 0) {
        LONGLONG total = 0;
        LONGLONG available = 0;
        if (FAILED(reader->Length(&total, &available)) || total + position < 0) return false;
        position += total;
    }
    std::vector<BYTE> bytes(count);
    // Anything but S_OK counts as no match, including a success code such as S_FALSE.
    if (reader->SyncRead(position, static_cast<LONG>(count), bytes.data()) != S_OK) return false;
    for (size_t i = 0; i < count; ++i) {
        // The mask applies to the file's byte only, so the value must be 0 wherever the mask is.
        // With mask F0, the byte 47 gives 40 and matches the value 40, but not 47.
        if ((bytes[i] & (*mask)[i]) != (*value)[i]) return false;
    }
    return true;
}

// Tells the check-bytes values from others under the same key, such as "Source Filter".
bool IsNumber(const WString& name) {
    if (name.empty()) return false;
    for (WCHAR c : name) {
        if (c < u'0' || c > u'9') return false;
    }
    return true;
}

}  // namespace

bool CheckBytesMatch(const WString& checkBytes, IAsyncReader* reader) {
    std::vector<std::string> parts = SplitCommas(WideToUtf8(checkBytes));
    if (parts.size() % 4 != 0) return false;
    for (size_t i = 0; i < parts.size(); i += 4) {
        if (!GroupMatches({parts.begin() + i, parts.begin() + i + 4}, reader)) return false;
    }
    return true;
}

std::optional<FileType> MatchFileType(IAsyncReader* reader) {
    for (const WString& majorText : ListRegSubkeys(u"Media Type")) {
        FileType type;
        if (!GuidFromString(WideToUtf8(majorText), &type.major)) continue;  // e.g. "Extensions"
        WString majorKey = u"Media Type\\" + majorText;
        for (const WString& subtypeText : ListRegSubkeys(majorKey)) {
            if (!GuidFromString(WideToUtf8(subtypeText), &type.subtype)) continue;
            WString key = majorKey + u"\\" + subtypeText;
            bool matched = false;
            for (const WString& value : ListRegValues(key)) {
                if (!IsNumber(value)) continue;
                std::optional<WString> checkBytes = ReadRegString(key, value);
                if (checkBytes && CheckBytesMatch(*checkBytes, reader)) {
                    matched = true;
                    break;
                }
            }
            if (!matched) continue;
            std::optional<WString> source = ReadRegString(key, u"Source Filter");
            // A missing or unreadable class falls back to the plain file source; the match itself
            // still stands.
            if (!source || !GuidFromString(WideToUtf8(*source), &type.source))
                type.source = CLSID_AsyncReader;
            return type;
        }
    }
    return std::nullopt;
}
