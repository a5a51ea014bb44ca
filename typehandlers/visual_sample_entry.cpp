#include "typehandlers/visual_sample_entry.h"

#include "mp4base/box_payload.h"

namespace Muxer {

Mp4::AtomPtr WriteVisualSampleEntry(Mp4::Atom& stsd, DWORD type, DWORD dataReferenceIndex,
                                    const VisualEntryFields& fields) {
    Mp4::AtomPtr entry = stsd.CreateChild(type);
    Mp4::BoxPayload body;
    body.Zeros(6)
        .U16(dataReferenceIndex)
        .Zeros(16)  // pre_defined and reserved
        .U16(fields.width & 0xFFFF)
        .U16(fields.height & 0xFFFF)
        .U32(0x00480000)  // 72 dpi, 16.16
        .U32(0x00480000)
        .U32(0)
        .U16(1)  // frame_count
        .Bytes(fields.compressorName.data(), fields.compressorName.size())
        .U16(fields.depth)
        .U16(0xFFFF);  // pre_defined = -1
    // A failed write shows in the root writer's later results; sample entries report nothing.
    (void)body.AppendTo(*entry);
    return entry;
}

}  // namespace Muxer
