// CRendererPosPassThru: a position pass-through for a filter at the end of a stream, which
// knows the current position itself: the times of the last sample it took (RegisterMediaTime),
// the stop position after end of stream (EOS), nothing after ResetMediaTime.
#pragma once

#include "baseclasses/pospassthru.h"
#include "baseclasses/wxutil.h"
#include "platform/imediasample.h"

class CRendererPosPassThru : public CPosPassThru {
  public:
    CRendererPosPassThru(const char* pName, LPUNKNOWN pUnk, HRESULT* phr, IPin* pPin);

    // The sample's start and stop times; its GetTime error when it has none.
    HRESULT RegisterMediaTime(IMediaSample* pMediaSample);
    HRESULT RegisterMediaTime(LONGLONG StartTime, LONGLONG EndTime);
    // The times last registered, converted to the upstream time format when that is not media
    // time; E_FAIL when none were registered since the last reset.
    HRESULT GetMediaTime(LONGLONG* pStartTime, LONGLONG* pEndTime) override;
    HRESULT ResetMediaTime();
    // Moves the current position to the stop position; E_FAIL when no time was registered.
    HRESULT EOS();

  private:
    CCritSec m_PositionLock;
    LONGLONG m_StartMedia;
    LONGLONG m_EndMedia;
    BOOL m_bReset;
};
