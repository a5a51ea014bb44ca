#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "crypto/held_reader_source.h"
#include "crypto/stream_magic.h"
#include "platform/com_holder.h"
#include "support/encrypted_image.h"
#include "support/memory_async_reader.h"
#include "support/memory_stream.h"

namespace {

using Access = MemoryStream::Access;

std::vector<BYTE> Slice(const std::vector<BYTE>& bytes, size_t from, size_t to) {
    return {bytes.begin() + static_cast<std::ptrdiff_t>(from),
            bytes.begin() + static_cast<std::ptrdiff_t>(to)};
}

// A writer with a key over an in-memory stream that already holds the magic.
class EncryptingWriterTest : public ::testing::Test {
  protected:
    void SetUp() override { ASSERT_EQ(WriteStreamMagic(stream_.get(), writer_), S_OK); }

    HRESULT Append(const std::vector<BYTE>& bytes) {
        return writer_.Append(stream_.get(), bytes.data(), static_cast<LONG>(bytes.size()));
    }
    std::vector<BYTE>& Stored() { return stream_->Bytes(); }

    KeyedHandler handler_{u"stream"};
    EncryptingWriter writer_{handler_};
    ComHolder<MemoryStream> stream_{MemoryStream::Create()};
};

// A reader with a key over stored bytes, logging the upstream reads.
class DecryptingReaderTest : public ::testing::Test {
  protected:
    void Open(const std::vector<BYTE>& stored, std::u16string_view password = u"stream") {
        upstream_.reset(MemoryAsyncReader::Create(stored));
        source_ = std::make_unique<HeldReaderSource>(upstream_.get());
        handler_ = std::make_unique<KeyedHandler>(password);
        reader_ = std::make_unique<DecryptingReader>(*handler_, *source_);
        ASSERT_EQ(CheckStreamMagic(upstream_.get(), *reader_), S_OK);
        upstream_->ClearLog();
    }

    ComHolder<MemoryAsyncReader> upstream_;
    std::unique_ptr<HeldReaderSource> source_;
    std::unique_ptr<KeyedHandler> handler_;
    std::unique_ptr<DecryptingReader> reader_;
};

const std::vector<BYTE> kImage = PatternBytes(100, 7);

}  // namespace

// Appends are held and reach the stream only at a flush, as one write that ends in the
// padding; the partial last block stays held, so appending to it never reads back.
TEST_F(EncryptingWriterTest, AppendsAreHeldUntilAFlushWritesThemPadded) {
    EXPECT_EQ(Stored(), (std::vector<BYTE>{'Q', 'V', 'L', 'T'}));
    EXPECT_EQ(writer_.Length(), 0);
    ASSERT_EQ(writer_.Flush(stream_.get()), S_OK);
    EXPECT_EQ(Stored().size(), 4u);  // an image never appended to has no blocks

    stream_->ClearLog();
    ASSERT_EQ(Append(PatternBytes(10, 1)), S_OK);
    ASSERT_EQ(Append(PatternBytes(6, 2)), S_OK);
    EXPECT_TRUE(stream_->Writes().empty());
    ASSERT_EQ(writer_.Flush(stream_.get()), S_OK);
    EXPECT_EQ(stream_->Writes(), (std::vector<Access>{{4, 32}}));  // data block, padding block

    stream_->ClearLog();
    ASSERT_EQ(Append({0xAB}), S_OK);
    ASSERT_EQ(writer_.Flush(stream_.get()), S_OK);
    // Block 0 is stored for good; only the block that held the padding is rewritten.
    EXPECT_EQ(stream_->Writes(), (std::vector<Access>{{20, 16}}));
    EXPECT_EQ(Stored().size(), 4u + 32);
    EXPECT_TRUE(stream_->Reads().empty());
    EXPECT_EQ(writer_.Length(), 17);

    stream_->ClearLog();
    ASSERT_EQ(writer_.Flush(stream_.get()), S_OK);  // nothing new: nothing written
    EXPECT_TRUE(stream_->Writes().empty());
}

