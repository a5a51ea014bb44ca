// An AsyncReaderSource that hands out one reader it holds, for owners that have the
// upstream reader at hand (tools, tests) rather than asking a connected pin per call.
#pragma once

#include "crypto/decrypting_reader.h"
#include "platform/com_holder.h"

class HeldReaderSource final : public AsyncReaderSource {
  public:
    explicit HeldReaderSource(IAsyncReader* reader) : reader_(ShareReference(reader)) {}
    HeldReaderSource(const HeldReaderSource&) = delete;
    HeldReaderSource& operator=(const HeldReaderSource&) = delete;

    HRESULT GetAsyncReader(IAsyncReader** reader) override {
        if (reader == nullptr) return E_POINTER;
        *reader = reader_.get();
        if (reader_ == nullptr) return E_NOINTERFACE;
        reader_->AddRef();
        return S_OK;
    }

  private:
    ComHolder<IAsyncReader> reader_;
};
