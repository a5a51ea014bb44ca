// Recordings killed with SIGKILL at random points, from a file and from a live pipe, and
// rebuilt with `talvern repair`: every repaired file plays, and ffmpeg decodes it to the
// input's first pictures and sound, as many as the repaired file indexes. What a kill cost
// is the media the muxer had received (the recorder's delivery trace) that repair did not
// recover.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/fiemap.h>
#include <linux/fs.h>
#include <signal.h>
#include <spawn.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <random>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "mux/muxer_checkpoints.h"
#include "support/tool_folder.h"
#include "tools/password_source.h"
#include "tools/recording_recovery.h"

namespace {

constexpr int kKillsPerInput = 25;
constexpr double kInterval = 1.0;          // the default checkpoint interval, in seconds
constexpr int kParallel = 8;               // decoding jobs at once
constexpr size_t kPacketBytes = 1024 * 2;  // decoded AAC packet of the mono input
// About 5 s of the input's media: well past the first checkpoint, which follows the first
// second or two.
constexpr off_t kSurelyCheckpointed = 700 * 1024;

struct Killed {
    std::string dir;
    bool live = false;
    int exitStatus = 0;     // of the recorder: -1 when the kill ended it
    std::string leftover;   // the temporary file it left, empty when it finished first
    off_t killedAt = 0;     // the size of that file at the kill
    bool finished = false;  // killed after moov, before the rename: nothing to repair
    // Media time that the muxer had received and repair did not recover, per stream kind
    // (video, audio); negative when the kill left nothing to repair.
    double lost[2] = {-1, -1};
};

class CrashRecovery : public ToolFolder {
  protected:
    void SetUp() override {
        if (!HaveProgram("ffmpeg") || !HaveProgram("ffprobe"))
            GTEST_SKIP() << "ffmpeg is not installed";
        WriteWholeFile(dir_.File("pw.txt"), {'s', 'e', 'c', 'r', 'e', 't', '\n'});
        // Registered once, so that the recorders started at once do not all register.
        ASSERT_EQ(Talvern("register").status, 0);
        // 20 s of H.264 with B-frames, cut mid-GOP, and AAC, as a live source sends it.
        Make(
            "-f lavfi -i testsrc2=size=320x240:rate=25 -f lavfi -i "
            "sine=frequency=440:sample_rate=48000 "
            "-t 20 -c:v libx264 -preset veryfast -bf 2 -g 48 -b:v 1M -c:a aac -b:a 128k -f mpegts "
            "in.ts");
        reference_ = FrameHashes("in.ts");
        referenceSound_ = Pcm("in.ts");
        ASSERT_GT(reference_.size(), 400u);
        ASSERT_GT(referenceSound_.size(), 0u);
    }

    // A command's standard output, run in the folder; safe on several threads at once.
    bool Run(const std::string& command, std::string* out) {
        const bool ok = RunCapture(
            "cd " + Quoted(dir_.Path().string()) + " && " + command + " 2>/dev/null", out);
        EXPECT_TRUE(ok) << command;
        return ok;
    }
    bool RunTalvern(const std::string& args, std::string* out) {
        return RunCapture("cd " + Quoted(dir_.Path().string()) + " && " +
                              Quoted(TALVERN_TOOL_PATH) + " " + args + " 2>&1",
                          out);
    }

    std::vector<std::string> FrameHashes(const std::string& file) {
        std::string out;
        Run("ffmpeg -hide_banner -loglevel error -i " + file + " -map 0:v:0 -f framemd5 -", &out);
        std::vector<std::string> hashes;
        for (const std::string& line : Lines(out)) {
            if (!line.empty() && line[0] != '#') hashes.push_back(line.substr(line.rfind(',') + 1));
        }
        return hashes;
    }
    std::string Pcm(const std::string& file) {
        std::string out;
        Run("ffmpeg -hide_banner -loglevel error -i " + file + " -map 0:a:0 -f s16le -", &out);
        return out;
    }
    // Packets per stream kind that ffprobe counts in a file.
    std::pair<size_t, size_t> PacketCounts(const std::string& file) {
        std::string out;
        Run("ffprobe -v error -show_entries packet=codec_type -of csv=p=0 " + file, &out);
        size_t video = 0;
        size_t audio = 0;
        for (const std::string& line : Lines(out)) {
            video += line == "video" ? 1 : 0;
            audio += line == "audio" ? 1 : 0;
        }
        return {video, audio};
    }

