// The reading filter in a graph: file source → demultiplexer → one recording sink per
// output pin, over small encrypted files whose every sample is known.
#include <gtest/gtest.h>

#include "platform/com_holder.h"
#include "support/demux_test_tracks.h"
#include "support/encrypted_image.h"
#include "support/memory_async_reader.h"
#include "support/playback_graph.h"
#include "support/stream_source_filter.h"

namespace {

// REFERENCE_TIME counts units of 100 ns, so 10,000,000 of them make a second and 10,000 a
// millisecond; the media times in these tests are products of these two constants.
constexpr REFERENCE_TIME kSecond = 10000000;
constexpr REFERENCE_TIME kMillisecond = 10000;

std::u16string PinName(IPin* pin) {
    PIN_INFO info{};
    EXPECT_EQ(pin->QueryPinInfo(&info), S_OK);
    // QueryPinInfo hands out the owning filter with a reference added, which has to be released
    // here or the filter would outlive its graph.
    if (info.pFilter != nullptr) info.pFilter->Release();
    return info.achName;
}

// Which stored sample a delivered one is (NumberedSample's leading index).
LONG SampleIndex(const std::vector<BYTE>& bytes, size_t at = 0) {
    // The number is stored high byte first: bytes 0, 0, 1, 44 give 256 + 44 = 300. Nothing checks
    // the length, so the caller must pass at least at + 4 bytes.
    return static_cast<LONG>((bytes[at] << 24) | (bytes[at + 1] << 16) | (bytes[at + 2] << 8) |
                             bytes[at + 3]);
}

// AvcTrack's samples carry their number right behind the 4-byte length and a slice byte
// overwritten on the first; read it from bytes 5 to 7 after the length.
LONG AvcSampleIndex(const std::vector<BYTE>& sample, size_t nalStart) {
    // nalStart is the index of the NAL unit's first byte, which is skipped. In a length-prefixed
    // or later byte-stream sample it is 4; in a byte-stream sample that opens with parameter sets
    // it lies behind them.
    return static_cast<LONG>((sample[nalStart + 1] << 16) | (sample[nalStart + 2] << 8) |
                             sample[nalStart + 3]);
}

// Base of the playback tests. The graph does not exist until Open or the test itself creates it,
// so nothing else may be called before that. Samples and events are then read from the sinks,
// numbered like the output pins.
class PlaybackTest : public ::testing::Test {
  protected:
    // The order matters: the password has to be there before the input connects, because
    // connecting already decrypts and parses the file, and the output pins to render exist only
    // once that has succeeded. A failed ASSERT leaves this helper, not the test that called it.
    void Open(const std::vector<TestTrack>& tracks, const GUID& subtype = GUID_NULL) {
        graph = std::make_unique<PlaybackGraph>(StoreMovie(tracks));
        graph->SetPassword(kTestPassword);
        ASSERT_EQ(graph->ConnectInput(), S_OK);
        ASSERT_TRUE(graph->RenderOutputs(subtype));
    }
    // Leaves the graph running after the end of stream, so a test can clear the sinks' events and
    // then seek in a live graph.
    void PlayToEnd() {
        ASSERT_EQ(graph->Run(), S_OK);
        ASSERT_TRUE(graph->WaitForEndOfStream());
    }
    // Moves the start and leaves the stop as it is: with AM_SEEKING_NoPositioning the stop pointer
    // is not needed and may be null.
    HRESULT SeekTo(int pin, REFERENCE_TIME start) {
        return graph->Seeking(pin)->SetPositions(&start, AM_SEEKING_AbsolutePositioning, nullptr,
                                                 AM_SEEKING_NoPositioning);
    }

