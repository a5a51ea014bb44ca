/*
 * Keeps sizes as a mere count while they are equal and switches to a list once one differs.
 * pendingRun_ counts the equal sizes not yet listed; once it is flushed to zero, further sizes go
 * straight to the list. Sizes 5, 5, 7 make a run of two, then the list 5, 5, 7.
 */
#include "mp4writer/sample_size_table.h"

#include "mp4base/box_payload.h"

namespace Muxer {

void SampleSizeTable::Add(LONG size) {
    if (sampleCount_ == 0) {
        commonSize_ = size;
        pendingRun_ = 1;
    } else if (pendingRun_ > 0 && size == commonSize_) {
        ++pendingRun_;
    } else {
        // The first differing size turns the table explicit, earlier equal sizes first.
        for (; pendingRun_ > 0; --pendingRun_) sizes_.Append(static_cast<DWORD>(commonSize_));
        sizes_.Append(static_cast<DWORD>(size));
    }
    ++sampleCount_;
}

// Extends a run of ones in one step, without a loop over the blocks.
void SampleSizeTable::AddUnits(LONG n) {
    if (sampleCount_ == 0) {
        commonSize_ = 1;
        pendingRun_ = n;
        sampleCount_ = n;
    } else if (pendingRun_ > 0 && commonSize_ == 1) {
        pendingRun_ += n;
        sampleCount_ += n;
    } else {
        for (LONG i = 0; i < n; ++i) Add(1);
    }
}

void SampleSizeTable::Write(Mp4::Atom& stbl) const {
    // A sample size of 0 in the header tells readers that a list follows.
    const bool explicitSizes = sizes_.Count() > 0;
    Mp4::AtomPtr stsz = stbl.CreateChild(Mp4::BoxType("stsz"));
    Mp4::BoxPayload header;
    header
        .U32(0)                                                    // version, flags
        .U32(explicitSizes ? 0 : static_cast<DWORD>(commonSize_))  // sample size
        .U32(static_cast<DWORD>(sampleCount_));
    stsz->Write(header);
    if (explicitSizes) sizes_.Write(*stsz);
    stsz->Close();
}

}  // namespace Muxer
