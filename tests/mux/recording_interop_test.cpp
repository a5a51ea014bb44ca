// Files recorded by the writing filter, decrypted with the talvern tool, as FFmpeg reads
// them: the streams, their packet counts, and the decoded bytes equal to what was sent.
#include <gtest/gtest.h>

#include <fstream>

#include "baseclasses/source.h"
#include "platform/filewriter.h"
#include "platform/filtergraph.h"
#include "platform/ifilesinkfilter.h"
#include "platform/imediacontrol.h"
#include "platform/imediaevent.h"
#include "platform/wstring.h"
#include "support/external_tools.h"
#include "support/ffprobe_checks.h"
#include "support/muxer_graph.h"
#include "support/temp_dir.h"

namespace {

// The same password is spelled out a second time in Decrypted, as plain text for the tool, and a
// third time as bytes in the graph test; the three must stay equal.
constexpr char16_t kPassword[] = u"interop";
constexpr REFERENCE_TIME kFrame = 400000;  // 40 ms: 25 frames per second
constexpr LONG kWidth = 32;
constexpr LONG kHeight = 16;
// YUY2 takes two bytes per pixel, so a frame is 32 * 16 * 2 = 1024 bytes.
constexpr LONG kFrameBytes = kWidth * kHeight * 2;
constexpr LONG kAudioBytes = 7680;  // 40 ms of 48 kHz 16-bit stereo
// 50 samples of 40 ms make each stream 2 seconds long, the duration the probes are held to.
constexpr int kFrames = 50;

// The bytes Push sends for one sample.
std::vector<BYTE> Payload(LONG bytes, BYTE seed) {
    std::vector<BYTE> data(static_cast<size_t>(bytes));
    // The cast wraps at 256: with seed 3 the bytes run 3, 4, up to 255, then 0, 1 and so on. Seeds
    // stay below 50 here, so no two samples of a stream are equal and a lost, repeated or swapped
    // one shows up in the comparison.
    for (LONG i = 0; i < bytes; ++i) data[static_cast<size_t>(i)] = static_cast<BYTE>(i + seed);
    return data;
}

// {8B2F6C43-9D8A-4B20-9C77-3D4E5F607182}, a class of the tests only.
constexpr CLSID kPatternSourceClsid = {
    0x8B2F6C43, 0x9D8A, 0x4B20, {0x9C, 0x77, 0x3D, 0x4E, 0x5F, 0x60, 0x71, 0x82}};

// A push source whose streaming thread delivers `count` samples of the Payload pattern
// back to back, then ends its stream.
class PatternSource : public CSource {
  public:
    PatternSource(const CMediaType& type, LONG bytes, int count)
        : CSource("PatternSource", nullptr, kPatternSourceClsid) {
        HRESULT hr = S_OK;
        // The base class constructor adds the pin to the filter, so the pointer need not be kept;
        // GetPin(0) finds the pin later.
        new Stream(this, &hr, type, bytes, count);  // the filter owns its pins
    }

  private:
    // The base class runs the streaming thread: it calls FillBuffer for one sample after another
    // and delivers each, until FillBuffer reports the end.
    class Stream : public CSourceStream {
      public:
        Stream(CSource* filter, HRESULT* phr, const CMediaType& type, LONG bytes, int count)
            : CSourceStream("PatternSource stream", phr, filter, u"Out"),
              type_(type),
              bytes_(bytes),
              count_(count) {}

