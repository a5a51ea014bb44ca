// IMediaSeeking of the output pins. Only the seeking pin moves the segment; every pin
// answers questions about it.
#include "demux/demux_output_pin.h"
#include "demux/encrypt_demuxer.h"

namespace {

// GetCapabilities reports this set and CheckCapabilities tests against it. Backwards covers only a
// jump to an earlier time, since SetRate refuses a rate that is not above zero.
constexpr DWORD kCapabilities = AM_SEEKING_CanSeekAbsolute | AM_SEEKING_CanSeekForwards |
                                AM_SEEKING_CanSeekBackwards | AM_SEEKING_CanGetCurrentPos |
                                AM_SEEKING_CanGetStopPos | AM_SEEKING_CanGetDuration;

bool IsMediaTime(const GUID* format) {
    return *format == TIME_FORMAT_MEDIA_TIME;
}

}  // namespace

STDMETHODIMP DemuxOutputPin::GetCapabilities(DWORD* capabilities) {
    if (capabilities == nullptr) return E_POINTER;
    *capabilities = kCapabilities;
    return S_OK;
}

STDMETHODIMP DemuxOutputPin::CheckCapabilities(DWORD* capabilities) {
    if (capabilities == nullptr) return E_POINTER;
    return (*capabilities & ~kCapabilities) == 0 ? S_OK : S_FALSE;
}

STDMETHODIMP DemuxOutputPin::IsFormatSupported(const GUID* format) {
    if (format == nullptr) return E_POINTER;
    return IsMediaTime(format) ? S_OK : S_FALSE;
}

STDMETHODIMP DemuxOutputPin::QueryPreferredFormat(GUID* format) {
    return GetTimeFormat(format);
}

STDMETHODIMP DemuxOutputPin::GetTimeFormat(GUID* format) {
    if (format == nullptr) return E_POINTER;
    *format = TIME_FORMAT_MEDIA_TIME;
    return S_OK;
}

STDMETHODIMP DemuxOutputPin::IsUsingTimeFormat(const GUID* format) {
    return IsFormatSupported(format);
}

STDMETHODIMP DemuxOutputPin::SetTimeFormat(const GUID* format) {
    if (format == nullptr) return E_POINTER;
    // Choosing media time claims the seeking role, which goes to the first pin that asks. Later
    // pins get E_NOTIMPL, so a caller can tell which one moves the segment.
    if (IsMediaTime(format)) return filter->ClaimSeeking(this) ? S_OK : E_NOTIMPL;
    return *format == TIME_FORMAT_NONE ? S_OK : E_NOTIMPL;
}

STDMETHODIMP DemuxOutputPin::GetDuration(LONGLONG* duration) {
    if (duration == nullptr) return E_POINTER;
    *duration = movie->Duration();
    return S_OK;
}

STDMETHODIMP DemuxOutputPin::GetStopPosition(LONGLONG* stop) {
    if (stop == nullptr) return E_POINTER;
    *stop = filter->Segment().stop;
    return S_OK;
}

// The media time of the sample this pin delivered last, never before the segment start
// (preroll samples are decoded, not shown); the segment start before any delivery.
STDMETHODIMP DemuxOutputPin::GetCurrentPosition(LONGLONG* current) {
    if (current == nullptr) return E_POINTER;
    CAutoLock hold(&pinLock);
    *current = position;
    return S_OK;
}

STDMETHODIMP DemuxOutputPin::ConvertTimeFormat(LONGLONG* target, const GUID* targetFormat,
                                               LONGLONG source, const GUID* sourceFormat) {
    if (target == nullptr) return E_POINTER;
    // A null format stands for the one in use, here media time, so both ends have the same unit
    // and the value is copied.
    if ((targetFormat != nullptr && !IsMediaTime(targetFormat)) ||
        (sourceFormat != nullptr && !IsMediaTime(sourceFormat))) {
        return E_INVALIDARG;
    }
    *target = source;
    return S_OK;
}

