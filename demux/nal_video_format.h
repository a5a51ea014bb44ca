// H.264 and HEVC rows of the known formats: NAL units behind length prefixes, parameter
// sets in a configuration record (ISO/IEC 14496-15).
#pragma once

#include "demux/known_formats.h"

namespace Demux {

ParseStatus ParseH264Entry(SampleEntry& entry);
ParseStatus ParseHevcEntry(SampleEntry& entry);
// Index 0 length-prefixed with the record's units in MPEG2VIDEOINFO, 1 the start-code form.
bool H264MediaType(const SampleDescription& description, LONG index, CMediaType* type);
bool HevcMediaType(const SampleDescription& description, LONG index, CMediaType* type);
// The start-code form converts each sample; the length-prefixed form is delivered as stored.
std::unique_ptr<FormatHandler> H264Handler(const SampleDescription& description,
                                           const CMediaType& type, LONG index);
std::unique_ptr<FormatHandler> HevcHandler(const SampleDescription& description,
                                           const CMediaType& type, LONG index);

}  // namespace Demux
