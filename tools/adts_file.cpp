#include "tools/adts_file.h"

namespace {

constexpr DWORD kFrequencies[13] = {96000, 88200, 64000, 48000, 44100, 32000, 24000,
                                    22050, 16000, 12000, 11025, 8000,  7350};

}  // namespace

AdtsFile::AdtsFile(std::FILE* file, std::string path, const CMediaType& type)
    : SampleFile(file, std::move(path)) {
    const auto* wfx = reinterpret_cast<const WAVEFORMATEX*>(type.pbFormat);
    const size_t extra = type.cbFormat - sizeof(WAVEFORMATEX);
    const BYTE* config = type.pbFormat + sizeof(WAVEFORMATEX);
    if (extra >= 2 && wfx->cbSize >= 2) {
        // AudioSpecificConfig: 5 bits object type, 4 bits frequency index, 4 bits channels.
        profile_ = (config[0] >> 3) - 1;
        frequencyIndex_ = ((config[0] & 7) << 1) | (config[1] >> 7);
        channels_ = (config[1] >> 3) & 0xF;
    } else {
        for (int i = 0; i < 13; ++i) {
            if (kFrequencies[i] == wfx->nSamplesPerSec) frequencyIndex_ = i;
        }
        channels_ = wfx->nChannels;
    }
    if (profile_ < 0 || profile_ > 3) profile_ = 1;  // ADTS carries only the first four types
}

bool AdtsFile::WriteSample(const BYTE* data, LONG size) {
    // Samples that already carry an ADTS header are written as they are.
    if (size >= 7 && data[0] == 0xFF && (data[1] & 0xF0) == 0xF0)
        return Put(data, static_cast<size_t>(size));
    const unsigned length = static_cast<unsigned>(size) + 7;
    if (length > 0x1FFF) return Put(data, static_cast<size_t>(size));  // no ADTS frame can hold it
    const BYTE header[7] = {
        0xFF,
        0xF1,  // MPEG-4, layer 0, no CRC
        static_cast<BYTE>((profile_ << 6) | (frequencyIndex_ << 2) | ((channels_ >> 2) & 1)),
        static_cast<BYTE>(((channels_ & 3) << 6) | (length >> 11)),
        static_cast<BYTE>((length >> 3) & 0xFF),
        static_cast<BYTE>(((length & 7) << 5) | 0x1F),
        0xFC,  // buffer fullness 0x7FF (variable), one raw data block
    };
    return Put(header, sizeof header) && Put(data, static_cast<size_t>(size));
}
