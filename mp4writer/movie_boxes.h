// The movie-level boxes: ftyp (ISO/IEC 14496-12 4.3), mvhd (8.2.2) and iods (ISO/IEC
// 14496-14 5.5), each written and closed in one call; moov keeps any failure of its two.
#pragma once

#include <vector>

#include "mp4base/atom.h"

namespace Muxer {

// ftyp on the root writer. Raw sound tracks are a QuickTime layout ('sowt', 'lpcm' entries
// indexed per block), so such files carry the QuickTime brand.
[[nodiscard]] HRESULT WriteFileTypeBox(Mp4::AtomWriter& root, bool quickTime);
// mvhd with the movie duration (100 ns) in the movie timescale.
void WriteMovieHeaderBox(Mp4::Atom& moov, REFERENCE_TIME duration, DWORD nextTrackId);
// iods: the initial object descriptor naming every audio and video track.
void WriteObjectDescriptorBox(Mp4::Atom& moov, const std::vector<DWORD>& trackIds);

}  // namespace Muxer
