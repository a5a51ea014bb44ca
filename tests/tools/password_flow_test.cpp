// How the commands get their password and how each way of failing to open a file is told:
// the terminal prompt driven through a pseudo-terminal, and the one-line outcomes.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <tuple>
#include <vector>

#include "support/encrypted_image.h"
#include "support/movie_image.h"
#include "support/temp_dir.h"

#ifndef TALVERN_TOOL_PATH
#error "the tests of the tool need TALVERN_TOOL_PATH"
#endif

namespace {

using namespace movie_image;

constexpr char kEmptyField[] = "Password:  ( OK ) [ Cancel ]";

std::vector<BYTE> OneTrackMovie(bool secondDisabled = false, bool withMvhd = true) {
    Movie m;
    m.mediaData.resize(60, 0x11);
    m.withMvhd = withMvhd;
    Track video;
    video.entry =
        VisualEntry("avc1", 320, 240, 24, AvcC(AvcRecord(3, {0x67, 0x64, 0, 0x1F}, {0x68})));
    m.tracks = {video};
    if (secondDisabled) {
        Track off = video;
        off.enabled = false;
        m.tracks.push_back(off);
    }
    return Build(m);
}

struct Finished {
    int status;  // exit status, or 128 + signal
    std::string output;
    bool restored;  // the terminal echoes and edits lines again
};

// One step of a session: wait for `waitFor` in the output, then type `keys` or send
// `signal` to the program.
struct Step {
    const char* waitFor;
    const char* keys;
    int signal = 0;
};

class PasswordFlow : public ::testing::Test {
  protected:
    void SetUp() override {
        WriteWholeFile(dir_.File("in.mp4"), OneTrackMovie());
        WriteWholeFile(dir_.File("good.qvlt"), StoreImage(u"secret", OneTrackMovie()));
        WriteWholeFile(dir_.File("pw.txt"), {'s', 'e', 'c', 'r', 'e', 't'});
    }

    // Runs the program with `args` on a new pseudo-terminal, as its controlling terminal;
    // `background`: in a process group of its own, not the terminal's foreground.
    Finished OnTerminal(const std::vector<std::string>& args, const std::vector<Step>& steps,
                        bool background = false) {
        int master = -1;
        const pid_t child = forkpty(&master, nullptr, nullptr, nullptr);
        if (child == 0) {
            if (chdir(dir_.Path().c_str()) != 0) _exit(120);
            std::vector<char*> argv;
            std::string program = TALVERN_TOOL_PATH;
            argv.push_back(program.data());
            std::vector<std::string> copies = args;
            for (std::string& a : copies) argv.push_back(a.data());
            argv.push_back(nullptr);
            if (!background) {
                execv(argv[0], argv.data());
                _exit(121);
            }
            const pid_t job = fork();
            if (job == 0) {
                setpgid(0, 0);
                execv(argv[0], argv.data());
                _exit(121);
            }
            int status = 0;
            waitpid(job, &status, WUNTRACED);
            if (WIFSTOPPED(status)) {
                kill(job, SIGKILL);
                _exit(99);  // stopped by the terminal instead of failing
            }
            _exit(WIFEXITED(status) ? WEXITSTATUS(status) : 98);
        }
        Finished done{-1, "", false};
        size_t from = 0;
        for (const Step& step : steps) {
            const size_t at = WaitFor(master, step.waitFor, from, done.output);
            if (at == std::string::npos) break;
            from = at + std::string(step.waitFor).size();
            if (step.signal != 0) kill(child, step.signal);
            if (step.keys != nullptr) (void)!write(master, step.keys, std::strlen(step.keys));
        }
        WaitFor(master, nullptr, 0, done.output);  // to the end of the output
        int status = 0;
        waitpid(child, &status, 0);
        done.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        termios after = {};
        done.restored = tcgetattr(master, &after) == 0 && (after.c_lflag & ECHO) != 0 &&
                        (after.c_lflag & ICANON) != 0;
        close(master);
        return done;
    }

