#include "tools/y4m_file.h"

#include <cstdlib>

Y4mFile::Y4mFile(std::FILE* file, std::string path, const CMediaType& type)
    : SampleFile(file, std::move(path)) {
    const auto* vih = reinterpret_cast<const VIDEOINFOHEADER*>(type.pbFormat);
    width_ = vih->bmiHeader.biWidth;
    height_ = std::abs(vih->bmiHeader.biHeight);
    packed422_ = type.subtype == MEDIASUBTYPE_YUY2;
    // Frame rate as a fraction of 10 MHz ticks, which Y4M readers reduce themselves.
    const REFERENCE_TIME frame = vih->AvgTimePerFrame > 0 ? vih->AvgTimePerFrame : 400000;
    header_ = "YUV4MPEG2 W" + std::to_string(width_) + " H" + std::to_string(height_) +
              " F10000000:" + std::to_string(frame) + " Ip A1:1 " +
              (packed422_ ? "C422" : "C420jpeg") + "\n";
}

bool Y4mFile::WriteSample(const BYTE* data, LONG size) {
    if (!headerWritten_) {
        headerWritten_ = true;
        if (!Put(header_.data(), header_.size())) return false;
    }
    if (!Put("FRAME\n", 6)) return false;
    if (!packed422_) return Put(data, static_cast<size_t>(size));
    // YUY2 is Y0 U Y1 V per pixel pair; Y4M wants the Y, U and V planes one after another.
    const size_t pixels = static_cast<size_t>(width_) * static_cast<size_t>(height_);
    if (static_cast<size_t>(size) < pixels * 2 || width_ % 2 != 0)
        return Put(data, static_cast<size_t>(size));
    planes_.resize(pixels * 2);
    BYTE* y = planes_.data();
    BYTE* u = y + pixels;
    BYTE* v = u + pixels / 2;
    for (size_t i = 0; i < pixels / 2; ++i) {
        y[2 * i] = data[4 * i];
        u[i] = data[4 * i + 1];
        y[2 * i + 1] = data[4 * i + 2];
        v[i] = data[4 * i + 3];
    }
    return Put(planes_.data(), planes_.size());
}
