// Test-only MP4 images described field by field: ftyp, an mdat holding given bytes, and a
// moov with one trak per described track. Every count can be declared wrong on purpose.
#pragma once

#include <array>
#include <optional>
#include <utility>
#include <vector>

#include "box_builder.h"

namespace movie_image {

using Runs = std::vector<std::pair<DWORD, DWORD>>;  // (sample count, value)

// The mdat payload starts here: ftyp (8 + 16 bytes), then the mdat header (8).
inline constexpr DWORD kMediaDataStart = 32;

struct Track {
    bool enabled = true;
    BYTE mdhdVersion = 0;
    DWORD mediaTimescale = 90000;
    // (segment duration, media time) pairs of a version 0 elst; none without edts.
    std::vector<std::pair<DWORD, DWORD>> edits;
    BYTE elstVersion = 0;

    Runs stts = {{3, 3000}};
    std::optional<Runs> ctts;
    std::optional<std::vector<DWORD>> stss;
    BYTE stssVersion = 0;
    std::vector<std::array<DWORD, 3>> stsc = {{1, 3, 1}};
    DWORD constantSize = 0;
    DWORD sampleCount = 3;
    std::vector<DWORD> sizes = {10, 20, 30};
    std::vector<ULONGLONG> chunks = {kMediaDataStart};
    bool wideOffsets = false;
    BYTE stszVersion = 0;
    // Declared entry counts that differ from the entries written.
    std::optional<DWORD> sttsCount, cttsCount, stssCount, stscCount, chunkCount;

