// The regression corpus of malformed sample tables and headers: one small image per class
// of damage, each with what playback must make of it. The damaged track is the first of
// two; the second is sound, so "left out" never means "file refused" unless it says so.
#include <gtest/gtest.h>

#include <chrono>

#include "demux/movie.h"
#include "support/memory_atom_reader.h"
#include "support/movie_image.h"
#include "support/playback_walk.h"

namespace {

using movie_image::AvcC;
using movie_image::AvcRecord;
using movie_image::SoundEntry;
using movie_image::Track;
using movie_image::VisualEntry;

// Three samples of length-prefixed NAL units (sizes 10, 20, 30), then filler.
std::vector<BYTE> MediaData() {
    std::vector<BYTE> data;
    for (DWORD size : {10, 20, 30}) {
        data.insert(data.end(), {0, 0, 0, static_cast<BYTE>(size - 4)});
        data.insert(data.end(), size - 4, 0x65);
    }
    data.resize(200, 0);
    return data;
}

movie_image::Movie SoundMovie() {
    Track video;
    video.entry =
        VisualEntry("avc1", 320, 240, 24, AvcC(AvcRecord(3, {0x67, 0x64, 0, 0x1F}, {0x68})));
    Track audio;
    audio.mediaTimescale = 48000;
    audio.stts = {{3, 1024}};
    audio.entry = SoundEntry("sowt", 2, 16, 48000);
    movie_image::Movie m;
    m.mediaData = MediaData();
    m.tracks = {video, audio};
    return m;
}

enum class Outcome { kLeftOut, kFileRefused, kPlays };

struct Damage {
    const char* name;
    void (*mutate)(movie_image::Movie&);
    Outcome outcome;
    // With kPlays: samples of the damaged track delivered and skipped.
    LONG delivered = 0;
    LONG skipped = 0;
};
void PrintTo(const Damage& c, std::ostream* os) {
    *os << c.name;
}

class DamagedTable : public testing::TestWithParam<Damage> {};

TEST_P(DamagedTable, PlaysAsExpected) {
    movie_image::Movie m = SoundMovie();
    GetParam().mutate(m);
    MemoryAtomReader reader(movie_image::Build(m));
    const auto began = std::chrono::steady_clock::now();
    Demux::Movie movie(reader.Root());
    const std::vector<TrackPlayback> played = PlayEverySample(movie);
    EXPECT_LT(std::chrono::steady_clock::now() - began, std::chrono::seconds(2));

    for (const TrackPlayback& track : played) EXPECT_EQ(track.outsideImage, 0);
    switch (GetParam().outcome) {
        case Outcome::kFileRefused:
            EXPECT_TRUE(movie.Tracks().empty());
            break;
        case Outcome::kLeftOut:
            ASSERT_EQ(movie.Tracks().size(), 1u);
            EXPECT_EQ(movie.Tracks()[0]->Index(), 1);
            EXPECT_EQ(played[0].delivered, 3);
            break;
        case Outcome::kPlays:
            ASSERT_EQ(movie.Tracks().size(), 2u);
            EXPECT_EQ(played[0].delivered, GetParam().delivered);
            EXPECT_EQ(played[0].skipped, GetParam().skipped);
            // Nothing of a damaged table may be read from in front of the media data.
            for (LONG i = 0; i < played[0].samples; ++i)
                EXPECT_GE(movie.Tracks()[0]->Locator().SampleOffset(i),
                          movie_image::kMediaDataStart)
                    << "sample " << i;
            break;
    }
}

Track& Video(movie_image::Movie& m) {
    return m.tracks[0];
}

INSTANTIATE_TEST_SUITE_P(
    Corpus, DamagedTable,
    testing::Values(
        // Entry count × entry size that wraps 32 bits to a few bytes.
        Damage{"StscEntriesWrap32Bits",
               [](movie_image::Movie& m) { Video(m).stscCount = 0x15555556; }, Outcome::kLeftOut},
        Damage{"SttsEntriesWrap32Bits",
               [](movie_image::Movie& m) { Video(m).sttsCount = 0x20000001; }, Outcome::kLeftOut},
        Damage{"CttsEntriesWrap32Bits",
               [](movie_image::Movie& m) {
                   Video(m).ctts = movie_image::Runs{{3, 0}};
                   Video(m).cttsCount = 0x20000001;
               },
               Outcome::kLeftOut},
        Damage{"StcoEntriesWrap32Bits",
               [](movie_image::Movie& m) { Video(m).chunkCount = 0x40000001; }, Outcome::kLeftOut},
        Damage{"Co64EntriesWrap32Bits",
               [](movie_image::Movie& m) {
                   Video(m).wideOffsets = true;
                   Video(m).chunkCount = 0x20000001;
               },
               Outcome::kLeftOut},
        Damage{"StssEntriesWrap32Bits",
               [](movie_image::Movie& m) {
                   Video(m).stss = std::vector<DWORD>{1};
                   Video(m).stssCount = 0x40000001;
               },
               Outcome::kLeftOut},
        // stsc first chunks that repeat or fall.
        Damage{"FirstChunkRepeated",
               [](movie_image::Movie& m) {
                   Video(m).stsc = {{1, 1, 1}, {1, 2, 1}};
               },
               Outcome::kLeftOut},
        Damage{"FirstChunkDecreasing",
               [](movie_image::Movie& m) {
                   Video(m).stsc = {{1, 1, 1}, {3, 1, 1}, {2, 1, 1}};
                   Video(m).chunks = {32, 42, 62};
               },
               Outcome::kLeftOut},
        // Samples per chunk far beyond the samples: the chunk holds them all.
        Damage{"SamplesPerChunkHuge",
               [](movie_image::Movie& m) {
                   Video(m).stsc = {{1, 0x7FFFFFFF, 1}};
               },
               Outcome::kPlays, 3, 0},
        Damage{"SamplesPerChunkAbove31Bits",
               [](movie_image::Movie& m) {
                   Video(m).stsc = {{1, 0xFFFFFFFF, 1}};
               },
               Outcome::kPlays, 3, 0},
        // Tables whose sample counts disagree: the track ends with the first table that
        // runs out.
        Damage{"ChunksHoldFewerSamplesThanStsz",
               [](movie_image::Movie& m) {
                   Video(m).stsc = {{1, 2, 1}};
               },
               Outcome::kPlays, 2, 0},
        Damage{"SttsTimesFewerSamplesThanStsz",
               [](movie_image::Movie& m) {
                   Video(m).stts = {{2, 3000}};
               },
               Outcome::kPlays, 2, 0},
        Damage{"LaterRunsStartPastTheChunks",
               [](movie_image::Movie& m) {
                   Video(m).stsc = {{1, 1, 1}, {5, 2, 1}};
               },
               Outcome::kPlays, 1, 0},
        Damage{"SyncSamplePastTheTimedSamples",
               [](movie_image::Movie& m) {
                   Video(m).stts = {{2, 3000}};
                   Video(m).stss = std::vector<DWORD>{1, 3};
               },
               Outcome::kLeftOut},
        Damage{"SttsTimesMoreSamplesThanStsz",
               [](movie_image::Movie& m) {
                   Video(m).stts = {{5, 3000}};
               },
               Outcome::kPlays, 3, 0},
        // Composition offset runs whose counts add up past 32 bits.
        Damage{"CttsCountsOverflow",
               [](movie_image::Movie& m) {
                   Video(m).ctts = movie_image::Runs{{0x7FFFFFFF, 0}, {0x7FFFFFFF, 3000}, {2, 0}};
               },
               Outcome::kPlays, 3, 0},
        Damage{"CttsCountNegative",
               [](movie_image::Movie& m) {
                   Video(m).ctts = movie_image::Runs{{0xFFFFFFFF, 0}, {0xFFFFFFFF, 0}};
               },
               Outcome::kLeftOut},
        // An empty edit of 2^31 − 1 seconds: out of the range of stream times.
        Damage{"EditListHuge",
               [](movie_image::Movie& m) {
                   m.timescale = 1;
                   Video(m).edits = {{0x7FFFFFFF, 0xFFFFFFFF}, {1000, 0}};
               },
               Outcome::kPlays, 3, 0},
        // The movie header's timescale in the 64-bit form, and 0.
        Damage{"MovieTimescaleZeroInVersion1",
               [](movie_image::Movie& m) {
                   m.mvhdVersion = 1;
                   m.timescale = 0;
               },
               Outcome::kFileRefused},
        Damage{"MediaTimescaleZeroInVersion1",
               [](movie_image::Movie& m) {
                   Video(m).mdhdVersion = 1;
                   Video(m).mediaTimescale = 0;
               },
               Outcome::kLeftOut}),
    [](const testing::TestParamInfo<Damage>& info) { return info.param.name; });

// moov holding a chain of 100000 boxes, each the only child of the one before, in front of
// a sound track: nothing descends the chain, so opening stays flat and quick.
TEST(DamagedTree, DeepNestingIsLeftOut) {
    constexpr size_t kDepth = 100000;
    BoxBuilder b;
    b.Box("ftyp", [](BoxBuilder& b) { b.Type("mp42").U32(0); });
    b.Box("mdat", [](BoxBuilder& b) { b.Bytes(MediaData()); });
    b.Box("moov", [](BoxBuilder& b) {
        b.FullBox("mvhd", 0, 0,
                  [](BoxBuilder& b) { b.U32(0).U32(0).U32(1000).U32(1000).Zeros(80); });
        for (size_t level = 0; level < kDepth; ++level)
            b.U32(static_cast<DWORD>(8 * (kDepth - level))).Type("trak");
        movie_image::WriteTrak(b, SoundMovie().tracks[1], 2);
    });
    MemoryAtomReader reader(b.Bytes());
    const auto began = std::chrono::steady_clock::now();
    Demux::Movie movie(reader.Root());
    ASSERT_EQ(movie.Tracks().size(), 1u);
    EXPECT_EQ(movie.Tracks()[0]->Index(), 1);
    EXPECT_EQ(PlayEverySample(movie)[0].delivered, 3);
    EXPECT_LT(std::chrono::steady_clock::now() - began, std::chrono::seconds(2));
}

}  // namespace
