// Which streams of the inputs `record` takes, as ffmpeg's -map, -vn and -an say it:
// `--map 0:1,1:a,v` picks stream 1 of input 0, the audio of input 1 and the video of
// every input (an entry without "INPUT:" means every input); `--vn` and `--an` drop every
// video or audio stream. Without --map every stream is taken that can be recorded.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "tools/media/media_input.h"

class StreamSelection {
  public:
    // Nothing, with a message, for a map that does not parse.
    static std::optional<StreamSelection> Parse(const std::optional<std::string>& map, bool noVideo,
                                                bool noAudio, std::string* error);

    // Leaves out of each input the streams not selected. False, with a message, when a
    // stream picked by its index cannot be recorded, an index names no stream, or a pick
    // by type finds none that can be.
    bool Apply(std::vector<std::unique_ptr<MediaInput>>& inputs, std::string* error) const;

  private:
    struct Pick {
        int input = -1;  // -1: every input
        int index = -1;  // -1: by kind
        char kind = 0;   // 'v', 'a', 0 for any
    };
    std::vector<Pick> picks_;
    bool noVideo_ = false;
    bool noAudio_ = false;
};
