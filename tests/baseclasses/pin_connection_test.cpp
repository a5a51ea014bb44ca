/*
 * Checks how two pins agree on a connection: which media types are tried and in what order, whose
 * allocator is used, and what is left after a refusal. A test makes its pins, sets fields on them
 * to steer their answers and then calls Connect on the output pin, which negotiates with the
 * receiver and settles the allocator. The remaining tests cover what pins and filters report about
 * themselves, including enumerators that must notice a changed pin list.
 */
#include <gtest/gtest.h>

#include "platform/mediaguids.h"
#include "support/pin_pair.h"

namespace {

const CMediaType kVideo = TestType(MEDIATYPE_Video, MEDIASUBTYPE_YUY2);
const CMediaType kAudio = TestType(MEDIATYPE_Audio, MEDIASUBTYPE_PCM);
const CMediaType kMp3 = TestType(MEDIATYPE_Audio, MEDIASUBTYPE_MP3);

using PinConnection = PinPair;

TEST_F(PinConnection, TriesTheReceiversTypesBeforeItsOwn) {
    // Video would work for both pins, so ending up with audio proves that the receiver's list was
    // tried first.
    MakePins({kVideo}, {kVideo, kAudio});
    source->alsoAccepted = {kAudio};
    sink->offered = {kMp3, kAudio};  // MP3 refused by the source, PCM taken
    ASSERT_EQ(source->Connect(sink, nullptr), S_OK);
    EXPECT_TRUE(source->Type() == kAudio);
    EXPECT_TRUE(sink->Type() == kAudio);
}

TEST_F(PinConnection, FallsBackToItsOwnTypesAndFiltersThemByAPartialType) {
    // Both pins also accept audio, and it comes first in the source's list. Only the partial type
    // can make video win, once the receiver's MP3 has been passed over.
    MakePins({kAudio, kVideo}, {kAudio, kVideo});
    sink->offered = {kMp3};
    CMediaType partial(&MEDIATYPE_Video);
    ASSERT_EQ(source->Connect(sink, &partial), S_OK);
    EXPECT_TRUE(sink->Type() == kVideo);

    // Both ends report the connection and its type.
    IPin* peer = nullptr;
    ASSERT_EQ(sink->ConnectedTo(&peer), S_OK);
    EXPECT_EQ(peer, static_cast<IPin*>(source));
    peer->Release();
    AM_MEDIA_TYPE type;
    ASSERT_EQ(source->ConnectionMediaType(&type), S_OK);
    EXPECT_TRUE(CMediaType(type) == kVideo);
    // This frees what the type points to but not the structure, which is a local variable.
    FreeMediaType(type);
}

TEST_F(PinConnection, AgreesTheReceiversAllocatorSizedByTheSource) {
    MakePins({kVideo}, {kVideo});
    source->buffers = 3;
    source->bufferSize = 100;
    ASSERT_EQ(source->Connect(sink, nullptr), S_OK);
    IMemAllocator* offered = nullptr;
    ASSERT_EQ(sink->GetAllocator(&offered), S_OK);
    // The sink's allocator and the one the source uses are the same object, while its count and
    // size come from the source's fields.
    EXPECT_EQ(offered, source->Allocator());
    ALLOCATOR_PROPERTIES props;
    ASSERT_EQ(offered->GetProperties(&props), S_OK);
    EXPECT_EQ(props.cBuffers, 3);
    EXPECT_EQ(props.cbBuffer, 100);
    offered->Release();

    // Disconnecting releases the allocator on the output side.
    EXPECT_EQ(source->Disconnect(), S_OK);
    EXPECT_EQ(source->Allocator(), nullptr);
    // Disconnecting a pin that is not connected is no error, but S_FALSE tells it apart from a
    // real disconnect.
    EXPECT_EQ(source->Disconnect(), S_FALSE);
    // Starting from a non-null value shows that ConnectedTo clears the pointer when it fails.
    IPin* peer = reinterpret_cast<IPin*>(1);
    EXPECT_EQ(source->ConnectedTo(&peer), VFW_E_NOT_CONNECTED);
    EXPECT_EQ(peer, nullptr);
}

TEST_F(PinConnection, UsesItsOwnAllocatorWhenTheReceiverHasNone) {
    MakePins({kVideo}, {kVideo});
    sink->allocatorResult = VFW_E_NO_ALLOCATOR;
    ASSERT_EQ(source->Connect(sink, nullptr), S_OK);
    ASSERT_NE(source->Allocator(), nullptr);
    // The sink has no allocator to offer, so a match here means that the source told it which one
    // was chosen.
    EXPECT_EQ(sink->Allocator(), source->Allocator());
}

TEST_F(PinConnection, RefusalsLeaveBothPinsUnconnected) {
    struct Case {
        const char* what;
        std::vector<CMediaType> offered;
        std::vector<CMediaType> accepted;
        // Null lets the pins negotiate; a full type is the only one tried.
        const CMediaType* proposed;
        HRESULT completeResult;
        LONG bufferSize;
        HRESULT expected;
    };
    // Failed negotiation and a refused full type have separate codes, and the latter is the same
    // whichever end refuses. The buffer size of -1 passes type agreement and is turned down when
    // the allocator is sized.
    const Case cases[] = {
        {"no common type", {kVideo}, {kAudio}, nullptr, S_OK, 64, VFW_E_NO_ACCEPTABLE_TYPES},
        {"full type refused by receiver",
         {kVideo},
         {kAudio},
         &kVideo,
         S_OK,
         64,
         VFW_E_TYPE_NOT_ACCEPTED},
        {"full type refused by connector",
         {kVideo},
         {kAudio},
         &kAudio,
         S_OK,
         64,
         VFW_E_TYPE_NOT_ACCEPTED},
        {"receiver's own error is kept",
         {kVideo},
         {kVideo},
         nullptr,
         E_NOINTERFACE,
         64,
         E_NOINTERFACE},
        // The receiver has accepted when the allocator fails; it is disconnected again.
        {"allocator refused", {kVideo}, {kVideo}, &kVideo, S_OK, -1, E_INVALIDARG},
    };
    // Each row gets new pins, so nothing left from one refusal can affect the next. The filters
    // take over the pins, which is why none is deleted here.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto* out = new TestSourcePin(sourceFilter, WSTR("Out"), c.offered, &log);
        sourceFilter->AddPin(out);
        auto* in = new TestSinkPin(sinkFilter, WSTR("In"), c.accepted, &log);
        sinkFilter->AddPin(in);
        in->completeResult = c.completeResult;
        out->bufferSize = c.bufferSize;
        EXPECT_EQ(out->Connect(in, c.proposed), c.expected);
        EXPECT_FALSE(out->IsConnected());
        EXPECT_FALSE(in->IsConnected());
    }
}

