// A push source of decoded media for renderer tests: a video pin of I420 pictures (the
// whole picture one colour, a different one each second) and an audio pin of 16-bit
// stereo PCM (a 440 Hz tone), both with exact times, for `seconds` of media.
#pragma once

#include <cmath>
#include <cstring>

#include "baseclasses/source.h"
#include "platform/mediaguids.h"
#include "platform/mediatypes.h"
#include "test_media_types.h"

inline constexpr CLSID kRawMediaSourceClsid = {0x7A1E00F4, 0x0F4, 0x0F4, {1, 2, 3, 4, 5, 6, 7, 8}};

// Requests buffers with an alignment of 1 and no prefix bytes; a refusal by the allocator reaches
// the caller as the returned HRESULT.
inline HRESULT AskForBuffers(IMemAllocator* allocator, LONG count, LONG size) {
    ALLOCATOR_PROPERTIES wanted{count, size, 1, 0};
    ALLOCATOR_PROPERTIES actual{};
    return allocator->SetProperties(&wanted, &actual);
}

struct YuvColour {
    BYTE y, u, v;
};
// The colour of the pictures during second `n`.
inline YuvColour ColourOfSecond(long long n) {
    static const YuvColour kColours[] = {
        {81, 90, 240}, {145, 54, 34}, {41, 240, 110}, {210, 16, 146}};
    // The colours repeat every four seconds: second 5 takes entry 1, {145, 54, 34}. A negative n
    // would index before the table.
    return kColours[n % 4];
}

class RawVideoStream : public CSourceStream {
  public:
    // fps is widened before the multiplication, so the frame count is computed in 64 bits.
    RawVideoStream(CSource* filter, HRESULT* phr, int width, int height, int fps, int seconds)
        : CSourceStream("Raw video", phr, filter, u"Video"),
          width_(width),
          height_(height),
          fps_(fps),
          frames_(static_cast<long long>(fps) * seconds) {}

  protected:
    HRESULT GetMediaType(CMediaType* type) override {
        type->InitMediaType();
        type->SetType(&MEDIATYPE_Video);
        type->SetSubtype(&MEDIASUBTYPE_I420);
        type->SetFormatType(&FORMAT_VideoInfo);
        VIDEOINFOHEADER info{};
        // Whole 100 ns units, rounded down: 333333 at 30 fps. FillBuffer does not add this value
        // up, so the rounding does not build up in the sample times.
        info.AvgTimePerFrame = 10'000'000 / fps_;
        info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
        info.bmiHeader.biWidth = width_;
        info.bmiHeader.biHeight = height_;
        info.bmiHeader.biPlanes = 1;
        // Eight bits of luma per pixel, plus two chroma planes with a quarter of the samples each,
        // average 12 bits.
        info.bmiHeader.biBitCount = 12;
        info.bmiHeader.biCompression = MAKEFOURCC('I', '4', '2', '0');
        info.bmiHeader.biSizeImage = static_cast<DWORD>(Size());
        type->SetFormat(reinterpret_cast<BYTE*>(&info), sizeof(info));
        type->SetSampleSize(static_cast<ULONG>(Size()));
        return S_OK;
    }
    HRESULT DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES*) override {
        return AskForBuffers(allocator, 3, static_cast<LONG>(Size()));
    }
    HRESULT FillBuffer(IMediaSample* sample) override {
        // S_FALSE tells the base class's delivery loop that the stream is over, and it then sends
        // end of stream downstream.
        if (next_ >= frames_) return S_FALSE;
        BYTE* data = nullptr;
        sample->GetPointer(&data);
        // The division gives the whole second the frame starts in: at 25 fps, frames 0 to 24 fall
        // in second 0 and frame 25 opens second 1.
        const YuvColour c = ColourOfSecond(next_ / fps_);
        const size_t luma = static_cast<size_t>(width_) * static_cast<size_t>(height_);
        // The planes lie back to back without row padding: Y, then U, then V. A 320x240 picture
        // has 76800 bytes of Y and 19200 each of U and V. Width and height must be even for the
        // quarter planes to fit the picture exactly.
        std::memset(data, c.y, luma);
        std::memset(data + luma, c.u, luma / 4);
        std::memset(data + luma + luma / 4, c.v, luma / 4);
        sample->SetActualDataLength(static_cast<LONG>(Size()));
        // Both times come from the frame number, so each stop equals the next start and no error
        // builds up. At 30 fps, frame 1 runs from 333333 to 666666 and frame 2 from 666666 to
        // 1000000.
        REFERENCE_TIME start = next_ * 10'000'000 / fps_;
        REFERENCE_TIME stop = (next_ + 1) * 10'000'000 / fps_;
        sample->SetTime(&start, &stop);
        sample->SetSyncPoint(TRUE);
        ++next_;
        return S_OK;
    }

  private:
    size_t Size() const {
        return static_cast<size_t>(width_) * static_cast<size_t>(height_) * 3 / 2;
    }
    int width_, height_, fps_;
    long long frames_;
    long long next_ = 0;
};

