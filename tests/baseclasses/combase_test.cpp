/*
 * Exercises the reference counting of CUnknown, alone and aggregated, and the copying and matching
 * of CMediaType. Counted raises a flag in its destructor, which lets a test tell exactly which
 * Release ended which object.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "baseclasses/combase.h"
#include "baseclasses/mtype.h"

namespace {

// An object that can be aggregated; reports its destruction.
class Counted : public CUnknown {
  public:
    // The flag is written during destruction, so it must outlive the object.
    Counted(LPUNKNOWN outer, bool* destroyed) : CUnknown("Counted", outer), destroyed_(destroyed) {}
    ~Counted() override { *destroyed_ = true; }

  private:
    bool* destroyed_;
};

}  // namespace

TEST(CUnknown, OwnsItselfWithoutOuterAndCountsObjects) {
    // Compared against a baseline, as other live objects may already be counted.
    LONG before = CBaseObject::ObjectsActive();
    bool destroyed = false;
    auto* object = new Counted(nullptr, &destroyed);
    EXPECT_EQ(CBaseObject::ObjectsActive(), before + 1);
    IUnknown* unknown = nullptr;
    // A new object holds no references; this query takes the first, which is why the AddRef below
    // returns 2.
    ASSERT_EQ(object->NonDelegatingQueryInterface(IID_IUnknown, reinterpret_cast<void**>(&unknown)),
              S_OK);
    EXPECT_EQ(unknown, object->GetOwner());
    EXPECT_EQ(unknown->AddRef(), 2u);
    EXPECT_EQ(unknown->Release(), 1u);
    void* other = reinterpret_cast<void*>(1);
    EXPECT_EQ(unknown->QueryInterface(IID_IClassFactory, &other), E_NOINTERFACE);
    EXPECT_EQ(other, nullptr);
    EXPECT_EQ(unknown->Release(), 0u);
    EXPECT_TRUE(destroyed);
    EXPECT_EQ(CBaseObject::ObjectsActive(), before);
}

TEST(CUnknown, AggregatedObjectDelegatesToOuter) {
    bool outerGone = false;
    bool innerGone = false;
    auto* outer = new Counted(nullptr, &outerGone);
    outer->NonDelegatingAddRef();
    auto* inner = new Counted(outer->GetOwner(), &innerGone);
    EXPECT_EQ(inner->GetOwner(), outer->GetOwner());
    // The owner's methods count on the outer, so the inner's own lifetime can be reached only
    // through this non-delegating unknown.
    IUnknown* innerUnknown = inner->NonDelegatingUnknown();
    innerUnknown->AddRef();
    // Reference counts through the owner reach the outer object, not the inner one.
    inner->GetOwner()->AddRef();
    // Drops from 2 to 1, leaving the reference taken right after construction.
    EXPECT_EQ(outer->GetOwner()->Release(), 1u);
    EXPECT_EQ(innerUnknown->Release(), 0u);
    EXPECT_TRUE(innerGone);
    EXPECT_FALSE(outerGone);
    outer->NonDelegatingRelease();
    EXPECT_TRUE(outerGone);
}

TEST(CMediaType, CopiesFormatBlockDeeplyAndComparesIt) {
    CMediaType a(&MEDIATYPE_Audio);
    a.SetSubtype(&MEDIASUBTYPE_PCM);
    a.SetFormatType(&FORMAT_WaveFormatEx);
    WAVEFORMATEX wfx{WAVE_FORMAT_PCM, 2, 44100, 176400, 4, 16, 0};
    ASSERT_TRUE(a.SetFormat(reinterpret_cast<BYTE*>(&wfx), sizeof wfx));
    CMediaType b(a);
    EXPECT_NE(b.Format(), a.Format());
    EXPECT_TRUE(b == a);
    // Byte 2 is the low byte of the channel count, so 2 becomes 1 in the copy alone.
    b.Format()[2] = 1;
    EXPECT_TRUE(b != a);

    AM_MEDIA_TYPE* raw = CreateMediaType(&a);
    ASSERT_NE(raw, nullptr);
    // The fields add up to 2+2+4+4+2+2+2 = 18 bytes; padding to 4-byte alignment would make it 20.
    EXPECT_EQ(raw->cbFormat, 18u);
    EXPECT_EQ(0, memcmp(raw->pbFormat, &wfx, 18));
    DeleteMediaType(raw);

    // Only the major type is set, and what is left unset matches anything; the MP3 subtype set
    // later conflicts with PCM.
    CMediaType partial(&MEDIATYPE_Audio);
    EXPECT_TRUE(a.MatchesPartial(&partial));
    EXPECT_TRUE(partial.IsPartiallySpecified());
    partial.SetSubtype(&MEDIASUBTYPE_MP3);
    EXPECT_FALSE(a.MatchesPartial(&partial));
}
