/*
 * Checks how two connected filters move between stopped, paused and running, and what that does to
 * sample delivery, stream time and events. The fixture leaves one source pin connected to one sink
 * pin with both filters stopped, so a test has to pause them before data can flow. Samples travel
 * from the source pin's allocator through Deliver to the sink pin, which records what it accepts.
 * Pin activation goes to a log shared by both filters, so order can be checked across them.
 */
#include <gtest/gtest.h>

#include "platform/mediaguids.h"
#include "support/pin_pair.h"
#include "support/stand_in_graph.h"

namespace {

const CMediaType kVideo = TestType(MEDIATYPE_Video, MEDIASUBTYPE_YUY2);

class FilterState : public PinPair {
  protected:
    void SetUp() override {
        PinPair::SetUp();
        MakePins({kVideo}, {kVideo});
        // No type is proposed, so the pins negotiate; both were given kVideo alone and settle on
        // it. A fatal failure in SetUp keeps the test body from running.
        ASSERT_EQ(source->Connect(sink, nullptr), S_OK);
        // An unconnected pin takes no part in state changes.
        sinkFilter->AddPin(new TestSinkPin(sinkFilter, WSTR("Idle"), {kVideo}, &log));
    }

    // Pushes one sample of `bytes` with a start time through the source pin.
    HRESULT Push(std::vector<BYTE> bytes, REFERENCE_TIME start) {
        IMediaSample* sample = nullptr;
        HRESULT hr = source->GetDeliveryBuffer(&sample, nullptr, nullptr, 0);
        // There is no sample to release when the allocator refuses, and the caller gets the
        // allocator's own error.
        if (FAILED(hr)) return hr;
        BYTE* data = nullptr;
        sample->GetPointer(&data);
        std::copy(bytes.begin(), bytes.end(), data);
        sample->SetActualDataLength(static_cast<LONG>(bytes.size()));
        // With a start of 500 the stop is 1500. Giving both times is what sets both validity flags
        // on the sample.
        REFERENCE_TIME stop = start + 1000;
        sample->SetTime(&start, &stop);
        hr = source->Deliver(sample);
        // Releasing after Deliver, whatever its result, lets the buffer return to the allocator;
        // otherwise later pushes could run out of buffers.
        sample->Release();
        return hr;
    }
};

TEST_F(FilterState, TransitionsReachConnectedPinsInOrder) {
    FILTER_STATE state;
    ASSERT_EQ(sinkFilter->Pause(), S_OK);
    ASSERT_EQ(sourceFilter->Pause(), S_OK);
    // A timeout of 0 asks without waiting, and S_OK means that the transition is already complete.
    ASSERT_EQ(sinkFilter->GetState(0, &state), S_OK);
    EXPECT_EQ(state, State_Paused);
    // Pausing again activates nothing twice.
    ASSERT_EQ(sinkFilter->Pause(), S_OK);
    // Running from paused adds no log entry, because Pause has already activated the pins.
    ASSERT_EQ(sinkFilter->Run(0), S_OK);
    ASSERT_EQ(sinkFilter->GetState(0, &state), S_OK);
    EXPECT_EQ(state, State_Running);
    ASSERT_EQ(sinkFilter->Stop(), S_OK);
    ASSERT_EQ(sourceFilter->Stop(), S_OK);
    // Run from stopped goes through Pause first.
    ASSERT_EQ(sourceFilter->Run(0), S_OK);
    EXPECT_EQ(sourceFilter->State(), State_Running);
    ASSERT_EQ(sourceFilter->Stop(), S_OK);
    // The whole log is compared, so an extra entry fails as well as a missing one. The last two
    // entries come from the direct Run and the Stop after it; the unconnected "Idle" pin must
    // leave none.
    EXPECT_EQ(log.Entries(),
              (std::vector<std::string>{"In:Active", "Out:Active", "In:Inactive", "Out:Inactive",
                                        "Out:Active", "Out:Inactive"}));
}

// A clock that stands still at a time the test sets.
class FixedClock : public IReferenceClock {
  public:
    STDMETHODIMP QueryInterface(REFIID, void** ppv) override {
        *ppv = nullptr;
        return E_NOINTERFACE;
    }
    // The count exists to be checked. Reaching zero deletes nothing, since the clock is a local
    // variable of the test.
    STDMETHODIMP_(ULONG) AddRef() override { return static_cast<ULONG>(++refs); }
    STDMETHODIMP_(ULONG) Release() override { return static_cast<ULONG>(--refs); }
    STDMETHODIMP GetTime(REFERENCE_TIME* time) override {
        *time = now;
        return S_OK;
    }
    STDMETHODIMP AdviseTime(REFERENCE_TIME, REFERENCE_TIME, HEVENT, DWORD_PTR*) override {
        return E_NOTIMPL;
    }
    STDMETHODIMP AdvisePeriodic(REFERENCE_TIME, REFERENCE_TIME, HSEMAPHORE, DWORD_PTR*) override {
        return E_NOTIMPL;
    }
    STDMETHODIMP Unadvise(DWORD_PTR) override { return E_NOTIMPL; }
    REFERENCE_TIME now = 0;
    LONG refs = 0;
};

TEST_F(FilterState, StreamTimeCountsFromTheRunStart) {
    FixedClock clock;
    CRefTime streamTime;
    EXPECT_EQ(sinkFilter->StreamTime(streamTime), VFW_E_NO_CLOCK);
    ASSERT_EQ(sinkFilter->SetSyncSource(&clock), S_OK);
    EXPECT_EQ(clock.refs, 1);
    clock.now = 5000000;
    // Stream time is the clock minus the run start: 5000000 - 2000000 = 3000000, or 0.3 seconds in
    // units of 100 ns.
    ASSERT_EQ(sinkFilter->Run(2000000), S_OK);
    ASSERT_EQ(sinkFilter->StreamTime(streamTime), S_OK);
    EXPECT_EQ(static_cast<REFERENCE_TIME>(streamTime), 3000000);
    IReferenceClock* got = nullptr;
    ASSERT_EQ(sinkFilter->GetSyncSource(&got), S_OK);
    EXPECT_EQ(got, &clock);
    // GetSyncSource hands out a reference of its own; keeping it would leave the final count at 1.
    got->Release();
    ASSERT_EQ(sinkFilter->SetSyncSource(nullptr), S_OK);
    EXPECT_EQ(clock.refs, 0);
}

// S_OK says that Receive may block and S_FALSE that it will not. Both are success codes, so the
// exact value matters.
TEST_F(FilterState, ReceiveCanBlockOnlyWithoutUnblockingOutputs) {
    EXPECT_EQ(sink->ReceiveCanBlock(), S_OK);  // the sink filter renders: no output pins
    sinkFilter->AddPin(new TestSourcePin(sinkFilter, WSTR("Through"), {kVideo}, &log));
    EXPECT_EQ(sink->ReceiveCanBlock(), S_FALSE);  // its only output is unconnected
}

TEST_F(FilterState, FailedActivationLeavesTheFilterStopped) {
    source->activeResult = E_OUTOFMEMORY;
    EXPECT_EQ(sourceFilter->Pause(), E_OUTOFMEMORY);
    EXPECT_EQ(sourceFilter->State(), State_Stopped);
    // Run from stopped passes through Pause and so meets the same activation failure.
    EXPECT_EQ(sourceFilter->Run(0), E_OUTOFMEMORY);
    EXPECT_EQ(sourceFilter->State(), State_Stopped);
}

TEST_F(FilterState, ReceiveFollowsStateFlushAndRuntimeErrors) {
    EXPECT_EQ(Push({1}, 0), VFW_E_NOT_COMMITTED);  // the allocator is committed only when active
    ASSERT_EQ(sourceFilter->Pause(), S_OK);
    EXPECT_EQ(Push({1}, 0), VFW_E_WRONG_STATE);  // the sink is still stopped
    ASSERT_EQ(sinkFilter->Pause(), S_OK);
    EXPECT_EQ(Push({1, 2, 3}, 500), S_OK);
    // While flushing, the sink turns data and end of stream away with S_FALSE, which is not an
    // error. Ending the flush makes it accept samples again without a state change.
    ASSERT_EQ(source->DeliverBeginFlush(), S_OK);
    EXPECT_TRUE(sink->IsFlushing());
    EXPECT_EQ(Push({4}, 0), S_FALSE);
    EXPECT_EQ(sink->EndOfStream(), S_FALSE);
    ASSERT_EQ(source->DeliverEndFlush(), S_OK);
    EXPECT_EQ(Push({5}, 600), S_OK);

    auto samples = sink->Samples();
    // Just the two pushes answered with S_OK were recorded; the two early refusals and the one
    // during the flush left nothing.
    ASSERT_EQ(samples.size(), 2u);
    EXPECT_EQ(samples[0].bytes, (std::vector<BYTE>{1, 2, 3}));
    EXPECT_EQ(samples[0].start, 500);
    EXPECT_EQ(samples[0].flags & (AM_SAMPLE_TIMEVALID | AM_SAMPLE_STOPVALID),
              AM_SAMPLE_TIMEVALID | AM_SAMPLE_STOPVALID);
    EXPECT_EQ(samples[1].bytes, (std::vector<BYTE>{5}));
}

TEST_F(FilterState, EventsReachTheGraphsSink) {
    StandInGraph graph;
    EXPECT_EQ(sinkFilter->NotifyEvent(EC_USER, 1, 2), E_NOTIMPL);  // in no graph yet
    ASSERT_EQ(sinkFilter->JoinFilterGraph(&graph, WSTR("Sink")), S_OK);
    EXPECT_EQ(graph.refs, 0);  // the graph holds the filter, not the other way round
    FILTER_INFO info;
    ASSERT_EQ(sinkFilter->QueryFilterInfo(&info), S_OK);
    EXPECT_EQ(WString(info.achName), WSTR("Sink"));
    EXPECT_EQ(info.pGraph, static_cast<IFilterGraph*>(&graph));
    // QueryFilterInfo added a reference to the graph, which must go for the count to be 0 at the
    // end.
    info.pGraph->Release();

    ASSERT_EQ(sinkFilter->Pause(), S_OK);
    ASSERT_EQ(sourceFilter->Pause(), S_OK);
    ASSERT_EQ(source->DeliverEndOfStream(), S_OK);
    ASSERT_EQ(sinkFilter->NotifyEvent(EC_ERRORABORT, E_FAIL, 0), S_OK);

    auto events = graph.Events();
    // The EC_USER event sent before joining was not kept for later, so it does not appear here.
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].code, EC_COMPLETE);
    EXPECT_EQ(events[0].param1, S_OK);
    // The base filter names itself as the sender of EC_COMPLETE.
    EXPECT_EQ(events[0].param2, reinterpret_cast<LONG_PTR>(static_cast<IBaseFilter*>(sinkFilter)));
    EXPECT_EQ(events[1].code, EC_ERRORABORT);
    EXPECT_EQ(events[1].param1, E_FAIL);

    // The filter holds no reference to the graph, so it has to leave before the local `graph` is
    // destroyed.
    ASSERT_EQ(sinkFilter->JoinFilterGraph(nullptr, nullptr), S_OK);
    EXPECT_EQ(sinkFilter->NotifyEvent(EC_USER, 1, 2), E_NOTIMPL);
    EXPECT_EQ(graph.refs, 0);
}

