/*
 * Runs the demux format handlers directly, without a graph, on stored samples held in memory.
 * Payloads sit behind four filler bytes, so fills normally read from position 4, and the tests
 * check both the count FillSample returns and the bytes it leaves in the sample. A return of 0
 * means the sample is skipped. The DivX and H.264 handlers keep state between fills: StartStream
 * arms them to put their header or parameter sets before the next sample, and the fill that
 * follows uses that up.
 */
#include <gtest/gtest.h>

#include "demux/big_endian_audio_handler.h"
#include "demux/core_aac_handler.h"
#include "demux/divx_handler.h"
#include "demux/h264_byte_stream_handler.h"
#include "demux/no_change_handler.h"
#include "support/memory_atom_reader.h"
#include "support/movie_image.h"
#include "support/test_media_sample.h"

namespace {

using Bytes = std::vector<BYTE>;

Bytes Concat(std::initializer_list<Bytes> parts) {
    Bytes all;
    for (const Bytes& p : parts) all.insert(all.end(), p.begin(), p.end());
    return all;
}

// Stored samples live at position 4 of this image.
MemoryAtomReader Stored(const Bytes& sample) {
    // The filler makes the sample's position differ from 0, so a handler that ignored its position
    // argument would deliver 9s and fail the byte comparison.
    return MemoryAtomReader(Concat({{9, 9, 9, 9}, sample}));
}

TEST(NoChangeHandler, CopiesTheStoredBytesOrSkips) {
    MemoryAtomReader reader = Stored({1, 2, 3, 4, 5});
    Demux::NoChangeHandler handler;
    TestMediaSample sample(8);
    EXPECT_EQ(handler.BufferSizeFor(77), 77);
    ASSERT_EQ(handler.FillSample(&sample, reader, 4, 5), 5);
    EXPECT_EQ(sample.Bytes(5), (Bytes{1, 2, 3, 4, 5}));
    // A sample larger than the buffer, a read past the image, an empty sample.
    TestMediaSample small(4);
    EXPECT_EQ(handler.FillSample(&small, reader, 4, 5), 0);
    // The image is 4 + 5 = 9 bytes long, so 5 bytes from position 6 would end at 11.
    EXPECT_EQ(handler.FillSample(&sample, reader, 6, 5), 0);
    EXPECT_EQ(handler.FillSample(&sample, reader, 4, 0), 0);
}

TEST(BigEndianAudioHandler, SwapsWordsAndDropsAnOddByte) {
    MemoryAtomReader reader = Stored({0x12, 0x34, 0x56, 0x78, 0x9A});
    Demux::BigEndianAudioHandler handler;
    TestMediaSample sample(8);
    // Five bytes hold two whole 16-bit words. 0x9A has no partner to swap with, so 4 is returned,
    // not 5.
    ASSERT_EQ(handler.FillSample(&sample, reader, 4, 5), 4);
    EXPECT_EQ(sample.Bytes(4), (Bytes{0x34, 0x12, 0x78, 0x56}));
}

TEST(CoreAACHandler, AsksForAtLeastEightKibibytes) {
    Demux::CoreAACHandler handler;
    // 100 is raised to the floor of 8192, while 10000 is already above it and passes unchanged.
    EXPECT_EQ(handler.BufferSizeFor(100), 8192);
    EXPECT_EQ(handler.BufferSizeFor(10000), 10000);
}

TEST(DivxHandler, PutsTheHeaderInFrontOfTheFirstSampleAfterEachStart) {
    // The header starts at the 0x20 start code and runs to the end of the block, so the 0xB0 code
    // before it is left out and 5 of the 9 bytes remain. BufferSizeFor adds those 5 to every
    // request.
    Demux::DivxHandler handler({0x00, 0x00, 0x01, 0xB0, 0x00, 0x00, 0x01, 0x20, 0xAA});
    ASSERT_EQ(handler.Header(), (Bytes{0x00, 0x00, 0x01, 0x20, 0xAA}));
    EXPECT_EQ(handler.BufferSizeFor(100), 105);
    MemoryAtomReader reader = Stored({7, 8, 9});
    TestMediaSample sample(16);
    // The second pass proves that StartStream arms the header again after an earlier fill has used
    // it.
    for (int start = 0; start < 2; ++start) {
        handler.StartStream();
        ASSERT_EQ(handler.FillSample(&sample, reader, 4, 3), 8);
        EXPECT_EQ(sample.Bytes(8), (Bytes{0x00, 0x00, 0x01, 0x20, 0xAA, 7, 8, 9}));
        ASSERT_EQ(handler.FillSample(&sample, reader, 4, 3), 3);
        EXPECT_EQ(sample.Bytes(3), (Bytes{7, 8, 9}));
    }
    // Header and sample must fit together.
    handler.StartStream();
    // Header and sample need 5 + 3 = 8 bytes, one more than this buffer has.
    TestMediaSample small(7);
    EXPECT_EQ(handler.FillSample(&small, reader, 4, 3), 0);
    // Without a video object layer start code there is no header.
    EXPECT_TRUE(Demux::DivxHandler({0x00, 0x00, 0x01, 0xB0}).Header().empty());
}

const Bytes kSps = {0x67, 0x64, 0x00, 0x1F};
const Bytes kPps = {0x68, 0xEE};
const Bytes kStart = {0, 0, 0, 1};

TEST(H264ByteStreamHandler, StartCodesWithParameterSetsAfterEachStart) {
    for (BYTE lengthSize : {1, 2, 4}) {
        // AvcRecord takes the length size minus one, so sizes 1, 2 and 4 are passed as 0, 1 and 3.
        Bytes record = movie_image::AvcRecord(lengthSize - 1, kSps, kPps);
        Demux::H264ByteStreamHandler handler(record);
        // Builds a big-endian length field: with a size of 4, length(3) gives 0, 0, 0, 3.
        auto length = [&](BYTE n) {
            Bytes field(lengthSize, 0);
            field.back() = n;
            return field;
        };
        MemoryAtomReader reader =
            Stored(Concat({length(3), {0xAA, 0xBB, 0xCC}, length(1), {0xDD}}));
        LONG stored = static_cast<LONG>(reader.Length() - 4);
        TestMediaSample sample(64);
        handler.StartStream();
        // The output does not depend on the length size, because each length field is replaced by
        // a 4-byte start code: 8 + 6 for the sets and 7 + 5 for the units make 26 bytes.
        Bytes first =
            Concat({kStart, kSps, kStart, kPps, kStart, {0xAA, 0xBB, 0xCC}, kStart, {0xDD}});
        ASSERT_EQ(handler.FillSample(&sample, reader, 4, stored), static_cast<LONG>(first.size()))
            << int{lengthSize};
        EXPECT_EQ(sample.Bytes(static_cast<LONG>(first.size())), first);
        Bytes next = Concat({kStart, {0xAA, 0xBB, 0xCC}, kStart, {0xDD}});
        ASSERT_EQ(handler.FillSample(&sample, reader, 4, stored), static_cast<LONG>(next.size()));
        EXPECT_EQ(sample.Bytes(static_cast<LONG>(next.size())), next);
    }
}

TEST(H264ByteStreamHandler, MalformedLengthsSkipTheSample) {
    Demux::H264ByteStreamHandler handler(movie_image::AvcRecord(1, kSps, kPps));
    TestMediaSample sample(64);
    // A NAL unit that claims more bytes than the sample holds.
    MemoryAtomReader pastEnd = Stored({0, 9, 1, 2, 3});
    EXPECT_EQ(handler.FillSample(&sample, pastEnd, 4, 5), 0);
    // Trailing bytes shorter than a length field are dropped.
    MemoryAtomReader trailing = Stored({0, 1, 0xAB, 0});
    // One start code and one payload byte make 5. StartStream was not called, so no parameter sets
    // are expected in front.
    ASSERT_EQ(handler.FillSample(&sample, trailing, 4, 4), 5);
    EXPECT_EQ(sample.Bytes(5), (Bytes{0, 0, 0, 1, 0xAB}));
    // Without a length size (a record of 4 bytes or fewer) nothing can be converted.
    Demux::H264ByteStreamHandler none({1, 0x64, 0, 0x1F});
    EXPECT_EQ(none.FillSample(&sample, trailing, 4, 4), 0);
}

TEST(H264ByteStreamHandler, BufferHoldsTheWorstCaseGrowth) {
    // One-byte lengths with one-byte NAL units: every 2 stored bytes become 5.
    Bytes record = movie_image::AvcRecord(0, kSps, kPps);
    Demux::H264ByteStreamHandler handler(record);
    Bytes stored;
    for (int i = 0; i < 100; ++i) stored.insert(stored.end(), {1, static_cast<BYTE>(i)});
    LONG size = handler.BufferSizeFor(static_cast<LONG>(stored.size()));
    MemoryAtomReader reader = Stored(stored);
    TestMediaSample sample(size);
    handler.StartStream();
    // The terms are two start codes with the 4-byte and 2-byte sets, then 100 units of 5 bytes:
    // 514 in all. The buffer was sized by BufferSizeFor(200), so an estimate that is too small
    // makes this fill return 0.
    EXPECT_EQ(handler.FillSample(&sample, reader, 4, 200), 4 + 4 + 4 + 2 + 100 * 5);
    // Two-byte lengths, a 1000-byte sample and a 40-byte record.
    Bytes large = movie_image::AvcRecord(1, Bytes(15, 0x67), Bytes(14, 0x68));
    ASSERT_EQ(large.size(), 40u);
    // With 2-byte lengths, 1000 bytes hold at most 500 units, and each grows by 2 when its length
    // becomes a start code. The record's own 40 bytes cover the sets with their start codes, here
    // 19 + 18 = 37.
    EXPECT_EQ(Demux::H264ByteStreamHandler(large).BufferSizeFor(1000), 1000 + 500 * 2 + 40);
}

TEST(H264ByteStreamHandler, ParameterSetsThatDoNotFitSkipTheSample) {
    Demux::H264ByteStreamHandler handler(movie_image::AvcRecord(3, Bytes(30, 0x67), kPps));
    MemoryAtomReader reader = Stored({0, 0, 0, 1, 0xAA});
    // The sets need 34 + 6 = 40 bytes, but the converted unit alone needs only 5. The sample is
    // skipped rather than delivered without its sets.
    TestMediaSample sample(20);
    handler.StartStream();
    EXPECT_EQ(handler.FillSample(&sample, reader, 4, 5), 0);
}

}  // namespace
