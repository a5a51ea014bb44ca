/*
 * Holds the constant table that ties sample-entry codes to the functions that check a
 * configuration, build media types and make handlers, and looks rows up in it by entry code or by
 * kind. The rows and the entry lists they refer to have static storage, so returned pointers stay
 * valid while the program runs.
 */
#include "demux/known_formats.h"

#include "demux/nal_video_format.h"
#include "demux/sound_formats.h"
#include "demux/visual_formats.h"
#include "mp4base/box_type.h"

namespace Demux {

namespace {

constexpr EntryType kMpeg4Entries[] = {{"mp4v", "esds"}};
// jvt1 is the draft's name; its record travels in an esds.
constexpr EntryType kH264Entries[] = {{"avc1", "avcC"}, {"jvt1", "esds"}};
constexpr EntryType kHevcEntries[] = {{"hvc1", "hvcC"}, {"hev1", "hvcC"}};
constexpr EntryType kH263Entries[] = {{"s263", "esds"}, {"M263", "esds"}};
// Codes are compared as four characters, so the trailing space in "rle " is part of the code.
constexpr EntryType kUncompressedEntries[] = {{"rle ", ""}, {"I420", ""}, {"YUY2", ""},
                                              {"dvc ", ""}, {"dvcp", ""}, {"dvsd", ""},
                                              {"dvh5", ""}, {"dvhq", ""}, {"dvhd", ""}};
constexpr EntryType kMpeg2Entries[] = {{"mpg2", ""}, {"xdvc", ""}, {"xdv3", ""}};
constexpr EntryType kAacEntries[] = {{"mp4a", "esds"}};
constexpr EntryType kWaveEntries[] = {
    {"twos", ""},     {"sowt", ""},     {"in24", "", 24}, {"in32", "", 32}, {"raw ", ""},
    {"lpcm", "esds"}, {"alaw", "esds"}, {"ulaw", "esds"}, {"samr", "esds"}, {"samw", "esds"},
};

// Initialisers are positional, and a row that stops early takes the header's defaults. The AAC row
// therefore spells out false to reach its preroll of 1. The MP3 row has no entries, so FindFormat
// never returns it; RowOf does.
constexpr FormatRow kFormats[] = {
    {kMpeg4Video, "MPEG-4 Visual", true, kMpeg4Entries, ParseEsdsVideoEntry, Mpeg4MediaType,
     Mpeg4Handler},
    {kH264Video, "H.264", true, kH264Entries, ParseH264Entry, H264MediaType, H264Handler},
    {kH263Video, "H.263", true, kH263Entries, ParseEsdsVideoEntry, Mpeg4MediaType, nullptr},
    {kUncompressedVideo, "raw video", true, kUncompressedEntries, nullptr, UncompressedMediaType,
     nullptr},
    {kMpeg2Video, "MPEG-2 video", true, kMpeg2Entries, nullptr, Mpeg2MediaType, nullptr},
    {kAacAudio, "AAC", false, kAacEntries, ParseAacEntry, AacMediaType, AacHandler, kMp3Audio,
     false, 1},
    {kWaveAudio, "wave audio", false, kWaveEntries, ParseWaveEntry, WaveMediaType, WaveHandler,
     kNoFormat, true},
    {kMp3Audio, "MP3", false, {}, nullptr, Mp3MediaType, nullptr},
    {kHevcVideo, "HEVC", true, kHevcEntries, ParseHevcEntry, HevcMediaType, HevcHandler},
};

}  // namespace

const FormatRow* FindFormat(DWORD entryType, const EntryType** type) {
    for (const FormatRow& row : kFormats) {
        for (const EntryType& entry : row.entries) {
            // The first match in table order wins, so a code should stand in one row only. On no
            // match the caller's pointer is left as it was.
            if (Mp4::BoxType(entry.code) != entryType) continue;
            *type = &entry;
            return &row;
        }
    }
    return nullptr;
}

const FormatRow* RowOf(FormatKind kind) {
    for (const FormatRow& row : kFormats) {
        if (row.kind == kind) return &row;
    }
    return nullptr;
}

std::span<const FormatRow> KnownFormats() {
    return kFormats;
}

}  // namespace Demux
