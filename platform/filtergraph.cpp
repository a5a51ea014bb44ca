/*
 * Holds a set of filters and drives them as one unit: it shares one clock among them, moves them
 * between stopped, paused and running, and merges their seeking into single answers. State changes
 * go through PauseLocked, RunLocked and StopLocked, which expect lock_ to be held and visit
 * downstream filters first; running from stopped passes through a pause. Seeking calls go to the
 * renderers, and events go to a queue that is restarted with the renderer count. The lock is
 * recursive because public methods call one another, and helpers that receive the graph may call
 * back, while it is held.
 */
#include "platform/filtergraph.h"

#include <algorithm>
#include <mutex>
#include <string>
#include <vector>

#include "platform/cocreate.h"
#include "platform/comobject.h"
#include "platform/filtergraphconnect.h"
#include "platform/filtergraphevents.h"
#include "platform/filtergraphpins.h"
#include "platform/ifiltergraph.h"
#include "platform/imediacontrol.h"
#include "platform/imediaevent.h"
#include "platform/imediaeventsink.h"
#include "platform/imediaseeking.h"
#include "platform/mediaguids.h"
#include "platform/stockclasses.h"
#include "platform/stockenum.h"
#include "platform/wstring.h"

namespace {

// Filters start running this far after the Run call, so that all start on time.
constexpr REFERENCE_TIME kRunLead = 100'000;

// Owns one reference on each filter in filters_ and one on the current clock.
class FilterGraph : public ComObject<IGraphBuilder, IMediaControl, IMediaEventEx, IMediaSeeking,
                                     IMediaEventSink, IMediaFilter> {
  public:
    ~FilterGraph() override {
        if (state_ != State_Stopped) StopLocked();
        for (Entry& entry : filters_) {
            // Connections are cut on both ends while the graph still holds its references on the
            // filters.
            DisconnectAll(entry.filter);
            // A filter that is the clock would otherwise keep itself alive through it.
            entry.filter->SetSyncSource(nullptr);
            entry.filter->JoinFilterGraph(nullptr, nullptr);
        }
        // A separate pass, because disconnecting one filter calls into its peers, which may stand
        // anywhere in the list. Releasing in the first loop could destroy a filter that a later
        // step still reaches.
        for (Entry& entry : filters_) entry.filter->Release();
        if (clock_ != nullptr) clock_->Release();
    }

    // IFilterGraph and IGraphBuilder.
    STDMETHODIMP AddFilter(IBaseFilter* filter, LPCWSTR name) override {
        if (filter == nullptr) return E_POINTER;
        std::lock_guard<std::recursive_mutex> guard(lock_);
        if (Find(filter) != filters_.end()) return E_INVALIDARG;
        WString unique = name != nullptr && *name != 0 ? WString(name) : WString(u"Filter");
        HRESULT result = S_OK;
        // A taken name gets a four-digit number: a second "Filter" becomes "Filter 0001", the next
        // one "Filter 0002". The filter is still added, and VFW_S_DUPLICATE_NAME tells the caller
        // that its name was changed.
        if (FindByName(unique) != filters_.end()) {
            WString base = unique;
            for (int n = 1; FindByName(unique) != filters_.end(); ++n) {
                // Giving up happens before the filter has joined, so the graph is unchanged.
                if (n > 9999) return VFW_E_DUPLICATE_NAME;
                std::string suffix = std::to_string(n);
                // For n = 12 the suffix "12" gets 4 - 2 = 2 zeros, giving "0012". The min keeps
                // the unsigned subtraction from wrapping should a suffix be longer than four
                // digits.
                unique =
                    base + u" " +
                    Utf8ToWide(std::string(4 - std::min<size_t>(4, suffix.size()), '0') + suffix);
            }
            result = VFW_S_DUPLICATE_NAME;
        }
        // Joining comes before the reference and the list entry, so a filter that refuses leaves
        // nothing to undo.
        HRESULT hr = filter->JoinFilterGraph(static_cast<IFilterGraph*>(this), unique.c_str());
        if (FAILED(hr)) return hr;
        filter->AddRef();
        filters_.push_back({filter, unique});
        // The other filters got the clock from UseClock; one added later has to be given it here.
        if (clock_ != nullptr) filter->SetSyncSource(clock_);
        return result;
    }

    STDMETHODIMP RemoveFilter(IBaseFilter* filter) override {
        std::lock_guard<std::recursive_mutex> guard(lock_);
        auto it = Find(filter);
        if (it == filters_.end()) return VFW_E_NOT_FOUND;
        // Only the leaving filter is stopped; the graph's own state stays as it is.
        if (state_ != State_Stopped) filter->Stop();
        // Needs the filter's pins and their peers, so it comes before the filter leaves the graph
        // and its reference is dropped.
        DisconnectAll(filter);
        filter->SetSyncSource(nullptr);
        // The graph's clock leaves with the filter that provides it; the next pause chooses
        // another.
        if (clock_ != nullptr && ProvidesClock(filter, clock_)) {
            UseClock(nullptr);
            clockChosen_ = false;
        }
        filter->JoinFilterGraph(nullptr, nullptr);
        filters_.erase(it);
        // Comes last, since this may be the final reference and destroy the filter.
        filter->Release();
        return S_OK;
    }

    STDMETHODIMP EnumFilters(IEnumFilters** out) override {
        if (out == nullptr) return E_POINTER;
        std::lock_guard<std::recursive_mutex> guard(lock_);
        std::vector<IBaseFilter*> list;
        // The enumerator is built from a list made under the lock, not from filters_ itself.
        for (const Entry& entry : filters_) list.push_back(entry.filter);
        return CreateFilterEnumerator(list, out);
    }

    STDMETHODIMP FindFilterByName(LPCWSTR name, IBaseFilter** filter) override {
        if (name == nullptr || filter == nullptr) return E_POINTER;
        std::lock_guard<std::recursive_mutex> guard(lock_);
        auto it = FindByName(name);
        *filter = it != filters_.end() ? it->filter : nullptr;
        if (*filter == nullptr) return VFW_E_NOT_FOUND;
        (*filter)->AddRef();
        return S_OK;
    }

    STDMETHODIMP ConnectDirect(IPin* out, IPin* in, const AM_MEDIA_TYPE* pmt) override {
        if (out == nullptr || in == nullptr) return E_POINTER;
        std::lock_guard<std::recursive_mutex> guard(lock_);
        if (state_ != State_Stopped) return VFW_E_NOT_STOPPED;
        if (!InGraph(out) || !InGraph(in)) return VFW_E_NOT_IN_GRAPH;
        // Starts as input, so a pin that leaves it unset is refused as well.
        PIN_DIRECTION direction = PINDIR_INPUT;
        if (FAILED(out->QueryDirection(&direction)) || direction != PINDIR_OUTPUT)
            return VFW_E_INVALID_DIRECTION;
        return out->Connect(in, pmt);
    }

    STDMETHODIMP Reconnect(IPin* pin) override {
        if (pin == nullptr) return E_POINTER;
        std::lock_guard<std::recursive_mutex> guard(lock_);
        // ConnectedTo returns the peer with a reference. It is held until the new connection
        // attempt is over, as the old connection no longer vouches for the peer after Disconnect.
        IPin* peer = nullptr;
        if (pin->ConnectedTo(&peer) != S_OK) return VFW_E_NOT_CONNECTED;
        PIN_DIRECTION direction = PINDIR_INPUT;
        pin->QueryDirection(&direction);
        // The given pin may be either end, but ConnectDirect wants the output first.
        IPin* out = direction == PINDIR_OUTPUT ? pin : peer;
        IPin* in = direction == PINDIR_OUTPUT ? peer : pin;
        out->Disconnect();
        in->Disconnect();
        // Null as media type lets the pins negotiate afresh instead of repeating the old type.
        HRESULT hr = ConnectDirect(out, in, nullptr);
        peer->Release();
        return hr;
    }

    STDMETHODIMP Disconnect(IPin* pin) override {
        if (pin == nullptr) return E_POINTER;
        // Acts on the given pin only; to break a connection the caller does the same for its peer.
        return pin->Disconnect();
    }

    STDMETHODIMP SetDefaultSyncSource() override {
        std::lock_guard<std::recursive_mutex> guard(lock_);
        IReferenceClock* clock = nullptr;
        HRESULT hr = DefaultClock(&clock);
        if (FAILED(hr)) return hr;
        UseClock(clock);
        // UseClock took its own reference, so the one from DefaultClock is given back.
        clock->Release();
        return S_OK;
    }

    STDMETHODIMP Connect(IPin* out, IPin* in) override {
        std::lock_guard<std::recursive_mutex> guard(lock_);
        if (state_ != State_Stopped) return VFW_E_NOT_STOPPED;
        // The helper works while lock_ is held; the mutex being recursive, it can call this
        // graph's methods on the same thread.
        return IntelligentConnect(this, out, in);
    }
    STDMETHODIMP Render(IPin* out) override {
        std::lock_guard<std::recursive_mutex> guard(lock_);
        if (state_ != State_Stopped) return VFW_E_NOT_STOPPED;
        return IntelligentRender(this, out);
    }
    STDMETHODIMP RenderFile(LPCWSTR file, LPCWSTR) override {
        if (file == nullptr) return E_POINTER;
        std::lock_guard<std::recursive_mutex> guard(lock_);
        if (state_ != State_Stopped) return VFW_E_NOT_STOPPED;
        return RenderFileInGraph(this, file);
    }
    STDMETHODIMP AddSourceFilter(LPCWSTR file, LPCWSTR name, IBaseFilter** filter) override {
        std::lock_guard<std::recursive_mutex> guard(lock_);
        return AddFileSource(this, file, name, filter);
    }
    STDMETHODIMP SetLogFile(DWORD_PTR) override { return S_OK; }
    STDMETHODIMP Abort() override { return S_OK; }
    STDMETHODIMP ShouldOperationContinue() override { return S_OK; }

    // IMediaControl and IMediaFilter.
    STDMETHODIMP Run() override {
        std::lock_guard<std::recursive_mutex> guard(lock_);
        // A negative start asks RunLocked to work out the start time from the clock.
        return RunLocked(-1);
    }
    STDMETHODIMP Run(REFERENCE_TIME start) override {
        std::lock_guard<std::recursive_mutex> guard(lock_);
        return RunLocked(start);
    }
    STDMETHODIMP Pause() override {
        std::lock_guard<std::recursive_mutex> guard(lock_);
        return PauseLocked();
    }
    STDMETHODIMP Stop() override {
        std::lock_guard<std::recursive_mutex> guard(lock_);
        return StopLocked();
    }
    STDMETHODIMP GetState(LONG timeoutMs, OAFilterState* state) override {
        FILTER_STATE s = State_Stopped;
        // The cast turns a timeout of -1 into 0xFFFFFFFF, which is INFINITE.
        HRESULT hr = GetState(static_cast<DWORD>(timeoutMs), &s);
        if (state != nullptr) *state = s;
        return hr;
    }
    STDMETHODIMP GetState(DWORD timeoutMs, FILTER_STATE* state) override {
        if (state == nullptr) return E_POINTER;
        std::lock_guard<std::recursive_mutex> guard(lock_);
        *state = state_;
        HRESULT result = S_OK;
        // The graph's own state is reported, but the result is VFW_S_STATE_INTERMEDIATE when at
        // least one filter is still changing. The timeout applies to each filter in turn: with
        // three filters and 100 ms the call can take 300 ms, with lock_ held.
        for (const Entry& entry : filters_) {
            FILTER_STATE s = State_Stopped;
            HRESULT hr = entry.filter->GetState(timeoutMs, &s);
            if (FAILED(hr)) return hr;
            if (hr == VFW_S_STATE_INTERMEDIATE) result = hr;
        }
        return result;
    }
    STDMETHODIMP RenderFile(BSTR file) override { return RenderFile(file, nullptr); }
    STDMETHODIMP AddSourceFilter(BSTR, IDispatch** out) override {
        if (out != nullptr) *out = nullptr;
        return E_NOTIMPL;  // automation objects are not provided
    }
    STDMETHODIMP get_FilterCollection(IDispatch** out) override {
        if (out != nullptr) *out = nullptr;
        return E_NOTIMPL;
    }
    STDMETHODIMP get_RegFilterCollection(IDispatch** out) override {
        if (out != nullptr) *out = nullptr;
        return E_NOTIMPL;
    }
    STDMETHODIMP StopWhenReady() override {
        std::lock_guard<std::recursive_mutex> guard(lock_);
        HRESULT hr = PauseLocked();
        if (FAILED(hr)) return hr;
        return StopLocked();
    }
    STDMETHODIMP SetSyncSource(IReferenceClock* clock) override {
        std::lock_guard<std::recursive_mutex> guard(lock_);
        // Set for a null clock too: a caller who asks for no clock gets none, and PauseLocked then
        // doesn't choose a default.
        clockChosen_ = true;
        UseClock(clock);
        return S_OK;
    }
    STDMETHODIMP GetSyncSource(IReferenceClock** clock) override {
        if (clock == nullptr) return E_POINTER;
        std::lock_guard<std::recursive_mutex> guard(lock_);
        *clock = clock_;
        if (clock_ != nullptr) clock_->AddRef();
        return S_OK;
    }
    STDMETHODIMP GetClassID(CLSID* clsid) override {
        if (clsid == nullptr) return E_POINTER;
        *clsid = CLSID_FilterGraph;
        return S_OK;
    }

    // IDispatch: no type information.
    STDMETHODIMP GetTypeInfoCount(UINT* count) override {
        if (count == nullptr) return E_POINTER;
        *count = 0;
        return S_OK;
    }
    STDMETHODIMP GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
    STDMETHODIMP GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override {
        return E_NOTIMPL;
    }
    STDMETHODIMP Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*,
                        UINT*) override {
        return E_NOTIMPL;
    }