// An input pin without the push transport, as a pin fed through IAsyncReader is.
class PullInputPin : public CBasePin {
  public:
    explicit PullInputPin(TestFilter* filter)
        : CBasePin("PullInputPin", filter, filter->Lock(), nullptr, WSTR("Pull"), PINDIR_INPUT) {}
    // Accepting every type leaves the missing transport as the one reason for the source to refuse
    // this pin.
    HRESULT CheckMediaType(const CMediaType*) override { return S_OK; }
    STDMETHODIMP BeginFlush() override { return S_OK; }
    STDMETHODIMP EndFlush() override { return S_OK; }
};

TEST_F(PinConnection, OutputPinNeedsAPeerWithThePushTransport) {
    MakePins({kVideo}, {kVideo});
    auto* pull = new PullInputPin(sinkFilter);
    sinkFilter->AddPin(pull);
    EXPECT_EQ(source->Connect(pull, &kVideo), E_NOINTERFACE);
    EXPECT_FALSE(pull->IsConnected());
    EXPECT_FALSE(source->IsConnected());
}

TEST_F(PinConnection, RefusesWrongDirectionSecondConnectionAndChangesWhileActive) {
    MakePins({kVideo}, {kVideo});
    // This output pin sits on the sink's filter. It serves first as a peer of the wrong direction,
    // then as a second pin that tries to reach the connected sink.
    auto* otherOut = new TestSourcePin(sinkFilter, WSTR("Other"), {kVideo}, &log);
    sinkFilter->AddPin(otherOut);
    EXPECT_EQ(source->Connect(otherOut, &kVideo), VFW_E_INVALID_DIRECTION);

    ASSERT_EQ(source->Connect(sink, nullptr), S_OK);
    EXPECT_EQ(source->Connect(sink, nullptr), VFW_E_ALREADY_CONNECTED);
    EXPECT_EQ(sink->ReceiveConnection(otherOut, &kVideo), VFW_E_ALREADY_CONNECTED);

    ASSERT_EQ(sinkFilter->Pause(), S_OK);
    EXPECT_EQ(sink->Disconnect(), VFW_E_NOT_STOPPED);
    // Two reasons apply: the sink is already connected and this pin's own filter is paused. The
    // state is the one reported.
    EXPECT_EQ(otherOut->Connect(sink, nullptr), VFW_E_NOT_STOPPED);
    EXPECT_TRUE(sink->IsConnected());
}

