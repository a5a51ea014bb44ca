/*
 * Translates a DirectShow media type into the AVCodecParameters that a libavcodec decoder is
 * opened with. Start-code H.264, HEVC and MPEG-2 video are filled in here from the bitmap header;
 * the other types are passed to FillStreamParameters. HEVC with an MPEG2VIDEOINFO block also gets
 * its parameter sets repacked as an hvcC record in the extradata.
 */
#include "tools/media/decoder_parameters.h"

#include <cstdlib>
#include <cstring>
#include <vector>

#include "tools/media/stream_parameters.h"

extern "C" {
#include <libavcodec/avcodec.h>
}

namespace {

// A plain VIDEOINFOHEADER yields null, which the caller reports as a missing format block.
const BITMAPINFOHEADER* Bitmap(const CMediaType& type) {
    if ((type.formattype == FORMAT_VideoInfo2 || type.formattype == FORMAT_MPEG2Video) &&
        type.cbFormat >= sizeof(VIDEOINFOHEADER2))
        return &reinterpret_cast<const VIDEOINFOHEADER2*>(type.pbFormat)->bmiHeader;
    return nullptr;
}

// An hvcC record (ISO/IEC 14496-15, 8.3.3) around the units the HEVC type carries, each
// with its 2-byte length as the record stores them. The decoder reads only the length size
// and the units, so the profile fields stay zero and each unit is an array of its own.
bool HevcRecord(const MPEG2VIDEOINFO& info, size_t formatBytes, std::vector<BYTE>* record) {
    const size_t header = offsetof(MPEG2VIDEOINFO, dwSequenceHeader);
    const DWORD lengthSize = info.dwFlags;
    if (formatBytes < header || info.cbSequenceHeader > formatBytes - header ||
        (lengthSize != 1 && lengthSize != 2 && lengthSize != 4))
        return false;
    const BYTE* units = reinterpret_cast<const BYTE*>(info.dwSequenceHeader);
    std::vector<BYTE> arrays;
    size_t count = 0;
    for (size_t at = 0; at + 2 <= info.cbSequenceHeader; ++count) {
        const size_t length = (size_t{units[at]} << 8) | units[at + 1];
        // A unit needs at least one byte, as its type is read from the first one, and must end
        // inside the block.
        if (length == 0 || at + 2 + length > info.cbSequenceHeader) return false;
        // For the bytes 00 03 42 01 01 the length is 3 and the type (0x42 >> 1) & 0x3F = 33, so
        // the array becomes 21 00 01 followed by those five bytes.
        arrays.push_back(static_cast<BYTE>((units[at + 2] >> 1) & 0x3F));  // NAL unit type
        arrays.push_back(0);
        arrays.push_back(1);  // one unit in the array
        arrays.insert(arrays.end(), units + at, units + at + 2 + length);
        at += 2 + length;
    }
    // The record stores the number of arrays in a single byte.
    if (count == 0 || count > 255) return false;
    // The fixed part is 23 bytes. The low two bits of byte 21 hold the length size minus one, so
    // 4-byte lengths give 0xFC | 3 = 0xFF.
    record->assign(23, 0);
    (*record)[0] = 1;  // configurationVersion
    (*record)[21] = static_cast<BYTE>(0xFC | (lengthSize - 1));
    (*record)[22] = static_cast<BYTE>(count);
    record->insert(record->end(), arrays.begin(), arrays.end());
    return true;
}

void SetExtradata(AVCodecParameters* params, const std::vector<BYTE>& data) {
    // libavcodec's readers may run past the end of the data, so zeroed padding follows it;
    // extradata_size leaves the padding out. The memory comes from FFmpeg's allocator because
    // `params` owns it and frees it.
    params->extradata =
        static_cast<uint8_t*>(av_mallocz(data.size() + AV_INPUT_BUFFER_PADDING_SIZE));
    std::memcpy(params->extradata, data.data(), data.size());
    params->extradata_size = static_cast<int>(data.size());
}

}  // namespace

bool FillDecoderParameters(const CMediaType& type, AVCodecParameters* params, std::string* error) {
    const bool startCodes = type.formattype == FORMAT_VideoInfo2;
    AVCodecID id = AV_CODEC_ID_NONE;
    // H.264 in another format block keeps AV_CODEC_ID_NONE and so takes the FillStreamParameters
    // path below.
    if (type.subtype == MEDIASUBTYPE_H264 && startCodes) id = AV_CODEC_ID_H264;
    if (type.subtype == kHevcSubtype) id = AV_CODEC_ID_HEVC;
    if (type.subtype == MEDIASUBTYPE_MPEG2_VIDEO) id = AV_CODEC_ID_MPEG2VIDEO;
    if (type.majortype != MEDIATYPE_Video || id == AV_CODEC_ID_NONE) {
        bool reordered = false;
        return FillStreamParameters(type, params, &reordered, error);
    }
    const BITMAPINFOHEADER* bitmap = Bitmap(type);
    if (bitmap == nullptr) {
        *error = "the video format block is missing";
        return false;
    }
    params->codec_type = AVMEDIA_TYPE_VIDEO;
    params->codec_id = id;
    params->width = bitmap->biWidth;
    params->height = std::abs(bitmap->biHeight);
    // Start-code HEVC arrives with FORMAT_VideoInfo2 and is given no extradata.
    if (id == AV_CODEC_ID_HEVC && type.formattype == FORMAT_MPEG2Video) {
        std::vector<BYTE> record;
        if (!HevcRecord(*reinterpret_cast<const MPEG2VIDEOINFO*>(type.pbFormat), type.cbFormat,
                        &record)) {
            *error = "the HEVC parameter sets are unusable";
            return false;
        }
        SetExtradata(params, record);
    }
    return true;
}
