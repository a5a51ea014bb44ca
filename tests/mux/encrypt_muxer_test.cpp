// The writing filter in a graph, with samples written on the delivering thread (no worker
// thread) so that every step is deterministic.
#include <gtest/gtest.h>

#include <thread>

#include "baseclasses/combase.h"
#include "crypto/module_guids.h"
#include "crypto/password_request.h"
#include "mux/itracklanguage.h"
#include "mux/muxer_checkpoints.h"
#include "platform/dialog_terminal.h"
#include "platform/evcode.h"
#include "platform/imediaposition.h"
#include "platform/imediaseeking.h"
#include "platform/mediaguids.h"
#include "support/box_tree.h"
#include "support/encrypted_image.h"
#include "support/muxer_graph.h"
#include "support/pseudo_terminal.h"

namespace {

constexpr char16_t kPassword[] = u"correct horse";
constexpr REFERENCE_TIME kFrame = 1000000;  // 0.1 s

// Returns the name a pin reports, or an empty string if the query leaves the zeroed structure as
// it was.
std::u16string PinName(IPin* pin) {
    PIN_INFO info = {};
    pin->QueryPinInfo(&info);
    // QueryPinInfo returns the owning filter with an added reference. Without this Release each
    // call would leak one and the filter would never be destroyed.
    if (info.pFilter != nullptr) info.pFilter->Release();
    return info.achName;
}

// A host's provider that answers with a fixed password and counts the requests.
class CountingProvider : public CUnknown, public IPasswordProvider {
  public:
    // CUnknown starts with a count of 0. The reference taken here belongs to the test, so the
    // releases by the muxer never bring the count to 0 and delete an object that lives on the
    // stack.
    CountingProvider() : CUnknown("CountingProvider", nullptr) { NonDelegatingAddRef(); }
    DECLARE_IUNKNOWN
    STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** ppv) override {
        if (riid == IID_IPasswordProvider)
            return GetInterface(static_cast<IPasswordProvider*>(this), ppv);
        return CUnknown::NonDelegatingQueryInterface(riid, ppv);
    }
    // Follows the two-call pattern: a null or too small buffer gets S_FALSE and the needed size, a
    // large enough one gets the bytes. A pause that uses this provider therefore normally raises
    // the call count by 2.
    STDMETHODIMP GetPassword(LPCWSTR fileName, BYTE* buffer, LONG* size) override {
        ++calls;
        lastFile = fileName != nullptr ? fileName : u"";
        if (failure != S_OK) return failure;
        // In bytes and without the terminator: 13 characters of 2 bytes each make 26.
        const LONG length = sizeof kPassword - sizeof(char16_t);
        // Read before size is overwritten, as the same variable brings the capacity in and takes
        // the length out.
        const LONG capacity = *size;
        *size = length;
        if (buffer == nullptr || capacity < length) return S_FALSE;
        std::memcpy(buffer, kPassword, static_cast<size_t>(length));
        return S_OK;
    }
    int calls = 0;
    std::u16string lastFile;
    HRESULT failure = S_OK;
};

// Gives each test a fresh graph with the muxer set to write on the calling thread, so the effects
// of a Push can be checked as soon as it returns. Tests that need a working prompt replace the
// terminal path set here with that of a pseudo terminal.
class Muxer : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_EQ(graph.muxer->SetUseWorkerThread(FALSE), S_OK);
        SetDialogTerminal("/nonexistent/tty");  // a prompt, if one is shown, fails at once
    }
    // The terminal path is not part of the graph and would outlast the test, so it is reset here
    // for whichever test runs next.
    void TearDown() override { SetDialogTerminal(nullptr); }

    // One video input, the output connected, a password set.
    TestSourcePin* Ready() {
        TestSourcePin* video = graph.AddSource(Yuy2VideoType());
        EXPECT_NE(video, nullptr);
        EXPECT_EQ(graph.ConnectOutput(), S_OK);
        EXPECT_EQ(graph.SetPassword(kPassword), S_OK);
        return video;
    }
    // One frame of the default video type: 32 by 16 pixels at the 2 bytes per pixel of YUY2, 1024
    // bytes.
    LONG FrameBytes() const { return 32 * 16 * 2; }

    MuxerGraph graph;
};

