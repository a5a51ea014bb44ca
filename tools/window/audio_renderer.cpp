/*
 * Moves PCM from the graph's streaming thread to SDL's audio thread and derives the graph's time
 * from that flow. DoRenderSample copies each sample into a Chunk on queue_, and Fill takes frames
 * from the front, places them by their stream time and tells Clock what is being heard. queueLock_
 * guards the queue and the run state, while Clock has a lock of its own that may be taken inside
 * queueLock_ but not the other way round. The format fields have no lock: they are set while no
 * callback can run, so the device must be closed before they change.
 */
#include "tools/window/audio_renderer.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "mp4base/reference_time.h"
#include "platform/mediaguids.h"
#include "platform/mediatypes.h"

namespace {

constexpr CLSID kAudioRendererClsid = {
    0x5E0A41C2, 0x7B3D, 0x4F51, {0x9A, 0x61, 0x2C, 0x4E, 0x8B, 0x10, 0x37, 0xA2}};
constexpr REFERENCE_TIME kUnits = Mp4::kUnitsPerSecond;
constexpr REFERENCE_TIME kQueueSpan = kUnits / 2;  // queued ahead of the device
// Sound this far ahead of the clock waits in silence; nearer plays at once.
constexpr REFERENCE_TIME kGapTolerance = 200'000;

}  // namespace

// The device-driven time: set at each callback, extrapolated with the system clock.
class CSdlAudioRenderer::Clock : public CBaseReferenceClock {
  public:
    Clock(LPUNKNOWN owner, HRESULT* phr) : CBaseReferenceClock("Audio clock", owner, phr) {}
    // Stopped here because GetPrivateTime reads the lock and anchors below, which are gone by the
    // time the base destructor runs.
    ~Clock() override { StopAdviseThread(); }

    // The device takes sound whose first frame is at clock time `at`, lasting `span`.
    void Heard(REFERENCE_TIME at, REFERENCE_TIME span) {
        {
            std::lock_guard<std::mutex> guard(lock_);
            anchor_ = at;
            anchorSystem_ = System();
            // The clock stands still at this limit until the next callback. At 48000 Hz, 1024
            // frames let it run 213,333 units past the anchor.
            limit_ = at + span;
        }
        // Waits on the clock were worked out from the old anchor. The call is outside lock_, which
        // reading the time needs.
        TriggerThread();
    }
    // Silence: the clock goes on with the system time from where it is.
    void FreeRun() {
        // Read before locking, since GetPrivateTime takes the same lock, which is not recursive.
        // The result is capped by the old limit, so time goes on from there without a jump.
        const REFERENCE_TIME now = GetPrivateTime();
        std::lock_guard<std::mutex> guard(lock_);
        anchor_ = now;
        anchorSystem_ = System();
        limit_ = INT64_MAX;
    }

  protected:
    REFERENCE_TIME GetPrivateTime() override {
        const REFERENCE_TIME system = System();
        std::lock_guard<std::mutex> guard(lock_);
        // The first reading starts from the system time. Fill reads the clock before it calls
        // Heard, so this does not overwrite an anchor set by the device.
        if (!started_) {
            started_ = true;
            anchor_ = system;
            anchorSystem_ = system;
        }
        return std::min(limit_, anchor_ + (system - anchorSystem_));
    }

  private:
    // Names the base version outright: a virtual call would come back to the override and lock
    // twice.
    REFERENCE_TIME System() { return CBaseReferenceClock::GetPrivateTime(); }

    std::mutex lock_;
    bool started_ = false;
    REFERENCE_TIME anchor_ = 0;
    REFERENCE_TIME anchorSystem_ = 0;
    REFERENCE_TIME limit_ = INT64_MAX;
};

CSdlAudioRenderer* CSdlAudioRenderer::Create() {
    HRESULT hr = S_OK;
    auto* renderer = new CSdlAudioRenderer(&hr);
    // A new base class object starts with a count of zero, so this makes the caller's reference.
    renderer->NonDelegatingAddRef();
    return renderer;
}

CSdlAudioRenderer::CSdlAudioRenderer(HRESULT* phr)
    : CBaseRenderer(kAudioRendererClsid, "Audio renderer", nullptr, phr) {
    // With the renderer as owner, the clock shares its reference count and its QueryInterface.
    clock_ = std::make_unique<Clock>(GetOwner(), phr);
}

CSdlAudioRenderer::~CSdlAudioRenderer() {
    CloseDevice();
}

STDMETHODIMP CSdlAudioRenderer::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
    // Must be the non-delegating call: the clock's ordinary QueryInterface goes to its owner and
    // would end up here again.
    if (riid == IID_IReferenceClock) return clock_->NonDelegatingQueryInterface(riid, ppv);
    return CBaseRenderer::NonDelegatingQueryInterface(riid, ppv);
}

