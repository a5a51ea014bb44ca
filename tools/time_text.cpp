/*
 * Converts between text and counts of 100 ns, where one second is 1e7 and one millisecond 10000.
 * ParseTime leaves its output untouched when it fails.
 */
#include "tools/time_text.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

constexpr LONGLONG kExactInJson = 1LL << 53;

// Digits only, at least one.
bool Digits(const std::string& text) {
    if (text.empty()) return false;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
    }
    return true;
}

}  // namespace

bool ParseTime(const std::string& text, LONGLONG* value100ns) {
    std::vector<std::string> fields;
    size_t from = 0;
    for (;;) {
        const size_t colon = text.find(':', from);
        fields.push_back(
            text.substr(from, colon == std::string::npos ? std::string::npos : colon - from));
        if (colon == std::string::npos) break;
        from = colon + 1;
    }
    if (fields.size() > 3) return false;
    // The seconds may have a fraction; the fields before them are whole numbers.
    std::string seconds = fields.back();
    const size_t dot = seconds.find('.');
    const std::string whole = seconds.substr(0, dot);
    const std::string fraction = dot == std::string::npos ? "" : seconds.substr(dot + 1);
    // Checked before strtod, which would also take "1e5", "inf" or a sign. Both sides of a dot
    // need a digit, so "5." and ".5" fail.
    if (!Digits(whole) || (dot != std::string::npos && !Digits(fraction))) return false;
    double total = std::strtod(seconds.c_str(), nullptr);
    // "90" alone is fine, but "1:90" is not.
    if (fields.size() > 1 && total >= 60) return false;
    // Works from the right: "1:02:03.5" gives 3.5 + 2 * 60 + 1 * 3600 = 3723.5 s.
    double scale = 60;
    for (size_t i = fields.size() - 1; i-- > 0;) {
        if (!Digits(fields[i])) return false;
        const double part = std::strtod(fields[i].c_str(), nullptr);
        if (i > 0 && part >= 60) return false;  // minutes below an hour field
        total += part * scale;
        scale *= 60;
    }
    // Also stops an infinite total from a very long number, and keeps the product below at 1e16 or
    // less, well inside 64 bits.
    if (!(total <= 1e9)) return false;
    *value100ns = static_cast<LONGLONG>(std::llround(total * 1e7));
    return true;
}

std::string TimeText(LONGLONG value100ns) {
    const bool negative = value100ns < 0;
    // Parts of a millisecond are cut, not rounded: 19999 gives 1 ms.
    const long long ms = (negative ? -value100ns : value100ns) / 10000;
    char text[40];
    std::snprintf(text, sizeof text, "%s%02lld:%02lld:%02lld.%03lld", negative ? "-" : "",
                  ms / 3600000, ms / 60000 % 60, ms / 1000 % 60, ms % 1000);
    return text;
}

std::string JsonTime(LONGLONG value100ns) {
    if (value100ns > kExactInJson || value100ns < -kExactInJson) return "null";
    return std::to_string(value100ns);
}
