#include "demux/parse_status.h"

namespace Demux {

std::string ParseStatus::Text() const {
    const std::string box = box_;
    const std::string field = std::string(" ") + field_;
    const std::string value = hasValue_ ? " " + std::to_string(value_) : "";
    switch (fault_) {
        case Fault::kNone:
            return "";
        case Fault::kMissing:
            return box + " is missing";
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
    }
    return box + " does not parse";
}

}  // namespace Demux
