// The transform base classes between the test source and sink: connection order, what the
// samples carry through a transform, and the stream calls passed downstream.
#include <gtest/gtest.h>

#include <algorithm>

#include "platform/mediaguids.h"
#include "support/byte_inverter.h"
#include "support/pin_pair.h"

namespace {

const CMediaType kVideo = TestType(MEDIATYPE_Video, MEDIASUBTYPE_YUY2);
const CMediaType kAudio = TestType(MEDIATYPE_Audio, MEDIASUBTYPE_PCM);

class TransformChain : public PinPair {
  protected:
    // The fixture keeps its own reference to the inverter, which belongs to no graph that would
    // hold one.
    void SetUp() override {
        PinPair::SetUp();
        inverter = new ByteInverter(kVideo, &log);
        inverter->NonDelegatingAddRef();
    }
    // Stopping comes first because pins of a filter that is not stopped refuse to disconnect. The
    // inverter lets go of its peers before the base class takes them down, and its own reference
    // is given back last.
    void TearDown() override {
        inverter->Stop();
        inverter->Input()->Disconnect();
        inverter->Output()->Disconnect();
        PinPair::TearDown();
        inverter->NonDelegatingRelease();
    }

    void ConnectAll() {
        MakePins({kVideo}, {kVideo});
        ASSERT_EQ(source->Connect(inverter->Input(), nullptr), S_OK);
        ASSERT_EQ(inverter->Output()->Connect(sink, nullptr), S_OK);
    }
    // Goes from downstream to upstream, so each filter is ready to receive before the one that
    // feeds it starts.
    void PauseAll() {
        ASSERT_EQ(sinkFilter->Pause(), S_OK);
        ASSERT_EQ(inverter->Pause(), S_OK);
        ASSERT_EQ(sourceFilter->Pause(), S_OK);
    }

    struct Pushed {
        std::vector<BYTE> bytes;
        REFERENCE_TIME start;
        BOOL sync, preroll, discontinuity;
    };
    // Fails if no buffer can be had, as after a stop; otherwise returns what Deliver says, such as
    // S_FALSE during a flush. The bytes are copied without a size check, so they have to fit the
    // source's buffer.
    HRESULT Push(const Pushed& p) {
        IMediaSample* sample = nullptr;
        HRESULT hr = source->GetDeliveryBuffer(&sample, nullptr, nullptr, 0);
        if (FAILED(hr)) return hr;
        BYTE* data = nullptr;
        sample->GetPointer(&data);
        std::copy(p.bytes.begin(), p.bytes.end(), data);
        sample->SetActualDataLength(static_cast<LONG>(p.bytes.size()));
        REFERENCE_TIME start = p.start;
        // Each sample lasts 400,000, so pushes whose starts are that far apart follow without a
        // gap.
        REFERENCE_TIME stop = p.start + 400000;
        sample->SetTime(&start, &stop);
        sample->SetSyncPoint(p.sync);
        sample->SetPreroll(p.preroll);
        sample->SetDiscontinuity(p.discontinuity);
        hr = source->Deliver(sample);
        sample->Release();
        return hr;
    }

