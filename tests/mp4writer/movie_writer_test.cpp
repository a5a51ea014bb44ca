#include <gtest/gtest.h>

#include "support/fake_type_handlers.h"
#include "support/recording.h"
#include "support/sparse_atom_writer.h"
#include "support/test_samples.h"
#include "typehandlers/handler_fixtures.h"

using namespace Muxer;

namespace {

constexpr REFERENCE_TIME kFrame = 333333;
constexpr REFERENCE_TIME kSecond = 10000000;

HRESULT Add(TrackWriter* track, LONG bytes, REFERENCE_TIME start, REFERENCE_TIME stop) {
    SamplePtr sample = MakeSample(bytes, start, stop);
    return track->AddSample(sample.get());
}

// Adds 30 fps frames; 300000-byte frames make chunks of two, 30000-byte ones of 14.
void AddFrames(TrackWriter* track, int count, REFERENCE_TIME from, LONG bytes) {
    for (int i = 0; i < count; ++i)
        ASSERT_EQ(Add(track, bytes, from + i * kFrame, from + (i + 1) * kFrame), S_OK);
}

}  // namespace

TEST(MovieWriter, LiveTrackWithNothingQueuedHoldsWritingBackUntilItQueuesOrEnds) {
    Recording rec;
    TrackWriter* video = rec.movie.AddTrack(std::make_shared<FakeVideoHandler>());
    TrackWriter* audio = rec.movie.AddTrack(std::make_shared<FakeAudioHandler>(48000, false));
    // Two chunks of 14 frames (420000 bytes); at 7.2 Mbit/s chunks may span 4551111.
    AddFrames(video, 28, 0, 30000);
    EXPECT_EQ(rec.root.Length(), 0);
    EXPECT_EQ(rec.movie.MaxChunkDuration(), 4551111);

    // 23 audio frames of 20 ms span more than that: one audio chunk from 0. The first video
    // chunk (the earlier track on equal starts) and the audio chunk go out; the second video
    // chunk waits for more audio.
    for (int i = 0; i < 23; ++i) ASSERT_EQ(Add(audio, 200, i * 200000LL, (i + 1) * 200000LL), S_OK);
    const LONGLONG headers = 24 + 8;  // ftyp, mdat
    EXPECT_EQ(rec.root.Length(), headers + 420000 + 4600);

    // Once audio has ended, video chunks go out as they close.
    audio->EndOfStream();
    EXPECT_EQ(rec.root.Length(), headers + 2 * 420000 + 4600);
    AddFrames(video, 14, 28 * kFrame, 30000);
    EXPECT_EQ(rec.root.Length(), headers + 3 * 420000 + 4600);
    video->EndOfStream();
    ASSERT_EQ(rec.Finish(), S_OK);
    EXPECT_EQ(rec.Entries(0, "stco"), (std::vector<DWORD>{32, 32 + 424600, 32 + 844600}));
    EXPECT_EQ(rec.Entries(1, "stco"), (std::vector<DWORD>{32 + 420000}));
}

TEST(MovieWriter, FileTypeBrandFollowsTheTracks) {
    for (bool rawSound : {false, true}) {
        SCOPED_TRACE(rawSound);
        Recording rec;
        TrackWriter* sound =
            rec.movie.AddTrack(std::make_shared<FakeAudioHandler>(44100, rawSound));
        ASSERT_EQ(Add(sound, 400, 0, 1000000), S_OK);
        sound->EndOfStream();
        ASSERT_EQ(rec.Finish(), S_OK);
        EXPECT_EQ(TopLevelTypes(rec.root.bytes),
                  (std::vector<std::string>{"ftyp", "mdat", "moov"}));
        EXPECT_EQ(ReadU32(rec.root.bytes, 8),
                  rawSound ? Mp4::BoxType("qt  ") : Mp4::BoxType("mp42"));
        EXPECT_EQ(ReadU32(rec.root.bytes, 12), rawSound ? 0x20040600u : 0u);
    }
}

TEST(MovieWriter, RecordingWithoutDataIsMoovAlone) {
    Recording rec;
    rec.movie.AddTrack(std::make_shared<FakeVideoHandler>());
    ASSERT_EQ(rec.Finish(), S_OK);
    EXPECT_EQ(TopLevelTypes(rec.root.bytes), std::vector<std::string>{"moov"});
    // The empty track still has its description, an empty stsc and stsz, and no stts,
    // stss or chunk offsets.
    EXPECT_TRUE(rec.SampleTable(0, "stsd"));
    EXPECT_TRUE(rec.Entries(0, "stsc", 3).empty());
    EXPECT_TRUE(rec.SampleTable(0, "stsz"));
    EXPECT_FALSE(rec.SampleTable(0, "stts"));
    EXPECT_FALSE(rec.SampleTable(0, "stco"));
}