TEST_F(Muxer, NewFilterHasOneInputAndTheOutputAndAddsAnInputPerConnection) {
    CEncryptMuxer* muxer = graph.muxer;
    ASSERT_EQ(muxer->GetPinCount(), 2);
    EXPECT_EQ(PinName(muxer->GetPin(0)), u"Input 1");
    EXPECT_EQ(PinName(muxer->GetPin(1)), u"Output");
    EXPECT_EQ(muxer->GetPin(2), nullptr);
    PIN_DIRECTION direction = PINDIR_INPUT;
    muxer->GetPin(1)->QueryDirection(&direction);
    EXPECT_EQ(direction, PINDIR_OUTPUT);

    TestSourcePin* first = graph.AddSource(Yuy2VideoType());
    ASSERT_NE(first, nullptr);
    // The new input is inserted before the output, which moves from index 1 to 2. Code that needs
    // the output must therefore look at the last pin and not remember an index.
    ASSERT_EQ(muxer->GetPinCount(), 3);
    EXPECT_EQ(PinName(muxer->GetPin(1)), u"Input 2");
    EXPECT_EQ(PinName(muxer->GetPin(2)), u"Output");

    // With "Input 1" free again, connecting "Input 2" leaves a free pin: none is added.
    first->Disconnect();
    // A connection has two ends and each is told separately; the source's pin was disconnected
    // just above.
    muxer->GetPin(0)->Disconnect();
    // Built by hand because the test must choose which input is connected, here the second while
    // the first is free.
    TestFilter* other = new TestFilter;
    other->NonDelegatingAddRef();
    graph.sources.push_back(other);
    auto* second = new TestSourcePin(other, u"Out", {PcmAudioType()}, &graph.log);
    other->AddPin(second);
    ASSERT_EQ(second->Connect(muxer->GetPin(1), nullptr), S_OK);
    EXPECT_EQ(muxer->GetPinCount(), 3);
}

TEST_F(Muxer, PositionQueriesGoToAConnectedInput) {
    IMediaSeeking* seeking = nullptr;
    // The answer depends on the state of the graph: with no input connected there is nobody to
    // pass position queries to, so the interface is refused and the pointer must be null.
    EXPECT_EQ(graph.muxer->QueryInterface(IID_IMediaSeeking, reinterpret_cast<void**>(&seeking)),
              E_NOINTERFACE);
    EXPECT_EQ(seeking, nullptr);
    ASSERT_NE(graph.AddSource(Yuy2VideoType()), nullptr);
    ASSERT_EQ(graph.muxer->QueryInterface(IID_IMediaSeeking, reinterpret_cast<void**>(&seeking)),
              S_OK);
    IMediaPosition* position = nullptr;
    ASSERT_EQ(graph.muxer->QueryInterface(IID_IMediaPosition, reinterpret_cast<void**>(&position)),
              S_OK);
    position->Release();
    seeking->Release();
}

TEST_F(Muxer, InputsRefuseTypesNoHandlerWrites) {
    TestFilter* filter = new TestFilter;
    filter->NonDelegatingAddRef();
    graph.sources.push_back(filter);
    auto* pin =
        new TestSourcePin(filter, u"Out", {TestType(MEDIATYPE_Text, GUID_NULL)}, &graph.log);
    filter->AddPin(pin);
    EXPECT_TRUE(FAILED(pin->Connect(graph.muxer->GetPin(0), nullptr)));
    CMediaType text = TestType(MEDIATYPE_Text, GUID_NULL);
    // S_FALSE is the answer for a type that is not accepted. It is a success code, so a caller
    // that tests with SUCCEEDED would take the refusal for consent.
    EXPECT_EQ(graph.muxer->GetPin(0)->QueryAccept(&text), S_FALSE);
    // A failed connection must not trigger the extra input that a successful one brings.
    EXPECT_EQ(graph.muxer->GetPinCount(), 2);
}

TEST_F(Muxer, OutputOffersTwoStreamTypesAndNeedsAnIStreamDownstream) {
    IEnumMediaTypes* types = nullptr;
    ASSERT_EQ(graph.muxer->GetPin(1)->EnumMediaTypes(&types), S_OK);
    AM_MEDIA_TYPE* got[3] = {};
    ULONG fetched = 0;
    // Asks for one type more than there are. Next then reports S_FALSE and gives the number
    // delivered, which also bounds the loop that frees them.
    EXPECT_EQ(types->Next(3, got, &fetched), S_FALSE);
    ASSERT_EQ(fetched, 2u);
    EXPECT_EQ(got[0]->majortype, MEDIATYPE_Stream);
    EXPECT_EQ(got[0]->subtype, GUID_NULL);
    EXPECT_EQ(got[1]->majortype, MEDIATYPE_Stream);
    EXPECT_EQ(got[1]->subtype, MEDIASUBTYPE_EncryptedStream);
    for (ULONG i = 0; i < fetched; ++i) DeleteMediaType(got[i]);
    types->Release();

    // A second graph whose sink offers no IStream. The output must refuse it at connection time
    // and stay unconnected, so the lack shows up before a recording starts.
    MuxerGraph noStream(false);
    EXPECT_EQ(noStream.ConnectOutput(), E_NOINTERFACE);
    EXPECT_FALSE(noStream.muxer->GetPin(1)->IsConnected());
    EXPECT_EQ(graph.ConnectOutput(), S_OK);
}

