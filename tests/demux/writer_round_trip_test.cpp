// Every kind of track the writer core records opens in the reader with the pin name, sample
// entry, media types and per-sample table that went in.
#include <gtest/gtest.h>

#include <cstring>

#include "demux/movie.h"
#include "mp4base/box_type.h"
#include "support/memory_atom_reader.h"
#include "support/recording.h"
#include "support/test_samples.h"

namespace {

using Bytes = std::vector<BYTE>;

// Runs a parameterised round trip: a Kind supplies the media type and the list of Sent samples, a
// Recording's track writer takes them and finishes the file in memory, and Demux::Movie then opens
// the same bytes. The helpers build the input, namely the format blocks, the sample timing and the
// AVC payloads. The test body compares the reader's tables with that input. Samples keep their
// decoding order throughout, so entry i of the input list is compared with stored sample i, except
// for packed sound, where only totals are compared.
const Bytes kSps = {0x67, 0x64, 0x00, 0x1F, 0xAC, 0xD9};
const Bytes kPps = {0x68, 0xEE, 0x3C, 0x80};

// Bytes in extra go straight behind the VIDEOINFOHEADER in the same format block. Only the header
// is zeroed, since the copy fills the rest.
CMediaType VideoInfoType(const GUID& subtype, LONG width, LONG height, WORD bits,
                         const Bytes& extra = {}) {
    CMediaType type(&MEDIATYPE_Video);
    type.SetSubtype(&subtype);
    type.SetFormatType(&FORMAT_VideoInfo);
    auto* info = reinterpret_cast<VIDEOINFOHEADER*>(
        type.AllocFormatBuffer(sizeof(VIDEOINFOHEADER) + extra.size()));
    std::memset(info, 0, sizeof(VIDEOINFOHEADER));
    info->AvgTimePerFrame = 400000;
    info->bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    info->bmiHeader.biWidth = width;
    info->bmiHeader.biHeight = height;
    info->bmiHeader.biPlanes = 1;
    info->bmiHeader.biBitCount = bits;
    // A FOURCC subtype carries its four characters in Data1, so the compression code and the
    // subtype cannot disagree.
    info->bmiHeader.biCompression = subtype.Data1;
    // For the YUY2 case this gives 16 * 8 * 16 / 8 = 256 bytes, which is also the fixed sample
    // size set below.
    info->bmiHeader.biSizeImage = static_cast<DWORD>(width * height * bits / 8);
    if (!extra.empty())
        std::memcpy(reinterpret_cast<BYTE*>(info) + sizeof(VIDEOINFOHEADER), extra.data(),
                    extra.size());
    // Raw pictures come in samples of one picture each.
    if (subtype == MEDIASUBTYPE_YUY2) {
        type.SetSampleSize(info->bmiHeader.biSizeImage);
    } else {
        type.SetVariableSize();
    }
    return type;
}

// The sequence header holds each parameter set behind a two-byte big-endian length: 0 6 and the
// SPS, then 0 4 and the PPS, 14 bytes in all. Both sets are shorter than 256 bytes, so the high
// length byte can be a constant zero.
CMediaType Avc1Type() {
    Bytes header = {0, static_cast<BYTE>(kSps.size())};
    header.insert(header.end(), kSps.begin(), kSps.end());
    header.insert(header.end(), {0, static_cast<BYTE>(kPps.size())});
    header.insert(header.end(), kPps.begin(), kPps.end());
    CMediaType type(&MEDIATYPE_Video);
    type.SetSubtype(&MEDIASUBTYPE_AVC1);
    type.SetFormatType(&FORMAT_MPEG2Video);
    // The parameter sets live in the array that ends the structure, so the block is sized from
    // their length before anything is written.
    ULONG length = SIZE_MPEG2VIDEOINFO(static_cast<ULONG>(header.size()));
    auto* info = reinterpret_cast<MPEG2VIDEOINFO*>(type.AllocFormatBuffer(length));
    std::memset(info, 0, length);
    info->hdr.AvgTimePerFrame = 400000;
    info->hdr.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    info->hdr.bmiHeader.biWidth = 320;
    info->hdr.bmiHeader.biHeight = 240;
    info->hdr.bmiHeader.biCompression = MAKEFOURCC('a', 'v', 'c', '1');
    // Profile and level repeat the second and fourth bytes of kSps, 0x64 and 0x1F; change them
    // together.
    info->dwProfile = 0x64;
    info->dwLevel = 0x1F;
    // For AVC1 this is the width in bytes of the length before each NAL unit, and AvcSample writes
    // four.
    info->dwFlags = 4;
    info->cbSequenceHeader = static_cast<DWORD>(header.size());
    std::memcpy(info->dwSequenceHeader, header.data(), header.size());
    return type;
}

// The buffer is not zeroed first because every WAVEFORMATEX field is assigned here. Block size and
// byte rate are derived: stereo 16-bit at 48000 gives 2 * 16 / 8 = 4 bytes a block and 192000
// bytes a second.
CMediaType WaveType(WORD tag, WORD channels, DWORD rate, WORD bits, const Bytes& extra = {}) {
    CMediaType type(&MEDIATYPE_Audio);
    // AAC has a subtype GUID of its own here; other tags are turned into a subtype by
    // FourccSubtype.
    GUID subtype = tag == 0xFF ? MEDIASUBTYPE_RAW_AAC1 : FourccSubtype(tag);
    type.SetSubtype(&subtype);
    type.SetFormatType(&FORMAT_WaveFormatEx);
    auto* wave = reinterpret_cast<WAVEFORMATEX*>(
        type.AllocFormatBuffer(sizeof(WAVEFORMATEX) + extra.size()));
    wave->wFormatTag = tag;
    wave->nChannels = channels;
    wave->nSamplesPerSec = rate;
    wave->wBitsPerSample = bits;
    wave->nBlockAlign = static_cast<WORD>(channels * bits / 8);
    wave->nAvgBytesPerSec = rate * wave->nBlockAlign;
    wave->cbSize = static_cast<WORD>(extra.size());
    if (!extra.empty())
        std::memcpy(reinterpret_cast<BYTE*>(wave) + sizeof(WAVEFORMATEX), extra.data(),
                    extra.size());
    return type;
}

// One input sample: its size in bytes, and its start and stop in units of 100 ns.
struct Sent {
    LONG size;
    REFERENCE_TIME start;
    REFERENCE_TIME stop;
    bool sync;
};

// One test case. The entry and firstSubtype fields are what the reader must report, which may
// differ from the input: H264 comes back as AVC1 and DIVX as MP4V.
struct Kind {
    const char* name;
    CMediaType type;
    const char* entry;
    GUID firstSubtype;
    std::vector<Sent> samples;
    // Bytes of the stored packed sound frame (0: samples are stored one by one).
    LONG frameBytes = 0;
};
// googletest finds this by argument lookup and prints the case name instead of the raw bytes of
// the structure.
void PrintTo(const Kind& k, std::ostream* os) {
    *os << k.name;
}

// Samples follow one another without gaps. Sizes cycle through seven values, so a table read one
// entry off shows up as a wrong size. With keyEvery 10, samples 0, 10 and 20 are sync; keyEvery
// must not be zero.
std::vector<Sent> Frames(int count, REFERENCE_TIME duration, LONG size, int keyEvery) {
    std::vector<Sent> frames;
    for (int i = 0; i < count; ++i) {
        frames.push_back({size + i % 7, i * duration, (i + 1) * duration, i % keyEvery == 0});
    }
    return frames;
}

// I P B B order: presentation times 0, 3, 1, 2 (frames of 40 ms) in decoding order.
std::vector<Sent> ReorderedFrames() {
    std::vector<Sent> frames;
    const int order[] = {0, 3, 1, 2};
    for (int g = 0; g < 6; ++g) {
        for (int k = 0; k < 4; ++k) {
            // Group 1, position 1 gives (4 + 3) * 400000 = 2800000, or 280 ms, although it is the
            // sixth sample in decoding order.
            REFERENCE_TIME start = (g * 4 + order[k]) * 400000LL;
            frames.push_back({300 + 10 * k, start, start + 400000, k == 0});
        }
    }
    return frames;
}

// One NAL unit (a slice of type 5 or 1) of the given total size behind a 4-byte length or,
// for byte streams, a 4-byte start code: the stored form is then as large as the input.
Bytes AvcSample(LONG size, bool sync, bool startCode) {
    // The filler has no zero bytes, so no start code can appear inside the payload. The size must
    // be at least 5, to hold the prefix and the NAL header.
    Bytes bytes(static_cast<size_t>(size), 0x42);
    // A 300-byte sample gets the length 296, written as 00 00 01 28; the start code comes out as
    // 00 00 00 01.
    DWORD nal = startCode ? 1 : static_cast<DWORD>(size - 4);
    for (int i = 0; i < 4; ++i) bytes[i] = static_cast<BYTE>(nal >> (24 - 8 * i));
    bytes[4] = sync ? 0x65 : 0x41;
    return bytes;
}

bool IsAvc(const CMediaType& type) {
    return type.subtype == MEDIASUBTYPE_AVC1 || type.subtype == MEDIASUBTYPE_H264;
}

// The two format blocks keep the bitmap header at different offsets, so the format type decides
// the cast. The reference points into the type's own buffer and is valid only as long as that type
// is.
const BITMAPINFOHEADER& InputBitmap(const CMediaType& type) {
    if (*type.FormatType() == FORMAT_MPEG2Video)
        return reinterpret_cast<const MPEG2VIDEOINFO*>(type.Format())->hdr.bmiHeader;
    return reinterpret_cast<const VIDEOINFOHEADER*>(type.Format())->bmiHeader;
}

class WriterRoundTrip : public testing::TestWithParam<Kind> {};

TEST_P(WriterRoundTrip, TrackOpensAsRecorded) {
    const Kind& kind = GetParam();
    Recording rec;
    Muxer::TrackWriter* writer = rec.movie.AddTrack(kind.type);
    ASSERT_NE(writer, nullptr);
    for (const Sent& s : kind.samples) {
        Bytes bytes = IsAvc(kind.type)
                          ? AvcSample(s.size, s.sync, kind.type.subtype == MEDIASUBTYPE_H264)
                          : Bytes(static_cast<size_t>(s.size), 0x5A);
        // The temporary returned by MakeSample lives until the whole statement ends, so the sample
        // outlasts the AddSample call.
        ASSERT_EQ(
            writer->AddSample(MakeSample(bytes.data(), s.size, s.start, s.stop, s.sync).get()),
            S_OK);
    }
    writer->EndOfStream();
    ASSERT_EQ(rec.Finish(), S_OK);

    MemoryAtomReader reader(rec.root.bytes);
    Demux::Movie movie(reader.Root());
    ASSERT_EQ(movie.Tracks().size(), 1u);
    Demux::Track& track = *movie.Tracks()[0];
    bool video = *kind.type.Type() == MEDIATYPE_Video;
    EXPECT_EQ(track.Name(), video ? "Video 1" : "Audio 1");
    // BoxType takes a reference to a five-character array while Kind stores a plain pointer, hence
    // the cast. It needs entry to be four characters and a terminating zero.
    EXPECT_EQ(track.Format().EntryType(),
              Mp4::BoxType(reinterpret_cast<const char(&)[5]>(*kind.entry)));
    CMediaType offered;
    ASSERT_TRUE(track.Format().GetMediaType(&offered, 0));
    EXPECT_EQ(*offered.Subtype(), kind.firstSubtype);
    ASSERT_TRUE(track.Format().SelectMediaType(offered));
    // The sample entry's fixed fields are found where the writer put them.
    if (video) {
        const BITMAPINFOHEADER& in = InputBitmap(kind.type);
        EXPECT_EQ(track.Format().Width(), in.biWidth);
        EXPECT_EQ(track.Format().Height(), in.biHeight);
        if (kind.type.subtype == MEDIASUBTYPE_YUY2) {
            EXPECT_EQ(
                reinterpret_cast<const VIDEOINFOHEADER*>(offered.Format())->bmiHeader.biBitCount,
                in.biBitCount);
        }
    } else {
        const auto& in = *reinterpret_cast<const WAVEFORMATEX*>(kind.type.Format());
        const auto& out = *reinterpret_cast<const WAVEFORMATEX*>(offered.Format());
        EXPECT_EQ(out.nChannels, in.nChannels);
        EXPECT_EQ(out.nSamplesPerSec, in.nSamplesPerSec);
        // AAC is compressed, so its stored data has no sample depth to compare; channels and rate
        // are still checked.
        if (kind.type.subtype != MEDIASUBTYPE_RAW_AAC1) {
            EXPECT_EQ(out.wBitsPerSample, in.wBitsPerSample);
        }
    }

    if (kind.frameBytes > 0) {
        // Packed sound: one stored sample per frame, delivered in chunks.
        LONG bytes = 0;
        // Three inputs of 4000 bytes make 12000 / 4 = 3000 stored samples. The per-sample checks
        // further down index the input list, so this branch has to return before them.
        for (const Sent& s : kind.samples) bytes += s.size;
        EXPECT_TRUE(track.ChunkMode());
        EXPECT_EQ(track.Locator().SampleCount(), bytes / kind.frameBytes);
        EXPECT_EQ(track.Locator().SampleSize(0), kind.frameBytes);
        return;
    }
    // A fatal check, because the loop uses the stored index to read kind.samples.
    ASSERT_EQ(track.Locator().SampleCount(), static_cast<LONG>(kind.samples.size()));
    // Times are compared relative to the earliest start, which need not belong to the first sample
    // when pictures are reordered.
    REFERENCE_TIME first = kind.samples[0].start;
    for (const Sent& s : kind.samples) first = std::min(first, s.start);
    for (LONG i = 0; i < track.Locator().SampleCount(); ++i) {
        const Sent& s = kind.samples[static_cast<size_t>(i)];
        EXPECT_EQ(track.Locator().SampleSize(i), s.size) << i;
        // A sample is sync exactly when the nearest sync sample at or before it is itself. With a
        // key every 10 samples, sample 12 should give 10.
        EXPECT_EQ(track.SyncSamples().PrecedingSync(i) == i, s.sync) << i;
        // Times come back in the media timescale; allow its rounding.
        EXPECT_NEAR(static_cast<double>(track.Times().SampleTime(i)),
                    static_cast<double>(s.start - first), 10000000.0 / track.MediaTimescale() + 1)
            << i;
        EXPECT_NEAR(static_cast<double>(track.Times().SampleDuration(i)),
                    static_cast<double>(s.stop - s.start), 10000000.0 / track.MediaTimescale() + 1)
            << i;
        // The stored bytes are where the locator says.
        BYTE head[5];
        // Five bytes reach just past the four-byte NAL prefix to the NAL header, which tells sync
        // samples from others.
        ASSERT_EQ(reader.ReadAt(track.Locator().SampleOffset(i), 5, head), S_OK);
        if (IsAvc(kind.type)) {
            EXPECT_EQ(head[4], s.sync ? 0x65 : 0x41) << i;
        } else {
            EXPECT_EQ(head[0], 0x5A) << i;
        }
    }
    // With B-frames the time search answers in decoding order.
    if (kind.type.subtype != MEDIASUBTYPE_AVC1) {
        EXPECT_EQ(track.Times().SampleForTime(track.Times().SampleTime(3)), 3);
    }
}

// The last argument turns Kind::name into the test name, so names must be unique and purely
// alphanumeric. Sound durations follow from the data where frames matter: 1024 AAC samples at
// 44100 last about 232199 units, and 4000 bytes of stereo PCM are 1000 frames, or 208333 units at
// 48000.
INSTANTIATE_TEST_SUITE_P(
    Kinds, WriterRoundTrip,
    testing::Values(
        Kind{"AvcWithBFrames", Avc1Type(), "avc1", MEDIASUBTYPE_AVC1, ReorderedFrames()},
        Kind{"H264ByteStream", VideoInfoType(MEDIASUBTYPE_H264, 320, 240, 24), "avc1",
             MEDIASUBTYPE_AVC1, Frames(30, 400000, 200, 10)},
        Kind{
            "Divx",
            VideoInfoType(MEDIASUBTYPE_DIVX, 176, 144, 24, {0, 0, 1, 0xB0, 1, 0, 0, 1, 0x20, 0x08}),
            "mp4v", MEDIASUBTYPE_MP4V, Frames(40, 400000, 500, 12)},
        Kind{"Yuy2", VideoInfoType(MEDIASUBTYPE_YUY2, 16, 8, 16), "YUY2", MEDIASUBTYPE_YUY2,
             Frames(10, 333333, 256, 1)},
        Kind{"Aac", WaveType(0xFF, 2, 44100, 16, {0x12, 0x10}), "mp4a", MEDIASUBTYPE_RAW_AAC1,
             Frames(30, 232199, 300, 1)},
        Kind{"AlawMono", WaveType(WAVE_FORMAT_ALAW, 1, 8000, 8), "alaw", MEDIASUBTYPE_ALAW,
             Frames(20, 200000, 160, 1)},
        Kind{"PcmSixChannels", WaveType(WAVE_FORMAT_PCM, 6, 48000, 16), "lpcm", MEDIASUBTYPE_PCM,
             Frames(20, 100000, 960, 1)},
        Kind{"PcmStereo",
             WaveType(WAVE_FORMAT_PCM, 2, 48000, 16),
             "sowt",
             MEDIASUBTYPE_PCM,
             {{4000, 0, 208333, true}, {4000, 208333, 416666, true}, {4000, 416666, 625000, true}},
             4}),
    [](const testing::TestParamInfo<Kind>& info) { return info.param.name; });

}  // namespace
