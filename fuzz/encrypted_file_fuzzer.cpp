// Bytes of a stored file → magic check → decrypting reader with a fixed password → Movie,
// exercised as playback would. Seeds are recordings under that password.
#include <cstring>

#include "fuzz_password.h"
#include "movie_exercise.h"
#include "support/decrypted_atom_reader.h"
#include "support/memory_async_reader.h"

extern "C" size_t LLVMFuzzerMutate(uint8_t* data, size_t size, size_t maxSize);

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    MemoryAsyncReader* stored = MemoryAsyncReader::Create({data, data + size});
    DecryptedAtomReader reader(FuzzKey(), stored);
    stored->Release();
    if (reader.Open() != S_OK) return 0;
    Demux::Movie movie(reader.Root());
    ExerciseMovie(movie);
    return 0;
}

// Most mutations change the plain image and store it again: a changed ciphertext byte
// decrypts to a block of noise, which rarely gets past the first box. The rest mutate the
// stored bytes as they are, for damage the cipher sees.
extern "C" size_t LLVMFuzzerCustomMutator(uint8_t* data, size_t size, size_t maxSize,
                                          unsigned seed) {
    constexpr size_t kMagic = 4;
    constexpr size_t kBlock = 16;
    if (seed % 4 == 0 || size < kMagic + kBlock || maxSize < kMagic + kBlock ||
        (size - kMagic) % kBlock != 0 || std::memcmp(data, "QVLT", kMagic) != 0)
        return LLVMFuzzerMutate(data, size, maxSize);
    std::vector<BYTE> image(data + kMagic, data + size);
    DWORD length = static_cast<DWORD>(image.size());
    if (FAILED(FuzzKey().Decrypt(true, image.data(), &length)))
        return LLVMFuzzerMutate(data, size, maxSize);
    // Room for the padding block that storing adds.
    const size_t room = (maxSize - kMagic) / kBlock * kBlock - kBlock;
    image.resize(std::max<size_t>(room, length));
    length =
        static_cast<DWORD>(LLVMFuzzerMutate(image.data(), std::min<size_t>(length, room), room));
    image.resize(room + kBlock);
    if (FAILED(FuzzKey().Encrypt(true, image.data(), &length, static_cast<DWORD>(image.size()))))
        return LLVMFuzzerMutate(data, size, maxSize);
    std::memcpy(data + kMagic, image.data(), length);
    return kMagic + length;
}
