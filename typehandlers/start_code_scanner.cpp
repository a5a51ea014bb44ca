/*
 * Walks forward byte by byte, remembering where the current run of zeros began: in 00 00 00 01 65,
 * zeroRun is the first byte and pattern the second.
 */
#include "typehandlers/start_code_scanner.h"

namespace Muxer {

StartCode FindStartCode(const BYTE* data, LONG remaining) {
    const BYTE* runStart = nullptr;
    for (const BYTE* p = data; remaining >= 4; ++p, --remaining) {
        if (*p != 0) {
            runStart = nullptr;
            continue;
        }
        if (runStart == nullptr) runStart = p;
        if (p[1] == 0 && p[2] == 1) return {p, runStart};
    }
    return {};
}

}  // namespace Muxer
