// Many threads reading one encrypted file through one reader and one key at once; the large
// reads among them are split among the reader's workers while the others go on.
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <random>
#include <thread>
#include <vector>

#include "crypto/held_reader_source.h"
#include "crypto/stream_magic.h"
#include "platform/com_holder.h"
#include "platform/file_reader.h"
#include "platform/wstring.h"
#include "support/encrypted_image.h"
#include "support/locking_async_reader.h"
#include "support/memory_async_reader.h"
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

// A caller that holds a lock the upstream reads take (a connection holds the source's):
// with its reads kept on its own thread it reads everything; handed to the workers, a
// piece waits for that lock while the caller waits for the piece. Four workers are asked
// for whatever the machine has, and the caller's own reads wait until a worker has read,
// so the workers surely take part where they may.
TEST(DecryptingReaderThreads, ReadsKeptOnTheCallingThreadNeverWaitForAHeldLock) {
    constexpr LONG kSize = 2 * 1024 * 1024;
    const std::vector<BYTE> image = PatternBytes(kSize, 7);
    MemoryAsyncReader* memory = MemoryAsyncReader::Create(StoreImage(u"locked", image));
    ComHolder<LockingAsyncReader> upstream(LockingAsyncReader::Create(memory));
    memory->Release();
    KeyedHandler handler(u"locked");
    HeldReaderSource source(upstream.get());
    DecryptingReader reader(handler, source, 4);
    ASSERT_EQ(CheckStreamMagic(upstream.get(), reader), S_OK);

    const struct {
        const char* name;
        bool callingThreadOnly;
        bool lockHeld;
        HRESULT expected;
        bool othersRead;
    } cases[] = {
        {"a large read is shared with the workers", false, false, S_OK, true},
        {"kept on the caller, it needs no other thread", true, true, S_OK, false},
        // What a connection did before its reads were kept on its thread.
        {"shared under the lock, a worker waits for the lock", false, true, E_ABORT, true},
    };
    const std::thread::id self = std::this_thread::get_id();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        upstream->ClearLog();
        // The cycle is certain once the lock is held: no need to wait long for it.
        upstream->SetPatience(std::chrono::milliseconds(c.expected == S_OK ? 10000 : 200));
        if (!c.callingThreadOnly) upstream->HoldBackReadsOf(self);
        upstream->LockReads(c.lockHeld);
        reader.ReadOnCallingThread(c.callingThreadOnly);
        std::vector<BYTE> got(kSize);
        HRESULT hr;
        {
            std::unique_lock<RecursiveLock> hold(upstream->Lock(), std::defer_lock);
            if (c.lockHeld) hold.lock();
            hr = reader.ReadAt(0, kSize - 100, got.data());
        }
        EXPECT_EQ(hr, c.expected);
        EXPECT_EQ(upstream->GaveUp(), c.expected != S_OK);
        EXPECT_EQ(upstream->Readers().size() > 1, c.othersRead);
        if (hr == S_OK) {
            EXPECT_TRUE(std::equal(got.begin(), got.end() - 100, image.begin()));
        }
    }
}
