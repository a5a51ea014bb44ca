// Where the fields of the boxes both sides touch lie in a box's payload (the bytes after its
// header), named once for the writer that fills them and the reader that reads them.
#pragma once

#include <cstddef>

#include "platform/wintypes.h"

namespace Mp4 {

// Every full box (ISO/IEC 14496-12 4.2) starts with a version byte and 24 bits of flags.
struct FullBoxLayout {
    static constexpr LONGLONG kVersion = 0;
    // The low byte of the flags, where tkhd keeps its enabled bit.
    static constexpr LONGLONG kFlagsLowByte = 3;
    static constexpr LONGLONG kSize = 4;
};

// Boxes that are a counted table after version and flags: stsd, stts, ctts, stss, stsc,
// stco, co64 and elst.
struct TableBoxLayout {
    static constexpr LONGLONG kEntryCount = 4;
    static constexpr LONGLONG kFirstEntry = 8;
    // Where entry k of entrySize bytes starts.
    static constexpr LONGLONG Entry(LONGLONG k, LONGLONG entrySize) {
        return kFirstEntry + k * entrySize;
    }
};

// An entry of stts (8.6.1.2) or ctts (8.6.1.3): a run of samples and its delta or offset.
struct TimeRunLayout {
    static constexpr LONGLONG kSampleCount = 0;
    static constexpr LONGLONG kValue = 4;
    static constexpr LONGLONG kSize = 8;
};

// An entry of stsc (8.7.4): the run's first chunk (from 1) and its samples per chunk.
struct ChunkRunLayout {
    static constexpr LONGLONG kFirstChunk = 0;
    static constexpr LONGLONG kSamplesPerChunk = 4;
    static constexpr LONGLONG kSize = 12;
};

// An entry of elst (8.6.6): segment duration, media time and rate; the first two are 64-bit
// in version 1.
struct EditLayout {
    static constexpr LONGLONG kSegmentDuration = 0;
    static constexpr LONGLONG MediaTime(bool wide) { return wide ? 8 : 4; }
    static constexpr LONGLONG Rate(bool wide) { return wide ? 16 : 8; }
    static constexpr LONGLONG Size(bool wide) { return wide ? 20 : 12; }
};

// stsz (8.7.3.2): a size for every sample, or one for all of them.
struct SampleSizeLayout {
    static constexpr LONGLONG kConstantSize = 4;
    static constexpr LONGLONG kSampleCount = 8;
    static constexpr LONGLONG kFirstEntry = 12;
};

// mvhd and mdhd (8.2.2, 8.4.2): version 1 has 64-bit times and duration.
struct MediaHeaderLayout {
    static constexpr LONGLONG Timescale(BYTE version) { return version == 1 ? 20 : 12; }
    static constexpr LONGLONG Duration(BYTE version) { return version == 1 ? 24 : 16; }
    // The header up to and including the duration.
    static constexpr LONGLONG ThroughDuration(BYTE version) { return version == 1 ? 32 : 20; }
};

// The fixed fields of a VisualSampleEntry (12.1.3).
struct VisualEntryLayout {
    static constexpr LONGLONG kDataReferenceIndex = 6;
    static constexpr LONGLONG kWidth = 24;
    static constexpr LONGLONG kHeight = 26;
    static constexpr LONGLONG kHorizontalResolution = 28;
    static constexpr LONGLONG kVerticalResolution = 32;
    static constexpr LONGLONG kFrameCount = 40;
    static constexpr LONGLONG kCompressorName = 42;
    static constexpr LONGLONG kCompressorNameSize = 32;
    static constexpr LONGLONG kDepth = 74;
    static constexpr LONGLONG kPreDefined = 76;
    // Child boxes follow.
    static constexpr LONGLONG kSize = 78;
};

// The fixed fields of a SoundSampleEntry (12.2.3) and of its QuickTime versions 1 and 2,
// which keep the first 28 bytes in place and add fields behind them.
struct SoundEntryLayout {
    static constexpr LONGLONG kDataReferenceIndex = 6;
    static constexpr LONGLONG kVersion = 8;
    static constexpr LONGLONG kChannelCount = 16;
    static constexpr LONGLONG kSampleSize = 18;
    // 16.16 fixed point; the integer half is what the reader takes.
    static constexpr LONGLONG kSampleRate = 24;
    static constexpr LONGLONG kSize = 28;
    // Where child boxes start in each version.
    static constexpr LONGLONG BoxesStart(DWORD version) {
        return version == 1 ? kVersion1Size : version == 2 ? kVersion2Size : kSize;
    }

    // Version 1 (QuickTime): how uncompressed samples are packed, behind the 28 bytes.
    static constexpr LONGLONG kCompressionId = 20;  // -1 for PCM
    static constexpr LONGLONG kSamplesPerPacket = 28;
    static constexpr LONGLONG kBytesPerPacket = 32;
    static constexpr LONGLONG kBytesPerFrame = 36;
    static constexpr LONGLONG kBytesPerSample = 40;
    static constexpr LONGLONG kVersion1Size = 44;

    // Version 2 (QuickTime): the first 28 bytes hold fixed values (3, 16, -2, 0, 65536
    // where version 0 has channels, size, id, packet size and rate); the real values follow.
    static constexpr LONGLONG kStructSize = 28;  // header and fields, up to the boxes
    static constexpr LONGLONG kRateAsDouble = 32;
    static constexpr LONGLONG kChannels = 40;
    static constexpr LONGLONG kAlways7F000000 = 44;
    static constexpr LONGLONG kBitsPerChannel = 48;
    static constexpr LONGLONG kFormatFlags = 52;
    static constexpr LONGLONG kBytesPerAudioPacket = 56;
    static constexpr LONGLONG kFramesPerAudioPacket = 60;
    static constexpr LONGLONG kVersion2Size = 64;
};

// AVCDecoderConfigurationRecord (ISO/IEC 14496-15 5.3.3.1): the fixed bytes before its
// parameter sets.
struct AvcRecordLayout {
    static constexpr size_t kProfile = 1;
    static constexpr size_t kLevel = 3;
    // lengthSizeMinusOne in the low two bits.
    static constexpr size_t kLengthSize = 4;
    // numOfSequenceParameterSets in the low five bits; the sets follow.
    static constexpr size_t kSequenceSetCount = 5;
};

// HEVCDecoderConfigurationRecord (ISO/IEC 14496-15 8.3.3.1): 23 fixed bytes, then arrays.
struct HevcRecordLayout {
    // general_profile_space, general_tier_flag and general_profile_idc.
    static constexpr size_t kProfileSpaceTierIdc = 1;
    static constexpr size_t kLevelIdc = 12;
    // bitDepthLumaMinus8 in the low three bits.
    static constexpr size_t kBitDepthLuma = 17;
    // lengthSizeMinusOne in the low two bits.
    static constexpr size_t kLengthSize = 21;
    static constexpr size_t kArrayCount = 22;
    static constexpr size_t kSize = 23;
};

}  // namespace Mp4
