/*
 * Drives a renderer in a real filter graph from two threads and checks what it renders and when,
 * on a clock that moves when the test moves it. Samples go in on a streaming thread, because
 * Deliver can block until a sample is due. Meanwhile the test thread waits for the renderer's
 * advise on the clock, sets the time and reads back what was recorded under the renderer's mutex.
 * The results of Deliver have no lock, so the streaming thread has to be joined before they are
 * read. The last test builds its own graph, in which the renderer itself supplies the clock.
 */
#include <gtest/gtest.h>

#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "baseclasses/renderer.h"
#include "platform/cocreate.h"
#include "platform/evcode.h"
#include "platform/ifiltergraph.h"
#include "platform/imediacontrol.h"
#include "platform/imediaevent.h"
#include "platform/mediaguids.h"
#include "platform/stockclasses.h"
#include "support/manual_clock.h"
#include "support/scoped_registry.h"
#include "support/test_pins.h"

namespace {

constexpr CLSID kRendererClsid = {0x7A1E00F3, 0x0F3, 0x0F3, {1, 2, 3, 4, 5, 6, 7, 8}};
constexpr REFERENCE_TIME kFrame = 400'000;  // 40 ms
const CMediaType kVideo = TestType(MEDIATYPE_Video, MEDIASUBTYPE_YUY2);

// Records what it shows on pausing and what it renders, with the clock's time then.
class TestRenderer : public CBaseRenderer {
  public:
    TestRenderer(IReferenceClock* clock, HRESULT* phr)
        : CBaseRenderer(kRendererClsid, "Test renderer", nullptr, phr), clock_(clock) {}

    HRESULT CheckMediaType(const CMediaType* pmt) override {
        return *pmt == kVideo ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
    }
    // Runs on the streaming thread. The clock is read before the mutex is taken, and without a
    // clock the recorded time is 0.
    HRESULT DoRenderSample(IMediaSample* sample) override {
        REFERENCE_TIME start = -1;
        REFERENCE_TIME stop = -1;
        sample->GetTime(&start, &stop);
        REFERENCE_TIME now = 0;
        if (clock_ != nullptr) clock_->GetTime(&now);
        {
            std::lock_guard<std::mutex> guard(mutex_);
            rendered_.push_back({start, now});
        }
        // Notifying after the guard's scope has ended lets a woken waiter take the mutex at once.
        changed_.notify_all();
        return S_OK;
    }
    // Adds to a list separate from the rendered one, so a test can tell a sample shown while
    // pausing from one that was rendered.
    void OnReceiveFirstSample(IMediaSample* sample) override {
        REFERENCE_TIME start = -1;
        REFERENCE_TIME stop = -1;
        sample->GetTime(&start, &stop);
        std::lock_guard<std::mutex> guard(mutex_);
        shown_.push_back(start);
    }

    // The two times have different origins: start is the sample's stream time, clock is reference
    // time. They differ by the base time of the run, plus any lateness.
    struct Rendered {
        REFERENCE_TIME start;
        REFERENCE_TIME clock;
    };
    // Has no timeout, so a sample that is not rendered hangs the test here. The count is a
    // minimum, and the result is a copy that stays valid while rendering goes on.
    std::vector<Rendered> WaitForRendered(size_t count) {
        std::unique_lock<std::mutex> lock(mutex_);
        changed_.wait(lock, [&] { return rendered_.size() >= count; });
        return rendered_;
    }
    // Does not wait, which is what a test needs to show that nothing has been rendered yet.
    std::vector<Rendered> RenderedNow() {
        std::lock_guard<std::mutex> guard(mutex_);
        return rendered_;
    }
    std::vector<REFERENCE_TIME> Shown() {
        std::lock_guard<std::mutex> guard(mutex_);
        return shown_;
    }

