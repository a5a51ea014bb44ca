// talvern passwd: the file is re-encrypted under the new password and replaced in one
// step; a wrong old password or a failure half-way leaves it exactly as it was.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "support/encrypted_image.h"
#include "support/temp_dir.h"

#ifndef TALVERN_TOOL_PATH
#error "the tests of the tool need TALVERN_TOOL_PATH"
#endif

namespace {

class PasswdCommand : public ::testing::Test {
  protected:
    void SetUp() override {
        WriteWholeFile(dir_.File("old.txt"), {'o', 'l', 'd'});
        WriteWholeFile(dir_.File("new.txt"), {'n', 'e', 'w', '!'});
        WriteWholeFile(dir_.File("rec.qvlt"), stored_);
    }
    // `talvern passwd ARGS` in the folder without a terminal, after `prefix` in the shell.
    std::pair<int, std::string> Passwd(const std::string& args, const std::string& prefix = "") {
        const std::string command = "cd '" + dir_.Path().string() + "' && " + prefix +
                                    " setsid -w '" + TALVERN_TOOL_PATH + "' passwd " + args +
                                    " </dev/null >/dev/null 2>'" + ErrorPath() + "'";
        const int raw = std::system(command.c_str());
        const std::vector<BYTE> err = ReadWholeFile(ErrorPath());
        std::filesystem::remove(ErrorPath());
        return {WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, std::string(err.begin(), err.end())};
    }
    // Beside the folder, whose contents the tests compare; one per test's folder.
    std::string ErrorPath() const { return dir_.Path().string() + ".err"; }
    std::vector<std::string> Files() {
        std::vector<std::string> names;
        for (const auto& e : std::filesystem::directory_iterator(dir_.Path()))
            names.push_back(e.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }

    TempDir dir_;
    // An MP4-like image: a box header in front, then a megabyte of noise.
    const std::vector<BYTE> image_ = [] {
        std::vector<BYTE> bytes = {0, 0, 0, 16, 'f', 't', 'y', 'p', 'i', 's', 'o', 'm', 0, 0, 2, 0};
        const std::vector<BYTE> noise = PatternBytes(1 << 20, 9);
        bytes.insert(bytes.end(), noise.begin(), noise.end());
        return bytes;
    }();
    const std::vector<BYTE> stored_ = StoreImage(u"old", image_);
    const std::vector<std::string> files_ = {"new.txt", "old.txt", "rec.qvlt"};
};

TEST_F(PasswdCommand, ReencryptsUnderTheNewPasswordInPlace) {
    const auto [status, err] =
        Passwd("--password-file old.txt --new-password-file new.txt rec.qvlt");
    ASSERT_EQ(status, 0) << err;
    EXPECT_EQ(ReadWholeFile(dir_.File("rec.qvlt")), StoreImage(u"new!", image_));
    EXPECT_EQ(Files(), files_);  // no temporary file left

    // The old password no longer opens it; the new one does, and changes it back.
    const auto [wrong, wrongErr] =
        Passwd("--password-file old.txt --new-password-file new.txt rec.qvlt");
    EXPECT_EQ(wrong, 1);
    EXPECT_EQ(wrongErr, "talvern passwd: rec.qvlt: wrong password\n");
    ASSERT_EQ(Passwd("--password-file new.txt --new-password-file old.txt rec.qvlt").first, 0);
    EXPECT_EQ(ReadWholeFile(dir_.File("rec.qvlt")), stored_);
}

TEST_F(PasswdCommand, AFailureLeavesTheFileAsItWas) {
    const struct {
        const char* name;
        std::string args;
        std::string prefix;
        const char* message;  // a part of the one line on stderr
    } cases[] = {
        {"wrongOldPassword", "--password-file new.txt --new-password-file old.txt rec.qvlt", "",
         "talvern passwd: rec.qvlt: wrong password\n"},
        {"noNewPassword", "--password-file old.txt rec.qvlt", "",
         "talvern passwd: rec.qvlt: no password given: use --new-password-file, "
         "--new-password-env or --new-password-fd, or run on a terminal to be asked\n"},
        // The file size limit stops the writing half-way, as a full disk would.
        {"halfWay", "--password-file old.txt --new-password-file new.txt rec.qvlt",
         "trap '' XFSZ; ulimit -f 400;", "no space left"},
    };
    for (const auto& c : cases) {
        const auto [status, err] = Passwd(c.args, c.prefix);
        EXPECT_EQ(status, 1) << c.name;
        EXPECT_NE(err.find(c.message), std::string::npos) << c.name << ": " << err;
        EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << c.name << ": " << err;
        EXPECT_EQ(ReadWholeFile(dir_.File("rec.qvlt")), stored_) << c.name;
        EXPECT_EQ(Files(), files_) << c.name;
    }
}

}  // namespace
