/*
 * Plays a recording through a DirectShow graph without a window. Build makes the graph, keys the
 * demultiplexer, lets RenderFile connect tracks to a pool of sinks and keeps the sinks that got
 * one. SetUpRun then fetches the control, event and seeking interfaces, which RunSegment and
 * MakeContactSheet use without a null test, so it has to succeed before either is called.
 * RunSegment seeks, runs and waits on graph events while samples reach the sinks; MakeContactSheet
 * repeats it for the cells of a thumbnail sheet fed by the first video sink.
 */
#include "tools/play_graph.h"

#include "crypto/crypto_config.h"
#include "crypto/module_guids.h"
#include "platform/cocreate.h"
#include "platform/evcode.h"
#include "platform/stockclasses.h"
#include "platform/wstring.h"
#include "tools/graph_helpers.h"
#include "tools/hresult_text.h"
#include "tools/interrupt.h"
#include "tools/output_file.h"

namespace {

// More renderers than a recording has tracks; the ones left unconnected are removed.
constexpr int kSinks = 16;
constexpr int kThumbColumns = 4;
constexpr int kThumbRows = 3;
// The literal is too large for a signed 32-bit number; the cast gives the negative value an
// HRESULT holds, so that the comparison in OpenFailure can match.
constexpr LONG kNoKey = static_cast<LONG>(0x800706D5);

std::string OpenFailure(HRESULT hr) {
    if (hr == kNoKey) return "the demultiplexer got no key";
    if (hr == VFW_E_TYPE_NOT_ACCEPTED) return "the demultiplexer refused the file";
    if (hr == VFW_E_CANNOT_RENDER || hr == VFW_E_CANNOT_CONNECT || hr == VFW_E_UNKNOWN_FILE_TYPE)
        return "no filter takes the file (is the filter module registered?)";
    return DescribeHresult(hr);
}

}  // namespace

bool PlayGraph::Build(const std::string& path, const SecretBytes& password,
                      const PlaybackOptions& options, std::string* error) {
    container_ = options.container;
    HRESULT hr = CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER,
                                  IID_IGraphBuilder, graph_.OutVoid());
    if (FAILED(hr)) {
        *error = "cannot create a filter graph: " + DescribeHresult(hr);
        return false;
    }
    {
        // The demultiplexer is put into the graph first, keyed, for graph building to use.
        ComHolder<IBaseFilter> demuxer;
        hr = CreateFilter(CLSID_EncryptDemuxer, &demuxer);
        ComHolder<ICryptoConfig> config;
        if (SUCCEEDED(hr)) hr = demuxer->QueryInterface(IID_ICryptoConfig, config.OutVoid());
        if (SUCCEEDED(hr)) hr = config->SetPassword(password.data(), password.size());
        if (SUCCEEDED(hr)) hr = graph_->AddFilter(demuxer.get(), WSTR("Talvern Demux Filter"));
        if (FAILED(hr)) {
            *error = "cannot create the demuxer: " + DescribeHresult(hr);
            return false;
        }
    }
    // The sinks have to be in the graph before RenderFile, which tries filters already present
    // before it looks for registered ones.
    for (int i = 0; i < kSinks; ++i) {
        sinks_.push_back(std::make_unique<PlaybackSink>(options));
        graph_->AddFilter(sinks_.back()->Filter(),
                          Utf8ToWide("Sink " + std::to_string(i + 1)).c_str());
    }
    hr = graph_->RenderFile(Utf8ToWide(path).c_str(), nullptr);
    // An unfinished recording was told before, by the check of the file.
    if (FAILED(hr)) {
        *error = path + ": " + OpenFailure(hr);
        return false;
    }
    // The iterator moves on only past a kept sink, as erase already returns the next one. An
    // unconnected filter leaves the graph before erase destroys its PlaybackSink, because the
    // filter's handlers point back to that object.
    for (auto it = sinks_.begin(); it != sinks_.end();) {
        if ((*it)->IsConnected()) {
            if (!(*it)->Prepare(error)) return false;
            ++it;
        } else {
            graph_->RemoveFilter((*it)->Filter());
            it = sinks_.erase(it);
        }
    }
    if (sinks_.empty()) {
        *error = path + ": no track could be played";
        return false;
    }
    return true;
}

