// talvern demo: stores a small MP4 image as an encrypted file and reads it back, to show
// the whole path on built-in content.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>

#include "tools/command.h"
#include "tools/demo_image.h"
#include "tools/file_crypt.h"

namespace {

const OptionSpec kOptions[] = {{"out", true}};

std::string GeneratedPassword() {
    static const char kAlphabet[] = "abcdefghijkmnopqrstuvwxyzABCDEFGHJKLMNPQRSTUVWXYZ23456789";
    std::random_device random;
    std::uniform_int_distribution<size_t> pick(0, sizeof kAlphabet - 2);
    std::string password;
    for (int i = 0; i < 20; ++i) password += kAlphabet[pick(random)];
    return password;
}

std::vector<BYTE> ReadFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

int Run(const Command& self, const std::vector<std::string>& args) {
    const std::span<const OptionSpec> groups[] = {kOptions};
    std::string error;
    std::optional<ParsedArgs> parsed = ParsedArgs::Parse(args, groups, &error);
    if (!parsed) return UsageError(self, error);
    if (parsed->Help()) {
        std::printf("%s", self.help);
        return kExitSuccess;
    }
    if (!parsed->Operands().empty()) return UsageError(self, "takes no operands");
    const std::filesystem::path folder = parsed->Value("out").value_or("demo-output");
    std::error_code failure;
    std::filesystem::create_directories(folder, failure);
    if (failure)
        return Failure(self, "cannot create '" + folder.string() + "': " + failure.message());

    const std::vector<BYTE> image = DemoImage();
    const std::filesystem::path plain = folder / "demo-plain.mp4";
    const std::filesystem::path encrypted = folder / "demo.qvlt";
    const std::filesystem::path decrypted = folder / "demo-decrypted.mp4";
    const std::filesystem::path refused = folder / "demo-wrong-password.mp4";
    {
        std::ofstream out(plain, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(image.data()),
                  static_cast<std::streamsize>(image.size()));
        if (!out) return Failure(self, "cannot write '" + plain.string() + "'");
    }

    const std::string text = GeneratedPassword();
    const std::optional<SecretBytes> password = PasswordFromText(text);
    CryptResult result = EncryptFile(plain.string(), encrypted.string(), *password);
    if (result.outcome != CryptOutcome::kDone) return Failure(self, result.message);
    result = DecryptFile(encrypted.string(), decrypted.string(), *password, true);
    if (result.outcome != CryptOutcome::kDone) return Failure(self, result.message);
    if (ReadFile(decrypted) != image)
        return Failure(self, "the decrypted image differs from the plain one");
    const std::vector<BYTE> stored = ReadFile(encrypted);
    if (stored.size() < 4 || std::string(stored.begin(), stored.begin() + 4) != "QVLT") {
        return Failure(self, "the encrypted file does not start with the magic");
    }
    const CryptResult wrong =
        DecryptFile(encrypted.string(), refused.string(), *PasswordFromText(text + "x"), true);
    if (wrong.outcome != CryptOutcome::kWrongPassword || std::filesystem::exists(refused)) {
        return Failure(self, "a wrong password was not refused");
    }

    std::printf("Talvern demo: an MP4 image stored encrypted and read back\n\n");
    std::printf("  plain image      %s  (%zu bytes: ftyp, free, mdat, moov with mvhd)\n",
                plain.c_str(), image.size());
    std::printf(
        "  encrypted file   %s  (%zu bytes: \"QVLT\", then AES-128-ECB of the image and its "
        "padding)\n",
        encrypted.c_str(), stored.size());
    std::printf("  decrypted again  %s  (identical to the plain image)\n", decrypted.c_str());
    std::printf("  wrong password   refused: %s\n\n", wrong.message.c_str());
    std::printf(
        "Demo password, generated for this run and shown only because it guards demo content:\n  "
        "%s\n",
        text.c_str());
    std::printf(
        "To decrypt by hand:\n  TALVERN_DEMO_PASSWORD='%s' talvern decrypt --password-env "
        "TALVERN_DEMO_PASSWORD %s copy.mp4\n",
        text.c_str(), encrypted.c_str());
    return kExitSuccess;
}

const CommandRegistration kRegistration(
    {"demo", "store a built-in MP4 image encrypted and read it back",
     "Usage: talvern demo [--out DIR]\n"
     "Builds a small MP4 image, stores it as an encrypted file under a generated demo password,\n"
     "decrypts it again, checks that both images are identical and that a wrong password is\n"
     "refused, and prints what it made.\n\n"
     "  --out DIR   where the files go (default: demo-output)\n",
     &Run});

}  // namespace
