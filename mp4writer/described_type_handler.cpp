/*
 * Turns a live type handler into a plain description, and that description back into a handler
 * giving the same answers. DescribeTrack queries the handler and has it write its sample entry
 * into memory; DescribedTypeHandler later replays those bytes unchanged. The entry is therefore
 * fixed when the description is taken, with the track number and timescale passed then.
 */
#include "mp4writer/described_type_handler.h"

#include <cstring>

namespace Muxer {

namespace {

// Collects the bytes of one box written at position 0.
class CaptureWriter : public Mp4::AtomWriter {
  public:
    LONGLONG Length() override { return static_cast<LONGLONG>(bytes.size()); }
    LONGLONG Position() override { return 0; }
    HRESULT WriteAt(LONGLONG position, const BYTE* data, LONG count) override {
        // Only bytes already appended can be overwritten; a range ending past them fails rather
        // than growing the buffer.
        if (position < 0 || count < 0 || static_cast<size_t>(position + count) > bytes.size())
            return E_INVALIDARG;
        if (count > 0) std::memcpy(bytes.data() + position, data, static_cast<size_t>(count));
        return S_OK;
    }
    HRESULT Append(const BYTE* data, LONG count) override {
        if (count < 0) return E_INVALIDARG;
        if (count > 0) bytes.insert(bytes.end(), data, data + count);
        return S_OK;
    }

    std::vector<BYTE> bytes;
};

// A zeroed type carries no format block: its pointer is null and its length 0.
AM_MEDIA_TYPE NoMediaType() {
    AM_MEDIA_TYPE type;
    std::memset(&type, 0, sizeof type);
    return type;
}

}  // namespace

Mp4::TrackDescription DescribeTrack(TypeHandler& handler, DWORD trackNumber, DWORD timescale) {
    Mp4::TrackDescription d;
    d.handlerType = handler.HandlerType();
    d.video = handler.IsVideo();
    d.audio = handler.IsAudio();
    d.blockIndexed = handler.IsBlockIndexed();
    d.timescale = handler.Timescale();
    d.width = handler.Width();
    d.height = handler.Height();
    d.blockBytes = handler.BlockBytes();
    d.nominalRate = handler.NominalRate();
    d.defaultDuration = handler.DefaultDuration();
    CaptureWriter capture;
    {
        // The entry is written as the only child of a stsd of its own and taken out of it.
        Mp4::Atom stsd(&capture, 0, Mp4::BoxType("stsd"));
        handler.WriteSampleEntry(&stsd, trackNumber, 1, timescale);
        stsd.Close();
    }
    // The first 8 bytes are the size and type of the enclosing stsd; what the handler wrote
    // follows them.
    d.sampleEntry.assign(capture.bytes.begin() + 8, capture.bytes.end());
    return d;
}

DescribedTypeHandler::DescribedTypeHandler(Mp4::TrackDescription description)
    : TypeHandler(NoMediaType()), d_(std::move(description)) {}

void DescribedTypeHandler::WriteSampleEntry(Mp4::Atom* stsd, DWORD, DWORD, DWORD) {
    stsd->Write(d_.sampleEntry.data(), static_cast<LONG>(d_.sampleEntry.size()));
}

}  // namespace Muxer
