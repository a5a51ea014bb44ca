/*
 * Checks that threads blocked in the streaming classes are woken by a call from another thread,
 * and that a worker thread answers requests one by one. The tests share a pattern: start threads,
 * let them block, make the releasing call, then join. A lost wake-up therefore shows up as a join
 * that does not return. Results are written through references to the test's locals and are read
 * after the join, which is what makes them visible without a lock.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "baseclasses/amthread.h"
#include "baseclasses/memallocator.h"
#include "platform/mediaguids.h"
#include "support/pin_pair.h"

namespace {

const CMediaType kVideo = TestType(MEDIATYPE_Video, MEDIASUBTYPE_YUY2);

// Gives a thread time to reach its blocking call; the outcome checked does not depend on it.
void LetItBlock() {
    Sleep(30);
}

TEST(AllocatorThreads, DecommitReleasesEveryBlockedGetBuffer) {
    IMemAllocator* allocator = nullptr;
    ASSERT_EQ(CreateMemoryAllocator(&allocator), S_OK);
    // A single buffer, so the one held by the test leaves nothing for the waiters.
    ALLOCATOR_PROPERTIES request{1, 32, 1, 0}, actual;
    ASSERT_EQ(allocator->SetProperties(&request, &actual), S_OK);
    ASSERT_EQ(allocator->Commit(), S_OK);
    IMediaSample* held = nullptr;
    ASSERT_EQ(allocator->GetBuffer(&held, nullptr, nullptr, 0), S_OK);

    // Sized before the threads start and not resized afterwards, since each thread keeps a
    // reference to its own element. The initial S_OK differs from the expected result, so an
    // element that was not written fails the check.
    std::vector<HRESULT> results(3, S_OK);
    std::vector<std::thread> waiters;
    for (HRESULT& result : results) {
        waiters.emplace_back([&allocator, &result] {
            IMediaSample* sample = nullptr;
            result = allocator->GetBuffer(&sample, nullptr, nullptr, 0);
            if (sample != nullptr) sample->Release();
        });
    }
    LetItBlock();
    ASSERT_EQ(allocator->Decommit(), S_OK);
    for (std::thread& waiter : waiters) waiter.join();
    for (HRESULT result : results) EXPECT_EQ(result, VFW_E_NOT_COMMITTED);
    // Returned after the joins, so the decommit alone must have ended the waits, not a buffer
    // coming free.
    held->Release();
    allocator->Release();
}

TEST(AllocatorThreads, ReturnedSamplesWakeWaitersOneEach) {
    IMemAllocator* allocator = nullptr;
    ASSERT_EQ(CreateMemoryAllocator(&allocator), S_OK);
    ALLOCATOR_PROPERTIES request{2, 32, 1, 0}, actual;
    ASSERT_EQ(allocator->SetProperties(&request, &actual), S_OK);
    ASSERT_EQ(allocator->Commit(), S_OK);
    IMediaSample* held[2] = {};
    ASSERT_EQ(allocator->GetBuffer(&held[0], nullptr, nullptr, 0), S_OK);
    ASSERT_EQ(allocator->GetBuffer(&held[1], nullptr, nullptr, 0), S_OK);

    // Many threads cycle through two buffers; each sample is used by one thread at a time.
    std::atomic<int> inUse{0};
    std::atomic<int> worst{0};
    std::vector<std::thread> users;
    for (int t = 0; t < 6; ++t) {
        users.emplace_back([&] {
            for (int i = 0; i < 200; ++i) {
                IMediaSample* sample = nullptr;
                if (allocator->GetBuffer(&sample, nullptr, nullptr, 0) != S_OK) return;
                int now = ++inUse;
                int seen = worst;
                // Raises the maximum without a lock. A failed exchange reloads seen, so the loop
                // ends once the stored value is at least now.
                while (now > seen && !worst.compare_exchange_weak(seen, now)) {
                }
                BYTE* data = nullptr;
                sample->GetPointer(&data);
                data[0] = static_cast<BYTE>(i);
                // Counted down before the release: in the other order another thread could get the
                // buffer and count itself first, giving 3 with two buffers.
                --inUse;
                sample->Release();
            }
        });
    }
    LetItBlock();
    // Two returned buffers have to carry six threads through 200 rounds each, with every later
    // wake-up coming from another thread's release.
    held[0]->Release();
    held[1]->Release();
    for (std::thread& user : users) user.join();
    EXPECT_LE(worst, 2);
    ASSERT_EQ(allocator->Decommit(), S_OK);
    allocator->Release();
}

class StreamingThreads : public PinPair {
  protected:
    void SetUp() override {
        PinPair::SetUp();
        MakePins({kVideo}, {kVideo});
        // Set before Connect, which is where the allocator is agreed on. With one buffer, holding
        // it is enough to block the next delivery.
        source->buffers = 1;
        ASSERT_EQ(source->Connect(sink, nullptr), S_OK);
        ASSERT_EQ(sinkFilter->Pause(), S_OK);
        ASSERT_EQ(sourceFilter->Pause(), S_OK);
    }

    // Returns either the failure to get a buffer or the result of Deliver, so a caller can tell a
    // stopped source from a flushing sink.
    HRESULT DeliverOne() {
        IMediaSample* sample = nullptr;
        HRESULT hr = source->GetDeliveryBuffer(&sample, nullptr, nullptr, 0);
        if (FAILED(hr)) return hr;
        sample->SetActualDataLength(1);
        hr = source->Deliver(sample);
        sample->Release();
        return hr;
    }
};

TEST_F(StreamingThreads, StoppingReleasesADeliveryThreadWaitingForABuffer) {
    IMediaSample* held = nullptr;
    ASSERT_EQ(source->GetDeliveryBuffer(&held, nullptr, nullptr, 0), S_OK);
    HRESULT result = S_OK;
    std::thread delivery([&] { result = DeliverOne(); });
    LetItBlock();
    ASSERT_EQ(sourceFilter->Stop(), S_OK);
    delivery.join();
    // This code comes from the wait for a buffer: the sample was not obtained, so Deliver was not
    // called.
    EXPECT_EQ(result, VFW_E_NOT_COMMITTED);
    held->Release();
}

TEST_F(StreamingThreads, BeginFlushFreesABlockedReceiveAndRefusesSamplesUntilEndFlush) {
    sink->BlockInReceive();
    HRESULT result = S_OK;
    std::thread delivery([&] { result = DeliverOne(); });
    // Shows that the thread is really inside Receive before the flush begins, which a sleep could
    // not guarantee.
    ASSERT_TRUE(sink->entered.Wait(5000));
    ASSERT_EQ(source->DeliverBeginFlush(), S_OK);
    delivery.join();
    EXPECT_EQ(result, S_FALSE);
    EXPECT_EQ(DeliverOne(), S_FALSE);  // the sample is dropped while flushing
    EXPECT_TRUE(sink->Samples().empty());
    ASSERT_EQ(source->DeliverEndFlush(), S_OK);
    EXPECT_EQ(DeliverOne(), S_OK);  // the release event stays set: nothing blocks any more
    EXPECT_EQ(sink->Samples().size(), 1u);
}

// A worker that answers each request with twice its value and ends on 0.
class Doubler : public CAMThread {
  public:
    // Waits for the thread while the object is still a Doubler, as the thread is running its
    // ThreadProc. Request 0 has to be sent first, or the thread goes on waiting for requests.
    ~Doubler() override { Close(); }
    DWORD ThreadProc() override {
        for (;;) {
            DWORD request = GetRequest();
            // The reply precedes the check for 0, because the caller that asks the thread to end
            // is itself waiting for an answer.
            Reply(request * 2);
            if (request == 0) return 7;
        }
    }
};

TEST(CAMThreadRequests, CallWorkerWaitsForEachReplyAndCloseForTheEnd) {
    Doubler worker;
    EXPECT_EQ(worker.CallWorker(1), static_cast<DWORD>(E_FAIL));  // no thread yet
    ASSERT_TRUE(worker.Create());
    EXPECT_FALSE(worker.Create());
    // Callers on several threads are served one at a time, each getting its own answer.
    std::vector<std::thread> callers;
    std::vector<DWORD> answers(4, 0);
    for (DWORD i = 0; i < 4; ++i) {
        // The index is captured by value as the loop changes it. Requests 10 to 13 must give 20,
        // 22, 24 and 26, so swapped answers would be noticed.
        callers.emplace_back([&worker, &answers, i] { answers[i] = worker.CallWorker(10 + i); });
    }
    for (std::thread& caller : callers) caller.join();
    for (DWORD i = 0; i < 4; ++i) EXPECT_EQ(answers[i], 2 * (10 + i));
    EXPECT_EQ(worker.CallWorker(0), 0u);
    worker.Close();
    EXPECT_FALSE(worker.ThreadExists());
    ASSERT_TRUE(worker.Create());  // a closed worker can start again
    EXPECT_EQ(worker.CallWorker(0), 0u);
}

// A worker that polls for requests between units of work.
class Poller : public CAMThread {
  public:
    ~Poller() override { Close(); }
    DWORD ThreadProc() override {
        for (;;) {
            DWORD request = 0;
            // A request other than 0 goes on to the increment below. If the first answer is 5, the
            // next one is at least 6.
            if (CheckRequest(&request)) {
                Reply(static_cast<DWORD>(polls.load()));
                if (request == 0) return 0;
            }
            ++polls;
            Sleep(1);
        }
    }
    std::atomic<int> polls{0};
};

TEST(CAMThreadRequests, CheckRequestSeesARequestOnlyUntilItIsAnswered) {
    Poller worker;
    ASSERT_TRUE(worker.Create());
    DWORD first = worker.CallWorker(1);
    DWORD second = worker.CallWorker(0);
    EXPECT_GT(second, first);  // the worker went on polling, not answering the old request again
    worker.Close();
}

}  // namespace
