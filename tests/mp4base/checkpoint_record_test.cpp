// The checkpoint record: what goes in comes out, and no torn, damaged or inconsistent
// record is taken for a good one.
#include <gtest/gtest.h>

#include <limits>

#include "mp4base/checkpoint_record.h"

using namespace Mp4;

namespace {

constexpr LONGLONG kMax = std::numeric_limits<LONGLONG>::max();
constexpr LONGLONG kMin = std::numeric_limits<LONGLONG>::min();

Mp4::IndexEntry Sample(LONG size, REFERENCE_TIME start, REFERENCE_TIME stop, bool sync = false) {
    Mp4::IndexEntry e;
    e.count = size;
    e.start = start;
    e.stop = stop;
    e.sync = sync;
    return e;
}

Mp4::IndexEntry Stored(Mp4::IndexEntry::Kind kind, LONGLONG offset, LONG count) {
    Mp4::IndexEntry e;
    e.kind = kind;
    e.offset = offset;
    e.count = count;
    return e;
}

Mp4::IndexEntry Start(Mp4::IndexEntry::Kind kind, REFERENCE_TIME start) {
    Mp4::IndexEntry e;
    e.kind = kind;
    e.start = start;
    return e;
}

Mp4::Checkpoint Example() {
    Mp4::TrackDescription video;
    video.handlerType = 0x76696465;
    video.video = true;
    video.timescale = 90000;
    video.width = 1920;
    video.height = 1080;
    video.blockBytes = 1;
    video.nominalRate = 25;
    video.defaultDuration = 400000;
    video.sampleEntry = {0, 0, 0, 9, 'a', 'v', 'c', '1', 0x7F};
    video.language = 0x7FFF;
    Mp4::TrackDescription sound;
    sound.handlerType = 0x736F756E;
    sound.audio = true;
    sound.blockIndexed = true;
    sound.timescale = 48000;
    sound.blockBytes = 4;
    sound.nominalRate = 50;
    sound.defaultDuration = -1;

    Mp4::Checkpoint c;
    c.sequence = 0xFFFFFFFF;
    c.trackCount = 3;
    c.tracks.push_back({0,
                        video,
                        {Start(Mp4::IndexEntry::Kind::kStreamStart, 20000000),
                         Sample(0x7FFFFFFF, kMin, kMax, true), Sample(0, kMax, kMin),
                         Sample(1, -5, -7), Stored(Mp4::IndexEntry::Kind::kChunk, 1LL << 40, 3)}});
    c.tracks.push_back({2,
                        sound,
                        {Start(Mp4::IndexEntry::Kind::kFirstStart, kMin),
                         Stored(Mp4::IndexEntry::Kind::kUnits, 0, 0x7FFFFFFF),
                         Stored(Mp4::IndexEntry::Kind::kUnits, 32, 1)}});
    return c;
}

}  // namespace

TEST(CheckpointRecord, EveryEntryKindAndExtremeValueRoundTrips) {
    const Mp4::Checkpoint in = Example();
    const std::vector<BYTE> bytes = Mp4::EncodeCheckpoint(in);
    Mp4::Checkpoint out;
    ASSERT_EQ(Mp4::DecodeCheckpoint(bytes.data(), bytes.size(), &out), Mp4::CheckpointStatus::kOk);
    EXPECT_EQ(out, in);

    Mp4::Checkpoint empty;
    empty.sequence = 1;
    empty.trackCount = 1;
    const std::vector<BYTE> none = Mp4::EncodeCheckpoint(empty);
    ASSERT_EQ(Mp4::DecodeCheckpoint(none.data(), none.size(), &out), Mp4::CheckpointStatus::kOk);
    EXPECT_EQ(out, empty);
}