TEST(MovieWriter, TracksAreShiftedToTheEarliestStart) {
    Recording rec;
    TrackWriter* first = rec.movie.AddTrack(std::make_shared<FakeVideoHandler>());
    TrackWriter* second = rec.movie.AddTrack(std::make_shared<FakeAudioHandler>(48000, false));
    TrackWriter* empty = rec.movie.AddTrack(std::make_shared<FakeVideoHandler>());
    for (int i = 0; i < 30; ++i)
        ASSERT_EQ(Add(first, 100, 2 * kSecond + i * kFrame, 2 * kSecond + (i + 1) * kFrame), S_OK);
    for (int i = 0; i < 5; ++i)
        ASSERT_EQ(Add(second, 100, 3 * kSecond + i * 200000LL, 3 * kSecond + (i + 1) * 200000LL),
                  S_OK);
    first->EndOfStream();
    second->EndOfStream();
    empty->EndOfStream();
    ASSERT_EQ(rec.Finish(), S_OK);

    // mvhd: the greater end (3 s + 0.1 s of audio) minus the start of 2 s.
    std::optional<BoxSpan> mvhd = FindBox(rec.root.bytes, {"moov", "mvhd"});
    ASSERT_TRUE(mvhd);
    EXPECT_EQ(ReadU32(rec.root.bytes, mvhd->PayloadOffset() + 16), 99000u);
    EXPECT_EQ(ReadU32(rec.root.bytes, mvhd->PayloadOffset() + 96), 4u);  // next track ID

    EXPECT_FALSE(rec.TrackBox(0, {"edts"}));  // starts with the movie
    std::optional<BoxSpan> elst = rec.TrackBox(1, {"edts", "elst"});
    ASSERT_TRUE(elst);
    EXPECT_EQ(U32Values(rec.root.bytes, *elst, 8, 6),
              (std::vector<DWORD>{90000, 0xFFFFFFFF, 0x10000,  // 1 s empty
                                  9000, 0, 0x10000}));
    // The audio's mdhd counts from the movie start, delay included: 1.1 s at 48 kHz.
    std::optional<BoxSpan> mdhd = rec.TrackBox(1, {"mdia", "mdhd"});
    ASSERT_TRUE(mdhd);
    EXPECT_EQ(ReadU32(rec.root.bytes, mdhd->PayloadOffset() + 16), 52800u);
    // The track that received nothing keeps durations of 0 instead of going negative.
    std::optional<BoxSpan> tkhd = rec.TrackBox(2, {"tkhd"});
    ASSERT_TRUE(tkhd);
    EXPECT_EQ(ReadU32(rec.root.bytes, tkhd->PayloadOffset() + 20), 0u);
    // iods names all three tracks.
    std::optional<BoxSpan> iods = FindBox(rec.root.bytes, {"moov", "iods"});
    ASSERT_TRUE(iods);
    EXPECT_EQ(iods->size, 8u + 4 + 2 + 7 + 3 * 6);
}

// AAC priming and pictures before the first shown one are stamped before 0: the movie still
// starts at 0, and the track skips its head through a media time instead of shifting the
// other tracks (and being heard).
TEST(MovieWriter, SamplesBeforeZeroAreSkippedThroughTheEditList) {
    Recording rec;
    TrackWriter* video = rec.movie.AddTrack(std::make_shared<FakeVideoHandler>());
    TrackWriter* audio = rec.movie.AddTrack(std::make_shared<FakeAudioHandler>(44100, false));
    for (int i = 0; i < 5; ++i) ASSERT_EQ(Add(video, 100, i * kFrame, (i + 1) * kFrame), S_OK);
    const REFERENCE_TIME frame = 232200;  // 1024 samples at 44.1 kHz
    for (int i = -1; i < 4; ++i) ASSERT_EQ(Add(audio, 100, i * frame, (i + 1) * frame), S_OK);
    video->EndOfStream();
    audio->EndOfStream();
    ASSERT_EQ(rec.Finish(), S_OK);

    EXPECT_FALSE(rec.TrackBox(0, {"edts"}));  // not moved by the audio's priming
    std::optional<BoxSpan> elst = rec.TrackBox(1, {"edts", "elst"});
    ASSERT_TRUE(elst);
    EXPECT_EQ(U32Values(rec.root.bytes, *elst, 4, 4),
              (std::vector<DWORD>{1,                       // one edit:
                                  8359, 1024, 0x10000}));  // 4 frames shown, from sample 1024
    // mdhd spans the whole media, priming included: 5 frames.
    std::optional<BoxSpan> mdhd = rec.TrackBox(1, {"mdia", "mdhd"});
    ASSERT_TRUE(mdhd);
    EXPECT_EQ(ReadU32(rec.root.bytes, mdhd->PayloadOffset() + 16), 5u * 1024);
}

TEST(MovieWriter, DataWriteFailureIsKeptAndReturnedByWriteMovie) {
    Recording rec;
    TrackWriter* video = rec.movie.AddTrack(std::make_shared<FakeVideoHandler>());
    rec.root.FailFrom(100000, STG_E_MEDIUMFULL);  // inside the first chunk's data
    AddFrames(video, 2, 0, 300000);
    EXPECT_EQ(rec.movie.FirstError(), STG_E_MEDIUMFULL);
    AddFrames(video, 2, 2 * kFrame, 300000);
    video->EndOfStream();
    EXPECT_EQ(rec.Finish(), STG_E_MEDIUMFULL);
}