    // Reads until `text` appears at or after `from` (its position) or, for null text, the
    // output ends; a bound of a few seconds keeps a hung program from hanging the test.
    static size_t WaitFor(int master, const char* text, size_t from, std::string& output) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        for (;;) {
            if (text != nullptr) {
                const size_t at = output.find(text, from);
                if (at != std::string::npos) return at;
            }
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0) return std::string::npos;
            pollfd p = {master, POLLIN, 0};
            if (poll(&p, 1, static_cast<int>(left.count())) <= 0) continue;
            char buffer[512];
            const ssize_t n = read(master, buffer, sizeof buffer);
            if (n <= 0) return std::string::npos;  // EIO: the program has gone
            output.append(buffer, static_cast<size_t>(n));
        }
    }

    // Runs the program without a terminal: a session of its own, input from /dev/null.
    std::pair<int, std::string> WithoutTerminal(const std::string& args) {
        const std::string command = "cd '" + dir_.Path().string() + "' && setsid -w '" +
                                    TALVERN_TOOL_PATH + "' " + args +
                                    " </dev/null >/dev/null 2>err.txt";
        const int raw = std::system(command.c_str());
        const std::vector<BYTE> err = ReadWholeFile(dir_.File("err.txt"));
        std::filesystem::remove(dir_.File("err.txt"));
        return {WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, std::string(err.begin(), err.end())};
    }

    bool Exists(const char* name) { return std::filesystem::exists(dir_.File(name)); }

    TempDir dir_;
};

struct FlowCase {
    const char* name;
    std::vector<std::string> args;
    std::vector<Step> steps;
    int status;
    const char* message;  // a line the output must hold
    bool background = false;
};

const char* const kNew = "A new password for 'out.qvlt', asked twice.";
const char* const kAgain = "Once more, to confirm:";

TEST_F(PasswordFlow, PromptOutcomesOnATerminal) {
    const FlowCase cases[] = {
        {"open", {"info", "good.qvlt"}, {{kEmptyField, "secret\r"}}, 0, "duration_100ns: "},
        {"protectAskedTwice",
         {"encrypt", "in.mp4", "out.qvlt"},
         {{kNew, nullptr},
          {kEmptyField, "n3w\xc3\xa9\r"},
          {kAgain, nullptr},
          {kEmptyField, "n3w\xc3\xa9\r"}},
         0,
         kAgain},
        {"confirmationDiffers",
         {"encrypt", "in.mp4", "out.qvlt"},
         {{kEmptyField, "n3w\r"}, {kAgain, nullptr}, {kEmptyField, "n3x\r"}},
         1,
         "talvern encrypt: out.qvlt: the two passwords typed differ\r\n"},
        {"escape",
         {"decrypt", "good.qvlt", "out.mp4"},
         {{kEmptyField, "sec\x1b"}},
         1,
         "talvern decrypt: good.qvlt: cancelled at the password prompt\r\n"},
        {"ctrlC",
         {"play", "good.qvlt"},
         {{kEmptyField, "sec\x03"}},
         1,
         "talvern play: good.qvlt: interrupted at the password prompt\r\n"},
        // The program's own SIGINT handler returns: the prompt must still end, not go on
        // reading with echo back on.
        {"sigintFromOutside",
         {"record", "--demo=1", "-o", "out.qvlt"},
         {{kEmptyField, "sec"}, {"[ OK ]", nullptr, SIGINT}},
         1,
         "talvern record: out.qvlt: interrupted at the password prompt\r\n"},
        {"sigterm",
         {"info", "good.qvlt"},
         {{kEmptyField, "sec"}, {"[ OK ]", nullptr, SIGTERM}},
         128 + SIGTERM,
         ""},
        {"backgroundJob",
         {"decrypt", "good.qvlt", "out.mp4"},
         {},
         1,
         "talvern decrypt: good.qvlt: no password given: use --password-file, --password-env or "
         "--password-fd, or run on a terminal to be asked\r\n",
         true},
    };
    for (const FlowCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove(dir_.File("out.qvlt"));
        const Finished done = OnTerminal(c.args, c.steps, c.background);
        EXPECT_EQ(done.status, c.status) << done.output;
        EXPECT_NE(done.output.find(c.message), std::string::npos) << done.output;
        EXPECT_TRUE(done.restored);
        // Nothing typed is shown, not even as one mark per character.
        for (const char* typed : {"secret", "sec", "n3w", "n3x"})
            EXPECT_EQ(done.output.find(typed), std::string::npos) << typed;
        EXPECT_EQ(done.output.find('*'), std::string::npos);
        EXPECT_EQ(Exists("out.qvlt"), std::string(c.name) == "protectAskedTwice");
    }
    // What was confirmed is what protects the file.
    const std::vector<BYTE> image = OneTrackMovie();
    std::filesystem::remove(dir_.File("out.qvlt"));
    ASSERT_EQ(OnTerminal({"encrypt", "in.mp4", "out.qvlt"},
                         {{kEmptyField, "n3w\r"}, {kAgain, nullptr}, {kEmptyField, "n3w\r"}})
                  .status,
              0);
    EXPECT_EQ(ReadWholeFile(dir_.File("out.qvlt")), StoreImage(u"n3w", image));

    // passwd: the current password once, then the new one twice.
    const Finished passwd = OnTerminal({"passwd", "good.qvlt"},
                                       {{kEmptyField, "secret\r"},
                                        {"A new password for 'good.qvlt', asked twice.", nullptr},
                                        {kEmptyField, "n3w\r"},
                                        {kAgain, nullptr},
                                        {kEmptyField, "n3w\r"}});
    EXPECT_EQ(passwd.status, 0) << passwd.output;
    EXPECT_EQ(ReadWholeFile(dir_.File("good.qvlt")), StoreImage(u"n3w", image));
}

