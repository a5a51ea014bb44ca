// A recording graph around one CEncryptMuxer: test sources on its inputs, a stream sink
// (a file writer's input pin over an in-memory stream) on its output, and a stand-in graph
// that records the events the filters send. Everything is taken apart at the end.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "memory_stream.h"
#include "mux/encrypt_muxer.h"
#include "stand_in_graph.h"
#include "stream_sink_filter.h"
#include "test_media_types.h"
#include "test_pins.h"

class MuxerGraph {
  public:
    // withIStream false: the sink's pin offers no IStream.
    explicit MuxerGraph(bool withIStream = true);
    ~MuxerGraph();
    MuxerGraph(const MuxerGraph&) = delete;
    MuxerGraph& operator=(const MuxerGraph&) = delete;

    // A source of `type` connected to the muxer's first free input pin; null when refused.
    TestSourcePin* AddSource(const CMediaType& type, LONG bufferSize = 1 << 16);
    HRESULT ConnectOutput();
    HRESULT SetPassword(std::u16string_view password);

    // Downstream first, as a graph does; the muxer's result.
    HRESULT Pause();
    HRESULT Run();
    // The muxer first, so that streaming threads blocked in it are let go.
    HRESULT Stop();

    // The image behind the magic, decrypted; empty when the stream is not a complete
    // encrypted file for that password.
    std::vector<BYTE> Image(std::u16string_view password);
    std::vector<BYTE>& Stored() { return stream->Bytes(); }
    int EventCount(LONG code);

    StandInGraph graph;
    CEncryptMuxer* muxer = nullptr;
    MemoryStream* stream = nullptr;
    StreamSinkFilter* sink = nullptr;
    CallLog log;
    std::vector<TestFilter*> sources;

  private:
    CBasePin* FreeInput();
};

// A track as the demultiplexer's reader core opens it: pin name, media type, samples and
// the bytes of all samples in order.
struct OpenedTrack {
    std::string name;
    GUID majortype = GUID_NULL;
    GUID subtype = GUID_NULL;
    LONG samples = 0;
    std::vector<BYTE> data;
    bool operator==(const OpenedTrack&) const = default;
};
std::vector<OpenedTrack> OpenInReaderCore(const std::vector<BYTE>& image);

// Delivers one sample of `bytes` bytes (byte i = i + seed) through the source pin.
HRESULT Push(TestSourcePin* source, LONG bytes, REFERENCE_TIME start, REFERENCE_TIME stop,
             BYTE seed = 0, bool sync = true);

// The entries of a sample table box of the n-th trak of an image (see Recording::Entries);
// empty when the image has no such box.
std::vector<DWORD> TrackEntries(const std::vector<BYTE>& image, size_t track, const char* type,
                                size_t width = 1);
size_t TrackCount(const std::vector<BYTE>& image);
// The sample count of the n-th trak's stsz; 0 without one.
DWORD TrackSampleCount(const std::vector<BYTE>& image, size_t track);
// The whole box (header included) of a sample table of the n-th trak; empty without one.
std::vector<BYTE> TrackTableBytes(const std::vector<BYTE>& image, size_t track, const char* type);