TEST_F(EncryptingWriterTest, PatchOfFourBytesRewritesOnlyItsBlock) {
    ASSERT_EQ(Append(kImage), S_OK);
    ASSERT_EQ(writer_.Flush(stream_.get()), S_OK);
    ASSERT_EQ(Stored().size(), 4u + 112);
    const std::vector<BYTE> before = Stored();

    stream_->ClearLog();
    const BYTE patch[4] = {1, 2, 3, 4};
    ASSERT_EQ(writer_.WriteAt(stream_.get(), 8, patch, 4), S_OK);
    EXPECT_EQ(stream_->Writes(), (std::vector<Access>{{4, 16}}));
    EXPECT_NE(Slice(Stored(), 4, 20), Slice(before, 4, 20));
    EXPECT_EQ(Slice(Stored(), 20, 116), Slice(before, 20, 116));  // the padded end is untouched
    EXPECT_EQ(writer_.Length(), 100);

    // A patch covering whole blocks needs no read-back.
    stream_->ClearLog();
    ASSERT_EQ(writer_.WriteAt(stream_.get(), 16, kImage.data(), 32), S_OK);
    EXPECT_TRUE(stream_->Reads().empty());
    EXPECT_EQ(stream_->Writes(), (std::vector<Access>{{20, 32}}));

    // The partial last block is held: a patch there waits for the next flush.
    stream_->ClearLog();
    ASSERT_EQ(writer_.WriteAt(stream_.get(), 97, patch, 3), S_OK);
    EXPECT_TRUE(stream_->Writes().empty());
    ASSERT_EQ(writer_.Flush(stream_.get()), S_OK);
    EXPECT_EQ(stream_->Writes(), (std::vector<Access>{{100, 16}}));
}

TEST_F(EncryptingWriterTest, RefusesWhatItCannotStore) {
    EXPECT_EQ(writer_.WriteAt(nullptr, 0, kImage.data(), 1), E_NOINTERFACE);
    ASSERT_EQ(Append(kImage), S_OK);
    // Only appends grow the image: a patch past its end would leave undefined blocks.
    EXPECT_EQ(writer_.WriteAt(stream_.get(), 99, kImage.data(), 2), E_INVALIDARG);
    EXPECT_EQ(writer_.WriteAt(stream_.get(), -1, kImage.data(), 1), E_INVALIDARG);
    EXPECT_EQ(writer_.Append(stream_.get(), kImage.data(), -1), E_INVALIDARG);
    EXPECT_EQ(writer_.Length(), 100);
    // Refused calls lose nothing, so the flush succeeds.
    EXPECT_EQ(writer_.Flush(stream_.get()), S_OK);
    // Without a stream an append fails but the image still grows, as laid out; the bytes
    // are missing from the stream, which every later flush says.
    EXPECT_EQ(writer_.Append(nullptr, kImage.data(), 10), E_NOINTERFACE);
    EXPECT_EQ(writer_.Length(), 110);
    EXPECT_EQ(writer_.Flush(stream_.get()), E_NOINTERFACE);
}

