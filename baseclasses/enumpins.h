// CEnumPins: enumerates a CBaseFilter's pins by position. When the filter's pin version moves
// (pins added or removed), Next, Skip and Clone report VFW_E_ENUM_OUT_OF_SYNC until Reset.
#pragma once

#include <atomic>

#include "platform/com_holder.h"
#include "platform/ipin.h"

class CBaseFilter;

class CEnumPins : public IEnumPins {
  public:
    // Starts with one reference; a clone continues from pEnumPins's position.
    CEnumPins(CBaseFilter* pFilter, CEnumPins* pEnumPins);
    virtual ~CEnumPins();
    CEnumPins(const CEnumPins&) = delete;
    CEnumPins& operator=(const CEnumPins&) = delete;

    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override;
    STDMETHODIMP_(ULONG) AddRef() override;
    STDMETHODIMP_(ULONG) Release() override;

    STDMETHODIMP Next(ULONG cPins, IPin** ppPins, ULONG* pcFetched) override;
    STDMETHODIMP Skip(ULONG cPins) override;
    STDMETHODIMP Reset() override;
    STDMETHODIMP Clone(IEnumPins** ppEnum) override;

  private:
    bool OutOfSync() const;

    ComHolder<CBaseFilter> filter_;
    int position_;
    int count_;
    LONG version_;
    std::atomic<LONG> refs_;
};
