/*
 * Checks the byte layout a Descriptor produces: a tag, an expandable size, then the body. The size
 * holds seven bits per byte, highest group first, with the top bit set on every byte but the last,
 * so 128 becomes 0x81 0x00. The other tests write descriptors through an Mp4::Atom into memory and
 * compare what follows the atom's 8-byte header, which covers nesting, growth and a failing
 * writer.
 */
#include "typehandlers/descriptor.h"

#include <gtest/gtest.h>

#include "support/memory_atom_writer.h"

using Muxer::AppendExpandableSize;
using Muxer::Descriptor;

namespace {

struct SizeCase {
    size_t size;
    std::vector<BYTE> header;
};

class ExpandableSize : public testing::TestWithParam<SizeCase> {};

TEST_P(ExpandableSize, UsesAsFewSevenBitGroupsAsTheValueNeeds) {
    std::vector<BYTE> out;
    AppendExpandableSize(out, GetParam().size);
    EXPECT_EQ(out, GetParam().header);
}

INSTANTIATE_TEST_SUITE_P(Boundaries, ExpandableSize,
                         testing::Values(SizeCase{0, {0x00}}, SizeCase{127, {0x7F}},
                                         SizeCase{128, {0x81, 0x00}}, SizeCase{16383, {0xFF, 0x7F}},
                                         SizeCase{16384, {0x81, 0x80, 0x00}},
                                         SizeCase{0x0FFFFFFF, {0xFF, 0xFF, 0xFF, 0x7F}},
                                         SizeCase{0x10000000, {0x81, 0x80, 0x80, 0x80, 0x00}}));

// Counts Append calls: the descriptor must reach the atom in one piece.
struct CountingWriter : MemoryAtomWriter {
    int appends = 0;
    HRESULT Append(const BYTE* data, LONG count) override {
        ++appends;
        return MemoryAtomWriter::Append(data, count);
    }
};

TEST(Descriptor, ReachesTheAtomInOneAppendWithTagHeaderAndBody) {
    // The two sizes lie on either side of the step from a one-byte to a two-byte size field.
    const SizeCase cases[] = {{127, {0x7F}}, {128, {0x81, 0x00}}};
    for (const SizeCase& c : cases) {
        const std::vector<BYTE> body(c.size, 0xAB);
        Descriptor d(0x05);
        d.Append(body.data(), body.size());
        CountingWriter out;
        Mp4::Atom box(&out, 0, Mp4::BoxType("esds"));
        // The atom shares this writer, so the count restarts here and leaves out whatever opening
        // the box appended.
        out.appends = 0;
        d.WriteTo(box);
        EXPECT_EQ(box.Result(), S_OK);
        EXPECT_EQ(out.appends, 1);
        std::vector<BYTE> expected = {0x05};
        expected.insert(expected.end(), c.header.begin(), c.header.end());
        expected.insert(expected.end(), body.begin(), body.end());
        EXPECT_EQ(std::vector<BYTE>(out.bytes.begin() + 8, out.bytes.end()), expected) << c.size;
    }
}

TEST(Descriptor, ChildrenNestWithTheirHeadersInsideTheParentBody) {
    Descriptor sl(0x06);
    const BYTE predefined = 0x02;
    sl.Append(&predefined, 1);
    Descriptor empty(0x05);
    Descriptor es(0x03);
    Mp4::BoxPayload fields;
    fields.U16(1).U8(0);
    // The parent's size counts its children whole: 3 field bytes, 2 for the empty child and 3 for
    // the last one make 8.
    es.Append(fields).AppendChild(empty).AppendChild(sl);

    MemoryAtomWriter out;
    Mp4::Atom box(&out, 0, Mp4::BoxType("esds"));
    es.WriteTo(box);
    ASSERT_EQ(box.Result(), S_OK);
    const std::vector<BYTE> expected = {
        0x03, 0x08,        // ES_Descriptor, 8-byte body
        0x00, 0x01, 0x00,  // ES_ID 1, flags
        0x05, 0x00,        // empty DecoderSpecificInfo
        0x06, 0x01, 0x02,  // SLConfigDescriptor: predefined 2
    };
    EXPECT_EQ(std::vector<BYTE>(out.bytes.begin() + 8, out.bytes.end()), expected);
}

TEST(Descriptor, GrowsPastManyReservationsWithoutLosingBytes) {
    Descriptor d(0x04);
    std::vector<BYTE> expected;
    for (int i = 0; i < 300; ++i) {
        // The first two bytes hold the round number, so all 300 chunks differ and a lost, repeated
        // or swapped one shows up in the comparison.
        const BYTE b[3] = {BYTE(i), BYTE(i >> 8), 0x5A};
        d.Append(b, 3);
        expected.insert(expected.end(), b, b + 3);
    }
    EXPECT_EQ(d.Body(), expected);
    EXPECT_GE(d.Body().capacity(), 900u);
}

TEST(Descriptor, WriteFailureIsKeptByTheBox) {
    MemoryAtomWriter out;
    // The 8 bytes let through are the box header, so the descriptor's own write is the first to
    // fail.
    out.FailFrom(8, STG_E_MEDIUMFULL);
    Mp4::Atom box(&out, 0, Mp4::BoxType("esds"));
    Descriptor d(0x03);
    d.WriteTo(box);
    EXPECT_EQ(box.Result(), STG_E_MEDIUMFULL);
}

}  // namespace
