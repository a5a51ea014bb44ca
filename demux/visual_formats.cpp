/*
 * Supplies the functions that format rows use for MPEG-4 Visual, H.263, uncompressed, DV and
 * MPEG-2 video. The parser fills the sample description through the SampleEntry; the media type
 * functions later turn that description into a format block for a candidate index, and return
 * false when the index has no candidate or the allocation fails. The index also links a media type
 * to its handler, so both must agree on the order of candidates.
 */
#include "demux/visual_formats.h"

#include "demux/divx_handler.h"
#include "demux/media_type_block.h"
#include "demux/sample_entry.h"
#include "mp4base/box_type.h"

namespace Demux {

namespace {

using Mp4::BoxType;

// Decoders know the DV variants by two codes.
DWORD UncompressedCode(DWORD entryType) {
    // Both mappings work on the entry type's byte order, so they come before the swap.
    if (entryType == BoxType("dvc ") || entryType == BoxType("dvcp")) entryType = BoxType("dvsd");
    if (entryType == BoxType("dvh5") || entryType == BoxType("dvhq")) entryType = BoxType("dvhd");
    // An entry type has its first letter in the highest byte, a FOURCC in the lowest.
    return Mp4::SwapCodeOrder(entryType);
}

}  // namespace

ParseStatus ParseEsdsVideoEntry(SampleEntry& entry) {
    // The configuration box is looked for behind the fixed fields of a visual entry, hence the
    // offset.
    const ParseStatus status = entry.ReadConfiguration(Mp4::VisualEntryLayout::kSize);
    if (!status) return status;
    return entry.RequireConfiguration();
}

bool Mpeg4MediaType(const SampleDescription& d, LONG index, CMediaType* type) {
    // Mpeg4Handler depends on this order: index 0 must stay MP4V.
    static constexpr DWORD kCodes[3] = {MAKEFOURCC('M', 'P', '4', 'V'),
                                        MAKEFOURCC('D', 'I', 'V', 'X'),
                                        MAKEFOURCC('X', 'V', 'I', 'D')};
    if (index < 0 || index > 2) return false;
    auto* info = AllocBlock<VIDEOINFOHEADER>(type, sizeof(VIDEOINFOHEADER) + d.config.size());
    if (info == nullptr) return false;
    GUID subtype = FourccSubtype(kCodes[index]);
    type->SetSubtype(&subtype);
    type->SetFormatType(&FORMAT_VideoInfo);
    info->AvgTimePerFrame = d.avgTimePerFrame;
    SetBitmap(&info->bmiHeader, d.width, d.height, kCodes[index]);
    info->bmiHeader.biPlanes = 1;
    info->bmiHeader.biBitCount = 24;
    info->bmiHeader.biSizeImage = RgbImageSize(d.width, d.height);
    std::memcpy(reinterpret_cast<BYTE*>(info) + sizeof(VIDEOINFOHEADER), d.config.data(),
                d.config.size());
    return true;
}

std::unique_ptr<FormatHandler> Mpeg4Handler(const SampleDescription& d, const CMediaType&,
                                            LONG index) {
    // For MP4V, null makes SelectMediaType install its NoChangeHandler.
    if (index == 0) return nullptr;
    return std::make_unique<DivxHandler>(d.config);
}

bool UncompressedMediaType(const SampleDescription& d, LONG index, CMediaType* type) {
    if (index != 0) return false;
    auto* info = AllocBlock<VIDEOINFOHEADER>(type, sizeof(VIDEOINFOHEADER));
    if (info == nullptr) return false;
    const DWORD code = UncompressedCode(d.entryType);
    GUID subtype = FourccSubtype(code);
    type->SetSubtype(&subtype);
    type->SetFormatType(&FORMAT_VideoInfo);
    info->AvgTimePerFrame = d.avgTimePerFrame;
    SetBitmap(&info->bmiHeader, d.width, d.height, code);
    info->bmiHeader.biPlanes = 1;
    info->bmiHeader.biBitCount = static_cast<WORD>(d.depth);
    // Rows are padded to 4 bytes: width 3 at depth 24 is 72 bits, (72 + 31) / 32 = 3, so 12 bytes.
    info->bmiHeader.biSizeImage =
        static_cast<DWORD>((LONGLONG{d.width} * d.depth + 31) / 32 * 4 * std::abs(d.height));
    // Overrides the variable size that TrackFormat::GetMediaType sets for video before calling
    // here.
    type->SetSampleSize(info->bmiHeader.biSizeImage);
    return true;
}

bool Mpeg2MediaType(const SampleDescription& d, LONG index, CMediaType* type) {
    if (index != 0) return false;
    auto* info = AllocBlock<MPEG2VIDEOINFO>(type, sizeof(MPEG2VIDEOINFO) + d.config.size());
    if (info == nullptr) return false;
    type->SetSubtype(&MEDIASUBTYPE_MPEG2_VIDEO);
    type->SetFormatType(&FORMAT_MPEG2Video);
    info->hdr.AvgTimePerFrame = d.avgTimePerFrame;
    SetBitmap(&info->hdr.bmiHeader, d.width, d.height, MAKEFOURCC('m', 'p', 'g', '2'));
    info->hdr.bmiHeader.biBitCount = 24;
    info->hdr.bmiHeader.biSizeImage = RgbImageSize(d.width, d.height);
    return true;
}

}  // namespace Demux