    // IMediaEvent(Ex) and IMediaEventSink.
    STDMETHODIMP GetEventHandle(OAEVENT* handle) override {
        if (handle == nullptr) return E_POINTER;
        *handle = reinterpret_cast<OAEVENT>(events_.Handle());
        return S_OK;
    }
    STDMETHODIMP GetEvent(LONG* code, LONG_PTR* param1, LONG_PTR* param2, LONG timeoutMs) override {
        // Waits without lock_, so other threads can go on controlling the graph and filters can go
        // on reporting while a caller sits here. The same goes for WaitForCompletion.
        return events_.Get(code, param1, param2, timeoutMs);
    }
    STDMETHODIMP WaitForCompletion(LONG timeoutMs, LONG* code) override {
        return events_.WaitForCompletion(timeoutMs, code);
    }
    STDMETHODIMP CancelDefaultHandling(LONG code) override {
        events_.SetDefaultHandling(code, false);
        // The setting is passed on for any code, but only EC_COMPLETE is answered with S_OK.
        return code == EC_COMPLETE ? S_OK : S_FALSE;
    }
    STDMETHODIMP RestoreDefaultHandling(LONG code) override {
        events_.SetDefaultHandling(code, true);
        return code == EC_COMPLETE ? S_OK : S_FALSE;
    }
    STDMETHODIMP FreeEventParams(LONG, LONG_PTR, LONG_PTR) override { return S_OK; }
    // No windows: notifications go through the event handle only.
    STDMETHODIMP SetNotifyWindow(OAHWND, LONG, LONG_PTR) override { return S_OK; }
    STDMETHODIMP SetNotifyFlags(LONG flags) override {
        notifyFlags_ = flags;
        return S_OK;
    }
    STDMETHODIMP GetNotifyFlags(LONG* flags) override {
        if (flags == nullptr) return E_POINTER;
        *flags = notifyFlags_;
        return S_OK;
    }
    STDMETHODIMP Notify(LONG code, LONG_PTR param1, LONG_PTR param2) override {
        // lock_ is left alone on purpose: a filter may report from its streaming thread while
        // StopLocked, with lock_ held, waits in that filter's Stop for the thread to end. Taking
        // the lock here would then deadlock.
        events_.Notify(code, param1, param2);
        return S_OK;
    }

