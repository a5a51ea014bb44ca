// A track's sample description entry (ISO/IEC 14496-12 8.5.2): what the track's output pin
// offers downstream and which format handler fills its media samples.
#pragma once

#include <memory>
#include <vector>

#include "baseclasses/mtype.h"
#include "demux/atom.h"
#include "demux/avc_config.h"
#include "demux/format_handler.h"
#include "demux/held_box.h"
#include "demux/hevc_config.h"
#include "demux/parse_status.h"

namespace Demux {

enum FormatKind : LONG {
    kNoFormat = 0,
    kMpeg4Video = 1,
    kH264Video = 2,
    kH263Video = 3,
    kUncompressedVideo = 4,
    kMpeg2Video = 5,
    kAacAudio = 6,
    kWaveAudio = 7,
    kMp3Audio = 8,
    kHevcVideo = 9,
};

class TrackFormat {
  public:
    // Reads the entry; a refusal rejects the track. avgTimePerFrame goes into video types.
    ParseStatus Parse(LONGLONG avgTimePerFrame, Atom* entry);

    // Candidate index; false when there is none.
    [[nodiscard]] bool GetMediaType(CMediaType* type, LONG index) const;
    // Creates the handler for type; false when type is none of the candidates.
    [[nodiscard]] bool SelectMediaType(const CMediaType& type);

    FormatHandler* Handler() const { return handler_.get(); }
    FormatKind Kind() const { return kind_; }
    bool IsVideo() const {
        return (kind_ >= kMpeg4Video && kind_ <= kMpeg2Video) || kind_ == kHevcVideo;
    }
    // The sample entry's four-character code, first letter in the most significant byte.
    DWORD EntryType() const { return entryType_; }
    LONG Width() const { return width_; }
    LONG Height() const { return height_; }
    const std::vector<BYTE>& Config() const { return config_; }

  private:
    ParseStatus ParseVideo(const HeldBox& entry);
    ParseStatus ParseSound(const HeldBox& entry);
    // Visits the child boxes of the entry from payload offset start for its configuration.
    ParseStatus ParseChildren(Atom* entry, LONGLONG start);
    ParseStatus UseEsds(Atom* esds);
    void SetWaveFormat(const HeldBox& entry, WORD bitsPerSample);

    bool VideoType(CMediaType* type, LONG index) const;
    // Kinds 2 and 9: index 0 length-prefixed with the record's units, 1 the start-code form.
    bool NalVideoType(CMediaType* type, LONG index) const;
    bool AudioType(CMediaType* type) const;

    FormatKind kind_ = kNoFormat;
    DWORD entryType_ = 0;
    // The entry type in letters, for the reasons of refusals.
    const char* entryName_ = "";
    std::vector<BYTE> config_;
    AvcConfig avc_;
    HevcConfig hevc_;
    LONG width_ = 0;
    LONG height_ = 0;
    LONGLONG avgTimePerFrame_ = 0;
    // Kind 4: the FOURCC as it lies in memory (first letter in the lowest byte).
    DWORD code_ = 0;
    LONG depth_ = 0;
    // config_ came from an `esds` decoder-specific descriptor.
    bool configFromEsds_ = false;
    CMediaType currentType_;
    std::unique_ptr<FormatHandler> handler_;
};

}  // namespace Demux
