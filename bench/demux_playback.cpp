// Playback throughput of the reading filter: every sample of a recording of about 1 GiB
// (H.264-style video and PCM audio) delivered to null renderers as fast as the graph
// goes, against `ffmpeg -c copy -f null` over the same recording decrypted, in the same
// run. Reports the ratio (ffmpeg's time over ours: above 1 means we are faster) and the
// peak resident memory of this process and of ffmpeg.
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <string>

#include "crypto/encrypting_writer.h"
#include "crypto/stream_magic.h"
#include "platform/file_reader.h"
#include "platform/file_stream.h"
#include "platform/wstring.h"
#include "support/demux_test_tracks.h"
#include "support/encrypted_image.h"
#include "support/playback_graph.h"

namespace {

constexpr int kVideoFrames = 30000;  // 20 minutes at 25 frames per second
constexpr int kAudioBlocks = 56250;  // 20 minutes of 1024-frame blocks at 48 kHz
// 1024 frames of 2 channels at 2 bytes each: 1024 * 2 * 2 = 4096.
constexpr DWORD kAudioBlockBytes = 4096;

// The paths of the two files and what they hold. samples and bytes cover the sample data of both
// tracks, without the movie head and tail.
struct Recording {
    std::string encrypted;
    std::string plain;
    std::vector<TestTrack> tracks;
    LONGLONG samples = 0;
    LONGLONG bytes = 0;
};

// The sizes add up to about 1.24 billion bytes: 600 key frames of 120000 bytes, 29400 other frames
// averaging about 32000, and 56250 audio blocks of 4096.
std::vector<TestTrack> RecordingTracks() {
    TestTrack video = AvcTrack(1, 40, 50);
    video.samples.clear();
    video.durations.clear();
    video.syncSamples.clear();
    video.samplesPerChunk = 10;
    // The fixed seed gives the same frame sizes in every run, so results stay comparable.
    std::mt19937 random(1);
    for (int i = 0; i < kVideoFrames; ++i) {
        const bool key = i % 50 == 0;
        video.sizes.push_back(key ? 120000 : 24000 + random() % 16000);
        video.durations.push_back(40);
        // Sync samples are numbered from 1: frames 0 and 50 are entered as 1 and 51.
        if (key) video.syncSamples.push_back(static_cast<DWORD>(i + 1));
    }
    TestTrack audio;
    audio.entry = movie_image::SoundEntry("sowt", 2, 16, 48000);
    audio.timescale = 48000;
    audio.samplesPerChunk = 10;
    audio.sizes.assign(kAudioBlocks, kAudioBlockBytes);
    audio.durations.assign(kAudioBlocks, 1024);
    return {video, audio};
}

// Writes the plain image and its encrypted store side by side, sample by sample.
void WriteRecording(Recording& r) {
    KeyedHandler handler(kTestPassword);
    EncryptingWriter writer(handler);
    IStream* stream = nullptr;
    const WString path = Utf8ToWide(r.encrypted);
    if (FAILED(SHCreateStreamOnFileEx(path.c_str(), STGM_READWRITE | STGM_CREATE, 0, TRUE, nullptr,
                                      &stream)) ||
        FAILED(WriteStreamMagic(stream, writer))) {
        std::abort();
    }
    std::ofstream plain(r.plain, std::ios::binary);
    // Every piece goes to both files through this one function, so the demuxer and ffmpeg are
    // given the same content.
    auto put = [&](const BYTE* data, size_t n) {
        if (FAILED(writer.Append(stream, data, static_cast<LONG>(n)))) std::abort();
        plain.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(n));
    };
    const std::vector<BYTE> head = MovieHead(r.tracks);
    put(head.data(), head.size());
    const std::vector<BYTE> noise = PatternBytes(1 << 20, 3);
    size_t at = 0;
    std::vector<BYTE> sample;
    // The tracks are written one after the other, all video and then all audio, not interleaved.
    for (size_t t = 0; t < r.tracks.size(); ++t) {
        for (size_t i = 0; i < r.tracks[t].sizes.size(); ++i) {
            const DWORD size = r.tracks[t].sizes[i];
            sample.resize(size);
            for (DWORD k = 0; k < size; ++k) sample[k] = noise[(at + k) % noise.size()];
            // Moves the start within the noise so that neighbouring samples differ: sample 0
            // starts at 0, sample 1 at 4099. As 4099 is odd and the noise is 2^20 bytes long, no
            // start repeats within the 86250 samples.
            at += 4099;
            if (t == 0) {  // one NAL unit behind its 4-byte length
                const DWORD nal = size - 4;
                // The length is big-endian and leaves out its own four bytes: a 120000-byte key
                // frame has 119996, stored as 00 01 D4 BC.
                sample[0] = static_cast<BYTE>(nal >> 24);
                sample[1] = static_cast<BYTE>(nal >> 16);
                sample[2] = static_cast<BYTE>(nal >> 8);
                sample[3] = static_cast<BYTE>(nal);
                // The low five bits are the H.264 NAL unit type: 5 in 0x65 (IDR slice), 1 in 0x41
                // (other slice). The interval of 50 must match the one in RecordingTracks, or the
                // sync table and the frames would disagree.
                sample[4] = r.tracks[t].syncSamples.empty() || i % 50 != 0 ? 0x41 : 0x65;
            }
            put(sample.data(), size);
            ++r.samples;
            r.bytes += size;
        }
    }
    const std::vector<BYTE> tail = MovieTail(r.tracks);
    put(tail.data(), tail.size());
    stream->Release();
}

