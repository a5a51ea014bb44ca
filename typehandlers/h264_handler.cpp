/*
 * Describes a length-prefixed H.264 track from its media type alone: picture size, frame duration
 * and the avcC record are read from the MPEG2VIDEOINFO on request, with nothing cached here.
 * WriteSampleEntry gathers size and record and hands them to WriteAvcEntry, which a derived
 * handler can call with values of its own.
 */
#include "typehandlers/h264_handler.h"

#include "typehandlers/nal_unit.h"
#include "typehandlers/visual_sample_entry.h"

namespace Muxer {

namespace {

constexpr size_t kMpeg2Bitmap =
    offsetof(MPEG2VIDEOINFO, hdr) + offsetof(VIDEOINFOHEADER2, bmiHeader);
constexpr size_t kSequenceHeader = offsetof(MPEG2VIDEOINFO, dwSequenceHeader);
// DefaultDuration reads the frame time at the VIDEOINFOHEADER offset, which works for an
// MPEG2VIDEOINFO only while both layouts agree.
static_assert(offsetof(MPEG2VIDEOINFO, hdr) + offsetof(VIDEOINFOHEADER2, AvgTimePerFrame) ==
              kVideoInfoAvgTimePerFrame);

// Big-endian; the caller must make sure that at + 1 lies inside the span, as nothing is checked
// here.
WORD ReadU16(std::span<const BYTE> bytes, size_t at) {
    return static_cast<WORD>((bytes[at] << 8) | bytes[at + 1]);
}

}  // namespace

DWORD H264Handler::HandlerType() {
    return Mp4::BoxType("vide");
}
DWORD H264Handler::Width() {
    return static_cast<DWORD>(ReadBitmap(Format(), kMpeg2Bitmap).width);
}
// A bitmap height may be negative to mark top-down rows, so only its magnitude counts.
DWORD H264Handler::Height() {
    return Magnitude(ReadBitmap(Format(), kMpeg2Bitmap).height);
}

LONGLONG H264Handler::DefaultDuration() {
    return FrameDuration(Format().Field<REFERENCE_TIME>(kVideoInfoAvgTimePerFrame));
}

// The base rule is called by its qualified name: a virtual call would come back here through the
// override and never end.
LONGLONG H264Handler::FrameDuration(REFERENCE_TIME avgTimePerFrame) {
    return avgTimePerFrame > 0 ? avgTimePerFrame : TypeHandler::DefaultDuration();
}

void H264Handler::WriteSampleEntry(Mp4::Atom* stsd, DWORD, DWORD dataReferenceIndex, DWORD) {
    WriteAvcEntry(*stsd, dataReferenceIndex, Width(), Height(), Configuration());
}

void H264Handler::WriteAvcEntry(Mp4::Atom& stsd, DWORD dataReferenceIndex, DWORD width,
                                DWORD height, const Mp4::BoxPayload& configuration) {
    Mp4::AtomPtr entry =
        WriteVisualSampleEntry(stsd, Mp4::BoxType("avc1"), dataReferenceIndex, {width, height});
    Mp4::AtomPtr avcC = entry->CreateChild(Mp4::BoxType("avcC"));
    avcC->Write(configuration);
    avcC->Close();
    entry->Close();
}

// AVCDecoderConfigurationRecord from the MPEG2VIDEOINFO, whose sequence header holds
// parameter sets each behind a 16-bit big-endian length; the first one is the SPS.
Mp4::BoxPayload H264Handler::Configuration() const {
    const FormatBlock block = Format();
    const auto sequence = block.Bytes(
        kSequenceHeader, block.Field<DWORD>(offsetof(MPEG2VIDEOINFO, cbSequenceHeader)));
    const DWORD lengthSize = block.Field<DWORD>(offsetof(MPEG2VIDEOINFO, dwFlags));

    // An SPS entry cut off by the end of the block is left out rather than read past it.
    const size_t spsEntry = sequence.size() >= 2 ? size_t{2} + ReadU16(sequence, 0) : 0;
    // A length field of 0x000A gives an entry of 12 bytes, which fits only if the sequence holds
    // at least 12.
    const bool spsFits = spsEntry != 0 && spsEntry <= sequence.size();

    Mp4::BoxPayload avcC;
    avcC.U8(1)  // configurationVersion
        .U8(block.Field<DWORD>(offsetof(MPEG2VIDEOINFO, dwProfile)) & 0xFF)
        .U8(sequence.size() > 4 ? sequence[4] : 0)  // constraint flags of the first SPS
        .U8(block.Field<DWORD>(offsetof(MPEG2VIDEOINFO, dwLevel)) & 0xFF)
        .U8(0xFC | ((lengthSize - 1) & 0x03))  // lengthSizeMinusOne
        .U8(spsFits ? 0xE1 : 0xE0);            // numOfSequenceParameterSets
    // The entry is copied with its 16-bit length, because avcC stores parameter sets in the same
    // form.
    if (spsFits) avcC.Bytes(sequence.data(), spsEntry);

    // `at` never passes the end, so the unsigned subtraction cannot wrap. The walk starts at the
    // SPS again and steps over whatever is not a PPS; only the first PPS is stored.
    for (size_t at = 0; sequence.size() - at >= 2;) {
        const size_t entry = size_t{2} + ReadU16(sequence, at);
        if (entry > sequence.size() - at) break;
        // An entry of just 2 bytes has no NAL header to inspect.
        if (entry > 2 && NALUnit(&sequence[at + 2], 1).Type() == kNalTypePps) {
            avcC.U8(1).Bytes(&sequence[at], entry);
            return avcC;
        }
        at += entry;
    }
    avcC.U8(0);  // numOfPictureParameterSets
    return avcC;
}

}  // namespace Muxer
