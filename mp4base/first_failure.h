// Keeps the first failing HRESULT of a sequence of writes that goes on after a failure.
#pragma once

#include "platform/hresult.h"

namespace Mp4 {

class FirstFailure {
  public:
    void Note(HRESULT hr) {
        if (FAILED(hr) && SUCCEEDED(first_)) first_ = hr;
    }
    bool Failed() const { return FAILED(first_); }
    // The first failure, or S_OK.
    HRESULT Result() const { return first_; }

  private:
    HRESULT first_ = S_OK;
};

}  // namespace Mp4