HRESULT CSdlAudioRenderer::CheckMediaType(const CMediaType* pmt) {
    if (pmt->majortype != MEDIATYPE_Audio || pmt->subtype != MEDIASUBTYPE_PCM ||
        pmt->formattype != FORMAT_WaveFormatEx || pmt->cbFormat < sizeof(WAVEFORMATEX))
        return VFW_E_TYPE_NOT_ACCEPTED;
    const auto* wave = reinterpret_cast<const WAVEFORMATEX*>(pmt->pbFormat);
    // Fill copies whole frames of channels times 2 bytes, so the block size must agree: stereo
    // needs 4.
    const bool usable = wave->wBitsPerSample == 16 && wave->nChannels >= 1 &&
                        wave->nChannels <= 8 && wave->nSamplesPerSec > 0 &&
                        wave->nBlockAlign == wave->nChannels * 2;
    return usable ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
}

HRESULT CSdlAudioRenderer::SetMediaType(const CMediaType* pmt) {
    const auto* wave = reinterpret_cast<const WAVEFORMATEX*>(pmt->pbFormat);
    // The old device goes first, so no callback reads the format fields while they change.
    CloseDevice();
    SDL_AudioSpec wanted{};
    wanted.freq = static_cast<int>(wave->nSamplesPerSec);
    wanted.format = AUDIO_S16SYS;
    wanted.channels = static_cast<Uint8>(wave->nChannels);
    wanted.samples = 1024;
    wanted.callback = &Callback;
    wanted.userdata = this;
    SDL_AudioSpec got{};
    // Any difference is converted by SDL: the callback always sees the source's format.
    device_ = SDL_OpenAudioDevice(nullptr, 0, &wanted, &got, 0);
    if (device_ == 0) {
        openError_ = SDL_GetError();
        return VFW_E_TYPE_NOT_ACCEPTED;
    }
    channels_ = wave->nChannels;
    frequency_ = wanted.freq;
    frameBytes_ = channels_ * 2;
    // SDL opens a device paused. Starting it only now means Fill, which divides by frameBytes_ and
    // frequency_, finds both set.
    SDL_PauseAudioDevice(device_, 0);  // silence until running
    return S_OK;
}

HRESULT CSdlAudioRenderer::BreakConnect() {
    CloseDevice();
    return S_OK;
}

void CSdlAudioRenderer::CloseDevice() {
    // Closing waits for a callback under way, so none runs after this.
    if (device_ != 0) SDL_CloseAudioDevice(device_);
    device_ = 0;
}

long long CSdlAudioRenderer::ConsumedBytes() {
    std::lock_guard<std::mutex> guard(queueLock_);
    return consumed_;
}

STDMETHODIMP CSdlAudioRenderer::Run(REFERENCE_TIME StartTime) {
    HRESULT hr = CBaseRenderer::Run(StartTime);
    // Start, rate and playing_ change under one lock, so a callback sees all of them or none.
    std::lock_guard<std::mutex> guard(queueLock_);
    runStart_ = StartTime;
    rate_ = InputPin()->CurrentRate() > 0 ? InputPin()->CurrentRate() : 1.0;
    playing_ = true;
    return hr;
}

// The queue is kept, so a later Run goes on with the frames not yet played.
STDMETHODIMP CSdlAudioRenderer::Pause() {
    {
        std::lock_guard<std::mutex> guard(queueLock_);
        playing_ = false;
    }
    return CBaseRenderer::Pause();
}

STDMETHODIMP CSdlAudioRenderer::Stop() {
    HRESULT hr = CBaseRenderer::Stop();
    std::lock_guard<std::mutex> guard(queueLock_);
    playing_ = false;
    // The queue and its byte count are cleared together, or DoRenderSample would wait for room
    // that is already there.
    queue_.clear();
    queuedBytes_ = 0;
    return hr;
}

HRESULT CSdlAudioRenderer::BeginFlush() {
    HRESULT hr = CBaseRenderer::BeginFlush();
    std::lock_guard<std::mutex> guard(queueLock_);
    // playing_ is left alone: after a flush, new sound plays in the same run.
    queue_.clear();
    queuedBytes_ = 0;
    return hr;
}

