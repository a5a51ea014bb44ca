#include "mux/encrypt_muxer.h"

#include <algorithm>
#include <new>
#include <string>

#include "crypto/module_guids.h"
#include "crypto/password_file_name.h"
#include "crypto/password_request.h"
#include "platform/evcode.h"
#include "platform/imediaposition.h"
#include "platform/imediaseeking.h"
#include "platform/wstring.h"

CEncryptMuxer::CEncryptMuxer(const char* name, LPUNKNOWN outer, HRESULT* phr)
    : CBaseFilter(name, outer, &filterLock_, CLSID_EncryptMuxer, phr) {
    stopEvent_.Set();
    startedEvent_.Set();
    output_ = new (std::nothrow) CMuxOutputPin(this, &filterLock_, phr);
    if (output_ == nullptr) {
        if (phr != nullptr) *phr = E_OUTOFMEMORY;
        return;
    }
    const HRESULT hr = CreateInputPin();
    if (FAILED(hr) && phr != nullptr) *phr = hr;
}

CEncryptMuxer::~CEncryptMuxer() {
    if (ThreadExists()) {
        stopEvent_.Set();
        Close();
    }
    delete movie_;
    delete output_;
    for (CMuxInputPin* pin : inputs_) delete pin;
}

STDMETHODIMP CEncryptMuxer::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
    if (ppv == nullptr) return E_POINTER;
    if (riid == IID_IMuxerConfig) return GetInterface(static_cast<IMuxerConfig*>(this), ppv);
    if (riid == IID_IMuxerCheckpoints)
        return GetInterface(static_cast<IMuxerCheckpoints*>(this), ppv);
    if (riid == IID_ICryptoConfig) return GetInterface(static_cast<ICryptoConfig*>(this), ppv);
    if (riid == IID_IMediaSeeking || riid == IID_IMediaPosition) {
        CAutoLock hold(&interfaceLock_);
        if (positionPin_ != nullptr)
            return positionPin_->PositionPassThrough()->NonDelegatingQueryInterface(riid, ppv);
        for (CMuxInputPin* pin : inputs_) {
            if (!pin->IsConnected()) continue;
            if (SUCCEEDED(pin->PositionPassThrough()->NonDelegatingQueryInterface(riid, ppv))) {
                positionPin_ = pin;
                return S_OK;
            }
        }
        *ppv = nullptr;
        return E_NOINTERFACE;
    }
    return CBaseFilter::NonDelegatingQueryInterface(riid, ppv);
}

int CEncryptMuxer::GetPinCount() {
    CAutoLock hold(&filterLock_);
    if (inputs_.empty()) (void)CreateInputPin();
    return static_cast<int>(inputs_.size()) + 1;
}

CBasePin* CEncryptMuxer::GetPin(int n) {
    CAutoLock hold(&filterLock_);
    if (n < 0) return nullptr;
    const auto index = static_cast<size_t>(n);
    if (index < inputs_.size()) return inputs_[index];
    return index == inputs_.size() ? output_ : nullptr;
}

HRESULT CEncryptMuxer::CreateInputPin() {
    CAutoLock hold(&filterLock_);
    const WString name = Utf8ToWide("Input " + std::to_string(inputs_.size() + 1));
    HRESULT hr = S_OK;
    auto* pin = new (std::nothrow) CMuxInputPin(this, &filterLock_, &hr, name.c_str());
    if (pin == nullptr) return E_OUTOFMEMORY;
    if (FAILED(hr)) {
        delete pin;
        return hr;
    }
    inputs_.push_back(pin);
    IncrementPinVersion();
    return S_OK;
}

void CEncryptMuxer::InputConnected(CMuxInputPin* pin) {
    CAutoLock hold(&filterLock_);
    for (CMuxInputPin* other : inputs_) {
        if (other != pin && !other->IsConnected()) return;
    }
    (void)CreateInputPin();  // without a free pin the filter still records what it has
}

void CEncryptMuxer::ForgetPositionPin(CMuxInputPin* pin) {
    CAutoLock hold(&interfaceLock_);
    if (positionPin_ == pin) positionPin_ = nullptr;
}

