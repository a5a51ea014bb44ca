// Samples per second from a push source through the graph into a sample sink, against a
// plain loop that hands the same sink the same samples itself: the difference is what the
// graph, the delivery thread and the allocator hand-off cost per sample.
#include <benchmark/benchmark.h>

#include <cstring>

#include "baseclasses/samplesink.h"
#include "platform/cocreate.h"
#include "platform/ifiltergraph.h"
#include "platform/imediacontrol.h"
#include "platform/imediaevent.h"
#include "platform/stockclasses.h"
#include "support/counting_source.h"

namespace {

constexpr CLSID kSinkClsid = {0x7A1E00F3, 0x0F3, 0x0F3, {1, 2, 3, 4, 5, 6, 7, 8}};
constexpr LONG kSampleBytes = 16;
constexpr LONGLONG kSamplesPerRun = 200'000;

// The work the sink does per sample in both cases: look at the first byte, count the sample.
SampleSinkOptions CountingSink(LONGLONG* seen) {
    SampleSinkOptions options;
    options.types.emplace_back(&MEDIATYPE_Stream);
    // The handler keeps only the pointer, so the counter must outlive the sink's last sample.
    options.handler = [seen](IMediaSample* sample, const AM_SAMPLE2_PROPERTIES&) {
        BYTE* data = nullptr;
        sample->GetPointer(&data);
        // Keeps the compiler from dropping the read of a byte that nothing else uses.
        benchmark::DoNotOptimize(data[0]);
        ++*seen;
        return S_OK;
    };
    return options;
}

// Each iteration builds a new graph and takes it down with the clock paused. The measured part
// runs from Run to the completion event, so it includes starting the stream as well as delivering
// the samples.
void GraphPushSourceToSink(benchmark::State& state) {
    for (auto _ : state) {
        state.PauseTiming();
        IGraphBuilder* graph = nullptr;
        if (FAILED(CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER,
                                    IID_IGraphBuilder, reinterpret_cast<void**>(&graph)))) {
            state.SkipWithError("no graph manager");
            return;
        }
        HRESULT hr = S_OK;
        LONGLONG seen = 0;
        auto* source = new CountingSource(kSamplesPerRun, kSampleBytes, 1, &hr);
        auto* sink = new CSampleSink(nullptr, kSinkClsid, CountingSink(&seen), &hr);
        // From here the graph holds the references to both filters; they are not released
        // separately, but go when the graph does.
        graph->AddFilter(source, u"Source");
        graph->AddFilter(sink, u"Sink");
        graph->Connect(source->GetPin(0), sink->GetPin(0));
        IMediaFilter* filter = nullptr;
        graph->QueryInterface(IID_IMediaFilter, reinterpret_cast<void**>(&filter));
        // Without a clock, samples are handled as they arrive instead of waiting for their time
        // stamps.
        filter->SetSyncSource(nullptr);  // unpaced
        filter->Release();
        IMediaControl* control = nullptr;
        IMediaEvent* events = nullptr;
        graph->QueryInterface(IID_IMediaControl, reinterpret_cast<void**>(&control));
        graph->QueryInterface(IID_IMediaEvent, reinterpret_cast<void**>(&events));
        state.ResumeTiming();

        control->Run();
        LONG code = 0;
        // Run does not wait for the stream to finish; this blocks until the graph reports
        // completion.
        events->WaitForCompletion(INFINITE, &code);

        state.PauseTiming();
        // The graph is stopped before seen is read, so delivery is over when the count is
        // compared.
        control->Stop();
        events->Release();
        control->Release();
        graph->Release();
        if (seen != kSamplesPerRun) {
            state.SkipWithError("samples lost");
            break;
        }
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * kSamplesPerRun);
}

void DirectLoopIntoSink(benchmark::State& state) {
    HRESULT hr = S_OK;
    LONGLONG seen = 0;
    auto* sink = new CSampleSink(nullptr, kSinkClsid, CountingSink(&seen), &hr);
    // No graph owns this sink, so the function holds its own reference until the matching release
    // at the end.
    sink->NonDelegatingAddRef();
    // The sink's own allocator, as a connected source would use it, and the sink running.
    IMemInputPin* input = nullptr;
    sink->GetPin(0)->QueryInterface(IID_IMemInputPin, reinterpret_cast<void**>(&input));
    IMemAllocator* allocator = nullptr;
    input->GetAllocator(&allocator);
    // Four buffers of 16 bytes, alignment 1, no prefix. The properties must be set before Commit,
    // and Commit must come before the first GetBuffer.
    ALLOCATOR_PROPERTIES wanted{4, kSampleBytes, 1, 0};
    ALLOCATOR_PROPERTIES actual{};
    allocator->SetProperties(&wanted, &actual);
    allocator->Commit();
    // A stopped sink would refuse the samples.
    sink->Run(0);
    for (auto _ : state) {
        for (LONGLONG i = 0; i < kSamplesPerRun; ++i) {
            IMediaSample* sample = nullptr;
            allocator->GetBuffer(&sample, nullptr, nullptr, 0);
            BYTE* data = nullptr;
            sample->GetPointer(&data);
            std::memset(data, 0, kSampleBytes);
            // Only the low byte of the index is kept: sample 255 carries 255, sample 256 carries
            // 0.
            data[0] = static_cast<BYTE>(i);
            sample->SetActualDataLength(kSampleBytes);
            REFERENCE_TIME start = i;
            REFERENCE_TIME stop = i + 1;
            sample->SetTime(&start, &stop);
            sample->SetSyncPoint(TRUE);
            input->Receive(sample);
            // Returns the buffer to the allocator; without this, GetBuffer would block once the
            // pool ran out.
            sample->Release();
        }
    }
    sink->Stop();
    allocator->Decommit();
    allocator->Release();
    input->Release();
    sink->NonDelegatingRelease();
    state.SetItemsProcessed(state.iterations() * kSamplesPerRun);
}

}  // namespace

// Wall time is used because the delivery happens on another thread, whose work the CPU time of the
// benchmark thread would miss. The direct loop uses it too, so that the two figures compare.
BENCHMARK(GraphPushSourceToSink)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(DirectLoopIntoSink)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_MAIN();
