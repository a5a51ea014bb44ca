// A track's handler reduced to what its trak box needs, as a checkpoint keeps it: taken from
// a live handler while recording, and standing in for it when a recording is rebuilt.
#pragma once

#include "mp4base/checkpoint_record.h"
#include "typehandlers/type_handler.h"

namespace Muxer {

// The answers of `handler` and the sample entry it writes for that track number and timescale.
Mp4::TrackDescription DescribeTrack(TypeHandler& handler, DWORD trackNumber, DWORD timescale);

class DescribedTypeHandler : public TypeHandler {
  public:
    explicit DescribedTypeHandler(Mp4::TrackDescription description);

    DWORD HandlerType() override { return d_.handlerType; }
    bool IsVideo() override { return d_.video; }
    bool IsAudio() override { return d_.audio; }
    bool IsBlockIndexed() override { return d_.blockIndexed; }
    // Appends the stored entry; the arguments were those of the recording.
    void WriteSampleEntry(Mp4::Atom* stsd, DWORD trackNumber, DWORD dataReferenceIndex,
                          DWORD timescale) override;
    DWORD NominalRate() override { return d_.nominalRate; }
    DWORD Timescale() override { return d_.timescale; }
    DWORD Width() override { return d_.width; }
    DWORD Height() override { return d_.height; }
    DWORD BlockBytes() override { return d_.blockBytes; }
    LONGLONG DefaultDuration() override { return d_.defaultDuration; }

  private:
    Mp4::TrackDescription d_;
};

}  // namespace Muxer
