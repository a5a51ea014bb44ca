// One input of the muxer: accepts a stream that a type handler can write, copies every
// sample, corrects its times if asked, and hands it to its track writer, at once or
// through a bounded queue that the filter's worker thread drains in time order.
#pragma once

#include <atomic>
#include <limits>

#include "baseclasses/baseinputpin.h"
#include "baseclasses/rendererpospassthru.h"
#include "mp4writer/track_writer.h"
#include "mux/itracklanguage.h"
#include "mux/queue_iunknown.h"
#include "mux/sample_pool.h"
#include "mux/stream_control.h"
#include "mux/timestamp_correction.h"
#include "platform/iamstreamcontrol.h"

class CEncryptMuxer;

class CMuxInputPin : public CBaseInputPin, public IAMStreamControl, public ITrackLanguage {
  public:
    CMuxInputPin(CEncryptMuxer* muxer, CCritSec* filterLock, HRESULT* phr, LPCWSTR name);
    ~CMuxInputPin() override;

    DECLARE_IUNKNOWN
    STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** ppv) override;

    HRESULT CheckMediaType(const CMediaType* type) override;
    HRESULT Active() override;
    HRESULT Inactive() override;
    HRESULT CompleteConnect(IPin* receivePin) override;
    HRESULT BreakConnect() override;

    STDMETHODIMP Receive(IMediaSample* sample) override;
    STDMETHODIMP EndOfStream() override;
    STDMETHODIMP BeginFlush() override;
    STDMETHODIMP EndFlush() override;
    STDMETHODIMP GetAllocatorRequirements(ALLOCATOR_PROPERTIES* props) override;

    STDMETHODIMP StartAt(const REFERENCE_TIME* start, DWORD cookie) override;
    STDMETHODIMP StopAt(const REFERENCE_TIME* stop, BOOL sendExtra, DWORD cookie) override;
    STDMETHODIMP GetInfo(AM_STREAM_INFO* info) override;

    STDMETHODIMP SetLanguage(LPCSTR code) override;
    STDMETHODIMP GetLanguage(LPSTR code) override;

    // The filter's side.
    // Moves a sample copy onto the recording's timeline and gives it to the track.
    [[nodiscard]] HRESULT ProcessSample(IMediaSample* copy);
    // Lets the queue take up to the interval past where a kill's loss of the track begins
    // now: after a sample, or once the checkpoints written behind are kept.
    void MoveQueueFloor();
    // Tells the track that its stream ended, once this pin's queue is drained.
    void FinishTrack();
    // The same, if the input's end was seen; for the worker, which looks without a lock.
    void FinishTrackIfEnded();
    // Forgets the track at the end of a recording.
    void ClearTrack();
    bool Ended() const { return ended_.load(); }
    // Start time (before the offset) of the last sample handed to the track.
    REFERENCE_TIME LastTime() const { return lastTime_.load(); }
    CQueueIUnknown<IMediaSample>& Queue() { return queue_; }
    CRendererPosPassThru* PositionPassThrough() { return position_; }

  private:
    void MoveQueueFloorLocked();  // processLock_ held, with a track
    StreamKind Kind() const;

    CEncryptMuxer* muxer_;
    // Held while a sample or the end of the stream goes to the track, so that the host
    // thread never clears the track or moves the time offset under a streaming thread.
    CCritSec processLock_;
    Muxer::TrackWriter* track_ = nullptr;
    bool trackFinished_ = false;
    REFERENCE_TIME timeOffset_ = 0;
    REFERENCE_TIME lastStop_ = 0;  // stop time (before the offset) of the last sample
    static constexpr REFERENCE_TIME kNoFloor = std::numeric_limits<REFERENCE_TIME>::min();
    REFERENCE_TIME queueFloor_ = kNoFloor;   // as last set on the queue
    REFERENCE_TIME pendingStreamStart_ = 0;  // asked for while no track existed; 0 = none
    StreamControl control_;
    CRendererPosPassThru* position_ = nullptr;
    std::atomic<bool> ended_{true};
    std::atomic<REFERENCE_TIME> lastTime_{0};
    TimestampCorrection correction_;
    char language_[4] = {'u', 'n', 'd', 0};  // guarded by the filter lock
    CQueueIUnknown<IMediaSample> queue_;
    std::shared_ptr<SamplePool> copies_ = SamplePool::Create();  // what Receive copies into
};
