#include "tools/input_source.h"

#include "platform/wstring.h"

namespace {

const CLSID kInputSourceClass = GUID_NULL;  // created by the tool only, never registered
constexpr size_t kQueueBytesLimit = 16u << 20;
constexpr LONG kAudioBufferBytes = 1 << 20;

}  // namespace

class InputSource::StreamPin : public PushPin {
  public:
    StreamPin(InputSource* filter, const InputStream& stream, PacketQueue* queue, HRESULT* phr)
        : PushPin(filter, Utf8ToWide(stream.name).c_str(), stream.capture.type, BufferBytes(stream),
                  phr),
          queue_(queue) {}

  private:
    // Every video type states the room its samples need; audio packets fit in 1 MiB.
    static LONG BufferBytes(const InputStream& s) {
        return s.capture.bufferBytes > 0 ? s.capture.bufferBytes : kAudioBufferBytes;
    }

    Next NextSample(InputPacket* packet) override {
        switch (queue_->Pop(packet, std::chrono::milliseconds(20))) {
            case PacketQueue::Take::kPacket:
                return Next::kSample;
            case PacketQueue::Take::kEmpty:
                return Next::kWait;
            case PacketQueue::Take::kEnded:
                break;
        }
        return Next::kEnd;
    }

    PacketQueue* queue_;
};

InputSource::InputSource(std::unique_ptr<MediaInput> input, HRESULT* phr)
    : CSource("Input source", nullptr, kInputSourceClass, phr), input_(std::move(input)) {
    for (const InputStream& s : input_->Streams()) {
        if (!s.usable) continue;
        queues_.push_back(std::make_unique<PacketQueue>());
        streams_.push_back({&s, new StreamPin(this, s, queues_.back().get(), phr)});
    }
}

InputSource::~InputSource() {
    stopReading_ = true;
    input_->Interrupt();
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
    for (auto& q : queues_) q->End();
    if (reader_.joinable()) reader_.join();
    return CSource::Stop();
}

void InputSource::ReadLoop() {
    InputPacket packet;
    std::string error;
    while (!stopReading_ && input_->Read(&packet, &error)) {
        for (size_t i = 0; i < streams_.size(); ++i) {
            if (streams_[i].info->index != packet.stream) continue;
            if (!streams_[i].pin->IsConnected()) break;
            // Hold back a stream that is far ahead, but only while every other connected
            // stream has something to deliver: one of them may be the one the muxer waits for.
            for (;;) {
                if (stopReading_ || queues_[i]->Bytes() < kQueueBytesLimit) break;
                bool othersHaveData = true;
                for (size_t k = 0; k < streams_.size(); ++k) {
                    if (k != i && streams_[k].pin->IsConnected() && queues_[k]->Empty())
                        othersHaveData = false;
                }
                if (!othersHaveData) break;
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
            queues_[i]->Push(std::move(packet));
            break;
        }
    }
    if (!error.empty()) {
        std::lock_guard<std::mutex> hold(errorLock_);
        readError_ = error;
    }
    for (auto& q : queues_) q->End();
}
