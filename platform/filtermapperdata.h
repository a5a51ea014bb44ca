// The mapper's record of one registered filter, and the bytes of the "FilterData"
// value that hold it. The layout is our own (all little-endian, GUIDs as their 16 bytes
// in memory order):
//   u32 layout (2), u32 merit, u32 pin count, then per pin:
//   u32 REG_PINFLAG_* flags, u32 instances, u32 type count, (GUID major, GUID minor)
//   per type, u32 medium count, (GUID, u32, u32) per medium, GUID pin category
//   (GUID_NULL for none). GUID_NULL as a major or minor type means "any".
// Version 1 records are stored in this same form; their pin names and connects-to
// fields are not kept (nothing here matches on them).
#pragma once

#include <optional>
#include <vector>

#include "platform/ifiltermapper2.h"

struct MapperPinType {
    GUID major = GUID_NULL;
    GUID minor = GUID_NULL;
};

struct MapperPin {
    DWORD flags = 0;
    DWORD instances = 0;
    std::vector<MapperPinType> types;
    std::vector<REGPINMEDIUM> mediums;
    GUID category = GUID_NULL;

    bool IsOutput() const { return (flags & REG_PINFLAG_B_OUTPUT) != 0; }
};

struct MapperFilterData {
    DWORD merit = 0;
    std::vector<MapperPin> pins;
};

// Nothing for a record of another version or with a null pin array but pins.
std::optional<MapperFilterData> FilterDataFromRecord(const REGFILTER2& record);

std::vector<BYTE> EncodeFilterData(const MapperFilterData& data);
// Nothing when the bytes are cut short, carry trailing bytes or counts beyond them.
std::optional<MapperFilterData> DecodeFilterData(const std::vector<BYTE>& bytes);
