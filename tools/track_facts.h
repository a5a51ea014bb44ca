// What `talvern info` tells people about a track: the codec in words (with profile and
// level where the stream says them), picture or sound, rate, language.
#pragma once

#include <string>

#include "demux/track.h"

struct TrackFacts {
    std::string codec;     // "H.264", "AAC", "PCM 16-bit", ...
    std::string profile;   // "High", "LC"; empty when unknown
    std::string level;     // "3.1"; empty when unknown
    double frameRate = 0;  // video: samples per second of the track
    LONGLONG bitRate = 0;  // bits per second of the track's samples
    LONG channels = 0;
    LONG sampleRate = 0;
    std::string language;  // ISO 639-2/T code from mdhd, "und" when none is set
};

TrackFacts DescribeTrack(Demux::Track& track);
// The track's facts in one line: "H.264 High, level 3.1, 320x240, 25 fps, 2.30 Mb/s, und".
std::string FactsLine(Demux::Track& track, const TrackFacts& facts);
// "2.30 Mb/s", "128 kb/s".
std::string BitRateText(LONGLONG bitsPerSecond);
