/*
 * Wires source filters through the encrypting muxer into a file writer and drives the result until
 * it ends. Build has to succeed first, because the other steps use the graph and the muxer it
 * creates; AddInputs and AddDemo then offer streams, and Run plays the graph. Each stream offered
 * to the muxer ends up either as a pin in pins_ with its text in recorded_, or as a line in
 * leftOut_. The pins collected this way are what the progress and the later questions about
 * samples and span are answered from.
 */
#include "tools/recording_graph.h"

#include <algorithm>
#include <cstdio>

#include "crypto/crypto_config.h"
#include "crypto/module_guids.h"
#include "mux/itracklanguage.h"
#include "mux/muxer_checkpoints.h"
#include "platform/cocreate.h"
#include "platform/evcode.h"
#include "platform/ifilesinkfilter.h"
#include "platform/imediacontrol.h"
#include "platform/imediaevent.h"
#include "platform/stockclasses.h"
#include "platform/wstring.h"
#include "tools/graph_helpers.h"
#include "tools/hresult_text.h"
#include "tools/interrupt.h"
#include "tools/replayable_inputs.h"

bool RecordingGraph::Build(const RecordSettings& settings, const SecretBytes& password,
                           const std::string& path, std::string* error) {
    HRESULT hr = CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER,
                                  IID_IGraphBuilder, graph_.OutVoid());
    if (FAILED(hr)) {
        *error = "cannot create a filter graph: " + DescribeHresult(hr);
        return false;
    }
    hr = CreateFilter(CLSID_EncryptMuxer, &muxer_);
    if (FAILED(hr)) {
        *error = "cannot create the muxer: " + DescribeHresult(hr);
        return false;
    }
    graph_->AddFilter(muxer_.get(), WSTR("Talvern Muxer Filter"));
    // SetUpMuxer has already written *error, which tells a password failure from a checkpoint
    // failure, so no text is added here.
    if (FAILED(SetUpMuxer(settings, password, error))) return false;
    hr = SetUpWriter(path);
    if (FAILED(hr)) {
        *error = "cannot set up the file writer: " + DescribeHresult(hr);
        return false;
    }
    return true;
}

HRESULT RecordingGraph::SetUpMuxer(const RecordSettings& settings, const SecretBytes& password,
                                   std::string* error) {
    ComHolder<ICryptoConfig> config;
    HRESULT hr = muxer_->QueryInterface(IID_ICryptoConfig, config.OutVoid());
    if (SUCCEEDED(hr)) hr = config->SetPassword(password.data(), password.size());
    if (FAILED(hr)) {
        *error = "cannot set the password: " + DescribeHresult(hr);
        return hr;
    }
    ComHolder<IMuxerCheckpoints> checkpoints;
    hr = muxer_->QueryInterface(IID_IMuxerCheckpoints, checkpoints.OutVoid());
    // An interval is passed on only when one was given, even if it is 0; otherwise the muxer keeps
    // its own. As each step runs only while hr is a success, the first failure is the one
    // reported.
    if (SUCCEEDED(hr) && settings.checkpoint)
        hr = checkpoints->SetCheckpointInterval(*settings.checkpoint);
    if (SUCCEEDED(hr)) hr = checkpoints->SetSyncCheckpoints(settings.sync ? TRUE : FALSE);
    // Built-in content can be made again as well as a file can be read again.
    if (SUCCEEDED(hr))
        hr = checkpoints->SetReplayableSource(InputsReplayable(settings.Inputs()) ? TRUE : FALSE);
    if (FAILED(hr)) *error = "cannot set the checkpoints: " + DescribeHresult(hr);
    return hr;
}

HRESULT RecordingGraph::SetUpWriter(const std::string& path) {
    HRESULT hr = CreateFilter(CLSID_FileWriter, &writer_);
    if (FAILED(hr)) return hr;
    ComHolder<IFileSinkFilter> sink;
    hr = writer_->QueryInterface(IID_IFileSinkFilter, sink.OutVoid());
    if (SUCCEEDED(hr)) hr = sink->SetFileName(Utf8ToWide(path).c_str(), nullptr);
    if (SUCCEEDED(hr)) hr = graph_->AddFilter(writer_.get(), WSTR("File writer"));
    if (FAILED(hr)) return hr;
    ComHolder<IPin> output = FreePin(muxer_.get(), PINDIR_OUTPUT);
    ComHolder<IPin> input = FreePin(writer_.get(), PINDIR_INPUT);
    // ConnectDirect joins the two pins with no filter put in between, and the null media type
    // leaves the format to the pins. A missing pin on either side is reported as VFW_E_NOT_FOUND.
    return output && input ? graph_->ConnectDirect(output.get(), input.get(), nullptr)
                           : VFW_E_NOT_FOUND;
}

// A stream that is not recorded: told on stderr now and listed in the summary.
void RecordingGraph::LeaveOut(const std::string& stream, const std::string& why) {
    std::fprintf(stderr, "talvern record: skipping %s: %s\n", stream.c_str(), why.c_str());
    leftOut_.push_back(stream + ": " + why);
}

// Connects a source pin to the muxer's next free input; false (with the reason told on
// stderr) when the muxer refuses the stream.
bool RecordingGraph::ConnectToMuxer(PushPin* pin, const std::string& name,
                                    const std::string& description, const std::string& language) {
    // Looked up on each call, because the pin an earlier stream took is no longer free: the muxer
    // has to offer another input for each further stream.
    ComHolder<IPin> input = FreePin(muxer_.get(), PINDIR_INPUT);
    HRESULT hr = input ? graph_->ConnectDirect(pin, input.get(), nullptr) : VFW_E_NOT_FOUND;
    if (FAILED(hr)) {
        LeaveOut(name + " (" + description + ")", DescribeHresult(hr));
        return false;
    }
    // A language the track cannot store (not an ISO 639-2 code) leaves it undetermined.
    ComHolder<ITrackLanguage> track;
    // input cannot be null here, since a missing pin has already led to the return above. The
    // stream stays connected whether or not the language is accepted.
    if (!language.empty() && SUCCEEDED(input->QueryInterface(IID_ITrackLanguage, track.OutVoid())))
        (void)track->SetLanguage(language.c_str());
    // Only connected pins get here, so AnyStreamConnected, AnySampleDelivered and RecordedSpan
    // take no account of refused streams.
    pins_.push_back(pin);
    recorded_.push_back(name + ": " + description);
    return true;
}

