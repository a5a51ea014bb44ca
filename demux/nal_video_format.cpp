/*
 * Supplies the H.264 and HEVC functions that the format table points to. Parsing stores a checked
 * configuration in the sample description; the media-type functions then gather what they need
 * from it into a NalRecord, and one shared builder makes either candidate. The handler functions
 * look at the format type that builder set to decide whether samples need converting. Parsing must
 * have succeeded first, as the builder copies units without bounds checks.
 */
#include "demux/nal_video_format.h"

#include <string_view>

#include "demux/byte_stream_handler.h"
#include "demux/h264_byte_stream_handler.h"
#include "demux/media_type_block.h"
#include "demux/sample_entry.h"

namespace Demux {

namespace {

// What the two media types of a NAL codec take from its record.
struct NalRecord {
    const GUID* lengthPrefixedSubtype;
    const GUID* startCodeSubtype;
    DWORD compression;
    // Refers to a list rather than owning one, so a NalRecord should not outlive the media-type
    // call that makes it.
    const std::vector<ParameterSet>& units;
    size_t storedBytes;
    DWORD profile;
    DWORD level;
    LONG nalLengthSize;
};

bool NalMediaType(const SampleDescription& d, const NalRecord& record, LONG index,
                  CMediaType* type) {
    if (index == 0) {
        // The block is sized for the header plus storedBytes, which for HEVC is the sum of each
        // unit's length plus 2. Units of 24 and 4 bytes give 26 + 6 = 32, just what the copy loop
        // below writes.
        auto* info = AllocBlock<MPEG2VIDEOINFO>(
            type, SIZE_MPEG2VIDEOINFO(static_cast<ULONG>(record.storedBytes)));
        if (info == nullptr) return false;
        type->SetSubtype(record.lengthPrefixedSubtype);
        type->SetFormatType(&FORMAT_MPEG2Video);
        info->hdr.AvgTimePerFrame = d.avgTimePerFrame;
        SetBitmap(&info->hdr.bmiHeader, d.width, d.height, record.compression);
        info->dwProfile = record.profile;
        info->dwLevel = record.level;
        // For length-prefixed video this field carries the size in bytes of the length in front of
        // each NAL unit in the samples, not the 2-byte lengths used in the sequence header.
        info->dwFlags = static_cast<DWORD>(record.nalLengthSize);
        info->cbSequenceHeader = static_cast<DWORD>(record.storedBytes);
        // Each unit as the record stores it: a 2-byte length, then the unit.
        BYTE* out = reinterpret_cast<BYTE*>(info->dwSequenceHeader);
        for (const ParameterSet& set : record.units) {
            // position points past the length, so stepping back 2 picks it up as well. Units are
            // copied one by one because the record may have array headers between them.
            std::memcpy(out, d.config.data() + set.position - 2, set.length + 2);
            out += set.length + 2;
        }
        return true;
    }
    if (index == 1) {
        auto* info = AllocBlock<VIDEOINFOHEADER2>(type, sizeof(VIDEOINFOHEADER2));
        if (info == nullptr) return false;
        type->SetSubtype(record.startCodeSubtype);
        type->SetFormatType(&FORMAT_VideoInfo2);
        info->rcSource = {0, 0, d.width, d.height};
        info->rcTarget = info->rcSource;
        info->AvgTimePerFrame = d.avgTimePerFrame;
        // The picture size serves as the aspect ratio, which means square pixels: 1920 by 1080 is
        // shown as 16:9.
        info->dwPictAspectRatioX = static_cast<DWORD>(d.width);
        info->dwPictAspectRatioY = static_cast<DWORD>(d.height);
        SetBitmap(&info->bmiHeader, d.width, d.height, record.compression);
        return true;
    }
    return false;
}

}  // namespace

ParseStatus ParseH264Entry(SampleEntry& entry) {
    ParseStatus status = entry.ReadConfiguration(Mp4::VisualEntryLayout::kSize);
    // jvt1 carries the record in an esds; avc1's avcC was found above.
    if (status && std::string_view(entry.Type().configBox) == "esds")
        status = entry.RequireConfiguration();
    if (!status) return status;
    // Media types and the byte-stream handler copy the parameter sets: check them once.
    return entry.Description().avc.Parse(entry.Description().config);
}

ParseStatus ParseHevcEntry(SampleEntry& entry) {
    const ParseStatus status = entry.ReadConfiguration(Mp4::VisualEntryLayout::kSize);
    if (!status) return status;
    return entry.Description().hevc.Parse(entry.Description().config);
}

bool H264MediaType(const SampleDescription& d, LONG index, CMediaType* type) {
    const NalRecord record{&MEDIASUBTYPE_AVC1, &MEDIASUBTYPE_H264,   MAKEFOURCC('a', 'v', 'c', '1'),
                           d.avc.Sets(),       d.avc.StoredBytes(),  d.avc.Profile(),
                           d.avc.Level(),      d.avc.NalLengthSize()};
    return NalMediaType(d, record, index, type);
}

bool HevcMediaType(const SampleDescription& d, LONG index, CMediaType* type) {
    // Both candidates carry the same subtype, so only the format type tells them apart, and
    // HevcHandler tests that.
    const NalRecord record{&kHevcSubtype,     &kHevcSubtype,         MAKEFOURCC('H', 'E', 'V', 'C'),
                           d.hevc.Units(),    d.hevc.StoredBytes(),  d.hevc.ProfileIdc(),
                           d.hevc.LevelIdc(), d.hevc.NalLengthSize()};
    return NalMediaType(d, record, index, type);
}

std::unique_ptr<FormatHandler> H264Handler(const SampleDescription& d, const CMediaType& type,
                                           LONG) {
    if (*type.FormatType() == FORMAT_MPEG2Video) return nullptr;
    return std::make_unique<H264ByteStreamHandler>(d.config);
}

std::unique_ptr<FormatHandler> HevcHandler(const SampleDescription& d, const CMediaType& type,
                                           LONG) {
    // Null selects the unchanged delivery, which fits the candidate whose units keep their length
    // prefixes.
    if (*type.FormatType() == FORMAT_MPEG2Video) return nullptr;
    return std::make_unique<ByteStreamHandler>(d.config, d.hevc.Layout());
}

}  // namespace Demux
