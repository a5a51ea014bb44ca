/*
 * Receives one track at the end of a playback graph and passes its samples to the outputs the
 * options ask for: a JSON trace on stdout, a file per track, a shared container or a thumbnail
 * sheet. The constructor ties a CSampleSink to Accepts, Take, Segment and Ended. Prepare belongs
 * between connecting and running, so that name, type, file and container stream exist when samples
 * arrive; Finish belongs after the run and closes the file. The sinks of a graph share stdout, so
 * their trace lines are printed under one TraceLock.
 */
#include "tools/playback_sink.h"

#include "tools/graph_helpers.h"
#include "tools/time_text.h"

#include "platform/wstring.h"

namespace {

const char* Bool(bool b) {
    return b ? "true" : "false";
}

// Pins whose samples are written to files prefer the start-code form of H.264 and HEVC,
// for which the demuxer puts the parameter sets in front of the first sample.
bool Accepts(const CMediaType& type, const PlaybackOptions& options) {
    if (type.majortype != MEDIATYPE_Video && type.majortype != MEDIATYPE_Audio) return false;
    const bool convert = !options.outputDir.empty() || options.thumbnails;
    // HEVC counts as length-prefixed only together with the MPEG2Video format type; the same
    // subtype with another format is accepted. Refusing a type here leaves the connecting side to
    // offer its next one. With only a trace or a container, both forms pass.
    const bool lengthPrefixed =
        type.subtype == MEDIASUBTYPE_AVC1 ||
        (type.subtype == kHevcSubtype && type.formattype == FORMAT_MPEG2Video);
    return !(convert && lengthPrefixed);
}

// Puts a backslash before quotes and backslashes and drops control bytes. The cast matters where
// char is signed: a UTF-8 byte such as 0xC3 would be negative there, fall below 0x20 and be lost.
std::string JsonText(const std::string& text) {
    std::string out;
    for (char c : text) {
        if (c == '"' || c == '\\') out += '\\';
        if (static_cast<unsigned char>(c) >= 0x20) out += c;
    }
    return out;
}

}  // namespace

std::mutex& TraceLock() {
    static std::mutex lock;
    return lock;
}

PlaybackSink::PlaybackSink(const PlaybackOptions& options) : options_(options) {
    SampleSinkOptions sinkOptions;
    // The handlers capture `this`, so a PlaybackSink must stay at one address while its filter can
    // still call it; PlayGraph therefore keeps its sinks behind unique_ptr.
    sinkOptions.accept = [this](const CMediaType& type) { return Accepts(type, options_); };
    sinkOptions.handler = [this](IMediaSample* s, const AM_SAMPLE2_PROPERTIES& p) {
        return Take(s, p);
    };
    sinkOptions.segmentHandler = [this](REFERENCE_TIME a, REFERENCE_TIME b, double r) {
        Segment(a, b, r);
    };
    sinkOptions.endHandler = [this] { Ended(); };
    sinkOptions.paced = options.realtime;
    HRESULT hr = S_OK;
    sink_ = ShareReference(new CSampleSink(nullptr, GUID_NULL, std::move(sinkOptions), &hr));
    filter_ = sink_.get();
}

PlaybackSink::~PlaybackSink() = default;

bool PlaybackSink::IsConnected() {
    ComHolder<IPin> peer;
    return sink_->GetPin(0)->ConnectedTo(peer.Out()) == S_OK;
}

bool PlaybackSink::Prepare(std::string* error) {
    IPin* pin = sink_->GetPin(0);
    ComHolder<IPin> peer;
    // An unconnected sink counts as prepared, with no file and no stream opened.
    if (pin->ConnectedTo(peer.Out()) != S_OK) return true;
    pinName_ = ::PinName(peer.get());
    AM_MEDIA_TYPE connected{};
    if (FAILED(pin->ConnectionMediaType(&connected))) return true;
    type_ = connected;
    // ConnectionMediaType hands over a format block that the caller must free; type_ has its own
    // copy by now.
    FreeMediaType(connected);
    video_ = type_.majortype == MEDIATYPE_Video;
    if (!options_.outputDir.empty()) {
        file_ = SampleFile::Create(type_, pinName_, options_.outputDir, options_.overwrite, error);
        if (file_ == nullptr) return false;
        outputPath_ = file_->Path();
    }
    if (options_.container != nullptr) {
        std::string why;
        stream_ = options_.container->AddStream(type_, &why);
        // A negative index is a refusal here; in Take and Ended it means that this sink feeds no
        // container.
        if (stream_ < 0) {
            *error = pinName_ + ": " + why;
            return false;
        }
    }
    return true;
}