  private:
    // Held without a reference: whoever creates the renderer keeps the clock alive for longer than
    // the renderer.
    IReferenceClock* clock_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<Rendered> rendered_;
    std::vector<REFERENCE_TIME> shown_;
};

// With timed false, start and stop are ignored and the sample is sent without times.
struct Sample {
    REFERENCE_TIME start = 0;
    REFERENCE_TIME stop = 0;
    bool timed = true;
    bool preroll = false;
};

class RendererTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_EQ(CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER,
                                   IID_IGraphBuilder, reinterpret_cast<void**>(&graph)),
                  S_OK);
        graph->QueryInterface(IID_IMediaControl, reinterpret_cast<void**>(&control));
        graph->QueryInterface(IID_IMediaEventEx, reinterpret_cast<void**>(&events));
        // The clock and both filters get an explicit reference for the fixture, besides those the
        // graph takes, so these raw pointers stay valid until TearDown gives the references back.
        clock = new ManualClock;
        clock->NonDelegatingAddRef();
        IMediaFilter* filter = nullptr;
        graph->QueryInterface(IID_IMediaFilter, reinterpret_cast<void**>(&filter));
        // Setting the clock here keeps the graph from choosing one itself when it starts, which
        // would tie the tests to real time.
        filter->SetSyncSource(clock);
        filter->Release();

        source = new TestFilter;
        source->NonDelegatingAddRef();
        pin = new TestSourcePin(source, WSTR("Out"), {kVideo}, &log);
        source->AddPin(pin);
        HRESULT hr = S_OK;
        renderer = new TestRenderer(clock, &hr);
        renderer->NonDelegatingAddRef();
        ASSERT_EQ(hr, S_OK);
        ASSERT_EQ(graph->AddFilter(source, u"Source"), S_OK);
        ASSERT_EQ(graph->AddFilter(renderer, u"Renderer"), S_OK);
        ASSERT_EQ(graph->ConnectDirect(pin, renderer->GetPin(0), nullptr), S_OK);
    }
    // Stop has to come before Join, because the streaming thread may be blocked in Deliver waiting
    // for a time the clock will not reach. The clock goes last, since the renderer points to it
    // without a reference.
    void TearDown() override {
        control->Stop();
        Join();
        events->Release();
        control->Release();
        graph->Release();
        renderer->NonDelegatingRelease();
        source->NonDelegatingRelease();
        clock->NonDelegatingRelease();
    }

    // Delivers the samples, then end of stream if asked, on a thread of its own as an
    // upstream filter would; the results of Deliver are kept.
    void Stream(std::vector<Sample> samples, bool endOfStream) {
        // Assigning to a std::thread that is still joinable ends the program, and clearing the
        // results while the old thread appends to them would be a data race.
        Join();
        results.clear();
        // The samples are captured by value because the thread outlives this call and its
        // parameters.
        streamer = std::thread([this, samples, endOfStream] {
            for (const Sample& s : samples) {
                IMediaSample* sample = nullptr;
                // A failure here ends the thread without an entry in the results and without end
                // of stream.
                if (FAILED(pin->GetDeliveryBuffer(&sample, nullptr, nullptr, 0))) return;
                REFERENCE_TIME start = s.start;
                REFERENCE_TIME stop = s.stop;
                // Null pointers remove the times, so a recycled sample does not keep those of its
                // previous use.
                sample->SetTime(s.timed ? &start : nullptr, s.timed ? &stop : nullptr);
                sample->SetPreroll(s.preroll ? TRUE : FALSE);
                sample->SetActualDataLength(1);
                results.push_back(pin->Deliver(sample));
                sample->Release();
            }
            if (endOfStream) pin->DeliverEndOfStream();
        });
    }
    // Does nothing when no thread is running, so tests and TearDown may both call it.
    void Join() {
        if (streamer.joinable()) streamer.join();
    }
    // Frames follow each other without a gap: Frame(1) runs from 400,000 to 800,000.
    static Sample Frame(int n) { return {n * kFrame, (n + 1) * kFrame}; }

    ScopedRegistry registry;
    CallLog log;
    IGraphBuilder* graph = nullptr;
    IMediaControl* control = nullptr;
    IMediaEventEx* events = nullptr;
    ManualClock* clock = nullptr;
    TestFilter* source = nullptr;
    TestSourcePin* pin = nullptr;
    TestRenderer* renderer = nullptr;
    std::thread streamer;
    std::vector<HRESULT> results;
};

