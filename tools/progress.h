// A progress line on stderr for long operations, shown only when stderr is a terminal.
#pragma once

#include <cstdint>

class Progress {
  public:
    Progress(const char* verb, int64_t total);
    ~Progress();  // clears the line
    Progress(const Progress&) = delete;
    Progress& operator=(const Progress&) = delete;

    void Update(int64_t done);

  private:
    const char* verb_;
    int64_t total_;
    bool shown_;
    int lastPercent_ = -1;
};
