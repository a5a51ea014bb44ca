// A playback graph released while its delivery threads run, at different moments of the
// delivery: the release stops the filters as a graph manager does, every thread ends and
// no object of the module is left behind.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <thread>

#include "baseclasses/combase.h"
#include "support/demux_test_tracks.h"
#include "support/playback_graph.h"

namespace {

std::unique_ptr<PlaybackGraph> Delivering(const std::vector<BYTE>& stored, bool run) {
    auto graph = std::make_unique<PlaybackGraph>(stored);
    graph->SetPassword(kTestPassword);
    EXPECT_EQ(graph->ConnectInput(), S_OK);
    EXPECT_TRUE(graph->RenderOutputs());
    EXPECT_EQ(graph->Pause(), S_OK);
    if (run) {
        EXPECT_EQ(graph->Run(), S_OK);
    }
    return graph;
}

TEST(ReleasedWhileDelivering, EveryThreadEndsAndNoObjectIsLeft) {
    const std::vector<BYTE> stored =
        StoreMovie({RunLengthTrack(120, 40, 10), PcmTrack(160, 30), AvcTrack(100, 40, 5)});
    // Objects made once per process (clocks, allocators of the platform) are counted by the
    // first round.
    Delivering(stored, true).reset();
    const LONG before = CBaseObject::ObjectsActive();
    for (int round = 0; round < 30; ++round) {
        std::unique_ptr<PlaybackGraph> graph = Delivering(stored, round % 2 == 1);
        std::this_thread::sleep_for(std::chrono::milliseconds(round % 6));
        graph.reset();
    }
    EXPECT_EQ(CBaseObject::ObjectsActive(), before);
}

}  // namespace