    // IMediaSeeking: positions are the renderers', in media time only.
    STDMETHODIMP GetCapabilities(DWORD* capabilities) override {
        if (capabilities == nullptr) return E_POINTER;
        // Starts with all bits set and keeps those that each renderer has: 0x0F and 0x03 leave
        // 0x03. A failure of one renderer makes the answer 0.
        DWORD all = ~DWORD{0};
        HRESULT hr = ForSeekers([&](IMediaSeeking* s) {
            DWORD c = 0;
            HRESULT r = s->GetCapabilities(&c);
            if (SUCCEEDED(r)) all &= c;
            return r;
        });
        *capabilities = SUCCEEDED(hr) ? all : 0;
        return hr;
    }
    STDMETHODIMP CheckCapabilities(DWORD* capabilities) override {
        if (capabilities == nullptr) return E_POINTER;
        DWORD have = 0;
        HRESULT hr = GetCapabilities(&have);
        if (FAILED(hr)) return hr;
        // Asked for 0x3 with 0x1 available, the caller gets 0x1 and S_FALSE; with nothing in
        // common it gets 0 and E_FAIL. Asking for 0 is S_OK.
        DWORD asked = *capabilities;
        *capabilities &= have;
        if (*capabilities == asked) return S_OK;
        return *capabilities != 0 ? S_FALSE : E_FAIL;
    }
    STDMETHODIMP IsFormatSupported(const GUID* format) override {
        if (format == nullptr) return E_POINTER;
        return *format == TIME_FORMAT_MEDIA_TIME ? S_OK : S_FALSE;
    }
    STDMETHODIMP QueryPreferredFormat(GUID* format) override { return GetTimeFormat(format); }
    STDMETHODIMP GetTimeFormat(GUID* format) override {
        if (format == nullptr) return E_POINTER;
        *format = TIME_FORMAT_MEDIA_TIME;
        return S_OK;
    }
    STDMETHODIMP IsUsingTimeFormat(const GUID* format) override {
        return IsFormatSupported(format);
    }
    STDMETHODIMP SetTimeFormat(const GUID* format) override {
        if (format == nullptr) return E_POINTER;
        return *format == TIME_FORMAT_MEDIA_TIME ? S_OK : E_INVALIDARG;
    }
    STDMETHODIMP GetDuration(LONGLONG* duration) override {
        if (duration == nullptr) return E_POINTER;
        LONGLONG longest = 0;
        bool any = false;
        // The longest renderer decides: 50 s of video and 52 s of audio give 52 s. The lambda
        // returns S_OK even when a renderer fails, so one without a duration doesn't spoil the
        // answer of the others; E_NOTIMPL remains when none has one.
        HRESULT hr = ForSeekers([&](IMediaSeeking* s) {
            LONGLONG d = 0;
            HRESULT r = s->GetDuration(&d);
            if (SUCCEEDED(r)) {
                // The first duration is taken as it is, so the initial 0 doesn't take part in the
                // comparison.
                longest = any ? std::max(longest, d) : d;
                any = true;
            }
            return S_OK;
        });
        *duration = longest;
        return FAILED(hr) ? hr : any ? S_OK : E_NOTIMPL;
    }
    STDMETHODIMP GetStopPosition(LONGLONG* stop) override {
        return FirstSeeker([&](IMediaSeeking* s) { return s->GetStopPosition(stop); });
    }
    STDMETHODIMP GetCurrentPosition(LONGLONG* current) override {
        return FirstSeeker([&](IMediaSeeking* s) { return s->GetCurrentPosition(current); });
    }
    STDMETHODIMP ConvertTimeFormat(LONGLONG* target, const GUID* targetFormat, LONGLONG source,
                                   const GUID* sourceFormat) override {
        if (target == nullptr) return E_POINTER;
        // A null format stands for the current one, which here can only be media time; that is why
        // the conversion is a plain copy.
        auto mediaTime = [](const GUID* f) { return f == nullptr || *f == TIME_FORMAT_MEDIA_TIME; };
        if (!mediaTime(targetFormat) || !mediaTime(sourceFormat)) return E_INVALIDARG;
        *target = source;
        return S_OK;
    }
    STDMETHODIMP SetPositions(LONGLONG* current, DWORD currentFlags, LONGLONG* stop,
                              DWORD stopFlags) override {
        std::lock_guard<std::recursive_mutex> guard(lock_);
        // A running graph pauses around the seek and restarts with stream time from 0.
        bool wasRunning = state_ == State_Running;
        if (wasRunning) PauseLocked();
        HRESULT hr = ForSeekers([&](IMediaSeeking* s) {
            return s->SetPositions(current, currentFlags, stop, stopFlags);
        });
        // Only a new current position resets the stream time. When just the stop position changes,
        // pausedStream_ is kept and a running graph resumes where it paused.
        if ((currentFlags & AM_SEEKING_PositioningBitsMask) != AM_SEEKING_NoPositioning) {
            pausedStream_ = 0;
            // The queue starts over with the present number of renderers, as a renderer that had
            // finished will play again from the new position. A stopped graph needs no restart
            // here, since the next PauseLocked does it.
            if (state_ != State_Stopped) events_.Restart(Renderers().size());
        }
        // Runs again even if a renderer refused the seek; the caller still gets that failure in
        // hr.
        if (wasRunning) RunLocked(-1);
        return hr;
    }
    STDMETHODIMP GetPositions(LONGLONG* current, LONGLONG* stop) override {
        return FirstSeeker([&](IMediaSeeking* s) { return s->GetPositions(current, stop); });
    }
    STDMETHODIMP GetAvailable(LONGLONG* earliest, LONGLONG* latest) override {
        return FirstSeeker([&](IMediaSeeking* s) { return s->GetAvailable(earliest, latest); });
    }
    STDMETHODIMP SetRate(double rate) override {
        return ForSeekers([&](IMediaSeeking* s) { return s->SetRate(rate); });
    }
    STDMETHODIMP GetRate(double* rate) override {
        return FirstSeeker([&](IMediaSeeking* s) { return s->GetRate(rate); });
    }
    STDMETHODIMP GetPreroll(LONGLONG* preroll) override {
        return FirstSeeker([&](IMediaSeeking* s) { return s->GetPreroll(preroll); });
    }

