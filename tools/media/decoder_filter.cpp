/*
 * Decodes compressed samples arriving on the input pin and sends the pictures or sound to the
 * output pin in buffers of the agreed size. Everything tied to one input type lives in a session,
 * made when the input type is set and dropped when the input disconnects; the output type and
 * buffer size are derived from it, so the input has to connect first. Receive hands each sample to
 * the decoder, which calls back with frames that pass through DeliverFrame to DeliverBuffer.
 * Flushes, discontinuities and stops reset the session rather than rebuild it.
 */
#include "tools/media/decoder_filter.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "baseclasses/transforminputpin.h"
#include "baseclasses/transformoutputpin.h"
#include "platform/com_holder.h"
#include "tools/media/decoded_types.h"

extern "C" {
#include <libavutil/frame.h>
}

namespace {

const CLSID kDecoderFilterClass = GUID_NULL;  // created by the tool only, never registered

// Buffers a renderer can hold while the decoder works on: pictures, and sound in pieces
// of at most 50 ms.
constexpr LONG kPictureBuffers = 4;
constexpr LONG kSoundBuffers = 16;
constexpr int kSoundPiecesPerSecond = 20;

// The type must hold a WAVEFORMATEX block, as the one made by MakeSoundType does.
const WAVEFORMATEX& Wave(const CMediaType& type) {
    return *reinterpret_cast<const WAVEFORMATEX*>(type.pbFormat);
}

}  // namespace

DecoderFilter::DecoderFilter()
    : CTransformFilter("Talvern decoder", nullptr, kDecoderFilterClass) {}

// The decoder is opened first because the sound type is built from the rate and channel count it
// reports. Exactly one of `pictures` and `sound` is set on success, and the rest of the filter
// tells video from audio by that. On failure the half-built session is destroyed with its pointer.
std::unique_ptr<DecoderFilter::Session> DecoderFilter::Open(const CMediaType& compressed,
                                                            std::string* error) {
    auto session = std::make_unique<Session>();
    if (!session->decoder.Open(compressed, error)) return nullptr;
    if (compressed.majortype == MEDIATYPE_Video) {
        if (!MakePictureType(compressed, &session->decoded, error)) return nullptr;
        const BITMAPINFOHEADER& bitmap =
            reinterpret_cast<const VIDEOINFOHEADER*>(session->decoded.pbFormat)->bmiHeader;
        session->pictures = std::make_unique<PictureConverter>(bitmap.biWidth, bitmap.biHeight);
        return session;
    }
    if (!MakeSoundType(session->decoder.SampleRate(), session->decoder.Channels(),
                       &session->decoded, error))
        return nullptr;
    const WAVEFORMATEX& wave = Wave(session->decoded);
    session->sound =
        std::make_unique<SoundConverter>(static_cast<int>(wave.nSamplesPerSec), wave.nChannels);
    return session;
}

IBaseFilter* DecoderFilter::Create(const CMediaType& compressed, std::string* error) {
    // A trial run only: the session is discarded at once, and the filter gets its own when its
    // input connects.
    if (Open(compressed, error) == nullptr) return nullptr;
    auto* filter = new DecoderFilter;
    // Base class objects start with a count of zero, so this gives the caller its single
    // reference.
    filter->NonDelegatingAddRef();
    return filter;
}

// Opens a whole decoder to find out whether the type can be decoded, then drops it; session_ is
// not changed by the question.
HRESULT DecoderFilter::CheckInputType(const CMediaType* mtIn) {
    std::string ignored;
    return Open(*mtIn, &ignored) != nullptr ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
}

// The input type is not looked at, because session_ already stands for the connected one.
HRESULT DecoderFilter::CheckTransform(const CMediaType*, const CMediaType* mtOut) {
    if (session_ == nullptr) return E_UNEXPECTED;
    return SameDecodedFormat(*mtOut, session_->decoded) ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
}

HRESULT DecoderFilter::GetMediaType(int iPosition, CMediaType* pMediaType) {
    if (iPosition < 0) return E_INVALIDARG;
    if (session_ == nullptr) return E_UNEXPECTED;
    // Just one output type is offered, at position 0.
    if (iPosition > 0) return VFW_S_NO_MORE_ITEMS;
    return pMediaType->Set(session_->decoded);
}

