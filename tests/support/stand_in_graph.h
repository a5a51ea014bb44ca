// A stand-in filter graph for filters under test: it answers IFilterGraph (every building
// method E_NOTIMPL) and records what arrives at its IMediaEventSink.
#pragma once

#include <atomic>
#include <vector>

#include "baseclasses/wxutil.h"
#include "platform/ifiltergraph.h"
#include "platform/imediaeventsink.h"

class StandInGraph : public IFilterGraph, public IMediaEventSink {
  public:
    struct Event {
        LONG code;
        LONG_PTR param1;
        LONG_PTR param2;
    };

    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override {
        if (ppv == nullptr) return E_POINTER;
        // Both bases carry their own IUnknown, so a request for it is answered through
        // IFilterGraph each time: COM compares IUnknown pointers to tell whether two interfaces
        // belong to one object.
        if (riid == IID_IUnknown || riid == IID_IFilterGraph) {
            *ppv = static_cast<IFilterGraph*>(this);
        } else if (riid == IID_IMediaEventSink) {
            *ppv = static_cast<IMediaEventSink*>(this);
        } else {
            *ppv = nullptr;
            return E_NOINTERFACE;
        }
        AddRef();
        return S_OK;
    }
    // Lives on the test's stack: the count is kept only to check balance.
    STDMETHODIMP_(ULONG) AddRef() override { return static_cast<ULONG>(++refs); }
    // Reaching zero deletes nothing. One release too many leaves refs at -1, which a test can see
    // because the counter is signed.
    STDMETHODIMP_(ULONG) Release() override { return static_cast<ULONG>(--refs); }

    STDMETHODIMP AddFilter(IBaseFilter*, LPCWSTR) override { return E_NOTIMPL; }
    STDMETHODIMP RemoveFilter(IBaseFilter*) override { return E_NOTIMPL; }
    STDMETHODIMP EnumFilters(IEnumFilters**) override { return E_NOTIMPL; }
    STDMETHODIMP FindFilterByName(LPCWSTR, IBaseFilter**) override { return E_NOTIMPL; }
    STDMETHODIMP ConnectDirect(IPin*, IPin*, const AM_MEDIA_TYPE*) override { return E_NOTIMPL; }
    STDMETHODIMP Reconnect(IPin*) override { return E_NOTIMPL; }
    STDMETHODIMP Disconnect(IPin*) override { return E_NOTIMPL; }
    STDMETHODIMP SetDefaultSyncSource() override { return E_NOTIMPL; }

    STDMETHODIMP Notify(LONG code, LONG_PTR param1, LONG_PTR param2) override {
        // Filters may send events from their streaming threads while the test reads the list.
        CAutoLock lock(&lock_);
        // The parameters are stored as plain values; a pointer passed in one is neither followed
        // nor freed.
        events_.push_back({code, param1, param2});
        return S_OK;
    }

    std::vector<Event> Events() {
        CAutoLock lock(&lock_);
        // The caller gets a copy, so later events do not disturb a loop over it.
        return events_;
    }

    // Starts at zero, so zero again means every reference taken was given back.
    std::atomic<LONG> refs{0};

  private:
    CCritSec lock_;
    std::vector<Event> events_;
};
