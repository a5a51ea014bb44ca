/*
 * Packs parameter sets one after another into a single byte vector and finds them by walking the
 * records from the front. Capture passes only H.264 SPS and PPS units to Keep, which asks Find
 * first, so a later unit of a kind already held is ignored. Spans handed out point into that
 * vector, so use them before the next Keep, which may reallocate it.
 */
#include "typehandlers/parameter_set_store.h"

#include <new>

namespace Muxer {

namespace {

constexpr size_t kGrowthStep = 65536;
constexpr size_t kRecordHeader = 5;  // kind, then the 4-byte length

}  // namespace

void ParameterSetStore::Capture(const NALUnit& unit) {
    if (unit.Type() == kNalTypeSps || unit.Type() == kNalTypePps) Keep(unit.Type(), unit);
}

ParameterSets ParameterSetStore::Read() const {
    return {Find(kNalTypeSps), Find(kNalTypePps)};
}

void ParameterSetStore::Keep(BYTE kind, const NALUnit& unit) {
    if (!Find(kind).empty() || unit.Length() == 0) return;
    const size_t length = static_cast<size_t>(unit.Length());
    const size_t needed = records_.size() + kRecordHeader + length;
    try {
        // Reserving up front, in whole steps (a first 30-byte unit needs 35 bytes and reserves
        // 65536), means the appends below cannot reallocate and leave half a record.
        if (needed > records_.capacity())
            records_.reserve((needed + kGrowthStep - 1) / kGrowthStep * kGrowthStep);
    } catch (const std::bad_alloc&) {
        return;  // this set is not kept; recording goes on
    }
    records_.push_back(kind);
    for (int shift = 24; shift >= 0; shift -= 8)
        records_.push_back(static_cast<BYTE>(length >> shift));
    records_.insert(records_.end(), unit.Data(), unit.Data() + length);
}

std::span<const BYTE> ParameterSetStore::Find(BYTE kind) const {
    size_t at = 0;
    // `at` never passes the size, so the unsigned subtraction cannot wrap.
    while (records_.size() - at >= kRecordHeader) {
        const size_t length = (size_t{records_[at + 1]} << 24) | (size_t{records_[at + 2]} << 16) |
                              (size_t{records_[at + 3]} << 8) | records_[at + 4];
        const BYTE recorded = records_[at];
        at += kRecordHeader;
        if (length > records_.size() - at) break;
        if (recorded == kind) return {records_.data() + at, length};
        at += length;
    }
    return {};
}

}  // namespace Muxer
