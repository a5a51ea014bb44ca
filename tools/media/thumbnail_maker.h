// A contact sheet made from one video pin's samples: the host plays a short segment per
// cell and the last picture decoded from it fills the cell. Made by the media library
// (tools/media/media_library.h).
#pragma once

#include <string>

#include "platform/wintypes.h"

class ThumbnailMaker {
  public:
    virtual ~ThumbnailMaker() = default;
    // Forgets the picture kept from the previous segment.
    virtual void StartCell() = 0;
    // Decodes one sample; the last finished picture is kept. Called on the pin's
    // streaming thread while the graph runs.
    virtual void Decode(const BYTE* data, LONG size) = 0;
    // Drains the pictures the decoder still holds and makes it ready for the next segment.
    virtual void Flush() = 0;
    // Places the kept picture in cell `index` (row by row); false when no picture was
    // kept or it cannot be scaled.
    [[nodiscard]] virtual bool PlaceCell(int index) = 0;
    [[nodiscard]] virtual bool SavePng(const std::string& path, std::string* error) const = 0;
};
