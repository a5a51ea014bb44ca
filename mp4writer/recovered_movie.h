// The moov of a recording that never wrote one, rebuilt from its checkpoints: the tracks
// are indexed again, entry by entry, exactly as they were while recording.
#pragma once

#include <vector>

#include "mp4base/atom_writer.h"
#include "mp4base/checkpoint_record.h"

namespace Muxer {

// Appends moov at the end of `root`, which holds the recording's image up to the end of
// the last checkpoint. The checkpoints must be a consistent run starting at sequence 1
// (every track described). Returns the first failure of the writes.
[[nodiscard]] HRESULT WriteRecoveredMovie(Mp4::AtomWriter& root,
                                          const std::vector<Mp4::Checkpoint>& run);

}  // namespace Muxer
