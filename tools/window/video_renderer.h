// The picture renderer of `talvern play --window`: I420 pictures, each handed at its time
// to the window's thread, which alone makes SDL's video calls (SDL requires the thread that
// made the window). The streaming thread copies the picture into a one-picture mailbox and
// posts an SDL event; it never waits for the window's thread, so a stop or a seek never
// waits for the screen. A picture whose time on screen has passed before it was due is
// dropped, not shown late, unless nothing was shown for a quarter of a second (a machine
// too slow for every picture still shows some).
#pragma once

#include <SDL.h>

#include <mutex>
#include <vector>

#include "baseclasses/renderer.h"

struct VideoPicture {
    int width = 0;
    int height = 0;
    REFERENCE_TIME start = 0;  // its stream time
    REFERENCE_TIME clock = 0;  // the reference clock when it was handed over
    std::vector<BYTE> planes;  // Y, then U, then V, tightly packed
};

class CSdlVideoRenderer : public CBaseRenderer {
  public:
    // One reference for the caller. `presentEvent` is the SDL event type posted for each
    // picture to show.
    static CSdlVideoRenderer* Create(Uint32 presentEvent);

    HRESULT CheckMediaType(const CMediaType* pmt) override;
    HRESULT SetMediaType(const CMediaType* pmt) override;
    HRESULT DoRenderSample(IMediaSample* pMediaSample) override;
    void OnReceiveFirstSample(IMediaSample* pMediaSample) override;
    HRESULT ShouldDrawSampleNow(IMediaSample* pMediaSample, REFERENCE_TIME* pStartTime,
                                REFERENCE_TIME* pEndTime) override;

    // The connected size (0 until connected).
    int Width() const { return width_; }
    int Height() const { return height_; }
    // On the window's thread: the newest picture handed over since the last call, if any.
    bool TakePicture(VideoPicture* picture);
    long long Dropped();

  private:
    CSdlVideoRenderer(Uint32 presentEvent, HRESULT* phr);
    void Hand(IMediaSample* sample);

    const Uint32 presentEvent_;
    int width_ = 0;
    int height_ = 0;

    std::mutex mailboxLock_;  // the fields below
    VideoPicture mailbox_;
    bool full_ = false;
    REFERENCE_TIME lastShown_ = INT64_MIN;  // stream time of the last picture handed over
    long long dropped_ = 0;
};
