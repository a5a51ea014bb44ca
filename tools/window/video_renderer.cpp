/*
 * Passes decoded I420 pictures from the streaming thread to the window's thread through a mailbox
 * that holds one. The base class asks ShouldDrawSampleNow whether a picture waits, shows or is
 * dropped, then Hand copies it in and posts an event, and the window's thread answers with
 * TakePicture. The mailbox, the time last shown and the drop count share mailboxLock_.
 */
#include "tools/window/video_renderer.h"

#include "platform/com_holder.h"
#include "platform/mediaguids.h"
#include "platform/mediatypes.h"

namespace {

constexpr CLSID kVideoRendererClsid = {
    0x5E0A41C3, 0x7B3D, 0x4F51, {0x9A, 0x61, 0x2C, 0x4E, 0x8B, 0x10, 0x37, 0xA2}};
constexpr REFERENCE_TIME kLongestWithoutPicture = 2'500'000;

const VIDEOINFOHEADER* Info(const CMediaType* pmt) {
    return reinterpret_cast<const VIDEOINFOHEADER*>(pmt->pbFormat);
}

}  // namespace

CSdlVideoRenderer* CSdlVideoRenderer::Create(Uint32 presentEvent) {
    HRESULT hr = S_OK;
    auto* renderer = new CSdlVideoRenderer(presentEvent, &hr);
    renderer->NonDelegatingAddRef();
    return renderer;
}

CSdlVideoRenderer::CSdlVideoRenderer(Uint32 presentEvent, HRESULT* phr)
    : CBaseRenderer(kVideoRendererClsid, "Video renderer", nullptr, phr),
      presentEvent_(presentEvent) {}

HRESULT CSdlVideoRenderer::CheckMediaType(const CMediaType* pmt) {
    if (pmt->majortype != MEDIATYPE_Video || pmt->subtype != MEDIASUBTYPE_I420 ||
        pmt->formattype != FORMAT_VideoInfo || pmt->cbFormat < sizeof(VIDEOINFOHEADER))
        return VFW_E_TYPE_NOT_ACCEPTED;
    const BITMAPINFOHEADER& bmi = Info(pmt)->bmiHeader;
    // Even sides let each colour plane be exactly half as wide and half as high. The lower bound
    // on the height also keeps its negation in SetMediaType in range.
    const bool usable = bmi.biWidth > 0 && bmi.biWidth <= 16384 && bmi.biHeight != 0 &&
                        bmi.biHeight <= 16384 && bmi.biHeight >= -16384 && bmi.biWidth % 2 == 0 &&
                        bmi.biHeight % 2 == 0;
    return usable ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
}

HRESULT CSdlVideoRenderer::SetMediaType(const CMediaType* pmt) {
    const BITMAPINFOHEADER& bmi = Info(pmt)->bmiHeader;
    width_ = bmi.biWidth;
    // A negative height only marks the row order; the number of rows is its absolute value.
    height_ = bmi.biHeight < 0 ? -bmi.biHeight : bmi.biHeight;
    return S_OK;
}

// To the base class S_FALSE means wait for the start time, S_OK draw at once, and a failure drop
// the sample. With the last picture at 3,000,000, one that ended at 4,000,000 is dropped at
// 4,500,000 but shown at 5,500,000.
HRESULT CSdlVideoRenderer::ShouldDrawSampleNow(IMediaSample*, REFERENCE_TIME*,
                                               REFERENCE_TIME* pEndTime) {
    CRefTime now;
    if (FAILED(StreamTime(now))) return S_FALSE;
    if (now.m_time < *pEndTime) return S_FALSE;
    std::lock_guard<std::mutex> guard(mailboxLock_);
    // INT64_MIN means nothing was shown yet; it is tested first because subtracting it would
    // overflow.
    if (lastShown_ != INT64_MIN && now.m_time - lastShown_ < kLongestWithoutPicture) {
        ++dropped_;
        return E_FAIL;  // its time on screen is over
    }
    return S_OK;
}

// Called for the first sample that arrives while paused, so a picture appears before the graph
// runs.
void CSdlVideoRenderer::OnReceiveFirstSample(IMediaSample* pMediaSample) {
    Hand(pMediaSample);
}

HRESULT CSdlVideoRenderer::DoRenderSample(IMediaSample* pMediaSample) {
    Hand(pMediaSample);
    return S_OK;
}

void CSdlVideoRenderer::Hand(IMediaSample* sample) {
    BYTE* data = nullptr;
    // One luma byte per pixel and two quarter-size colour planes: 320x240 takes 115,200 bytes. A
    // shorter sample is ignored.
    const size_t size = static_cast<size_t>(width_) * static_cast<size_t>(height_) * 3 / 2;
    if (FAILED(sample->GetPointer(&data)) ||
        sample->GetActualDataLength() < static_cast<LONG>(size))
        return;
    REFERENCE_TIME start = 0;
    REFERENCE_TIME stop = 0;
    sample->GetTime(&start, &stop);
    // Stays 0 when the graph has no clock.
    REFERENCE_TIME clock = 0;
    ComHolder<IReferenceClock> referenceClock;
    if (SUCCEEDED(GetSyncSource(referenceClock.Out())) && referenceClock != nullptr)
        referenceClock->GetTime(&clock);
    bool post = false;
    {
        std::lock_guard<std::mutex> guard(mailboxLock_);
        mailbox_.width = width_;
        mailbox_.height = height_;
        mailbox_.start = start;
        mailbox_.clock = clock;
        // Copied, since the sample's buffer may be reused once this call returns.
        mailbox_.planes.assign(data, data + size);
        post = !full_;  // one event is enough for the newest picture
        full_ = true;
        lastShown_ = start;
    }
    if (post) {
        // Pushed after the lock is released; SDL allows this from any thread.
        SDL_Event event{};
        event.type = presentEvent_;
        SDL_PushEvent(&event);
    }
}

bool CSdlVideoRenderer::TakePicture(VideoPicture* picture) {
    std::lock_guard<std::mutex> guard(mailboxLock_);
    if (!full_) return false;
    // The swap hands the caller's old buffer to the mailbox, where the next Hand can reuse its
    // memory. Clearing full_ makes that Hand post an event again.
    std::swap(*picture, mailbox_);
    full_ = false;
    return true;
}

long long CSdlVideoRenderer::Dropped() {
    std::lock_guard<std::mutex> guard(mailboxLock_);
    return dropped_;
}
