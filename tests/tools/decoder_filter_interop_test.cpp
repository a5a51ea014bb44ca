// The player's decoder filter between the demultiplexer and a sink: recordings made from
// ffmpeg's inputs decode to the pictures and sound ffmpeg decodes from the recording's
// decrypted image, at the same presentation times, after a seek too.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "support/media_library_handle.h"
#include "support/playback_graph.h"
#include "support/tool_folder.h"
#include "tools/media/media_library.h"

#ifndef TALVERN_MEDIA_LIBRARY_PATH
#error "the decoder tests need the media library's path"
#endif

namespace {

constexpr REFERENCE_TIME kSecond = 10000000;

// The pin's offered type at `index`.
CMediaType OfferedType(IPin* pin, int index) {
    CMediaType type;
    IEnumMediaTypes* types = nullptr;
    if (FAILED(pin->EnumMediaTypes(&types))) return type;
    AM_MEDIA_TYPE* offered = nullptr;
    if (types->Skip(static_cast<ULONG>(index)) == S_OK &&
        types->Next(1, &offered, nullptr) == S_OK) {
        type.Set(*offered);
        DeleteMediaType(offered);
    }
    types->Release();
    return type;
}

double Psnr(const BYTE* a, const BYTE* b, size_t size) {
    double squares = 0;
    for (size_t i = 0; i < size; ++i) {
        const double d = static_cast<double>(a[i]) - b[i];
        squares += d * d;
    }
    if (squares == 0) return 99;
    return 10 * std::log10(255.0 * 255.0 * static_cast<double>(size) / squares);
}

struct DecodeCase {
    const char* name;
    const char* make;   // ffmpeg arguments that write the input
    const char* input;  // the file recorded
    int videoType;  // the playback pin's type the decoder takes: 0 length-prefixed, 1 start codes
    bool exact;     // the pictures are 8-bit 4:2:0, so they must match byte for byte
    double seek;    // seconds
    // ffmpeg's filter for the reference pictures: a stream whose size changes is scaled
    // to its first size, as the decoder scales it.
    const char* referenceFilter = "";
};

const DecodeCase kCases[] = {
    {"H264BFramesAac",
     "-f lavfi -i testsrc2=size=192x128:rate=25:duration=4 -f lavfi -i "
     "sine=frequency=440:sample_rate=44100:duration=4 -c:v libx264 -bf 3 -g 25 "
     "-x264-params scenecut=0 -c:a aac in.mp4",
     "in.mp4", 0, true, 2.5},
    // 24-bit sound is reduced to 16 bits; 100 pictures a second.
    {"H264At100FpsPcm24",
     "-f lavfi -i testsrc2=size=160x96:rate=100:duration=2 -f lavfi -i "
     "sine=frequency=440:sample_rate=44100:duration=2 -c:v libx264 -bf 3 -g 50 "
     "-c:a pcm_s24le in.mov",
     "in.mov", 0, true, 1.255},
    {"H264StartCodes",
     "-f lavfi -i testsrc2=size=176x144:rate=30:duration=3 -c:v libx264 -bf 2 -g 30 in.mp4",
     "in.mp4", 1, true, 1.5},
    {"Mpeg4Part2Pcm",
     "-f lavfi -i testsrc2=size=192x128:rate=25:duration=4 -f lavfi -i "
     "sine=frequency=440:sample_rate=48000:duration=4 -c:v mpeg4 -q:v 4 -g 25 -bf 2 "
     "-c:a pcm_s16le in.mov",
     "in.mov", 0, true, 2.5},
    {"HevcLengthPrefixed",
     "-f lavfi -i testsrc2=size=160x120:rate=25:duration=3 -c:v libx265 -x265-params "
     "log-level=error:bframes=3:keyint=25 in.mp4",
     "in.mp4", 0, true, 1.5},
    {"Hevc10BitStartCodes",
     "-f lavfi -i testsrc2=size=160x120:rate=25:duration=3 -c:v libx265 -pix_fmt yuv420p10le "
     "-x265-params log-level=error:bframes=2:keyint=25 in.mkv",
     "in.mkv", 1, false, 1.5},
    {"RawI420Alaw",
     "-f lavfi -i testsrc2=size=160x120:rate=25:duration=2 -f lavfi -i "
     "sine=frequency=440:sample_rate=8000:duration=2 -c:v rawvideo -pix_fmt yuv420p "
     "-c:a pcm_alaw in.avi",
     "in.avi", 0, true, 1.5},
    // 4:2:2 pictures are converted to 4:2:0.
    {"RawYuy2Mulaw",
     "-f lavfi -i testsrc2=size=160x120:rate=25:duration=2 -f lavfi -i "
     "sine=frequency=440:sample_rate=8000:duration=2 -c:v rawvideo -pix_fmt yuyv422 "
     "-c:a pcm_mulaw in.avi",
     "in.avi", 0, false, 1.5},
    {"HevcSizeChangeMidStream",
     "-f lavfi -i testsrc2=size=160x120:rate=25:duration=2 -c:v libx265 -x265-params "
     "log-level=error:keyint=25 a.ts && ffmpeg -loglevel error -y -f lavfi -i "
     "testsrc2=size=192x144:rate=25:duration=2 -c:v libx265 -x265-params "
     "log-level=error:keyint=25 b.ts && ffmpeg -loglevel error -y -i 'concat:a.ts|b.ts' "
     "-c copy in.ts",
     "in.ts", 0, false, 3.0, "-vf scale=160:120"},
    {"AacSurroundOnly",
     "-f lavfi -i sine=frequency=440:sample_rate=48000:duration=4 -af "
     "'pan=5.1|c0=c0|c1=c0|c2=c0|c3=c0|c4=c0|c5=c0' -c:a aac in.m4a",
     "in.m4a", 0, true, 2.5},
};

class DecoderPlayback : public ToolFolder, public ::testing::WithParamInterface<DecodeCase> {
  protected:
    void SetUp() override {
        if (!HaveProgram("ffmpeg") || !HaveProgram("ffprobe"))
            GTEST_SKIP() << "ffmpeg is not installed";
        ASSERT_NE(LoadedMediaLibrary(), nullptr) << dlerror();
        WriteWholeFile(dir_.File("pw.txt"), {'s', 'e', 'c', 'r', 'e', 't', '\n'});
    }

