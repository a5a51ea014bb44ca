// The talvern command driven as a user would: exit statuses, messages, files left behind.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include "support/scoped_registry.h"

#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>

#include "support/encrypted_image.h"
#include "support/external_tools.h"
#include "support/temp_dir.h"

#if !defined(TALVERN_TOOL_PATH) || !defined(TALVERN_FILTER_MODULE_PATH)
#error "the tests of the tool need the paths of the program and its filter module"
#endif

namespace {

constexpr char kPassword[] = "correct horse \xC3\xA9";  // not ASCII: the UTF-8 side must convert

struct Outcome {
    int status;
    std::string out;
    std::string err;
};

class TalvernCommand : public ::testing::Test {
  protected:
    // Runs `talvern ARGS` in the temporary folder, with TALVERN_PW holding the password.
    Outcome Run(const std::string& args, const std::string& redirect = "",
                const std::string& program = TALVERN_TOOL_PATH) {
        // A session of its own: no controlling terminal to be asked on.
        const std::string command = "cd '" + dir_.Path().string() + "' && TALVERN_PW='" +
                                    kPassword + "' setsid -w '" + program + "' " + args +
                                    " >stdout.txt 2>stderr.txt " + redirect;
        const int raw = std::system(command.c_str());
        Outcome outcome{WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, Text("stdout.txt"),
                        Text("stderr.txt")};
        std::filesystem::remove(dir_.File("stdout.txt"));
        std::filesystem::remove(dir_.File("stderr.txt"));
        return outcome;
    }
    std::string Text(const std::string& name) {
        const std::vector<BYTE> bytes = ReadWholeFile(dir_.File(name));
        return {bytes.begin(), bytes.end()};
    }
    // Everything in the folder: the files a command left behind.
    std::vector<std::string> Files() {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(dir_.Path())) {
            names.push_back(entry.path().filename().string());
        }
        std::sort(names.begin(), names.end());
        return names;
    }

    TempDir dir_;
    const std::vector<BYTE> image_ = PatternBytes(200000, 5);
};

}  // namespace

TEST_F(TalvernCommand, HelpListsTheCommandsAndUsageErrorsExitTwo) {
    Outcome help = Run("--help");
    EXPECT_EQ(help.status, 0);
    for (const char* name : {"encrypt", "decrypt", "demo"})
        EXPECT_NE(help.out.find(name), std::string::npos);
    Outcome commandHelp = Run("decrypt --help");
    EXPECT_EQ(commandHelp.status, 0);
    EXPECT_NE(commandHelp.out.find("--password-fd"), std::string::npos);

    for (const char* args : {"", "frobnicate", "encrypt in", "encrypt --password-env TALVERN_PW a",
                             "encrypt --password-env TALVERN_PW --password-file f a b",
                             "encrypt --password-env TALVERN_PW --bogus a b",
                             "encrypt --password-fd x a b", "encrypt a b --password-env"}) {
        Outcome o = Run(args);
        EXPECT_EQ(o.status, 2) << args;
        EXPECT_FALSE(o.err.empty()) << args;
    }
}

TEST_F(TalvernCommand, RoundTripThroughEverySourceOfThePassword) {
    WriteWholeFile(dir_.File("in.mp4"), image_);
    Outcome encrypt = Run("encrypt --password-env TALVERN_PW in.mp4 stored.qvlt");
    ASSERT_EQ(encrypt.status, 0) << encrypt.err;
    const std::vector<BYTE> stored = ReadWholeFile(dir_.File("stored.qvlt"));
    EXPECT_EQ(stored, StoreImage(u"correct horse \u00E9", image_));
    EXPECT_EQ(encrypt.out.find(kPassword), std::string::npos);
    EXPECT_EQ(encrypt.err.find(kPassword), std::string::npos);

    // A password file keeps all but one trailing newline; a descriptor is read to its end.
    WriteWholeFile(dir_.File("pw.txt"), {kPassword, kPassword + sizeof kPassword - 1});
    std::vector<BYTE> withNewline(kPassword, kPassword + sizeof kPassword - 1);
    withNewline.push_back('\n');
    WriteWholeFile(dir_.File("pw-nl.txt"), withNewline);
    const struct {
        const char* args;
        const char* redirect;
    } sources[] = {
        {"--password-env TALVERN_PW", ""},
        {"--password-file pw.txt", ""},
        {"--password-file=pw-nl.txt", ""},
        {"--password-fd 3", "3<pw-nl.txt"},
    };
    for (const auto& source : sources) {
        // The image is not MP4, so the box header check is off.
        Outcome decrypt =
            Run(std::string("decrypt --any-content ") + source.args + " stored.qvlt out.mp4",
                source.redirect);
        ASSERT_EQ(decrypt.status, 0) << source.args << ": " << decrypt.err;
        EXPECT_EQ(ReadWholeFile(dir_.File("out.mp4")), image_) << source.args;
        std::filesystem::remove(dir_.File("out.mp4"));
    }
}

