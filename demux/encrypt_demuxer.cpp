#include "demux/encrypt_demuxer.h"

#include "crypto/module_guids.h"
#include "crypto/password_file_name.h"
#include "crypto/password_request.h"
#include "demux/demux_input_pin.h"
#include "demux/demux_output_pin.h"
#include "platform/ifilesourcefilter.h"
#include "platform/wstring.h"

namespace {

// The segment of a freshly opened file: all of it, at normal speed. The stop is 2^59 - 1,
// far enough from the top of the range that adding a relative stop cannot overflow.
constexpr PlaybackSegment kWholeFile{0, 0x07FFFFFFFFFFFFFF, 1.0};

}  // namespace

CUnknown* CEncryptDemuxer::CreateInstance(LPUNKNOWN outer, HRESULT* phr) {
    return new CEncryptDemuxer("Talvern Demux Filter", outer, phr);
}

CEncryptDemuxer::CEncryptDemuxer(const char* name, LPUNKNOWN outer, HRESULT* phr)
    : CBaseFilter(name, outer, &filterLock, CLSID_EncryptDemuxer), segment(kWholeFile) {
    inputPin = new DemuxInputPin(this, &filterLock, phr);
}

CEncryptDemuxer::~CEncryptDemuxer() {
    // A downstream peer may keep an output pin alive past the filter; its thread must not
    // outlive the filter it reads from.
    for (const auto& pin : outputPins) pin->StopDelivery();
    delete inputPin;
    inputPin = nullptr;
    outputPins.clear();
    movie.reset();
}

STDMETHODIMP CEncryptDemuxer::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
    if (ppv == nullptr) return E_POINTER;
    if (riid == IID_ICryptoConfig) return GetInterface(static_cast<ICryptoConfig*>(this), ppv);
    return CBaseFilter::NonDelegatingQueryInterface(riid, ppv);
}

int CEncryptDemuxer::GetPinCount() {
    CAutoLock hold(&filterLock);
    return static_cast<int>(outputPins.size()) + 1;
}

CBasePin* CEncryptDemuxer::GetPin(int n) {
    CAutoLock hold(&filterLock);
    if (n == 0) return inputPin;
    if (n < 1 || static_cast<size_t>(n) > outputPins.size()) return nullptr;
    return outputPins[static_cast<size_t>(n) - 1].get();
}

// ICryptoConfig ---------------------------------------------------------------------------

STDMETHODIMP CEncryptDemuxer::SetPasswordProvider(IPasswordProvider* provider) {
    CAutoLock hold(&filterLock);
    if (m_State != State_Stopped) return VFW_E_NOT_STOPPED;
    passwordProvider = ShareReference(provider);
    return S_OK;
}

STDMETHODIMP CEncryptDemuxer::GetPasswordProvider(IPasswordProvider** provider) {
    if (provider == nullptr) return E_POINTER;
    CAutoLock hold(&filterLock);
    *provider = passwordProvider.get();
    if (passwordProvider != nullptr) passwordProvider->AddRef();
    return S_OK;
}

STDMETHODIMP CEncryptDemuxer::SetPassword(const BYTE* password, LONG length) {
    if (password == nullptr) return E_POINTER;
    if (length <= 0) return E_INVALIDARG;
    {
        CAutoLock hold(&filterLock);
        if (m_State != State_Stopped) return VFW_E_NOT_STOPPED;
    }
    if (inputPin == nullptr) return E_UNEXPECTED;
    // A failed derivation shows through IsKeySet.
    (void)inputPin->DeriveKey(password, length);
    return S_OK;
}

STDMETHODIMP CEncryptDemuxer::IsKeySet() {
    return inputPin != nullptr && inputPin->HasKey() ? S_OK : S_FALSE;
}

// Connection ------------------------------------------------------------------------------

HRESULT CEncryptDemuxer::OnInputConnect(IPin* upstream) {
    ComHolder<IAsyncReader> reader;
    if (upstream == nullptr || FAILED(upstream->QueryInterface(IID_IAsyncReader, reader.OutVoid())))
        return E_NOINTERFACE;
    HRESULT hr = inputPin->CheckMagic(reader.get());
    // A file too short to hold the magic is refused like any other unusable file:
    // accepting it would leave a connected filter without output pins, which renders
    // nothing and hides the failure from the application.
    if (hr == S_FALSE) return VFW_E_TYPE_NOT_ACCEPTED;
    if (hr != S_OK) return hr;

    if (IsKeySet() != S_OK) {
        LPWSTR fileName = NeighbourFileName<IFileSourceFilter>(upstream, IID_IFileSourceFilter);
        hr = ObtainPassword(static_cast<ICryptoConfig*>(this), passwordProvider.get(), fileName);
        CoTaskMemFree(fileName);
        if (FAILED(hr)) return hr;
    }

    auto root = std::make_shared<Demux::Atom>(inputPin, 0, inputPin->Length(), 0, 0);
    {
        CAutoLock hold(&filterLock);
        movie = std::make_shared<Demux::Movie>(root);
    }
    return CreateOutputPins();
}

