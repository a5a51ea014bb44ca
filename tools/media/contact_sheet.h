// A grid of scaled-down pictures written as one PNG.
#pragma once

#include <string>
#include <vector>

#include "platform/wintypes.h"

extern "C" {
struct AVFrame;
}

class ContactSheet {
  public:
    ContactSheet(int columns, int rows, int thumbWidth, int thumbHeight);
    // Places the picture in cell `index` (row by row); false when it cannot be scaled.
    bool Place(int index, const AVFrame& picture);
    bool SavePng(const std::string& path, std::string* error) const;

  private:
    int columns_;
    int rows_;
    int thumbWidth_;
    int thumbHeight_;
    std::vector<BYTE> rgb_;  // whole sheet, 3 bytes per pixel
};
