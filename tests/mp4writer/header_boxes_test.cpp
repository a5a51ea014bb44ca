// Byte layouts of the fixed boxes of a movie and its tracks.
#include <gtest/gtest.h>

#include <functional>

#include "mp4base/box_payload.h"
#include "mp4writer/movie_boxes.h"
#include "mp4writer/track_boxes.h"
#include "mp4writer/track_language.h"
#include "support/memory_atom_writer.h"

using namespace Muxer;

namespace {

using Bytes = std::vector<BYTE>;

// Joins the pieces of an expected box. Taking `a` by value gives a copy to extend and return, so
// shared pieces such as kMatrix stay unchanged. At least one operand has to be a named Bytes, as a
// bare brace list can't stand beside an operator.
Bytes operator+(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Nine 32-bit values, 36 bytes. The first two on the diagonal are 1.0 in 16.16 fixed point,
// 0x00010000; the last is 1.0 in 2.30, 0x40000000. Track and movie headers share it.
const Bytes kMatrix = {0, 1, 0, 0, 0, 0, 0, 0, 0,    0, 0, 0,  // unity matrix
                       0, 0, 0, 0, 0, 1, 0, 0, 0,    0, 0, 0,  //
                       0, 0, 0, 0, 0, 0, 0, 0, 0x40, 0, 0, 0};
// The parentheses matter: braces would make two bytes, 8 and 0, instead of eight zeros.
const Bytes kZeros8(8, 0);

// What `write` puts into a parent box, without the parent's header.
Bytes WrittenInto(const std::function<void(Mp4::Atom&)>& write) {
    // The parent must be closed before its result and the bytes are read. The HRESULT that a
    // case's lambda returns is dropped by the void signature, so the parent's result, which takes
    // in failures beneath it, is what catches a failed write. The 8 bytes skipped are the parent's
    // own size and type.
    MemoryAtomWriter root;
    Mp4::Atom parent(&root, 0, Mp4::BoxType("test"));
    write(parent);
    parent.Close();
    EXPECT_EQ(parent.Result(), S_OK);
    return Bytes(root.bytes.begin() + 8, root.bytes.end());
}

// `expected` starts with the size field of the written box, so a wrong length shows as well as
// wrong content.
struct BoxCase {
    const char* name;
    std::function<void(Mp4::Atom&)> write;
    Bytes expected;
};

void ExpectCases(const std::vector<BoxCase>& cases) {
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(WrittenInto(c.write), c.expected);
    }
}

// The first flag marks sound and the second video, followed by width and height. A shape with
// neither flag, TrackShape{}, gets the nmhd box below.
const TrackShape kVideo640x480{false, true, 640, 480};
const TrackShape kAudio{true, false, 0, 0};

}  // namespace

// Durations go in as 100 ns units and are written at 90 kHz, so 10 s is 100000000 * 90000 /
// 10000000 = 900000.
TEST(TrackBoxes, TrackHeader) {
    // The start shared by every version 0 case. The 92 bytes are 12 here, 20 for times, ID and
    // duration, and 60 for the rest. Version 1 widens both times and the duration by 4 bytes each,
    // giving 104, or 0x68.
    const Bytes tkhdV0 = {0, 0, 0, 0x5C, 't', 'k', 'h', 'd', 0, 0, 0, 7};  // 92 bytes; flags 7
    // The track header uses the full unsigned 32 bits before it changes version: 8 hours is
    // 2592000000 and stays in version 0, while 24 hours is 7776000000, above 4294967295, and needs
    // version 1. A negative duration is written as 0 and does not wrap to a huge number.
    ExpectCases({
        {"video 640x480, 10 s",
         [](Mp4::Atom& trak) { return WriteTrackHeaderBox(trak, 1, 100000000, kVideo640x480); },
         tkhdV0 + Bytes{0, 0,    0,    0,   0, 0, 0, 0,  // creation, modification
                        0, 0,    0,    1,                // track ID
                        0, 0,    0,    0,                // reserved
                        0, 0x0D, 0xBB, 0xA0} +           // duration 900000 at 90 kHz
             kZeros8 +
             Bytes{0, 0, 0, 0, 0, 0, 0, 0} +  // layer, group, volume 0, reserved
             kMatrix + Bytes{0x02, 0x80, 0, 0, 0x01, 0xE0, 0, 0}},  // 640.0 x 480.0
        {"audio: volume 1.0, no picture size",
         [](Mp4::Atom& trak) { return WriteTrackHeaderBox(trak, 2, 10000000, kAudio); },
         tkhdV0 + Bytes{0, 0, 0,    0,   0, 0, 0, 0, 0, 0, 0, 2, 0, 0, 0, 0,  //
                        0, 1, 0x5F, 0x90} +                                   // 90000
             kZeros8 +
             Bytes{0, 0, 0, 0, 1, 0, 0, 0} + kMatrix + kZeros8},
        {"8 hours still fits version 0",
         [](Mp4::Atom& trak) { return WriteTrackHeaderBox(trak, 1, 288000000000LL, kAudio); },
         tkhdV0 + Bytes{0,    0,    0,    0,   0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0,  //
                        0x9A, 0x7E, 0xC8, 0x00} +                                   // 2592000000
             kZeros8 +
             Bytes{0, 0, 0, 0, 1, 0, 0, 0} + kMatrix + kZeros8},
        {"24 hours does not fit 32 bits: version 1",
         [](Mp4::Atom& trak) { return WriteTrackHeaderBox(trak, 1, 864000000000LL, kAudio); },
         Bytes{0, 0, 0, 0x68, 't', 'k', 'h', 'd', 1, 0, 0, 7} + kZeros8 + kZeros8 +  // times
             Bytes{0, 0, 0, 1, 0, 0, 0, 0,                                           // ID; reserved
                   0, 0, 0, 0x01, 0xCF, 0x7C, 0x58, 0x00} +                          // 7776000000
             kZeros8 +
             Bytes{0, 0, 0, 0, 1, 0, 0, 0} + kMatrix + kZeros8},
        {"a track without samples after a late movie start: duration 0",
         [](Mp4::Atom& trak) { return WriteTrackHeaderBox(trak, 1, -20000000, kAudio); },
         tkhdV0 + kZeros8 + Bytes{0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0} +  // ID 1; duration 0
             kZeros8 + Bytes{0, 0, 0, 0, 1, 0, 0, 0} + kMatrix + kZeros8},
    });
}

