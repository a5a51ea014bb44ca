// The talvern command maps FFmpeg's libraries only for the commands that use them, and a
// missing or wrong media library beside the program fails those commands alone.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "support/scoped_registry.h"
#include "support/temp_dir.h"

#if !defined(TALVERN_TOOL_PATH) || !defined(TALVERN_MEDIA_LIBRARY_PATH) || \
    !defined(TALVERN_FILTER_MODULE_PATH)
#error "the tests of the tool need the paths of the program, its media library and filter module"
#endif

namespace {

namespace fs = std::filesystem;

// Runs the program under the dynamic loader's own trace to see which libraries each command looks
// for, then repeats commands with the media library absent or replaced. Run returns the exit
// status, stderr and the joined traces, and MapsFfmpeg searches those traces. The fixture supplies
// a password file and a tiny foreign video, and the commands of a test share one folder, so later
// ones read files that earlier ones made.
struct Outcome {
    int status;
    std::string err;
    std::string loader;  // the dynamic loader's trace of the libraries it looked for
};

class MediaLibraryLoading : public ::testing::Test {
  protected:
    void SetUp() override {
        WriteWholeFile(dir_.File("pw.txt"), {'s', 'e', 'c', 'r', 'e', 't'});
        // Five black 16x16 I420 frames: the smallest foreign input FFmpeg reads.
        std::string y4m = "YUV4MPEG2 W16 H16 F25:1 Ip A1:1 C420\n";
        // An I420 frame of 16x16 takes 256 bytes of luma and two 8x8 chroma planes of 64 bytes,
        // 384 in all. FRAME precedes each one.
        for (int frame = 0; frame < 5; ++frame) y4m += "FRAME\n" + std::string(384, '\x10');
        WriteWholeFile(dir_.File("in.y4m"), {y4m.begin(), y4m.end()});
    }

    // Runs `program ARGS` in the temporary folder under the loader's library trace.
    Outcome Run(const std::string& args, const std::string& program = TALVERN_TOOL_PATH) {
        const fs::path traces = dir_.File("loader");
        // The loader adds the process number to the trace's name, so one run can leave several
        // files. Emptying the folder first keeps an earlier command's libraries out of this
        // result.
        fs::remove_all(traces);
        fs::create_directory(traces);
        const std::string command =
            "cd '" + dir_.Path().string() + "' && LD_DEBUG=libs LD_DEBUG_OUTPUT='" +
            (traces / "trace").string() + "' '" + program + "' " + args + " >/dev/null 2>err.txt";
        const int raw = std::system(command.c_str());
        Outcome outcome{WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, Text(dir_.File("err.txt")), {}};
        // The files come in no particular order, which is harmless because the joined text is only
        // searched for names.
        for (const auto& entry : fs::directory_iterator(traces)) outcome.loader += Text(entry);
        return outcome;
    }
    static std::string Text(const fs::path& path) {
        const std::vector<BYTE> bytes = ReadWholeFile(path);
        return {bytes.begin(), bytes.end()};
    }
    bool Exists(const std::string& name) const { return fs::exists(dir_.File(name)); }

    ScopedRegistry registry_;
    TempDir dir_;
};

// The trace also records searches that find nothing, so false means that the loader was never
// asked for a library with such a name.
bool MapsFfmpeg(const Outcome& o) {
    return o.loader.find("libav") != std::string::npos;
}

}  // namespace

