/*
 * Builds small box images in memory and checks how an Atom splits them into children, finds a
 * child by type, reads bytes and buffers them. BoxBuilder writes the images, with false sizes
 * where a case needs them, and MemoryAtomReader serves them and counts the reads, which shows
 * whether a buffer or the source answered. A bad size is expected to end the list of children
 * quietly, keeping the boxes before it. Read offsets count from a box's own first byte, header
 * included, while scan offsets count from its payload. Atoms read through their reader, so each
 * reader is declared before them and outlives them.
 */
#include <gtest/gtest.h>

#include "demux/atom.h"
#include "mp4base/box_type.h"
#include "support/box_builder.h"
#include "support/memory_atom_reader.h"

namespace {

using Demux::Atom;
using Mp4::BoxType;

// One image and the boxes that a scan of its top level must list, in file order. An empty list
// means that not even the first box is accepted.
struct ScanCase {
    const char* name;
    std::vector<BYTE> image;
    // Expected top-level boxes: type, length, header size.
    std::vector<std::tuple<DWORD, LONGLONG, LONG>> boxes;
};

// Lets an image be written as an expression inside the value list below.
std::vector<BYTE> Image(const std::function<void(BoxBuilder&)>& body) {
    BoxBuilder b;
    body(b);
    return b.Bytes();
}

// GoogleTest finds this by argument-dependent lookup; without it a failure would print the raw
// bytes of the struct.
void PrintTo(const ScanCase& c, std::ostream* os) {
    *os << c.name;
}

class AtomScan : public testing::TestWithParam<ScanCase> {};

TEST_P(AtomScan, ListsTheBoxesThatFitTheirParent) {
    MemoryAtomReader reader(GetParam().image);
    auto root = reader.Root();
    // Must stop the test on a mismatch, since the loop uses each child without checking it for
    // null.
    ASSERT_EQ(root->ChildCount(), static_cast<LONG>(GetParam().boxes.size()));
    for (size_t i = 0; i < GetParam().boxes.size(); ++i) {
        auto [type, length, header] = GetParam().boxes[i];
        Atom* box = root->Child(static_cast<LONG>(i));
        EXPECT_EQ(box->Type(), type) << i;
        EXPECT_EQ(box->Length(), length) << i;
        EXPECT_EQ(box->HeaderSize(), header) << i;
    }
    EXPECT_EQ(root->Child(root->ChildCount()), nullptr);
}

// The number after a box's body is the size written in place of the true one. In the case of a box
// past its parent, "free" takes bytes 0 to 7, then "moov" claims 100 in an image of 24 bytes. The
// scan stops there, and the intact "free" behind it is not listed, because a wrong size leaves no
// known place for the next box. A large size with its top bit set is negative as a LONGLONG.
INSTANTIATE_TEST_SUITE_P(
    Sizes, AtomScan,
    testing::Values(
        ScanCase{"SizeZeroSpansToTheEnd",
                 Image([](BoxBuilder& b) {
                     // A size of 0 reaches to the parent's end: the image has 8 + 8 + 5 = 21 bytes
                     // and "mdat" starts at 8, so its length is 13.
                     b.Box("free").Box(
                         "mdat", [](BoxBuilder& b) { b.Zeros(5); }, 0);
                 }),
                 {{BoxType("free"), 8, 8}, {BoxType("mdat"), 13, 8}}},
        ScanCase{
            "LargeSizeHasSixteenByteHeader",
            Image([](BoxBuilder& b) { b.LargeBox("mdat", [](BoxBuilder& b) { b.Zeros(4); }); }),
            {{BoxType("mdat"), 20, 16}}},
        ScanCase{"UuidAddsItsSixteenBytes",
                 Image([](BoxBuilder& b) {
                     // The 16 zero bytes are the extended type and count as header, not payload: 8
                     // + 16 = 24, and 16 + 16 = 32 with a large size. Both boxes are therefore all
                     // header.
                     b.Box("uuid", [](BoxBuilder& b) { b.Zeros(16); });
                     b.LargeBox("uuid", [](BoxBuilder& b) { b.Zeros(16); });
                 }),
                 {{BoxType("uuid"), 24, 24}, {BoxType("uuid"), 32, 32}}},
        ScanCase{"BoxPastTheParentEndsTheScan",
                 Image([](BoxBuilder& b) { b.Box("free").Box("moov", {}, 100).Box("free"); }),
                 {{BoxType("free"), 8, 8}}},
        ScanCase{"LargeSizeZeroEndsTheScan",
                 Image([](BoxBuilder& b) { b.Box("free").LargeBox("mdat", {}, 0).Box("free"); }),
                 {{BoxType("free"), 8, 8}}},
        ScanCase{"LargeSizeBelowItsHeaderEndsTheScan",
                 Image([](BoxBuilder& b) { b.LargeBox("mdat", {}, 15).Box("free"); }),
                 {}},
        ScanCase{"NegativeLargeSizeEndsTheScan",
                 Image([](BoxBuilder& b) { b.LargeBox("mdat", {}, 0x8000000000000000ULL); }),
                 {}},
        ScanCase{"SizeBelowEightEndsTheScan",
                 Image([](BoxBuilder& b) { b.Box("free", {}, 7).Box("free"); }),
                 {}},
        ScanCase{"UuidShorterThanItsHeaderEndsTheScan",
                 Image([](BoxBuilder& b) { b.Box("uuid", {}, 20); }),
                 {}},
        ScanCase{"TrailingBytesShorterThanAHeaderAreIgnored",
                 Image([](BoxBuilder& b) { b.Box("free").Zeros(7); }),
                 {{BoxType("free"), 8, 8}}},
        ScanCase{"LargeHeaderCutOffByTheEnd",
                 Image([](BoxBuilder& b) { b.U32(1).Type("mdat").U32(0); }),
                 {}}),
    [](const testing::TestParamInfo<ScanCase>& info) { return info.param.name; });

TEST(DemuxAtom, FindChildReturnsTheFirstOfItsTypeAndChildrenNest) {
    BoxBuilder b;
    b.Box("moov", [](BoxBuilder& b) {
        b.Box("trak", [](BoxBuilder& b) { b.Box("tkhd", [](BoxBuilder& b) { b.U32(7); }); });
        b.Box("trak", [](BoxBuilder& b) { b.Box("mdia"); });
    });
    MemoryAtomReader reader(b.Bytes());
    auto root = reader.Root();
    Atom* moov = root->FindChild(BoxType("moov"));
    ASSERT_NE(moov, nullptr);
    ASSERT_EQ(moov->ChildCount(), 2);
    Atom* first = moov->FindChild(BoxType("trak"));
    // The same object, not an equal copy: both ways of asking return the pointer to one child.
    EXPECT_EQ(first, moov->Child(0));
    EXPECT_NE(first->FindChild(BoxType("tkhd")), nullptr);
    // A search covers the asked atom's own children; "mdia" is in the second "trak".
    EXPECT_EQ(first->FindChild(BoxType("mdia")), nullptr);
    EXPECT_NE(moov->Child(1)->FindChild(BoxType("mdia")), nullptr);
    EXPECT_EQ(moov->FindChild(BoxType("udta")), nullptr);
    // The tkhd payload, read through two parents.
    BYTE payload[4];
    Atom* tkhd = first->FindChild(BoxType("tkhd"));
    ASSERT_EQ(tkhd->ReadAt(tkhd->HeaderSize(), 4, payload), S_OK);
    EXPECT_EQ(payload[3], 7);
}

TEST(DemuxAtom, ScanFromAnOffsetSkipsFixedFields) {
    BoxBuilder b;
    b.Box("stsd", [](BoxBuilder& b) { b.U32(0).U32(1).Box("avc1"); });
    MemoryAtomReader reader(b.Bytes());
    auto root = reader.Root();
    Atom* stsd = root->Child(0);
    // Skips the two 32-bit fields at the start of the payload. It has to come before the children
    // are asked for, as a scan from the payload's start would take the first field, 0, for a box
    // size.
    stsd->ScanChildren(8);
    ASSERT_EQ(stsd->ChildCount(), 1);
    EXPECT_EQ(stsd->Child(0)->Type(), BoxType("avc1"));
    // A start beyond the payload finds nothing and does not read.
    Atom other(&reader, 0, 16, 0, 8);
    other.ScanChildren(100);
    other.ScanChildren(-1);

    // A scan from an offset that finds nothing stays done: the fixed fields before it
    // (here a version of 0 read as a size to the end) are not taken for a box.
    BoxBuilder empty;
    empty.Box("stsd", [](BoxBuilder& b) { b.U32(0).U32(1); });
    MemoryAtomReader emptyReader(empty.Bytes());
    auto emptyRoot = emptyReader.Root();
    Atom* noEntries = emptyRoot->Child(0);
    noEntries->ScanChildren(8);
    EXPECT_EQ(noEntries->ChildCount(), 0);
    EXPECT_EQ(noEntries->Child(0), nullptr);
}

TEST(DemuxAtom, BufferedAncestorServesReadsOfDescendants) {
    BoxBuilder b;
    b.Box("moov", [](BoxBuilder& b) { b.Box("mvhd", [](BoxBuilder& b) { b.U32(0x01020304); }); });
    MemoryAtomReader reader(b.Bytes());
    auto root = reader.Root();
    Atom* moov = root->Child(0);
    Atom* mvhd = moov->Child(0);
    const BYTE* bytes = moov->Buffer();
    ASSERT_NE(bytes, nullptr);
    // Taken after the fill read, so any further read of the source shows as a difference.
    int readsBefore = reader.reads;
    // True without a Buffer call on this box, because its parent's bytes cover it.
    EXPECT_TRUE(mvhd->IsBuffered());
    const BYTE* inner = mvhd->Buffer();
    // The child gets a pointer into the parent's bytes, not a copy. Those include the parent's own
    // 8-byte header, so "mvhd" starts at 8. The pointer is good only while the bytes are held.
    EXPECT_EQ(inner, bytes + 8);
    BYTE value[4];
    ASSERT_EQ(mvhd->ReadAt(8, 4, value), S_OK);
    EXPECT_EQ(value[0], 1);
    EXPECT_EQ(reader.reads, readsBefore);
    mvhd->ReleaseBuffer();
    moov->ReleaseBuffer();
    // Both holds given back: the bytes are freed and reads go to the source again.
    EXPECT_FALSE(moov->IsBuffered());
    EXPECT_FALSE(mvhd->IsBuffered());
    ASSERT_EQ(mvhd->ReadAt(8, 4, value), S_OK);
    EXPECT_GT(reader.reads, readsBefore);
}

TEST(DemuxAtom, ReadsStayInsideTheBox) {
    BoxBuilder b;
    // "free" is 12 bytes long, 8 of header and 4 of payload. The box after it gives an overlong
    // read real bytes to return, so only the box's own bounds can refuse it.
    b.Box("free", [](BoxBuilder& b) { b.U32(0xAABBCCDD); }).Box("next", [](BoxBuilder& b) {
        b.U32(0x11223344);
    });
    MemoryAtomReader reader(b.Bytes());
    auto root = reader.Root();
    Atom* box = root->Child(0);
    // The unbuffered round comes first, as the buffer taken in the second is held until after the
    // loop. The bounds must be the same on both paths.
    for (bool buffered : {false, true}) {
        BYTE bytes[8] = {};
        if (buffered) {
            ASSERT_NE(box->Buffer(), nullptr);
        }
        // 8 + 5 = 13 is one byte past the end. The read is refused whole, not shortened to the 4
        // bytes that exist, and the destination stays untouched.
        EXPECT_EQ(box->ReadAt(8, 5, bytes), E_INVALIDARG) << buffered;
        EXPECT_EQ(box->ReadAt(-1, 2, bytes), E_INVALIDARG) << buffered;
        EXPECT_EQ(box->ReadAt(12, 1, bytes), E_INVALIDARG) << buffered;
        EXPECT_EQ(box->ReadAt(0, -1, bytes), E_INVALIDARG) << buffered;
        EXPECT_EQ(bytes[0], 0) << buffered;
        EXPECT_EQ(box->ReadAt(8, 4, bytes), S_OK) << buffered;
        EXPECT_EQ(bytes[3], 0xDD) << buffered;
    }
    box->ReleaseBuffer();
}

TEST(DemuxAtom, FailedFillReadLeavesTheBoxUnbuffered) {
    // The root claims more bytes than the source holds: its fill read comes back short.
    MemoryAtomReader reader(std::vector<BYTE>(16));
    Atom root(&reader, 0, 32, 0, 0);
    // Half of the 32 bytes cannot be read. Keeping the partly filled buffer would let later reads
    // return bytes that never came from the source.
    EXPECT_EQ(root.Buffer(), nullptr);
    EXPECT_FALSE(root.IsBuffered());
}

TEST(DemuxAtom, BoxesOfTwoGibibytesOrMoreAreNeverBuffered) {
    MemoryAtomReader reader({});
    // 0x7FFFFFFF is the largest value a 32-bit signed LONG can hold; the next size up no longer
    // fits.
    Atom largest(&reader, 0, 0x7FFFFFFF, 0, 8);
    Atom tooLarge(&reader, 0, 0x80000000LL, 0, 8);
    EXPECT_EQ(tooLarge.Buffer(), nullptr);
    // The largest bufferable size is accepted; the fill read then fails on this empty source.
    EXPECT_EQ(largest.Buffer(), nullptr);
    EXPECT_GT(reader.reads, 0);
}

TEST(DemuxAtom, ManyTinyBoxesStopAtTheChildLimit) {
    std::vector<BYTE> image((Atom::kMaxChildren + 10) * 8);
    // Sets the low byte of each big-endian size field to 8, which makes every 8 bytes a box with a
    // header and no payload.
    for (size_t i = 0; i < image.size(); i += 8) image[i + 3] = 8;
    MemoryAtomReader reader(std::move(image));
    auto root = reader.Root();
    // The ten boxes beyond the limit are left out, and those before it stay usable.
    EXPECT_EQ(root->ChildCount(), static_cast<LONG>(Atom::kMaxChildren));
}

}  // namespace
