// Throughput of the encrypting writer (appends to a file) and of the decrypting reader
// (random reads of a file), each set against OpenSSL's raw AES-128-ECB measured in the
// same run, which is the cipher work both of them cannot avoid. Plain writes of the same
// volume are measured too, as the file system's share of the writer's time.
//
//   build/bench/bench_encrypted_stream            about 1 GiB per append size under /tmp
//   TALVERN_BENCH_BYTES=268435456 build/bench/... a smaller run
//   TALVERN_BENCH_DIR=/dev/shm build/bench/...    scratch files in memory
#include <benchmark/benchmark.h>
#include <openssl/evp.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "crypto/held_reader_source.h"
#include "crypto/stream_magic.h"
#include "platform/file_reader.h"
#include "platform/file_stream.h"
#include "platform/wstring.h"

namespace {

const std::vector<BYTE> kPassword = {'b', 0, 'e', 0, 'n', 0, 'c', 0, 'h', 0};

int64_t VolumeBytes() {
    const char* text = std::getenv("TALVERN_BENCH_BYTES");
    return text != nullptr ? std::atoll(text) : int64_t{1} << 30;
}

std::string ScratchPath(const char* name) {
    const char* dir = std::getenv("TALVERN_BENCH_DIR");
    const std::string folder = dir != nullptr && *dir != '\0' ? dir : "/tmp";
    return folder + "/talvern-bench-" + std::to_string(getpid()) + "-" + name;
}

// The peer: AES-128-ECB without padding over a buffer, in place, as EVP does it.
void BM_OpensslEcb(benchmark::State& state) {
    const auto size = static_cast<int>(state.range(0));
    std::vector<unsigned char> data(static_cast<size_t>(size), 0x5A);
    const unsigned char key[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
    EVP_CIPHER_CTX* context = EVP_CIPHER_CTX_new();
    for (auto _ : state) {
        int produced = 0;
        EVP_EncryptInit_ex(context, EVP_aes_128_ecb(), nullptr, key, nullptr);
        EVP_CIPHER_CTX_set_padding(context, 0);
        EVP_EncryptUpdate(context, data.data(), &produced, data.data(), size);
        benchmark::DoNotOptimize(data.data());
    }
    EVP_CIPHER_CTX_free(context);
    state.SetBytesProcessed(state.iterations() * size);
}
BENCHMARK(BM_OpensslEcb)->Arg(65536)->Arg(4096);

// A second reference: the same volume written to a file unencrypted through the file
// stream, which is the floor that no encrypting writer can go below.
void BM_PlainFileWrite(benchmark::State& state) {
    const auto size = static_cast<ULONG>(state.range(0));
    const std::string path = ScratchPath("plain");
    IStream* stream = nullptr;
    if (FAILED(SHCreateStreamOnFileEx(Utf8ToWide(path).c_str(), STGM_READWRITE | STGM_CREATE,
                                      FILE_ATTRIBUTE_NORMAL, TRUE, nullptr, &stream))) {
        state.SkipWithError("cannot create the scratch file");
        return;
    }
    std::vector<BYTE> piece(size, 0xA5);
    for (auto _ : state) {
        ULONG written = 0;
        if (FAILED(stream->Write(piece.data(), size, &written)))
            state.SkipWithError("write failed");
    }
    state.SetBytesProcessed(state.iterations() * size);
    stream->Release();
    std::remove(path.c_str());
}
BENCHMARK(BM_PlainFileWrite)
    ->Arg(65536)
    ->Iterations(VolumeBytes() / 65536)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlainFileWrite)
    ->Arg(4096)
    ->Iterations(VolumeBytes() / 4096)
    ->Unit(benchmark::kMillisecond);

// Appends of one size until the volume is written, to a scratch file.
void BM_WriterAppend(benchmark::State& state) {
    const auto size = static_cast<LONG>(state.range(0));
    const std::string path = ScratchPath("append");
    IStream* stream = nullptr;
    if (FAILED(SHCreateStreamOnFileEx(Utf8ToWide(path).c_str(), STGM_READWRITE | STGM_CREATE,
                                      FILE_ATTRIBUTE_NORMAL, TRUE, nullptr, &stream))) {
        state.SkipWithError("cannot create the scratch file");
        return;
    }
    CEncryptHandler handler;
    EncryptingWriter writer(handler);
    if (FAILED(handler.DeriveKey(kPassword.data(), static_cast<LONG>(kPassword.size()))) ||
        FAILED(WriteStreamMagic(stream, writer))) {
        state.SkipWithError("cannot start the encrypted file");
    }
    std::vector<BYTE> piece(static_cast<size_t>(size), 0xA5);
    for (auto _ : state) {
        if (FAILED(writer.Append(stream, piece.data(), size))) state.SkipWithError("append failed");
    }
    if (FAILED(writer.Flush(stream))) state.SkipWithError("flush failed");
    state.SetBytesProcessed(state.iterations() * size);
    stream->Release();
    std::remove(path.c_str());
}
BENCHMARK(BM_WriterAppend)
    ->Arg(65536)
    ->Iterations(VolumeBytes() / 65536)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WriterAppend)
    ->Arg(4096)
    ->Iterations(VolumeBytes() / 4096)
    ->Unit(benchmark::kMillisecond);

