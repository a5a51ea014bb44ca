/*
 * Builds each box's fields in a BoxPayload and writes them to an atom that is closed before the
 * function returns. The ftyp goes at the current end of the root writer, while mvhd and iods
 * become children of the caller's moov, in the order of the calls. The moov must therefore still
 * be open.
 */
#include "mp4writer/movie_boxes.h"

#include <algorithm>

#include "mp4base/box_payload.h"
#include "mp4base/reference_time.h"
#include "mp4writer/movie_timescale.h"
#include "typehandlers/descriptor.h"

namespace Muxer {

namespace {

// Identity transform: 0x00010000 is 1.0 in 16.16 fixed point, and the last element, 0x40000000, is
// 1.0 in 2.30.
constexpr DWORD kUnityMatrix[9] = {0x00010000, 0, 0, 0, 0x00010000, 0, 0, 0, 0x40000000};

void WriteBox(Mp4::Atom& box, const Mp4::BoxPayload& payload) {
    box.Write(payload);
    box.Close();
}

}  // namespace

HRESULT WriteFileTypeBox(Mp4::AtomWriter& root, bool quickTime) {
    Mp4::Atom ftyp(&root, root.Length(), Mp4::BoxType("ftyp"));
    Mp4::BoxPayload p;
    if (quickTime) {
        p.U32(Mp4::BoxType("qt  ")).U32(0x20040600);
    } else {
        p.U32(Mp4::BoxType("mp42")).U32(0);
    }
    p.U32(Mp4::BoxType("mp42")).U32(Mp4::BoxType("isom"));  // compatible brands
    WriteBox(ftyp, p);
    return ftyp.Result();
}

void WriteMovieHeaderBox(Mp4::Atom& moov, REFERENCE_TIME duration, DWORD nextTrackId) {
    const LONGLONG d = std::max<LONGLONG>(0, Mp4::ToTimescale(duration, kMovieTimescale));
    Mp4::BoxPayload p;
    // Version 0 holds the duration in 32 bits, here up to 2147483647 units, about 6.6 hours at
    // 90000 per second; a longer one takes version 1, which widens both times and the duration to
    // 64 bits.
    if (d <= 0x7FFFFFFF) {
        p.U32(0).U32(0).U32(0).U32(kMovieTimescale).U32(static_cast<DWORD>(d));
    } else {
        p.U32(0x01000000).U64(0).U64(0).U32(kMovieTimescale).U64(static_cast<ULONGLONG>(d));
    }
    p.U32(0x00010000)   // rate 1.0
        .U16(0x0100)    // volume 1.0
        .Zeros(2 + 8);  // reserved
    for (DWORD m : kUnityMatrix) p.U32(m);
    p.Zeros(24)  // pre-defined
        .U32(nextTrackId);
    Mp4::AtomPtr mvhd = moov.CreateChild(Mp4::BoxType("mvhd"));
    WriteBox(*mvhd, p);
}

void WriteObjectDescriptorBox(Mp4::Atom& moov, const std::vector<DWORD>& trackIds) {
    // MP4_IOD_Tag: object descriptor ID 1, no URL, no inline profiles; then the profile and
    // level indications: none for object descriptors and scenes, 0x0F audio, 0x03 visual,
    // none for graphics (ISO/IEC 14496-1 7.2.6.4).
    Descriptor initial(0x10);
    Mp4::BoxPayload fields;
    // The first two bytes, 0x004F, are the 10-bit ID 1, two zero flag bits and four reserved one
    // bits.
    fields.U8(0x00).U8(0x4F).U8(0xFF).U8(0xFF).U8(0x0F).U8(0x03).U8(0xFF);
    initial.Append(fields);
    for (DWORD id : trackIds) {
        Mp4::BoxPayload trackId;
        trackId.U32(id);
        initial.AppendChild(Descriptor(0x0E).Append(trackId));  // ES_ID_Inc
    }
    Mp4::AtomPtr iods = moov.CreateChild(Mp4::BoxType("iods"));
    Mp4::BoxPayload versionAndFlags;
    versionAndFlags.U32(0);
    iods->Write(versionAndFlags);
    initial.WriteTo(*iods);
    iods->Close();
}

}  // namespace Muxer
