/*
 * Walks an HEVC configuration record once, flattening its nested arrays of NAL units into one list
 * of positions and lengths that later code can copy from. The length size is stored last, so a
 * refused record leaves it 0, although units found before the fault stay listed.
 */
#include "demux/hevc_config.h"

#include "mp4base/big_endian.h"
#include "mp4base/box_layout.h"

namespace Demux {

ParseStatus HevcConfig::Parse(const std::vector<BYTE>& record) {
    layout_ = {};
    storedBytes_ = 0;
    using Layout = Mp4::HevcRecordLayout;
    if (record.size() < Layout::kSize) return {Fault::kShort, "hvcC", "array count"};
    profileSpaceTierIdc_ = record[Layout::kProfileSpaceTierIdc];
    level_ = record[Layout::kLevelIdc];
    bitDepthLuma_ = (record[Layout::kBitDepthLuma] & 7) + 8;
    const LONG lengthSize = (record[Layout::kLengthSize] & 3) + 1;
    size_t pos = Layout::kSize;
    for (size_t array = 0; array < record[Layout::kArrayCount]; ++array) {
        // array_completeness, reserved and NAL_unit_type, then numNalus.
        if (record.size() - pos < 3)
            return {Fault::kPastBox, "hvcC", "array", static_cast<LONGLONG>(array)};
        const size_t count = Mp4::LoadU16(record.data() + pos + 1);
        pos += 3;
        for (size_t i = 0; i < count; ++i) {
            if (record.size() - pos < 2) return {Fault::kPastBox, "hvcC", "NAL unit"};
            const size_t length = Mp4::LoadU16(record.data() + pos);
            // Compared with what is left, so nothing can wrap: pos never passes the record's end.
            // With 10 bytes left, a unit may hold at most 8.
            if (record.size() - pos - 2 < length)
                return {Fault::kPastBox, "hvcC", "NAL unit", static_cast<LONGLONG>(length)};
            layout_.sets.push_back({pos + 2, length});
            storedBytes_ += 2 + length;
            pos += 2 + length;
        }
    }
    layout_.lengthSize = lengthSize;
    return {};
}

}  // namespace Demux
