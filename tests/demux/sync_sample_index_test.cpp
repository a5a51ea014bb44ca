/*
 * Checks key frame lookup by building an stbl box from a list of stss entries, opening a
 * SyncSampleIndex on it and asking for the key frame at, before or after a sample. Open takes the
 * sample count apart from the box and must succeed before the queries. Entries count samples from
 * 1, queries and results from 0. The rejection tests compare the whole status text, so a reworded
 * message fails them.
 */
#include <gtest/gtest.h>

#include "demux/sync_sample_index.h"
#include "stbl_fixture.h"

namespace {

using movie_image::Track;

// Entries are the numbers as stored in the box, so {1, 31} marks samples 0 and 30.
Track WithSync(std::vector<DWORD> entries, DWORD samples = 40) {
    Track t;
    t.stss = std::move(entries);
    t.sampleCount = samples;
    return t;
}

TEST(SyncSampleIndex, FindsKeyFramesAroundASample) {
    StblFixture f(WithSync({1, 31}));
    Demux::SyncSampleIndex sync;
    ASSERT_TRUE(sync.Open(f.Stbl(), 40));
    // Backwards first, then forwards, so that the cursor has to move both ways.
    for (LONG i = 39; i >= 0; --i) EXPECT_EQ(sync.PrecedingSync(i), i < 30 ? 0 : 30) << i;
    for (LONG i = 0; i < 40; ++i) EXPECT_EQ(sync.PrecedingSync(i), i < 30 ? 0 : 30) << i;
    EXPECT_EQ(sync.NextSync(5), 30);
    // No key frame follows 30, and the answer is then 0, the same value as a hit on sample 0. For
    // -3 the 0 is a real hit, the first key frame after it.
    EXPECT_EQ(sync.NextSync(30), 0);
    EXPECT_EQ(sync.NextSync(-3), 0);
    for (LONG i = 0; i < 40; ++i) EXPECT_EQ(sync.IsSync(i), i == 0 || i == 30) << i;
}

TEST(SyncSampleIndex, FirstKeyFrameAfterTheSample) {
    StblFixture f(WithSync({5, 10}));
    Demux::SyncSampleIndex sync;
    ASSERT_TRUE(sync.Open(f.Stbl(), 40));
    // With no key frame at or before sample 2 the answer falls back to 0, though sample 0 is not a
    // key frame here.
    EXPECT_EQ(sync.PrecedingSync(2), 0);
    EXPECT_EQ(sync.NextSync(2), 4);
    EXPECT_EQ(sync.PrecedingSync(39), 9);
    // A track cut mid-GOP: delivery from its start begins with sample 0, no key frame.
    EXPECT_FALSE(sync.IsSync(0));
    EXPECT_TRUE(sync.IsSync(4));
    EXPECT_FALSE(sync.IsSync(5));
    EXPECT_FALSE(sync.IsSync(-1));
}

TEST(SyncSampleIndex, WithoutOrWithEmptyStssEverySampleIsKey) {
    for (bool empty : {false, true}) {
        Track t;
        if (empty) t.stss = std::vector<DWORD>{};
        StblFixture f(t);
        Demux::SyncSampleIndex sync;
        ASSERT_TRUE(sync.Open(f.Stbl(), 3));
        EXPECT_EQ(sync.PrecedingSync(2), 2);
        EXPECT_TRUE(sync.IsSync(0));
        EXPECT_TRUE(sync.IsSync(2));
        // When every sample is a key frame the next one is index + 1, here 3, which is not held
        // below the count of 3. For 0x7FFFFFFF that sum does not fit a LONG, and 0 is expected.
        EXPECT_EQ(sync.NextSync(2), 3);
        EXPECT_EQ(sync.NextSync(0x7FFFFFFF), 0);
    }
}

TEST(SyncSampleIndex, RejectsTablesItCannotSearch) {
    struct Case {
        Track track;
        const char* reason;
    };
    Track version = WithSync({1});
    version.stssVersion = 1;
    Track count = WithSync({1});
    count.stssCount = 2;
    // With 40 samples a number must lie in 1 to 40 and be greater than the one before it, so a
    // repeat fails like a step back.
    for (const Case& c : {Case{version, "stss version 1 is not defined"},
                          Case{count, "stss entry count 2 runs past the box"},
                          Case{WithSync({0, 5}), "stss sample number is 0"},
                          Case{WithSync({1, 41}), "stss sample number 41 is out of range"},
                          Case{WithSync({1, 10, 5}), "stss sample number 5 does not rise"},
                          Case{WithSync({1, 1}), "stss sample number 1 does not rise"}}) {
        StblFixture f(c.track);
        Demux::SyncSampleIndex sync;
        EXPECT_EQ(sync.Open(f.Stbl(), 40).Text(), c.reason);
    }
}

TEST(SyncSampleIndex, StssTooShortForItsCountRejects) {
    BoxBuilder b;
    b.Box("stbl", [](BoxBuilder& b) { b.FullBox("stss", 0, 0); });
    MemoryAtomReader reader(b.Bytes());
    const Demux::AtomPtr root = reader.Root();  // outlives the boxes held from it
    Demux::SyncSampleIndex sync;
    EXPECT_EQ(sync.Open(root->Child(0), 40).Text(), "stss ends before its entry count");
}

// An stss that the image ends inside cannot be held: it is refused, not read from.
TEST(SyncSampleIndex, StssTheImageEndsInsideRejects) {
    BoxBuilder b;
    b.Box("stbl",
          [](BoxBuilder& b) { b.FullBox("stss", 0, 0, [](BoxBuilder& b) { b.U32(1).U32(1); }); });
    std::vector<BYTE> image = b.Bytes();
    const auto length = static_cast<LONGLONG>(image.size());
    image.resize(image.size() - 4);  // the entry is cut off; the boxes still claim it
    MemoryAtomReader reader(image);
    // The root gets the uncut length, so by their headers the boxes still fit and only the bytes
    // are gone.
    Demux::Atom root(&reader, 0, length, 0, 0);
    Demux::SyncSampleIndex sync;
    EXPECT_EQ(sync.Open(root.Child(0), 40).Text(), "stss is missing");
}

}  // namespace
