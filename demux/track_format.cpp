#include "demux/track_format.h"

#include <cstring>

#include "demux/big_endian_audio_handler.h"
#include "demux/core_aac_handler.h"
#include "demux/divx_handler.h"
#include "demux/es_descriptor.h"
#include "demux/h264_byte_stream_handler.h"
#include "demux/held_box.h"
#include "mp4base/box_type.h"
#include "platform/mediatypes.h"

namespace Demux {

namespace {

using Mp4::BoxType;

// Fixed fields of a VisualSampleEntry and of a SoundSampleEntry (ISO/IEC 14496-12 12.1.3,
// 12.2.3) in version 0; an entry shorter than these is not one.
constexpr LONGLONG kVisualEntryFields = 78;
constexpr LONGLONG kSoundEntryFields = 28;

struct KindOfEntry {
    DWORD type;
    FormatKind kind;
};

constexpr KindOfEntry kKinds[] = {
    {BoxType("mp4v"), kMpeg4Video},        {BoxType("avc1"), kH264Video},
    {BoxType("jvt1"), kH264Video},         {BoxType("hvc1"), kHevcVideo},
    {BoxType("hev1"), kHevcVideo},         {BoxType("s263"), kH263Video},
    {BoxType("M263"), kH263Video},         {BoxType("rle "), kUncompressedVideo},
    {BoxType("I420"), kUncompressedVideo}, {BoxType("YUY2"), kUncompressedVideo},
    {BoxType("dvc "), kUncompressedVideo}, {BoxType("dvcp"), kUncompressedVideo},
    {BoxType("dvsd"), kUncompressedVideo}, {BoxType("dvh5"), kUncompressedVideo},
    {BoxType("dvhq"), kUncompressedVideo}, {BoxType("dvhd"), kUncompressedVideo},
    {BoxType("mpg2"), kMpeg2Video},        {BoxType("xdvc"), kMpeg2Video},
    {BoxType("xdv3"), kMpeg2Video},        {BoxType("mp4a"), kAacAudio},
    {BoxType("twos"), kWaveAudio},         {BoxType("sowt"), kWaveAudio},
    {BoxType("in24"), kWaveAudio},         {BoxType("in32"), kWaveAudio},
    {BoxType("raw "), kWaveAudio},         {BoxType("lpcm"), kWaveAudio},
    {BoxType("alaw"), kWaveAudio},         {BoxType("ulaw"), kWaveAudio},
    {BoxType("samr"), kWaveAudio},         {BoxType("samw"), kWaveAudio},
};

FormatKind KindOf(DWORD type) {
    for (const KindOfEntry& k : kKinds) {
        if (k.type == type) return k.kind;
    }
    return kNoFormat;
}

bool IsPcmEntry(DWORD type) {
    return type == BoxType("twos") || type == BoxType("sowt") || type == BoxType("in24") ||
           type == BoxType("in32") || type == BoxType("raw ");
}

}  // namespace

bool TrackFormat::Parse(LONGLONG avgTimePerFrame, Atom* entry) {
    if (entry == nullptr) return false;
    avgTimePerFrame_ = avgTimePerFrame;
    entryType_ = entry->Type();
    kind_ = KindOf(entryType_);
    HeldBox held(entry);
    if (kind_ == kNoFormat || !held.Valid()) return false;
    if (IsVideo()) return ParseVideo(held);
    return ParseSound(held);
}

bool TrackFormat::ParseVideo(const HeldBox& entry) {
    if (!entry.Has(0, kVisualEntryFields)) return false;
    width_ = static_cast<LONG>(entry.U16(24));
    height_ = static_cast<LONG>(entry.U16(26));
    if (kind_ == kUncompressedVideo) {
        DWORD type = entryType_;
        if (type == BoxType("dvc ") || type == BoxType("dvcp")) type = BoxType("dvsd");
        if (type == BoxType("dvh5") || type == BoxType("dvhq")) type = BoxType("dvhd");
        code_ = Mp4::SwapCodeOrder(type);
        depth_ = static_cast<LONG>(entry.U16(74));
        return true;
    }
    if (kind_ == kMpeg2Video) return true;
    if (!ParseChildren(entry.Box(), kVisualEntryFields) || config_.empty()) return false;
    // Media types and the byte-stream handler copy the parameter sets: check them once.
    if (kind_ == kHevcVideo) return hevc_.Parse(config_);
    return kind_ != kH264Video || avc_.Parse(config_);
}

bool TrackFormat::ParseSound(const HeldBox& entry) {
    if (!entry.Has(0, kSoundEntryFields)) return false;
    if (IsPcmEntry(entryType_)) {
        WORD bits = entryType_ == BoxType("in24")   ? 24
                    : entryType_ == BoxType("in32") ? 32
                                                    : entry.U16(18);
        SetWaveFormat(entry, bits);
        return true;
    }
    // QuickTime sound descriptions of version 1 and 2 carry 16 and 36 more bytes before their
    // boxes ("lpcm" is written in version 2; earlier builds wrote version 0).
    const DWORD version = entry.U16(8);
    LONGLONG start = version == 1 ? 44 : version == 2 ? 64 : kSoundEntryFields;
    if (kind_ == kWaveAudio) return ParseChildren(entry.Box(), start);
    SetWaveFormat(entry, static_cast<WORD>(entry.U16(18)));
    // Some writers put the `wave` box elsewhere, so it is searched for.
    if (version != 0 && !(entry.Has(start, 8) && entry.U32(start + 4) == BoxType("wave")) &&
        entry.PayloadSize() > kSoundEntryFields) {
        for (LONGLONG at = 32; entry.Has(at, 4); ++at) {
            if (entry.U32(at) == BoxType("wave")) {
                start = at - 4;
                break;
            }
        }
    }
    if (!ParseChildren(entry.Box(), start)) return false;
    // AAC cannot be decoded without its AudioSpecificConfig (ISO/IEC 14496-3 1.6.2.1); the
    // media type reads its first two bytes.
    return kind_ == kMp3Audio || (configFromEsds_ && config_.size() >= 2);
}

void TrackFormat::SetWaveFormat(const HeldBox& entry, WORD bitsPerSample) {
    WAVEFORMATEX format{};
    format.wFormatTag = WAVE_FORMAT_PCM;
    format.nChannels = static_cast<WORD>(entry.U16(16));
    format.wBitsPerSample = bitsPerSample;
    // The integer part of the 16.16 sample rate.
    format.nSamplesPerSec = entry.U16(24);
    format.nBlockAlign = static_cast<WORD>(DWORD{format.nChannels} * bitsPerSample / 8);
    format.nAvgBytesPerSec = format.nSamplesPerSec * format.nBlockAlign;
    const BYTE* bytes = reinterpret_cast<const BYTE*>(&format);
    config_.assign(bytes, bytes + sizeof(format));
}

bool TrackFormat::ParseChildren(Atom* entry, LONGLONG start) {
    entry->ScanChildren(start);
    for (LONG i = 0; i < entry->ChildCount(); ++i) {
        Atom* child = entry->Child(i);
        DWORD type = child->Type();
        const DWORD configType = entryType_ == BoxType("avc1") ? BoxType("avcC")
                                 : kind_ == kHevcVideo          ? BoxType("hvcC")
                                                                : 0;
        if (configType != 0) {
            if (type != configType) continue;
            HeldBox record(child);
            if (!record.Valid()) return false;
            config_.assign(record.Payload(), record.Payload() + record.PayloadSize());
            return true;
        }
        if (type == BoxType("d263") || type == BoxType("damr")) return true;
        if (type == BoxType("esds")) return UseEsds(child);
        if (type == BoxType("wave")) {
            for (LONG j = 0; j < child->ChildCount(); ++j) {
                Atom* inner = child->Child(j);
                if (inner->Type() == BoxType("esds") && UseEsds(inner)) break;
            }
            if (!config_.empty()) return true;
        }
    }
    return true;
}

bool TrackFormat::UseEsds(Atom* esds) {
    EsDescriptor descriptor;
    if (!descriptor.Parse(HeldBox(esds))) return false;
    if (descriptor.hasDecoderSpecificInfo) {
        config_ = std::move(descriptor.decoderSpecificInfo);
        configFromEsds_ = true;
        return true;
    }
    // MPEG-1 audio layer 3 needs no decoder configuration (ISO/IEC 14496-1 table 5, 0x6B);
    // the wave format built from the entry describes it.
    if (descriptor.objectType == 0x6B && entryType_ == BoxType("mp4a")) {
        kind_ = kMp3Audio;
        return true;
    }
    return false;
}

bool TrackFormat::SelectMediaType(const CMediaType& type) {
    if (handler_ != nullptr && type == currentType_) return true;
    handler_.reset();
    currentType_ = type;
    CMediaType candidate;
    for (LONG index = 0; GetMediaType(&candidate, index); ++index) {
        if (candidate != type) continue;
        if (kind_ == kAacAudio) {
            handler_ = std::make_unique<CoreAACHandler>();
        } else if (kind_ == kMpeg4Video && index > 0) {
            handler_ = std::make_unique<DivxHandler>(config_);
        } else if (kind_ == kH264Video && *type.FormatType() != FORMAT_MPEG2Video) {
            handler_ = std::make_unique<H264ByteStreamHandler>(config_);
        } else if (kind_ == kHevcVideo && *type.FormatType() != FORMAT_MPEG2Video) {
            handler_ = std::make_unique<ByteStreamHandler>(config_, hevc_.Layout());
        } else if (kind_ == kWaveAudio && entryType_ == BoxType("twos")) {
            handler_ = std::make_unique<BigEndianAudioHandler>();
        } else {
            handler_ = std::make_unique<NoChangeHandler>();
        }
        return true;
    }
    return false;
}

}  // namespace Demux
