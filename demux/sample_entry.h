// A sample entry being read (ISO/IEC 14496-12 8.5.2): its bytes, its entry type's row in the
// table of known formats and the description it fills. The steps every format shares are
// here; a row's parse function puts them together for its format.
#pragma once

#include "demux/held_box.h"
#include "demux/known_formats.h"
#include "mp4base/box_layout.h"

namespace Demux {

class SampleEntry {
  public:
    SampleEntry(const HeldBox& box, const FormatRow& row, const EntryType& type,
                SampleDescription* description)
        : box_(box), row_(row), type_(type), description_(*description) {}

    const HeldBox& Box() const { return box_; }
    const EntryType& Type() const { return type_; }
    SampleDescription& Description() { return description_; }

    // Reads the fixed fields of a visual or sound entry (Mp4::VisualEntryLayout,
    // SoundEntryLayout); an entry shorter than these is not one.
    ParseStatus ReadFixedFields(bool video);
    // The configuration among the entry's boxes from payload offset start: the payload of the
    // type's record box, which must be there; else the decoder-specific information of the
    // first `esds` (or of one inside a QuickTime `wave` box). A `d263` or `damr` box ends the
    // search.
    ParseStatus ReadConfiguration(LONGLONG start);
    // Refuses an entry whose esds left no configuration.
    ParseStatus RequireConfiguration() const;
    // An 18-byte PCM WAVEFORMATEX from a sound entry's fields as the configuration.
    void WaveFormatFromFields(WORD bitsPerSample);

  private:
    ParseStatus UseEsds(Atom* esds);

    const HeldBox& box_;
    const FormatRow& row_;
    const EntryType& type_;
    SampleDescription& description_;
};

}  // namespace Demux
