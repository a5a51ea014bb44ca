/*
 * Computes raw video frames and PCM audio on demand for the two pins of a source filter. In both
 * pins NextSample refills one packet, stamps it with times, moves the position on and hands out a
 * pointer to the packet, until the length fixed in the constructor is reached. Picture, sound and
 * time stamps follow from the pin's own position alone. The pins share no state, but both count
 * from zero, so their times line up.
 */
#include "tools/demo_source.h"

#include <cmath>
#include <numbers>
#include <thread>

#include "mp4base/reference_time.h"

namespace {

// A full-size Y plane and two quarter-size chroma planes: 76800 + 2 * 19200 = 115200 bytes.
constexpr LONG kFrameBytes = DemoSource::kWidth * DemoSource::kHeight * 3 / 2;
constexpr DWORD kTonePacketFrames = DemoSource::kSampleRate / 50;  // 20 ms
// Two bytes for each 16-bit sample, so a stereo frame takes 4 bytes and a full tone packet 960 * 4
// = 3840.
constexpr WORD kBlockAlign = DemoSource::kChannels * 2;

CMediaType PatternType() {
    VIDEOINFOHEADER vih{};
    vih.rcSource = {0, 0, DemoSource::kWidth, DemoSource::kHeight};
    vih.rcTarget = vih.rcSource;
    vih.AvgTimePerFrame = Mp4::kUnitsPerSecond / DemoSource::kFramesPerSecond;
    // The 12 bits per pixel are the I420 average and must agree with kFrameBytes: 320 * 240 * 12 /
    // 8 = 115200.
    vih.bmiHeader = {sizeof(BITMAPINFOHEADER),
                     DemoSource::kWidth,
                     DemoSource::kHeight,
                     1,
                     12,
                     MAKEFOURCC('I', '4', '2', '0'),
                     kFrameBytes,
                     0,
                     0,
                     0,
                     0};
    CMediaType type(&MEDIATYPE_Video);
    type.SetSubtype(&MEDIASUBTYPE_I420);
    type.SetFormatType(&FORMAT_VideoInfo);
    type.SetFormat(reinterpret_cast<const BYTE*>(&vih), sizeof vih);
    type.SetSampleSize(kFrameBytes);
    return type;
}

CMediaType ToneType() {
    WAVEFORMATEX wfx{WAVE_FORMAT_PCM,
                     DemoSource::kChannels,
                     DemoSource::kSampleRate,
                     DemoSource::kSampleRate * kBlockAlign,
                     kBlockAlign,
                     16,
                     0};
    CMediaType type(&MEDIATYPE_Audio);
    type.SetSubtype(&MEDIASUBTYPE_PCM);
    type.SetFormatType(&FORMAT_WaveFormatEx);
    type.SetFormat(reinterpret_cast<const BYTE*>(&wfx), sizeof wfx);
    // The unit here is one stereo frame, not a packet, since the last packet may be shorter than
    // the others.
    type.SetSampleSize(kBlockAlign);
    return type;
}

}  // namespace

// Colour bars that slide one step per frame, with a bright square that circles, so that
// seeking and frame order are easy to see on a contact sheet.
class DemoSource::PatternPin : public PushPin {
  public:
    // Multiplying before dividing keeps parts of a second: a duration of 1.5 seconds gives 37
    // frames, the half frame being dropped.
    PatternPin(DemoSource* filter, REFERENCE_TIME duration, HRESULT* phr)
        : PushPin(filter, WSTR("Test pattern"), PatternType(), kFrameBytes, phr),
          frames_(duration * kFramesPerSecond / Mp4::kUnitsPerSecond) {}