    std::unique_ptr<PlaybackGraph> graph;
};

// Opening a file -------------------------------------------------------------------------

TEST_F(PlaybackTest, OffersOnePinPerUsableTrackNamedAfterItsTrakNumber) {
    // The disabled track sits in the middle so that numbering by track and numbering by pin
    // differ: the audio pin is the second output, yet must be called 3.
    TestTrack disabled = AvcTrack(4, 40, 2);
    disabled.enabled = false;
    Open({AvcTrack(4, 40, 2), disabled, PcmTrack(4, 40)});
    // Three pins are the input and two outputs; the disabled track gets none. Index 3 is therefore
    // the first one past the end and has to yield null.
    ASSERT_EQ(graph->Demuxer()->GetPinCount(), 3);
    EXPECT_EQ(PinName(graph->Demuxer()->GetPin(0)), u"Input");
    EXPECT_EQ(PinName(graph->Output(0)), u"Video 1");
    EXPECT_EQ(PinName(graph->Output(1)), u"Audio 3");
    EXPECT_EQ(graph->Demuxer()->GetPin(3), nullptr);
}

// One stored file, the password given for it, and the exact code the connection attempt must
// return. The name becomes the test's suffix, so it may hold only letters and digits.
struct ConnectCase {
    const char* name;
    std::vector<BYTE> stored;
    std::u16string password;  // empty: no key before connecting
    HRESULT expected;
};

class ConnectFailureTest : public ::testing::TestWithParam<ConnectCase> {};

// Passwords come from a host provider that has none, so that no prompt is shown.
class EmptyProvider final : public IPasswordProvider {
  public:
    // The provider lives on the stack, so references are not counted: AddRef and Release return
    // fixed nonzero values and nothing deletes the object. Whoever creates it must keep it alive
    // as long as the filter may hold it.
    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override {
        if (riid != IID_IUnknown && riid != IID_IPasswordProvider) return E_NOINTERFACE;
        *ppv = this;
        return S_OK;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return 2; }
    STDMETHODIMP_(ULONG) Release() override { return 1; }
    STDMETHODIMP GetPassword(LPCWSTR, BYTE*, LONG* size) override {
        // Counts the filter's questions, which lets a test tell a key that was kept from one that
        // had to be asked for again.
        ++asked;
        *size = 0;
        return S_FALSE;
    }
    int asked = 0;
};

TEST_P(ConnectFailureTest, RefusesTheConnection) {
    const ConnectCase& c = GetParam();
    // Declared before the graph on purpose of lifetime: locals are destroyed in reverse order, so
    // the graph that holds the provider's pointer goes first.
    EmptyProvider provider;
    PlaybackGraph graph(c.stored);
    ASSERT_EQ(graph.Demuxer()->SetPasswordProvider(&provider), S_OK);
    // With an empty password the filter has no key when it connects and depends on the provider,
    // which has none to give.
    if (!c.password.empty()) graph.SetPassword(c.password);
    EXPECT_EQ(graph.ConnectInput(), c.expected);
    // A refused file must leave nothing behind: no output pins from a partly read movie, and an
    // input pin that still exists but reports no peer.
    EXPECT_EQ(graph.OutputCount(), 0);
    IPin* peer = nullptr;
    EXPECT_EQ(graph.Demuxer()->GetPin(0)->ConnectedTo(&peer), VFW_E_NOT_CONNECTED);
}

std::vector<BYTE> Stored(std::vector<BYTE> bytes) {
    return bytes;
}

// Two of the files are too damaged to carry a movie at all and still differ in their result: eight
// bytes that do not begin with the magic give E_FAIL, while three bytes, fewer than the 4-byte
// magic, give VFW_E_TYPE_NOT_ACCEPTED. An empty track list decrypts correctly but offers nothing
// to play.
INSTANTIATE_TEST_SUITE_P(
    Files, ConnectFailureTest,
    ::testing::Values(
        ConnectCase{"WrongPassword", StoreMovie({AvcTrack(4, 40, 2)}), u"not it",
                    VFW_E_TYPE_NOT_ACCEPTED},
        ConnectCase{"NoPassword", StoreMovie({AvcTrack(4, 40, 2)}), u"", MakeHresult(0x800706D5)},
        ConnectCase{"NotEncrypted", Stored({'f', 't', 'y', 'p', 0, 0, 0, 0}), kTestPassword,
                    E_FAIL},
        ConnectCase{"ShorterThanTheMagic", Stored({'Q', 'V', 'L'}), kTestPassword,
                    VFW_E_TYPE_NOT_ACCEPTED},
        ConnectCase{"NoUsableTrack", StoreMovie({}), kTestPassword, VFW_E_TYPE_NOT_ACCEPTED}),
    [](const ::testing::TestParamInfo<ConnectCase>& info) { return info.param.name; });

TEST_F(PlaybackTest, ReconnectingToAnotherFileRebuildsThePinsWithTheSameKey) {
    Open({AvcTrack(4, 40, 2), PcmTrack(4, 40)});
    // Moves the position away from 0 first; otherwise the check for 0 after the reconnection would
    // also pass if the old position had survived.
    ASSERT_EQ(SeekTo(0, 80 * kMillisecond), S_OK);
    // Each side of a connection is disconnected by its own call. The demuxer's side alone already
    // has to remove the output pins, and the source's output is freed afterwards.
    ASSERT_EQ(graph->Demuxer()->GetPin(0)->Disconnect(), S_OK);
    graph->Source()->Output()->Disconnect();
    EXPECT_EQ(graph->OutputCount(), 0);

    // This second source is not part of the graph, so the test owns the reference from Create and
    // gives it back with Release at the end.
    StreamSourceFilter* other = StreamSourceFilter::Create(StoreMovie({PcmTrack(6, 40)}));
    // A provider without a password makes the check strict: the connection can succeed only with
    // the key kept from the first file, and the count of 0 shows that the provider was not even
    // asked.
    EmptyProvider provider;
    ASSERT_EQ(graph->Demuxer()->SetPasswordProvider(&provider), S_OK);
    CMediaType stream(&MEDIATYPE_Stream);
    EXPECT_EQ(other->Output()->Connect(graph->Demuxer()->GetPin(0), &stream), S_OK);
    EXPECT_EQ(provider.asked, 0);
    ASSERT_EQ(graph->OutputCount(), 1);
    EXPECT_EQ(PinName(graph->Output(0)), u"Audio 1");

    // The new file plays from its start, and its pin can take the seeking role.
    IMediaSeeking* seeking = nullptr;
    // QueryInterface adds a reference to the new pin, given back below before the input is
    // disconnected and the pin goes away.
    ASSERT_EQ(
        graph->Output(0)->QueryInterface(IID_IMediaSeeking, reinterpret_cast<void**>(&seeking)),
        S_OK);
    LONGLONG current = -1, stop = -1;
    EXPECT_EQ(seeking->GetPositions(&current, &stop), S_OK);
    // The 80 ms set for the first file must be gone: the position belongs to the connected file,
    // while the key belongs to the filter.
    EXPECT_EQ(current, 0);
    EXPECT_EQ(seeking->SetTimeFormat(&TIME_FORMAT_MEDIA_TIME), S_OK);
    seeking->Release();
    graph->Demuxer()->GetPin(0)->Disconnect();
    other->Output()->Disconnect();
    other->Release();
    // The provider is a local of this test but the graph is a fixture member and lives on after
    // the body, so the filter has to let go of the pointer here.
    EXPECT_EQ(graph->Demuxer()->SetPasswordProvider(nullptr), S_OK);
}

TEST_F(PlaybackTest, DisconnectingTheInputDisconnectsBothEndsOfEveryOutput) {
    Open({AvcTrack(4, 40, 2), PcmTrack(4, 40)});
    ASSERT_EQ(graph->Demuxer()->GetPin(0)->Disconnect(), S_OK);
    EXPECT_EQ(graph->OutputCount(), 0);
    // The demuxer's output pins are gone by now, so the other end is examined: each sink's input
    // must have been disconnected as well, not left pointing at a removed pin.
    for (int i = 0; i < 2; ++i) {
        IPin* peer = nullptr;
        EXPECT_EQ(graph->Sink(i)->Input()->ConnectedTo(&peer), VFW_E_NOT_CONNECTED);
    }
}

// Delivery --------------------------------------------------------------------------------

class DeliveryTest : public PlaybackTest, public ::testing::WithParamInterface<bool> {};

// A track cut mid-GOP has no key frame at sample 0: its first sample is not marked one.
TEST_P(DeliveryTest, DeliversEverySampleWithItsTimesFlagsAndBytes) {
    const bool cut = GetParam();
    TestTrack video = AvcTrack(6, 40, 3);
    // Sync samples are numbered from 1, so 4 marks index 3, which is what the sync check below
    // expects for the cut track. Uncut, the key frames are at 0 and 3.
    if (cut) video.syncSamples = {4};
    Open({video});
    PlayToEnd();
    const std::vector<SinkEvent> events = graph->Sink(0)->Events();
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events.front().kind, SinkEvent::kNewSegment);
    EXPECT_EQ(events.back().kind, SinkEvent::kEndOfStream);
    const std::vector<SinkEvent> samples = graph->Sink(0)->Samples();
    ASSERT_EQ(samples.size(), 6u);
    for (size_t i = 0; i < samples.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(samples[i].bytes, video.samples[i]);
        EXPECT_TRUE(samples[i].hasTime);
        EXPECT_EQ(samples[i].start, static_cast<REFERENCE_TIME>(i) * 40 * kMillisecond);
        EXPECT_EQ(samples[i].stop, static_cast<REFERENCE_TIME>(i + 1) * 40 * kMillisecond);
        EXPECT_EQ(samples[i].sync, cut ? i == 3 : i % 3 == 0);
        EXPECT_FALSE(samples[i].preroll);
        // The discontinuity flag belongs to the first sample of a run, whether or not that sample
        // is a key frame.
        EXPECT_EQ(samples[i].discontinuity, i == 0);
    }
    LONGLONG position = 0;
    EXPECT_EQ(graph->Seeking(0)->GetCurrentPosition(&position), S_OK);
    // The position is the start time of the last sample delivered, 5 * 40 = 200 ms, and not the
    // end of the track at 240 ms.
    EXPECT_EQ(position, 5 * 40 * kMillisecond);
}