  protected:
    void* FindInterface(REFIID riid) override {
        if (riid == IID_IFilterGraph || riid == IID_IGraphBuilder)
            return static_cast<IGraphBuilder*>(this);
        if (riid == IID_IMediaControl) return static_cast<IMediaControl*>(this);
        // IMediaControl and IMediaEventEx both derive from IDispatch, so a direct cast would be
        // ambiguous; the IMediaControl one is chosen.
        if (riid == IID_IDispatch)
            return static_cast<IDispatch*>(static_cast<IMediaControl*>(this));
        if (riid == IID_IMediaEvent || riid == IID_IMediaEventEx)
            return static_cast<IMediaEventEx*>(this);
        if (riid == IID_IMediaSeeking) return static_cast<IMediaSeeking*>(this);
        if (riid == IID_IMediaEventSink) return static_cast<IMediaEventSink*>(this);
        // IMediaFilter derives from IPersist, so its pointer serves both.
        if (riid == IID_IMediaFilter || riid == IID_IPersist)
            return static_cast<IMediaFilter*>(this);
        return nullptr;
    }

  private:
    struct Entry {
        // Carries the reference that AddFilter took; RemoveFilter or the destructor releases it.
        IBaseFilter* filter;
        WString name;
    };

    std::vector<Entry>::iterator Find(IBaseFilter* filter) {
        return std::find_if(filters_.begin(), filters_.end(),
                            [&](const Entry& e) { return e.filter == filter; });
    }
    std::vector<Entry>::iterator FindByName(const WString& name) {
        return std::find_if(filters_.begin(), filters_.end(),
                            [&](const Entry& e) { return e.name == name; });
    }
    bool InGraph(IPin* pin) {
        IBaseFilter* filter = FilterOf(pin);
        bool found = filter != nullptr && Find(filter) != filters_.end();
        // Gives back the reference from FilterOf; Find only compares pointers and needs none.
        if (filter != nullptr) filter->Release();
        return found;
    }

