#include "mp4writer/track_boxes.h"

#include <algorithm>

#include "mp4writer/box_payload.h"
#include "mp4writer/media_time.h"
#include "mp4writer/movie_timescale.h"

namespace Muxer {

namespace {

constexpr DWORD kUnityMatrix[9] = {0x00010000, 0, 0, 0, 0x00010000, 0, 0, 0, 0x40000000};

HRESULT WriteBox(Atom& parent, DWORD type, const BoxPayload& payload) {
    AtomPtr box = parent.CreateChild(type);
    HRESULT hr = payload.AppendTo(*box);
    HRESULT closed = box->Close();
    return FAILED(hr) ? hr : closed;
}

LONGLONG Duration(REFERENCE_TIME end, LONG timescale) {
    return std::max<LONGLONG>(0, ToTimescale(end, timescale));
}

}  // namespace

HRESULT WriteTrackHeaderBox(Atom& trak, DWORD trackId, REFERENCE_TIME end,
                            const TrackShape& shape) {
    const LONGLONG duration = Duration(end, kMovieTimescale);
    // Version 1 only for a duration beyond 32 bits (about 13 hours at 90 kHz).
    const bool wide = duration > 0xFFFFFFFFLL;
    BoxPayload p;
    p.U8(wide ? 1 : 0).U24(0x000007);  // enabled, in movie, in preview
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
    p.U32(shape.video ? (shape.width & 0xFFFF) << 16 : 0)  // 16.16 fixed point
        .U32(shape.video ? (shape.height & 0xFFFF) << 16 : 0);
    return WriteBox(trak, BoxType("tkhd"), p);
}

HRESULT WriteMediaHeaderBox(Atom& mdia, LONG timescale, REFERENCE_TIME end, WORD language) {
    const LONGLONG duration = Duration(end, timescale);
    BoxPayload p;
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
    return WriteBox(mdia, BoxType("mdhd"), p);
}

HRESULT WriteHandlerBox(Atom& mdia, DWORD handlerType) {
    BoxPayload p;
    p.U32(0)                   // version, flags
        .U32(BoxType("mhlr"))  // component type, as QuickTime readers expect it
        .U32(handlerType)
        .Zeros(12)  // reserved
        .U8(0);     // empty name
    return WriteBox(mdia, BoxType("hdlr"), p);
}

HRESULT WriteMediaInformationHeaderBox(Atom& minf, const TrackShape& shape) {
    BoxPayload p;
    if (shape.video) {
        p.U32(0x00000001).U16(0).Zeros(6);  // flags 1; graphics mode copy; opcolor
        return WriteBox(minf, BoxType("vmhd"), p);
    }
    if (shape.audio) {
        p.U32(0).U16(0).U16(0);  // version, flags; balance; reserved
        return WriteBox(minf, BoxType("smhd"), p);
    }
    p.U32(0);
    return WriteBox(minf, BoxType("nmhd"), p);
}

HRESULT WriteDataInformationBox(Atom& minf) {
    AtomPtr dinf = minf.CreateChild(BoxType("dinf"));
    AtomPtr dref = dinf->CreateChild(BoxType("dref"));
    BoxPayload header;
    header.U32(0).U32(1);  // version, flags; entry count
    HRESULT hr = header.AppendTo(*dref);
    if (SUCCEEDED(hr)) {
        BoxPayload url;
        url.U32(0x00000001);  // flags 1: media data in the same file, no location
        hr = WriteBox(*dref, BoxType("url "), url);
    }
    HRESULT closedDref = dref->Close();
    HRESULT closedDinf = dinf->Close();
    if (FAILED(hr)) return hr;
    return FAILED(closedDref) ? closedDref : closedDinf;
}

}  // namespace Muxer
