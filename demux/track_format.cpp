/*
 * Turns a sample entry into candidate media types and, once one is picked, a sample handler. Parse
 * has to succeed first: it finds the format row for the entry type, fills description_ and sets
 * row_ last. GetMediaType then asks the row for one candidate by index, and SelectMediaType tries
 * indices from 0 until one equals the wanted type.
 */
#include "demux/track_format.h"

#include "demux/held_box.h"
#include "demux/no_change_handler.h"
#include "demux/sample_entry.h"
#include "platform/mediatypes.h"

namespace Demux {

ParseStatus TrackFormat::Parse(LONGLONG avgTimePerFrame, Atom* entry) {
    if (entry == nullptr) return {Fault::kMissing, "stsd", "entry"};
    description_.avgTimePerFrame = avgTimePerFrame;
    description_.entryType = entry->Type();
    const Demux::EntryType* type = nullptr;
    const FormatRow* row = FindFormat(description_.entryType, &type);
    if (row == nullptr) return {Fault::kUnknownType, "stsd", "entry", description_.entryType};
    description_.kind = row->kind;
    HeldBox held(entry);
    if (!held.Valid()) return {Fault::kMissing, type->code, ""};
    SampleEntry reader(held, *row, *type, &description_);
    ParseStatus status = reader.ReadFixedFields(row->video);
    // A failed fixed-field read skips the row's own parser; a row without one needs nothing more.
    if (status && row->parse != nullptr) status = row->parse(reader);
    if (!status) return status;
    // The configuration may make the entry another kind (MP3 in mp4a).
    row_ = RowOf(description_.kind);
    return {};
}

bool TrackFormat::GetMediaType(CMediaType* type, LONG index) const {
    type->InitMediaType();
    if (row_ == nullptr) return false;
    if (row_->video) {
        type->SetType(&MEDIATYPE_Video);
        type->SetVariableSize();
    } else {
        type->SetType(&MEDIATYPE_Audio);
    }
    return row_->mediaType(description_, index, type);
}

bool TrackFormat::SelectMediaType(const CMediaType& type) {
    // The handler check matters: a type that matched no candidate is also left in currentType_,
    // but with no handler.
    if (handler_ != nullptr && type == currentType_) return true;
    handler_.reset();
    currentType_ = type;
    CMediaType candidate;
    for (LONG index = 0; GetMediaType(&candidate, index); ++index) {
        if (candidate != type) continue;
        if (row_->handler != nullptr) handler_ = row_->handler(description_, type, index);
        // A row may decline to supply a handler, so success still leaves Handler() non-null.
        if (handler_ == nullptr) handler_ = std::make_unique<NoChangeHandler>();
        return true;
    }
    return false;
}

}  // namespace Demux
