#include "typehandlers/h264_byte_stream_handler.h"

#include "mp4writer/first_failure.h"
#include "typehandlers/start_code_scanner.h"

namespace Muxer {

H264ByteStreamHandler::H264ByteStreamHandler(const AM_MEDIA_TYPE& type) : H264Handler(type) {
    size_t bitmap = 0;
    if (type.formattype == FORMAT_VideoInfo) {
        bitmap = kVideoInfoBitmap;
    } else if (type.formattype == FORMAT_VideoInfo2 || type.formattype == FORMAT_MPEG2Video) {
        bitmap = kVideoInfo2Bitmap;  // MPEG2VIDEOINFO begins with a VIDEOINFOHEADER2
    } else {
        return;
    }
    const FormatBlock block = Format();
    const BitmapFields fields = ReadBitmap(block, bitmap);
    avgTimePerFrame_ = block.Field<REFERENCE_TIME>(kVideoInfoAvgTimePerFrame);
    width_ = static_cast<DWORD>(fields.width);
    // A top-down bitmap height is negative; the picture is as tall either way.
    height_ = Magnitude(fields.height);
}

HRESULT H264ByteStreamHandler::WriteData(Atom* mdat, const BYTE* data, LONG count, LONG* stored) {
    if (count < 0) count = 0;
    FirstFailure result;
    LONG total = 0;
    const BYTE* const end = data + count;
    StartCode code = FindStartCode(data, count);
    while (code.pattern != nullptr) {
        const BYTE* unitStart = code.pattern + 3;
        code = FindStartCode(unitStart, static_cast<LONG>(end - unitStart));
        // Zeros in front of the next start code belong to it, not to this unit.
        const BYTE* unitEnd = code.pattern != nullptr ? code.zeroRun : end;
        const NALUnit unit(unitStart, static_cast<LONG>(unitEnd - unitStart));
        parameterSets_.Capture(unit);

        BoxPayload prefix;
        prefix.U32(static_cast<DWORD>(unit.Length()));
        // Lengths advance even on failure, so the layout stays right; the first failure is
        // what the caller hears.
        result.Note(prefix.AppendTo(*mdat));
        result.Note(mdat->Append(unit.Data(), unit.Length()));
        total += unit.Length() + 4;
        if (code.pattern != nullptr)
            code = FindStartCode(unitEnd, static_cast<LONG>(end - unitEnd));
    }
    *stored = total;
    return result.Result();
}

void H264ByteStreamHandler::WriteSampleEntry(Atom* stsd, DWORD, DWORD dataReferenceIndex, DWORD) {
    WriteAvcEntry(*stsd, dataReferenceIndex, Width(), Height(), Configuration());
}

// AVCDecoderConfigurationRecord (ISO/IEC 14496-15 5.3.3.1) from the captured sets. A set the
// stream never carried, or one too long for the record's 16-bit length, is left out with a
// count of 0, so the record stays well-formed; without an SPS profile and level are 0.
BoxPayload H264ByteStreamHandler::Configuration() const {
    ParameterSets sets = parameterSets_.Read();
    if (sets.sps.size() > 0xFFFF) sets.sps = {};
    if (sets.pps.size() > 0xFFFF) sets.pps = {};
    SpsInfo sps;
    if (!sets.sps.empty())
        sps = NALUnit(sets.sps.data(), static_cast<LONG>(sets.sps.size())).ReadSpsHeader();

    BoxPayload avcC;
    avcC.U8(1).U8(sps.profileIdc).U8(sps.constraintFlags).U8(sps.levelIdc).U8(0xFF);  // 4-byte
                                                                                      // lengths
    avcC.U8(sets.sps.empty() ? 0xE0 : 0xE1);
    if (!sets.sps.empty())
        avcC.U16(static_cast<DWORD>(sets.sps.size())).Bytes(sets.sps.data(), sets.sps.size());
    avcC.U8(sets.pps.empty() ? 0 : 1);
    if (!sets.pps.empty())
        avcC.U16(static_cast<DWORD>(sets.pps.size())).Bytes(sets.pps.data(), sets.pps.size());
    return avcC;
}

}  // namespace Muxer
