#include "demux/sample_look_ahead.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <future>
#include <mutex>
#include <thread>
#include <vector>

#include "support/memory_atom_reader.h"

namespace {

std::vector<BYTE> Pattern(size_t size) {
    std::vector<BYTE> bytes(size);
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<BYTE>(i * 7 + i / 251);
    return bytes;
}

// An image whose reads over [failFrom, failTo) fail, and which logs what it was asked for.
class LoggingReader : public MemoryAtomReader {
  public:
    using MemoryAtomReader::MemoryAtomReader;
    HRESULT ReadAt(LONGLONG position, LONG count, BYTE* destination) override {
        {
            std::lock_guard<std::mutex> hold(lock);
            log.push_back({position, count});
        }
        if (position < failTo && position + count > failFrom) return E_FAIL;
        return MemoryAtomReader::ReadAt(position, count, destination);
    }
    bool WasAskedFor(LONGLONG position, LONG count) {
        std::lock_guard<std::mutex> hold(lock);
        for (const Demux::ImageRange& r : log) {
            if (r.offset == position && r.length == count) return true;
        }
        return false;
    }

    LONGLONG failFrom = 0;
    LONGLONG failTo = 0;
    std::mutex lock;
    std::vector<Demux::ImageRange> log;
};

constexpr LONGLONG kBudget = Demux::SampleLookAhead::kBudget;
// The ranges here are small; they go to the workers all the same.
constexpr LONG kAnySize = 1;

Demux::SampleLookAhead::Plan PlanOf(std::vector<Demux::ImageRange> ranges, size_t* handed) {
    return [ranges = std::move(ranges), handed](Demux::ImageRange* next) {
        if (*handed == ranges.size()) return false;
        *next = ranges[(*handed)++];
        return true;
    };
}

class SampleLookAheadTest : public ::testing::TestWithParam<bool> {
  protected:
    // With workers, or with every range read when first asked for (one processor).
    SpanWorkers* Workers() { return GetParam() ? &workers : nullptr; }
    SpanWorkers workers{4};
};

// Reads inside the planned ranges (also across two that adjoin) come from what was read
// ahead; a read that runs into a gap, lies in one, or comes before or after them comes
// from the image. Every read gives the image's bytes.
TEST_P(SampleLookAheadTest, ServesThePlannedRangesAndPassesTheRestToTheImage) {
    LoggingReader image(Pattern(1000));
    size_t handed = 0;
    // The last range is where hostile tables may put a sample: its end would overflow.
    constexpr LONGLONG kFar = INT64_MAX - 50;
    Demux::SampleLookAhead ahead(image, Workers(),
                                 PlanOf({{100, 200}, {300, 100}, {500, 50}, {kFar, 100}}, &handed),
                                 kBudget, kAnySize);
    const struct {
        LONGLONG position;
        LONG count;
        bool fromImage;
    } cases[] = {
        {150, 20, false}, {290, 20, false}, {310, 50, false},  // inside, across two
        {390, 20, true},  {450, 10, true},                     // into a gap, in one
        {520, 10, false}, {100, 10, true},  {600, 8, true},    // before, after
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.position);
        std::vector<BYTE> got(static_cast<size_t>(c.count));
        ASSERT_EQ(ahead.ReadAt(c.position, c.count, got.data()), S_OK);
        EXPECT_EQ(got, std::vector<BYTE>(image.Bytes().begin() + c.position,
                                         image.Bytes().begin() + c.position + c.count));
        EXPECT_EQ(image.WasAskedFor(c.position, c.count), c.fromImage);
    }
    BYTE far[8];
    EXPECT_EQ(ahead.ReadAt(kFar + 10, 8, far), S_FALSE);
    EXPECT_TRUE(image.WasAskedFor(kFar + 10, 8));
}

// A range whose read ahead failed or came up short is read from the image when asked, so
// each read has the outcome it would have had without reading ahead: the failing part
// fails, the rest of the range and the bytes before the image's end still arrive.
TEST_P(SampleLookAheadTest, ARangeThatFailedIsReadFromTheImageWithItsOwnOutcome) {
    LoggingReader image(Pattern(1000));
    image.failFrom = 340;
    image.failTo = 350;
    size_t handed = 0;
    Demux::SampleLookAhead ahead(image, Workers(), PlanOf({{300, 100}, {900, 200}}, &handed),
                                 kBudget, kAnySize);
    const struct {
        LONGLONG position;
        LONG count;
        HRESULT expected;
    } cases[] = {
        {310, 20, S_OK}, {345, 2, E_FAIL}, {360, 40, S_OK}, {950, 50, S_OK}, {990, 20, S_FALSE},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.position);
        std::vector<BYTE> got(static_cast<size_t>(c.count));
        ASSERT_EQ(ahead.ReadAt(c.position, c.count, got.data()), c.expected);
        if (c.expected != S_OK) continue;
        EXPECT_EQ(got, std::vector<BYTE>(image.Bytes().begin() + c.position,
                                         image.Bytes().begin() + c.position + c.count));
    }
}