class RawAudioStream : public CSourceStream {
  public:
    static constexpr int kRate = 48000;
    static constexpr int kFramesPerBuffer = 960;  // 20 ms
    RawAudioStream(CSource* filter, HRESULT* phr, int seconds)
        : CSourceStream("Raw audio", phr, filter, u"Audio"),
          frames_(static_cast<long long>(kRate) * seconds) {}

  protected:
    HRESULT GetMediaType(CMediaType* type) override {
        *type = PcmAudioType(2, kRate, 16);
        return S_OK;
    }
    HRESULT DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES*) override {
        // A frame is 4 bytes, two channels of 16 bits, so each buffer holds 3840 bytes.
        return AskForBuffers(allocator, 4, kFramesPerBuffer * 4);
    }
    HRESULT FillBuffer(IMediaSample* sample) override {
        // A second is exactly 50 buffers of 960 frames, so the last buffer ends on frames_ and no
        // partial buffer is needed.
        if (next_ >= frames_) return S_FALSE;
        BYTE* data = nullptr;
        sample->GetPointer(&data);
        auto* pcm = reinterpret_cast<int16_t*>(data);
        for (int i = 0; i < kFramesPerBuffer; ++i) {
            // The phase follows from the frame's position in the whole stream, not in the buffer,
            // so the tone runs on without a click where buffers meet. The peak of 8000 stays well
            // inside the 16-bit range.
            const auto value = static_cast<int16_t>(
                8000 * std::sin(2 * M_PI * 440 * static_cast<double>(next_ + i) / kRate));
            pcm[2 * i] = pcm[2 * i + 1] = value;
        }
        sample->SetActualDataLength(kFramesPerBuffer * 4);
        // The second buffer starts at frame 960 and so runs from 200000 to 400000, in 100 ns
        // units.
        REFERENCE_TIME start = next_ * 10'000'000 / kRate;
        REFERENCE_TIME stop = (next_ + kFramesPerBuffer) * 10'000'000 / kRate;
        sample->SetTime(&start, &stop);
        sample->SetSyncPoint(TRUE);
        next_ += kFramesPerBuffer;
        return S_OK;
    }

  private:
    long long frames_;
    long long next_ = 0;
};

class RawMediaSource : public CSource {
  public:
    RawMediaSource(int width, int height, int fps, int seconds, bool audio, HRESULT* phr)
        : CSource("Raw media source", nullptr, kRawMediaSourceClsid, phr) {
        // The pointer is not kept because the stream's base constructor adds the pin to this
        // filter, which deletes its pins when it is destroyed.
        new RawVideoStream(this, phr, width, height, fps, seconds);
        if (audio) new RawAudioStream(this, phr, seconds);
    }
};
