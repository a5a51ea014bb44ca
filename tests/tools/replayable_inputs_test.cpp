#include "tools/replayable_inputs.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>

#include "support/temp_dir.h"

namespace {

// Only inputs that a repeated recording would read the same from their start count: a kill
// of a live one loses media that exists nowhere else.
TEST(ReplayableInputs, OnlyRegularFilesCanBeReadAgain) {
    TempDir dir;
    const std::string file = dir.File("in.mp4").string();
    std::ofstream(file) << "media";
    const std::string fifo = dir.File("live.fifo").string();
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const std::string link = dir.File("link.mp4").string();
    ASSERT_EQ(symlink(file.c_str(), link.c_str()), 0);

    struct Case {
        std::vector<std::string> inputs;
        bool replayable;
    };
    const Case cases[] = {
        {{}, true},  // built-in content only
        {{file}, true},
        {{link}, true},  // what it names is the file
        {{file, file}, true},
        {{"-"}, false},
        {{fifo}, false},
        {{"/dev/null"}, false},
        {{dir.Path().string()}, false},
        {{dir.File("missing.mp4").string()}, false},  // a URL or device name of ffmpeg's
        {{file, fifo}, false},
        {{"-", file}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.inputs));
        EXPECT_EQ(InputsReplayable(c.inputs), c.replayable);
    }
}

}  // namespace
