// The encrypting writer's background writes, held at the stream while the caller goes on:
// appends continue meanwhile, while a patch of the blocks in flight, a flush and a reset wait
// for the write, so the stream sees each call alone and the file is the same as when every
// write was done at once.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "baseclasses/wxutil.h"
#include "crypto/encrypting_writer.h"
#include "crypto/stream_magic.h"
#include "platform/com_holder.h"
#include "support/encrypted_image.h"
#include "support/memory_stream.h"

namespace {

constexpr char16_t kPassword[] = u"behind";

// A stream over a MemoryStream whose writes of `gatedBytes` or more stop, once armed, until
// the test opens the gate; it counts every call that reaches the stream while such a write
// is stopped.
class GatedStream final : public IStream {
  public:
    static constexpr ULONG kGatedBytes = 4096;

    GatedStream() : inner_(MemoryStream::Create()) {}

    MemoryStream& Inner() { return *inner_.get(); }
    void Arm() { armed_ = true; }
    void Open() { gate_.Set(); }
    CAMEvent& Entered() { return entered_; }
    int Overlaps() const { return overlaps_; }

    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override {
        if (ppv == nullptr) return E_POINTER;
        if (riid == IID_IUnknown || riid == IID_IStream || riid == IID_ISequentialStream) {
            *ppv = static_cast<IStream*>(this);
            AddRef();
            return S_OK;
        }
        *ppv = nullptr;
        return E_NOINTERFACE;
    }
    // Lives on the test's stack; the writer's references only need to balance.
    STDMETHODIMP_(ULONG) AddRef() override { return ++refs_; }
    STDMETHODIMP_(ULONG) Release() override { return --refs_; }

    STDMETHODIMP Read(void* pv, ULONG cb, ULONG* read) override {
        Touch();
        return inner_->Read(pv, cb, read);
    }
    STDMETHODIMP Write(const void* pv, ULONG cb, ULONG* written) override {
        Touch();
        if (!armed_ || cb < kGatedBytes) return inner_->Write(pv, cb, written);
        stopped_ = true;
        entered_.Set();
        gate_.Wait();
        // The bytes are taken only now: a buffer given back meanwhile would show here.
        const HRESULT hr = inner_->Write(pv, cb, written);
        stopped_ = false;
        return hr;
    }
    STDMETHODIMP Seek(LARGE_INTEGER move, DWORD origin, ULARGE_INTEGER* position) override {
        Touch();
        return inner_->Seek(move, origin, position);
    }
    STDMETHODIMP SetSize(ULARGE_INTEGER size) override { return inner_->SetSize(size); }
    STDMETHODIMP CopyTo(IStream*, ULARGE_INTEGER, ULARGE_INTEGER*, ULARGE_INTEGER*) override {
        return E_NOTIMPL;
    }
    STDMETHODIMP Commit(DWORD flags) override { return inner_->Commit(flags); }
    STDMETHODIMP Revert() override { return E_NOTIMPL; }
    STDMETHODIMP LockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override { return E_NOTIMPL; }
    STDMETHODIMP UnlockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override { return E_NOTIMPL; }
    STDMETHODIMP Stat(STATSTG* stat, DWORD flags) override { return inner_->Stat(stat, flags); }
    STDMETHODIMP Clone(IStream**) override { return E_NOTIMPL; }

  private:
    void Touch() {
        if (stopped_) ++overlaps_;
    }

    ComHolder<MemoryStream> inner_;
    std::atomic<ULONG> refs_{1};
    std::atomic<bool> armed_{false};
    std::atomic<bool> stopped_{false};
    std::atomic<int> overlaps_{0};
    CAMEvent gate_{TRUE};
    CAMEvent entered_{TRUE};
};

class EncryptingWriterBehind : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_EQ(WriteStreamMagic(&stream_, writer_), S_OK);
        stream_.Arm();
    }
    void TearDown() override { EXPECT_EQ(stream_.Overlaps(), 0); }

    HRESULT Append(const std::vector<BYTE>& bytes) {
        return writer_.Append(&stream_, bytes.data(), static_cast<LONG>(bytes.size()));
    }
    // Appends the first full buffer and a little more, and waits until its write is stopped
    // at the gate.
    void StartStoppedWrite() {
        ASSERT_EQ(Append(first_), S_OK);
        ASSERT_TRUE(stream_.Entered().Wait());
    }

    KeyedHandler handler_{kPassword};
    GatedStream stream_;  // outlives the writer
    EncryptingWriter writer_{handler_};
    // One full held buffer and 40 bytes: the buffer goes to the stream, the 40 stay held.
    const std::vector<BYTE> first_ = PatternBytes(EncryptingWriter::kHeldBytes + 40, 3);
};

}  // namespace