Recording& TheRecording() {
    // Written once, on first use. The object is never deleted, so the exit handler can still read
    // the paths from it when it removes the files.
    static Recording* recording = [] {
        auto* r = new Recording;
        r->encrypted = "/tmp/talvern_demux_playback.qvlt";
        r->plain = "/tmp/talvern_demux_playback.mp4";
        r->tracks = RecordingTracks();
        WriteRecording(*r);
        std::atexit([] {
            std::remove(TheRecording().encrypted.c_str());
            std::remove(TheRecording().plain.c_str());
        });
        return r;
    }();
    return *recording;
}

double Seconds(std::chrono::steady_clock::duration d) {
    return std::chrono::duration<double>(d).count();
}

// Plays the encrypted recording to null renderers; the samples delivered.
LONGLONG PlayThroughDemuxer(const Recording& r) {
    IAsyncReader* reader = nullptr;
    const WString path = Utf8ToWide(r.encrypted);
    if (FAILED(CreateFileReader(path.c_str(), &reader))) std::abort();
    PlaybackGraph graph(StreamSourceFilter::Create(reader, path));
    reader->Release();
    graph.SetPassword(kTestPassword);
    if (graph.ConnectInput() != S_OK || !graph.RenderOutputs()) std::abort();
    for (int i = 0; i < graph.OutputCount(); ++i) graph.Sink(i)->CountOnly();
    if (FAILED(graph.Run()) || !graph.WaitForEndOfStream(600000)) std::abort();
    LONGLONG delivered = 0;
    // Summed over all outputs, since the caller compares the total with the sample count of both
    // tracks.
    for (int i = 0; i < graph.OutputCount(); ++i) delivered += graph.Sink(i)->SampleCount();
    graph.Stop();
    return delivered;
}

void BM_DemuxPlayback(benchmark::State& state) {
    // Fetched before the loop, so writing the files is not part of any measured time.
    Recording& r = TheRecording();
    const std::string ffmpeg =
        "ffmpeg -nostdin -v error -i " + r.plain + " -map 0 -c copy -f null - 2>/dev/null";
    double ours = 0;
    double theirs = 0;
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        const LONGLONG delivered = PlayThroughDemuxer(r);
        const double elapsed = Seconds(std::chrono::steady_clock::now() - start);
        // A run that loses samples would look faster than it is, so it is reported as an error.
        if (delivered != r.samples) state.SkipWithError("not every sample was delivered");
        start = std::chrono::steady_clock::now();
        // system() waits for the command to end, so ffmpeg's time includes starting the shell and
        // the process.
        if (std::system(ffmpeg.c_str()) != 0) state.SkipWithError("ffmpeg failed");
        theirs += Seconds(std::chrono::steady_clock::now() - start);
        ours += elapsed;
        // Only our playback counts as the benchmark's time; ffmpeg's goes into the counters alone.
        state.SetIterationTime(elapsed);
    }
    // RUSAGE_SELF gives the peak since the process started, including the writing of the
    // recording. RUSAGE_CHILDREN covers children that have ended and been waited for, and its peak
    // is that of the largest one.
    rusage self{};
    rusage children{};
    getrusage(RUSAGE_SELF, &self);
    getrusage(RUSAGE_CHILDREN, &children);
    // A ratio of totals over all iterations: 9 s for ffmpeg against 6 s for ours gives 1.5.
    state.counters["ratio_vs_ffmpeg"] = theirs / ours;
    state.counters["ffmpeg_s"] = theirs / static_cast<double>(state.iterations());
    state.counters["samples"] = static_cast<double>(r.samples);
    state.counters["MiB"] = static_cast<double>(r.bytes) / (1 << 20);
    // Linux reports ru_maxrss in KiB, so dividing by 1024 gives MiB.
    state.counters["peak_rss_MiB"] = static_cast<double>(self.ru_maxrss) / 1024;
    state.counters["ffmpeg_peak_rss_MiB"] = static_cast<double>(children.ru_maxrss) / 1024;
    state.SetBytesProcessed(static_cast<int64_t>(r.bytes) * state.iterations());
}

}  // namespace

// UseManualTime makes the library take the time given to SetIterationTime instead of timing the
// whole loop body, which also runs ffmpeg.
BENCHMARK(BM_DemuxPlayback)->UseManualTime()->Iterations(3)->Unit(benchmark::kSecond);
BENCHMARK_MAIN();
