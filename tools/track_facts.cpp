/*
 * Collects what can be told about a track and formats it as one line. DescribeTrack takes codec,
 * profile and level from the track's format, channels and sample rate from its wave header, the
 * rates from its sample sizes and duration, and the language from its mdhd box. FactsLine then
 * prints those facts, reading only the picture size from the track again. Values without a known
 * name are shown by number, so that an unusual track still gets a description.
 */
#include "tools/track_facts.h"

#include <cstdio>

#include "demux/held_box.h"
#include "mp4base/box_type.h"

namespace {

std::string H264Profile(BYTE idc) {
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
            return "profile " + std::to_string(idc);
    }
}

std::string HevcProfile(BYTE idc) {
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
            return "profile " + std::to_string(idc);
    }
}

std::string AacProfile(int objectType) {
    switch (objectType) {
        case 1:
            return "Main";
        case 2:
            return "LC";
        case 3:
            return "SSR";
        case 4:
            return "LTP";
        case 5:
            return "HE-AAC";
        case 29:
            return "HE-AACv2";
        default:
            return "object type " + std::to_string(objectType);
    }
}

std::string WaveCodec(const WAVEFORMATEX& wave) {
    switch (wave.wFormatTag) {
        case 1:
            return "PCM " + std::to_string(wave.wBitsPerSample) + "-bit";
        case 3:
            return "PCM " + std::to_string(wave.wBitsPerSample) + "-bit float";
        case 6:
            return "A-law";
        case 7:
            return "µ-law";
        default:
            return "wave format " + std::to_string(wave.wFormatTag);
    }
}

// ISO/IEC 14496-12 8.4.2: three 5-bit letters, each less 0x60, after the times.
std::string Language(Demux::Track& track) {
    // A missing trak or mdia passes null on to HeldBox, and Valid is asked before anything is
    // read.
    Demux::Atom* mdia =
        track.Trak() == nullptr ? nullptr : track.Trak()->FindChild(Mp4::BoxType("mdia"));
    Demux::HeldBox mdhd(mdia == nullptr ? nullptr : mdia->FindChild(Mp4::BoxType("mdhd")));
    if (!mdhd.Valid() || !mdhd.Has(0, 1)) return "und";
    // Version 1 stores both dates and the duration in 8 bytes instead of 4, so the language lies
    // 12 bytes further on: 4 + 8 + 8 + 4 + 8 = 32 against 4 + 4 + 4 + 4 + 4 = 20.
    const LONGLONG at = mdhd.U8(0) == 1 ? 32 : 20;
    if (!mdhd.Has(at, 2)) return "und";
    const unsigned packed = (mdhd.U8(at) << 8) | mdhd.U8(at + 1);
    std::string code;
    // Takes the letters from the highest bits down: 0x15C7 holds 5, 14 and 7, which give "eng".
    for (int shift = 10; shift >= 0; shift -= 5) {
        const unsigned letter = ((packed >> shift) & 0x1F) + 0x60;
        // Five bits can also hold 0 and 27 to 31, which are no letters; a field of zeros therefore
        // gives "und".
        if (letter < 'a' || letter > 'z') return "und";
        code += static_cast<char>(letter);
    }
    return code;
}

}  // namespace