HRESULT CSdlAudioRenderer::DoRenderSample(IMediaSample* pMediaSample) {
    BYTE* data = nullptr;
    const LONG length = pMediaSample->GetActualDataLength();
    if (FAILED(pMediaSample->GetPointer(&data)) || length <= 0 || frameBytes_ == 0) return S_OK;
    REFERENCE_TIME start = 0;
    REFERENCE_TIME stop = 0;
    pMediaSample->GetTime(&start, &stop);
    const double rate = InputPin()->CurrentRate() > 0 ? InputPin()->CurrentRate() : 1.0;
    Chunk chunk;
    chunk.start = start;
    // Rounds down, so a partial frame at the end is not queued.
    size_t frames = static_cast<size_t>(length) / static_cast<size_t>(frameBytes_);
    // The part before the segment's start is not heard: the sound starts with the picture.
    if (start < 0) {
        // A start of -500,000 at 48000 Hz skips 2400 frames, or 4800 at rate 2. chunk.start stays
        // negative, and Fill adds the skipped frames' time, which brings the first heard frame to
        // about 0.
        const auto skip = static_cast<size_t>(static_cast<double>(-start) * frequency_ * rate /
                                              static_cast<double>(kUnits));
        if (skip >= frames) return S_OK;
        chunk.frame = skip;
    }
    chunk.bytes.assign(data, data + frames * static_cast<size_t>(frameBytes_));
    // For 48000 Hz stereo this is 24000 frames, 96000 bytes. The test below is made before adding,
    // so one chunk may go past it.
    const size_t span =
        static_cast<size_t>(frequency_ * kQueueSpan / kUnits) * static_cast<size_t>(frameBytes_);
    for (;;) {
        {
            std::lock_guard<std::mutex> guard(queueLock_);
            if (queuedBytes_ < span || queue_.empty()) {
                queuedBytes_ += chunk.bytes.size();
                queue_.push_back(std::move(chunk));
                return S_OK;
            }
            // Reset under the lock, so room made after the test above still sets the event later
            // and the wakeup is not lost.
            room_.Reset();
        }
        HANDLE roomOrCancel[2] = {room_, CancelEvent()};
        // Anything but room ends the wait and drops the chunk; after room the loop tests the queue
        // again.
        if (WaitForMultipleObjects(2, roomOrCancel, FALSE, INFINITE) != WAIT_OBJECT_0) return S_OK;
    }
}

void SDLCALL CSdlAudioRenderer::Callback(void* self, Uint8* stream, int length) {
    static_cast<CSdlAudioRenderer*>(self)->Fill(stream, length);
}

void CSdlAudioRenderer::Fill(Uint8* stream, int length) {
    // Whatever the loop below does not overwrite stays silent.
    std::memset(stream, 0, static_cast<size_t>(length));
    const int frames = length / frameBytes_;
    const REFERENCE_TIME span = frames * kUnits / frequency_;
    REFERENCE_TIME now = 0;
    clock_->GetTime(&now);
    bool heard = false;
    {
        std::lock_guard<std::mutex> guard(queueLock_);
        consumed_ += length;
        int out = 0;
        while (playing_ && out < frames && !queue_.empty()) {
            Chunk& chunk = queue_.front();
            // The stream time one source frame covers: at 48000 Hz about 208 units, at rate 2
            // about 104.
            const double perFrame = static_cast<double>(kUnits) / (frequency_ * rate_);
            const REFERENCE_TIME at =
                chunk.start + static_cast<REFERENCE_TIME>(
                                  (static_cast<double>(chunk.frame) + chunk.fraction) * perFrame);
            // When output frame out will be heard, in stream time like at, so the two can be
            // compared.
            const REFERENCE_TIME outAt = now + out * kUnits / frequency_ - runStart_;
            // Sound 1,000,000 units early needs 4800 silent frames at 48000 Hz; a 1024-frame
            // buffer is all silence and the next callback measures again. Late sound is not
            // skipped: it plays at once and Heard moves the clock to it.
            if (at > outAt + kGapTolerance) {
                // A gap: silence until the sound's time.
                out += static_cast<int>(
                    std::min<REFERENCE_TIME>(frames - out, (at - outAt) * frequency_ / kUnits));
                continue;
            }
            if (!heard) {
                // The device is taking this buffer now: its first frame plays now.
                clock_->Heard(runStart_ + at - out * kUnits / frequency_, span);
                heard = true;
            }
            const size_t total = chunk.bytes.size() / static_cast<size_t>(frameBytes_);
            while (out < frames && chunk.frame < total) {
                std::memcpy(stream + out * frameBytes_,
                            chunk.bytes.data() + chunk.frame * static_cast<size_t>(frameBytes_),
                            static_cast<size_t>(frameBytes_));
                ++out;
                // The fraction carries over between frames: rate 1.5 plays source frames 0, 1, 3,
                // 4, 6, and rate 0.5 plays 0, 0, 1, 1.
                chunk.fraction += rate_;
                const auto whole = static_cast<size_t>(chunk.fraction);
                chunk.frame += whole;
                chunk.fraction -= static_cast<double>(whole);
            }
            if (chunk.frame >= total) {
                // A chunk counts in full until its last frame is played, so room appears a whole
                // chunk at a time.
                queuedBytes_ -= chunk.bytes.size();
                queue_.pop_front();
            }
        }
    }
    room_.Set();
    // Otherwise the clock would stay at the limit of the last sound heard.
    if (!heard) clock_->FreeRun();
}
