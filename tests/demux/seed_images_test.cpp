// Writes the fuzz target's seed corpus: one small image per kind of track the reader
// accepts. Run by hand: TALVERN_SEED_DIR=fuzz/corpus/movie_open test_demux
// --gtest_also_run_disabled_tests --gtest_filter=SeedImages.*
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

#include "demux/movie.h"
#include "support/memory_atom_reader.h"
#include "support/movie_image.h"

namespace {

using namespace movie_image;

// Both tests below call this, so the corpus is written from the same movies that the other test
// expects to be accepted.
std::vector<std::pair<const char*, Movie>> SeedMovies() {
    // Three samples of length-prefixed NAL units at the start of mdat (sizes 10, 20, 30).
    std::vector<BYTE> nals;
    for (DWORD size : {10, 20, 30}) {
        // The length prefix leaves out its own four bytes: a sample of 10 is 0, 0, 0, 6 and then
        // six bytes of payload. Only the last prefix byte is filled, so a size must stay below
        // 260.
        nals.insert(nals.end(), {0, 0, 0, static_cast<BYTE>(size - 4)});
        nals.insert(nals.end(), size - 4, 0x65);
    }
    Track avc;
    avc.entry =
        VisualEntry("avc1", 320, 240, 24, AvcC(AvcRecord(3, {0x67, 0x64, 0, 0x1F}, {0x68, 0xEE})));
    avc.ctts = Runs{{1, 6000}, {1, 0}, {1, 3000}};
    avc.stss = std::vector<DWORD>{1, 3};
    // A media time of 0xFFFFFFFF, -1 when signed, marks an empty edit, so the picture starts after
    // a pause of 500 movie ticks.
    avc.edits = {{500, 0xFFFFFFFF}, {1000, 0}};
    Track mp4v;
    mp4v.entry = VisualEntry("mp4v", 176, 144, 24,
                             Esds(0x20, std::vector<BYTE>{0, 0, 1, 0xB0, 1, 0, 0, 1, 0x20, 8}));
    mp4v.wideOffsets = true;
    Track aac;
    aac.mediaTimescale = 44100;
    aac.stts = {{3, 1024}};
    aac.entry = SoundEntry("mp4a", 2, 16, 44100, Esds(0x40, std::vector<BYTE>{0x12, 0x10}));
    Track mp3 = aac;
    mp3.entry = SoundEntry("mp4a", 2, 16, 44100, Esds(0x6B, std::nullopt), 1);
    Track pcm;
    pcm.mediaTimescale = 48000;
    pcm.constantSize = 1;
    pcm.sampleCount = 60;
    pcm.sizes = {};
    // Chunks 1 and 2 hold 20 samples, 3 and 4 hold 10, 60 in all. A 16-bit stereo frame is 4
    // bytes, so the offsets advance by 80, 80 and 40, and the last chunk ends at byte 240 of the
    // media data.
    pcm.stsc = {{1, 20, 1}, {3, 10, 1}};
    pcm.chunks = {kMediaDataStart, kMediaDataStart + 80, kMediaDataStart + 160,
                  kMediaDataStart + 200};
    pcm.stts = {{60, 1}};
    pcm.entry = SoundEntry("twos", 2, 16, 48000);
    Track sowt = pcm;
    sowt.entry = SoundEntry("sowt", 1, 16, 8000);
    Track dv;
    dv.constantSize = 12;
    dv.sizes = {};
    dv.entry = VisualEntry("dvcp", 16, 2, 24);

    std::vector<std::pair<const char*, Movie>> seeds;
    auto add = [&](const char* name, std::vector<Track> tracks) {
        Movie m;
        m.mediaData = nals;
        // Padding to 400 bytes covers those 240 as well as the 60 bytes of NAL units.
        m.mediaData.resize(400, 0x11);
        m.tracks = std::move(tracks);
        seeds.emplace_back(name, std::move(m));
    };
    add("avc_aac", {avc, aac});
    add("mp4v_mp3", {mp4v, mp3});
    add("pcm", {pcm, sowt});
    add("dv", {dv});
    return seeds;
}

TEST(SeedImages, EveryTrackOfEverySeedIsAccepted) {
    for (const auto& [name, movie] : SeedMovies()) {
        MemoryAtomReader reader(Build(movie));
        Demux::Movie opened(reader.Root());
        EXPECT_EQ(opened.Tracks().size(), movie.tracks.size()) << name;
    }
}

// The DISABLED_ prefix keeps ordinary test runs from writing files.
TEST(SeedImages, DISABLED_WriteCorpus) {
    const char* dir = std::getenv("TALVERN_SEED_DIR");
    if (dir == nullptr) GTEST_SKIP() << "TALVERN_SEED_DIR is not set";
    for (const auto& [name, movie] : SeedMovies()) {
        std::vector<BYTE> bytes = Build(movie);
        // Binary mode keeps bytes from being translated, and an older seed of the same name is
        // replaced. The temporary stream closes at the end of the statement.
        std::ofstream(std::string(dir) + "/" + name + ".mp4", std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()),
                   static_cast<std::streamsize>(bytes.size()));
    }
}

}  // namespace