TEST_F(RendererTest, PauseCompletesWithTheFirstSampleAndRunPresentsEachAtItsTime) {
    // S_FALSE means the pause is still in progress: the renderer has no sample yet, so the state
    // is intermediate.
    ASSERT_EQ(control->Pause(), S_FALSE);
    OAFilterState state = State_Stopped;
    EXPECT_EQ(control->GetState(0, &state), VFW_S_STATE_INTERMEDIATE);
    Stream({Frame(0), Frame(1)}, false);
    ASSERT_EQ(control->GetState(INFINITE, &state), S_OK);
    EXPECT_EQ(state, State_Paused);
    // Shown on pausing, rendered only when running and due.
    EXPECT_EQ(renderer->Shown(), std::vector<REFERENCE_TIME>{0});
    EXPECT_TRUE(renderer->RenderedNow().empty());

    ASSERT_EQ(control->Run(), S_OK);
    // The advise is for the time Frame(0) is due. It starts at 0, so that time is also the base of
    // the run.
    const REFERENCE_TIME base = clock->WaitForAdvises(1);  // stream time 0 of this run
    EXPECT_TRUE(renderer->RenderedNow().empty());
    clock->Set(base);
    EXPECT_EQ(renderer->WaitForRendered(1)[0].clock, base);
    // Frame(1) is waited for separately, 400,000 after the base, so just one sample has been
    // rendered at this point.
    EXPECT_EQ(clock->WaitForAdvises(2), base + kFrame);
    EXPECT_EQ(renderer->RenderedNow().size(), 1u);
    clock->Set(base + kFrame);
    std::vector<TestRenderer::Rendered> rendered = renderer->WaitForRendered(2);
    EXPECT_EQ(rendered[1].start, kFrame);
    EXPECT_EQ(rendered[1].clock, base + kFrame);
}

TEST_F(RendererTest, EndOfStreamCompletesOnceTheLastSamplePlayedOut) {
    // End of stream alone completes a pause too.
    ASSERT_EQ(control->Pause(), S_FALSE);
    Stream({}, true);
    OAFilterState state = State_Stopped;
    ASSERT_EQ(control->GetState(INFINITE, &state), S_OK);
    control->Stop();  // which releases the end of stream held while paused
    Join();

    ASSERT_EQ(control->Run(), S_OK);
    Stream({Frame(0)}, true);
    const REFERENCE_TIME base = clock->WaitForAdvises(1);
    clock->Set(base);
    renderer->WaitForRendered(1);
    EXPECT_EQ(clock->WaitForAdvises(2), base + kFrame);  // the end of the last sample
    LONG code = 0;
    // A timeout of 0 merely polls. Frame(0) has been rendered, but it lasts until base + 400,000,
    // and completion is held back until then.
    EXPECT_EQ(events->WaitForCompletion(0, &code), E_ABORT);
    clock->Set(base + kFrame);
    ASSERT_EQ(events->WaitForCompletion(INFINITE, &code), S_OK);
    EXPECT_EQ(code, EC_COMPLETE);
}