TEST_F(TalvernCommand, WrongPasswordAndPlainInputFailWithoutLeavingOutput) {
    std::vector<BYTE> mp4 = {0, 0, 0, 16, 'f', 't', 'y', 'p', 'i', 's', 'o', 'm', 0, 0, 2, 0};
    WriteWholeFile(dir_.File("in.mp4"), mp4);
    ASSERT_EQ(Run("encrypt --password-env TALVERN_PW in.mp4 stored.qvlt").status, 0);
    WriteWholeFile(dir_.File("other.txt"), {'o', 't', 'h', 'e', 'r'});
    const std::vector<std::string> before = Files();

    Outcome wrong = Run("decrypt --password-file other.txt stored.qvlt out.mp4");
    EXPECT_EQ(wrong.status, 1);
    EXPECT_EQ(wrong.err, "talvern decrypt: stored.qvlt: wrong password\n");
    EXPECT_EQ(std::count(wrong.err.begin(), wrong.err.end(), '\n'), 1);

    Outcome plain = Run("decrypt --password-env TALVERN_PW in.mp4 out.mp4");
    EXPECT_EQ(plain.status, 1);
    EXPECT_NE(plain.err.find("not a Talvern file"), std::string::npos) << plain.err;

    Outcome missing = Run("encrypt --password-env TALVERN_PW absent.mp4 out.mp4");
    EXPECT_EQ(missing.status, 1);
    EXPECT_NE(missing.err.find("absent.mp4"), std::string::npos);
    EXPECT_EQ(Files(), before);  // no output, no temporary file
}

TEST_F(TalvernCommand, DemoRecordsAndPlaysBackIntoItsFolder) {
    ScopedRegistry registry;
    Outcome demo = Run("demo -o made --seconds 2");
    ASSERT_EQ(demo.status, 0) << demo.err;
    EXPECT_NE(demo.out.find("emo password"), std::string::npos);
    const std::vector<BYTE> stored = ReadWholeFile(dir_.File("made") / "recording.qvlt");
    ASSERT_GE(stored.size(), 4u);
    EXPECT_EQ(std::string(stored.begin(), stored.begin() + 4), "QVLT");
    // 2 s of 320x240 I420 at 25 frames/s, and 2 s of 48 kHz 16-bit stereo behind a
    // 46-byte WAV header (its fmt chunk is the 18-byte WAVEFORMATEX).
    const std::filesystem::path play = dir_.File("made") / "play";
    EXPECT_EQ(std::filesystem::file_size(play / "audio2.wav"), 46u + 2 * 48000 * 4);
    EXPECT_GT(std::filesystem::file_size(play / "video1.y4m"), 50u * 320 * 240 * 3 / 2);
    EXPECT_GT(std::filesystem::file_size(play / "thumbnails.png"), 1000u);
    const std::vector<BYTE> trace = ReadWholeFile(play / "trace.jsonl");
    const std::string text(trace.begin(), trace.end());
    EXPECT_NE(text.find("{\"pin\": \"Video 1\", \"event\": \"end_of_stream\"}"), std::string::npos);
    EXPECT_NE(text.find("{\"pin\": \"Audio 2\", \"event\": \"end_of_stream\"}"), std::string::npos);

    // The way to watch it that the demo prints works as printed, with ffmpeg as the player.
    const size_t pipe = demo.out.find(" -o - | ffplay -");
    ASSERT_NE(pipe, std::string::npos) << demo.out;
    const size_t from = demo.out.rfind('\n', pipe) + 1;
    if (HaveProgram("ffmpeg")) {
        const std::string watch = demo.out.substr(from, pipe - from) +
                                  " -o - | ffmpeg -v error -i - -f null - && echo watched";
        std::string out;
        ASSERT_TRUE(RunCapture("cd " + Quoted(dir_.Path().string()) + " && " + watch, &out))
            << watch;
        EXPECT_NE(out.find("watched"), std::string::npos);
    }

    // And so does the way to watch it in a window: without a display, one clear line and
    // exit status 1, before any password is asked.
    const size_t window = demo.out.find(" --window\n");
    ASSERT_NE(window, std::string::npos) << demo.out;
    const size_t line = demo.out.rfind('\n', window) + 1;
    std::string out;
    EXPECT_FALSE(RunCapture("env -u DISPLAY -u WAYLAND_DISPLAY " +
                                demo.out.substr(line, window - line) + " --window 2>&1",
                            &out));
    EXPECT_EQ(out,
              "talvern play: no display to open a window on (DISPLAY and WAYLAND_DISPLAY "
              "are not set)\n");
}

