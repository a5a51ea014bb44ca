// The reader's budget across streams: it waits only while every other stream has
// something queued, and exactly until a pop or a cancel lets it go.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "tools/read_ahead.h"

namespace {

InputPacket Packet(size_t bytes) {
    InputPacket p;
    p.data.assign(bytes, 0x11);
    return p;
}

}  // namespace

TEST(ReadAhead, SpentBudgetHoldsTheReaderUntilAPopOrCancelLetsItGo) {
    enum class Release { PopOtherStream, PopSameStream, Cancel };
    for (Release release : {Release::PopOtherStream, Release::PopSameStream, Release::Cancel}) {
        SCOPED_TRACE(static_cast<int>(release));
        ReadAhead ahead(2, 100);
        ASSERT_TRUE(ahead.Push(0, Packet(60)));
        ASSERT_TRUE(ahead.Push(1, Packet(60)));  // over budget, but stream 0 had data
        std::atomic<bool> released{false};
        std::atomic<int> pushed{-1};
        bool releasedFirst = false;
        std::thread reader([&] {
            pushed = ahead.Push(0, Packet(10)) ? 1 : 0;
            releasedFirst = released.load();
        });
        released = true;
        InputPacket out;
        switch (release) {
            case Release::PopOtherStream:
                ASSERT_EQ(ahead.Pop(1, &out), ReadAhead::Take::kPacket);
                break;
            case Release::PopSameStream:
                ASSERT_EQ(ahead.Pop(0, &out), ReadAhead::Take::kPacket);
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
    ReadAhead ahead(3, 10);
    ahead.End(2);  // not recorded: it needs nothing
    // Stream 1 has nothing: it may be the one the muxer waits for, so reading goes on.
    for (int i = 0; i < 5; ++i) ASSERT_TRUE(ahead.Push(0, Packet(50)));
    EXPECT_EQ(ahead.QueuedBytes(), 250u);
}

TEST(ReadAhead, ReadyEventFollowsTheQueueAndItsEnd) {
    ReadAhead ahead(1, 1000);
    auto ready = [&] { return WaitForSingleObject(ahead.ReadyEvent(0), 0) == WAIT_OBJECT_0; };
    InputPacket out;
    EXPECT_FALSE(ready());
    EXPECT_EQ(ahead.Pop(0, &out), ReadAhead::Take::kEmpty);
    ASSERT_TRUE(ahead.Push(0, Packet(5)));
    EXPECT_TRUE(ready());
    EXPECT_EQ(ahead.Pop(0, &out), ReadAhead::Take::kPacket);
    EXPECT_EQ(out.data.size(), 5u);
    EXPECT_FALSE(ready());
    ahead.End(0);
    EXPECT_TRUE(ready());
    EXPECT_EQ(ahead.Pop(0, &out), ReadAhead::Take::kEnded);
}
