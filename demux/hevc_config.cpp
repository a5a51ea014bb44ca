#include "demux/hevc_config.h"

#include "mp4base/big_endian.h"

namespace Demux {

namespace {

constexpr size_t kFixedBytes = 23;  // up to and including numOfArrays

}  // namespace

ParseStatus HevcConfig::Parse(const std::vector<BYTE>& record) {
    layout_ = {};
    storedBytes_ = 0;
    if (record.size() < kFixedBytes) return {Fault::kShort, "hvcC", "array count"};
    profileSpaceTierIdc_ = record[1];
    level_ = record[12];
    bitDepthLuma_ = (record[17] & 7) + 8;
    const LONG lengthSize = (record[21] & 3) + 1;
    size_t pos = kFixedBytes;
    for (size_t array = 0; array < record[22]; ++array) {
        // array_completeness, reserved and NAL_unit_type, then numNalus.
        if (record.size() - pos < 3)
            return {Fault::kPastBox, "hvcC", "array", static_cast<LONGLONG>(array)};
        const size_t count = Mp4::LoadU16(record.data() + pos + 1);
        pos += 3;
        for (size_t i = 0; i < count; ++i) {
            if (record.size() - pos < 2) return {Fault::kPastBox, "hvcC", "NAL unit"};
            const size_t length = Mp4::LoadU16(record.data() + pos);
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
