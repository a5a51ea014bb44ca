#include "typehandlers/audio_sample_entry.h"

#include "mp4base/box_payload.h"

namespace Muxer {

Mp4::AtomPtr WriteAudioSampleEntry(Mp4::Atom& stsd, DWORD type, DWORD dataReferenceIndex,
                                   WORD channels, WORD sampleSize, DWORD timescale) {
    Mp4::AtomPtr entry = stsd.CreateChild(type);
    Mp4::BoxPayload body;
    body.Zeros(6)
        .U16(dataReferenceIndex)
        .Zeros(8)
        .U16(channels)
        .U16(sampleSize)
        .U32(0)  // pre_defined, reserved
        .U32((timescale & 0xFFFF) << 16);
    (void)body.AppendTo(*entry);
    return entry;
}

}  // namespace Muxer
