// The picture size and frame duration of a video format block of any of the three video
// format types; zeros for another format type.
#pragma once

#include "platform/mediaguids.h"
#include "typehandlers/format_block.h"

namespace Muxer {

struct PictureFields {
    REFERENCE_TIME avgTimePerFrame = 0;
    DWORD width = 0;
    DWORD height = 0;  // a top-down bitmap's negative height made positive
};

inline PictureFields ReadPictureFields(const AM_MEDIA_TYPE& type) {
    size_t bitmap = 0;
    if (type.formattype == FORMAT_VideoInfo) {
        bitmap = kVideoInfoBitmap;
    } else if (type.formattype == FORMAT_VideoInfo2 || type.formattype == FORMAT_MPEG2Video) {
        bitmap = kVideoInfo2Bitmap;  // MPEG2VIDEOINFO begins with a VIDEOINFOHEADER2
    } else {
        return {};
    }
    const FormatBlock block(type);
    const BitmapFields fields = ReadBitmap(block, bitmap);
    return {block.Field<REFERENCE_TIME>(kVideoInfoAvgTimePerFrame),
            static_cast<DWORD>(fields.width), Magnitude(fields.height)};
}

}  // namespace Muxer