TEST_F(Muxer, PauseWithoutWhatARecordingNeedsFailsAndLeavesTheFileUntouched) {
    struct Case {
        const char* what;
        bool output;
        bool password;
        HRESULT providerFailure;  // S_OK: no provider
        HRESULT expected;
    };
    const Case cases[] = {
        {"no key, no provider, prompt impossible", true, false, S_OK, E_KEY_NOT_SET},
        {"no key, output unconnected", false, false, S_OK, E_KEY_NOT_SET},
        {"key, output unconnected", false, true, S_OK, VFW_E_NOT_CONNECTED},
        {"provider fails", true, false, E_ACCESSDENIED, E_ACCESSDENIED},
    };
    for (const Case& c : cases) {
        // A graph of its own for each case, so neither a key nor a connection carries over from
        // the one before.
        MuxerGraph g;
        ASSERT_NE(g.AddSource(Yuy2VideoType()), nullptr);
        g.muxer->SetUseWorkerThread(FALSE);
        if (c.output) {
            ASSERT_EQ(g.ConnectOutput(), S_OK);
        }
        if (c.password) {
            ASSERT_EQ(g.SetPassword(kPassword), S_OK);
        }
        CountingProvider provider;
        provider.failure = c.providerFailure;
        if (c.providerFailure != S_OK) {
            ASSERT_EQ(g.muxer->SetPasswordProvider(&provider), S_OK);
        }
        g.stream->Bytes() = {'o', 'l', 'd'};
        // The key is looked for before the output is checked: the case that lacks both reports
        // E_KEY_NOT_SET, and only the one with a key gets as far as VFW_E_NOT_CONNECTED. A
        // provider's own failure code is passed through unchanged.
        EXPECT_EQ(g.Pause(), c.expected) << c.what;
        FILTER_STATE state = State_Running;
        g.muxer->GetState(0, &state);
        EXPECT_EQ(state, State_Stopped) << c.what;
        // The old content must survive, which means the stream may be truncated or written only
        // after the checks have passed.
        EXPECT_EQ(g.stream->Bytes(), (std::vector<BYTE>{'o', 'l', 'd'})) << c.what;
        EXPECT_EQ(g.Stop(), S_OK) << c.what;
        // The provider is declared after the graph and so is destroyed before it. The muxer has to
        // let go of it here, or its own destruction would release an object that no longer exists.
        g.muxer->SetPasswordProvider(nullptr);
    }
}

TEST_F(Muxer, CancelledPromptFailsThePauseAndLeavesTheFileUntouched) {
    PseudoTerminal terminal;
    ASSERT_TRUE(terminal.Ok());
    SetDialogTerminal(terminal.SlavePath().c_str());
    ASSERT_NE(graph.AddSource(Yuy2VideoType()), nullptr);
    ASSERT_EQ(graph.ConnectOutput(), S_OK);
    HRESULT hr = S_OK;
    // Pause does not return until the prompt is answered, so it runs on a second thread while this
    // one plays the user. The result is read only after join, which orders the two accesses.
    std::thread host([&] { hr = graph.Pause(); });
    ASSERT_TRUE(terminal.WaitFor("Authorization"));
    ASSERT_TRUE(terminal.WaitFor("Password:"));
    // The escape character cancels the prompt. The pause then fails with the same code as when no
    // prompt could be shown.
    terminal.Type("\x1b");
    host.join();
    EXPECT_EQ(hr, E_KEY_NOT_SET);
    EXPECT_TRUE(graph.stream->Bytes().empty());
}

