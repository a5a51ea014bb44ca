// Recording about 1 GiB (length-prefixed H.264 frames of about 20 KB and 48 kHz stereo PCM)
// through MovieWriter into an encrypted file, against `talvern encrypt` of a 1 GiB file in
// the same run. Reports both throughputs, their ratio (target: at least 0.5) and the
// recording's peak resident memory (VmHWM; target: under 64 MiB).
//
//   build/bench/bench_movie_writer [--benchmark_repetitions=N]
// The files go to $TMPDIR (or /tmp) and are deleted afterwards; `talvern` is looked up
// beside the benchmark's build folder (build/tools/talvern).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>

#include "mp4writer/movie_writer.h"
#include "support/encrypted_file.h"
#include "support/test_samples.h"
#include "typehandlers/handler_fixtures.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr LONGLONG kTargetBytes = 1LL << 30;
constexpr REFERENCE_TIME kVideoFrame = 333333;  // 30 fps
constexpr REFERENCE_TIME kAudioFrame = 200000;  // 20 ms
constexpr LONG kAudioBytes = 48000 / 50 * 4;    // 20 ms of 16-bit stereo
// A throwaway password for throwaway files, as UTF-16LE bytes.
constexpr BYTE kPassword[] = {'b', 0, 'e', 0, 'n', 0, 'c', 0, 'h', 0};

fs::path ScratchFolder() {
    const char* tmp = std::getenv("TMPDIR");
    return fs::path(tmp != nullptr ? tmp : "/tmp");
}

LONGLONG PeakResidentBytes() {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);) {
        if (line.rfind("VmHWM:", 0) == 0) return std::atoll(line.c_str() + 6) * 1024;
    }
    return 0;
}

// Video frames vary around 20 KB, with a larger key frame every second.
LONG VideoFrameBytes(int frame) {
    return frame % 30 == 0 ? 60000 : 17000 + (frame % 7) * 1000;
}

// Seconds to record kTargetBytes; the bytes recorded through *recorded.
double RecordOnce(const fs::path& file, LONGLONG* recorded) {
    CEncryptHandler keyed;
    if (FAILED(keyed.DeriveKey(kPassword, sizeof kPassword))) return -1;
    const fixtures::Bytes sps = {0x00, 0x08, 0x67, 0x64, 0x40, 0x28, 0xAC, 0xD9, 0x40, 0x78};
    const fixtures::Bytes pps = {0x00, 0x04, 0x68, 0xEB, 0xE3, 0xCB};
    CMediaType videoType = fixtures::Mpeg2VideoType(FourccSubtype(MAKEFOURCC('A', 'V', 'C', '1')),
                                                    100, 40, 4, fixtures::operator+(sps, pps));
    CMediaType audioType = fixtures::WaveType(1, 2, 48000, 16);
    std::vector<BYTE> pattern(60000);
    std::mt19937 random(1);
    for (BYTE& b : pattern) b = static_cast<BYTE>(random());

    const Clock::time_point begin = Clock::now();
    std::unique_ptr<EncryptedStreamRoot> root;
    if (FAILED(EncryptedStreamRoot::Create(file, keyed, &root))) return -1;
    {
        Muxer::MovieWriter movie(root.get());
        Muxer::TrackWriter* video = movie.AddTrack(videoType);
        Muxer::TrackWriter* audio = movie.AddTrack(audioType);
        if (video == nullptr || audio == nullptr) return -1;
        LONGLONG bytes = 0;
        int frame = 0;
        int block = 0;
        // Both streams in time order, as the multiplexer's worker thread hands them over.
        while (bytes < kTargetBytes) {
            if (frame * kVideoFrame <= block * kAudioFrame) {
                const LONG n = VideoFrameBytes(frame);
                SamplePtr s = MakeSample(pattern.data(), n, frame * kVideoFrame,
                                         (frame + 1) * kVideoFrame, frame % 30 == 0);
                if (FAILED(video->AddSample(s.get()))) return -1;
                bytes += n;
                ++frame;
            } else {
                SamplePtr s = MakeSample(pattern.data(), kAudioBytes, block * kAudioFrame,
                                         (block + 1) * kAudioFrame);
                if (FAILED(audio->AddSample(s.get()))) return -1;
                bytes += kAudioBytes;
                ++block;
            }
        }
        video->EndOfStream();
        audio->EndOfStream();
        movie.SetStopping();
        movie.FlushAll();
        if (FAILED(movie.WriteMovie()) || FAILED(root->Flush())) return -1;
        *recorded = bytes;
    }
    root.reset();
    return std::chrono::duration<double>(Clock::now() - begin).count();
}

