// A source filter over a foreign media file: one output pin per stream that can be
// recorded, fed by a reader thread that demultiplexes the file into per-pin queues.
#pragma once

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "tools/media/media_input.h"
#include "tools/push_pin.h"
#include "tools/read_ahead.h"

class InputSource : public CSource {
  public:
    // Takes over an opened input.
    InputSource(std::unique_ptr<MediaInput> input, HRESULT* phr);
    ~InputSource() override;

    struct Stream {
        const InputStream* info;
        PushPin* pin;
    };
    const std::vector<Stream>& Streams() const { return streams_; }
    // Ends the input early (Ctrl-C on a live input): every pin delivers what was read and
    // then ends its stream.
    void EndInput() { input_->Interrupt(); }
    // The reader's error, if reading failed or the input ended early.
    std::string ReadError() const;
    // Packets left out because an interrupt or a short read cut them; read once stopped.
    size_t CutPackets() const { return input_->CutPackets(); }

    STDMETHODIMP Pause() override;
    STDMETHODIMP Stop() override;

  private:
    class StreamPin;
    void ReadLoop();

    std::unique_ptr<MediaInput> input_;
    std::vector<Stream> streams_;
    ReadAhead readAhead_;  // one queue per entry of streams_
    std::thread reader_;
    std::atomic<bool> stopReading_{false};
    mutable std::mutex errorLock_;
    std::string readError_;
};
