// A recording whose file refuses one write, whichever, never ends in success.
#include <gtest/gtest.h>

#include "mp4writer/movie_writer.h"
#include "support/recording.h"
#include "support/test_samples.h"
#include "typehandlers/handler_fixtures.h"

using namespace Muxer;
using namespace fixtures;

namespace {

constexpr REFERENCE_TIME kFrame = 333333;
constexpr REFERENCE_TIME kAacFrame = 213333;  // 1024 samples at 48 kHz
constexpr REFERENCE_TIME kPcmPiece = 200000;  // 20 ms

struct Outcome {
    HRESULT firstAdd = S_OK;  // the first failure AddSample reported, if any
    HRESULT finished = S_OK;  // what the stop returned
    int writes = 0;           // every write the image took
};

// H.264 with its avcC, AAC with its esds and raw PCM indexed per block, each in a few
// chunks, with checkpoints between them: boxes nested three deep inside stsd, sample data
// through three handlers, root-level checkpoint boxes, and moov.
Outcome RecordFailingWrite(int failingWrite) {
    Recording rec;
    rec.root.FailWrite(failingWrite, STG_E_MEDIUMFULL);
    CheckpointPolicy policy;
    policy.interval = 2500000;
    rec.movie.UseCheckpoints(policy, nullptr);
    const Bytes sps = {0x00, 0x08, 0x67, 0x64, 0x40, 0x28, 0xAC, 0xD9, 0x40, 0x78};
    const Bytes pps = {0x00, 0x04, 0x68, 0xEB, 0xE3, 0xCB};
    const GUID avc1 = FourccSubtype(MAKEFOURCC('A', 'V', 'C', '1'));
    TrackWriter* video = rec.movie.AddTrack(Mpeg2VideoType(avc1, 100, 40, 4, sps + pps, 320, 240));
    TrackWriter* aac = rec.movie.AddTrack(WaveType(0xFF, 2, 48000, 16, {0x11, 0x90}));
    TrackWriter* pcm = rec.movie.AddTrack(WaveType(WAVE_FORMAT_PCM, 2, 44100, 16));
    EXPECT_TRUE(video != nullptr && aac != nullptr && pcm != nullptr);
    Outcome out;
    auto add = [&](TrackWriter* track, LONG bytes, REFERENCE_TIME start, REFERENCE_TIME span,
                   bool sync) {
        SamplePtr sample = MakeSample(bytes, start, start + span, sync);
        const HRESULT hr = track->AddSample(sample.get());
        if (FAILED(hr) && SUCCEEDED(out.firstAdd)) out.firstAdd = hr;
    };
    for (int i = 0; i < 20; ++i) {
        add(video, 60000, i * kFrame, kFrame, i % 10 == 0);
        for (int k = 0; k < 2; ++k) add(aac, 300, (2 * i + k) * kAacFrame, kAacFrame, true);
        for (int k = 0; k < 2; ++k) {
            const int piece = 2 * i + k;
            add(pcm, 3528, piece * kPcmPiece, kPcmPiece, true);
        }
    }
    video->EndOfStream();
    aac->EndOfStream();
    pcm->EndOfStream();
    out.finished = rec.Finish();
    out.writes = rec.root.writes;
    return out;
}

}  // namespace

TEST(WriteFailure, EveryWriteOfARecordingThatFailsMakesTheStopFail) {
    const Outcome clean = RecordFailingWrite(0);
    ASSERT_EQ(clean.finished, S_OK);
    ASSERT_GT(clean.writes, 100);
    for (int n = 1; n <= clean.writes; ++n) {
        const Outcome failed = RecordFailingWrite(n);
        EXPECT_EQ(failed.finished, STG_E_MEDIUMFULL) << "write " << n << " of " << clean.writes;
        EXPECT_TRUE(failed.firstAdd == S_OK || failed.firstAdd == STG_E_MEDIUMFULL) << n;
    }
}
