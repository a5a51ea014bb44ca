// The sample tables answer every lookup, in any order, exactly as a plain walk of the boxes
// from their first entry does: the cursors and checkpoints change the cost, not the answer.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include "demux/sample_locator.h"
#include "demux/sample_time_index.h"
#include "demux/sync_sample_index.h"
#include "stbl_fixture.h"
#include "support/sample_table_walk.h"

namespace {

using movie_image::Track;

// Draws the length of each table independently, so the tables often disagree: the chunks may hold
// fewer samples than the size table lists, and the time runs may cover fewer or more. Order is
// still kept where the boxes need it: first chunks and sync samples strictly rise, and chunk
// offsets never fall.
Track RandomTrack(std::mt19937& rng) {
    auto uniform = [&](LONG low, LONG high) {
        return std::uniform_int_distribution<LONG>(low, high)(rng);
    };
    Track t;
    DWORD samples = static_cast<DWORD>(uniform(1, 3000));
    t.sampleCount = samples;
    t.sizes.clear();
    if (uniform(0, 3) == 0) {
        t.constantSize = static_cast<DWORD>(uniform(1, 500));
    } else {
        for (DWORD i = 0; i < samples; ++i) t.sizes.push_back(static_cast<DWORD>(uniform(0, 1000)));
    }
    t.stsc.clear();
    // The first run may start at chunk 2 or 3, which leaves the chunks before it without a run.
    // Later steps of at least 1 keep a first chunk from repeating.
    DWORD chunk = static_cast<DWORD>(uniform(1, 3));
    for (LONG runs = uniform(0, 300); runs > 0; --runs) {
        t.stsc.push_back({chunk, static_cast<DWORD>(uniform(1, 40)), 1});
        chunk += static_cast<DWORD>(uniform(1, 5));
    }
    t.chunks.clear();
    // A step of 0 repeats an offset. The largest possible one is 1000 + 3000 × 90000 = 270001000,
    // which still fits 32 bits.
    ULONGLONG offset = 1000;
    for (LONG c = uniform(0, 3000); c > 0; --c)
        t.chunks.push_back(offset += static_cast<ULONGLONG>(uniform(0, 90000)));
    t.stts.clear();
    for (LONG runs = uniform(1, 200); runs > 0; --runs) {
        // Runs of no samples and samples of no duration are both possible, so several samples can
        // start at the same time.
        t.stts.push_back(
            {static_cast<DWORD>(uniform(0, 40)), static_cast<DWORD>(uniform(0, 5000))});
    }
    if (uniform(0, 1) == 1) {
        t.ctts = movie_image::Runs{};
        for (LONG runs = uniform(0, 2000); runs > 0; --runs) {
            // A negative offset is stored as its 32-bit pattern: -9000 becomes 0xFFFFDCD8.
            t.ctts->push_back(
                {static_cast<DWORD>(uniform(0, 3)), static_cast<DWORD>(uniform(-9000, 9000))});
        }
    }
    if (uniform(0, 1) == 1) {
        t.stss = std::vector<DWORD>{};
        for (DWORD s = 1; s <= samples; s += static_cast<DWORD>(uniform(1, 60)))
            t.stss->push_back(s);
    }
    return t;
}

TEST(SampleIndexModel, EveryLookupInAnyOrderMatchesAWalkFromTheStart) {
    // The fixed seed lets a failing round be repeated with the same tables under the same standard
    // library.
    std::mt19937 rng(20261222);
    for (int round = 0; round < 40; ++round) {
        Track t = RandomTrack(rng);
        // At 20000000 ticks per second a tick is half a 100 ns unit, so different ticks can fall
        // on the same time.
        LONG timescale = std::vector<LONG>{1000, 90000, 48000, 20000000}[round % 4];
        LONGLONG startOffset = round % 3 == 0 ? 0 : 123456;
        // Its cycle of 5 against the 3 of the start offset tests each shift with and without the
        // other; both are zero in rounds 0, 15 and 30.
        LONGLONG mediaStart =
            round % 5 == 0 ? 0 : std::uniform_int_distribution<LONGLONG>(0, 20000)(rng);
        SampleTableWalk model{t, timescale, startOffset, mediaStart};
        StblFixture f(t);
        Demux::SampleLocator locator;
        Demux::SyncSampleIndex sync;
        Demux::SampleTimeIndex times;
        ASSERT_TRUE(locator.Open(f.Stbl()));
        LONG n = locator.SampleCount();
        // The locator leaves out samples past the chunks; stss numbers the stsz samples.
        ASSERT_TRUE(sync.Open(f.Stbl(), static_cast<LONG>(t.sampleCount)));
        ASSERT_TRUE(times.Open(timescale, {startOffset, mediaStart}, f.Stbl(), n));
        // Samples past stts have no time.
        const LONG timed = static_cast<LONG>(std::min<LONGLONG>(n, times.TimedSamples()));

        std::vector<LONG> order(static_cast<size_t>(n));
        for (LONG i = 0; i < n; ++i) order[static_cast<size_t>(i)] = i;
        std::vector<LONG> shuffled = order;
        std::shuffle(shuffled.begin(), shuffled.end(), rng);
        std::vector<LONG> backwards(order.rbegin(), order.rend());
        // The three sequences run on the same objects, so the state one leaves behind is where the
        // next begins: the shuffled lookups start after the last sample was read.
        for (const auto* sequence : {&order, &shuffled, &backwards}) {
            for (LONG i : *sequence) {
                ASSERT_EQ(locator.SampleOffset(i), model.Offset(i)) << round << " sample " << i;
                ASSERT_EQ(locator.SampleSize(i), model.Size(i)) << round << " sample " << i;
                ASSERT_EQ(sync.PrecedingSync(i), model.PrecedingSync(i))
                    << round << " sample " << i;
                ASSERT_EQ(sync.NextSync(i), model.NextSync(i)) << round << " sample " << i;
                ASSERT_EQ(times.SampleTime(i), model.Time(i)) << round << " sample " << i;
                ASSERT_EQ(times.SampleDuration(i), model.Duration(i)) << round << " sample " << i;
            }
        }
        std::vector<LONGLONG> at, ticks, durations;
        for (LONG i = 0; i < timed; ++i) {
            at.push_back(model.Time(i));
            ticks.push_back(model.PresentationTicks(i));
            durations.push_back(model.Duration(i));
        }
        const LONGLONG end = SampleTableWalk::End(at, durations, startOffset);
        ASSERT_EQ(times.EndTime(), end) << round;
        // Samples' own starts, the unit before them, and times anywhere.
        std::vector<LONGLONG> probes;
        // Without the check for an empty list, size() - 1 would wrap around and the index would be
        // drawn from a huge range.
        for (int q = 0; q < 400 && !at.empty(); ++q) {
            LONGLONG a = at[std::uniform_int_distribution<size_t>(0, at.size() - 1)(rng)];
            // One unit before a start lies outside that sample, which catches a comparison that is
            // off by one at the boundary.
            probes.insert(probes.end(), {a, a - 1});
        }
        for (int q = 0; q < 1000; ++q)
            probes.push_back(std::uniform_int_distribution<LONGLONG>(-1000, end + 20000)(rng));
        for (LONGLONG time : probes) {
            ASSERT_EQ(times.SampleForTime(time),
                      SampleTableWalk::ForTime(at, ticks, end, startOffset, time))
                << round << " time " << time;
            ASSERT_EQ(times.LastSampleBy(time), SampleTableWalk::LastBy(at, end, startOffset, time))
                << round << " time " << time;
        }
    }
}

}  // namespace