INSTANTIATE_TEST_SUITE_P(FirstSample, DeliveryTest, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return info.param ? "CutMidGop" : "KeyFrame";
                         });

// A track that claims 2^31 − 1 samples of 1000 bytes in one chunk of a 278 KB file plays the
// few hundred the file holds and ends, instead of trying every claimed sample.
TEST_F(PlaybackTest, ATrackClaimingMoreSamplesThanTheFileHoldsEnds) {
    // Built box by box instead of through Open, because the sample tables have to contradict the
    // size of the file.
    movie_image::Track t;
    t.entry = movie_image::VisualEntry("rle ", 64, 48, 16);
    t.mediaTimescale = 1000;
    // A constant size means there is no size per sample to check against the file; the claimed
    // count can be disproved only by where the samples would lie.
    t.constantSize = 1000;
    t.sizes = {};
    t.sampleCount = 0x7FFFFFFF;
    // From chunk 1 on, every chunk holds 2^31 − 1 samples of description 1, so all claimed samples
    // fall into a single chunk.
    t.stsc = {{1, 0x7FFFFFFF, 1}};
    t.stts = {{0x7FFFFFFF, 40}};
    movie_image::Movie m;
    // 278,000 bytes hold exactly 278 samples of 1000 bytes, indices 0 to 277. With 40 ticks each
    // at 1000 ticks per second, the last starts at 277 * 40 ms. The cipher padding behind them is
    // far too short for another sample.
    m.mediaData.resize(278000);
    m.duration = 0x7FFFFFFF;
    m.tracks = {t};
    graph = std::make_unique<PlaybackGraph>(StoreImage(kTestPassword, movie_image::Build(m)));
    graph->SetPassword(kTestPassword);
    ASSERT_EQ(graph->ConnectInput(), S_OK);
    ASSERT_TRUE(graph->RenderOutputs(GUID_NULL));
    PlayToEnd();
    const std::vector<SinkEvent> samples = graph->Sink(0)->Samples();
    ASSERT_EQ(samples.size(), 278u);
    EXPECT_EQ(samples.back().start, 277 * 40 * kMillisecond);
}

