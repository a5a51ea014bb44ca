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
    char name[5];
    FormatKind kind;
};

constexpr KindOfEntry kKinds[] = {
    {"mp4v", kMpeg4Video},        {"avc1", kH264Video},         {"jvt1", kH264Video},
    {"hvc1", kHevcVideo},         {"hev1", kHevcVideo},         {"s263", kH263Video},
    {"M263", kH263Video},         {"rle ", kUncompressedVideo}, {"I420", kUncompressedVideo},
    {"YUY2", kUncompressedVideo}, {"dvc ", kUncompressedVideo}, {"dvcp", kUncompressedVideo},
    {"dvsd", kUncompressedVideo}, {"dvh5", kUncompressedVideo}, {"dvhq", kUncompressedVideo},
    {"dvhd", kUncompressedVideo}, {"mpg2", kMpeg2Video},        {"xdvc", kMpeg2Video},
    {"xdv3", kMpeg2Video},        {"mp4a", kAacAudio},          {"twos", kWaveAudio},
    {"sowt", kWaveAudio},         {"in24", kWaveAudio},         {"in32", kWaveAudio},
    {"raw ", kWaveAudio},         {"lpcm", kWaveAudio},         {"alaw", kWaveAudio},
    {"ulaw", kWaveAudio},         {"samr", kWaveAudio},         {"samw", kWaveAudio},
};

const KindOfEntry* KindOf(DWORD type) {
    for (const KindOfEntry& k : kKinds) {
        if (BoxType(k.name) == type) return &k;
    }
    return nullptr;
}

bool IsPcmEntry(DWORD type) {
    return type == BoxType("twos") || type == BoxType("sowt") || type == BoxType("in24") ||
           type == BoxType("in32") || type == BoxType("raw ");
}

}  // namespace

ParseStatus TrackFormat::Parse(LONGLONG avgTimePerFrame, Atom* entry) {
    if (entry == nullptr) return {Fault::kMissing, "stsd", "entry"};
    avgTimePerFrame_ = avgTimePerFrame;
    entryType_ = entry->Type();
    const KindOfEntry* known = KindOf(entryType_);
    if (known == nullptr) return {Fault::kUnknownType, "stsd", "entry", entryType_};
    kind_ = known->kind;
    entryName_ = known->name;
    HeldBox held(entry);
    if (!held.Valid()) return {Fault::kMissing, entryName_, ""};
    if (IsVideo()) return ParseVideo(held);
    return ParseSound(held);
}

ParseStatus TrackFormat::ParseVideo(const HeldBox& entry) {
    if (!entry.Has(0, kVisualEntryFields))
        return {Fault::kShort, entryName_, "visual sample entry fields"};
    width_ = static_cast<LONG>(entry.U16(24));
    height_ = static_cast<LONG>(entry.U16(26));
    if (kind_ == kUncompressedVideo) {
        DWORD type = entryType_;
        if (type == BoxType("dvc ") || type == BoxType("dvcp")) type = BoxType("dvsd");
        if (type == BoxType("dvh5") || type == BoxType("dvhq")) type = BoxType("dvhd");
        code_ = Mp4::SwapCodeOrder(type);
        depth_ = static_cast<LONG>(entry.U16(74));
        return {};
    }
    if (kind_ == kMpeg2Video) return {};
    const ParseStatus children = ParseChildren(entry.Box(), kVisualEntryFields);
    if (!children) return children;
    // Media types and the byte-stream handler copy the parameter sets: check them once.
    if (kind_ == kHevcVideo) return hevc_.Parse(config_);
    if (entryType_ == BoxType("avc1")) return avc_.Parse(config_);
    if (config_.empty())
        return configFromEsds_ ? ParseStatus{Fault::kZero, "esds", "decoder specific info length"}
                               : ParseStatus{Fault::kMissing, "esds", ""};
    if (kind_ == kH264Video) return avc_.Parse(config_);
    return {};
}

ParseStatus TrackFormat::ParseSound(const HeldBox& entry) {
    if (!entry.Has(0, kSoundEntryFields))
        return {Fault::kShort, entryName_, "sound sample entry fields"};
    if (IsPcmEntry(entryType_)) {
        WORD bits = entryType_ == BoxType("in24")   ? 24
                    : entryType_ == BoxType("in32") ? 32
                                                    : entry.U16(18);
        SetWaveFormat(entry, bits);
        return {};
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
    const ParseStatus children = ParseChildren(entry.Box(), start);
    if (!children || kind_ == kMp3Audio) return children;
    // AAC cannot be decoded without its AudioSpecificConfig (ISO/IEC 14496-3 1.6.2.1); the
    // media type reads its first two bytes.
    if (!configFromEsds_) return {Fault::kMissing, "esds", ""};
    if (config_.size() < 2)
        return {Fault::kOutOfRange, "esds", "decoder specific info length",
                static_cast<LONGLONG>(config_.size())};
    return {};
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

ParseStatus TrackFormat::ParseChildren(Atom* entry, LONGLONG start) {
    entry->ScanChildren(start);
    const bool avcC = entryType_ == BoxType("avc1");
    const char* configName = avcC ? "avcC" : kind_ == kHevcVideo ? "hvcC" : nullptr;
    const DWORD configType = avcC ? BoxType("avcC") : BoxType("hvcC");
    for (LONG i = 0; i < entry->ChildCount(); ++i) {
        Atom* child = entry->Child(i);
        DWORD type = child->Type();
        if (configName != nullptr) {
            if (type != configType) continue;
            HeldBox record(child);
            if (!record.Valid()) return {Fault::kMissing, configName, ""};
            config_.assign(record.Payload(), record.Payload() + record.PayloadSize());
            return {};
        }
        if (type == BoxType("d263") || type == BoxType("damr")) return {};
        if (type == BoxType("esds")) return UseEsds(child);
        if (type == BoxType("wave")) {
            for (LONG j = 0; j < child->ChildCount(); ++j) {
                Atom* inner = child->Child(j);
                if (inner->Type() == BoxType("esds") && UseEsds(inner)) break;
            }
            if (!config_.empty()) return {};
        }
    }
    if (configName != nullptr) return {Fault::kMissing, configName, ""};
    return {};
}

ParseStatus TrackFormat::UseEsds(Atom* esds) {
    EsDescriptor descriptor;
    const ParseStatus parsed = descriptor.Parse(HeldBox(esds));
    if (!parsed) return parsed;
    if (descriptor.hasDecoderSpecificInfo) {
        config_ = std::move(descriptor.decoderSpecificInfo);
        configFromEsds_ = true;
        return {};
    }
    // MPEG-1 audio layer 3 needs no decoder configuration (ISO/IEC 14496-1 table 5, 0x6B);
    // the wave format built from the entry describes it.
    if (descriptor.objectType == 0x6B && entryType_ == BoxType("mp4a")) {
        kind_ = kMp3Audio;
        return {};
    }
    return {Fault::kMissing, "esds", "decoder specific info"};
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
