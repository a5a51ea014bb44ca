// Writes the samples of one playback pin to a file that ordinary tools play: H.264 as
// Annex B, AAC as ADTS, MP3 as is, PCM/A-law/mu-law as WAV, MPEG-4 Part 2 as .m4v,
// YUV as .y4m, anything else as raw bytes.
#pragma once

#include <cstdio>
#include <memory>
#include <optional>
#include <string>

#include "baseclasses/mtype.h"
#include "tools/output_file.h"

class SampleFile {
  public:
    virtual ~SampleFile();
    SampleFile(const SampleFile&) = delete;
    SampleFile& operator=(const SampleFile&) = delete;

    // The file for a pin named like "Video 1" in folder dir, written under a temporary
    // name (mode 0600: it holds decrypted media) until Finish; null with *error set when
    // the file cannot be created, or exists and overwrite does not allow replacing it.
    static std::unique_ptr<SampleFile> Create(const CMediaType& type, const std::string& pinName,
                                              const std::string& dir, Overwrite overwrite,
                                              std::string* error);
    // The file name Create chooses: the pin name in lower case without spaces, and the
    // extension of the format ("video1.h264").
    static std::string FileName(const CMediaType& type, const std::string& pinName);

    // False once a write failed (disk full...).
    bool Write(const BYTE* data, LONG size);
    // Completes headers that depend on the total size and puts the file in place, flushed
    // to the disk; false with *error on a write failure, which leaves no file.
    bool Finish(std::string* error);
    const std::string& Path() const { return path_; }

  protected:
    SampleFile(std::FILE* file, std::string path) : file_(file), path_(std::move(path)) {}
    bool Put(const void* data, size_t size);
    std::FILE* File() { return file_; }

  private:
    virtual bool WriteSample(const BYTE* data, LONG size);
    virtual bool Complete() { return true; }

    std::FILE* file_;
    std::string path_;
    std::optional<OutputFile> output_;
    bool ok_ = true;
};
