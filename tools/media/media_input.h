// A foreign media file (or standard input) read one packet at a time, with each audio or
// video stream described as a capture source would describe it. The reader behind it
// lives in the media library (tools/media/media_library.h).
#pragma once

#include <string>
#include <vector>

#include "baseclasses/mtype.h"

// How the packets of a PCM stream become WAVE PCM (little-endian, 8-bit unsigned).
struct PcmConversion {
    int swapBytes = 0;      // bytes per sample to reverse: the stream is big-endian
    bool flipSign = false;  // 8-bit samples arrive signed
    bool Needed() const { return swapBytes > 1 || flipSign; }
};

struct CaptureType {
    CMediaType type;
    std::string description;  // "H.264 (avcC)", "PCM 16-bit 2 ch 44100 Hz", ...
    // Room for the largest sample the stream can carry: one frame for raw video, a bound
    // from the picture size for compressed video, 0 where the source's default serves.
    LONG bufferBytes = 0;
    // The stream delivers ADTS frames (AAC without a decoder configuration).
    bool adts = false;
    PcmConversion pcm;
    // ISO 639-2 code of the stream's language as the file names it; empty when none.
    std::string language;
};

struct InputStream {
    int index = 0;         // the stream's index in the file
    std::string name;      // "in.mp4 #0 (h264)"
    char kind = 0;         // 'v' video, 'a' audio, 0 anything else
    bool usable = false;   // has a capture type, and was not left out
    bool leftOut = false;  // not selected for recording
    std::string why;       // when not usable
    CaptureType capture;
};

struct InputPacket {
    int stream = 0;
    std::vector<BYTE> data;
    REFERENCE_TIME start = 0;  // presentation time, 100 ns
    REFERENCE_TIME stop = 0;
    bool sync = false;
};

class MediaInput {
  public:
    virtual ~MediaInput() = default;
    virtual const std::vector<InputStream>& Streams() const = 0;
    // Leaves out the stream at `position` in Streams(), before the first Read: it is not
    // usable from then on, so no packet of it is read and no pin is made for it.
    virtual void LeaveOut(size_t position) = 0;
    // Next whole packet of a usable stream; false at the end of the input or on a read
    // error (then *error is set). An input that ends before all its packets were read
    // (a truncated file) is a read error too.
    virtual bool Read(InputPacket* packet, std::string* error) = 0;
    // Packets left out because an interrupt or a short read cut them: a recording keeps
    // only whole samples.
    virtual size_t CutPackets() const = 0;
    // Makes a Read blocked on a live input return as at the end of the input. Safe to
    // call from any thread (a signal handler's flag is polled by the reader).
    virtual void Interrupt() = 0;
};
