// The answers of a track's sample tables as a plain walk from their first entry at every
// lookup gives them: the reference that the indexed tables must match, and their peer in
// benchmarks. Quadratic on purpose.
#pragma once

#include <algorithm>

#include "demux/reference_time.h"
#include "movie_image.h"

struct SampleTableWalk {
    const movie_image::Track& t;
    LONG timescale;
    LONGLONG startOffset;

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

    LONGLONG Delta(size_t k) const {
        return Demux::ToReferenceTime(static_cast<LONG>(t.stts[k].second), timescale);
    }
    LONGLONG CompositionOffset(LONGLONG i) const {
        if (!t.ctts) return 0;
        LONGLONG sum = 0;
        for (auto [n, v] : *t.ctts) {
            sum += n;
            if (i < sum) return Demux::ToReferenceTime(static_cast<LONG>(v), timescale);
        }
        return 0;
    }
    LONGLONG Duration(LONG i) const {
        LONGLONG first = 0;
        for (size_t k = 0; k < t.stts.size(); ++k) {
            if (i < first + t.stts[k].first) return Delta(k);
            first += t.stts[k].first;
        }
        return 0;
    }
    LONGLONG Time(LONG i) const {
        LONGLONG first = 0, time = startOffset;
        for (size_t k = 0; k < t.stts.size(); ++k) {
            if (i < first + t.stts[k].first)
                return time + (i - first) * Delta(k) + CompositionOffset(i);
            first += t.stts[k].first;
            time += t.stts[k].first * Delta(k);
        }
        return 0;
    }
    LONG ForTime(LONGLONG time, LONG samples) const {
        if (time < startOffset) return 0;
        LONGLONG first = 0, start = startOffset;
        for (size_t k = 0; k < t.stts.size(); ++k) {
            LONGLONG d = std::max<LONGLONG>(Delta(k), 1);
            LONGLONG n = t.stts[k].first;
            LONGLONG end = start + n * d;
            if (time < end + CompositionOffset(first + n)) {
                LONGLONG s = first + (time - start) / d;
                return s >= 0 && s < samples ? static_cast<LONG>(s) : 0;
            }
            first += n;
            start = end;
        }
        return 0;
    }
};