// These boxes are written straight into the parent each lambda is given, so each case stands alone
// and their order in a real track is not tested here.
TEST(TrackBoxes, MediaHeaderHandlerAndInformation) {
    ExpectCases({
        {"mdhd version 0 in the track's timescale",
         [](Mp4::Atom& mdia) {
             // The duration is in the track's own timescale, unlike the track header's: 10 s at
             // 44100 is 441000. The language packs three letters into 5 bits each, counted from
             // 'a' = 1: 21, 14 and 4 for "und" make 0x55C4.
             return WriteMediaHeaderBox(mdia, 44100, 100000000, kLanguageUndetermined);
         },
         {0,    0,    0,    0x20, 'm', 'd', 'h', 'd', 0, 0, 0, 0,  // version 0
          0,    0,    0,    0,    0,   0,   0,   0,                // creation, modification
          0,    0,    0xAC, 0x44,                                  // timescale 44100
          0,    0x06, 0xBA, 0xA8,                                  // duration 441000
          0x55, 0xC4, 0,    0}},                                   // "und"; pre-defined
        {"mdhd version 1 beyond 0x7FFFFFFF units (8 hours at 90 kHz)",
         [](Mp4::Atom& mdia) {
             // The same 2592000000 that the track header still writes in version 0 needs version 1
             // here, because this box changes over once the value passes 0x7FFFFFFF. The three
             // wider fields add 12 bytes: 0x20 becomes 0x2C.
             return WriteMediaHeaderBox(mdia, 90000, 288000000000LL, kLanguageUndetermined);
         },
         Bytes{0, 0, 0, 0x2C, 'm', 'd', 'h', 'd', 1, 0, 0, 0} + kZeros8 + kZeros8 +
             Bytes{0, 1, 0x5F, 0x90,                    // timescale 90000
                   0, 0, 0, 0, 0x9A, 0x7E, 0xC8, 0x00,  // duration 2592000000
                   0x55, 0xC4, 0, 0}},
        {"hdlr", [](Mp4::Atom& mdia) { return WriteHandlerBox(mdia, Mp4::BoxType("vide")); },
         Bytes{0,   0,   0,   0x21, 'h', 'd', 'l', 'r', 0, 0, 0, 0,  // version, flags
               'm', 'h', 'l', 'r',  'v', 'i', 'd', 'e'} +
             Bytes(12, 0) + Bytes{0}},  // reserved; empty name
        {"vmhd for video",
         [](Mp4::Atom& minf) { return WriteMediaInformationHeaderBox(minf, kVideo640x480); },
         {0, 0, 0, 0x14, 'v', 'm', 'h', 'd', 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0}},
        {"smhd for sound",
         [](Mp4::Atom& minf) { return WriteMediaInformationHeaderBox(minf, kAudio); },
         {0, 0, 0, 0x10, 's', 'm', 'h', 'd', 0, 0, 0, 0, 0, 0, 0, 0}},
        {"nmhd otherwise",
         [](Mp4::Atom& minf) { return WriteMediaInformationHeaderBox(minf, TrackShape{}); },
         {0, 0, 0, 0x0C, 'n', 'm', 'h', 'd', 0, 0, 0, 0}},
        {"dinf: one self-contained url entry",
         [](Mp4::Atom& minf) { return WriteDataInformationBox(minf); },
         {0, 0, 0, 0x24, 'd', 'i', 'n', 'f',                //
          0, 0, 0, 0x1C, 'd', 'r', 'e', 'f', 0, 0, 0, 0,    // version, flags
          0, 0, 0, 1,                                       // entry count
          0, 0, 0, 0x0C, 'u', 'r', 'l', ' ', 0, 0, 0, 1}},  // flags 1: this file
    });
}

