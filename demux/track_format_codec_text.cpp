// The codec, profile and level of a track as `talvern info` names them.
#include <cstdio>

#include "demux/track_format.h"

namespace Demux {

namespace {

// Looks only at the profile number, so constraint flags don't alter the name. Null means the
// number isn't listed, and ProfileText then prints it.
const char* AvcProfileName(BYTE idc) {
    switch (idc) {
        case 66:
            return "Baseline";
        case 77:
            return "Main";
        case 88:
            return "Extended";
        case 100:
            return "High";
        case 110:
            return "High 10";
        case 122:
            return "High 4:2:2";
        case 244:
            return "High 4:4:4 Predictive";
        default:
            return nullptr;
    }
}

const char* HevcProfileName(BYTE idc) {
    switch (idc) {
        case 1:
            return "Main";
        case 2:
            return "Main 10";
        case 3:
            return "Main Still Picture";
        case 4:
            return "Range Extensions";
        case 5:
            return "High Throughput";
        case 9:
            return "Screen Content Coding";
        default:
            return nullptr;
    }
}

// Falls back to the number itself: an AVC value of 44 has no name above and gives "profile 44".
std::string ProfileText(const char* name, BYTE idc) {
    return name != nullptr ? name : "profile " + std::to_string(idc);
}

}  // namespace

// Gives an empty string for kinds other than H.264 and HEVC, and for H.264 without a
// configuration, where there is no profile or level to report.
std::string TrackFormat::CodecText() const {
    char level[16];
    if (kind_ == kH264Video && !config_.empty()) {
        // The AVC level number is ten times the level: 41 prints as 4.1.
        std::snprintf(level, sizeof level, "%d.%d", avc_.Level() / 10, avc_.Level() % 10);
        return "H.264 " + ProfileText(AvcProfileName(avc_.Profile()), avc_.Profile()) + ", level " +
               level;
    }
    if (kind_ == kHevcVideo) {
        // general_level_idc is 30 times the level: 93 is level 3.1.
        const int idc = hevc_.LevelIdc();
        // The remainder is taken before the division by 3: 186 gives 186 / 30 = 6 and 6 / 3 = 2,
        // so level 6.2.
        std::snprintf(level, sizeof level, "%d.%d", idc / 30, idc % 30 / 3);
        return "HEVC " + ProfileText(HevcProfileName(hevc_.ProfileIdc()), hevc_.ProfileIdc()) +
               ", " + (hevc_.HighTier() ? "High" : "Main") + " tier, level " + level + ", " +
               std::to_string(hevc_.BitDepthLuma()) + "-bit";
    }
    return {};
}

}  // namespace Demux
