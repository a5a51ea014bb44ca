/*
 * Feeds three tracks of one movie concurrently, one thread per track, then reads the finished
 * boxes back. Each thread works on its own Stream, and the main thread looks at the results only
 * after waiting for all of them. The check rebuilds every chunk's byte range from stsc and stco,
 * since the interleaving depends on scheduling.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "support/fake_type_handlers.h"
#include "support/recording.h"
#include "support/test_samples.h"

using namespace Muxer;

namespace {

struct Stream {
    TrackWriter* track;
    REFERENCE_TIME step;
    LONG bytes;
    int count;
    HRESULT result = S_OK;
};

DWORD Feed(LPVOID parameter) {
    auto* s = static_cast<Stream*>(parameter);
    // Stops at the first failed sample, keeping its code in result; the stream is ended either
    // way.
    for (int i = 0; i < s->count && SUCCEEDED(s->result); ++i) {
        SamplePtr sample =
            MakeSample(s->bytes, i * s->step, (i + 1) * s->step, true, static_cast<BYTE>(i));
        s->result = s->track->AddSample(sample.get());
    }
    s->track->EndOfStream();
    return 0;
}

}  // namespace

TEST(MovieWriterThreads, StreamsFedFromTheirOwnThreadsAreAllStoredWithoutOverlap) {
    Recording rec;
    // Each stream lasts about 10 s, e.g. 300 × 333333 = 99999900 units of 100 ns.
    Stream streams[] = {
        {rec.movie.AddTrack(std::make_shared<FakeVideoHandler>()), 333333, 20000, 300},
        {rec.movie.AddTrack(std::make_shared<FakeAudioHandler>(48000, false)), 213333, 600, 470},
        {rec.movie.AddTrack(std::make_shared<FakeAudioHandler>(44100, true, 4)), 100000, 1764,
         1000},
    };
    HANDLE threads[3];
    for (int i = 0; i < 3; ++i) {
        threads[i] = CreateThread(nullptr, 0, Feed, &streams[i], 0, nullptr);
        ASSERT_NE(threads[i], nullptr);
    }
    EXPECT_EQ(WaitForMultipleObjects(3, threads, TRUE, INFINITE), WAIT_OBJECT_0);
    for (HANDLE t : threads) CloseHandle(t);
    for (const Stream& s : streams) EXPECT_EQ(s.result, S_OK);
    ASSERT_EQ(rec.Finish(), S_OK);

    // Every sample is indexed, and the chunks of all tracks tile the media data.
    const DWORD expectedSamples[3] = {300, 470, 1000 * 1764 / 4};
    struct Chunk {
        DWORD offset;
        DWORD bytes;
    };
    std::vector<Chunk> chunks;
    for (size_t t = 0; t < 3; ++t) {
        SCOPED_TRACE(t);
        std::optional<BoxSpan> stsz = rec.SampleTable(t, "stsz");
        ASSERT_TRUE(stsz);
        EXPECT_EQ(ReadU32(rec.root.bytes, stsz->PayloadOffset() + 8), expectedSamples[t]);
        const std::vector<DWORD> stsc = rec.Entries(t, "stsc", 3);
        const std::vector<DWORD> offsets = rec.Entries(t, "stco");
        // The raw sound track is indexed in 4-byte blocks, so one 1764-byte buffer counts as 441
        // samples.
        const DWORD sampleBytes = t == 2 ? 4 : static_cast<DWORD>(streams[t].bytes);
        for (size_t c = 0; c < offsets.size(); ++c) {
            DWORD perChunk = 0;
            // An stsc run holds until the next one's first chunk, so the last match wins; c is
            // zero-based, chunk numbers start at 1.
            for (size_t e = 0; e < stsc.size(); e += 3) {
                if (stsc[e] <= c + 1) perChunk = stsc[e + 1];
            }
            chunks.push_back({offsets[c], perChunk * sampleBytes});
        }
    }
    std::sort(chunks.begin(), chunks.end(),
              [](const Chunk& a, const Chunk& b) { return a.offset < b.offset; });
    DWORD next = 32;  // after ftyp and the mdat header
    for (const Chunk& c : chunks) {
        // Equality catches both a gap and an overlap between neighbouring chunks.
        EXPECT_EQ(c.offset, next);
        next = c.offset + c.bytes;
    }
    std::optional<BoxSpan> mdat = FindBox(rec.root.bytes, {"mdat"});
    ASSERT_TRUE(mdat);
    EXPECT_EQ(mdat->End(), next);
}
