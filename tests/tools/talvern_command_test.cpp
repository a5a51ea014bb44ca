// The talvern command driven as a user would: exit statuses, messages, files left behind.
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

constexpr char kPassword[] = "correct horse \xC3\xA9";  // not ASCII: the UTF-8 side must convert

struct Outcome {
    int status;
    std::string out;
    std::string err;
};

class TalvernCommand : public ::testing::Test {
  protected:
    // Runs `talvern ARGS` in the temporary folder, with TALVERN_PW holding the password.
    Outcome Run(const std::string& args, const std::string& redirect = "") {
        const std::string command = "cd '" + dir_.Path().string() + "' && TALVERN_PW='" +
                                    kPassword + "' '" + TALVERN_TOOL_PATH + "' " + args +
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

    for (const char* args :
         {"", "frobnicate", "encrypt in", "encrypt --password-env TALVERN_PW a", "encrypt a b",
          "encrypt --password-env TALVERN_PW --password-file f a b",
          "encrypt --password-env TALVERN_PW --bogus a b", "encrypt --password-fd x a b",
          "encrypt a b --password-env"}) {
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
    EXPECT_NE(wrong.err.find("wrong password or damaged file"), std::string::npos) << wrong.err;
    EXPECT_EQ(std::count(wrong.err.begin(), wrong.err.end(), '\n'), 1);

    Outcome plain = Run("decrypt --password-env TALVERN_PW in.mp4 out.mp4");
    EXPECT_EQ(plain.status, 1);
    EXPECT_NE(plain.err.find("not an encrypted file"), std::string::npos) << plain.err;

    Outcome missing = Run("encrypt --password-env TALVERN_PW absent.mp4 out.mp4");
    EXPECT_EQ(missing.status, 1);
    EXPECT_NE(missing.err.find("absent.mp4"), std::string::npos);
    EXPECT_EQ(Files(), before);  // no output, no temporary file
}

TEST_F(TalvernCommand, DemoMakesAndVerifiesItsFiles) {
    Outcome demo = Run("demo --out made");
    ASSERT_EQ(demo.status, 0) << demo.err;
    EXPECT_NE(demo.out.find("emo password"), std::string::npos);
    for (const char* name : {"demo-plain.mp4", "demo.qvlt", "demo-decrypted.mp4"}) {
        EXPECT_TRUE(std::filesystem::exists(dir_.File("made") / name)) << name;
    }
    EXPECT_EQ(ReadWholeFile(dir_.File("made") / "demo-plain.mp4"),
              ReadWholeFile(dir_.File("made") / "demo-decrypted.mp4"));
}
