// A playback graph for demultiplexer tests without a graph manager: a memory file source,
// the demultiplexer and a recording sink per output pin, connected pin to pin, with state
// changes sent to the filters downstream first as a graph manager sends them.
#pragma once

#include <functional>
#include <string_view>
#include <vector>

#include "demux/encrypt_demuxer.h"
#include "platform/imediaseeking.h"
#include "recording_sink.h"
#include "stand_in_graph.h"
#include "stream_source_filter.h"

class PlaybackGraph {
  public:
    explicit PlaybackGraph(std::vector<BYTE> storedFile, std::u16string fileName = u"movie.mp4");
    // Takes over the caller's reference to `source`.
    explicit PlaybackGraph(StreamSourceFilter* source);
    ~PlaybackGraph();
    PlaybackGraph(const PlaybackGraph&) = delete;
    PlaybackGraph& operator=(const PlaybackGraph&) = delete;

    void SetPassword(std::u16string_view password);
    // The result of connecting the source to the demultiplexer's input pin.
    HRESULT ConnectInput();
    // Connects a new sink to each output pin; `subtype` (GUID_NULL: any) is what the sinks
    // accept. False when a pin did not connect.
    bool RenderOutputs(const GUID& subtype = GUID_NULL);
    // Connects each output pin to a new sink through a filter that `makeFilter` makes for it
    // (one reference, which the graph takes over; pins "In" and "Out"), as a decoder sits
    // between the demultiplexer and a renderer. The output connects with the type
    // `makeFilter` leaves in *type, or any when it leaves none. False when a pin did not
    // connect.
    bool RenderOutputsThrough(
        const std::function<IBaseFilter*(IPin* output, CMediaType* type)>& makeFilter);

    CEncryptDemuxer* Demuxer() { return demuxer_; }
    StreamSourceFilter* Source() { return source_; }
    int OutputCount();
    IPin* Output(int index);
    // The output pin's IMediaSeeking, with a reference owned by the graph object.
    IMediaSeeking* Seeking(int index);
    RecordingSink* Sink(int index) { return sinks_[static_cast<size_t>(index)]; }
    StandInGraph& Events() { return events_; }

    HRESULT Pause();
    HRESULT Run();
    HRESULT Stop();
    // Waits for end of stream on every sink (since its events were last cleared).
    bool WaitForEndOfStream(DWORD milliseconds = 10000);
    void ClearSinkEvents();

  private:
    HRESULT ForEachFilter(HRESULT (IBaseFilter::*change)());

    StandInGraph events_;
    StreamSourceFilter* source_;
    CEncryptDemuxer* demuxer_;
    std::vector<RecordingSink*> sinks_;
    std::vector<IBaseFilter*> middle_;
    std::vector<IMediaSeeking*> seeking_;
};