// No more than the budget is asked of the plan ahead of the read in progress (one range
// more when a single range is larger), however long the plan.
TEST_P(SampleLookAheadTest, ReadsNoFurtherAheadThanItsBudget) {
    LoggingReader image(Pattern(5000));
    std::vector<Demux::ImageRange> ranges;
    for (LONG i = 0; i < 20; ++i) ranges.push_back({i * 100, 100});
    ranges.push_back({2000, 1000});  // larger than the budget
    ranges.push_back({3000, 100});
    size_t handed = 0;
    Demux::SampleLookAhead ahead(image, Workers(), PlanOf(ranges, &handed), 300, kAnySize);
    EXPECT_LE(handed, 4u);  // three ranges and the one that did not fit
    BYTE got[10];
    for (size_t i = 0; i < ranges.size(); ++i) {
        SCOPED_TRACE(i);
        ASSERT_EQ(ahead.ReadAt(ranges[i].offset, 10, got), S_OK);
        EXPECT_EQ(got[0], image.Bytes()[static_cast<size_t>(ranges[i].offset)]);
        EXPECT_LE(handed, i + 5);
        EXPECT_FALSE(image.WasAskedFor(ranges[i].offset, 10));  // came from a range read ahead
    }
}

// Without workers a read that takes a whole range is read straight into the caller's
// buffer (no copy), and a range read in parts is read once and served from then on.
TEST(SampleLookAheadOneThread, AWholeRangeIsReadStraightIntoTheCallersBuffer) {
    LoggingReader image(Pattern(1000));
    size_t handed = 0;
    Demux::SampleLookAhead ahead(image, nullptr, PlanOf({{0, 100}, {100, 50}}, &handed));
    std::vector<BYTE> got(100);
    ASSERT_EQ(ahead.ReadAt(0, 100, got.data()), S_OK);
    EXPECT_EQ(got, std::vector<BYTE>(image.Bytes().begin(), image.Bytes().begin() + 100));
    ASSERT_EQ(ahead.ReadAt(100, 20, got.data()), S_OK);
    ASSERT_EQ(ahead.ReadAt(120, 30, got.data() + 20), S_OK);
    EXPECT_EQ(std::vector<BYTE>(got.begin(), got.begin() + 50),
              std::vector<BYTE>(image.Bytes().begin() + 100, image.Bytes().begin() + 150));
    const std::vector<Demux::ImageRange> expected = {{0, 100}, {100, 50}};
    ASSERT_EQ(image.log.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(image.log[i].offset, expected[i].offset);
        EXPECT_EQ(image.log[i].length, expected[i].length);
    }
}

INSTANTIATE_TEST_SUITE_P(WithAndWithoutWorkers, SampleLookAheadTest, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "Workers" : "OneThread"; });

// An image whose reads wait at a gate; it notes a read that runs after the look-ahead it
// read for is gone.
class GatedReader : public MemoryAtomReader {
  public:
    using MemoryAtomReader::MemoryAtomReader;
    HRESULT ReadAt(LONGLONG position, LONG count, BYTE* destination) override {
        std::unique_lock<std::mutex> hold(lock);
        if (gone) lateReads = true;
        ++waiting;
        changed.notify_all();
        changed.wait(hold, [&] { return open; });
        --waiting;
        const HRESULT hr = MemoryAtomReader::ReadAt(position, count, destination);
        if (gone) lateReads = true;
        return hr;
    }

    std::mutex lock;
    std::condition_variable changed;
    int waiting = 0;  // guarded by lock, as are the flags
    bool open = false;
    bool gone = false;
    bool lateReads = false;
};

// A delivery thread that stops while the workers read ahead for it waits for those reads
// (they write into its buffers) and drops the ones no worker has begun; no read runs on
// after it is gone.
TEST(SampleLookAheadStop, EndingWaitsForTheReadsInProgressAndDropsTheRest) {
    GatedReader image(Pattern(4000));
    SpanWorkers workers(3);  // two workers
    std::vector<Demux::ImageRange> ranges;
    for (LONG i = 0; i < 8; ++i) ranges.push_back({i * 400, 400});
    size_t handed = 0;
    auto ahead = std::make_unique<Demux::SampleLookAhead>(image, &workers, PlanOf(ranges, &handed),
                                                          kBudget, kAnySize);
    {
        std::unique_lock<std::mutex> hold(image.lock);
        image.changed.wait(hold, [&] { return image.waiting == 2; });
    }
    auto ended = std::async(std::launch::async, [&] {
        ahead.reset();
        std::lock_guard<std::mutex> hold(image.lock);
        image.gone = true;
    });
    // Bounded only so that a fault shows as a failure rather than a hang.
    EXPECT_EQ(ended.wait_for(std::chrono::milliseconds(100)), std::future_status::timeout);
    {
        std::lock_guard<std::mutex> hold(image.lock);
        image.open = true;
        image.changed.notify_all();
    }
    ended.get();
    {
        std::lock_guard<std::mutex> hold(image.lock);
        EXPECT_FALSE(image.lateReads);
        image.gone = false;
    }
    // Reading ahead for a new run on the same workers works as before.
    size_t handedAgain = 0;
    Demux::SampleLookAhead again(image, &workers, PlanOf({{0, 400}}, &handedAgain), kBudget,
                                 kAnySize);
    BYTE got[4];
    EXPECT_EQ(again.ReadAt(10, 4, got), S_OK);
    EXPECT_EQ(got[3], image.Bytes()[13]);
}

}  // namespace
