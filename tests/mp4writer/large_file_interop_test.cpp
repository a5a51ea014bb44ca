// A recording of more than 4 GiB into a real encrypted file: mdat rolls over every GiB,
// chunk offsets switch to co64 from 2 GiB on, and ffprobe reads every frame after the
// file has been decrypted. It writes about 9 GB to the temporary folder (deleted after).
#include <gtest/gtest.h>

#include <filesystem>

#include "mp4writer/movie_writer.h"
#include "support/box_tree.h"
#include "support/encrypted_file.h"
#include "support/encrypted_image.h"
#include "support/external_tools.h"
#include "support/ffprobe_checks.h"
#include "support/temp_dir.h"
#include "support/test_samples.h"
#include "typehandlers/handler_fixtures.h"

namespace {

constexpr LONG kWidth = 640;
constexpr LONG kHeight = 480;
constexpr LONG kFrameBytes = kWidth * kHeight * 2;  // YUY2
constexpr REFERENCE_TIME kFrame = 400000;           // 25 fps
constexpr int kFrames = 7200;                       // 4.4 GB, 4 min 48 s

// The top-level boxes of a plain image file: type and size, read header by header.
std::vector<std::pair<std::string, ULONGLONG>> TopLevelBoxes(const std::filesystem::path& path) {
    std::vector<std::pair<std::string, ULONGLONG>> boxes;
    std::unique_ptr<FILE, int (*)(FILE*)> file(std::fopen(path.string().c_str(), "rb"),
                                               std::fclose);
    std::vector<BYTE> header(8);
    for (long long at = 0; file && std::fseek(file.get(), at, SEEK_SET) == 0;) {
        if (std::fread(header.data(), 1, 8, file.get()) != 8) break;
        const ULONGLONG size = ReadU32(header, 0);
        if (size < 8) break;
        boxes.emplace_back(std::string(reinterpret_cast<const char*>(&header[4]), 4), size);
        at += static_cast<long long>(size);
    }
    return boxes;
}

std::vector<BYTE> ReadRange(const std::filesystem::path& path, ULONGLONG at, size_t count) {
    std::unique_ptr<FILE, int (*)(FILE*)> file(std::fopen(path.string().c_str(), "rb"),
                                               std::fclose);
    std::vector<BYTE> bytes(count);
    if (!file || std::fseek(file.get(), static_cast<long>(at), SEEK_SET) != 0 ||
        std::fread(bytes.data(), 1, count, file.get()) != count) {
        return {};
    }
    return bytes;
}

}  // namespace

TEST(LargeFileInterop, FourGibibytesOfRawVideoStayReadable) {
    const char* large = std::getenv("TALVERN_LARGE_TESTS");
    if (large == nullptr || std::string(large) != "1")
        GTEST_SKIP() << "set TALVERN_LARGE_TESTS=1 to run";
    if (!HaveProgram("ffprobe")) GTEST_SKIP() << "ffprobe missing";
    TempDir dir;
    const std::filesystem::space_info space = std::filesystem::space(dir.Path());
    // 9 GB at the peak; the margin leaves room for other programs writing there meanwhile.
    if (space.available < 20ULL << 30) GTEST_SKIP() << "needs 20 GiB free in the temporary folder";

    CMediaType type = fixtures::VideoInfoType(FourccSubtype(MAKEFOURCC('Y', 'U', 'Y', '2')), kWidth,
                                              kHeight, 16, kFrame);
    type.SetSampleSize(kFrameBytes);
    KeyedHandler keyed(u"large file");
    const auto encrypted = dir.File("large.qvlt");
    {
        std::unique_ptr<EncryptedStreamRoot> root;
        ASSERT_EQ(EncryptedStreamRoot::Create(encrypted, keyed, &root), S_OK);
        Muxer::MovieWriter movie(root.get());
        Muxer::TrackWriter* video = movie.AddTrack(type);
        ASSERT_NE(video, nullptr);
        for (int i = 0; i < kFrames; ++i) {
            SamplePtr frame =
                MakeSample(kFrameBytes, i * kFrame, (i + 1) * kFrame, true, static_cast<BYTE>(i));
            ASSERT_EQ(video->AddSample(frame.get()), S_OK);
        }
        video->EndOfStream();
        movie.SetStopping();
        movie.FlushAll();
        ASSERT_EQ(movie.WriteMovie(), S_OK);
        ASSERT_EQ(root->Flush(), S_OK);
    }
    const auto plain = dir.File("large.mp4");
    ASSERT_EQ(DecryptFile(encrypted, keyed, plain), S_OK);
    std::filesystem::remove(encrypted);

    const auto boxes = TopLevelBoxes(plain);
    ASSERT_GE(boxes.size(), 7u);
    EXPECT_EQ(boxes.front().first, "ftyp");
    EXPECT_EQ(boxes.back().first, "moov");
    ULONGLONG moovAt = 0;
    for (size_t i = 0; i + 1 < boxes.size(); ++i) {
        moovAt += boxes[i].second;
        if (i == 0) continue;
        EXPECT_EQ(boxes[i].first, "mdat");
        if (i + 2 < boxes.size()) {  // every mdat but the last holds 1 GiB and one chunk at most
            EXPECT_GE(boxes[i].second, 0x40000000ULL);
            EXPECT_LE(boxes[i].second, 0x40000000ULL + kFrameBytes);
        }
    }
    const std::vector<BYTE> moov =
        ReadRange(plain, moovAt, static_cast<size_t>(boxes.back().second));
    ASSERT_FALSE(moov.empty());
    std::optional<BoxSpan> co64 = FindBox(moov, {"moov", "trak", "mdia", "minf", "stbl", "co64"});
    ASSERT_TRUE(co64);
    EXPECT_EQ(ReadU32(moov, co64->PayloadOffset() + 4), static_cast<DWORD>(kFrames));

    const ProbedStream probed = Probe(plain.string(), "v:0");
    ASSERT_TRUE(probed.read);
    EXPECT_EQ(probed.codec, "rawvideo");
    EXPECT_EQ(probed.packets, kFrames);
    EXPECT_NEAR(probed.duration, kFrames * 0.04, 0.04);
    // The last frame, past 4 GiB, holds what was written there.
    const ULONGLONG last = ReadU64(moov, co64->PayloadOffset() + 8 + 8 * (kFrames - 1));
    EXPECT_GT(last, 0x100000000ULL);
    const std::vector<BYTE> tail = ReadRange(plain, last, 16);
    EXPECT_EQ(tail, std::vector<BYTE>(16, static_cast<BYTE>(kFrames - 1)));
}
