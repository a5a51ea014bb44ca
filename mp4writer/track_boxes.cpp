/*
 * Lays out the small boxes of a trak field by field: payloads are filled in memory and then
 * written as children of the box passed in. The functions share no state, so the caller's order of
 * calls is the order of the boxes in the file. Times come in as 100 ns units and are rescaled by
 * Duration, whose result also decides between 32-bit and 64-bit fields.
 */
#include "mp4writer/track_boxes.h"

#include <algorithm>

#include "mp4base/box_payload.h"
#include "mp4base/reference_time.h"
#include "mp4writer/movie_timescale.h"

namespace Muxer {

namespace {

// The identity transform, row by row: 16.16 fixed point except for the last value of each row,
// which is 2.30, so 0x40000000 is 1.0 there.
constexpr DWORD kUnityMatrix[9] = {0x00010000, 0, 0, 0, 0x00010000, 0, 0, 0, 0x40000000};

void WriteBox(Mp4::Atom& parent, DWORD type, const Mp4::BoxPayload& payload) {
    Mp4::AtomPtr box = parent.CreateChild(type);
    box->Write(payload);
    box->Close();
}

// An end before the movie's start gives 0; a negative value would read as a huge one in the
// unsigned fields.
LONGLONG Duration(REFERENCE_TIME end, LONG timescale) {
    return std::max<LONGLONG>(0, Mp4::ToTimescale(end, timescale));
}

}  // namespace

void WriteTrackHeaderBox(Mp4::Atom& trak, DWORD trackId, REFERENCE_TIME end,
                         const TrackShape& shape) {
    const LONGLONG duration = Duration(end, kMovieTimescale);
    // Version 1 only for a duration beyond 32 bits (about 13 hours at 90 kHz).
    const bool wide = duration > 0xFFFFFFFFLL;
    Mp4::BoxPayload p;
    p.U8(wide ? 1 : 0).U24(0x000007);  // enabled, in movie, in preview
    // The two leading zeros are the creation and modification times, which version 1 widens along
    // with the duration.
    if (wide) {
        p.U64(0).U64(0).U32(trackId).U32(0).U64(static_cast<ULONGLONG>(duration));
    } else {
        p.U32(0).U32(0).U32(trackId).U32(0).U32(static_cast<DWORD>(duration));
    }
    p.Zeros(8)                          // reserved
        .U16(0)                         // layer
        .U16(0)                         // alternate group
        .U16(shape.audio ? 0x0100 : 0)  // volume 1.0 for sound
        .U16(0);                        // reserved
    for (DWORD m : kUnityMatrix) p.U32(m);
    // The pixels go in the upper 16 bits: a width of 1920 becomes 0x07800000.
    p.U32(shape.video ? (shape.width & 0xFFFF) << 16 : 0)  // 16.16 fixed point
        .U32(shape.video ? (shape.height & 0xFFFF) << 16 : 0);
    WriteBox(trak, Mp4::BoxType("tkhd"), p);
}

void WriteMediaHeaderBox(Mp4::Atom& mdia, LONG timescale, REFERENCE_TIME end, WORD language) {
    const LONGLONG duration = Duration(end, timescale);
    Mp4::BoxPayload p;
    // The 32-bit form stops at the signed maximum, about 6.6 hours at 90 kHz, while tkhd uses the
    // full unsigned range.
    if (duration <= 0x7FFFFFFF) {
        p.U32(0).U32(0).U32(0).U32(static_cast<DWORD>(timescale)).U32(static_cast<DWORD>(duration));
    } else {
        p.U32(0x01000000)
            .U64(0)
            .U64(0)
            .U32(static_cast<DWORD>(timescale))
            .U64(static_cast<ULONGLONG>(duration));
    }
    p.U16(language).U16(0);
    WriteBox(mdia, Mp4::BoxType("mdhd"), p);
}

void WriteHandlerBox(Mp4::Atom& mdia, DWORD handlerType) {
    Mp4::BoxPayload p;
    p.U32(0)                        // version, flags
        .U32(Mp4::BoxType("mhlr"))  // component type, as QuickTime readers expect it
        .U32(handlerType)
        .Zeros(12)  // reserved
        .U8(0);     // empty name
    WriteBox(mdia, Mp4::BoxType("hdlr"), p);
}

void WriteMediaInformationHeaderBox(Mp4::Atom& minf, const TrackShape& shape) {
    Mp4::BoxPayload p;
    if (shape.video) {
        p.U32(0x00000001).U16(0).Zeros(6);  // flags 1; graphics mode copy; opcolor
        WriteBox(minf, Mp4::BoxType("vmhd"), p);
        return;
    }
    if (shape.audio) {
        p.U32(0).U16(0).U16(0);  // version, flags; balance; reserved
        WriteBox(minf, Mp4::BoxType("smhd"), p);
        return;
    }
    p.U32(0);
    WriteBox(minf, Mp4::BoxType("nmhd"), p);
}

void WriteDataInformationBox(Mp4::Atom& minf) {
    Mp4::AtomPtr dinf = minf.CreateChild(Mp4::BoxType("dinf"));
    Mp4::AtomPtr dref = dinf->CreateChild(Mp4::BoxType("dref"));
    Mp4::BoxPayload header;
    header.U32(0).U32(1);  // version, flags; entry count
    // The entry count precedes the url box, which is a child of dref.
    dref->Write(header);
    Mp4::BoxPayload url;
    url.U32(0x00000001);  // flags 1: media data in the same file, no location
    WriteBox(*dref, Mp4::BoxType("url "), url);
    dref->Close();
    dinf->Close();
}

}  // namespace Muxer
