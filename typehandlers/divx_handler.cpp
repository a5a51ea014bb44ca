/*
 * Writes MPEG-4 video as mp4v entries with the decoder configuration in their esds box. The
 * configuration comes from the format block or, failing that, from the samples, which WriteData
 * searches until one yields it. WriteSampleEntry must therefore run after that sample, or the esds
 * box gets an empty configuration.
 */
#include "typehandlers/divx_handler.h"

#include <new>

#include "typehandlers/es_descriptor_box.h"
#include "typehandlers/visual_sample_entry.h"

namespace Muxer {

namespace {

constexpr BYTE kVideoObjectLayerStart = 0x20;  // 00 00 01 20 (ISO/IEC 14496-2 6.2.3)

}  // namespace

DivxHandler::DivxHandler(const AM_MEDIA_TYPE& type) : TypeHandler(type) {
    // Bytes behind the VIDEOINFOHEADER are the decoder configuration when upstream gives it.
    if (type.formattype == FORMAT_VideoInfo) {
        const auto extra = Format().Tail(sizeof(VIDEOINFOHEADER));
        configuration_.assign(extra.begin(), extra.end());
    }
}

DWORD DivxHandler::HandlerType() {
    return Mp4::BoxType("vide");
}
DWORD DivxHandler::Width() {
    return static_cast<DWORD>(ReadBitmap(Format(), kVideoInfoBitmap).width);
}
DWORD DivxHandler::Height() {
    // Bitmap heights can be negative to mark row order, so the sign is dropped: -480 gives 480.
    return Magnitude(ReadBitmap(Format(), kVideoInfoBitmap).height);
}

void DivxHandler::WriteSampleEntry(Mp4::Atom* stsd, DWORD trackNumber, DWORD dataReferenceIndex,
                                   DWORD) {
    Mp4::AtomPtr entry = WriteVisualSampleEntry(*stsd, Mp4::BoxType("mp4v"), dataReferenceIndex,
                                                {Width(), Height()});
    WriteEsdsBox(*entry, trackNumber, kObjectTypeMpeg4Visual, kStreamVisual, configuration_);
    entry->Close();
}

HRESULT DivxHandler::WriteData(Mp4::Atom* mdat, const BYTE* data, LONG count, LONG* stored) {
    if (configuration_.empty()) CaptureConfiguration(data, count);
    return TypeHandler::WriteData(mdat, data, count, stored);
}

// The configuration runs from a video object layer start code up to the next start code.
void DivxHandler::CaptureConfiguration(const BYTE* data, LONG count) {
    const BYTE* start = nullptr;
    const BYTE* p = data;
    // A start code takes four bytes, so the search ends when fewer remain.
    for (LONG remaining = count; remaining >= 4;) {
        if (p[0] != 0 || p[1] != 0 || p[2] != 1) {
            ++p;
            --remaining;
            continue;
        }
        // Bytes 00 00 01 20 AA BB 00 00 01 B3 give the first six as configuration. If no second
        // start code follows in the same sample, nothing is kept.
        if (start != nullptr) {
            try {
                configuration_.assign(start, p);
            } catch (const std::bad_alloc&) {
                configuration_.clear();  // searched again with the next sample
            }
            return;
        }
        if (p[3] == kVideoObjectLayerStart) start = p;
        p += 4;
        remaining -= 4;
    }
}

}  // namespace Muxer
