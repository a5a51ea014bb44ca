// talvern info on encrypted images built field by field: what it prints, and how it fails.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>

#include "support/encrypted_image.h"
#include "support/hevc_fixture.h"
#include "support/movie_image.h"
#include "support/temp_dir.h"

#ifndef TALVERN_TOOL_PATH
#error "the tests of the tool need TALVERN_TOOL_PATH"
#endif

namespace {

using namespace movie_image;

// Each test builds a small movie image field by field, encrypts it into a scratch folder, runs the
// real program on it through the shell and compares exit status, stdout and stderr with exact
// text. TwoTracks supplies the usable two-track movie, and a test alters the copy it gets before
// Store writes it. Store has to come before Info, which reads the same default file name and
// supplies the password "secret". The expected strings fix field order and spacing, so a change to
// the program's output has to be matched here.
struct Outcome {
    int status;
    std::string out;
    std::string err;
};

class InfoCommand : public ::testing::Test {
  protected:
    // talvern info with the password "secret" in TALVERN_PW, on file `name` of the folder.
    Outcome Info(const std::string& options, const std::string& name = "movie.qvlt") {
        // Options and name go in unquoted, so the shell splits "--json --samples" into two
        // arguments and an empty name leaves no argument at all. setsid starts the program in a
        // session without a controlling terminal, and -w makes it wait and pass on the exit
        // status.
        const std::string command = "cd '" + dir_.Path().string() +
                                    "' && TALVERN_PW=secret setsid -w '" + TALVERN_TOOL_PATH +
                                    "' info --password-env TALVERN_PW " + options + " " + name +
                                    " >out.txt 2>err.txt";
        const int raw = std::system(command.c_str());
        // std::system returns a wait status, not an exit code. The -1 for a shell that did not
        // exit normally matches no expected status, so such a run fails its test.
        return {WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, Text("out.txt"), Text("err.txt")};
    }
    std::string Text(const std::string& name) {
        const std::vector<BYTE> bytes = ReadWholeFile(dir_.File(name));
        return {bytes.begin(), bytes.end()};
    }
    // Replaces movie.qvlt on each call, so a test can store several images in turn. A password
    // other than the default makes an image that Info cannot open.
    void Store(const Movie& movie, const std::u16string& password = u"secret") {
        WriteWholeFile(dir_.File("movie.qvlt"), StoreImage(password, Build(movie)));
    }

