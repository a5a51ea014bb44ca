// Small type handlers for driving the writer core without real stream formats: a video
// stream and a sound stream that is either block-indexed raw sound or framed audio. Their
// sample entries are 8-byte boxes named 'vfak' and 'afak'.
#pragma once

#include "mp4base/box_payload.h"
#include "typehandlers/type_handler.h"

class FakeVideoHandler : public Muxer::TypeHandler {
  public:
    FakeVideoHandler(DWORD width = 640, DWORD height = 480)
        : TypeHandler(MajorType(MEDIATYPE_Video)), width_(width), height_(height) {}

    DWORD HandlerType() override { return Mp4::BoxType("vide"); }
    bool IsVideo() override { return true; }
    bool IsAudio() override { return false; }
    void WriteSampleEntry(Mp4::Atom* stsd, DWORD, DWORD, DWORD) override {
        stsd->CreateChild(Mp4::BoxType("vfak"));
    }
    DWORD NominalRate() override { return 30; }
    DWORD Timescale() override { return 90000; }
    DWORD Width() override { return width_; }
    DWORD Height() override { return height_; }

    static AM_MEDIA_TYPE MajorType(const GUID& major) {
        AM_MEDIA_TYPE type{};
        type.majortype = major;
        return type;
    }

  private:
    DWORD width_;
    DWORD height_;
};

class FakeAudioHandler : public Muxer::TypeHandler {
  public:
    // blockIndexed: raw sound of `blockBytes`-byte frames, indexed one frame per sample.
    FakeAudioHandler(DWORD rate, bool blockIndexed, DWORD blockBytes = 4)
        : TypeHandler(FakeVideoHandler::MajorType(MEDIATYPE_Audio)),
          rate_(rate),
          blockIndexed_(blockIndexed),
          blockBytes_(blockBytes) {}

    DWORD HandlerType() override { return Mp4::BoxType("soun"); }
    bool IsVideo() override { return false; }
    bool IsAudio() override { return true; }
    bool IsBlockIndexed() override { return blockIndexed_; }
    DWORD BlockBytes() override { return blockIndexed_ ? blockBytes_ : 1; }
    void WriteSampleEntry(Mp4::Atom* stsd, DWORD, DWORD, DWORD) override {
        stsd->CreateChild(Mp4::BoxType("afak"));
    }
    DWORD NominalRate() override { return 50; }
    DWORD Timescale() override { return rate_ <= 65535 ? rate_ : 45000; }
    DWORD Width() override { return 0; }
    DWORD Height() override { return 0; }

  private:
    DWORD rate_;
    bool blockIndexed_;
    DWORD blockBytes_;
};
