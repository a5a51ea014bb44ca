// Tracks for playback tests, each small enough to check sample by sample: the bytes of
// sample i say which sample they are, so that a test sees which sample arrived.
#pragma once

#include "test_movie_image.h"

inline constexpr char16_t kTestPassword[] = u"open sesame";

// The stored bytes of sample `index` of a track: `size` bytes starting with the index.
std::vector<BYTE> NumberedSample(size_t index, size_t size);

// H.264 in `avc1` with 4-byte NAL lengths: `count` frames of `delta` ms (timescale 1000),
// a key frame every `keyEvery` frames from the first. Each sample is one NAL unit.
TestTrack AvcTrack(int count, DWORD delta, int keyEvery);
// The parameter sets in the `avcC` of AvcTrack.
std::vector<BYTE> AvcSequenceParameterSet();
std::vector<BYTE> AvcPictureParameterSet();

// Run-length video (`rle `): frames of `delta` ms, key frames every `keyEvery`.
TestTrack RunLengthTrack(int count, DWORD delta, int keyEvery);

// Little-endian 16-bit stereo PCM (`sowt`) at 1000 Hz: `count` samples of `blockBytes`
// bytes lasting `delta` ms each, one per chunk.
TestTrack PcmTrack(int count, DWORD delta, size_t blockBytes = 64);

// The stored file of the image under kTestPassword.
std::vector<BYTE> StoreMovie(const std::vector<TestTrack>& tracks);
