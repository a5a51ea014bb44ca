/*
 * Checks an object that forwards seeking calls from a filter to the pin its input is connected to.
 * SeekingSourcePin plays the upstream end and records what arrives. Calls on `media` enter the
 * pass-through object, go through the sink pin to its peer, and give E_NOTIMPL when there is no
 * peer. The current position differs: a registered sample time answers first, and upstream is
 * asked when none is registered.
 */
#include <gtest/gtest.h>

#include <memory>

#include "baseclasses/rendererpospassthru.h"
#include "platform/mediaguids.h"
#include "support/pin_pair.h"

namespace {

const CMediaType kVideo = TestType(MEDIATYPE_Video, MEDIASUBTYPE_YUY2);

// An upstream pin that seeks: it records the positions it is given and reports fixed values.
class SeekingSourcePin : public TestSourcePin, public IMediaSeeking {
  public:
    SeekingSourcePin(TestFilter* filter, CallLog* log)
        : TestSourcePin(filter, WSTR("Out"), {kVideo}, log) {}

    DECLARE_IUNKNOWN
    STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** ppv) override {
        // Forwarding depends on the peer answering for this interface; other ids are left to the
        // base pin.
        if (riid == IID_IMediaSeeking) return GetInterface(static_cast<IMediaSeeking*>(this), ppv);
        return TestSourcePin::NonDelegatingQueryInterface(riid, ppv);
    }

    STDMETHODIMP GetCapabilities(DWORD* caps) override {
        *caps = AM_SEEKING_CanSeekAbsolute | AM_SEEKING_CanGetDuration;
        return S_OK;
    }
    // The tests do not rely on this method or the others that return E_NOTIMPL.
    STDMETHODIMP CheckCapabilities(DWORD*) override { return E_NOTIMPL; }
    STDMETHODIMP IsFormatSupported(const GUID*) override { return E_NOTIMPL; }
    STDMETHODIMP QueryPreferredFormat(GUID*) override { return E_NOTIMPL; }
    STDMETHODIMP GetTimeFormat(GUID* format) override {
        *format = TIME_FORMAT_MEDIA_TIME;
        return S_OK;
    }
    STDMETHODIMP IsUsingTimeFormat(const GUID*) override { return E_NOTIMPL; }
    STDMETHODIMP SetTimeFormat(const GUID*) override { return E_NOTIMPL; }
    // In media time units of 100 ns this is 9 seconds.
    STDMETHODIMP GetDuration(LONGLONG* duration) override {
        *duration = 90000000;
        return S_OK;
    }
    STDMETHODIMP GetStopPosition(LONGLONG* stop) override {
        *stop = stopPosition;
        return S_OK;
    }
    // A fixed value unlike any time the tests register, so an answer of 77 must have come from
    // upstream.
    STDMETHODIMP GetCurrentPosition(LONGLONG* current) override {
        *current = 77;
        return S_OK;
    }
    STDMETHODIMP ConvertTimeFormat(LONGLONG*, const GUID*, LONGLONG, const GUID*) override {
        return E_NOTIMPL;
    }
    // Both positions are stored whatever the flags say, so a test can see that values and flags
    // arrive unchanged. The stop is also what GetStopPosition returns afterwards.
    STDMETHODIMP SetPositions(LONGLONG* current, DWORD currentFlags, LONGLONG* stop,
                              DWORD stopFlags) override {
        givenCurrent = *current;
        givenCurrentFlags = currentFlags;
        stopPosition = *stop;
        givenStopFlags = stopFlags;
        return S_OK;
    }
    STDMETHODIMP GetPositions(LONGLONG*, LONGLONG*) override { return E_NOTIMPL; }
    STDMETHODIMP GetAvailable(LONGLONG*, LONGLONG*) override { return E_NOTIMPL; }
    STDMETHODIMP SetRate(double rate) override {
        givenRate = rate;
        return S_OK;
    }
    STDMETHODIMP GetRate(double* rate) override {
        *rate = givenRate;
        return S_OK;
    }
    STDMETHODIMP GetPreroll(LONGLONG*) override { return E_NOTIMPL; }

    // The start value of -1 cannot be mistaken for a position that a test passes.
    LONGLONG givenCurrent = -1;
    DWORD givenCurrentFlags = 0;
    DWORD givenStopFlags = 0;
    LONGLONG stopPosition = 0;
    double givenRate = 1.0;
};

class PositionPassThrough : public PinPair {
  protected:
    void SetUp() override {
        PinPair::SetUp();
        // The pins are built here and not by MakePins, because the upstream one has to support
        // seeking.
        seeking = new SeekingSourcePin(sourceFilter, &log);
        sourceFilter->AddPin(seeking);
        sink = new TestSinkPin(sinkFilter, WSTR("In"), {kVideo}, &log);
        sinkFilter->AddPin(sink);
        // A constructor cannot return a result, so it reports failure through this variable.
        HRESULT hr = S_OK;
        // Aggregated into the sink filter, as a renderer or multiplexer keeps it.
        passThru = std::make_unique<CRendererPosPassThru>("pass-through", sinkFilter->GetOwner(),
                                                          &hr, sink);
        ASSERT_EQ(hr, S_OK);
        passThru->NonDelegatingQueryInterface(IID_IMediaSeeking, reinterpret_cast<void**>(&media));
        media->Release();  // the reference went to the sink filter, which the fixture holds
    }
    void TearDown() override { PinPair::TearDown(); }