TEST_F(FilterState, RefusedTypeChangeEndsTheStreamUntilFlushed) {
    StandInGraph graph;
    ASSERT_EQ(sinkFilter->JoinFilterGraph(&graph, WSTR("Sink")), S_OK);
    ASSERT_EQ(sinkFilter->Pause(), S_OK);
    ASSERT_EQ(sourceFilter->Pause(), S_OK);

    IMediaSample* sample = nullptr;
    ASSERT_EQ(source->GetDeliveryBuffer(&sample, nullptr, nullptr, 0), S_OK);
    // The sink accepts video alone, so a sample that announces audio is a type change it must
    // refuse.
    CMediaType audio = TestType(MEDIATYPE_Audio, MEDIASUBTYPE_PCM);
    ASSERT_EQ(sample->SetMediaType(&audio), S_OK);
    EXPECT_EQ(source->Deliver(sample), VFW_E_INVALIDMEDIATYPE);
    ASSERT_EQ(sample->SetMediaType(nullptr), S_OK);
    // The sample no longer carries a type, yet it is refused: the earlier error sticks until a
    // flush clears it.
    EXPECT_EQ(source->Deliver(sample), VFW_E_RUNTIME_ERROR);
    ASSERT_EQ(source->DeliverBeginFlush(), S_OK);
    ASSERT_EQ(source->DeliverEndFlush(), S_OK);
    EXPECT_EQ(source->Deliver(sample), S_OK);
    sample->Release();

    auto events = graph.Events();
    // One event for two refusals: the error is reported when it happens, not again for each later
    // sample.
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].code, EC_ERRORABORT);
    EXPECT_EQ(events[0].param1, VFW_E_TYPE_NOT_ACCEPTED);
    sinkFilter->JoinFilterGraph(nullptr, nullptr);
}

}  // namespace