TEST_F(MediaLibraryLoading, OnlyForeignInputsAndThumbnailsMapFfmpeg) {
    // Has to come first: the commands below read this rec.qvlt. Their order matters too, since
    // decrypt makes the plain.mp4 that encrypt takes.
    const Outcome demo = Run("record -o rec.qvlt --password-file pw.txt --demo=1");
    ASSERT_EQ(demo.status, 0) << demo.err;
    EXPECT_FALSE(MapsFfmpeg(demo));
    const struct {
        const char* args;
        bool mapsFfmpeg;
    } commands[] = {
        {"--help", false},
        {"info --password-file pw.txt rec.qvlt", false},
        {"play --password-file pw.txt rec.qvlt", false},
        {"play --password-file pw.txt rec.qvlt -o tracks", false},
        {"decrypt --password-file pw.txt rec.qvlt plain.mp4", false},
        {"encrypt --password-file pw.txt plain.mp4 again.qvlt", false},
        {"record -o foreign.qvlt --password-file pw.txt in.y4m", true},
        {"play --password-file pw.txt rec.qvlt --thumbnails sheet.png", true},
    };
    for (const auto& c : commands) {
        const Outcome o = Run(c.args);
        // Stops at the first failure, because a later command may need the file this one should
        // have written.
        ASSERT_EQ(o.status, 0) << c.args << ": " << o.err;
        // The trace is there either way: the program's own libraries are in it.
        EXPECT_NE(o.loader.find("libtalvern_platform"), std::string::npos) << c.args;
        EXPECT_EQ(MapsFfmpeg(o), c.mapsFfmpeg) << c.args;
    }
    EXPECT_GT(fs::file_size(dir_.File("sheet.png")), 100u);
    EXPECT_TRUE(Exists("foreign.qvlt"));
}

// Works on a copy of the program in its own folder, so that what lies beside it can be changed
// without touching the build. In each setup the commands that do without FFmpeg must succeed and
// the others must fail with a clear reason.
TEST_F(MediaLibraryLoading, MissingOrWrongLibraryFailsOnlyTheCommandsThatNeedIt) {
    const fs::path bin = dir_.File("bin");
    const std::string program = (bin / "talvern").string();
    const std::string library = (bin / "talvern-media.so").string();
    const struct {
        const char* setup;
        const char* reason;
    } setups[] = {
        {"missing", "no such file"},
        {"not a library", "not a loadable library"},
        {"another library", "no entry point TalvernMediaLibrary"},
    };
    for (const auto& s : setups) {
        SCOPED_TRACE(s.setup);
        // Clears the folder so that no library from the previous setup remains.
        fs::remove_all(bin);
        fs::create_directory(bin);
        fs::copy_file(TALVERN_TOOL_PATH, program);
        fs::copy_file(TALVERN_FILTER_MODULE_PATH, bin / "talvern-filters.so");
        // The missing setup takes neither branch and leaves the library out. The text file cannot
        // be loaded at all, while the filter module loads but lacks the entry point, so the two
        // fail at different stages.
        if (std::string(s.setup) == "not a library") {
            WriteWholeFile(library, {'n', 'o', 't', ' ', 'E', 'L', 'F', '\n'});
        } else if (std::string(s.setup) == "another library") {
            fs::copy_file(TALVERN_FILTER_MODULE_PATH, library);
        }

        // The recording stays in the test's folder between setups, hence -y to replace it. It also
        // serves the thumbnail command below, which then has valid input and fails over the
        // library alone.
        for (const char* args : {"record -y -o rec.qvlt --password-file pw.txt --demo=1",
                                 "play --password-file pw.txt rec.qvlt"}) {
            const Outcome o = Run(args, program);
            EXPECT_EQ(o.status, 0) << args << ": " << o.err;
        }
        for (const char* args : {"record -o foreign.qvlt --password-file pw.txt in.y4m",
                                 "play --password-file pw.txt rec.qvlt --thumbnails sheet.png",
                                 "demo -o made --seconds 1"}) {
            const Outcome o = Run(args, program);
            EXPECT_EQ(o.status, 1) << args;
            EXPECT_NE(o.err.find(library), std::string::npos) << args << ": " << o.err;
            EXPECT_NE(o.err.find(s.reason), std::string::npos) << args << ": " << o.err;
            // Exactly one newline means one message: the failure is neither reported twice nor
            // followed by loader output.
            EXPECT_EQ(std::count(o.err.begin(), o.err.end(), '\n'), 1) << args << ": " << o.err;
        }
        // A failed command must leave no output behind, not even an empty file or folder.
        EXPECT_FALSE(Exists("foreign.qvlt"));
        EXPECT_FALSE(Exists("sheet.png"));
        EXPECT_FALSE(Exists("made"));
    }
}
