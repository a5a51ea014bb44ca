// The export's streams kept within a window of each other: a stream ahead waits for the
// others, the earliest of waiting streams always proceeds, an end or an abort releases.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "tools/stream_interleaver.h"

namespace {

constexpr REFERENCE_TIME kSecond = 10'000'000;

TEST(StreamInterleaver, AStreamAheadWaitsUntilTheOtherCatchesUp) {
    StreamInterleaver gate(kSecond);
    const int video = gate.AddStream();
    const int sound = gate.AddStream();
    std::atomic<bool> passed{false};
    std::thread ahead([&] {
        EXPECT_TRUE(gate.WaitTurn(sound, 5 * kSecond));
        passed = true;
    });
    // The sound waits for a stream that has delivered nothing; video at 0 goes at once,
    // since the sound is later.
    EXPECT_TRUE(gate.WaitTurn(video, 0));
    EXPECT_FALSE(passed);
    EXPECT_TRUE(gate.WaitTurn(video, 3 * kSecond));
    EXPECT_FALSE(passed);
    // Within the window now: the sound proceeds.
    EXPECT_TRUE(gate.WaitTurn(video, 4 * kSecond + 1));
    ahead.join();
    EXPECT_TRUE(passed);
}

TEST(StreamInterleaver, TheEarliestOfWaitingStreamsProceeds) {
    StreamInterleaver gate(kSecond);
    const int a = gate.AddStream();
    const int b = gate.AddStream();
    const int c = gate.AddStream();
    // c delivers nothing yet; a and b both wait for it until it ends.
    std::thread late([&] { EXPECT_TRUE(gate.WaitTurn(b, 9 * kSecond)); });
    std::thread early([&] {
        EXPECT_TRUE(gate.WaitTurn(a, 0));
        // a, the earliest, went; b stays behind the window until a moves on or ends.
        gate.Ended(a);
    });
    gate.Ended(c);
    early.join();
    late.join();
}

TEST(StreamInterleaver, AbortReleasesEveryWaitForGood) {
    StreamInterleaver gate(kSecond);
    const int a = gate.AddStream();
    gate.AddStream();
    std::thread waiting([&] { EXPECT_FALSE(gate.WaitTurn(a, 0)); });
    gate.Abort();
    waiting.join();
    EXPECT_FALSE(gate.WaitTurn(a, 0));
    // A new run starts with every stream unplaced again.
    gate.Restart();
    std::thread again([&] { EXPECT_TRUE(gate.WaitTurn(a, 0)); });
    gate.Ended(1);
    again.join();
}

}  // namespace
