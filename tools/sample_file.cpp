/*
 * Turns a media type into a Kind, from which follow the file's extension, the class that writes it
 * and whether configuration bytes go in first. Create opens the temporary path of an OutputFile
 * and gives both to the new object, which closes the FILE itself. Samples pass from Write through
 * the virtual WriteSample, and in the base class on to Put, where ok_ keeps the first failure.
 * Finish comes last and once, because it closes the file and leaves file_ null.
 */
#include "tools/sample_file.h"

#include <cctype>

#include "tools/adts_file.h"
#include "tools/wav_file.h"
#include "tools/y4m_file.h"

namespace {

enum class Kind { H264, Hevc, Aac, Mp3, Wave, Mpeg4, Yuv, Raw };

Kind KindOf(const CMediaType& type) {
    const GUID& s = type.subtype;
    if (type.majortype == MEDIATYPE_Video) {
        if (s == MEDIASUBTYPE_H264 || s == MEDIASUBTYPE_AVC1) return Kind::H264;
        if (s == kHevcSubtype) return Kind::Hevc;
        if (s == MEDIASUBTYPE_MP4V || s == MEDIASUBTYPE_DIVX || s == MEDIASUBTYPE_XVID)
            return Kind::Mpeg4;
        if (s == MEDIASUBTYPE_I420 || s == MEDIASUBTYPE_YUY2) return Kind::Yuv;
        return Kind::Raw;
    }
    // The size test must come before the cast, since a shorter format block would be read past its
    // end.
    if (type.majortype == MEDIATYPE_Audio && type.formattype == FORMAT_WaveFormatEx &&
        type.cbFormat >= sizeof(WAVEFORMATEX)) {
        const WORD tag = reinterpret_cast<const WAVEFORMATEX*>(type.pbFormat)->wFormatTag;
        if (tag == 0xFF) return Kind::Aac;
        if (tag == WAVE_FORMAT_MPEGLAYER3) return Kind::Mp3;
        if (tag == WAVE_FORMAT_PCM || tag == WAVE_FORMAT_ALAW || tag == WAVE_FORMAT_MULAW ||
            tag == WAVE_FORMAT_EXTENSIBLE) {
            return Kind::Wave;
        }
    }
    // MPEG audio that no wave tag above has settled is still recognised by its subtype.
    if (type.majortype == MEDIATYPE_Audio && type.subtype == MEDIASUBTYPE_MPEG2_AUDIO)
        return Kind::Mp3;
    return Kind::Raw;
}

std::string Extension(Kind kind) {
    switch (kind) {
        case Kind::H264:
            return ".h264";
        case Kind::Hevc:
            return ".h265";
        case Kind::Aac:
            return ".aac";
        case Kind::Mp3:
            return ".mp3";
        case Kind::Wave:
            return ".wav";
        case Kind::Mpeg4:
            return ".m4v";
        case Kind::Yuv:
            return ".y4m";
        case Kind::Raw:
            break;
    }
    return ".bin";
}

}  // namespace

SampleFile::~SampleFile() {
    if (file_ != nullptr) std::fclose(file_);
}

std::string SampleFile::FileName(const CMediaType& type, const std::string& pinName) {
    std::string stem;
    for (char c : pinName) {
        // The cast matters: isalnum and tolower are undefined for negative char values, which
        // bytes of UTF-8 text can be. "Audio 2" becomes "audio2", and a name without letters or
        // digits becomes "track".
        if (std::isalnum(static_cast<unsigned char>(c)))
            stem += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    if (stem.empty()) stem = "track";
    return stem + Extension(KindOf(type));
}

std::unique_ptr<SampleFile> SampleFile::Create(const CMediaType& type, const std::string& pinName,
                                               const std::string& dir, Overwrite overwrite,
                                               std::string* error) {
    const std::string path = dir + "/" + FileName(type, pinName);
    if (!CheckNewOutput(path, overwrite, error)) return nullptr;
    std::optional<OutputFile> output = OutputFile::Create(path, error);
    if (!output) return nullptr;
    std::FILE* file = std::fopen(output->TemporaryPath().c_str(), "wb");
    if (file == nullptr) {
        *error = "cannot create " + path;
        return nullptr;
    }
    std::unique_ptr<SampleFile> sampleFile;
    switch (KindOf(type)) {
        case Kind::Aac:
            sampleFile = std::make_unique<AdtsFile>(file, path, type);
            break;
        case Kind::Wave:
            sampleFile = std::make_unique<WavFile>(file, path, type);
            break;
        case Kind::Yuv:
            sampleFile = std::make_unique<Y4mFile>(file, path, type);
            break;
        default:
            // make_unique cannot reach the protected constructor, hence the plain new. H.264,
            // HEVC, MP3, MPEG-4 and raw data all take this branch.
            sampleFile.reset(new SampleFile(file, path));
            break;
    }
    sampleFile->output_.emplace(std::move(*output));
    // An MPEG-4 Part 2 track keeps its VOS/VOL headers in the sample description, after
    // the VIDEOINFOHEADER; an elementary stream without them cannot be decoded.
    if (KindOf(type) == Kind::Mpeg4 && type.formattype == FORMAT_VideoInfo &&
        type.pbFormat != nullptr && type.cbFormat > sizeof(VIDEOINFOHEADER)) {
        // The test above makes cbFormat larger than the header, so this unsigned subtraction
        // cannot wrap; a block 30 bytes longer than the header puts 30 bytes in front of the first
        // sample.
        const ULONG configSize = type.cbFormat - static_cast<ULONG>(sizeof(VIDEOINFOHEADER));
        if (!sampleFile->Put(type.pbFormat + sizeof(VIDEOINFOHEADER), configSize)) {
            *error = "cannot write " + path;
            return nullptr;
        }
    }
    return sampleFile;
}

bool SampleFile::Put(const void* data, size_t size) {
    // After one failure nothing more reaches fwrite, so no later sample can follow a gap and hide
    // it.
    ok_ = ok_ && (size == 0 || std::fwrite(data, 1, size, file_) == size);
    return ok_;
}

bool SampleFile::WriteSample(const BYTE* data, LONG size) {
    return Put(data, static_cast<size_t>(size));
}

bool SampleFile::Write(const BYTE* data, LONG size) {
    // A size of zero or less writes nothing and counts as success, which keeps a negative length
    // from the cast to size_t in WriteSample.
    return size <= 0 || (ok_ && WriteSample(data, size));
}

bool SampleFile::Finish(std::string* error) {
    ok_ = ok_ && Complete();
    // fclose stands first so that it runs even after a failure; its result counts because it
    // flushes the last buffered bytes.
    ok_ = std::fclose(file_) == 0 && ok_;
    // Keeps the destructor from closing the file a second time.
    file_ = nullptr;
    if (!ok_) {
        *error = "cannot write " + path_;
        output_.reset();  // removes the incomplete file
        return false;
    }
    return output_->Commit(error);
}
