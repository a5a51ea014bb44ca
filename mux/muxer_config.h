// IMuxerConfig: how the host tunes the writing filter before a recording.
#pragma once

#include "platform/unknown.h"

// {62569EBE-C555-4418-9CE0-E5C44F665A12}
inline constexpr IID IID_IMuxerConfig = {
    0x62569EBE, 0xC555, 0x4418, {0x9C, 0xE0, 0xE5, 0xC4, 0x4F, 0x66, 0x5A, 0x12}};

// The setters succeed with the current value in any state; a new value only while stopped
// (VFW_E_NOT_STOPPED otherwise). Any nonzero value means on.
struct IMuxerConfig : IUnknown {
    STDMETHOD(GetUseWorkerThread)(BOOL* value) PURE;
    STDMETHOD(SetUseWorkerThread)(BOOL value) PURE;
    STDMETHOD(GetFixTimestamps)(BOOL* value) PURE;
    STDMETHOD(SetFixTimestamps)(BOOL value) PURE;
};