    pid_t Spawn(const std::string& command, int in, int out) {
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        if (in >= 0) posix_spawn_file_actions_adddup2(&actions, in, 0);
        if (out >= 0) posix_spawn_file_actions_adddup2(&actions, out, 1);
        const std::string full = "cd " + Quoted(dir_.Path().string()) + " && exec " + command;
        const char* argv[] = {"/bin/sh", "-c", full.c_str(), nullptr};
        pid_t pid = -1;
        EXPECT_EQ(
            posix_spawn(&pid, "/bin/sh", &actions, nullptr, const_cast<char**>(argv), environ), 0);
        posix_spawn_file_actions_destroy(&actions);
        return pid;
    }

    // The recorder notes every sample its muxer accepted in DIR/received.txt.
    std::string Record(const std::string& dir, const std::string& input,
                       const std::string& options = "") {
        return "env TALVERN_DELIVERY_TRACE=" + dir + "/received.txt " + Quoted(TALVERN_TOOL_PATH) +
               " record --password-file pw.txt " + options + " -o " + dir + "/rec.qvlt " + input +
               " 2>" + dir + "/record-stderr.txt";
    }

    // Per stream kind (video, audio), the samples the muxer had accepted, in their order.
    struct Received {
        std::vector<std::pair<long long, long long>> samples[2];
    };
    Received ReadReceived(const std::string& dir) {
        Received r;
        std::ifstream in(dir_.File(dir + "/received.txt"));
        std::string kind;
        long long start = 0;
        long long stop = 0;
        while (in >> kind >> start >> stop) {
            if (kind == "video" || kind == "audio")
                r.samples[kind == "video" ? 0 : 1].push_back({start, stop});
        }
        return r;
    }

    // The media time of one stream that the muxer had received and repair did not recover:
    // from the first sample left out to the latest stop received.
    static double LostSeconds(const std::vector<std::pair<long long, long long>>& received,
                              size_t recovered) {
        if (recovered >= received.size()) return 0;
        long long first = received[recovered].first;
        long long latest = 0;
        for (size_t i = 0; i < received.size(); ++i) {
            latest = std::max(latest, received[i].second);
            if (i >= recovered) first = std::min(first, received[i].first);
        }
        return static_cast<double>(latest - first) / 1e7;
    }

    std::string Leftover(const std::string& dir) {
        for (const auto& entry : std::filesystem::directory_iterator(dir_.File(dir))) {
            const std::string name = entry.path().filename().string();
            if (name.rfind(".rec.qvlt.tmp-", 0) == 0) return dir + "/" + name;
        }
        return "";
    }

