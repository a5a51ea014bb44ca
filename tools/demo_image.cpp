/*
 * Assembles an MP4 byte sequence from the inside out: the Put helpers append big-endian numbers
 * and raw text, Box puts a size and type before a finished payload, and DemoImage joins the boxes
 * in file order. A payload must be complete before it is wrapped, because its size is written
 * first and not patched afterwards.
 */
#include "tools/demo_image.h"

#include <string_view>

namespace {

void Put32(std::vector<BYTE>& out, uint32_t value) {
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<BYTE>(value >> shift));
}
void Put16(std::vector<BYTE>& out, uint16_t value) {
    out.push_back(static_cast<BYTE>(value >> 8));
    out.push_back(static_cast<BYTE>(value));
}
void PutText(std::vector<BYTE>& out, std::string_view text) {
    out.insert(out.end(), text.begin(), text.end());
}

// A box: 32-bit size, four-character type, payload.
std::vector<BYTE> Box(std::string_view type, const std::vector<BYTE>& payload) {
    std::vector<BYTE> box;
    // The size includes these 8 header bytes, so the 1000-byte mdat payload gives 1008; type must
    // be exactly four characters for that to hold.
    Put32(box, static_cast<uint32_t>(8 + payload.size()));
    PutText(box, type);
    box.insert(box.end(), payload.begin(), payload.end());
    return box;
}

std::vector<BYTE> MovieHeader() {
    std::vector<BYTE> p;
    Put32(p, 0);               // version 0, flags 0
    Put32(p, 0);               // creation time
    Put32(p, 0);               // modification time
    Put32(p, 1000);            // timescale: milliseconds
    Put32(p, 0);               // duration: no tracks, nothing to play
    Put32(p, 0x10000);         // rate 1.0 (16.16)
    Put16(p, 0x100);           // volume 1.0 (8.8)
    p.insert(p.end(), 10, 0);  // reserved
    for (uint32_t m : {0x10000u, 0u, 0u, 0u, 0x10000u, 0u, 0u, 0u, 0x40000000u})
        Put32(p, m);           // unity matrix
    p.insert(p.end(), 24, 0);  // pre_defined
    Put32(p, 1);               // next track ID
    return p;
}

}  // namespace

std::vector<BYTE> DemoImage() {
    std::vector<BYTE> ftyp;
    PutText(ftyp, "isom");
    Put32(ftyp, 0x200);
    PutText(ftyp, "isomiso2mp41");
    std::vector<BYTE> free;
    PutText(free, "Talvern demo image");
    std::vector<BYTE> mdat;
    // The cast keeps the low byte, so the values wrap: i = 37 gives 259, stored as 3.
    for (int i = 0; i < 1000; ++i) mdat.push_back(static_cast<BYTE>(i * 7));

    std::vector<BYTE> image = Box("ftyp", ftyp);
    // The nesting adds 8 bytes per level: 100 bytes of header fields make a 108-byte mvhd and a
    // 116-byte moov.
    for (const std::vector<BYTE>& box :
         {Box("free", free), Box("mdat", mdat), Box("moov", Box("mvhd", MovieHeader()))}) {
        image.insert(image.end(), box.begin(), box.end());
    }
    return image;
}
