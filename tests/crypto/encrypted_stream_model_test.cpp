// Random appends and patches through the encrypting writer, then random reads through the
// decrypting reader, always compared with a plain image kept in memory.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

#include "crypto/held_reader_source.h"
#include "crypto/stream_magic.h"
#include "platform/com_holder.h"
#include "support/encrypted_image.h"
#include "support/memory_async_reader.h"
#include "support/memory_stream.h"

namespace {

void CheckReads(const std::vector<BYTE>& stored, const std::vector<BYTE>& image,
                std::mt19937& random) {
    ComHolder<MemoryAsyncReader> upstream(MemoryAsyncReader::Create(stored));
    KeyedHandler handler(u"model");
    HeldReaderSource source(upstream.get());
    DecryptingReader reader(handler, source);
    ASSERT_EQ(CheckStreamMagic(upstream.get(), reader), S_OK);
    LONGLONG length = 0;
    ASSERT_EQ(reader.ImageLength(&length), S_OK);
    ASSERT_EQ(length, static_cast<LONGLONG>(image.size()));

    const auto size = static_cast<LONG>(image.size());
    for (int i = 0; i < 40; ++i) {
        const LONG position = std::uniform_int_distribution<LONG>(0, size)(random);
        const LONG count =
            std::uniform_int_distribution<LONG>(0, std::min<LONG>(size - position, 300))(random);
        std::vector<BYTE> got(static_cast<size_t>(count));
        ASSERT_EQ(reader.ReadAt(position, count, got.data()), S_OK) << position << "+" << count;
        ASSERT_TRUE(std::equal(got.begin(), got.end(), image.begin() + position))
            << position << "+" << count;
    }
}

}  // namespace

TEST(EncryptedStreamModel, RandomAppendsAndPatchesReadBackAsThePlainImage) {
    for (unsigned seed = 1; seed <= 30; ++seed) {
        SCOPED_TRACE(seed);
        std::mt19937 random(seed);
        KeyedHandler handler(u"model");
        EncryptingWriter writer(handler);
        ComHolder<MemoryStream> stream(MemoryStream::Create());
        ASSERT_EQ(WriteStreamMagic(stream.get(), writer), S_OK);
        std::vector<BYTE> image;

        for (int step = 0; step < 60; ++step) {
            const bool patch = !image.empty() && random() % 3 == 0;
            // Mostly small pieces, so that block boundaries are met in every way.
            const LONG limit = random() % 4 == 0 ? 200 : 20;
            if (patch) {
                const auto size = static_cast<LONG>(image.size());
                const LONG position = std::uniform_int_distribution<LONG>(0, size - 1)(random);
                const LONG count = std::uniform_int_distribution<LONG>(
                    0, std::min(limit, size - position))(random);
                const std::vector<BYTE> bytes = PatternBytes(static_cast<size_t>(count), random());
                ASSERT_EQ(writer.WriteAt(stream.get(), position, bytes.data(), count), S_OK);
                std::copy(bytes.begin(), bytes.end(), image.begin() + position);
            } else {
                const LONG count = std::uniform_int_distribution<LONG>(0, limit)(random);
                const std::vector<BYTE> bytes = PatternBytes(static_cast<size_t>(count), random());
                ASSERT_EQ(writer.Append(stream.get(), bytes.data(), count), S_OK);
                image.insert(image.end(), bytes.begin(), bytes.end());
            }
            ASSERT_EQ(writer.Length(), static_cast<LONGLONG>(image.size()));
            // The stored file is complete after every write: magic, image, 1 to 16 padding bytes.
            ASSERT_EQ(stream->Bytes().size(), 4 + (image.size() / 16 + 1) * 16);
            if (step % 15 == 14) CheckReads(stream->Bytes(), image, random);
        }
        CheckReads(stream->Bytes(), image, random);
    }
}
