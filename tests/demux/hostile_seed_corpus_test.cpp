// Writes the seed corpora of the fuzz targets from what the writer core records and from
// the sample entries the reader accepts. Run by hand:
//   TALVERN_SEED_DIR=fuzz/corpus test_demux --gtest_also_run_disabled_tests
//   --gtest_filter=HostileSeedCorpus.*
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "support/box_tree.h"
#include "support/movie_image.h"
#include "support/stored_recording.h"

namespace {

using Bytes = std::vector<BYTE>;
using namespace movie_image;

// The password of the encrypted-file target (fuzz/fuzz_password.h).
constexpr char16_t kFuzzPassword[] = u"talvern-fuzz";

// TALVERN_SEED_DIR must be set before this runs, since a null from getenv must not reach the path
// constructor; the test skips itself first. A seed of the same name is overwritten, so a corpus
// can be written again in place.
void WriteSeed(const char* target, const std::string& name, const Bytes& bytes) {
    const std::filesystem::path dir =
        std::filesystem::path(std::getenv("TALVERN_SEED_DIR")) / target;
    std::filesystem::create_directories(dir);
    std::ofstream(dir / name, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
}

// Runs the body in a builder of its own, so the bytes are the sample entry alone, starting with
// its size and with no stsd around it.
Bytes Entry(const BoxBuilder::Body& body) {
    BoxBuilder b;
    body(b);
    return b.Bytes();
}

// The first sample entry of each track of a recorded image, with the track's first sample.
std::vector<std::pair<Bytes, Bytes>> RecordedEntries(const Bytes& image) {
    // The boxes are dereferenced unchecked, so the image must be a whole recording in which each
    // trak holds stsd, stsz and stco.
    std::vector<std::pair<Bytes, Bytes>> entries;
    std::optional<BoxSpan> moov = FindBox(image, {"moov"});
    for (const BoxSpan& trak : Children(image, *moov, "trak")) {
        std::optional<BoxSpan> stsd = FindIn(image, trak, {"mdia", "minf", "stbl", "stsd"});
        std::optional<BoxSpan> stsz = FindIn(image, trak, {"mdia", "minf", "stbl", "stsz"});
        std::optional<BoxSpan> stco = FindIn(image, trak, {"mdia", "minf", "stbl", "stco"});
        // Skips stsd's version and flags (4 bytes) and its entry count (4) to reach the first
        // entry, whose leading 32-bit size gives the length to copy.
        const size_t entryAt = stsd->PayloadOffset() + 8;
        const Bytes entry(image.begin() + entryAt,
                          image.begin() + entryAt + ReadU32(image, entryAt));
        // The first sample begins where the first chunk does, and stco's first offset follows its
        // flags and count, at 8. In stsz a common sample size comes before the count, so the table
        // starts at 12; it exists when that common size is 0.
        const size_t first = ReadU32(image, stco->PayloadOffset() + 8);
        const DWORD size = ReadU32(image, stsz->PayloadOffset() + 12);
        entries.emplace_back(entry, Bytes(image.begin() + first, image.begin() + first + size));
    }
    return entries;
}

TEST(HostileSeedCorpus, DISABLED_Write) {
    if (std::getenv("TALVERN_SEED_DIR") == nullptr) GTEST_SKIP() << "TALVERN_SEED_DIR is not set";
    const StoredRecording recording = RecordStored(kFuzzPassword);
    WriteSeed("encrypted_file", "avc_aac.qvlt", recording.stored);
    WriteSeed("movie_open", "recorded_avc_aac.mp4", recording.image);
    WriteSeed("atom_tree", "recorded_avc_aac.mp4", recording.image);

    // Entries of every kind the reader takes, each with a sample behind it.
    std::vector<std::pair<std::string, std::pair<Bytes, Bytes>>> entries;
    int n = 0;
    for (const auto& entry : RecordedEntries(recording.image))
        entries.emplace_back("recorded" + std::to_string(n++), entry);
    const Bytes vol = {0, 0, 1, 0xB0, 1, 0, 0, 1, 0x20, 8, 0xC8, 0x0D};
    // Two units, each behind a two-byte length: 6 and its six bytes, then 3 and its three. The
    // sample has to suit the avc1_two_byte_lengths entry below.
    const Bytes lengthPrefixed = {0, 6, 0x65, 1, 2, 3, 4, 5, 0, 3, 0x41, 7, 8};
    const std::pair<const char*, Bytes> made[] = {
        {"mp4v", Entry(VisualEntry("mp4v", 176, 144, 24, Esds(0x20, vol)))},
        {"avc1_two_byte_lengths",
         Entry(VisualEntry("avc1", 64, 48, 24,
                           AvcC(AvcRecord(1, {0x67, 0x42, 0, 0x1E}, {0x68, 0xCE}))))},
        {"mp3", Entry(SoundEntry("mp4a", 2, 16, 44100, Esds(0x6B, std::nullopt), 1))},
        {"aac_in_wave",
         Entry(SoundEntry(
             "mp4a", 2, 16, 48000,
             [](BoxBuilder&
                    b) { b.Box("wave", [](BoxBuilder& b) {
                             Esds(0x40, Bytes{0x11, 0x90})(b);
                         }); },
             1))},
        {"twos", Entry(SoundEntry("twos", 2, 16, 48000))},
        {"in24", Entry(SoundEntry("in24", 1, 24, 48000))},
        {"dvcp", Entry(VisualEntry("dvcp", 720, 480))},
        {"yuy2", Entry(VisualEntry("YUY2", 16, 2, 16))},
        {"mpg2", Entry(VisualEntry("mpg2", 720, 576))},
        {"s263", Entry(VisualEntry(
                     "s263", 176, 144, 24,
                     [](BoxBuilder& b) { b.Box("d263", [](BoxBuilder& b) { b.Zeros(7); }); }))},
    };
    // The name is a C string, so it becomes a std::string to compare text and not pointers. The
    // other entries made here take vol as their sample, sound entries included.
    for (const auto& [name, entry] : made)
        entries.emplace_back(
            name,
            std::pair{entry, std::string(name) == "avc1_two_byte_lengths" ? lengthPrefixed : vol});
    // Each entry is written alone for one target and with its sample right behind it for the
    // other; the entry's own size tells where the sample starts.
    for (const auto& [name, entry] : entries) {
        WriteSeed("track_format", name, entry.first);
        Bytes filled = entry.first;
        filled.insert(filled.end(), entry.second.begin(), entry.second.end());
        WriteSeed("format_fill", name, filled);
    }

    for (LONG i : {0, 1, 9, 10})
        WriteSeed("h264_annexb", "frame" + std::to_string(i), AnnexBFrame(i));
    // The split byte, then a sequence header, the layer header and a frame's start.
    Bytes divx = {5, 0, 0, 1, 0xB0, 1};
    // The literal above already holds the first five bytes of vol, so the copy goes on from index
    // 5. The split byte is 5 as well: counted after that byte, it is where the layer header's
    // start code begins.
    divx.insert(divx.end(), vol.begin() + 5, vol.end());
    divx.insert(divx.end(), {0, 0, 1, 0xB6, 0x10, 0x20});
    WriteSeed("divx_config", "vol_across_samples", divx);
    // ADTS: sync, MPEG-4, no CRC; AAC LC 44.1 kHz stereo; frame length 7 + 4.
    WriteSeed("aac_adts", "adts", {0xFF, 0xF1, 0x50, 0x80, 0x01, 0x7F, 0xFC, 1, 2, 3, 4});
    WriteSeed("aac_adts", "raw", {0x21, 0x10, 0x04, 0x60, 0x8C, 0x1C});
}

}  // namespace