    // ffmpeg's decode of the image's first stream of a kind, as raw I420 or 16-bit PCM.
    std::vector<BYTE> Reference(const std::string& kind, const std::string& filter = "") {
        const std::string format =
            kind == "v" ? filter + " -pix_fmt yuv420p -f rawvideo" : "-f s16le";
        Succeeding("ffmpeg -v error -y -i image.mp4 -map 0:" + kind + ":0 -fps_mode passthrough " +
                   format + " ref.raw");
        return ReadWholeFile(dir_.File("ref.raw"));
    }
    // The image's picture times in seconds, in display order.
    std::vector<double> PictureTimes() {
        std::vector<double> times;
        for (const std::string& line :
             Lines(Succeeding("ffprobe -v error -select_streams v:0 -show_entries "
                              "frame=best_effort_timestamp_time -of csv=p=0 image.mp4")))
            if (!line.empty() && line != "N/A") times.push_back(std::atof(line.c_str()));
        std::sort(times.begin(), times.end());
        return times;
    }

    // The demultiplexer's pins each through a decoder into a sink, video pins connected
    // with the case's type.
    bool Build(PlaybackGraph& graph, const DecodeCase& c) {
        graph.SetPassword(u"secret");
        if (graph.ConnectInput() != S_OK) return false;
        return graph.RenderOutputsThrough([&](IPin* output, CMediaType* type) -> IBaseFilter* {
            CMediaType offered = OfferedType(output, 0);
            if (offered.majortype == MEDIATYPE_Video) {
                offered = OfferedType(output, c.videoType);
                *type = offered;
            }
            std::string error;
            IBaseFilter* decoder = LoadedMediaLibrary()->MakeDecoder(offered, &error);
            EXPECT_NE(decoder, nullptr) << error;
            return decoder;
        });
    }
    static int Find(PlaybackGraph& graph, const GUID& major) {
        for (int i = 0; i < graph.OutputCount(); ++i)
            if (graph.Sink(i)->ConnectedType().majortype == major) return i;
        return -1;
    }

