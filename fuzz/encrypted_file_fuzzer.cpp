// Bytes of a stored file → magic check → decrypting reader with a fixed password → Movie,
// exercised as playback would. Seeds are recordings under that password.
#include "fuzz_password.h"
#include "movie_exercise.h"
#include "support/decrypted_atom_reader.h"
#include "support/memory_async_reader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    MemoryAsyncReader* stored = MemoryAsyncReader::Create({data, data + size});
    DecryptedAtomReader reader(FuzzKey(), stored);
    stored->Release();
    if (reader.Open() != S_OK) return 0;
    Demux::Movie movie(reader.Root());
    ExerciseMovie(movie);
    return 0;
}
