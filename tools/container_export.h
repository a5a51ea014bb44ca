// `talvern play -o FILE.mkv` (or `-o -`): every playback pin's samples copied into one
// container through the media library, in time order across the pins.
#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "baseclasses/mtype.h"
#include "tools/media/container_writer.h"
#include "tools/stream_interleaver.h"

// The libavformat format for an output name and an optional --format: from the option,
// else from the name's extension (.mkv .mp4 .mov .ts .nut), Matroska for "-". Nullopt
// for a name that is not a container's (a folder of bare streams); *error is set and
// nullopt returned for an unknown --format.
std::optional<std::string> ContainerFormat(const std::string& output,
                                           const std::optional<std::string>& format,
                                           std::string* error);

class ContainerExport {
  public:
    ContainerExport(std::unique_ptr<ContainerWriter> writer, const std::string& format);

    // Whether the container hides a key frame's preroll (an edit list), so the export may
    // start between key frames. Other containers start at the key frame before the
    // requested start, with every stream from there, so that they begin together, and
    // leave out the sound's preroll there (the frame before that primes a decoder), which
    // they could only play. From the beginning, that frame is the encoder's priming and
    // stays.
    bool HidesPreroll() const { return hidesPreroll_; }
    // While probing, samples are not written; the earliest picture's time is kept.
    void BeginProbe();
    // Ends probing: the earliest picture time of the probe run (0 when none came), and
    // prepares the streams for the run that writes.
    REFERENCE_TIME EndProbe();

    // A stream for one pin; -1 with *error when the container cannot carry it.
    int AddStream(const CMediaType& type, std::string* error);
    [[nodiscard]] bool Start(std::string* error);
    // Called on the pin's streaming thread: waits for the stream's turn, writes the
    // sample. A failure is kept (Error) and ends the stream.
    HRESULT Write(int stream, const BYTE* data, LONG size, REFERENCE_TIME start,
                  REFERENCE_TIME stop, bool sync, bool preroll);
    void Ended(int stream);
    // Releases pins waiting for their turn, before the graph stops.
    void Abort() { interleaver_.Abort(); }
    [[nodiscard]] bool Finish(std::string* error);

    bool ReaderGone() const { return writer_->ReaderGone(); }
    std::string Notice() const { return writer_->Notice(); }
    // The first write failure; empty when none.
    std::string Error();
    long long Samples() const { return samples_; }

  private:
    std::unique_ptr<ContainerWriter> writer_;
    const bool hidesPreroll_;
    std::vector<bool> video_;  // per stream
    bool probing_ = false;
    bool dropSoundPreroll_ = false;
    REFERENCE_TIME earliest_ = 0;
    StreamInterleaver interleaver_;
    std::mutex lock_;  // the writer, the error and the count
    std::string error_;
    long long samples_ = 0;
};