    // Judges the pictures of one run against the reference from `firstFrame` on.
    void JudgePictures(const std::vector<SinkEvent>& samples, const CMediaType& type,
                       const std::vector<BYTE>& reference, const std::vector<double>& times,
                       size_t firstFrame, double offset, bool exact) {
        const auto& bitmap = reinterpret_cast<const VIDEOINFOHEADER*>(type.pbFormat)->bmiHeader;
        const size_t frameBytes = bitmap.biSizeImage;
        ASSERT_GT(frameBytes, 0u);
        ASSERT_EQ(reference.size() % frameBytes, 0u);
        const size_t frames = reference.size() / frameBytes;
        ASSERT_EQ(frames, times.size());
        ASSERT_EQ(samples.size(), frames - firstFrame);
        for (size_t i = 0; i < samples.size(); ++i) {
            SCOPED_TRACE("picture " + std::to_string(firstFrame + i));
            const SinkEvent& s = samples[i];
            ASSERT_EQ(s.bytes.size(), frameBytes);
            ASSERT_TRUE(s.hasTime);
            EXPECT_NEAR(static_cast<double>(s.start) / kSecond + offset, times[firstFrame + i],
                        1e-4);
            EXPECT_GT(s.stop, s.start);
            const BYTE* expected = reference.data() + (firstFrame + i) * frameBytes;
            if (exact) {
                EXPECT_TRUE(std::equal(s.bytes.begin(), s.bytes.end(), expected));
            } else {
                EXPECT_GT(Psnr(s.bytes.data(), expected, frameBytes), 40);
            }
        }
    }
    // The sound of one run: contiguous from its first sample, starting at 0, and ffmpeg's
    // decode from `firstByte` on over their common length, which differs by at most one
    // frame of the codec. Only a run from the start is bit-exact: AAC's noise substitution
    // draws from a generator that a decoder started at a seek point has not run through.
    void JudgeSound(const std::vector<SinkEvent>& samples, const CMediaType& type,
                    const std::vector<BYTE>& reference, size_t firstByte, bool exact) {
        ASSERT_FALSE(samples.empty());
        const auto* wave = reinterpret_cast<const WAVEFORMATEX*>(type.pbFormat);
        EXPECT_EQ(wave->wBitsPerSample, 16);
        EXPECT_EQ(samples.front().start, 0);
        std::vector<BYTE> sound;
        for (size_t i = 0; i < samples.size(); ++i) {
            if (i > 0) {
                EXPECT_NEAR(samples[i].start, samples[i - 1].stop, 1) << "sample " << i;
            }
            sound.insert(sound.end(), samples[i].bytes.begin(), samples[i].bytes.end());
        }
        ASSERT_LE(firstByte, reference.size());
        const size_t remaining = reference.size() - firstByte;
        const size_t frameBytes = size_t{1024} * wave->nBlockAlign;
        EXPECT_LE(std::max(sound.size(), remaining) - std::min(sound.size(), remaining),
                  frameBytes);
        const size_t common = std::min(sound.size(), remaining);
        if (exact) {
            EXPECT_TRUE(std::equal(sound.begin(), sound.begin() + static_cast<long>(common),
                                   reference.begin() + static_cast<long>(firstByte)));
            return;
        }
        double signal = 0;
        double noise = 0;
        for (size_t i = 0; i + 1 < common; i += 2) {
            const auto ours = static_cast<int16_t>(sound[i] | (sound[i + 1] << 8));
            const auto theirs = static_cast<int16_t>(reference[firstByte + i] |
                                                     (reference[firstByte + i + 1] << 8));
            signal += static_cast<double>(theirs) * theirs;
            noise += (static_cast<double>(ours) - theirs) * (static_cast<double>(ours) - theirs);
        }
        EXPECT_GT(10 * std::log10(signal / std::max(noise, 1.0)), 40);
    }
};

TEST_P(DecoderPlayback, DecodesAsFfmpegDoesFromTheStartAndAfterASeek) {
    const DecodeCase& c = GetParam();
    ASSERT_NO_FATAL_FAILURE(RecordAndDecrypt(c.make, c.input));
    PlaybackGraph graph(ReadWholeFile(dir_.File("rec.qvlt")));
    ASSERT_TRUE(Build(graph, c));
    const int video = Find(graph, MEDIATYPE_Video);
    const int audio = Find(graph, MEDIATYPE_Audio);
    std::vector<BYTE> pictures, sound;
    std::vector<double> times;
    if (video >= 0) {
        pictures = Reference("v", c.referenceFilter);
        times = PictureTimes();
        ASSERT_FALSE(times.empty());
    }
    if (audio >= 0) sound = Reference("a");

    ASSERT_EQ(graph.Pause(), S_OK);
    ASSERT_TRUE(graph.WaitForEndOfStream());
    if (video >= 0) {
        SCOPED_TRACE("whole file");
        JudgePictures(graph.Sink(video)->Samples(), graph.Sink(video)->ConnectedType(), pictures,
                      times, 0, 0, c.exact);
    }
    if (audio >= 0) {
        SCOPED_TRACE("whole file");
        JudgeSound(graph.Sink(audio)->Samples(), graph.Sink(audio)->ConnectedType(), sound, 0,
                   true);
    }

    // A seek through the decoder's output pin, as a renderer passes it on, while a run from
    // the start is still decoding (slowed down by the sinks): the flush leaves nothing of it
    // behind. Preroll from the key frame is decoded but not delivered; the first picture is
    // the one showing at the seek point, the sound starts at it. However far the first run
    // got, the second must come out the same.
    graph.ClearSinkEvents();
    IMediaSeeking* seeking = graph.Seeking(video >= 0 ? video : audio);
    ASSERT_NE(seeking, nullptr);
    for (int i = 0; i < graph.OutputCount(); ++i) graph.Sink(i)->SetDelay(2);
    LONGLONG start = 0;
    ASSERT_EQ(seeking->SetPositions(&start, AM_SEEKING_AbsolutePositioning, nullptr,
                                    AM_SEEKING_NoPositioning),
              S_OK);
    start = static_cast<LONGLONG>(c.seek * kSecond);
    ASSERT_EQ(seeking->SetPositions(&start, AM_SEEKING_AbsolutePositioning, nullptr,
                                    AM_SEEKING_NoPositioning),
              S_OK);
    for (int i = 0; i < graph.OutputCount(); ++i) graph.Sink(i)->SetDelay(0);
    ASSERT_TRUE(graph.WaitForEndOfStream());
    if (video >= 0) {
        SCOPED_TRACE("after the seek");
        // The last picture that starts by the seek point.
        const size_t showing = static_cast<size_t>(
            std::upper_bound(times.begin(), times.end(), c.seek + 1e-6) - times.begin() - 1);
        const auto samples = graph.Sink(video)->Samples();
        ASSERT_FALSE(samples.empty());
        EXPECT_TRUE(samples.front().discontinuity);
        JudgePictures(samples, graph.Sink(video)->ConnectedType(), pictures, times, showing, c.seek,
                      c.exact);
    }
    if (audio >= 0) {
        SCOPED_TRACE("after the seek");
        const auto type = graph.Sink(audio)->ConnectedType();
        const auto* wave = reinterpret_cast<const WAVEFORMATEX*>(type.pbFormat);
        const size_t firstByte =
            static_cast<size_t>(std::llround(c.seek * wave->nSamplesPerSec)) * wave->nBlockAlign;
        JudgeSound(graph.Sink(audio)->Samples(), type, sound, firstByte, false);
    }
    ASSERT_EQ(graph.Stop(), S_OK);
}

INSTANTIATE_TEST_SUITE_P(Recordings, DecoderPlayback, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(DecoderRefusal, SaysWhyATypeCannotBeDecoded) {
    ASSERT_NE(LoadedMediaLibrary(), nullptr) << dlerror();
    CMediaType text(&MEDIATYPE_Text);
    CMediaType noFormat(&MEDIATYPE_Video);
    noFormat.SetSubtype(&MEDIASUBTYPE_I420);
    noFormat.SetFormatType(&FORMAT_VideoInfo);

    // Length-prefixed HEVC whose parameter-set bytes run past the format block.
    CMediaType hevc(&MEDIATYPE_Video);
    hevc.SetSubtype(&kHevcSubtype);
    hevc.SetFormatType(&FORMAT_MPEG2Video);
    auto* info = reinterpret_cast<MPEG2VIDEOINFO*>(hevc.AllocFormatBuffer(sizeof(MPEG2VIDEOINFO)));
    *info = {};
    info->hdr.bmiHeader.biWidth = 64;
    info->hdr.bmiHeader.biHeight = 64;
    info->dwFlags = 4;
    info->cbSequenceHeader = 64;

    // Nine channels of PCM: more than the decoded type carries.
    CMediaType pcm(&MEDIATYPE_Audio);
    pcm.SetSubtype(&MEDIASUBTYPE_PCM);
    pcm.SetFormatType(&FORMAT_WaveFormatEx);
    auto* wave = reinterpret_cast<WAVEFORMATEX*>(pcm.AllocFormatBuffer(sizeof(WAVEFORMATEX)));
    *wave = {WAVE_FORMAT_PCM, 9, 48000, 48000 * 18, 18, 16, 0};

    const struct {
        CMediaType* type;
        const char* reason;
    } cases[] = {
        {&text, "only sound and pictures"},
        {&noFormat, "format block is missing"},
        {&hevc, "HEVC parameter sets are unusable"},
        {&pcm, "9 channels are unusable"},
    };
    for (const auto& c : cases) {
        std::string error;
        IBaseFilter* decoder = LoadedMediaLibrary()->MakeDecoder(*c.type, &error);
        EXPECT_EQ(decoder, nullptr);
        if (decoder != nullptr) decoder->Release();
        EXPECT_NE(error.find(c.reason), std::string::npos) << error;
    }
}

}  // namespace
