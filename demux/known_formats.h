// One row per format the reader knows: its sample-entry types, whether it is video, where
// each entry type keeps its configuration, the check of that configuration, the candidate
// media types and the handler each of them needs. A new format is one row here and the
// files its functions live in.
#pragma once

#include <memory>
#include <span>

#include "baseclasses/mtype.h"
#include "demux/format_handler.h"
#include "demux/format_kind.h"
#include "demux/parse_status.h"
#include "demux/sample_description.h"

namespace Demux {

class SampleEntry;

struct EntryType {
    char code[5];
    // The box that holds the configuration: a record box (`avcC`, `hvcC`) whose payload is
    // the configuration, `esds`, or "" when the entry's own fields describe the format.
    char configBox[5];
    // Sound entries whose type fixes the sample size (in24, in32); 0 reads the entry's field.
    WORD bitsPerSample = 0;
};

struct FormatRow {
    FormatKind kind;
    // The codec in words, for tools.
    const char* codec;
    bool video;
    // Empty for a kind that only another kind's configuration leads to (MP3 in mp4a).
    std::span<const EntryType> entries;
    // Reads and checks the configuration once the entry's fixed fields are known; null when
    // the fixed fields are all there is.
    ParseStatus (*parse)(SampleEntry& entry);
    // Candidate media type `index`; false when there is none. The major type (and, for video,
    // variable-size samples) is set before.
    bool (*mediaType)(const SampleDescription& description, LONG index, CMediaType* type);
    // The handler for candidate `index`, which is `type`; null makes a NoChangeHandler.
    std::unique_ptr<FormatHandler> (*handler)(const SampleDescription& description,
                                              const CMediaType& type, LONG index);
    // The kind an `esds` of object type 0x6B without decoder information makes of an entry;
    // kNoFormat when such an esds is a refusal.
    FormatKind layer3Kind = kNoFormat;
    // Sound whose samples may be stored a byte each (PCM as some writers store it): the track
    // then delivers its chunks as runs of whole frames.
    bool byteSamples = false;
    // Samples in front of the first one that plays that must go out first, as preroll: an
    // AAC frame decodes only after the one before it (the transform overlaps by a frame).
    LONG prerollSamples = 0;
};

// The row and entry type of a sample entry's code; null when the reader knows neither.
const FormatRow* FindFormat(DWORD entryType, const EntryType** type);
// The row of a kind; every kind but kNoFormat has one.
const FormatRow* RowOf(FormatKind kind);
// Every row, for tests that go through them all.
std::span<const FormatRow> KnownFormats();

}  // namespace Demux