// Every way a file can fail to open, told in one line naming the file, exit status 1,
// and no output left behind.
TEST_F(PasswordFlow, EachOutcomeHasItsOwnMessage) {
    const std::vector<BYTE> good = StoreImage(u"secret", OneTrackMovie());
    WriteWholeFile(dir_.File("cut.qvlt"), {good.begin(), good.end() - 5});
    WriteWholeFile(dir_.File("tail.qvlt"), {good.begin(), good.end() - 16});
    WriteWholeFile(dir_.File("text.qvlt"), StoreImage(u"secret", PatternBytes(1000, 3)));
    const std::vector<BYTE> ftyp = {0,   0,   0,   16,  'f', 't', 'y', 'p',
                                    'i', 's', 'o', 'm', 0,   0,   2,   0};
    WriteWholeFile(dir_.File("unfinished.qvlt"), StoreImage(u"secret", ftyp));
    WriteWholeFile(dir_.File("nomvhd.qvlt"), StoreImage(u"secret", OneTrackMovie(false, false)));
    WriteWholeFile(dir_.File("wrong.txt"), {'w', 'r', 'o', 'n', 'g'});

    const std::string damaged = ": damaged Talvern file: ";
    const struct {
        const char* file;
        const char* password;
        const char* reason;
        bool decryptFails;  // decrypt does not read the movie
    } cases[] = {
        {"in.mp4", "pw.txt", ": not a Talvern file (it does not start with \"QVLT\")", true},
        {"good.qvlt", "wrong.txt", ": wrong password", true},
        {"cut.qvlt", "pw.txt", ": damaged Talvern file: it ends inside a cipher block (cut off)",
         true},
        {"tail.qvlt", "pw.txt",
         ": damaged Talvern file: the start decrypts but the last block does not (cut off or "
         "overwritten at the end)",
         true},
        {"text.qvlt", "pw.txt",
         ": the decrypted content is not MP4 ('talvern decrypt --any-content' writes it out as "
         "it is)",
         true},
        {"unfinished.qvlt", "pw.txt",
         ": damaged Talvern file: the image decrypts, but moov is missing: the recording was "
         "not finished",
         false},
        {"nomvhd.qvlt", "pw.txt", ": damaged Talvern file: the image decrypts, but mvhd is missing",
         false},
        {"absent.qvlt", "pw.txt", ": cannot open it: no such file (0x80070002)", true},
    };
    for (const auto& c : cases) {
        for (const char* command : {"info", "play", "decrypt"}) {
            const bool decrypt = std::string(command) == "decrypt";
            if (decrypt && !c.decryptFails) continue;
            const std::string args = std::string(command) + " --password-file " + c.password + " " +
                                     c.file + (decrypt ? " out.mp4" : "");
            const auto [status, err] = WithoutTerminal(args);
            EXPECT_EQ(status, 1) << args;
            EXPECT_EQ(err, "talvern " + std::string(command) + ": " + c.file + c.reason + "\n")
                << args;
            EXPECT_FALSE(Exists("out.mp4")) << args;
        }
    }

    // A track left out beside a playable one is named, and the rest is shown.
    WriteWholeFile(dir_.File("partly.qvlt"), StoreImage(u"secret", OneTrackMovie(true)));
    const auto [status, err] = WithoutTerminal("info --password-file pw.txt partly.qvlt");
    EXPECT_EQ(status, 0);
    EXPECT_EQ(err,
              "talvern info: partly.qvlt: track 2 is left out: tkhd marks the track disabled\n");

    // No option and no terminal: the options are named; info still says what the file is.
    const auto [noneStatus, noneErr] = WithoutTerminal("decrypt good.qvlt out.mp4");
    EXPECT_EQ(noneStatus, 1);
    EXPECT_EQ(noneErr,
              "talvern decrypt: good.qvlt: no password given: use --password-file, --password-env "
              "or --password-fd, or run on a terminal to be asked\n");
    const std::string command = "cd '" + dir_.Path().string() + "' && setsid -w '" +
                                TALVERN_TOOL_PATH + "' info good.qvlt </dev/null >out.txt";
    ASSERT_EQ(std::system(command.c_str()), 0);
    const std::vector<BYTE> out = ReadWholeFile(dir_.File("out.txt"));
    EXPECT_EQ(std::string(out.begin(), out.end()),
              "Talvern encrypted recording, " + std::to_string(good.size()) + " bytes\n");
}

