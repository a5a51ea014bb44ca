/*
 * Fills a sample description from one sample entry, in steps that share the entry's bytes, its
 * table row and the description. The fixed fields are checked first, since the wave format step
 * reads them without a length check. The child boxes are then searched for a codec configuration,
 * or a PCM wave format is built from the sound fields. That search can succeed and leave the
 * configuration empty, which a separate check turns into a refusal.
 */
#include "demux/sample_entry.h"

#include "demux/es_descriptor.h"
#include "mp4base/box_type.h"
#include "platform/mediatypes.h"

namespace Demux {

namespace {

using Mp4::BoxType;

}  // namespace

ParseStatus SampleEntry::ReadFixedFields(bool video) {
    if (!video) {
        if (!box_.Has(0, Mp4::SoundEntryLayout::kSize))
            return {Fault::kShort, type_.code, "sound sample entry fields"};
        return {};
    }
    using Layout = Mp4::VisualEntryLayout;
    if (!box_.Has(0, Layout::kSize))
        return {Fault::kShort, type_.code, "visual sample entry fields"};
    description_.width = static_cast<LONG>(box_.U16(Layout::kWidth));
    description_.height = static_cast<LONG>(box_.U16(Layout::kHeight));
    description_.depth = static_cast<LONG>(box_.U16(Layout::kDepth));
    return {};
}

// Two searches share the loop. A type with its own record box takes the first box of that type and
// fails without one; an `esds` type returns success even when nothing was found.
ParseStatus SampleEntry::ReadConfiguration(LONGLONG start) {
    Atom* entry = box_.Box();
    entry->ScanChildren(start);
    const DWORD configType = BoxType(type_.configBox);
    const bool record = configType != BoxType("esds");
    for (LONG i = 0; i < entry->ChildCount(); ++i) {
        Atom* child = entry->Child(i);
        const DWORD type = child->Type();
        if (record) {
            if (type != configType) continue;
            // A box inside the held entry is always held; the record's parser refuses it empty.
            HeldBox held(child);
            description_.config.assign(held.Payload(), held.Payload() + held.PayloadSize());
            return {};
        }
        if (type == BoxType("d263") || type == BoxType("damr")) return {};
        if (type == BoxType("esds")) return UseEsds(child);
        if (type == BoxType("wave")) {
            for (LONG j = 0; j < child->ChildCount(); ++j) {
                Atom* inner = child->Child(j);
                // A refused inner `esds` is passed over, not reported; if the `wave` box leaves no
                // configuration, the outer search goes on after it.
                if (inner->Type() == BoxType("esds") && UseEsds(inner)) break;
            }
            if (!description_.config.empty()) return {};
        }
    }
    if (record) return {Fault::kMissing, type_.configBox, ""};
    return {};
}

// An `esds` that was used but held zero bytes gives kZero; kMissing means none supplied any
// decoder information.
ParseStatus SampleEntry::RequireConfiguration() const {
    if (!description_.config.empty()) return {};
    if (description_.configFromEsds) return {Fault::kZero, "esds", "decoder specific info length"};
    return {Fault::kMissing, "esds", ""};
}

ParseStatus SampleEntry::UseEsds(Atom* esds) {
    EsDescriptor descriptor;
    const ParseStatus parsed = descriptor.Parse(HeldBox(esds));
    if (!parsed) return parsed;
    if (descriptor.hasDecoderSpecificInfo) {
        description_.config = std::move(descriptor.decoderSpecificInfo);
        description_.configFromEsds = true;
        return {};
    }
    // MPEG-1 audio layer 3 needs no decoder configuration (ISO/IEC 14496-1 table 5, 0x6B);
    // the wave format built from the entry describes it.
    if (descriptor.objectType == 0x6B && row_.layer3Kind != kNoFormat) {
        // The configuration stays empty here, so RequireConfiguration refuses the entry until
        // something else fills it.
        description_.kind = row_.layer3Kind;
        return {};
    }
    return {Fault::kMissing, "esds", "decoder specific info"};
}

void SampleEntry::WaveFormatFromFields(WORD bitsPerSample) {
    WAVEFORMATEX format{};
    format.wFormatTag = WAVE_FORMAT_PCM;
    using Layout = Mp4::SoundEntryLayout;
    format.nChannels = static_cast<WORD>(box_.U16(Layout::kChannelCount));
    format.wBitsPerSample = bitsPerSample;
    // The integer part of the 16.16 sample rate.
    format.nSamplesPerSec = box_.U16(Layout::kSampleRate);
    // The DWORD keeps the product of two WORDs from overflowing int. 16-bit stereo at 44100 Hz
    // gives 2 * 16 / 8 = 4 bytes a block and 176400 a second.
    format.nBlockAlign = static_cast<WORD>(DWORD{format.nChannels} * bitsPerSample / 8);
    format.nAvgBytesPerSec = format.nSamplesPerSec * format.nBlockAlign;
    const BYTE* bytes = reinterpret_cast<const BYTE*>(&format);
    description_.config.assign(bytes, bytes + sizeof(format));
}

}  // namespace Demux
