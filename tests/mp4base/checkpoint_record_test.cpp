// The checkpoint record: what goes in comes out, and no torn, damaged or inconsistent
// record is taken for a good one.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>

#include "mp4base/checkpoint_record.h"

using namespace Mp4;

namespace {

// The two ends of the 64-bit range. An entry that runs from kMin to kMax spans 2^64 - 1, more than
// a signed 64-bit value holds, so round trips with them show that no span or step between times is
// lost to overflow.
constexpr LONGLONG kMax = std::numeric_limits<LONGLONG>::max();
constexpr LONGLONG kMin = std::numeric_limits<LONGLONG>::min();

// A sample keeps its size in bytes in `count`, the field that holds a number of samples in a chunk
// entry. `kind` and `offset` stay at their defaults.
IndexEntry Sample(LONG size, REFERENCE_TIME start, REFERENCE_TIME stop, bool sync = false) {
    IndexEntry e;
    e.count = size;
    e.start = start;
    e.stop = stop;
    e.sync = sync;
    return e;
}

// For entries that say where data lies, kChunk and kUnits. The times stay at their defaults, so
// they must come back as defaults for the comparison of whole entries to hold.
IndexEntry Stored(IndexEntry::Kind kind, LONGLONG offset, LONG count) {
    IndexEntry e;
    e.kind = kind;
    e.offset = offset;
    e.count = count;
    return e;
}

IndexEntry Start(IndexEntry::Kind kind, REFERENCE_TIME start) {
    IndexEntry e;
    e.kind = kind;
    e.start = start;
    return e;
}

// Both the valid record that other tests damage and the content of the frozen bytes in
// RecordsOfEarlierFormsAreStillRead. Changing any value here breaks that test, and the cases in
// FieldsOutOfRangeBehindAGoodCheckValueAreRefused rely on the position of each entry.
Checkpoint Example() {
    TrackDescription video;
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
    TrackDescription sound;
    sound.handlerType = 0x736F756E;
    sound.audio = true;
    sound.blockIndexed = true;
    sound.timescale = 48000;
    sound.blockBytes = 4;
    sound.nominalRate = 50;
    // A negative duration is kept as it is: the round trip expects -1 back, not a refusal.
    sound.defaultDuration = -1;

    Checkpoint c;
    // The highest 32-bit sequence number, so a narrower or signed reading would show.
    c.sequence = 0xFFFFFFFF;
    // One more than the tracks listed below: track 1 has nothing in this record. Indices must rise
    // and stay below this count, so 0 and 2 are valid.
    c.trackCount = 3;
    // The samples go from one extreme to the other: the first spans the whole range of times, the
    // second runs backwards over it, and the third ends 2 units before it starts. The chunk closes
    // the run with the number of samples before it, 3, at an offset that needs more than 32 bits.
    c.tracks.push_back({0,
                        video,
                        {Start(IndexEntry::Kind::kStreamStart, 20000000),
                         Sample(0x7FFFFFFF, kMin, kMax, true), Sample(0, kMax, kMin),
                         Sample(1, -5, -7), Stored(IndexEntry::Kind::kChunk, 1LL << 40, 3)}});
    // A block-indexed track has no entry for each sample, only runs of units with their offset and
    // count. Offset 0 is valid here, and a count may reach 0x7FFFFFFF.
    c.tracks.push_back({2,
                        sound,
                        {Start(IndexEntry::Kind::kFirstStart, kMin),
                         Stored(IndexEntry::Kind::kUnits, 0, 0x7FFFFFFF),
                         Stored(IndexEntry::Kind::kUnits, 32, 1)}});
    return c;
}

}  // namespace

// Encodes and decodes without a carry, so each record must be readable on its own.
TEST(CheckpointRecord, EveryEntryKindAndExtremeValueRoundTrips) {
    const Checkpoint in = Example();
    const std::vector<BYTE> bytes = EncodeCheckpoint(in);
    Checkpoint out;
    ASSERT_EQ(DecodeCheckpoint(bytes.data(), bytes.size(), &out), CheckpointStatus::kOk);
    EXPECT_EQ(out, in);

    // A record with no tracks listed is valid. `out` still holds the first record here, so the
    // comparison also shows that decoding replaces old content instead of adding to it.
    Checkpoint empty;
    empty.sequence = 1;
    empty.trackCount = 1;
    const std::vector<BYTE> none = EncodeCheckpoint(empty);
    ASSERT_EQ(DecodeCheckpoint(none.data(), none.size(), &out), CheckpointStatus::kOk);
    EXPECT_EQ(out, empty);
}

