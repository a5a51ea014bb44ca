// The sample tables answer every lookup, in any order, exactly as a plain walk of the boxes
// from their first entry does: the cursors and checkpoints change the cost, not the answer.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include "demux/reference_time.h"
#include "demux/sample_locator.h"
#include "demux/sample_time_index.h"
#include "demux/sync_sample_index.h"
#include "stbl_fixture.h"

namespace {

using movie_image::Track;

// Walks of the tables from their first entry at every lookup.
struct Model {
    const Track& t;
    LONG timescale;
    LONGLONG startOffset;

    LONGLONG Size(LONG i) const { return t.constantSize != 0 ? t.constantSize : t.sizes[i]; }

    LONGLONG Offset(LONG i) const {
        LONGLONG first = 0, perChunk = 1, base = 0;
        for (size_t k = 0; k < t.stsc.size(); ++k) {
            first = t.stsc[k][0] - 1;
            perChunk = t.stsc[k][1];
            if (k + 1 == t.stsc.size()) break;
            LONGLONG next = base + (LONGLONG{t.stsc[k + 1][0]} - 1 - first) * perChunk;
            if (next > i) break;
            base = next;
        }
        LONGLONG chunk = first + (i - base) / perChunk;
        LONGLONG within = (i - base) % perChunk;
        if (chunk >= static_cast<LONGLONG>(t.chunks.size())) return 0;
        LONGLONG offset = static_cast<LONGLONG>(t.chunks[chunk]);
        for (LONG s = static_cast<LONG>(i - within); s < i; ++s) offset += Size(s);
        return offset;
    }

    LONG PrecedingSync(LONG i) const {
        if (!t.stss || t.stss->empty()) return i;
        LONG answer = 0;
        for (DWORD e : *t.stss) {
            if (static_cast<LONG>(e) - 1 > i) break;
            answer = static_cast<LONG>(e) - 1;
        }
        return answer;
    }
    LONG NextSync(LONG i) const {
        if (!t.stss || t.stss->empty()) return i + 1;
        for (DWORD e : *t.stss) {
            if (static_cast<LONG>(e) - 1 > i) return static_cast<LONG>(e) - 1;
        }
        return 0;
    }

    LONGLONG Delta(size_t k) const {
        return Demux::ToReferenceTime(static_cast<LONG>(t.stts[k].second), timescale);
    }
    LONGLONG CompositionOffset(LONGLONG i) const {
        if (!t.ctts) return 0;
        LONGLONG sum = 0;
        for (auto [n, v] : *t.ctts) {
            sum += n;
            if (i < sum) return Demux::ToReferenceTime(static_cast<LONG>(v), timescale);
        }
        return 0;
    }
    LONGLONG Duration(LONG i) const {
        LONGLONG first = 0;
        for (size_t k = 0; k < t.stts.size(); ++k) {
            if (i < first + t.stts[k].first) return Delta(k);
            first += t.stts[k].first;
        }
        return 0;
    }
    LONGLONG Time(LONG i) const {
        LONGLONG first = 0, time = startOffset;
        for (size_t k = 0; k < t.stts.size(); ++k) {
            if (i < first + t.stts[k].first)
                return time + (i - first) * Delta(k) + CompositionOffset(i);
            first += t.stts[k].first;
            time += t.stts[k].first * Delta(k);
        }
        return 0;
    }
    LONG ForTime(LONGLONG time, LONG samples) const {
        if (time < startOffset) return 0;
        LONGLONG first = 0, start = startOffset;
        for (size_t k = 0; k < t.stts.size(); ++k) {
            LONGLONG d = std::max<LONGLONG>(Delta(k), 1);
            LONGLONG n = t.stts[k].first;
            LONGLONG end = start + n * d;
            if (time < end + CompositionOffset(first + n)) {
                LONGLONG s = first + (time - start) / d;
                return s >= 0 && s < samples ? static_cast<LONG>(s) : 0;
            }
            first += n;
            start = end;
        }
        return 0;
    }
};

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
    DWORD chunk = static_cast<DWORD>(uniform(1, 3));
    for (LONG runs = uniform(0, 300); runs > 0; --runs) {
        t.stsc.push_back({chunk, static_cast<DWORD>(uniform(1, 40)), 1});
        chunk += static_cast<DWORD>(uniform(1, 5));
    }
    t.chunks.clear();
    ULONGLONG offset = 1000;
    for (LONG c = uniform(0, 3000); c > 0; --c)
        t.chunks.push_back(offset += static_cast<ULONGLONG>(uniform(0, 90000)));
    t.stts.clear();
    for (LONG runs = uniform(1, 200); runs > 0; --runs) {
        t.stts.push_back(
            {static_cast<DWORD>(uniform(0, 40)), static_cast<DWORD>(uniform(0, 5000))});
    }
    if (uniform(0, 1) == 1) {
        t.ctts = movie_image::Runs{};
        for (LONG runs = uniform(0, 2000); runs > 0; --runs) {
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
    std::mt19937 rng(20261222);
    for (int round = 0; round < 40; ++round) {
        Track t = RandomTrack(rng);
        LONG timescale = std::vector<LONG>{1000, 90000, 48000, 20000000}[round % 4];
        LONGLONG startOffset = round % 3 == 0 ? 0 : 123456;
        Model model{t, timescale, startOffset};
        StblFixture f(t);
        Demux::SampleLocator locator;
        Demux::SyncSampleIndex sync;
        Demux::SampleTimeIndex times;
        ASSERT_TRUE(locator.Open(f.Stbl()));
        LONG n = locator.SampleCount();
        ASSERT_TRUE(sync.Open(f.Stbl(), n));
        ASSERT_TRUE(times.Open(timescale, startOffset, f.Stbl(), n));

        std::vector<LONG> order(static_cast<size_t>(n));
        for (LONG i = 0; i < n; ++i) order[static_cast<size_t>(i)] = i;
        std::vector<LONG> shuffled = order;
        std::shuffle(shuffled.begin(), shuffled.end(), rng);
        std::vector<LONG> backwards(order.rbegin(), order.rend());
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
        LONGLONG end = times.EndTime() + 20000;
        for (int q = 0; q < 2000; ++q) {
            LONGLONG time = std::uniform_int_distribution<LONGLONG>(-1000, end)(rng);
            ASSERT_EQ(times.SampleForTime(time), model.ForTime(time, n))
                << round << " time " << time;
        }
    }
}

}  // namespace
