/*
 * Turns a password and a plain image into the bytes of an encrypted file, held in memory. One
 * writer serves the magic, the pieces and the final flush, in that order.
 */
#include "encrypted_image.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include "crypto/stream_magic.h"
#include "memory_stream.h"
#include "platform/com_holder.h"

std::vector<BYTE> PasswordBytes(std::u16string_view text) {
    std::vector<BYTE> bytes;
    for (char16_t unit : text) {
        // Low byte first whatever the host's byte order: u"o" gives 6F 00.
        bytes.push_back(static_cast<BYTE>(unit & 0xFF));
        bytes.push_back(static_cast<BYTE>(unit >> 8));
    }
    return bytes;
}

KeyedHandler::KeyedHandler(std::u16string_view password) {
    const std::vector<BYTE> bytes = PasswordBytes(password);
    // EXPECT rather than ASSERT, which returns from the function and so cannot be used in a
    // constructor.
    EXPECT_EQ(DeriveKey(bytes.data(), static_cast<LONG>(bytes.size())), S_OK);
}

std::vector<BYTE> StoreImage(std::u16string_view password, const std::vector<BYTE>& image,
                             LONG piece) {
    KeyedHandler handler(password);
    EncryptingWriter writer(handler);
    ComHolder<MemoryStream> stream(MemoryStream::Create());
    EXPECT_EQ(WriteStreamMagic(stream.get(), writer), S_OK);
    // The last piece may be shorter; piece must be positive, or done would never advance.
    for (size_t done = 0; done < image.size();) {
        const size_t n = std::min(image.size() - done, static_cast<size_t>(piece));
        EXPECT_EQ(writer.Append(stream.get(), image.data() + done, static_cast<LONG>(n)), S_OK);
        done += n;
    }
    EXPECT_EQ(writer.Flush(stream.get()), S_OK);
    return stream->Bytes();
}

std::vector<BYTE> PatternBytes(size_t size, unsigned seed) {
    std::mt19937 random(seed);
    std::vector<BYTE> bytes(size);
    for (BYTE& b : bytes) b = static_cast<BYTE>(random());
    return bytes;
}