    static void DisconnectAll(IBaseFilter* filter) {
        for (PIN_DIRECTION direction : {PINDIR_INPUT, PINDIR_OUTPUT}) {
            PinList pins(filter, direction, PinList::Which::All);
            for (IPin* pin : pins.Pins()) {
                IPin* peer = nullptr;
                // The peer is asked for first, because after the pin has disconnected it can no
                // longer name it. Each end forgets only its own side, so both are called.
                if (pin->ConnectedTo(&peer) == S_OK && peer != nullptr) {
                    peer->Disconnect();
                    peer->Release();
                }
                pin->Disconnect();
            }
        }
    }

    // The filters with every filter downstream of them before them.
    std::vector<IBaseFilter*> DownstreamFirst() {
        size_t n = filters_.size();
        // Holds, for each filter, the list positions of the filters it feeds. With a source, a
        // decoder and a renderer added in that order, the lists are {1}, {2} and {}, and the
        // result is renderer, decoder, source. Pausing and running in this order has receivers
        // prepared before data comes, and stopping in it frees an upstream thread that is blocked
        // in a delivery.
        std::vector<std::vector<size_t>> downstream(n);
        for (size_t i = 0; i < n; ++i) {
            PinList outputs(filters_[i].filter, PINDIR_OUTPUT, PinList::Which::All);
            for (IPin* pin : outputs.Pins()) {
                IBaseFilter* peer = PeerFilterOf(pin);
                if (peer == nullptr) continue;
                auto it = Find(peer);
                // A peer outside this graph is left out, since it would never be placed and would
                // hold back the filter feeding it.
                if (it != filters_.end())
                    downstream[i].push_back(static_cast<size_t>(it - filters_.begin()));
                peer->Release();
            }
        }
        std::vector<bool> placed(n, false);
        std::vector<IBaseFilter*> order;
        while (order.size() < n) {
            size_t before = order.size();
            for (size_t i = 0; i < n; ++i) {
                if (placed[i]) continue;
                // A filter connected to itself doesn't wait for itself.
                bool ready = std::all_of(downstream[i].begin(), downstream[i].end(),
                                         [&](size_t j) { return placed[j] || j == i; });
                if (ready) {
                    placed[i] = true;
                    order.push_back(filters_[i].filter);
                }
            }
            // A pass that places nothing would repeat forever. Two filters that feed each other
            // wait for one another, so they are appended as they stand and each filter still
            // occurs once in the result.
            if (order.size() == before) {  // a cycle: the rest in graph order
                for (size_t i = 0; i < n; ++i) {
                    if (!placed[i]) order.push_back(filters_[i].filter);
                }
                break;
            }
        }
        return order;
    }