TEST_F(Muxer, PromptedPasswordKeysTheRecording) {
    PseudoTerminal terminal;
    ASSERT_TRUE(terminal.Ok());
    SetDialogTerminal(terminal.SlavePath().c_str());
    TestSourcePin* video = graph.AddSource(Yuy2VideoType());
    ASSERT_EQ(graph.ConnectOutput(), S_OK);
    // Starts as a failure so that the check after join proves that Pause returned S_OK.
    HRESULT hr = E_FAIL;
    std::thread host([&] { hr = graph.Pause(); });
    ASSERT_TRUE(terminal.WaitFor("Password:"));
    // The carriage return ends the entry and is not part of the password: the image opens with the
    // text before it.
    terminal.Type("typed\r");
    host.join();
    ASSERT_EQ(hr, S_OK);
    EXPECT_EQ(Push(video, FrameBytes(), 0, kFrame), S_OK);
    EXPECT_EQ(graph.Stop(), S_OK);
    EXPECT_EQ(TrackSampleCount(graph.Image(u"typed"), 0), 1u);
    // The counterpart to the line above: under another password the image must come out empty, so
    // the recording really depends on what was typed.
    EXPECT_TRUE(graph.Image(u"other").empty());
}

TEST_F(Muxer, HostProviderIsAskedOncePerPauseThatNeedsAKeyWithTheSinksFileName) {
    TestSourcePin* video = graph.AddSource(Yuy2VideoType());
    ASSERT_EQ(graph.ConnectOutput(), S_OK);
    CountingProvider provider;
    ASSERT_EQ(graph.muxer->SetPasswordProvider(&provider), S_OK);
    IPasswordProvider* held = nullptr;
    ASSERT_EQ(graph.muxer->GetPasswordProvider(&held), S_OK);
    // Compared as IPasswordProvider pointers, since the class has two bases and its own address
    // need not be that of the interface. The getter adds a reference, released on the next line.
    EXPECT_EQ(held, static_cast<IPasswordProvider*>(&provider));
    held->Release();

    ASSERT_EQ(graph.Pause(), S_OK);
    EXPECT_EQ(provider.calls, 2);  // the length, then the bytes
    EXPECT_EQ(provider.lastFile, u"C:\\recordings\\out.mp4");
    // The provider is fixed while the filter is not stopped; even clearing it is refused.
    EXPECT_EQ(graph.muxer->SetPasswordProvider(nullptr), VFW_E_NOT_STOPPED);
    EXPECT_EQ(Push(video, FrameBytes(), 0, kFrame), S_OK);
    EXPECT_EQ(graph.Stop(), S_OK);
    EXPECT_EQ(TrackSampleCount(graph.Image(kPassword), 0), 1u);

    // The key stays: the next recording asks nobody.
    ASSERT_EQ(graph.Pause(), S_OK);
    // Still 2: the key derived for the first recording is kept across Stop, so the second pause
    // does not ask the provider.
    EXPECT_EQ(provider.calls, 2);
    EXPECT_EQ(graph.Stop(), S_OK);
    // The provider is local to this test while the fixture's muxer lives on, so the reference must
    // be given up before the function returns.
    graph.muxer->SetPasswordProvider(nullptr);
}

TEST_F(Muxer, ConfigurationChangesOnlyWhileStopped) {
    CEncryptMuxer* muxer = graph.muxer;
    Ready();
    BOOL value = TRUE;
    EXPECT_EQ(muxer->GetUseWorkerThread(nullptr), E_POINTER);
    EXPECT_EQ(muxer->GetFixTimestamps(nullptr), E_POINTER);
    ASSERT_EQ(muxer->GetFixTimestamps(&value), S_OK);
    EXPECT_EQ(value, FALSE);
    // One UTF-16 character in little-endian order. SetPassword takes its length in bytes, so the
    // whole of it is 2.
    const BYTE bytes[] = {'x', 0};
    EXPECT_EQ(muxer->SetPassword(bytes, 0), E_INVALIDARG);
    EXPECT_EQ(muxer->SetPassword(nullptr, 2), E_POINTER);
    EXPECT_EQ(muxer->IsKeySet(), S_OK) << "a refused password must not drop the key";

    ASSERT_EQ(graph.Run(), S_OK);
    // Setting the value already in force succeeds even while running, so a host may apply its full
    // configuration again without tracking what changed. Only a real change gets
    // VFW_E_NOT_STOPPED.
    EXPECT_EQ(muxer->SetUseWorkerThread(FALSE), S_OK);  // the current value
    EXPECT_EQ(muxer->SetUseWorkerThread(TRUE), VFW_E_NOT_STOPPED);
    EXPECT_EQ(muxer->SetFixTimestamps(FALSE), S_OK);
    EXPECT_EQ(muxer->SetFixTimestamps(7), VFW_E_NOT_STOPPED);
    EXPECT_EQ(muxer->SetPassword(bytes, 2), VFW_E_NOT_STOPPED);
    EXPECT_EQ(graph.Stop(), S_OK);
    // Any nonzero BOOL counts as TRUE: 7 goes in and exactly TRUE comes back.
    EXPECT_EQ(muxer->SetFixTimestamps(7), S_OK);
    ASSERT_EQ(muxer->GetFixTimestamps(&value), S_OK);
    EXPECT_EQ(value, TRUE);
}

