#include "typehandlers/length_prefixed_units.h"

#include "mp4base/box_payload.h"
#include "typehandlers/start_code_scanner.h"

namespace Muxer {

HRESULT WriteLengthPrefixedUnits(Mp4::Atom* mdat, const BYTE* data, LONG count, LONG* stored,
                                 const std::function<void(const NALUnit&)>& seen) {
    if (count < 0) count = 0;
    LONG total = 0;
    const BYTE* const end = data + count;
    StartCode code = FindStartCode(data, count);
    while (code.pattern != nullptr) {
        const BYTE* unitStart = code.pattern + 3;
        code = FindStartCode(unitStart, static_cast<LONG>(end - unitStart));
        // Zeros in front of the next start code belong to it, not to this unit.
        const BYTE* unitEnd = code.pattern != nullptr ? code.zeroRun : end;
        const NALUnit unit(unitStart, static_cast<LONG>(unitEnd - unitStart));
        seen(unit);

        Mp4::BoxPayload prefix;
        prefix.U32(static_cast<DWORD>(unit.Length()));
        // Lengths advance even on failure, so the layout stays right; mdat keeps the failure.
        mdat->Write(prefix);
        mdat->Write(unit.Data(), unit.Length());
        total += unit.Length() + 4;
        if (code.pattern != nullptr)
            code = FindStartCode(unitEnd, static_cast<LONG>(end - unitEnd));
    }
    *stored = total;
    return mdat->Result();
}

}  // namespace Muxer
