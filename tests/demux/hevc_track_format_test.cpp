// hvc1 and hev1 sample entries: the hvcC the writer builds, read back into the media types
// a system HEVC decoder takes and into the start-code stream the byte-stream type promises.
#include <gtest/gtest.h>

#include "demux/byte_stream_handler.h"
#include "demux/hevc_config.h"
#include "demux/track_format.h"
#include "support/hevc_fixture.h"
#include "support/memory_atom_reader.h"
#include "support/movie_image.h"
#include "support/test_media_sample.h"

namespace {

using hevc_fixture::Bytes;
using hevc_fixture::Entry;
using hevc_fixture::HvcC;
using hevc_fixture::Join;
using movie_image::VisualEntry;

// The outer lambda copies the record, so the body can be stored in a test parameter and run after
// the argument is gone.
BoxBuilder::Body HvcCBox(const Bytes& record) {
    return [=](BoxBuilder& b) { b.Box("hvcC", [&](BoxBuilder& b) { b.Bytes(record); }); };
}

// Builds one sample entry in memory and parses it on construction. The reader is declared first,
// so it exists before the root atom is taken from it and is destroyed after the root and the
// format.
struct Parsed {
    explicit Parsed(const BoxBuilder::Body& entry)
        : reader([&] {
              BoxBuilder b;
              entry(b);
              return b.Bytes();
          }()) {
        root = reader.Root();
        // The entry is the only box written, so it is child 0 of the root. The 400000 passed here
        // is the value expected back in AvgTimePerFrame.
        status = format.Parse(400000, root->Child(0));
        ok = status.Ok();
    }
    MemoryAtomReader reader;
    Demux::AtomPtr root;
    Demux::TrackFormat format;
    Demux::ParseStatus status;
    bool ok;
};

TEST(HevcConfig, FieldsAndUnitsOfTheRecord) {
    Demux::HevcConfig config;
    const Bytes record = HvcC(true, true);
    ASSERT_TRUE(config.Parse(record));
    EXPECT_EQ(config.ProfileIdc(), 2);
    EXPECT_FALSE(config.HighTier());
    EXPECT_EQ(config.LevelIdc(), 93);
    EXPECT_EQ(config.BitDepthLuma(), 10);
    EXPECT_EQ(config.NalLengthSize(), 4);
    ASSERT_EQ(config.Units().size(), 4u);
    const Bytes* units[] = {&hevc_fixture::kVps, &hevc_fixture::kSps, &hevc_fixture::kPps,
                            &hevc_fixture::kSei};
    for (size_t i = 0; i < 4; ++i) {
        // The position is an offset from the start of the record, and the length covers the unit
        // alone, so the slice must equal the bare fixture unit.
        const Demux::ParameterSet& set = config.Units()[i];
        EXPECT_EQ(Bytes(record.begin() + static_cast<long>(set.position),
                        record.begin() + static_cast<long>(set.position + set.length)),
                  *units[i])
            << i;
    }
    // The total counts units in their Entry form, the same form whose concatenation makes up the
    // sequence header of the length-prefixed type.
    EXPECT_EQ(config.StoredBytes(),
              Entry(hevc_fixture::kVps).size() + Entry(hevc_fixture::kSps).size() +
                  Entry(hevc_fixture::kPps).size() + Entry(hevc_fixture::kSei).size());
}

TEST(HevcTrackFormat, OffersLengthPrefixedAndStartCodeTypes) {
    for (const char* code : {"hvc1", "hev1"}) {
        SCOPED_TRACE(code);
        char type[5] = {code[0], code[1], code[2], code[3], 0};
        Parsed p(VisualEntry(type, 1920, 1080, 24, HvcCBox(HvcC(true, true))));
        ASSERT_TRUE(p.ok);
        EXPECT_TRUE(p.format.IsVideo());

        CMediaType prefixed;
        // Index 0 is the length-prefixed type, index 1 the start-code type, and index 2 must fail
        // so that enumeration ends.
        ASSERT_TRUE(p.format.GetMediaType(&prefixed, 0));
        EXPECT_EQ(*prefixed.Subtype(), kHevcSubtype);
        EXPECT_EQ(*prefixed.FormatType(), FORMAT_MPEG2Video);
        const Bytes sequence = Join({Entry(hevc_fixture::kVps), Entry(hevc_fixture::kSps),
                                     Entry(hevc_fixture::kPps), Entry(hevc_fixture::kSei)});
        // 132 is the size of MPEG2VIDEOINFO up to dwSequenceHeader: 112 bytes of VIDEOINFOHEADER2
        // and five 4-byte fields. sizeof would also count the placeholder array at the end.
        ASSERT_EQ(prefixed.FormatLength(), 132u + sequence.size());
        const auto& info = *reinterpret_cast<const MPEG2VIDEOINFO*>(prefixed.Format());
        EXPECT_EQ(info.hdr.bmiHeader.biWidth, 1920);
        EXPECT_EQ(info.hdr.bmiHeader.biHeight, 1080);
        EXPECT_EQ(info.hdr.bmiHeader.biCompression, MAKEFOURCC('H', 'E', 'V', 'C'));
        EXPECT_EQ(info.hdr.AvgTimePerFrame, 400000);
        EXPECT_EQ(info.dwProfile, 2u);
        EXPECT_EQ(info.dwLevel, 93u);
        // For length-prefixed video, dwFlags carries the size of the NAL length field, so it must
        // agree with the record's NalLengthSize of 4.
        EXPECT_EQ(info.dwFlags, 4u);
        const BYTE* header = reinterpret_cast<const BYTE*>(info.dwSequenceHeader);
        EXPECT_EQ(Bytes(header, header + sequence.size()), sequence);

        CMediaType startCodes;
        ASSERT_TRUE(p.format.GetMediaType(&startCodes, 1));
        // Both types share one subtype, so only the format type tells them apart.
        EXPECT_EQ(*startCodes.Subtype(), kHevcSubtype);
        EXPECT_EQ(*startCodes.FormatType(), FORMAT_VideoInfo2);
        CMediaType none;
        EXPECT_FALSE(p.format.GetMediaType(&none, 2));

        ASSERT_TRUE(p.format.SelectMediaType(prefixed));
        // Selecting a type decides which handler is in use, so the handler is fetched again after
        // each selection and the fills below use the one chosen last.
        EXPECT_EQ(dynamic_cast<Demux::ByteStreamHandler*>(p.format.Handler()), nullptr);
        ASSERT_TRUE(p.format.SelectMediaType(startCodes));
        ASSERT_NE(dynamic_cast<Demux::ByteStreamHandler*>(p.format.Handler()), nullptr);

        // The record's units go in front of the first sample after a start only.
        MemoryAtomReader stored(Join({{9, 9, 9, 9}, {0, 0, 0, 5}, hevc_fixture::kIdrSlice}));
        const Bytes start = {0, 0, 0, 1};
        const Bytes slice = Join({start, hevc_fixture::kIdrSlice});
        Demux::FormatHandler& handler = *p.format.Handler();
        // 9 is the stored size, a 4-byte length and a 5-byte slice. The buffer must also have room
        // for the four units that the first fill adds.
        TestMediaSample sample(handler.BufferSizeFor(9));
        handler.StartStream();
        const Bytes first = Join({start, hevc_fixture::kVps, start, hevc_fixture::kSps, start,
                                  hevc_fixture::kPps, start, hevc_fixture::kSei, slice});
        ASSERT_EQ(handler.FillSample(&sample, stored, 4, 9), static_cast<LONG>(first.size()));
        EXPECT_EQ(sample.Bytes(static_cast<LONG>(first.size())), first);
        ASSERT_EQ(handler.FillSample(&sample, stored, 4, 9), static_cast<LONG>(slice.size()));
        EXPECT_EQ(sample.Bytes(static_cast<LONG>(slice.size())), slice);
    }
}

// Sizes are counted from the 23 fixed bytes. 22 loses the array count, 23 + 2 leaves two bytes of
// a 3-byte array header, 23 + 4 leaves one byte of the 2-byte unit length, and 23 + 5 + 4 leaves
// only four bytes of the first unit.
Bytes Cut(Bytes record, size_t size) {
    record.resize(size);
    return record;
}

struct Rejected {
    const char* name;
    BoxBuilder::Body entry;
    const char* reason;
};

// GoogleTest finds this by argument-dependent lookup. Without it, a failing case would be printed
// as the raw bytes of the structure.
void PrintTo(const Rejected& c, std::ostream* os) {
    *os << c.name;
}

class HevcTrackFormatRejects : public testing::TestWithParam<Rejected> {};

TEST_P(HevcTrackFormatRejects, Entry) {
    // Comparing the reason, not just the failure, shows that the entry was refused by the intended
    // check and not by an earlier one.
    EXPECT_EQ(Parsed(GetParam().entry).status.Text(), GetParam().reason);
}

// Each refusal is the only fault of its entry: a 23-byte record of no arrays is accepted.
INSTANTIATE_TEST_SUITE_P(
    Entries, HevcTrackFormatRejects,
    testing::Values(
        Rejected{"WithoutHvcC", VisualEntry("hvc1", 64, 64), "hvcC is missing"},
        Rejected{"ShorterThanTheFixedFields",
                 VisualEntry("hvc1", 64, 64, 24, HvcCBox(Cut(HvcC(true, false), 22))),
                 "hvcC ends before its array count"},
        Rejected{"ArrayHeaderCut",
                 VisualEntry("hev1", 64, 64, 24, HvcCBox(Cut(HvcC(true, false), 23 + 2))),
                 "hvcC array 0 runs past the box"},
        Rejected{"UnitLengthCut",
                 VisualEntry("hvc1", 64, 64, 24, HvcCBox(Cut(HvcC(true, false), 23 + 4))),
                 "hvcC NAL unit runs past the box"},
        Rejected{"UnitPastTheRecord",
                 VisualEntry("hvc1", 64, 64, 24, HvcCBox(Cut(HvcC(true, false), 23 + 5 + 4))),
                 "hvcC NAL unit 5 runs past the box"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(HevcTrackFormat, RecordWithoutArraysIsAccepted) {
    Bytes record = Cut(HvcC(true, false), 23);
    // Byte 22 is the array count. The cut removes the arrays but keeps their count, so without
    // this line the parser would look for arrays beyond the end of the record.
    record[22] = 0;
    EXPECT_TRUE(Parsed(VisualEntry("hvc1", 64, 64, 24, HvcCBox(record))).ok);
}

}  // namespace
