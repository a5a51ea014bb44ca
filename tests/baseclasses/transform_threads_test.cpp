// A transform's Receive that waits for downstream never holds up a flush or a stop: the
// output buffers are taken back first, so the wait ends whatever downstream does with them.
#include <gtest/gtest.h>

#include <thread>

#include "baseclasses/memallocator.h"
#include "platform/mediaguids.h"
#include "support/byte_inverter.h"
#include "support/pin_pair.h"

namespace {

const CMediaType kVideo = TestType(MEDIATYPE_Video, MEDIASUBTYPE_YUY2);

// A memory allocator that announces each GetBuffer before it may block in it.
class AnnouncingAllocator : public CMemAllocator {
  public:
    AnnouncingAllocator() : CMemAllocator("AnnouncingAllocator", nullptr, nullptr) {}
    STDMETHODIMP GetBuffer(IMediaSample** ppBuffer, REFERENCE_TIME* pStartTime,
                           REFERENCE_TIME* pEndTime, DWORD dwFlags) override {
        entered.Set();
        return CMemAllocator::GetBuffer(ppBuffer, pStartTime, pEndTime, dwFlags);
    }
    CAMEvent entered;
};

// A sink that offers that allocator, so that the test can hold its only buffer the way a
// renderer holds the frame it shows.
class HoldingSinkPin : public TestSinkPin {
  public:
    HoldingSinkPin(TestFilter* filter, CallLog* log)
        : TestSinkPin(filter, WSTR("In"), {kVideo}, log), allocator_(new AnnouncingAllocator) {
        allocator_->NonDelegatingAddRef();
    }
    ~HoldingSinkPin() override { allocator_->NonDelegatingRelease(); }
    STDMETHODIMP GetAllocator(IMemAllocator** ppAllocator) override {
        return allocator_->NonDelegatingQueryInterface(IID_IMemAllocator,
                                                       reinterpret_cast<void**>(ppAllocator));
    }
    AnnouncingAllocator* Announcing() { return allocator_; }

  private:
    AnnouncingAllocator* allocator_;
};

class TransformThreads : public PinPair {
  protected:
    void SetUp() override {
        PinPair::SetUp();
        inverter = new ByteInverter(kVideo, &log);
        inverter->NonDelegatingAddRef();
        source = new TestSourcePin(sourceFilter, WSTR("Out"), {kVideo}, &log);
        sourceFilter->AddPin(source);
        holding = new HoldingSinkPin(sinkFilter, &log);
        sink = holding;
        sinkFilter->AddPin(sink);
        ASSERT_EQ(source->Connect(inverter->Input(), nullptr), S_OK);
        ASSERT_EQ(inverter->Output()->Connect(sink, nullptr), S_OK);
        ASSERT_EQ(sinkFilter->Pause(), S_OK);
        ASSERT_EQ(inverter->Pause(), S_OK);
        ASSERT_EQ(sourceFilter->Pause(), S_OK);
    }
    void TearDown() override {
        if (held != nullptr) held->Release();
        if (delivery.joinable()) delivery.join();
        inverter->Stop();
        inverter->Input()->Disconnect();
        inverter->Output()->Disconnect();
        PinPair::TearDown();
        inverter->NonDelegatingRelease();
    }

    // Takes the output's only buffer, then starts a delivery whose Receive waits for it.
    void StartBlockedDelivery() {
        ASSERT_EQ(holding->Announcing()->GetBuffer(&held, nullptr, nullptr, 0), S_OK);
        holding->Announcing()->entered.Reset();
        delivery = std::thread([this] {
            IMediaSample* sample = nullptr;
            result = source->GetDeliveryBuffer(&sample, nullptr, nullptr, 0);
            if (SUCCEEDED(result)) {
                sample->SetActualDataLength(1);
                result = source->Deliver(sample);
                sample->Release();
            }
            done.Set();
        });
        // Whether the flush or stop comes before or after the wait begins, the outcome is the
        // same; this only makes the usual case the one where the wait has begun.
        ASSERT_TRUE(holding->Announcing()->entered.Wait(5000));
    }
    // The delivery ended on its own; otherwise it is freed so that the test can end.
    bool DeliveryEnded() {
        const bool ended = done.Wait(10000);
        if (!ended) {
            held->Release();
            held = nullptr;
        }
        delivery.join();
        return ended;
    }

    ByteInverter* inverter = nullptr;
    HoldingSinkPin* holding = nullptr;
    IMediaSample* held = nullptr;
    std::thread delivery;
    HRESULT result = E_FAIL;
    CAMEvent done{TRUE};
};

TEST_F(TransformThreads, BeginFlushFreesAReceiveWaitingForAnOutputBuffer) {
    StartBlockedDelivery();
    ASSERT_EQ(source->DeliverBeginFlush(), S_OK);
    ASSERT_TRUE(DeliveryEnded());
    EXPECT_EQ(result, S_FALSE);  // a sample dropped by the flush, not a stream error
    ASSERT_EQ(source->DeliverEndFlush(), S_OK);
    // Once downstream gives the buffer back, streaming goes on.
    held->Release();
    held = nullptr;
    IMediaSample* sample = nullptr;
    ASSERT_EQ(source->GetDeliveryBuffer(&sample, nullptr, nullptr, 0), S_OK);
    sample->SetActualDataLength(1);
    EXPECT_EQ(source->Deliver(sample), S_OK);
    sample->Release();
    EXPECT_EQ(sink->Samples().size(), 1u);
}

TEST_F(TransformThreads, StopFreesAReceiveWaitingForAnOutputBufferBeforeStopStreaming) {
    StartBlockedDelivery();
    ASSERT_EQ(inverter->Stop(), S_OK);
    ASSERT_TRUE(DeliveryEnded());
    EXPECT_TRUE(FAILED(result));
    EXPECT_FALSE(inverter->stoppedDuringReceive);
    const auto entries = log.Entries();
    EXPECT_NE(std::find(entries.begin(), entries.end(), "inverter:StopStreaming"), entries.end());
}

TEST_F(TransformThreads, BeginFlushFreesAReceiveBlockedInsideDownstream) {
    sink->BlockInReceive();
    delivery = std::thread([this] {
        IMediaSample* sample = nullptr;
        result = source->GetDeliveryBuffer(&sample, nullptr, nullptr, 0);
        if (SUCCEEDED(result)) {
            sample->SetActualDataLength(1);
            result = source->Deliver(sample);
            sample->Release();
        }
        done.Set();
    });
    ASSERT_TRUE(sink->entered.Wait(5000));
    ASSERT_EQ(source->DeliverBeginFlush(), S_OK);
    ASSERT_TRUE(done.Wait(10000));
    delivery.join();
    EXPECT_EQ(result, S_FALSE);
}

}  // namespace