TEST_F(RendererTest, RendersOnlyWhatPlaysFromTheSegmentStart) {
    ASSERT_EQ(control->Run(), S_OK);
    // A clock this far ahead lets the timed samples through without waiting, so the test sees
    // which ones are skipped, not when they play.
    clock->Set(1'000'000'000);                   // everything is due
    Stream({{-2 * kFrame, -kFrame, true, true},  // preroll
            {-kFrame, 0},                        // ends as the segment starts
            {-kFrame / 2, kFrame / 2},           // on screen at the start
            {0, 0, false}},                      // no times: at once
           true);
    LONG code = 0;
    // By the time completion arrives the renderer has dealt with the four samples. The preroll one
    // and the one ending at 0 are skipped, which leaves the one from -200,000 to 200,000 and the
    // untimed one.
    ASSERT_EQ(events->WaitForCompletion(INFINITE, &code), S_OK);
    std::vector<TestRenderer::Rendered> rendered = renderer->RenderedNow();
    ASSERT_EQ(rendered.size(), 2u);
    EXPECT_EQ(rendered[0].start, -kFrame / 2);
    Join();
    // Skipped samples return S_OK as well, so upstream does not take a skip for a reason to stop.
    EXPECT_EQ(results, (std::vector<HRESULT>{S_OK, S_OK, S_OK, S_OK}));
}

TEST_F(RendererTest, FlushAndStopReleaseASampleWaitingForItsTime) {
    ASSERT_EQ(control->Run(), S_OK);
    // Frame(100) is due 40,000,000 after the base, and the clock is not moved, so Deliver stays
    // blocked until something other than time releases it.
    Stream({Frame(100)}, false);
    clock->WaitForAdvises(1);
    IPin* in = renderer->GetPin(0);
    ASSERT_EQ(in->BeginFlush(), S_OK);
    // Joining returns once the flush has released the wait. It also makes the results readable.
    Join();
    EXPECT_EQ(results, std::vector<HRESULT>{S_FALSE});
    ASSERT_EQ(in->EndFlush(), S_OK);

    Stream({Frame(100)}, false);
    // The clock counts advises over its whole life, so the wait of this second stream is number 2.
    clock->WaitForAdvises(2);
    ASSERT_EQ(control->Stop(), S_OK);
    Join();
    EXPECT_EQ(results, std::vector<HRESULT>{S_FALSE});
    EXPECT_TRUE(renderer->RenderedNow().empty());
}

TEST_F(RendererTest, PauseWhileWaitingKeepsTheSampleForTheNextRun) {
    ASSERT_EQ(control->Run(), S_OK);
    Stream({Frame(1)}, false);
    const REFERENCE_TIME due = clock->WaitForAdvises(1);
    // The sample is due at stream time 400,000, so the pause holds stream time at 200,000.
    clock->Set(due - kFrame / 2);       // stream time half a frame before the sample
    ASSERT_EQ(control->Pause(), S_OK);  // the picture on screen stays: complete at once
    const REFERENCE_TIME later = due + 10 * kFrame;
    // The old due time passes during the pause, and the sample must still not be rendered.
    clock->Set(later);
    EXPECT_TRUE(renderer->RenderedNow().empty());
    ASSERT_EQ(control->Run(), S_OK);
    // Stream time goes on from where the pause held it (after the graph's run lead).
    EXPECT_EQ(clock->WaitForAdvises(2), later + 100'000 + kFrame / 2);
    // The sample has 200,000 left to wait and the run adds a lead of 100,000, so moving on by
    // 300,000 reaches its due time exactly.
    clock->Advance(100'000 + kFrame / 2);
    EXPECT_EQ(renderer->WaitForRendered(1)[0].start, kFrame);
}

// A renderer that is its graph's clock, as an audio renderer is.
class ClockRenderer : public TestRenderer {
  public:
    // The base gets a null clock because the clock member is not constructed until after it.
    // Giving that member the filter's owner makes references to the clock count on the filter.
    ClockRenderer(bool* destroyed, HRESULT* phr)
        : TestRenderer(nullptr, phr), clock_(GetOwner()), destroyed_(destroyed) {}
    // The flag lives outside the object, so it can be read after the last release has deleted the
    // renderer.
    ~ClockRenderer() override { *destroyed_ = true; }
    // Lets the graph find the clock by asking the filter for it. Other interfaces go to the base
    // class.
    STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** ppv) override {
        if (riid == IID_IReferenceClock) return clock_.NonDelegatingQueryInterface(riid, ppv);
        return TestRenderer::NonDelegatingQueryInterface(riid, ppv);
    }
    IReferenceClock* Clock() { return &clock_; }

  private:
    ManualClock clock_;
    bool* destroyed_;
};

TEST(RendererClock, TheGraphTakesARenderersClockAndLetsItGoWithTheFilter) {
    ScopedRegistry registry;
    CallLog log;
    IGraphBuilder* graph = nullptr;
    ASSERT_EQ(CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder,
                               reinterpret_cast<void**>(&graph)),
              S_OK);
    IMediaControl* control = nullptr;
    IMediaFilter* filter = nullptr;
    graph->QueryInterface(IID_IMediaControl, reinterpret_cast<void**>(&control));
    graph->QueryInterface(IID_IMediaFilter, reinterpret_cast<void**>(&filter));
    auto* source = new TestFilter;
    source->AddPin(new TestSourcePin(source, WSTR("Out"), {kVideo}, &log));
    bool destroyed = false;
    HRESULT hr = S_OK;
    auto* renderer = new ClockRenderer(&destroyed, &hr);
    ASSERT_EQ(graph->AddFilter(source, u"Source"), S_OK);
    ASSERT_EQ(graph->AddFilter(renderer, u"Renderer"), S_OK);
    ASSERT_EQ(graph->ConnectDirect(source->GetPin(0), renderer->GetPin(0), nullptr), S_OK);

    control->Run();
    control->Stop();
    IReferenceClock* used = nullptr;
    ASSERT_EQ(filter->GetSyncSource(&used), S_OK);
    EXPECT_EQ(used, renderer->Clock());
    if (used != nullptr) used->Release();

    // Keeps the renderer alive past its removal, so that the release at the end is the one that
    // destroys it. A reference to the clock still held by the graph would count on the filter and
    // leave the flag false.
    renderer->AddRef();
    ASSERT_EQ(graph->RemoveFilter(renderer), S_OK);
    ASSERT_EQ(filter->GetSyncSource(&used), S_OK);
    EXPECT_EQ(used, nullptr);
    control->Pause();  // the next pause picks the system clock
    control->Stop();
    ASSERT_EQ(filter->GetSyncSource(&used), S_OK);
    EXPECT_NE(used, nullptr);
    if (used != nullptr) used->Release();
    renderer->Release();
    EXPECT_TRUE(destroyed);

    filter->Release();
    control->Release();
    graph->Release();
}

}  // namespace
