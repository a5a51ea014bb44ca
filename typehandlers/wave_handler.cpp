#include "typehandlers/wave_handler.h"

#include <bit>
#include <cstring>

#include "mp4base/box_layout.h"
#include "mp4base/box_payload.h"
#include "mp4base/reference_time.h"
#include "typehandlers/audio_sample_entry.h"
#include "typehandlers/es_descriptor_box.h"

namespace Muxer {

namespace {

// Whole frames in `span` 100-ns units at `rate`, truncated, and never more than `limit`;
// split so that the products stay within 64 bits.
LONGLONG FramesIn(ULONGLONG span, DWORD rate, LONGLONG limit) {
    const ULONGLONG seconds = span / Mp4::kUnitsPerSecond;
    if (rate != 0 && seconds > static_cast<ULONGLONG>(limit)) return limit;
    const ULONGLONG frames =
        seconds * rate + (span % Mp4::kUnitsPerSecond) * rate / Mp4::kUnitsPerSecond;
    return frames > static_cast<ULONGLONG>(limit) ? limit : static_cast<LONGLONG>(frames);
}

}  // namespace

DWORD WaveHandler::HandlerType() {
    return Mp4::BoxType("soun");
}
// PCM is timed in its own frames: its entries state any rate (the version 2 "lpcm" one in
// a double), and a timescale other than the rate would round every sample's duration.
DWORD WaveHandler::Timescale() {
    const WAVEFORMATEX wave = Wave();
    if (wave.wFormatTag == WAVE_FORMAT_PCM && wave.nSamplesPerSec != 0) return wave.nSamplesPerSec;
    return AudioTimescale(wave.nSamplesPerSec);
}
bool WaveHandler::CanTrimStart() {
    return Wave().wFormatTag == WAVE_FORMAT_PCM;
}

BYTE WaveHandler::SilenceByte() {
    const WAVEFORMATEX wave = Wave();
    return wave.wFormatTag == WAVE_FORMAT_PCM && wave.wBitsPerSample == 8 ? 0x80 : 0;
}

bool WaveHandler::IsBlockIndexed() {
    const WAVEFORMATEX wave = Wave();
    return wave.wFormatTag == WAVE_FORMAT_PCM && wave.nSamplesPerSec <= 0xFFFF &&
           wave.nChannels <= 2;
}

// A block size of 0 (a malformed format block) would make the index divide by zero.
DWORD WaveHandler::BlockBytes() {
    const WORD align = Wave().nBlockAlign;
    return align != 0 ? align : 1;
}

void WaveHandler::WriteSampleEntry(Mp4::Atom* stsd, DWORD trackNumber, DWORD dataReferenceIndex,
                                   DWORD timescale) {
    if (IsBlockIndexed()) {
        WriteSoundDescription(*stsd, dataReferenceIndex);
        return;
    }
    const WAVEFORMATEX wave = Wave();
    Mp4::AtomPtr entry;
    if (wave.wFormatTag == WAVE_FORMAT_PCM) {
        entry = WriteLinearPcmDescription(*stsd, dataReferenceIndex);
    } else {
        // The real channel count: readers that take it from the entry would otherwise play
        // a mono stream as stereo. Our own reader takes everything from the esds below.
        const DWORD type =
            wave.wFormatTag == WAVE_FORMAT_ALAW ? Mp4::BoxType("alaw") : Mp4::BoxType("ulaw");
        entry =
            WriteAudioSampleEntry(*stsd, type, dataReferenceIndex, wave.nChannels, 16, timescale);
    }
    const auto waveFormat = Format().Bytes(0, sizeof(WAVEFORMATEX) + size_t{wave.cbSize});
    WriteEsdsBox(*entry, trackNumber, kObjectTypeUserPrivate, kStreamAudio, waveFormat);
    entry->Close();
}

// QuickTime sound description version 1 (ISO/IEC 14496-12 12.2.3 in its QuickTime form):
// "sowt" for little-endian PCM of 16, 24 or 32 bits, whose sample size field tells the
// depth, and "raw " for 8-bit PCM, which WAVE delivers unsigned ("sowt" would be read as
// signed). The bytes are stored as delivered.
void WaveHandler::WriteSoundDescription(Mp4::Atom& stsd, DWORD dataReferenceIndex) {
    const WAVEFORMATEX wave = Wave();
    const DWORD bytesPerSample = wave.wBitsPerSample / 8;
    Mp4::AtomPtr entry = stsd.CreateChild(Mp4::BoxType(wave.wBitsPerSample == 8 ? "raw " : "sowt"));
    using Layout = Mp4::SoundEntryLayout;
    Mp4::BoxPayload body;
    body.Zeros(Layout::kVersion1Size)
        .Put16(Layout::kDataReferenceIndex, dataReferenceIndex)
        .Put16(Layout::kVersion, 1)
        .Put16(Layout::kChannelCount, wave.nChannels)
        .Put16(Layout::kSampleSize, wave.wBitsPerSample)
        .Put16(Layout::kCompressionId, 0xFFFF)
        .Put32(Layout::kSampleRate, (wave.nSamplesPerSec & 0xFFFF) << 16)
        .Put32(Layout::kSamplesPerPacket, 1)
        .Put32(Layout::kBytesPerPacket, bytesPerSample)
        .Put32(Layout::kBytesPerFrame, bytesPerSample * wave.nChannels)
        .Put32(Layout::kBytesPerSample, bytesPerSample);
    entry->Write(body);
    entry->Close();
}

// QuickTime sound description version 2, the one form of "lpcm" whose fields say the
// rate (a double, so above 65535), the channel count, the depth and the byte order; in
// version 0 other readers take "lpcm" for 16-bit big-endian. WAVE PCM is little-endian,
// signed above 8 bits and unsigned at 8. The caller adds the esds with the WAVEFORMATEX.
Mp4::AtomPtr WaveHandler::WriteLinearPcmDescription(Mp4::Atom& stsd, DWORD dataReferenceIndex) {
    constexpr DWORD kSignedInteger = 0x4;
    constexpr DWORD kPacked = 0x8;
    constexpr DWORD kBoxHeader = 8;
    const WAVEFORMATEX wave = Wave();
    Mp4::AtomPtr entry = stsd.CreateChild(Mp4::BoxType("lpcm"));
    using Layout = Mp4::SoundEntryLayout;
    Mp4::BoxPayload body;
    body.Zeros(Layout::kVersion2Size)
        .Put16(Layout::kDataReferenceIndex, dataReferenceIndex)
        .Put16(Layout::kVersion, 2)
        .Put16(Layout::kChannelCount, 3)
        .Put16(Layout::kSampleSize, 16)
        .Put16(Layout::kCompressionId, 0xFFFE)
        .Put32(Layout::kSampleRate, 0x00010000)
        .Put32(Layout::kStructSize, kBoxHeader + Layout::kVersion2Size)
        .Put64(Layout::kRateAsDouble,
               std::bit_cast<ULONGLONG>(static_cast<double>(wave.nSamplesPerSec)))
        .Put32(Layout::kChannels, wave.nChannels)
        .Put32(Layout::kAlways7F000000, 0x7F000000)
        .Put32(Layout::kBitsPerChannel, wave.wBitsPerSample)
        .Put32(Layout::kFormatFlags, kPacked | (wave.wBitsPerSample > 8 ? kSignedInteger : 0))
        .Put32(Layout::kBytesPerAudioPacket, wave.nBlockAlign)  // one frame
        .Put32(Layout::kFramesPerAudioPacket, 1);
    entry->Write(body);
    return entry;
}

// Drops the frames that lie before `start`. A sample whose times claim more audio than it
// holds loses at most all of its bytes: it is then left empty, stamped start to end.
bool WaveHandler::TrimStart(IMediaSample* sample, REFERENCE_TIME start) {
    if (!CanTrimStart()) return false;
    REFERENCE_TIME sampleStart = 0;
    REFERENCE_TIME sampleEnd = 0;
    if (sample->GetTime(&sampleStart, &sampleEnd) != S_OK || start < sampleStart) return false;
    BYTE* buffer = nullptr;
    if (FAILED(sample->GetPointer(&buffer))) return false;

    const WAVEFORMATEX wave = Wave();
    const LONG length = sample->GetActualDataLength() > 0 ? sample->GetActualDataLength() : 0;
    const ULONGLONG span = static_cast<ULONGLONG>(start) - static_cast<ULONGLONG>(sampleStart);
    const LONGLONG wholeFrames = wave.nBlockAlign != 0 ? length / wave.nBlockAlign : 0;
    const LONGLONG frames = FramesIn(span, wave.nSamplesPerSec, wholeFrames + 1);
    const LONG drop = frames > wholeFrames ? length : static_cast<LONG>(frames * wave.nBlockAlign);

    if (drop > 0 && drop < length)
        std::memmove(buffer, buffer + drop, static_cast<size_t>(length - drop));
    (void)sample->SetActualDataLength(length - drop);
    (void)sample->SetTime(&start, &sampleEnd);
    return true;
}

}  // namespace Muxer
