// Media types as upstream filters offer them, a minimal media sample, and the bytes a
// handler writes, for the type handler tests.
#pragma once

#include <cstring>
#include <memory>
#include <vector>

#include "baseclasses/mtype.h"
#include "mp4base/atom.h"
#include "mp4base/box_payload.h"
#include "support/memory_atom_writer.h"
#include "support/wave_format.h"
#include "typehandlers/type_handler.h"

namespace fixtures {

using ::Wave;

using Bytes = std::vector<BYTE>;

// An empty block skips SetFormat, which gives a type that names a format but carries no block.
// Otherwise SetFormat copies the bytes, so callers may pass a temporary.
inline CMediaType MakeType(const GUID& major, const GUID& subtype, const GUID& format,
                           const Bytes& block) {
    CMediaType type(&major);
    type.SetSubtype(&subtype);
    type.SetFormatType(&format);
    if (!block.empty()) type.SetFormat(block.data(), static_cast<ULONG>(block.size()));
    return type;
}

// Copies the raw object representation, so T must be trivially copyable.
template <typename T>
Bytes StructBytes(const T& value) {
    Bytes out(sizeof(T));
    std::memcpy(out.data(), &value, sizeof(T));
    return out;
}

// Bytes is only an alias of std::vector, so argument-dependent lookup doesn't find this operator;
// code outside the namespace needs a using directive.
inline Bytes operator+(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// A negative height is passed through for top-down pictures. Fields not set here, biSizeImage
// among them, stay zero.
inline BITMAPINFOHEADER Bitmap(LONG width, LONG height, WORD bits, DWORD compression) {
    BITMAPINFOHEADER b{};
    b.biSize = sizeof(BITMAPINFOHEADER);
    b.biWidth = width;
    b.biHeight = height;
    b.biPlanes = 1;
    b.biBitCount = bits;
    b.biCompression = compression;
    return b;
}

// A FORMAT_VideoInfo type; `extra` follows the 88-byte VIDEOINFOHEADER.
inline CMediaType VideoInfoType(const GUID& subtype, LONG width, LONG height, WORD bits,
                                REFERENCE_TIME avgTimePerFrame = 400000, const Bytes& extra = {}) {
    VIDEOINFOHEADER vih{};
    vih.AvgTimePerFrame = avgTimePerFrame;
    // Data1 is the FOURCC only for FOURCC-based subtypes; for others it is just the first part of
    // the GUID.
    vih.bmiHeader = Bitmap(width, height, bits, subtype.Data1);
    return MakeType(MEDIATYPE_Video, subtype, FORMAT_VideoInfo, StructBytes(vih) + extra);
}

inline CMediaType VideoInfo2Type(const GUID& subtype, LONG width, LONG height, WORD bits,
                                 REFERENCE_TIME avgTimePerFrame = 400000) {
    VIDEOINFOHEADER2 vih{};
    vih.AvgTimePerFrame = avgTimePerFrame;
    vih.bmiHeader = Bitmap(width, height, bits, subtype.Data1);
    return MakeType(MEDIATYPE_Video, subtype, FORMAT_VideoInfo2, StructBytes(vih));
}

// A FORMAT_MPEG2Video type with its sequence header bytes behind the 132 fixed bytes.
inline CMediaType Mpeg2VideoType(const GUID& subtype, DWORD profile, DWORD level, DWORD lengthSize,
                                 const Bytes& sequenceHeader, LONG width = 1280, LONG height = 720,
                                 REFERENCE_TIME avgTimePerFrame = 333667) {
    MPEG2VIDEOINFO info{};
    info.hdr.AvgTimePerFrame = avgTimePerFrame;
    info.hdr.bmiHeader = Bitmap(width, height, 24, subtype.Data1);
    info.cbSequenceHeader = static_cast<DWORD>(sequenceHeader.size());
    info.dwProfile = profile;
    info.dwLevel = level;
    // For length-prefixed H.264 dwFlags carries the number of bytes in each NAL length.
    info.dwFlags = lengthSize;
    Bytes block = StructBytes(info);
    // The structure ends in a one-element placeholder for the sequence header. Cutting it off
    // makes the real bytes start at offset 132 instead of behind leftover zeros.
    block.resize(SIZE_MPEG2VIDEOINFO(0));
    return MakeType(MEDIATYPE_Video, subtype, FORMAT_MPEG2Video, block + sequenceHeader);
}

// A FORMAT_WaveFormatEx type; `extra` follows the 18-byte WAVEFORMATEX (cbSize counts it).
inline CMediaType WaveType(WORD tag, WORD channels, DWORD rate, WORD bits, const Bytes& extra = {},
                           const GUID& subtype = MEDIASUBTYPE_PCM) {
    const WAVEFORMATEX w = Wave(tag, channels, rate, bits, static_cast<WORD>(extra.size()));
    return MakeType(MEDIATYPE_Audio, subtype, FORMAT_WaveFormatEx, StructBytes(w) + extra);
}

// The caller owns the raw pointer CreateHandler returns; a refused type gives an empty unique_ptr.
inline std::unique_ptr<Muxer::TypeHandler> Create(const AM_MEDIA_TYPE& type) {
    return std::unique_ptr<Muxer::TypeHandler>(Muxer::TypeHandler::CreateHandler(type));
}

// The sample entry box the handler appends to an stsd, header included.
inline Bytes SampleEntry(Muxer::TypeHandler& handler, DWORD trackNumber = 1, DWORD timescale = 0) {
    MemoryAtomWriter root;
    {
        // The inner scope ends the atom's life before root.bytes is read, so anything its
        // destructor writes is included.
        Mp4::Atom stsd(&root, 0, Mp4::BoxType("stsd"));
        handler.WriteSampleEntry(&stsd, trackNumber, 1,
                                 timescale != 0 ? timescale : handler.Timescale());
    }
    // Drops the 8-byte stsd header, so offset 0 is the start of the sample entry.
    return Bytes(root.bytes.begin() + 8, root.bytes.end());
}

// The payload of the first box of `type` found by walking the boxes that start at `from`.
inline Bytes ChildPayload(const Bytes& boxes, size_t from, const char (&type)[5]) {
    for (size_t at = from; at + 8 <= boxes.size();) {
        // Sizes are big-endian. Widening to size_t before the shift keeps a first byte of 0x80 or
        // more from overflowing int.
        const size_t size = (size_t{boxes[at]} << 24) | (size_t{boxes[at + 1]} << 16) |
                            (size_t{boxes[at + 2]} << 8) | boxes[at + 3];
        // A size below 8 can't cover its own header, and 0 would keep the loop in place forever. A
        // box reaching past the end stops the walk as well.
        if (size < 8 || at + size > boxes.size()) break;
        if (std::memcmp(&boxes[at + 4], type, 4) == 0)
            return Bytes(boxes.begin() + at + 8, boxes.begin() + at + size);
        at += size;
    }
    // A missing box and a box without payload look the same to the caller.
    return {};
}

// The bytes the handler stores for one sample, and the count it reports.
struct Stored {
    Bytes bytes;
    // No byte count is negative, so a handler that never sets the count stands out; E_FAIL serves
    // the same end for the result.
    LONG reported = -1;
    HRESULT result = E_FAIL;
};

inline Stored Store(Muxer::TypeHandler& handler, const Bytes& sample) {
    MemoryAtomWriter root;
    Stored out;
    {
        Mp4::Atom mdat(&root, 0, Mp4::BoxType("mdat"));
        out.result = handler.WriteData(&mdat, sample.data(), static_cast<LONG>(sample.size()),
                                       &out.reported);
    }
    // What remains after the 8-byte mdat header is exactly what the handler stored.
    out.bytes.assign(root.bytes.begin() + 8, root.bytes.end());
    return out;
}

// An IMediaSample over an owned buffer with optional times.
class TestSample : public IMediaSample {
  public:
    // Takes the length from buffer_, since data has been moved from by then. This relies on
    // buffer_ being declared before length_.
    explicit TestSample(Bytes data)
        : buffer_(std::move(data)), length_(static_cast<LONG>(buffer_.size())) {}
    void SetTimes(REFERENCE_TIME start, REFERENCE_TIME end) {
        start_ = start;
        end_ = end;
        timed_ = true;
    }
    // Returns the valid part only, so a shortened sample shows up shorter although the buffer
    // keeps its size.
    Bytes Data() const { return Bytes(buffer_.begin(), buffer_.begin() + length_); }
    REFERENCE_TIME Start() const { return start_; }
    REFERENCE_TIME End() const { return end_; }

    STDMETHODIMP QueryInterface(REFIID, void**) override { return E_NOINTERFACE; }
    // No reference is counted and Release never deletes. The sample belongs to the test, which
    // must keep it alive while others use it.
    STDMETHODIMP_(ULONG) AddRef() override { return 1; }
    STDMETHODIMP_(ULONG) Release() override { return 1; }
    STDMETHODIMP GetPointer(BYTE** buffer) override {
        *buffer = buffer_.data();
        return S_OK;
    }
    STDMETHODIMP_(LONG) GetSize() override { return static_cast<LONG>(buffer_.size()); }
    STDMETHODIMP GetTime(REFERENCE_TIME* start, REFERENCE_TIME* end) override {
        // Leaves both outputs untouched until SetTimes or SetTime has been called.
        if (!timed_) return VFW_E_SAMPLE_TIME_NOT_SET;
        *start = start_;
        *end = end_;
        return S_OK;
    }
    // Reads through both pointers, so neither may be null, and times once set can't be removed
    // again.
    STDMETHODIMP SetTime(REFERENCE_TIME* start, REFERENCE_TIME* end) override {
        start_ = *start;
        end_ = *end;
        timed_ = true;
        return S_OK;
    }
    // Each sample reports itself as a sync point, and SetSyncPoint doesn't change that.
    STDMETHODIMP IsSyncPoint() override { return S_OK; }
    STDMETHODIMP SetSyncPoint(BOOL) override { return S_OK; }
    STDMETHODIMP IsPreroll() override { return S_FALSE; }
    STDMETHODIMP SetPreroll(BOOL) override { return S_OK; }
    STDMETHODIMP_(LONG) GetActualDataLength() override { return length_; }
    STDMETHODIMP SetActualDataLength(LONG length) override {
        // The length may shrink to 0 or grow back to the buffer size, but not beyond, because the
        // buffer is never reallocated. A refused length leaves the old one in force.
        if (length < 0 || length > GetSize()) return VFW_E_BUFFER_OVERFLOW;
        length_ = length;
        return S_OK;
    }
    // S_FALSE with a null type tells the caller that the format hasn't changed since the last
    // sample.
    STDMETHODIMP GetMediaType(AM_MEDIA_TYPE** type) override {
        *type = nullptr;
        return S_FALSE;
    }
    STDMETHODIMP SetMediaType(AM_MEDIA_TYPE*) override { return S_OK; }
    STDMETHODIMP IsDiscontinuity() override { return S_FALSE; }
    STDMETHODIMP SetDiscontinuity(BOOL) override { return S_OK; }
    // Media times are never available, even after SetMediaTime, which accepts its arguments and
    // drops them.
    STDMETHODIMP GetMediaTime(LONGLONG*, LONGLONG*) override { return VFW_E_MEDIA_TIME_NOT_SET; }
    STDMETHODIMP SetMediaTime(LONGLONG*, LONGLONG*) override { return S_OK; }

  private:
    Bytes buffer_;
    // Valid bytes at the front of buffer_, between 0 and the buffer size.
    LONG length_;
    REFERENCE_TIME start_ = 0;
    REFERENCE_TIME end_ = 0;
    // Tells a real start time of 0 from a sample without times.
    bool timed_ = false;
};

}  // namespace fixtures
