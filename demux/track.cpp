#include "demux/track.h"

#include "demux/held_box.h"
#include "demux/movie.h"
#include "mp4base/box_layout.h"
#include "mp4base/box_type.h"
#include "mp4base/reference_time.h"

namespace Demux {

namespace {

using Mp4::BoxType;

}  // namespace

Track::Track(const Movie* movie, LONG index) : movie_(movie), index_(index) {}

bool Track::Open(Atom* trak) {
    problem_ = Read(trak);
    if (!problem_) return false;
    name_ = (format_->IsVideo() ? "Video " : "Audio ") + std::to_string(index_ + 1);
    trak_ = trak;
    return true;
}

ParseStatus Track::Read(Atom* trak) {
    // ISO/IEC 14496-12 8.3.2: flag 1 of tkhd marks the track enabled.
    HeldBox tkhd(trak->FindChild(BoxType("tkhd")));
    if (!tkhd.Valid()) return {Fault::kMissing, "tkhd", ""};
    if (!tkhd.Has(0, Mp4::FullBoxLayout::kSize)) return {Fault::kShort, "tkhd", "flags"};
    if ((tkhd.U8(Mp4::FullBoxLayout::kFlagsLowByte) & 1) == 0)
        return {Fault::kDisabled, "tkhd", "flags"};
    placement_ = ReadPlacement(trak->FindChild(BoxType("edts")), movie_->Timescale());
    Atom* mdia = trak->FindChild(BoxType("mdia"));
    if (mdia == nullptr) return {Fault::kMissing, "mdia", ""};
    ParseStatus status = ReadMediaTimescale(mdia);
    if (!status) return status;
    Atom* minf = mdia->FindChild(BoxType("minf"));
    if (minf == nullptr) return {Fault::kMissing, "minf", ""};
    // The locator refuses a missing stbl.
    stbl_ = minf->FindChild(BoxType("stbl"));
    locator_ = std::make_shared<SampleLocator>();
    status = locator_->Open(stbl_);
    if (!status) return status;
    if (locator_->SampleCount() <= 0) return {Fault::kNoSample, "stbl", ""};
    times_ = std::make_shared<SampleTimeIndex>();
    status = times_->Open(mediaTimescale_, placement_, stbl_, locator_->SampleCount());
    if (!status) return status;
    // Samples past the end of stts have no time: the track ends before them.
    if (times_->TimedSamples() < locator_->SampleCount()) {
        locator_->LimitSampleCount(static_cast<LONG>(times_->TimedSamples()));
        if (locator_->SampleCount() <= 0) return {Fault::kNoSample, "stts", ""};
    }
    syncSamples_ = std::make_shared<SyncSampleIndex>();
    status = syncSamples_->Open(stbl_, locator_->SampleCount());
    if (!status) return status;
    // The track's own duration: in a movie of several tracks the movie's is another's.
    const LONGLONG averageFrame =
        Mp4::ToReferenceTime(times_->TotalTicks(), mediaTimescale_) / times_->TimedSamples();
    status = ReadSampleDescription(stbl_, averageFrame);
    if (!status) return status;
    if (format_->ByteSamples() && locator_->SampleSize(0) == 1 && !UseChunkMode())
        return {Fault::kOutOfRange, "stsc", "samples per chunk"};
    // Only once sample sizes are final (chunk mode changes them) is it known which samples
    // the image holds; the track ends before the first it does not.
    locator_->LimitToImage(movie_->Root()->Length());
    if (locator_->SampleCount() <= 0) return {Fault::kOutsideFile, "stbl", ""};
    times_->LimitSampleCount(locator_->SampleCount());
    return {};
}

ParseStatus Track::ReadMediaTimescale(Atom* mdia) {
    // ISO/IEC 14496-12 8.4.2: the timescale follows 64-bit times in version 1.
    HeldBox mdhd(mdia->FindChild(BoxType("mdhd")));
    if (!mdhd.Valid()) return {Fault::kMissing, "mdhd", ""};
    if (!mdhd.Has(0, 1)) return {Fault::kShort, "mdhd", "version"};
    const LONGLONG at = Mp4::MediaHeaderLayout::Timescale(mdhd.U8(Mp4::FullBoxLayout::kVersion));
    if (!mdhd.Has(at, 4)) return {Fault::kShort, "mdhd", "timescale"};
    mediaTimescale_ = mdhd.S32(at);
    if (mediaTimescale_ == 0) return {Fault::kZero, "mdhd", "timescale"};
    if (mediaTimescale_ < 0) return {Fault::kNegative, "mdhd", "timescale", mediaTimescale_};
    return {};
}

ParseStatus Track::ReadSampleDescription(Atom* stbl, LONGLONG avgTimePerFrame) {
    Atom* stsd = stbl->FindChild(BoxType("stsd"));
    HeldBox box(stsd);
    if (!box.Valid()) return {Fault::kMissing, "stsd", ""};
    using Table = Mp4::TableBoxLayout;
    if (!box.Has(0, Table::kFirstEntry)) return {Fault::kShort, "stsd", "entry count"};
    const BYTE version = box.U8(Mp4::FullBoxLayout::kVersion);
    if (version != 0) return {Fault::kUndefinedVersion, "stsd", "version", version};
    const DWORD count = box.U32(Table::kEntryCount);
    if (count != 1) return {Fault::kUnsupported, "stsd", "entry count", count};
    // Version, flags and entry count come before the entries (ISO/IEC 14496-12 8.5.2).
    stsd->ScanChildren(Table::kFirstEntry);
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
