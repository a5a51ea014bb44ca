// The rows of the known formats for AAC, MPEG-1 layer 3 found in an mp4a entry, and audio a
// wave format describes (PCM, A-law, µ-law and the rest).
#pragma once

#include "demux/known_formats.h"

namespace Demux {

// mp4a: a wave format from the entry, then the AudioSpecificConfig of its esds, or MP3.
ParseStatus ParseAacEntry(SampleEntry& entry);
// PCM entries describe themselves; the others carry a wave format in an esds, or nothing.
ParseStatus ParseWaveEntry(SampleEntry& entry);
bool AacMediaType(const SampleDescription& description, LONG index, CMediaType* type);
bool Mp3MediaType(const SampleDescription& description, LONG index, CMediaType* type);
bool WaveMediaType(const SampleDescription& description, LONG index, CMediaType* type);
std::unique_ptr<FormatHandler> AacHandler(const SampleDescription& description,
                                          const CMediaType& type, LONG index);
// twos is big-endian 16-bit PCM: its bytes are swapped.
std::unique_ptr<FormatHandler> WaveHandler(const SampleDescription& description,
                                           const CMediaType& type, LONG index);

}  // namespace Demux
