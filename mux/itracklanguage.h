// ITrackLanguage: the language of the stream recorded through one of the muxer's input
// pins, stored in its track. Obtained from the input pin with QueryInterface.
#pragma once

#include "platform/unknown.h"

// {C625C398-2133-45F7-8D40-A521F75DA545}
inline constexpr IID IID_ITrackLanguage = {
    0xC625C398, 0x2133, 0x45F7, {0x8D, 0x40, 0xA5, 0x21, 0xF7, 0x5D, 0xA5, 0x45}};

// The code is ISO 639-2/T: three lower-case letters ("eng"), "und" when unknown, which is
// also the value of a pin that was never told and of each new connection. Setting it
// needs the filter stopped (VFW_E_NOT_STOPPED); anything but three letters a-z is
// E_INVALIDARG.
struct ITrackLanguage : IUnknown {
    STDMETHOD(SetLanguage)(LPCSTR code) PURE;
    // Writes the code and a terminating zero into code[0..3].
    STDMETHOD(GetLanguage)(LPSTR code) PURE;
};