bool PlayGraph::SetUpRun(double rate, std::string* error) {
    graph_->QueryInterface(IID_IMediaControl, control_.OutVoid());
    graph_->QueryInterface(IID_IMediaEvent, events_.OutVoid());
    graph_->QueryInterface(IID_IMediaSeeking, seeking_.OutVoid());
    if (!control_ || !events_ || !seeking_) {
        *error = "the graph cannot be run";
        return false;
    }
    const HRESULT hr = seeking_->SetRate(rate);
    if (FAILED(hr)) {
        *error = "cannot set the rate: " + DescribeHresult(hr);
        return false;
    }
    return true;
}

// Blocks the caller until the segment is over. With stop 0 the stop position is passed as "no
// change", so a stop set by an earlier call stays in force.
HRESULT PlayGraph::RunSegment(REFERENCE_TIME start, REFERENCE_TIME stop) {
    LONGLONG current = start;
    LONGLONG end = stop;
    HRESULT hr = seeking_->SetPositions(
        &current, AM_SEEKING_AbsolutePositioning, &end,
        stop > 0 ? AM_SEEKING_AbsolutePositioning : AM_SEEKING_NoPositioning);
    if (FAILED(hr)) return hr;
    hr = control_->Run();
    if (FAILED(hr)) return hr;
    HRESULT result = S_OK;
    for (;;) {
        LONG code = 0;
        LONG_PTR p1 = 0, p2 = 0;
        // The wait is limited to 100 ms so that Ctrl-C is noticed even when the graph sends no
        // events. Reading p1 after FreeEventParams is fine for the codes below, since they carry a
        // plain number there and not an allocated string.
        if (events_->GetEvent(&code, &p1, &p2, 100) == S_OK) {
            events_->FreeEventParams(code, p1, p2);
            if (code == EC_COMPLETE) break;
            if (code == EC_ERRORABORT || code == EC_STREAM_ERROR_STOPPED || code == EC_USERABORT) {
                result = static_cast<HRESULT>(p1);
                break;
            }
        }
        if (InterruptGuard::Requested()) {
            result = S_FALSE;
            break;
        }
    }
    // Pins waiting for their turn in the container would hold up the stop.
    if (container_ != nullptr) container_->Abort();
    const HRESULT stopped = control_->Stop();
    // An error from the run wins over one from the stop, and a failed stop wins over S_FALSE;
    // S_FALSE therefore means an interrupted run that stopped properly.
    return FAILED(result) ? result : FAILED(stopped) ? stopped : result;
}

bool PlayGraph::MakeContactSheet(const MediaLibrary& media, const std::string& path,
                                 std::string* error) {
    PlaybackSink* video = nullptr;
    for (auto& s : sinks_) {
        if (s->IsVideo() && video == nullptr) video = s.get();
    }
    if (video == nullptr) {
        *error = "the recording has no video for thumbnails";
        return false;
    }
    const std::string undecoded = "no picture could be decoded for thumbnails";
    std::string why;
    std::unique_ptr<ThumbnailMaker> sheet =
        media.MakeThumbnails(video->Type(), kThumbColumns, kThumbRows, &why);
    if (sheet == nullptr) {
        *error = undecoded + ": " + why;
        return false;
    }
    LONGLONG duration = 0;
    seeking_->GetDuration(&duration);
    int placed = 0;
    video->SetThumbnails(sheet.get());
    for (int cell = 0; cell < kThumbColumns * kThumbRows; ++cell) {
        sheet->StartCell();
        // Aims at the middle of each of the 12 equal shares: with a duration of 120 s, cell 0 is
        // at 120 * 1 / 24 = 5 s and cell 11 at 120 * 23 / 24 = 115 s.
        const REFERENCE_TIME at = duration * (2 * cell + 1) / (2 * kThumbColumns * kThumbRows);
        // The stop is one unit of 100 ns later, which also keeps it above 0 when the start is 0; a
        // stop of 0 would not limit the run.
        const HRESULT hr = RunSegment(at, at + 1);
        sheet->Flush();
        if (hr == S_OK && sheet->PlaceCell(cell)) ++placed;
        // Ctrl-C ends the loop, yet the cells placed so far are still saved. An error in one cell
        // only leaves that cell out.
        if (hr == S_FALSE) break;
    }
    // The sink holds a bare pointer to the sheet, which dies with this function, so it is cleared
    // before any return below.
    video->SetThumbnails(nullptr);
    if (placed == 0) {
        *error = undecoded;
        return false;
    }
    std::optional<OutputFile> file = OutputFile::Create(path, error);
    return file && sheet->SavePng(file->TemporaryPath(), error) && file->Commit(error);
}
