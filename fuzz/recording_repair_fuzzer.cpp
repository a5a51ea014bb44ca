// Bytes of an unfinished recording's image → scan of its checkpoints → rebuilt moov over the
// kept boxes → Movie, exercised as playback of the repaired file would.
#include <cstring>

#include "demux/unfinished_recording.h"
#include "movie_exercise.h"
#include "mp4base/checkpoint_record.h"
#include "mp4writer/recovered_movie.h"
#include "support/memory_atom_reader.h"
#include "support/memory_atom_writer.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    MemoryAtomReader damaged(std::vector<BYTE>(data, data + size));
    const Demux::RecordingScan scan = Demux::ScanRecording(damaged);
    if (scan.state != Demux::RecordingScan::State::kUnfinished) return 0;
    MemoryAtomWriter repaired;
    (void)repaired.Append(data, static_cast<LONG>(scan.keptBytes));
    if (FAILED(Muxer::WriteRecoveredMovie(repaired, scan.checkpoints))) return 0;
    MemoryAtomReader reader(repaired.bytes);
    Demux::Movie movie(reader.Root());
    ExerciseMovie(movie);
    return 0;
}

extern "C" size_t LLVMFuzzerMutate(uint8_t* data, size_t size, size_t maxSize);

// A mutated record almost never keeps its check value: most mutations seal every record
// again, so that the fields behind the check are what gets explored.
extern "C" size_t LLVMFuzzerCustomMutator(uint8_t* data, size_t size, size_t maxSize,
                                          unsigned seed) {
    size = LLVMFuzzerMutate(data, size, maxSize);
    if (seed % 4 == 0) return size;
    for (size_t at = 0; at + 8 <= size;) {
        const size_t box = (size_t{data[at]} << 24) | (size_t{data[at + 1]} << 16) |
                           (size_t{data[at + 2]} << 8) | data[at + 3];
        if (box < 8 || box > size - at) break;
        if (box >= 8 + 9 && std::memcmp(data + at + 4, "free", 4) == 0 &&
            std::memcmp(data + at + 8, "tlvc", 4) == 0) {
            const size_t body = box - 8 - 4;
            const DWORD check = Mp4::CheckpointCheckValue(data + at + 8, body);
            for (int i = 0; i < 4; ++i)
                data[at + 8 + body + i] = static_cast<BYTE>(check >> (24 - 8 * i));
        }
        at += box;
    }
    return size;
}
