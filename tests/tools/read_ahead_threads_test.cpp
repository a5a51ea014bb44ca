// The reader's budget across streams: it waits only while every other stream has
// something queued, and exactly until a take or a cancel lets it go. Pins take their
// stream in batches, are woken only for a batch worth taking (or when the reader is about
// to wait), and hand the buffers back to the reader.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "tools/read_ahead.h"

namespace {

InputPacket Packet(size_t bytes, REFERENCE_TIME start = 0) {
    InputPacket p;
    p.data.assign(bytes, 0x11);
    p.start = start;
    return p;
}

bool Push(ReadAhead& ahead, size_t stream, size_t bytes, REFERENCE_TIME start = 0) {
    InputPacket p = Packet(bytes, start);
    return ahead.Push(stream, &p);
}

bool Ready(ReadAhead& ahead, size_t stream) {
    return WaitForSingleObject(ahead.ReadyEvent(stream), 0) == WAIT_OBJECT_0;
}

}  // namespace

TEST(ReadAhead, SpentBudgetHoldsTheReaderUntilATakeOrCancelLetsItGo) {
    enum class Release { TakeOtherStream, TakeSameStream, Cancel };
    for (Release release : {Release::TakeOtherStream, Release::TakeSameStream, Release::Cancel}) {
        SCOPED_TRACE(static_cast<int>(release));
        ReadAhead ahead(2, 100);
        ASSERT_TRUE(Push(ahead, 0, 60));
        ASSERT_TRUE(Push(ahead, 1, 60));  // over budget, but stream 0 had data
        std::atomic<bool> released{false};
        std::atomic<int> pushed{-1};
        bool releasedFirst = false;
        std::thread reader([&] {
            pushed = Push(ahead, 0, 10) ? 1 : 0;
            releasedFirst = released.load();
        });
        released = true;
        std::vector<InputPacket> batch;
        switch (release) {
            case Release::TakeOtherStream:
                ASSERT_EQ(ahead.TakeAll(1, &batch), ReadAhead::Take::kPackets);
                break;
            case Release::TakeSameStream:
                ASSERT_EQ(ahead.TakeAll(0, &batch), ReadAhead::Take::kPackets);
                break;
            case Release::Cancel:
                ahead.Cancel();
                break;
        }
        reader.join();
        EXPECT_TRUE(releasedFirst);
        EXPECT_EQ(pushed.load(), release == Release::Cancel ? 0 : 1);
    }
}

TEST(ReadAhead, AStreamWithNothingQueuedNeverWaitsForTheBudget) {
    // Stream 1 has nothing: it may be the one the muxer waits for, so reading goes on.
    ReadAhead ahead(3, 10);
    ahead.End(2);  // not recorded: it needs nothing
    for (int i = 0; i < 5; ++i) ASSERT_TRUE(Push(ahead, 0, 50));
    EXPECT_EQ(ahead.HeldBytes(), 250u);
    // Stream 1's own packet goes in too, though the budget is spent and every other stream
    // has packets: waiting for stream 0's pin could wait for ever when that pin waits for
    // the muxer and the muxer for stream 1.
    ASSERT_TRUE(Push(ahead, 1, 50));
    EXPECT_EQ(ahead.HeldBytes(), 300u);
}

TEST(ReadAhead, ABatchIsEverythingQueuedInOrderUpToHalfTheBudgetAndCountsUntilHandedBack) {
    ReadAhead ahead(1, 100);
    for (REFERENCE_TIME t = 1; t <= 4; ++t) ASSERT_TRUE(Push(ahead, 0, 20, t));
    std::vector<InputPacket> batch;
    ASSERT_EQ(ahead.TakeAll(0, &batch), ReadAhead::Take::kPackets);
    ASSERT_EQ(batch.size(), 2u);  // 40 bytes; a third would pass half the budget
    EXPECT_EQ(batch[0].start, 1);
    EXPECT_EQ(batch[1].start, 2);
    EXPECT_EQ(ahead.HeldBytes(), 80u);  // the batch still counts
    ASSERT_EQ(ahead.TakeAll(0, &batch), ReadAhead::Take::kPackets);
    ASSERT_EQ(batch.size(), 2u);
    EXPECT_EQ(batch[0].start, 3);
    EXPECT_EQ(batch[1].start, 4);
    EXPECT_EQ(ahead.HeldBytes(), 40u);  // the first batch was handed back
    EXPECT_EQ(ahead.TakeAll(0, &batch), ReadAhead::Take::kEmpty);
    EXPECT_TRUE(batch.empty());
    EXPECT_EQ(ahead.HeldBytes(), 0u);
    ahead.End(0);
    EXPECT_EQ(ahead.TakeAll(0, &batch), ReadAhead::Take::kEnded);

    // A packet larger than half the budget is a batch of its own.
    ReadAhead large(1, 100);
    ASSERT_TRUE(Push(large, 0, 90));
    ASSERT_EQ(large.TakeAll(0, &batch), ReadAhead::Take::kPackets);
    EXPECT_EQ(batch.size(), 1u);
}

