// What ffprobe and ffmpeg say about one stream of a file, as interop tests compare it.
#pragma once

#include <cstdlib>
#include <string>
#include <vector>

#include "support/external_tools.h"

struct ProbedStream {
    bool read = false;  // ffprobe succeeded
    std::string codec;
    long packets = 0;
    double duration = 0;  // seconds
};

// `selector` as ffprobe takes it: "v:0", "a:0", or a stream index.
inline ProbedStream Probe(const std::string& path, const std::string& selector) {
    ProbedStream probed;
    std::string out;
    probed.read =
        RunCapture("ffprobe -v error -select_streams " + selector +
                       " -count_packets -show_entries stream=codec_name,nb_read_packets,duration"
                       " -of default=nw=1 " +
                       Quoted(path),
                   &out);
    probed.codec = ProbeValue(out, "codec_name");
    probed.packets = std::atol(ProbeValue(out, "nb_read_packets").c_str());
    probed.duration = std::atof(ProbeValue(out, "duration").c_str());
    return probed;
}

// Whether each packet of the stream is a key frame, in file order.
inline std::vector<bool> KeyFlags(const std::string& path, const std::string& selector) {
    std::string out;
    RunCapture("ffprobe -v error -select_streams " + selector +
                   " -show_entries packet=flags -of csv=p=0 " + Quoted(path),
               &out);
    std::vector<bool> keys;
    for (const std::string& line : Lines(out)) {
        if (!line.empty()) keys.push_back(line[0] == 'K');
    }
    return keys;
}

// The MD5 of every decoded frame of the stream, in presentation order (ffmpeg framemd5),
// without the time stamps, which differ between containers. `inputOptions` go before -i
// (a forced decoder, demuxer options).
inline std::vector<std::string> FrameHashes(const std::string& path, const std::string& selector,
                                            const std::string& inputOptions = "") {
    std::string out;
    RunCapture("ffmpeg -v error " + inputOptions + " -i " + Quoted(path) + " -map 0:" + selector +
                   " -f framemd5 -",
               &out);
    std::vector<std::string> hashes;
    for (const std::string& line : Lines(out)) {
        if (line.empty() || line[0] == '#') continue;
        hashes.push_back(line.substr(line.rfind(',') + 1));
    }
    return hashes;
}

// The MD5 of the whole decoded stream (ffmpeg md5 muxer, the decoder's own sample format).
inline std::string DecodedHash(const std::string& path, const std::string& selector,
                               const std::string& inputOptions = "") {
    std::string out;
    RunCapture("ffmpeg -v error " + inputOptions + " -i " + Quoted(path) + " -map 0:" + selector +
                   " -f md5 -",
               &out);
    return out;
}