// An existing output is replaced only with -y or a yes on the terminal, and that is
// settled before any password is asked or any work is done.
TEST_F(PasswordFlow, ExistingOutputIsReplacedOnlyWhenSaidSo) {
    const std::vector<BYTE> old = {'o', 'l', 'd'};
    const std::vector<BYTE> replaced = StoreImage(u"secret", OneTrackMovie());
    const struct {
        const char* args;
        int status;
        const char* message;  // all of stderr
        bool replacedIt;
    } plain[] = {
        {"encrypt --password-file pw.txt in.mp4 out.qvlt", 1,
         "talvern encrypt: 'out.qvlt' exists: -y replaces it\n", false},
        {"encrypt -n --password-file pw.txt in.mp4 out.qvlt", 1,
         "talvern encrypt: 'out.qvlt' exists: -y replaces it\n", false},
        // Refused before the password: none is given here.
        {"record --demo=1 -o out.qvlt", 1, "talvern record: 'out.qvlt' exists: -y replaces it\n",
         false},
        {"encrypt -y -n --password-file pw.txt in.mp4 out.qvlt", 2, nullptr, false},
        {"encrypt -y --password-file pw.txt in.mp4 out.qvlt", 0, "", true},
    };
    for (const auto& c : plain) {
        WriteWholeFile(dir_.File("out.qvlt"), old);
        const auto [status, err] = WithoutTerminal(c.args);
        EXPECT_EQ(status, c.status) << c.args << ": " << err;
        if (c.message != nullptr) {
            EXPECT_EQ(err, c.message) << c.args;
        }
        EXPECT_EQ(ReadWholeFile(dir_.File("out.qvlt")), c.replacedIt ? replaced : old) << c.args;
    }

    // play -o FOLDER: each file it would write is an output of its own.
    {
        auto [status, err] = WithoutTerminal("record --demo=1 --password-file pw.txt -o rec.qvlt");
        ASSERT_EQ(status, 0) << err;
        std::tie(status, err) = WithoutTerminal("play --password-file pw.txt rec.qvlt -o first");
        ASSERT_EQ(status, 0) << err;
    }
    std::vector<std::filesystem::path> written;
    for (const auto& entry : std::filesystem::directory_iterator(dir_.File("first")))
        written.push_back(entry.path().filename());
    ASSERT_FALSE(written.empty());
    const std::filesystem::path kept = dir_.File("again") / written[0];
    std::filesystem::create_directory(dir_.File("again"));
    for (const bool yes : {false, true}) {
        WriteWholeFile(kept, old);
        const auto [status, err] = WithoutTerminal(std::string("play ") + (yes ? "-y " : "") +
                                                   "--password-file pw.txt rec.qvlt -o again");
        EXPECT_EQ(status, yes ? 0 : 1) << err;
        EXPECT_EQ(ReadWholeFile(kept) == old, !yes) << err;
        if (!yes) {
            EXPECT_NE(err.find("'again/" + written[0].string() + "' exists: -y replaces it"),
                      std::string::npos)
                << err;
        }
    }

    // On a terminal the question is asked, as ffmpeg asks it.
    const char* const question = "File 'out.qvlt' already exists. Overwrite? [y/N] ";
    for (const char* answer : {"y\n", "n\n", "\n"}) {
        WriteWholeFile(dir_.File("out.qvlt"), old);
        const Finished done =
            OnTerminal({"decrypt", "--password-file", "pw.txt", "good.qvlt", "out.qvlt"},
                       {{question, answer}});
        const bool yes = answer[0] == 'y';
        EXPECT_EQ(done.status, yes ? 0 : 1) << done.output;
        EXPECT_EQ(ReadWholeFile(dir_.File("out.qvlt")), yes ? OneTrackMovie() : old) << answer;
        if (!yes) {
            EXPECT_NE(done.output.find("talvern decrypt: 'out.qvlt' exists and was left as it is"),
                      std::string::npos)
                << done.output;
        }
    }
}

}  // namespace
