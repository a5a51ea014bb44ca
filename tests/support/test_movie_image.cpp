/*
 * Computes all sample tables first and then assembles the file around them. Layout turns the
 * test's tracks into a movie description with absolute chunk offsets, and Build renders it with an
 * empty mdat. MovieHead and MovieTail cut that image where the payload belongs, and
 * BuildMovieImage puts the samples in between. The offsets are right only if the samples are
 * written track after track, in the order of the list.
 */
#include "test_movie_image.h"

#include <algorithm>

namespace {

// The sample bytes take precedence; the size list counts only when there are none.
size_t SampleCount(const TestTrack& track) {
    return track.samples.empty() ? track.sizes.size() : track.samples.size();
}

DWORD SampleBytes(const TestTrack& track, size_t i) {
    return track.samples.empty() ? track.sizes[i] : static_cast<DWORD>(track.samples[i].size());
}

// Adds up before scaling, so rounding down happens once: three durations of 1001 at 30000 become
// 100 ticks at 1000, where scaling each would give 99. The track's timescale must not be zero.
ULONGLONG MovieTicks(const TestTrack& track, DWORD movieTimescale) {
    ULONGLONG ticks = 0;
    for (DWORD d : track.durations) ticks += d;
    return ticks * movieTimescale / track.timescale;
}

movie_image::Runs OneRunPerSample(const std::vector<DWORD>& values) {
    movie_image::Runs runs;
    for (DWORD v : values) runs.push_back({1, v});
    return runs;
}

// The movie with an empty mdat: the samples go where the mdat payload begins.
movie_image::Movie Layout(const std::vector<TestTrack>& tracks) {
    movie_image::Movie movie;
    // This position runs on from one track to the next, because all tracks share one mdat.
    ULONGLONG at = movie_image::kMediaDataStart;
    ULONGLONG longest = 0;
    for (const TestTrack& t : tracks) {
        movie_image::Track track;
        track.enabled = t.enabled;
        track.mediaTimescale = t.timescale;
        track.stts = OneRunPerSample(t.durations);
        if (!t.offsets.empty()) track.ctts = OneRunPerSample(t.offsets);
        if (!t.syncSamples.empty()) track.stss = t.syncSamples;
        const size_t count = SampleCount(t);
        track.sampleCount = static_cast<DWORD>(count);
        track.sizes.clear();
        track.chunks.clear();
        for (size_t i = 0; i < count; ++i) {
            // Every chunk begins at the position its first sample will have in the finished file.
            // samplesPerChunk must not be zero.
            if (i % t.samplesPerChunk == 0) track.chunks.push_back(at);
            track.sizes.push_back(SampleBytes(t, i));
            at += SampleBytes(t, i);
        }
        track.wideOffsets = true;
        track.stsc = {{1, t.samplesPerChunk, 1}};
        // An incomplete last chunk needs its own stsc entry. Five samples at two per chunk make
        // three chunks and the entries {1, 2, 1} and {3, 1, 1}.
        const size_t tail = count % t.samplesPerChunk;
        if (tail != 0 && track.chunks.size() > 1) {
            track.stsc.push_back(
                {static_cast<DWORD>(track.chunks.size()), static_cast<DWORD>(tail), 1});
        } else if (tail != 0) {
            // The only chunk is itself incomplete, so its entry is replaced; a second entry for
            // chunk 1 would contradict the first.
            track.stsc = {{1, static_cast<DWORD>(tail), 1}};
        }
        track.entry = t.entry;
        movie.tracks.push_back(track);
        longest = std::max(longest, MovieTicks(t, movie.timescale));
    }
    movie.duration = longest;
    return movie;
}

ULONGLONG MediaBytes(const std::vector<TestTrack>& tracks) {
    ULONGLONG bytes = 0;
    for (const TestTrack& t : tracks) {
        for (size_t i = 0; i < SampleCount(t); ++i) bytes += SampleBytes(t, i);
    }
    return bytes;
}

}  // namespace

std::vector<BYTE> MovieHead(const std::vector<TestTrack>& tracks) {
    std::vector<BYTE> image = movie_image::Build(Layout(tracks));
    // Drops the moov, which in the built image follows directly on the empty mdat.
    image.resize(movie_image::kMediaDataStart);
    // The mdat header, which Build wrote for an empty payload, holds the samples that follow.
    const ULONGLONG size = 8 + MediaBytes(tracks);
    // Writes the size big-endian over the one in the header, counting the header's 8 bytes: 1000
    // bytes of samples give 1008, stored as 00 00 03 F0.
    for (int i = 0; i < 4; ++i) image[24 + i] = static_cast<BYTE>(size >> (24 - 8 * i));
    return image;
}

// Starts where the empty payload would be, so this is the moov; its chunk offsets already allow
// for the samples.
std::vector<BYTE> MovieTail(const std::vector<TestTrack>& tracks) {
    const std::vector<BYTE> image = movie_image::Build(Layout(tracks));
    return std::vector<BYTE>(image.begin() + movie_image::kMediaDataStart, image.end());
}

std::vector<BYTE> BuildMovieImage(const std::vector<TestTrack>& tracks) {
    std::vector<BYTE> image = MovieHead(tracks);
    for (const TestTrack& t : tracks) {
        // Only sample bytes held in memory are added. A track described by sizes alone needs its
        // bytes written by the caller between head and tail.
        for (const auto& sample : t.samples)
            image.insert(image.end(), sample.begin(), sample.end());
    }
    const std::vector<BYTE> tail = MovieTail(tracks);
    image.insert(image.end(), tail.begin(), tail.end());
    return image;
}
