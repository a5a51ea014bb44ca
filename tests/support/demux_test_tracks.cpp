/*
 * Builds small tracks whose samples carry their own index, and encrypts the finished movie image.
 * Each builder sets a sample entry, then appends one sample and one duration per step, keeping the
 * two lists equally long. The video builders also list key frames, so keyEvery must not be zero.
 */
#include "demux_test_tracks.h"

#include "encrypted_image.h"

std::vector<BYTE> NumberedSample(size_t index, size_t size) {
    std::vector<BYTE> bytes(size, static_cast<BYTE>(0xA0 + index % 16));
    // Big-endian index first, fill after it: index 18 with size 6 gives 00 00 00 12 A2 A2. Below 4
    // bytes the low end of the index is cut off.
    for (size_t i = 0; i < 4 && i < size; ++i) bytes[i] = static_cast<BYTE>(index >> (24 - 8 * i));
    return bytes;
}

std::vector<BYTE> AvcSequenceParameterSet() {
    return {0x67, 0x42, 0xC0, 0x1E, 0xDA, 0x02, 0x80};
}
std::vector<BYTE> AvcPictureParameterSet() {
    return {0x68, 0xCE, 0x3C, 0x80};
}

TestTrack AvcTrack(int count, DWORD delta, int keyEvery) {
    TestTrack track;
    track.entry =
        movie_image::VisualEntry("avc1", 320, 240, 24,
                                 movie_image::AvcC(movie_image::AvcRecord(
                                     3, AvcSequenceParameterSet(), AvcPictureParameterSet())));
    for (int i = 0; i < count; ++i) {
        // One NAL unit behind its 4-byte length: a slice header byte, then the number.
        std::vector<BYTE> nal = NumberedSample(static_cast<size_t>(i), 40);
        // The NAL header (IDR or non-IDR slice) replaces the index's top byte, which is zero for
        // any index below 2^24.
        nal[0] = i % keyEvery == 0 ? 0x65 : 0x41;
        std::vector<BYTE> sample = {0, 0, 0, static_cast<BYTE>(nal.size())};
        sample.insert(sample.end(), nal.begin(), nal.end());
        track.samples.push_back(sample);
        track.durations.push_back(delta);
        // Sync sample numbers count from 1: with keyEvery 3 the list is 1, 4, 7.
        if (i % keyEvery == 0) track.syncSamples.push_back(static_cast<DWORD>(i + 1));
    }
    return track;
}

TestTrack RunLengthTrack(int count, DWORD delta, int keyEvery) {
    TestTrack track;
    track.entry = movie_image::VisualEntry("rle ", 64, 48, 16);
    for (int i = 0; i < count; ++i) {
        track.samples.push_back(NumberedSample(static_cast<size_t>(i), 32));
        track.durations.push_back(delta);
        if (i % keyEvery == 0) track.syncSamples.push_back(static_cast<DWORD>(i + 1));
    }
    return track;
}

// A stereo 16-bit frame takes 4 bytes, so 64 bytes at 1000 Hz last 16 ms; delta is not checked
// against blockBytes.
TestTrack PcmTrack(int count, DWORD delta, size_t blockBytes) {
    TestTrack track;
    track.entry = movie_image::SoundEntry("sowt", 2, 16, 1000);
    for (int i = 0; i < count; ++i) {
        track.samples.push_back(NumberedSample(static_cast<size_t>(i), blockBytes));
        track.durations.push_back(delta);
    }
    return track;
}

std::vector<BYTE> StoreMovie(const std::vector<TestTrack>& tracks) {
    return StoreImage(kTestPassword, BuildMovieImage(tracks));
}
