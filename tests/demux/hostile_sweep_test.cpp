// Sweeps over a damaged recording: the stored file cut short at every box boundary and at
// every block edge of its first 4 KiB, and single bits flipped across the ciphertext. Each
// file is opened through the decrypting reader and played to the last sample through the
// format handlers; it must give a clean refusal or samples that are the recording's own,
// within a time budget per case.
#include <gtest/gtest.h>

#include <chrono>

#include "demux/movie.h"
#include "support/decrypted_atom_reader.h"
#include "support/encrypted_image.h"
#include "support/memory_async_reader.h"
#include "support/playback_walk.h"
#include "support/stored_recording.h"

namespace {

using Bytes = std::vector<BYTE>;
using Clock = std::chrono::steady_clock;

constexpr char16_t kPassword[] = u"sweep";
constexpr LONGLONG kMagic = 4;
constexpr LONGLONG kBlock = 16;
// Generous: a case takes milliseconds; this catches loops and quadratic walks.
constexpr auto kBudget = std::chrono::seconds(2);

struct Played {
    bool opened = false;  // the magic was there
    std::vector<TrackPlayback> tracks;
};

Played Play(CEncryptHandler& keyed, const Bytes& stored) {
    MemoryAsyncReader* file = MemoryAsyncReader::Create(stored);
    DecryptedAtomReader reader(keyed, file);
    file->Release();
    Played played;
    played.opened = reader.Open() == S_OK;
    if (!played.opened) return played;
    Demux::Movie movie(reader.Root());
    played.tracks = PlayEverySample(movie, true);
    return played;
}

class DamagedRecording : public testing::Test {
  protected:
    static void SetUpTestSuite() {
        recording_ = new StoredRecording(RecordStored(kPassword));
        keyed_ = new KeyedHandler(kPassword);
        original_ = new Played(Play(*keyed_, recording_->stored));
    }
    static void TearDownTestSuite() {
        delete original_;
        delete keyed_;
        delete recording_;
    }

    // Plays `stored` within the budget, with no more tracks than the recording has.
    static Played Check(const Bytes& stored, const std::string& what) {
        const auto began = Clock::now();
        Played played = Play(*keyed_, stored);
        EXPECT_LT(Clock::now() - began, kBudget) << what;
        EXPECT_LE(played.tracks.size(), original_->tracks.size()) << what;
        return played;
    }

    // Every sample delivered is the recording's own sample of the same track and number,
    // unless its stored bytes overlap the damaged image range [from, to).
    static void ExpectOwnSamples(const Played& played, const std::string& what, LONGLONG from = 0,
                                 LONGLONG to = 0) {
        for (size_t t = 0; t < played.tracks.size(); ++t) {
            const TrackPlayback& track = played.tracks[t];
            ASSERT_LE(track.samples, original_->tracks[t].samples) << what;
            for (LONG i = 0; i < track.samples; ++i) {
                const auto [offset, size] = track.places[i];
                if (track.bytes[i].empty() || (offset < to && offset + size > from)) continue;
                EXPECT_EQ(track.bytes[i], original_->tracks[t].bytes[i])
                    << what << ": track " << t << " sample " << i;
            }
        }
    }

    static StoredRecording* recording_;
    static KeyedHandler* keyed_;
    static Played* original_;
};

StoredRecording* DamagedRecording::recording_ = nullptr;
KeyedHandler* DamagedRecording::keyed_ = nullptr;
Played* DamagedRecording::original_ = nullptr;

TEST_F(DamagedRecording, TheRecordingPlaysWhole) {
    ASSERT_TRUE(original_->opened);
    ASSERT_EQ(original_->tracks.size(), 2u);
    EXPECT_EQ(original_->tracks[0].delivered, recording_->videoFrames);
    EXPECT_EQ(original_->tracks[1].delivered, recording_->audioFrames);
    EXPECT_EQ(original_->tracks[0].skipped + original_->tracks[1].skipped, 0);
}

TEST_F(DamagedRecording, CutShortAnywhereGivesARefusalOrItsOwnSamples) {
    std::vector<LONGLONG> cuts = {0, 1, 3, kMagic};
    for (LONGLONG start : recording_->boxStarts) {
        // The box's first byte and the block edges on both sides of it.
        cuts.push_back(kMagic + start);
        cuts.push_back(kMagic + start / kBlock * kBlock);
        cuts.push_back(kMagic + (start / kBlock + 1) * kBlock);
    }
    for (LONGLONG edge = 0; edge <= 4096; edge += kBlock) cuts.push_back(kMagic + edge);
    const LONGLONG size = static_cast<LONGLONG>(recording_->stored.size());
    for (LONGLONG back : {1, 15, 16, 17}) cuts.push_back(size - back);
    for (LONGLONG cut : cuts) {
        if (cut > size) continue;
        const Bytes stored(recording_->stored.begin(), recording_->stored.begin() + cut);
        const std::string what = "cut at " + std::to_string(cut);
        const Played played = Check(stored, what);
        if (cut < kMagic) {
            EXPECT_FALSE(played.opened) << what;
        }
        ExpectOwnSamples(played, what);
    }
}

TEST_F(DamagedRecording, FlippedBitsStayInsideTheirBlock) {
    const LONGLONG ciphertext = static_cast<LONGLONG>(recording_->stored.size()) - kMagic;
    // 300 positions spread over the whole ciphertext, a different bit at each.
    constexpr LONGLONG kFlips = 300;
    for (LONGLONG n = 0; n < kFlips; ++n) {
        const LONGLONG at = n * ciphertext / kFlips + n % 7;
        Bytes stored = recording_->stored;
        stored[static_cast<size_t>(kMagic + at)] ^= static_cast<BYTE>(1 << (n % 8));
        const std::string what = "bit " + std::to_string(n % 8) + " of byte " + std::to_string(at);
        const Played played = Check(stored, what);
        // ECB: the flip garbles its own 16-byte block of the image and nothing else. Damage
        // to headers and tables may refuse the file, drop tracks or misplace samples;
        // damage to media data garbles only the samples it falls in.
        const LONGLONG from = at / kBlock * kBlock;
        if (from >= recording_->mediaDataFrom && from + kBlock <= recording_->mediaDataTo) {
            EXPECT_EQ(played.tracks.size(), original_->tracks.size()) << what;
            ExpectOwnSamples(played, what, from, from + kBlock);
        }
    }
}

}  // namespace
