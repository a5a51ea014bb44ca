// Why a reader refused a box: which box, which of its fields, and what was wrong with it.
// A default status is success; a track left out keeps the refusal so that tools can name it.
#pragma once

#include <string>

#include "platform/wintypes.h"

namespace Demux {

enum class Fault {
    kNone,
    kMissing,           // the box is absent
    kShort,             // the box ends before the field
    kUndefinedVersion,  // the box's version is not one that is defined
    kNegative,          // a count, size or delta read as a negative 32-bit value
    kPastBox,           // an entry count claims more entries than the box holds
    kZero,              // a field that must not be 0 is
    kNotRising,         // a table that must rise does not
    kOutOfRange,        // a value lies outside what the track can hold or count
    kUnknownType,       // a type code names no format the reader knows; the value is the code
    kUnsupported,       // a defined value the reader does not handle
    kDisabled,          // the box marks the track disabled
    kNoSample,          // the tables leave the track without a sample
    kOutsideFile,       // no sample of the track lies inside the file
};

class [[nodiscard]] ParseStatus {
  public:
    ParseStatus() = default;
    ParseStatus(Fault fault, const char* box, const char* field)
        : fault_(fault), box_(box), field_(field) {}
    ParseStatus(Fault fault, const char* box, const char* field, LONGLONG value)
        : fault_(fault), box_(box), field_(field), value_(value), hasValue_(true) {}

    bool Ok() const { return fault_ == Fault::kNone; }
    explicit operator bool() const { return Ok(); }
    Fault What() const { return fault_; }
    const char* Box() const { return box_; }
    const char* Field() const { return field_; }
    // The offending value, 0 when the refusal names none.
    LONGLONG Value() const { return value_; }
    // In words, e.g. "stsz version 1 is not defined"; empty on success.
    std::string Text() const;

  private:
    Fault fault_ = Fault::kNone;
    const char* box_ = "";
    const char* field_ = "";
    LONGLONG value_ = 0;
    bool hasValue_ = false;
};

}  // namespace Demux
