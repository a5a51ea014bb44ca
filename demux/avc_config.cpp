/*
 * Indexes the parameter sets of an avcC record without copying them: sets_ holds positions and
 * lengths that are meaningful only with the same record bytes. Parse drops the sets of an earlier
 * call first, and after a fault those found before it stay listed.
 */
#include "demux/avc_config.h"

#include "mp4base/big_endian.h"
#include "mp4base/box_layout.h"

namespace Demux {

ParseStatus AvcConfig::Parse(const std::vector<BYTE>& record) {
    sets_.clear();
    storedBytes_ = 0;
    using Layout = Mp4::AvcRecordLayout;
    if (record.size() <= Layout::kSequenceSetCount)
        return {Fault::kShort, "avcC", "parameter set counts"};
    profile_ = record[Layout::kProfile];
    level_ = record[Layout::kLevel];
    // The low two bits store the length size minus one, so 3 means 4-byte lengths.
    nalLengthSize_ = (record[Layout::kLengthSize] & 3) + 1;
    size_t pos = Layout::kSequenceSetCount;
    // Sequence sets: low five bits of their count's byte; picture sets: the byte after them.
    for (int group = 0; group < 2; ++group) {
        if (pos >= record.size()) return {Fault::kShort, "avcC", "picture parameter set count"};
        size_t count = group == 0 ? (record[pos] & 0x1F) : record[pos];
        ++pos;
        for (size_t i = 0; i < count; ++i) {
            const char* field = group == 0 ? "sequence parameter set" : "picture parameter set";
            // pos never passes the record's end, so this unsigned subtraction cannot wrap.
            if (record.size() - pos < 2) return {Fault::kPastBox, "avcC", field};
            size_t length = Mp4::LoadU16(record.data() + pos);
            if (record.size() - pos - 2 < length)
                return {Fault::kPastBox, "avcC", field, static_cast<LONGLONG>(length)};
            // The position skips the 2-byte length while storedBytes_ includes it: a 20-byte set
            // adds 22.
            sets_.push_back({pos + 2, length});
            storedBytes_ += 2 + length;
            pos += 2 + length;
        }
    }
    return {};
}

}  // namespace Demux