// Small samples lying back to back are read a span at a time, each span with one read; a
// large sample between them is read on its own and ends the span before it. Every sample
// still arrives whole, in order, on its own track.
TEST_F(PlaybackTest, SmallSamplesBackToBackAreReadAsOneSpan) {
    TestTrack first = RunLengthTrack(20, 40, 5);
    // Four samples per chunk put 0 to 9 across three chunks, so one read for all of them requires
    // spans that cross chunk borders.
    first.samplesPerChunk = 4;
    first.samples[10] = NumberedSample(10, 70000);
    TestTrack second = RunLengthTrack(8, 40, 1);
    // The test keeps its own hold on the reader, because the log of reads is examined after the
    // graph has played.
    ComHolder<MemoryAsyncReader> file(MemoryAsyncReader::Create(StoreMovie({first, second})));
    graph = std::make_unique<PlaybackGraph>(StreamSourceFilter::Create(file.get(), u"movie.mp4"));
    graph->SetPassword(kTestPassword);
    ASSERT_EQ(graph->ConnectInput(), S_OK);
    ASSERT_TRUE(graph->RenderOutputs(GUID_NULL));
    // Drops the reads made while connecting, so that the limit below counts playback alone: three
    // spans, plus up to three reads for the large sample.
    file->ClearLog();
    PlayToEnd();
    const TestTrack* tracks[] = {&first, &second};
    for (int pin = 0; pin < 2; ++pin) {
        SCOPED_TRACE(pin);
        const std::vector<SinkEvent> samples = graph->Sink(pin)->Samples();
        ASSERT_EQ(samples.size(), tracks[pin]->samples.size());
        for (size_t i = 0; i < samples.size(); ++i) {
            EXPECT_EQ(samples[i].bytes, tracks[pin]->samples[i]) << i;
        }
    }
    // Samples 0-9, 11-19 and the second track: a read each; sample 10: its own few.
    EXPECT_LE(file->Reads().size(), 6u);
}

