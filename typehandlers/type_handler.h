// What the writer core asks of one recorded stream's format: the track's kind and timing,
// its sample description entry, and how each sample's bytes are stored.
#pragma once

#include "baseclasses/mtype.h"
#include "mp4base/atom.h"
#include "mp4base/box_payload.h"
#include "platform/imediasample.h"
#include "typehandlers/format_block.h"

namespace Muxer {

class TypeHandler {
  public:
    // Keeps a deep copy of the connection's media type; every answer derives from it.
    explicit TypeHandler(const AM_MEDIA_TYPE& type);
    virtual ~TypeHandler() = default;
    TypeHandler(const TypeHandler&) = delete;
    TypeHandler& operator=(const TypeHandler&) = delete;

    // Handler type of the track's hdlr box: 'vide' or 'soun'.
    virtual DWORD HandlerType() = 0;
    // Called right after tkhd to add boxes to trak; no handler adds any.
    virtual void WriteTrackExtras(Mp4::Atom* trak);
    virtual bool IsVideo() = 0;
    virtual bool IsAudio() = 0;
    // Raw sound bytes indexed one block (audio frame) per index sample.
    virtual bool IsBlockIndexed();
    // Appends exactly one sample entry box to stsd.
    virtual void WriteSampleEntry(Mp4::Atom* stsd, DWORD trackNumber, DWORD dataReferenceIndex,
                                  DWORD timescale) = 0;
    // Nominal samples per second (interleaving estimates).
    virtual DWORD NominalRate() = 0;
    virtual DWORD Timescale() = 0;
    virtual DWORD Width() = 0;
    virtual DWORD Height() = 0;
    virtual DWORD BlockBytes();
    virtual bool CanTrimStart();
    // Cuts the head of a sample so that it starts at `start` (100-ns units).
    virtual bool TrimStart(IMediaSample* sample, REFERENCE_TIME start);
    // Nominal duration of one sample in 100-ns units.
    virtual LONGLONG DefaultDuration();
    // Stores one sample's bytes at the end of mdat; *stored is what the sample occupies there.
    virtual HRESULT WriteData(Mp4::Atom* mdat, const BYTE* data, LONG count, LONG* stored);
    // Changes whenever the sample entry changes with what WriteData learned from the data
    // (parameter sets, a decoder configuration); every other answer is the media type's.
    virtual size_t LearnedBytes() { return 0; }
    // The byte that block-indexed sound is silent with, to fill gaps in its time stamps.
    virtual BYTE SilenceByte();

    // Whether CreateHandler would choose a handler for the type.
    static bool CanHandle(const AM_MEDIA_TYPE& type);
    // The handler for the type, or null when it is refused or memory runs out.
    static TypeHandler* CreateHandler(const AM_MEDIA_TYPE& type);

  protected:
    const CMediaType& MediaType() const { return type_; }
    FormatBlock Format() const { return FormatBlock(type_); }

  private:
    CMediaType type_;
};

}  // namespace Muxer
