// Recordings made by the writing filter (CEncryptMuxer in a graph) and by the writer core
// alone (Muxer::MovieWriter with the type handlers), played back through the reading
// filter: every stream kind comes back with its samples, bytes and times, or with the
// conversion its output type documents.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <tuple>

#include "support/demux_test_tracks.h"
#include "support/encrypted_image.h"
#include "support/muxer_graph.h"
#include "support/playback_graph.h"
#include "support/recording.h"
#include "support/test_samples.h"
#include "support/wave_format.h"

namespace {

using Bytes = std::vector<BYTE>;

constexpr REFERENCE_TIME kFrame = 400000;  // 40 ms

struct Input {
    Bytes bytes;
    REFERENCE_TIME start;
    REFERENCE_TIME stop;
    bool sync;
};

template <typename T>
Bytes StructBytes(const T& value) {
    Bytes out(sizeof(T));
    std::memcpy(out.data(), &value, sizeof(T));
    return out;
}

CMediaType Type(const GUID& major, const GUID& subtype, const GUID& format, const Bytes& block) {
    CMediaType type(&major);
    type.SetSubtype(&subtype);
    type.SetFormatType(&format);
    type.SetFormat(block.data(), static_cast<ULONG>(block.size()));
    return type;
}

BITMAPINFOHEADER Bitmap(LONG width, LONG height, WORD bits, DWORD compression) {
    BITMAPINFOHEADER b{};
    b.biSize = sizeof(BITMAPINFOHEADER);
    b.biWidth = width;
    b.biHeight = height;
    b.biPlanes = 1;
    b.biBitCount = bits;
    b.biCompression = compression;
    return b;
}

// Length-prefixed H.264 as an encoder delivers it: MPEG2VIDEOINFO with the parameter
// sets (each behind a 2-byte length) and 4-byte NAL lengths.
CMediaType AvcType() {
    MPEG2VIDEOINFO info{};
    info.hdr.AvgTimePerFrame = kFrame;
    info.hdr.bmiHeader = Bitmap(320, 240, 24, MAKEFOURCC('A', 'V', 'C', '1'));
    info.dwProfile = 66;
    info.dwLevel = 30;
    info.dwFlags = 4;
    Bytes sets;
    for (const Bytes& set : {AvcSequenceParameterSet(), AvcPictureParameterSet()}) {
        sets.push_back(0);
        sets.push_back(static_cast<BYTE>(set.size()));
        sets.insert(sets.end(), set.begin(), set.end());
    }
    info.cbSequenceHeader = static_cast<DWORD>(sets.size());
    Bytes block = StructBytes(info);
    block.resize(SIZE_MPEG2VIDEOINFO(0));
    block.insert(block.end(), sets.begin(), sets.end());
    return Type(MEDIATYPE_Video, MEDIASUBTYPE_AVC1, FORMAT_MPEG2Video, block);
}

std::vector<Input> AvcFrames(int count) {
    std::vector<Input> frames;
    for (int i = 0; i < count; ++i) {
        Bytes nal = NumberedSample(static_cast<size_t>(i), 200 + 13 * static_cast<size_t>(i));
        nal[0] = i % 5 == 0 ? 0x65 : 0x41;
        Bytes sample = {0, 0, static_cast<BYTE>(nal.size() >> 8), static_cast<BYTE>(nal.size())};
        sample.insert(sample.end(), nal.begin(), nal.end());
        frames.push_back({sample, i * kFrame, (i + 1) * kFrame, i % 5 == 0});
    }
    return frames;
}

// MPEG-4 Part 2 video whose format block carries the visual object sequence and the
// video object layer header (ISO/IEC 14496-2 start codes 0xB0 and 0x20).
const Bytes kVolHeader = {0, 0, 1, 0x20, 0x08};

CMediaType DivxType() {
    VIDEOINFOHEADER vih{};
    vih.AvgTimePerFrame = kFrame;
    vih.bmiHeader = Bitmap(176, 144, 24, MAKEFOURCC('D', 'I', 'V', 'X'));
    Bytes block = StructBytes(vih);
    block.insert(block.end(), {0, 0, 1, 0xB0, 1});
    block.insert(block.end(), kVolHeader.begin(), kVolHeader.end());
    return Type(MEDIATYPE_Video, MEDIASUBTYPE_DIVX, FORMAT_VideoInfo, block);
}

CMediaType YuyType() {
    VIDEOINFOHEADER vih{};
    vih.AvgTimePerFrame = kFrame;
    vih.bmiHeader = Bitmap(16, 8, 16, MAKEFOURCC('Y', 'U', 'Y', '2'));
    vih.bmiHeader.biSizeImage = 16 * 8 * 2;
    CMediaType type = Type(MEDIATYPE_Video, MEDIASUBTYPE_YUY2, FORMAT_VideoInfo, StructBytes(vih));
    type.SetSampleSize(16 * 8 * 2);
    return type;
}

std::vector<Input> Pictures(int count, size_t size) {
    std::vector<Input> pictures;
    for (int i = 0; i < count; ++i) {
        pictures.push_back(
            {NumberedSample(static_cast<size_t>(i), size), i * kFrame, (i + 1) * kFrame, true});
    }
    return pictures;
}

CMediaType WaveType(WORD tag, WORD channels, DWORD rate, WORD bits, const Bytes& extra,
                    const GUID& subtype) {
    Bytes block = StructBytes(Wave(tag, channels, rate, bits, static_cast<WORD>(extra.size())));
    block.resize(sizeof(WAVEFORMATEX));  // 18 bytes: the structure without its tail padding
    block.insert(block.end(), extra.begin(), extra.end());
    return Type(MEDIATYPE_Audio, subtype, FORMAT_WaveFormatEx, block);
}

// Audio buffers of `frames` frames of `frameBytes` bytes at `rate` frames per second.
std::vector<Input> AudioBuffers(int count, LONG frames, LONG frameBytes, LONG rate) {
    std::vector<Input> buffers;
    for (int i = 0; i < count; ++i) {
        const REFERENCE_TIME start = LONGLONG{i} * frames * 10000000 / rate;
        const REFERENCE_TIME stop = LONGLONG{i + 1} * frames * 10000000 / rate;
        buffers.push_back(
            {NumberedSample(static_cast<size_t>(i), static_cast<size_t>(frames * frameBytes)),
             start, stop, true});
    }
    return buffers;
}

// What one delivered sample should hold, given the recorded one.
enum class Conversion {
    kNone,        // the bytes as recorded
    kStartCodes,  // 4-byte lengths become start codes; parameter sets before the first
    kVolInFront,  // the video object layer header before the first
};

struct RoundTripCase {
    const char* name;
    CMediaType type;
    std::vector<Input> samples;
    GUID playedSubtype;  // what the renderer accepts
    Conversion conversion;
    // Raw audio comes back in runs of whole buffers rather than buffer by buffer.
    bool joined;
    // The track's timescale: the writer stores each time truncated to one of its ticks.
    LONG timescale;
};

Bytes StartCodes(const Bytes& lengthPrefixed) {
    Bytes out;
    for (size_t at = 0; at + 4 <= lengthPrefixed.size();) {
        const size_t n = (size_t{lengthPrefixed[at]} << 24) |
                         (size_t{lengthPrefixed[at + 1]} << 16) |
                         (size_t{lengthPrefixed[at + 2]} << 8) | lengthPrefixed[at + 3];
        out.insert(out.end(), {0, 0, 0, 1});
        out.insert(out.end(), lengthPrefixed.begin() + static_cast<std::ptrdiff_t>(at + 4),
                   lengthPrefixed.begin() + static_cast<std::ptrdiff_t>(at + 4 + n));
        at += 4 + n;
    }
    return out;
}

Bytes ParameterSetsInFront() {
    Bytes out;
    for (const Bytes& set : {AvcSequenceParameterSet(), AvcPictureParameterSet()}) {
        out.insert(out.end(), {0, 0, 0, 1});
        out.insert(out.end(), set.begin(), set.end());
    }
    return out;
}

enum class Recorder { kWritingFilter, kWriterCore };

// The stored file of the recording, made by the writing filter from a source pin that
// delivers the samples while the graph runs.
std::vector<BYTE> RecordWithFilter(const RoundTripCase& c) {
    MuxerGraph graph;
    size_t largest = 0;
    for (const Input& in : c.samples) largest = std::max(largest, in.bytes.size());
    TestSourcePin* source = graph.AddSource(c.type, static_cast<LONG>(largest));
    EXPECT_NE(source, nullptr);
    if (source == nullptr) return {};
    EXPECT_EQ(graph.ConnectOutput(), S_OK);
    EXPECT_EQ(graph.SetPassword(kTestPassword), S_OK);
    EXPECT_EQ(graph.Run(), S_OK);
    for (const Input& in : c.samples) {
        IMediaSample* sample = nullptr;
        EXPECT_EQ(source->GetDeliveryBuffer(&sample, nullptr, nullptr, 0), S_OK);
        if (sample == nullptr) return {};
        BYTE* data = nullptr;
        sample->GetPointer(&data);
        std::memcpy(data, in.bytes.data(), in.bytes.size());
        sample->SetActualDataLength(static_cast<LONG>(in.bytes.size()));
        REFERENCE_TIME start = in.start;
        REFERENCE_TIME stop = in.stop;
        sample->SetTime(&start, &stop);
        sample->SetSyncPoint(in.sync ? TRUE : FALSE);
        EXPECT_EQ(source->Deliver(sample), S_OK);
        sample->Release();
    }
    EXPECT_EQ(source->DeliverEndOfStream(), S_OK);
    EXPECT_EQ(graph.Stop(), S_OK);
    return graph.Stored();
}

std::vector<BYTE> RecordWithWriterCore(const RoundTripCase& c) {
    Recording recording;
    Muxer::TrackWriter* track = recording.movie.AddTrack(c.type);
    EXPECT_NE(track, nullptr);
    if (track == nullptr) return {};
    for (const Input& in : c.samples) {
        SamplePtr sample = MakeSample(in.bytes.data(), static_cast<LONG>(in.bytes.size()), in.start,
                                      in.stop, in.sync);
        EXPECT_EQ(track->AddSample(sample.get()), S_OK);
    }
    track->EndOfStream();
    EXPECT_EQ(recording.Finish(), S_OK);
    return StoreImage(kTestPassword, recording.root.bytes);
}

class RoundTripTest : public ::testing::TestWithParam<std::tuple<RoundTripCase, Recorder>> {};

TEST_P(RoundTripTest, PlaysBackWhatWasRecorded) {
    const RoundTripCase& c = std::get<0>(GetParam());
    const std::vector<BYTE> stored = std::get<1>(GetParam()) == Recorder::kWritingFilter
                                         ? RecordWithFilter(c)
                                         : RecordWithWriterCore(c);
    ASSERT_FALSE(stored.empty());

    PlaybackGraph graph(stored);
    graph.SetPassword(kTestPassword);
    ASSERT_EQ(graph.ConnectInput(), S_OK);
    ASSERT_EQ(graph.OutputCount(), 1);
    ASSERT_TRUE(graph.RenderOutputs(c.playedSubtype));
    ASSERT_EQ(graph.Run(), S_OK);
    ASSERT_TRUE(graph.WaitForEndOfStream());
    const std::vector<SinkEvent> played = graph.Sink(0)->Samples();

    if (c.joined) {
        Bytes recorded, delivered;
        for (const Input& in : c.samples)
            recorded.insert(recorded.end(), in.bytes.begin(), in.bytes.end());
        for (const SinkEvent& s : played)
            delivered.insert(delivered.end(), s.bytes.begin(), s.bytes.end());
        EXPECT_EQ(delivered, recorded);
        ASSERT_FALSE(played.empty());
        EXPECT_EQ(played.front().start, c.samples.front().start);
        // Times are frame positions converted once: the end is where the last frame ends,
        // short by at most the tick the writer truncates.
        EXPECT_LE(played.back().stop, c.samples.back().stop);
        EXPECT_GE(played.back().stop, c.samples.back().stop - 10000000 / c.timescale - 1);
        return;
    }
    ASSERT_EQ(played.size(), c.samples.size());
    for (size_t i = 0; i < played.size(); ++i) {
        SCOPED_TRACE(i);
        Bytes expected = c.samples[i].bytes;
        if (c.conversion == Conversion::kStartCodes) {
            expected = StartCodes(expected);
            if (i == 0) {
                Bytes sets = ParameterSetsInFront();
                expected.insert(expected.begin(), sets.begin(), sets.end());
            }
        }
        if (c.conversion == Conversion::kVolInFront && i == 0) {
            expected.insert(expected.begin(), kVolHeader.begin(), kVolHeader.end());
        }
        EXPECT_EQ(played[i].bytes, expected);
        // The writer stores times truncated to a tick of the track's timescale; the reader
        // converts tick positions, rounding down. A time may fall short by a tick and a unit.
        const REFERENCE_TIME slack = 10000000 / c.timescale + 1;
        EXPECT_LE(played[i].start, c.samples[i].start);
        EXPECT_GE(played[i].start, c.samples[i].start - slack);
        EXPECT_EQ(played[i].sync, c.samples[i].sync);
    }
}

const Bytes kAacConfig = {0x12, 0x10};  // AAC LC, 44.1 kHz, stereo (ISO/IEC 14496-3)

const std::vector<RoundTripCase> kStreamKinds = {
    {"LengthPrefixedH264", AvcType(), AvcFrames(12), MEDIASUBTYPE_AVC1, Conversion::kNone, false,
     90000},
    {"LengthPrefixedH264AsByteStream", AvcType(), AvcFrames(12), MEDIASUBTYPE_H264,
     Conversion::kStartCodes, false, 90000},
    {"Mpeg4Part2AsDivx", DivxType(), Pictures(8, 300), MEDIASUBTYPE_DIVX, Conversion::kVolInFront,
     false, 90000},
    {"Yuy2Video", YuyType(), Pictures(6, 16 * 8 * 2), MEDIASUBTYPE_YUY2, Conversion::kNone, false,
     90000},
    {"Aac", WaveType(0xFF, 2, 44100, 16, kAacConfig, MEDIASUBTYPE_RAW_AAC1),
     AudioBuffers(20, 1024, 1, 44100), MEDIASUBTYPE_RAW_AAC1, Conversion::kNone, false, 44100},
    {"Pcm16Stereo", WaveType(1, 2, 8000, 16, {}, MEDIASUBTYPE_PCM), AudioBuffers(10, 400, 4, 8000),
     GUID_NULL, Conversion::kNone, true, 8000},
    {"Pcm16SixChannels", WaveType(1, 6, 48000, 16, {}, MEDIASUBTYPE_PCM),
     AudioBuffers(10, 480, 12, 48000), GUID_NULL, Conversion::kNone, false, 48000},
    {"ALaw", WaveType(6, 1, 8000, 8, {}, MEDIASUBTYPE_ALAW), AudioBuffers(10, 400, 1, 8000),
     GUID_NULL, Conversion::kNone, false, 8000},
    {"MuLaw", WaveType(7, 1, 8000, 8, {}, MEDIASUBTYPE_MULAW), AudioBuffers(10, 400, 1, 8000),
     GUID_NULL, Conversion::kNone, false, 8000},
};

INSTANTIATE_TEST_SUITE_P(
    StreamKinds, RoundTripTest,
    ::testing::Combine(::testing::ValuesIn(kStreamKinds),
                       ::testing::Values(Recorder::kWritingFilter, Recorder::kWriterCore)),
    [](const ::testing::TestParamInfo<std::tuple<RoundTripCase, Recorder>>& info) {
        return std::string(std::get<0>(info.param).name) +
               (std::get<1>(info.param) == Recorder::kWritingFilter ? "ByWritingFilter"
                                                                    : "ByWriterCore");
    });

// PCM comes back in runs of frames. A seek between two frames starts with the run that
// holds the frame playing at the start: it is not preroll (a renderer would drop it and the
// first sound with it), it starts less than a frame early, and no byte from there on is lost.
TEST(PcmSeek, TheRunHoldingTheStartIsDeliveredAsSound) {
    const RoundTripCase c{"Pcm16Stereo",
                          WaveType(1, 2, 8000, 16, {}, MEDIASUBTYPE_PCM),
                          AudioBuffers(10, 400, 4, 8000),
                          GUID_NULL,
                          Conversion::kNone,
                          true,
                          8000};
    const std::vector<BYTE> stored = RecordWithWriterCore(c);
    ASSERT_FALSE(stored.empty());
    Bytes recorded;
    for (const Input& in : c.samples)
        recorded.insert(recorded.end(), in.bytes.begin(), in.bytes.end());
    constexpr REFERENCE_TIME kFrameTime = 1250;  // 100 ns at 8 kHz
    for (LONG frame : {0, 1, 1000, 2399, 3999}) {
        for (REFERENCE_TIME into : {REFERENCE_TIME{0}, kFrameTime / 2}) {
            SCOPED_TRACE(testing::Message() << frame << " + " << into);
            PlaybackGraph graph(stored);
            graph.SetPassword(kTestPassword);
            ASSERT_EQ(graph.ConnectInput(), S_OK);
            ASSERT_TRUE(graph.RenderOutputs(GUID_NULL));
            REFERENCE_TIME start = frame * kFrameTime + into;
            ASSERT_EQ(graph.Seeking(0)->SetPositions(&start, AM_SEEKING_AbsolutePositioning,
                                                     nullptr, AM_SEEKING_NoPositioning),
                      S_OK);
            ASSERT_EQ(graph.Run(), S_OK);
            ASSERT_TRUE(graph.WaitForEndOfStream());
            const std::vector<SinkEvent> played = graph.Sink(0)->Samples();
            ASSERT_FALSE(played.empty());
            EXPECT_EQ(played[0].start, -into);
            Bytes delivered;
            for (const SinkEvent& s : played) {
                EXPECT_FALSE(s.preroll) << s.start;
                delivered.insert(delivered.end(), s.bytes.begin(), s.bytes.end());
            }
            EXPECT_TRUE(delivered == Bytes(recorded.begin() + frame * 4, recorded.end()));
        }
    }
}

// An AAC frame needs the one before it to decode: from any start, the frame before the one
// that plays there goes out first as preroll; from the first frame there is none.
TEST(AacSeek, TheFrameBeforeTheStartGoesOutAsPreroll) {
    const std::vector<Input> frames = AudioBuffers(20, 1024, 1, 44100);
    const RoundTripCase c{"Aac",
                          WaveType(0xFF, 2, 44100, 16, kAacConfig, MEDIASUBTYPE_RAW_AAC1),
                          frames,
                          MEDIASUBTYPE_RAW_AAC1,
                          Conversion::kNone,
                          false,
                          44100};
    const std::vector<BYTE> stored = RecordWithWriterCore(c);
    ASSERT_FALSE(stored.empty());
    struct Case {
        REFERENCE_TIME start;
        LONG firstFrame;  // the first frame delivered
        int preroll;      // frames delivered as preroll
    };
    const REFERENCE_TIME inside = frames[7].start + 1000;
    for (const Case& k : {Case{0, 0, 0}, Case{frames[7].start, 6, 1}, Case{inside, 6, 1},
                          Case{frames[1].start, 0, 1}}) {
        SCOPED_TRACE(k.start);
        PlaybackGraph graph(stored);
        graph.SetPassword(kTestPassword);
        ASSERT_EQ(graph.ConnectInput(), S_OK);
        ASSERT_TRUE(graph.RenderOutputs(MEDIASUBTYPE_RAW_AAC1));
        REFERENCE_TIME start = k.start;
        ASSERT_EQ(graph.Seeking(0)->SetPositions(&start, AM_SEEKING_AbsolutePositioning, nullptr,
                                                 AM_SEEKING_NoPositioning),
                  S_OK);
        ASSERT_EQ(graph.Run(), S_OK);
        ASSERT_TRUE(graph.WaitForEndOfStream());
        const std::vector<SinkEvent> played = graph.Sink(0)->Samples();
        ASSERT_EQ(played.size(), frames.size() - static_cast<size_t>(k.firstFrame));
        for (size_t i = 0; i < played.size(); ++i) {
            EXPECT_EQ(played[i].bytes, frames[static_cast<size_t>(k.firstFrame) + i].bytes) << i;
            EXPECT_EQ(played[i].preroll, static_cast<int>(i) < k.preroll) << i;
        }
    }
}

}  // namespace
