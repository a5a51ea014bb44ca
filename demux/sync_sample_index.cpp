/*
 * Answers key frame questions by searching the stss table where it lies in the box. Open checks
 * the whole table once, and the lookups rely on its rising order without checking again. They all
 * go through EntryAtOrBefore, which remembers the last entry found, so neighbouring queries rarely
 * need a search.
 */
#include "demux/sync_sample_index.h"

#include "mp4base/box_layout.h"
#include "mp4base/box_type.h"

namespace Demux {

ParseStatus SyncSampleIndex::Open(Atom* stbl, LONG sampleCount) {
    Atom* stss = stbl == nullptr ? nullptr : stbl->FindChild(Mp4::BoxType("stss"));
    if (stss == nullptr) return {};
    stss_ = HeldBox(stss);
    if (!stss_.Valid()) return {Fault::kMissing, "stss", ""};
    using Table = Mp4::TableBoxLayout;
    if (!stss_.Has(0, Table::kFirstEntry)) return {Fault::kShort, "stss", "entry count"};
    const BYTE version = stss_.U8(Mp4::FullBoxLayout::kVersion);
    if (version != 0) return {Fault::kUndefinedVersion, "stss", "version", version};
    entryCount_ = stss_.S32(Table::kEntryCount);
    if (!stss_.HasEntries(Table::kFirstEntry, entryCount_, 4))
        return {Fault::kPastBox, "stss", "entry count", entryCount_};
    // Rising, in-range entries let lookups search instead of walking the table.
    for (LONG k = 0; k < entryCount_; ++k) {
        DWORD number = stss_.U32(Table::Entry(k, 4));
        if (number == 0) return {Fault::kZero, "stss", "sample number"};
        // This bound also keeps the number within a positive LONG, so EntrySample can read it as
        // signed.
        if (number > static_cast<DWORD>(sampleCount))
            return {Fault::kOutOfRange, "stss", "sample number", number};
        if (k > 0 && EntrySample(k) <= EntrySample(k - 1))
            return {Fault::kNotRising, "stss", "sample number", number};
    }
    return {};
}

// Needs at least one entry, since the cursor's entry is read at once; the callers return early for
// an empty table.
LONG SyncSampleIndex::EntryAtOrBefore(LONG sample) {
    auto holds = [&](LONG k) {
        return EntrySample(k) <= sample && (k + 1 == entryCount_ || EntrySample(k + 1) > sample);
    };
    if (holds(cursor_)) return cursor_;
    // Playing forward crosses at most into the next entry, which is tried before searching.
    if (cursor_ + 1 < entryCount_ && holds(cursor_ + 1)) return ++cursor_;
    // Binary search: the number of entries at or before sample.
    LONG low = 0;
    // With entries at samples 0, 30 and 60, the cursor at 0 and sample 75, low goes 0, 2, 3, and
    // the result is entry 2.
    LONG high = entryCount_;
    while (low < high) {
        LONG mid = low + (high - low) / 2;
        if (EntrySample(mid) <= sample) {
            low = mid + 1;
        } else {
            high = mid;
        }
    }
    // Sample lies before the first entry; the cursor stays where it was.
    if (low == 0) return -1;
    cursor_ = low - 1;
    return cursor_;
}

LONG SyncSampleIndex::PrecedingSync(LONG sample) {
    if (entryCount_ == 0) return sample;
    LONG k = EntryAtOrBefore(sample);
    return k < 0 ? 0 : EntrySample(k);
}

bool SyncSampleIndex::IsSync(LONG sample) {
    if (entryCount_ == 0) return sample >= 0;
    LONG k = EntryAtOrBefore(sample);
    return k >= 0 && EntrySample(k) == sample;
}

LONG SyncSampleIndex::NextSync(LONG sample) {
    if (entryCount_ == 0) return sample < 0x7FFFFFFF ? sample + 1 : 0;
    // When no entry is at or before sample, -1 + 1 selects the first entry.
    LONG k = EntryAtOrBefore(sample) + 1;
    return k < entryCount_ ? EntrySample(k) : 0;
}

}  // namespace Demux
