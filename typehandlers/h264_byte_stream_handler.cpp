#include "typehandlers/h264_byte_stream_handler.h"

#include "typehandlers/length_prefixed_units.h"

namespace Muxer {

H264ByteStreamHandler::H264ByteStreamHandler(const AM_MEDIA_TYPE& type)
    : H264Handler(type), picture_(ReadPictureFields(type)) {}

HRESULT H264ByteStreamHandler::WriteData(Mp4::Atom* mdat, const BYTE* data, LONG count,
                                         LONG* stored) {
    return WriteLengthPrefixedUnits(mdat, data, count, stored,
                                    [this](const NALUnit& unit) { parameterSets_.Capture(unit); });
}

void H264ByteStreamHandler::WriteSampleEntry(Mp4::Atom* stsd, DWORD, DWORD dataReferenceIndex,
                                             DWORD) {
    WriteAvcEntry(*stsd, dataReferenceIndex, Width(), Height(), Configuration());
}

// AVCDecoderConfigurationRecord (ISO/IEC 14496-15 5.3.3.1) from the captured sets. A set the
// stream never carried, or one too long for the record's 16-bit length, is left out with a
// count of 0, so the record stays well-formed; without an SPS profile and level are 0.
Mp4::BoxPayload H264ByteStreamHandler::Configuration() const {
    ParameterSets sets = parameterSets_.Read();
    if (sets.sps.size() > 0xFFFF) sets.sps = {};
    if (sets.pps.size() > 0xFFFF) sets.pps = {};
    SpsInfo sps;
    if (!sets.sps.empty())
        sps = NALUnit(sets.sps.data(), static_cast<LONG>(sets.sps.size())).ReadSpsHeader();

    Mp4::BoxPayload avcC;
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
