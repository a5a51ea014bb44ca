/*
 * Describes raw video by taking size and depth from the bitmap header in the media type's format
 * block, whose offset depends on the format type.
 */
#include "typehandlers/yuv_video_handler.h"

#include <cstring>

#include "mp4base/box_type.h"
#include "typehandlers/visual_sample_entry.h"

namespace Muxer {

DWORD YUVVideoHandler::HandlerType() {
    return Mp4::BoxType("vide");
}

BitmapFields YUVVideoHandler::Bitmap() const {
    if (MediaType().formattype == FORMAT_VideoInfo) return ReadBitmap(Format(), kVideoInfoBitmap);
    if (MediaType().formattype == FORMAT_VideoInfo2) return ReadBitmap(Format(), kVideoInfo2Bitmap);
    return {};
}

void YUVVideoHandler::WriteSampleEntry(Mp4::Atom* stsd, DWORD, DWORD dataReferenceIndex, DWORD) {
    // Data1 has the first character in its lowest byte, while a box type starts with its highest.
    const DWORD type = Mp4::SwapCodeOrder(MediaType().subtype.Data1);

    VisualEntryFields fields{Width(), Height()};
    // sizeof counts the terminating null, so the length byte is 9 and the unused tail stays zero.
    static constexpr char kName[] = "YUV Video";  // a Pascal string: length byte, then text
    fields.compressorName[0] = sizeof(kName) - 1;
    std::memcpy(&fields.compressorName[1], kName, sizeof(kName) - 1);
    fields.depth = Bitmap().bitCount;

    Mp4::AtomPtr entry = WriteVisualSampleEntry(*stsd, type, dataReferenceIndex, fields);
    entry->Close();
}

}  // namespace Muxer
