// One usable `trak` of the movie (ISO/IEC 14496-12 8.3): its pin name, timing, sample
// description and sample tables. Read-only once built, except the tables' lookup cursors:
// one thread at a time (the track's delivery thread) may use the tables.
#pragma once

#include <memory>
#include <string>

#include "demux/atom.h"
#include "demux/parse_status.h"
#include "demux/sample_locator.h"
#include "demux/sample_time_index.h"
#include "demux/sync_sample_index.h"
#include "demux/track_format.h"

namespace Demux {

class Movie;

class Track {
  public:
    // index: 0-based position of trak among all `trak` boxes of the movie.
    Track(const Movie* movie, LONG index);

    // Reads trak, a box of the movie; false when the track is unusable and must be left
    // out, Problem() then saying why.
    [[nodiscard]] bool Open(Atom* trak);
    const ParseStatus& Problem() const { return problem_; }

    Atom* Trak() const { return trak_; }
    const Movie* Owner() const { return movie_; }
    const std::string& Name() const { return name_; }
    LONG Index() const { return index_; }
    LONG MediaTimescale() const { return mediaTimescale_; }
    // 100 ns: the empty edit in front of the media.
    LONGLONG StartOffset() const { return placement_.startOffset; }
    // Ticks of media time that the edit list skips.
    LONGLONG MediaStart() const { return placement_.mediaStart; }
    bool ChunkMode() const { return chunkMode_; }
    TrackFormat& Format() { return *format_; }
    SampleLocator& Locator() { return *locator_; }
    SyncSampleIndex& SyncSamples() { return *syncSamples_; }
    SampleTimeIndex& Times() { return *times_; }

  private:
    ParseStatus Read(Atom* trak);
    ParseStatus ReadMediaTimescale(Atom* mdia);
    ParseStatus ReadSampleDescription(Atom* stbl, LONGLONG avgTimePerFrame);
    [[nodiscard]] bool UseChunkMode();

    Atom* trak_ = nullptr;
    const Movie* movie_;
    std::string name_;
    LONG index_;
    LONG mediaTimescale_ = 0;
    Placement placement_;
    Atom* stbl_ = nullptr;
    std::shared_ptr<TrackFormat> format_;
    std::shared_ptr<SampleLocator> locator_;
    std::shared_ptr<SyncSampleIndex> syncSamples_;
    std::shared_ptr<SampleTimeIndex> times_;
    bool chunkMode_ = false;
    ParseStatus problem_;
};

using TrackPtr = std::shared_ptr<Track>;

}  // namespace Demux
