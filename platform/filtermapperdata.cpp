/*
 * Converts a caller's REGFILTER2 record to MapperFilterData, and that to and from the bytes stored
 * in the registry. FilterDataFromRecord brings both record versions into one form,
 * EncodeFilterData lays it out through Writer, and DecodeFilterData reads it back through Reader.
 * The encoder and decoder must visit the fields in the same order, as the bytes carry no tags.
 * Reader remembers its first failure, which lets the decoder read on and check at the end.
 */
#include "platform/filtermapperdata.h"

#include <cstring>

namespace {

// Stored first in the value and compared on decoding. It numbers the byte layout and is separate
// from the record's dwVersion, though 2 occurs in both.
constexpr DWORD kLayout = 2;
constexpr size_t kGuidBytes = 16;
constexpr size_t kTypeBytes = 2 * kGuidBytes;
// A medium is its GUID plus two DWORDs, 24 bytes in all. These sizes feed Reader::Count and must
// follow what EncodeFilterData writes per item.
constexpr size_t kMediumBytes = kGuidBytes + 8;

// Turns an absent GUID into GUID_NULL, which means any type for a media type and none for a pin
// category.
GUID Or(const CLSID* guid) {
    return guid != nullptr ? *guid : GUID_NULL;
}

class Writer {
  public:
    void U32(DWORD v) {
        // Low byte first whatever the host's byte order: 2 is stored as 02 00 00 00.
        for (int i = 0; i < 4; ++i) out_.push_back(static_cast<BYTE>(v >> (8 * i)));
    }
    void Guid(const GUID& g) {
        U32(g.Data1);
        out_.push_back(static_cast<BYTE>(g.Data2));
        out_.push_back(static_cast<BYTE>(g.Data2 >> 8));
        out_.push_back(static_cast<BYTE>(g.Data3));
        out_.push_back(static_cast<BYTE>(g.Data3 >> 8));
        out_.insert(out_.end(), g.Data4, g.Data4 + 8);
    }
    // Moves the buffer out, so it is meant as the last call on a Writer.
    std::vector<BYTE> Take() { return std::move(out_); }

  private:
    std::vector<BYTE> out_;
};

// Reads fields in order; any read past the end makes the reader fail for good.
class Reader {
  public:
    explicit Reader(const std::vector<BYTE>& bytes) : bytes_(bytes) {}

    bool Ok() const { return ok_; }
    // Gives 0 after a failure too, so a result of 0 means a complete read only together with Ok().
    size_t Left() const { return ok_ ? bytes_.size() - pos_ : 0; }

    DWORD U32() {
        if (!Need(4)) return 0;
        DWORD v = 0;
        for (int i = 0; i < 4; ++i) v |= static_cast<DWORD>(bytes_[pos_ + i]) << (8 * i);
        pos_ += 4;
        return v;
    }
    GUID Guid() {
        GUID g{};
        g.Data1 = U32();
        // Data1 was consumed by U32, leaving 12 of the 16 bytes. If they are missing, the GUID
        // returned is incomplete and only Ok() tells.
        if (!Need(12)) return g;
        g.Data2 = static_cast<WORD>(bytes_[pos_] | (bytes_[pos_ + 1] << 8));
        g.Data3 = static_cast<WORD>(bytes_[pos_ + 2] | (bytes_[pos_ + 3] << 8));
        std::memcpy(g.Data4, &bytes_[pos_ + 4], 8);
        pos_ += 12;
        return g;
    }
    // A count of items of itemBytes each, refused when they cannot fit in what is left.
    DWORD Count(size_t itemBytes) {
        DWORD n = U32();
        // Dividing what is left avoids the overflow that multiplying n could cause. With 40 bytes
        // left and 32-byte items, a count of 2 is refused because 40 / 32 is 1. This bounds the
        // decoder's loops before anything is allocated.
        if (ok_ && n > Left() / itemBytes) ok_ = false;
        return ok_ ? n : 0;
    }

  private:
    bool Need(size_t n) {
        // The subtraction cannot wrap, since pos_ only moves forward after a successful check and
        // so stays within the size.
        if (ok_ && bytes_.size() - pos_ < n) ok_ = false;
        return ok_;
    }

    // A reference, not a copy: the vector must outlive the Reader and keep its size meanwhile.
    const std::vector<BYTE>& bytes_;
    size_t pos_ = 0;
    bool ok_ = true;
};

void AddTypes(MapperPin& pin, UINT count, const REGPINTYPES* types) {
    for (UINT i = 0; i < count; ++i)
        pin.types.push_back({Or(types[i].clsMajorType), Or(types[i].clsMinorType)});
}

}  // namespace

