// What the playback side does with an opened movie, for the targets that open one: every
// lookup of every accepted track, each media type selected and its first samples filled.
#pragma once

#include <algorithm>

#include "demux/movie.h"
#include "support/test_media_sample.h"

inline void ExerciseTrack(Demux::Movie& movie, Demux::Track& track) {
    LONG samples = std::min<LONG>(track.Locator().SampleCount(), 20000);
    // Unsigned: the sum only keeps the lookups alive and may wrap.
    volatile ULONGLONG sink = 0;
    for (LONG i = samples - 1; i >= -1; --i) {
        sink =
            sink + static_cast<ULONGLONG>(track.Locator().SampleOffset(i)) +
            track.Locator().SampleSize(i) + track.SyncSamples().NextSync(i) +
            static_cast<ULONGLONG>(track.Times().SampleTime(track.SyncSamples().PrecedingSync(i))) +
            static_cast<ULONGLONG>(track.Times().SampleDuration(i));
    }
    for (LONGLONG t : {LONGLONG{-1}, LONGLONG{0}, movie.Duration() / 2, movie.Duration(),
                       track.Times().EndTime()}) {
        sink = sink + static_cast<ULONGLONG>(track.Times().SampleForTime(t));
    }
    CMediaType type;
    for (LONG index = 0; track.Format().GetMediaType(&type, index); ++index) {
        if (!track.Format().SelectMediaType(type)) __builtin_trap();
        Demux::FormatHandler* handler = track.Format().Handler();
        TestMediaSample sample(
            std::min<LONG>(handler->BufferSizeFor(track.Locator().LargestSize()), 1 << 20));
        handler->StartStream();
        for (LONG i = 0; i < std::min<LONG>(samples, 3); ++i) {
            (void)handler->FillSample(&sample, *movie.Root(), track.Locator().SampleOffset(i),
                                      track.Locator().SampleSize(i));
        }
    }
}

inline void ExerciseMovie(Demux::Movie& movie) {
    for (const Demux::TrackPtr& track : movie.Tracks()) ExerciseTrack(movie, *track);
}
