// One container file (or standard output) that the playback pins' samples are copied
// into, each with the time the demuxer stamped on it. Made by the media library
// (tools/media/media_library.h); the host serialises the calls.
#pragma once

#include <string>

#include "baseclasses/mtype.h"

class ContainerWriter {
  public:
    virtual ~ContainerWriter() = default;
    // A stream for samples of `type`; its index, or -1 with a reason when the container
    // cannot carry it.
    virtual int AddStream(const CMediaType& type, std::string* error) = 0;
    // Writes the header once every stream is added.
    [[nodiscard]] virtual bool Start(std::string* error) = 0;
    // One sample of stream `index`, times in 100 ns relative to the requested start
    // (negative for a key frame's preroll). False with a reason when the write failed.
    [[nodiscard]] virtual bool Write(int index, const BYTE* data, LONG size, REFERENCE_TIME start,
                                     REFERENCE_TIME stop, bool sync, std::string* error) = 0;
    // Writes what the container still holds and its index.
    [[nodiscard]] virtual bool Finish(std::string* error) = 0;
    // What the writer chose that the user did not ask for; empty when nothing.
    virtual std::string Notice() const = 0;
    // Whether a write failed because the reader of the output pipe went away.
    virtual bool ReaderGone() const = 0;
};
