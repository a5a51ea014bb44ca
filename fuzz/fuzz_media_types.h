// Connection media types of the recording targets, as capture sources offer them.
#pragma once

#include <memory>

#include "baseclasses/mtype.h"
#include "platform/mediaguids.h"
#include "platform/mediatypes.h"
#include "typehandlers/type_handler.h"

inline CMediaType VideoInfoType(const GUID& subtype) {
    VIDEOINFOHEADER info{};
    info.AvgTimePerFrame = 333667;
    info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    info.bmiHeader.biWidth = 320;
    info.bmiHeader.biHeight = 240;
    info.bmiHeader.biCompression = subtype.Data1;
    CMediaType type(&MEDIATYPE_Video);
    type.SetSubtype(&subtype);
    type.SetFormatType(&FORMAT_VideoInfo);
    type.SetFormat(reinterpret_cast<BYTE*>(&info), sizeof info);
    return type;
}

// 44.1 kHz stereo AAC without a configuration of its own, as ADTS sources connect.
inline CMediaType AdtsAudioType() {
    WAVEFORMATEX wave{};
    wave.wFormatTag = 0x00FF;
    wave.nChannels = 2;
    wave.nSamplesPerSec = 44100;
    CMediaType type(&MEDIATYPE_Audio);
    type.SetSubtype(&MEDIASUBTYPE_RAW_AAC1);
    type.SetFormatType(&FORMAT_WaveFormatEx);
    type.SetFormat(reinterpret_cast<BYTE*>(&wave), sizeof wave);
    return type;
}

inline std::unique_ptr<Muxer::TypeHandler> Handler(const CMediaType& type) {
    std::unique_ptr<Muxer::TypeHandler> handler(Muxer::TypeHandler::CreateHandler(type));
    if (handler == nullptr) __builtin_trap();
    return handler;
}