TEST_F(PlaybackTest, SkipsSamplesTooSmallOrTooShortToPlay) {
    TestTrack video = RunLengthTrack(5, 40, 1);
    // The two faults lie between good samples, so the test also shows that delivery goes on after
    // each skip instead of ending there.
    video.samples[1].resize(2);  // two bytes
    video.durations[3] = 0;      // no duration
    Open({video});
    PlayToEnd();
    std::vector<LONG> delivered;
    for (const SinkEvent& s : graph->Sink(0)->Samples()) delivered.push_back(SampleIndex(s.bytes));
    EXPECT_EQ(delivered, (std::vector<LONG>{0, 2, 4}));
}

// Expected result of one seek in a track of 30 frames. A start of 11 s falls on frame 22; the key
// frame before it is 20, so frames 20 and 21 are preroll.
struct SeekCase {
    const char* name;
    REFERENCE_TIME start;
    LONG firstSample;    // the key frame delivery starts from
    int prerollSamples;  // delivered before the start, with negative times
};

class SeekTest : public PlaybackTest, public ::testing::WithParamInterface<SeekCase> {};

// Frames every 0.5 s, a key frame every 2 s from 0.
TEST_P(SeekTest, StartsAtTheKeyFrameAtOrBeforeTheStart) {
    const SeekCase& c = GetParam();
    Open({RunLengthTrack(30, 500, 4)});
    // Pausing is enough to start delivery. Waiting for the end of this first run before clearing
    // keeps its samples out of the events of the seek.
    ASSERT_EQ(graph->Pause(), S_OK);
    ASSERT_TRUE(graph->WaitForEndOfStream());
    graph->ClearSinkEvents();
    ASSERT_EQ(SeekTo(0, c.start), S_OK);
    ASSERT_TRUE(graph->WaitForEndOfStream());
    const std::vector<SinkEvent> samples = graph->Sink(0)->Samples();
    ASSERT_FALSE(samples.empty());
    EXPECT_EQ(SampleIndex(samples[0].bytes), c.firstSample);
    EXPECT_TRUE(samples[0].sync);
    EXPECT_TRUE(samples[0].discontinuity);
    for (size_t i = 0; i < samples.size(); ++i) {
        SCOPED_TRACE(i);
        // Media time of the i-th delivered sample. Sample times are relative to the segment start:
        // after a seek to 11 s, frame 20 (10 s) carries −1 s, frame 21 −0.5 s and frame 22 exactly
        // 0.
        const REFERENCE_TIME media = (c.firstSample + static_cast<LONG>(i)) * 500 * kMillisecond;
        EXPECT_EQ(samples[i].start, media - c.start);
        EXPECT_EQ(samples[i].preroll, static_cast<int>(i) < c.prerollSamples);
        if (i > 0) {
            EXPECT_FALSE(samples[i].discontinuity);
        }
    }
    // Everything from the key frame to the end arrives without gaps: 30 − 20 = 10 samples for the
    // first two cases.
    EXPECT_EQ(samples.size(), static_cast<size_t>(30 - c.firstSample));
    LONGLONG position = 0;
    EXPECT_EQ(graph->Seeking(0)->GetCurrentPosition(&position), S_OK);
    // Unlike the sample times, the position is absolute media time: the last frame's start, 14.5
    // s, whatever the seek point was.
    EXPECT_EQ(position, 29 * 500 * kMillisecond);
}

