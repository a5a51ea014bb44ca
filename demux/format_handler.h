// Turns one stored sample into the bytes of a media sample in the form that the output
// pin's media type promises downstream.
#pragma once

#include "demux/atom_reader.h"
#include "platform/imediasample.h"

namespace Demux {

class FormatHandler {
  public:
    virtual ~FormatHandler() = default;
    // Buffer size needed for a stored sample of largestSize bytes.
    virtual LONG BufferSizeFor(LONG largestSize) = 0;
    // Called before each run of deliveries (each start and seek).
    virtual void StartStream() = 0;
    // Reads size bytes at position of the image through reader into sample's buffer and
    // converts them; the bytes placed, or 0 when the sample is to be skipped.
    [[nodiscard]] virtual LONG FillSample(IMediaSample* sample, AtomReader& reader,
                                          LONGLONG position, LONG size) = 0;
};

}  // namespace Demux
