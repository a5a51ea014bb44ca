// IMediaFilter and IBaseFilter, the filter's state and pin interfaces, with FILTER_STATE and
// FILTER_INFO laid out as on 64-bit Windows.
#pragma once

#include "platform/ipersist.h"
#include "platform/ireferenceclock.h"

// Only pointers to these appear below, so declarations are enough.
struct IPin;
struct IEnumPins;
struct IFilterGraph;

enum FILTER_STATE { State_Stopped = 0, State_Paused = 1, State_Running = 2 };

// Counts the terminator, which leaves 127 characters for the name.
constexpr int MAX_FILTER_NAME = 128;

struct FILTER_INFO {
    WCHAR achName[MAX_FILTER_NAME];
    // Holds a reference that the caller releases.
    IFilterGraph* pGraph;
};
// 128 two-byte characters and an 8-byte pointer make 264; a 4-byte WCHAR would break the layout.
static_assert(sizeof(FILTER_INFO) == 264);

inline constexpr IID IID_IMediaFilter = {
    0x56A86899, 0x0AD4, 0x11CE, {0xB0, 0x3A, 0x00, 0x20, 0xAF, 0x0B, 0xA7, 0x70}};
inline constexpr IID IID_IBaseFilter = {
    0x56A86895, 0x0AD4, 0x11CE, {0xB0, 0x3A, 0x00, 0x20, 0xAF, 0x0B, 0xA7, 0x70}};

// The order of the methods sets their vtable slots, here and in IBaseFilter, so they must not be
// moved or have others inserted between them.
struct IMediaFilter : IPersist {
    STDMETHOD(Stop)() PURE;
    STDMETHOD(Pause)() PURE;
    STDMETHOD(Run)(REFERENCE_TIME tStart) PURE;
    STDMETHOD(GetState)(DWORD dwMilliSecsTimeout, FILTER_STATE* State) PURE;
    STDMETHOD(SetSyncSource)(IReferenceClock* pClock) PURE;
    STDMETHOD(GetSyncSource)(IReferenceClock** pClock) PURE;
};

struct IBaseFilter : IMediaFilter {
    STDMETHOD(EnumPins)(IEnumPins** ppEnum) PURE;
    STDMETHOD(FindPin)(LPCWSTR Id, IPin** ppPin) PURE;
    STDMETHOD(QueryFilterInfo)(FILTER_INFO* pInfo) PURE;
    // A null pGraph tells the filter that it has left the graph.
    STDMETHOD(JoinFilterGraph)(IFilterGraph* pGraph, LPCWSTR pName) PURE;
    STDMETHOD(QueryVendorInfo)(LPWSTR* pVendorInfo) PURE;
};
