#include <gtest/gtest.h>

#include "mp4base/atom.h"
#include "mp4base/box_payload.h"
#include "support/memory_atom_writer.h"

using Mp4::Atom;
using Mp4::BoxType;

namespace {

DWORD ReadU32(const std::vector<BYTE>& b, size_t at) {
    return (DWORD(b[at]) << 24) | (DWORD(b[at + 1]) << 16) | (DWORD(b[at + 2]) << 8) | b[at + 3];
}

}  // namespace

TEST(Atom, EmptyBoxIsEightBytesWithItsType) {
    MemoryAtomWriter root;
    { Mp4::Atom free(&root, root.Length(), Mp4::BoxType("free")); }  // closed by its destructor
    const std::vector<BYTE> expected = {0, 0, 0, 8, 'f', 'r', 'e', 'e'};
    EXPECT_EQ(root.bytes, expected);
}

TEST(Atom, NestedSizesCountEverythingBeneathAndPositionsAddUp) {
    MemoryAtomWriter root;
    const BYTE pad[3] = {1, 2, 3};
    root.Append(pad, 3);
    auto moov = std::make_shared<Mp4::Atom>(&root, root.Length(), Mp4::BoxType("moov"));
    auto trak = moov->CreateChild(Mp4::BoxType("trak"));
    auto tkhd = trak->CreateChild(Mp4::BoxType("tkhd"));
    const BYTE payload[5] = {9, 9, 9, 9, 9};
    ASSERT_EQ(tkhd->Append(payload, 5), S_OK);
    EXPECT_EQ(tkhd->Position(), 3 + 8 + 8);
    EXPECT_EQ(tkhd->Close(), S_OK);
    EXPECT_EQ(trak->Close(), S_OK);
    EXPECT_EQ(moov->Close(), S_OK);
    EXPECT_EQ(root.Length(), 3 + 29);
    EXPECT_EQ(ReadU32(root.bytes, 3), 29u);       // moov: header + trak
    EXPECT_EQ(ReadU32(root.bytes, 3 + 8), 21u);   // trak: header + tkhd
    EXPECT_EQ(ReadU32(root.bytes, 3 + 16), 13u);  // tkhd: header + 5 bytes
}

TEST(Atom, SizeAbove32BitsIsRefusedAndLeavesThePlaceholder) {
    // A root that accepts appends without storing them, so the box can grow past 4 GiB.
    struct CountingWriter : Mp4::AtomWriter {
        LONGLONG length = 0;
        std::vector<std::pair<LONGLONG, LONG>> rewrites;
        LONGLONG Length() override { return length; }
        LONGLONG Position() override { return 0; }
        HRESULT WriteAt(LONGLONG p, const BYTE*, LONG n) override {
            rewrites.emplace_back(p, n);
            return S_OK;
        }
        HRESULT Append(const BYTE*, LONG n) override {
            length += n;
            return S_OK;
        }
    } root;
    Mp4::Atom exact(&root, 0, Mp4::BoxType("mdat"));
    const LONG chunk = 0x40000000;
    for (int i = 0; i < 3; ++i) exact.Append(nullptr, chunk);
    exact.Append(nullptr, chunk - 8 - 1);  // total 0xFFFFFFFF
    EXPECT_EQ(exact.Close(), S_OK);
    EXPECT_EQ(root.rewrites.size(), 1u);

    Mp4::Atom over(&root, root.Length(), Mp4::BoxType("mdat"));
    for (int i = 0; i < 4; ++i) over.Append(nullptr, chunk);
    EXPECT_EQ(over.Close(), E_INVALIDARG);
    EXPECT_EQ(root.rewrites.size(), 1u);
}

TEST(Atom, FailedAppendStillAdvancesLengths) {
    MemoryAtomWriter root;
    root.FailFrom(10, STG_E_MEDIUMFULL);
    Mp4::Atom box(&root, 0, Mp4::BoxType("mdat"));
    const BYTE data[8] = {};
    EXPECT_EQ(box.Append(data, 8), STG_E_MEDIUMFULL);
    EXPECT_EQ(box.Length(), 16);
    EXPECT_EQ(root.Length(), 16);
}
