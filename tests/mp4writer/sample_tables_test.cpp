#include <gtest/gtest.h>

#include <functional>

#include "mp4writer/box_payload.h"
#include "mp4writer/chunk_table.h"
#include "mp4writer/sample_size_table.h"
#include "mp4writer/sample_time_table.h"
#include "mp4writer/sync_sample_table.h"
#include "support/box_tree.h"
#include "support/memory_atom_writer.h"

using namespace Muxer;

namespace {

// The boxes a builder writes into an stbl, without the stbl header.
std::vector<BYTE> WrittenInto(const std::function<HRESULT(Atom&)>& write) {
    MemoryAtomWriter root;
    {
        Atom stbl(&root, 0, BoxType("stbl"));
        EXPECT_EQ(write(stbl), S_OK);
    }
    return std::vector<BYTE>(root.bytes.begin() + 8, root.bytes.end());
}

struct TableCase {
    const char* name;
    std::function<HRESULT(Atom&)> write;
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
         [](Atom& stbl) {
             SampleSizeTable t;
             for (int i = 0; i < 3; ++i) t.Add(100);
             return t.Write(stbl);
         },
         {0, 0, 0, 20,  's', 't', 's', 'z',  //
          0, 0, 0, 0,                        // version, flags
          0, 0, 0, 100,                      // sample size: all 100
          0, 0, 0, 3}},                      // sample count
        {"one differing size writes the earlier equal ones first",
         [](Atom& stbl) {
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
         [](Atom& stbl) { return SampleSizeTable().Write(stbl); },
         {0, 0, 0, 20, 's', 't', 's', 'z', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
        {"units of raw sound stay one common size",
         [](Atom& stbl) {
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
         [](Atom& stbl) {
             SampleTimeTable t;
             for (int i = 0; i < 12; ++i) t.Add(i * 400000LL, i * 400000LL + 400000);
             return t.Write(stbl);
         },
         {0, 0, 0, 24, 's', 't', 't',  's',     //
          0, 0, 0, 0,                           // version, flags
          0, 0, 0, 1,                           // entry count
          0, 0, 0, 12, 0,   0,   0x0E, 0x10}},  // 12 samples of 3600
        {"fewer than eleven samples are analysed at write; 100-ns times round to the nearest unit",
         [](Atom& stbl) {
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
        {"equal starts give 0; a start going back after the first ten gives 1",
         [](Atom& stbl) {
             SampleTimeTable t;
             for (int i = 0; i < 11; ++i) t.Add(i * 400000LL, i * 400000LL + 400000);
             t.Add(10 * 400000LL, 10 * 400000LL + 400000);  // same start as the eleventh
             t.Add(9 * 400000LL, 9 * 400000LL + 400000);    // back one frame
             return t.Write(stbl);
         },
         {0, 0, 0, 40, 's', 't', 't',  's',   //
          0, 0, 0, 0,                         // version, flags
          0, 0, 0, 3,                         // entry count
          0, 0, 0, 10, 0,   0,   0x0E, 0x10,  // samples 1-10: 3600
          0, 0, 0, 1,  0,   0,   0,    0,     // sample 11: the next starts at the same time
          0, 0, 0, 2,  0,   0,   0,    1}},   // 12: negative; 13: stop before its decoding
                                              // time. Both 1, and the last is still counted
        {"no samples: no box", [](Atom& stbl) { return SampleTimeTable().Write(stbl); }, {}},
    });
}

TEST(SampleTimeTable, ReorderedStreamsGetSynthesisedDecodingTimesAndOffsets) {
    // I P B B in decoding order at 25 fps: presentation 0, 3, 1, 2 frames. Either with their
    // own spans, or with spans of one unit (below a 70 fps frame), in which case the frame
    // duration found from the smallest gap above 142857 is used. Both give the same boxes.
    const std::vector<BYTE> expected = {
        0, 0, 0, 24, 's',  't',  't',  's',    //
        0, 0, 0, 0,                            // version, flags
        0, 0, 0, 1,                            // entry count
        0, 0, 0, 4,  0,    0,    0x0E, 0x10,   // 4 × 3600: one frame each from the first start
        0, 0, 0, 40, 'c',  't',  't',  's',    //
        0, 0, 0, 0,                            // version 0, flags
        0, 0, 0, 3,                            // entry count
        0, 0, 0, 1,  0,    0,    0,    0,      // I: shown as it decodes
        0, 0, 0, 1,  0,    0,    0x1C, 0x20,   // P: 10800 − 3600 = 7200
        0, 0, 0, 2,  0xFF, 0xFF, 0xF1, 0xF0};  // B, B: −3600, two's complement
    const REFERENCE_TIME frame = 400000;
    const REFERENCE_TIME order[4] = {0, 3, 1, 2};
    for (REFERENCE_TIME span : {frame, REFERENCE_TIME{1}}) {
        SCOPED_TRACE(span);
        EXPECT_EQ(WrittenInto([&](Atom& stbl) {
                      SampleTimeTable t;
                      t.SetFrameDuration(333333);
                      for (REFERENCE_TIME f : order) t.Add(f * frame, f * frame + span);
                      // The track ends with the picture shown last, not the one decoded last.
                      EXPECT_EQ(t.EndTime(), 3 * frame + span);
                      return t.Write(stbl);
                  }),
                  expected);
    }
}

TEST(SampleTimeTable, EditListForALateTrack) {
    ExpectCases({
        {"first start 1 s, end 5 s: empty edit, then the media",
         [](Atom& trak) {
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
        {"track at the movie start: no edit list",
         [](Atom& trak) {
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
    EXPECT_EQ(WrittenInto([&](Atom& trak) { return t.WriteEditList(trak, 90000); }),
              std::vector<BYTE>{});
    const std::vector<BYTE> stts = WrittenInto([&](Atom& stbl) { return t.Write(stbl); });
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
    const std::vector<BYTE> stts = WrittenInto([&](Atom& stbl) { return t.Write(stbl); });
    const std::vector<BYTE> expected = {0, 0, 0,    24,   's', 't', 't', 's',  //
                                        0, 0, 0,    0,                         // version, flags
                                        0, 0, 0,    1,                         // entry count
                                        0, 1, 0x02, 0x66, 0,   0,   0,   1};   // 66150 × 1
    EXPECT_EQ(stts, expected);
}

TEST(SyncSampleTable, Layouts) {
    auto syncs = [](std::vector<bool> flags) {
        return [flags](Atom& stbl) {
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
         [](Atom& stbl) {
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
         [](Atom& stbl) {
             ChunkTable t;
             t.AddChunk(0x30, 1);
             t.AddChunk(0x7FFFFFFF, 1);
             return t.WriteChunkOffsets(stbl);
         },
         {0, 0, 0, 24,   's',  't',  'c',  'o', 0, 0, 0, 0,  // version, flags
          0, 0, 0, 2,                                        // entry count
          0, 0, 0, 0x30, 0x7F, 0xFF, 0xFF, 0xFF}},
        {"one chunk at 2 GiB: co64 with every offset in chunk order",
         [](Atom& stbl) {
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
         [](Atom& stbl) {
             ChunkTable t;
             HRESULT hr = t.WriteSampleToChunk(stbl);
             return SUCCEEDED(hr) ? t.WriteChunkOffsets(stbl) : hr;
         },
         {0, 0, 0, 16, 's', 't', 's', 'c', 0, 0, 0, 0, 0, 0, 0, 0}},
    });
}

TEST(BlockTable, ValuesCrossBlocksInOrderAndFailuresStopTheWrite) {
    for (size_t width : {size_t{4}, size_t{8}}) {
        SCOPED_TRACE(width);
        BlockTable t(width);
        const size_t perBlock = BlockTable::kBlockBytes / width;
        for (size_t i = 0; i < perBlock + 2; ++i) t.Append(0x0102030405060708ULL + i);
        EXPECT_EQ(t.Count(), perBlock + 2);
        EXPECT_EQ(t.At(perBlock + 1),
                  (0x0102030405060708ULL + perBlock + 1) & (width == 4 ? 0xFFFFFFFF : ~0ULL));

        MemoryAtomWriter root;
        EXPECT_EQ(t.Write(root), S_OK);
        ASSERT_EQ(root.bytes.size(), (perBlock + 2) * width);
        // The first value of the second block follows the last of the first.
        const size_t at = perBlock * width;
        const ULONGLONG value = width == 4 ? ReadU32(root.bytes, at) : ReadU64(root.bytes, at);
        EXPECT_EQ(value, (0x0102030405060708ULL + perBlock) & (width == 4 ? 0xFFFFFFFF : ~0ULL));

        MemoryAtomWriter failing;
        failing.FailFrom(0, STG_E_MEDIUMFULL);
        EXPECT_EQ(t.Write(failing), STG_E_MEDIUMFULL);
        EXPECT_EQ(failing.Length(),
                  static_cast<LONGLONG>(BlockTable::kBlockBytes));  // stopped after one
    }
}