      protected:
        // Offers exactly one type, so the connection stands or falls with the muxer accepting it.
        HRESULT GetMediaType(CMediaType* type) override {
            *type = type_;
            return S_OK;
        }
        HRESULT DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES*) override {
            // Four buffers that each hold exactly one payload, with alignment 1 and no prefix.
            // What the other side asked for is ignored.
            ALLOCATOR_PROPERTIES wanted{4, bytes_, 1, 0};
            ALLOCATOR_PROPERTIES actual{};
            return allocator->SetProperties(&wanted, &actual);
        }
        HRESULT FillBuffer(IMediaSample* sample) override {
            // S_FALSE tells the base class that the stream is over, and it then sends end of
            // stream. With a count of 50, samples 0 to 49 go out and the 51st call ends the
            // stream.
            if (next_ >= count_) return S_FALSE;
            BYTE* data = nullptr;
            sample->GetPointer(&data);
            // The sample's index is the seed, which is what the tests use to rebuild the expected
            // bytes.
            const std::vector<BYTE> payload = Payload(bytes_, static_cast<BYTE>(next_));
            std::copy(payload.begin(), payload.end(), data);
            sample->SetActualDataLength(bytes_);
            // Each stop equals the next start, so the stream has no gaps: sample 3 runs from
            // 1200000 to 1600000.
            REFERENCE_TIME start = next_ * kFrame;
            REFERENCE_TIME stop = start + kFrame;
            sample->SetTime(&start, &stop);
            // Uncompressed samples depend on no earlier one, so each is a sync point.
            sample->SetSyncPoint(TRUE);
            ++next_;
            return S_OK;
        }

      private:
        CMediaType type_;
        LONG bytes_;
        int count_;
        // Never set back, so one source plays its samples only once.
        int next_ = 0;
    };
};

// The parameter says whether the muxer uses its worker thread; what is recorded must be the same
// either way.
class RecordingInterop : public ::testing::TestWithParam<bool> {
  protected:
    void SetUp() override {
#ifndef TALVERN_TOOL_PATH
        GTEST_SKIP() << "the talvern tool is not built";
#endif
        // A skip in SetUp also keeps the test body from running, so a machine without these
        // programs reports a skip and not a failure.
        if (!HaveProgram("ffprobe") || !HaveProgram("ffmpeg"))
            GTEST_SKIP() << "ffprobe or ffmpeg missing";
    }

    // Records video and audio with or without the worker thread, then decrypts the file.
    void Record() {
        MuxerGraph graph;
        ASSERT_EQ(graph.muxer->SetUseWorkerThread(GetParam()), S_OK);
        TestSourcePin* video = graph.AddSource(Yuy2VideoType(kWidth, kHeight, kFrame));
        TestSourcePin* audio = graph.AddSource(PcmAudioType());
        ASSERT_EQ(graph.ConnectOutput(), S_OK);
        ASSERT_EQ(graph.SetPassword(kPassword), S_OK);
        ASSERT_EQ(graph.Run(), S_OK);
        // One thread feeds both inputs in turn with equal times, and the expected bytes grow only
        // after the muxer has accepted the sample.
        for (int i = 0; i < kFrames; ++i) {
            const auto seed = static_cast<BYTE>(i);
            ASSERT_EQ(Push(video, kFrameBytes, i * kFrame, (i + 1) * kFrame, seed), S_OK);
            ASSERT_EQ(Push(audio, kAudioBytes, i * kFrame, (i + 1) * kFrame, seed), S_OK);
            Append(rawVideo, Payload(kFrameBytes, seed));
            Append(rawAudio, Payload(kAudioBytes, seed));
        }
        ASSERT_EQ(video->DeliverEndOfStream(), S_OK);
        ASSERT_EQ(audio->DeliverEndOfStream(), S_OK);
        ASSERT_EQ(graph.Stop(), S_OK);
        // The stored bytes are taken after Stop has succeeded, so the file holds the finished
        // recording.
        WriteWholeFile(dir.File("recorded.qvlt"), graph.Stored());
    }
    static void Append(std::vector<BYTE>& to, const std::vector<BYTE>& bytes) {
        to.insert(to.end(), bytes.begin(), bytes.end());
    }
    // Expects recorded.qvlt to be in the directory already, and leaves recorded.mp4 beside it for
    // later probes.
    std::string Decrypted() {
        const std::string out = dir.File("recorded.mp4").string();
        // The temporary stream is closed at the end of this statement, so the password is on disk
        // before the tool starts.
        std::ofstream(dir.File("password")) << "interop";
        std::string ignored;
        // EXPECT and not ASSERT, because ASSERT cannot be used in a function that returns a value.
        EXPECT_TRUE(RunCapture(std::string(TALVERN_TOOL_PATH) + " decrypt --password-file " +
                                   Quoted(dir.File("password").string()) + " " +
                                   Quoted(dir.File("recorded.qvlt").string()) + " " + Quoted(out),
                               &ignored));
        return out;
    }