INSTANTIATE_TEST_SUITE_P(Positions, SeekTest,
                         ::testing::Values(SeekCase{"OnAKeyFrame", 10 * kSecond, 20, 0},
                                           SeekCase{"BetweenKeyFrames", 11 * kSecond, 20, 2},
                                           SeekCase{"ToTheStart", 0, 0, 0}),
                         [](const ::testing::TestParamInfo<SeekCase>& info) {
                             return info.param.name;
                         });

TEST_F(PlaybackTest, EverySeekFlushesAndStartsANewSegmentWithADiscontinuity) {
    Open({RunLengthTrack(20, 100, 5), PcmTrack(20, 100)});
    PlayToEnd();
    // One seek forward and two back in tracks of 2 s. All starts lie on key frames, so the first
    // sample belongs right at the segment start.
    for (REFERENCE_TIME start : std::initializer_list<REFERENCE_TIME>{kSecond, kSecond / 2, 0}) {
        graph->ClearSinkEvents();
        ASSERT_EQ(SeekTo(0, start), S_OK);
        ASSERT_TRUE(graph->WaitForEndOfStream());
        for (int pin = 0; pin < 2; ++pin) {
            SCOPED_TRACE(pin);
            const std::vector<SinkEvent> events = graph->Sink(pin)->Events();
            // The seek goes through pin 0, yet both pins must show the full sequence. The count is
            // asserted first because the checks index the first four events.
            ASSERT_GE(events.size(), 4u);
            EXPECT_EQ(events[0].kind, SinkEvent::kBeginFlush);
            EXPECT_EQ(events[1].kind, SinkEvent::kEndFlush);
            EXPECT_EQ(events[2].kind, SinkEvent::kNewSegment);
            // The segment carries the time asked for in the seek, which the sample times are then
            // relative to.
            EXPECT_EQ(events[2].start, start);
            EXPECT_EQ(events[3].kind, SinkEvent::kSample);
            EXPECT_TRUE(events[3].discontinuity);
        }
    }
}

TEST_F(PlaybackTest, RateDividesTheSegmentRelativeTimes) {
    Open({RunLengthTrack(10, 1000, 1)});
    // Rate and start are set while the graph is stopped, so there is no run to flush and the new
    // segment is the first event of all.
    ASSERT_EQ(graph->Seeking(0)->SetRate(2.0), S_OK);
    ASSERT_EQ(SeekTo(0, kSecond), S_OK);
    PlayToEnd();
    const std::vector<SinkEvent> events = graph->Sink(0)->Events();
    ASSERT_EQ(events[0].kind, SinkEvent::kNewSegment);
    EXPECT_EQ(events[0].rate, 2.0);
    const std::vector<SinkEvent> samples = graph->Sink(0)->Samples();
    ASSERT_EQ(samples.size(), 9u);
    // The sample 4 s after the segment start plays 2 s into it.
    EXPECT_EQ(SampleIndex(samples[4].bytes), 5);
    // Sample 5 spans 5 s to 6 s. Less the segment start of 1 s and divided by the rate of 2, that
    // is 2 s to 2.5 s.
    EXPECT_EQ(samples[4].start, 2 * kSecond);
    EXPECT_EQ(samples[4].stop, 2 * kSecond + kSecond / 2);
}