HRESULT CEncryptMuxer::CheckAllEnded() {
    for (CMuxInputPin* pin : inputs_) {
        if (pin->IsConnected() && !pin->Ended()) return S_OK;
    }
    // Two streams ending at once must not end the downstream stream twice.
    if (!endDelivered_.exchange(true)) output_->DeliverEndOfStream();
    return S_OK;
}

void CEncryptMuxer::ReportWriteFailure() {
    Muxer::MovieWriter* movie = movie_;
    if (movie == nullptr) return;
    const HRESULT hr = movie->FirstError();
    if (FAILED(hr) && !failureReported_.exchange(true)) NotifyEvent(EC_ERRORABORT, hr, 0);
}

STDMETHODIMP CEncryptMuxer::Pause() {
    CAutoLock hold(&filterLock_);
    return m_State == State_Stopped ? StartRecording() : PauseWhileActive();
}

HRESULT CEncryptMuxer::StartRecording() {
    if (IsKeySet() != S_OK && output_->IsConnected()) {
        LPOLESTR fileName =
            NeighbourFileName<IFileSinkFilter>(output_->GetConnected(), IID_IFileSinkFilter);
        const HRESULT hr = ObtainPassword(this, provider_.get(), fileName);
        CoTaskMemFree(fileName);
        if (FAILED(hr) && hr != E_KEY_NOT_SET) return hr;
    }
    if (IsKeySet() != S_OK) return E_KEY_NOT_SET;

    HRESULT hr = S_OK;
    {
        CAutoLock writes(output_->Lock());
        hr = output_->PrepareStream();
        // A file without its magic could never be opened: do not record into it.
        if (SUCCEEDED(hr)) hr = output_->WriteMagic();
    }
    if (FAILED(hr)) return AbandonRecording(hr);
    movie_ = new (std::nothrow) Muxer::MovieWriter(output_);
    if (movie_ == nullptr) return AbandonRecording(E_OUTOFMEMORY);
    Muxer::CheckpointPolicy checkpoints;
    checkpoints.interval = checkpointInterval_;
    checkpoints.sync = syncCheckpoints_;
    // With or without the worker, so that both give the same file.
    checkpoints.slack = std::min(kCheckpointSlack, checkpoints.interval / 4);
    // A replayable source still holds what a kill loses, so it may lose more: its queues are
    // held back that much less often.
    checkpoints.loss = checkpoints.interval *
                       (replayableSource_ ? IMuxerCheckpoints::kReplayableLossIntervals : 1);
    // Samples that wait in the input queues are lost with the process too: a queue holds no
    // more than makes what a kill may lose past where the media a kill would lose of its
    // track begins. Less the slack: an empty queue always takes one sample, also while the
    // worker waits for a checkpoint's write, and that one still ends within the bound.
    queueSpan_ =
        useWorkerThread_ && checkpoints.interval > 0 ? checkpoints.loss - checkpoints.slack : 0;
    // The queues bound what a kill loses; the worker keeps the checkpoints before it sleeps.
    checkpoints.waitAtNext = !useWorkerThread_;
    movie_->UseCheckpoints(checkpoints, output_);
    failureReported_ = false;
    endDelivered_ = false;
    stopEvent_.Reset();
    startedEvent_.Reset();
    workEvent_.Reset();
    if (useWorkerThread_) {
        if (!Create()) return AbandonRecording(E_UNEXPECTED);
        const HANDLE started[] = {startedEvent_, m_hThread, stopEvent_};
        if (WaitForMultipleObjects(3, started, FALSE, INFINITE) != WAIT_OBJECT_0) {
            return AbandonRecording(E_UNEXPECTED);
        }
    }
    hr = CBaseFilter::Pause();
    return FAILED(hr) ? AbandonRecording(hr) : hr;
}

HRESULT CEncryptMuxer::AbandonRecording(HRESULT error) {
    stopEvent_.Set();
    if (ThreadExists()) Close();
    for (CMuxInputPin* pin : inputs_) pin->ClearTrack();
    delete movie_;
    movie_ = nullptr;
    CAutoLock writes(output_->Lock());
    output_->ReleaseStream();
    return error;
}