    DWORD stsdEntries = 1;
    BYTE stsdVersion = 0;
    // Writes the sample entry (or entries) into stsd.
    BoxBuilder::Body entry;
};

struct Movie {
    DWORD timescale = 1000;
    ULONGLONG duration = 1000;
    BYTE mvhdVersion = 0;
    bool withMvhd = true;
    std::vector<BYTE> mediaData;
    std::vector<Track> tracks;
};

inline void WriteRuns(BoxBuilder& b, const Runs& runs, std::optional<DWORD> count) {
    b.U32(count.value_or(static_cast<DWORD>(runs.size())));
    for (auto [n, v] : runs) b.U32(n).U32(v);
}

inline void WriteStbl(BoxBuilder& b, const Track& t) {
    b.Box("stbl", [&](BoxBuilder& b) {
        b.FullBox("stsd", t.stsdVersion, 0, [&](BoxBuilder& b) {
            b.U32(t.stsdEntries);
            if (t.entry) t.entry(b);
        });
        b.FullBox("stts", 0, 0, [&](BoxBuilder& b) { WriteRuns(b, t.stts, t.sttsCount); });
        if (t.ctts)
            b.FullBox("ctts", 0, 0, [&](BoxBuilder& b) { WriteRuns(b, *t.ctts, t.cttsCount); });
        if (t.stss) {
            b.FullBox("stss", t.stssVersion, 0, [&](BoxBuilder& b) {
                b.U32(t.stssCount.value_or(static_cast<DWORD>(t.stss->size())));
                for (DWORD s : *t.stss) b.U32(s);
            });
        }
        b.FullBox("stsc", 0, 0, [&](BoxBuilder& b) {
            b.U32(t.stscCount.value_or(static_cast<DWORD>(t.stsc.size())));
            for (const auto& run : t.stsc) b.U32(run[0]).U32(run[1]).U32(run[2]);
        });
        b.FullBox("stsz", t.stszVersion, 0, [&](BoxBuilder& b) {
            b.U32(t.constantSize).U32(t.sampleCount);
            for (DWORD s : t.sizes) b.U32(s);
        });
        b.FullBox(t.wideOffsets ? "co64" : "stco", 0, 0, [&](BoxBuilder& b) {
            b.U32(t.chunkCount.value_or(static_cast<DWORD>(t.chunks.size())));
            for (ULONGLONG c : t.chunks) t.wideOffsets ? b.U64(c) : b.U32(static_cast<DWORD>(c));
        });
    });
}

inline void WriteTrak(BoxBuilder& b, const Track& t, DWORD id) {
    b.Box("trak", [&](BoxBuilder& b) {
        // tkhd version 0: flags (enabled = 1), times, track ID, then fixed fields.
        b.FullBox("tkhd", 0, t.enabled ? 1 : 0,
                  [&](BoxBuilder& b) { b.U32(0).U32(0).U32(id).Zeros(68); });
        if (!t.edits.empty()) {
            b.Box("edts", [&](BoxBuilder& b) {
                b.FullBox("elst", t.elstVersion, 0, [&](BoxBuilder& b) {
                    b.U32(static_cast<DWORD>(t.edits.size()));
                    for (auto [duration, time] : t.edits) b.U32(duration).U32(time).U32(0x00010000);
                });
            });
        }
        b.Box("mdia", [&](BoxBuilder& b) {
            b.FullBox("mdhd", t.mdhdVersion, 0, [&](BoxBuilder& b) {
                if (t.mdhdVersion == 1) {
                    b.U64(0).U64(0).U32(t.mediaTimescale).U64(0);
                } else {
                    b.U32(0).U32(0).U32(t.mediaTimescale).U32(0);
                }
                b.U32(0);  // language, pre-defined
            });
            b.Box("minf", [&](BoxBuilder& b) { WriteStbl(b, t); });
        });
    });
}

inline std::vector<BYTE> Build(const Movie& m) {
    BoxBuilder b;
    b.Box("ftyp", [](BoxBuilder& b) { b.Type("mp42").U32(0).Type("mp42").Type("isom"); });
    b.Box("mdat", [&](BoxBuilder& b) { b.Bytes(m.mediaData); });
    b.Box("moov", [&](BoxBuilder& b) {
        if (m.withMvhd) {
            b.FullBox("mvhd", m.mvhdVersion, 0, [&](BoxBuilder& b) {
                if (m.mvhdVersion == 1) {
                    b.U64(0).U64(0).U32(m.timescale).U64(m.duration);
                } else {
                    b.U32(0).U32(0).U32(m.timescale).U32(static_cast<DWORD>(m.duration));
                }
                b.Zeros(80);
            });
        }
        DWORD id = 1;
        for (const Track& t : m.tracks) WriteTrak(b, t, id++);
    });
    return b.Bytes();
}

// Sample entries (ISO/IEC 14496-12 12.1.3, 12.2.3): the fixed fields, then child boxes.
inline BoxBuilder::Body VisualEntry(const char (&type)[5], DWORD width, DWORD height,
                                    DWORD depth = 24, BoxBuilder::Body children = {}) {
    std::array<char, 5> code{type[0], type[1], type[2], type[3], 0};
    return [=](BoxBuilder& b) {
        char t[5] = {code[0], code[1], code[2], code[3], 0};
        b.Box(t, [&](BoxBuilder& b) {
            b.Zeros(6).U16(1);                  // reserved, data reference index
            b.Zeros(16);                        // pre-defined, reserved
            b.U16(width).U16(height);           // payload 24-27
            b.U32(0x00480000).U32(0x00480000);  // 72 dpi
            b.U32(0).U16(1);                    // reserved, frame count
            b.Zeros(32);                        // compressor name
            b.U16(depth).U16(0xFFFF);           // payload 74-77
            if (children) children(b);
        });
    };
}

inline BoxBuilder::Body SoundEntry(const char (&type)[5], DWORD channels, DWORD bits, DWORD rate,
                                   BoxBuilder::Body children = {}, DWORD version = 0) {
    std::array<char, 5> code{type[0], type[1], type[2], type[3], 0};
    return [=](BoxBuilder& b) {
        char t[5] = {code[0], code[1], code[2], code[3], 0};
        b.Box(t, [&](BoxBuilder& b) {
            b.Zeros(6).U16(1);              // reserved, data reference index
            b.U16(version).U16(0).U32(0);   // version, revision, vendor
            b.U16(channels).U16(bits);      // payload 16-19
            b.U16(0).U16(0);                // compression id, packet size
            b.U32(rate << 16);              // 16.16 sample rate, payload 24-27
            if (version == 1) b.Zeros(16);  // samples per packet .. bytes per sample
            if (version == 2) b.Zeros(36);
            if (children) children(b);
        });
    };
}

// An esds box: ES descriptor (tag 3) holding a decoder configuration (tag 4) and, when
// given, decoder-specific information (tag 5). Lengths in the one-byte form.
inline BoxBuilder::Body Esds(BYTE objectType, std::optional<std::vector<BYTE>> info) {
    return [=](BoxBuilder& b) {
        BYTE infoLength = info ? static_cast<BYTE>(2 + info->size()) : 0;
        b.FullBox("esds", 0, 0, [&](BoxBuilder& b) {
            b.U8(3).U8(3 + 2 + 13 + infoLength);             // ES descriptor: tag, length
            b.U16(1).U8(0);                                  // ES_ID, flags
            b.U8(4).U8(13 + infoLength);                     // decoder configuration: tag, length
            b.U8(objectType).U8(0x15).U24(0).U32(0).U32(0);  // type, stream, buffer, bit rates
            if (info) b.U8(5).U8(static_cast<BYTE>(info->size())).Bytes(*info);
        });
    };
}

// An avcC record with one sequence and one picture parameter set.
inline std::vector<BYTE> AvcRecord(BYTE lengthSizeMinusOne, const std::vector<BYTE>& sps,
                                   const std::vector<BYTE>& pps) {
    BoxBuilder b;
    b.U8(1)
        .U8(sps.size() > 1 ? sps[1] : 0x64)
        .U8(0)
        .U8(sps.size() > 3 ? sps[3] : 0x1F);   // version, profile, compat, level
    b.U8(0xFC | lengthSizeMinusOne).U8(0xE1);  // length size, one SPS
    b.U16(static_cast<DWORD>(sps.size())).Bytes(sps);
    b.U8(1).U16(static_cast<DWORD>(pps.size())).Bytes(pps);
    return b.Bytes();
}

inline BoxBuilder::Body AvcC(const std::vector<BYTE>& record) {
    return [=](BoxBuilder& b) { b.Box("avcC", [&](BoxBuilder& b) { b.Bytes(record); }); };
}

}  // namespace movie_image