    TempDir dir;
    // What was sent, sample after sample without separators, in the form in which a track's data
    // is compared.
    std::vector<BYTE> rawVideo;
    std::vector<BYTE> rawAudio;
};

TEST_P(RecordingInterop, FfmpegReadsWhatWasSent) {
    Record();
    const std::string mp4 = Decrypted();
    const std::vector<OpenedTrack> opened = OpenInReaderCore(ReadWholeFile(mp4));
    // Tracks come in the order of the inputs: video first, then audio.
    ASSERT_EQ(opened.size(), 2u);
    EXPECT_EQ(opened[0].data, rawVideo);
    EXPECT_EQ(opened[1].data, rawAudio);

    const ProbedStream video = Probe(mp4, "v:0");
    ASSERT_TRUE(video.read);
    EXPECT_EQ(video.packets, kFrames);
    // 50 * 0.04 is 2 seconds, with 1 ms allowed for rounding.
    EXPECT_NEAR(video.duration, kFrames * 0.04, 0.001);
    const ProbedStream audio = Probe(mp4, "a:0");
    ASSERT_TRUE(audio.read);
    EXPECT_EQ(audio.codec, "pcm_s16le");
    EXPECT_NEAR(audio.duration, kFrames * 0.04, 0.001);

    // The decoded streams are byte for byte the samples sent, as FFmpeg hashes them.
    WriteWholeFile(dir.File("video.yuv"), rawVideo);
    WriteWholeFile(dir.File("audio.pcm"), rawAudio);
    // Raw files carry no header, so the format, size and sample rate must be given to FFmpeg. Its
    // yuyv422 is the byte order of YUY2.
    EXPECT_EQ(DecodedHash(mp4, "v:0"),
              DecodedHash(dir.File("video.yuv").string(), "0",
                          "-f rawvideo -pix_fmt yuyv422 -s " + std::to_string(kWidth) + "x" +
                              std::to_string(kHeight)));
    EXPECT_EQ(DecodedHash(mp4, "a:0"),
              DecodedHash(dir.File("audio.pcm").string(), "0", "-f s16le -ar 48000 -ac 2"));
}

