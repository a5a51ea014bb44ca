// A WAVEFORMATEX for test media types, with the block alignment and byte rate that a
// PCM-style format of these fields has.
#pragma once

#include "platform/mediatypes.h"

inline WAVEFORMATEX Wave(WORD tag, WORD channels, DWORD rate, WORD bits, WORD cbSize = 0) {
    WAVEFORMATEX w{};
    w.wFormatTag = tag;
    w.nChannels = channels;
    w.nSamplesPerSec = rate;
    w.wBitsPerSample = bits;
    w.nBlockAlign = static_cast<WORD>(channels * bits / 8);
    w.nAvgBytesPerSec = rate * w.nBlockAlign;
    w.cbSize = cbSize;
    return w;
}
