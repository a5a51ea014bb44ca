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
            if (random() % 4 != 0) continue;
            // The stored file is complete after every flush: magic, image, 1 to 16 padding
            // bytes.
            ASSERT_EQ(writer.Flush(stream.get()), S_OK);
            ASSERT_EQ(stream->Bytes().size(), 4 + (image.size() / 16 + 1) * 16);
            if (random() % 4 == 0) CheckReads(stream->Bytes(), image, random);
        }
        ASSERT_EQ(writer.Flush(stream.get()), S_OK);
        CheckReads(stream->Bytes(), image, random);
    }
}

namespace {

// What the stored file of an image is: the magic, then the image encrypted in one call with
// its padding.
std::vector<BYTE> OneShot(const std::vector<BYTE>& image, CEncryptHandler& handler) {
    std::vector<BYTE> stored(image);
    stored.resize(image.size() + 16);
    DWORD length = static_cast<DWORD>(image.size());
    EXPECT_EQ(handler.Encrypt(true, stored.data(), &length, static_cast<DWORD>(stored.size())),
              S_OK);
    stored.resize(length);
    stored.insert(stored.begin(), {'Q', 'V', 'L', 'T'});
    return stored;
}

}  // namespace

// A recording's way of writing: many small appends (sample data), box headers patched long
// after they were appended (held or already stored by then), flushes at checkpoints, and
// several times more bytes than the writer holds. After every flush the stream holds what
// one encryption of the whole image gives, padding included; appends never read back. A
// write that fails midway is reported, and so is every flush after it.
TEST(EncryptedStreamModel, ManySmallAppendsAndLatePatchesStoreTheOneShotEncryption) {
    const HRESULT kDiskFull = HRESULT_FROM_WIN32(ERROR_DISK_FULL);
    const struct {
        const char* name;
        ULONGLONG failAfter;  // stored bytes written before the disk is full; 0: never
    } cases[] = {{"no fault", 0}, {"disk full midway", 900000}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::mt19937 random(7);
        KeyedHandler handler(u"model");
        EncryptingWriter writer(handler);
        ComHolder<MemoryStream> stream(MemoryStream::Create());
        ASSERT_EQ(WriteStreamMagic(stream.get(), writer), S_OK);
        if (c.failAfter != 0) stream->FailWritesAfter(c.failAfter, kDiskFull);
        std::vector<BYTE> image;
        std::vector<size_t> open;  // starts of boxes whose size is not patched yet
        HRESULT first = S_OK;
        const auto note = [&first](HRESULT hr) {
            if (FAILED(hr) && SUCCEEDED(first)) first = hr;
        };
        int flushes = 0;
        while (image.size() < 4 * EncryptingWriter::kHeldBytes) {
            const unsigned pick = random() % 100;
            if (pick < 3) {
                open.push_back(image.size());
                const BYTE header[8] = {0, 0, 0, 0, 'm', 'd', 'a', 't'};
                note(writer.Append(stream.get(), header, 8));
                image.insert(image.end(), header, header + 8);
            } else if (pick < 6 && !open.empty()) {
                const size_t at = open.back();
                open.pop_back();
                const auto size = static_cast<DWORD>(image.size() - at);
                const BYTE bytes[4] = {static_cast<BYTE>(size >> 24), static_cast<BYTE>(size >> 16),
                                       static_cast<BYTE>(size >> 8), static_cast<BYTE>(size)};
                note(writer.WriteAt(stream.get(), static_cast<LONGLONG>(at), bytes, 4));
                std::copy(bytes, bytes + 4, image.begin() + static_cast<std::ptrdiff_t>(at));
            } else if (pick < 8) {
                note(writer.Flush(stream.get()));
                ++flushes;
                if (c.failAfter == 0) {
                    ASSERT_EQ(stream->Bytes(), OneShot(image, handler)) << image.size();
                }
            } else {
                // Mostly small samples, now and then a large one.
                const LONG count = pick < 10 ? std::uniform_int_distribution<LONG>(0, 70000)(random)
                                             : std::uniform_int_distribution<LONG>(0, 300)(random);
                const std::vector<BYTE> bytes = PatternBytes(static_cast<size_t>(count), random());
                note(writer.Append(stream.get(), bytes.data(), count));
                image.insert(image.end(), bytes.begin(), bytes.end());
            }
        }
        EXPECT_GT(flushes, 10);
        // The only reads are the edge blocks of patches in stored blocks.
        for (const MemoryStream::Access& read : stream->Reads()) EXPECT_LE(read.size, 32u);
        note(writer.Flush(stream.get()));
        if (c.failAfter == 0) {
            EXPECT_EQ(first, S_OK);
            EXPECT_EQ(stream->Bytes(), OneShot(image, handler));
        } else {
            EXPECT_EQ(first, kDiskFull);
            EXPECT_EQ(writer.Flush(stream.get()), kDiskFull);
        }
    }
}