// Random reads of one size from an encrypted file of a quarter of the volume.
void BM_ReaderRandomRead(benchmark::State& state) {
    const auto size = static_cast<LONG>(state.range(0));
    const int64_t imageSize = VolumeBytes() / 4;
    const std::string path = ScratchPath("read");
    {
        IStream* stream = nullptr;
        CEncryptHandler handler;
        EncryptingWriter writer(handler);
        std::vector<BYTE> piece(1 << 20);
        std::mt19937 random(1);
        for (BYTE& b : piece) b = static_cast<BYTE>(random());
        bool ok =
            SUCCEEDED(SHCreateStreamOnFileEx(Utf8ToWide(path).c_str(), STGM_READWRITE | STGM_CREATE,
                                             FILE_ATTRIBUTE_NORMAL, TRUE, nullptr, &stream)) &&
            SUCCEEDED(handler.DeriveKey(kPassword.data(), static_cast<LONG>(kPassword.size()))) &&
            SUCCEEDED(WriteStreamMagic(stream, writer));
        for (int64_t done = 0; ok && done < imageSize; done += static_cast<int64_t>(piece.size())) {
            ok = SUCCEEDED(writer.Append(stream, piece.data(), static_cast<LONG>(piece.size())));
        }
        ok = ok && SUCCEEDED(writer.Flush(stream));
        if (stream != nullptr) stream->Release();
        if (!ok) {
            state.SkipWithError("cannot write the scratch file");
            return;
        }
    }
    IAsyncReader* file = nullptr;
    if (FAILED(CreateFileReader(Utf8ToWide(path).c_str(), &file))) {
        state.SkipWithError("cannot open the scratch file");
        return;
    }
    CEncryptHandler handler;
    HeldReaderSource source(file);
    DecryptingReader reader(handler, source);
    if (FAILED(handler.DeriveKey(kPassword.data(), static_cast<LONG>(kPassword.size()))) ||
        CheckStreamMagic(file, reader) != S_OK) {
        state.SkipWithError("cannot open the encrypted file");
    }
    std::vector<BYTE> got(static_cast<size_t>(size));
    std::mt19937_64 random(2);
    std::uniform_int_distribution<int64_t> where(0, imageSize - size);
    for (auto _ : state) {
        if (reader.ReadAt(where(random), size, got.data()) != S_OK)
            state.SkipWithError("read failed");
        benchmark::DoNotOptimize(got.data());
    }
    state.SetBytesProcessed(state.iterations() * size);
    file->Release();
    std::remove(path.c_str());
}
BENCHMARK(BM_ReaderRandomRead)->Arg(65536)->Arg(4096);

// Prints each run as usual, then every writer and reader figure as a ratio to the peer
// of the same size.
class RatioReporter : public benchmark::ConsoleReporter {
  public:
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            auto rate = run.counters.find("bytes_per_second");
            if (rate != run.counters.end()) rates_[run.benchmark_name()] = rate->second.value;
        }
    }
    void Finalize() override {
        ConsoleReporter::Finalize();
        std::printf(
            "\nRatio to OpenSSL AES-128-ECB of the same size (1.0 = as fast as the raw cipher):\n");
        for (const auto& [name, rate] : rates_) {
            if (name.rfind("BM_OpensslEcb", 0) == 0) continue;
            const std::string size = name.substr(
                name.find('/') + 1, name.find('/', name.find('/') + 1) - name.find('/') - 1);
            auto peer = rates_.find("BM_OpensslEcb/" + size);
            if (peer == rates_.end() || peer->second <= 0) continue;
            std::printf("  %-40s %6.0f MiB/s  ratio %.2f\n", name.c_str(), rate / (1 << 20),
                        rate / peer->second);
        }
    }

  private:
    std::map<std::string, double> rates_;
};

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