HRESULT DecoderFilter::DecideBufferSize(IMemAllocator* pAllocator, ALLOCATOR_PROPERTIES* pProp) {
    if (session_ == nullptr) return E_UNEXPECTED;
    LONG count = kPictureBuffers;
    LONG size = 0;
    if (session_->pictures != nullptr) {
        size = session_->pictures->Size();
    } else {
        count = kSoundBuffers;
        const WAVEFORMATEX& wave = Wave(session_->decoded);
        // A twentieth of a second, cut down to whole sample blocks. For 16-bit mono at 22050 Hz,
        // 44100 / 20 gives 2205 bytes, and the odd byte is dropped to leave 2204.
        size = static_cast<LONG>(wave.nAvgBytesPerSec / kSoundPiecesPerSecond);
        size -= size % wave.nBlockAlign;
    }
    // Requests already in `pProp` are only raised, so a renderer that wants more or larger buffers
    // keeps them.
    pProp->cBuffers = std::max(pProp->cBuffers, count);
    pProp->cbBuffer = std::max(pProp->cbBuffer, size);
    ALLOCATOR_PROPERTIES actual;
    HRESULT hr = pAllocator->SetProperties(pProp, &actual);
    if (FAILED(hr)) return hr;
    if (actual.cbBuffer < size) return E_FAIL;
    // The allocator may grant more than was asked; DeliverSound sizes its pieces by the granted
    // figure.
    bufferBytes_ = actual.cbBuffer;
    return S_OK;
}

HRESULT DecoderFilter::SetMediaType(PIN_DIRECTION direction, const CMediaType* pmt) {
    if (direction != PINDIR_INPUT) return S_OK;
    std::string ignored;
    // A failed Open leaves session_ null, so an earlier session does not outlive a refused type.
    session_ = Open(*pmt, &ignored);
    return session_ != nullptr ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
}

HRESULT DecoderFilter::BreakConnect(PIN_DIRECTION dir) {
    if (dir == PINDIR_INPUT) session_.reset();
    return S_OK;
}

// Needs a session; both callers check for one first.
void DecoderFilter::ResetSession() {
    session_->decoder.Reset();
    if (session_->sound != nullptr) session_->sound->Reset();
    session_->discontinuity = true;
}

HRESULT DecoderFilter::Receive(IMediaSample*) {
    const AM_SAMPLE2_PROPERTIES* props = m_pInput->SampleProps();
    if (props->dwStreamId != AM_STREAM_MEDIA || session_ == nullptr) return S_OK;
    // The exchange stands first so that the flag is cleared even when the sample is also marked as
    // a discontinuity; otherwise the next sample would reset the decoder again.
    if (flushed_.exchange(false) || (props->dwSampleFlags & AM_SAMPLE_DATADISCONTINUITY) != 0)
        ResetSession();
    SampleDecoder::Times times;
    times.timed = (props->dwSampleFlags & AM_SAMPLE_TIMEVALID) != 0;
    times.start = props->tStart;
    times.stopValid = (props->dwSampleFlags & AM_SAMPLE_STOPVALID) != 0;
    times.stop = props->tStop;
    times.preroll = (props->dwSampleFlags & AM_SAMPLE_PREROLL) != 0;
    return session_->decoder.Decode(props->pbBuffer, props->lActual, times,
                                    [this](const AVFrame& frame, const SampleDecoder::Times& t) {
                                        return DeliverFrame(frame, t);
                                    });
}

HRESULT DecoderFilter::EndOfStream() {
    if (session_ != nullptr) {
        // Frames still held by the decoder go out before the base class passes the end of the
        // stream on, since a renderer expects no samples after it.
        session_->decoder.Drain([this](const AVFrame& frame, const SampleDecoder::Times& t) {
            return DeliverFrame(frame, t);
        });
        if (session_->sound != nullptr) session_->sound->Reset();
    }
    return CTransformFilter::EndOfStream();
}

HRESULT DecoderFilter::EndFlush() {
    flushed_ = true;
    return CTransformFilter::EndFlush();
}

HRESULT DecoderFilter::StopStreaming() {
    if (session_ != nullptr) ResetSession();
    // The reset above already covers a flush that no sample has followed yet.
    flushed_ = false;
    return S_OK;
}

HRESULT DecoderFilter::DeliverFrame(const AVFrame& frame, const SampleDecoder::Times& times) {
    if (session_->pictures != nullptr) return DeliverPicture(frame, times);
    return DeliverSound(frame, times);
}

HRESULT DecoderFilter::DeliverPicture(const AVFrame& picture, const SampleDecoder::Times& times) {
    PictureConverter& pictures = *session_->pictures;
    return DeliverBuffer(pictures.Size(), times,
                         [&](BYTE* out) { return pictures.Write(picture, out); });
}