    TempDir dir_;
};

// One second of movie with an H.264 and an AAC track, both accepted by the program. The rates,
// offsets and names expected in the tests follow from the values set here.
Movie TwoTracks() {
    Movie m;
    m.mediaData.resize(400, 0x11);
    Track video;
    video.entry =
        VisualEntry("avc1", 320, 240, 24, AvcC(AvcRecord(3, {0x67, 0x64, 0, 0x1F}, {0x68})));
    // Sync sample numbers count from 1, so the first and third samples are key frames and the
    // second is not.
    video.stss = std::vector<DWORD>{1, 3};
    // A media time of 0xFFFFFFFF marks an empty edit: 500 ms of nothing before the media starts,
    // which gives the start offset 5000000 in units of 100 ns.
    video.edits = {{500, 0xFFFFFFFF}, {1000, 0}};
    Track audio;
    audio.mediaTimescale = 44100;
    // Three samples of 1024 ticks at 44100 Hz last about 69.7 ms. With 60 bytes in them, 480 bits
    // over that time give the expected rate of 6890.
    audio.stts = {{3, 1024}};
    audio.entry = SoundEntry("mp4a", 2, 16, 44100, Esds(0x40, std::vector<BYTE>{0x12, 0x10}));
    m.tracks = {video, audio};
    return m;
}

TEST_F(InfoCommand, JsonDescribesEveryAcceptedTrack) {
    Store(TwoTracks());
    Outcome o = Info("--json");
    ASSERT_EQ(o.status, 0) << o.err;
    // The rates are bits over each one's own duration. The file has 1364 × 8 = 10912 bits in one
    // second; the video has 480 bits in 0.1 second, hence 4800. The fraction is dropped.
    EXPECT_EQ(
        o.out,
        "{\"duration_100ns\": 10000000, \"duration\": \"00:00:01.000\", \"size\": 1364, "
        "\"bit_rate\": 10912, \"tracks\": ["
        "{\"name\": \"Video 1\", \"index\": 0, \"type\": \"video\", \"format\": \"avc1\", "
        "\"timescale\": 90000, "
        "\"sample_count\": 3, \"start_offset_100ns\": 5000000, \"width\": 320, \"height\": 240, "
        "\"media_types\": [{\"subtype\": \"AVC1\", \"format_type\": \"MPEG2Video\"}, "
        "{\"subtype\": \"H264\", \"format_type\": \"VideoInfo2\"}], "
        "\"codec\": \"H.264\", \"profile\": \"High\", \"level\": \"3.1\", \"frame_rate\": 30, "
        "\"bit_rate\": 4800, \"language\": \"und\"}, "
        "{\"name\": \"Audio 2\", \"index\": 1, \"type\": \"audio\", \"format\": \"mp4a\", "
        "\"timescale\": 44100, "
        "\"sample_count\": 3, \"start_offset_100ns\": 0, \"channels\": 2, \"sample_rate\": 44100, "
        "\"media_types\": [{\"subtype\": \"0x00FF\", \"format_type\": \"WaveFormatEx\"}], "
        "\"codec\": \"AAC\", \"profile\": \"LC\", \"bit_rate\": 6890, \"language\": \"und\"}], "
        "\"left_out\": []}\n");

    // For people: the time, the codec in words with profile and level, rate, language.
    Outcome text = Info("");
    ASSERT_EQ(text.status, 0) << text.err;
    // Compares only the part before the first blank line, keeping the newline that ends the last
    // track line. Without a blank line, npos + 1 wraps to 0, the text compared is empty and the
    // check fails. Rates are cut to whole kb/s here, so 4800 shows as 4.
    EXPECT_EQ(text.out.substr(0, text.out.find("\n\n") + 1),
              "movie.qvlt: Talvern encrypted recording, 1364 bytes, 00:00:01.000, 10 kb/s\n"
              "  Video 1: H.264 High, level 3.1, 320x240, 30 fps, 4 kb/s, language und\n"
              "  Audio 2: AAC LC, 44100 Hz, stereo, 6 kb/s, language und\n");
}

TEST_F(InfoCommand, HevcNamedWithProfileTierAndLevel) {
    struct Case {
        BYTE profileByte;  // profile space, tier, profile_idc
        BYTE levelIdc;
        const char* named;
    };
    // The level byte is thirty times the level: 93 is 3.1 and 153 is 5.1. In 0x21 the bit 0x20
    // selects the High tier and the low bits give profile 1; 0x02 has that bit clear, and no tier
    // is named.
    for (const Case& c : {Case{0x02, 93, "HEVC Main 10, level 3.1, 320x240"},
                          Case{0x21, 153, "HEVC Main, level 5.1 High tier, 320x240"}}) {
        std::vector<BYTE> record = hevc_fixture::HvcC(true, false);
        record[1] = c.profileByte;
        record[12] = c.levelIdc;
        Movie m = TwoTracks();
        m.tracks.resize(1);
        // The outer lambda copies the patched record, so it does not depend on the loop's variable
        // when it runs. The inner one only borrows from it.
        m.tracks[0].entry = VisualEntry("hvc1", 320, 240, 24, [=](BoxBuilder& b) {
            b.Box("hvcC", [&](BoxBuilder& b) { b.Bytes(record); });
        });
        Store(m);
        Outcome o = Info("");
        ASSERT_EQ(o.status, 0) << o.err;
        EXPECT_NE(o.out.find(std::string("  Video 1: ") + c.named), std::string::npos) << o.out;
    }
}

TEST_F(InfoCommand, SamplesListOffsetsSizesTimesAndKeyFrames) {
    Movie m = TwoTracks();
    m.tracks.resize(1);
    Store(m);
    Outcome o = Info("--json --samples");
    ASSERT_EQ(o.status, 0) << o.err;
    // Sizes 10, 20, 30 in one chunk at the start of mdat; 3000 ticks of 90 kHz each.
    EXPECT_NE(
        o.out.find(
            "\"samples\": ["
            "{\"offset\": 32, \"size\": 10, \"time_100ns\": 5000000, \"duration_100ns\": 333333, "
            "\"sync\": true}, "
            "{\"offset\": 42, \"size\": 20, \"time_100ns\": 5333333, \"duration_100ns\": 333333, "
            "\"sync\": false}, "
            "{\"offset\": 62, \"size\": 30, \"time_100ns\": 5666666, \"duration_100ns\": 333334, "
            "\"sync\": true}]"),
        std::string::npos)
        << o.out;
    Outcome text = Info("--samples");
    ASSERT_EQ(text.status, 0) << text.err;
    EXPECT_NE(text.out.find("    42 20 5333333 333333 false\n"), std::string::npos) << text.out;
}

TEST_F(InfoCommand, NamesWhyEachTrackIsLeftOut) {
    Movie m = TwoTracks();
    // Spoils the video track alone. The audio track is still usable, so the command succeeds and
    // reports the other as left out.
    m.tracks[0].stszVersion = 1;
    Store(m);
    Outcome text = Info("");
    ASSERT_EQ(text.status, 0) << text.err;
    EXPECT_NE(text.out.find("  track 1 left out: stsz version 1 is not defined\n"),
              std::string::npos)
        << text.out;
    EXPECT_EQ(text.out.find("Video 1"), std::string::npos) << text.out;
    Outcome json = Info("--json");
    ASSERT_EQ(json.status, 0) << json.err;
    // JSON counts tracks from 0 where the text counts from 1. The closing brackets in the expected
    // string also prove that this is the sole entry and that the list ends the object.
    EXPECT_NE(json.out.find("\"left_out\": [{\"index\": 0, \"reason\": \"stsz version 1 is not "
                            "defined\"}]}\n"),
              std::string::npos)
        << json.out;
}

TEST_F(InfoCommand, WrongPasswordOrNoUsableTrackFailsWithAMessage) {
    Store(TwoTracks(), u"other");
    Outcome wrong = Info("");
    EXPECT_EQ(wrong.status, 1);
    EXPECT_TRUE(wrong.out.empty());
    EXPECT_NE(wrong.err.find("talvern info:"), std::string::npos) << wrong.err;

    Movie none = TwoTracks();
    // With no track left to describe, the command fails even though the password is right, and the
    // message has to give the reason for each track.
    for (Track& t : none.tracks) t.enabled = false;
    Store(none);
    Outcome empty = Info("--json");
    EXPECT_EQ(empty.status, 1);
    EXPECT_EQ(empty.err,
              "talvern info: movie.qvlt: damaged Talvern file: the image decrypts, but track 1 is "
              "left out: tkhd marks the track disabled; track 2 is left out: tkhd marks the "
              "track disabled\n");

    WriteWholeFile(dir_.File("plain.mp4"), Build(TwoTracks()));
    // Input that cannot be used, whether unencrypted or absent, gives status 1; a command line
    // without a file gives 2.
    EXPECT_EQ(Info("", "plain.mp4").status, 1);
    EXPECT_EQ(Info("", "missing.qvlt").status, 1);
    EXPECT_EQ(Info("", "").status, 2) << "no file";
}

}  // namespace
