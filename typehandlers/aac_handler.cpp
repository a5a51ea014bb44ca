#include "typehandlers/aac_handler.h"

#include "typehandlers/audio_sample_entry.h"
#include "typehandlers/es_descriptor_box.h"

namespace Muxer {

namespace {

// samplingFrequencyIndex 0 to 12 (ISO/IEC 14496-3 table 1.16).
constexpr DWORD kSamplingFrequencies[] = {96000, 88200, 64000, 48000, 44100, 32000, 24000,
                                          22050, 16000, 12000, 11025, 8000,  7350};
constexpr BYTE kAudioObjectTypeAacLc = 2;

}  // namespace

DWORD AACHandler::HandlerType() {
    return Mp4::BoxType("soun");
}
DWORD AACHandler::Timescale() {
    return AudioTimescale(ReadWaveFormat(Format()).nSamplesPerSec);
}

std::vector<BYTE> AACHandler::AudioSpecificConfig() const {
    const FormatBlock block = Format();
    if (block.Length() > sizeof(WAVEFORMATEX)) {
        const auto extra = block.Tail(sizeof(WAVEFORMATEX));
        return {extra.begin(), extra.end()};
    }
    if (block.Length() < sizeof(WAVEFORMATEX)) return {};

    const WAVEFORMATEX wave = ReadWaveFormat(block);
    DWORD index = 0;
    for (DWORD i = 0; i < std::size(kSamplingFrequencies); ++i) {
        if (kSamplingFrequencies[i] == wave.nSamplesPerSec) index = i;
    }
    // channelConfiguration 7 is the 7.1 layout of eight channels.
    const DWORD channels = wave.nChannels == 8 ? 7 : wave.nChannels;
    return {static_cast<BYTE>((kAudioObjectTypeAacLc << 3) | (index >> 1)),
            static_cast<BYTE>(((index & 1) << 7) | (channels << 3))};
}

void AACHandler::WriteSampleEntry(Mp4::Atom* stsd, DWORD trackNumber, DWORD dataReferenceIndex,
                                  DWORD timescale) {
    // 2 channels and 16 bits are the ISO template values; decoders read the real ones
    // from the AudioSpecificConfig.
    Mp4::AtomPtr entry =
        WriteAudioSampleEntry(*stsd, Mp4::BoxType("mp4a"), dataReferenceIndex, 2, 16, timescale);
    WriteEsdsBox(*entry, trackNumber, kObjectTypeMpeg4Audio, kStreamAudio, AudioSpecificConfig());
    entry->Close();
}

// One ADTS frame per sample (ISO/IEC 14496-3 1.A.2.2) loses its header, which the
// AudioSpecificConfig built from the format block replaces. With a configuration from
// upstream the bytes are taken to be raw already.
HRESULT AACHandler::WriteData(Mp4::Atom* mdat, const BYTE* data, LONG count, LONG* stored) {
    if (count > 7 && Format().Length() == sizeof(WAVEFORMATEX) && data[0] == 0xFF &&
        (data[1] & 0xF0) == 0xF0) {
        const LONG frameLength = ((data[3] & 0x03) << 11) | (data[4] << 3) | (data[5] >> 5);
        const LONG header = (data[1] & 0x01) != 0 ? 7 : 9;  // protection_absent, else a CRC follows
        // A frame too short for its own header is not taken apart.
        if (frameLength == count && count >= header) {
            *stored = count - header;
            return mdat->Append(data + header, count - header);
        }
    }
    return TypeHandler::WriteData(mdat, data, count, stored);
}

}  // namespace Muxer