// The free boxes among the whole top-level boxes of an image.
size_t CheckpointRecords(const std::vector<BYTE>& image) {
    size_t records = 0;
    // Steps from box to box by the size in each header's first four bytes. The bound leaves room
    // for the 8 bytes of size and type that are read at each position.
    for (size_t at = 0; at + 8 <= image.size(); at += ReadU32(image, at)) {
        // Stops at a box that is cut off, or whose size is below the 8 bytes of its header. A size
        // of 0 would otherwise keep the loop at the same place forever.
        if (ReadU32(image, at) < 8 || at + ReadU32(image, at) > image.size()) break;
        records += std::memcmp(&image[at + 4], "free", 4) == 0 ? 1 : 0;
    }
    return records;
}

// What a crash of the process at this moment would leave of the image: the whole blocks
// the stream holds, decrypted.
std::vector<BYTE> StoredBlocks(const std::vector<BYTE>& stored, std::u16string_view password) {
    // The encrypted data begins after the first 4 bytes of the stream; with fewer than that there
    // is nothing to decrypt.
    if (stored.size() < 4) return {};
    std::vector<BYTE> image(stored.begin() + 4, stored.end());
    // Rounds down to whole 16-byte cipher blocks, as a partly written block cannot be decrypted:
    // 100 bytes become 96.
    image.resize(image.size() / 16 * 16);
    KeyedHandler handler(password);
    DWORD length = static_cast<DWORD>(image.size());
    EXPECT_EQ(handler.Decrypt(false, image.data(), &length), S_OK);
    return image;
}

TEST_F(Muxer, CheckpointsFollowTheHostsSettingsAndAreCommittedWhenAsked) {
    IMuxerCheckpoints* checkpoints = nullptr;
    ASSERT_EQ(
        graph.muxer->QueryInterface(IID_IMuxerCheckpoints, reinterpret_cast<void**>(&checkpoints)),
        S_OK);
    // The pointer is used after this Release. That works because the fixture keeps the filter, and
    // with it the interface, alive until the test ends.
    checkpoints->Release();
    REFERENCE_TIME interval = 0;
    BOOL sync = TRUE;
    BOOL replayable = TRUE;
    ASSERT_EQ(checkpoints->GetCheckpointInterval(&interval), S_OK);
    ASSERT_EQ(checkpoints->GetSyncCheckpoints(&sync), S_OK);
    ASSERT_EQ(checkpoints->GetReplayableSource(&replayable), S_OK);
    // One second in units of 100 ns, the default when the host sets nothing.
    EXPECT_EQ(interval, 10000000);
    EXPECT_EQ(sync, FALSE);
    EXPECT_EQ(replayable, FALSE);
    EXPECT_EQ(checkpoints->GetCheckpointInterval(nullptr), E_POINTER);
    EXPECT_EQ(checkpoints->GetReplayableSource(nullptr), E_POINTER);
    EXPECT_EQ(checkpoints->SetCheckpointInterval(-1), E_INVALIDARG);

    struct Case {
        REFERENCE_TIME interval;
        BOOL sync;
        BOOL replayable;
        // Free boxes in 31 s of 0.1-s frames: one before any frame that would leave more than
        // the interval uncovered, less the 0.1-s slack and room for one more frame; half
        // that when the checkpoints are written behind, unless the source is replayable and
        // may lose more than the two of them.
        size_t records;
    };
    // The counts are 310 frames divided by the spacing, rounded down. For 1 s written in step, 1.0
    // - 0.1 - 0.1 leaves 0.8 s, or 8 frames, and 310 / 8 gives 38. Written behind, half of 0.9
    // less one frame is 0.35 s, so 3 frames and 103 records. For 4 s the spacings are 38 and 18
    // frames, which give 8 and 17.
    const Case cases[] = {{10000000, FALSE, FALSE, 103},
                          {10000000, TRUE, FALSE, 38},
                          {10000000, FALSE, TRUE, 38},
                          {40000000, FALSE, FALSE, 17},
                          {40000000, TRUE, FALSE, 8},
                          {40000000, FALSE, TRUE, 8},
                          {0, TRUE, FALSE, 0}};
    TestSourcePin* video = graph.AddSource(Yuy2VideoType(32, 16, kFrame));
    ASSERT_NE(video, nullptr);
    ASSERT_EQ(graph.ConnectOutput(), S_OK);
    ASSERT_EQ(graph.SetPassword(kPassword), S_OK);
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.interval << (c.sync ? " sync" : "")
                                        << (c.replayable ? " replayable" : ""));
        ASSERT_EQ(checkpoints->SetCheckpointInterval(c.interval), S_OK);
        ASSERT_EQ(checkpoints->SetSyncCheckpoints(c.sync), S_OK);
        ASSERT_EQ(checkpoints->SetReplayableSource(c.replayable), S_OK);
        // The cases share one graph and one stream, so the commits of the previous recording must
        // not be counted again.
        graph.stream->commits = 0;
        ASSERT_EQ(graph.Run(), S_OK);
        EXPECT_EQ(checkpoints->SetCheckpointInterval(c.interval), S_OK);  // the current value
        // A change of a single unit is enough to be refused, while the equal value above is
        // accepted.
        EXPECT_EQ(checkpoints->SetCheckpointInterval(c.interval + 1), VFW_E_NOT_STOPPED);
        EXPECT_EQ(checkpoints->SetSyncCheckpoints(!c.sync), VFW_E_NOT_STOPPED);
        EXPECT_EQ(checkpoints->SetReplayableSource(!c.replayable), VFW_E_NOT_STOPPED);
        for (int i = 0; i < 310; ++i)
            ASSERT_EQ(Push(video, FrameBytes(), i * kFrame, (i + 1) * kFrame), S_OK);
        // Every record so far is in the stream already (the writer holds back less than the
        // 317 KB recorded), but for the last one when it is written behind.
        const size_t stored = CheckpointRecords(StoredBlocks(graph.stream->Snapshot(), kPassword));
        // Together the two checks demand the exact count in sync mode and allow one fewer
        // otherwise, for the record that may still be waiting.
        EXPECT_LE(stored, c.records);
        EXPECT_GE(stored + (c.sync ? 0 : 1), c.records);
        ASSERT_EQ(video->DeliverEndOfStream(), S_OK);
        ASSERT_EQ(graph.Stop(), S_OK);
        // After Stop no record may be outstanding, so the finished image must hold the exact
        // number in either mode.
        EXPECT_EQ(CheckpointRecords(graph.Image(kPassword)), c.records);
        // Before each record (the samples it names) and after it.
        EXPECT_EQ(graph.stream->commits, c.sync ? static_cast<int>(2 * c.records) : 0);
    }
}

