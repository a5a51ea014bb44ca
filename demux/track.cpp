#include "demux/track.h"

#include "demux/held_box.h"
#include "demux/movie.h"
#include "mp4base/box_type.h"
#include "mp4base/reference_time.h"

namespace Demux {

namespace {

using Mp4::BoxType;

}  // namespace

Track::Track(const Movie* movie, LONG index) : movie_(movie), index_(index) {}

bool Track::Open(Atom* trak) {
    auto unusable = [this](const std::string& why) {
        problem_ = why;
        return false;
    };
    if (trak == nullptr) return unusable("it is missing");
    // ISO/IEC 14496-12 8.3.2: flag 1 of tkhd marks the track enabled.
    HeldBox tkhd(trak->FindChild(BoxType("tkhd")));
    if (!tkhd.Valid() || !tkhd.Has(0, 4))
        return unusable("its track header (tkhd) is missing or short");
    if ((tkhd.U8(3) & 1) == 0) return unusable("it is marked disabled");
    placement_ = ReadPlacement(trak->FindChild(BoxType("edts")), movie_->Timescale());
    Atom* mdia = trak->FindChild(BoxType("mdia"));
    if (mdia == nullptr || !ReadMediaTimescale(mdia))
        return unusable("its media header (mdhd) is missing or has no timescale");
    Atom* minf = mdia->FindChild(BoxType("minf"));
    stbl_ = minf == nullptr ? nullptr : minf->FindChild(BoxType("stbl"));
    if (stbl_ == nullptr) return unusable("it has no sample table (stbl)");
    locator_ = std::make_shared<SampleLocator>();
    const ParseStatus located = locator_->Open(stbl_);
    if (!located) return unusable(located.Text());
    if (locator_->SampleCount() <= 0)
        return unusable("its sample tables (stsz, stsc, stco) hold no sample");
    times_ = std::make_shared<SampleTimeIndex>();
    const ParseStatus timed =
        times_->Open(mediaTimescale_, placement_, stbl_, locator_->SampleCount());
    if (!timed) return unusable(timed.Text());
    // Samples past the end of stts have no time: the track ends before them.
    if (times_->TimedSamples() < locator_->SampleCount()) {
        locator_->LimitSampleCount(static_cast<LONG>(times_->TimedSamples()));
        if (locator_->SampleCount() <= 0) return unusable("none of its samples has a time (stts)");
    }
    syncSamples_ = std::make_shared<SyncSampleIndex>();
    const ParseStatus synced = syncSamples_->Open(stbl_, locator_->SampleCount());
    if (!synced) return unusable(synced.Text());
    // The track's own duration: in a movie of several tracks the movie's is another's.
    const LONGLONG averageFrame =
        Mp4::ToReferenceTime(times_->TotalTicks(), mediaTimescale_) / times_->TimedSamples();
    if (!ReadSampleDescription(stbl_, averageFrame))
        return unusable(
            "its sample description (stsd) is missing, damaged or of an unknown format");
    if (format_->Kind() == kWaveAudio && locator_->SampleSize(0) == 1 && !UseChunkMode())
        return unusable("its sample sizes do not fit its audio block size");
    // Only once sample sizes are final (chunk mode changes them) is it known which samples
    // the image holds; the track ends before the first it does not.
    locator_->LimitToImage(movie_->Root()->Length());
    if (locator_->SampleCount() <= 0) return unusable("none of its samples lies inside the file");
    times_->LimitSampleCount(locator_->SampleCount());
    name_ = (format_->IsVideo() ? "Video " : "Audio ") + std::to_string(index_ + 1);
    trak_ = trak;
    return true;
}

bool Track::ReadMediaTimescale(Atom* mdia) {
    // ISO/IEC 14496-12 8.4.2: the timescale follows 64-bit times in version 1.
    HeldBox mdhd(mdia->FindChild(BoxType("mdhd")));
    if (!mdhd.Valid() || !mdhd.Has(0, 1)) return false;
    LONGLONG at = mdhd.U8(0) == 1 ? 20 : 12;
    if (!mdhd.Has(at, 4)) return false;
    mediaTimescale_ = mdhd.S32(at);
    return mediaTimescale_ > 0;
}

bool Track::ReadSampleDescription(Atom* stbl, LONGLONG avgTimePerFrame) {
    Atom* stsd = stbl->FindChild(BoxType("stsd"));
    HeldBox box(stsd);
    if (!box.Valid() || !box.Has(0, 8) || box.U8(0) != 0 || box.U32(4) != 1) return false;
    // Version, flags and entry count come before the entries (ISO/IEC 14496-12 8.5.2).
    stsd->ScanChildren(8);
    format_ = std::make_shared<TrackFormat>();
    return format_->Parse(avgTimePerFrame, stsd->Child(0));
}

bool Track::UseChunkMode() {
    // One-byte samples are bytes of PCM frames: each sample becomes one frame (the wave
    // format's block alignment) and chunks are delivered as runs.
    CMediaType type;
    if (!format_->GetMediaType(&type, 0) || type.FormatLength() < sizeof(WAVEFORMATEX)) return true;
    const auto* wave = reinterpret_cast<const WAVEFORMATEX*>(type.Format());
    if (wave->nBlockAlign == 0) return true;
    if (!locator_->UseBlockSize(wave->nBlockAlign)) return false;
    chunkMode_ = true;
    return true;
}

}  // namespace Demux
