// Cost per sample of every lookup the delivery thread makes (offset, size, key frame, time,
// duration), for synthetic H.264-like tracks of growing length: the indexed tables in
// delivery order and in random order, against a walk of the tables from their first entry at
// every lookup. Per-sample times of the indexed tables stay flat as tracks grow.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <memory>
#include <numeric>
#include <random>

#include "demux/sample_locator.h"
#include "demux/sample_time_index.h"
#include "demux/sync_sample_index.h"
#include "support/memory_atom_reader.h"
#include "support/movie_image.h"
#include "support/sample_table_walk.h"

namespace {

constexpr LONG kTimescale = 90000;

// ctts runs of one sample (offsets cycle through three values), a key frame every 30 samples,
// a chunk every 25 samples, sizes varying per sample.
movie_image::Track SyntheticTrack(DWORD samples) {
    movie_image::Track t;
    t.sampleCount = samples;
    t.sizes.resize(samples);
    for (DWORD i = 0; i < samples; ++i) t.sizes[i] = 1000 + (i * 7919) % 5000;
    t.stsc = {{1, 25, 1}};
    t.chunks.resize((samples + 24) / 25);
    for (size_t c = 0; c < t.chunks.size(); ++c) t.chunks[c] = 4096 + c * 25 * 6000;
    t.stts = {{samples, 3003}};
    t.ctts = movie_image::Runs{};
    const DWORD offsets[3] = {6006, 0, 3003};
    for (DWORD i = 0; i < samples; ++i) t.ctts->push_back({1, offsets[i % 3]});
    t.stss = std::vector<DWORD>{};
    for (DWORD s = 1; s <= samples; s += 30) t.stss->push_back(s);
    return t;
}

struct IndexedTrack {
    explicit IndexedTrack(const movie_image::Track& t)
        : reader([&] {
              BoxBuilder b;
              movie_image::WriteStbl(b, t);
              return b.Bytes();
          }()) {
        root = reader.Root();
        Demux::Atom* stbl = root->Child(0);
        bool ok = locator.Open(stbl) && sync.Open(stbl, locator.SampleCount()) &&
                  times.Open(kTimescale, {}, stbl, locator.SampleCount());
        if (!ok) std::abort();
    }
    MemoryAtomReader reader;
    Demux::AtomPtr root;
    Demux::SampleLocator locator;
    Demux::SyncSampleIndex sync;
    Demux::SampleTimeIndex times;
};

std::vector<LONG> Order(LONG samples, bool shuffled) {
    std::vector<LONG> order(static_cast<size_t>(samples));
    std::iota(order.begin(), order.end(), 0);
    if (shuffled) std::shuffle(order.begin(), order.end(), std::mt19937(7));
    return order;
}

void Indexed(benchmark::State& state, bool shuffled) {
    LONG samples = static_cast<LONG>(state.range(0));
    movie_image::Track t = SyntheticTrack(static_cast<DWORD>(samples));
    IndexedTrack track(t);
    std::vector<LONG> order = Order(samples, shuffled);
    for (auto _ : state) {
        LONGLONG sum = 0;
        for (LONG i : order) {
            sum += track.locator.SampleOffset(i) + track.locator.SampleSize(i) +
                   track.sync.PrecedingSync(i) + track.times.SampleTime(i) +
                   track.times.SampleDuration(i);
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * samples);
}

void Walk(benchmark::State& state) {
    LONG samples = static_cast<LONG>(state.range(0));
    movie_image::Track t = SyntheticTrack(static_cast<DWORD>(samples));
    SampleTableWalk walk{t, kTimescale, 0};
    for (auto _ : state) {
        LONGLONG sum = 0;
        for (LONG i = 0; i < samples; ++i) {
            sum += walk.Offset(i) + walk.Size(i) + walk.PrecedingSync(i) + walk.Time(i) +
                   walk.Duration(i);
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * samples);
}

void IndexedInOrder(benchmark::State& state) {
    Indexed(state, false);
}
void IndexedRandom(benchmark::State& state) {
    Indexed(state, true);
}

BENCHMARK(IndexedInOrder)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);
BENCHMARK(IndexedRandom)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);
BENCHMARK(Walk)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
