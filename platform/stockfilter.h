// The filter half of the platform's own filters: state, clock, graph membership and pin
// lookup, over the pins the derived filter owns.
#pragma once

#include <cstring>
#include <mutex>

#include "platform/comobject.h"
#include "platform/imediaeventsink.h"
#include "platform/stockenum.h"
#include "platform/stockpin.h"

// One recursive lock guards the state, clock, graph and name, and the pins share it through
// FilterLock. The derived filter supplies its pin through ThePin and can refuse a state change in
// OnStateChange.
template <class Extra>
class StockFilter : public ComObject<IBaseFilter, Extra>, public StockPinOwner {
  public:
    explicit StockFilter(REFCLSID clsid) : clsid_(clsid) {}
    ~StockFilter() override {
        // Only the clock is released here, since graph_ is not a counted reference.
        if (clock_ != nullptr) clock_->Release();
    }

    STDMETHODIMP GetClassID(CLSID* clsid) override {
        if (clsid == nullptr) return E_POINTER;
        *clsid = clsid_;
        return S_OK;
    }
    STDMETHODIMP Stop() override { return SetState(State_Stopped); }
    STDMETHODIMP Pause() override { return SetState(State_Paused); }
    // The start time is ignored; the derived filter learns only of the new state.
    STDMETHODIMP Run(REFERENCE_TIME) override { return SetState(State_Running); }
    // The timeout is ignored because SetState finishes a change before it returns, so there is no
    // pending state to wait for.
    STDMETHODIMP GetState(DWORD, FILTER_STATE* state) override {
        if (state == nullptr) return E_POINTER;
        *state = CurrentState();
        return S_OK;
    }
    STDMETHODIMP SetSyncSource(IReferenceClock* clock) override {
        std::lock_guard<std::recursive_mutex> guard(lock_);
        // Adding before releasing matters when the same clock is set again: releasing first could
        // destroy it. A null clock just clears the old one.
        if (clock != nullptr) clock->AddRef();
        if (clock_ != nullptr) clock_->Release();
        clock_ = clock;
        return S_OK;
    }
    // Succeeds with a null clock when none is set; otherwise the caller must release the one
    // returned.
    STDMETHODIMP GetSyncSource(IReferenceClock** clock) override {
        if (clock == nullptr) return E_POINTER;
        std::lock_guard<std::recursive_mutex> guard(lock_);
        *clock = clock_;
        if (clock_ != nullptr) clock_->AddRef();
        return S_OK;
    }
    STDMETHODIMP EnumPins(IEnumPins** out) override {
        if (out == nullptr) return E_POINTER;
        // The enumerator's reference on the pin counts on this filter, so the filter lives at
        // least as long as the enumerator.
        return CreatePinEnumerator({ThePin()}, out);
    }
    STDMETHODIMP FindPin(LPCWSTR id, IPin** pin) override {
        if (id == nullptr || pin == nullptr) return E_POINTER;
        *pin = nullptr;
        // The id is the pin's name, the same string the pin's QueryId gives out.
        if (ThePin()->Name() != id) return VFW_E_NOT_FOUND;
        *pin = ThePin();
        (*pin)->AddRef();
        return S_OK;
    }
    STDMETHODIMP QueryFilterInfo(FILTER_INFO* info) override {
        if (info == nullptr) return E_POINTER;
        std::lock_guard<std::recursive_mutex> guard(lock_);
        // Leaves room for the terminator: a name of exactly MAX_FILTER_NAME characters loses its
        // last one.
        size_t chars = std::min<size_t>(name_.size(), MAX_FILTER_NAME - 1);
        std::memcpy(info->achName, name_.data(), chars * sizeof(WCHAR));
        info->achName[chars] = 0;
        info->pGraph = graph_;
        // The caller must release pGraph, although the filter itself holds no reference on the
        // graph.
        if (graph_ != nullptr) graph_->AddRef();
        return S_OK;
    }
    // The graph is not held: it holds the filter, and a reference back would keep both.
    STDMETHODIMP JoinFilterGraph(IFilterGraph* graph, LPCWSTR name) override {
        std::lock_guard<std::recursive_mutex> guard(lock_);
        // A null graph means the filter is leaving; from then on NotifyEvent drops its events.
        graph_ = graph;
        name_ = name != nullptr ? name : u"";
        return S_OK;
    }
    STDMETHODIMP QueryVendorInfo(LPWSTR* info) override {
        if (info != nullptr) *info = nullptr;
        return E_NOTIMPL;
    }

    IBaseFilter* Filter() override { return this; }
    std::recursive_mutex& FilterLock() override { return lock_; }
    FILTER_STATE CurrentState() override {
        std::lock_guard<std::recursive_mutex> guard(lock_);
        return state_;
    }
    void NotifyEvent(LONG code, LONG_PTR param1, LONG_PTR param2) override {
        IMediaEventSink* sink = nullptr;
        {
            std::lock_guard<std::recursive_mutex> guard(lock_);
            // Without a graph, or with one that has no event sink, the event is silently dropped.
            if (graph_ == nullptr || FAILED(graph_->QueryInterface(
                                         IID_IMediaEventSink, reinterpret_cast<void**>(&sink)))) {
                return;
            }
        }
        // Notify runs after this method has let go of the lock, so a sink that waits for another
        // thread needing the filter is not blocked by it. The reference from QueryInterface keeps
        // the sink alive meanwhile.
        sink->Notify(code, param1, param2);
        sink->Release();
    }

  protected:
    // Each stock filter has exactly one pin.
    virtual StockPin* ThePin() = 0;
    // Called under the filter lock before the state changes; a failure keeps the old state.
    virtual HRESULT OnStateChange(FILTER_STATE) { return S_OK; }

    void* FindInterface(REFIID riid) override {
        // IBaseFilter derives from the other two interfaces, so one pointer serves all three.
        if (riid == IID_IBaseFilter || riid == IID_IMediaFilter || riid == IID_IPersist) {
            return static_cast<IBaseFilter*>(this);
        }
        return nullptr;
    }

  private:
    HRESULT SetState(FILTER_STATE state) {
        std::lock_guard<std::recursive_mutex> guard(lock_);
        // OnStateChange sees only real changes. It can see a jump, though: Run on a stopped filter
        // calls it once with State_Running, with no pause in between.
        if (state == state_) return S_OK;
        HRESULT hr = OnStateChange(state);
        // Any success code commits the new state and is passed on to the caller.
        if (SUCCEEDED(hr)) state_ = state;
        return hr;
    }

    CLSID clsid_;
    // Recursive because pin methods hold it while calling CurrentState, which locks it again, and
    // OnStateChange runs under it.
    std::recursive_mutex lock_;
    FILTER_STATE state_ = State_Stopped;
    IReferenceClock* clock_ = nullptr;
    IFilterGraph* graph_ = nullptr;
    WString name_;
};