    std::vector<IBaseFilter*> Renderers() {
        std::vector<IBaseFilter*> renderers;
        for (const Entry& entry : filters_) {
            // A filter nothing feeds will never complete, so it is not waited for.
            PinList inputs(entry.filter, PINDIR_INPUT, PinList::Which::All);
            PinList outputs(entry.filter, PINDIR_OUTPUT, PinList::Which::All);
            bool fed = std::any_of(inputs.Pins().begin(), inputs.Pins().end(), IsConnected);
            // A renderer has a connected input and no output pins at all; a transform whose output
            // is merely unconnected is not one. The number found here is what the event queue is
            // restarted with, and these filters are the ones that seeking calls reach.
            if (fed && outputs.Pins().empty()) renderers.push_back(entry.filter);
        }
        return renderers;
    }

    static bool ProvidesClock(IBaseFilter* filter, IReferenceClock* clock) {
        IReferenceClock* own = nullptr;
        if (FAILED(filter->QueryInterface(IID_IReferenceClock, reinterpret_cast<void**>(&own))))
            return false;
        own->Release();
        // The pointer is only compared after the Release, not used. The caller holds its own
        // reference on the clock.
        return own == clock;
    }

    // The clock of a graph nobody chose one for: a renderer's first (an audio renderer's
    // follows the sound as the device plays it, which everything else must keep up with),
    // then any filter's, else the system clock.
    HRESULT DefaultClock(IReferenceClock** clock) {
        std::vector<IBaseFilter*> order = Renderers();
        for (const Entry& entry : filters_) {
            // The renderers are already at the front, so only the others are added, in graph
            // order.
            if (std::find(order.begin(), order.end(), entry.filter) == order.end())
                order.push_back(entry.filter);
        }
        for (IBaseFilter* filter : order) {
            // The successful query leaves a reference in *clock that the caller has to release;
            // the system clock below comes with one too.
            if (SUCCEEDED(
                    filter->QueryInterface(IID_IReferenceClock, reinterpret_cast<void**>(clock))))
                return S_OK;
        }
        return CoCreateInstance(CLSID_SystemClock, nullptr, CLSCTX_INPROC_SERVER,
                                IID_IReferenceClock, reinterpret_cast<void**>(clock));
    }

