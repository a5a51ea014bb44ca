// "Talvern Demux Filter": opens an encrypted file behind an asynchronous file source and
// plays its tracks on one output pin each.
#pragma once

#include <memory>
#include <vector>

#include "baseclasses/basefilter.h"
#include "crypto/crypto_config.h"
#include "demux/movie.h"
#include "platform/com_holder.h"

class DemuxInputPin;
class SpanWorkers;
class DemuxOutputPin;

// The part of the file that every output pin delivers, in 100 ns units of media time.
struct PlaybackSegment {
    REFERENCE_TIME start;
    REFERENCE_TIME stop;
    double rate;
};

class CEncryptDemuxer : public CBaseFilter, public ICryptoConfig {
  public:
    static CUnknown* CreateInstance(LPUNKNOWN outer, HRESULT* phr);
    CEncryptDemuxer(const char* name, LPUNKNOWN outer, HRESULT* phr);
    ~CEncryptDemuxer() override;

    DECLARE_IUNKNOWN
    STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** ppv) override;

    int GetPinCount() override;
    CBasePin* GetPin(int n) override;

    // ICryptoConfig; the key lives in the input pin.
    STDMETHODIMP SetPasswordProvider(IPasswordProvider* provider) override;
    STDMETHODIMP GetPasswordProvider(IPasswordProvider** provider) override;
    STDMETHODIMP SetPassword(const BYTE* password, LONG length) override;
    STDMETHODIMP IsKeySet() override;

    // Called by the input pin once its connection to `upstream` is made; the connection
    // fails with any error returned here.
    [[nodiscard]] HRESULT OnInputConnect(IPin* upstream);
    // Called by the input pin when its connection breaks.
    void RemoveOutputPins();
    // Flushes downstream of every output pin, for a flush arriving at the input pin.
    void DeliverBeginFlush();
    void DeliverEndFlush();

    // The first pin to ask becomes the seeking pin; true when `pin` is it.
    bool ClaimSeeking(DemuxOutputPin* pin);
    // Flushes and stops every delivery thread, stores the segment and restarts them.
    [[nodiscard]] HRESULT SetSegment(REFERENCE_TIME start, REFERENCE_TIME stop, double rate);
    PlaybackSegment Segment();
    // The threads that read the image ahead of the delivery threads.
    SpanWorkers* ReadWorkers();
    // Moves only the end of the segment; running threads keep the end they started with.
    void SetStop(REFERENCE_TIME stop);
    void SetRate(double rate);

  private:
    // A stable copy of the output pin list (with references) for calls made without the
    // filter lock.
    std::vector<ComHolder<DemuxOutputPin>> OutputPinsSnapshot();
    [[nodiscard]] HRESULT CreateOutputPins();

    ComHolder<IPasswordProvider> passwordProvider;
    CCritSec filterLock;
    DemuxInputPin* inputPin = nullptr;
    std::vector<ComHolder<DemuxOutputPin>> outputPins;  // guarded by filterLock
    CCritSec seekingLock;
    PlaybackSegment segment;               // guarded by seekingLock
    DemuxOutputPin* seekingPin = nullptr;  // guarded by seekingLock
    std::shared_ptr<Demux::Movie> movie;
};
