// The reader asks for the stored length only when a read comes up short (the block after
// the range is read with it). A file that grows between reads (a recording still being
// written) or is cut must still read as it is now: its new tail, its final block's padding
// checked and left out, zeros past its end.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "crypto/held_reader_source.h"
#include "crypto/stream_magic.h"
#include "platform/com_holder.h"
#include "platform/file_reader.h"
#include "platform/wstring.h"
#include "support/encrypted_image.h"
#include "support/temp_dir.h"

TEST(DecryptingReaderChangingFile, ReadsSeeTheFileAsItIsNow) {
    const std::vector<BYTE> longer = PatternBytes(150008, 5);
    const std::vector<BYTE> shorter(longer.begin(), longer.begin() + 100003);
    const struct {
        const char* name;
        const std::vector<BYTE>& before;
        const std::vector<BYTE>& after;
        LONG position;
        LONG count;
    } cases[] = {
        // Growing: ranges up to and across the end seen first.
        {"grown, a small read ending in the old final block", shorter, longer, 99980, 20},
        {"grown, a small read across the old end", shorter, longer, 99960, 100},
        {"grown, a large read across the old end", shorter, longer, 90001, 20000},
        {"grown, a large read up to the new end", shorter, longer, 130008, 20000},
        // Cut: ranges that the length seen first still covers.
        {"cut, a small read across the new end", longer, shorter, 99960, 100},
        {"cut, a small read ending in the new final block", longer, shorter, 99990, 20},
        {"cut, a large read ending in the new final block", longer, shorter, 80000, 20010},
        {"cut, a large read across the new end", longer, shorter, 90001, 20000},
        {"cut, a large read wholly past the new end", longer, shorter, 120000, 20000},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const std::filesystem::path path = dir.File("image.qvlt");
        WriteWholeFile(path, StoreImage(u"changing", c.before));
        IAsyncReader* raw = nullptr;
        ASSERT_EQ(CreateFileReader(Utf8ToWide(path.string()).c_str(), &raw), S_OK);
        ComHolder<IAsyncReader> file(raw);
        KeyedHandler handler(u"changing");
        HeldReaderSource source(file.get());
        DecryptingReader reader(handler, source);
        ASSERT_EQ(CheckStreamMagic(file.get(), reader), S_OK);
        std::vector<BYTE> got(static_cast<size_t>(c.count));
        // Reads of the first state, the last one up to its end.
        ASSERT_EQ(reader.ReadAt(0, c.count, got.data()), S_OK);
        const LONG tail = std::min<LONG>(c.count, static_cast<LONG>(c.before.size()));
        ASSERT_EQ(reader.ReadAt(static_cast<LONG>(c.before.size()) - tail, tail, got.data()), S_OK);

        WriteWholeFile(path, StoreImage(u"changing", c.after));
        std::fill(got.begin(), got.end(), BYTE{0xEE});
        const LONG inside =
            std::clamp<LONG>(static_cast<LONG>(c.after.size()) - c.position, 0, c.count);
        EXPECT_EQ(reader.ReadAt(c.position, c.count, got.data()),
                  inside == c.count ? S_OK : S_FALSE);
        EXPECT_TRUE(std::equal(got.begin(), got.begin() + inside, c.after.begin() + c.position));
        EXPECT_TRUE(std::all_of(got.begin() + inside, got.end(), [](BYTE b) { return b == 0; }));
    }
}
