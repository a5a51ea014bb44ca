/*
 * Wires one muxer between test sources and a stream sink, then reads back what was written.
 * Sources are added and the output connected first; on the way up state changes go sink, muxer,
 * sources, and on the way down muxer, sources, sink. Once stopped, the sink's stream can be
 * decrypted into a plain MP4 image. The free functions work on such an image, either by walking
 * its boxes directly or by opening it through the demultiplexer's parser.
 */
#include "muxer_graph.h"

#include <gtest/gtest.h>

#include <cstring>

#include "box_tree.h"
#include "crypto/decrypting_reader.h"
#include "crypto/held_reader_source.h"
#include "crypto/stream_magic.h"
#include "demux/movie.h"
#include "encrypted_image.h"
#include "memory_async_reader.h"
#include "memory_atom_reader.h"
#include "platform/mediaguids.h"

// The references taken here on the sink and the muxer, and the one that comes with the stream, are
// given back in the destructor. The stream is created even when the sink gets none, so Stored()
// still has something to refer to. A failed step is reported as a test failure but does not end
// the constructor.
MuxerGraph::MuxerGraph(bool withIStream) {
    stream = MemoryStream::Create();
    sink = new StreamSinkFilter(withIStream ? stream : nullptr, u"C:\\recordings\\out.mp4");
    sink->NonDelegatingAddRef();
    HRESULT hr = S_OK;
    muxer = new CEncryptMuxer("CEncryptMuxer", nullptr, &hr);
    muxer->NonDelegatingAddRef();
    EXPECT_EQ(hr, S_OK);
    EXPECT_EQ(muxer->JoinFilterGraph(&graph, u"Talvern Muxer Filter"), S_OK);
}

// Streaming ends first, then the pins of all filters are disconnected before any filter is
// released, because connected pins refer to each other across filters. The muxer leaves the graph
// while that member still exists, and the stream goes last because the sink was built on it.
MuxerGraph::~MuxerGraph() {
    Stop();
    std::vector<CBaseFilter*> filters = {muxer, sink};
    filters.insert(filters.end(), sources.begin(), sources.end());
    for (CBaseFilter* filter : filters) {
        for (int i = 0; i < filter->GetPinCount(); ++i) filter->GetPin(i)->Disconnect();
    }
    muxer->JoinFilterGraph(nullptr, nullptr);
    for (CBaseFilter* filter : filters) filter->NonDelegatingRelease();
    stream->Release();
}

// The last pin is the output, so the loop stops one short: with three pins it looks at 0 and 1.
// Null means that no input is free.
CBasePin* MuxerGraph::FreeInput() {
    for (int i = 0; i + 1 < muxer->GetPinCount(); ++i) {
        if (!muxer->GetPin(i)->IsConnected()) return muxer->GetPin(i);
    }
    return nullptr;
}

TestSourcePin* MuxerGraph::AddSource(const CMediaType& type, LONG bufferSize) {
    auto* filter = new TestFilter;
    filter->NonDelegatingAddRef();
    // Listed before the connection is tried, so that a refused source is still stopped and
    // released with the others.
    sources.push_back(filter);
    auto* pin = new TestSourcePin(filter, u"Out", {type}, &log);
    pin->bufferSize = bufferSize;
    pin->buffers = 4;
    filter->AddPin(pin);
    CBasePin* input = FreeInput();
    if (input == nullptr || FAILED(pin->Connect(input, nullptr))) return nullptr;
    return pin;
}

// Finds the output as the last pin at the time of the call, the one FreeInput leaves out.
HRESULT MuxerGraph::ConnectOutput() {
    return muxer->GetPin(muxer->GetPinCount() - 1)->Connect(sink->Input(), nullptr);
}

HRESULT MuxerGraph::SetPassword(std::u16string_view password) {
    const std::vector<BYTE> bytes = PasswordBytes(password);
    return muxer->SetPassword(bytes.data(), static_cast<LONG>(bytes.size()));
}

// When the muxer refuses, the sources are not touched but the sink stays paused until Stop.
// Results of the sink and the sources are not reported.
HRESULT MuxerGraph::Pause() {
    sink->Pause();
    const HRESULT hr = muxer->Pause();
    if (FAILED(hr)) return hr;
    for (TestFilter* source : sources) source->Pause();
    return hr;
}

HRESULT MuxerGraph::Run() {
    sink->Run(0);
    const HRESULT hr = muxer->Run(0);
    if (FAILED(hr)) return hr;
    for (TestFilter* source : sources) source->Run(0);
    return hr;
}

// The muxer's result is kept for the caller, but sources and sink are stopped even when it is a
// failure.
HRESULT MuxerGraph::Stop() {
    const HRESULT hr = muxer->Stop();
    for (TestFilter* source : sources) source->Stop();
    sink->Stop();
    return hr;
}