void RecordingGraph::AddSource(CSource* source, LPCWSTR name) {
    // sources_ has to keep the source alive, because inputs_, demo_ and pins_ hold plain pointers
    // to it or its pins.
    source->AddRef();
    sources_.emplace_back(source);
    graph_->AddFilter(source, name);
}

void RecordingGraph::AddInputs(std::vector<std::unique_ptr<MediaInput>>& inputs) {
    for (auto& input : inputs) {
        // This pass has to come before the move below, which gives the input to its source and
        // leaves the caller's pointer null. A stream marked leftOut is passed over without a
        // message.
        for (const InputStream& s : input->Streams()) {
            if (!s.usable && !s.leftOut) LeaveOut(s.name, s.why);
        }
        HRESULT hr = S_OK;
        auto* source = new InputSource(std::move(input), &hr);
        AddSource(source, WSTR("Input"));
        inputs_.push_back(source);
        for (const InputSource::Stream& s : source->Streams()) {
            // The result can be ignored: a refusal has been told and listed by ConnectToMuxer, and
            // the next stream is still tried.
            ConnectToMuxer(s.pin, s.info->name, s.info->capture.description,
                           s.info->capture.language);
        }
    }
}

void RecordingGraph::AddDemo(REFERENCE_TIME length) {
    HRESULT hr = S_OK;
    demo_ = new DemoSource(length, &hr);
    AddSource(demo_, WSTR("Demo"));
    ConnectToMuxer(demo_->Video(), "demo video", "I420 320x240, 25 frames/s, test pattern");
    ConnectToMuxer(demo_->Audio(), "demo audio", "PCM 16-bit stereo 48000 Hz, tone");
}

bool RecordingGraph::Run(RecordSummary& summary, std::string* error) {
    ComHolder<IMediaControl> control;
    ComHolder<IMediaEvent> events;
    graph_->QueryInterface(IID_IMediaControl, control.OutVoid());
    graph_->QueryInterface(IID_IMediaEvent, events.OutVoid());
    HRESULT hr = control->Run();
    if (FAILED(hr)) {
        // Some filters may have started before another one failed, so the graph is stopped before
        // giving up.
        control->Stop();
        *error = "cannot start recording: " + DescribeHresult(hr);
        return false;
    }
    bool ending = false;
    HRESULT failure = S_OK;
    for (;;) {
        LONG code = 0;
        LONG_PTR p1 = 0, p2 = 0;
        // Waits at most 100 ms for an event, so an interrupt is noticed and the progress moves on
        // even while the graph has nothing to say.
        if (events->GetEvent(&code, &p1, &p2, 100) == S_OK) {
            events->FreeEventParams(code, p1, p2);
            if (code == EC_COMPLETE) break;
            if (code == EC_ERRORABORT || code == EC_STREAM_ERROR_STOPPED) {
                // For both of these events p1 is an HRESULT held by value, so it can still be read
                // after FreeEventParams.
                failure = static_cast<HRESULT>(p1);
                break;
            }
        }
        // Done once, on the first pass that sees the interrupt. The loop then goes on until
        // EC_COMPLETE or an error, because the muxer needs the end of its streams to finish the
        // file; breaking out here would stop the graph too early.
        if (InterruptGuard::Requested() && !ending) {
            ending = true;
            for (InputSource* s : inputs_) s->EndInput();
            if (demo_ != nullptr) {
                demo_->Video()->RequestEnd();
                demo_->Audio()->RequestEnd();
            }
        }
        summary.Update(RecordedSpan());
    }
    const HRESULT stopped = control->Stop();
    // The error that ended the loop takes precedence; a failure of Stop is reported only when
    // there was none before it.
    if (SUCCEEDED(failure) && FAILED(stopped)) failure = stopped;
    if (FAILED(failure)) {
        *error = "recording failed: " + DescribeHresult(failure);
        return false;
    }
    return true;
}

bool RecordingGraph::AnySampleDelivered() const {
    return std::any_of(pins_.begin(), pins_.end(),
                       [](PushPin* pin) { return pin->First() != PushPin::kNone; });
}

REFERENCE_TIME RecordingGraph::RecordedSpan() const {
    REFERENCE_TIME first = PushPin::kNone;
    REFERENCE_TIME last = 0;
    for (PushPin* pin : pins_) {
        // This relies on kNone comparing greater than a real time, so that a pin without samples
        // does not win the minimum. Starts of 2.0 s and 2.5 s with ends of 12.0 s and 11.8 s give
        // a span of 10.0 s.
        first = std::min(first, pin->First());
        last = std::max(last, pin->Delivered());
    }
    return first == PushPin::kNone ? 0 : last - first;
}

std::string RecordingGraph::ReadError() const {
    // Inputs are asked in the order they were added, so when two have failed the earlier one's
    // error is returned.
    for (InputSource* s : inputs_) {
        std::string error = s->ReadError();
        if (!error.empty()) return error;
    }
    return {};
}

size_t RecordingGraph::CutPackets() const {
    size_t cut = 0;
    for (InputSource* s : inputs_) cut += s->CutPackets();
    return cut;
}
