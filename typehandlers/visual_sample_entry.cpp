/*
 * Builds the fixed body of a visual sample entry in memory and writes it to a new child of stsd in
 * one call. The entry is returned still open, because child boxes must follow the body.
 */
#include "typehandlers/visual_sample_entry.h"

#include "mp4base/box_layout.h"
#include "mp4base/box_payload.h"

namespace Muxer {

// The whole array is copied into the body, so its size has to match the field exactly.
static_assert(std::tuple_size_v<decltype(VisualEntryFields::compressorName)> ==
              Mp4::VisualEntryLayout::kCompressorNameSize);

Mp4::AtomPtr WriteVisualSampleEntry(Mp4::Atom& stsd, DWORD type, DWORD dataReferenceIndex,
                                    const VisualEntryFields& fields) {
    Mp4::AtomPtr entry = stsd.CreateChild(type);
    using Layout = Mp4::VisualEntryLayout;
    // Zero-filled first, so fields not set below stay zero.
    Mp4::BoxPayload body;
    body.Zeros(Layout::kSize)
        .Put16(Layout::kDataReferenceIndex, dataReferenceIndex)
        .Put16(Layout::kWidth, fields.width & 0xFFFF)
        .Put16(Layout::kHeight, fields.height & 0xFFFF)
        .Put32(Layout::kHorizontalResolution, 0x00480000)  // 72 dpi, 16.16
        .Put32(Layout::kVerticalResolution, 0x00480000)
        .Put16(Layout::kFrameCount, 1)
        .PutBytes(Layout::kCompressorName, fields.compressorName.data(),
                  fields.compressorName.size())
        .Put16(Layout::kDepth, fields.depth)
        .Put16(Layout::kPreDefined, 0xFFFF);  // -1
    // A failure is kept by the entry and every box above it.
    entry->Write(body);
    return entry;
}

}  // namespace Muxer