    SeekingSourcePin* seeking = nullptr;
    // The fixture owns the inner object directly, and `media` points into it, so `media` must not
    // be used once this is destroyed.
    std::unique_ptr<CRendererPosPassThru> passThru;
    IMediaSeeking* media = nullptr;
};

TEST_F(PositionPassThrough, ReachesTheUpstreamPinOnlyWhileConnected) {
    LONGLONG duration = 0;
    // The sink has no peer yet, so there is nobody to ask.
    EXPECT_EQ(media->GetDuration(&duration), E_NOTIMPL);
    ASSERT_EQ(seeking->Connect(sink, nullptr), S_OK);

    ASSERT_EQ(media->GetDuration(&duration), S_OK);
    EXPECT_EQ(duration, 90000000);
    LONGLONG current = 20000000, stop = 50000000;
    ASSERT_EQ(media->SetPositions(&current, AM_SEEKING_AbsolutePositioning, &stop,
                                  AM_SEEKING_NoPositioning),
              S_OK);
    EXPECT_EQ(seeking->givenCurrent, 20000000);
    EXPECT_EQ(seeking->givenCurrentFlags, static_cast<DWORD>(AM_SEEKING_AbsolutePositioning));
    EXPECT_EQ(seeking->stopPosition, 50000000);
    EXPECT_EQ(media->SetRate(0.0), E_INVALIDARG);
    // The rate of zero was refused before it reached the upstream pin, which still has its initial
    // 1.0.
    EXPECT_EQ(seeking->givenRate, 1.0);
    ASSERT_EQ(media->SetRate(2.0), S_OK);
    EXPECT_EQ(seeking->givenRate, 2.0);

    // The automation form goes the same way, but the peer has no IMediaPosition. (Asked of the
    // inner object: the outer filter decides what it exposes.)
    IMediaPosition* position = nullptr;
    ASSERT_EQ(passThru->NonDelegatingQueryInterface(IID_IMediaPosition,
                                                    reinterpret_cast<void**>(&position)),
              S_OK);
    REFTIME length = 0;
    // The peer supports IMediaSeeking alone, and the call is not translated from one interface to
    // the other.
    EXPECT_EQ(position->get_Duration(&length), E_NOTIMPL);
    position->Release();

    // Disconnect clears one end only, so both pins have to be disconnected.
    ASSERT_EQ(seeking->Disconnect(), S_OK);
    ASSERT_EQ(sink->Disconnect(), S_OK);
    EXPECT_EQ(media->GetDuration(&duration), E_NOTIMPL);
}

TEST_F(PositionPassThrough, CurrentPositionIsTheLastRegisteredTimeThenTheStop) {
    ASSERT_EQ(seeking->Connect(sink, nullptr), S_OK);
    LONGLONG current = 0;
    ASSERT_EQ(media->GetCurrentPosition(&current), S_OK);
    EXPECT_EQ(current, 77);  // nothing registered: upstream answers

    ASSERT_EQ(passThru->RegisterMediaTime(5000, 6000), S_OK);
    ASSERT_EQ(media->GetCurrentPosition(&current), S_OK);
    // The position is the start of the registered range, not its end at 6000.
    EXPECT_EQ(current, 5000);
    IMediaPosition* position = nullptr;
    ASSERT_EQ(passThru->NonDelegatingQueryInterface(IID_IMediaPosition,
                                                    reinterpret_cast<void**>(&position)),
              S_OK);
    REFTIME seconds = 0;
    ASSERT_EQ(position->get_CurrentPosition(&seconds), S_OK);
    // The automation interface counts in seconds: 5000 units of 100 ns are 0.0005 s.
    EXPECT_DOUBLE_EQ(seconds, 0.0005);
    position->Release();

    seeking->stopPosition = 40000000;
    // At end of stream the position moves to the stop position, which is read from the upstream
    // pin.
    ASSERT_EQ(passThru->EOS(), S_OK);
    ASSERT_EQ(media->GetCurrentPosition(&current), S_OK);
    EXPECT_EQ(current, 40000000);

    ASSERT_EQ(passThru->ResetMediaTime(), S_OK);
    // After the reset no time is registered, so there is nothing for the end of stream to move on.
    EXPECT_EQ(passThru->EOS(), E_FAIL);
    ASSERT_EQ(media->GetCurrentPosition(&current), S_OK);
    EXPECT_EQ(current, 77);
}

TEST_F(PositionPassThrough, RegistersTheTimesOfASample) {
    ASSERT_EQ(seeking->Connect(sink, nullptr), S_OK);
    // Pausing commits the allocator; without it GetDeliveryBuffer would fail.
    ASSERT_EQ(sourceFilter->Pause(), S_OK);
    IMediaSample* sample = nullptr;
    ASSERT_EQ(seeking->GetDeliveryBuffer(&sample, nullptr, nullptr, 0), S_OK);
    // A new sample carries no times, and the sample's own error comes back to the caller.
    EXPECT_EQ(passThru->RegisterMediaTime(sample), VFW_E_SAMPLE_TIME_NOT_SET);
    REFERENCE_TIME start = 1234, stop = 2345;
    sample->SetTime(&start, &stop);
    ASSERT_EQ(passThru->RegisterMediaTime(sample), S_OK);
    sample->Release();
    LONGLONG from = 0, to = 0;
    // Unlike the current position, this gives both ends of the registered range.
    ASSERT_EQ(passThru->GetMediaTime(&from, &to), S_OK);
    EXPECT_EQ(from, 1234);
    EXPECT_EQ(to, 2345);
}

}  // namespace
