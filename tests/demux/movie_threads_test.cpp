// Each output pin's delivery thread owns one track: tracks of one movie may be read at the
// same time, through the one root reader, without sharing mutable state.
#include <gtest/gtest.h>

#include <thread>

#include "demux/movie.h"
#include "support/memory_atom_reader.h"
#include "support/movie_image.h"
#include "support/test_media_sample.h"

namespace {

using namespace movie_image;

// Every lookup of every sample, with each sample's bytes filled through the handler.
std::vector<LONGLONG> Deliver(Demux::Movie& movie, Demux::Track& track) {
    std::vector<LONGLONG> seen;
    CMediaType type;
    if (!track.Format().GetMediaType(&type, 0) || !track.Format().SelectMediaType(type))
        return seen;
    Demux::FormatHandler* handler = track.Format().Handler();
    // Sized once for the track's largest sample, so a single media sample can be refilled
    // throughout.
    TestMediaSample sample(handler->BufferSizeFor(track.Locator().LargestSize()));
    handler->StartStream();
    // Repeating the walk keeps both threads reading for longer, and each later pass jumps from the
    // last sample back to the first, so lookups go backwards as well as forwards.
    for (int pass = 0; pass < 20; ++pass) {
        for (LONG i = 0; i < track.Locator().SampleCount(); ++i) {
            LONGLONG offset = track.Locator().SampleOffset(i);
            seen.push_back(offset + track.SyncSamples().PrecedingSync(i) +
                           track.Times().SampleTime(i) + track.Times().SampleDuration(i));
            seen.push_back(
                handler->FillSample(&sample, *movie.Root(), offset, track.Locator().SampleSize(i)));
        }
        // Asks about index 1, so the track needs at least two samples.
        seen.push_back(track.Times().SampleForTime(track.Times().SampleTime(1)));
    }
    return seen;
}

TEST(MovieThreads, TracksAreReadConcurrentlyAsAlone) {
    Movie m;
    for (int i = 0; i < 200; ++i) m.mediaData.push_back(static_cast<BYTE>(i));
    Track video;
    video.entry = VisualEntry("mp4v", 64, 64, 24, Esds(0x20, std::vector<BYTE>{0, 0, 1, 0x20, 1}));
    video.ctts = Runs{{1, 3000}, {2, 0}};
    // Numbers here count from 1: the middle sample is no key frame, so its lookup has to go back
    // to the first.
    video.stss = std::vector<DWORD>{1, 3};
    Track audio;
    audio.mediaTimescale = 48000;
    audio.stts = {{3, 1024}};
    audio.chunks = {kMediaDataStart + 100};
    audio.entry = SoundEntry("twos", 2, 16, 48000);
    m.tracks = {video, audio};
    MemoryAtomReader reader(Build(m));

    Demux::Movie alone(reader.Root());
    ASSERT_EQ(alone.Tracks().size(), 2u);
    std::vector<LONGLONG> expected[2] = {Deliver(alone, *alone.Tracks()[0]),
                                         Deliver(alone, *alone.Tracks()[1])};

    // A fresh movie over the same reader, so no lookup state from the run made alone carries over
    // into the threads.
    Demux::Movie movie(reader.Root());
    std::vector<LONGLONG> seen[2];
    // Each thread writes only its own element of seen, and both are joined before the results are
    // compared, so the test itself adds no shared writes.
    std::thread first([&] { seen[0] = Deliver(movie, *movie.Tracks()[0]); });
    std::thread second([&] { seen[1] = Deliver(movie, *movie.Tracks()[1]); });
    first.join();
    second.join();
    EXPECT_EQ(seen[0], expected[0]);
    EXPECT_EQ(seen[1], expected[1]);
}

}  // namespace
