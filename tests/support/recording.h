// A movie writer over an in-memory root, with the steps of a stop and lookups into the
// finished image's tracks.
#pragma once

#include <gtest/gtest.h>

#include "mp4writer/movie_writer.h"
#include "support/box_tree.h"
#include "support/memory_atom_writer.h"

struct Recording {
    MemoryAtomWriter root;
    Muxer::MovieWriter movie{&root};

    // What the filter does at stop: no more interleaving, every queued chunk, then moov.
    HRESULT Finish() {
        movie.SetStopping();
        movie.FlushAll();
        return movie.WriteMovie();
    }

    // A box of the n-th trak (0-based), by its path below trak.
    std::optional<BoxSpan> TrackBox(size_t n, std::initializer_list<const char*> path) const {
        std::optional<BoxSpan> moov = FindBox(root.bytes, {"moov"});
        if (!moov) return std::nullopt;
        std::vector<BoxSpan> traks = Children(root.bytes, *moov, "trak");
        if (n >= traks.size()) return std::nullopt;
        return FindIn(root.bytes, traks[n], path);
    }
    std::optional<BoxSpan> SampleTable(size_t n, const char* type) const {
        return TrackBox(n, {"mdia", "minf", "stbl", type});
    }
    // The entries of a full box whose payload is version/flags, entry count, then entries
    // of `width` 32-bit values (stco: 1, stsc: 3, stts: 2).
    std::vector<DWORD> Entries(size_t n, const char* type, size_t width = 1) const {
        std::optional<BoxSpan> box = SampleTable(n, type);
        if (!box) return {};
        const DWORD count = ReadU32(root.bytes, box->PayloadOffset() + 4);
        return U32Values(root.bytes, *box, 8, count * width);
    }
};