TEST_F(PlaybackTest, RefusesRatesOfZeroAndBelow) {
    Open({RunLengthTrack(2, 100, 1)});
    for (double rate : {0.0, -1.0}) {
        EXPECT_EQ(graph->Seeking(0)->SetRate(rate), E_INVALIDARG);
    }
    // Starts at 0 so that the 1.0 must come from GetRate; the refused calls may not have changed
    // the stored rate.
    double rate = 0;
    EXPECT_EQ(graph->Seeking(0)->GetRate(&rate), S_OK);
    EXPECT_EQ(rate, 1.0);
}

TEST_F(PlaybackTest, OnlyTheSeekingPinMovesTheSegment) {
    Open({RunLengthTrack(10, 100, 1), PcmTrack(10, 100)});
    // Setting the time format claims the seeking role for pin 0; the other pin is then refused
    // with E_NOTIMPL.
    ASSERT_EQ(graph->Seeking(0)->SetTimeFormat(&TIME_FORMAT_MEDIA_TIME), S_OK);
    EXPECT_EQ(graph->Seeking(1)->SetTimeFormat(&TIME_FORMAT_MEDIA_TIME), E_NOTIMPL);
    PlayToEnd();
    graph->ClearSinkEvents();
    // A seek on the other pin reports success but has no effect: the position stays 0 and neither
    // sink sees a flush or a new segment.
    EXPECT_EQ(SeekTo(1, 500 * kMillisecond), S_OK);
    LONGLONG current = -1, stop = -1;
    EXPECT_EQ(graph->Seeking(1)->GetPositions(&current, &stop), S_OK);
    EXPECT_EQ(current, 0);
    EXPECT_TRUE(graph->Sink(0)->Events().empty());
    EXPECT_TRUE(graph->Sink(1)->Events().empty());
}

TEST_F(PlaybackTest, AStopOnlyRequestStoresTheStopAndNeitherDoesNothing) {
    Open({RunLengthTrack(10, 100, 1)});
    IMediaSeeking* seeking = graph->Seeking(0);
    LONGLONG stop = 500 * kMillisecond;
    // Without a start there is nothing to restart from, so the call just stores the stop. With
    // neither value given, the result is S_FALSE rather than an error.
    EXPECT_EQ(seeking->SetPositions(nullptr, AM_SEEKING_NoPositioning, &stop,
                                    AM_SEEKING_AbsolutePositioning),
              S_OK);
    LONGLONG got = 0;
    EXPECT_EQ(seeking->GetStopPosition(&got), S_OK);
    EXPECT_EQ(got, stop);
    EXPECT_EQ(
        seeking->SetPositions(nullptr, AM_SEEKING_NoPositioning, nullptr, AM_SEEKING_NoPositioning),
        S_FALSE);
    // The stored stop ends the next run, with the sample that plays at it.
    PlayToEnd();
    // The samples start at 0, 100, ... 500 ms. The one that starts exactly at the stop still
    // belongs to the run, which makes six.
    EXPECT_EQ(graph->Sink(0)->Samples().size(), 6u);
}

// The time lookup answers 0 for the first sample and for times past the last; a stop in
// the first sample must not be taken for the end of the track.
TEST_F(PlaybackTest, AStopInsideTheFirstSampleDeliversOnlyThatSample) {
    Open({RunLengthTrack(10, 100, 1)});
    LONGLONG start = 0;
    // The first sample spans 0 to 100 ms, so a stop at 50 ms looks up index 0, the same answer as
    // for no match.
    LONGLONG stop = 50 * kMillisecond;
    ASSERT_EQ(graph->Seeking(0)->SetPositions(&start, AM_SEEKING_AbsolutePositioning, &stop,
                                              AM_SEEKING_AbsolutePositioning),
              S_OK);
    PlayToEnd();
    const std::vector<SinkEvent> samples = graph->Sink(0)->Samples();
    ASSERT_EQ(samples.size(), 1u);
    EXPECT_EQ(SampleIndex(samples[0].bytes), 0);
}

