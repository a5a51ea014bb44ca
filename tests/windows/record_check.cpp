// Recording in the system's filter graph: the samples of a recording, taken from our
// demuxer, are replayed by a push source into our muxer, whose output goes to a sink that
// offers IStream. Built for Linux as well, so that both targets record the same packets.
#include <cstdio>
#include <cstdlib>
#include <fstream>

#include "crypto/crypto_config.h"
#include "crypto/module_guids.h"
#include "platform/cocreate.h"
#include "platform/ifiltergraph.h"
#include "platform/imediacontrol.h"
#include "platform/stockclasses.h"
#include "platform/synch.h"
#include "support/memory_stream.h"
#include "support/stream_sink_filter.h"
#include "tests/windows/checks.h"
#include "tests/windows/trace_graph.h"

namespace {

// Turns an HRESULT into this program's exit status: 0 for any success code, S_FALSE included, and
// 1 for a failure, which it also prints. Callers chain steps on the status still being 0, so the
// first failing step is the only one reported.
int Report(const char* what, HRESULT hr) {
    if (SUCCEEDED(hr)) return 0;
    std::fprintf(stderr, "%s failed: 0x%08lX\n", what, static_cast<unsigned long>(hr));
    return 1;
}

// Returns the muxer's first input that has no peer, or null. The pin comes with the reference that
// Next added, so the caller must release it. Both ways of passing over a pin give back what they
// were handed: a connected pin also yields its peer from ConnectedTo, and that reference is
// dropped too.
IPin* FreeInput(IBaseFilter* filter) {
    IEnumPins* pins = nullptr;
    if (FAILED(filter->EnumPins(&pins))) return nullptr;
    IPin* pin = nullptr;
    IPin* found = nullptr;
    while (found == nullptr && pins->Next(1, &pin, nullptr) == S_OK) {
        PIN_DIRECTION direction;
        IPin* peer = nullptr;
        if (SUCCEEDED(pin->QueryDirection(&direction)) && direction == PINDIR_INPUT &&
            pin->ConnectedTo(&peer) == VFW_E_NOT_CONNECTED) {
            found = pin;
        } else {
            if (peer != nullptr) peer->Release();
            pin->Release();
        }
    }
    pins->Release();
    return found;
}

// Returns the filter's first output pin with a reference the caller releases, or null. It doesn't
// ask whether the pin is connected, unlike FreeInput.
IPin* Output(IBaseFilter* filter) {
    IEnumPins* pins = nullptr;
    if (FAILED(filter->EnumPins(&pins))) return nullptr;
    IPin* pin = nullptr;
    IPin* found = nullptr;
    while (found == nullptr && pins->Next(1, &pin, nullptr) == S_OK) {
        PIN_DIRECTION direction;
        if (SUCCEEDED(pin->QueryDirection(&direction)) && direction == PINDIR_OUTPUT) {
            found = pin;
        } else {
            pin->Release();
        }
    }
    pins->Release();
    return found;
}

// Builds source, muxer and sink by hand, runs the graph until the sink sees the end of the stream,
// and copies the sink's bytes to image. Each step runs only while hr is a success, so a failure
// falls through to the common cleanup and the first error is returned.
HRESULT Remux(const std::vector<RecordedStream>& streams, const WString& password,
              std::vector<BYTE>* image) {
    IGraphBuilder* graph = nullptr;
    HRESULT hr = CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER,
                                  IID_IGraphBuilder, reinterpret_cast<void**>(&graph));
    if (FAILED(hr)) return hr;
    IBaseFilter* muxer = nullptr;
    hr = CoCreateInstance(CLSID_EncryptMuxer, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter,
                          reinterpret_cast<void**>(&muxer));
    ICryptoConfig* config = nullptr;
    if (SUCCEEDED(hr))
        hr = muxer->QueryInterface(IID_ICryptoConfig, reinterpret_cast<void**>(&config));
    if (SUCCEEDED(hr)) {
        // The length is in bytes and leaves out the terminator: with a two-byte WCHAR, an
        // eight-character password passes 16.
        hr = config->SetPassword(reinterpret_cast<const BYTE*>(password.data()),
                                 static_cast<LONG>(password.size() * sizeof(WCHAR)));
        config->Release();
    }
    MemoryStream* stream = MemoryStream::Create();
    auto* sink = new StreamSinkFilter(stream, WSTR("recording"));
    // The sink and the source are held by a reference of our own, so they stay alive after
    // RemoveFilter until the matching NonDelegatingRelease below.
    sink->NonDelegatingAddRef();
    ReplaySource* source = ReplaySource::Create(streams);
    if (SUCCEEDED(hr)) hr = graph->AddFilter(source, WSTR("Replay"));
    if (SUCCEEDED(hr)) hr = graph->AddFilter(muxer, WSTR("Talvern Muxer Filter"));
    if (SUCCEEDED(hr)) hr = graph->AddFilter(sink, WSTR("Stream sink"));
    for (int i = 0; SUCCEEDED(hr) && i < static_cast<int>(streams.size()); ++i) {
        // The free input is looked up again on each pass because the previous connection took the
        // one found before. Stream i therefore goes to the next unconnected input, which keeps the
        // order of streams. ConnectDirect lets no other filter in between.
        IPin* input = FreeInput(muxer);
        hr = input != nullptr ? graph->ConnectDirect(source->Output(i), input, nullptr) : E_FAIL;
        if (input != nullptr) input->Release();
    }
    // The output is connected only after all the inputs are.
    IPin* output = SUCCEEDED(hr) ? Output(muxer) : nullptr;
    if (SUCCEEDED(hr))
        hr = output != nullptr ? graph->ConnectDirect(output, sink->Input(), nullptr) : E_FAIL;
    if (output != nullptr) output->Release();
    IMediaControl* control = nullptr;
    if (SUCCEEDED(hr))
        hr = graph->QueryInterface(IID_IMediaControl, reinterpret_cast<void**>(&control));
    if (SUCCEEDED(hr)) hr = control->Run();
    // Test code: the sink tells of the end of the stream by counting it.
    for (int waited = 0; SUCCEEDED(hr) && sink->EndOfStreamCount() == 0; ++waited) {
        // 3000 passes of 10 ms give the recording about 30 seconds. Setting hr ends the loop
        // through its condition, and the graph is still stopped below.
        if (waited == 3000) hr = VFW_E_TIMEOUT;
        Sleep(10);
    }
    if (control != nullptr) {
        const HRESULT stopped = control->Stop();  // the muxer writes the movie box here
        // An earlier failure wins over the result of Stop, since it is the nearer cause.
        if (SUCCEEDED(hr)) hr = stopped;
        control->Release();
    }
    *image = stream->Bytes();
    // The filters leave the graph before our references to them go, and the stream is released
    // after the sink that was built on it.
    graph->RemoveFilter(source);
    graph->RemoveFilter(muxer);
    graph->RemoveFilter(sink);
    source->NonDelegatingRelease();
    sink->NonDelegatingRelease();
    stream->Release();
    if (muxer != nullptr) muxer->Release();
    graph->Release();
    return hr;
}

}  // namespace

