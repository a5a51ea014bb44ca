// The file source's reader while the source's own lock is held: a peer that reads while it
// connects may hand the reading to other threads, and must find the reader free.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>

#include "baseclasses/baseinputpin.h"
#include "platform/cocreate.h"
#include "platform/com_holder.h"
#include "platform/iasyncreader.h"
#include "platform/ifilesourcefilter.h"
#include "platform/mediaguids.h"
#include "platform/stockclasses.h"
#include "platform/wstring.h"
#include "support/temp_dir.h"
#include "support/test_pins.h"

namespace {

constexpr DWORD kPatience = 10000;  // ms; a reader that needs the held lock never answers

// An input pin that, inside its connection (the source's Connect holds the source's filter
// lock meanwhile), has another thread read the source and waits a bounded time for it.
class ReadingPin : public CBaseInputPin {
  public:
    explicit ReadingPin(TestFilter* filter)
        : CBaseInputPin("ReadingPin", filter, filter->Lock(), &hr_, u"In") {}
    ~ReadingPin() override { Join(); }

    HRESULT CheckMediaType(const CMediaType* type) override {
        return *type->Type() == MEDIATYPE_Stream ? S_OK : S_FALSE;
    }
    HRESULT CompleteConnect(IPin* upstream) override {
        IAsyncReader* raw = nullptr;
        if (upstream->QueryInterface(IID_IAsyncReader, reinterpret_cast<void**>(&raw)) != S_OK)
            return E_NOINTERFACE;
        ComHolder<IAsyncReader> source(raw);
        reader_ = std::thread([this, reader = source.get()] {
            BYTE bytes[5] = {};
            LONGLONG total = 0;
            LONGLONG available = 0;
            read = reader->SyncRead(0, 5, bytes);
            sized = reader->Length(&total, &available);
            first = bytes[0];
            length = total;
            answered.Set();
        });
        // The thread is joined only after Connect has let go of the lock, so a reader that
        // waits for it fails this test instead of hanging it.
        answeredInTime = answered.Wait(kPatience) != FALSE;
        return CBaseInputPin::CompleteConnect(upstream);
    }
    void Join() {
        if (reader_.joinable()) reader_.join();
    }

    CAMEvent answered;
    std::atomic<bool> answeredInTime{false};
    std::atomic<HRESULT> read{E_FAIL};
    std::atomic<HRESULT> sized{E_FAIL};
    std::atomic<BYTE> first{0};
    std::atomic<LONGLONG> length{0};

  private:
    HRESULT hr_ = S_OK;
    std::thread reader_;
};

}  // namespace

TEST(FileSourceThreads, ReadsFromOtherThreadsGoOnWhileConnectHoldsTheFilterLock) {
    TempDir dir;
    WriteWholeFile(dir.File("file"), {'h', 'e', 'l', 'l', 'o', '!'});
    IBaseFilter* raw = nullptr;
    ASSERT_EQ(CoCreateInstance(CLSID_AsyncReader, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter,
                               reinterpret_cast<void**>(&raw)),
              S_OK);
    ComHolder<IBaseFilter> source(raw);
    IFileSourceFilter* file = nullptr;
    ASSERT_EQ(source->QueryInterface(IID_IFileSourceFilter, reinterpret_cast<void**>(&file)), S_OK);
    ComHolder<IFileSourceFilter> loading(file);
    ASSERT_EQ(file->Load(Utf8ToWide(dir.File("file").string()).c_str(), nullptr), S_OK);
    IPin* out = nullptr;
    ASSERT_EQ(source->FindPin(u"Output", &out), S_OK);
    ComHolder<IPin> output(out);

    auto* sinkFilter = new TestFilter;
    sinkFilter->NonDelegatingAddRef();
    auto* pin = new ReadingPin(sinkFilter);
    sinkFilter->AddPin(pin);

    EXPECT_EQ(output->Connect(pin, nullptr), S_OK);
    pin->Join();
    EXPECT_TRUE(pin->answeredInTime) << "a read waited for the lock its caller's Connect held";
    EXPECT_EQ(pin->read.load(), S_OK);
    EXPECT_EQ(pin->sized.load(), S_OK);
    EXPECT_EQ(pin->first.load(), 'h');
    EXPECT_EQ(pin->length.load(), 6);

    EXPECT_EQ(output->Disconnect(), S_OK);
    EXPECT_EQ(pin->Disconnect(), S_OK);
    sinkFilter->NonDelegatingRelease();
}
