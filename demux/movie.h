// The movie of a decrypted image: the movie header and every usable track, with the atom
// tree they read from.
#pragma once

#include <vector>

#include "demux/atom.h"
#include "demux/parse_status.h"
#include "demux/track.h"

namespace Demux {

class Movie {
  public:
    // Reads moov, mvhd and every trak. Never fails as a whole: an unusable file gives a
    // movie without tracks (no moov or mvhd, a timescale of 0, a duration out of range).
    explicit Movie(AtomPtr root);
    Movie(const Movie&) = delete;
    Movie& operator=(const Movie&) = delete;

    // A trak that is not among the tracks, and why.
    struct LeftOut {
        LONG index;  // 0-based among the trak boxes
        ParseStatus reason;
    };

    Atom* Root() const { return root_.get(); }
    const std::vector<LeftOut>& LeftOutTracks() const { return leftOut_; }
    // Why the movie has no tracks at all when it is not for want of trak boxes: success
    // when moov and mvhd read.
    const ParseStatus& Problem() const { return problem_; }
    const std::vector<TrackPtr>& Tracks() const { return tracks_; }
    LONG Timescale() const { return timescale_; }
    LONGLONG RawDuration() const { return rawDuration_; }
    // 100 ns.
    LONGLONG Duration() const { return duration_; }

  private:
    ParseStatus ReadHeader(Atom* mvhd);

    AtomPtr root_;
    std::vector<TrackPtr> tracks_;
    std::vector<LeftOut> leftOut_;
    ParseStatus problem_;
    LONG timescale_ = 0;
    LONGLONG rawDuration_ = 0;
    LONGLONG duration_ = 0;
};

}  // namespace Demux
