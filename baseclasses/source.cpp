/*
 * Gives each connected output pin a delivery thread and steers it by commands that block the
 * sender until the thread replies. Active creates the thread, then sends CMD_INIT and CMD_PAUSE,
 * which takes ThreadProc into DoBufferProcessingLoop. Inactive decommits the allocator, then sends
 * CMD_STOP and CMD_EXIT and waits for the thread to end. Each request needs its one reply, or the
 * sender hangs. The filter holds its pins in a list guarded by the state lock.
 */
#include "baseclasses/source.h"

#include <algorithm>

#include "platform/com_holder.h"
#include "platform/evcode.h"

CSource::CSource(const char* name, LPUNKNOWN outer, REFCLSID clsid, HRESULT* phr)
    : CBaseFilter(name, outer, &m_cStateLock, clsid, phr) {}
CSource::CSource(const char* name, LPUNKNOWN outer, REFCLSID clsid)
    : CBaseFilter(name, outer, &m_cStateLock, clsid) {}

CSource::~CSource() {
    // Each pin removes itself from the list as it is deleted.
    while (!m_paStreams.empty()) delete m_paStreams.back();
}

int CSource::GetPinCount() {
    CAutoLock lock(&m_cStateLock);
    return static_cast<int>(m_paStreams.size());
}

CBasePin* CSource::GetPin(int n) {
    CAutoLock lock(&m_cStateLock);
    if (n < 0 || n >= static_cast<int>(m_paStreams.size())) return nullptr;
    return m_paStreams[static_cast<size_t>(n)];
}

HRESULT CSource::AddPin(CSourceStream* pin) {
    CAutoLock lock(&m_cStateLock);
    m_paStreams.push_back(pin);
    IncrementPinVersion();
    return S_OK;
}

HRESULT CSource::RemovePin(CSourceStream* pin) {
    CAutoLock lock(&m_cStateLock);
    auto it = std::find(m_paStreams.begin(), m_paStreams.end(), pin);
    if (it == m_paStreams.end()) return S_FALSE;
    // Later pins move down by one: with pins 0, 1 and 2, removing 1 makes the old pin 2 answer to
    // 1. The new pin version tells enumerators that their view is out of date.
    m_paStreams.erase(it);
    IncrementPinVersion();
    return S_OK;
}

int CSource::FindPinNumber(IPin* pin) {
    CAutoLock lock(&m_cStateLock);
    for (size_t i = 0; i < m_paStreams.size(); ++i) {
        // Compared as IPin pointers, since the IPin part of a pin need not lie at the start of the
        // object.
        if (static_cast<IPin*>(m_paStreams[i]) == pin) return static_cast<int>(i);
    }
    return -1;
}

CSourceStream::CSourceStream(const char* name, HRESULT* phr, CSource* filter, LPCWSTR pinName)
    : CAMThread(phr),
      CBaseOutputPin(name, filter, filter->pStateLock(), phr, pinName),
      m_pFilter(filter) {
    HRESULT hr = m_pFilter->AddPin(this);
    if (phr != nullptr && FAILED(hr)) *phr = hr;
}

CSourceStream::~CSourceStream() {
    m_pFilter->RemovePin(this);
}

HRESULT CSourceStream::GetMediaType(int position, CMediaType* type) {
    if (type == nullptr) return E_POINTER;
    if (position < 0) return E_INVALIDARG;
    if (position > 0) return VFW_S_NO_MORE_ITEMS;
    return GetMediaType(type);
}

HRESULT CSourceStream::CheckMediaType(const CMediaType* type) {
    if (type == nullptr) return E_POINTER;
    CMediaType mine;
    if (FAILED(GetMediaType(&mine))) return E_FAIL;
    return mine == *type ? S_OK : E_FAIL;
}

HRESULT CSourceStream::Active() {
    // The state lock stays held while the commands below wait for the thread, here and in
    // Inactive. Code on the delivery thread that waits for this lock meanwhile would deadlock.
    CAutoLock lock(m_pFilter->pStateLock());
    // An unconnected pin gets no thread and reports success, so it does not keep the filter from
    // pausing.
    if (!IsConnected()) return S_OK;
    HRESULT hr = CBaseOutputPin::Active();
    if (FAILED(hr)) return hr;
    if (ThreadExists()) return E_UNEXPECTED;
    if (!Create()) return E_FAIL;
    hr = Init();
    if (FAILED(hr)) return hr;
    return Pause();
}

