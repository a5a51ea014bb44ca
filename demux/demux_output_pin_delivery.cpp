// The delivery thread of an output pin: one run from the segment start to its end.
#include <algorithm>

#include "demux/demux_output_pin.h"
#include "demux/encrypt_demuxer.h"
#include "demux/sample_look_ahead.h"
#include "platform/com_holder.h"

namespace {

const GUID kRunLengthSubtype = FourccSubtype(MAKEFOURCC('r', 'l', 'e', ' '));
// Samples smaller than this are read a span at a time, spans of at most kSpanBytes: enough
// for the decrypting reader to share one span among its workers, little next to the
// delivery buffers. Larger samples are read one by one. Either is read ahead.
constexpr LONG kSpanSampleLimit = 64 * 1024;
constexpr LONGLONG kSpanBytes = 1024 * 1024;

// Segment-relative times are divided by the rate in floating point and truncated toward
// zero, so that a rate of 2 halves every stamp.
REFERENCE_TIME Scaled(REFERENCE_TIME t, double rate) {
    return static_cast<REFERENCE_TIME>(static_cast<double>(t) / rate);
}

// The key frame at or before the sample that plays at start, stepping back over key frames
// that play after start (a leading frame of an open GOP decodes after its key frame but
// plays before it): delivery never begins after the seek point.
LONG FirstSample(Demux::Track& track, LONG playing, REFERENCE_TIME start) {
    Demux::SyncSampleIndex& syncs = track.SyncSamples();
    LONG first = syncs.PrecedingSync(playing);
    while (first > 0 && syncs.IsSync(first) && track.Times().SampleTime(first) > start) {
        first = syncs.PrecedingSync(first - 1);
    }
    return first;
}

}  // namespace

DWORD DemuxOutputPin::ThreadProc() {
    if (!IsConnected() || track == nullptr) return 0;
    if (track->Format().Handler() == nullptr) {
        Abort(VFW_E_TYPE_NOT_ACCEPTED);
        return 0;
    }
    const PlaybackSegment segment = filter->Segment();
    DeliverNewSegment(segment.start, segment.stop, segment.rate);
    {
        CAutoLock hold(&pinLock);
        lateness = 0;
    }
    ResetPosition(segment.start);
    Demux::SampleTimeIndex& times = track->Times();
    const LONG count = track->Locator().SampleCount();
    const LONG lastSample = count - 1;
    const LONG startSample = times.SampleForTime(segment.start);
    // The lookup answers 0 both inside the first sample and past the last one. A start
    // past this track's end (though not the movie's, as when other tracks run longer)
    // ends the track at once instead of replaying it from its first sample.
    if (segment.start >= movie->Duration() ||
        (startSample == 0 && segment.start >= times.EndTime())) {
        DeliverEndOfStream();
        return 0;
    }
    LONG first = FirstSample(*track, startSample, segment.start);
    // Samples that must decode before the first that plays (an AAC frame decodes only after
    // the one before it, which is why encoders put a priming frame in front) go out first, as
    // preroll, so the first frame that plays decodes as it does in the whole stream.
    first = std::max(LONG{0}, first - track->Format().PrerollSamples());
    // Delivery ends with the last sample in decoding order that starts playing by the stop
    // (B-frames that play before the stop decode after a frame that plays after it); a stop
    // inside the first sample ends delivery with that sample.
    LONG last = lastSample;
    if (segment.stop < movie->Duration()) {
        last = std::clamp(times.LastSampleBy(segment.stop), LONG{0}, lastSample);
    }
    if (DeliverRange(segment, first, last)) DeliverEndOfStream();
    return 0;
}

bool DemuxOutputPin::DeliverRange(const PlaybackSegment& segment, LONG first, LONG last) {
    Demux::FormatHandler* handler = track->Format().Handler();
    Demux::SampleLocator& locator = track->Locator();
    Demux::SyncSampleIndex& syncs = track->SyncSamples();
    Demux::SampleTimeIndex& times = track->Times();
    const bool runLength = m_mt.subtype == kRunLengthSubtype;
    bool discontinuity = true;
    LONG planned = first;
    Demux::SampleLookAhead ahead(
        *movie->Root(), filter->ReadWorkers(),
        [&](Demux::ImageRange* next) { return NextReadRange(&planned, last, next); });
    handler->StartStream();
    for (LONG e = first;;) {
        if (StopRequested()) return false;
        if (runLength) e = CatchUp(e, last, segment.rate, &discontinuity);
        ComHolder<IMediaSample> sample;
        if (FAILED(GetDeliveryBuffer(sample.Out(), nullptr, nullptr, 0))) return false;
        REFERENCE_TIME duration = times.SampleDuration(e);
        const LONGLONG offset = locator.SampleOffset(e);
        LONG size = locator.SampleSize(e);
        LONG count = 1;
        bool skip = false;
        if (size < 16 && track->ChunkMode() && locator.ConstantSize() == size &&
            !times.HasCompositionOffsets() && last < times.TimedSamples()) {
            count = ContiguousRun(e, last, sample->GetSize() / size, offset);
            size *= count;
            // Each sample starts where the one before it ends, so the run's durations add
            // up to the span from the first start to the last end.
            duration = times.SampleTime(e + count - 1) + times.SampleDuration(e + count - 1) -
                       times.SampleTime(e);
        } else if (size < 16 && track->ChunkMode()) {
            // Contiguous one-byte audio samples go out as one buffer-filling run.
            const LONG room = sample->GetSize();
            for (LONG i = e + 1; i <= last; ++i) {
                const LONG next = locator.SampleSize(i);
                if (next < 0 || next > room - size || locator.SampleOffset(i) != offset + size) {
                    break;
                }
                size += next;
                duration += times.SampleDuration(i);
                ++count;
            }
        } else if (size < 4 || duration < 1) {
            skip = true;
        }
        if (!skip && size > 0) {
            if (size > sample->GetSize()) {
                sample.reset();  // back to the allocator before the stream is aborted
                Abort(VFW_E_BUFFER_OVERFLOW);
                return false;
            }
            const LONG filled = handler->FillSample(sample.get(), ahead, offset, size);
            if (filled > 0) {
                sample->SetActualDataLength(filled);
                sample->SetSyncPoint(syncs.IsSync(e) ? TRUE : FALSE);
                const REFERENCE_TIME at = times.SampleTime(e);
                const REFERENCE_TIME t = at - segment.start;
                // Preroll is what only prepares the decoder: a sample (or a run of PCM
                // frames) that reaches past the start holds what plays first.
                sample->SetPreroll(t + duration <= 0 ? TRUE : FALSE);
                REFERENCE_TIME start = Scaled(t, segment.rate);
                REFERENCE_TIME stop = Scaled(t + duration, segment.rate);
                sample->SetTime(&start, &stop);
                sample->SetDiscontinuity(discontinuity ? TRUE : FALSE);
                discontinuity = false;
                // Downstream may refuse a sample; the next one is still offered.
                (void)Deliver(sample.get());
                CAutoLock hold(&pinLock);
                if (at > position) position = at;
            }
        }
        e += count;
        if (e > last) return true;
    }
}