// The whole stack: the graph manager runs push sources into the muxer and the stock file
// writer until both streams have ended; the file on disk decrypts to what was sent.
TEST_P(RecordingInterop, GraphOfStockFiltersRecordsAFileFfmpegReads) {
    IGraphBuilder* graph = nullptr;
    ASSERT_EQ(CreateFilterGraph(IID_IGraphBuilder, reinterpret_cast<void**>(&graph)), S_OK);
    // The sources and the muxer are left to the graph, without a reference held here. The writer
    // comes with a reference of its own, which is released below.
    auto* video = new PatternSource(Yuy2VideoType(kWidth, kHeight, kFrame), kFrameBytes, kFrames);
    auto* audio = new PatternSource(PcmAudioType(), kAudioBytes, kFrames);
    HRESULT hr = S_OK;
    auto* muxer = new CEncryptMuxer("CEncryptMuxer", nullptr, &hr);
    ASSERT_EQ(hr, S_OK);
    IBaseFilter* writer = nullptr;
    ASSERT_EQ(CreateFileWriter(IID_IBaseFilter, reinterpret_cast<void**>(&writer)), S_OK);
    ASSERT_EQ(graph->AddFilter(video, u"video"), S_OK);
    ASSERT_EQ(graph->AddFilter(audio, u"audio"), S_OK);
    ASSERT_EQ(graph->AddFilter(muxer, u"Talvern Muxer Filter"), S_OK);
    ASSERT_EQ(graph->AddFilter(writer, u"writer"), S_OK);
    IFileSinkFilter* sink = nullptr;
    ASSERT_EQ(writer->QueryInterface(IID_IFileSinkFilter, reinterpret_cast<void**>(&sink)), S_OK);
    const WString path = Utf8ToWide(dir.File("recorded.qvlt").string());
    ASSERT_EQ(sink->SetFileName(path.c_str(), nullptr), S_OK);
    sink->Release();
    IPin* writerInput = nullptr;
    ASSERT_EQ(writer->FindPin(u"in", &writerInput), S_OK);

    ASSERT_EQ(muxer->SetUseWorkerThread(GetParam()), S_OK);
    // SetPassword takes bytes and their count: seven characters in little endian UTF-16 make 14
    // bytes, without a terminating zero.
    const std::vector<BYTE> password = {'i', 0, 'n', 0, 't', 0, 'e', 0, 'r', 0, 'o', 0, 'p', 0};
    ASSERT_EQ(muxer->SetPassword(password.data(), static_cast<LONG>(password.size())), S_OK);
    ASSERT_EQ(graph->ConnectDirect(video->GetPin(0), muxer->GetPin(0), nullptr), S_OK);
    ASSERT_EQ(graph->ConnectDirect(audio->GetPin(0), muxer->GetPin(1), nullptr), S_OK);
    // The output is the last pin, so its index is worked out from the count as it stands once both
    // inputs are connected.
    ASSERT_EQ(graph->ConnectDirect(muxer->GetPin(muxer->GetPinCount() - 1), writerInput, nullptr),
              S_OK);
    writerInput->Release();

    IMediaControl* control = nullptr;
    IMediaEvent* events = nullptr;
    ASSERT_EQ(graph->QueryInterface(IID_IMediaControl, reinterpret_cast<void**>(&control)), S_OK);
    ASSERT_EQ(graph->QueryInterface(IID_IMediaEvent, reinterpret_cast<void**>(&events)), S_OK);
    ASSERT_EQ(control->Run(), S_OK);
    LONG code = 0;
    // Waits at most 20 seconds. A timeout fails the test without leaving it, so the graph is still
    // stopped and released.
    EXPECT_EQ(events->WaitForCompletion(20000, &code), S_OK);
    EXPECT_EQ(code, EC_COMPLETE);
    EXPECT_EQ(control->Stop(), S_OK);
    control->Release();
    events->Release();
    writer->Release();
    graph->Release();  // the graph holds the filters and takes them apart

    // The sources filled their buffers on their own threads, so the expected bytes are rebuilt
    // here from the same seeds.
    for (int i = 0; i < kFrames; ++i) {
        Append(rawVideo, Payload(kFrameBytes, static_cast<BYTE>(i)));
        Append(rawAudio, Payload(kAudioBytes, static_cast<BYTE>(i)));
    }
    const std::vector<OpenedTrack> opened = OpenInReaderCore(ReadWholeFile(Decrypted()));
    ASSERT_EQ(opened.size(), 2u);
    EXPECT_EQ(opened[0].data, rawVideo);
    EXPECT_EQ(opened[1].data, rawAudio);
    // Reads the file that the call of Decrypted above has just written, so it must come after it.
    EXPECT_EQ(Probe(dir.File("recorded.mp4").string(), "v:0").packets, kFrames);
}

// Names the two runs by the thread that does the writing instead of by an index.
INSTANTIATE_TEST_SUITE_P(Threads, RecordingInterop, ::testing::Bool(), [](const auto& info) {
    return info.param ? "WorkerThread" : "DeliveringThread";
});

}  // namespace
