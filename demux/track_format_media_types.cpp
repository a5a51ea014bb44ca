// The candidate media types of a track format, one format block per kind.
#include <cstdlib>
#include <cstring>

#include "demux/track_format.h"
#include "platform/mediatypes.h"

namespace Demux {

namespace {

// Sampling frequencies of ISO/IEC 14496-3 table 1.18; indices 13-15 are reserved.
constexpr DWORD kAacRates[16] = {96000, 88200, 64000, 48000, 44100, 32000, 24000, 22050,
                                 16000, 12000, 11025, 8000,  7350,  0,     0,     0};

// Bytes of a 24-bit picture whose rows are padded to a multiple of 4. Width 5 needs 15 bytes: (120
// + 31) / 8 = 18, and clearing the low two bits leaves 16. The height's sign only tells the row
// order, so it is dropped.
DWORD RgbImageSize(LONG width, LONG height) {
    return static_cast<DWORD>(((width * 24 + 31) / 8) & ~3) * static_cast<DWORD>(std::abs(height));
}

// The block belongs to the media type, not to the caller. Length covers the structure and whatever
// is appended to it, so it must be at least sizeof(Block). Null means the allocation failed.
template <class Block>
Block* AllocBlock(CMediaType* type, size_t length) {
    BYTE* block = type->AllocFormatBuffer(static_cast<ULONG>(length));
    if (block == nullptr) return nullptr;
    // Callers set only the fields they need and rely on the others being zero.
    std::memset(block, 0, length);
    return reinterpret_cast<Block*>(block);
}

// Leaves planes, bit count and image size at the zero from AllocBlock; callers that want them set
// them afterwards, and NalVideoType doesn't.
void SetBitmap(BITMAPINFOHEADER* bitmap, LONG width, LONG height, DWORD compression) {
    bitmap->biSize = sizeof(BITMAPINFOHEADER);
    bitmap->biWidth = width;
    bitmap->biHeight = height;
    bitmap->biCompression = compression;
}

}  // namespace

bool TrackFormat::GetMediaType(CMediaType* type, LONG index) const {
    type->InitMediaType();
    if (IsVideo()) return VideoType(type, index);
    // Audio has a single candidate, so any other index ends the enumeration.
    return index == 0 && AudioType(type);
}

// Each case checks the index itself and returns false past its last candidate.
bool TrackFormat::VideoType(CMediaType* type, LONG index) const {
    type->SetType(&MEDIATYPE_Video);
    type->SetVariableSize();
    switch (kind_) {
        case kH264Video:
        case kHevcVideo:
            return NalVideoType(type, index);
        case kMpeg4Video:
        case kH263Video: {
            // The candidates differ only in this code, which goes into both the subtype and
            // biCompression. The position in the array is the candidate index.
            static constexpr DWORD kCodes[3] = {MAKEFOURCC('M', 'P', '4', 'V'),
                                                MAKEFOURCC('D', 'I', 'V', 'X'),
                                                MAKEFOURCC('X', 'V', 'I', 'D')};
            if (index < 0 || index > 2) return false;
            auto* info =
                AllocBlock<VIDEOINFOHEADER>(type, sizeof(VIDEOINFOHEADER) + config_.size());
            if (info == nullptr) return false;
            GUID subtype = FourccSubtype(kCodes[index]);
            type->SetSubtype(&subtype);
            type->SetFormatType(&FORMAT_VideoInfo);
            info->AvgTimePerFrame = avgTimePerFrame_;
            SetBitmap(&info->bmiHeader, width_, height_, kCodes[index]);
            info->bmiHeader.biPlanes = 1;
            info->bmiHeader.biBitCount = 24;
            info->bmiHeader.biSizeImage = RgbImageSize(width_, height_);
            // The decoder configuration follows directly after the header, in the extra bytes
            // requested from AllocBlock.
            std::memcpy(reinterpret_cast<BYTE*>(info) + sizeof(VIDEOINFOHEADER), config_.data(),
                        config_.size());
            return true;
        }
        case kUncompressedVideo: {
            if (index != 0) return false;
            auto* info = AllocBlock<VIDEOINFOHEADER>(type, sizeof(VIDEOINFOHEADER));
            if (info == nullptr) return false;
            GUID subtype = FourccSubtype(code_);
            type->SetSubtype(&subtype);
            type->SetFormatType(&FORMAT_VideoInfo);
            info->AvgTimePerFrame = avgTimePerFrame_;
            SetBitmap(&info->bmiHeader, width_, height_, code_);
            info->bmiHeader.biPlanes = 1;
            info->bmiHeader.biBitCount = static_cast<WORD>(depth_);
            // Rows are padded to 32 bits: width 5 at depth 16 is 80 bits, (80 + 31) / 32 = 3
            // units, so 12 bytes a row. The 64-bit operand keeps width times depth from
            // overflowing.
            info->bmiHeader.biSizeImage =
                static_cast<DWORD>((LONGLONG{width_} * depth_ + 31) / 32 * 4 * std::abs(height_));
            // Replaces the variable size set at the top, since uncompressed pictures all have the
            // same size.
            type->SetSampleSize(info->bmiHeader.biSizeImage);
            return true;
        }
        case kMpeg2Video: {
            if (index != 0) return false;
            auto* info = AllocBlock<MPEG2VIDEOINFO>(type, sizeof(MPEG2VIDEOINFO) + config_.size());
            if (info == nullptr) return false;
            type->SetSubtype(&MEDIASUBTYPE_MPEG2_VIDEO);
            type->SetFormatType(&FORMAT_MPEG2Video);
            info->hdr.AvgTimePerFrame = avgTimePerFrame_;
            SetBitmap(&info->hdr.bmiHeader, width_, height_, MAKEFOURCC('m', 'p', 'g', '2'));
            info->hdr.bmiHeader.biBitCount = 24;
            info->hdr.bmiHeader.biSizeImage = RgbImageSize(width_, height_);
            return true;
        }
        default:
            return false;
    }
}

// Offers the same stream in two forms: index 0 carries the parameter sets in the format block,
// index 1 describes the picture without them. For HEVC both use one subtype, so the format type
// tells them apart.
bool TrackFormat::NalVideoType(CMediaType* type, LONG index) const {
    const bool hevc = kind_ == kHevcVideo;
    const DWORD compression =
        hevc ? MAKEFOURCC('H', 'E', 'V', 'C') : MAKEFOURCC('a', 'v', 'c', '1');
    if (index == 0) {
        const std::vector<ParameterSet>& sets = hevc ? hevc_.Units() : avc_.Sets();
        const size_t stored = hevc ? hevc_.StoredBytes() : avc_.StoredBytes();
        auto* info =
            AllocBlock<MPEG2VIDEOINFO>(type, SIZE_MPEG2VIDEOINFO(static_cast<ULONG>(stored)));
        if (info == nullptr) return false;
        type->SetSubtype(hevc ? &kHevcSubtype : &MEDIASUBTYPE_AVC1);
        type->SetFormatType(&FORMAT_MPEG2Video);
        info->hdr.AvgTimePerFrame = avgTimePerFrame_;
        SetBitmap(&info->hdr.bmiHeader, width_, height_, compression);
        info->dwProfile = hevc ? hevc_.ProfileIdc() : avc_.Profile();
        info->dwLevel = hevc ? hevc_.LevelIdc() : avc_.Level();
        // For length-prefixed NAL units this field holds the size of the length prefix in bytes,
        // not flags.
        info->dwFlags = static_cast<DWORD>(hevc ? hevc_.NalLengthSize() : avc_.NalLengthSize());
        info->cbSequenceHeader = static_cast<DWORD>(stored);
        // Each unit as the record stores it: a 2-byte length, then the unit.
        BYTE* out = reinterpret_cast<BYTE*>(info->dwSequenceHeader);
        for (const ParameterSet& set : sets) {
            // position points at the unit itself, so its length field starts 2 bytes earlier. The
            // copy has no bound of its own: stored must equal the sum of length + 2 over the sets.
            // Units of 25 and 4 bytes take 27 + 6 = 33.
            std::memcpy(out, config_.data() + set.position - 2, set.length + 2);
            out += set.length + 2;
        }
        return true;
    }
    if (index == 1) {
        auto* info = AllocBlock<VIDEOINFOHEADER2>(type, sizeof(VIDEOINFOHEADER2));
        if (info == nullptr) return false;
        type->SetSubtype(hevc ? &kHevcSubtype : &MEDIASUBTYPE_H264);
        type->SetFormatType(&FORMAT_VideoInfo2);
        info->rcSource = {0, 0, width_, height_};
        info->rcTarget = info->rcSource;
        info->AvgTimePerFrame = avgTimePerFrame_;
        // The picture's own width and height serve as the aspect ratio, which treats pixels as
        // square.
        info->dwPictAspectRatioX = static_cast<DWORD>(width_);
        info->dwPictAspectRatioY = static_cast<DWORD>(height_);
        SetBitmap(&info->bmiHeader, width_, height_, compression);
        return true;
    }
    return false;
}

bool TrackFormat::AudioType(CMediaType* type) const {
    type->SetType(&MEDIATYPE_Audio);
    type->SetFormatType(&FORMAT_WaveFormatEx);
    if (kind_ == kAacAudio) {
        // The channel count and rate below are read from the first two bytes.
        if (config_.size() < 2) return false;
        auto* format = AllocBlock<WAVEFORMATEX>(type, sizeof(WAVEFORMATEX) + config_.size());
        if (format == nullptr) return false;
        type->SetSubtype(&MEDIASUBTYPE_RAW_AAC1);
        format->wFormatTag = 0xFF;
        format->nChannels = static_cast<WORD>((config_[1] >> 3) & 0xF);
        // The rate index straddles two bytes: the low 3 bits of the first and the top bit of the
        // second. With 0x12 0x10 that is binary 0100, index 4, so 44100 Hz, and the next four bits
        // give 2 channels. Four bits can't exceed the 16-entry table.
        format->nSamplesPerSec = kAacRates[((config_[0] & 7) << 1) | (config_[1] >> 7)];
        format->nBlockAlign = 1;
        format->wBitsPerSample = 16;
        format->cbSize = static_cast<WORD>(config_.size());
        std::memcpy(reinterpret_cast<BYTE*>(format) + sizeof(WAVEFORMATEX), config_.data(),
                    config_.size());
        return true;
    }
    // Kinds 7 and 8 carry a whole wave format as their configuration.
    if (config_.size() < sizeof(WAVEFORMATEX)) return false;
    WAVEFORMATEX stored;
    // Copied out because the configuration is a plain byte array with no alignment promised for
    // the structure.
    std::memcpy(&stored, config_.data(), sizeof(stored));
    size_t length = sizeof(WAVEFORMATEX) + stored.cbSize;
    // cbSize comes from the file, so it is checked before the copy: with cbSize 12 the format
    // needs 18 + 12 = 30 bytes, and 29 are refused. Bytes beyond that length are left out.
    if (config_.size() < length) return false;
    auto* format = AllocBlock<WAVEFORMATEX>(type, length);
    if (format == nullptr) return false;
    std::memcpy(format, config_.data(), length);
    if (kind_ == kMp3Audio) {
        type->SetSubtype(&MEDIASUBTYPE_MPEG2_AUDIO);
        // Has to follow the copy, which would otherwise put the stored tag back.
        format->wFormatTag = WAVE_FORMAT_MPEGLAYER3;
    } else {
        // Wave format subtypes follow the FOURCC pattern, with the format tag in place of the
        // code.
        GUID subtype = FourccSubtype(stored.wFormatTag);
        type->SetSubtype(&subtype);
    }
    return true;
}

}  // namespace Demux
