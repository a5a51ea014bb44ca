// IFilterMapper2 and the registration records it takes, laid out as on 64-bit Windows,
// with the published merit values and pin flags.
#pragma once

#include "platform/unknown.h"

// Declares the records that describe a filter for registration, and the interface that stores them
// and later finds filters by merit and media type. A REGFILTER2 points to an array of pin records,
// which point in turn to arrays of media types and, in version 2, mediums; each array travels as a
// count and a pointer. The records own nothing, so the caller keeps the arrays alive during
// RegisterFilter.
struct IMoniker;
struct IEnumMoniker;

// Automatic graph building tries higher merits first and passes over filters at or below
// MERIT_DO_NOT_USE.
constexpr DWORD MERIT_PREFERRED = 0x00800000;
constexpr DWORD MERIT_NORMAL = 0x00600000;
constexpr DWORD MERIT_UNLIKELY = 0x00400000;
constexpr DWORD MERIT_DO_NOT_USE = 0x00200000;
constexpr DWORD MERIT_SW_COMPRESSOR = 0x00100000;
constexpr DWORD MERIT_HW_COMPRESSOR = 0x00100050;

// Bits to be combined in REGFILTERPINS2::dwFlags, where version 1 has a BOOL for each: an output
// pin that allows many instances is 0x8 | 0x4 = 0xC.
constexpr DWORD REG_PINFLAG_B_ZERO = 0x1;
constexpr DWORD REG_PINFLAG_B_RENDERER = 0x2;
constexpr DWORD REG_PINFLAG_B_MANY = 0x4;
constexpr DWORD REG_PINFLAG_B_OUTPUT = 0x8;

// A null type pointer, like GUID_NULL, registers "any".
struct REGPINTYPES {
    const CLSID* clsMajorType;
    const CLSID* clsMinorType;
};

struct REGPINMEDIUM {
    CLSID clsMedium;
    DWORD dw1;
    DWORD dw2;
};

// The pins of a version 1 record.
struct REGFILTERPINS {
    LPWSTR strName;
    BOOL bRendered;
    BOOL bOutput;
    BOOL bZero;
    BOOL bMany;
    const CLSID* clsConnectsToFilter;
    const WCHAR* strConnectsToPin;
    UINT nMediaTypes;
    const REGPINTYPES* lpMediaType;
};

// The pins of a version 2 record.
struct REGFILTERPINS2 {
    DWORD dwFlags;
    UINT cInstances;
    UINT nMediaTypes;
    const REGPINTYPES* lpMediaType;
    UINT nMediums;
    const REGPINMEDIUM* lpMedium;
    const CLSID* clsPinCategory;
};

struct REGFILTER2 {
    DWORD dwVersion;  // 1: rgPins, 2: rgPins2
    DWORD dwMerit;
    // dwVersion must match the member that was filled. Both are a count and a pointer, but the
    // records differ in size (56 and 48 bytes), so the wrong version would step through the array
    // with the wrong stride.
    union {
        struct {
            ULONG cPins;
            const REGFILTERPINS* rgPins;
        };
        struct {
            ULONG cPins2;
            const REGFILTERPINS2* rgPins2;
        };
    };
};

static_assert(sizeof(REGPINTYPES) == 16 && sizeof(REGPINMEDIUM) == 24);
// REGFILTER2 is 4 + 4 + 4 bytes, 4 of padding to align the pointer, then 8, which makes 24.
static_assert(sizeof(REGFILTERPINS) == 56 && sizeof(REGFILTERPINS2) == 48 &&
              sizeof(REGFILTER2) == 24);

inline constexpr IID IID_IFilterMapper2 = {
    0xB79BB0B0, 0x33C1, 0x11D1, {0xAB, 0xE1, 0x00, 0xA0, 0xC9, 0x05, 0xF3, 0x75}};

struct IFilterMapper2 : IUnknown {
    STDMETHOD(CreateCategory)
    (REFCLSID clsidCategory, DWORD dwCategoryMerit, LPCWSTR Description) PURE;
    STDMETHOD(UnregisterFilter)
    (const CLSID* pclsidCategory, LPCOLESTR szInstance, REFCLSID Filter) PURE;
    STDMETHOD(RegisterFilter)
    (REFCLSID clsidFilter, LPCWSTR Name, IMoniker** ppMoniker, const CLSID* pclsidCategory,
     LPCOLESTR szInstance, const REGFILTER2* prf2) PURE;
    STDMETHOD(EnumMatchingFilters)
    (IEnumMoniker** ppEnum, DWORD dwFlags, BOOL bExactMatch, DWORD dwMerit, BOOL bInputNeeded,
     DWORD cInputTypes, const GUID* pInputTypes, const REGPINMEDIUM* pMedIn,
     const CLSID* pPinCategoryIn, BOOL bRender, BOOL bOutputNeeded, DWORD cOutputTypes,
     const GUID* pOutputTypes, const REGPINMEDIUM* pMedOut, const CLSID* pPinCategoryOut) PURE;
};