// The file type box goes directly to the root writer, so its bytes are compared whole; the boxes
// inside moov go through ExpectCases.
TEST(MovieBoxes, FileTypeMovieHeaderAndObjectDescriptor) {
    for (bool quickTime : {false, true}) {
        SCOPED_TRACE(quickTime);
        MemoryAtomWriter root;
        ASSERT_EQ(WriteFileTypeBox(root, quickTime), S_OK);
        // Only the major brand and the minor version depend on the flag. The list of compatible
        // brands is the same for both.
        const Bytes brand = quickTime ? Bytes{'q', 't', ' ', ' ', 0x20, 0x04, 0x06, 0x00}
                                      : Bytes{'m', 'p', '4', '2', 0, 0, 0, 0};
        const Bytes expected = Bytes{0, 0, 0, 0x18, 'f', 't', 'y', 'p'} + brand +
                               Bytes{'m', 'p', '4', '2', 'i', 's', 'o', 'm'};  // compatible
        EXPECT_EQ(root.bytes, expected);
    }
    // Everything between the duration and the next track ID, 76 bytes, which is the same in both
    // versions. With 12 bytes of header, 16 of times, timescale and duration, and 4 for the ID,
    // version 0 comes to 108, or 0x6C.
    const Bytes mvhdTail = Bytes{0, 1, 0, 0,    // rate 1.0
                                 1, 0, 0, 0} +  // volume 1.0, reserved
                           kZeros8 +
                           kMatrix + Bytes(24, 0);
    // The last argument is the next free track ID, not the number of tracks: two tracks give 3. As
    // in the media header, a duration above 0x7FFFFFFF selects version 1.
    ExpectCases({
        {"mvhd version 0, 10 s, two tracks",
         [](Mp4::Atom& moov) { return WriteMovieHeaderBox(moov, 100000000, 3); },
         Bytes{0, 0,    0,    0x6C, 'm', 'v', 'h', 'd', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,  //
               0, 1,    0x5F, 0x90,    // 90000
               0, 0x0D, 0xBB, 0xA0} +  // 900000
             mvhdTail +
             Bytes{0, 0, 0, 3}},  // next ID
        {"mvhd version 1 beyond 0x7FFFFFFF",
         [](Mp4::Atom& moov) { return WriteMovieHeaderBox(moov, 288000000000LL, 2); },
         Bytes{0, 0, 0, 0x78, 'm', 'v', 'h', 'd', 1, 0, 0, 0} + kZeros8 + kZeros8 +
             Bytes{0, 1, 0x5F, 0x90, 0, 0, 0, 0, 0x9A, 0x7E, 0xC8, 0x00} + mvhdTail +
             Bytes{0, 0, 0, 2}},
        {"iods naming tracks 1 and 2",
         [](Mp4::Atom& moov) {
             // Each track adds 6 bytes to the descriptor: 7 fixed bytes and 2 * 6 give 19, or
             // 0x13. An empty list leaves just the 7, and the profile bytes are the same in both
             // cases.
             return WriteObjectDescriptorBox(moov, {1, 2});
         },
         {0,    0,    0,    0x21, 'i',  'o', 'd', 's', 0, 0, 0, 0,  // version, flags
          0x10, 0x13,                         // initial object descriptor, 19 bytes
          0x00, 0x4F,                         // OD ID 1, no URL, no inline profiles
          0xFF, 0xFF, 0x0F, 0x03, 0xFF,       // OD, scene, audio, visual, graphics
          0x0E, 0x04, 0,    0,    0,    1,    // ES_ID_Inc: track 1
          0x0E, 0x04, 0,    0,    0,    2}},  // ES_ID_Inc: track 2
        {"iods without audio or video tracks",
         [](Mp4::Atom& moov) { return WriteObjectDescriptorBox(moov, {}); },
         {0, 0,    0,    0x15, 'i',  'o',  'd',  's',  0,    0,   0,
          0, 0x10, 0x07, 0x00, 0x4F, 0xFF, 0xFF, 0x0F, 0x03, 0xFF}},
    });
}
