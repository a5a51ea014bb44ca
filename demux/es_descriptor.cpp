#include "demux/es_descriptor.h"
#include "mp4base/box_layout.h"

namespace Demux {

namespace {

// A descriptor's header at pos: tag, then a length of up to four bytes of seven bits each
// (high bit set on all but the last). On success, [*content, *content + *length) lies within
// [pos, end).
bool ReadDescriptor(const HeldBox& box, LONGLONG pos, LONGLONG end, LONGLONG* content,
                    LONGLONG* length) {
    if (pos >= end) return false;
    LONGLONG value = 0;
    LONGLONG p = pos + 1;
    for (int i = 0; i < 4; ++i) {
        if (p >= end) return false;
        BYTE b = box.U8(p++);
        value = (value << 7) | (b & 0x7F);
        if ((b & 0x80) == 0) {
            if (value > end - p) return false;
            *content = p;
            *length = value;
            return true;
        }
    }
    return false;
}

}  // namespace

ParseStatus EsDescriptor::Parse(const HeldBox& esds) {
    // The ES descriptor follows version and flags.
    constexpr LONGLONG kDescriptor = Mp4::FullBoxLayout::kSize;
    if (!esds.Has(0, kDescriptor)) return {Fault::kShort, "esds", "version"};
    const BYTE version = esds.U8(Mp4::FullBoxLayout::kVersion);
    if (version != 0) return {Fault::kUndefinedVersion, "esds", "version", version};
    LONGLONG end = esds.PayloadSize();
    LONGLONG es = 0;
    LONGLONG esLength = 0;
    if (!esds.Has(kDescriptor, 1)) return {Fault::kShort, "esds", "ES descriptor"};
    if (esds.U8(kDescriptor) != 3)
        return {Fault::kUnsupported, "esds", "descriptor tag", esds.U8(kDescriptor)};
    if (!ReadDescriptor(esds, kDescriptor, end, &es, &esLength))
        return {Fault::kPastBox, "esds", "ES descriptor"};
    LONGLONG esEnd = es + esLength;
    // ES_ID (2), flags (1), then the optional fields the flags announce.
    LONGLONG p = es + 3;
    if (p > esEnd) return {Fault::kPastBox, "esds", "ES descriptor flags"};
    BYTE flags = esds.U8(es + 2);
    if (flags & 0x80) p += 2;
    if (flags & 0x40) {
        if (p >= esEnd) return {Fault::kPastBox, "esds", "URL length"};
        p += 1 + esds.U8(p);
    }
    if (flags & 0x20) p += 2;
    if (p > esEnd) return {Fault::kPastBox, "esds", "optional ES fields"};
    LONGLONG config = 0;
    LONGLONG configLength = 0;
    if (!ReadDescriptor(esds, p, esEnd, &config, &configLength))
        return {Fault::kPastBox, "esds", "decoder config"};
    if (configLength < 1) return {Fault::kZero, "esds", "decoder config length"};
    objectType = esds.U8(config);
    // Object type, stream type, buffer size, maximum and average bit rate: 13 bytes.
    LONGLONG info = 0;
    LONGLONG infoLength = 0;
    LONGLONG configEnd = config + configLength;
    hasDecoderSpecificInfo =
        configLength > 13 && ReadDescriptor(esds, config + 13, configEnd, &info, &infoLength);
    decoderSpecificInfo.clear();
    if (hasDecoderSpecificInfo) {
        decoderSpecificInfo.assign(esds.Payload() + info, esds.Payload() + info + infoLength);
    }
    return {};
}

}  // namespace Demux
