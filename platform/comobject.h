// Reference counting and QueryInterface for the platform's own COM objects (the graph
// manager, the mapper, the clock, the stock filters). They are never aggregated and do
// not count toward any module's live objects, as the system's objects would not.
#pragma once

#include <atomic>
#include <utility>

#include "platform/unknown.h"

template <class Primary, class... Others>
class ComObject : public Primary, public Others... {
  public:
    ComObject() = default;
    ComObject(const ComObject&) = delete;
    ComObject& operator=(const ComObject&) = delete;

    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override {
        if (ppv == nullptr) return E_POINTER;
        *ppv = riid == IID_IUnknown ? Unknown() : FindInterface(riid);
        if (*ppv == nullptr) return E_NOINTERFACE;
        AddRef();
        return S_OK;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return refs_.fetch_add(1) + 1; }
    STDMETHODIMP_(ULONG) Release() override {
        ULONG left = refs_.fetch_sub(1) - 1;
        if (left == 0) delete this;
        return left;
    }

    IUnknown* Unknown() { return static_cast<Primary*>(this); }

  protected:
    virtual ~ComObject() = default;
    // The interface riid names, as a pointer of that interface's type, or null.
    virtual void* FindInterface(REFIID riid) = 0;

  private:
    std::atomic<ULONG> refs_{0};
};

// Creates a T (a ComObject) and asks it for riid; the object is gone again if the
// interface is refused.
template <class T, class... Args>
HRESULT CreateComObject(REFIID riid, void** ppv, Args&&... args) {
    if (ppv == nullptr) return E_POINTER;
    *ppv = nullptr;
    T* object = new T(std::forward<Args>(args)...);
    object->AddRef();
    HRESULT hr = object->QueryInterface(riid, ppv);
    object->Release();
    return hr;
}