std::vector<BYTE> MuxerGraph::Image(std::u16string_view password) {
    KeyedHandler handler(password);
    IAsyncReader* file = MemoryAsyncReader::Create(stream->Bytes());
    HeldReaderSource source(file);
    DecryptingReader reader(handler, source);
    std::vector<BYTE> image;
    LONGLONG length = 0;
    // The magic is checked before the length is asked for. The limit keeps the length within a
    // LONG for the single ReadAt: 2147483647 passes, 2147483648 does not. Any result other than
    // S_OK empties the image, so a partial read is not returned.
    if (CheckStreamMagic(file, reader) == S_OK && reader.ImageLength(&length) == S_OK &&
        length > 0 && length < (LONGLONG{1} << 31)) {
        image.resize(static_cast<size_t>(length));
        if (reader.ReadAt(0, static_cast<LONG>(length), image.data()) != S_OK) image.clear();
    }
    file->Release();
    return image;
}

int MuxerGraph::EventCount(LONG code) {
    int n = 0;
    for (const StandInGraph::Event& e : graph.Events()) n += e.code == code ? 1 : 0;
    return n;
}

HRESULT Push(TestSourcePin* source, LONG bytes, REFERENCE_TIME start, REFERENCE_TIME stop,
             BYTE seed, bool sync) {
    IMediaSample* sample = nullptr;
    HRESULT hr = source->GetDeliveryBuffer(&sample, nullptr, nullptr, 0);
    if (FAILED(hr)) return hr;
    // The sample must go back on this path too, or its buffer would stay out of the pin's small
    // pool.
    if (bytes > sample->GetSize()) {
        sample->Release();
        return E_INVALIDARG;
    }
    BYTE* data = nullptr;
    sample->GetPointer(&data);
    // The pattern wraps at 256: with seed 10, byte 250 is 260 - 256 = 4.
    for (LONG i = 0; i < bytes; ++i) data[i] = static_cast<BYTE>(i + seed);
    sample->SetActualDataLength(bytes);
    sample->SetTime(&start, &stop);
    sample->SetSyncPoint(sync ? TRUE : FALSE);
    hr = source->Deliver(sample);
    sample->Release();
    return hr;
}

namespace {
// Tracks are counted from 0 in the order of their trak boxes. A missing moov, track or table gives
// nullopt.
std::optional<BoxSpan> SampleTableBox(const std::vector<BYTE>& image, size_t track,
                                      const char* type) {
    std::optional<BoxSpan> moov = FindBox(image, {"moov"});
    if (!moov) return std::nullopt;
    std::vector<BoxSpan> traks = Children(image, *moov, "trak");
    if (track >= traks.size()) return std::nullopt;
    return FindIn(image, traks[track], {"mdia", "minf", "stbl", type});
}
}  // namespace

// Expects version and flags, then the entry count at payload offset 4 and the entries at 8. The
// width is the number of 32-bit values per entry: an stts with one run of 3 samples lasting 3000
// gives {3, 3000} at width 2. An stsz does not fit, as its constant size stands where the count is
// expected.
std::vector<DWORD> TrackEntries(const std::vector<BYTE>& image, size_t track, const char* type,
                                size_t width) {
    std::optional<BoxSpan> box = SampleTableBox(image, track, type);
    if (!box) return {};
    const DWORD count = ReadU32(image, box->PayloadOffset() + 4);
    return U32Values(image, *box, 8, count * width);
}

size_t TrackCount(const std::vector<BYTE>& image) {
    std::optional<BoxSpan> moov = FindBox(image, {"moov"});
    return moov ? Children(image, *moov, "trak").size() : 0;
}

DWORD TrackSampleCount(const std::vector<BYTE>& image, size_t track) {
    std::optional<BoxSpan> box = SampleTableBox(image, track, "stsz");
    // In stsz the constant size comes first, so the count is at payload offset 8.
    return box ? ReadU32(image, box->PayloadOffset() + 8) : 0;
}

std::vector<BYTE> TrackTableBytes(const std::vector<BYTE>& image, size_t track, const char* type) {
    std::optional<BoxSpan> box = SampleTableBox(image, track, type);
    return box ? BoxBytes(image, *box) : std::vector<BYTE>();
}

std::vector<OpenedTrack> OpenInReaderCore(const std::vector<BYTE>& image) {
    MemoryAtomReader reader(image);
    Demux::Movie movie(reader.Root());
    std::vector<OpenedTrack> tracks;
    for (const Demux::TrackPtr& track : movie.Tracks()) {
        OpenedTrack opened;
        opened.name = track->Name();
        CMediaType type;
        if (track->Format().GetMediaType(&type, 0)) {
            opened.majortype = *type.Type();
            opened.subtype = *type.Subtype();
        }
        Demux::SampleLocator& locator = track->Locator();
        // This is the declared count, kept even if the loop below ends early; the data is then
        // shorter than the samples would need.
        opened.samples = locator.SampleCount();
        for (LONG i = 0; i < locator.SampleCount(); ++i) {
            const LONG size = locator.SampleSize(i);
            const LONGLONG offset = locator.SampleOffset(i);
            // Collecting ends at the first sample that is empty or not wholly inside the image. In
            // a 100-byte image, 20 bytes at offset 90 would end at 110 and are left out.
            if (size <= 0 || offset < 0 || offset + size > static_cast<LONGLONG>(image.size()))
                break;
            opened.data.insert(opened.data.end(), image.begin() + offset,
                               image.begin() + offset + size);
        }
        tracks.push_back(std::move(opened));
    }
    return tracks;
}
