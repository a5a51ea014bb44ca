/*
 * Writes the sample entry of an HEVC track, with the picture size taken from fields read at
 * construction. WriteSampleEntry obtains the record through the virtual Configuration, so a
 * derived handler changes the source of the parameter sets without repeating the entry.
 */
#include "typehandlers/hevc_handler.h"

#include <vector>

#include "typehandlers/hevc_configuration.h"
#include "typehandlers/visual_sample_entry.h"

namespace Muxer {

LONGLONG HevcHandler::DefaultDuration() {
    return picture_.avgTimePerFrame > 0 ? picture_.avgTimePerFrame : TypeHandler::DefaultDuration();
}

void HevcHandler::WriteSampleEntry(Mp4::Atom* stsd, DWORD, DWORD dataReferenceIndex, DWORD) {
    Mp4::AtomPtr entry = WriteVisualSampleEntry(*stsd, Mp4::BoxType("hvc1"), dataReferenceIndex,
                                                {Width(), Height()});
    Mp4::AtomPtr hvcC = entry->CreateChild(Mp4::BoxType("hvcC"));
    hvcC->Write(Configuration());
    hvcC->Close();
    entry->Close();
}

Mp4::BoxPayload HevcHandler::Configuration() const {
    const FormatBlock block = Format();
    const auto sequence =
        block.Bytes(offsetof(MPEG2VIDEOINFO, dwSequenceHeader),
                    block.Field<DWORD>(offsetof(MPEG2VIDEOINFO, cbSequenceHeader)));
    // An entry cut off by the end of the block is left out rather than read past it.
    std::vector<std::span<const BYTE>> units;
    // `at` stays within the sequence, so neither subtraction can wrap. A length of 0x0018 takes
    // the 24 bytes after it and moves `at` on by 26.
    for (size_t at = 0; sequence.size() - at >= 2;) {
        const size_t length = (size_t{sequence[at]} << 8) | sequence[at + 1];
        if (length > sequence.size() - at - 2) break;
        // The span is a view into the block's bytes and leaves out the length field, as
        // HevcConfiguration expects.
        units.push_back(sequence.subspan(at + 2, length));
        at += 2 + length;
    }
    return HevcConfiguration(units, block.Field<DWORD>(offsetof(MPEG2VIDEOINFO, dwFlags)), true);
}

}  // namespace Muxer
