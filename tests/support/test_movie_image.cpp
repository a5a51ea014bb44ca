#include "test_movie_image.h"

#include <algorithm>

#include "mp4writer/box_payload.h"

using Muxer::BoxPayload;

namespace {

constexpr LONG kMovieTimescale = 1000;

std::vector<BYTE> FullBox(const char (&type)[5], DWORD versionFlags, const BoxPayload& fields) {
    BoxPayload payload;
    payload.U32(versionFlags).Bytes(fields.Vector());
    return Box(type, payload.Vector());
}

std::vector<BYTE> Concat(std::initializer_list<std::vector<BYTE>> parts) {
    std::vector<BYTE> out;
    for (const auto& part : parts) out.insert(out.end(), part.begin(), part.end());
    return out;
}

void Matrix(BoxPayload& p) {
    p.U32(0x00010000).U32(0).U32(0).U32(0).U32(0x00010000).U32(0).U32(0).U32(0).U32(0x40000000);
}

ULONGLONG SampleBytes(const TestTrack& track, size_t i) {
    if (track.constantSize != 0) return track.constantSize;
    return track.samples.empty() ? track.sizes[i] : track.samples[i].size();
}

size_t SampleCount(const TestTrack& track) {
    return track.samples.empty() ? track.sizes.size() : track.samples.size();
}

ULONGLONG MediaBytes(const std::vector<TestTrack>& tracks) {
    ULONGLONG bytes = 0;
    for (const auto& track : tracks) {
        for (size_t i = 0; i < SampleCount(track); ++i) bytes += SampleBytes(track, i);
    }
    return bytes;
}

std::vector<BYTE> FileType() {
    BoxPayload ftyp;
    ftyp.U32(Muxer::BoxType("isom"))
        .U32(0x200)
        .U32(Muxer::BoxType("isom"))
        .U32(Muxer::BoxType("mp41"));
    return Box("ftyp", ftyp.Vector());
}

ULONGLONG TrackTicks(const TestTrack& track) {
    ULONGLONG ticks = 0;
    for (DWORD d : track.durations) ticks += d;
    return ticks;
}

ULONGLONG MovieTicks(const TestTrack& track) {
    return TrackTicks(track) * kMovieTimescale / static_cast<ULONGLONG>(track.timescale);
}

std::vector<BYTE> SampleTable(const TestTrack& track, ULONGLONG firstByte) {
    const size_t count = SampleCount(track);
    BoxPayload stsd;
    stsd.U32(1);
    std::vector<BYTE> entry(8 + track.entryPayload.size());
    BoxPayload header;
    header.U32(static_cast<DWORD>(entry.size())).U32(track.entryType);
    std::copy(header.Vector().begin(), header.Vector().end(), entry.begin());
    std::copy(track.entryPayload.begin(), track.entryPayload.end(), entry.begin() + 8);
    stsd.Bytes(entry);

    BoxPayload stts;
    stts.U32(static_cast<DWORD>(count));
    for (DWORD d : track.durations) stts.U32(1).U32(d);

    BoxPayload stsz;
    stsz.U32(track.constantSize).U32(static_cast<DWORD>(count));
    if (track.constantSize == 0) {
        for (size_t i = 0; i < count; ++i) stsz.U32(static_cast<DWORD>(SampleBytes(track, i)));
    }

    const size_t perChunk = static_cast<size_t>(track.samplesPerChunk);
    const size_t chunks = (count + perChunk - 1) / perChunk;
    BoxPayload stsc;
    const size_t tail = count % perChunk;
    stsc.U32(tail == 0 || chunks == 1 ? 1 : 2);
    stsc.U32(1).U32(static_cast<DWORD>(chunks == 1 ? count : perChunk)).U32(1);
    if (tail != 0 && chunks > 1)
        stsc.U32(static_cast<DWORD>(chunks)).U32(static_cast<DWORD>(tail)).U32(1);

    BoxPayload co64;
    co64.U32(static_cast<DWORD>(chunks));
    ULONGLONG at = firstByte;
    for (size_t i = 0; i < count; ++i) {
        if (i % perChunk == 0) co64.U64(at);
        at += SampleBytes(track, i);
    }

    std::vector<BYTE> tables = Concat({FullBox("stsd", 0, stsd), FullBox("stts", 0, stts)});
    if (!track.offsets.empty()) {
        BoxPayload ctts;
        ctts.U32(static_cast<DWORD>(track.offsets.size()));
        for (LONG o : track.offsets) ctts.U32(1).U32(static_cast<DWORD>(o));
        tables = Concat({tables, FullBox("ctts", 0, ctts)});
    }
    if (!track.syncSamples.empty()) {
        BoxPayload stss;
        stss.U32(static_cast<DWORD>(track.syncSamples.size()));
        for (DWORD s : track.syncSamples) stss.U32(s);
        tables = Concat({tables, FullBox("stss", 0, stss)});
    }
    tables = Concat(
        {tables, FullBox("stsc", 0, stsc), FullBox("stsz", 0, stsz), FullBox("co64", 0, co64)});
    return Box("stbl", tables);
}

std::vector<BYTE> Trak(const TestTrack& track, DWORD id, ULONGLONG firstByte) {
    BoxPayload tkhd;
    tkhd.U32(0).U32(0).U32(id).U32(0).U32(static_cast<DWORD>(MovieTicks(track))).Zeros(8);
    tkhd.U16(0).U16(0).U16(track.video ? 0 : 0x0100).U16(0);
    Matrix(tkhd);
    tkhd.U32(0).U32(0);
    BoxPayload mdhd;
    mdhd.U32(0).U32(0).U32(static_cast<DWORD>(track.timescale));
    mdhd.U32(static_cast<DWORD>(TrackTicks(track))).U16(0x55C4).U16(0);
    BoxPayload hdlr;
    hdlr.U32(0).U32(track.video ? Muxer::BoxType("vide") : Muxer::BoxType("soun")).Zeros(12).U8(0);
    const std::vector<BYTE> minf = Box("minf", SampleTable(track, firstByte));
    const std::vector<BYTE> mdia =
        Box("mdia", Concat({FullBox("mdhd", 0, mdhd), FullBox("hdlr", 0, hdlr), minf}));
    return Box("trak", Concat({FullBox("tkhd", track.enabled ? 3 : 2, tkhd), mdia}));
}

}  // namespace