// Flushing every input drains its queue into the file and moves its time offset on, so
// that what comes after the pause continues the recording's timeline.
HRESULT CEncryptMuxer::PauseWhileActive() {
    bool flushed = false;
    for (CMuxInputPin* pin : inputs_) {
        if (pin->IsConnected() && !pin->IsFlushing()) {
            pin->BeginFlush();
            flushed = true;
        }
    }
    const HRESULT hr = CBaseFilter::Pause();
    if (flushed) {
        for (CMuxInputPin* pin : inputs_) {
            if (pin->IsConnected() && pin->IsFlushing()) pin->EndFlush();
        }
    }
    return hr;
}

STDMETHODIMP CEncryptMuxer::Stop() {
    stopEvent_.Set();
    // The worker thread ends first: it writes what is queued and ends the tracks before
    // the pins let go of them, so nothing queued at the stop is lost or read after free.
    if (ThreadExists()) Close();
    HRESULT hr = CBaseFilter::Stop();
    CAutoLock hold(&filterLock_);
    if (movie_ != nullptr) FinishMovie(&hr);
    CAutoLock writes(output_->Lock());
    output_->ReleaseStream();
    return hr;
}

void CEncryptMuxer::FinishMovie(HRESULT* result) {
    movie_->SetStopping();
    movie_->FlushAll();
    *result = movie_->WriteMovie();
    // The file is complete only once the bytes the writer holds back are in it.
    const HRESULT written = output_->WriteThrough();
    if (SUCCEEDED(*result)) *result = written;
    if (FAILED(*result) && !failureReported_.exchange(true)) NotifyEvent(EC_ERRORABORT, *result, 0);
    for (CMuxInputPin* pin : inputs_) pin->ClearTrack();
    delete movie_;
    movie_ = nullptr;
}

STDMETHODIMP CEncryptMuxer::GetUseWorkerThread(BOOL* value) {
    if (value == nullptr) return E_POINTER;
    *value = useWorkerThread_ ? TRUE : FALSE;
    return S_OK;
}

STDMETHODIMP CEncryptMuxer::SetUseWorkerThread(BOOL value) {
    if ((value != FALSE) == useWorkerThread_) return S_OK;
    if (m_State != State_Stopped) return VFW_E_NOT_STOPPED;
    useWorkerThread_ = value != FALSE;
    return S_OK;
}

STDMETHODIMP CEncryptMuxer::GetFixTimestamps(BOOL* value) {
    if (value == nullptr) return E_POINTER;
    *value = fixTimestamps_ ? TRUE : FALSE;
    return S_OK;
}

STDMETHODIMP CEncryptMuxer::SetFixTimestamps(BOOL value) {
    if ((value != FALSE) == fixTimestamps_) return S_OK;
    if (m_State != State_Stopped) return VFW_E_NOT_STOPPED;
    fixTimestamps_ = value != FALSE;
    return S_OK;
}

STDMETHODIMP CEncryptMuxer::SetPasswordProvider(IPasswordProvider* provider) {
    {
        CAutoLock hold(&filterLock_);
        if (m_State != State_Stopped) return VFW_E_NOT_STOPPED;
    }
    provider_ = ShareReference(provider);
    return S_OK;
}

STDMETHODIMP CEncryptMuxer::GetPasswordProvider(IPasswordProvider** provider) {
    if (provider == nullptr) return E_POINTER;
    if (provider_ != nullptr) provider_->AddRef();
    *provider = provider_.get();
    return S_OK;
}

STDMETHODIMP CEncryptMuxer::SetPassword(const BYTE* password, LONG length) {
    if (password == nullptr) return E_POINTER;
    if (length <= 0) return E_INVALIDARG;
    {
        CAutoLock hold(&filterLock_);
        if (m_State != State_Stopped) return VFW_E_NOT_STOPPED;
    }
    if (output_ == nullptr) return E_UNEXPECTED;
    // A failed derivation shows as IsKeySet answering S_FALSE.
    (void)output_->DeriveKey(password, length);
    return S_OK;
}

STDMETHODIMP CEncryptMuxer::IsKeySet() {
    return output_ != nullptr && output_->HasKey() ? S_OK : S_FALSE;
}
