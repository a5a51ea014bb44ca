// What ffmpeg and ffprobe see in a media file, in the forms the conformance rows compare:
// the streams with their languages, decoded pictures and sound with their presentation
// times, and the MD5 of decoded sound. Times are 100-ns units. Test-only.
#pragma once

#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "support/external_tools.h"
#include "support/temp_dir.h"

struct ProbedStream {
    std::string type;  // "video" or "audio"
    std::string codec;
    std::string language;  // "und" when the stream has none
    long long rate = 0;    // audio: samples per second
};

struct DecodedFrame {
    long long time = 0;    // presentation time
    long long length = 0;  // audio: samples in the frame
    std::string hash;
};

// Runs `command` in `dir`; false when it fails. Its standard error goes to *err.
inline bool RunIn(const std::string& dir, const std::string& command, std::string* out,
                  std::string* err) {
    const std::string errFile = dir + "/stderr.txt";
    std::string ignored;
    const bool ok = RunCapture("cd " + Quoted(dir) + " && " + command + " 2>" + Quoted(errFile),
                               out != nullptr ? out : &ignored);
    const std::vector<BYTE> bytes = ReadWholeFile(errFile);
    if (err != nullptr) err->assign(bytes.begin(), bytes.end());
    return ok;
}

// The packets ffprobe's parser finds in the first video stream of `file`, -1 on failure.
inline long long VideoPackets(const std::string& dir, const std::string& file) {
    std::string out;
    if (!RunIn(dir,
               "ffprobe -v error -select_streams v:0 -count_packets -show_entries "
               "stream=nb_read_packets -of csv=p=0 " +
                   Quoted(file),
               &out, nullptr))
        return -1;
    return std::atoll(out.c_str());
}

inline std::vector<ProbedStream> ProbeStreams(const std::string& dir, const std::string& input) {
    std::string out;
    RunIn(dir,
          "ffprobe -v error -show_entries stream=codec_type,codec_name,sample_rate:stream_tags="
          "language -of default " +
              input,
          &out, nullptr);
    std::vector<ProbedStream> streams;
    bool inProgram = false;  // MPEG-TS lists its streams again under each program
    for (const std::string& line : Lines(out)) {
        if (line == "[PROGRAM]") inProgram = true;
        if (line == "[/PROGRAM]") inProgram = false;
        if (inProgram) continue;
        if (line == "[STREAM]") streams.emplace_back();
        if (streams.empty()) continue;
        ProbedStream& s = streams.back();
        const size_t eq = line.find('=');
        if (eq == std::string::npos) continue;
        const std::string key = line.substr(0, eq);
        const std::string value = line.substr(eq + 1);
        if (key == "codec_type") s.type = value;
        if (key == "codec_name") s.codec = value;
        if (key == "sample_rate" && value != "N/A") s.rate = std::atoll(value.c_str());
        if (key == "TAG:language") s.language = value;
    }
    std::vector<ProbedStream> media;
    for (ProbedStream& s : streams) {
        if (s.type != "video" && s.type != "audio") continue;
        if (s.language.empty()) s.language = "und";
        media.push_back(s);
    }
    return media;
}

// `value` in units of `num`/`den` seconds, as 100-ns units rounded to nearest.
inline long long ToReferenceTime(long long value, long long num, long long den) {
    const long long scaled = value * num * 10000000;
    return scaled >= 0 ? (scaled + den / 2) / den : -((-scaled + den / 2) / den);
}

// The decoded frames of stream `selector` ("v:0", "a:1") in presentation order; sound is
// decoded to `sampleCodec`. `inputOptions` go before `-i`; `filter` (may be empty) is
// applied to the decoded stream.
inline std::vector<DecodedFrame> DecodeFrames(const std::string& dir,
                                              const std::string& inputOptions,
                                              const std::string& input, const std::string& selector,
                                              const std::string& sampleCodec,
                                              const std::string& filter) {
    const bool audio = selector[0] == 'a';
    std::string command = "ffmpeg -hide_banner -v error " + inputOptions + " -i " + input +
                          " -map 0:" + selector + " -fps_mode passthrough";
    if (!filter.empty()) command += " -af " + filter;
    command += audio ? " -c:a " + sampleCodec : std::string(" -pix_fmt yuv444p");
    command += " -f framemd5 -";
    std::string out;
    std::vector<DecodedFrame> frames;
    if (!RunIn(dir, command, &out, nullptr)) return frames;
    long long num = 1;
    long long den = 1;
    for (const std::string& line : Lines(out)) {
        if (line.rfind("#tb ", 0) == 0) {
            const size_t colon = line.find(':');
            const size_t slash = line.find('/');
            num = std::atoll(line.substr(colon + 1, slash - colon - 1).c_str());
            den = std::atoll(line.substr(slash + 1).c_str());
            continue;
        }
        if (line.empty() || line[0] == '#') continue;
        // stream, dts, pts, duration, size, hash
        std::vector<std::string> fields;
        size_t from = 0;
        for (size_t comma; (comma = line.find(',', from)) != std::string::npos; from = comma + 1)
            fields.push_back(line.substr(from, comma - from));
        fields.push_back(line.substr(from));
        if (fields.size() < 6) continue;
        DecodedFrame f;
        f.time = ToReferenceTime(std::atoll(fields[2].c_str()), num, den);
        f.length = std::atoll(fields[3].c_str());
        f.hash = fields[5].substr(fields[5].find_first_not_of(' '));
        frames.push_back(f);
    }
    if (!audio) {
        // framemd5 states times in its own time base (1/frame rate for video), which hides
        // the input's own stamps; ffprobe gives them to the microsecond.
        std::string times;
        RunIn(dir,
              "ffprobe -v error " + inputOptions + " -select_streams " + selector +
                  " -show_entries frame=pts_time -of csv=p=0 " + input,
              &times, nullptr);
        std::vector<std::string> lines;
        for (const std::string& line : Lines(times))
            if (!line.empty()) lines.push_back(line);
        if (lines.size() != frames.size()) return {};
        for (size_t i = 0; i < frames.size(); ++i)
            frames[i].time = std::llround(std::atof(lines[i].c_str()) * 10000000);
    }
    return frames;
}

// The MD5 of all decoded sound of `selector` in `sampleCodec`.
inline std::string SoundHash(const std::string& dir, const std::string& inputOptions,
                             const std::string& input, const std::string& selector,
                             const std::string& sampleCodec, const std::string& filter) {
    std::string command =
        "ffmpeg -hide_banner -v error " + inputOptions + " -i " + input + " -map 0:" + selector;
    if (!filter.empty()) command += " -af " + filter;
    command += " -c:a " + sampleCodec + " -f md5 -";
    std::string out;
    if (!RunIn(dir, command, &out, nullptr)) return {};
    return out;
}
