/*
 * Turns an audio sample entry into what the pin offers and how its samples are handled. The parse
 * functions run first and fill the entry's description with wave format fields or configuration
 * bytes. The media type functions then build a CMediaType from those bytes alone, and the handler
 * functions pick the object that treats the samples. Each media type function offers a single
 * type, at index 0, and returns false for other indices.
 */
#include "demux/sound_formats.h"

#include "demux/big_endian_audio_handler.h"
#include "demux/core_aac_handler.h"
#include "demux/media_type_block.h"
#include "demux/sample_entry.h"
#include "mp4base/box_type.h"

namespace Demux {

namespace {

using Mp4::BoxType;

// Sampling frequencies of ISO/IEC 14496-3 table 1.18; indices 13-15 are reserved.
constexpr DWORD kAacRates[16] = {96000, 88200, 64000, 48000, 44100, 32000, 24000, 22050,
                                 16000, 12000, 11025, 8000,  7350,  0,     0,     0};

using Layout = Mp4::SoundEntryLayout;

// QuickTime sound descriptions of version 1 and 2 carry 16 and 36 more bytes before their
// boxes ("lpcm" is written in version 2; earlier builds wrote version 0).
LONGLONG BoxesStart(const HeldBox& entry) {
    return Layout::BoxesStart(entry.U16(Layout::kVersion));
}

// The configuration's WAVEFORMATEX with its extra bytes; false when it holds none.
bool CopyWaveFormat(const SampleDescription& d, CMediaType* type, WAVEFORMATEX* stored) {
    // Two size checks are needed: the first makes cbSize readable, the second covers the extra
    // bytes it announces. With the 18-byte structure and a cbSize of 12, the configuration must
    // hold at least 30 bytes.
    if (d.config.size() < sizeof(WAVEFORMATEX)) return false;
    std::memcpy(stored, d.config.data(), sizeof(*stored));
    const size_t length = sizeof(WAVEFORMATEX) + stored->cbSize;
    if (d.config.size() < length) return false;
    auto* format = AllocBlock<WAVEFORMATEX>(type, length);
    if (format == nullptr) return false;
    std::memcpy(format, d.config.data(), length);
    type->SetFormatType(&FORMAT_WaveFormatEx);
    return true;
}

}  // namespace

ParseStatus ParseAacEntry(SampleEntry& entry) {
    const HeldBox& box = entry.Box();
    entry.WaveFormatFromFields(static_cast<WORD>(box.U16(Layout::kSampleSize)));
    // Some writers put the `wave` box elsewhere, so it is searched for.
    LONGLONG start = BoxesStart(box);
    // The search runs only when the version is not 0 and no `wave` box stands at the place the
    // version implies. It moves a byte at a time, since the box may begin at any offset.
    if (box.U16(Layout::kVersion) != 0 &&
        !(box.Has(start, 8) && box.U32(start + 4) == BoxType("wave")) &&
        box.PayloadSize() > Layout::kSize) {
        // From the type of a box right behind the version-0 fields on.
        for (LONGLONG at = Layout::kSize + 4; box.Has(at, 4); ++at) {
            if (box.U32(at) == BoxType("wave")) {
                // The type follows the 4-byte size, so the box begins 4 bytes earlier. Without a
                // match, start keeps the place the version implies.
                start = at - 4;
                break;
            }
        }
    }
    const ParseStatus status = entry.ReadConfiguration(start);
    const SampleDescription& d = entry.Description();
    // The checks below concern AAC only; an entry whose configuration turned out to be another
    // kind is finished here.
    if (!status || d.kind != kAacAudio) return status;
    // AAC cannot be decoded without its AudioSpecificConfig (ISO/IEC 14496-3 1.6.2.1); the
    // media type reads its first two bytes.
    if (!d.configFromEsds) return {Fault::kMissing, "esds", ""};
    if (d.config.size() < 2)
        return {Fault::kOutOfRange, "esds", "decoder specific info length",
                static_cast<LONGLONG>(d.config.size())};
    return {};
}

ParseStatus ParseWaveEntry(SampleEntry& entry) {
    const WORD fixedBits = entry.Type().bitsPerSample;
    // Without a configuration box the entry's own fields are the whole description. A bit depth
    // fixed by the format's row wins over the one stored in the entry.
    if (*entry.Type().configBox == 0) {
        entry.WaveFormatFromFields(
            fixedBits != 0 ? fixedBits : static_cast<WORD>(entry.Box().U16(Layout::kSampleSize)));
        return {};
    }
    return entry.ReadConfiguration(BoxesStart(entry.Box()));
}

bool AacMediaType(const SampleDescription& d, LONG index, CMediaType* type) {
    if (index != 0 || d.config.size() < 2) return false;
    auto* format = AllocBlock<WAVEFORMATEX>(type, sizeof(WAVEFORMATEX) + d.config.size());
    if (format == nullptr) return false;
    type->SetSubtype(&MEDIASUBTYPE_RAW_AAC1);
    type->SetFormatType(&FORMAT_WaveFormatEx);
    format->wFormatTag = 0xFF;
    format->nChannels = static_cast<WORD>((d.config[1] >> 3) & 0xF);
    // The rate index is 4 bits that straddle two bytes: the low 3 of the first and the top 1 of
    // the second. The bytes 0x12 0x10 give (2 << 1) | 0 = 4, so 44100 Hz, and the channel bits
    // above give 2. Reserved indices give a rate of 0.
    format->nSamplesPerSec = kAacRates[((d.config[0] & 7) << 1) | (d.config[1] >> 7)];
    format->nBlockAlign = 1;
    format->wBitsPerSample = 16;
    format->cbSize = static_cast<WORD>(d.config.size());
    std::memcpy(reinterpret_cast<BYTE*>(format) + sizeof(WAVEFORMATEX), d.config.data(),
                d.config.size());
    return true;
}

bool Mp3MediaType(const SampleDescription& d, LONG index, CMediaType* type) {
    WAVEFORMATEX stored;
    if (index != 0 || !CopyWaveFormat(d, type, &stored)) return false;
    type->SetSubtype(&MEDIASUBTYPE_MPEG2_AUDIO);
    // Set after the copy, so the type says MP3 whatever tag the configuration carried.
    reinterpret_cast<WAVEFORMATEX*>(type->Format())->wFormatTag = WAVE_FORMAT_MPEGLAYER3;
    return true;
}

bool WaveMediaType(const SampleDescription& d, LONG index, CMediaType* type) {
    WAVEFORMATEX stored;
    if (index != 0 || !CopyWaveFormat(d, type, &stored)) return false;
    // The subtype follows the stored format tag, so one function serves every wave format.
    GUID subtype = FourccSubtype(stored.wFormatTag);
    type->SetSubtype(&subtype);
    return true;
}

std::unique_ptr<FormatHandler> AacHandler(const SampleDescription&, const CMediaType&, LONG) {
    return std::make_unique<CoreAACHandler>();
}

std::unique_ptr<FormatHandler> WaveHandler(const SampleDescription& d, const CMediaType&, LONG) {
    if (d.entryType != BoxType("twos")) return nullptr;
    return std::make_unique<BigEndianAudioHandler>();
}

}  // namespace Demux
