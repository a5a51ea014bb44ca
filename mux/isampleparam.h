// ISampleParam: an opaque pointer-sized value that travels with a sample copy. Its methods
// follow those of IMediaSample.
#pragma once

#include "platform/imediasample.h"

// {A70ED7A5-4922-4201-8690-BDD928E407BF}
inline constexpr IID IID_ISampleParam = {
    0xA70ED7A5, 0x4922, 0x4201, {0x86, 0x90, 0xBD, 0xD9, 0x28, 0xE4, 0x07, 0xBF}};

struct ISampleParam : IMediaSample {
    STDMETHOD_(LONG_PTR, GetParam)() PURE;
    STDMETHOD(SetParam)(LONG_PTR param) PURE;
};
