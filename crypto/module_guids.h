// Identifiers the module fixes for good: stored registrations and files depend on them.
#pragma once

#include "platform/guid.h"

// Class identifier of "Talvern Muxer Filter". {896A25FF-28AB-4AE5-B4DB-B43C1408D05B}
inline constexpr CLSID CLSID_EncryptMuxer = {
    0x896A25FF, 0x28AB, 0x4AE5, {0xB4, 0xDB, 0xB4, 0x3C, 0x14, 0x08, 0xD0, 0x5B}};

// Class identifier of "Talvern Demux Filter". {7A14E635-A277-4566-8228-A71CCC930729}
inline constexpr CLSID CLSID_EncryptDemuxer = {
    0x7A14E635, 0xA277, 0x4566, {0x82, 0x28, 0xA7, 0x1C, 0xCC, 0x93, 0x07, 0x29}};

// Subtype of MEDIATYPE_Stream for encrypted files, offered by the file source when the
// check bytes match and by the muxer's output pin. {799061D0-BAB1-400D-AE12-0EC087D5EEFB}
inline constexpr GUID MEDIASUBTYPE_EncryptedStream = {
    0x799061D0, 0xBAB1, 0x400D, {0xAE, 0x12, 0x0E, 0xC0, 0x87, 0xD5, 0xEE, 0xFB}};
