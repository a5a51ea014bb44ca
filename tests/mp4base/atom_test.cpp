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
    tkhd->Close();
    EXPECT_EQ(tkhd->Result(), S_OK);
    trak->Close();
    EXPECT_EQ(trak->Result(), S_OK);
    moov->Close();
    EXPECT_EQ(moov->Result(), S_OK);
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
    exact.Close();
    EXPECT_EQ(exact.Result(), S_OK);
    EXPECT_EQ(root.rewrites.size(), 1u);

    Mp4::Atom over(&root, root.Length(), Mp4::BoxType("mdat"));
    for (int i = 0; i < 4; ++i) over.Append(nullptr, chunk);
    over.Close();
    EXPECT_EQ(over.Result(), E_INVALIDARG);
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

// moov > trak > stsd > entry, then a later sibling of the entry: the one write that fails
// is in turn the header, the payload, the size patch of the deepest box and a write after
// it. Whichever it is, every box it lies beneath reports it after closing, and later writes
// that succeed do not clear it; a box beside it stays clean.
TEST(Atom, AFailedWriteIsReportedByEveryBoxAboveItAndByNoOther) {
    const BYTE payload[4] = {1, 2, 3, 4};
    struct Case {
        const char* name;
        int failingWrite;  // moov, trak, stsd, entry headers are writes 1 to 4
        bool entryFails;
        bool siblingFails;
    };
    const Case cases[] = {
        {"entry header", 4, true, false},
        {"entry payload", 5, true, false},
        {"entry size patch", 6, true, false},
        {"sibling header", 7, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MemoryAtomWriter root;
        root.FailWrite(c.failingWrite, STG_E_MEDIUMFULL);
        Mp4::Atom moov(&root, 0, Mp4::BoxType("moov"));
        Mp4::AtomPtr trak = moov.CreateChild(Mp4::BoxType("trak"));
        Mp4::AtomPtr stsd = trak->CreateChild(Mp4::BoxType("stsd"));
        Mp4::AtomPtr entry = stsd->CreateChild(Mp4::BoxType("avc1"));
        entry->Write(payload, 4);
        entry->Close();
        Mp4::AtomPtr sibling = stsd->CreateChild(Mp4::BoxType("free"));
        sibling->Write(payload, 4);
        sibling->Close();
        stsd->Close();
        trak->Close();
        moov.Close();
        const HRESULT failed = STG_E_MEDIUMFULL;
        EXPECT_EQ(entry->Result(), c.entryFails ? failed : S_OK);
        EXPECT_EQ(sibling->Result(), c.siblingFails ? failed : S_OK);
        EXPECT_EQ(stsd->Result(), failed);
        EXPECT_EQ(trak->Result(), failed);
        EXPECT_EQ(moov.Result(), failed);
        // The layout does not depend on the failure: every size is patched but the failed one.
        EXPECT_EQ(root.Length(), 8 * 5 + 4 * 2);
    }
}

// A refusal that writes nothing still reaches the parent: a child beyond 32 bits, whose
// size cannot be patched, and a failure a caller hands to the box.
TEST(Atom, FailuresThatWriteNothingReachTheParent) {
    struct CountingWriter : Mp4::AtomWriter {
        LONGLONG length = 0;
        LONGLONG Length() override { return length; }
        LONGLONG Position() override { return 0; }
        HRESULT WriteAt(LONGLONG, const BYTE*, LONG) override { return S_OK; }
        HRESULT Append(const BYTE*, LONG n) override {
            length += n;
            return S_OK;
        }
    } root;
    Mp4::Atom moov(&root, 0, Mp4::BoxType("moov"));
    {
        Mp4::AtomPtr mdat = moov.CreateChild(Mp4::BoxType("mdat"));
        for (int i = 0; i < 4; ++i) mdat->Write(nullptr, 0x40000000);
    }  // closed by its destructor
    moov.Close();
    EXPECT_EQ(moov.Result(), E_INVALIDARG);

    Mp4::Atom trak(&root, root.Length(), Mp4::BoxType("trak"));
    Mp4::AtomPtr stsd = trak.CreateChild(Mp4::BoxType("stsd"));
    stsd->Keep(E_OUTOFMEMORY);
    stsd->Keep(E_FAIL);  // the first one is what is heard
    stsd->Close();
    trak.Close();
    EXPECT_EQ(trak.Result(), E_OUTOFMEMORY);
}
