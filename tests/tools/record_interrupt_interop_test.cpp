// `talvern record` cut short: by SIGINT, SIGTERM or SIGHUP at random moments, by an input
// file that ends early, by inputs that give nothing to record. Whatever happens, every
// sample stored is a whole packet of the input (ffprobe's packet hashes), the file plays,
// and the exit status and the files left say what happened.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "support/tool_folder.h"

namespace {

constexpr char kRecord[] = "record -o rec.qvlt --password-file pw.txt ";

class RecordInterrupted : public ToolFolder {
  protected:
    void SetUp() override {
        if (!HaveProgram("ffmpeg") || !HaveProgram("ffprobe"))
            GTEST_SKIP() << "ffmpeg is not installed";
        WriteWholeFile(dir_.File("pw.txt"), {'s', 'e', 'c', 'r', 'e', 't', '\n'});
        seed_ = std::random_device{}();
        random_.seed(seed_);
    }

    // The recording holds, per stream, the first packets of the input, each byte for byte,
    // and plays to its end. Returns how many packets it holds.
    size_t ExpectWholePrefixThatPlays(const PacketHashes& input) {
        const Outcome decrypted = Talvern("decrypt --password-file pw.txt rec.qvlt rec.mp4");
        EXPECT_EQ(decrypted.status, 0) << decrypted.err;
        const PacketHashes stored = Hashes("rec.mp4");
        size_t total = 0;
        for (const auto& [kind, packets] : stored) {
            const std::vector<std::string>& from = input.at(kind);
            EXPECT_LE(packets.size(), from.size()) << kind;
            for (size_t i = 0; i < packets.size() && i < from.size(); ++i)
                EXPECT_EQ(packets[i], from[i]) << kind << " packet " << i;
            total += packets.size();
        }
        const Outcome decoded = Shell("ffmpeg -v error -i rec.mp4 -f null -");
        EXPECT_EQ(decoded.status, 0);
        EXPECT_EQ(decoded.err, "");
        const Outcome played = Talvern("play rec.qvlt --password-file pw.txt");
        EXPECT_EQ(played.status, 0) << played.err;
        std::filesystem::remove(dir_.File("rec.mp4"));
        return total;
    }

    // Waits until the recording runs (its file has begun) and has taken everything fed
    // into the pipe; false when that does not happen within half a minute.
    bool RecordingHasRead(int feed) {
        for (int i = 0; i < 3000; ++i) {
            int unread = 0;
            bool begun = false;
            for (const auto& entry : std::filesystem::directory_iterator(dir_.Path())) {
                const std::string name = entry.path().filename().string();
                begun = begun || (name.rfind(".rec.qvlt.tmp-", 0) == 0 && entry.file_size() > 0);
            }
            if (begun && ioctl(feed, FIONREAD, &unread) == 0 && unread == 0) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return false;
    }

    int Random(int from, int to) { return std::uniform_int_distribution<int>(from, to)(random_); }

    unsigned seed_ = 0;
    std::mt19937 random_;
};

constexpr int kSignals[] = {SIGINT, SIGTERM, SIGHUP};

const char kTwoStreams[] =
    "-f lavfi -i testsrc=size=320x240:rate=25:duration=30 -f lavfi -i "
    "sine=frequency=440:sample_rate=48000:duration=30 -c:v libx264 -preset ultrafast -bf 2 "
    "-c:a aac ";

}  // namespace

// A file input signalled anywhere between the start of the program and the end of an
// uninterrupted recording: a signal that lands before the recording starts ends the
// program and leaves nothing; one while it records finishes a file of whole packets.
TEST_F(RecordInterrupted, SignalAtARandomMomentOfAFileInputKeepsWholePackets) {
    SCOPED_TRACE("seed " + std::to_string(seed_));
    ASSERT_NO_FATAL_FAILURE(Make(std::string(kTwoStreams) + "in.mp4"));
    const PacketHashes input = Hashes("in.mp4");
    const auto began = std::chrono::steady_clock::now();
    ASSERT_EQ(Talvern(std::string(kRecord) + "in.mp4").status, 0);
    const int whole = static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                           std::chrono::steady_clock::now() - began)
                                           .count());
    std::filesystem::remove(dir_.File("rec.qvlt"));
    const std::vector<std::string> before = Files();

    for (int signal : kSignals) {
        const int after = Random(0, whole);
        SCOPED_TRACE("signal " + std::to_string(signal) + " after " + std::to_string(after) +
                     " ms of " + std::to_string(whole));
        const pid_t pid = Start(std::string(kRecord) + "in.mp4", nullptr);
        std::this_thread::sleep_for(std::chrono::milliseconds(after));
        kill(pid, signal);
        const int status = WaitFor(pid);
        const std::string err = Text("record-stderr.txt");
        std::filesystem::remove(dir_.File("record-stderr.txt"));
        std::filesystem::remove(dir_.File("record-stdout.txt"));
        // Whatever the moment, a file left is whole and plays, and none replaces another.
        const bool kept = std::filesystem::exists(dir_.File("rec.qvlt"));
        if (kept) {
            ExpectWholePrefixThatPlays(input);
            std::filesystem::remove(dir_.File("rec.qvlt"));
        }
        EXPECT_EQ(Files(), before);
        if (status == 0) {
            EXPECT_TRUE(kept) << err;  // finished cleanly
        } else if (status == 1) {
            // Interrupted before the first sample arrived.
            EXPECT_NE(err.find("nothing was recorded"), std::string::npos) << err;
            EXPECT_FALSE(kept);
        } else {
            // Ended by the signal before the recording began, or after its file was in place.
            EXPECT_EQ(status, -1) << err;
        }
    }
}

