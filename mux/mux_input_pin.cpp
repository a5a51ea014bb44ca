#include "mux/mux_input_pin.h"

#include <algorithm>
#include <cstring>
#include <string_view>

#include "mux/buffered_media_sample.h"
#include "mux/encrypt_muxer.h"
#include "mux/queue_limit.h"
#include "platform/com_holder.h"
#include "platform/evcode.h"
#include "platform/mediaguids.h"
#include "typehandlers/type_handler.h"

CMuxInputPin::CMuxInputPin(CEncryptMuxer* muxer, CCritSec* filterLock, HRESULT* phr, LPCWSTR name)
    : CBaseInputPin("CMuxInputPin", muxer, filterLock, phr, name),
      muxer_(muxer),
      queue_(kDefaultQueueLimit, muxer->StopEvent()) {
    queue_.SetByteLimit(kQueueByteLimit);
    position_ = new CRendererPosPassThru("CMuxInputPin position", muxer->GetOwner(), phr, this);
    queue_.SetReadyEvent(muxer->WorkEvent(), muxer->WaitingProducers());
}

CMuxInputPin::~CMuxInputPin() {
    delete position_;
    queue_.Flush();
}

STDMETHODIMP CMuxInputPin::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
    if (ppv == nullptr) return E_POINTER;
    if (riid == IID_IAMStreamControl)
        return GetInterface(static_cast<IAMStreamControl*>(this), ppv);
    if (riid == IID_ITrackLanguage) return GetInterface(static_cast<ITrackLanguage*>(this), ppv);
    return CBaseInputPin::NonDelegatingQueryInterface(riid, ppv);
}

HRESULT CMuxInputPin::CheckMediaType(const CMediaType* type) {
    if (type == nullptr) return E_POINTER;
    return Muxer::TypeHandler::CanHandle(*type) ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
}

StreamKind CMuxInputPin::Kind() const {
    if (*m_mt.Type() == MEDIATYPE_Audio) return StreamKind::Audio;
    if (*m_mt.Type() == MEDIATYPE_Video) return StreamKind::Video;
    return StreamKind::Other;
}

HRESULT CMuxInputPin::Active() {
    position_->ResetMediaTime();
    CAutoLock hold(&processLock_);
    // Under the lock that FinishTrackIfEnded takes: a worker that saw this input ended
    // before it became live cannot end its new track.
    ended_ = !IsConnected();
    correction_.Reset();
    lastTime_ = 0;
    lastStop_ = 0;
    queueFloor_ = kNoFloor;
    timeOffset_ = 0;
    trackFinished_ = false;
    // A copy that slipped in while the last recording stopped does not belong to this one.
    queue_.Flush();
    queue_.SetLimit(kDefaultQueueLimit);
    if (IsConnected()) {
        track_ = muxer_->Movie()->AddTrack(m_mt);
        if (track_ != nullptr && pendingStreamStart_ != 0)
            track_->RecordStreamStart(pendingStreamStart_);
        WORD language = Muxer::kLanguageUndetermined;
        if (track_ != nullptr && Muxer::PackLanguage(language_, &language))
            track_->SetLanguage(language);
        pendingStreamStart_ = 0;
        queue_.SetLimit(QueueLimitFor(m_mt));
        queue_.SetSpanLimit(muxer_->QueueSpan());
    }
    muxer_->WakeWorker();  // it may have looked before this input became live
    return S_OK;
}

HRESULT CMuxInputPin::Inactive() {
    const HRESULT hr = CBaseInputPin::Inactive();
    // The open chunk of a stream that never saw its end is queued rather than lost.
    FinishTrack();
    ClearTrack();
    ended_ = true;
    queue_.Flush();
    return hr;
}

void CMuxInputPin::FinishTrackIfEnded() {
    CAutoLock hold(&processLock_);
    if (ended_) FinishTrack();
}