// Every failure of the stream or the cipher comes back as the result of the call that met
// it, and from every flush after it: a stream that lost bytes is never reported complete.
TEST_F(EncryptingWriterTest, FailuresOfTheStreamOrTheCipherAreReported) {
    const HRESULT kDiskFull = HRESULT_FROM_WIN32(ERROR_DISK_FULL);
    // The full held buffer goes to the stream in the background: its failure comes back
    // from the next call that waits for it (the buffer that finds the ring of buffers in
    // use, a patch, a flush).
    enum class Write {
        kFlush,
        kFillTheRing,
        kFillHeldThenPatch,
        kFillHeldThenFlush,
        kUnalignedPatch,
        kAlignedPatch
    };
    const struct {
        const char* name;
        Write write;
        void (*fault)(MemoryStream&);
        HRESULT expected;
        bool storedUnchanged;
    } cases[] = {
        {"disk full at a flush", Write::kFlush,
         [](MemoryStream& s) { s.FailWritesAfter(10, kDiskFull); }, kDiskFull, false},
        {"short write at a flush", Write::kFlush,
         [](MemoryStream& s) { s.FailWritesAfter(3, S_OK); }, E_FAIL, false},
        {"disk full once the held bytes fill up, seen when the ring of buffers is full",
         Write::kFillTheRing, [](MemoryStream& s) { s.FailWritesAfter(10, kDiskFull); }, kDiskFull,
         false},
        {"disk full once the held bytes fill up, seen by a patch", Write::kFillHeldThenPatch,
         [](MemoryStream& s) { s.FailWritesAfter(10, kDiskFull); }, kDiskFull, false},
        {"disk full once the held bytes fill up, seen by a flush", Write::kFillHeldThenFlush,
         [](MemoryStream& s) { s.FailWritesAfter(10, kDiskFull); }, kDiskFull, false},
        {"short write once the held bytes fill up", Write::kFillHeldThenFlush,
         [](MemoryStream& s) { s.FailWritesAfter(3, S_OK); }, E_FAIL, false},
        {"patch read-back fails", Write::kUnalignedPatch,
         [](MemoryStream& s) { s.FailReads(STG_E_READFAULT); }, STG_E_READFAULT, true},
        {"stored block cut short", Write::kUnalignedPatch,
         [](MemoryStream& s) { s.Bytes().resize(10); }, E_FAIL, true},
        {"seek fails", Write::kAlignedPatch, [](MemoryStream& s) { s.FailSeeks(STG_E_SEEKERROR); },
         STG_E_SEEKERROR, true},
        {"short patch write", Write::kAlignedPatch,
         [](MemoryStream& s) { s.FailWritesAfter(3, S_OK); }, E_FAIL, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        KeyedHandler handler(u"faults");
        EncryptingWriter writer(handler);
        ComHolder<MemoryStream> stream(MemoryStream::Create());
        ASSERT_EQ(WriteStreamMagic(stream.get(), writer), S_OK);
        ASSERT_EQ(writer.Append(stream.get(), kImage.data(), 100), S_OK);
        ASSERT_EQ(writer.Flush(stream.get()), S_OK);
        c.fault(*stream);
        const std::vector<BYTE> before = stream->Bytes();
        HRESULT hr = S_OK;
        switch (c.write) {
            case Write::kFlush:
                ASSERT_EQ(writer.Append(stream.get(), kImage.data(), 40), S_OK);  // held
                hr = writer.Flush(stream.get());
                break;
            case Write::kFillTheRing:
            case Write::kFillHeldThenPatch:
            case Write::kFillHeldThenFlush: {
                // The flush left the 4 bytes of the partial last block held; 40 more bytes
                // hand the full buffer over.
                const std::vector<BYTE> many(EncryptingWriter::kHeldBytes - 4, 0x5A);
                const LONG manyBytes = static_cast<LONG>(many.size());
                ASSERT_EQ(writer.Append(stream.get(), many.data(), manyBytes), S_OK);
                ASSERT_EQ(writer.Append(stream.get(), kImage.data(), 40), S_OK);
                EXPECT_EQ(writer.Length(), 96 + EncryptingWriter::kHeldBytes + 40);
                if (c.write == Write::kFillTheRing) {
                    // As many buffers again as writes may be pending: the last of them waits
                    // for the first write.
                    const std::vector<BYTE> ring(WriteBehind::kMostWrites * many.size(), 0x5B);
                    hr = writer.Append(stream.get(), ring.data(), static_cast<LONG>(ring.size()));
                } else if (c.write == Write::kFillHeldThenPatch) {
                    hr = writer.WriteAt(stream.get(), 16, kImage.data(), 16);
                } else {
                    hr = writer.Flush(stream.get());
                }
                break;
            }
            case Write::kUnalignedPatch:
                hr = writer.WriteAt(stream.get(), 5, kImage.data(), 4);
                break;
            case Write::kAlignedPatch:
                hr = writer.WriteAt(stream.get(), 16, kImage.data(), 16);
                break;
        }
        EXPECT_EQ(hr, c.expected);
        if (c.storedUnchanged) {
            EXPECT_EQ(stream->Bytes(), before);
        }
        writer.Settle();  // no write may run while the faults change
        stream->ClearFaults();
        EXPECT_EQ(writer.Flush(stream.get()), c.expected);
        EXPECT_EQ(writer.Flush(stream.get()), c.expected);
    }
}

// Held bytes that cannot be encrypted any more (the key was released) fail the flush, and
// every later one, rather than being dropped unseen.
TEST_F(EncryptingWriterTest, HeldBytesWithoutAKeyFailEveryFlush) {
    ASSERT_EQ(Append(kImage), S_OK);
    ASSERT_EQ(handler_.ReleaseKey(), S_OK);
    const HRESULT hr = writer_.Flush(stream_.get());
    EXPECT_TRUE(FAILED(hr));
    EXPECT_EQ(writer_.Flush(stream_.get()), hr);
    EXPECT_EQ(Stored().size(), 4u);
}

TEST_F(DecryptingReaderTest, ReadsAreWidenedToWholeBlocksBehindTheMagic) {
    Open(StoreImage(u"stream", kImage));
    BYTE got[10];
    ASSERT_EQ(reader_->ReadAt(20, 10, got), S_OK);
    // One block more: when it arrives, the block read is not the final one.
    EXPECT_EQ(upstream_->Reads(), (std::vector<MemoryAsyncReader::Access>{{20, 32}}));
    EXPECT_EQ(0, std::memcmp(got, kImage.data() + 20, 10));

    upstream_->ClearLog();
    BYTE span[20];
    ASSERT_EQ(reader_->ReadAt(15, 20, span), S_OK);  // touches blocks 0, 1 and 2
    EXPECT_EQ(upstream_->Reads(), (std::vector<MemoryAsyncReader::Access>{{4, 64}}));
    EXPECT_EQ(0, std::memcmp(span, kImage.data() + 15, 20));

    EXPECT_EQ(reader_->Length(), 112);  // the image and its padding
    LONGLONG length = 0;
    ASSERT_EQ(reader_->ImageLength(&length), S_OK);
    EXPECT_EQ(length, 100);
}

// Large reads skip the scratch copy: their partial edge blocks are fetched one block each
// and the whole blocks between them land in the caller's buffer. The block after the range
// comes first, with the last partial block: a large read that reaches the final block finds
// it short and goes through the padding check in one read.
TEST_F(DecryptingReaderTest, LargeReadsFetchTheirEdgesApartFromTheWholeBlocks) {
    const std::vector<BYTE> image = PatternBytes(100008, 3);  // 8 bytes in the final block
    Open(StoreImage(u"stream", image));
    using A = MemoryAsyncReader::Access;
    const struct {
        LONG position;
        LONG count;
        std::vector<A> reads;
        HRESULT expected;
    } cases[] = {
        {32, 20000, {{20036, 16}, {36, 20000}}, S_OK},            // both edges on blocks
        {37, 19995, {{20036, 16}, {36, 16}, {52, 19984}}, S_OK},  // partial first block
        {32, 20005, {{20036, 32}, {36, 20000}}, S_OK},            // partial last block
        {37, 20000, {{20036, 32}, {36, 16}, {52, 19984}}, S_OK},  // both partial
        {80003, 20005, {{100004, 32}, {80004, 20032}}, S_OK},     // ends in the final block
        {80000, 20000, {{100004, 16}, {80004, 20000}}, S_OK},     // up to the final block
        {90003, 20000, {{110004, 32}, {90004, 20032}}, S_FALSE},  // runs past the image
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.position << "+" << c.count);
        upstream_->ClearLog();
        std::vector<BYTE> got(static_cast<size_t>(c.count), 0xEE);
        ASSERT_EQ(reader_->ReadAt(c.position, c.count, got.data()), c.expected);
        EXPECT_EQ(upstream_->Reads(), c.reads);
        const size_t inside = std::min<size_t>(got.size(), image.size() - c.position);
        EXPECT_TRUE(std::equal(got.begin(), got.begin() + static_cast<std::ptrdiff_t>(inside),
                               image.begin() + c.position));
        EXPECT_TRUE(std::all_of(got.begin() + static_cast<std::ptrdiff_t>(inside), got.end(),
                                [](BYTE b) { return b == 0; }));
    }
}

