// CEnumMediaTypes: enumerates a pin's preferred types through CBasePin::GetMediaType. When the
// pin's type version moves, Next, Skip and Clone report VFW_E_ENUM_OUT_OF_SYNC until Reset.
#pragma once

#include <atomic>

#include "platform/com_holder.h"
#include "platform/ipin.h"

class CBasePin;

class CEnumMediaTypes : public IEnumMediaTypes {
  public:
    // Starts with one reference and holds one on the pin; a clone continues from pEnum's position.
    CEnumMediaTypes(CBasePin* pPin, CEnumMediaTypes* pEnum);
    virtual ~CEnumMediaTypes();
    CEnumMediaTypes(const CEnumMediaTypes&) = delete;
    CEnumMediaTypes& operator=(const CEnumMediaTypes&) = delete;

    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override;
    STDMETHODIMP_(ULONG) AddRef() override;
    STDMETHODIMP_(ULONG) Release() override;

    // Each type handed out is task-allocated (DeleteMediaType frees it).
    STDMETHODIMP Next(ULONG cMediaTypes, AM_MEDIA_TYPE** ppMediaTypes, ULONG* pcFetched) override;
    STDMETHODIMP Skip(ULONG cMediaTypes) override;
    STDMETHODIMP Reset() override;
    STDMETHODIMP Clone(IEnumMediaTypes** ppEnum) override;

  private:
    bool OutOfSync() const;

    ComHolder<CBasePin> pin_;
    int position_;
    LONG version_;
    std::atomic<LONG> refs_;
};
