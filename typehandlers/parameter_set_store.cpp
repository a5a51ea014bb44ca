#include "typehandlers/parameter_set_store.h"

#include <new>

namespace Muxer {

namespace {

constexpr size_t kGrowthStep = 65536;

}  // namespace

void ParameterSetStore::Capture(const NALUnit& unit) {
    if (!spsCaptured_ && unit.Type() == kNalTypeSps) {
        spsCaptured_ = true;
        AppendRecord(unit);
    } else if (!ppsCaptured_ && unit.Type() == kNalTypePps) {
        ppsCaptured_ = true;
        AppendRecord(unit);
    }
}

void ParameterSetStore::AppendRecord(const NALUnit& unit) {
    const size_t length = static_cast<size_t>(unit.Length());
    const size_t needed = records_.size() + 4 + length;
    try {
        if (needed > records_.capacity())
            records_.reserve((needed + kGrowthStep - 1) / kGrowthStep * kGrowthStep);
    } catch (const std::bad_alloc&) {
        return;  // this set is not kept; recording goes on
    }
    for (int shift = 24; shift >= 0; shift -= 8)
        records_.push_back(static_cast<BYTE>(length >> shift));
    records_.insert(records_.end(), unit.Data(), unit.Data() + length);
}

ParameterSets ParameterSetStore::Read() const {
    ParameterSets sets;
    size_t at = 0;
    while (records_.size() - at >= 4) {
        const size_t length = (size_t{records_[at]} << 24) | (size_t{records_[at + 1]} << 16) |
                              (size_t{records_[at + 2]} << 8) | records_[at + 3];
        at += 4;
        if (length > records_.size() - at) break;
        const std::span<const BYTE> unit(records_.data() + at, length);
        const BYTE type = NALUnit(unit.data(), static_cast<LONG>(length)).Type();
        if (type == kNalTypeSps) sets.sps = unit;
        if (type == kNalTypePps) sets.pps = unit;
        at += length;
    }
    return sets;
}

}  // namespace Muxer