// `times` is a copy because the stop and start are adjusted here before the sound is split.
HRESULT DecoderFilter::DeliverSound(const AVFrame& sound, SampleDecoder::Times times) {
    std::vector<BYTE>& converted = session_->converted;
    if (!session_->sound->Convert(sound, &converted)) return S_OK;  // nothing to play
    const LONG block = session_->sound->BlockAlign();
    LONG count = static_cast<LONG>(converted.size()) / block;
    if (count == 0) return S_OK;
    const double rate = m_pInput->CurrentRate() > 0 ? m_pInput->CurrentRate() : 1.0;
    // Length of one sample in 100 ns units, shortened by the playback rate. At 48000 Hz and rate 1
    // it is about 208.33, so 1024 samples last 213333.
    const double perSample = 1e7 / (Wave(session_->decoded).nSamplesPerSec * rate);
    if (times.timed && !times.stopValid) {
        times.stop = times.start + std::llround(count * perSample);
        times.stopValid = true;
    }
    const BYTE* data = converted.data();
    // Sound from before the segment start (the part of the first frame after a seek that
    // precedes the seek point) is cut off, so that sound starts where the pictures do.
    if (times.timed && times.start < 0 && times.stop > 0) {
        // The share of samples before zero matches the share of time. With a start of -100000, a
        // stop of 300000 and 1600 samples, 400 are skipped and 1200 remain for 0 to 300000. If
        // rounding skips them all, the loop below delivers nothing.
        const LONG skipped = static_cast<LONG>(
            std::llround(static_cast<double>(-times.start) * count / (times.stop - times.start)));
        data += static_cast<size_t>(skipped) * block;
        count -= skipped;
        times.start = 0;
    }
    // Pieces that fit the buffers, each stamped with its share of the frame's time.
    const REFERENCE_TIME first = times.start;
    const REFERENCE_TIME span = times.stop - times.start;
    // At least one sample per piece, so the loop always advances.
    const LONG pieceSamples = std::max<LONG>(1, bufferBytes_ / block);
    for (LONG at = 0; at < count; at += pieceSamples) {
        const LONG n = std::min(pieceSamples, count - at);
        SampleDecoder::Times piece = times;
        if (times.timed) {
            // Both ends are computed from the frame's start, so rounding does not add up and each
            // piece begins where the last one stopped. With 3000 samples over 625000 units and
            // pieces of 2400, the pieces cover 0 to 500000 and 500000 to 625000.
            piece.start = first + span * at / count;
            piece.stop = first + span * (at + n) / count;
        }
        const BYTE* from = data + static_cast<size_t>(at) * block;
        HRESULT hr = DeliverBuffer(n * block, piece, [&](BYTE* out) {
            std::memcpy(out, from, static_cast<size_t>(n) * block);
            return true;
        });
        // S_FALSE from downstream also means no more samples are wanted, so the test is for S_OK
        // and not for failure.
        if (hr != S_OK) return hr;
    }
    return S_OK;
}

HRESULT DecoderFilter::DeliverBuffer(LONG size, const SampleDecoder::Times& times,
                                     const std::function<bool(BYTE*)>& fill) {
    ComHolder<IMediaSample> out;
    // Waits for a free buffer, and fails once the allocator is decommitted, which is how a stop or
    // flush ends the wait.
    HRESULT hr = m_pOutput->GetDeliveryBuffer(out.Out(), nullptr, nullptr, 0);
    if (FAILED(hr)) return hr;
    BYTE* data = nullptr;
    // The size is tested before `fill` writes anything. A sample skipped here leaves the
    // discontinuity flag set, so the next one delivered carries it.
    if (out->GetSize() < size || FAILED(out->GetPointer(&data)) || !fill(data))
        return S_OK;  // this one cannot be shown; the stream goes on
    out->SetActualDataLength(size);
    if (times.timed) {
        // SetTime takes pointers to non-const values, hence the copies.
        REFERENCE_TIME start = times.start;
        REFERENCE_TIME stop = times.stop;
        out->SetTime(&start, times.stopValid ? &stop : nullptr);
    }
    // Decoded data depends on no earlier sample, so each one is a sync point.
    out->SetSyncPoint(TRUE);
    out->SetDiscontinuity(session_->discontinuity ? TRUE : FALSE);
    session_->discontinuity = false;
    return m_pOutput->Deliver(out.get());
}
