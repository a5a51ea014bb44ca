// How a recording's image ended, read from its top-level boxes: finished (it has moov), or
// unfinished with the run of checkpoints that a rebuilt moov can index. Reads hostile
// bytes: every box must lie within the image, every checkpoint must describe only bytes of
// the mdat boxes before it, and the walk ends at the first box that is not whole.
#pragma once

#include <vector>

#include "demux/atom_reader.h"
#include "mp4base/checkpoint_record.h"

namespace Demux {

struct RecordingScan {
    enum class State {
        kFinished,       // a moov follows the boxes: the file plays as it is
        kUnfinished,     // no moov, and at least one usable checkpoint
        kUnrecoverable,  // no moov and no usable checkpoint (killed before the first)
        kNotRecording,   // the image does not start like a recording
    };
    State state = State::kNotRecording;
    std::vector<Mp4::Checkpoint> checkpoints;  // the usable run, from sequence 1
    LONGLONG keptBytes = 0;                    // image bytes up to the end of the run
    LONGLONG samples = 0;                      // index samples the run holds, all tracks
    REFERENCE_TIME span = 0;                   // media time it covers, earliest to latest
};

RecordingScan ScanRecording(AtomReader& image);

}  // namespace Demux
