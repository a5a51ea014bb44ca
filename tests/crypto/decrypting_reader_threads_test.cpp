// Many threads reading one encrypted file through one reader and one key at once.
#include <gtest/gtest.h>

#include <atomic>
#include <random>
#include <thread>
#include <vector>

#include "crypto/held_reader_source.h"
#include "crypto/stream_magic.h"
#include "platform/file_reader.h"
#include "platform/wstring.h"
#include "platform/com_holder.h"
#include "support/encrypted_image.h"
#include "support/temp_dir.h"

TEST(DecryptingReaderThreads, ConcurrentReadsOfOneFileAgreeWithTheImage) {
    const std::vector<BYTE> image = PatternBytes(200000, 3);
    TempDir dir;
    WriteWholeFile(dir.File("image.qvlt"), StoreImage(u"threads", image, 4096));
    IAsyncReader* raw = nullptr;
    ASSERT_EQ(CreateFileReader(Utf8ToWide(dir.File("image.qvlt").string()).c_str(), &raw), S_OK);
    ComHolder<IAsyncReader> file(raw);
    KeyedHandler handler(u"threads");
    HeldReaderSource source(file.get());
    DecryptingReader reader(handler, source);
    ASSERT_EQ(CheckStreamMagic(file.get(), reader), S_OK);

    std::atomic<int> mismatches{0};
    std::vector<std::thread> threads;
    for (unsigned t = 0; t < 8; ++t) {
        threads.emplace_back([&, t] {
            std::mt19937 random(t);
            std::vector<BYTE> got(5000);
            for (int i = 0; i < 300; ++i) {
                const LONG count = std::uniform_int_distribution<LONG>(1, 5000)(random);
                const LONG position =
                    std::uniform_int_distribution<LONG>(0, 200000 - count)(random);
                if (reader.ReadAt(position, count, got.data()) != S_OK ||
                    !std::equal(got.begin(), got.begin() + count, image.begin() + position)) {
                    ++mismatches;
                }
            }
        });
    }
    for (std::thread& thread : threads) thread.join();
    EXPECT_EQ(mismatches.load(), 0);
}