std::optional<MapperFilterData> FilterDataFromRecord(const REGFILTER2& record) {
    MapperFilterData data;
    data.merit = record.dwMerit;
    if (record.dwVersion == 1) {
        // A null array is accepted when its count is 0; the same rule holds for the media types
        // and mediums below.
        if (record.cPins != 0 && record.rgPins == nullptr) return std::nullopt;
        for (ULONG i = 0; i < record.cPins; ++i) {
            const REGFILTERPINS& p = record.rgPins[i];
            if (p.nMediaTypes != 0 && p.lpMediaType == nullptr) return std::nullopt;
            MapperPin pin;
            // Version 1 has one BOOL per property, folded here into the version 2 flag bits so
            // that IsOutput works for both. Instances, mediums and category keep their defaults.
            pin.flags = (p.bZero ? REG_PINFLAG_B_ZERO : 0) |
                        (p.bRendered ? REG_PINFLAG_B_RENDERER : 0) |
                        (p.bMany ? REG_PINFLAG_B_MANY : 0) | (p.bOutput ? REG_PINFLAG_B_OUTPUT : 0);
            AddTypes(pin, p.nMediaTypes, p.lpMediaType);
            data.pins.push_back(std::move(pin));
        }
        return data;
    }
    if (record.dwVersion != 2) return std::nullopt;
    if (record.cPins2 != 0 && record.rgPins2 == nullptr) return std::nullopt;
    for (ULONG i = 0; i < record.cPins2; ++i) {
        const REGFILTERPINS2& p = record.rgPins2[i];
        if ((p.nMediaTypes != 0 && p.lpMediaType == nullptr) ||
            (p.nMediums != 0 && p.lpMedium == nullptr)) {
            return std::nullopt;
        }
        MapperPin pin;
        pin.flags = p.dwFlags;
        pin.instances = p.cInstances;
        AddTypes(pin, p.nMediaTypes, p.lpMediaType);
        // Copies the mediums, so the result does not depend on the caller's array. A null pointer
        // gets here only with a count of 0, which makes an empty range.
        pin.mediums.assign(p.lpMedium, p.lpMedium + p.nMediums);
        pin.category = Or(p.clsPinCategory);
        data.pins.push_back(std::move(pin));
    }
    return data;
}

// The header takes 12 bytes and each pin 32 plus its types and mediums. A filter with one pin, one
// type and no mediums gives 12 + 32 + 32 = 76 bytes.
std::vector<BYTE> EncodeFilterData(const MapperFilterData& data) {
    Writer w;
    w.U32(kLayout);
    w.U32(data.merit);
    w.U32(static_cast<DWORD>(data.pins.size()));
    for (const MapperPin& pin : data.pins) {
        w.U32(pin.flags);
        w.U32(pin.instances);
        w.U32(static_cast<DWORD>(pin.types.size()));
        for (const MapperPinType& type : pin.types) {
            w.Guid(type.major);
            w.Guid(type.minor);
        }
        w.U32(static_cast<DWORD>(pin.mediums.size()));
        for (const REGPINMEDIUM& medium : pin.mediums) {
            w.Guid(medium.clsMedium);
            w.U32(medium.dw1);
            w.U32(medium.dw2);
        }
        w.Guid(pin.category);
    }
    return w.Take();
}

std::optional<MapperFilterData> DecodeFilterData(const std::vector<BYTE>& bytes) {
    Reader r(bytes);
    // An empty or short value reads as 0, which is not kLayout, and is refused here as well.
    if (r.U32() != kLayout || !r.Ok()) return std::nullopt;
    MapperFilterData data;
    data.merit = r.U32();
    // Every pin takes at least its four counts and flags and its category.
    DWORD pins = r.Count(16 + kGuidBytes);
    for (DWORD i = 0; i < pins && r.Ok(); ++i) {
        MapperPin pin;
        pin.flags = r.U32();
        pin.instances = r.U32();
        DWORD types = r.Count(kTypeBytes);
        // No Ok() test is needed inside: Count has made sure that all the items fit, and returns 0
        // after a failure.
        for (DWORD t = 0; t < types; ++t) {
            MapperPinType type;
            type.major = r.Guid();
            type.minor = r.Guid();
            pin.types.push_back(type);
        }
        DWORD mediums = r.Count(kMediumBytes);
        for (DWORD m = 0; m < mediums; ++m) {
            REGPINMEDIUM medium{};
            medium.clsMedium = r.Guid();
            medium.dw1 = r.U32();
            medium.dw2 = r.U32();
            pin.mediums.push_back(medium);
        }
        pin.category = r.Guid();
        data.pins.push_back(std::move(pin));
    }
    // Leftover bytes are refused as well as missing ones, so a value decodes only if its counts
    // account for its exact length.
    if (!r.Ok() || r.Left() != 0) return std::nullopt;
    return data;
}
