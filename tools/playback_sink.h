// One renderer of `talvern play`: takes a playback pin's samples and traces them, writes
// them to a file, or hands them to a thumbnail maker, as the command was asked.
#pragma once

#include <cstdio>
#include <memory>
#include <mutex>
#include <string>

#include "baseclasses/samplesink.h"
#include "platform/com_holder.h"
#include "tools/container_export.h"
#include "tools/media/thumbnail_maker.h"
#include "tools/sample_file.h"

struct PlaybackOptions {
    bool trace = false;
    std::string outputDir;                    // empty: no files
    Overwrite overwrite = Overwrite::kNever;  // for files already in outputDir
    bool thumbnails = false;                  // decode video pins
    bool realtime = false;
    ContainerExport* container = nullptr;  // set: every pin's samples go into it
};

class PlaybackSink {
  public:
    explicit PlaybackSink(const PlaybackOptions& options);
    ~PlaybackSink();
    PlaybackSink(const PlaybackSink&) = delete;
    PlaybackSink& operator=(const PlaybackSink&) = delete;

    IBaseFilter* Filter() { return filter_; }
    bool IsConnected();
    // The connected pin's name ("Video 1"), read when the graph is built.
    const std::string& PinName() const { return pinName_; }
    bool IsVideo() const { return video_; }
    // The connection's type, read when the graph is built.
    const CMediaType& Type() const { return type_; }
    // Reads the connection; opens the output file. False with *error when that fails.
    bool Prepare(std::string* error);
    // Completes the output file and stops tracing and writing: what plays after this
    // (the thumbnail seeks) only decodes. False when a write failed.
    bool Finish(std::string* error);

    long long Samples() const { return samples_; }
    // Forgets what a probing run delivered.
    void ResetCounts() { samples_ = bytes_ = 0; }
    long long Bytes() const { return bytes_; }
    const std::string& OutputPath() const { return outputPath_; }

    // Thumbnails: while set (the graph stopped when it changes), every sample also goes
    // to `maker`.
    void SetThumbnails(ThumbnailMaker* maker) { thumbnails_ = maker; }

  private:
    HRESULT Take(IMediaSample* sample, const AM_SAMPLE2_PROPERTIES& props);
    // True for a picture shown before the first key picture of the segment, which comes
    // after it in decoding order: an open group's leading picture, whose reference lies
    // before what was delivered. A bare stream has no edit list to hide it.
    bool IsLeadingWithoutReference(const AM_SAMPLE2_PROPERTIES& props);
    void Segment(REFERENCE_TIME start, REFERENCE_TIME stop, double rate);
    void Ended();

    PlaybackOptions options_;
    ComHolder<CSampleSink> sink_;
    IBaseFilter* filter_ = nullptr;
    std::string pinName_;
    bool video_ = false;
    CMediaType type_;
    std::unique_ptr<SampleFile> file_;
    std::string outputPath_;
    ThumbnailMaker* thumbnails_ = nullptr;
    int stream_ = -1;       // the pin's stream in the container
    bool keySeen_ = false;  // since the segment began
    REFERENCE_TIME keyStart_ = 0;
    long long samples_ = 0;
    long long bytes_ = 0;
};

// Serialises trace lines of all pins on stdout.
std::mutex& TraceLock();
