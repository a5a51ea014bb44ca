#include <gtest/gtest.h>

#include <algorithm>

#include "support/fake_type_handlers.h"
#include "support/recording.h"
#include "support/test_samples.h"

using namespace Muxer;

namespace {

constexpr REFERENCE_TIME kFrame = 333333;  // 30 fps

HRESULT Add(TrackWriter* track, LONG bytes, REFERENCE_TIME start, REFERENCE_TIME stop,
            bool sync = true) {
    SamplePtr sample = MakeSample(bytes, start, stop, sync);
    return track->AddSample(sample.get());
}

}  // namespace

TEST(TrackWriter, ChunksCloseByBytesAndTheirRateShortensLaterChunks) {
    Recording rec;
    TrackWriter* video = rec.movie.AddTrack(std::make_shared<FakeVideoHandler>());
    // 40000-byte frames: the eleventh makes 440000 > 409600 bytes.
    for (int i = 0; i < 22; ++i) ASSERT_EQ(Add(video, 40000, i * kFrame, (i + 1) * kFrame), S_OK);
    // 440000 bytes in 11 × 333333: 1200001 bytes/s, 9600008 bit/s; 409600 bytes at that
    // rate take 32768000000000 / 9600008 = 3413330.
    EXPECT_EQ(rec.movie.MaxChunkDuration(), 3413330);
    video->EndOfStream();
    ASSERT_EQ(rec.Finish(), S_OK);
    EXPECT_EQ(rec.Entries(0, "stsc", 3), (std::vector<DWORD>{1, 11, 1}));  // two chunks of 11
    EXPECT_EQ(rec.Entries(0, "stco").size(), 2u);
}

TEST(TrackWriter, ChunksCloseByDuration) {
    struct Case {
        const char* name;
        bool audio;
        LONG bytes;
        REFERENCE_TIME step;
        DWORD perChunk;
    } cases[] = {
        // Video counts nominal frames: 31 × 333333 > 1 s.
        {"video", false, 1000, kFrame, 31},
        // Audio spans its time stamps: 51 frames of 20 ms reach 1.02 s.
        {"audio", true, 200, 200000, 51},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Recording rec;
        TrackWriter* track =
            c.audio ? rec.movie.AddTrack(std::make_shared<FakeAudioHandler>(48000, false))
                    : rec.movie.AddTrack(std::make_shared<FakeVideoHandler>());
        for (DWORD i = 0; i < 2 * c.perChunk; ++i)
            ASSERT_EQ(Add(track, c.bytes, i * c.step, (i + 1) * c.step), S_OK);
        EXPECT_EQ(rec.movie.MaxChunkDuration(), 10000000);  // low rates leave it at 1 s
        track->EndOfStream();
        ASSERT_EQ(rec.Finish(), S_OK);
        EXPECT_EQ(rec.Entries(0, "stsc", 3), (std::vector<DWORD>{1, c.perChunk, 1}));
    }
}

TEST(TrackWriter, UntimedSamplesMergeIntoTheNextTimedOne) {
    Recording rec;
    TrackWriter* video = rec.movie.AddTrack(std::make_shared<FakeVideoHandler>());
    ASSERT_EQ(Add(video, 100, 0, kFrame), S_OK);
    ASSERT_EQ(Add(video, 10, 0, 0, false), S_OK);  // untimed, non-sync
    ASSERT_EQ(Add(video, 20, 0, 0, true), S_OK);   // untimed, sync
    ASSERT_EQ(Add(video, 30, 0, 0, false), S_OK);
    ASSERT_EQ(Add(video, 40, kFrame, 2 * kFrame, false), S_OK);
    ASSERT_EQ(Add(video, 50, 2 * kFrame, 3 * kFrame, false), S_OK);
    video->EndOfStream();
    ASSERT_EQ(rec.Finish(), S_OK);
    std::optional<BoxSpan> stsz = rec.SampleTable(0, "stsz");
    ASSERT_TRUE(stsz);
    EXPECT_EQ(U32Values(rec.root.bytes, *stsz, 4, 5), (std::vector<DWORD>{0, 3, 100, 100, 50}));
    EXPECT_EQ(rec.Entries(0, "stss"), (std::vector<DWORD>{1, 2}));  // the merged sample is sync
}

