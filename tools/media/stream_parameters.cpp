/*
 * Translates a media type into the AVCodecParameters a muxer needs. FillStreamParameters picks
 * FillVideo or FillAudio by major type; each checks the kind and size of the format block before
 * reading it, then chooses the codec by subtype and copies setup data into extradata. For AVC1
 * that data is first rebuilt by AvcRecord. A false return can leave params partly filled.
 */
#include "tools/media/stream_parameters.h"

#include <cstdlib>
#include <cstring>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
}

namespace {

// The buffer passes to params and is released with it, so it must come from FFmpeg's allocator.
// The zeroed padding is for parsers that read beyond the end and is not counted in extradata_size.
void SetExtradata(AVCodecParameters* params, const BYTE* data, size_t size) {
    if (size == 0) return;
    params->extradata = static_cast<uint8_t*>(av_mallocz(size + AV_INPUT_BUFFER_PADDING_SIZE));
    std::memcpy(params->extradata, data, size);
    params->extradata_size = static_cast<int>(size);
}

// An avcC record from the parameter sets as the AVC1 type carries them (each with a
// 2-byte length), sequence sets first as the record orders them.
bool AvcRecord(const MPEG2VIDEOINFO& info, size_t formatBytes, std::vector<BYTE>* record) {
    // The parameter sets start at dwSequenceHeader and run on inside the format block, so their
    // size is checked against the bytes after that offset. Testing formatBytes first keeps the
    // subtraction from wrapping around.
    const size_t header = offsetof(MPEG2VIDEOINFO, dwSequenceHeader);
    if (formatBytes < header || info.cbSequenceHeader > formatBytes - header) return false;
    const BYTE* sets = reinterpret_cast<const BYTE*>(info.dwSequenceHeader);
    std::vector<std::vector<BYTE>> sequence, picture;
    // Each set is a big-endian length followed by its bytes. For 00 04 67 64 00 1F the length is
    // 4, `at` moves on by 6, and 0x67 & 0x1F = 7 marks a sequence set; 0x68 would give 8, a
    // picture set. Other types are left out, while a zero length or one beyond the end rejects the
    // whole type.
    for (size_t at = 0; at + 2 <= info.cbSequenceHeader;) {
        const size_t length = (size_t{sets[at]} << 8) | sets[at + 1];
        if (length == 0 || at + 2 + length > info.cbSequenceHeader) return false;
        std::vector<BYTE> set(sets + at + 2, sets + at + 2 + length);
        const int nalType = set[0] & 0x1F;
        if (nalType == 7) sequence.push_back(std::move(set));
        if (nalType == 8) picture.push_back(std::move(set));
        at += 2 + length;
    }
    const DWORD lengthSize = info.dwFlags;
    // Bytes 1 to 3 of the first sequence set (profile, compatibility, level) are copied into the
    // record's head, hence the minimum of 4. The counts are bound by their fields, 5 bits for
    // sequence sets and 8 for picture sets. The length size is stored less one below six set bits:
    // 4 gives 0xFC | 3 = 0xFF. One sequence set gives 0xE0 | 1 = 0xE1.
    if (sequence.empty() || sequence[0].size() < 4 || sequence.size() > 31 ||
        picture.size() > 255 || (lengthSize != 1 && lengthSize != 2 && lengthSize != 4))
        return false;
    *record = {1,
               sequence[0][1],
               sequence[0][2],
               sequence[0][3],
               static_cast<BYTE>(0xFC | (lengthSize - 1)),
               static_cast<BYTE>(0xE0 | sequence.size())};
    // Two bytes are enough for the size, as it was read from a 2-byte length.
    auto put = [record](const std::vector<BYTE>& set) {
        record->push_back(static_cast<BYTE>(set.size() >> 8));
        record->push_back(static_cast<BYTE>(set.size()));
        record->insert(record->end(), set.begin(), set.end());
    };
    for (const auto& set : sequence) put(set);
    record->push_back(static_cast<BYTE>(picture.size()));
    for (const auto& set : picture) put(set);
    return true;
}

bool FillVideo(const CMediaType& type, AVCodecParameters* params, bool* reordered,
               std::string* error) {
    const BITMAPINFOHEADER* bitmap = nullptr;
    if (type.formattype == FORMAT_VideoInfo && type.cbFormat >= sizeof(VIDEOINFOHEADER))
        bitmap = &reinterpret_cast<const VIDEOINFOHEADER*>(type.pbFormat)->bmiHeader;
    // MPEG2VIDEOINFO begins with a VIDEOINFOHEADER2, so one cast serves both.
    if ((type.formattype == FORMAT_VideoInfo2 || type.formattype == FORMAT_MPEG2Video) &&
        type.cbFormat >= sizeof(VIDEOINFOHEADER2))
        bitmap = &reinterpret_cast<const VIDEOINFOHEADER2*>(type.pbFormat)->bmiHeader;
    if (bitmap == nullptr) {
        *error = "the video format block is missing";
        return false;
    }
    params->codec_type = AVMEDIA_TYPE_VIDEO;
    params->width = bitmap->biWidth;
    // A negative biHeight marks a top-down picture; here just the size counts, so -480 becomes
    // 480.
    params->height = std::abs(bitmap->biHeight);
    if (type.subtype == MEDIASUBTYPE_AVC1 && type.formattype == FORMAT_MPEG2Video) {
        std::vector<BYTE> record;
        if (!AvcRecord(*reinterpret_cast<const MPEG2VIDEOINFO*>(type.pbFormat), type.cbFormat,
                       &record)) {
            *error = "the H.264 parameter sets are unusable";
            return false;
        }
        params->codec_id = AV_CODEC_ID_H264;
        SetExtradata(params, record.data(), record.size());
        *reordered = true;
        return true;
    }
    if (type.subtype == MEDIASUBTYPE_MP4V || type.subtype == MEDIASUBTYPE_DIVX ||
        type.subtype == MEDIASUBTYPE_XVID) {
        params->codec_id = AV_CODEC_ID_MPEG4;
        if (type.formattype == FORMAT_VideoInfo)
            SetExtradata(params, type.pbFormat + sizeof(VIDEOINFOHEADER),
                         type.cbFormat - sizeof(VIDEOINFOHEADER));
        *reordered = true;
        return true;
    }
    if (type.subtype == MEDIASUBTYPE_I420 || type.subtype == MEDIASUBTYPE_YUY2) {
        // Raw video has one codec id for all layouts, so the pixel format and the FOURCC tag tell
        // them apart.
        params->codec_id = AV_CODEC_ID_RAWVIDEO;
        params->format =
            type.subtype == MEDIASUBTYPE_I420 ? AV_PIX_FMT_YUV420P : AV_PIX_FMT_YUYV422;
        params->codec_tag = bitmap->biCompression;
        return true;
    }
    *error = "no container here takes this video format";
    return false;
}

// 8-bit PCM is unsigned and the wider depths are signed little-endian, as in WAVE files. Another
// depth gives NONE, which FillAudio reports as an unsupported format.
AVCodecID PcmCodec(int bits) {
    switch (bits) {
        case 8:
            return AV_CODEC_ID_PCM_U8;
        case 16:
            return AV_CODEC_ID_PCM_S16LE;
        case 24:
            return AV_CODEC_ID_PCM_S24LE;
        case 32:
            return AV_CODEC_ID_PCM_S32LE;
        default:
            return AV_CODEC_ID_NONE;
    }
}

bool FillAudio(const CMediaType& type, AVCodecParameters* params, std::string* error) {
    if (type.formattype != FORMAT_WaveFormatEx || type.cbFormat < sizeof(WAVEFORMATEX)) {
        *error = "the audio format block is missing";
        return false;
    }
    const auto* wave = reinterpret_cast<const WAVEFORMATEX*>(type.pbFormat);
    // cbSize is what the block claims, so it is capped by what really follows the header: 22
    // claimed with 2 present gives 2.
    const size_t extra = std::min<size_t>(wave->cbSize, type.cbFormat - sizeof(WAVEFORMATEX));
    params->codec_type = AVMEDIA_TYPE_AUDIO;
    params->sample_rate = static_cast<int>(wave->nSamplesPerSec);
    av_channel_layout_default(&params->ch_layout, wave->nChannels);
    params->block_align = wave->nBlockAlign;
    AVCodecID id = AV_CODEC_ID_NONE;
    if (type.subtype == MEDIASUBTYPE_RAW_AAC1) {
        id = AV_CODEC_ID_AAC;
        SetExtradata(params, type.pbFormat + sizeof(WAVEFORMATEX), extra);
        // The frame length flag of the AudioSpecificConfig: 960 samples, else 1024.
        const BYTE* config = type.pbFormat + sizeof(WAVEFORMATEX);
        // After 5 bits of object type, 4 of rate index and 4 of channels, the flag is the 14th
        // bit, which is 0x04 in the second byte. A config of 12 10 has it clear and gives 1024; 12
        // 14 has it set and gives 960.
        params->frame_size = extra >= 2 && (config[1] & 0x04) != 0 ? 960 : 1024;
    } else if (type.subtype == MEDIASUBTYPE_PCM) {
        id = PcmCodec(wave->wBitsPerSample);
        params->bits_per_coded_sample = wave->wBitsPerSample;
    } else if (type.subtype == MEDIASUBTYPE_ALAW) {
        id = AV_CODEC_ID_PCM_ALAW;
        params->bits_per_coded_sample = 8;
    } else if (type.subtype == MEDIASUBTYPE_MULAW) {
        id = AV_CODEC_ID_PCM_MULAW;
        params->bits_per_coded_sample = 8;
    } else if (type.subtype == MEDIASUBTYPE_MPEG2_AUDIO || type.subtype == MEDIASUBTYPE_MP3) {
        id = AV_CODEC_ID_MP3;
    }
    if (id == AV_CODEC_ID_NONE) {
        *error = "no container here takes this audio format";
        return false;
    }
    params->codec_id = id;
    return true;
}

}  // namespace

// `reordered` is cleared first, so sound, raw video and failures leave it false; the H.264 and
// MPEG-4 branches set it just before they succeed.
bool FillStreamParameters(const CMediaType& type, AVCodecParameters* params, bool* reordered,
                          std::string* error) {
    *reordered = false;
    if (type.majortype == MEDIATYPE_Video) return FillVideo(type, params, reordered, error);
    if (type.majortype == MEDIATYPE_Audio) return FillAudio(type, params, error);
    *error = "only sound and pictures are exported";
    return false;
}