// Streams as recorders give them: a checkpoint's record stays a small part of what its
// samples weigh (AAC at 128 kbit/s: 1 % of the file is 3.4 bytes a frame).
TEST(CheckpointRecord, SteadyStreamsTakeAFewBitsASample) {
    // `mostBytesEach` limits the average cost of one sample in the encoded record, so it may be a
    // fraction: 0.3 allows 300 bytes for 1000 samples.
    struct Case {
        const char* name;
        double meanSize, sizeDeviation;  // sizes as a rate-controlled encoder gives them
        double step;                     // the span at the stream's rate, before rounding to 100 ns
        int keyEvery;                    // 0: every sample is a key frame
        double mostBytesEach;
    };
    const Case cases[] = {
        {"AAC at 128 kbit/s, 1024 frames at 48 kHz", 341, 12, 1e7 * 1024 / 48000, 0, 1.0},
        {"AAC at 64 kbit/s, 1024 frames at 44.1 kHz", 186, 6, 1e7 * 1024 / 44100, 0, 1.0},
        {"H.264 at 30000/1001 frames/s, a key frame a second", 20000, 8000, 1e7 * 1001 / 30000, 30,
         2.6},
        {"raw pictures of one size at 25 frames/s", 115200, 0, 400000, 0, 0.3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The seed is fixed and the engine is made anew for each case, so a case draws the same
        // sizes whatever cases stand before it.
        std::mt19937 random(7);
        std::normal_distribution<double> drawn(c.meanSize, c.sizeDeviation);
        // A wide spread can draw below zero: with mean 20000 and deviation 8000, anything more
        // than 2.5 deviations down is negative. The floor of 1 keeps such a draw from becoming a
        // negative size, which the decoder refuses.
        auto size = [&] { return static_cast<LONG>(std::max(1.0, std::round(drawn(random)))); };
        Checkpoint checkpoint;
        checkpoint.sequence = 3600;
        checkpoint.trackCount = 1;
        // No description is given, so the measured size is nearly all entries.
        checkpoint.tracks.push_back({0, std::nullopt, {}});
        constexpr int kSamples = 1000;
        // An hour into the recording, times as a source rounds them: each start on its own,
        // each span the same.
        const double hour = 3600e7;
        const REFERENCE_TIME span = std::llround(c.step);
        for (int i = 0; i < kSamples; ++i) {
            // Rounding each start separately makes neighbours disagree by a unit. With a step of
            // 213333.33, the starts lie 0, 213333 and 426667 after the hour, while the second
            // sample stops at 426666. The encoding has to absorb that without spending bytes on
            // it.
            const REFERENCE_TIME start = std::llround(hour + i * c.step);
            // The test for 0 must come first, as `i % 0` is undefined.
            checkpoint.tracks[0].entries.push_back(
                Sample(size(), start, start + span, c.keyEvery == 0 || i % c.keyEvery == 0));
        }
        checkpoint.tracks[0].entries.push_back(
            Stored(IndexEntry::Kind::kChunk, 3LL << 30, kSamples));
        const std::vector<BYTE> bytes = EncodeCheckpoint(checkpoint);
        // The 48 bytes cover what does not grow with the samples, such as the chunk entry. For the
        // first case the limit is 1000 * 1.0 + 48 = 1048 bytes.
        EXPECT_LE(static_cast<double>(bytes.size()), kSamples * c.mostBytesEach + 48);
        Checkpoint out;
        // The size alone proves little: an encoder that dropped something would pass it, so the
        // record must also decode to the same content.
        ASSERT_EQ(DecodeCheckpoint(bytes.data(), bytes.size(), &out), CheckpointStatus::kOk);
        EXPECT_EQ(out, checkpoint);
    }
}

// Runs of every shape come back as they went in: sizes of one value, of a narrow or of the
// full range; times steady, rounded, reordered or jumping anywhere; key frames none, all or
// some.
TEST(CheckpointRecord, PackedRunsOfAnyShapeRoundTrip) {
    // A fixed seed with an engine whose output the C++ standard defines, reduced by modulo and not
    // by a library distribution, so a failing trial number can be run again.
    std::mt19937_64 random(20261225);
    // Gives 0 to n - 1; n must be positive.
    auto pick = [&](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
    for (int trial = 0; trial < 300; ++trial) {
        SCOPED_TRACE(trial);
        Checkpoint in;
        in.sequence = static_cast<DWORD>(trial + 1);
        in.trackCount = 2;
        for (DWORD track = 0; track < 2; ++track) {
            CheckpointTrack t{track, std::nullopt, {}};
            // The shapes are drawn once for a track and hold for all its chunks. Sizes: 0 one
            // value, 1 a band of 300 values, 2 the full range. Times: 0 steady, 1 off by a unit, 2
            // reordered, 3 anywhere. Key frames: 0 none, 1 all, 2 some.
            const int sizes = pick(3);
            const int times = pick(4);
            const int keys = pick(3);
            const LONG base = static_cast<LONG>(random() % 0x7FFFFFFF);
            REFERENCE_TIME at = static_cast<REFERENCE_TIME>(random());
            for (int chunk = pick(3) + 1; chunk > 0; --chunk) {
                const int n = pick(200) + 1;
                for (int i = 0; i < n; ++i) {
                    // Every branch stays within 0 to 0x7FFFFFFF, since a negative size would be
                    // refused. Halving `base` leaves room for the up to 299 added to it.
                    const LONG size = sizes == 0   ? base
                                      : sizes == 1 ? base / 2 + pick(300)
                                                   : static_cast<LONG>(random() % 0x80000000ULL);
                    REFERENCE_TIME start = at;
                    REFERENCE_TIME stop = at + 213333;
                    // Start and stop move separately by -1, 0 or 1, so both the span and the gap
                    // to the sample before can change.
                    if (times == 1) start += pick(3) - 1, stop += pick(3) - 1;
                    // Only the start moves back, by up to 1200000, and the stop stays. A draw of 2
                    // gives a start 800000 early and a span of 1013333, so starts can run
                    // backwards while stops still rise.
                    if (times == 2) start -= pick(4) * 400000;
                    if (times == 3)
                        start = static_cast<REFERENCE_TIME>(random()),
                        stop = static_cast<REFERENCE_TIME>(random());
                    at = stop;
                    t.entries.push_back(
                        Sample(size, start, stop, keys == 1 || (keys == 2 && pick(2))));
                }
                // The shift leaves 60 bits, so the offset is never negative and stays well below
                // kMax, which the decoder refuses. The count must match the samples just added.
                t.entries.push_back(
                    Stored(IndexEntry::Kind::kChunk, static_cast<LONGLONG>(random() >> 4), n));
            }
            in.tracks.push_back(std::move(t));
        }
        const std::vector<BYTE> bytes = EncodeCheckpoint(in);
        Checkpoint out;
        ASSERT_EQ(DecodeCheckpoint(bytes.data(), bytes.size(), &out), CheckpointStatus::kOk);
        ASSERT_EQ(out, in);
    }
}

// Recordings that earlier builds left unfinished stay repairable: their records (here
// Example() as those builds wrote it: each sample on its own, then packed runs read on
// their own) read as they did.
TEST(CheckpointRecord, RecordsOfEarlierFormsAreStillRead) {
    // Kept as literal bytes because the present encoder can't be relied on to produce them:
    // encoding them afresh would only test it against itself. The fifth byte is the version, 1 and
    // 2 here.
    const std::vector<BYTE> forms[] = {
        {0x74, 0x6C, 0x76, 0x63, 0x01, 0xFF, 0xFF, 0xFF, 0xFF, 0x0F, 0x03, 0x02, 0x00, 0x01,
         0xE5, 0xC8, 0xA5, 0xB3, 0x07, 0x01, 0x90, 0xBF, 0x05, 0x80, 0x0F, 0xB8, 0x08, 0x01,
         0x19, 0x80, 0xEA, 0x30, 0x09, 0x00, 0x00, 0x00, 0x09, 0x61, 0x76, 0x63, 0x31, 0x7F,
         0xFF, 0xFF, 0x01, 0x03, 0x04, 0x80, 0xB4, 0x89, 0x13, 0x00, 0x03, 0xFF, 0xFF, 0xFF,
         0xFF, 0x0F, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x01, 0x01, 0x00,
         0x00, 0x04, 0x02, 0xF6, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x01, 0x05,
         0x01, 0x80, 0x80, 0x80, 0x80, 0x80, 0x40, 0x03, 0x02, 0x01, 0xEE, 0xEA, 0xBD, 0x9B,
         0x07, 0x06, 0x80, 0xF7, 0x02, 0x00, 0x00, 0x04, 0x32, 0x01, 0x00, 0x00, 0x03, 0x03,
         0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x01, 0x02, 0x00, 0xFF, 0xFF,
         0xFF, 0xFF, 0x07, 0x02, 0x40, 0x01, 0xC8, 0x48, 0x1E, 0x1D},
        {0x74, 0x6C, 0x76, 0x63, 0x02, 0xFF, 0xFF, 0xFF, 0xFF, 0x0F, 0x03, 0x02, 0x00, 0x01, 0xE5,
         0xC8, 0xA5, 0xB3, 0x07, 0x01, 0x90, 0xBF, 0x05, 0x80, 0x0F, 0xB8, 0x08, 0x01, 0x19, 0x80,
         0xEA, 0x30, 0x09, 0x00, 0x00, 0x00, 0x09, 0x61, 0x76, 0x63, 0x31, 0x7F, 0xFF, 0xFF, 0x01,
         0x03, 0x04, 0x80, 0xB4, 0x89, 0x13, 0x00, 0x03, 0x02, 0x01, 0x1E, 0x80, 0x04, 0x39, 0xFE,
         0xFF, 0xFF, 0x5F, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xFF, 0xFF, 0xFF, 0xFF,
         0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x01, 0x01, 0x00, 0x04, 0xF6, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
         0xFF, 0xFF, 0xFF, 0x01, 0x05, 0x01, 0x80, 0x80, 0x80, 0x80, 0x80, 0x40, 0x03, 0x02, 0x01,
         0xEE, 0xEA, 0xBD, 0x9B, 0x07, 0x06, 0x80, 0xF7, 0x02, 0x00, 0x00, 0x04, 0x32, 0x01, 0x00,
         0x00, 0x03, 0x03, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x01, 0x02, 0x00,
         0xFF, 0xFF, 0xFF, 0xFF, 0x07, 0x02, 0x40, 0x01, 0x52, 0x05, 0x54, 0x74}};
    for (const std::vector<BYTE>& form : forms) {
        SCOPED_TRACE(testing::Message() << "version " << int{form[4]});
        Checkpoint out;
        CheckpointCarry carry;
        ASSERT_EQ(DecodeCheckpoint(form.data(), form.size(), &out, &carry), CheckpointStatus::kOk);
        EXPECT_EQ(out, Example());
        // Damage behind a good check value is refused in these forms too.
        std::vector<BYTE> unknown = form;
        unknown[4] = 9;  // a version no build wrote
        // The check value covers everything before its own four bytes and is stored most
        // significant byte first. It has to be computed after the version is changed; otherwise
        // the mismatch could cause the refusal and the version would go untested.
        const DWORD check = CheckpointCheckValue(unknown.data(), unknown.size() - 4);
        for (int i = 0; i < 4; ++i)
            unknown[unknown.size() - 4 + i] = static_cast<BYTE>(check >> (24 - 8 * i));
        EXPECT_EQ(DecodeCheckpoint(unknown.data(), unknown.size(), &out),
                  CheckpointStatus::kMalformed);
    }
}

// Each record continues from the ones before it: read in their order with one carry, a run
// of records gives back what was written; a record refused on the way leaves the carry as it
// was, so the good copy that follows still reads right.
TEST(CheckpointRecord, RecordsContinueFromTheOnesBefore) {
    // Each encoding updates this carry for the next, so the records can't be written or read in
    // another order.
    CheckpointCarry writing;
    std::vector<Checkpoint> written;
    std::vector<std::vector<BYTE>> records;
    REFERENCE_TIME at = 5000000;
    LONGLONG offset = 48;
    for (DWORD n = 1; n <= 4; ++n) {
        Checkpoint c;
        c.sequence = n;
        c.trackCount = 2;
        for (DWORD track = 0; track < 2; ++track) {
            c.tracks.push_back({track, std::nullopt, {}});
            for (int i = 0; i < 40; ++i) {
                // Both tracks advance the same clock, so each track sees a gap between records.
                // Track 0 resumes 40 * 400000 = 16000000 units after its own last stop, which the
                // carry must bridge.
                const REFERENCE_TIME span = track == 0 ? 213333 : 400000;
                c.tracks.back().entries.push_back(Sample(300 + i % 7, at, at + span, track == 0));
                at += span;
            }
            c.tracks.back().entries.push_back(Stored(IndexEntry::Kind::kChunk, offset, 40));
            offset += 12000;
        }
        written.push_back(c);
        records.push_back(EncodeCheckpoint(c, &writing));
    }
    // Past the first, a record's samples cost no more for starting it.
    EXPECT_LT(records[2].size(), records[0].size());

    // Starts empty, as the writer's did, and must then change in step with it.
    CheckpointCarry reading;
    for (size_t n = 0; n < records.size(); ++n) {
        SCOPED_TRACE(n);
        Checkpoint out;
        // Two records have been read by now, so the carry holds state that a refused record could
        // spoil. The whole record is then read with that same carry.
        if (n == 2) {
            std::vector<BYTE> torn(records[n].begin(), records[n].end() - 1);
            EXPECT_NE(DecodeCheckpoint(torn.data(), torn.size(), &out, &reading),
                      CheckpointStatus::kOk);
        }
        ASSERT_EQ(DecodeCheckpoint(records[n].data(), records[n].size(), &out, &reading),
                  CheckpointStatus::kOk);
        EXPECT_EQ(out, written[n]);
    }
}

// Tries every shorter length, 0 included, and every single flipped bit. Which refusal comes back
// depends on where the damage lies, so only kOk is ruled out.
TEST(CheckpointRecord, TornOrDamagedRecordIsNeverTakenForAWholeOne) {
    const std::vector<BYTE> bytes = EncodeCheckpoint(Example());
    Checkpoint out;
    for (size_t cut = 0; cut < bytes.size(); ++cut) {
        SCOPED_TRACE(cut);
        EXPECT_NE(DecodeCheckpoint(bytes.data(), cut, &out), CheckpointStatus::kOk);
    }
    for (size_t at = 0; at < bytes.size(); ++at) {
        // Eight passes: after 128 the shift gives 256, which the cast cuts to 0, ending the loop.
        for (BYTE bit = 1; bit != 0; bit = static_cast<BYTE>(bit << 1)) {
            std::vector<BYTE> damaged = bytes;
            damaged[at] ^= bit;
            ASSERT_NE(DecodeCheckpoint(damaged.data(), damaged.size(), &out), CheckpointStatus::kOk)
                << "byte " << at << " bit " << int{bit};
        }
    }
    // Bytes that begin with another type are told apart from a damaged record, and so is empty
    // input, for which a null pointer is accepted.
    const BYTE other[] = {'s', 'k', 'i', 'p', 1, 0, 0, 0, 0, 0};
    EXPECT_EQ(DecodeCheckpoint(other, sizeof other, &out), CheckpointStatus::kNotCheckpoint);
    EXPECT_EQ(DecodeCheckpoint(nullptr, 0, &out), CheckpointStatus::kNotCheckpoint);
}

// The damage is done before encoding, so the check value fits the bad content and only the
// decoder's checks of each field can refuse it. This needs an encoder that writes such values
// without complaint.
TEST(CheckpointRecord, FieldsOutOfRangeBehindAGoodCheckValueAreRefused) {
    struct Case {
        const char* name;
        void (*damage)(Checkpoint&);
    };
    // Each case breaks one rule, often just past its limit: index 3 with a count of 3, or language
    // 0x8000 where Example() has 0x7FFF accepted.
    const Case cases[] = {
        {"track beyond the count", [](Checkpoint& c) { c.tracks[1].index = 3; }},
        {"tracks out of order",
         [](Checkpoint& c) {
             // Both indices stay below the count of 3, so only their order is wrong.
             c.tracks[0].index = 2;
             c.tracks[1].index = 1;
         }},
        {"the same track twice", [](Checkpoint& c) { c.tracks[1].index = 0; }},
        {"chunk of no samples", [](Checkpoint& c) { c.tracks[0].entries.back().count = 0; }},
        {"negative offset", [](Checkpoint& c) { c.tracks[1].entries[1].offset = -16; }},
        {"offset beyond any image", [](Checkpoint& c) { c.tracks[1].entries[1].offset = kMax; }},
        {"negative sample size", [](Checkpoint& c) { c.tracks[0].entries[1].count = -1; }},
        {"timescale 0", [](Checkpoint& c) { c.tracks[0].description->timescale = 0; }},
        {"nominal rate 0", [](Checkpoint& c) { c.tracks[1].description->nominalRate = 0; }},
        {"language of 16 bits", [](Checkpoint& c) { c.tracks[1].description->language = 0x8000; }},
        {"more tracks than any graph", [](Checkpoint& c) { c.trackCount = 5000; }},

    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new copy for each case, so that damage does not add up.
        Checkpoint bad = Example();
        c.damage(bad);
        const std::vector<BYTE> bytes = EncodeCheckpoint(bad);
        Checkpoint out;
        EXPECT_EQ(DecodeCheckpoint(bytes.data(), bytes.size(), &out), CheckpointStatus::kMalformed);
    }
}
