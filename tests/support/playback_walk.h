// Plays an opened movie as the delivery threads would, without a graph: every sample of
// every track located, read and converted by the format handler of the track's first
// media type. Says how many samples each track delivered and skipped, and whether any
// located sample lay outside the image.
#pragma once

#include <algorithm>
#include <vector>

#include "demux/movie.h"
#include "support/test_media_sample.h"

struct TrackPlayback {
    LONG samples = 0;
    LONG delivered = 0;
    LONG skipped = 0;
    // Samples whose stored bytes do not lie wholly inside the image.
    LONG outsideImage = 0;
    // With keepBytes, the converted bytes of every sample; empty for one skipped.
    std::vector<std::vector<BYTE>> bytes;
    // With keepBytes, where each sample's stored bytes lie in the image: offset and size.
    std::vector<std::pair<LONGLONG, LONG>> places;
};

inline std::vector<TrackPlayback> PlayEverySample(Demux::Movie& movie, bool keepBytes = false) {
    std::vector<TrackPlayback> result;
    const LONGLONG imageLength = movie.Root()->Length();
    for (const Demux::TrackPtr& track : movie.Tracks()) {
        TrackPlayback play;
        CMediaType type;
        if (!track->Format().GetMediaType(&type, 0) || !track->Format().SelectMediaType(type)) {
            result.push_back(play);
            continue;
        }
        Demux::FormatHandler* handler = track->Format().Handler();
        Demux::SampleLocator& locator = track->Locator();
        // A buffer as large as the largest sample, capped as a delivery allocator would be.
        TestMediaSample sample(
            std::min<LONG>(handler->BufferSizeFor(locator.LargestSize()), 1 << 24));
        handler->StartStream();
        play.samples = locator.SampleCount();
        for (LONG i = 0; i < play.samples; ++i) {
            const LONGLONG offset = locator.SampleOffset(i);
            const LONG size = locator.SampleSize(i);
            if (offset < 0 || offset > imageLength - size) ++play.outsideImage;
            (void)track->Times().SampleTime(i);
            (void)track->SyncSamples().PrecedingSync(i);
            const LONG filled = handler->FillSample(&sample, *movie.Root(), offset, size);
            if (filled > 0) {
                ++play.delivered;
            } else {
                ++play.skipped;
            }
            if (keepBytes) {
                play.bytes.push_back(sample.Bytes(std::max<LONG>(filled, 0)));
                play.places.emplace_back(offset, size);
            }
        }
        result.push_back(std::move(play));
    }
    return result;
}