    ByteInverter* inverter = nullptr;
};

TEST_F(TransformChain, OutputConnectsOnlyAfterTheInputWithTheFiltersTypes) {
    // Audio is offered first so that the connection has to get past a refused type.
    MakePins({kAudio, kVideo}, {kVideo});
    EXPECT_TRUE(FAILED(inverter->Output()->Connect(sink, nullptr)));
    IEnumMediaTypes* types = nullptr;
    ASSERT_EQ(inverter->Output()->EnumMediaTypes(&types), S_OK);
    AM_MEDIA_TYPE* first = nullptr;
    EXPECT_NE(types->Next(1, &first, nullptr), S_OK);  // nothing to offer before an input
    types->Release();

    // The source's first type is refused by CheckInputType; its second is taken.
    ASSERT_EQ(source->Connect(inverter->Input(), nullptr), S_OK);
    EXPECT_TRUE(source->Type() == kVideo);
    ASSERT_EQ(inverter->Output()->Connect(sink, nullptr), S_OK);
    EXPECT_TRUE(sink->Type() == kVideo);
    // With the output connected, a new input type is checked against the output's too.
    EXPECT_NE(inverter->Input()->QueryAccept(&kAudio), S_OK);
    EXPECT_EQ(inverter->Input()->QueryAccept(&kVideo), S_OK);
}

TEST_F(TransformChain, SamplesComeOutTransformedWithTheirTimesAndFlags) {
    ConnectAll();
    PauseAll();
    const Pushed pushed[] = {
        {{0x00, 0x0F}, 0, TRUE, FALSE, TRUE},
        {{0x01}, 400000, FALSE, TRUE, FALSE},
        {{0xEE}, 800000, FALSE, FALSE, FALSE},  // dropped by the transform
        {{0x55, 0xAA}, 1200000, TRUE, FALSE, FALSE},
    };
    // The dropped sample returns S_OK too: leaving one out must not look like a stream error
    // upstream.
    for (const Pushed& p : pushed) ASSERT_EQ(Push(p), S_OK);
    const auto got = sink->Samples();
    // Must stop the test on a mismatch, since the loop below uses the same index for the expected
    // entries.
    ASSERT_EQ(got.size(), 3u);
    // Each byte comes out inverted, so 0x0F becomes 0xF0 and 0x01 becomes 0xFE. Start times pass
    // through unchanged, and the one at 800,000 is missing.
    const struct {
        std::vector<BYTE> bytes;
        REFERENCE_TIME start;
        DWORD flags;
    } expected[] = {
        {{0xFF, 0xF0}, 0, AM_SAMPLE_SPLICEPOINT | AM_SAMPLE_DATADISCONTINUITY},
        {{0xFE}, 400000, AM_SAMPLE_PREROLL},
        // After a dropped sample the next one is a discontinuity.
        {{0xAA, 0x55}, 1200000, AM_SAMPLE_SPLICEPOINT | AM_SAMPLE_DATADISCONTINUITY},
    };
    // Limits the comparison to the flags the test sets itself. The bit for valid times is checked
    // separately, and others are ignored.
    const DWORD judged = AM_SAMPLE_SPLICEPOINT | AM_SAMPLE_PREROLL | AM_SAMPLE_DATADISCONTINUITY;
    for (size_t i = 0; i < got.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(got[i].bytes, expected[i].bytes);
        EXPECT_EQ(got[i].start, expected[i].start);
        EXPECT_EQ(got[i].flags & judged, expected[i].flags);
        EXPECT_TRUE(got[i].flags & AM_SAMPLE_TIMEVALID);
    }
}

TEST_F(TransformChain, StreamCallsAndStateChangesReachDownstreamInOrder) {
    ConnectAll();
    PauseAll();
    // The three values differ from each other, so arguments passed on in the wrong order would be
    // noticed.
    ASSERT_EQ(source->DeliverNewSegment(5000, 90000, 2.0), S_OK);
    EXPECT_EQ(sink->CurrentStartTime(), 5000);
    EXPECT_EQ(sink->CurrentStopTime(), 90000);
    EXPECT_EQ(sink->CurrentRate(), 2.0);

    ASSERT_EQ(source->DeliverBeginFlush(), S_OK);
    EXPECT_TRUE(sink->IsFlushing());
    EXPECT_EQ(Push({{0x01}, 0, TRUE, FALSE, FALSE}), S_FALSE);  // refused while flushing
    ASSERT_EQ(source->DeliverEndFlush(), S_OK);
    EXPECT_FALSE(sink->IsFlushing());
    // The output buffers taken back by the flush are given out again.
    ASSERT_EQ(Push({{0x01}, 0, TRUE, FALSE, TRUE}), S_OK);
    // The count is 1 because the sample pushed during the flush did not arrive, not even after the
    // flush ended.
    EXPECT_EQ(sink->Samples().size(), 1u);

    source->DeliverEndOfStream();  // the sink, in no graph, cannot post EC_COMPLETE
    ASSERT_EQ(inverter->Stop(), S_OK);
    EXPECT_TRUE(FAILED(Push({{0x01}, 0, TRUE, FALSE, FALSE})));  // its buffers are gone
    const auto entries = log.Entries();
    const std::vector<std::string> streaming = {"inverter:StartStreaming", "In:EndOfStream",
                                                "inverter:StopStreaming"};
    std::vector<std::string> seen;
    // Other entries in the log are left out, while the order and any repeats are kept. Comparing
    // the whole list thus checks that each call came once and in sequence.
    std::copy_if(entries.begin(), entries.end(), std::back_inserter(seen), [&](const auto& e) {
        return std::find(streaming.begin(), streaming.end(), e) != streaming.end();
    });
    EXPECT_EQ(seen, streaming);
}

TEST_F(TransformChain, AnUnconnectedInputEndsTheOutputStreamOnPause) {
    MakePins({kVideo}, {kVideo});
    // The output pin needs an input type to connect; once connected, the input goes away.
    ASSERT_EQ(source->Connect(inverter->Input(), nullptr), S_OK);
    ASSERT_EQ(inverter->Output()->Connect(sink, nullptr), S_OK);
    // Each pin keeps its own side of the connection, so both ends have to be disconnected.
    ASSERT_EQ(source->Disconnect(), S_OK);
    ASSERT_EQ(inverter->Input()->Disconnect(), S_OK);
    ASSERT_EQ(sinkFilter->Pause(), S_OK);
    // With no input there will be no samples, so pausing sends end of stream at once; otherwise
    // the sink would wait for data that cannot come.
    ASSERT_EQ(inverter->Pause(), S_OK);
    ASSERT_EQ(inverter->Stop(), S_OK);
    // Pausing again from stopped must send end of stream again, which makes the count below 2.
    ASSERT_EQ(inverter->Pause(), S_OK);
    const auto entries = log.Entries();
    EXPECT_EQ(std::count(entries.begin(), entries.end(), "In:EndOfStream"), 2);
    // Without an input the transform has nothing to prepare for, so neither pause may start
    // streaming.
    EXPECT_EQ(std::count(entries.begin(), entries.end(), "inverter:StartStreaming"), 0);
}

}  // namespace
