// Recordings cut short at any byte: the scan keeps the checkpoints that reached the image
// whole, and the rebuilt moov indexes exactly the samples written before the last of them,
// as the finished recording indexes them.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <functional>
#include <limits>

#include "demux/movie.h"
#include "demux/unfinished_recording.h"
#include "mp4writer/recovered_movie.h"
#include "support/box_tree.h"
#include "support/memory_atom_reader.h"
#include "support/recording.h"
#include "support/test_samples.h"
#include "typehandlers/handler_fixtures.h"

using Demux::RecordingScan;
using namespace fixtures;

namespace {

constexpr REFERENCE_TIME kSecond = 10000000;
constexpr REFERENCE_TIME kFrame = 400000;       // 25 frames/s
constexpr REFERENCE_TIME kSoundPiece = 200000;  // 20 ms
constexpr LONG kFrameBytes = 16 * 8 * 2;        // YUY2 16x8
constexpr LONG kSoundBytes = 320;               // 20 ms of 16-bit mono at 8 kHz

struct SampleFacts {
    LONGLONG offset;
    LONG size;
    LONGLONG time;
    LONGLONG duration;
    bool sync;
    std::vector<BYTE> bytes;

    bool operator==(const SampleFacts&) const = default;
};

void PrintTo(const SampleFacts& f, std::ostream* os) {
    *os << "{offset " << f.offset << ", size " << f.size << ", time " << f.time << ", duration "
        << f.duration << ", sync " << f.sync << "}";
}
using TrackFacts = std::vector<SampleFacts>;

// What our reader makes of every sample of every track.
std::vector<TrackFacts> Facts(const std::vector<BYTE>& image) {
    MemoryAtomReader reader(image);
    Demux::Movie movie(reader.Root());
    std::vector<TrackFacts> tracks;
    for (const auto& track : movie.Tracks()) {
        TrackFacts facts;
        for (LONG i = 0; i < track->Locator().SampleCount(); ++i) {
            SampleFacts f{track->Locator().SampleOffset(i),
                          track->Locator().SampleSize(i),
                          track->Times().SampleTime(i),
                          track->Times().SampleDuration(i),
                          track->SyncSamples().PrecedingSync(i) == i,
                          {}};
            if (f.offset >= 0 && f.size > 0 &&
                f.offset + f.size <= static_cast<LONGLONG>(image.size()))
                f.bytes.assign(image.begin() + f.offset, image.begin() + f.offset + f.size);
            facts.push_back(std::move(f));
        }
        tracks.push_back(std::move(facts));
    }
    return tracks;
}

// The packed language of every track's mdhd (version 0: it follows five 32-bit fields).
std::vector<DWORD> Languages(const std::vector<BYTE>& image) {
    std::vector<DWORD> languages;
    const std::optional<BoxSpan> moov = FindBox(image, {"moov"});
    if (!moov) return languages;
    for (const BoxSpan& trak : Children(image, *moov, "trak")) {
        const std::optional<BoxSpan> mdhd = FindIn(image, trak, {"mdia", "mdhd"});
        if (mdhd) languages.push_back(ReadU32(image, mdhd->PayloadOffset() + 20) >> 16);
    }
    return languages;
}

// Ten seconds of raw video in a B-frame order (starts go back) and raw sound, every sample
// filled with its own byte so that misplaced offsets show.
struct CheckpointedRecording {
    Recording rec;
    std::vector<BYTE> unfinished;  // the image as a kill at the end would leave it
    std::vector<BYTE> finished;

    // After each sample given to track `track` (0 video, 1 sound) that starts at `start`:
    // the image as a kill at that moment would leave it.
    using Step =
        std::function<void(const std::vector<BYTE>& image, size_t track, REFERENCE_TIME start)>;