TEST_F(TalvernCommand, RegisterAndUnregisterTheFilterModule) {
    ScopedRegistry registry;
    const std::string key = "'HKCR\\CLSID\\{7A14E635-A277-4566-8228-A71CCC930729}\\InprocServer32'";
    ASSERT_EQ(Run("register").status, 0);
    Outcome query = Run("reg query " + key);
    ASSERT_EQ(query.status, 0) << query.err;
    EXPECT_NE(query.out.find("talvern-filters.so"), std::string::npos) << query.out;
    EXPECT_NE(query.out.find("ThreadingModel    REG_SZ    Both"), std::string::npos) << query.out;
    ASSERT_EQ(Run("register --unregister").status, 0);
    EXPECT_EQ(Run("reg query " + key).status, 1);
    EXPECT_EQ(Run("register --unregister").status, 0);  // nothing left to remove is fine
    EXPECT_EQ(Run("register /nonexistent/module.so").status, 1);
}

// A module registered from another build is the one used, as for every client of the
// registry; the program names it rather than run another build's filters unawares.
TEST_F(TalvernCommand, RegisteredModuleOfAnotherBuildIsNamed) {
    ScopedRegistry registry;
    const std::filesystem::path bin = dir_.File("bin");
    std::filesystem::create_directory(bin);
    const std::string program = (bin / "talvern").string();
    std::filesystem::copy_file(TALVERN_TOOL_PATH, program);
    std::filesystem::copy_file(TALVERN_FILTER_MODULE_PATH, bin / "talvern-filters.so");
    constexpr char kNotice[] = "using the filter module registered at ";

    const Outcome own = Run("record -o rec.qvlt --password-env TALVERN_PW --demo=1");
    ASSERT_EQ(own.status, 0) << own.err;
    EXPECT_EQ(own.err.find(kNotice), std::string::npos) << own.err;

    const Outcome other = Run("play --password-env TALVERN_PW rec.qvlt", "", program);
    ASSERT_EQ(other.status, 0) << other.err;
    EXPECT_NE(other.err.find(kNotice), std::string::npos) << other.err;
    EXPECT_NE(other.err.find((bin / "talvern-filters.so").string() + " beside this program"),
              std::string::npos)
        << other.err;

    ASSERT_EQ(Run("register", "", program).status, 0);
    const Outcome registered = Run("play --password-env TALVERN_PW rec.qvlt", "", program);
    ASSERT_EQ(registered.status, 0) << registered.err;
    EXPECT_EQ(registered.err.find(kNotice), std::string::npos) << registered.err;
}

