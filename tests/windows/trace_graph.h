// A playback graph of the system's filter graph manager with tracing sinks of our own:
// every sample, new segment and end of stream is printed as one JSON line in the form of
// the Linux `talvern play --trace`, so that the two can be compared line for line.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "baseclasses/samplesink.h"
#include "platform/wstring.h"
#include "tests/windows/replay_source.h"

class TraceGraph {
  public:
    // record: the sinks keep every sample instead of printing it.
    explicit TraceGraph(bool record = false);
    ~TraceGraph();
    TraceGraph(const TraceGraph&) = delete;
    TraceGraph& operator=(const TraceGraph&) = delete;

    // Puts our demuxer into the graph, keyed with the password (UTF-8), before the file is
    // rendered; without this the graph finds it by the file's check bytes.
    HRESULT AddKeyedDemuxer(const std::string& password);
    // RenderFile with the sinks already in the graph; unconnected sinks are removed.
    HRESULT Render(const std::string& path);
    // Sets rate and start, runs until every stream completed, stops.
    HRESULT Run(REFERENCE_TIME start, double rate);
    // What a recording graph's sinks kept, per connected pin in pin order.
    std::vector<RecordedStream> Streams();

  private:
    struct Sink;
    HRESULT SetRate(IMediaSeeking* graphSeeking, double rate);
    bool record_;
    IGraphBuilder* graph_ = nullptr;
    std::vector<std::unique_ptr<Sink>> sinks_;
};
