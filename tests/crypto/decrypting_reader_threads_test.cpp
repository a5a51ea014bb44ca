// Many threads reading one encrypted file through one reader and one key at once; the large
// reads among them are split among the reader's workers while the others go on.
#include <gtest/gtest.h>

#include <atomic>
#include <random>
#include <thread>
#include <vector>

#include "crypto/held_reader_source.h"
#include "crypto/stream_magic.h"
#include "platform/com_holder.h"
#include "platform/file_reader.h"
#include "platform/wstring.h"
#include "support/encrypted_image.h"
#include "support/temp_dir.h"

TEST(DecryptingReaderThreads, ConcurrentReadsOfOneFileAgreeWithTheImage) {
    constexpr LONG kSize = 3000000;
    const std::vector<BYTE> image = PatternBytes(kSize, 3);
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
            std::vector<BYTE> got(kSize);
            for (int i = 0; i < 150; ++i) {
                const LONG most = i % 10 == 0 ? kSize : 5000;
                const LONG count = std::uniform_int_distribution<LONG>(1, most)(random);
                const LONG position = std::uniform_int_distribution<LONG>(0, kSize - count)(random);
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
