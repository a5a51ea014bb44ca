/*
 * Drives the file writer filter through a whole streaming session: set the file name, connect,
 * pause, push, stop, disconnect, release. The samples come from a test source pin that gets its
 * buffers by way of the connection, as a real upstream filter would. The file is read back only
 * after the writer is gone.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "platform/com_holder.h"
#include "platform/filewriter.h"
#include "platform/ifilesinkfilter.h"
#include "platform/mediaguids.h"
#include "support/temp_dir.h"
#include "support/test_pins.h"

namespace {

// An output pin built on the base classes pushes samples into the file writer, which writes
// each at the byte offset of its start time.
TEST(FileWriterTransport, TakesPushedSamplesAtTheirOffsets) {
    TempDir dir;
    IBaseFilter* writerFilter = nullptr;
    ASSERT_EQ(CreateFileWriter(IID_IBaseFilter, reinterpret_cast<void**>(&writerFilter)), S_OK);
    ComHolder<IBaseFilter> writer(writerFilter);
    IFileSinkFilter* sink = nullptr;
    ASSERT_EQ(writer->QueryInterface(IID_IFileSinkFilter, reinterpret_cast<void**>(&sink)), S_OK);
    ASSERT_EQ(sink->SetFileName(Utf8ToWide(dir.File("out.bin").string()).c_str(), nullptr), S_OK);
    sink->Release();
    IPin* writerPin = nullptr;
    ASSERT_EQ(writer->FindPin(WSTR("in"), &writerPin), S_OK);
    ComHolder<IPin> in(writerPin);

    CallLog log;
    auto* source = new TestFilter;
    // The test keeps its own reference to the source until the matching release after the pins are
    // disconnected.
    source->NonDelegatingAddRef();
    auto* out =
        new TestSourcePin(source, WSTR("Out"), {TestType(MEDIATYPE_Stream, GUID_NULL)}, &log);
    source->AddPin(out);
    ASSERT_EQ(out->Connect(in.get(), nullptr), S_OK);
    // The receiving filter is paused first, so that it is ready before the source can send.
    ASSERT_EQ(writer->Pause(), S_OK);
    ASSERT_EQ(source->Pause(), S_OK);

    auto push = [&](const char* text, REFERENCE_TIME offset) {
        IMediaSample* sample = nullptr;
        HRESULT hr = out->GetDeliveryBuffer(&sample, nullptr, nullptr, 0);
        if (FAILED(hr)) return hr;
        BYTE* data = nullptr;
        sample->GetPointer(&data);
        std::memcpy(data, text, std::strlen(text));
        sample->SetActualDataLength(static_cast<LONG>(std::strlen(text)));
        // The times count bytes, not time: BODY at 4 runs from 4 to 8.
        REFERENCE_TIME stop = offset + static_cast<REFERENCE_TIME>(std::strlen(text));
        sample->SetTime(&offset, &stop);
        hr = out->Deliver(sample);
        sample->Release();
        return hr;
    };
    // Pushed out of order, so that a writer which merely appended would give BODYHEAD.
    EXPECT_EQ(push("BODY", 4), S_OK);
    EXPECT_EQ(push("HEAD", 0), S_OK);
    ASSERT_EQ(source->Stop(), S_OK);
    ASSERT_EQ(writer->Stop(), S_OK);
    // Stopping decommits the allocator, so push already fails at GetDeliveryBuffer and nothing is
    // written.
    EXPECT_EQ(push("LATE", 8), VFW_E_NOT_COMMITTED);

    // Each end of a connection is disconnected on its own.
    ASSERT_EQ(out->Disconnect(), S_OK);
    ASSERT_EQ(in->Disconnect(), S_OK);
    source->NonDelegatingRelease();
    in.reset();
    writer.reset();  // closes the file
    std::vector<BYTE> bytes = ReadWholeFile(dir.File("out.bin"));
    EXPECT_EQ(std::string(bytes.begin(), bytes.end()), "HEADBODY");
}

}  // namespace