TEST_F(TalvernCommand, VersionHelpTimesAndOpenEndedTraceTimes) {
    const Outcome version = Run("--version");
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.out.rfind("talvern ", 0), 0u) << version.out;
    EXPECT_EQ(Run("help passwd").out, Run("passwd --help").out);
    EXPECT_EQ(Run("help frobnicate").status, 2);

    ScopedRegistry registry;
    ASSERT_EQ(Run("record -o rec.qvlt --password-env TALVERN_PW --demo=1").status, 0);
    // The pins' lines interleave as their threads run: compared as sets of lines.
    auto lines = [](const std::string& text) {
        std::vector<std::string> all;
        std::istringstream in(text);
        for (std::string line; std::getline(in, line);) all.push_back(line);
        std::sort(all.begin(), all.end());
        return all;
    };
    // One time in three spellings: the same samples.
    const Outcome seconds = Run("play --password-env TALVERN_PW --trace --start 0.5 rec.qvlt");
    ASSERT_EQ(seconds.status, 0) << seconds.err;
    for (const char* start : {"0:00.5", "00:00:00.500"}) {
        EXPECT_EQ(lines(Run(std::string("play --password-env TALVERN_PW --trace --start ") + start +
                            " rec.qvlt")
                            .out),
                  lines(seconds.out))
            << start;
    }
    for (const char* bad : {"1:60", "-1", "1:2:3:4", "0.5s"})
        EXPECT_EQ(
            Run(std::string("play --password-env TALVERN_PW --start ") + bad + " rec.qvlt").status,
            2)
            << bad;
    // A segment without a stop says null: JSON numbers above 2^53 are not exact.
    EXPECT_NE(seconds.out.find(
                  "\"event\": \"new_segment\", \"start_100ns\": 5000000, \"stop_100ns\": null"),
              std::string::npos)
        << seconds.out.substr(0, 400);
}

// '-' is standard input or output; a FIFO or a link to a device given as output is written
// in place and stays what it was.
TEST_F(TalvernCommand, StandardStreamsFifosAndDevicesAreWrittenInPlace) {
    const std::vector<BYTE> stored = StoreImage(u"correct horse \u00E9", image_);
    WriteWholeFile(dir_.File("in.bin"), image_);
    const Outcome encrypted = Run("encrypt --password-env TALVERN_PW - -", "<in.bin");
    ASSERT_EQ(encrypted.status, 0) << encrypted.err;
    EXPECT_EQ(std::vector<BYTE>(encrypted.out.begin(), encrypted.out.end()), stored);

    WriteWholeFile(dir_.File("stored.qvlt"), stored);
    const Outcome decrypted =
        Run("decrypt --any-content --password-env TALVERN_PW - -", "<stored.qvlt");
    ASSERT_EQ(decrypted.status, 0) << decrypted.err;
    EXPECT_EQ(std::vector<BYTE>(decrypted.out.begin(), decrypted.out.end()), image_);
    // Messages name standard input as it was given.
    WriteWholeFile(dir_.File("other.txt"), {'o'});
    const Outcome wrong = Run("decrypt --password-file other.txt - out.bin", "<stored.qvlt");
    EXPECT_EQ(wrong.err, "talvern decrypt: -: wrong password\n");

    ASSERT_EQ(mkfifo(dir_.File("fifo").c_str(), 0600), 0);
    std::filesystem::create_symlink("/dev/null", dir_.File("null"));
    for (const char* command : {"decrypt --any-content --password-env TALVERN_PW stored.qvlt",
                                "encrypt --password-env TALVERN_PW in.bin"}) {
        const bool encrypt = std::string(command).rfind("encrypt", 0) == 0;
        // The FIFO is read by a reader of its own while the command writes into it.
        const std::string shell = "cd '" + dir_.Path().string() +
                                  "' && { cat fifo >from-fifo.bin & TALVERN_PW='" + kPassword +
                                  "' setsid -w '" + TALVERN_TOOL_PATH + "' " + command +
                                  " fifo 2>fifo-err.txt; status=$?; wait; exit $status; }";
        const int raw = std::system(shell.c_str());
        const Outcome toFifo{WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, "", Text("fifo-err.txt")};
        EXPECT_EQ(toFifo.status, 0) << command << ": " << toFifo.err;
        EXPECT_EQ(ReadWholeFile(dir_.File("from-fifo.bin")), encrypt ? stored : image_) << command;
        EXPECT_TRUE(std::filesystem::is_fifo(dir_.File("fifo")));
        const Outcome toNull = Run(std::string(command) + " null");
        EXPECT_EQ(toNull.status, 0) << command << ": " << toNull.err;
        EXPECT_TRUE(std::filesystem::is_symlink(dir_.File("null")));
    }
}