TEST_F(Muxer, StreamControlKeepsTheTimedSpanAndReportsEachEventOnce) {
    TestSourcePin* video = Ready();
    IAMStreamControl* control = nullptr;
    ASSERT_EQ(graph.muxer->GetPin(0)->QueryInterface(IID_IAMStreamControl,
                                                     reinterpret_cast<void**>(&control)),
              S_OK);
    // From 1 s to 3 s within the 4 s that are pushed, so there are frames to drop at both ends.
    const REFERENCE_TIME start = 10 * kFrame;
    const REFERENCE_TIME stop = 30 * kFrame;
    ASSERT_EQ(control->StartAt(&start, 5), S_OK);  // while stopped: kept for the recording
    // FALSE asks for no extra sample after the stop time. The last argument of each call is a
    // cookie that comes back in the matching event, which is how a host tells its requests apart.
    ASSERT_EQ(control->StopAt(&stop, FALSE, 6), S_OK);
    ASSERT_EQ(graph.Run(), S_OK);
    for (int i = 0; i < 40; ++i)
        ASSERT_EQ(Push(video, FrameBytes(), i * kFrame, (i + 1) * kFrame), S_OK);
    EXPECT_EQ(graph.Stop(), S_OK);

    const auto started = graph.graph.Events();
    int startedCount = 0;
    int stoppedCount = 0;
    for (const auto& e : started) {
        if (e.code == EC_STREAM_CONTROL_STARTED) {
            ++startedCount;
            // The event names its pin by address. The cast to IPin matters, as the pin class may
            // hold that base at an offset from its own address.
            EXPECT_EQ(e.param1,
                      reinterpret_cast<LONG_PTR>(static_cast<IPin*>(graph.muxer->GetPin(0))));
            EXPECT_EQ(e.param2, 5);
        }
        if (e.code == EC_STREAM_CONTROL_STOPPED) {
            ++stoppedCount;
            EXPECT_EQ(e.param2, 6);
        }
    }
    // One event for each request, although many frames come after each of the two times.
    EXPECT_EQ(startedCount, 1);
    EXPECT_EQ(stoppedCount, 1);
    // Frames 10 to 29: the first that ends after the start up to the last that starts before the
    // stop.
    EXPECT_EQ(TrackSampleCount(graph.Image(kPassword), 0), 20u);
    AM_STREAM_INFO info = {};
    control->GetInfo(&info);
    // Both times are used up once they have taken effect. If they stayed defined, they would apply
    // to the next recording too.
    EXPECT_EQ(info.dwFlags & (AM_STREAM_INFO_START_DEFINED | AM_STREAM_INFO_STOP_DEFINED), 0u);
    control->Release();
}