    void UseClock(IReferenceClock* clock) {
        // The new clock gains its reference before the old one loses its own. PauseLocked passes
        // clock_ itself, and releasing first could destroy the very clock being set.
        if (clock != nullptr) clock->AddRef();
        if (clock_ != nullptr) clock_->Release();
        clock_ = clock;
        for (const Entry& entry : filters_) entry.filter->SetSyncSource(clock_);
    }

    REFERENCE_TIME Now() {
        REFERENCE_TIME now = 0;
        if (clock_ != nullptr) clock_->GetTime(&now);
        return now;
    }

    // The caller holds lock_. Coming from stopped, this settles the clock and restarts the event
    // queue; coming from running, it notes how far the stream has got, so that RunLocked can
    // resume there.
    HRESULT PauseLocked() {
        if (state_ == State_Paused) return S_OK;
        if (state_ == State_Stopped) {
            // A default is sought only when there is no clock and nobody asked for none. If none
            // can be had, the graph pauses without a clock.
            if (clock_ == nullptr && !clockChosen_) {
                IReferenceClock* clock = nullptr;
                if (SUCCEEDED(DefaultClock(&clock))) {
                    UseClock(clock);
                    clock->Release();
                }
            } else {
                // Hands the existing clock, or the null that was asked for, to the filters once
                // more.
                UseClock(clock_);
            }
            events_.Restart(Renderers().size());
        } else {
            // Stream time is clock time less the start time: a start of 5,000,000 and a clock at
            // 25,000,000 give 20,000,000, or 2 s in units of 100 ns.
            pausedStream_ = clock_ != nullptr ? Now() - start_ : 0;
        }
        HRESULT result = S_OK;
        for (IBaseFilter* filter : DownstreamFirst()) {
            HRESULT hr = filter->Pause();
            if (FAILED(hr)) {
                // Some filters may be paused already, so the whole graph is stopped rather than
                // left in mixed states.
                StopLocked();
                return hr;
            }
            if (hr == S_FALSE) result = S_FALSE;  // still cueing data
        }
        state_ = State_Paused;
        return result;
    }

