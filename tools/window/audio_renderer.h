// The sound renderer of `talvern play --window`: 16-bit PCM played on an SDL audio device,
// and the graph's reference clock. The clock follows the device: each time the device asks
// for sound, the clock is set to the stream time of what it takes (the sound before it has
// been consumed), and runs on with the system time only until the end of what it took. So
// pictures are shown against the sound as it is heard, and a device that consumes a little
// slower or faster than the system clock takes the pictures with it. Without sound to play
// (paused, starved, a gap) the clock runs on with the system time.
//
// Threads: the upstream streaming thread queues sound (Receive), waiting while half a
// second is queued; SDL's audio thread takes it (the device callback). Both take only the
// queue lock, and the streaming thread never waits while holding it. Another rate than 1
// plays faster or slower, and higher or lower, as a tape would: the sound is resampled by
// taking the nearest source frame, which is enough to hear where one is.
#pragma once

#include <SDL.h>

#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "baseclasses/baserefclock.h"
#include "baseclasses/renderer.h"

class CSdlAudioRenderer : public CBaseRenderer {
  public:
    // One reference for the caller.
    static CSdlAudioRenderer* Create();

    STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** ppv) override;

    HRESULT CheckMediaType(const CMediaType* pmt) override;
    // Opens the device for the type; a device that cannot be opened refuses the connection,
    // with the reason in OpenError.
    HRESULT SetMediaType(const CMediaType* pmt) override;
    HRESULT BreakConnect() override;
    HRESULT DoRenderSample(IMediaSample* pMediaSample) override;
    HRESULT ShouldDrawSampleNow(IMediaSample*, REFERENCE_TIME*, REFERENCE_TIME*) override {
        return S_OK;  // queued at once: the device plays it at its time
    }
    HRESULT BeginFlush() override;
    STDMETHODIMP Stop() override;
    STDMETHODIMP Run(REFERENCE_TIME StartTime) override;
    STDMETHODIMP Pause() override;

    const std::string& OpenError() const { return openError_; }
    // The bytes the device has taken, sound and silence (what a disk device has written).
    long long ConsumedBytes();

  private:
    class Clock;
    struct Chunk {
        REFERENCE_TIME start;  // stream time of the first frame
        std::vector<BYTE> bytes;
        size_t frame = 0;     // the next frame to play
        double fraction = 0;  // of a source frame, when resampling
    };

    CSdlAudioRenderer(HRESULT* phr);
    ~CSdlAudioRenderer() override;
    static void SDLCALL Callback(void* self, Uint8* stream, int length);
    void Fill(Uint8* stream, int length);
    void CloseDevice();

    std::unique_ptr<Clock> clock_;
    SDL_AudioDeviceID device_ = 0;
    std::string openError_;
    int channels_ = 0;
    int frequency_ = 0;
    int frameBytes_ = 0;

    std::mutex queueLock_;  // everything below
    std::deque<Chunk> queue_;
    size_t queuedBytes_ = 0;
    bool playing_ = false;  // running: sound is taken, else silence
    REFERENCE_TIME runStart_ = 0;
    double rate_ = 1.0;
    long long consumed_ = 0;
    CAMEvent room_;
};
