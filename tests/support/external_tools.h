// Running the FFmpeg programs that referee interop tests: whether one is installed, and a
// command's standard output. Test-only; arguments are built by the tests themselves.
#pragma once

#include <cstdio>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

// The command's standard output; false when it exits with a failure.
inline bool RunCapture(const std::string& command, std::string* output) {
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
    if (!pipe) return false;
    output->clear();
    char buffer[4096];
    for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe.get())) > 0;)
        output->append(buffer, n);
    return pclose(pipe.release()) == 0;
}

inline bool HaveProgram(const std::string& name) {
    std::string ignored;
    return RunCapture("command -v " + name + " >/dev/null 2>&1", &ignored);
}

// A path as one shell word.
inline std::string Quoted(const std::string& path) {
    std::string quoted = "'";
    for (char c : path) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

// The lines of a text.
inline std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// The value of `key=value` among ffprobe's default-format lines; empty when absent.
inline std::string ProbeValue(const std::string& text, const std::string& key) {
    for (const std::string& line : Lines(text)) {
        if (line.rfind(key + "=", 0) == 0) return line.substr(key.size() + 1);
    }
    return {};
}
