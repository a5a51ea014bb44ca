// Pins of the platform's own filters (file source and file writer). They carry no
// samples: the source's output pin hands its peer an IAsyncReader and the writer's
// input pin an IStream, each obtained from the pin through QueryInterface.
#pragma once

#include <mutex>
#include <vector>

#include "platform/ipin.h"
#include "platform/wstring.h"

// What a pin needs of the filter that owns it. The pin's references are the filter's.
class StockPinOwner {
  public:
    virtual IBaseFilter* Filter() = 0;
    virtual std::recursive_mutex& FilterLock() = 0;
    virtual FILTER_STATE CurrentState() = 0;
    // Sends an event to the graph the filter belongs to, if any.
    virtual void NotifyEvent(LONG code, LONG_PTR param1, LONG_PTR param2) = 0;

  protected:
    ~StockPinOwner() = default;
};

class StockPin : public IPin {
  public:
    StockPin(StockPinOwner* owner, const WCHAR* name, PIN_DIRECTION direction);
    virtual ~StockPin();
    StockPin(const StockPin&) = delete;
    StockPin& operator=(const StockPin&) = delete;

    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override;
    STDMETHODIMP_(ULONG) AddRef() override;
    STDMETHODIMP_(ULONG) Release() override;

    STDMETHODIMP Disconnect() override;
    STDMETHODIMP ConnectedTo(IPin** pin) override;
    STDMETHODIMP ConnectionMediaType(AM_MEDIA_TYPE* pmt) override;
    STDMETHODIMP QueryPinInfo(PIN_INFO* info) override;
    STDMETHODIMP QueryDirection(PIN_DIRECTION* direction) override;
    STDMETHODIMP QueryId(LPWSTR* id) override;
    STDMETHODIMP QueryAccept(const AM_MEDIA_TYPE* pmt) override;
    STDMETHODIMP EnumMediaTypes(IEnumMediaTypes** out) override;
    STDMETHODIMP QueryInternalConnections(IPin** pins, ULONG* count) override;
    STDMETHODIMP NewSegment(REFERENCE_TIME, REFERENCE_TIME, double) override { return S_OK; }

    const WString& Name() const { return name_; }
    bool IsConnected();

  protected:
    // The interface riid names beyond IUnknown and IPin, or null.
    virtual void* FindInterface(REFIID) { return nullptr; }
    // The types this pin offers, and whether it takes a type.
    virtual std::vector<AM_MEDIA_TYPE> OfferedTypes() = 0;
    virtual bool Accepts(const AM_MEDIA_TYPE& type) = 0;

    // Records a connection (called with the filter lock held).
    void SetConnection(IPin* peer, const AM_MEDIA_TYPE& type);

    StockPinOwner* owner_;

  private:
    WString name_;
    PIN_DIRECTION direction_;
    IPin* peer_ = nullptr;
    AM_MEDIA_TYPE type_{};
};

// An output pin whose connection is its one offered type, proposed to the peer.
class StockOutputPin : public StockPin {
  public:
    using StockPin::StockPin;
    STDMETHODIMP Connect(IPin* receivePin, const AM_MEDIA_TYPE* pmt) override;
    STDMETHODIMP ReceiveConnection(IPin*, const AM_MEDIA_TYPE*) override { return E_UNEXPECTED; }
    STDMETHODIMP EndOfStream() override { return E_UNEXPECTED; }
    STDMETHODIMP BeginFlush() override { return E_UNEXPECTED; }
    STDMETHODIMP EndFlush() override { return E_UNEXPECTED; }
};

// An input pin that takes any connection its Accepts allows; its end of stream completes
// the filter as a renderer.
class StockInputPin : public StockPin {
  public:
    using StockPin::StockPin;
    STDMETHODIMP Connect(IPin*, const AM_MEDIA_TYPE*) override { return E_UNEXPECTED; }
    STDMETHODIMP ReceiveConnection(IPin* connector, const AM_MEDIA_TYPE* pmt) override;
    STDMETHODIMP EndOfStream() override;
    STDMETHODIMP BeginFlush() override { return S_OK; }
    STDMETHODIMP EndFlush() override { return S_OK; }
};
