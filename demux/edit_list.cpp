#include "demux/edit_list.h"

#include "demux/held_box.h"
#include "demux/run_cursor.h"
#include "mp4base/box_layout.h"
#include "mp4base/box_type.h"
#include "mp4base/reference_time.h"

namespace Demux {

namespace {

constexpr LONG kUnitRate = 0x00010000;

}  // namespace

Placement ReadPlacement(Atom* edts, LONG movieTimescale) {
    if (edts == nullptr) return {};
    // Entries of 12 bytes in version 0, 20 in version 1: segment duration, media time, rate.
    HeldBox elst(edts->FindChild(Mp4::BoxType("elst")));
    using Table = Mp4::TableBoxLayout;
    using Edit = Mp4::EditLayout;
    if (!elst.Valid() || !elst.Has(0, Table::kFirstEntry)) return {};
    const BYTE version = elst.U8(Mp4::FullBoxLayout::kVersion);
    if (version > 1) return {};
    const bool wide = version == 1;
    const LONGLONG entry = Edit::Size(wide);
    const DWORD count = elst.U32(Table::kEntryCount);
    auto duration = [&](LONGLONG k) {
        const LONGLONG at = Table::Entry(k, entry) + Edit::kSegmentDuration;
        return wide ? elst.S64(at) : LONGLONG{elst.S32(at)};
    };
    auto mediaTime = [&](LONGLONG k) {
        const LONGLONG at = Table::Entry(k, entry) + Edit::MediaTime(wide);
        return wide ? elst.S64(at) : LONGLONG{elst.S32(at)};
    };
    auto rate = [&](LONGLONG k) { return elst.S32(Table::Entry(k, entry) + Edit::Rate(wide)); };
    if (count == 0 || !elst.Has(Table::kFirstEntry, entry)) return {};
    Placement placement;
    LONGLONG media = 0;
    if (mediaTime(0) == -1) {
        // A negative or out-of-range empty edit cannot place the media; the list is ignored.
        if (count < 2 || !elst.Has(Table::kFirstEntry, 2 * entry) || duration(0) < 0 ||
            movieTimescale <= 0)
            return {};
        placement.startOffset = Mp4::ToReferenceTime(duration(0), movieTimescale);
        if (placement.startOffset > kTableLimit) return {};
        media = 1;
    }
    // The media edit: a media time inside the range the tables can count, at normal rate (a
    // dwell or a changed rate is not played as such; the media then plays from its start).
    if (mediaTime(media) < 0 || mediaTime(media) > kTableLimit || rate(media) != kUnitRate)
        return {};
    placement.mediaStart = mediaTime(media);
    return placement;
}

}  // namespace Demux