    explicit CheckpointedRecording(REFERENCE_TIME interval = kSecond, const Step& step = {}) {
        Muxer::CheckpointPolicy policy;
        policy.interval = interval;
        rec.movie.UseCheckpoints(policy, nullptr);
        CMediaType yuy2 = VideoInfoType(MEDIASUBTYPE_YUY2, 16, 8, 16);
        yuy2.SetSampleSize(kFrameBytes);
        auto video = Create(yuy2);
        auto sound = Create(WaveType(WAVE_FORMAT_PCM, 1, 8000, 16));
        Muxer::TrackWriter* v =
            rec.movie.AddTrack(std::shared_ptr<Muxer::TypeHandler>(std::move(video)));
        Muxer::TrackWriter* s =
            rec.movie.AddTrack(std::shared_ptr<Muxer::TypeHandler>(std::move(sound)));
        WORD german = 0;
        EXPECT_TRUE(Muxer::PackLanguage("deu", &german));
        s->SetLanguage(german);
        static constexpr int kOrder[] = {0, 3, 1, 2};  // I P B B
        BYTE fill = 1;
        for (int i = 0; i < 250; ++i) {
            const int frame = i / 4 * 4 + kOrder[i % 4];
            SamplePtr f =
                MakeSample(kFrameBytes, frame * kFrame, (frame + 1) * kFrame, i % 25 == 0, fill++);
            EXPECT_EQ(v->AddSample(f.get()), S_OK);
            if (step) step(rec.root.bytes, 0, frame * kFrame);
            for (int k = 0; k < 2; ++k) {
                const int piece = 2 * i + k;
                SamplePtr a = MakeSample(kSoundBytes, piece * kSoundPiece,
                                         (piece + 1) * kSoundPiece, true, fill++);
                EXPECT_EQ(s->AddSample(a.get()), S_OK);
                if (step) step(rec.root.bytes, 1, piece * kSoundPiece);
            }
        }
        unfinished = rec.root.bytes;
        v->EndOfStream();
        s->EndOfStream();
        EXPECT_EQ(rec.Finish(), S_OK);
        finished = rec.root.bytes;
    }
};

std::vector<BoxSpan> TopLevel(const std::vector<BYTE>& b) {
    std::vector<BoxSpan> boxes;
    for (size_t at = 0; at + 8 <= b.size();) {
        const size_t size = ReadU32(b, at);
        if (size < 8 || at + size > b.size()) break;
        boxes.push_back({at, size});
        at += size;
    }
    return boxes;
}

std::string TypeOf(const std::vector<BYTE>& b, const BoxSpan& box) {
    return std::string(b.begin() + box.offset + 4, b.begin() + box.offset + 8);
}

RecordingScan Scan(const std::vector<BYTE>& image) {
    MemoryAtomReader reader(image);
    return Demux::ScanRecording(reader);
}

// The image up to the scan's last checkpoint with the rebuilt moov behind it.
std::vector<BYTE> Rebuild(const std::vector<BYTE>& image, const RecordingScan& scan) {
    MemoryAtomWriter root;
    EXPECT_EQ(root.Append(image.data(), static_cast<LONG>(scan.keptBytes)), S_OK);
    EXPECT_EQ(Muxer::WriteRecoveredMovie(root, scan.checkpoints), S_OK);
    return root.bytes;
}

}  // namespace

TEST(UnfinishedRecording, FinishedImageIsOrdinaryBoxesThatOurReaderReadsAsWithoutCheckpoints) {
    CheckpointedRecording with;
    CheckpointedRecording without(0);
    std::string layout;
    for (const BoxSpan& box : TopLevel(with.finished)) layout += TypeOf(with.finished, box) + " ";
    // One checkpoint per second of media after the first chunk.
    EXPECT_EQ(layout.substr(0, 20), "ftyp mdat free mdat ");
    EXPECT_EQ(layout.substr(layout.size() - 10), "mdat moov ");
    EXPECT_EQ(TopLevel(without.finished).size(), 3u);
    EXPECT_EQ(Scan(with.finished).state, RecordingScan::State::kFinished);

    const std::vector<TrackFacts> a = Facts(with.finished);
    const std::vector<TrackFacts> b = Facts(without.finished);
    ASSERT_EQ(a.size(), 2u);
    ASSERT_EQ(b.size(), 2u);
    for (size_t t = 0; t < a.size(); ++t) {
        ASSERT_EQ(a[t].size(), b[t].size());
        ASSERT_GT(a[t].size(), 0u);
        // Offsets differ by the extra boxes; everything else, bytes included, is the same.
        TrackFacts moved = a[t];
        for (size_t i = 0; i < moved.size(); ++i) moved[i].offset = b[t][i].offset;
        EXPECT_EQ(moved, b[t]) << "track " << t;
    }
    // The extra boxes cost little: per checkpoint 16 bytes of headers and a record of a few
    // bytes a sample (and the tracks' descriptions once).
    size_t records = 0;
    for (const BoxSpan& box : TopLevel(with.finished))
        records += TypeOf(with.finished, box) == "free";
    const size_t samples = a[0].size() + a[1].size();
    EXPECT_LE(with.finished.size() - without.finished.size(), 5 * samples + 64 * records + 400);
}

