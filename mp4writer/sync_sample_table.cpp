#include "mp4writer/sync_sample_table.h"

#include "mp4base/box_payload.h"

namespace Muxer {

void SyncSampleTable::Add(bool sync) {
    if (allSync_ && !sync) {
        // Every sample so far was a sync sample: list them now that the box is needed.
        allSync_ = false;
        for (LONG number = 1; number <= sampleCount_; ++number)
            entries_.Append(static_cast<DWORD>(number));
    } else if (!allSync_ && sync) {
        entries_.Append(static_cast<DWORD>(sampleCount_ + 1));
    }
    ++sampleCount_;
}

void SyncSampleTable::Write(Mp4::Atom& stbl) const {
    if (allSync_) return;
    Mp4::AtomPtr stss = stbl.CreateChild(Mp4::BoxType("stss"));
    Mp4::BoxPayload header;
    header.U32(0).U32(static_cast<DWORD>(entries_.Count()));  // version, flags; entry count
    stss->Write(header);
    entries_.Write(*stss);
    stss->Close();
}

}  // namespace Muxer
