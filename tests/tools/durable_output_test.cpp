// What the commands that write files leave on disk: each finished file is flushed, then
// renamed into place, then its folder is flushed (seen through a preloaded library that
// logs those calls); `play -o` files hold decrypted media and are private; a write that
// fails (the file size limit standing in for a full disk) or a playback that delivers
// nothing leaves no file and fails.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/tool_folder.h"

#ifndef TALVERN_SYNC_TRACE_PATH
#error "the durability tests need the path of the tracing library"
#endif

namespace {

constexpr char kPassword[] = "--password-file pw.txt";

class DurableOutput : public ToolFolder {
  protected:
    void SetUp() override {
        WriteWholeFile(dir_.File("pw.txt"), {'s', 'e', 'c', 'r', 'e', 't', '\n'});
    }

    // Runs `talvern ARGS` with its flushes and renames logged; returns the log's lines.
    std::vector<std::string> Traced(const std::string& args) {
        std::filesystem::remove(dir_.File("trace.txt"));
        const Outcome o = Shell("SYNC_TRACE=" + Quoted(dir_.File("trace.txt").string()) +
                                " LD_PRELOAD=" + Quoted(TALVERN_SYNC_TRACE_PATH) +
                                " ASAN_OPTIONS=verify_asan_link_order=0:$ASAN_OPTIONS " +
                                Quoted(TALVERN_TOOL_PATH) + " " + args);
        EXPECT_EQ(o.status, 0) << args << ": " << o.err;
        const std::vector<std::string> lines = Lines(Text("trace.txt"));
        std::filesystem::remove(dir_.File("trace.txt"));
        return lines;
    }

    // In the log, the file that became `name` was flushed before the rename, and the
    // folder holding it after.
    void ExpectFlushRenameFlush(const std::vector<std::string>& trace, const std::string& name) {
        const std::filesystem::path final = dir_.File(name);
        const std::string suffix = " " + final.string();
        size_t rename = trace.size();
        for (size_t i = 0; i < trace.size(); ++i) {
            if (trace[i].rfind("rename ", 0) == 0 && trace[i].size() > suffix.size() &&
                trace[i].compare(trace[i].size() - suffix.size(), suffix.size(), suffix) == 0)
                rename = i;
        }
        ASSERT_LT(rename, trace.size()) << "no rename to " << final;
        const std::string temporary =
            trace[rename].substr(7, trace[rename].size() - 7 - suffix.size());
        bool fileFlushed = false;
        for (size_t i = 0; i < rename; ++i) fileFlushed |= trace[i] == "fsync " + temporary;
        EXPECT_TRUE(fileFlushed) << temporary << " not flushed before its rename";
        bool folderFlushed = false;
        for (size_t i = rename + 1; i < trace.size(); ++i)
            folderFlushed |= trace[i] == "fsync " + final.parent_path().string();
        EXPECT_TRUE(folderFlushed) << final.parent_path() << " not flushed after the rename";
    }

    unsigned Mode(const std::string& name) {
        struct stat info {};
        EXPECT_EQ(stat(dir_.File(name).c_str(), &info), 0) << name;
        return info.st_mode & 0777;
    }
};

}  // namespace

TEST_F(DurableOutput, EveryWritingCommandFlushesRenamesThenFlushesTheFolder) {
    const struct {
        std::string args;
        std::vector<std::string> written;
    } commands[] = {
        {std::string("record -y -o rec.qvlt --demo=0.5 ") + kPassword, {"rec.qvlt"}},
        {std::string("decrypt rec.qvlt plain.mp4 ") + kPassword, {"plain.mp4"}},
        {std::string("encrypt plain.mp4 again.qvlt ") + kPassword, {"again.qvlt"}},
        {std::string("play rec.qvlt -o out --thumbnails sheet.png ") + kPassword,
         {"out/video1.y4m", "out/audio2.wav", "sheet.png"}},
    };
    for (const auto& c : commands) {
        SCOPED_TRACE(c.args);
        const std::vector<std::string> trace = Traced(c.args);
        for (const std::string& name : c.written) {
            ExpectFlushRenameFlush(trace, name);
            EXPECT_EQ(Mode(name), 0600u) << name;  // recordings and decrypted media alike
        }
    }
}

TEST_F(DurableOutput, AFailedWriteOrAPlaybackOfNothingLeavesNoFile) {
    ASSERT_EQ(Talvern(std::string("record -y -o rec.qvlt --demo=0.5 ") + kPassword).status, 0);
    std::filesystem::create_directory(dir_.File("full"));
    const std::vector<std::string> before = Files();
    // A 200 kB file size limit stands in for a full disk: the 1.4 MB of pictures cannot
    // be written, the 96 kB of sound could.
    const struct {
        const char* args;
        const char* message;
    } full[] = {
        {"record -o full/rec.qvlt --demo=2", "no space left"},
        {"decrypt rec.qvlt full/plain.mp4", "no space left"},
        {"play rec.qvlt -o full", "cannot write full/video1.y4m"},
    };
    for (const auto& c : full) {
        const Outcome o = Shell("trap '' XFSZ; ulimit -f 400; " + Quoted(TALVERN_TOOL_PATH) + " " +
                                c.args + " " + kPassword);
        EXPECT_EQ(o.status, 1) << c.args << ": " << o.err;
        EXPECT_NE(o.err.find(c.message), std::string::npos) << c.args << ": " << o.err;
        EXPECT_EQ(Files(), before) << c.args;
        // Neither a truncated file nor a temporary one, nor the part that could be written.
        EXPECT_TRUE(std::filesystem::is_empty(dir_.File("full"))) << c.args;
    }

    const Outcome empty = Talvern(std::string("play rec.qvlt -o empty --start 100 ") + kPassword);
    EXPECT_EQ(empty.status, 1) << empty.err;
    EXPECT_NE(empty.err.find("no track delivered a sample"), std::string::npos) << empty.err;
    EXPECT_TRUE(std::filesystem::is_empty(dir_.File("empty")));
}

// The output target is checked before anything else, even the password: a command that
// would work for a long time first learns whether it can put its file in place.
TEST_F(DurableOutput, OutputThatCannotBePutInPlaceIsRefusedFirst) {
    WriteWholeFile(dir_.File("in.bin"), {1, 2, 3});
    std::filesystem::create_directory(dir_.File("folder"));
    ASSERT_EQ(mkfifo(dir_.File("fifo").c_str(), 0600), 0);
    const std::vector<std::string> before = Files();
    const struct {
        const char* args;
        const char* message;
    } cases[] = {
        {"record -o folder --demo=1", "'folder' is a folder"},
        {"record -o missing/rec.qvlt --demo=1", "the folder 'missing' does not exist"},
        {"encrypt in.bin folder", "'folder' is a folder"},
        {"encrypt in.bin folder/", "'folder/' is a folder"},
        {"decrypt in.bin missing/out.mp4", "the folder 'missing' does not exist"},
        {"record -o - --demo=1", "'-' is not a regular file"},
        {"record -y -o fifo --demo=1", "'fifo' is not a regular file"},
        {"repair -y in.bin -o fifo", "'fifo' is not a regular file"},
    };
    for (const auto& c : cases) {
        // A password that cannot be read: the output is refused before it is asked for.
        const Outcome o = Talvern(std::string(c.args) + " --password-file nopassword.txt");
        EXPECT_EQ(o.status, 1) << c.args;
        EXPECT_NE(o.err.find(c.message), std::string::npos) << c.args << ": " << o.err;
        EXPECT_EQ(Files(), before) << c.args;
    }
}
