// The COM object base: object counting, the non-delegating unknown with aggregation.
#pragma once

#include "platform/unknown.h"

// Every live COM object of the module counts here; the class factories' server locks
// count separately. Together they decide whether the module may unload.
class CBaseObject {
  public:
    explicit CBaseObject(const char* name);
    virtual ~CBaseObject();
    CBaseObject(const CBaseObject&) = delete;
    CBaseObject& operator=(const CBaseObject&) = delete;

    static LONG ObjectsActive();

  private:
    const char* name_;
};

// The inner IUnknown of an object that can be aggregated: its methods never delegate.
struct INonDelegatingUnknown {
    STDMETHOD(NonDelegatingQueryInterface)(REFIID riid, void** ppv) PURE;
    STDMETHOD_(ULONG, NonDelegatingAddRef)() PURE;
    STDMETHOD_(ULONG, NonDelegatingRelease)() PURE;
};

class CUnknown : public INonDelegatingUnknown, public CBaseObject {
  public:
    // outer is the controlling unknown when aggregated; null makes the object its own owner.
    CUnknown(const char* name, LPUNKNOWN outer);
    CUnknown(const char* name, LPUNKNOWN outer, HRESULT* phr);
    ~CUnknown() override = default;

    LPUNKNOWN GetOwner() const { return owner_; }

    STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** ppv) override;
    STDMETHODIMP_(ULONG) NonDelegatingAddRef() override;
    STDMETHODIMP_(ULONG) NonDelegatingRelease() override;

    // The non-delegating unknown as an IUnknown: what an aggregating outer object holds,
    // and the owner of an object that is not aggregated.
    LPUNKNOWN NonDelegatingUnknown() { return &inner_; }

  protected:
    volatile LONG m_cRef;

  private:
    struct Inner : IUnknown {
        CUnknown* self;
        STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override {
            return self->NonDelegatingQueryInterface(riid, ppv);
        }
        STDMETHODIMP_(ULONG) AddRef() override { return self->NonDelegatingAddRef(); }
        STDMETHODIMP_(ULONG) Release() override { return self->NonDelegatingRelease(); }
    };
    Inner inner_;
    LPUNKNOWN owner_;
};

// Hands out `unknown` through ppv with one reference added.
HRESULT GetInterface(LPUNKNOWN unknown, void** ppv);

// The IUnknown methods of a class derived from CUnknown, forwarding to its owner.
#define DECLARE_IUNKNOWN                                            \
    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override { \
        return GetOwner()->QueryInterface(riid, ppv);               \
    }                                                               \
    STDMETHODIMP_(ULONG) AddRef() override {                        \
        return GetOwner()->AddRef();                                \
    }                                                               \
    STDMETHODIMP_(ULONG) Release() override {                       \
        return GetOwner()->Release();                               \
    }
