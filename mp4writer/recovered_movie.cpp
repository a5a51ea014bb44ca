/*
 * Reads the checkpoints twice: first to find each track's last description, then to feed the
 * entries to fresh tracks of a MovieWriter, whose WriteMovie appends the moov. Tracks are added in
 * index order before any replay, because entries find their track by position.
 */
#include "mp4writer/recovered_movie.h"

#include <memory>

#include "mp4writer/described_type_handler.h"
#include "mp4writer/movie_writer.h"

namespace Muxer {

HRESULT WriteRecoveredMovie(Mp4::AtomWriter& root, const std::vector<Mp4::Checkpoint>& run) {
    if (run.empty()) return E_INVALIDARG;
    const DWORD trackCount = run.front().trackCount;
    // A track's latest description is the one its moov would have had.
    std::vector<const Mp4::TrackDescription*> descriptions(trackCount, nullptr);
    // Later checkpoints overwrite earlier descriptions. The pointers lead into `run`, so nothing
    // is copied here.
    for (const Mp4::Checkpoint& checkpoint : run) {
        for (const Mp4::CheckpointTrack& track : checkpoint.tracks) {
            if (track.index >= trackCount) return E_INVALIDARG;
            if (track.description) descriptions[track.index] = &*track.description;
        }
    }
    MovieWriter movie(&root);
    std::vector<TrackWriter*> tracks;
    for (const Mp4::TrackDescription* description : descriptions) {
        // Without a description there is no handler to index the track with.
        if (description == nullptr) return E_INVALIDARG;
        tracks.push_back(movie.AddTrack(std::make_shared<DescribedTypeHandler>(*description)));
        tracks.back()->SetLanguage(description->language);
    }
    for (const Mp4::Checkpoint& checkpoint : run) {
        for (const Mp4::CheckpointTrack& track : checkpoint.tracks) {
            for (const Mp4::IndexEntry& entry : track.entries) tracks[track.index]->Replay(entry);
        }
    }
    return movie.WriteMovie();
}

}  // namespace Muxer
