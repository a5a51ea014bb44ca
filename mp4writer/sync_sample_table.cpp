#include "mp4writer/sync_sample_table.h"

#include "mp4writer/box_payload.h"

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

HRESULT SyncSampleTable::Write(Atom& stbl) const {
    if (allSync_) return S_OK;
    AtomPtr stss = stbl.CreateChild(BoxType("stss"));
    BoxPayload header;
    header.U32(0).U32(static_cast<DWORD>(entries_.Count()));  // version, flags; entry count
    HRESULT hr = header.AppendTo(*stss);
    if (SUCCEEDED(hr)) hr = entries_.Write(*stss);
    HRESULT closed = stss->Close();
    return FAILED(hr) ? hr : closed;
}

}  // namespace Muxer
