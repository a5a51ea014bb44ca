// The filter graph of one recording: the sources of the inputs (and of the built-in demo
// content), the muxer keyed with the password, and the file writer into the file being
// written.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/com_holder.h"
#include "platform/ifiltergraph.h"
#include "tools/demo_source.h"
#include "tools/input_source.h"
#include "tools/password_source.h"
#include "tools/record_settings.h"
#include "tools/record_summary.h"

class RecordingGraph {
  public:
    // The graph, the muxer set up as the settings say and the file writer into `path`;
    // false with the message when any of them cannot be made.
    bool Build(const RecordSettings& settings, const SecretBytes& password, const std::string& path,
               std::string* error);
    // A source per input; each of its streams is connected to the muxer or, refused, left
    // out with the reason, as is each stream the input itself cannot give.
    void AddInputs(std::vector<std::unique_ptr<MediaInput>>& inputs);
    void AddDemo(REFERENCE_TIME length);
    bool AnyStreamConnected() const { return !pins_.empty(); }

    // Runs until every stream has ended or one failed; the first Ctrl-C ends the inputs,
    // which finishes the file. False with the message when the recording failed.
    bool Run(RecordSummary& summary, std::string* error);

    bool AnySampleDelivered() const;
    // Media time from the earliest sample delivered to the latest end.
    REFERENCE_TIME RecordedSpan() const;
    // The first input's read error (empty when every input was read to its end) and the
    // packets an interrupt or a short read cut; read once stopped.
    std::string ReadError() const;
    size_t CutPackets() const;
    const std::vector<std::string>& Recorded() const { return recorded_; }
    const std::vector<std::string>& LeftOut() const { return leftOut_; }

  private:
    void LeaveOut(const std::string& stream, const std::string& why);
    bool ConnectToMuxer(PushPin* pin, const std::string& name, const std::string& description,
                        const std::string& language = {});
    void AddSource(CSource* source, LPCWSTR name);
    HRESULT SetUpMuxer(const RecordSettings& settings, const SecretBytes& password,
                       std::string* error);
    HRESULT SetUpWriter(const std::string& path);

    // Members go in reverse: the graph first (it lets go of its filters), then the
    // sources, the writer and the muxer.
    ComHolder<IBaseFilter> muxer_;
    ComHolder<IBaseFilter> writer_;
    std::vector<ComHolder<CSource>> sources_;
    std::vector<InputSource*> inputs_;  // held in sources_
    DemoSource* demo_ = nullptr;        // held in sources_
    ComHolder<IGraphBuilder> graph_;
    std::vector<PushPin*> pins_;  // connected source pins
    std::vector<std::string> recorded_;
    std::vector<std::string> leftOut_;  // each stream not recorded, with the reason
};