HRESULT CSourceStream::Inactive() {
    CAutoLock lock(m_pFilter->pStateLock());
    if (!IsConnected()) return S_OK;
    // Decommitting first releases a delivery thread blocked waiting for a buffer.
    HRESULT hr = CBaseOutputPin::Inactive();
    if (FAILED(hr)) return hr;
    if (ThreadExists()) {
        // Stop must come before Exit: inside the delivery loop CMD_EXIT is answered with
        // E_UNEXPECTED and the loop carries on. If the loop has already ended, ThreadProc answers
        // the stop itself.
        hr = Stop();
        if (FAILED(hr)) return hr;
        hr = Exit();
        if (FAILED(hr)) return hr;
        // Waits for the thread to finish, OnThreadDestroy included, which runs after the reply to
        // CMD_EXIT. ThreadExists is then false, so a later Active can create a thread again.
        Close();
    }
    return S_OK;
}

DWORD CSourceStream::ThreadProc() {
    DWORD command = 0;
    do {
        command = GetRequest();
        if (command != CMD_INIT) Reply(static_cast<DWORD>(E_UNEXPECTED));
    } while (command != CMD_INIT);
    HRESULT hr = OnThreadCreate();
    if (FAILED(hr)) {
        OnThreadDestroy();
        Reply(static_cast<DWORD>(hr));
        return 1;
    }
    Reply(S_OK);
    do {
        command = GetRequest();
        switch (command) {
            case CMD_EXIT:
            case CMD_STOP:
                Reply(S_OK);
                break;
            case CMD_RUN:
            case CMD_PAUSE:
                // Replied before the loop starts, because the loop may run until the next stop and
                // would block the sender that long.
                Reply(S_OK);
                DoBufferProcessingLoop();
                break;
            default:
                Reply(static_cast<DWORD>(E_NOTIMPL));
                break;
        }
    } while (command != CMD_EXIT);
    return SUCCEEDED(OnThreadDestroy()) ? 0 : 1;
}

HRESULT CSourceStream::DoBufferProcessingLoop() {
    OnThreadStartPlay();
    DWORD command = 0;
    do {
        while (!CheckRequest(&command)) {
            ComHolder<IMediaSample> sample;
            HRESULT hr = GetDeliveryBuffer(sample.Out(), nullptr, nullptr, 0);
            if (FAILED(hr)) {
                // Decommitted: Inactive sends its stop request next; wait for it.
                WaitForSingleObject(GetRequestHandle(), INFINITE);
                continue;
            }
            hr = FillBuffer(sample.get());
            if (hr == S_OK) {
                // The loop ends here without an end of stream, and the thread goes back to
                // ThreadProc to wait for a command.
                hr = Deliver(sample.get());
                // Downstream refused the sample or asked for no more: stop pushing.
                if (hr != S_OK) return S_OK;
            } else if (hr == S_FALSE) {
                sample.reset();  // back to the allocator before the stream ends
                DeliverEndOfStream();
                return S_OK;
            } else {
                sample.reset();
                // The error goes out before the end of stream, so that the graph's caller
                // learns of the failure rather than of a completed stream.
                m_pFilter->NotifyEvent(EC_ERRORABORT, hr, 0);
                DeliverEndOfStream();
                return hr;
            }
        }
        // Pause and run keep the loop going; anything else but stop is unexpected.
        if (command == CMD_RUN || command == CMD_PAUSE) {
            Reply(S_OK);
        } else if (command != CMD_STOP) {
            Reply(static_cast<DWORD>(E_UNEXPECTED));
        }
    } while (command != CMD_STOP);
    // The stop has been seen but not answered, so it is still pending: the next GetRequest in
    // ThreadProc returns it again and replies. A reply here would leave ThreadProc without the
    // request it goes on to wait for.
    return S_FALSE;
}
