/*
 * Checks how a sample index becomes a file position, a size and a chunk boundary from the tables
 * of an stbl box. The accepting tests shape a Track, have StblFixture turn it into a box, open a
 * locator on that and compare its answers with sums worked out by hand. The rejecting tests damage
 * or leave out a box and compare the whole refusal text, so rewording a message in the parser
 * breaks them. Sample indexes count from 0, chunk numbers in stsc from 1.
 */
#include <gtest/gtest.h>

#include "demux/sample_locator.h"
#include "stbl_fixture.h"

namespace {

using movie_image::Track;

TEST(SampleLocator, SumsSizesWithinAChunk) {
    Track t;  // sizes 10, 20, 30, one chunk of 3
    t.chunks = {1000};
    StblFixture f(t);
    Demux::SampleLocator locator;
    ASSERT_TRUE(locator.Open(f.Stbl()));
    EXPECT_EQ(locator.SampleCount(), 3);
    EXPECT_EQ(locator.LargestSize(), 30);
    const LONGLONG expected[] = {1000, 1010, 1030};
    // Steps back from 2 to 0 and asks for 2 twice, so an answer may not depend on the lookup
    // before it. Sample 2 lies after samples 0 and 1: 1000 + 10 + 20 = 1030.
    for (LONG i : {2, 0, 1, 2}) EXPECT_EQ(locator.SampleOffset(i), expected[i]) << i;
    EXPECT_EQ(locator.SampleSize(1), 20);
    // Index 3 is one past the end: size and offset both answer 0 instead of failing, and so does
    // the offset of a negative index.
    EXPECT_EQ(locator.SampleSize(3), 0);
    EXPECT_EQ(locator.SampleOffset(3), 0);
    EXPECT_EQ(locator.SampleOffset(-1), 0);
}

TEST(SampleLocator, RunsMapSamplesToChunks) {
    Track t;
    t.sampleCount = 9;
    t.constantSize = 5;
    t.sizes = {};
    t.stsc = {{1, 3, 1}, {3, 1, 1}};  // chunks 1-2 hold 3 samples each, then one per chunk
    t.chunks = {100, 200, 300, 400};
    StblFixture f(t);
    Demux::SampleLocator locator;
    ASSERT_TRUE(locator.Open(f.Stbl()));
    // Chunk 2 holds samples 3 to 5, so sample 4 is its second: 200 + 5. Sample 6 opens chunk 3,
    // where the second run begins.
    EXPECT_EQ(locator.SampleOffset(4), 205);
    EXPECT_EQ(locator.SampleOffset(6), 300);
    EXPECT_EQ(locator.SampleOffset(7), 400);
    // Sample 8 would be in a fifth chunk, which the table does not have: it is left out.
    EXPECT_EQ(locator.SampleCount(), 8);
    EXPECT_EQ(locator.SampleOffset(8), 0);
    EXPECT_EQ(locator.SampleSize(8), 0);
}

TEST(SampleLocator, ChunkEndIsOnePastTheLastSampleOfTheSamplesChunk) {
    Track t;
    t.sampleCount = 8;
    t.constantSize = 5;
    t.sizes = {};
    t.stsc = {{1, 3, 1}, {3, 1, 1}};  // chunks 1-2 hold 3 samples each, then one per chunk
    t.chunks = {100, 200, 300, 400};
    StblFixture f(t);
    Demux::SampleLocator locator;
    ASSERT_TRUE(locator.Open(f.Stbl()));
    EXPECT_EQ(locator.ConstantSize(), 5);
    // Samples 3 to 5 share chunk 2 and give 6; a chunk of one sample gives the index plus 1.
    // Indexes outside 0 to 7 give 0, which cannot be the end of a chunk that holds a sample. The
    // last case returns to chunk 1 after those.
    const struct {
        LONG sample;
        LONG end;
    } cases[] = {{0, 3}, {2, 3}, {3, 6}, {5, 6}, {6, 7}, {7, 8}, {8, 0}, {-1, 0}, {1, 3}};
    for (const auto& c : cases) EXPECT_EQ(locator.ChunkEnd(c.sample), c.end) << c.sample;
}

TEST(SampleLocator, WideOffsetsAndBlockSizes) {
    Track t;
    t.sampleCount = 4096;
    t.constantSize = 1;
    t.sizes = {};
    t.stsc = {{1, 1024, 1}};
    t.wideOffsets = true;
    // These offsets need more than 32 bits. They lie 0x1000 = 4096 bytes apart, which is 1024
    // samples of 4 bytes, so the chunks adjoin once the block size is 4.
    t.chunks = {0x100000000ULL, 0x100001000ULL, 0x100002000ULL, 0x100003000ULL};
    StblFixture f(t);
    Demux::SampleLocator locator;
    ASSERT_TRUE(locator.Open(f.Stbl()));
    EXPECT_EQ(locator.SampleOffset(1025), 0x100001001LL);
    // Sixteen-bit stereo stored as one-byte samples: each sample is one 4-byte frame.
    ASSERT_TRUE(locator.UseBlockSize(4));
    EXPECT_EQ(locator.SampleSize(7), 4);
    EXPECT_EQ(locator.LargestSize(), 4096);
    EXPECT_EQ(locator.SampleOffset(1025), 0x100001004LL);
    // 0x7FFFFFFF / 1000 is 2147483; times the 1024 samples of a chunk that makes 2199022592, more
    // than a LONG holds, so the size is refused.
    EXPECT_FALSE(locator.UseBlockSize(0x7FFFFFFF / 1000));
    EXPECT_FALSE(locator.UseBlockSize(0));
}

// One way to spoil a default Track, with the refusal it must bring. A plain function pointer is
// enough for mutate because the lambdas below capture nothing.
struct Broken {
    const char* name;
    void (*mutate)(Track&);
    const char* reason;
};
void PrintTo(const Broken& c, std::ostream* os) {
    *os << c.name;
}

class SampleLocatorRejects : public testing::TestWithParam<Broken> {};

TEST_P(SampleLocatorRejects, Table) {
    Track t;
    GetParam().mutate(t);
    StblFixture f(t);
    Demux::SampleLocator locator;
    EXPECT_EQ(locator.Open(f.Stbl()).Text(), GetParam().reason);
}

// Some counts aim at the arithmetic: 0x40000001 sizes of 4 bytes are 0x100000004 bytes, which cut
// to 32 bits is 4 and would seem to fit. Values with the top bit set show up as negative numbers
// in the messages.
INSTANTIATE_TEST_SUITE_P(
    Tables, SampleLocatorRejects,
    testing::Values(Broken{"StszVersion1", [](Track& t) { t.stszVersion = 1; },
                           "stsz version 1 is not defined"},
                    Broken{"MoreSamplesThanSizes", [](Track& t) { t.sampleCount = 4; },
                           "stsz sample count 4 runs past the box"},
                    Broken{"HugeSampleCount", [](Track& t) { t.sampleCount = 0x40000001; },
                           "stsz sample count 1073741825 runs past the box"},
                    Broken{"NegativeSampleCount", [](Track& t) { t.sampleCount = 0x80000000; },
                           "stsz sample count -2147483648 is negative"},
                    Broken{"SizeOverTwoGibibytes", [](Track& t) { t.sizes[1] = 0x80000000; },
                           "stsz sample size -2147483648 is negative"},
                    Broken{"NegativeConstantSize", [](Track& t) { t.constantSize = 0xFFFFFFFF; },
                           "stsz sample size -1 is negative"},
                    Broken{"StscCountPastItsBox", [](Track& t) { t.stscCount = 2; },
                           "stsc entry count 2 runs past the box"},
                    Broken{"StscHugeCount", [](Track& t) { t.stscCount = 0xFFFFFFFF; },
                           "stsc entry count -1 runs past the box"},
                    Broken{"ZeroSamplesPerChunk",
                           [](Track& t) {
                               t.stsc = {{1, 0, 1}};
                           },
                           "stsc samples per chunk is 0"},
                    Broken{"FirstChunkZero",
                           [](Track& t) {
                               t.stsc = {{0, 3, 1}};
                           },
                           "stsc first chunk is 0"},
                    Broken{"FirstChunksNotRising",
                           [](Track& t) {
                               // Both runs start at chunk 2, which leaves the first without any
                               // chunks; a run must start above the one before it.
                               t.stsc = {{2, 1, 1}, {2, 2, 1}};
                           },
                           "stsc first chunk 2 does not rise"},
                    Broken{"ChunkCountPastItsBox", [](Track& t) { t.chunkCount = 2; },
                           "stco entry count 2 runs past the box"},
                    Broken{"Co64PastRange",
                           [](Track& t) {
                               t.wideOffsets = true;
                               // 2^62 + 1 is still positive as a signed 64-bit number, so a check
                               // for negative offsets alone would let it through.
                               t.chunks = {0x4000000000000001ULL};
                           },
                           "co64 chunk offset 4611686018427387905 is out of range"}),
    [](const testing::TestParamInfo<Broken>& info) { return info.param.name; });

TEST(SampleLocator, MissingBoxesReject) {
    // Without stco the locator looks for co64: the refusal still names the usual box.
    for (const char* missing : {"stsz", "stsc", "stco"}) {
        BoxBuilder b;
        b.Box("stbl", [&](BoxBuilder& b) {
            if (std::string(missing) != "stsz")
                b.FullBox("stsz", 0, 0, [](BoxBuilder& b) { b.U32(4).U32(1); });
            if (std::string(missing) != "stsc")
                b.FullBox("stsc", 0, 0, [](BoxBuilder& b) { b.U32(0); });
            if (std::string(missing) != "stco")
                b.FullBox("stco", 0, 0, [](BoxBuilder& b) { b.U32(0); });
        });
        MemoryAtomReader reader(b.Bytes());
        auto root = reader.Root();
        Demux::SampleLocator locator;
        EXPECT_EQ(locator.Open(root->Child(0)).Text(), std::string(missing) + " is missing");
    }
    Demux::SampleLocator locator;
    EXPECT_EQ(locator.Open(nullptr).Text(), "stbl is missing");
}

TEST(SampleLocator, BoxesTooShortForTheirCountsReject) {
    // Each box keeps only its version and flags: the count that follows is not there.
    const struct {
        const char* shortBox;
        const char* reason;
    } cases[] = {{"stsz", "stsz ends before its sample count"},
                 {"stsc", "stsc ends before its entry count"},
                 {"stco", "stco ends before its entry count"}};
    for (const auto& c : cases) {
        const std::string shortBox = c.shortBox;
        BoxBuilder b;
        b.Box("stbl", [&](BoxBuilder& b) {
            b.FullBox("stsz", 0, 0, [&](BoxBuilder& b) {
                // Constant size first, then the sample count. The other two boxes keep their
                // counts, so only the short one can be refused for its length.
                if (shortBox != "stsz") b.U32(4).U32(1);
            });
            b.FullBox("stsc", 0, 0, [&](BoxBuilder& b) {
                if (shortBox != "stsc") b.U32(0);
            });
            b.FullBox("stco", 0, 0, [&](BoxBuilder& b) {
                if (shortBox != "stco") b.U32(0);
            });
        });
        MemoryAtomReader reader(b.Bytes());
        auto root = reader.Root();
        Demux::SampleLocator locator;
        EXPECT_EQ(locator.Open(root->Child(0)).Text(), c.reason);
    }
}

}  // namespace