void CMuxInputPin::FinishTrack() {
    CAutoLock hold(&processLock_);
    if (track_ == nullptr || trackFinished_) return;
    track_->EndOfStream();
    trackFinished_ = true;
    muxer_->ReportWriteFailure();
}

void CMuxInputPin::ClearTrack() {
    CAutoLock hold(&processLock_);
    track_ = nullptr;
}

HRESULT CMuxInputPin::CompleteConnect(IPin* receivePin) {
    const HRESULT hr = CBaseInputPin::CompleteConnect(receivePin);
    if (FAILED(hr)) return hr;
    muxer_->InputConnected(this);
    return S_OK;
}

HRESULT CMuxInputPin::BreakConnect() {
    const HRESULT hr = CBaseInputPin::BreakConnect();
    muxer_->ForgetPositionPin(this);
    {
        CAutoLock filter(m_pLock);
        std::memcpy(language_, "und", sizeof language_);  // a new connection is a new stream
    }
    CAutoLock hold(&processLock_);
    correction_.ForgetDuration();
    return hr;
}

STDMETHODIMP CMuxInputPin::SetLanguage(LPCSTR code) {
    if (code == nullptr) return E_POINTER;
    const size_t length = strnlen(code, sizeof language_);
    WORD packed = 0;
    if (!Muxer::PackLanguage(std::string_view(code, length), &packed)) return E_INVALIDARG;
    CAutoLock filter(m_pLock);
    if (!IsStopped()) return VFW_E_NOT_STOPPED;
    std::memcpy(language_, code, 3);
    language_[3] = 0;
    return S_OK;
}

STDMETHODIMP CMuxInputPin::GetLanguage(LPSTR code) {
    if (code == nullptr) return E_POINTER;
    CAutoLock filter(m_pLock);
    std::memcpy(code, language_, sizeof language_);
    return S_OK;
}

STDMETHODIMP CMuxInputPin::Receive(IMediaSample* sample) {
    if (sample == nullptr) return E_POINTER;
    HRESULT hr = CheckStreaming();
    if (hr != S_OK) return hr;
    if (ended_ || muxer_->Stopping()) return S_OK;

    AM_MEDIA_TYPE* changed = nullptr;
    if (sample->GetMediaType(&changed) == S_OK && changed != nullptr) {
        const CMediaType type(*changed);
        DeleteMediaType(changed);
        hr = SetMediaType(&type);
        if (FAILED(hr)) {
            muxer_->NotifyEvent(EC_ERRORABORT, hr, 0);
            return hr;
        }
    }
    hr = CBaseInputPin::Receive(sample);
    if (hr != S_OK) return hr;

    SampleTimes times = ReadSampleTimes(sample);
    if (muxer_->FixesTimestamps()) {
        CAutoLock hold(&processLock_);
        correction_.Apply(sample, times, Kind());
    }
    if (SUCCEEDED(times.result)) position_->RegisterMediaTime(times.start, times.stop);

    ComHolder<CBufferedMediaSample> copy(CBufferedMediaSample::CopyOf(sample, copies_.get()));
    if (copy == nullptr) return S_OK;  // out of memory: this sample is lost
    if (muxer_->UsesWorkerThread()) {
        // The queue takes the reference; a full queue holds this stream back here.
        const LONG bytes = copy->GetSize();  // what the copy holds in memory
        if (times.result == S_OK) {
            queue_.Push(copy.release(), times.start, times.stop, bytes);
        } else {
            queue_.Push(copy.release(), bytes);
        }
        return S_OK;
    }
    return ProcessSample(copy.get());
}