TEST(ReadAhead, AHeldBatchKeepsTheReaderWaitingUntilItIsHandedBack) {
    ReadAhead ahead(1, 100);
    ASSERT_TRUE(Push(ahead, 0, 60));
    ASSERT_TRUE(Push(ahead, 0, 50));  // 110: spent
    std::atomic<int> stage{0};
    int stageAtRelease = -1;
    std::thread reader([&] {
        ASSERT_TRUE(Push(ahead, 0, 10));
        stageAtRelease = stage.load();
    });
    std::vector<InputPacket> batch;
    stage = 1;
    ASSERT_EQ(ahead.TakeAll(0, &batch), ReadAhead::Take::kPackets);  // the 60, still counted
    stage = 2;
    ASSERT_EQ(ahead.TakeAll(0, &batch), ReadAhead::Take::kPackets);  // hands the 60 back
    reader.join();
    EXPECT_EQ(stageAtRelease, 2);
}

TEST(ReadAhead, ThePinIsWokenForABatchWorthTakingOrTheEnd) {
    constexpr size_t kBudget = 1600;  // a sixteenth: 100 bytes
    struct Case {
        const char* what;
        size_t packets;
        size_t bytes;
        bool end;
        bool ready;
    };
    const Case cases[] = {
        {"a few small packets", ReadAhead::kWakePackets - 1, 1, false, false},
        {"enough packets", ReadAhead::kWakePackets, 1, false, true},
        {"enough bytes", 2, 50, false, true},
        {"one small packet and the end", 1, 1, true, true},
        {"nothing but the end", 0, 0, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ReadAhead ahead(2, kBudget);
        for (size_t i = 0; i < c.packets; ++i) ASSERT_TRUE(Push(ahead, 0, c.bytes));
        if (c.end) ahead.End(0);
        EXPECT_EQ(Ready(ahead, 0), c.ready);
        EXPECT_FALSE(Ready(ahead, 1));
        // Taking everything closes it again unless the stream ended.
        std::vector<InputPacket> batch;
        (void)ahead.TakeAll(0, &batch);
        EXPECT_EQ(Ready(ahead, 0), c.end);
    }
}

TEST(ReadAhead, AReaderAboutToWaitWakesThePinThatJustDecidedToSleep) {
    // The pin of stream 0 found nothing and is going to sleep; the reader then queues one
    // small packet for it, not worth a wake by itself, and runs out of budget on stream 1.
    // Unless the reader's wait wakes the pin, the pin sleeps on a packet that only it can
    // move, and the reader waits for room that only a take can give.
    ReadAhead ahead(2, 1600);
    std::vector<InputPacket> batch;
    ASSERT_EQ(ahead.TakeAll(0, &batch), ReadAhead::Take::kEmpty);
    ASSERT_TRUE(Push(ahead, 0, 1));
    ASSERT_TRUE(Push(ahead, 1, 1600));
    EXPECT_FALSE(Ready(ahead, 0));
    std::thread reader([&] { EXPECT_TRUE(Push(ahead, 1, 10)); });
    ASSERT_EQ(WaitForSingleObject(ahead.ReadyEvent(0), INFINITE), WAIT_OBJECT_0);
    ASSERT_EQ(ahead.TakeAll(0, &batch),
              ReadAhead::Take::kPackets);  // stream 0 empty: reading goes on
    reader.join();
    EXPECT_EQ(batch.size(), 1u);
}

TEST(ReadAhead, BuffersOfDeliveredPacketsGoBackToTheReader) {
    ReadAhead ahead(1, 1 << 20);
    InputPacket p = Packet(4096);
    const BYTE* buffer = p.data.data();
    ASSERT_TRUE(ahead.Push(0, &p));
    EXPECT_TRUE(p.data.empty());
    std::vector<InputPacket> batch;
    ASSERT_EQ(ahead.TakeAll(0, &batch), ReadAhead::Take::kPackets);
    EXPECT_EQ(batch[0].data.data(), buffer);                       // moved, not copied
    EXPECT_EQ(ahead.TakeAll(0, &batch), ReadAhead::Take::kEmpty);  // delivered: handed back
    p = Packet(10);
    ASSERT_TRUE(ahead.Push(0, &p));
    EXPECT_EQ(p.data.capacity(), 4096u);
    p.data.assign(4000, 0x22);
    EXPECT_EQ(p.data.data(), buffer);  // filled again without an allocation
}
