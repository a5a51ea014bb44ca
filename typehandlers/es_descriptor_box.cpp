/*
 * Builds the esds box from the inside out: the decoder-specific bytes go into a descriptor, that
 * one into the decoder configuration, and this with the SL configuration into the outermost
 * descriptor. Each child is filled before it is appended to its parent, and the finished tree is
 * written to the box only at the end, just before the box is closed.
 */
#include "typehandlers/es_descriptor_box.h"

#include "mp4base/box_payload.h"
#include "typehandlers/descriptor.h"

namespace Muxer {

namespace {

constexpr BYTE kEsDescriptorTag = 0x03;
constexpr BYTE kDecoderConfigTag = 0x04;
constexpr BYTE kDecoderSpecificInfoTag = 0x05;
constexpr BYTE kSLConfigTag = 0x06;
constexpr BYTE kSLPredefinedMp4 = 0x02;

}  // namespace

void WriteEsdsBox(Mp4::Atom& entry, DWORD trackNumber, BYTE objectType, BYTE streamType,
                  std::span<const BYTE> decoderSpecificInfo) {
    Mp4::AtomPtr esds = entry.CreateChild(Mp4::BoxType("esds"));
    Mp4::BoxPayload versionAndFlags;
    versionAndFlags.U32(0);
    esds->Write(versionAndFlags);

    Descriptor specificInfo(kDecoderSpecificInfoTag);
    specificInfo.Append(decoderSpecificInfo.data(), decoderSpecificInfo.size());

    // These fixed fields take 1 + 1 + 3 + 4 + 4 = 13 bytes and must stand before the nested
    // decoder-specific descriptor.
    Mp4::BoxPayload configFields;
    configFields.U8(objectType)
        .U8(streamType)
        .U24(15000)    // bufferSizeDB
        .U32(1500000)  // maxBitrate
        .U32(0);       // avgBitrate
    Descriptor decoderConfig(kDecoderConfigTag);
    decoderConfig.Append(configFields).AppendChild(specificInfo);

    Descriptor slConfig(kSLConfigTag);
    slConfig.Append(&kSLPredefinedMp4, 1);

    Mp4::BoxPayload esFields;
    esFields.U16(trackNumber & 0xFFFF).U8(0);  // no dependence, URL or OCR stream; priority 0
    Descriptor es(kEsDescriptorTag);
    es.Append(esFields).AppendChild(decoderConfig).AppendChild(slConfig);

    es.WriteTo(*esds);
    esds->Close();
}

}  // namespace Muxer