// A stream whose samples never carry a time cannot be indexed: the recording fails instead
// of ending in success with its data unreachable, and the other tracks are still written.
TEST(TrackWriter, StreamThatNeverCarriesTimesFailsTheRecording) {
    Recording rec;
    TrackWriter* untimed = rec.movie.AddTrack(std::make_shared<FakeVideoHandler>());
    TrackWriter* timed = rec.movie.AddTrack(std::make_shared<FakeVideoHandler>());
    for (int i = 0; i < 3; ++i) {
        ASSERT_EQ(Add(untimed, 100, 0, 0), S_OK);
        ASSERT_EQ(Add(timed, 100, i * kFrame, (i + 1) * kFrame), S_OK);
    }
    untimed->EndOfStream();
    timed->EndOfStream();
    EXPECT_EQ(rec.Finish(), VFW_E_SAMPLE_TIME_NOT_SET);
    EXPECT_FALSE(rec.SampleTable(0, "stco"));
    EXPECT_EQ(rec.Entries(1, "stco").size(), 1u);
}

TEST(TrackWriter, RawSoundIsIndexedInChunksOfWholeBlocks) {
    struct Case {
        DWORD blockBytes;
        std::vector<DWORD> stsc;  // (first chunk, samples per chunk, entry)
        DWORD cut;                // bytes between chunk offsets
    } cases[] = {
        // 50000 bytes of 2-byte blocks: 22050, 22050 and 5900 bytes.
        {2, {1, 11025, 1, 3, 2950, 1}, 22050},
        // 4-byte frames: 22050 would split a frame, so cuts fall every 22048 bytes.
        {4, {1, 5512, 1, 3, 1476, 1}, 22048},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.blockBytes);
        Recording rec;
        TrackWriter* sound =
            rec.movie.AddTrack(std::make_shared<FakeAudioHandler>(44100, true, c.blockBytes));
        // Each piece stamped with the time its frames take.
        const REFERENCE_TIME piece = 25000 / c.blockBytes * 10000000LL / 44100;
        ASSERT_EQ(Add(sound, 25000, 0, piece), S_OK);
        ASSERT_EQ(Add(sound, 25000, piece, 2 * piece), S_OK);
        sound->EndOfStream();
        ASSERT_EQ(rec.Finish(), S_OK);
        EXPECT_EQ(rec.Entries(0, "stsc", 3), c.stsc);
        const std::vector<DWORD> offsets = rec.Entries(0, "stco");
        ASSERT_EQ(offsets.size(), 3u);
        EXPECT_EQ(offsets[1] - offsets[0], c.cut);
        EXPECT_EQ(offsets[2] - offsets[1], c.cut);
        std::optional<BoxSpan> stsz = rec.SampleTable(0, "stsz");
        ASSERT_TRUE(stsz);
        EXPECT_EQ(ReadU32(rec.root.bytes, stsz->PayloadOffset() + 4), 1u);  // every block one byte
        EXPECT_FALSE(rec.SampleTable(0, "stss"));
    }
}

// Raw sound plays at its frame count, so a gap in its time stamps is filled with silence;
// a stamp a little late (jitter) is not, and jitter never adds up.
TEST(TrackWriter, GapsInRawSoundTimeStampsBecomeSilence) {
    Recording rec;
    TrackWriter* sound = rec.movie.AddTrack(std::make_shared<FakeAudioHandler>(8000, true, 2));
    // Pieces of 0.1 s (800 frames of 2 bytes): the third 10 ms late, the fourth after a
    // gap of 0.5 s.
    for (REFERENCE_TIME start : {0, 1000000, 2100000, 8000000, 9000000})
        ASSERT_EQ(Add(sound, 1600, start, start + 1000000), S_OK);
    sound->EndOfStream();
    ASSERT_EQ(rec.Finish(), S_OK);
    std::optional<BoxSpan> stsz = rec.SampleTable(0, "stsz");
    ASSERT_TRUE(stsz);
    EXPECT_EQ(ReadU32(rec.root.bytes, stsz->PayloadOffset() + 8), 8000u);  // 1 s of frames
    const std::vector<DWORD> offsets = rec.Entries(0, "stco");
    ASSERT_EQ(offsets.size(), 1u);
    const auto at = rec.root.bytes.begin() + offsets[0];
    EXPECT_EQ(std::count(at, at + 4800, 0xAB), 4800);          // three pieces
    EXPECT_EQ(std::count(at + 4800, at + 12800, 0x00), 8000);  // 0.5 s of silence
    EXPECT_EQ(std::count(at + 12800, at + 16000, 0xAB), 3200);
}