TEST_F(Muxer, PauseFromRunningContinuesTheTimelineAfterTheLastSample) {
    TestSourcePin* video = Ready();
    ASSERT_EQ(graph.Run(), S_OK);
    for (int i = 0; i < 10; ++i)
        ASSERT_EQ(Push(video, FrameBytes(), i * kFrame, (i + 1) * kFrame), S_OK);
    ASSERT_EQ(graph.Pause(), S_OK);  // the inputs flush: their times start again from 0
    ASSERT_EQ(graph.Run(), S_OK);
    for (int i = 0; i < 10; ++i)
        ASSERT_EQ(Push(video, FrameBytes(), i * kFrame, (i + 1) * kFrame), S_OK);
    EXPECT_EQ(graph.Stop(), S_OK);
    const std::vector<BYTE> image = graph.Image(kPassword);
    EXPECT_EQ(TrackSampleCount(image, 0), 20u);
    // One run of 20 samples of 0.1 s at 90 kHz: no two samples share a time.
    EXPECT_EQ(TrackEntries(image, 0, "stts", 2), (std::vector<DWORD>{20, 9000}));
}

TEST_F(Muxer, EndOfEveryInputReachesTheWriterAndTheFileIsFinishedAtStop) {
    TestSourcePin* video = Ready();
    TestSourcePin* audio = graph.AddSource(PcmAudioType());
    ASSERT_NE(audio, nullptr);
    ASSERT_EQ(graph.Run(), S_OK);
    ASSERT_EQ(Push(video, FrameBytes(), 0, kFrame), S_OK);
    ASSERT_EQ(Push(audio, 19200, 0, kFrame), S_OK);
    ASSERT_EQ(video->DeliverEndOfStream(), S_OK);
    // The video has ended but the audio has not. The sink must not hear of an end while an input
    // can still deliver data.
    EXPECT_EQ(graph.sink->EndOfStreamCount(), 0);
    // Answered with S_OK so that the source does not see an error, yet dropped: the track's count
    // further down is still 1.
    EXPECT_EQ(Push(video, FrameBytes(), kFrame, 2 * kFrame), S_OK);  // after its end: ignored
    ASSERT_EQ(audio->DeliverEndOfStream(), S_OK);
    EXPECT_EQ(graph.sink->EndOfStreamCount(), 1);
    // The end of the streams does not finish the file. The index is written by Stop, and until
    // then the image holds no moov box.
    EXPECT_FALSE(FindBox(graph.Image(kPassword), {"moov"}).has_value());

    EXPECT_EQ(graph.Stop(), S_OK);
    const std::vector<BYTE> image = graph.Image(kPassword);
    EXPECT_EQ(TopLevelTypes(image), (std::vector<std::string>{"ftyp", "mdat", "moov"}));
    ASSERT_EQ(TrackCount(image), 2u);
    EXPECT_EQ(TrackSampleCount(image, 0), 1u);
    // Reads the image back through the reader, so the check does not rest on the box layout alone.
    // The tracks come in the order of the inputs, and the 19200 bytes of audio must come back in
    // full.
    const std::vector<OpenedTrack> opened = OpenInReaderCore(image);
    ASSERT_EQ(opened.size(), 2u);
    EXPECT_EQ(opened[0].majortype, MEDIATYPE_Video);
    EXPECT_EQ(opened[1].majortype, MEDIATYPE_Audio);
    EXPECT_EQ(opened[1].data.size(), 19200u);
}

TEST_F(Muxer, StreamThatNeverEndsKeepsItsLastChunk) {
    TestSourcePin* video = Ready();
    ASSERT_EQ(graph.Run(), S_OK);
    // Three frames are too few to close a chunk, so they are still held when Stop comes.
    for (int i = 0; i < 3; ++i)
        ASSERT_EQ(Push(video, FrameBytes(), i * kFrame, (i + 1) * kFrame), S_OK);
    EXPECT_EQ(graph.Stop(), S_OK);  // no end of stream: the open chunk still goes into the file
    EXPECT_EQ(TrackSampleCount(graph.Image(kPassword), 0), 3u);
}

