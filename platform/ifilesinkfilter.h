// IFileSinkFilter, the file name of a writing filter.
#pragma once

#include "platform/mediatypes.h"

inline constexpr IID IID_IFileSinkFilter = {
    0xA2104830, 0x7C70, 0x11CF, {0x8B, 0xCE, 0x00, 0xAA, 0x00, 0xA3, 0xF1, 0xA6}};

struct IFileSinkFilter : IUnknown {
    STDMETHOD(SetFileName)(LPCOLESTR pszFileName, const AM_MEDIA_TYPE* pmt) PURE;
    // The name is task-allocated and freed by the caller; pmt may be null.
    STDMETHOD(GetCurFile)(LPOLESTR* ppszFileName, AM_MEDIA_TYPE* pmt) PURE;
};
