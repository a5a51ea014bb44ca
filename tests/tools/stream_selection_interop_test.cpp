// record --map, --vn and --an on an input of two video streams, a recordable audio stream
// and one Talvern does not record: what is recorded, and what is refused.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "support/external_tools.h"
#include "support/scoped_registry.h"
#include "support/temp_dir.h"

#ifndef TALVERN_TOOL_PATH
#error "the tests of the tool need TALVERN_TOOL_PATH"
#endif

namespace {

std::pair<int, std::string> Shell(const TempDir& dir, const std::string& command) {
    const std::string full =
        "cd '" + dir.Path().string() + "' && " + command + " </dev/null >out.txt 2>err.txt";
    const int raw = std::system(full.c_str());
    const std::vector<BYTE> err = ReadWholeFile(dir.File("err.txt"));
    return {WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, std::string(err.begin(), err.end())};
}

// The tracks `info --json` lists, as "video 160" or "audio" for each, in order.
std::string Tracks(const TempDir& dir) {
    Shell(dir, "setsid -w " + Quoted(TALVERN_TOOL_PATH) +
                   " info --json --password-file pw.txt rec.qvlt");
    const std::vector<BYTE> bytes = ReadWholeFile(dir.File("out.txt"));
    const std::string json(bytes.begin(), bytes.end());
    std::string tracks;
    for (size_t at = json.find("\"type\": \""); at != std::string::npos;
         at = json.find("\"type\": \"", at + 1)) {
        const std::string type = json.substr(at + 9, 5);
        std::string entry = type;
        if (type == "video") {
            const size_t width = json.find("\"width\": ", at);
            entry += " " + json.substr(width + 9, json.find(',', width) - width - 9);
        }
        tracks += (tracks.empty() ? "" : ", ") + entry;
    }
    return tracks;
}

TEST(StreamSelection, PicksByIndexOrTypeAndDropsByType) {
    if (!HaveProgram("ffmpeg")) GTEST_SKIP() << "needs ffmpeg";
    ScopedRegistry registry;
    TempDir dir;
    WriteWholeFile(dir.File("pw.txt"), {'p', 'w'});
    // #0 video 160 wide, #1 video 96 wide, #2 PCM, #3 FLAC (not recorded).
    ASSERT_EQ(Shell(dir,
                    "ffmpeg -v error -f lavfi -i testsrc=size=160x120:rate=25 -f lavfi -i "
                    "testsrc2=size=96x64:rate=25 -f lavfi -i sine -f lavfi -i sine=f=600 -t 1 "
                    "-map 0 -map 1 -map 2 -map 3 -c:v rawvideo -pix_fmt yuv420p -c:a:0 pcm_s16le "
                    "-c:a:1 flac in.mkv")
                  .first,
              0);
    const struct {
        const char* options;
        int status;
        const char* tracks;   // recorded, when the status is 0
        const char* message;  // part of stderr
    } cases[] = {
        {"", 0, "video 160, video 96, audio", "skipping in.mkv #3 (flac)"},
        {"--map 0:1", 0, "video 96", ""},
        {"--map a", 0, "audio", ""},
        {"--map 0:2,0:0", 0, "video 160, audio", ""},
        {"--vn", 0, "audio", ""},
        {"--an --map v", 0, "video 160, video 96", ""},
        {"--map 0:3", 1, "", "in.mkv #3 (flac) was selected but cannot be recorded"},
        {"--map 0:9", 1, "", "input 0 has no stream 9"},
        {"--map 1:a", 1, "", "there is no input 1"},
        {"--vn --map v", 1, "", "no stream of the input can be recorded"},
        {"--map 0:x", 2, "", "--map takes INPUT:STREAM"},
    };
    for (const auto& c : cases) {
        std::filesystem::remove(dir.File("rec.qvlt"));
        const auto [status, err] =
            Shell(dir, "setsid -w " + Quoted(TALVERN_TOOL_PATH) +
                           " record -o rec.qvlt --password-file pw.txt " + c.options + " in.mkv");
        EXPECT_EQ(status, c.status) << c.options << ": " << err;
        EXPECT_NE(err.find(c.message), std::string::npos) << c.options << ": " << err;
        if (c.status == 0) {
            EXPECT_EQ(Tracks(dir), c.tracks) << c.options;
            // A stream left out on purpose is not reported as one that could not be taken;
            // one picked by its type that cannot be recorded is.
            if (std::string(c.options).find(':') != std::string::npos ||
                std::string(c.options).find("--an") != std::string::npos) {
                EXPECT_EQ(err.find("skipping"), std::string::npos) << c.options << ": " << err;
            }
        } else {
            EXPECT_FALSE(std::filesystem::exists(dir.File("rec.qvlt"))) << c.options;
        }
    }
}

}  // namespace