TEST(UnfinishedRecording, EveryCutRebuildsExactlyTheSamplesBeforeItsLastWholeCheckpoint) {
    CheckpointedRecording r;
    const std::vector<TrackFacts> all = Facts(r.finished);
    std::vector<size_t> checkpointEnds;
    for (const BoxSpan& box : TopLevel(r.unfinished)) {
        if (TypeOf(r.unfinished, box) == "free") checkpointEnds.push_back(box.End());
    }
    ASSERT_GE(checkpointEnds.size(), 8u);
    ASSERT_EQ(Scan(r.unfinished).state, RecordingScan::State::kUnfinished);

    // What reached the disk of a killed or powered-off recording: a prefix of it, cut anywhere
    // and on both sides of every checkpoint.
    std::vector<size_t> cuts;
    for (size_t cut = 0; cut <= r.unfinished.size(); cut += 4096) cuts.push_back(cut);
    for (size_t end : checkpointEnds) cuts.insert(cuts.end(), {end - 1, end, end + 1});
    cuts.push_back(r.unfinished.size());
    for (size_t cut : cuts) {
        SCOPED_TRACE(testing::Message() << "cut at " << cut);
        const std::vector<BYTE> disk(r.unfinished.begin(),
                                     r.unfinished.begin() + std::min(cut, r.unfinished.size()));
        const RecordingScan scan = Scan(disk);
        size_t expectedKept = 0;
        for (size_t end : checkpointEnds) {
            if (end <= cut) expectedKept = end;
        }
        if (expectedKept == 0) {
            // Also an empty image: killed before its first chunk.
            EXPECT_EQ(scan.state, RecordingScan::State::kUnrecoverable);
            continue;
        }
        ASSERT_EQ(scan.state, RecordingScan::State::kUnfinished);
        ASSERT_EQ(scan.keptBytes, static_cast<LONGLONG>(expectedKept));
        const std::vector<TrackFacts> rebuilt = Facts(Rebuild(disk, scan));
        ASSERT_EQ(rebuilt.size(), all.size());
        EXPECT_EQ(Languages(Rebuild(disk, scan)), Languages(r.finished));
        LONGLONG samples = 0;
        for (size_t t = 0; t < all.size(); ++t) {
            size_t before = 0;
            for (const SampleFacts& f : all[t]) before += f.offset < scan.keptBytes ? 1 : 0;
            ASSERT_EQ(rebuilt[t].size(), before) << "track " << t;
            samples += static_cast<LONGLONG>(before);
            // The last one lasts until its own stop, where the next did not start yet. With
            // B-pictures, decoding steps go from one shown picture to the next: from the
            // earliest picture the prefix lacks (decoded after the cut) on, the prefix
            // steps over it, so those durations differ too; every time stays the same.
            TrackFacts expected(all[t].begin(), all[t].begin() + static_cast<LONG>(before));
            TrackFacts got = rebuilt[t];
            LONGLONG missing = std::numeric_limits<LONGLONG>::max();
            for (size_t i = before; i < all[t].size(); ++i)
                missing = std::min(missing, all[t][i].time);
            size_t steady = 0;  // decoding steps shared with the whole recording
            for (const SampleFacts& f : expected) steady += f.time < missing ? 1 : 0;
            for (size_t i = steady > 0 ? steady - 1 : 0; i < got.size(); ++i)
                got[i].duration = expected[i].duration;
            EXPECT_EQ(got, expected) << "track " << t;
        }
        EXPECT_EQ(scan.samples, samples);
    }
}

// A crash costs at most the last interval, on every track: at any moment, the samples a
// repair leaves out span no more than the interval, from the earliest start among them to
// the latest stop given.
TEST(UnfinishedRecording, AKillAfterAnySampleLosesAtMostTheLastInterval) {
    constexpr LONG kUnits[] = {1, kSoundBytes / 2};  // index samples per given sample
    constexpr REFERENCE_TIME kSpans[] = {kFrame, kSoundPiece};
    for (const REFERENCE_TIME interval : {kSecond, kSecond / 2}) {
        SCOPED_TRACE(testing::Message() << "interval " << interval);
        std::vector<REFERENCE_TIME> given[2];  // starts, in the order given
        REFERENCE_TIME worst = 0;              // the most media time a kill lost, on any track
        CheckpointedRecording(
            interval, [&](const std::vector<BYTE>& image, size_t track, REFERENCE_TIME start) {
                given[track].push_back(start);
                // Checked after every picture and every second piece of sound: each moment
                // between two pictures once.
                if (given[0].empty() || given[1].size() % 2 != 0) return;
                const RecordingScan scan = Scan(image);
                size_t recovered[2] = {0, 0};
                if (scan.state == RecordingScan::State::kUnfinished) {
                    const std::vector<TrackFacts> rebuilt = Facts(Rebuild(image, scan));
                    ASSERT_EQ(rebuilt.size(), 2u);
                    for (size_t t = 0; t < 2; ++t)
                        recovered[t] = rebuilt[t].size() / static_cast<size_t>(kUnits[t]);
                } else {
                    ASSERT_EQ(scan.state, RecordingScan::State::kUnrecoverable);
                }
                for (size_t t = 0; t < 2; ++t) {
                    ASSERT_LE(recovered[t], given[t].size());
                    if (recovered[t] == given[t].size()) continue;
                    REFERENCE_TIME earliest = given[t][recovered[t]];
                    REFERENCE_TIME latest = 0;
                    for (size_t i = 0; i < given[t].size(); ++i) {
                        latest = std::max(latest, given[t][i] + kSpans[t]);
                        if (i >= recovered[t]) earliest = std::min(earliest, given[t][i]);
                    }
                    const REFERENCE_TIME lost = latest - earliest;
                    EXPECT_LE(lost, interval) << "track " << t << " after " << given[t].size();
                    worst = std::max(worst, lost);
                }
            });
        // The bound is met closely, not by keeping far more than it promises: a checkpoint
        // comes at most a picture early, and the reordering depth (two B-pictures) early.
        EXPECT_GE(worst, interval - 4 * kFrame);
    }
}

