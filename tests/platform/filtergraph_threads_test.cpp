/*
 * Drives a filter graph created through COM and checks the order of state changes, completion,
 * error reporting, clock pacing, bulk streaming and seeking. The fixture owns the graph with its
 * control and event interfaces; a test adds source and sink filters, links their pins, starts the
 * graph and usually waits for its completion event before stopping it. Logged filters write to one
 * shared StateLog, so a single list shows the order of calls across filters. Hooks on a source's
 * stream and handlers on a sink run during streaming and let a test hold, fail or check individual
 * samples.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <string>
#include <vector>

#include "baseclasses/samplesink.h"
#include "platform/cocreate.h"
#include "platform/ifiltergraph.h"
#include "platform/imediacontrol.h"
#include "platform/imediaevent.h"
#include "platform/imediaseeking.h"
#include "platform/stockclasses.h"
#include "support/counting_source.h"
#include "support/scoped_registry.h"

namespace {

constexpr CLSID kSinkClsid = {0x7A1E00F2, 0x0F2, 0x0F2, {1, 2, 3, 4, 5, 6, 7, 8}};
constexpr REFERENCE_TIME kFrame = 400'000;  // 40 ms

// The order in which filters saw state changes, shared by the filters of one graph.
struct StateLog {
    // Guards entries inside Add only. Tests read entries directly, so they must do it after Stop
    // has returned and no state change is under way.
    std::mutex mutex;
    std::vector<std::string> entries;
    void Add(const std::string& entry) {
        std::lock_guard<std::mutex> guard(mutex);
        entries.push_back(entry);
    }
};

// Puts logging in front of any filter class. Each override records the call before passing it to
// Base, so an entry marks when the graph made the call, not when the change finished. Only a
// pointer to the log is kept, so the log must outlive the filter.
template <class Base>
class Logged : public Base {
  public:
    // Whatever follows the log and the name is forwarded to Base, which lets one template wrap
    // filters with quite different constructors.
    template <class... Args>
    Logged(StateLog* log, std::string name, Args&&... args)
        : Base(std::forward<Args>(args)...), log_(log), name_(std::move(name)) {}
    STDMETHODIMP Pause() override {
        log_->Add("pause " + name_);
        return Base::Pause();
    }
    STDMETHODIMP Run(REFERENCE_TIME start) override {
        log_->Add("run " + name_);
        // A non-fatal check is needed here: the ASSERT_ macros return without a value and do not
        // compile in a function that returns HRESULT.
        EXPECT_GT(start, 0);  // stream time starts on the graph's clock
        return Base::Run(start);
    }
    STDMETHODIMP Stop() override {
        log_->Add("stop " + name_);
        return Base::Stop();
    }

  private:
    StateLog* log_;
    std::string name_;
};

using LoggedSource = Logged<CountingSource>;
using LoggedSink = Logged<CSampleSink>;

// Options for a sink that lists one accepted type, with MEDIATYPE_Stream as its major type. Tests
// that need pacing or a handler set them on the returned copy before building the sink.
SampleSinkOptions StreamSink() {
    SampleSinkOptions options;
    CMediaType type(&MEDIATYPE_Stream);
    options.types.push_back(type);
    return options;
}

class GraphTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_EQ(CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER,
                                   IID_IGraphBuilder, reinterpret_cast<void**>(&graph_)),
                  S_OK);
        // Both are further interfaces of the same graph. Each query takes a reference of its own,
        // which TearDown gives back.
        graph_->QueryInterface(IID_IMediaControl, reinterpret_cast<void**>(&control_));
        graph_->QueryInterface(IID_IMediaEventEx, reinterpret_cast<void**>(&events_));
    }
    void TearDown() override {
        events_->Release();
        control_->Release();
        graph_->Release();
        // The test's own references go last, so the filters are still alive while the graph is
        // being released.
        for (IBaseFilter* f : held_) f->Release();
    }
    // Adds a filter the test keeps a reference to, and returns it.
    template <class T>
    T* Add(T* filter, const char16_t* name) {
        // Taken before the graph sees the filter, so that nothing the graph releases can bring the
        // count to zero while the test still uses the pointer. TearDown returns this reference
        // through held_.
        filter->NonDelegatingAddRef();
        held_.push_back(filter);
        EXPECT_EQ(graph_->AddFilter(filter, name), S_OK);
        return filter;
    }
    void Link(CSource* source, CSampleSink* sink) {
        ASSERT_EQ(graph_->Connect(source->GetPin(0), sink->GetPin(0)), S_OK);
    }
    // Empties the event queue with a zero timeout, so it returns as soon as no event is left
    // instead of waiting for one. The parameters are dropped; a test that needs them reads the
    // queue itself.
    std::vector<LONG> DrainEvents() {
        std::vector<LONG> codes;
        LONG code = 0;
        LONG_PTR p1 = 0;
        LONG_PTR p2 = 0;
        while (events_->GetEvent(&code, &p1, &p2, 0) == S_OK) codes.push_back(code);
        return codes;
    }

    // Constructed before SetUp creates the graph and destroyed after TearDown, so it covers the
    // whole life of the graph.
    ScopedRegistry registry_;
    StateLog log_;  // outlives the graph, whose release may still stop its filters
    IGraphBuilder* graph_ = nullptr;
    IMediaControl* control_ = nullptr;
    IMediaEventEx* events_ = nullptr;
    std::vector<IBaseFilter*> held_;
};

}  // namespace

TEST_F(GraphTest, StateChangesReachDownstreamFiltersFirstWithTheClockSet) {
    HRESULT hr = S_OK;
    // Added upstream first, so that graph order alone would give the wrong order.
    auto* source = Add(new LoggedSource(&log_, "source", 3, 16, kFrame, &hr), u"Source");
    auto* sink =
        Add(new LoggedSink(&log_, "sink", nullptr, kSinkClsid, StreamSink(), &hr), u"Sink");
    Link(source, sink);
    ASSERT_EQ(control_->Pause(), S_OK);
    // Both filters must hold a clock once paused, because Run then hands them a start time
    // measured on it. GetSyncSource returns a counted reference, hence the release.
    for (IBaseFilter* f : {static_cast<IBaseFilter*>(source), static_cast<IBaseFilter*>(sink)}) {
        IReferenceClock* clock = nullptr;
        ASSERT_EQ(f->GetSyncSource(&clock), S_OK);
        EXPECT_NE(clock, nullptr);
        if (clock != nullptr) clock->Release();
    }
    ASSERT_EQ(control_->Run(), S_OK);
    LONG code = 0;
    // The source ends by itself after three samples; the five seconds only bound a run that hangs.
    ASSERT_EQ(events_->WaitForCompletion(5000, &code), S_OK);
    EXPECT_EQ(code, EC_COMPLETE);
    ASSERT_EQ(control_->Stop(), S_OK);
    // Three transitions on two filters give six entries, with the sink first in each pair. A
    // source that went first could push samples into a sink that is not ready for them.
    EXPECT_EQ(log_.entries, (std::vector<std::string>{"pause sink", "pause source", "run sink",
                                                      "run source", "stop sink", "stop source"}));
    std::vector<DeliveredSample> samples = sink->Samples();
    ASSERT_EQ(samples.size(), 3u);
    // Samples count from 0 and carry their index in the first byte. The third therefore holds 2
    // and spans 2 * 400,000 to 3 * 400,000 units, that is 80 to 120 ms.
    EXPECT_EQ(samples[2].bytes[0], 2);
    EXPECT_EQ(samples[2].start, 2 * kFrame);
    EXPECT_EQ(samples[2].stop, 3 * kFrame);
    EXPECT_NE(samples[2].flags & AM_SAMPLE_SPLICEPOINT, 0u);
}

// Two separate chains share one graph. Holding one back creates the moment when one renderer has
// finished and the other has not.
TEST_F(GraphTest, CompletesOnlyWhenEveryRendererHasCompleted) {
    HRESULT hr = S_OK;
    auto* quick = Add(new LoggedSource(&log_, "quick", 2, 8, kFrame, &hr), u"Quick");
    auto* slow = Add(new LoggedSource(&log_, "slow", 2, 8, kFrame, &hr), u"Slow");
    auto* quickSink = Add(
        new LoggedSink(&log_, "quick sink", nullptr, kSinkClsid, StreamSink(), &hr), u"Quick sink");
    auto* slowSink = Add(new LoggedSink(&log_, "slow sink", nullptr, kSinkClsid, StreamSink(), &hr),
                         u"Slow sink");
    Link(quick, quickSink);
    Link(slow, slowSink);
    // A renderer that nothing feeds is not waited for.
    Add(new CSampleSink(nullptr, kSinkClsid, StreamSink(), &hr), u"Idle sink");
    // Manual reset: once set, the gate stays open for later waits too.
    CAMEvent gate(TRUE);
    // The hook runs before a sample is delivered. Index 0 passes and index 1 blocks, so the slow
    // sink cannot reach its end of stream until the gate is set. The gate is captured by
    // reference, so streaming must be over before this test returns.
    slow->Stream()->SetHook([&](LONGLONG index) {
        if (index == 1) gate.Wait();
        return S_OK;
    });
    ASSERT_EQ(control_->Run(), S_OK);
    while (quickSink->EndOfStreamCount() == 0) Sleep(1);
    // Starts at -1 so that the 0 expected below must have been written by the timed-out wait.
    LONG code = -1;
    // The quick sink has already seen its end of stream here, so a graph that completed on the
    // first renderer would return S_OK instead of running out the 50 ms.
    EXPECT_EQ(events_->WaitForCompletion(50, &code), E_ABORT);
    EXPECT_EQ(code, 0);
    gate.Set();
    ASSERT_EQ(events_->WaitForCompletion(5000, &code), S_OK);
    EXPECT_EQ(code, EC_COMPLETE);
    EXPECT_EQ(slowSink->EndOfStreamCount(), 1);
    // The successful wait leaves its event in the queue, so the drain still finds it.
    EXPECT_EQ(DrainEvents(),
              std::vector<LONG>{EC_COMPLETE});  // one for the graph, not one per renderer
    ASSERT_EQ(control_->Stop(), S_OK);
    // A stopped graph refuses the wait outright, even though it completed earlier; a zero timeout
    // on a running graph would give E_ABORT instead.
    EXPECT_EQ(events_->WaitForCompletion(0, &code), VFW_E_WRONG_STATE);
}

TEST_F(GraphTest, StreamErrorIsReportedToTheCaller) {
    HRESULT hr = S_OK;
    auto* source = Add(new LoggedSource(&log_, "source", 5, 8, kFrame, &hr), u"Source");
    auto* sink =
        Add(new LoggedSink(&log_, "sink", nullptr, kSinkClsid, StreamSink(), &hr), u"Sink");
    Link(source, sink);
    // Indexes 0 and 1 pass and index 2 fails before delivery, so the sink ends up with two of the
    // five samples.
    source->Stream()->SetHook([](LONGLONG index) { return index == 2 ? E_ACCESSDENIED : S_OK; });
    ASSERT_EQ(control_->Run(), S_OK);
    LONG code = 0;
    // The wait itself succeeds. The failure shows in the code, and its HRESULT travels in the
    // first parameter of the queued event.
    ASSERT_EQ(events_->WaitForCompletion(5000, &code), S_OK);
    EXPECT_EQ(code, EC_ERRORABORT);
    LONG_PTR p1 = 0;
    LONG_PTR p2 = 0;
    // Other events may come with the error, so the queue is searched for the code rather than
    // compared as a whole.
    std::vector<LONG> seen;
    while (events_->GetEvent(&code, &p1, &p2, 0) == S_OK) {
        seen.push_back(code);
        if (code == EC_ERRORABORT) {
            // Event parameters are pointer sized, so this one is narrowed to the 32 bits of an
            // HRESULT before comparing.
            EXPECT_EQ(static_cast<HRESULT>(p1), E_ACCESSDENIED);
        }
    }
    EXPECT_NE(std::find(seen.begin(), seen.end(), EC_ERRORABORT), seen.end());
    EXPECT_EQ(sink->Samples().size(), 2u);
    ASSERT_EQ(control_->Stop(), S_OK);
}

TEST_F(GraphTest, PacedSinkPresentsSamplesOnTheClock) {
    HRESULT hr = S_OK;
    auto* source = Add(new CountingSource(3, 8, 100'000, &hr), u"Source");  // 10 ms apart
    SampleSinkOptions options = StreamSink();
    options.paced = true;
    // Atomic because the handler increments it while streaming and the test thread reads it during
    // the pause.
    std::atomic<int> taken{0};
    options.handler = [&](IMediaSample*, const AM_SAMPLE2_PROPERTIES&) {
        ++taken;
        return S_OK;
    };
    auto* sink = Add(new CSampleSink(nullptr, kSinkClsid, options, &hr), u"Sink");
    Link(source, sink);
    ASSERT_EQ(control_->Pause(), S_OK);
    Sleep(30);
    EXPECT_EQ(taken.load(), 0);  // nothing is presented while paused
    // Read before Run so that the interval cannot come out short. The samples start at 0, 10 and
    // 20 ms, which puts the third at least 20 ms after this point. The unsigned difference stays
    // right if the tick count wraps.
    DWORD started = GetTickCount();
    ASSERT_EQ(control_->Run(), S_OK);
    LONG code = 0;
    ASSERT_EQ(events_->WaitForCompletion(5000, &code), S_OK);
    EXPECT_EQ(taken.load(), 3);
    EXPECT_GE(GetTickCount() - started, 20u);  // the last sample starts 20 ms into the run
    ASSERT_EQ(control_->Stop(), S_OK);
}

TEST_F(GraphTest, MovesAMillionSmallSamplesInOrder) {
    constexpr LONGLONG kSamples = 1'000'000;
    HRESULT hr = S_OK;
    // With a length of 1 unit, sample n starts at time n, so one counter checks both the time and
    // the content. The content byte wraps: sample 300 has tStart 300 and first byte 300 - 256 =
    // 44.
    auto* source = Add(new CountingSource(kSamples, 16, 1, &hr), u"Source");
    SampleSinkOptions options = StreamSink();
    LONGLONG expected = 0;  // only the streaming thread touches it until completion
    bool inOrder = true;
    options.handler = [&](IMediaSample* sample, const AM_SAMPLE2_PROPERTIES& props) {
        BYTE* data = nullptr;
        sample->GetPointer(&data);
        // One mismatch keeps inOrder false for the rest of the run, while expected goes on
        // counting, so order and total are judged separately.
        inOrder = inOrder && props.tStart == expected && data[0] == static_cast<BYTE>(expected);
        ++expected;
        return S_OK;
    };
    auto* sink = Add(new CSampleSink(nullptr, kSinkClsid, options, &hr), u"Sink");
    Link(source, sink);
    IMediaFilter* filter = nullptr;
    ASSERT_EQ(graph_->QueryInterface(IID_IMediaFilter, reinterpret_cast<void**>(&filter)), S_OK);
    filter->SetSyncSource(nullptr);  // as fast as it goes
    filter->Release();
    ASSERT_EQ(control_->Run(), S_OK);
    LONG code = 0;
    ASSERT_EQ(events_->WaitForCompletion(INFINITE, &code), S_OK);
    EXPECT_EQ(code, EC_COMPLETE);
    ASSERT_EQ(control_->Stop(), S_OK);
    // These are plain variables written by the handler, so they are read only after completion and
    // Stop.
    EXPECT_EQ(expected, kSamples);
    EXPECT_TRUE(inOrder);
}

namespace {

// A counting stream whose pin seeks: it records the positions it was given.
class SeekableStream : public CountingStream, public IMediaSeeking {
  public:
    SeekableStream(CSource* filter, HRESULT* phr) : CountingStream(filter, phr, 10, 8, kFrame) {}

    // Both bases derive from IUnknown; this supplies the one set of its methods that serves them
    // both.
    DECLARE_IUNKNOWN
    STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** ppv) override {
        // The cast selects the IMediaSeeking part of the object, which lies at a different address
        // from the pin part. Other interfaces are left to the base.
        if (riid == IID_IMediaSeeking) return GetInterface(static_cast<IMediaSeeking*>(this), ppv);
        return CountingStream::NonDelegatingQueryInterface(riid, ppv);
    }

    STDMETHODIMP GetCapabilities(DWORD* c) override {
        *c = AM_SEEKING_CanSeekAbsolute | AM_SEEKING_CanGetDuration;
        return S_OK;
    }
    STDMETHODIMP CheckCapabilities(DWORD*) override { return E_NOTIMPL; }
    // Another format gets S_FALSE, which is not a failure code. IsUsingTimeFormat and
    // SetTimeFormat reuse this answer because media time is the single format.
    STDMETHODIMP IsFormatSupported(const GUID* f) override {
        return *f == TIME_FORMAT_MEDIA_TIME ? S_OK : S_FALSE;
    }
    STDMETHODIMP QueryPreferredFormat(GUID* f) override { return GetTimeFormat(f); }
    STDMETHODIMP GetTimeFormat(GUID* f) override {
        *f = TIME_FORMAT_MEDIA_TIME;
        return S_OK;
    }
    STDMETHODIMP IsUsingTimeFormat(const GUID* f) override { return IsFormatSupported(f); }
    STDMETHODIMP SetTimeFormat(const GUID* f) override { return IsFormatSupported(f); }
    STDMETHODIMP GetDuration(LONGLONG* d) override {
        *d = 10 * kFrame;
        return S_OK;
    }
    STDMETHODIMP GetStopPosition(LONGLONG* s) override {
        *s = stop;
        return S_OK;
    }
    STDMETHODIMP GetCurrentPosition(LONGLONG* c) override {
        *c = current;
        return S_OK;
    }
    STDMETHODIMP ConvertTimeFormat(LONGLONG*, const GUID*, LONGLONG, const GUID*) override {
        return E_NOTIMPL;
    }
    // Only the positioning bits are compared, so additional flags do not matter. A pointer is read
    // only for absolute positioning; with AM_SEEKING_NoPositioning it may be null and the stored
    // value stays. The call is counted even when neither position changes.
    STDMETHODIMP SetPositions(LONGLONG* c, DWORD cf, LONGLONG* s, DWORD sf) override {
        if ((cf & AM_SEEKING_PositioningBitsMask) == AM_SEEKING_AbsolutePositioning) current = *c;
        if ((sf & AM_SEEKING_PositioningBitsMask) == AM_SEEKING_AbsolutePositioning) stop = *s;
        ++seeks;
        return S_OK;
    }
    STDMETHODIMP GetPositions(LONGLONG* c, LONGLONG* s) override {
        *c = current;
        *s = stop;
        return S_OK;
    }
    STDMETHODIMP GetAvailable(LONGLONG*, LONGLONG*) override { return E_NOTIMPL; }
    STDMETHODIMP SetRate(double r) override {
        rate = r;
        return S_OK;
    }
    STDMETHODIMP GetRate(double* r) override {
        *r = rate;
        return S_OK;
    }
    STDMETHODIMP GetPreroll(LONGLONG* p) override {
        *p = 0;
        return S_OK;
    }

    // Public so that a test can compare what reached the pin with what it asked of the graph. The
    // stop position starts at the full duration.
    std::atomic<LONGLONG> current{0};
    std::atomic<LONGLONG> stop{10 * kFrame};
    std::atomic<double> rate{1.0};
    std::atomic<int> seeks{0};
};

class SeekableSource : public CSource {
  public:
    explicit SeekableSource(HRESULT* phr)
        : CSource("Seekable source", nullptr, kCountingSourceClsid, phr) {
        // Constructing the stream with this filter as its owner is what makes it pin 0; no
        // separate call adds it. The pointer is kept for the test to inspect.
        stream = new SeekableStream(this, phr);
    }
    SeekableStream* stream;
};

}  // namespace

TEST_F(GraphTest, SeekingReachesTheSourceThroughTheRenderers) {
    HRESULT hr = S_OK;
    auto* source = Add(new SeekableSource(&hr), u"Source");
    auto* sink = Add(new CSampleSink(nullptr, kSinkClsid, StreamSink(), &hr), u"Sink");
    Link(source, sink);
    IMediaSeeking* seeking = nullptr;
    ASSERT_EQ(graph_->QueryInterface(IID_IMediaSeeking, reinterpret_cast<void**>(&seeking)), S_OK);
    LONGLONG duration = 0;
    ASSERT_EQ(seeking->GetDuration(&duration), S_OK);
    EXPECT_EQ(duration, 10 * kFrame);
    DWORD capabilities = 0;
    ASSERT_EQ(seeking->GetCapabilities(&capabilities), S_OK);
    EXPECT_EQ(capabilities, AM_SEEKING_CanSeekAbsolute | AM_SEEKING_CanGetDuration);
    LONGLONG start = 4 * kFrame;
    LONGLONG stop = 8 * kFrame;
    ASSERT_EQ(seeking->SetPositions(&start, AM_SEEKING_AbsolutePositioning, &stop,
                                    AM_SEEKING_AbsolutePositioning),
              S_OK);
    // Read from the pin itself, so these values show that the graph passed the seek on rather than
    // merely remembering it.
    EXPECT_EQ(source->stream->current.load(), 4 * kFrame);
    EXPECT_EQ(source->stream->stop.load(), 8 * kFrame);
    ASSERT_EQ(seeking->SetRate(2.0), S_OK);
    EXPECT_EQ(source->stream->rate.load(), 2.0);

    // While running, the graph pauses around the seek and runs on.
    ASSERT_EQ(control_->Run(), S_OK);
    // The null stop is allowed because its flags ask for no positioning.
    ASSERT_EQ(seeking->SetPositions(&start, AM_SEEKING_AbsolutePositioning, nullptr,
                                    AM_SEEKING_NoPositioning),
              S_OK);
    OAFilterState state = State_Stopped;
    // GetState waits up to a second for a pending transition, so the state compared is the settled
    // one.
    ASSERT_EQ(control_->GetState(1000, &state), S_OK);
    EXPECT_EQ(state, State_Running);
    // One seek while stopped and one while running; SetRate is not counted.
    EXPECT_EQ(source->stream->seeks.load(), 2);
    ASSERT_EQ(control_->Stop(), S_OK);
    seeking->Release();
}
