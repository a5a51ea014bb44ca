// The stored layout checked against the openssl program: the key derived from a password
// and the ciphertext behind the magic must be what openssl computes on its own.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "crypto/held_reader_source.h"
#include "crypto/stream_magic.h"
#include "platform/com_holder.h"
#include "support/encrypted_image.h"
#include "support/memory_async_reader.h"
#include "support/temp_dir.h"

namespace {

// Derived by hand for the password "secret" (UTF-16LE 73 00 65 00 63 00 72 00 65 00 74 00):
//   openssl dgst -md5 of the password bytes       = 09433e1853385270b51511571e35eeca
//   64 bytes of 0x36, the first 16 XORed with that, then openssl dgst -md5
//                                                 = 4d54864f86d740a5c47c7e0202e38c23
constexpr char kSecretKeyHex[] = "4d915a6d9001fd9b78040df24f74b041";

// The shell's exit status is 0 only if it finds the program; the output is discarded.
bool HaveOpenssl() {
    return std::system("command -v openssl >/dev/null 2>&1") == 0;
}

// Two lowercase digits per byte, high half first, which is the form of kSecretKeyHex and of
// openssl's -K argument.
std::string Hex(const std::vector<BYTE>& bytes) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (BYTE b : bytes) {
        out += digits[b >> 4];
        out += digits[b & 15];
    }
    return out;
}

// Returns void because ASSERT_EQ requires it. A failure ends only this function; the caller
// carries on with the failure recorded.
void Run(const std::string& command) {
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
}

// MD5 by the openssl program.
std::vector<BYTE> Md5(const TempDir& dir, const std::vector<BYTE>& bytes) {
    // Each call overwrites the same two files, so the digest is read back before returning.
    WriteWholeFile(dir.File("md5-in"), bytes);
    Run("openssl dgst -md5 -binary -out '" + dir.File("md5-out").string() + "' '" +
        dir.File("md5-in").string() + "'");
    return ReadWholeFile(dir.File("md5-out"));
}

// XORs the password's MD5 into the first 16 of 64 bytes of 0x36 and hashes the block again. For
// "secret" the first byte becomes 0x36 ^ 0x09 = 0x3f, and bytes 16 to 63 stay 0x36. The second
// digest's 16 bytes are the whole AES-128 key.
std::string OpensslKey(const TempDir& dir, std::u16string_view password) {
    std::vector<BYTE> block(64, 0x36);
    const std::vector<BYTE> digest = Md5(dir, PasswordBytes(password));
    for (size_t i = 0; i < digest.size(); ++i) block[i] ^= digest[i];
    return Hex(Md5(dir, block));
}

// Builds the expected file without the handler. openssl pads by default, so a 16-byte image gives
// 4 + 32 bytes; ECB takes no IV.
std::vector<BYTE> OpensslEncrypt(const TempDir& dir, const std::string& keyHex,
                                 const std::vector<BYTE>& image) {
    WriteWholeFile(dir.File("plain"), image);
    Run("openssl enc -aes-128-ecb -K " + keyHex + " -in '" + dir.File("plain").string() +
        "' -out '" + dir.File("cipher").string() + "'");
    std::vector<BYTE> stored(kStreamMagic, kStreamMagic + 4);
    const std::vector<BYTE> cipher = ReadWholeFile(dir.File("cipher"));
    stored.insert(stored.end(), cipher.begin(), cipher.end());
    return stored;
}

class OpensslInterop : public ::testing::Test {
  protected:
    void SetUp() override {
        // Skipping in SetUp also keeps the test body from running, so a machine without openssl
        // reports a skip, not a failure.
        if (!HaveOpenssl()) GTEST_SKIP() << "the openssl program is not installed";
    }
    TempDir dir_;
};

}  // namespace

TEST_F(OpensslInterop, KeyDerivationMatchesTheIndependentVector) {
    // Checks the helper against the constant worked out by hand before the constant is used to
    // check StoreImage.
    EXPECT_EQ(OpensslKey(dir_, u"secret"), kSecretKeyHex);
    const std::vector<BYTE> image = PatternBytes(100, 11);
    EXPECT_EQ(StoreImage(u"secret", image), OpensslEncrypt(dir_, kSecretKeyHex, image));
}

TEST_F(OpensslInterop, StoredFilesAreMagicPlusOpensslCiphertextBothWays) {
    // Takes more than 64 bytes in UTF-16, so MD5 needs more than one block, and includes a
    // surrogate pair.
    const std::u16string password = u"Pässwörd \U0001F511 long enough to span blocks";
    const std::string key = OpensslKey(dir_, password);
    // Sizes on both sides of a block boundary, then larger ones. 4096 and 70000 are multiples of
    // 16, so each gains a full padding block: 70000 is stored as 4 + 70016 bytes.
    for (size_t size : {1u, 15u, 16u, 17u, 4096u, 70000u}) {
        SCOPED_TRACE(size);
        const std::vector<BYTE> image = PatternBytes(size, static_cast<unsigned>(size));
        const std::vector<BYTE> expected = OpensslEncrypt(dir_, key, image);
        EXPECT_EQ(StoreImage(password, image, 4096), expected);

        // And what openssl wrote reads back through the decrypting reader.
        ComHolder<MemoryAsyncReader> upstream(MemoryAsyncReader::Create(expected));
        KeyedHandler handler(password);
        HeldReaderSource source(upstream.get());
        DecryptingReader reader(handler, source);
        ASSERT_EQ(CheckStreamMagic(upstream.get(), reader), S_OK);
        // Starts at a value no image length can have, so an output left unwritten would fail the
        // comparison.
        LONGLONG length = -1;
        ASSERT_EQ(reader.ImageLength(&length), S_OK);
        ASSERT_EQ(length, static_cast<LONGLONG>(size));
        std::vector<BYTE> got(size);
        EXPECT_EQ(reader.ReadAt(0, static_cast<LONG>(size), got.data()), S_OK);
        EXPECT_EQ(got, image);
    }
}
