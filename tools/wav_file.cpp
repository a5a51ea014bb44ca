/*
 * Writes PCM or other wave samples as one RIFF file in a single pass. The first WriteSample puts a
 * header with both sizes zero, later ones only append and count bytes, and Complete seeks back to
 * fill the sizes in. It therefore needs a file that can seek, and Complete must come last.
 */
#include "tools/wav_file.h"

#include <algorithm>

namespace {

// Lowest byte first, whatever the machine's order: 18 becomes 12 00 00 00 in hex.
void PutLe32(std::vector<BYTE>& out, DWORD v) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<BYTE>(v >> (8 * i)));
}

void PutTag(std::vector<BYTE>& out, const char* tag) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<BYTE>(tag[i]));
}

}  // namespace

WavFile::WavFile(std::FILE* file, std::string path, const CMediaType& type)
    : SampleFile(file, std::move(path)) {
    const auto* wfx = reinterpret_cast<const WAVEFORMATEX*>(type.pbFormat);
    // The smaller of the block given and the size the structure claims: with cbSize 0, a 40-byte
    // block keeps 18 bytes.
    const size_t bytes = std::min<size_t>(type.cbFormat, sizeof(WAVEFORMATEX) + wfx->cbSize);
    format_.assign(type.pbFormat, type.pbFormat + bytes);
}

bool WavFile::WriteSample(const BYTE* data, LONG size) {
    if (!headerWritten_) {
        headerWritten_ = true;
        std::vector<BYTE> header;
        PutTag(header, "RIFF");
        PutLe32(header, 0);  // patched by Complete
        PutTag(header, "WAVE");
        PutTag(header, "fmt ");
        PutLe32(header, static_cast<DWORD>(format_.size()));
        for (BYTE b : format_) header.push_back(b);
        // The pad byte keeps the next chunk at an even offset; the fmt size above does not count
        // it.
        if (format_.size() % 2 != 0) header.push_back(0);
        PutTag(header, "data");
        PutLe32(header, 0);
        if (!Put(header.data(), header.size())) return false;
    }
    dataBytes_ += static_cast<ULONGLONG>(size);
    return Put(data, static_cast<size_t>(size));
}

bool WavFile::Complete() {
    // Without any sample the header is still missing, so an empty write puts it first.
    if (!headerWritten_ && !WriteSample(nullptr, 0)) return false;
    const size_t fmtBytes = format_.size() + format_.size() % 2;
    const ULONGLONG riff = 4 + 8 + fmtBytes + 8 + dataBytes_;
    // Sizes beyond 32 bits cannot be expressed; such files keep the largest value.
    const DWORD riffSize = riff > 0xFFFFFFFFull ? 0xFFFFFFFFu : static_cast<DWORD>(riff);
    const DWORD dataSize =
        dataBytes_ > 0xFFFFFFFFull ? 0xFFFFFFFFu : static_cast<DWORD>(dataBytes_);
    // Must come before the seeks below, while the file position is still at the end of the data.
    if (dataBytes_ % 2 != 0 && !Put("", 1)) return false;  // RIFF chunks are padded to even sizes
    std::vector<BYTE> value;
    PutLe32(value, riffSize);
    if (std::fseek(File(), 4, SEEK_SET) != 0 || !Put(value.data(), 4)) return false;
    value.clear();
    PutLe32(value, dataSize);
    // With an 18-byte format the data size lies at 8 + 4 + 8 + 18 + 4 = 42.
    return std::fseek(File(), static_cast<long>(8 + 4 + 8 + fmtBytes + 4), SEEK_SET) == 0 &&
           Put(value.data(), 4);
}
