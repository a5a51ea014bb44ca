// A small recording of H.264 video (Annex B from the source) and AAC audio, made by the
// writer core through the encrypting writer into memory: the stored file and its plain
// image, for sweeps over damaged files and for fuzz seeds.
#pragma once

#include <string_view>
#include <vector>

#include "platform/wintypes.h"

struct StoredRecording {
    std::vector<BYTE> stored;  // magic, then the ciphertext
    std::vector<BYTE> image;   // the MP4 image it holds
    // Image offsets of every box header, parents before children, in file order.
    std::vector<LONGLONG> boxStarts;
    // Image range of the media data's payload (all of it in front of moov).
    LONGLONG mediaDataFrom = 0;
    LONGLONG mediaDataTo = 0;
    LONG videoFrames = 0;
    LONG audioFrames = 0;
};

// Access unit `index` of the recorded video: SPS and PPS in front of every tenth (a key
// frame), then one slice of varying size, all behind start codes.
std::vector<BYTE> AnnexBFrame(LONG index);

// `videoFrames` frames at 25 fps (a key frame every tenth) and the AAC frames of the same
// span at 44.1 kHz. The test fails if the writer reports an error.
StoredRecording RecordStored(std::u16string_view password, LONG videoFrames = 30);