HRESULT CEncryptDemuxer::CreateOutputPins() {
    CAutoLock hold(&filterLock);
    if (movie->Tracks().empty()) return VFW_E_TYPE_NOT_ACCEPTED;
    for (const auto& track : movie->Tracks()) {
        HRESULT hr = S_OK;
        WString name = Utf8ToWide(track->Name());
        auto* pin = new DemuxOutputPin(movie, track.get(), this, &filterLock, &hr, name.c_str());
        outputPins.push_back(ShareReference(pin));
    }
    IncrementPinVersion();
    return S_OK;
}

void CEncryptDemuxer::RemoveOutputPins() {
    std::vector<ComHolder<DemuxOutputPin>> pins;
    {
        CAutoLock hold(&filterLock);
        pins.swap(outputPins);
        IncrementPinVersion();
    }
    {
        // The next file's pins must be able to take the seeking role, and its playback
        // starts from the beginning rather than where the last file was left.
        CAutoLock hold(&seekingLock);
        seekingPin = nullptr;
        segment = kWholeFile;
    }
    for (const auto& pin : pins) {
        ComHolder<IPin> peer;
        if (pin->ConnectedTo(peer.Out()) == S_OK) {
            pin->Disconnect();
            peer->Disconnect();
        }
    }
}

std::vector<ComHolder<DemuxOutputPin>> CEncryptDemuxer::OutputPinsSnapshot() {
    CAutoLock hold(&filterLock);
    std::vector<ComHolder<DemuxOutputPin>> pins;
    for (const auto& pin : outputPins) pins.push_back(ShareReference(pin.get()));
    return pins;
}

// Seeking ---------------------------------------------------------------------------------

bool CEncryptDemuxer::ClaimSeeking(DemuxOutputPin* pin) {
    CAutoLock hold(&seekingLock);
    if (seekingPin == nullptr) seekingPin = pin;
    return seekingPin == pin;
}

PlaybackSegment CEncryptDemuxer::Segment() {
    CAutoLock hold(&seekingLock);
    return segment;
}

SpanWorkers* CEncryptDemuxer::ReadWorkers() {
    return inputPin != nullptr ? &inputPin->ReadWorkers() : nullptr;
}

void CEncryptDemuxer::SetStop(REFERENCE_TIME stop) {
    CAutoLock hold(&seekingLock);
    segment.stop = stop;
}

void CEncryptDemuxer::SetRate(double rate) {
    CAutoLock hold(&seekingLock);
    segment.rate = rate;
}

// The filter lock is held throughout, so that a state change (whose Inactive and Active
// stop and start the same threads) cannot interleave with the restart. The delivery
// threads never take the filter lock, so waiting for them under it cannot deadlock.
HRESULT CEncryptDemuxer::SetSegment(REFERENCE_TIME start, REFERENCE_TIME stop, double rate) {
    CAutoLock hold(&filterLock);
    const bool active = m_State != State_Stopped;
    if (active) {
        for (const auto& pin : outputPins) {
            if (pin->IsConnected()) pin->DeliverBeginFlush();
        }
        for (const auto& pin : outputPins) {
            if (pin->IsConnected()) pin->StopDelivery();
        }
        for (const auto& pin : outputPins) {
            if (pin->IsConnected()) pin->DeliverEndFlush();
        }
    }
    {
        CAutoLock holdSegment(&seekingLock);
        segment = {start, stop, rate};
    }
    for (const auto& pin : outputPins) pin->ResetPosition(start);
    HRESULT hr = S_OK;
    if (active) {
        for (const auto& pin : outputPins) {
            if (pin->IsConnected() && !pin->StartDelivery() && hr == S_OK) hr = E_UNEXPECTED;
        }
    }
    return hr;
}

void CEncryptDemuxer::DeliverBeginFlush() {
    for (const auto& pin : OutputPinsSnapshot()) pin->DeliverBeginFlush();
}

void CEncryptDemuxer::DeliverEndFlush() {
    for (const auto& pin : OutputPinsSnapshot()) pin->DeliverEndFlush();
}
