/*
 * Chooses a container format from the option or the file name, and merges the samples of several
 * streams into one writer. Streams are added first, then started; pins then call Write from their
 * own threads, and Finish closes the container. An optional probe run between BeginProbe and
 * EndProbe only measures picture times. The interleaver decides whose turn it is, while lock_
 * guards the probe state, the writer and the first error, which later writes and Finish report.
 */
#include "tools/container_export.h"

#include <algorithm>
#include <cctype>

#include "mp4base/reference_time.h"

namespace {

// How far one stream may run ahead of another: well within what a container's
// interleaving buffers take, and more than any sample lasts.
constexpr REFERENCE_TIME kInterleaveWindow = Mp4::kUnitsPerSecond;

struct KnownFormat {
    const char* name;  // the --format value and the extension
    const char* muxer;
};
constexpr KnownFormat kFormats[] = {
    {"mkv", "matroska"}, {"mp4", "mp4"}, {"mov", "mov"}, {"ts", "mpegts"}, {"nut", "nut"},
};

std::string Lower(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

}  // namespace

std::optional<std::string> ContainerFormat(const std::string& output,
                                           const std::optional<std::string>& format,
                                           std::string* error) {
    if (format) {
        for (const KnownFormat& known : kFormats) {
            // Both spellings are taken in any case: "TS" and "mpegts" each give "mpegts".
            if (Lower(*format) == known.name || Lower(*format) == known.muxer) return known.muxer;
        }
        *error = "--format takes mkv, mp4, mov, ts or nut";
        return std::nullopt;
    }
    if (output == "-") return std::string("matroska");
    const size_t dot = output.rfind('.');
    const size_t slash = output.rfind('/');
    // A dot before the last slash belongs to a folder: in "out.d/clip" the dot is at 3 and the
    // slash at 5, so there is no extension.
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash))
        return std::nullopt;
    const std::string extension = Lower(output.substr(dot + 1));
    for (const KnownFormat& known : kFormats) {
        if (extension == known.name) return known.muxer;
    }
    return std::nullopt;
}

ContainerExport::ContainerExport(std::unique_ptr<ContainerWriter> writer, const std::string& format)
    : writer_(std::move(writer)),
      hidesPreroll_(format == "mp4" || format == "mov"),
      interleaver_(kInterleaveWindow) {}

void ContainerExport::BeginProbe() {
    std::lock_guard<std::mutex> hold(lock_);
    probing_ = true;
    // Starting from 0 means that only negative picture times move it: starts of -400000 and 0
    // leave -400000.
    earliest_ = 0;
}

REFERENCE_TIME ContainerExport::EndProbe() {
    std::lock_guard<std::mutex> hold(lock_);
    probing_ = false;
    // Set only here, so a run without a probe before it keeps the sound's preroll.
    dropSoundPreroll_ = true;
    interleaver_.Restart();
    return earliest_;
}

int ContainerExport::AddStream(const CMediaType& type, std::string* error) {
    const int index = writer_->AddStream(type, error);
    if (index < 0) return -1;
    video_.push_back(type.majortype == MEDIATYPE_Video);
    const int turn = interleaver_.AddStream();
    // Write uses one number for the writer, the interleaver and video_, so the two indexes must
    // agree.
    return turn == index ? index : -1;
}

bool ContainerExport::Start(std::string* error) {
    return writer_->Start(error);
}

HRESULT ContainerExport::Write(int stream, const BYTE* data, LONG size, REFERENCE_TIME start,
                               REFERENCE_TIME stop, bool sync, bool preroll) {
    {
        std::lock_guard<std::mutex> hold(lock_);
        if (probing_) {
            if (video_[stream]) earliest_ = std::min(earliest_, start);
            return S_OK;
        }
        if (preroll && !video_[stream] && dropSoundPreroll_) return S_OK;
    }
    // The wait happens without lock_: a pin that held it while waiting would block the very stream
    // it waits for.
    if (!interleaver_.WaitTurn(stream, start)) return S_FALSE;
    std::lock_guard<std::mutex> hold(lock_);
    if (!error_.empty()) return E_FAIL;
    std::string why;
    if (!writer_->Write(stream, data, size, start, stop, sync, &why)) {
        error_ = why;
        // Wakes the other pins, which would otherwise wait for a stream that has stopped
        // delivering.
        interleaver_.Abort();
        return E_FAIL;
    }
    ++samples_;
    return S_OK;
}

void ContainerExport::Ended(int stream) {
    interleaver_.Ended(stream);
}

bool ContainerExport::Finish(std::string* error) {
    std::lock_guard<std::mutex> hold(lock_);
    if (!error_.empty()) {
        *error = error_;
        return false;
    }
    return writer_->Finish(error);
}

std::string ContainerExport::Error() {
    std::lock_guard<std::mutex> hold(lock_);
    return error_;
}
