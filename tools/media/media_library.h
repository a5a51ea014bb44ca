// The media library, talvern-media.so: everything of the tool that needs FFmpeg's
// libraries, built as a shared object beside the program and loaded only by the commands
// that use it (tools/media_loader.h). Mapping FFmpeg's ~130 dependent libraries costs
// most of a short run, and most commands never touch them.
//
// The program and the library are built together from one tree, so the interface is
// plain C++ classes; its one entry point, found by name, returns the factory.
#pragma once

#include <memory>
#include <string>

#include "baseclasses/mtype.h"
#include "platform/ibasefilter.h"
#include "tools/media/container_writer.h"
#include "tools/media/media_input.h"
#include "tools/media/thumbnail_maker.h"

class MediaLibrary {
  public:
    // Opens a file FFmpeg can read, or "-" for standard input; null with a one-line
    // reason.
    virtual std::unique_ptr<MediaInput> OpenInput(const std::string& path,
                                                  std::string* error) const = 0;
    // A sheet of `columns` x `rows` cells from pictures of the given video type; null
    // with a reason when the type cannot be decoded.
    virtual std::unique_ptr<ThumbnailMaker> MakeThumbnails(const CMediaType& video, int columns,
                                                           int rows, std::string* error) const = 0;
    // A container of libavformat's format `format` ("matroska", "mp4", ...) written to
    // `path`, or "-" for standard output; `live` flushes each packet as it is written.
    virtual std::unique_ptr<ContainerWriter> OpenContainer(const std::string& path,
                                                           const std::string& format, bool live,
                                                           std::string* error) const = 0;
    // A filter that decodes samples of the type `compressed` (any the demultiplexer
    // offers) to I420 pictures or 16-bit PCM; AddRef'd, or null with a one-line reason.
    virtual IBaseFilter* MakeDecoder(const CMediaType& compressed, std::string* error) const = 0;

  protected:
    ~MediaLibrary() = default;  // static in the library: never deleted by the host
};

// The entry point's name and type.
constexpr char kMediaLibraryEntry[] = "TalvernMediaLibrary";
using MediaLibraryEntry = const MediaLibrary* (*)();