TEST(UnfinishedRecording, DamagedCheckpointEndsTheRunBeforeIt) {
    CheckpointedRecording r;
    std::vector<BoxSpan> records;
    std::vector<BoxSpan> media;
    for (const BoxSpan& box : TopLevel(r.unfinished)) {
        if (TypeOf(r.unfinished, box) == "free") records.push_back(box);
        if (TypeOf(r.unfinished, box) == "mdat") media.push_back(box);
    }
    ASSERT_GE(records.size(), 3u);
    struct Case {
        const char* name;
        size_t at;  // image byte changed
    };
    const Case cases[] = {
        {"a byte of the second record", records[1].PayloadOffset() + 9},
        {"the type of the second record", records[1].offset + 4},
        {"the size of the second mdat", media[1].offset + 2},
        {"the first byte of the third record", records[2].PayloadOffset()},
    };
    const size_t expectedKept[] = {records[0].End(), records[0].End(), records[0].End(),
                                   records[1].End()};
    for (size_t c = 0; c < std::size(cases); ++c) {
        SCOPED_TRACE(cases[c].name);
        std::vector<BYTE> damaged = r.unfinished;
        damaged[cases[c].at] ^= 0x40;
        const RecordingScan scan = Scan(damaged);
        ASSERT_EQ(scan.state, RecordingScan::State::kUnfinished);
        EXPECT_EQ(scan.keptBytes, static_cast<LONGLONG>(expectedKept[c]));
    }
}

// Seeds of the repair fuzz target: small unfinished recordings, whole and cut short.
TEST(UnfinishedRecording, DISABLED_WriteRepairSeeds) {
    const char* dir = std::getenv("TALVERN_SEED_DIR");
    if (dir == nullptr) GTEST_SKIP() << "TALVERN_SEED_DIR is not set";
    Recording rec;
    Muxer::CheckpointPolicy policy;
    policy.interval = kSecond / 2;
    rec.movie.UseCheckpoints(policy, nullptr);
    CMediaType yuy2 = VideoInfoType(MEDIASUBTYPE_YUY2, 4, 2, 16);
    yuy2.SetSampleSize(16);
    Muxer::TrackWriter* v = rec.movie.AddTrack(std::shared_ptr<Muxer::TypeHandler>(Create(yuy2)));
    Muxer::TrackWriter* s = rec.movie.AddTrack(
        std::shared_ptr<Muxer::TypeHandler>(Create(WaveType(WAVE_FORMAT_PCM, 1, 8000, 8))));
    for (int i = 0; i < 75; ++i) {
        SamplePtr f =
            MakeSample(16, i * kFrame, (i + 1) * kFrame, i % 10 == 0, static_cast<BYTE>(i));
        ASSERT_EQ(v->AddSample(f.get()), S_OK);
        SamplePtr a = MakeSample(320, i * kFrame, (i + 1) * kFrame, true, static_cast<BYTE>(i));
        ASSERT_EQ(s->AddSample(a.get()), S_OK);
    }
    const std::vector<BYTE>& image = rec.root.bytes;
    const std::pair<const char*, size_t> seeds[] = {{"whole", image.size()},
                                                    {"cut", image.size() * 2 / 3}};
    for (const auto& [name, size] : seeds) {
        std::ofstream(std::string(dir) + "/" + name + ".mp4", std::ios::binary)
            .write(reinterpret_cast<const char*>(image.data()), static_cast<std::streamsize>(size));
    }
}