STDMETHODIMP DemuxOutputPin::SetPositions(LONGLONG* current, DWORD currentFlags, LONGLONG* stop,
                                          DWORD stopFlags) {
    // A caller may send the same seek to each pin. Those without the role report success and
    // change nothing, otherwise one seek would flush and restart the delivery threads several
    // times.
    if (!filter->ClaimSeeking(this)) return S_OK;
    // The mask drops modifier bits, such as the key frame request, that would make the comparisons
    // below fail.
    const DWORD startMode = currentFlags & AM_SEEKING_PositioningBitsMask;
    const DWORD stopMode = stopFlags & AM_SEEKING_PositioningBitsMask;
    if ((startMode != AM_SEEKING_NoPositioning && current == nullptr) ||
        (stopMode != AM_SEEKING_NoPositioning && stop == nullptr)) {
        return E_POINTER;
    }
    PlaybackSegment next = filter->Segment();
    const REFERENCE_TIME previousStop = next.stop;
    // An incremental start has nothing to be incremental to and counts as absolute.
    if (startMode == AM_SEEKING_AbsolutePositioning ||
        startMode == AM_SEEKING_IncrementalPositioning) {
        next.start = *current;
    } else if (startMode == AM_SEEKING_RelativePositioning) {
        // Counted from the start of the stored segment, not from the position of the last sample.
        next.start += *current;
    }
    // With a segment of 0 to 100, a start of 20 and a stop value of 10, the stop becomes 10 when
    // absolute, 110 when relative (previous stop) and 30 when incremental (new start). Hence the
    // start is settled first.
    if (stopMode == AM_SEEKING_AbsolutePositioning) {
        next.stop = *stop;
    } else if (stopMode == AM_SEEKING_RelativePositioning) {
        next.stop = previousStop + *stop;
    } else if (stopMode == AM_SEEKING_IncrementalPositioning) {
        next.stop = next.start + *stop;
    }
    // A new start goes through SetSegment even when the stop is unchanged, because an active
    // filter must flush queued samples and restart its threads.
    if (startMode != AM_SEEKING_NoPositioning) {
        return filter->SetSegment(next.start, next.stop, next.rate);
    }
    // A stop alone is stored without a flush or a restart, so playback is not interrupted.
    if (stopMode != AM_SEEKING_NoPositioning) {
        filter->SetStop(next.stop);
        return S_OK;
    }
    return S_FALSE;
}

STDMETHODIMP DemuxOutputPin::GetPositions(LONGLONG* current, LONGLONG* stop) {
    // One copy serves both values, so they belong to the same segment even if a seek comes in
    // between.
    const PlaybackSegment segment = filter->Segment();
    if (current != nullptr) *current = segment.start;
    if (stop != nullptr) *stop = segment.stop;
    return S_OK;
}

STDMETHODIMP DemuxOutputPin::GetAvailable(LONGLONG* earliest, LONGLONG* latest) {
    if (earliest != nullptr) *earliest = 0;
    if (latest != nullptr) *latest = movie->Duration();
    return S_OK;
}

// A rate of zero or below would stamp samples with meaningless (or infinite) times.
STDMETHODIMP DemuxOutputPin::SetRate(double rate) {
    // Written as a negation so that NaN, for which the comparison is false, is refused too.
    if (!(rate > 0.0)) return E_INVALIDARG;
    if (filter->ClaimSeeking(this)) filter->SetRate(rate);
    return S_OK;
}

STDMETHODIMP DemuxOutputPin::GetRate(double* rate) {
    if (rate == nullptr) return E_POINTER;
    *rate = filter->Segment().rate;
    return S_OK;
}

STDMETHODIMP DemuxOutputPin::GetPreroll(LONGLONG* preroll) {
    if (preroll == nullptr) return E_POINTER;
    *preroll = 0;
    return S_OK;
}
