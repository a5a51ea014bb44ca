/*
 * Builds the movie in its constructor: finds moov, reads mvhd, then opens each trak in box order.
 * A header fault is kept in problem_ and ends the work before any track exists, because tracks are
 * handed this movie and need a valid timescale. A trak that fails to open is noted with its
 * reason, and the rest still load.
 */
#include "demux/movie.h"

#include "demux/held_box.h"
#include "mp4base/box_layout.h"
#include "mp4base/box_type.h"
#include "mp4base/reference_time.h"

namespace Demux {

Movie::Movie(AtomPtr root) : root_(std::move(root)) {
    Atom* moov = root_ == nullptr ? nullptr : root_->FindChild(Mp4::BoxType("moov"));
    if (moov == nullptr) {
        problem_ = {Fault::kMissing, "moov", ""};
        return;
    }
    problem_ = ReadHeader(moov->FindChild(Mp4::BoxType("mvhd")));
    if (!problem_) return;
    LONG index = 0;
    for (LONG i = 0; i < moov->ChildCount(); ++i) {
        Atom* child = moov->Child(i);
        if (child->Type() != Mp4::BoxType("trak")) continue;
        // The index rises for failed traks too: if the second of three fails, the kept tracks are
        // 0 and 2.
        auto track = std::make_shared<Track>(this, index++);
        if (track->Open(child)) {
            tracks_.push_back(std::move(track));
        } else {
            leftOut_.push_back({track->Index(), track->Problem()});
        }
    }
}

ParseStatus Movie::ReadHeader(Atom* mvhd) {
    // ISO/IEC 14496-12 8.2.2: version 1 has 64-bit times and duration.
    HeldBox box(mvhd);
    if (!box.Valid()) return {Fault::kMissing, "mvhd", ""};
    // The version comes first because it decides where the timescale and duration lie and how long
    // the box must be.
    if (!box.Has(0, 1)) return {Fault::kShort, "mvhd", "version"};
    using Layout = Mp4::MediaHeaderLayout;
    const BYTE version = box.U8(Mp4::FullBoxLayout::kVersion);
    if (!box.Has(0, Layout::ThroughDuration(version))) return {Fault::kShort, "mvhd", "duration"};
    timescale_ = box.S32(Layout::Timescale(version));
    rawDuration_ =
        version == 1 ? box.S64(Layout::Duration(version)) : box.S32(Layout::Duration(version));
    // Tracks divide by the timescale, and the delivery compares against the duration, which
    // must fit the 100-ns range.
    if (timescale_ == 0) return {Fault::kZero, "mvhd", "timescale"};
    if (timescale_ < 0) return {Fault::kNegative, "mvhd", "timescale", timescale_};
    if (rawDuration_ < 0) return {Fault::kNegative, "mvhd", "duration", rawDuration_};
    duration_ = Mp4::ToReferenceTime(rawDuration_, timescale_);
    if (duration_ == Mp4::kMaxTime) return {Fault::kOutOfRange, "mvhd", "duration", rawDuration_};
    return {};
}

}  // namespace Demux