TEST(TrackWriter, RawSoundStartsAtItsFirstTimeStampedSample) {
    Recording rec;
    TrackWriter* video = rec.movie.AddTrack(std::make_shared<FakeVideoHandler>());
    TrackWriter* sound = rec.movie.AddTrack(std::make_shared<FakeAudioHandler>(44100, true, 4));
    ASSERT_EQ(Add(video, 100, 0, kFrame), S_OK);
    // Five pieces in one index chunk (20000 bytes < 22048): the first start counts, not
    // the last one seen before the chunk is indexed.
    for (int i = 0; i < 5; ++i)
        ASSERT_EQ(Add(sound, 4000, 20000000 + i * 226757, 20000000 + (i + 1) * 226757), S_OK);
    video->EndOfStream();
    sound->EndOfStream();
    ASSERT_EQ(rec.Finish(), S_OK);
    std::optional<BoxSpan> elst = rec.TrackBox(1, {"edts", "elst"});
    ASSERT_TRUE(elst);
    EXPECT_EQ(ReadU32(rec.root.bytes, elst->PayloadOffset() + 8), 180000u);  // 2 s at 90 kHz
    // 5000 frames at 44100 Hz after that start: 1133786 (100 ns) → 10204 at 90 kHz.
    EXPECT_EQ(ReadU32(rec.root.bytes, elst->PayloadOffset() + 20), 10204u);
}

TEST(TrackWriter, SamplesAfterEndOrDiscardAreRefused) {
    Recording rec;
    TrackWriter* ended = rec.movie.AddTrack(std::make_shared<FakeVideoHandler>());
    TrackWriter* dropped = rec.movie.AddTrack(std::make_shared<FakeVideoHandler>());
    ASSERT_EQ(Add(ended, 100, 0, kFrame), S_OK);
    ended->EndOfStream();
    EXPECT_EQ(Add(ended, 100, kFrame, 2 * kFrame), VFW_E_WRONG_STATE);
    ASSERT_EQ(Add(dropped, 100, 0, kFrame), S_OK);
    dropped->Discard();
    EXPECT_EQ(Add(dropped, 100, kFrame, 2 * kFrame), VFW_E_WRONG_STATE);
    ASSERT_EQ(rec.Finish(), S_OK);
    EXPECT_EQ(rec.Entries(0, "stco").size(), 1u);
    std::optional<BoxSpan> stsz = rec.SampleTable(0, "stsz");
    ASSERT_TRUE(stsz);
    // The refused sample is not stored, and nothing of the discarded track.
    EXPECT_EQ(ReadU32(rec.root.bytes, stsz->PayloadOffset() + 8), 1u);
    EXPECT_FALSE(rec.SampleTable(1, "stco"));
}

