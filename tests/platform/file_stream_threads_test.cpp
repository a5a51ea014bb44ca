// The file stream starts the write-back of what it wrote on a thread of its own: a stream
// let go right after large writes ends that thread before its descriptor closes, and
// every byte is in the file however the thread and the writes interleave.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <vector>

#include "platform/com_holder.h"
#include "platform/file_stream.h"
#include "platform/wstring.h"
#include "support/temp_dir.h"

TEST(FileStreamWriteBack, StreamsLetGoRightAfterLargeWritesKeepEveryByte) {
    TempDir dir;
    // Enough to ask for the write-back three times; each piece differs from the next.
    constexpr size_t kPiece = 1 << 20;
    constexpr int kPieces = 25;
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        const std::filesystem::path path = dir.File("big" + std::to_string(round) + ".bin");
        {
            IStream* raw = nullptr;
            ASSERT_EQ(SHCreateStreamOnFileEx(Utf8ToWide(path.string()).c_str(),
                                             STGM_READWRITE | STGM_CREATE, FILE_ATTRIBUTE_NORMAL,
                                             TRUE, nullptr, &raw),
                      S_OK);
            ComHolder<IStream> stream(raw);
            std::vector<BYTE> piece(kPiece);
            for (int i = 0; i < kPieces; ++i) {
                std::fill(piece.begin(), piece.end(), static_cast<BYTE>(i + round));
                ULONG written = 0;
                ASSERT_EQ(stream->Write(piece.data(), kPiece, &written), S_OK);
                ASSERT_EQ(written, kPiece);
            }
        }  // released while the write-back may still be submitted
        std::ifstream in(path, std::ios::binary);
        const std::vector<char> bytes{std::istreambuf_iterator<char>(in), {}};
        ASSERT_EQ(bytes.size(), kPiece * kPieces);
        for (int i = 0; i < kPieces; ++i)
            ASSERT_EQ(bytes[i * kPiece + kPiece / 2], static_cast<char>(i + round)) << i;
    }
}
