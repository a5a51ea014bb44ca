/*
 * Turns start-code HEVC into length-prefixed units while watching for parameter sets as they pass.
 * WriteData must have seen those sets before Configuration is called, since the record is built
 * from the store and not from the format block.
 */
#include "typehandlers/hevc_byte_stream_handler.h"

#include "typehandlers/hevc_configuration.h"
#include "typehandlers/hevc_sps.h"
#include "typehandlers/length_prefixed_units.h"

namespace Muxer {

namespace {

constexpr BYTE kParameterSetTypes[] = {kHevcNalVps, kHevcNalSps, kHevcNalPps};

}  // namespace

HRESULT HevcByteStreamHandler::WriteData(Mp4::Atom* mdat, const BYTE* data, LONG count,
                                         LONG* stored) {
    return WriteLengthPrefixedUnits(mdat, data, count, stored, [this](const NALUnit& unit) {
        const BYTE type = HevcNalType(unit);
        for (BYTE kept : kParameterSetTypes) {
            // Keeping a set does not remove it from the written data.
            if (type == kept) parameterSets_.Keep(type, unit);
        }
    });
}

// Later sets may differ and travel in band, so the arrays are not marked complete.
Mp4::BoxPayload HevcByteStreamHandler::Configuration() const {
    std::span<const BYTE> units[std::size(kParameterSetTypes)];
    for (size_t i = 0; i < std::size(kParameterSetTypes); ++i)
        units[i] = parameterSets_.Find(kParameterSetTypes[i]);
    // The 4 must match the width of the length prefixes that WriteData puts before each unit.
    return HevcConfiguration(units, 4, false);
}

}  // namespace Muxer
