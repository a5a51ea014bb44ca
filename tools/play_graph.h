// The filter graph of one playback: the demultiplexer keyed with the password, built into
// renderers (PlaybackSink) by RenderFile, and run over segments of the recording.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/com_holder.h"
#include "platform/ifiltergraph.h"
#include "platform/imediacontrol.h"
#include "platform/imediaevent.h"
#include "platform/imediaseeking.h"
#include "tools/container_export.h"
#include "tools/media_loader.h"
#include "tools/password_source.h"
#include "tools/playback_sink.h"

class PlayGraph {
  public:
    // Renders `path` into sinks made with `options`, each of them prepared; the sinks left
    // unconnected are removed. False with the message when the file cannot be played.
    bool Build(const std::string& path, const SecretBytes& password, const PlaybackOptions& options,
               std::string* error);
    // Takes the graph's controls and sets the rate; false with the message.
    bool SetUpRun(double rate, std::string* error);

    // Runs the graph from `start` to `stop` (stop 0: to the end) until every renderer has
    // completed; the first error, or S_FALSE when Ctrl-C ended it.
    HRESULT RunSegment(REFERENCE_TIME start, REFERENCE_TIME stop);
    // A sheet of pictures, one per cell, each from a seek to an even share of the
    // duration, saved as PNG to `path`; false with the message.
    bool MakeContactSheet(const MediaLibrary& media, const std::string& path, std::string* error);

    const std::vector<std::unique_ptr<PlaybackSink>>& Sinks() const { return sinks_; }

  private:
    ComHolder<IGraphBuilder> graph_;
    ComHolder<IMediaControl> control_;
    ComHolder<IMediaEvent> events_;
    ComHolder<IMediaSeeking> seeking_;
    std::vector<std::unique_ptr<PlaybackSink>> sinks_;
    ContainerExport* container_ = nullptr;  // set: the sinks write into it
};