std::vector<BYTE> Box(const char (&type)[5], const std::vector<BYTE>& payload) {
    BoxPayload box;
    box.U32(static_cast<DWORD>(8 + payload.size())).U32(Muxer::BoxType(type)).Bytes(payload);
    return box.Vector();
}

std::vector<BYTE> MovieHead(const std::vector<TestTrack>& tracks) {
    BoxPayload mdat;
    mdat.U32(static_cast<DWORD>(8 + MediaBytes(tracks))).U32(Muxer::BoxType("mdat"));
    std::vector<BYTE> head = FileType();
    head.insert(head.end(), mdat.Vector().begin(), mdat.Vector().end());
    return head;
}

std::vector<BYTE> MovieTail(const std::vector<TestTrack>& tracks) {
    std::vector<ULONGLONG> firstBytes;
    ULONGLONG at = MovieHead(tracks).size();
    for (const auto& track : tracks) {
        firstBytes.push_back(at);
        for (size_t i = 0; i < SampleCount(track); ++i) at += SampleBytes(track, i);
    }
    ULONGLONG longest = 0;
    for (const auto& track : tracks) longest = std::max(longest, MovieTicks(track));
    BoxPayload mvhd;
    mvhd.U32(0).U32(0).U32(kMovieTimescale).U32(static_cast<DWORD>(longest));
    mvhd.U32(0x00010000).U16(0x0100).Zeros(10);
    Matrix(mvhd);
    mvhd.Zeros(24).U32(static_cast<DWORD>(tracks.size() + 1));
    std::vector<BYTE> moov = FullBox("mvhd", 0, mvhd);
    for (size_t i = 0; i < tracks.size(); ++i) {
        moov = Concat({moov, Trak(tracks[i], static_cast<DWORD>(i + 1), firstBytes[i])});
    }
    return Box("moov", moov);
}

std::vector<BYTE> BuildMovieImage(const std::vector<TestTrack>& tracks) {
    std::vector<BYTE> image = MovieHead(tracks);
    for (const auto& track : tracks) {
        for (const auto& sample : track.samples)
            image.insert(image.end(), sample.begin(), sample.end());
    }
    const std::vector<BYTE> tail = MovieTail(tracks);
    image.insert(image.end(), tail.begin(), tail.end());
    return image;
}

std::vector<BYTE> VisualEntryPayload(int width, int height, int depth,
                                     const std::vector<BYTE>& children) {
    BoxPayload p;
    p.Zeros(6).U16(1).Zeros(16).U16(static_cast<DWORD>(width)).U16(static_cast<DWORD>(height));
    p.U32(0x00480000).U32(0x00480000).U32(0).U16(1).Zeros(32);
    p.U16(static_cast<DWORD>(depth)).U16(0xFFFF).Bytes(children);
    return p.Vector();
}

std::vector<BYTE> AudioEntryPayload(int channels, int bits, int rate,
                                    const std::vector<BYTE>& children) {
    BoxPayload p;
    p.Zeros(6).U16(1).U16(0).U16(0).U32(0);
    p.U16(static_cast<DWORD>(channels)).U16(static_cast<DWORD>(bits)).U16(0).U16(0);
    p.U32(static_cast<DWORD>(rate) << 16).Bytes(children);
    return p.Vector();
}

std::vector<BYTE> AvcConfigBox(const std::vector<BYTE>& sps, const std::vector<BYTE>& pps,
                               int lengthSize) {
    BoxPayload p;
    p.U8(1).U8(sps.size() > 1 ? sps[1] : 66).U8(0).U8(sps.size() > 3 ? sps[3] : 30);
    p.U8(0xFC | static_cast<DWORD>(lengthSize - 1)).U8(0xE1);
    p.U16(static_cast<DWORD>(sps.size()))
        .Bytes(sps)
        .U8(1)
        .U16(static_cast<DWORD>(pps.size()))
        .Bytes(pps);
    return Box("avcC", p.Vector());
}
