/*
 * Runs a source pin's streaming thread: the loop gets a packet from the subclass through
 * NextSample, copies it into an allocator buffer, stamps it and delivers it downstream. Thread
 * requests are checked before each packet, and a wait for the next packet wakes on them too. The
 * delivered range and the end request are atomics, so other threads can use them while the loop
 * runs.
 */
#include "tools/push_pin.h"

#include <cstring>

#include "platform/com_holder.h"
#include "platform/evcode.h"
#include "tools/delivery_trace.h"

PushPin::PushPin(CSource* filter, LPCWSTR name, const CMediaType& type, LONG bufferBytes,
                 HRESULT* phr)
    : CSourceStream("Push pin", phr, filter, name), type_(type), bufferBytes_(bufferBytes) {}

HRESULT PushPin::GetMediaType(CMediaType* type) {
    *type = type_;
    return S_OK;
}

HRESULT PushPin::DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* request) {
    request->cBuffers = request->cBuffers > 4 ? request->cBuffers : 4;
    // A packet must fit one buffer: with bufferBytes_ 1000 and a request of 4000, 4000 is asked
    // for, and an allocator that grants less than 1000 is refused.
    request->cbBuffer = request->cbBuffer > bufferBytes_ ? request->cbBuffer : bufferBytes_;
    if (request->cbAlign <= 0) request->cbAlign = 1;
    ALLOCATOR_PROPERTIES actual{};
    HRESULT hr = allocator->SetProperties(request, &actual);
    if (FAILED(hr)) return hr;
    return actual.cbBuffer < bufferBytes_ ? E_FAIL : S_OK;
}

HRESULT PushPin::DoBufferProcessingLoop() {
    OnThreadStartPlay();
    for (;;) {
        DWORD command = 0;
        if (CheckRequest(&command)) {
            if (command == CMD_RUN || command == CMD_PAUSE) {
                Reply(S_OK);
                continue;
            }
            return S_FALSE;  // the request is answered by the thread's command loop
        }
        const InputPacket* taken = nullptr;
        const Next next = endRequested_ ? Next::kEnd : NextSample(&taken);
        if (next == Next::kWait) {
            const HANDLE ready = ReadyEvent();
            // Without a ready event the count of 1 below leaves the null handle out, and only a
            // request ends the wait.
            const HANDLE wake[] = {GetRequestHandle(), ready};
            (void)WaitForMultipleObjects(ready != nullptr ? 2 : 1, wake, FALSE, INFINITE);
            continue;
        }
        if (next == Next::kEnd) {
            DeliverEndOfStream();
            return S_OK;
        }
        const InputPacket& packet = *taken;
        ComHolder<IMediaSample> sample;
        if (FAILED(GetDeliveryBuffer(sample.Out(), nullptr, nullptr, 0))) return S_OK;  // stopping
        BYTE* data = nullptr;
        sample->GetPointer(&data);
        if (static_cast<LONG>(packet.data.size()) > sample->GetSize()) {
            sample.reset();  // back to the allocator before the stream ends
            DeliverEndOfStream();
            m_pFilter->NotifyEvent(EC_ERRORABORT, VFW_E_BUFFER_OVERFLOW, 0);
            return VFW_E_BUFFER_OVERFLOW;
        }
        std::memcpy(data, packet.data.data(), packet.data.size());
        // The buffer may be larger than the packet, so downstream must be told how much of it is
        // filled.
        sample->SetActualDataLength(static_cast<LONG>(packet.data.size()));
        REFERENCE_TIME start = packet.start;
        REFERENCE_TIME stop = packet.stop;
        sample->SetTime(&start, &stop);
        sample->SetSyncPoint(packet.sync ? TRUE : FALSE);
        HRESULT hr = Deliver(sample.get());
        if (hr == S_OK) TraceDelivery(type_.majortype, packet.start, packet.stop);
        // Packets in decoding order can step back in time, hence a minimum and a maximum: after
        // stops of 80 and 40, delivered_ stays 80.
        if (packet.start < first_.load()) first_ = packet.start;
        if (packet.stop > delivered_.load()) delivered_ = packet.stop;
        if (hr != S_OK) return S_OK;  // downstream wants no more
    }
}
