// An stbl box described by a movie_image::Track, laid over an in-memory reader.
#pragma once

#include "demux/atom.h"
#include "support/memory_atom_reader.h"
#include "support/movie_image.h"

struct StblFixture {
    explicit StblFixture(const movie_image::Track& track)
        : reader([&] {
              BoxBuilder b;
              movie_image::WriteStbl(b, track);
              return b.Bytes();
          }()),
          root(reader.Root()) {}

    Demux::Atom* Stbl() { return root->Child(0); }

    MemoryAtomReader reader;
    Demux::AtomPtr root;
};