// record FILE OUT: the samples of FILE played through our demuxer, recorded again into
// OUT; the password of both in TALVERN_TEST_PASSWORD.
int Record(const Args& args) {
    // Runs in two passes: a recording TraceGraph plays FILE and collects the samples, then Remux
    // feeds them to the muxer. Returns 2 for wrong arguments or a missing password, and 1 when a
    // step fails.
    const WString password = TestPassword();
    if (args.size() != 2 || password.empty()) return 2;
    CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    int status = 0;
    std::vector<BYTE> image;
    {
        // The streams live in the outer block because the replay pins refer to them without
        // copying, so they must last until Remux returns. The inner block ends the playing graph
        // before the recording one is built.
        std::vector<RecordedStream> streams;
        {
            // With true the sinks keep their samples instead of printing them, which is what
            // Streams reads afterwards.
            TraceGraph graph(true);
            status = Report("adding the demuxer", graph.AddKeyedDemuxer(WideToUtf8(password)));
            if (status == 0) status = Report("RenderFile", graph.Render(args[0]));
            if (status == 0) status = Report("playing", graph.Run(0, 1.0));
            if (status == 0) streams = graph.Streams();
        }
        if (status == 0) status = Report("recording", Remux(streams, password, &image));
        size_t samples = 0;
        for (const RecordedStream& s : streams) samples += s.samples.size();
        std::fprintf(stderr, "%zu streams, %zu samples replayed, %zu bytes written\n",
                     streams.size(), samples, image.size());
    }
    // Comes after the blocks above, so the graphs have released their COM objects by now.
    CoUninitialize();
    if (status != 0) return status;
    // OUT is opened only once everything has succeeded, so a failed recording leaves an existing
    // file as it was.
    std::ofstream out(args[1], std::ios::binary);
    out.write(reinterpret_cast<const char*>(image.data()),
              static_cast<std::streamsize>(image.size()));
    return out ? 0 : 1;
}
