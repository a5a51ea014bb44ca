#include <gtest/gtest.h>

#include <functional>

#include "mp4base/box_payload.h"
#include "mp4writer/chunk_table.h"
#include "mp4writer/sample_size_table.h"
#include "mp4writer/sample_time_table.h"
#include "mp4writer/sync_sample_table.h"
#include "support/box_tree.h"
#include "support/memory_atom_writer.h"

using namespace Muxer;

namespace {

// The boxes a builder writes into an stbl, without the stbl header.
std::vector<BYTE> WrittenInto(const std::function<void(Mp4::Atom&)>& write) {
    MemoryAtomWriter root;
    Mp4::Atom stbl(&root, 0, Mp4::BoxType("stbl"));
    write(stbl);
    stbl.Close();
    EXPECT_EQ(stbl.Result(), S_OK);
    return std::vector<BYTE>(root.bytes.begin() + 8, root.bytes.end());
}

struct TableCase {
    const char* name;
    std::function<void(Mp4::Atom&)> write;
    std::vector<BYTE> expected;
};

void ExpectCases(const std::vector<TableCase>& cases) {
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(WrittenInto(c.write), c.expected);
    }
}

}  // namespace

TEST(SampleSizeTable, UniformThenExplicitLayouts) {
    ExpectCases({
        {"uniform sizes need no list",
         [](Mp4::Atom& stbl) {
             SampleSizeTable t;
             for (int i = 0; i < 3; ++i) t.Add(100);
             return t.Write(stbl);
         },
         {0, 0, 0, 20,  's', 't', 's', 'z',  //
          0, 0, 0, 0,                        // version, flags
          0, 0, 0, 100,                      // sample size: all 100
          0, 0, 0, 3}},                      // sample count
        {"one differing size writes the earlier equal ones first",
         [](Mp4::Atom& stbl) {
             SampleSizeTable t;
             t.Add(100);
             t.Add(100);
             t.Add(7);
             return t.Write(stbl);
         },
         {0, 0, 0, 32,  's', 't', 's', 'z',  //
          0, 0, 0, 0,                        // version, flags
          0, 0, 0, 0,                        // sample size 0: see the list
          0, 0, 0, 3,                        // sample count
          0, 0, 0, 100, 0,   0,   0,   100, 0, 0, 0, 7}},
        {"no samples",
         [](Mp4::Atom& stbl) { return SampleSizeTable().Write(stbl); },
         {0, 0, 0, 20, 's', 't', 's', 'z', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
        {"units of raw sound stay one common size",
         [](Mp4::Atom& stbl) {
             SampleSizeTable t;
             t.AddUnits(11025);
             t.AddUnits(2950);
             return t.Write(stbl);
         },
         {0, 0, 0,    20,  's', 't', 's', 'z',  //
          0, 0, 0,    0,                        // version, flags
          0, 0, 0,    1,                        // sample size 1
          0, 0, 0x36, 0x97}},                   // 13975 samples
    });
}

TEST(SampleTimeTable, DecodingTimeLayouts) {
    ExpectCases({
        {"steady 25 fps at 90 kHz is one run; the last delta comes from its stop",
         [](Mp4::Atom& stbl) {
             SampleTimeTable t;
             for (int i = 0; i < 12; ++i) t.Add(i * 400000LL, i * 400000LL + 400000);
             return t.Write(stbl);
         },
         {0, 0, 0, 24, 's', 't', 't',  's',     //
          0, 0, 0, 0,                           // version, flags
          0, 0, 0, 1,                           // entry count
          0, 0, 0, 12, 0,   0,   0x0E, 0x10}},  // 12 samples of 3600
        {"fewer than eleven samples are analysed at write; 100-ns times round to the nearest unit",
         [](Mp4::Atom& stbl) {
             SampleTimeTable t;
             t.Add(0, 333333);
             t.Add(333333, 666666);
             t.Add(666666, 1000000);
             return t.Write(stbl);
         },
         {0, 0, 0, 24, 's', 't', 't',  's',     //
          0, 0, 0, 0,                           // version, flags
          0, 0, 0, 1,                           // entry count
          0, 0, 0, 3,  0,   0,   0x0B, 0xB8}},  // 3 × 3000: 333333 is 2999.997 units
        {"equal starts give 0; without stop times the last lasts the mean step",
         [](Mp4::Atom& stbl) {
             SampleTimeTable t;
             t.Add(0, 0);
             t.Add(400000, 400000);
             t.Add(400000, 400000);  // same start as the one before
             return t.Write(stbl);
         },
         {0, 0, 0, 40, 's', 't', 't',  's',     //
          0, 0, 0, 0,                           // version, flags
          0, 0, 0, 3,                           // entry count
          0, 0, 0, 1,  0,   0,   0x0E, 0x10,    // 3600
          0, 0, 0, 1,  0,   0,   0,    0,       // the next starts at the same time
          0, 0, 0, 1,  0,   0,   0x07, 0x08}},  // 400000 / 2 after the last start: 1800
        {"no samples: no box", [](Mp4::Atom& stbl) { return SampleTimeTable().Write(stbl); }, {}},
    });
}

// Decoding times are the presentation times in ascending order: each picture is shown
// when it was stamped, whatever the frame rate, the depth of the B-picture pyramid, or how
// late the first B-picture comes, and stts adds up to the span of the track.
TEST(SampleTimeTable, ReorderedStreamsDecodeAtTheirSortedPresentationTimes) {
    struct Case {
        const char* name;
        REFERENCE_TIME frame;
        std::vector<REFERENCE_TIME> order;  // presentation frame numbers in decoding order
        REFERENCE_TIME span;                // each sample's stop - start
        std::vector<DWORD> stts, ctts;      // (count, value) pairs
    };
    const Case cases[] = {
        {"I P B B at 25 fps",
         400000,
         {0, 3, 1, 2},
         400000,
         {4, 3600},
         {1, 0, 1, 7200, 2, static_cast<DWORD>(-3600)}},
        {"pyramid at 120 fps without stop times",
         83333,
         {0, 4, 2, 1, 3, 8, 6, 5, 7},
         0,
         {9, 750},
         {1, 0, 1, 2250, 1, 0, 1, static_cast<DWORD>(-1500), 1, static_cast<DWORD>(-750), 1, 2250,
          1, 0, 1, static_cast<DWORD>(-1500), 1, static_cast<DWORD>(-750)}},
        {"first B-pictures after the tenth sample",
         400000,
         {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 14, 12, 13},
         400000,
         {15, 3600},
         {12, 0, 1, 7200, 2, static_cast<DWORD>(-3600)}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SampleTimeTable t;
        for (REFERENCE_TIME f : c.order) t.Add(f * c.frame, f * c.frame + c.span);
        const std::vector<BYTE> boxes = WrittenInto([&](Mp4::Atom& stbl) { return t.Write(stbl); });
        ASSERT_GE(boxes.size(), 16u);
        const size_t sttsSize = ReadU32(boxes, 0);
        ASSERT_EQ(ReadU32(boxes, 12), c.stts.size() / 2);
        std::vector<DWORD> stts;
        for (size_t at = 16; at < sttsSize; at += 4) stts.push_back(ReadU32(boxes, at));
        EXPECT_EQ(stts, c.stts);
        ASSERT_EQ(std::string(boxes.begin() + sttsSize + 4, boxes.begin() + sttsSize + 8), "ctts");
        EXPECT_EQ(ReadU32(boxes, sttsSize + 8), 0x01000000u) << "version 1: negative offsets";
        std::vector<DWORD> ctts;
        for (size_t at = sttsSize + 16; at < boxes.size(); at += 4)
            ctts.push_back(ReadU32(boxes, at));
        EXPECT_EQ(ctts, c.ctts);
        // The track ends with the picture shown last.
        const REFERENCE_TIME last = *std::max_element(c.order.begin(), c.order.end());
        EXPECT_EQ(t.EndTime(), (last + 1) * c.frame);
    }
}

TEST(SampleTimeTable, EditListForALateTrack) {
    ExpectCases({
        {"first start 1 s, end 5 s: empty edit, then the media",
         [](Mp4::Atom& trak) {
             SampleTimeTable t;
             t.Add(10000000, 30000000);
             t.Add(30000000, 50000000);
             return t.WriteEditList(trak, 90000);
         },
         {0,    0,    0,    48,   'e', 'd', 't', 's',  //
          0,    0,    0,    40,   'e', 'l', 's', 't',  //
          0,    0,    0,    0,                         // version, flags
          0,    0,    0,    2,                         // entry count
          0,    1,    0x5F, 0x90,                      // segment 90000: the delay
          0xFF, 0xFF, 0xFF, 0xFF,                      // media time −1: empty edit
          0,    1,    0,    0,                         // rate 1.0
          0,    5,    0x7E, 0x40,                      // segment 360000: end − first start
          0,    0,    0,    0,                         // media time 0
          0,    1,    0,    0}},                       // rate 1.0
        {"an open GOP cut: the picture before the first sync sample is skipped to",
         [](Mp4::Atom& trak) {
             SampleTimeTable t;
             t.Add(800000, 1200000, true);  // the key picture, shown at 0.08 s
             t.Add(400000, 800000, false);  // a leading picture whose reference was cut
             t.Add(1200000, 1600000, false);
             t.Shift(t.FirstStart());  // the movie starts with the key picture
             return t.WriteEditList(trak, 90000);
         },
         {0, 0, 0,    36,   'e', 'd', 't', 's',  //
          0, 0, 0,    28,   'e', 'l', 's', 't',  //
          0, 0, 0,    0,                         // version, flags
          0, 0, 0,    1,                         // entry count
          0, 0, 0x1C, 0x20,                      // segment 7200: the two pictures shown
          0, 0, 0x0E, 0x10,                      // media time 3600: after the leading one
          0, 1, 0,    0}},                       // rate 1.0
        {"track at the movie start: no edit list",
         [](Mp4::Atom& trak) {
             SampleTimeTable t;
             t.Add(0, 400000);
             return t.WriteEditList(trak, 90000);
         },
         {}},
    });
}

TEST(SampleTimeTable, ShortTrackShiftedBeforeItsAnalysisStaysConsistent) {
    // Three samples from 2 s, shifted by a movie start of 2 s: the held-back stamps move with
    // the rest, so the first start is 0 (no edit) and the decoding times start at 0.
    SampleTimeTable t;
    for (int i = 0; i < 3; ++i) t.Add(20000000 + i * 400000LL, 20000000 + i * 400000LL + 400000);
    t.Shift(20000000);
    EXPECT_EQ(t.FirstStart(), 0);
    EXPECT_EQ(t.EndTime(), 1200000);
    EXPECT_EQ(WrittenInto([&](Mp4::Atom& trak) { return t.WriteEditList(trak, 90000); }),
              std::vector<BYTE>{});
    const std::vector<BYTE> stts = WrittenInto([&](Mp4::Atom& stbl) { return t.Write(stbl); });
    EXPECT_EQ(ReadU32(stts, 12), 1u);     // one entry
    EXPECT_EQ(ReadU32(stts, 16), 3u);     // of three samples
    EXPECT_EQ(ReadU32(stts, 20), 3600u);  // of 3600
}

TEST(SampleTimeTable, RawSoundUnitsEndAfterTheirFrameCount) {
    SampleTimeTable t;
    t.SetTimescale(44100);
    t.SetFirstStart(10000000);  // sound starting at 1 s
    t.AddUnits(44100);
    t.AddUnits(22050);
    EXPECT_EQ(t.SampleCount(), 66150);
    EXPECT_EQ(t.EndTime(), 10000000 + 15000000);  // 1.5 s of sound after its start
    const std::vector<BYTE> stts = WrittenInto([&](Mp4::Atom& stbl) { return t.Write(stbl); });
    const std::vector<BYTE> expected = {0, 0, 0,    24,   's', 't', 't', 's',  //
                                        0, 0, 0,    0,                         // version, flags
                                        0, 0, 0,    1,                         // entry count
                                        0, 1, 0x02, 0x66, 0,   0,   0,   1};   // 66150 × 1
    EXPECT_EQ(stts, expected);
}

TEST(SyncSampleTable, Layouts) {
    auto syncs = [](std::vector<bool> flags) {
        return [flags](Mp4::Atom& stbl) {
            SyncSampleTable t;
            for (bool f : flags) t.Add(f);
            return t.Write(stbl);
        };
    };
    ExpectCases({
        {"all sync: no box", syncs({true, true, true}), {}},
        {"first non-sync, second sync", syncs({false, true}), {0,   0, 0, 20, 's', 't', 's',
                                                               's', 0, 0, 0,  0,  // version, flags
                                                               0,   0, 0, 1,      // entry count
                                                               0,   0, 0, 2}},    // sample 2
        {"sync samples before the first non-sync one are listed",
         syncs({true, true, false, true}),
         {0, 0, 0, 28, 's', 't', 's', 's', 0, 0, 0, 0,  // version, flags
          0, 0, 0, 3,                                   // entry count
          0, 0, 0, 1,  0,   0,   0,   2,   0, 0, 0, 4}},
    });
}

TEST(ChunkTable, Layouts) {
    ExpectCases({
        {"stsc runs of equal chunk sizes",
         [](Mp4::Atom& stbl) {
             ChunkTable t;
             t.AddChunk(100, 5);
             t.AddChunk(200, 5);
             t.AddChunk(300, 3);
             return t.WriteSampleToChunk(stbl);
         },
         {0, 0, 0, 40, 's', 't', 's', 'c', 0, 0, 0, 0,    // version, flags
          0, 0, 0, 2,                                     // entry count
          0, 0, 0, 1,  0,   0,   0,   5,   0, 0, 0, 1,    // from chunk 1: 5 samples, entry 1
          0, 0, 0, 3,  0,   0,   0,   3,   0, 0, 0, 1}},  // from chunk 3: 3 samples
        {"offsets below 2 GiB: stco",
         [](Mp4::Atom& stbl) {
             ChunkTable t;
             t.AddChunk(0x30, 1);
             t.AddChunk(0x7FFFFFFF, 1);
             return t.WriteChunkOffsets(stbl);
         },
         {0, 0, 0, 24,   's',  't',  'c',  'o', 0, 0, 0, 0,  // version, flags
          0, 0, 0, 2,                                        // entry count
          0, 0, 0, 0x30, 0x7F, 0xFF, 0xFF, 0xFF}},
        {"one chunk at 2 GiB: co64 with every offset in chunk order",
         [](Mp4::Atom& stbl) {
             ChunkTable t;
             t.AddChunk(0x30, 1);
             t.AddChunk(0x80000000LL, 1);
             t.AddChunk(0x1234567890LL, 1);
             return t.WriteChunkOffsets(stbl);
         },
         {0, 0, 0, 40,   'c',  'o',  '6',  '4',  0, 0, 0, 0,  // version, flags
          0, 0, 0, 3,                                         // entry count
          0, 0, 0, 0,    0,    0,    0,    0x30,              // widened 32-bit offset
          0, 0, 0, 0,    0x80, 0,    0,    0,                 // 2 GiB
          0, 0, 0, 0x12, 0x34, 0x56, 0x78, 0x90}},
        {"no chunks: stsc without entries, no offsets box",
         [](Mp4::Atom& stbl) {
             ChunkTable t;
             t.WriteSampleToChunk(stbl);
             t.WriteChunkOffsets(stbl);
         },
         {0, 0, 0, 16, 's', 't', 's', 'c', 0, 0, 0, 0, 0, 0, 0, 0}},
    });
}

TEST(BlockTable, ValuesCrossBlocksInOrderAndTheBoxKeepsAFailure) {
    for (size_t width : {size_t{4}, size_t{8}}) {
        SCOPED_TRACE(width);
        BlockTable t(width);
        const size_t perBlock = BlockTable::kBlockBytes / width;
        for (size_t i = 0; i < perBlock + 2; ++i) t.Append(0x0102030405060708ULL + i);
        EXPECT_EQ(t.Count(), perBlock + 2);
        EXPECT_EQ(t.At(perBlock + 1),
                  (0x0102030405060708ULL + perBlock + 1) & (width == 4 ? 0xFFFFFFFF : ~0ULL));

        MemoryAtomWriter root;
        Mp4::Atom box(&root, 0, Mp4::BoxType("test"));
        t.Write(box);
        EXPECT_EQ(box.Result(), S_OK);
        ASSERT_EQ(root.bytes.size(), 8 + (perBlock + 2) * width);
        // The first value of the second block follows the last of the first.
        const size_t at = 8 + perBlock * width;
        const ULONGLONG value = width == 4 ? ReadU32(root.bytes, at) : ReadU64(root.bytes, at);
        EXPECT_EQ(value, (0x0102030405060708ULL + perBlock) & (width == 4 ? 0xFFFFFFFF : ~0ULL));

        // A failure in the first block is kept while the rest is still laid out.
        MemoryAtomWriter failing;
        failing.FailFrom(8 + 16, STG_E_MEDIUMFULL);
        Mp4::Atom failed(&failing, 0, Mp4::BoxType("test"));
        t.Write(failed);
        EXPECT_EQ(failed.Result(), STG_E_MEDIUMFULL);
        EXPECT_EQ(failing.Length(), static_cast<LONGLONG>(8 + (perBlock + 2) * width));
    }
}