// While the buffer is being written, appends go on into the other one without waiting; a
// patch of blocks that are in flight waits for the write and then rewrites them, so the
// file is the one-shot encryption of the patched image.
TEST_F(EncryptingWriterBehind, AppendsGoOnWhilePatchesOfBlocksInFlightWaitForTheWrite) {
    StartStoppedWrite();
    const std::vector<BYTE> more = PatternBytes(1000, 4);
    ASSERT_EQ(Append(more), S_OK);  // would never return if it waited for the gate

    const std::vector<BYTE> patch = {1, 2, 3, 4, 5, 6, 7, 8};
    HRESULT patched = E_FAIL;
    std::thread patcher([&] { patched = writer_.WriteAt(&stream_, 20, patch.data(), 8); });
    stream_.Open();
    patcher.join();
    EXPECT_EQ(patched, S_OK);
    ASSERT_EQ(writer_.Flush(&stream_), S_OK);

    std::vector<BYTE> image = first_;
    image.insert(image.end(), more.begin(), more.end());
    std::copy(patch.begin(), patch.end(), image.begin() + 20);
    EXPECT_EQ(stream_.Inner().Bytes(), StoreImage(kPassword, image));
}

// A flush and a reset wait for the write in flight: the flush completes the file, the reset
// clears and gives back the buffers only once the stream has taken its bytes.
TEST_F(EncryptingWriterBehind, FlushAndResetWaitForTheWriteInFlight) {
    for (const bool reset : {false, true}) {
        SCOPED_TRACE(reset ? "reset" : "flush");
        KeyedHandler handler(kPassword);
        GatedStream stream;
        EncryptingWriter writer(handler);
        ASSERT_EQ(WriteStreamMagic(&stream, writer), S_OK);
        stream.Arm();
        ASSERT_EQ(writer.Append(&stream, first_.data(), static_cast<LONG>(first_.size())), S_OK);
        ASSERT_TRUE(stream.Entered().Wait());

        HRESULT flushed = E_FAIL;
        std::thread waiter([&] {
            if (reset) {
                writer.Reset();
            } else {
                flushed = writer.Flush(&stream);
            }
        });
        stream.Open();
        waiter.join();
        EXPECT_EQ(stream.Overlaps(), 0);
        const std::vector<BYTE> expected = StoreImage(kPassword, first_);
        const std::vector<BYTE>& stored = stream.Inner().Bytes();
        if (reset) {
            // The buffer's blocks, written whole; the held tail was dropped with the reset.
            ASSERT_EQ(stored.size(), 4 + EncryptingWriter::kHeldBytes);
            EXPECT_TRUE(std::equal(stored.begin(), stored.end(), expected.begin()));
        } else {
            EXPECT_EQ(flushed, S_OK);
            EXPECT_EQ(stored, expected);
        }
    }
}

// A flush left to the background returns while its write is stopped and appends go on;
// once settled the stream holds the whole image as it was flushed, and the next flush
// stores the rest over that one's padded end.
TEST_F(EncryptingWriterBehind, FlushBehindHoldsTheWholeImageOnceSettled) {
    const std::vector<BYTE> flushed = PatternBytes(5000, 5);  // over the gate's size
    ASSERT_EQ(Append(flushed), S_OK);
    ASSERT_EQ(writer_.FlushBehind(&stream_), S_OK);  // would never return if it waited
    ASSERT_TRUE(stream_.Entered().Wait());
    const std::vector<BYTE> more = PatternBytes(1000, 6);
    ASSERT_EQ(Append(more), S_OK);

    stream_.Open();
    ASSERT_EQ(writer_.Settle(), S_OK);
    EXPECT_EQ(stream_.Inner().Bytes(), StoreImage(kPassword, flushed));
    ASSERT_EQ(writer_.Flush(&stream_), S_OK);
    std::vector<BYTE> image = flushed;
    image.insert(image.end(), more.begin(), more.end());
    EXPECT_EQ(stream_.Inner().Bytes(), StoreImage(kPassword, image));
}

// Up to kMostWrites buffers wait for the stream while appends go on; the buffer after them
// waits for the first write, and the stream still takes them in their order.
TEST_F(EncryptingWriterBehind, AppendsGoOnWhileTheRingOfBuffersIsWritten) {
    StartStoppedWrite();  // the first buffer, stopped at the gate
    const std::vector<BYTE> more =
        PatternBytes((WriteBehind::kMostWrites - 1) * EncryptingWriter::kHeldBytes, 7);
    ASSERT_EQ(Append(more), S_OK);  // would never return if it waited for the gate
    const std::vector<BYTE> last = PatternBytes(EncryptingWriter::kHeldBytes, 8);
    HRESULT appended = E_FAIL;
    std::thread appender([&] { appended = Append(last); });
    stream_.Open();
    appender.join();
    EXPECT_EQ(appended, S_OK);
    ASSERT_EQ(writer_.Flush(&stream_), S_OK);

    std::vector<BYTE> image = first_;
    image.insert(image.end(), more.begin(), more.end());
    image.insert(image.end(), last.begin(), last.end());
    EXPECT_EQ(stream_.Inner().Bytes(), StoreImage(kPassword, image));
}
