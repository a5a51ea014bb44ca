/*
 * Writes the fixed fields of an audio sample entry and returns the box still open.
 */
#include "typehandlers/audio_sample_entry.h"

#include "mp4base/box_layout.h"
#include "mp4base/box_payload.h"

namespace Muxer {

Mp4::AtomPtr WriteAudioSampleEntry(Mp4::Atom& stsd, DWORD type, DWORD dataReferenceIndex,
                                   WORD channels, WORD sampleSize, DWORD timescale) {
    Mp4::AtomPtr entry = stsd.CreateChild(type);
    using Layout = Mp4::SoundEntryLayout;
    Mp4::BoxPayload body;
    // Zeroing first leaves the fields not set here at 0. A timescale of 48000 (0xBB80) is stored
    // as 0xBB800000.
    body.Zeros(Layout::kSize)
        .Put16(Layout::kDataReferenceIndex, dataReferenceIndex)
        .Put16(Layout::kChannelCount, channels)
        .Put16(Layout::kSampleSize, sampleSize)
        .Put32(Layout::kSampleRate, (timescale & 0xFFFF) << 16);
    entry->Write(body);
    return entry;
}

}  // namespace Muxer
