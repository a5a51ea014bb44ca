/*
 * Checks how a media sample is copied into a CBufferedMediaSample and how a SamplePool passes a
 * released copy's buffer on to a later copy. Most tests build a source with MakeSample, copy it
 * with CopyOf and question the copy through the sample interfaces; a mock stands in where a real
 * sample could not give the wanted answer. The pool tests hand one pool to successive CopyOf
 * calls, so what one copy leaves behind on release decides what the next one receives. SamplePtr
 * holds the reference, which makes reset, clear and the end of a scope the moments of release.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "mux/buffered_media_sample.h"
#include "mux/sample_pool.h"
#include "support/test_samples.h"

using ::testing::_;
using ::testing::DoAll;
using ::testing::Return;
using ::testing::SetArgPointee;

namespace {

// A source whose answers the test chooses, for what a real copy cannot be made to say.
class MockSample : public IMediaSample {
  public:
    MOCK_METHOD(HRESULT, QueryInterface, (REFIID, void**), (override));
    // Neither AddRef nor Release counts anything: without an expectation gmock answers 0. The mock
    // lives on the test's stack, so a Release by the code under test must not delete it.
    MOCK_METHOD(ULONG, AddRef, (), (override));
    MOCK_METHOD(ULONG, Release, (), (override));
    MOCK_METHOD(HRESULT, GetPointer, (BYTE**), (override));
    MOCK_METHOD(LONG, GetSize, (), (override));
    MOCK_METHOD(HRESULT, GetTime, (REFERENCE_TIME*, REFERENCE_TIME*), (override));
    MOCK_METHOD(HRESULT, SetTime, (REFERENCE_TIME*, REFERENCE_TIME*), (override));
    MOCK_METHOD(HRESULT, IsSyncPoint, (), (override));
    MOCK_METHOD(HRESULT, SetSyncPoint, (BOOL), (override));
    MOCK_METHOD(HRESULT, IsPreroll, (), (override));
    MOCK_METHOD(HRESULT, SetPreroll, (BOOL), (override));
    MOCK_METHOD(LONG, GetActualDataLength, (), (override));
    MOCK_METHOD(HRESULT, SetActualDataLength, (LONG), (override));
    MOCK_METHOD(HRESULT, GetMediaType, (AM_MEDIA_TYPE**), (override));
    MOCK_METHOD(HRESULT, SetMediaType, (AM_MEDIA_TYPE*), (override));
    MOCK_METHOD(HRESULT, IsDiscontinuity, (), (override));
    MOCK_METHOD(HRESULT, SetDiscontinuity, (BOOL), (override));
    MOCK_METHOD(HRESULT, GetMediaTime, (LONGLONG*, LONGLONG*), (override));
    MOCK_METHOD(HRESULT, SetMediaTime, (LONGLONG*, LONGLONG*), (override));
};

// Copies without a pool. The returned pointer takes over the reference that CopyOf hands out, so
// callers release nothing themselves.
SamplePtr Copy(IMediaSample* source) {
    return SamplePtr(CBufferedMediaSample::CopyOf(source));
}

}  // namespace

TEST(BufferedMediaSample, CopyKeepsBytesFlagsTimesAndParameter) {
    const BYTE bytes[5] = {1, 2, 3, 4, 5};
    SamplePtr source = MakeSample(bytes, 5, 1000, 2000, true);
    REFERENCE_TIME media[2] = {7, 9};
    source->SetMediaTime(&media[0], &media[1]);
    source->SetPreroll(TRUE);
    ISampleParam* param = nullptr;
    // QueryInterface adds a reference, hence the Release once the parameter is set. The same
    // pointer is filled again from the copy further down.
    ASSERT_EQ(source->QueryInterface(IID_ISampleParam, reinterpret_cast<void**>(&param)), S_OK);
    param->SetParam(0x1234);
    param->Release();

    SamplePtr copy = Copy(source.get());
    ASSERT_TRUE(copy);
    EXPECT_EQ(copy->GetSize(), 5);
    ASSERT_EQ(copy->GetActualDataLength(), 5);
    BYTE* a = nullptr;
    BYTE* b = nullptr;
    copy->GetPointer(&a);
    source->GetPointer(&b);
    // The copy must own its bytes. If both pointers were equal, a source that reuses its buffer
    // for the next frame would change a sample still waiting to be written.
    EXPECT_NE(a, b);
    EXPECT_EQ(std::vector<BYTE>(a, a + 5), std::vector<BYTE>(bytes, bytes + 5));
    REFERENCE_TIME start = 0;
    REFERENCE_TIME stop = 0;
    EXPECT_EQ(copy->GetTime(&start, &stop), S_OK);
    EXPECT_EQ(start, 1000);
    EXPECT_EQ(stop, 2000);
    LONGLONG mediaStart = 0;
    LONGLONG mediaStop = 0;
    EXPECT_EQ(copy->GetMediaTime(&mediaStart, &mediaStop), S_OK);
    EXPECT_EQ(mediaStart, 7);
    EXPECT_EQ(mediaStop, 9);
    EXPECT_EQ(copy->IsSyncPoint(), S_OK);
    EXPECT_EQ(copy->IsPreroll(), S_OK);
    // The source never had this flag set, so the copy must answer S_FALSE. Together with the two
    // flags that were set, this shows that each one is copied from its own counterpart.
    EXPECT_EQ(copy->IsDiscontinuity(), S_FALSE);
    ASSERT_EQ(copy->QueryInterface(IID_ISampleParam, reinterpret_cast<void**>(&param)), S_OK);
    EXPECT_EQ(param->GetParam(), 0x1234);
    param->Release();
    AM_MEDIA_TYPE* type = nullptr;
    EXPECT_EQ(copy->GetMediaType(&type), E_NOTIMPL);
}

TEST(BufferedMediaSample, TimeAnswers) {
    struct Case {
        const char* name;
        bool copied;                 // asked of a copy of a sample with these times
        REFERENCE_TIME start, stop;  // as set
        HRESULT result;
        REFERENCE_TIME gotStart, gotStop;
    } cases[] = {
        {"no times", false, 0, 0, VFW_E_SAMPLE_TIME_NOT_SET, 0, 0},
        {"copy of a sample without times", true, 0, 0, VFW_E_SAMPLE_TIME_NOT_SET, 0, 0},
        {"stop before start", false, 500, 100, VFW_S_NO_STOP_TIME, 500, 501},
        // The source answers VFW_S_NO_STOP_TIME, so the copy's stop is its start.
        {"copy of a sample without stop time", true, 500, 100, S_OK, 500, 500},
        {"ordinary", true, 500, 900, S_OK, 500, 900},
    };
    // Each row sets the times through MakeSample, where 0 and 0 mean no times at all, and asks
    // either the sample or a copy of it. For 500 and 100 the sample itself answers 500 and 501
    // with VFW_S_NO_STOP_TIME, while its copy answers 500 and 500 with S_OK.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SamplePtr sample = MakeSample(4, c.start, c.stop);
        if (c.copied) sample = Copy(sample.get());
        REFERENCE_TIME start = -1;
        REFERENCE_TIME stop = -1;
        EXPECT_EQ(sample->GetTime(&start, &stop), c.result);
        // VFW_S_NO_STOP_TIME is a success code, so the times of that row are compared too. Only
        // the rows that report no times skip the comparison.
        if (SUCCEEDED(c.result)) {
            EXPECT_EQ(start, c.gotStart);
            EXPECT_EQ(stop, c.gotStop);
        }
    }
    // A start of 0 is a time like any other, with or without a stop; no start clears it.
    SamplePtr atZero = MakeSample(4, 0, 0);
    // MakeSample takes 0 and 0 as no times, so a real start of 0 has to be set by pointer. It is
    // the null pointer, not the value 0, that means absent.
    REFERENCE_TIME zero = 0;
    ASSERT_EQ(atZero->SetTime(&zero, nullptr), S_OK);
    SamplePtr copy = Copy(atZero.get());
    REFERENCE_TIME start = -1;
    REFERENCE_TIME stop = -1;
    // The source has a start but no stop. As in the table above, the copy's stop becomes its
    // start, here 0, and the answer is a plain S_OK.
    EXPECT_EQ(copy->GetTime(&start, &stop), S_OK);
    EXPECT_EQ(start, 0);
    EXPECT_EQ(stop, 0);
    // A stop equal to the start is a valid, empty span; only a stop before the start counts as no
    // stop time.
    ASSERT_EQ(atZero->SetTime(&zero, &zero), S_OK);
    EXPECT_EQ(atZero->GetTime(&start, &stop), S_OK);
    ASSERT_EQ(copy->SetTime(nullptr, nullptr), S_OK);
    EXPECT_EQ(copy->GetTime(&start, &stop), VFW_E_SAMPLE_TIME_NOT_SET);

    SamplePtr untimed = MakeSample(4, 0, 0);
    LONGLONG a = 0;
    LONGLONG b = 0;
    EXPECT_EQ(untimed->GetMediaTime(&a, &b), VFW_E_MEDIA_TIME_NOT_SET);
}

TEST(BufferedMediaSample, LengthIsBoundByTheBuffer) {
    SamplePtr sample = MakeSample(8, 1, 2);
    EXPECT_EQ(sample->SetActualDataLength(9), E_INVALIDARG);
    EXPECT_EQ(sample->SetActualDataLength(-1), E_INVALIDARG);
    // The refused lengths 9 and -1 must leave the old length of 8 in place, since a caller that
    // ignores the error still goes on to read the sample.
    EXPECT_EQ(sample->GetActualDataLength(), 8);
    EXPECT_EQ(sample->SetActualDataLength(0), S_OK);

    SamplePtr empty = MakeSample(0, 1, 2);
    SamplePtr emptyCopy = Copy(empty.get());
    // Starts as a non-null value so that the check below proves that GetPointer wrote null, and
    // did not merely leave the variable alone.
    BYTE* data = reinterpret_cast<BYTE*>(1);
    emptyCopy->GetPointer(&data);
    EXPECT_EQ(data, nullptr);  // a sample of size 0 has no buffer
}

TEST(BufferedMediaSample, SourceClaimingMoreBytesThanItsBufferIsCutToTheBuffer) {
    MockSample source;
    BYTE bytes[4] = {9, 8, 7, 6};
    EXPECT_CALL(source, GetSize()).WillRepeatedly(Return(4));
    // Claims 1048576 bytes for a buffer of 4. A copy that believed this length would read far
    // beyond the array, so the length has to be limited by GetSize.
    EXPECT_CALL(source, GetActualDataLength()).WillRepeatedly(Return(1 << 20));
    EXPECT_CALL(source, GetPointer(_)).WillRepeatedly(DoAll(SetArgPointee<0>(bytes), Return(S_OK)));
    EXPECT_CALL(source, IsSyncPoint()).WillRepeatedly(Return(S_FALSE));
    EXPECT_CALL(source, IsPreroll()).WillRepeatedly(Return(S_FALSE));
    // Differs from the two flags above, so a copy that took one flag from another's answer would
    // fail the checks below.
    EXPECT_CALL(source, IsDiscontinuity()).WillRepeatedly(Return(S_OK));
    EXPECT_CALL(source, GetTime(_, _)).WillRepeatedly(Return(VFW_E_SAMPLE_TIME_NOT_SET));
    EXPECT_CALL(source, GetMediaTime(_, _)).WillRepeatedly(Return(VFW_E_MEDIA_TIME_NOT_SET));
    // A source without ISampleParam is legitimate: the copy must still succeed when there is no
    // parameter to carry over.
    EXPECT_CALL(source, QueryInterface(_, _)).WillRepeatedly(Return(E_NOINTERFACE));

    SamplePtr copy = Copy(&source);
    ASSERT_TRUE(copy);
    EXPECT_EQ(copy->GetActualDataLength(), 4);
    EXPECT_EQ(copy->IsSyncPoint(), S_FALSE);
    EXPECT_EQ(copy->IsDiscontinuity(), S_OK);
    REFERENCE_TIME start = 0;
    REFERENCE_TIME stop = 0;
    EXPECT_EQ(copy->GetTime(&start, &stop), VFW_E_SAMPLE_TIME_NOT_SET);
}

TEST(BufferedMediaSample, AnswersItsThreeInterfacesAndDiesWithItsLastReference) {
    SamplePtr sample = MakeSample(4, 1, 2);
    for (const IID* iid : {&IID_IUnknown, &IID_IMediaSample, &IID_ISampleParam}) {
        void* out = nullptr;
        ASSERT_EQ(sample->QueryInterface(*iid, &out), S_OK);
        // The three interfaces share one address, that of the ISampleParam base. The casts go
        // through the concrete class because a void pointer carries no type by which the compiler
        // could adjust the address.
        EXPECT_EQ(out, static_cast<void*>(static_cast<ISampleParam*>(
                           static_cast<CBufferedMediaSample*>(sample.get()))));
        static_cast<IUnknown*>(out)->Release();
    }
    void* out = nullptr;
    EXPECT_EQ(sample->QueryInterface(IID_IClassFactory, &out), E_NOINTERFACE);
    // Counts 2 only if the Release in the loop balanced each QueryInterface and the refused
    // request added nothing. The second call brings the count back to the one reference SamplePtr
    // holds.
    EXPECT_EQ(sample->AddRef(), 2u);
    EXPECT_EQ(sample->Release(), 1u);
}

// A copy waits in queues and chunks; sized by the source's buffer, every small audio frame
// from a large buffer would hold megabytes.
TEST(BufferedMediaSample, CopyIsSizedByTheDataNotByTheSourceBuffer) {
    struct Case {
        LONG buffer;
        LONG data;
    } cases[] = {{4 << 20, 20000}, {4 << 20, 1}, {4 << 20, 0}, {100, 100}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.data << " bytes in " << c.buffer);
        // The whole buffer is filled with 0x5A before its data length is cut. For 20000 bytes in
        // 4194304 the copy must report a size of 20000, not the source's.
        SamplePtr source = MakeSample(c.buffer, 1, 2, true, 0x5A);
        ASSERT_EQ(source->SetActualDataLength(c.data), S_OK);
        SamplePtr copy = Copy(source.get());
        ASSERT_TRUE(copy);
        EXPECT_EQ(copy->GetSize(), c.data);
        ASSERT_EQ(copy->GetActualDataLength(), c.data);
        BYTE* data = nullptr;
        copy->GetPointer(&data);
        // With no data there is no buffer to compare; reading through the null pointer would crash
        // the test.
        if (c.data == 0) {
            EXPECT_EQ(data, nullptr);
            continue;
        }
        EXPECT_EQ(std::vector<BYTE>(data, data + c.data),
                  std::vector<BYTE>(static_cast<size_t>(c.data), 0x5A));
    }
}

// A released copy goes back to its pool with its buffer, and the next copy of about that
// size reuses it with nothing of the old sample's times, flags or parameter.
TEST(SamplePool, ReleasedCopyIsReusedWithItsBufferAndNothingElse) {
    std::shared_ptr<SamplePool> pool = SamplePool::Create();
    // Given times, a sync flag and, below, a parameter, so that each would show up in the next
    // copy if reuse failed to reset it.
    SamplePtr first = MakeSample(1000, 1000, 2000, true);
    ISampleParam* param = nullptr;
    ASSERT_EQ(first->QueryInterface(IID_ISampleParam, reinterpret_cast<void**>(&param)), S_OK);
    param->SetParam(0x99);
    param->Release();
    SamplePtr copy(CBufferedMediaSample::CopyOf(first.get(), pool.get()));
    // Drops the last reference, which sends the copy to the pool as its one spare.
    copy.reset();
    EXPECT_EQ(pool->Spares(), 1u);

    struct Case {
        LONG bytes;
        LONG bufferBytes;  // of the copy
    };
    // The one spare serves each copy in turn while it is at least the data and at most
    // twice the data and 4 KiB more; else the copy gets a buffer of its size.
    const Case cases[] = {{900, 1000}, {1000, 1000},     {1001, 1001},
                          {10, 1001},  {200000, 200000}, {10, 10}};
    // Order matters, as each row inherits the spare left by the row before. 900 bytes fit the
    // 1000-byte spare, 1001 do not and get a buffer of 1001. For 10 bytes the limit is 2 * 10 +
    // 4096 = 4116, so 1001 is still reused, but the 200000 of the row after that is too large and
    // the last copy gets 10.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bytes);
        SamplePtr untimed = MakeSample(c.bytes, 0, 0, false, 0x5A);
        SamplePtr reused(CBufferedMediaSample::CopyOf(untimed.get(), pool.get()));
        ASSERT_TRUE(reused);
        // Holds for the rows where the spare's buffer did not fit as well: the spare does not stay
        // behind in the pool. The copy returns there when it goes out of scope at the end of the
        // pass.
        EXPECT_EQ(pool->Spares(), 0u);
        EXPECT_EQ(reused->GetSize(), c.bufferBytes);
        ASSERT_EQ(reused->GetActualDataLength(), c.bytes);
        BYTE* data = nullptr;
        reused->GetPointer(&data);
        EXPECT_EQ(data[c.bytes - 1], 0x5A);
        REFERENCE_TIME start = 0;
        REFERENCE_TIME stop = 0;
        // The source has no times, so a success here would mean that the spare's old 1000 and 2000
        // had survived.
        EXPECT_EQ(reused->GetTime(&start, &stop), VFW_E_SAMPLE_TIME_NOT_SET);
        EXPECT_EQ(reused->IsSyncPoint(), S_FALSE);
        ASSERT_EQ(reused->QueryInterface(IID_ISampleParam, reinterpret_cast<void**>(&param)), S_OK);
        EXPECT_EQ(param->GetParam(), 0);
        param->Release();
    }
}

// The spares are bounded in bytes, and copies may outlive the pin's hold of the pool.
TEST(SamplePool, SparesAreBoundedAndCopiesOutliveThePool) {
    std::shared_ptr<SamplePool> pool = SamplePool::Create();
    SamplePtr big = MakeSample(300 * 1024, 0, 0);
    std::vector<SamplePtr> copies;
    for (int i = 0; i < 8; ++i)
        copies.emplace_back(CBufferedMediaSample::CopyOf(big.get(), pool.get()));
    // Releases the eight copies one after another. Each is 307200 bytes, and once the pool holds
    // as many as its byte limit allows, the others are not kept.
    copies.clear();
    EXPECT_EQ(pool->Spares(), SamplePool::kSpareBytes / (300 * 1024));  // 3 of the 8

    copies.emplace_back(CBufferedMediaSample::CopyOf(big.get(), pool.get()));
    // Gives up the test's hold while a copy is still out. The copy keeps the pool alive, so its
    // later release does not reach into freed memory.
    pool.reset();
    BYTE* data = nullptr;
    ASSERT_EQ(copies[0]->GetPointer(&data), S_OK);
    EXPECT_EQ(data[300 * 1024 - 1], 0xAB);
    copies.clear();  // the last holder of the pool frees it and its spares
}