// A live input cut at a random byte, mid-packet: the signal ends the read that waits for
// the rest of that packet, and the part of it that arrived is not stored.
TEST_F(RecordInterrupted, SignalWhileAPipeStopsMidPacketKeepsWholePackets) {
    SCOPED_TRACE("seed " + std::to_string(seed_));
    // MPEG-4 Part 2 is stored as it comes (H.264 from a byte stream would be reframed).
    ASSERT_NO_FATAL_FAILURE(Make(
        "-f lavfi -i testsrc=size=320x240:rate=25:duration=8 -f lavfi -i "
        "sine=frequency=440:sample_rate=48000:duration=8 -c:v mpeg4 -c:a aac -f nut live.nut"));
    const PacketHashes input = Hashes("live.nut");
    const std::vector<BYTE> stream = ReadWholeFile(dir_.File("live.nut"));

    for (int signal : kSignals) {
        const size_t fed = stream.size() * static_cast<size_t>(Random(20, 90)) / 100;
        SCOPED_TRACE("signal " + std::to_string(signal) + " after " + std::to_string(fed) +
                     " bytes of " + std::to_string(stream.size()));
        int feed = -1;
        const pid_t pid = Start(std::string(kRecord) + "-", &feed);
        ASSERT_NO_FATAL_FAILURE(Feed(feed, stream, 0, fed));
        ASSERT_TRUE(RecordingHasRead(feed)) << Text("record-stderr.txt");
        kill(pid, signal);
        const int status = WaitFor(pid);
        close(feed);
        ASSERT_EQ(status, 0) << Text("record-stderr.txt");
        EXPECT_GT(ExpectWholePrefixThatPlays(input), 10u);
        std::filesystem::remove(dir_.File("rec.qvlt"));
    }
}

// Recordings that fail: the command, its exit status, what it says, and what is left.
TEST_F(RecordInterrupted, FailedRecordingsSayWhyAndNeverReplaceAFile) {
    ASSERT_NO_FATAL_FAILURE(Make(std::string(kTwoStreams) + "-movflags +faststart in.mp4"));
    ASSERT_NO_FATAL_FAILURE(Make("-i in.mp4 -c copy -t 10 indexlast.mp4"));
    ASSERT_NO_FATAL_FAILURE(Make("-f lavfi -i sine=duration=1 -c:a libopus opus.mkv"));
    const std::vector<BYTE> whole = ReadWholeFile(dir_.File("in.mp4"));
    WriteWholeFile(dir_.File("cut.mp4"), {whole.begin(), whole.begin() + whole.size() * 2 / 3});
    const std::vector<BYTE> kept = {'k', 'e', 'p', 't'};
    std::filesystem::create_directory(dir_.File("folder"));

    struct Case {
        const char* command;
        int status;
        const char* message;
        bool recordingLeft;  // rec.qvlt replaced by a new recording
    };
    const Case cases[] = {
        // An MP4 whose index is at its end cannot be read from a pipe.
        {"cat indexlast.mp4 | talvern record -y -o rec.qvlt --password-file pw.txt -", 1,
         "nothing was recorded", false},
        {"talvern record -y -o rec.qvlt --password-file pw.txt opus.mkv", 1,
         "no stream of the input can be recorded", false},
        // Everything whole before the cut is kept, but the command fails.
        {"talvern record -y -o rec.qvlt --password-file pw.txt cut.mp4", 1, "the input ends early",
         true},
        {"talvern record -o folder --password-file pw.txt in.mp4", 1, "folder", false},
        {"talvern record -o missing/rec.qvlt --password-file pw.txt in.mp4", 1, "missing", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.command);
        WriteWholeFile(dir_.File("rec.qvlt"), kept);
        const std::vector<std::string> before = Files();
        std::string command = c.command;
        command.replace(command.find("talvern"), 7, Quoted(TALVERN_TOOL_PATH));
        const Outcome o = Shell(command);
        EXPECT_EQ(o.status, c.status) << o.err;
        EXPECT_NE(o.err.find(c.message), std::string::npos) << o.err;
        EXPECT_EQ(Files(), before);  // no temporary file stays either
        if (c.recordingLeft) {
            ExpectWholePrefixThatPlays(Hashes("in.mp4"));
        } else {
            EXPECT_EQ(ReadWholeFile(dir_.File("rec.qvlt")), kept);
        }
    }
}

// Streams that cannot be recorded are named with the reason on stderr and in the
// summary, subtitles too; the rest is recorded.
TEST_F(RecordInterrupted, EveryStreamLeftOutIsNamedWithItsReason) {
    WriteWholeFile(dir_.File("subs.srt"),
                   std::vector<BYTE>{'1', '\n', '0', '0', ':', '0', '0', ':',  '0', '0', ',', '0',
                                     '0', '0',  ' ', '-', '-', '>', ' ', '0',  '0', ':', '0', '0',
                                     ':', '0',  '1', ',', '0', '0', '0', '\n', 'h', 'i', '\n'});
    ASSERT_NO_FATAL_FAILURE(
        Make("-f lavfi -i testsrc=size=160x120:rate=25:duration=1 -f lavfi -i "
             "sine=duration=1 -i subs.srt -map 0 -map 1 -map 2 -c:v libx264 -c:a libopus "
             "-c:s srt mixed.mkv"));
    std::string out;
    const Outcome o = Talvern(std::string(kRecord) + "mixed.mkv", &out);
    ASSERT_EQ(o.status, 0) << o.err;
    for (const char* named : {"#1 (opus)", "#2 (subrip)", "subtitles are not recorded"}) {
        EXPECT_NE(o.err.find(named), std::string::npos) << named << " in " << o.err;
        EXPECT_NE(out.find(named), std::string::npos) << named << " in " << out;
    }
    EXPECT_NE(out.find("Left out:"), std::string::npos) << out;
}
