#include "tools/input_source.h"

#include "platform/wstring.h"

namespace {

const CLSID kInputSourceClass = GUID_NULL;  // created by the tool only, never registered
// What the reader may hold for all streams together: enough to keep reading while the
// slowest stage catches up, small beside the recording's other buffers.
constexpr size_t kReadAheadBytes = 8u << 20;
constexpr LONG kAudioBufferBytes = 1 << 20;

size_t UsableStreams(const MediaInput& input) {
    size_t count = 0;
    for (const InputStream& s : input.Streams()) count += s.usable ? 1 : 0;
    return count;
}

}  // namespace

class InputSource::StreamPin : public PushPin {
  public:
    StreamPin(InputSource* filter, const InputStream& stream, size_t queue, HRESULT* phr)
        : PushPin(filter, Utf8ToWide(stream.name).c_str(), stream.capture.type, BufferBytes(stream),
                  phr),
          readAhead_(&filter->readAhead_),
          queue_(queue) {}

  private:
    // Every video type states the room its samples need; audio packets fit in 1 MiB.
    static LONG BufferBytes(const InputStream& s) {
        return s.capture.bufferBytes > 0 ? s.capture.bufferBytes : kAudioBufferBytes;
    }

    // Delivers the batch taken last, then hands it back for the next one.
    Next NextSample(const InputPacket** packet) override {
        if (next_ == batch_.size()) {
            next_ = 0;
            switch (readAhead_->TakeAll(queue_, &batch_)) {
                case ReadAhead::Take::kPackets:
                    break;
                case ReadAhead::Take::kEmpty:
                    return Next::kWait;
                case ReadAhead::Take::kEnded:
                    return Next::kEnd;
            }
        }
        *packet = &batch_[next_++];
        return Next::kSample;
    }
    HANDLE ReadyEvent() override { return readAhead_->ReadyEvent(queue_); }

    ReadAhead* readAhead_;
    size_t queue_;
    std::vector<InputPacket> batch_;
    size_t next_ = 0;  // the next packet of batch_ to deliver
};

InputSource::InputSource(std::unique_ptr<MediaInput> input, HRESULT* phr)
    : CSource("Input source", nullptr, kInputSourceClass, phr),
      input_(std::move(input)),
      readAhead_(UsableStreams(*input_), kReadAheadBytes) {
    for (const InputStream& s : input_->Streams()) {
        if (!s.usable) continue;
        streams_.push_back({&s, new StreamPin(this, s, streams_.size(), phr)});
    }
}

InputSource::~InputSource() {
    stopReading_ = true;
    input_->Interrupt();
    readAhead_.Cancel();
    if (reader_.joinable()) reader_.join();
}

std::string InputSource::ReadError() const {
    std::lock_guard<std::mutex> hold(errorLock_);
    return readError_;
}

STDMETHODIMP InputSource::Pause() {
    {
        CAutoLock lock(&m_cStateLock);
        if (m_State == State_Stopped && !reader_.joinable()) {
            stopReading_ = false;
            reader_ = std::thread([this] { ReadLoop(); });
        }
    }
    return CSource::Pause();
}

STDMETHODIMP InputSource::Stop() {
    stopReading_ = true;
    input_->Interrupt();
    readAhead_.Cancel();
    readAhead_.EndAll();
    if (reader_.joinable()) reader_.join();
    return CSource::Stop();
}

void InputSource::ReadLoop() {
    // A stream nobody records never holds the reader back.
    for (size_t i = 0; i < streams_.size(); ++i) {
        if (!streams_[i].pin->IsConnected()) readAhead_.End(i);
    }
    InputPacket packet;
    std::string error;
    while (!stopReading_ && input_->Read(&packet, &error)) {
        for (size_t i = 0; i < streams_.size(); ++i) {
            if (streams_[i].info->index != packet.stream) continue;
            if (streams_[i].pin->IsConnected()) (void)readAhead_.Push(i, &packet);
            break;
        }
    }
    if (!error.empty()) {
        std::lock_guard<std::mutex> hold(errorLock_);
        readError_ = error;
    }
    readAhead_.EndAll();
}
