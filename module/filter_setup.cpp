#include "module/filter_setup.h"

#include <memory>
#include <new>

#include "crypto/module_guids.h"
#include "demux/encrypt_demuxer.h"
#include "mux/encrypt_muxer.h"
#include "platform/wstring.h"

namespace {

// The demultiplexer takes any stream, and streams labelled as encrypted files (the
// subtype given as major type, as the check-bytes entry routes them).
const REGPINTYPES kDemuxInputTypes[] = {
    {&MEDIATYPE_Stream, &MEDIASUBTYPE_NULL},
    {&MEDIASUBTYPE_EncryptedStream, &MEDIASUBTYPE_NULL},
};

const AMOVIESETUP_PIN kDemuxPins[] = {{
    const_cast<LPWSTR>(WSTR("Input")),
    FALSE,  // not rendered
    FALSE,  // input
    FALSE,  // not zero instances
    FALSE,  // not many instances
    &GUID_NULL,
    nullptr,  // connects to no particular pin
    2,
    kDemuxInputTypes,
}};

constexpr DWORD kMeritNormal = 0x00600000;
constexpr DWORD kMeritDoNotUse = 0x00200000;

const AMOVIESETUP_FILTER kDemuxSetup = {&CLSID_EncryptDemuxer, WSTR("Talvern Demux Filter"),
                                        kMeritNormal, 1, kDemuxPins};
// Never inserted by graph building: applications create the muxer themselves.
const AMOVIESETUP_FILTER kMuxSetup = {&CLSID_EncryptMuxer, WSTR("Talvern Muxer Filter"),
                                      kMeritDoNotUse, 0, nullptr};

// The filter's friendly name in the ANSI code page, which here is UTF-8.
template <class Filter>
CUnknown* CALLBACK Create(LPUNKNOWN outer, HRESULT* phr, LPCWSTR friendlyName) {
    if (phr == nullptr) return nullptr;
    const std::string name = WideToUtf8(friendlyName);
    CUnknown* filter = new (std::nothrow) Filter(name.c_str(), outer, phr);
    if (filter == nullptr) *phr = E_OUTOFMEMORY;
    return filter;
}

CUnknown* CALLBACK CreateDemuxer(LPUNKNOWN outer, HRESULT* phr) {
    return Create<CEncryptDemuxer>(outer, phr, kDemuxSetup.strName);
}

CUnknown* CALLBACK CreateMuxer(LPUNKNOWN outer, HRESULT* phr) {
    return Create<CEncryptMuxer>(outer, phr, kMuxSetup.strName);
}

}  // namespace

const CFactoryTemplate g_Templates[] = {
    {WSTR("Talvern Demux Filter"), &CLSID_EncryptDemuxer, CreateDemuxer, nullptr, &kDemuxSetup},
    {WSTR("Talvern Muxer Filter"), &CLSID_EncryptMuxer, CreateMuxer, nullptr, &kMuxSetup},
};
const int g_cTemplates = sizeof(g_Templates) / sizeof(g_Templates[0]);
