// A track's sample description entry (ISO/IEC 14496-12 8.5.2): what the track's output pin
// offers downstream and which format handler fills its media samples. What each format
// needs comes from its row in the table of known formats.
#pragma once

#include <memory>
#include <vector>

#include "baseclasses/mtype.h"
#include "demux/atom.h"
#include "demux/format_handler.h"
#include "demux/known_formats.h"
#include "demux/parse_status.h"
#include "demux/sample_description.h"

namespace Demux {

class TrackFormat {
  public:
    // Reads the entry; a refusal rejects the track. avgTimePerFrame goes into video types.
    ParseStatus Parse(LONGLONG avgTimePerFrame, Atom* entry);

    // Candidate index; false when there is none.
    [[nodiscard]] bool GetMediaType(CMediaType* type, LONG index) const;
    // Creates the handler for type; false when type is none of the candidates.
    [[nodiscard]] bool SelectMediaType(const CMediaType& type);

    FormatHandler* Handler() const { return handler_.get(); }
    FormatKind Kind() const { return description_.kind; }
    bool IsVideo() const { return row_ != nullptr && row_->video; }
    // See FormatRow.
    bool ByteSamples() const { return row_ != nullptr && row_->byteSamples; }
    LONG PrerollSamples() const { return row_ == nullptr ? 0 : row_->prerollSamples; }
    // The codec in words; empty before a successful Parse.
    const char* Codec() const { return row_ == nullptr ? "" : row_->codec; }
    // The sample entry's four-character code, first letter in the most significant byte.
    DWORD EntryType() const { return description_.entryType; }
    LONG Width() const { return description_.width; }
    LONG Height() const { return description_.height; }
    const std::vector<BYTE>& Config() const { return description_.config; }
    // Everything the entry said, the parsed configuration records included.
    const SampleDescription& Description() const { return description_; }

  private:
    const FormatRow* row_ = nullptr;
    SampleDescription description_;
    CMediaType currentType_;
    std::unique_ptr<FormatHandler> handler_;
};

}  // namespace Demux