TrackFacts DescribeTrack(Demux::Track& track) {
    TrackFacts facts;
    Demux::TrackFormat& format = track.Format();
    const std::vector<BYTE>& config = format.Config();
    facts.codec = format.Codec();
    switch (format.Kind()) {
        case Demux::kH264Video: {
            // The reader checked the record; its level is 10 times the level number.
            const Demux::AvcConfig& avc = format.Description().avc;
            facts.profile = H264Profile(avc.Profile());
            char level[16];
            // Level 31 gives 31 / 10 = 3 and 31 % 10 = 1, so "3.1".
            std::snprintf(level, sizeof level, "%d.%d", avc.Level() / 10, avc.Level() % 10);
            facts.level = level;
            break;
        }
        case Demux::kHevcVideo: {
            // general_level_idc is 30 times the level number (93 is 3.1).
            const Demux::HevcConfig& hevc = format.Description().hevc;
            facts.profile = HevcProfile(hevc.ProfileIdc());
            char level[32];
            // A tenth of a level is 3 units, hence the second division: 153 gives 153 / 30 = 5 and
            // 153 % 30 / 3 = 1, so "5.1".
            std::snprintf(level, sizeof level, "%d.%d%s", hevc.LevelIdc() / 30,
                          hevc.LevelIdc() % 30 / 3, hevc.HighTier() ? " High tier" : "");
            facts.level = level;
            break;
        }
        // A first byte of 0x12 gives 0x12 >> 3 = 2, which is LC. An empty configuration sets no
        // profile, and FactsLine then prints none.
        case Demux::kAacAudio:
            // AudioSpecificConfig: the object type in the first five bits.
            if (!config.empty()) facts.profile = AacProfile(config[0] >> 3);
            break;
        default:
            break;
    }
    CMediaType type;
    if (!format.IsVideo() && format.GetMediaType(&type, 0) &&
        type.FormatLength() >= sizeof(WAVEFORMATEX)) {
        // Valid only because the length was compared with the structure's size first.
        const auto* wave = reinterpret_cast<const WAVEFORMATEX*>(type.Format());
        facts.channels = wave->nChannels;
        facts.sampleRate = static_cast<LONG>(wave->nSamplesPerSec);
        // Only wave audio is named by its tag; other audio keeps the name its format gave.
        if (format.Kind() == Demux::kWaveAudio) facts.codec = WaveCodec(*wave);
    }
    if (facts.codec.empty()) facts.codec = "unknown";
    Demux::SampleLocator& locator = track.Locator();
    // The cast makes this a floating-point division, so parts of a second survive: 90000 ticks at
    // 30000 per second are 3 s.
    const double seconds = static_cast<double>(track.Times().TotalTicks()) / track.MediaTimescale();
    // Without a positive duration there is nothing to divide by, and the rates keep their initial
    // values.
    if (seconds > 0) {
        LONGLONG bytes = 0;
        for (LONG i = 0; i < locator.SampleCount(); ++i) bytes += locator.SampleSize(i);
        // An average over the whole track: 1500000 bytes in 3 s are 4000000 bits per second.
        facts.bitRate = static_cast<LONGLONG>(static_cast<double>(bytes) * 8 / seconds);
        // Also an average: 90 samples in 3 s give 30 frames per second, however unevenly they are
        // spaced.
        if (format.IsVideo()) facts.frameRate = locator.SampleCount() / seconds;
    }
    facts.language = Language(track);
    return facts;
}

std::string BitRateText(LONGLONG bitsPerSecond) {
    char text[32];
    // Below a million the integer division cuts the rest, so 999999 reads "999 kb/s", while
    // 1500000 reads "1.50 Mb/s".
    if (bitsPerSecond >= 1000000) {
        std::snprintf(text, sizeof text, "%.2f Mb/s", static_cast<double>(bitsPerSecond) / 1e6);
    } else {
        std::snprintf(text, sizeof text, "%lld kb/s", static_cast<long long>(bitsPerSecond / 1000));
    }
    return text;
}

std::string FactsLine(Demux::Track& track, const TrackFacts& facts) {
    std::string line = facts.codec;
    if (!facts.profile.empty()) line += " " + facts.profile;
    if (!facts.level.empty()) line += ", level " + facts.level;
    char part[64];
    if (track.Format().IsVideo()) {
        // Three significant digits: 59.94 prints as 59.9 and 29.97 as 30.
        std::snprintf(part, sizeof part, ", %dx%d, %.3g fps",
                      static_cast<int>(track.Format().Width()),
                      static_cast<int>(track.Format().Height()), facts.frameRate);
        line += part;
    } else {
        line += ", " + std::to_string(facts.sampleRate) + " Hz, " +
                (facts.channels == 1   ? std::string("mono")
                 : facts.channels == 2 ? std::string("stereo")
                                       : std::to_string(facts.channels) + " channels");
    }
    return line + ", " + BitRateText(facts.bitRate) + ", language " + facts.language;
}
