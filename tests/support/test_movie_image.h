// Plain MP4 images for playback tests: one `moov` with a track per description and the
// samples in one `mdat`, laid out as ISO/IEC 14496-12 describes, with every table under
// the test's control (sizes, durations, key frames, chunking, composition offsets).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/wintypes.h"

struct TestTrack {
    // Sample entry type and the entry's payload after its 8-byte header.
    DWORD entryType = 0;
    std::vector<BYTE> entryPayload;
    bool video = true;
    bool enabled = true;
    LONG timescale = 1000;
    std::vector<std::vector<BYTE>> samples;
    // For tracks too large to hold: the sample sizes, when `samples` is empty; the caller
    // writes the bytes between MovieHead and MovieTail.
    std::vector<DWORD> sizes;
    std::vector<DWORD> durations;    // stts delta per sample, in the timescale
    std::vector<LONG> offsets;       // ctts offset per sample; empty for none
    std::vector<DWORD> syncSamples;  // 1-based stss entries; empty for no stss (all key)
    int samplesPerChunk = 1;
    // The size written in stsz for every sample when not 0 (one-byte audio samples).
    DWORD constantSize = 0;
};

// The image: `ftyp`, `mdat` with the samples track after track, `moov`. The movie's
// timescale is 1000 and its duration that of its longest track.
std::vector<BYTE> BuildMovieImage(const std::vector<TestTrack>& tracks);
// The same image in pieces: `ftyp` and the `mdat` header, then (written by the caller)
// the samples track after track, then `moov`.
std::vector<BYTE> MovieHead(const std::vector<TestTrack>& tracks);
std::vector<BYTE> MovieTail(const std::vector<TestTrack>& tracks);

// Sample entry payloads (ISO/IEC 14496-12 VisualSampleEntry and AudioSampleEntry).
std::vector<BYTE> VisualEntryPayload(int width, int height, int depth,
                                     const std::vector<BYTE>& children = {});
std::vector<BYTE> AudioEntryPayload(int channels, int bits, int rate,
                                    const std::vector<BYTE>& children = {});
// An `avcC` box (ISO/IEC 14496-15) with one sequence and one picture parameter set.
std::vector<BYTE> AvcConfigBox(const std::vector<BYTE>& sps, const std::vector<BYTE>& pps,
                               int lengthSize);
// A box of the given type around a payload.
std::vector<BYTE> Box(const char (&type)[5], const std::vector<BYTE>& payload);
