// Who reads the file while the demultiplexer connects: the connecting thread holds its own
// filter's lock and the source's, which a source's reads may take, so none of its reads may
// be handed to another thread. Once connected, large reads use the read workers again.
#include <gtest/gtest.h>

#include <mutex>
#include <thread>

#include "crypto/span_workers.h"
#include "demux/demux_input_pin.h"
#include "platform/com_holder.h"
#include "support/demux_test_tracks.h"
#include "support/locking_async_reader.h"
#include "support/memory_async_reader.h"
#include "support/playback_graph.h"

namespace {

// Sample tables of about 560 KiB each (stts, co64) and 280 KiB (stsz): each is one read
// large enough to be split among the workers.
constexpr int kSamples = 70000;

}  // namespace

TEST(ConnectionReads, StayOnTheConnectingThreadWhileItHoldsTheSourcesLock) {
    MemoryAsyncReader* memory = MemoryAsyncReader::Create(StoreMovie({PcmTrack(kSamples, 1, 4)}));
    ComHolder<LockingAsyncReader> upstream(LockingAsyncReader::Create(memory));
    memory->Release();
    PlaybackGraph graph(StreamSourceFilter::Create(upstream.get(), u"long.qvlt"));
    graph.SetPassword(kTestPassword);

    // The source's reads take a lock that the connecting thread holds, as a source that
    // reads under its filter lock does while its Connect holds that lock.
    upstream->LockReads(true);
    {
        std::lock_guard<RecursiveLock> connecting(upstream->Lock());
        ASSERT_EQ(graph.ConnectInput(), S_OK);
    }
    EXPECT_FALSE(upstream->GaveUp());
    const std::thread::id self = std::this_thread::get_id();
    EXPECT_EQ(upstream->Readers(), std::set<std::thread::id>{self});
    EXPECT_EQ(graph.OutputCount(), 1);

    // Connected, and with no lock held, a large read is shared again wherever the machine
    // gives the reader workers.
    upstream->LockReads(false);
    upstream->ClearLog();
    const bool workers = SpanWorkers::ProcessorThreads() > 1;
    if (workers) upstream->HoldBackReadsOf(self);
    auto* input = static_cast<DemuxInputPin*>(graph.Demuxer()->GetPin(0));
    std::vector<BYTE> bytes(1024 * 1024);
    EXPECT_EQ(input->ReadAt(0, static_cast<LONG>(bytes.size()), bytes.data()), S_OK);
    EXPECT_EQ(upstream->Readers().size() > 1, workers);
}