    // Kills the recorder once its file holds `bytes` bytes (or it ended first).
    // `stopped`, when given, runs while the recorder is stopped (SIGSTOP) just before the
    // kill, with its file still open as at a power loss.
    // With `after`, the kill comes that long after the start instead, whatever the size: the
    // file grows in bursts at checkpoints, and a kill at a size would meet them only then.
    void KillAtSize(Killed& k, pid_t recorder, off_t bytes,
                    const std::function<void(const std::string& leftover)>& stopped = {},
                    std::chrono::milliseconds after = {}) {
        const auto deadline = std::chrono::steady_clock::now() + after;
        // Test-only polling: the kill point is a file size, whatever the machine's speed.
        for (;;) {
            int raw = 0;
            if (waitpid(recorder, &raw, WNOHANG) == recorder) {
                k.exitStatus = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
                return;
            }
            const std::string leftover = Leftover(k.dir);
            struct stat info {};
            const bool grown = !leftover.empty() && stat(dir_.File(leftover).c_str(), &info) == 0;
            if (after.count() > 0 ? std::chrono::steady_clock::now() >= deadline
                                  : grown && info.st_size >= bytes) {
                k.killedAt = grown ? info.st_size : 0;
                break;
            }
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
        if (stopped) {
            kill(recorder, SIGSTOP);
            // Stopped once its status says so, not when the signal was sent.
            int raw = 0;
            EXPECT_EQ(waitpid(recorder, &raw, WUNTRACED), recorder);
            stopped(Leftover(k.dir));
        }
        kill(recorder, SIGKILL);
        k.exitStatus = WaitFor(recorder);
        k.leftover = Leftover(k.dir);
    }

    // Records the file input as fast as it goes.
    Killed KillFileRecording(const std::string& dir, off_t bytes) {
        Killed k{dir, false, 0, "", 0, false, {-1, -1}};
        KillAtSize(k, Spawn(Record(dir, "in.ts"), -1, -1), bytes);
        return k;
    }

    // Feeds the input at its own pace through a pipe, as a live source does.
    Killed KillLiveRecording(const std::string& dir, off_t bytes, const std::string& options = "",
                             const std::function<void(const std::string& leftover)>& stopped = {},
                             std::chrono::milliseconds after = {}) {
        Killed k{dir, true, 0, "", 0, false, {-1, -1}};
        int fds[2] = {-1, -1};
        EXPECT_EQ(pipe(fds), 0);
        const pid_t recorder = Spawn(Record(dir, "-", options), fds[0], -1);
        const pid_t sender =
            Spawn("ffmpeg -hide_banner -loglevel quiet -re -i in.ts -map 0 -c copy -f mpegts -", -1,
                  fds[1]);
        close(fds[0]);
        close(fds[1]);
        KillAtSize(k, recorder, bytes, stopped, after);
        kill(sender, SIGKILL);
        WaitFor(sender);
        return k;
    }

    // Repairs one killed recording and judges it; returns the video frames it holds.
    size_t Judge(Killed& k) {
        SCOPED_TRACE(k.dir + (k.live ? " (live)" : " (file)"));
        std::string said;
        if (k.leftover.empty()) {
            // Killed before it made its file, or after the finished file was in place.
            if (std::filesystem::exists(dir_.File(k.dir + "/rec.qvlt"))) {
                EXPECT_TRUE(RunTalvern("play --password-file pw.txt " + k.dir + "/rec.qvlt", &said))
                    << said;
            }
            return 0;
        }
        EXPECT_EQ(k.exitStatus, -1);
        const std::string out = k.dir + "/repaired.qvlt";
        const auto before = std::filesystem::last_write_time(dir_.File(k.leftover));
        const auto size = std::filesystem::file_size(dir_.File(k.leftover));
        if (!RunTalvern("repair --password-file pw.txt -o " + out + " " + Quoted(k.leftover),
                        &said)) {
            // Killed before its first checkpoint, nothing to recover; or killed after moov was
            // written and before the file was renamed into place, nothing to repair.
            k.finished = said.find("is a finished recording") != std::string::npos;
            if (k.finished) {
                EXPECT_TRUE(RunTalvern("play --password-file pw.txt " + Quoted(k.leftover), &said))
                    << said;
            } else {
                EXPECT_NE(said.find("before its first checkpoint"), std::string::npos) << said;
                const Received received = ReadReceived(k.dir);
                for (int s = 0; s < 2; ++s) k.lost[s] = LostSeconds(received.samples[s], 0);
            }
            return 0;
        }
        // The damaged input stays as it was, and the repaired file plays.
        EXPECT_EQ(std::filesystem::last_write_time(dir_.File(k.leftover)), before);
        EXPECT_EQ(std::filesystem::file_size(dir_.File(k.leftover)), size);
        EXPECT_TRUE(RunTalvern("play --password-file pw.txt " + out, &said)) << said;
        EXPECT_TRUE(RunTalvern(
            "decrypt --password-file pw.txt " + out + " " + k.dir + "/repaired.mp4", &said))
            << said;
        const std::string mp4 = k.dir + "/repaired.mp4";
        const auto [videoPackets, audioPackets] = PacketCounts(mp4);
        const std::vector<std::string> frames = FrameHashes(mp4);
        const std::string sound = Pcm(mp4);
        const Received received = ReadReceived(k.dir);
        k.lost[0] = LostSeconds(received.samples[0], videoPackets);
        k.lost[1] = LostSeconds(received.samples[1], audioPackets);

        // Every indexed picture decodes; in presentation order they are the input's first
        // ones, but for at most the two B-pictures that the cut separated from the last.
        EXPECT_EQ(frames.size(), videoPackets);
        const size_t sure = frames.size() > 2 ? frames.size() - 2 : 0;
        EXPECT_TRUE(std::equal(frames.begin(), frames.begin() + sure, reference_.begin()));
        for (size_t i = sure; i < frames.size(); ++i) {
            const auto end = reference_.begin() + std::min(reference_.size(), frames.size() + 2);
            EXPECT_NE(std::find(reference_.begin() + sure, end, frames[i]), end) << "frame " << i;
        }
        // The sound is the input's first sound: 1024 16-bit mono frames per AAC packet, but
        // for the decoder's delay.
        EXPECT_GT(audioPackets, 0u);
        EXPECT_LE(sound.size(), referenceSound_.size());
        EXPECT_TRUE(sound == referenceSound_.substr(0, sound.size()));
        EXPECT_GE(sound.size() + 2 * kPacketBytes, audioPackets * kPacketBytes);
        return frames.size();
    }

    std::vector<std::string> reference_;
    std::string referenceSound_;
};

TEST_F(CrashRecovery, RecordingsKilledAtRandomPointsAreRepairedToTheirInputsFirstMedia) {
    std::mt19937 random(20261225);
    const off_t inputBytes = static_cast<off_t>(std::filesystem::file_size(dir_.File("in.ts")));
    std::vector<Killed> killed(2 * kKillsPerInput);
    std::vector<std::thread> runs;
    for (int i = 0; i < 2 * kKillsPerInput; ++i) {
        const std::string dir = "k" + std::to_string(i);
        std::filesystem::create_directory(dir_.File(dir));
        if (i < kKillsPerInput) {
            const off_t bytes = std::uniform_int_distribution<off_t>(1, inputBytes)(random);
            runs.emplace_back(
                [this, &killed, i, dir, bytes] { killed[i] = KillFileRecording(dir, bytes); });
        } else {
            // Up to 8 s into the 20-s input at its own pace, at a random moment.
            const std::chrono::milliseconds after(
                std::uniform_int_distribution<int>(200, 8000)(random));
            runs.emplace_back([this, &killed, i, dir, after] {
                killed[i] = KillLiveRecording(dir, 0, "", {}, after);
            });
        }
    }
    for (std::thread& t : runs) t.join();

    std::vector<size_t> frames(killed.size(), 0);
    std::atomic<size_t> next = 0;
    std::vector<std::thread> judges;
    for (int j = 0; j < kParallel; ++j) {
        judges.emplace_back([&] {
            for (size_t i = next++; i < killed.size(); i = next++) {
                frames[i] = Judge(killed[i]);
                // Fifty recordings at once are a lot of disk for a shared machine.
                std::filesystem::remove_all(dir_.File(killed[i].dir));
            }
        });
    }
    for (std::thread& t : judges) t.join();

    // A file that holds several seconds of media holds checkpoints: its kill must leave
    // something to repair, on either input. The figures show what a kill costs.
    size_t repaired[2] = {0, 0};
    for (size_t i = 0; i < killed.size(); ++i) {
        const Killed& k = killed[i];
        std::printf(
            "%s recording killed at %lld KB: %.2f s of pictures repaired, lost %.2f s of pictures "
            "%.2f s of sound\n",
            k.live ? "live" : "file", static_cast<long long>(k.killedAt / 1024),
            static_cast<double>(frames[i]) / 25, k.lost[0], k.lost[1]);
        repaired[k.live ? 1 : 0] += frames[i] > 0 ? 1 : 0;
        if (!k.leftover.empty() && !k.finished && k.killedAt >= kSurelyCheckpointed) {
            EXPECT_GT(frames[i], 0u) << k.dir;
        }
    }
    EXPECT_GT(repaired[0], 0u);
    EXPECT_GT(repaired[1], 0u);

    // What a kill cost, relative to the checkpoint interval: the most any stream lost. A
    // file can be recorded again, so its recording may lose several intervals; a live one
    // never more than one.
    std::vector<double> lost[2];  // file, live
    for (const Killed& k : killed) {
        if (k.lost[0] < 0) continue;
        const double bound =
            k.live ? kInterval : kInterval * IMuxerCheckpoints::kReplayableLossIntervals;
        // What the muxer had received, queued or not, on every track.
        for (int s = 0; s < 2; ++s) {
            EXPECT_LE(k.lost[s], bound) << k.dir << (s == 0 ? " pictures" : " sound");
        }
        lost[k.live ? 1 : 0].push_back(std::max(k.lost[0], k.lost[1]));
    }
    for (int live = 0; live < 2; ++live) {
        std::vector<double>& l = lost[live];
        ASSERT_FALSE(l.empty());
        std::sort(l.begin(), l.end());
        std::printf(
            "%s: %zu kills left something to repair; lost media per kill: median %.2f s "
            "(%.2f intervals), max %.2f s (%.2f intervals)\n",
            live ? "live" : "file", l.size(), l[l.size() / 2], l[l.size() / 2] / kInterval,
            l.back(), l.back() / kInterval);
    }
}

}  // namespace

namespace {

// A recording that finishes normally is an ordinary MP4 image with a few more boxes: ffmpeg,
// our reader and `talvern info` see it as they see one recorded without checkpoints.
TEST_F(CrashRecovery, FinishedRecordingReadsAsOneWithoutCheckpoints) {
    ASSERT_EQ(Talvern("record --password-file pw.txt -o with.qvlt in.ts").status, 0);
    ASSERT_EQ(Talvern("record --password-file pw.txt --checkpoint 0 -o without.qvlt in.ts").status,
              0);
    std::string with;
    std::string without;
    ASSERT_TRUE(RunTalvern("info --password-file pw.txt --json with.qvlt", &with)) << with;
    ASSERT_TRUE(RunTalvern("info --password-file pw.txt --json without.qvlt", &without));
    // The file's own size and overall rate grow by the checkpoints; every track is the same.
    const std::regex file(R"("size": [0-9]+, "bit_rate": [0-9]+, )");
    EXPECT_NE(std::regex_replace(with, file, ""), with);
    EXPECT_EQ(std::regex_replace(with, file, ""), std::regex_replace(without, file, ""));
    for (const char* name : {"with", "without"}) {
        ASSERT_TRUE(RunTalvern(
            std::string("decrypt --password-file pw.txt ") + name + ".qvlt " + name + ".mp4",
            &with));
    }
    EXPECT_EQ(FrameHashes("with.mp4"), FrameHashes("without.mp4"));
    EXPECT_EQ(FrameHashes("with.mp4"), reference_);
    EXPECT_EQ(Pcm("with.mp4"), Pcm("without.mp4"));
    EXPECT_EQ(PacketCounts("with.mp4"), PacketCounts("without.mp4"));
    EXPECT_EQ(Hashes("with.mp4"), Hashes("without.mp4"));
    // Checkpoints cost little: here (1.1 Mbit/s) about 0.2 % of the file.
    const double withBytes =
        static_cast<double>(std::filesystem::file_size(dir_.File("with.qvlt")));
    const double withoutBytes =
        static_cast<double>(std::filesystem::file_size(dir_.File("without.qvlt")));
    EXPECT_LT(withBytes / withoutBytes, 1.01);
    EXPECT_GT(withBytes, withoutBytes);
}

}  // namespace

namespace {

// The commands that meet an unfinished recording say so and name the repair command.
TEST_F(CrashRecovery, CommandsMeetingAnUnfinishedRecordingNameTheRepair) {
    std::filesystem::create_directory(dir_.File("k"));
    const Killed k = KillFileRecording("k", kSurelyCheckpointed);
    ASSERT_FALSE(k.leftover.empty());
    const std::string hint = "'talvern repair " + k.leftover + "'";
    std::string said;
    EXPECT_FALSE(RunTalvern("info --password-file pw.txt " + k.leftover, &said));
    EXPECT_NE(said.find("is an unfinished recording"), std::string::npos) << said;
    EXPECT_NE(said.find(hint), std::string::npos) << said;
    EXPECT_FALSE(RunTalvern("play --password-file pw.txt " + k.leftover, &said));
    EXPECT_NE(said.find(hint), std::string::npos) << said;
    // A new recording of the same target names the leftover, and leaves it alone.
    EXPECT_TRUE(RunTalvern("record --password-file pw.txt -y -o k/rec.qvlt --demo=1", &said))
        << said;
    EXPECT_NE(said.find(k.leftover + " is an unfinished recording of k/rec.qvlt"),
              std::string::npos)
        << said;
    EXPECT_NE(said.find(hint), std::string::npos) << said;
    EXPECT_TRUE(std::filesystem::exists(dir_.File(k.leftover)));
    // Repair does not write over the finished recording unless told.
    EXPECT_FALSE(RunTalvern("repair --password-file pw.txt -n " + k.leftover, &said));
    EXPECT_TRUE(RunTalvern("repair --password-file pw.txt -o k/again.qvlt " + k.leftover, &said))
        << said;
    EXPECT_TRUE(RunTalvern("play --password-file pw.txt k/again.qvlt", &said)) << said;
}

}  // namespace

namespace {

// Whether the bytes [0, end) of a file lie in extents that reached the disk: none delayed
// (still only in the page cache), unwritten or of an unknown place. Nothing when the file
// system maps no extents.
std::optional<bool> OnDisk(const std::string& path, off_t end) {
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    constexpr unsigned kExtents = 256;
    std::vector<char> buffer(sizeof(fiemap) + kExtents * sizeof(fiemap_extent));
    off_t covered = 0;
    std::optional<bool> result = true;
    while (covered < end && result == true) {
        std::fill(buffer.begin(), buffer.end(), 0);
        auto* map = reinterpret_cast<fiemap*>(buffer.data());
        map->fm_start = static_cast<__u64>(covered);
        map->fm_length = static_cast<__u64>(end - covered);
        map->fm_extent_count = kExtents;
        if (ioctl(fd, FS_IOC_FIEMAP, map) != 0) {
            result = std::nullopt;
            break;
        }
        if (map->fm_mapped_extents == 0) result = false;  // a hole: never written
        for (unsigned i = 0; i < map->fm_mapped_extents && result == true; ++i) {
            const fiemap_extent& e = map->fm_extents[i];
            constexpr __u32 kNotOnDisk =
                FIEMAP_EXTENT_DELALLOC | FIEMAP_EXTENT_UNKNOWN | FIEMAP_EXTENT_UNWRITTEN;
            if (static_cast<off_t>(e.fe_logical) > covered || (e.fe_flags & kNotOnDisk) != 0)
                result = false;
            covered = std::max(covered, static_cast<off_t>(e.fe_logical + e.fe_length));
        }
    }
    close(fd);
    return result;
}

// `record --sync` commits every checkpoint to the disk: a recording killed midway has every
// byte up to its last checkpoint in allocated, written extents, which the file system
// reports without privileges (a write not yet on the disk is a delayed extent). Without
// --sync those bytes are still delayed, unless the kernel wrote them back on its own (a
// busy machine past its dirty-memory threshold): a file written before both recordings,
// still delayed after them, shows that it did not, and only then is that side asserted.
TEST_F(CrashRecovery, WithSyncEveryCheckpointIsOnTheDiskWhenTheRecordingIsKilled) {
    constexpr off_t kProbeBytes = 65536;
    {
        std::ofstream probe(dir_.File("probe.bin"), std::ios::binary);
        probe << std::string(kProbeBytes, 'x');
    }
    const std::optional<bool> probed = OnDisk(dir_.File("probe.bin"), kProbeBytes);
    if (!probed || *probed) GTEST_SKIP() << "the file system shows no delayed writes";

    std::optional<SecretBytes> password = PasswordFromText("secret");
    ASSERT_TRUE(password);
    bool onDisk[2] = {false, false};  // unsynced, synced
    for (const bool sync : {true, false}) {
        SCOPED_TRACE(sync ? "--sync" : "without --sync");
        const std::string dir = sync ? "synced" : "unsynced";
        std::filesystem::create_directory(dir_.File(dir));
        // Looked at while the recorder is stopped, its file open: a kill closes the file,
        // and ext4 starts writing back a file that was truncated when it is closed.
        // About three seconds in: two checkpoints or more.
        const Killed k = KillLiveRecording(
            dir, 400 * 1024, sync ? "--sync" : "", [&](const std::string& leftover) {
                std::string message;
                const Demux::RecordingScan scan =
                    ScanRecordingFile(dir_.File(leftover), *password, &message);
                ASSERT_EQ(scan.state, Demux::RecordingScan::State::kUnfinished) << message;
                // The magic, then the image up to the end of the last checkpoint.
                const off_t kept = 4 + static_cast<off_t>(scan.keptBytes);
                const std::optional<bool> reached = OnDisk(dir_.File(leftover), kept);
                ASSERT_TRUE(reached);
                onDisk[sync ? 1 : 0] = *reached;
            });
        ASSERT_FALSE(k.leftover.empty());
    }
    EXPECT_TRUE(onDisk[1])
        << "with --sync, the image up to the last checkpoint is not all on the disk";
    if (OnDisk(dir_.File("probe.bin"), kProbeBytes) == false) {
        EXPECT_FALSE(onDisk[0]) << "without --sync, the image reached the disk all the same";
    } else {
        std::printf(
            "the system wrote files back on its own meanwhile: without --sync, the "
            "image was %s\n",
            onDisk[0] ? "on the disk too" : "still delayed");
    }
}

}  // namespace
