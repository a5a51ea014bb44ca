// The media library's entry point: the one name the program looks up after loading it.
#include "tools/media/avformat_input.h"
#include "tools/media/avformat_output.h"
#include "tools/media/decoder_filter.h"
#include "tools/media/media_library.h"
#include "tools/media/video_thumbnails.h"

namespace {

// Holds no state, so one constant object can serve all callers. The three methods returning
// unique_ptr follow one pattern: make the object, open it, and hand it over only if that worked; a
// failed one is destroyed on return, with the reason left in `error`.
class FfmpegMediaLibrary final : public MediaLibrary {
  public:
    std::unique_ptr<MediaInput> OpenInput(const std::string& path,
                                          std::string* error) const override {
        auto input = std::make_unique<AvFormatInput>();
        if (!input->Open(path, error)) return nullptr;
        return input;
    }

    std::unique_ptr<ThumbnailMaker> MakeThumbnails(const CMediaType& video, int columns, int rows,
                                                   std::string* error) const override {
        auto thumbnails = std::make_unique<VideoThumbnails>(columns, rows);
        if (!thumbnails->Open(video, error)) return nullptr;
        return thumbnails;
    }

    std::unique_ptr<ContainerWriter> OpenContainer(const std::string& path,
                                                   const std::string& format, bool live,
                                                   std::string* error) const override {
        auto output = std::make_unique<AvFormatOutput>();
        if (!output->Open(path, format, live, error)) return nullptr;
        return output;
    }

    // A raw pointer, since the filter is reference counted: the caller ends its use with Release,
    // not delete.
    IBaseFilter* MakeDecoder(const CMediaType& compressed, std::string* error) const override {
        return DecoderFilter::Create(compressed, error);
    }
};

}  // namespace

// C linkage keeps the name unmangled, so it must stay equal to the string in kMediaLibraryEntry;
// default visibility keeps it exported even when the library is built with hidden symbols.
extern "C" __attribute__((visibility("default"))) const MediaLibrary* TalvernMediaLibrary() {
    // Constructed on the first call; later calls return the same address.
    static const FfmpegMediaLibrary library;
    return &library;
}