  private:
    Next NextSample(const InputPacket** taken) override {
        if (frame_ >= frames_) return Next::kEnd;
        // The same packet is handed out again on the next call, so its contents hold only until
        // then.
        InputPacket* packet = &packet_;
        *taken = packet;
        packet->data.resize(kFrameBytes);
        BYTE* y = packet->data.data();
        BYTE* u = y + kWidth * kHeight;
        BYTE* v = u + kWidth * kHeight / 4;
        static constexpr BYTE kBarY[8] = {235, 210, 170, 145, 106, 81, 41, 16};
        static constexpr BYTE kBarU[8] = {128, 16, 166, 54, 202, 90, 240, 128};
        static constexpr BYTE kBarV[8] = {128, 146, 16, 34, 222, 240, 110, 128};
        // The bars move 4 pixels per frame. A bar is 40 pixels wide, so at frame 10 column 0 shows
        // bar 1, and after 80 frames the pattern repeats.
        const LONG shift = static_cast<LONG>(frame_ * 4);
        // One turn takes 50 frames, which is two seconds.
        const double angle =
            2 * std::numbers::pi * static_cast<double>(frame_) / (2.0 * kFramesPerSecond);
        // The centre stays within columns 80 to 240 and rows 60 to 180, so the square, which
        // reaches 15 pixels to either side, never leaves the picture.
        const LONG cx = kWidth / 2 + static_cast<LONG>(80 * std::cos(angle));
        const LONG cy = kHeight / 2 + static_cast<LONG>(60 * std::sin(angle));
        for (LONG row = 0; row < kHeight; ++row) {
            for (LONG col = 0; col < kWidth; ++col) {
                const int bar = static_cast<int>(((col + shift) % kWidth) * 8 / kWidth);
                const bool square = std::abs(col - cx) < 16 && std::abs(row - cy) < 16;
                y[row * kWidth + col] = square ? 255 : kBarY[bar];
                // One chroma sample serves a 2x2 block and is taken from the block's top left
                // pixel; 128 is neutral, which makes the square white.
                if (row % 2 == 0 && col % 2 == 0) {
                    u[(row / 2) * (kWidth / 2) + col / 2] = square ? 128 : kBarU[bar];
                    v[(row / 2) * (kWidth / 2) + col / 2] = square ? 128 : kBarV[bar];
                }
            }
        }
        // Both times come from the frame number instead of a running sum, so rounding does not
        // build up and one frame's stop equals the next one's start.
        packet->start = frame_ * Mp4::kUnitsPerSecond / kFramesPerSecond;
        packet->stop = (frame_ + 1) * Mp4::kUnitsPerSecond / kFramesPerSecond;
        packet->sync = true;
        ++frame_;
        return Next::kSample;
    }

    InputPacket packet_;  // filled again for each sample
    // The length in frames; frame_ is the next one to make, and so also the number already made.
    LONGLONG frames_;
    LONGLONG frame_ = 0;
};

// A 440 Hz tone, a fifth higher on the right channel.
class DemoSource::TonePin : public PushPin {
  public:
    TonePin(DemoSource* filter, REFERENCE_TIME duration, HRESULT* phr)
        : PushPin(filter, WSTR("Tone"), ToneType(), kTonePacketFrames * kBlockAlign, phr),
          frames_(duration * kSampleRate / Mp4::kUnitsPerSecond) {}

  private:
    Next NextSample(const InputPacket** taken) override {
        if (frame_ >= frames_) return Next::kEnd;
        InputPacket* packet = &packet_;
        *taken = packet;
        // The last packet takes what is left: 48480 frames make 50 packets of 960 and one of 480.
        const LONGLONG count = std::min<LONGLONG>(kTonePacketFrames, frames_ - frame_);
        packet->data.resize(static_cast<size_t>(count) * kBlockAlign);
        auto* pcm = reinterpret_cast<int16_t*>(packet->data.data());
        for (LONGLONG i = 0; i < count; ++i) {
            // Time runs from the start of the tone, not of the packet, so the waves continue
            // across packet borders without a jump.
            const double t = static_cast<double>(frame_ + i) / kSampleRate;
            pcm[2 * i] = static_cast<int16_t>(8000 * std::sin(2 * std::numbers::pi * 440 * t));
            pcm[2 * i + 1] = static_cast<int16_t>(8000 * std::sin(2 * std::numbers::pi * 660 * t));
        }
        packet->start = frame_ * Mp4::kUnitsPerSecond / kSampleRate;
        packet->stop = (frame_ + count) * Mp4::kUnitsPerSecond / kSampleRate;
        packet->sync = true;
        frame_ += count;
        return Next::kSample;
    }

    InputPacket packet_;  // filled again for each sample
    LONGLONG frames_;
    LONGLONG frame_ = 0;
};

// The same phr goes to the base class and to both pins, so the caller has one result to check
// after construction.
DemoSource::DemoSource(REFERENCE_TIME duration, HRESULT* phr)
    : CSource("Demo source", nullptr, GUID_NULL, phr),
      video_(new PatternPin(this, duration, phr)),
      audio_(new TonePin(this, duration, phr)) {}