TEST_F(DecryptingReaderTest, ReadsPastTheEndGiveWhatExistsAndSFalse) {
    Open(StoreImage(u"stream", kImage));
    BYTE got[20];
    std::memset(got, 0xEE, sizeof got);
    ASSERT_EQ(reader_->ReadAt(90, 20, got), S_FALSE);
    EXPECT_EQ(0, std::memcmp(got, kImage.data() + 90, 10));
    EXPECT_EQ(std::vector<BYTE>(got + 10, got + 20), std::vector<BYTE>(10, 0));

    ASSERT_EQ(reader_->ReadAt(96, 4, got), S_OK);  // the last image bytes exactly
    EXPECT_EQ(0, std::memcmp(got, kImage.data() + 96, 4));
    EXPECT_EQ(reader_->ReadAt(112, 8, got), S_FALSE);  // nothing stored there at all
    EXPECT_EQ(reader_->ReadAt(0, 0, got), S_OK);
}

TEST_F(DecryptingReaderTest, WrongKeyFailsThePaddingCheckOrGivesOtherBytes) {
    Open(StoreImage(u"stream", kImage), u"Stream");
    LONGLONG length = 0;
    EXPECT_EQ(reader_->ImageLength(&length), NTE_BAD_DATA);
    BYTE got[20];
    EXPECT_EQ(reader_->ReadAt(90, 20, got), NTE_BAD_DATA);
    ASSERT_EQ(reader_->ReadAt(0, 20, got), S_OK);
    EXPECT_NE(0, std::memcmp(got, kImage.data(), 20));
}

