// The rows of the known formats for MPEG-4 Visual, H.263, uncompressed and DV video, and
// MPEG-2 video.
#pragma once

#include "demux/known_formats.h"

namespace Demux {

// mp4v, s263, M263: the configuration of an esds, which must not be empty.
ParseStatus ParseEsdsVideoEntry(SampleEntry& entry);
// MP4V, DIVX and XVID: the configuration behind a VIDEOINFOHEADER.
bool Mpeg4MediaType(const SampleDescription& description, LONG index, CMediaType* type);
// DIVX and XVID decoders take the video object layer header in front of the first frame.
std::unique_ptr<FormatHandler> Mpeg4Handler(const SampleDescription& description,
                                            const CMediaType& type, LONG index);
// The entry type as a FOURCC subtype, DV codes mapped; fixed-size samples.
bool UncompressedMediaType(const SampleDescription& description, LONG index, CMediaType* type);
bool Mpeg2MediaType(const SampleDescription& description, LONG index, CMediaType* type);

}  // namespace Demux
