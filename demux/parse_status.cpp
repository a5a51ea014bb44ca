/*
 * Turns a refusal into one English phrase made from the box name, the field name and, where there
 * is one, the offending value. The fault picks the wording, and type codes are shown as letters
 * when these can go into JSON unescaped.
 */
#include "demux/parse_status.h"

#include <cstdio>

namespace Demux {

namespace {

// A type code in its letters, or in hex when one of them would need quoting or escaping
// (the text goes into JSON as it is).
std::string CodeText(LONGLONG value) {
    // Letters are taken from the most significant byte down: 0x61766331 gives 'avc1'. One
    // unsuitable byte turns the whole code to hex, so 0xA96E616D gives 0xA96E616D in digits.
    const auto code = static_cast<DWORD>(value);
    std::string letters;
    for (int shift = 24; shift >= 0; shift -= 8) {
        const char c = static_cast<char>((code >> shift) & 0xFF);
        const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                           (c >= '0' && c <= '9') || c == ' ' || c == '-' || c == '_';
        if (!plain) {
            // Room for "0x", eight digits and the terminator.
            char hex[11];
            std::snprintf(hex, sizeof(hex), "0x%08X", static_cast<unsigned>(code));
            return hex;
        }
        letters += c;
    }
    return "'" + letters + "'";
}

}  // namespace

std::string ParseStatus::Text() const {
    const std::string box = box_;
    const std::string field = std::string(" ") + field_;
    // The flag, not the value, decides whether a number is shown, so an offending 0 still appears.
    const std::string value = hasValue_ ? " " + std::to_string(value_) : "";
    switch (fault_) {
        case Fault::kNone:
            return "";
        case Fault::kMissing:
            // An empty field name means the box itself is absent, giving "moov is missing" without
            // a doubled space.
            return box + (*field_ == 0 ? "" : field) + " is missing";
        case Fault::kShort:
            return box + " ends before its" + field;
        case Fault::kUndefinedVersion:
            return box + " version" + value + " is not defined";
        case Fault::kNegative:
            return box + field + value + " is negative";
        case Fault::kPastBox:
            return box + field + value + " runs past the box";
        case Fault::kZero:
            return box + field + " is 0";
        case Fault::kNotRising:
            return box + field + value + " does not rise";
        case Fault::kOutOfRange:
            return box + field + value + " is out of range";
        case Fault::kUnknownType:
            return box + field + " " + CodeText(value_) + " is not a format the reader knows";
        case Fault::kUnsupported:
            return box + field + value + " is not supported";
        case Fault::kDisabled:
            return box + " marks the track disabled";
        case Fault::kNoSample:
            return box + " holds no sample";
        case Fault::kOutsideFile:
            return box + " places no sample inside the file";
    }
    // Each enumerator returns above; only a value outside the enumeration gets here.
    return box + " does not parse";
}

}  // namespace Demux