TEST_F(DecryptingReaderTest, UpstreamFailuresPassThrough) {
    Open(StoreImage(u"stream", kImage));
    upstream_->FailReads(HRESULT_FROM_WIN32(ERROR_READ_FAULT));
    BYTE got[4];
    EXPECT_EQ(reader_->ReadAt(0, 4, got), HRESULT_FROM_WIN32(ERROR_READ_FAULT));

    HeldReaderSource nothing(nullptr);
    DecryptingReader unconnected(*handler_, nothing);
    EXPECT_EQ(unconnected.ReadAt(0, 4, got), E_NOINTERFACE);
    EXPECT_EQ(unconnected.Length(), 0);
}

TEST(StreamMagic, OtherFirstBytesAreRefused) {
    const struct {
        std::vector<BYTE> stored;
        HRESULT expected;
        LONGLONG headerOffset;
    } cases[] = {
        {{'Q', 'V', 'L', 'T', 1, 2}, S_OK, 4},
        {{'Q', 'V', 'L', 'X', 1, 2}, E_FAIL, 0},
        {{'Q', 'V'}, S_FALSE, 0},
    };
    for (const auto& c : cases) {
        ComHolder<MemoryAsyncReader> upstream(MemoryAsyncReader::Create(c.stored));
        CEncryptHandler handler;
        HeldReaderSource source(upstream.get());
        DecryptingReader reader(handler, source);
        EXPECT_EQ(CheckStreamMagic(upstream.get(), reader), c.expected);
        EXPECT_EQ(reader.HeaderOffset(), c.headerOffset);
    }
}
