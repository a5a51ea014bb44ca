// The decoder filter of the on-screen player: between a playback pin and a renderer, it
// decodes every type the demultiplexer offers into I420 pictures or 16-bit PCM
// (tools/media/decoded_types.h), stamped with the samples' presentation times. Preroll is
// decoded and not delivered; a discontinuity or a flush starts the decoder afresh.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "baseclasses/transformfilter.h"
#include "tools/media/picture_converter.h"
#include "tools/media/sample_decoder.h"
#include "tools/media/sound_converter.h"

class DecoderFilter final : public CTransformFilter {
  public:
    // A filter whose input takes `compressed` (and any other type it can decode), with one
    // reference; null with a one-line reason when it cannot be decoded.
    static IBaseFilter* Create(const CMediaType& compressed, std::string* error);

    HRESULT CheckInputType(const CMediaType* mtIn) override;
    HRESULT CheckTransform(const CMediaType* mtIn, const CMediaType* mtOut) override;
    HRESULT DecideBufferSize(IMemAllocator* pAllocator, ALLOCATOR_PROPERTIES* pProp) override;
    HRESULT GetMediaType(int iPosition, CMediaType* pMediaType) override;
    HRESULT SetMediaType(PIN_DIRECTION direction, const CMediaType* pmt) override;
    HRESULT BreakConnect(PIN_DIRECTION dir) override;

    HRESULT Receive(IMediaSample* pSample) override;
    HRESULT EndOfStream() override;
    HRESULT EndFlush() override;
    HRESULT StopStreaming() override;

  private:
    // What is decoded for one input type: set when the input connects (stopped), used by
    // the streaming calls under the receive lock.
    struct Session {
        SampleDecoder decoder;
        CMediaType decoded;
        std::unique_ptr<PictureConverter> pictures;
        std::unique_ptr<SoundConverter> sound;
        std::vector<BYTE> converted;
        // The next delivered sample starts a new run.
        bool discontinuity = true;
    };
    static std::unique_ptr<Session> Open(const CMediaType& compressed, std::string* error);

    DecoderFilter();
    HRESULT DeliverFrame(const AVFrame& frame, const SampleDecoder::Times& times);
    HRESULT DeliverPicture(const AVFrame& picture, const SampleDecoder::Times& times);
    HRESULT DeliverSound(const AVFrame& sound, SampleDecoder::Times times);
    // One output sample of `size` bytes written by `fill`, stamped with `times`.
    HRESULT DeliverBuffer(LONG size, const SampleDecoder::Times& times,
                          const std::function<bool(BYTE*)>& fill);
    void ResetSession();

    std::unique_ptr<Session> session_;
    // The output buffers' size, agreed at connection.
    LONG bufferBytes_ = 0;
    // Set by EndFlush, which runs beside streaming: the next Receive resets the decoder.
    std::atomic<bool> flushed_{false};
};
