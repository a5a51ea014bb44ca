// Whole MP4 images for playback tests, laid out from lists of samples: the samples of each
// track go into one `mdat`, track after track, and the tables (sizes, durations,
// composition offsets, key frames, chunks) are derived from them. Built on the test box
// assembler's movie images.
#pragma once

#include <vector>

#include "movie_image.h"

struct TestTrack {
    // Writes the sample entry into stsd (movie_image::VisualEntry, SoundEntry).
    BoxBuilder::Body entry;
    bool enabled = true;
    DWORD timescale = 1000;
    std::vector<std::vector<BYTE>> samples;
    // For tracks too large to hold: the sample sizes, when `samples` is empty; the caller
    // writes the bytes between MovieHead and MovieTail.
    std::vector<DWORD> sizes;
    std::vector<DWORD> durations;    // stts delta per sample, in the timescale
    std::vector<DWORD> offsets;      // ctts offset per sample; empty for no ctts
    std::vector<DWORD> syncSamples;  // 1-based stss entries; empty for no stss (all key)
    DWORD samplesPerChunk = 1;
};

// The image: `ftyp`, `mdat` with the samples, `moov`. The movie's timescale is 1000 and
// its duration that of its longest track.
std::vector<BYTE> BuildMovieImage(const std::vector<TestTrack>& tracks);
// The same image in pieces: `ftyp` and the `mdat` header, then (written by the caller)
// the samples track after track, then `moov`.
std::vector<BYTE> MovieHead(const std::vector<TestTrack>& tracks);
std::vector<BYTE> MovieTail(const std::vector<TestTrack>& tracks);
