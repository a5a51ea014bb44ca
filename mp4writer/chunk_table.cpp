#include "mp4writer/chunk_table.h"

#include "mp4base/box_payload.h"

namespace Muxer {

namespace {

HRESULT WriteTable(Mp4::Atom& stbl, DWORD type, size_t entries, const BlockTable& first,
                   const BlockTable* second) {
    Mp4::AtomPtr box = stbl.CreateChild(type);
    Mp4::BoxPayload header;
    header.U32(0).U32(static_cast<DWORD>(entries));  // version, flags; entry count
    HRESULT hr = header.AppendTo(*box);
    if (SUCCEEDED(hr)) hr = first.Write(*box);
    if (SUCCEEDED(hr) && second != nullptr) hr = second->Write(*box);
    HRESULT closed = box->Close();
    return FAILED(hr) ? hr : closed;
}

}  // namespace

void ChunkTable::AddChunk(LONGLONG offset, LONG samples) {
    if (samples != lastSamplesPerChunk_) {
        stsc_.Append(static_cast<DWORD>(chunkCount_ + 1));
        stsc_.Append(static_cast<DWORD>(samples));
        stsc_.Append(kSampleDescriptionIndex);
        lastSamplesPerChunk_ = samples;
    }
    ++chunkCount_;
    if (offset < 0x80000000LL && offsets64_.Count() == 0) {
        offsets32_.Append(static_cast<DWORD>(offset));
    } else {
        offsets64_.Append(static_cast<ULONGLONG>(offset));
    }
}

HRESULT ChunkTable::WriteSampleToChunk(Mp4::Atom& stbl) const {
    return WriteTable(stbl, Mp4::BoxType("stsc"), stsc_.Count() / 3, stsc_, nullptr);
}

HRESULT ChunkTable::WriteChunkOffsets(Mp4::Atom& stbl) const {
    if (offsets64_.Count() == 0) {
        if (offsets32_.Count() == 0) return S_OK;
        return WriteTable(stbl, Mp4::BoxType("stco"), offsets32_.Count(), offsets32_, nullptr);
    }
    // The earlier chunks widened, so that chunk order is kept in one table.
    BlockTable widened(8);
    for (size_t i = 0; i < offsets32_.Count(); ++i) widened.Append(offsets32_.At(i));
    return WriteTable(stbl, Mp4::BoxType("co64"), offsets32_.Count() + offsets64_.Count(), widened,
                      &offsets64_);
}

}  // namespace Muxer