// Raw sound holds hundreds of millions of frames of one size: a run is found a chunk at a
// time (a chunk's samples are contiguous), looking at single samples only where one chunk
// ends and the next begins. At most `fit` samples, none past `last`; at least one.
LONG DemuxOutputPin::ContiguousRun(LONG first, LONG last, LONG fit, LONGLONG offset) {
    Demux::SampleLocator& locator = track->Locator();
    const LONGLONG unit = locator.ConstantSize();
    const LONG limit =
        static_cast<LONG>(std::min<LONGLONG>(LONGLONG{last} + 1, LONGLONG{first} + fit));
    LONG end = first + 1;
    while (end < limit) {
        const LONG chunkEnd = std::min(locator.ChunkEnd(end - 1), limit);
        if (chunkEnd > end) {
            end = chunkEnd;
        } else if (locator.SampleOffset(end) == offset + (end - first) * unit) {
            ++end;  // the next chunk follows this one in the image
        } else {
            break;
        }
    }
    return end - first;
}

// The range delivery reads next from sample *next on (which it moves past the range): a
// large sample alone, or the small ones from it that lie back to back. False when no
// sample is left.
bool DemuxOutputPin::NextReadRange(LONG* next, LONG last, Demux::ImageRange* range) {
    Demux::SampleLocator& locator = track->Locator();
    while (*next <= last) {
        const LONG i = *next;
        const LONGLONG offset = locator.SampleOffset(i);
        const LONG size = locator.SampleSize(i);
        if (size >= kSpanSampleLimit && offset >= 0) {
            *range = {offset, size};
            ++*next;
            return true;
        }
        LONGLONG bytes = 0;
        const LONG samples = size > 0 && offset >= 0 ? AdjacentSamples(i, last, offset, &bytes) : 0;
        if (samples == 0) {
            ++*next;  // read as it comes, if at all
            continue;
        }
        *range = {offset, static_cast<LONG>(bytes)};
        *next += samples;
        return true;
    }
    return false;
}

// How many samples from `first` on (where it begins at `offset`) fill the image back to
// back, none past `last`, each smaller than kSpanSampleLimit, kSpanBytes at most in all;
// their bytes in *bytes. Steps a chunk at a time where every sample has one size (raw
// sound has millions).
LONG DemuxOutputPin::AdjacentSamples(LONG first, LONG last, LONGLONG offset, LONGLONG* bytes) {
    Demux::SampleLocator& locator = track->Locator();
    const LONGLONG unit = locator.ConstantSize();
    *bytes = 0;
    LONG i = first;
    while (i <= last) {
        if (i != first && locator.SampleOffset(i) != offset + *bytes) break;  // not adjacent
        const LONG chunkEnd = std::min(locator.ChunkEnd(i), last + 1);
        if (chunkEnd <= i) break;
        if (unit != 0) {
            const LONGLONG room = (kSpanBytes - *bytes) / unit;
            const LONG take = static_cast<LONG>(std::min<LONGLONG>(chunkEnd - i, room));
            *bytes += take * unit;
            i += take;
            if (i < chunkEnd) break;
            continue;
        }
        for (; i < chunkEnd; ++i) {
            const LONG size = locator.SampleSize(i);
            if (size <= 0 || size >= kSpanSampleLimit || *bytes + size > kSpanBytes) {
                return i - first;
            }
            *bytes += size;
        }
    }
    return i - first;
}

// Lateness is what downstream last reported; it is not reduced here, only replaced by
// the next quality message.
LONG DemuxOutputPin::CatchUp(LONG sample, LONG last, double rate, bool* discontinuity) {
    Demux::SyncSampleIndex& syncs = track->SyncSamples();
    Demux::SampleTimeIndex& times = track->Times();
    REFERENCE_TIME late;
    {
        CAutoLock hold(&pinLock);
        late = lateness;
    }
    const REFERENCE_TIME frame = Scaled(times.SampleDuration(sample), rate);
    if (late > 2 * frame) late += frame;
    while (late > frame / 2) {
        const LONG key = syncs.NextSync(sample);
        if (key == 0 || key > last) break;
        const REFERENCE_TIME distance =
            Scaled(times.SampleTime(key) - times.SampleTime(sample), rate);
        if (key != sample + 1 && distance / 2 >= late) break;
        late -= distance;
        sample = key;
        *discontinuity = true;
    }
    return sample;
}