TEST(CheckpointRecord, SamplesAtASteadyRateTakeAFewBytesEach) {
    Mp4::Checkpoint c;
    c.sequence = 7;
    c.trackCount = 1;
    c.tracks.push_back({0, std::nullopt, {}});
    for (int i = 0; i < 100; ++i)
        c.tracks[0].entries.push_back(Sample(20000 + i, 3600 * 10000000LL + i * 400000LL,
                                             3600 * 10000000LL + (i + 1) * 400000LL, i == 0));
    c.tracks[0].entries.push_back(Stored(Mp4::IndexEntry::Kind::kChunk, 3LL << 30, 100));
    // Size and key-frame flag (3), start after the previous stop (1), same span (1): one hour
    // into the recording as at its start.
    EXPECT_LE(Mp4::EncodeCheckpoint(c).size(), 100u * 5 + 40);
}

TEST(CheckpointRecord, TornOrDamagedRecordIsNeverTakenForAWholeOne) {
    const std::vector<BYTE> bytes = Mp4::EncodeCheckpoint(Example());
    Mp4::Checkpoint out;
    for (size_t cut = 0; cut < bytes.size(); ++cut) {
        SCOPED_TRACE(cut);
        EXPECT_NE(Mp4::DecodeCheckpoint(bytes.data(), cut, &out), Mp4::CheckpointStatus::kOk);
    }
    for (size_t at = 0; at < bytes.size(); ++at) {
        for (BYTE bit = 1; bit != 0; bit = static_cast<BYTE>(bit << 1)) {
            std::vector<BYTE> damaged = bytes;
            damaged[at] ^= bit;
            ASSERT_NE(Mp4::DecodeCheckpoint(damaged.data(), damaged.size(), &out),
                      Mp4::CheckpointStatus::kOk)
                << "byte " << at << " bit " << int{bit};
        }
    }
    const BYTE other[] = {'s', 'k', 'i', 'p', 1, 0, 0, 0, 0, 0};
    EXPECT_EQ(Mp4::DecodeCheckpoint(other, sizeof other, &out),
              Mp4::CheckpointStatus::kNotCheckpoint);
    EXPECT_EQ(Mp4::DecodeCheckpoint(nullptr, 0, &out), Mp4::CheckpointStatus::kNotCheckpoint);
}

TEST(CheckpointRecord, FieldsOutOfRangeBehindAGoodCheckValueAreRefused) {
    struct Case {
        const char* name;
        void (*damage)(Mp4::Checkpoint&);
    };
    const Case cases[] = {
        {"track beyond the count", [](Mp4::Checkpoint& c) { c.tracks[1].index = 3; }},
        {"tracks out of order",
         [](Mp4::Checkpoint& c) {
             c.tracks[0].index = 2;
             c.tracks[1].index = 1;
         }},
        {"the same track twice", [](Mp4::Checkpoint& c) { c.tracks[1].index = 0; }},
        {"chunk of no samples", [](Mp4::Checkpoint& c) { c.tracks[0].entries.back().count = 0; }},
        {"negative offset", [](Mp4::Checkpoint& c) { c.tracks[1].entries[1].offset = -16; }},
        {"offset beyond any image",
         [](Mp4::Checkpoint& c) { c.tracks[1].entries[1].offset = kMax; }},
        {"negative sample size", [](Mp4::Checkpoint& c) { c.tracks[0].entries[1].count = -1; }},
        {"timescale 0", [](Mp4::Checkpoint& c) { c.tracks[0].description->timescale = 0; }},
        {"nominal rate 0", [](Mp4::Checkpoint& c) { c.tracks[1].description->nominalRate = 0; }},
        {"language of 16 bits",
         [](Mp4::Checkpoint& c) { c.tracks[1].description->language = 0x8000; }},
        {"more tracks than any graph", [](Mp4::Checkpoint& c) { c.trackCount = 5000; }},

    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Mp4::Checkpoint bad = Example();
        c.damage(bad);
        const std::vector<BYTE> bytes = Mp4::EncodeCheckpoint(bad);
        Mp4::Checkpoint out;
        EXPECT_EQ(Mp4::DecodeCheckpoint(bytes.data(), bytes.size(), &out),
                  Mp4::CheckpointStatus::kMalformed);
    }
}