HRESULT CMuxInputPin::ProcessSample(IMediaSample* copy) {
    CAutoLock hold(&processLock_);
    SampleTimes times = ReadSampleTimes(copy);
    if (times.result == S_OK) {
        lastTime_ = times.start;
        lastStop_ = times.stop;
        times.start += timeOffset_;
        times.stop += timeOffset_;
        copy->SetTime(&times.start, &times.stop);
    }
    const StreamControl::Decision decision = control_.Check(copy);
    if (decision.event != 0) {
        muxer_->NotifyEvent(decision.event, reinterpret_cast<LONG_PTR>(static_cast<IPin*>(this)),
                            static_cast<LONG_PTR>(decision.cookie));
    }
    if (decision.trim && track_ != nullptr && track_->Handler()->CanTrimStart()) {
        track_->Handler()->TrimStart(copy, decision.trimTo);
    }
    HRESULT hr = S_OK;
    if (!decision.discard && track_ != nullptr) {
        hr = track_->AddSample(copy);
        muxer_->ReportWriteFailure();
        // Only now, with any checkpoint due before this sample written.
        MoveQueueFloorLocked();
    }
    return hr;
}

void CMuxInputPin::MoveQueueFloor() {
    CAutoLock hold(&processLock_);
    if (track_ != nullptr) MoveQueueFloorLocked();
}

// The queue takes samples up to the interval past where the media a kill would lose of the
// track begins, so that a kill never loses more of what this input received.
void CMuxInputPin::MoveQueueFloorLocked() {
    REFERENCE_TIME from = 0;
    if (track_->UncoveredFrom(&from) && from - timeOffset_ != queueFloor_) {
        queueFloor_ = from - timeOffset_;  // the queue holds times before the offset
        queue_.SetFloor(queueFloor_);
    }
}

STDMETHODIMP CMuxInputPin::EndOfStream() {
    if (muxer_->UsesWorkerThread()) {
        // The worker thread ends the track once it has written what is queued.
        (void)queue_.WaitUntilEmpty();
    } else {
        FinishTrack();
    }
    ended_ = true;
    muxer_->WakeWorker();
    position_->EOS();
    muxer_->CheckAllEnded();
    return S_OK;
}

STDMETHODIMP CMuxInputPin::BeginFlush() {
    const HRESULT hr = CBaseInputPin::BeginFlush();
    muxer_->WakeWorker();  // a flushing input is served whatever its time
    return hr;
}

STDMETHODIMP CMuxInputPin::EndFlush() {
    (void)queue_.WaitUntilEmpty();
    queue_.Flush();
    {
        // Samples after the flush follow those before it: the offset moves on by the end
        // of the last sample, so that none of them lands on the time of an earlier one.
        CAutoLock hold(&processLock_);
        timeOffset_ += lastStop_;
        lastTime_ = 0;
        lastStop_ = 0;
        queueFloor_ = kNoFloor;  // the flush made the queue forget it
        correction_.RestartTimeline();
    }
    position_->ResetMediaTime();
    const HRESULT hr = CBaseInputPin::EndFlush();
    muxer_->WakeWorker();
    return hr;
}

STDMETHODIMP CMuxInputPin::GetAllocatorRequirements(ALLOCATOR_PROPERTIES*) {
    return E_NOTIMPL;
}

STDMETHODIMP CMuxInputPin::StartAt(const REFERENCE_TIME* start, DWORD cookie) {
    bool active = false;
    {
        CAutoLock hold(m_pLock);
        active = !IsStopped();
    }
    control_.StartAt(start, cookie, active);
    if (start != nullptr && *start != MAX_TIME) {
        CAutoLock hold(&processLock_);
        if (track_ != nullptr) {
            track_->RecordStreamStart(*start);
        } else if (pendingStreamStart_ == 0 || *start < pendingStreamStart_) {
            // Stopped: the track of the next recording gets it when it is made.
            pendingStreamStart_ = *start;
        }
    }
    return S_OK;
}

STDMETHODIMP CMuxInputPin::StopAt(const REFERENCE_TIME* stop, BOOL sendExtra, DWORD cookie) {
    control_.StopAt(stop, sendExtra, cookie);
    return S_OK;
}

STDMETHODIMP CMuxInputPin::GetInfo(AM_STREAM_INFO* info) {
    if (info == nullptr) return E_POINTER;
    control_.GetInfo(info);
    return S_OK;
}
