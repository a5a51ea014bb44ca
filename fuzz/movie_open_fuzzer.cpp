// Bytes of an MP4 image → in-memory reader → Movie; then every lookup and media type of every
// accepted track, and a fill of its first samples.
#include "movie_exercise.h"
#include "support/memory_atom_reader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    MemoryAtomReader reader(std::vector<BYTE>(data, data + size));
    Demux::Movie movie(reader.Root());
    ExerciseMovie(movie);
    return 0;
}