// Switches off trace, container and file, so a late sample or end event writes nothing to them. A
// second call finds no file and returns true.
bool PlaybackSink::Finish(std::string* error) {
    options_.trace = false;
    stream_ = -1;
    if (file_ == nullptr) return true;
    const bool written = file_->Finish(error);
    file_.reset();
    return written;
}

// The trace comes first and so also shows samples that the file leaves out. Those return early and
// are missing from samples_ and bytes_ as well.
HRESULT PlaybackSink::Take(IMediaSample* sample, const AM_SAMPLE2_PROPERTIES& props) {
    BYTE* data = nullptr;
    sample->GetPointer(&data);
    const LONG size = sample->GetActualDataLength();
    if (options_.trace) {
        std::lock_guard<std::mutex> hold(TraceLock());
        std::printf(
            "{\"pin\": \"%s\", \"size\": %d, \"start_100ns\": %s, \"stop_100ns\": %s, \"sync\": "
            "%s, "
            "\"preroll\": %s, \"discontinuity\": %s}\n",
            JsonText(pinName_).c_str(), size, JsonTime(props.tStart).c_str(),
            JsonTime(props.tStop).c_str(), Bool((props.dwSampleFlags & AM_SAMPLE_SPLICEPOINT) != 0),
            Bool((props.dwSampleFlags & AM_SAMPLE_PREROLL) != 0),
            Bool((props.dwSampleFlags & AM_SAMPLE_DATADISCONTINUITY) != 0));
    }
    if (file_ != nullptr) {
        if (IsLeadingWithoutReference(props)) return S_OK;
        if (!file_->Write(data, size)) return E_FAIL;
    }
    ++samples_;
    bytes_ += size;
    if (stream_ >= 0) {
        const HRESULT written =
            options_.container->Write(stream_, data, size, props.tStart, props.tStop,
                                      (props.dwSampleFlags & AM_SAMPLE_SPLICEPOINT) != 0,
                                      (props.dwSampleFlags & AM_SAMPLE_PREROLL) != 0);
        // Anything but S_OK goes back to the caller, S_FALSE included, and the sample then skips
        // the thumbnails.
        if (written != S_OK) return written;
    }
    if (thumbnails_ != nullptr) thumbnails_->Decode(data, size);
    return S_OK;
}

// Finds video samples that come after the segment's first key frame but are stamped before it and
// marked as preroll. With that key at 1000, a preroll sample at 600 is left out and one at 1200 is
// kept. Later keys do not move keyStart_, and samples ahead of the first key pass.
bool PlaybackSink::IsLeadingWithoutReference(const AM_SAMPLE2_PROPERTIES& props) {
    if (!video_ || (props.dwSampleFlags & AM_SAMPLE_TIMEVALID) == 0) return false;
    if ((props.dwSampleFlags & AM_SAMPLE_SPLICEPOINT) != 0 && !keySeen_) {
        keySeen_ = true;
        keyStart_ = props.tStart;
        return false;
    }
    return keySeen_ && (props.dwSampleFlags & AM_SAMPLE_PREROLL) != 0 && props.tStart < keyStart_;
}

void PlaybackSink::Segment(REFERENCE_TIME start, REFERENCE_TIME stop, double rate) {
    // The first key frame is looked for anew in each segment. This stays above the trace test
    // because the file output depends on it without a trace too.
    keySeen_ = false;
    if (!options_.trace) return;
    std::lock_guard<std::mutex> hold(TraceLock());
    std::printf(
        "{\"pin\": \"%s\", \"event\": \"new_segment\", \"start_100ns\": %s, \"stop_100ns\": %s, "
        "\"rate\": %g}\n",
        JsonText(pinName_).c_str(), JsonTime(start).c_str(), JsonTime(stop).c_str(), rate);
}

void PlaybackSink::Ended() {
    // The container is told of the end whether or not there is a trace, so this also has to stay
    // above the test.
    if (stream_ >= 0) options_.container->Ended(stream_);
    if (!options_.trace) return;
    std::lock_guard<std::mutex> hold(TraceLock());
    std::printf("{\"pin\": \"%s\", \"event\": \"end_of_stream\"}\n", JsonText(pinName_).c_str());
}