    HRESULT RunLocked(REFERENCE_TIME start) {
        if (state_ == State_Running) return S_OK;
        if (state_ == State_Stopped) {
            HRESULT hr = PauseLocked();
            if (FAILED(hr)) return hr;
        }
        // The start time is set so that stream time continues from the pause after a lead of
        // 100,000 units, or 10 ms. With the clock at 90,000,000 and 20,000,000 already played,
        // start_ is 70,100,000, and 10 ms later stream time is 20,000,000 again. From stopped,
        // pausedStream_ is 0, so stream time 0 falls 10 ms ahead. Without a clock the start is 0.
        start_ = start >= 0 ? start : clock_ != nullptr ? Now() + kRunLead - pausedStream_ : 0;
        for (IBaseFilter* filter : DownstreamFirst()) {
            // Each filter gets the same start time, which is what keeps their streams in step.
            HRESULT hr = filter->Run(start_);
            if (FAILED(hr)) {
                StopLocked();
                return hr;
            }
        }
        state_ = State_Running;
        return S_OK;
    }

    // Also used to clean up after a failed pause or run, when only some filters have changed
    // state, so it calls Stop on each filter whatever state_ says.
    HRESULT StopLocked() {
        events_.Stopped();
        HRESULT result = S_OK;
        for (IBaseFilter* filter : DownstreamFirst()) {
            HRESULT hr = filter->Stop();
            // The first error is kept, but the remaining filters are stopped all the same and the
            // graph counts as stopped.
            if (FAILED(hr) && SUCCEEDED(result)) result = hr;
        }
        state_ = State_Stopped;
        pausedStream_ = 0;
        return result;
    }

    // Calls fn on every renderer's IMediaSeeking; the first failure is the result, and
    // E_NOTIMPL when no renderer seeks.
    template <class F>
    HRESULT ForSeekers(F fn) {
        std::vector<IMediaSeeking*> seekers;
        {
            // The lock covers only the gathering of the interfaces; fn runs after this block has
            // let go of it. The reference from each QueryInterface keeps a renderer alive if
            // another thread removes its filter in the meantime.
            std::lock_guard<std::recursive_mutex> guard(lock_);
            for (IBaseFilter* filter : Renderers()) {
                IMediaSeeking* seeking = nullptr;
                if (SUCCEEDED(filter->QueryInterface(IID_IMediaSeeking,
                                                     reinterpret_cast<void**>(&seeking)))) {
                    seekers.push_back(seeking);
                }
            }
        }
        HRESULT result = seekers.empty() ? E_NOTIMPL : S_OK;
        for (IMediaSeeking* seeking : seekers) {
            HRESULT hr = fn(seeking);
            // A failure doesn't end the loop: the other renderers still get the call, and each
            // reference is released.
            if (FAILED(hr) && SUCCEEDED(result)) result = hr;
            seeking->Release();
        }
        return result;
    }
    template <class F>
    HRESULT FirstSeeker(F fn) {
        HRESULT result = E_NOTIMPL;
        bool done = false;
        // Asks renderers in turn until one succeeds: if the first answers E_NOTIMPL and the second
        // S_OK, a third is not asked. The lambda's own S_OK merely keeps ForSeekers going, as the
        // real answer is in result, which holds the last failure when none succeeds.
        ForSeekers([&](IMediaSeeking* s) {
            if (!done) {
                result = fn(s);
                done = SUCCEEDED(result);
            }
            return S_OK;
        });
        return result;
    }

    std::recursive_mutex lock_;
    std::vector<Entry> filters_;
    FILTER_STATE state_ = State_Stopped;
    IReferenceClock* clock_ = nullptr;
    // Tells a null clock_ that SetSyncSource asked for from one that was simply not chosen yet.
    bool clockChosen_ = false;
    // The clock time at which stream time is 0.
    REFERENCE_TIME start_ = 0;
    // Stream time reached at the last pause from running; 0 after a stop or a seek to a new
    // position.
    REFERENCE_TIME pausedStream_ = 0;
    LONG notifyFlags_ = 0;
    GraphEventQueue events_;
};

}  // namespace

HRESULT CreateFilterGraph(REFIID riid, void** ppv) {
    return CreateComObject<FilterGraph>(riid, ppv);
}
