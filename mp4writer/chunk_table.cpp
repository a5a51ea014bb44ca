/*
 * Gathers chunk positions and sample counts as chunks are added, then writes them as two boxes
 * under stbl. A chunk's number is simply its place in the sequence of AddChunk calls, so the calls
 * must come in chunk order. Writing leaves the tables unchanged.
 */
#include "mp4writer/chunk_table.h"

#include "mp4base/box_payload.h"

namespace Muxer {

namespace {

void WriteTable(Mp4::Atom& stbl, DWORD type, size_t entries, const BlockTable& first,
                const BlockTable* second) {
    Mp4::AtomPtr box = stbl.CreateChild(type);
    Mp4::BoxPayload header;
    header.U32(0).U32(static_cast<DWORD>(entries));  // version, flags; entry count
    box->Write(header);
    first.Write(*box);
    if (second != nullptr) second->Write(*box);
    box->Close();
}

}  // namespace

void ChunkTable::AddChunk(LONGLONG offset, LONG samples) {
    // A triple starts a run of equal chunks: sample counts 10, 10, 8 store (1, 10, 1) and (3, 8,
    // 1).
    if (samples != lastSamplesPerChunk_) {
        stsc_.Append(static_cast<DWORD>(chunkCount_ + 1));
        stsc_.Append(static_cast<DWORD>(samples));
        stsc_.Append(kSampleDescriptionIndex);
        lastSamplesPerChunk_ = samples;
    }
    ++chunkCount_;
    // After the first 64-bit offset even a smaller one goes to that table, so that the 32-bit
    // entries all precede the 64-bit ones.
    if (offset < 0x80000000LL && offsets64_.Count() == 0) {
        offsets32_.Append(static_cast<DWORD>(offset));
    } else {
        offsets64_.Append(static_cast<ULONGLONG>(offset));
    }
}

void ChunkTable::WriteSampleToChunk(Mp4::Atom& stbl) const {
    WriteTable(stbl, Mp4::BoxType("stsc"), stsc_.Count() / 3, stsc_, nullptr);
}

void ChunkTable::WriteChunkOffsets(Mp4::Atom& stbl) const {
    if (offsets64_.Count() == 0) {
        if (offsets32_.Count() > 0)
            WriteTable(stbl, Mp4::BoxType("stco"), offsets32_.Count(), offsets32_, nullptr);
        return;
    }
    // The earlier chunks widened, so that chunk order is kept in one table.
    BlockTable widened(8);
    for (size_t i = 0; i < offsets32_.Count(); ++i) widened.Append(offsets32_.At(i));
    WriteTable(stbl, Mp4::BoxType("co64"), offsets32_.Count() + offsets64_.Count(), widened,
               &offsets64_);
}

}  // namespace Muxer
