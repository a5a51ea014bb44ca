/*
 * Keeps one start and stop pair in media time, with m_bReset telling whether the pair counts;
 * m_PositionLock guards all three. Registering stores a pair and clears the flag, end of stream
 * replaces both halves with the stop position, and a reset sets the flag again. GetMediaTime
 * copies the pair under the lock, then converts the copy outside it.
 */
#include "baseclasses/rendererpospassthru.h"

#include "platform/com_holder.h"
#include "platform/mediaguids.h"

CRendererPosPassThru::CRendererPosPassThru(const char* pName, LPUNKNOWN pUnk, HRESULT* phr,
                                           IPin* pPin)
    : CPosPassThru(pName, pUnk, phr, pPin), m_StartMedia(0), m_EndMedia(0), m_bReset(TRUE) {}

HRESULT CRendererPosPassThru::RegisterMediaTime(IMediaSample* pMediaSample) {
    if (pMediaSample == nullptr) return E_POINTER;
    LONGLONG start = 0;
    LONGLONG end = 0;
    HRESULT hr = pMediaSample->GetTime(&start, &end);
    // The store comes after this test, so a sample without times leaves the earlier pair standing.
    if (FAILED(hr)) return hr;
    return RegisterMediaTime(start, end);
}

HRESULT CRendererPosPassThru::RegisterMediaTime(LONGLONG StartTime, LONGLONG EndTime) {
    CAutoLock lock(&m_PositionLock);
    m_StartMedia = StartTime;
    m_EndMedia = EndTime;
    m_bReset = FALSE;
    return S_OK;
}

HRESULT CRendererPosPassThru::GetMediaTime(LONGLONG* pStartTime, LONGLONG* pEndTime) {
    if (pStartTime == nullptr) return E_POINTER;
    LONGLONG start = 0;
    LONGLONG end = 0;
    {
        CAutoLock lock(&m_PositionLock);
        if (m_bReset) return E_FAIL;
        start = m_StartMedia;
        end = m_EndMedia;
    }
    // Upstream is asked without the lock held: it may call back into the graph.
    GUID format = TIME_FORMAT_MEDIA_TIME;
    ComHolder<IMediaSeeking> peer;
    // With no peer, or one that fails to name its format, media time is assumed and the numbers go
    // out unconverted.
    if (SUCCEEDED(GetPeerSeeking(peer.Out())) && FAILED(peer->GetTimeFormat(&format)))
        format = TIME_FORMAT_MEDIA_TIME;
    if (format == TIME_FORMAT_MEDIA_TIME) {
        *pStartTime = start;
        if (pEndTime != nullptr) *pEndTime = end;
        return S_OK;
    }
    HRESULT hr = ConvertTimeFormat(pStartTime, nullptr, start, &TIME_FORMAT_MEDIA_TIME);
    if (SUCCEEDED(hr) && pEndTime != nullptr)
        hr = ConvertTimeFormat(pEndTime, nullptr, end, &TIME_FORMAT_MEDIA_TIME);
    return hr;
}

HRESULT CRendererPosPassThru::ResetMediaTime() {
    CAutoLock lock(&m_PositionLock);
    m_StartMedia = 0;
    m_EndMedia = 0;
    m_bReset = TRUE;
    return S_OK;
}

HRESULT CRendererPosPassThru::EOS() {
    {
        CAutoLock lock(&m_PositionLock);
        if (m_bReset) return E_FAIL;
    }
    LONGLONG stop = 0;
    HRESULT hr = GetStopPosition(&stop);
    if (FAILED(hr)) return hr;
    CAutoLock lock(&m_PositionLock);
    // m_bReset is left alone: if a reset came in while the lock was free, GetMediaTime still
    // fails.
    m_StartMedia = stop;
    m_EndMedia = stop;
    return S_OK;
}
