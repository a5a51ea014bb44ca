#include <gtest/gtest.h>

#include "platform/com_holder.h"

namespace {

// Counts its references; QueryInterface hands out another one of itself.
struct Counted : IUnknown {
    ULONG refs = 1;
    STDMETHODIMP QueryInterface(REFIID, void** ppv) override {
        *ppv = this;
        AddRef();
        return S_OK;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return ++refs; }
    STDMETHODIMP_(ULONG) Release() override { return --refs; }
};

}  // namespace

TEST(ComHolder, EachWayOfReplacingTheObjectReleasesTheOldOneOnce) {
    Counted a, b;
    {
        ComHolder<Counted> held(&a);
        b.QueryInterface(IID_IUnknown, held.OutVoid());  // an out-parameter over a held object
        EXPECT_EQ(a.refs, 0u);
        EXPECT_EQ(held.get(), &b);
        EXPECT_EQ(b.refs, 2u);

        ComHolder<Counted> other;
        other = std::move(held);
        EXPECT_EQ(held.get(), nullptr);
        EXPECT_EQ(b.refs, 2u);  // moved, not added

        a.refs = 1;
        other.reset(&a);
        EXPECT_EQ(b.refs, 1u);
        Counted* handed = other.release();
        EXPECT_EQ(handed, &a);
        EXPECT_EQ(a.refs, 1u);  // the caller's now
    }
    EXPECT_EQ(a.refs, 1u);
    EXPECT_EQ(b.refs, 1u);
}