// Seconds that `talvern encrypt` takes for a 1 GiB file; negative when it cannot run.
double TalvernEncryptOnce(const fs::path& tool, const fs::path& plain, const fs::path& out) {
    setenv("TALVERN_BENCH_PASSWORD", "bench", 1);
    const std::string command = "'" + tool.string() +
                                "' encrypt --password-env TALVERN_BENCH_PASSWORD '" +
                                plain.string() + "' '" + out.string() + "' 2>/dev/null";
    const Clock::time_point begin = Clock::now();
    if (std::system(command.c_str()) != 0) return -1;
    return std::chrono::duration<double>(Clock::now() - begin).count();
}

bool WritePlainFile(const fs::path& path) {
    std::unique_ptr<FILE, int (*)(FILE*)> file(std::fopen(path.string().c_str(), "wb"),
                                               std::fclose);
    if (!file) return false;
    std::vector<BYTE> piece(1 << 20);
    std::mt19937 random(2);
    for (LONGLONG done = 0; done < kTargetBytes; done += static_cast<LONGLONG>(piece.size())) {
        for (BYTE& b : piece) b = static_cast<BYTE>(random());
        if (std::fwrite(piece.data(), 1, piece.size(), file.get()) != piece.size()) return false;
    }
    return true;
}

void BM_MovieWriterAgainstTalvernEncrypt(benchmark::State& state) {
    const fs::path tool =
        fs::read_symlink("/proc/self/exe").parent_path().parent_path() / "tools" / "talvern";
    if (!fs::exists(tool)) {
        state.SkipWithError("talvern not built beside the benchmark");
        return;
    }
    const fs::path folder = ScratchFolder();
    const fs::path recording = folder / "bench_movie_writer.qvlt";
    const fs::path plain = folder / "bench_movie_writer.plain";
    const fs::path encrypted = folder / "bench_movie_writer.encrypted";
    if (!WritePlainFile(plain)) {
        state.SkipWithError("cannot write the scratch file");
        return;
    }
    double recordSeconds = 0;
    double encryptSeconds = 0;
    LONGLONG recorded = 0;
    for (auto _ : state) {
        const double r = RecordOnce(recording, &recorded);
        const double e = TalvernEncryptOnce(tool, plain, encrypted);
        if (r < 0 || e < 0) {
            state.SkipWithError("recording or talvern encrypt failed");
            break;
        }
        state.SetIterationTime(r);
        recordSeconds += r;
        encryptSeconds += e;
        fs::remove(recording);
        fs::remove(encrypted);
    }
    fs::remove(plain);
    if (recordSeconds <= 0 || encryptSeconds <= 0) return;
    const double iterations = static_cast<double>(state.iterations());
    const double recordRate = recorded * iterations / recordSeconds / (1 << 20);
    const double encryptRate = kTargetBytes * iterations / encryptSeconds / (1 << 20);
    state.counters["record_MiBps"] = recordRate;
    state.counters["talvern_encrypt_MiBps"] = encryptRate;
    state.counters["ratio"] = recordRate / encryptRate;
    state.counters["peak_rss_MiB"] = static_cast<double>(PeakResidentBytes()) / (1 << 20);
}

}  // namespace

BENCHMARK(BM_MovieWriterAgainstTalvernEncrypt)
    ->UseManualTime()
    ->Unit(benchmark::kSecond)
    ->Iterations(3);

BENCHMARK_MAIN();