TEST(TrackWriter, TrackBoxLayoutOfAVideoTrack) {
    Recording rec;
    TrackWriter* video = rec.movie.AddTrack(std::make_shared<FakeVideoHandler>(640, 480));
    for (int i = 0; i < 3; ++i)
        ASSERT_EQ(Add(video, 100 + i, i * kFrame, (i + 1) * kFrame, i == 0), S_OK);
    video->EndOfStream();
    ASSERT_EQ(rec.Finish(), S_OK);
    // The whole stbl of three samples in one chunk.
    std::optional<BoxSpan> stbl = rec.TrackBox(0, {"mdia", "minf", "stbl"});
    ASSERT_TRUE(stbl);
    // clang-format off
    const std::vector<BYTE> expected = {
        0, 0, 0, 0x9C, 's', 't', 'b', 'l',
        0, 0, 0, 0x18, 's', 't', 's', 'd', 0, 0, 0, 0, 0, 0, 0, 1,  // one entry:
        0, 0, 0, 0x08, 'v', 'f', 'a', 'k',                          // the handler's
        0, 0, 0, 0x18, 's', 't', 't', 's', 0, 0, 0, 0, 0, 0, 0, 1,
        0, 0, 0, 3, 0, 0, 0x0B, 0xB8,                               // 3 × 3000
        0, 0, 0, 0x14, 's', 't', 's', 's', 0, 0, 0, 0, 0, 0, 0, 1,
        0, 0, 0, 1,                                                 // only sample 1 is sync
        0, 0, 0, 0x1C, 's', 't', 's', 'c', 0, 0, 0, 0, 0, 0, 0, 1,
        0, 0, 0, 1, 0, 0, 0, 3, 0, 0, 0, 1,                         // 3 per chunk
        0, 0, 0, 0x20, 's', 't', 's', 'z', 0, 0, 0, 0,
        0, 0, 0, 0, 0, 0, 0, 3,                                     // explicit, 3 samples
        0, 0, 0, 100, 0, 0, 0, 101, 0, 0, 0, 102,
        0, 0, 0, 0x14, 's', 't', 'c', 'o', 0, 0, 0, 0, 0, 0, 0, 1,
        0, 0, 0, 0x20};                                             // after ftyp (24), mdat header
    // clang-format on
    EXPECT_EQ(BoxBytes(rec.root.bytes, *stbl), expected);
    std::optional<BoxSpan> tkhd = rec.TrackBox(0, {"tkhd"});
    ASSERT_TRUE(tkhd);
    EXPECT_EQ(ReadU32(rec.root.bytes, tkhd->PayloadOffset() + 20), 9000u);  // 999999 at 90 kHz
    EXPECT_TRUE(rec.TrackBox(0, {"mdia", "minf", "vmhd"}));
    EXPECT_TRUE(rec.TrackBox(0, {"mdia", "minf", "dinf", "dref"}));
    EXPECT_FALSE(rec.TrackBox(0, {"edts"}));
}

namespace {

// A video handler whose sample entry holds what it learned from the data, as a parameter
// set store does: each sample's first byte, once.
class LearningVideoHandler : public FakeVideoHandler {
  public:
    void WriteSampleEntry(Mp4::Atom* stsd, DWORD, DWORD, DWORD) override {
        Mp4::AtomPtr entry = stsd->CreateChild(Mp4::BoxType("vfak"));
        if (!learned_.empty()) entry->Write(learned_.data(), static_cast<LONG>(learned_.size()));
        entry->Close();
    }
    HRESULT WriteData(Mp4::Atom* mdat, const BYTE* data, LONG count, LONG* stored) override {
        if (count > 0 && std::find(learned_.begin(), learned_.end(), data[0]) == learned_.end())
            learned_.push_back(data[0]);
        return TypeHandler::WriteData(mdat, data, count, stored);
    }
    size_t LearnedBytes() override { return learned_.size(); }

  private:
    std::vector<BYTE> learned_;
};

}  // namespace

// A checkpoint carries the track's description when it is new: at the first one, after the
// handler learned from the data, and when the language changed; else none.
TEST(TrackWriter, JournalCarriesTheDescriptionOnlyWhenItChanged) {
    Recording rec;
    rec.movie.UseCheckpoints({}, nullptr);
    TrackWriter* video = rec.movie.AddTrack(std::make_shared<LearningVideoHandler>());
    struct Step {
        BYTE fill;          // of the next sample; 0: none
        WORD language;      // set before it; 0: left as it is
        size_t entryBytes;  // of the description's sample entry; 0: no description
    };
    const Step steps[] = {{0, 0, 8}, {0, 0, 0}, {0x41, 0, 9}, {0x41, 0, 0}, {0, 0x15C7, 9}};
    int frame = 0;
    for (const Step& s : steps) {
        SCOPED_TRACE(testing::Message() << "step " << &s - steps);
        if (s.language != 0) video->SetLanguage(s.language);
        if (s.fill != 0) {
            SamplePtr sample = MakeSample(100, frame * kFrame, (frame + 1) * kFrame, true, s.fill);
            ASSERT_EQ(video->AddSample(sample.get()), S_OK);
            ++frame;
            video->CloseForCheckpoint();  // its chunk is written, and the handler learns
            rec.movie.FlushAll();
        }
        const Mp4::CheckpointTrack taken = video->TakeJournal();
        ASSERT_EQ(taken.description.has_value(), s.entryBytes != 0);
        if (taken.description) {
            EXPECT_EQ(taken.description->sampleEntry.size(), s.entryBytes);
            if (s.language != 0) {
                EXPECT_EQ(taken.description->language, s.language);
            }
        }
    }
}
