// The answers of a track's sample tables as a plain walk from their first entry at every
// lookup gives them: the reference that the indexed tables must match, and their peer in
// benchmarks. Quadratic on purpose.
#pragma once

#include <algorithm>
#include <vector>

#include "movie_image.h"
#include "mp4base/reference_time.h"

struct SampleTableWalk {
    const movie_image::Track& t;
    LONG timescale;
    LONGLONG startOffset;
    LONGLONG mediaStart = 0;

    LONGLONG Size(LONG i) const { return t.constantSize != 0 ? t.constantSize : t.sizes[i]; }

    LONGLONG Offset(LONG i) const {
        LONGLONG first = 0, perChunk = 1, base = 0;
        for (size_t k = 0; k < t.stsc.size(); ++k) {
            first = t.stsc[k][0] - 1;
            perChunk = t.stsc[k][1];
            if (k + 1 == t.stsc.size()) break;
            LONGLONG next = base + (LONGLONG{t.stsc[k + 1][0]} - 1 - first) * perChunk;
            if (next > i) break;
            base = next;
        }
        LONGLONG chunk = first + (i - base) / perChunk;
        LONGLONG within = (i - base) % perChunk;
        if (chunk >= static_cast<LONGLONG>(t.chunks.size())) return 0;
        LONGLONG offset = static_cast<LONGLONG>(t.chunks[chunk]);
        for (LONG s = static_cast<LONG>(i - within); s < i; ++s) offset += Size(s);
        return offset;
    }

    LONG PrecedingSync(LONG i) const {
        if (!t.stss || t.stss->empty()) return i;
        LONG answer = 0;
        for (DWORD e : *t.stss) {
            if (static_cast<LONG>(e) - 1 > i) break;
            answer = static_cast<LONG>(e) - 1;
        }
        return answer;
    }
    LONG NextSync(LONG i) const {
        if (!t.stss || t.stss->empty()) return i + 1;
        for (DWORD e : *t.stss) {
            if (static_cast<LONG>(e) - 1 > i) return static_cast<LONG>(e) - 1;
        }
        return 0;
    }

    // Ticks on the decoding timeline.
    LONGLONG CompositionOffset(LONGLONG i) const {
        if (!t.ctts) return 0;
        LONGLONG sum = 0;
        for (auto [n, v] : *t.ctts) {
            sum += n;
            if (i < sum) return static_cast<LONG>(v);
        }
        return 0;
    }
    // Presentation ticks from the media start and the delta of sample i; false past stts.
    bool Ticks(LONG i, LONGLONG* presentation, LONGLONG* delta) const {
        LONGLONG first = 0, ticks = 0;
        for (size_t k = 0; k < t.stts.size(); ++k) {
            LONGLONG d = static_cast<LONG>(t.stts[k].second);
            if (i >= 0 && i < first + t.stts[k].first) {
                *presentation = ticks + (i - first) * d + CompositionOffset(i) - mediaStart;
                *delta = d;
                return true;
            }
            first += t.stts[k].first;
            ticks += t.stts[k].first * d;
        }
        return false;
    }
    LONGLONG ToTime(LONGLONG ticks) const {
        return startOffset + Mp4::ToReferenceTime(ticks, timescale);
    }
    LONGLONG Duration(LONG i) const {
        LONGLONG p, d;
        return Ticks(i, &p, &d) ? ToTime(p + d) - ToTime(p) : 0;
    }
    LONGLONG Time(LONG i) const {
        LONGLONG p, d;
        return Ticks(i, &p, &d) ? ToTime(p) : 0;
    }
    LONGLONG PresentationTicks(LONG i) const {
        LONGLONG p, d;
        return Ticks(i, &p, &d) ? p : 0;
    }

    // Time lookups over all samples' times, given in one vector for speed.
    static LONGLONG End(const std::vector<LONGLONG>& times, const std::vector<LONGLONG>& durations,
                        LONGLONG startOffset) {
        if (times.empty()) return startOffset;
        LONGLONG end = times[0] + durations[0];
        for (size_t i = 0; i < times.size(); ++i) end = std::max(end, times[i] + durations[i]);
        return end;
    }
    // The latest start is the latest in ticks: at timescales above 10 MHz two ticks may
    // share one time.
    static LONG ForTime(const std::vector<LONGLONG>& times, const std::vector<LONGLONG>& ticks,
                        LONGLONG end, LONGLONG startOffset, LONGLONG time) {
        if (time < startOffset || time >= end) return 0;
        LONG best = -1;
        for (size_t i = 0; i < times.size(); ++i) {
            if (times[i] <= time && (best < 0 || ticks[i] > ticks[static_cast<size_t>(best)]))
                best = static_cast<LONG>(i);
        }
        return best < 0 ? 0 : best;
    }
    static LONG LastBy(const std::vector<LONGLONG>& times, LONGLONG end, LONGLONG startOffset,
                       LONGLONG time) {
        if (time >= end) return static_cast<LONG>(times.size()) - 1;
        if (time < startOffset) return -1;
        LONG last = -1;
        for (size_t i = 0; i < times.size(); ++i) {
            if (times[i] <= time) last = static_cast<LONG>(i);
        }
        return last;
    }
};
