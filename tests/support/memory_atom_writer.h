// A root writer over a byte vector, with the root-writer contract of the output pin:
// Position 0, Append = WriteAt(Length) then Length += n even on failure. It can be told
// to fail every write from a given image position on, or one write alone.
#pragma once

#include <cstring>
#include <vector>

#include "mp4base/atom_writer.h"

class MemoryAtomWriter : public Mp4::AtomWriter {
  public:
    LONGLONG Length() override { return length_; }
    LONGLONG Position() override { return 0; }
    HRESULT WriteAt(LONGLONG position, const BYTE* data, LONG count) override {
        if (++writes == failWrite_) return failure_;
        if (position < 0 || count < 0 || position + count > length_ + count) return E_INVALIDARG;
        if (position + count > failFrom_) return failure_;
        if (static_cast<size_t>(position + count) > bytes.size()) bytes.resize(position + count);
        if (count > 0) std::memcpy(bytes.data() + position, data, count);
        return S_OK;
    }
    // Appends count as one write.
    HRESULT Append(const BYTE* data, LONG count) override {
        HRESULT hr = WriteAt(length_, data, count);
        length_ += count;
        return hr;
    }
    // Writes that reach past `position` fail with `failure` from now on.
    void FailFrom(LONGLONG position, HRESULT failure) {
        failFrom_ = position;
        failure_ = failure;
    }

    // Only the write numbered `n` (counting every WriteAt and Append, from 1) fails, with
    // `failure`; it stores nothing.
    void FailWrite(int n, HRESULT failure) {
        failWrite_ = n;
        failure_ = failure;
    }

    std::vector<BYTE> bytes;
    int writes = 0;  // WriteAt and Append calls so far

  private:
    LONGLONG length_ = 0;
    LONGLONG failFrom_ = 0x7FFFFFFFFFFFFFFFLL;
    int failWrite_ = 0;
    HRESULT failure_ = S_OK;
};