TEST(MovieWriter, LargeImageRollsMediaDataOverAtOneGibibyteAndSwitchesToCo64) {
    // About 4.5 GiB of 300000-byte frames: the writer keeps only headers and moov.
    SparseAtomWriter root;
    MovieWriter movie(&root);
    TrackWriter* video = movie.AddTrack(std::make_shared<FakeVideoHandler>());
    const int frames = 16000;
    for (int i = 0; i < frames; ++i) {
        CBufferedMediaSample* sample = CBufferedMediaSample::WithBuffer(300000);
        ASSERT_NE(sample, nullptr);
        REFERENCE_TIME start = i * kFrame;
        REFERENCE_TIME stop = start + kFrame;
        sample->SetActualDataLength(300000);
        sample->SetTime(&start, &stop);
        sample->SetSyncPoint(TRUE);
        ASSERT_EQ(video->AddSample(sample), S_OK);
        sample->Release();
    }
    video->EndOfStream();
    movie.SetStopping();
    movie.FlushAll();
    ASSERT_EQ(movie.WriteMovie(), S_OK);
    EXPECT_GT(root.Length(), 0x100000000LL);

    // Top level: ftyp, then mdat atoms of 1 GiB plus at most one chunk, then moov.
    std::vector<std::string> types;
    std::vector<LONGLONG> mdatSizes;
    LONGLONG at = 0;
    while (at < root.Length()) {
        const std::vector<BYTE> header = root.Read(at, 8);
        ASSERT_EQ(header.size(), 8u) << "no box header at " << at;
        const LONGLONG size = ReadU32(header, 0);
        ASSERT_GE(size, 8);
        types.emplace_back(reinterpret_cast<const char*>(header.data() + 4), 4);
        if (types.back() == "mdat") mdatSizes.push_back(size);
        if (types.back() == "moov") break;
        at += size;
    }
    ASSERT_EQ(types.back(), "moov");
    const std::vector<BYTE> tail = root.Read(at, static_cast<size_t>(root.Length() - at));
    ASSERT_EQ(ReadU32(tail, 0), tail.size());
    EXPECT_EQ(types.front(), "ftyp");
    ASSERT_EQ(mdatSizes.size(), 5u);  // 4.47 GiB of data
    for (size_t i = 0; i + 1 < mdatSizes.size(); ++i) {
        EXPECT_GE(mdatSizes[i], 0x40000000LL);
        EXPECT_LT(mdatSizes[i], 0x40000000LL + 600000);
    }

    std::optional<BoxSpan> co64 = FindBox(tail, {"moov", "trak", "mdia", "minf", "stbl", "co64"});
    ASSERT_TRUE(co64);
    EXPECT_FALSE(FindBox(tail, {"moov", "trak", "mdia", "minf", "stbl", "stco"}));
    const DWORD chunks = ReadU32(tail, co64->PayloadOffset() + 4);
    EXPECT_EQ(chunks, static_cast<DWORD>(frames / 2));
    // Offsets ascend by one chunk, or one chunk and an mdat header where a new one begins.
    ULONGLONG previous = ReadU64(tail, co64->PayloadOffset() + 8);
    EXPECT_EQ(previous, 32u);
    size_t headersCrossed = 0;
    for (DWORD i = 1; i < chunks; ++i) {
        const ULONGLONG offset = ReadU64(tail, co64->PayloadOffset() + 8 + 8 * i);
        if (offset - previous != 600000) {
            EXPECT_EQ(offset - previous, 600000u + 8);
            ++headersCrossed;
        }
        previous = offset;
    }
    EXPECT_EQ(headersCrossed, mdatSizes.size() - 1);
    EXPECT_GT(previous, 0x100000000ULL);
}

TEST(MovieWriter, TracksGetTheHandlerTheirMediaTypeSelects) {
    Recording rec;
    CMediaType pcm = fixtures::WaveType(1, 2, 44100, 16);
    CMediaType refused = fixtures::WaveType(0x0055, 2, 44100, 16);  // MP3 is not recorded
    TrackWriter* sound = rec.movie.AddTrack(pcm);
    ASSERT_NE(sound, nullptr);
    EXPECT_EQ(rec.movie.AddTrack(refused), nullptr);
    EXPECT_EQ(sound->Index(), 0);
    // 16-bit stereo: the raw sound is cut on 4-byte frames and the file gets the QuickTime brand.
    ASSERT_EQ(Add(sound, 30000, 0, 1700680), S_OK);
    sound->EndOfStream();
    ASSERT_EQ(rec.Finish(), S_OK);
    EXPECT_EQ(ReadU32(rec.root.bytes, 8), Mp4::BoxType("qt  "));
    EXPECT_EQ(rec.Entries(0, "stsc", 3), (std::vector<DWORD>{1, 5512, 1, 2, 1988, 1}));
    EXPECT_TRUE(rec.SampleTable(0, "stsd"));
    EXPECT_EQ(ReadU32(rec.root.bytes, rec.SampleTable(0, "stsd")->PayloadOffset() + 12),
              Mp4::BoxType("sowt"));
}