TEST_F(Muxer, WritesOutsideARecordingFailWithoutTouchingTheStream) {
    Ready();
    // An empty recording, which leaves a finished file behind. The snapshot taken after Stop is
    // what the late writes must not alter.
    ASSERT_EQ(graph.Pause(), S_OK);
    EXPECT_EQ(graph.Stop(), S_OK);
    const std::vector<BYTE> stored = graph.Stored();
    // The output is the last pin, wherever the number of inputs has moved it.
    auto* output = static_cast<CMuxOutputPin*>(graph.muxer->GetPin(graph.muxer->GetPinCount() - 1));
    const BYTE bytes[4] = {1, 2, 3, 4};
    // The pin holds its IStream only for the length of a recording. After Stop both ways of
    // writing fail, at the end and at a given offset, although the pin is still connected.
    EXPECT_EQ(output->Append(bytes, 4), E_NOINTERFACE);
    EXPECT_EQ(output->WriteAt(0, bytes, 4), E_NOINTERFACE);
    EXPECT_EQ(graph.Stored(), stored);
}

}  // namespace

// Each input's language lands in its own track's mdhd; an input never told stays "und".
TEST_F(Muxer, TrackLanguageIsKeptPerInputAndSetOnlyWhileStopped) {
    TestSourcePin* video = Ready();
    TestSourcePin* audio = graph.AddSource(PcmAudioType());
    ASSERT_NE(audio, nullptr);
    ITrackLanguage* language = nullptr;
    ASSERT_EQ(graph.muxer->GetPin(0)->QueryInterface(IID_ITrackLanguage,
                                                     reinterpret_cast<void**>(&language)),
              S_OK);
    char code[4] = {};
    ASSERT_EQ(language->GetLanguage(code), S_OK);
    EXPECT_STREQ(code, "und");
    // Each entry breaks the rule of exactly three lowercase letters in one way: too short, too
    // long, a capital, a digit, a hyphen. None of them may replace the code in force.
    for (const char* refused : {"", "en", "engl", "Eng", "e1g", "en-"})
        EXPECT_EQ(language->SetLanguage(refused), E_INVALIDARG) << refused;
    EXPECT_EQ(language->SetLanguage(nullptr), E_POINTER);
    EXPECT_EQ(language->GetLanguage(nullptr), E_POINTER);
    ASSERT_EQ(language->SetLanguage("fra"), S_OK);

    ASSERT_EQ(graph.Run(), S_OK);
    // The refused change must leave the earlier code alone; after Stop the pin still answers fra.
    EXPECT_EQ(language->SetLanguage("deu"), VFW_E_NOT_STOPPED);
    ASSERT_EQ(Push(video, FrameBytes(), 0, kFrame), S_OK);
    ASSERT_EQ(Push(audio, 400, 0, kFrame), S_OK);
    ASSERT_EQ(graph.Stop(), S_OK);
    ASSERT_EQ(language->GetLanguage(code), S_OK);
    EXPECT_STREQ(code, "fra");
    language->Release();

    const std::vector<BYTE> image = graph.Image(kPassword);
    const std::optional<BoxSpan> moov = FindBox(image, {"moov"});
    ASSERT_TRUE(moov);
    const std::vector<BoxSpan> traks = Children(image, *moov, "trak");
    ASSERT_EQ(traks.size(), 2u);
    // A language is packed as three letters of 5 bits, each counted from a = 1. For fra these are
    // 6, 18 and 1, which give 6144 + 576 + 1 = 6721; und gives 21956.
    const WORD expected[] = {(6 << 10) | (18 << 5) | 1, (21 << 10) | (14 << 5) | 4};  // fra, und
    for (size_t i = 0; i < 2; ++i) {
        const std::optional<BoxSpan> mdhd = FindIn(image, traks[i], {"mdia", "mdhd"});
        ASSERT_TRUE(mdhd);
        // In a version 0 mdhd the version and flags, two dates, timescale and duration take 5 * 4
        // = 20 bytes, and the language follows as 2 bytes. ReadU32 fetches it together with the 2
        // bytes after it, which the shift removes.
        EXPECT_EQ(ReadU32(image, mdhd->PayloadOffset() + 20) >> 16, expected[i]) << "track " << i;
    }
}