TEST_F(PinConnection, DescribesItselfAndIsFoundByName) {
    MakePins({kVideo, kAudio}, {kVideo});
    PIN_INFO info;
    ASSERT_EQ(source->QueryPinInfo(&info), S_OK);
    EXPECT_EQ(info.pFilter, static_cast<IBaseFilter*>(sourceFilter));
    EXPECT_EQ(info.dir, PINDIR_OUTPUT);
    EXPECT_EQ(WString(info.achName), WSTR("Out"));
    // The returned structure carries a reference to the filter, which the caller must release.
    info.pFilter->Release();

    LPWSTR id = nullptr;
    ASSERT_EQ(sink->QueryId(&id), S_OK);
    IPin* found = nullptr;
    // The id from QueryId must lead FindPin back to the same pin.
    ASSERT_EQ(sinkFilter->FindPin(id, &found), S_OK);
    EXPECT_EQ(found, static_cast<IPin*>(sink));
    found->Release();
    CoTaskMemFree(id);
    EXPECT_EQ(sinkFilter->FindPin(WSTR("Nope"), &found), VFW_E_NOT_FOUND);
    // `found` still held the earlier pin, so this shows that a failed search clears it.
    EXPECT_EQ(found, nullptr);

    EXPECT_EQ(sink->QueryAccept(&kVideo), S_OK);
    EXPECT_EQ(sink->QueryAccept(&kAudio), S_FALSE);

    // The offered types come out as task-allocated copies, then the list ends.
    IEnumMediaTypes* types = nullptr;
    ASSERT_EQ(source->EnumMediaTypes(&types), S_OK);
    AM_MEDIA_TYPE* got[3] = {};
    ULONG fetched = 0;
    // Three types are asked for and two exist: the two are delivered, and S_FALSE says that the
    // request was not filled.
    EXPECT_EQ(types->Next(3, got, &fetched), S_FALSE);
    ASSERT_EQ(fetched, 2u);
    EXPECT_TRUE(CMediaType(*got[0]) == kVideo);
    EXPECT_TRUE(CMediaType(*got[1]) == kAudio);
    DeleteMediaType(got[0]);
    DeleteMediaType(got[1]);
    EXPECT_EQ(types->Skip(1), S_FALSE);
    EXPECT_EQ(types->Reset(), S_OK);
    // Skipping exactly to the end succeeds, whereas the Skip above had nothing left to pass over.
    EXPECT_EQ(types->Skip(2), S_OK);
    types->Release();
}

TEST_F(PinConnection, PinEnumeratorNoticesNewPins) {
    MakePins({kVideo}, {kVideo});
    IEnumPins* pins = nullptr;
    ASSERT_EQ(sinkFilter->EnumPins(&pins), S_OK);
    IPin* pin = nullptr;
    ASSERT_EQ(pins->Next(1, &pin, nullptr), S_OK);
    EXPECT_EQ(pin, static_cast<IPin*>(sink));
    pin->Release();
    EXPECT_EQ(pins->Next(1, &pin, nullptr), S_FALSE);

    sinkFilter->AddPin(new TestSinkPin(sinkFilter, WSTR("In 2"), {kVideo}, &log));
    // The enumerator had reached its end, but the added pin makes its view outdated, and that is
    // reported instead. Clone refuses as well until Reset takes up the new list.
    EXPECT_EQ(pins->Next(1, &pin, nullptr), VFW_E_ENUM_OUT_OF_SYNC);
    IEnumPins* clone = nullptr;
    EXPECT_EQ(pins->Clone(&clone), VFW_E_ENUM_OUT_OF_SYNC);
    ASSERT_EQ(pins->Reset(), S_OK);
    IPin* both[2] = {};
    ULONG fetched = 0;
    ASSERT_EQ(pins->Next(2, both, &fetched), S_OK);
    EXPECT_EQ(fetched, 2u);
    both[0]->Release();
    both[1]->Release();
    pins->Release();
}

}  // namespace
