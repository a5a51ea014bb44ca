/*
 * Builds small MP4 images in memory, opens them with Demux::Movie and checks the tracks, times and
 * sample places it reports. A test shapes a movie_image::Movie, Build turns it into bytes, and a
 * MemoryAtomReader serves those bytes to the movie under test. The refusal cases can also edit the
 * bytes after Build, for damage the builder has no field for, and compare the exact reason text.
 * Times are expected in units of 100 ns, while the tables in the image count in the movie's or the
 * track's own timescale.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "demux/movie.h"
#include "mp4base/big_endian.h"
#include "mp4base/box_type.h"
#include "mp4base/reference_time.h"
#include "support/memory_atom_reader.h"
#include "support/movie_image.h"

namespace {

using movie_image::AvcC;
using movie_image::AvcRecord;
using movie_image::SoundEntry;
using movie_image::Track;
using movie_image::VisualEntry;

Track VideoTrack() {
    Track t;
    t.entry = VisualEntry("avc1", 320, 240, 24, AvcC(AvcRecord(3, {0x67, 0x64, 0, 0x1F}, {0x68})));
    return t;
}

// Stereo 16-bit PCM, so a frame takes 4 bytes. The three stts samples of 1024 ticks are counted in
// the 48000 timescale set here.
Track AudioTrack() {
    Track t;
    t.mediaTimescale = 48000;
    t.stts = {{3, 1024}};
    t.entry = SoundEntry("sowt", 2, 16, 48000);
    return t;
}

struct Opened {
    explicit Opened(const movie_image::Movie& m)
        : reader(movie_image::Build(m)), movie(reader.Root()) {}
    // The reader must stay declared before the movie: members are built in this order, the movie
    // is built from reader.Root(), and it is destroyed before the reader it was given.
    MemoryAtomReader reader;
    Demux::Movie movie;
};

// A disabled track is left out of Tracks() but keeps its number. The audio track is the third
// trak, so it sits at position 1 of the list, yet has Index() 2 and the name "Audio 3".
TEST(Movie, PinNumbersFollowTheTrakBoxes) {
    movie_image::Movie m;
    Track disabled = VideoTrack();
    disabled.enabled = false;
    m.tracks = {VideoTrack(), disabled, AudioTrack()};
    Opened o(m);
    ASSERT_EQ(o.movie.Tracks().size(), 2u);
    EXPECT_EQ(o.movie.Tracks()[0]->Name(), "Video 1");
    EXPECT_EQ(o.movie.Tracks()[0]->Index(), 0);
    EXPECT_EQ(o.movie.Tracks()[1]->Name(), "Audio 3");
    EXPECT_EQ(o.movie.Tracks()[1]->Index(), 2);
    EXPECT_EQ(o.movie.Tracks()[1]->MediaTimescale(), 48000);
    EXPECT_EQ(o.movie.Duration(), 10000000);
    // Child 0 of moov is the mvhd, so the first trak is child 1.
    EXPECT_EQ(o.movie.Tracks()[0]->Trak(),
              o.movie.Root()->FindChild(Mp4::BoxType("moov"))->Child(1));
}

// The movie lasts 270000 / 90000 = 3 s, or 30000000 units. A frame of the first track lasts 0.1 s
// (1000000), and one of the second 1200 / 30000 = 0.04 s (400000). Averaging the movie's duration
// over three samples would give 10000000 for both, so the two tracks tell the sources apart.
TEST(Movie, HeaderVersionsAndAverageFrameTime) {
    movie_image::Movie m;
    m.mvhdVersion = 1;
    m.timescale = 90000;
    m.duration = 270000;
    Track video = VideoTrack();
    video.mdhdVersion = 1;
    video.mediaTimescale = 30000;
    Track faster = video;
    faster.stts = {{3, 1200}};
    m.tracks = {video, faster};
    Opened o(m);
    ASSERT_EQ(o.movie.Tracks().size(), 2u);
    EXPECT_EQ(o.movie.Duration(), 30000000);
    EXPECT_EQ(o.movie.Tracks()[0]->MediaTimescale(), 30000);
    // Each track's own duration over its samples, whatever the movie's (three seconds).
    for (auto [track, frame] : {std::pair{0, 1000000LL}, std::pair{1, 400000LL}}) {
        CMediaType type;
        ASSERT_TRUE(o.movie.Tracks()[static_cast<size_t>(track)]->Format().GetMediaType(&type, 1));
        EXPECT_EQ(reinterpret_cast<const VIDEOINFOHEADER2*>(type.Format())->AvgTimePerFrame, frame)
            << track;
    }
}

// Media times are in the media timescale (90 kHz here), empty edits in the movie's (1000).
TEST(Movie, EditListPlacesTheMedia) {
    // An edit is a pair of duration and media time, and a media time of 0xFFFFFFFF (-1) marks an
    // empty edit. The expected offset is in 100 ns units, mediaStart in media ticks.
    struct Case {
        const char* name;
        std::vector<std::pair<DWORD, DWORD>> edits;
        BYTE version;
        LONGLONG offset;
        LONGLONG mediaStart;
    };
    // One leading empty edit delays the track by its length: 2000 / 1000 = 2 s, or 20000000. The
    // edit after it gives the media start, and later edits change nothing. A list with no media
    // edit in its first two entries, with version 2 or with a negative empty edit counts as no
    // list: both values are 0.
    for (const Case& c :
         {Case{"empty edit then media", {{2000, 0xFFFFFFFF}, {1000, 0}}, 0, 20000000, 0},
          Case{"one edit from 0", {{2000, 0}}, 0, 0, 0},
          Case{"one edit past the encoder delay", {{2000, 9000}}, 0, 0, 9000},
          Case{"later edits are not followed", {{2000, 5}, {1000, 0}}, 0, 0, 5},
          Case{"empty edit then media from 7", {{2000, 0xFFFFFFFF}, {1000, 7}}, 0, 20000000, 7},
          Case{"three edits", {{2000, 0xFFFFFFFF}, {1000, 0}, {5, 0}}, 0, 20000000, 0},
          Case{"only an empty edit", {{2000, 0xFFFFFFFF}}, 0, 0, 0},
          Case{"two empty edits", {{2000, 0xFFFFFFFF}, {1000, 0xFFFFFFFF}}, 0, 0, 0},
          Case{"version 2", {{2000, 0xFFFFFFFF}, {1000, 0}}, 2, 0, 0},
          Case{"negative empty edit", {{0x80000000, 0xFFFFFFFF}, {1000, 0}}, 0, 0, 0}}) {
        movie_image::Movie m;
        Track t = VideoTrack();
        t.edits = c.edits;
        t.elstVersion = c.version;
        m.tracks = {t};
        Opened o(m);
        ASSERT_EQ(o.movie.Tracks().size(), 1u) << c.name;
        EXPECT_EQ(o.movie.Tracks()[0]->StartOffset(), c.offset) << c.name;
        EXPECT_EQ(o.movie.Tracks()[0]->MediaStart(), c.mediaStart) << c.name;
        // Samples ahead of the media start get times before the offset. With a media start of 9000
        // ticks at 90 kHz, sample 0 is at -1000000, a tenth of a second before zero.
        EXPECT_EQ(o.movie.Tracks()[0]->Times().SampleTime(0),
                  c.offset + Mp4::ToReferenceTime(-c.mediaStart, 90000))
            << c.name;
    }
}

// The stsz size of 1 is replaced by the frame size from the sample entry, 4 bytes. A chunk of 1024
// frames is then 4096 bytes, which is the largest size because whole chunks are delivered. Samples
// count from 0: sample 1025 is the second frame of the second chunk, at 5000 + 4.
TEST(Movie, OneByteSamplesOfPcmBecomeFramesDeliveredInChunks) {
    movie_image::Movie m;
    Track pcm = AudioTrack();
    pcm.constantSize = 1;
    pcm.sampleCount = 4096;
    pcm.sizes = {};
    pcm.stsc = {{1, 1024, 1}};
    pcm.chunks = {100, 5000, 9000, 13000};
    pcm.stts = {{4096, 1}};
    m.tracks = {pcm};
    // The last chunk ends at 13000 + 4096 = 17096, so no frame is lost to the image's end.
    m.mediaData.resize(17100);
    Opened o(m);
    ASSERT_EQ(o.movie.Tracks().size(), 1u);
    Demux::Track& track = *o.movie.Tracks()[0];
    EXPECT_TRUE(track.ChunkMode());
    EXPECT_EQ(track.Locator().LargestSize(), 4096);
    EXPECT_EQ(track.Locator().SampleSize(9), 4);
    EXPECT_EQ(track.Locator().SampleOffset(1025), 5004);
}

// Counts in the file may claim far more samples than it holds: a track ends at its first
// sample whose bytes are not wholly in the image (here 278 KB of media data after the moov
// of the 32-byte header). Each case would otherwise give billions of samples to deliver.
TEST(Movie, TracksEndAtTheFirstSampleThatLiesPastTheImage) {
    constexpr DWORD kMedia = 278000;
    struct Case {
        const char* name;
        void (*shape)(Track&);
        // From the image's length: the moov after the media data counts too.
        LONGLONG (*samples)(LONGLONG length);
    };
    const Case cases[] = {
        {"constant size, one chunk of 2^31 - 1",
         [](Track& t) {
             // Only whole samples count, hence the integer division below: 278 fit in the media
             // data, and the bytes of the moov behind it can add more.
             t.constantSize = 1000;
             t.sizes = {};
             t.sampleCount = 0x7FFFFFFF;
             t.stsc = {{1, 0x7FFFFFFF, 1}};
             t.stts = {{0x7FFFFFFF, 3000}};
         },
         [](LONGLONG length) { return (length - movie_image::kMediaDataStart) / 1000; }},
        {"constant size, a later chunk past the end",
         [](Track& t) {
             t.constantSize = 1000;
             t.sizes = {};
             t.sampleCount = 0x7FFFFFFF;
             t.stsc = {{1, 100, 1}};
             // The first two chunks give 100 samples each. The third lies past the image and ends
             // the track, so the fourth is not used although its offset is inside: 200 samples.
             t.chunks = {movie_image::kMediaDataStart, movie_image::kMediaDataStart + 100000,
                         0xFFFF0000, movie_image::kMediaDataStart + 200000};
             t.stts = {{0x7FFFFFFF, 3000}};
         },
         [](LONGLONG) { return LONGLONG{200}; }},
        {"sizes, one running past the end",
         [](Track& t) {
             // The third sample overruns the image, so the track ends after two, even though the
             // fourth is only 10 bytes long.
             t.sizes = {1000, 1000, 0x7FFF0000, 10};
             t.sampleCount = 4;
             t.stsc = {{1, 4, 1}};
             t.stts = {{4, 3000}};
         },
         [](LONGLONG) { return LONGLONG{2}; }},
        {"one-byte PCM frames, more than the image holds",
         [](Track& t) {
             t.mediaTimescale = 48000;
             t.entry = movie_image::SoundEntry("sowt", 2, 16, 48000);
             t.constantSize = 1;
             t.sizes = {};
             t.sampleCount = 0x7FFFFFFF;
             t.stsc = {{1, 0x10000, 1}};
             // The first chunk holds 0x10000 frames of 4 bytes and ends exactly where the second
             // starts, 0x40000 bytes on. The second claims as many, but 278000 - 262144 = 15856
             // bytes of media data are left, 3964 frames, plus what fits in the moov.
             t.chunks = {movie_image::kMediaDataStart, movie_image::kMediaDataStart + 0x40000};
             t.stts = {{0x7FFFFFFF, 1}};
         },
         [](LONGLONG length) {
             return 0x10000 + (length - movie_image::kMediaDataStart - 0x40000) / 4;
         }},
    };
    for (const Case& c : cases) {
        movie_image::Movie m;
        m.mediaData.resize(kMedia);
        Track t = VideoTrack();
        c.shape(t);
        m.tracks = {t};
        Opened o(m);
        ASSERT_EQ(o.movie.Tracks().size(), 1u) << c.name;
        Demux::Track& track = *o.movie.Tracks()[0];
        EXPECT_EQ(track.Locator().SampleCount(), c.samples(o.movie.Root()->Length())) << c.name;
        const LONG last = track.Locator().SampleCount() - 1;
        EXPECT_LE(track.Locator().SampleOffset(last) + track.Locator().SampleSize(last),
                  o.movie.Root()->Length())
            << c.name;
        // The end of the track moves with it.
        EXPECT_EQ(track.Times().EndTime(),
                  track.Times().SampleTime(last) + track.Times().SampleDuration(last))
            << c.name;
    }
}

// The image's first box of the type (found by its type bytes), by the offset of its size.
size_t BoxAt(const std::vector<BYTE>& image, const char (&type)[5]) {
    // Compares at every byte and does not walk the boxes, so the same four bytes earlier in the
    // image, media data included, would be taken for the box. Starting at 4 leaves room for the
    // size field in front of the type.
    for (size_t i = 4; i + 4 <= image.size(); ++i) {
        if (std::equal(type, type + 4, image.begin() + static_cast<long>(i))) return i - 4;
    }
    ADD_FAILURE() << "no " << type;
    return 0;
}

// The box is no longer there: its type becomes `free`.
void Drop(std::vector<BYTE>& image, const char (&type)[5]) {
    // Only the type changes. The size stays, so the boxes around it and the chunk offsets remain
    // valid.
    std::copy_n("free", 4, image.begin() + static_cast<long>(BoxAt(image, type) + 4));
}

// The box keeps `payload` bytes; the rest of it becomes a `free` box, so that its parent
// still holds whole boxes.
void Cut(std::vector<BYTE>& image, const char (&type)[5], DWORD payload) {
    const size_t at = BoxAt(image, type);
    const DWORD size = Mp4::LoadU32(image.data() + at);
    const DWORD kept = 8 + payload;
    // The remainder needs at least 8 bytes for a header of its own. A box of 108 bytes cut to a
    // payload of 19 becomes one of 27 and a `free` box of 81, the same total.
    ASSERT_GE(size, kept + 8);
    auto store = [&](size_t pos, DWORD value) {
        for (int i = 0; i < 4; ++i) image[pos + i] = static_cast<BYTE>(value >> (24 - 8 * i));
    };
    store(at, kept);
    store(at + kept, size - kept);
    std::copy_n("free", 4, image.begin() + static_cast<long>(at + kept + 4));
}

// `mutate` changes the description before Build, `edit` the bytes after it; either may be null.
// `reason` must match the reported text exactly.
struct Broken {
    const char* name;
    void (*mutate)(movie_image::Movie&);
    void (*edit)(std::vector<BYTE>&);
    const char* reason;
};
// GoogleTest finds this by argument lookup, so it has to stay in the namespace of Broken. Without
// it a failing case would be printed as raw bytes.
void PrintTo(const Broken& c, std::ostream* os) {
    *os << c.name;
}

class MovieRefuses : public testing::TestWithParam<Broken> {};

// Every case leaves the movie without its one track, for the reason given: the file's when
// the movie cannot be read, else the track's.
TEST_P(MovieRefuses, Image) {
    movie_image::Movie m;
    m.tracks = {VideoTrack()};
    if (GetParam().mutate != nullptr) GetParam().mutate(m);
    std::vector<BYTE> image = movie_image::Build(m);
    if (GetParam().edit != nullptr) GetParam().edit(image);
    MemoryAtomReader reader(image);
    Demux::Movie movie(reader.Root());
    EXPECT_TRUE(movie.Tracks().empty());
    // Problem() tests false when the movie as a whole cannot be read. No track is then listed as
    // left out; otherwise the single track must be, with its own reason.
    if (!movie.Problem()) {
        EXPECT_EQ(movie.Problem().Text(), GetParam().reason);
        EXPECT_TRUE(movie.LeftOutTracks().empty());
    } else {
        ASSERT_EQ(movie.LeftOutTracks().size(), 1u);
        EXPECT_EQ(movie.LeftOutTracks()[0].index, 0);
        EXPECT_EQ(movie.LeftOutTracks()[0].reason.Text(), GetParam().reason);
    }
}

using Image = std::vector<BYTE>;

// The Cut lengths stop one byte short of the end of the field named in the reason: 19 for the mvhd
// duration (bytes 16 to 19), 15 for the mdhd timescale (12 to 15), 3 for the tkhd flags and 7 for
// the stsd entry count. A length of 0 removes even the version. The names become test names, so
// they must be unique and hold only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Images, MovieRefuses,
    testing::Values(
        Broken{"NoMoov", nullptr, [](Image& i) { Drop(i, "moov"); }, "moov is missing"},
        Broken{"NoMvhd", [](movie_image::Movie& m) { m.withMvhd = false; }, nullptr,
               "mvhd is missing"},
        Broken{"MvhdWithoutVersion", nullptr, [](Image& i) { Cut(i, "mvhd", 0); },
               "mvhd ends before its version"},
        Broken{"MvhdCutBeforeItsDuration", nullptr, [](Image& i) { Cut(i, "mvhd", 19); },
               "mvhd ends before its duration"},
        Broken{"ZeroMovieTimescale", [](movie_image::Movie& m) { m.timescale = 0; }, nullptr,
               "mvhd timescale is 0"},
        Broken{"NegativeMovieTimescale", [](movie_image::Movie& m) { m.timescale = 0xFFFFFFFF; },
               nullptr, "mvhd timescale -1 is negative"},
        Broken{"NegativeDuration", [](movie_image::Movie& m) { m.duration = 0x80000000; }, nullptr,
               "mvhd duration -2147483648 is negative"},
        Broken{"DurationOutOfRange",
               [](movie_image::Movie& m) {
                   // Version 1 is needed for a 64-bit duration. At timescale 1 the value, 2^56, is
                   // in seconds, and times 10^7 it no longer fits in 64 bits.
                   m.mvhdVersion = 1;
                   m.duration = 0x0100000000000000ULL;
                   m.timescale = 1;
               },
               nullptr, "mvhd duration 72057594037927936 is out of range"},
        Broken{"NoTkhd", nullptr, [](Image& i) { Drop(i, "tkhd"); }, "tkhd is missing"},
        Broken{"TkhdWithoutFlags", nullptr, [](Image& i) { Cut(i, "tkhd", 3); },
               "tkhd ends before its flags"},
        Broken{"Disabled", [](movie_image::Movie& m) { m.tracks[0].enabled = false; }, nullptr,
               "tkhd marks the track disabled"},
        Broken{"NoMdia", nullptr, [](Image& i) { Drop(i, "mdia"); }, "mdia is missing"},
        Broken{"NoMdhd", nullptr, [](Image& i) { Drop(i, "mdhd"); }, "mdhd is missing"},
        Broken{"MdhdWithoutVersion", nullptr, [](Image& i) { Cut(i, "mdhd", 0); },
               "mdhd ends before its version"},
        Broken{"MdhdCutInItsTimescale", nullptr, [](Image& i) { Cut(i, "mdhd", 15); },
               "mdhd ends before its timescale"},
        Broken{"ZeroMediaTimescale", [](movie_image::Movie& m) { m.tracks[0].mediaTimescale = 0; },
               nullptr, "mdhd timescale is 0"},
        Broken{"NegativeMediaTimescale",
               [](movie_image::Movie& m) { m.tracks[0].mediaTimescale = 0x80000000; }, nullptr,
               "mdhd timescale -2147483648 is negative"},
        Broken{"NoMinf", nullptr, [](Image& i) { Drop(i, "minf"); }, "minf is missing"},
        Broken{"NoStbl", nullptr, [](Image& i) { Drop(i, "stbl"); }, "stbl is missing"},
        Broken{"NoSamples",
               [](movie_image::Movie& m) {
                   m.tracks[0].sampleCount = 0;
                   m.tracks[0].sizes = {};
               },
               nullptr, "stbl holds no sample"},
        Broken{"NoSampleHasATime", [](movie_image::Movie& m) { m.tracks[0].stts = {}; }, nullptr,
               "stts holds no sample"},
        Broken{"NoSampleInsideTheFile",
               [](movie_image::Movie& m) { m.tracks[0].chunks = {0xFFFFFF00}; }, nullptr,
               "stbl places no sample inside the file"},
        Broken{"NoStsd", nullptr, [](Image& i) { Drop(i, "stsd"); }, "stsd is missing"},
        Broken{"StsdWithoutEntryCount", nullptr, [](Image& i) { Cut(i, "stsd", 7); },
               "stsd ends before its entry count"},
        Broken{"TwoSampleEntries", [](movie_image::Movie& m) { m.tracks[0].stsdEntries = 2; },
               nullptr, "stsd entry count 2 is not supported"},
        Broken{"StsdVersion1", [](movie_image::Movie& m) { m.tracks[0].stsdVersion = 1; }, nullptr,
               "stsd version 1 is not defined"},
        Broken{"NoSampleEntry", [](movie_image::Movie& m) { m.tracks[0].entry = {}; }, nullptr,
               "stsd entry is missing"},
        Broken{"StssVersion1",
               [](movie_image::Movie& m) {
                   m.tracks[0].stss = std::vector<DWORD>{1};
                   m.tracks[0].stssVersion = 1;
               },
               nullptr, "stss version 1 is not defined"},
        Broken{"SttsPastItsBox", [](movie_image::Movie& m) { m.tracks[0].sttsCount = 0x10000000; },
               nullptr, "stts entry count 268435456 runs past the box"},
        Broken{"ChunkPastTheTable", [](movie_image::Movie& m) { m.tracks[0].chunkCount = 9; },
               nullptr, "stco entry count 9 runs past the box"},
        // Sixteen-bit stereo stored a byte a sample: 2^29 samples per chunk make chunks of
        // 2^31 bytes, which no media sample can hold.
        Broken{"ChunkModeChunkTooLarge",
               [](movie_image::Movie& m) {
                   m.tracks[0] = AudioTrack();
                   m.tracks[0].constantSize = 1;
                   m.tracks[0].sizes = {};
                   m.tracks[0].stsc = {{1, 0x20000000, 1}};
               },
               nullptr, "stsc samples per chunk is out of range"}),
    [](const testing::TestParamInfo<Broken>& info) { return info.param.name; });

TEST(Movie, TruncatedHeaderBoxesAreMissing) {
    // moov with an mvhd of 10 payload bytes, and a trak whose tkhd holds only its version.
    BoxBuilder b;
    b.Box("moov", [](BoxBuilder& b) {
        // Four bytes of version and flags and six zeros: the payload ends before the timescale at
        // byte 12, so the duration stays 0.
        b.FullBox("mvhd", 0, 0, [](BoxBuilder& b) { b.Zeros(6); });
        b.Box("trak", [](BoxBuilder& b) { b.Box("tkhd", [](BoxBuilder& b) { b.U8(0); }); });
    });
    MemoryAtomReader reader(b.Bytes());
    Demux::Movie movie(reader.Root());
    EXPECT_TRUE(movie.Tracks().empty());
    EXPECT_EQ(movie.Duration(), 0);
    // An image without a single byte and a null root must both give a movie with no tracks.
    MemoryAtomReader empty({});
    EXPECT_TRUE(Demux::Movie(empty.Root()).Tracks().empty());
    EXPECT_TRUE(Demux::Movie(nullptr).Tracks().empty());
}

}  // namespace
