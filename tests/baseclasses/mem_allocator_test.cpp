/*
 * Exercises the memory allocator and its samples through their interfaces. The calls must come in
 * the order SetProperties, Commit, GetBuffer, and a buffer goes back to the allocator on the last
 * Release of its sample. The pools hold one or two buffers, so a GetBuffer call that does not wait
 * shows at once whether a buffer has come back. The last test leaves the pool aside and checks the
 * data a sample carries, both through the single getters and setters and through the properties
 * structure.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "baseclasses/memallocator.h"
#include "baseclasses/mtype.h"
#include "platform/imediasample2.h"
#include "platform/mediaguids.h"

namespace {

class MemAllocator : public ::testing::Test {
  protected:
    void SetUp() override { ASSERT_EQ(CreateMemoryAllocator(&allocator), S_OK); }
    // One test drops the allocator itself, so this has to cope with a pointer that was already
    // released there.
    void TearDown() override { SafeRelease(&allocator); }

    // The defaults of alignment 1 and prefix 0 leave the size unrounded. The numbers the allocator
    // settles on go to `actual`.
    HRESULT Set(LONG buffers, LONG size, LONG align = 1, LONG prefix = 0) {
        ALLOCATOR_PROPERTIES request{buffers, size, align, prefix};
        return allocator->SetProperties(&request, &actual);
    }

    IMemAllocator* allocator = nullptr;
    ALLOCATOR_PROPERTIES actual{};
};

TEST_F(MemAllocator, ValidatesAndRoundsProperties) {
    struct Case {
        ALLOCATOR_PROPERTIES request;
        HRESULT expected;
        // Compared only when the call succeeds; the 0 in the failing rows is a filler.
        LONG actualBuffer;
    };
    // With prefix 4 and alignment 8, 4 + 10 = 14 rounds up to 16, which leaves 12 for the buffer.
    // In the last row, 0x7FFFFFF0 rounded up to 64 would be 0x80000000, one more than a LONG can
    // hold.
    const Case cases[] = {
        {{2, 10, 8, 0}, S_OK, 16},  // rounded up to the alignment
        {{2, 10, 8, 4}, S_OK, 12},  // prefix + buffer is what gets aligned
        {{2, 16, 1, 0}, S_OK, 16},
        {{2, 10, 3, 0}, VFW_E_BADALIGN, 0},  // not a power of two
        {{2, 10, 0, 0}, VFW_E_BADALIGN, 0},
        {{-1, 10, 1, 0}, E_INVALIDARG, 0},
        {{2, 10, 1, -4}, E_INVALIDARG, 0},
        {{2, 0x7FFFFFF0, 64, 0}, E_OUTOFMEMORY, 0},  // the rounding would overflow
    };
    for (const Case& c : cases) {
        // SetProperties takes a non-const pointer, so each row is copied first. One allocator
        // serves all rows, which works because it is never committed here.
        ALLOCATOR_PROPERTIES request = c.request;
        ALLOCATOR_PROPERTIES got{};
        EXPECT_EQ(allocator->SetProperties(&request, &got), c.expected)
            << request.cbBuffer << "/" << request.cbAlign;
        if (c.expected == S_OK) {
            EXPECT_EQ(got.cbBuffer, c.actualBuffer);
        }
    }
}

TEST_F(MemAllocator, HandsOutAlignedBuffersOnlyWhileCommitted) {
    IMediaSample* sample = nullptr;
    EXPECT_EQ(allocator->Commit(), VFW_E_SIZENOTSET);
    // 8 + 100 = 108 rounds up to 128, so each buffer has 120 usable bytes after its prefix.
    ASSERT_EQ(Set(2, 100, 32, 8), S_OK);
    EXPECT_EQ(allocator->GetBuffer(&sample, nullptr, nullptr, 0), VFW_E_NOT_COMMITTED);
    ASSERT_EQ(allocator->Commit(), S_OK);
    EXPECT_EQ(Set(2, 100), VFW_E_ALREADY_COMMITTED);

    IMediaSample* first = nullptr;
    IMediaSample* second = nullptr;
    ASSERT_EQ(allocator->GetBuffer(&first, nullptr, nullptr, 0), S_OK);
    ASSERT_EQ(allocator->GetBuffer(&second, nullptr, nullptr, 0), S_OK);
    // Both buffers are out. Without AM_GBF_NOWAIT this call would wait for a release that no other
    // thread is going to make.
    EXPECT_EQ(allocator->GetBuffer(&sample, nullptr, nullptr, AM_GBF_NOWAIT), VFW_E_TIMEOUT);
    for (IMediaSample* s : {first, second}) {
        BYTE* data = nullptr;
        ASSERT_EQ(s->GetPointer(&data), S_OK);
        // The alignment applies to the start of the prefix, 8 bytes before the pointer the sample
        // gives out.
        EXPECT_EQ(reinterpret_cast<uintptr_t>(data - 8) % 32, 0u);
        EXPECT_EQ(s->GetSize(), actual.cbBuffer);
        std::memset(data, 0xAB, static_cast<size_t>(s->GetSize()));  // whole buffer is ours
    }

    // A sample comes back on its last release with its properties cleared.
    REFERENCE_TIME start = 10;
    first->SetTime(&start, nullptr);
    first->SetSyncPoint(TRUE);
    // The extra reference shows that the first Release does not return the buffer: the count drops
    // from 2 to 1 and the pool is still empty.
    first->AddRef();
    EXPECT_EQ(first->Release(), 1u);
    EXPECT_EQ(allocator->GetBuffer(&sample, nullptr, nullptr, AM_GBF_NOWAIT), VFW_E_TIMEOUT);
    first->Release();
    ASSERT_EQ(allocator->GetBuffer(&sample, nullptr, nullptr, AM_GBF_NOWAIT), S_OK);
    // `second` is still held, so the one buffer that can be handed out is the one just returned.
    EXPECT_EQ(sample, first);
    REFERENCE_TIME t0, t1;
    EXPECT_EQ(sample->GetTime(&t0, &t1), VFW_E_SAMPLE_TIME_NOT_SET);
    EXPECT_EQ(sample->IsSyncPoint(), S_FALSE);
    sample->Release();
    second->Release();
}

TEST_F(MemAllocator, DecommitKeepsBuffersOutUntilTheyComeBack) {
    ASSERT_EQ(Set(1, 64), S_OK);
    ASSERT_EQ(allocator->Commit(), S_OK);
    IMediaSample* sample = nullptr;
    ASSERT_EQ(allocator->GetBuffer(&sample, nullptr, nullptr, 0), S_OK);
    // Decommit succeeds with a sample still out, but the memory can be freed only once that sample
    // is back.
    ASSERT_EQ(allocator->Decommit(), S_OK);
    IMediaSample* none = nullptr;
    // This call may wait, yet it fails at once, since a decommitted allocator would not serve it
    // anyway.
    EXPECT_EQ(allocator->GetBuffer(&none, nullptr, nullptr, 0), VFW_E_NOT_COMMITTED);
    EXPECT_EQ(Set(1, 128), VFW_E_BUFFERS_OUTSTANDING);
    // The buffer held stays valid (the address sanitizer would report a write to freed memory).
    BYTE* data = nullptr;
    sample->GetPointer(&data);
    std::memset(data, 1, 64);

    // Dropping the allocator first is safe: the sample keeps it until it comes back.
    SafeRelease(&allocator);
    std::memset(data, 2, 64);
    sample->Release();
}

TEST_F(MemAllocator, CommitCancelsAPendingDecommit) {
    ASSERT_EQ(Set(1, 64), S_OK);
    ASSERT_EQ(allocator->Commit(), S_OK);
    IMediaSample* sample = nullptr;
    ASSERT_EQ(allocator->GetBuffer(&sample, nullptr, nullptr, 0), S_OK);
    BYTE* data = nullptr;
    sample->GetPointer(&data);
    ASSERT_EQ(allocator->Decommit(), S_OK);
    // Committing again before the sample returns cancels the decommit; otherwise the release below
    // would complete it and free the memory.
    ASSERT_EQ(allocator->Commit(), S_OK);
    sample->Release();
    IMediaSample* again = nullptr;
    ASSERT_EQ(allocator->GetBuffer(&again, nullptr, nullptr, AM_GBF_NOWAIT), S_OK);
    BYTE* againData = nullptr;
    again->GetPointer(&againData);
    // The same address shows that the buffer was kept and not allocated anew.
    EXPECT_EQ(againData, data);
    again->Release();
}

TEST(MediaSample, TimesLengthTypeAndProperties) {
    IMemAllocator* allocator = nullptr;
    ASSERT_EQ(CreateMemoryAllocator(&allocator), S_OK);
    ALLOCATOR_PROPERTIES request{1, 16, 1, 0}, actual;
    ASSERT_EQ(allocator->SetProperties(&request, &actual), S_OK);
    ASSERT_EQ(allocator->Commit(), S_OK);
    IMediaSample* sample = nullptr;
    ASSERT_EQ(allocator->GetBuffer(&sample, nullptr, nullptr, 0), S_OK);

    REFERENCE_TIME start = 100, stop = 0;
    REFERENCE_TIME gotStart = 0;
    ASSERT_EQ(sample->SetTime(&start, nullptr), S_OK);
    // With a start alone, the sample reports a stop one unit later, 100 + 1 = 101, and says so
    // with a success code of its own.
    EXPECT_EQ(sample->GetTime(&gotStart, &stop), VFW_S_NO_STOP_TIME);
    EXPECT_EQ(gotStart, 100);
    EXPECT_EQ(stop, 101);
    LONGLONG m0, m1;
    EXPECT_EQ(sample->GetMediaTime(&m0, &m1), VFW_E_MEDIA_TIME_NOT_SET);

    // The valid lengths are 0 to 16, the buffer size requested above; too long and negative give
    // different errors.
    EXPECT_EQ(sample->SetActualDataLength(17), VFW_E_BUFFER_OVERFLOW);
    EXPECT_EQ(sample->SetActualDataLength(-1), E_INVALIDARG);
    ASSERT_EQ(sample->SetActualDataLength(5), S_OK);

    AM_MEDIA_TYPE* type = nullptr;
    // S_FALSE means that no type is attached. It is a success code, so testing for failure alone
    // would miss it.
    EXPECT_EQ(sample->GetMediaType(&type), S_FALSE);
    CMediaType audio(&MEDIATYPE_Audio);
    ASSERT_EQ(sample->SetMediaType(&audio), S_OK);
    ASSERT_EQ(sample->GetMediaType(&type), S_OK);
    EXPECT_EQ(type->majortype, MEDIATYPE_Audio);
    // GetMediaType returned an allocated copy, which the caller has to free.
    DeleteMediaType(type);

    IMediaSample2* sample2 = nullptr;
    ASSERT_EQ(sample->QueryInterface(IID_IMediaSample2, reinterpret_cast<void**>(&sample2)), S_OK);
    AM_SAMPLE2_PROPERTIES props{};
    ASSERT_EQ(sample2->GetProperties(sizeof(props), reinterpret_cast<BYTE*>(&props)), S_OK);
    EXPECT_EQ(props.lActual, 5);
    EXPECT_EQ(props.tStart, 100);
    // No stop time was set, so AM_SAMPLE_STOPVALID is absent; the attached type accounts for
    // AM_SAMPLE_TYPECHANGED.
    EXPECT_EQ(props.dwSampleFlags, AM_SAMPLE_TIMEVALID | AM_SAMPLE_TYPECHANGED);
    EXPECT_EQ(props.pMediaType->majortype, MEDIATYPE_Audio);
    EXPECT_EQ(props.cbBuffer, 16);
    EXPECT_EQ(sample2->GetProperties(sizeof(props) + 1, reinterpret_cast<BYTE*>(&props)),
              E_INVALIDARG);

    // The flags decide which fields count. Leaving out AM_SAMPLE_TYPECHANGED removes the type from
    // the sample, even though props.pMediaType still points to one.
    props.dwSampleFlags = AM_SAMPLE_SPLICEPOINT | AM_SAMPLE_TIMEVALID | AM_SAMPLE_STOPVALID;
    props.tStop = 200;
    props.lActual = 7;
    ASSERT_EQ(sample2->SetProperties(sizeof(props), reinterpret_cast<BYTE*>(&props)), S_OK);
    EXPECT_EQ(sample->IsSyncPoint(), S_OK);
    EXPECT_EQ(sample->GetTime(&gotStart, &stop), S_OK);
    EXPECT_EQ(stop, 200);
    EXPECT_EQ(sample->GetActualDataLength(), 7);
    EXPECT_EQ(sample->GetMediaType(&type), S_FALSE);
    // The limit of 16 bytes holds on this path as well as in SetActualDataLength.
    props.lActual = 17;
    EXPECT_EQ(sample2->SetProperties(sizeof(props), reinterpret_cast<BYTE*>(&props)),
              VFW_E_BUFFER_OVERFLOW);
    sample2->Release();
    sample->Release();
    allocator->Release();
}

}  // namespace
