// IQualityControl and the Quality message, laid out as on 64-bit Windows.
#pragma once

#include "platform/unknown.h"

struct IBaseFilter;

enum QualityMessageType { Famine = 0, Flood = 1 };

struct Quality {
    QualityMessageType Type;
    // Rate of the data that arrives, in thousandths of what is needed (1000 = on time).
    LONG Proportion;
    // How late the sample was, 100 ns; negative when early.
    REFERENCE_TIME Late;
    REFERENCE_TIME TimeStamp;
};
static_assert(sizeof(Quality) == 24);

inline constexpr IID IID_IQualityControl = {
    0x56A868A5, 0x0AD4, 0x11CE, {0xB0, 0x3A, 0x00, 0x20, 0xAF, 0x0B, 0xA7, 0x70}};

struct IQualityControl : IUnknown {
    STDMETHOD(Notify)(IBaseFilter* pSelf, Quality q) PURE;
    STDMETHOD(SetSink)(IQualityControl* piqc) PURE;
};
