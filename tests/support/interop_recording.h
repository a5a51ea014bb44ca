// Records streams read with ReadMediaPackets through a MovieWriter into an encrypted
// file, feeding them in time order as the multiplexer's worker thread does, and decrypts
// the result for the FFmpeg programs.
#pragma once

#ifdef TALVERN_HAVE_FFMPEG

#include <filesystem>
#include <vector>

#include "mp4writer/movie_writer.h"
#include "support/encrypted_file.h"
#include "support/ffmpeg_packets.h"
#include "support/test_samples.h"

// types[i] is the media type that stream i is connected with. Returns the first failure:
// a refused type (VFW_E_TYPE_NOT_ACCEPTED), a refused sample, or what WriteMovie says.
inline HRESULT RecordPackets(const std::vector<MediaStream>& streams,
                             const std::vector<const AM_MEDIA_TYPE*>& types,
                             const std::filesystem::path& encrypted, CEncryptHandler& keyed) {
    std::unique_ptr<EncryptedStreamRoot> root;
    HRESULT hr = EncryptedStreamRoot::Create(encrypted, keyed, &root);
    if (FAILED(hr)) return hr;
    Muxer::MovieWriter movie(root.get());
    std::vector<Muxer::TrackWriter*> tracks;
    for (const AM_MEDIA_TYPE* type : types) {
        tracks.push_back(movie.AddTrack(*type));
        if (tracks.back() == nullptr) return VFW_E_TYPE_NOT_ACCEPTED;
    }
    // The stream whose last time is smallest goes next; untimed packets keep their stream's time.
    std::vector<size_t> next(streams.size(), 0);
    std::vector<REFERENCE_TIME> last(streams.size(), 0);
    for (;;) {
        int pick = -1;
        for (size_t s = 0; s < streams.size(); ++s) {
            if (next[s] >= streams[s].packets.size()) continue;
            if (pick < 0 || last[s] < last[pick]) pick = static_cast<int>(s);
        }
        if (pick < 0) break;
        const MediaPacket& p = streams[pick].packets[next[pick]++];
        SamplePtr sample =
            p.timed ? MakeSample(p.data.data(), static_cast<LONG>(p.data.size()), p.start, p.stop,
                                 p.key)
                    : MakeSample(p.data.data(), static_cast<LONG>(p.data.size()), 0, 0, p.key);
        if (p.timed) last[pick] = p.start;
        hr = tracks[pick]->AddSample(sample.get());
        if (FAILED(hr)) return hr;
    }
    for (Muxer::TrackWriter* track : tracks) track->EndOfStream();
    movie.SetStopping();
    movie.FlushAll();
    hr = movie.WriteMovie();
    const HRESULT flushed = root->Flush();
    return FAILED(hr) ? hr : flushed;
}

#endif  // TALVERN_HAVE_FFMPEG