TEST_F(PlaybackTest, AStartPastOneTracksEndEndsThatTrackAtOnce) {
    Open({RunLengthTrack(10, 1000, 1), PcmTrack(5, 1000)});
    // At 7 s the video still has samples 7, 8 and 9, while the audio ended at 5 s. The audio pin
    // must announce its segment and end of stream all the same, with no sample between them.
    ASSERT_EQ(SeekTo(0, 7 * kSecond), S_OK);
    PlayToEnd();
    EXPECT_EQ(graph->Sink(0)->Samples().size(), 3u);
    const std::vector<SinkEvent> audio = graph->Sink(1)->Events();
    ASSERT_EQ(audio.size(), 2u);
    EXPECT_EQ(audio[0].kind, SinkEvent::kNewSegment);
    EXPECT_EQ(audio[1].kind, SinkEvent::kEndOfStream);
}

// Conversions -----------------------------------------------------------------------------

TEST_F(PlaybackTest, ByteStreamH264GetsStartCodesAndParameterSetsAfterEveryStart) {
    Open({AvcTrack(8, 40, 4)}, MEDIASUBTYPE_H264);
    PlayToEnd();
    graph->ClearSinkEvents();
    // Index 4 is the second key frame, at 160 ms. As the parameter sets already went out in the
    // first run, finding them here shows that they are sent again after a seek.
    ASSERT_EQ(SeekTo(0, 4 * 40 * kMillisecond), S_OK);
    ASSERT_TRUE(graph->WaitForEndOfStream());
    const std::vector<SinkEvent> samples = graph->Sink(0)->Samples();
    ASSERT_EQ(samples.size(), 4u);
    // The first sample must be start code, SPS, start code, PPS, start code and then the slice,
    // each start code being four bytes in place of the stored length.
    std::vector<BYTE> expected = {0, 0, 0, 1};
    const std::vector<BYTE> sps = AvcSequenceParameterSet();
    const std::vector<BYTE> pps = AvcPictureParameterSet();
    expected.insert(expected.end(), sps.begin(), sps.end());
    expected.insert(expected.end(), {0, 0, 0, 1});
    expected.insert(expected.end(), pps.begin(), pps.end());
    expected.insert(expected.end(), {0, 0, 0, 1});
    const size_t slice = expected.size();
    // The index check reads up to three bytes behind the slice's first one, so the sample has to
    // reach beyond them.
    ASSERT_GT(samples[0].bytes.size(), slice + 4);
    EXPECT_EQ(std::vector<BYTE>(samples[0].bytes.begin(), samples[0].bytes.begin() + slice),
              expected);
    EXPECT_EQ(AvcSampleIndex(samples[0].bytes, slice), 4);
    // Later samples are one start code and their NAL unit.
    EXPECT_EQ(std::vector<BYTE>(samples[1].bytes.begin(), samples[1].bytes.begin() + 4),
              (std::vector<BYTE>{0, 0, 0, 1}));
    EXPECT_EQ(AvcSampleIndex(samples[1].bytes, 4), 5);
}

// Downstream that reports lateness once, then that it has caught up.
TEST_F(PlaybackTest, LateRunLengthVideoSkipsAheadToAKeyFrame) {
    Open({RunLengthTrack(30, 100, 10)});
    // Five frames late after the third sample, on time again after the fourth.
    graph->Sink(0)->ReportLateness({{3, 5 * 100 * kMillisecond}, {4, 0}});
    PlayToEnd();
    std::vector<LONG> delivered;
    std::vector<LONG> discontinuities;
    for (const SinkEvent& s : graph->Sink(0)->Samples()) {
        delivered.push_back(SampleIndex(s.bytes));
        if (s.discontinuity) discontinuities.push_back(SampleIndex(s.bytes));
    }
    // Key frames are 0, 10 and 20. After sample 2, a lateness of five frames points to about frame
    // 8, which cannot be decoded without its predecessors, so delivery resumes at 10 and leaves
    // out 3 to 9. The jump is marked as a discontinuity.
    std::vector<LONG> expected = {0, 1, 2};
    for (LONG i = 10; i < 30; ++i) expected.push_back(i);
    EXPECT_EQ(delivered, expected);
    EXPECT_EQ(discontinuities, (std::vector<LONG>{0, 10}));
}

}  // namespace
