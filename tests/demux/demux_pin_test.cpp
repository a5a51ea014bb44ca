// The pins' own answers: the input pin's types and image length, the output pins'
// IMediaSeeking queries, and the filter's ICryptoConfig state checks.
#include <gtest/gtest.h>

#include "demux/demux_input_pin.h"
#include "support/demux_test_tracks.h"
#include "support/encrypted_image.h"
#include "support/playback_graph.h"

namespace {

TEST(DemuxInputPinTest, OffersAStreamTypeAndAcceptsAnyType) {
    PlaybackGraph graph(StoreMovie({PcmTrack(2, 40)}));
    auto* input = static_cast<DemuxInputPin*>(graph.Demuxer()->GetPin(0));
    CMediaType type;
    ASSERT_EQ(input->GetMediaType(0, &type), S_OK);
    EXPECT_EQ(*type.Type(), MEDIATYPE_Stream);
    // An empty subtype leaves the kind of stream open. There is one type to offer, so index 1
    // already reports the end of the list.
    EXPECT_EQ(*type.Subtype(), GUID_NULL);
    EXPECT_EQ(input->GetMediaType(1, &type), VFW_S_NO_MORE_ITEMS);
    CMediaType video(&MEDIATYPE_Video);
    EXPECT_EQ(input->CheckMediaType(&video), S_OK);
}

TEST(DemuxInputPinTest, ConnectsWhateverTypeTheSourceOffersAndReadsTheImageBehindTheMagic) {
    const std::vector<BYTE> image = BuildMovieImage({PcmTrack(3, 40)});
    PlaybackGraph graph(StoreImage(kTestPassword, image));
    graph.SetPassword(kTestPassword);
    CMediaType video(&MEDIATYPE_Video);
    video.SetSubtype(&MEDIASUBTYPE_YUY2);
    video.SetFormatType(&FORMAT_None);
    // Calls the input pin directly, as a connecting source would, with a type that has nothing to
    // do with the file. The connection must succeed because the content decides, not the type.
    ASSERT_EQ(graph.Demuxer()->GetPin(0)->ReceiveConnection(graph.Source()->Output(), &video),
              S_OK);
    auto* input = static_cast<DemuxInputPin*>(graph.Demuxer()->GetPin(0));
    // The stored image is padded to whole cipher blocks behind the 4-byte magic.
    EXPECT_EQ(input->Length(), static_cast<LONGLONG>(image.size() / 16 * 16 + 16));
    std::vector<BYTE> read(image.size());
    // Offset 0 is the first byte of the image, not of the stored file, so callers need not know
    // about the magic.
    EXPECT_EQ(input->ReadAt(0, static_cast<LONG>(read.size()), read.data()), S_OK);
    EXPECT_EQ(read, image);
    std::vector<BYTE> middle(10);
    // Bytes 21 to 30 begin and end inside the cipher block of bytes 16 to 31, so a read that is
    // not aligned to blocks must still return exactly the bytes asked for.
    EXPECT_EQ(input->ReadAt(21, 10, middle.data()), S_OK);
    EXPECT_EQ(middle, std::vector<BYTE>(image.begin() + 21, image.begin() + 31));
}

// The graph is built but its input is not connected, so the pin exists without anything to read
// from.
TEST(DemuxInputPinTest, ReadsFailWithoutAnUpstreamReader) {
    PlaybackGraph graph(StoreMovie({PcmTrack(2, 40)}));
    auto* input = static_cast<DemuxInputPin*>(graph.Demuxer()->GetPin(0));
    BYTE byte = 0;
    EXPECT_EQ(input->ReadAt(0, 1, &byte), E_NOINTERFACE);
}

class SeekingAnswersTest : public ::testing::Test {
  protected:
    // The password comes before the connection, and the seeking interface is fetched after it,
    // since the output pin does not exist earlier.
    void SetUp() override {
        graph.SetPassword(kTestPassword);
        ASSERT_EQ(graph.ConnectInput(), S_OK);
        ASSERT_TRUE(graph.RenderOutputs());
        seeking = graph.Seeking(0);
    }
    PlaybackGraph graph{StoreMovie({RunLengthTrack(10, 250, 5)})};
    IMediaSeeking* seeking = nullptr;
};

TEST_F(SeekingAnswersTest, DescribeWhatThePinCanDo) {
    DWORD caps = 0;
    EXPECT_EQ(seeking->GetCapabilities(&caps), S_OK);
    // The six lowest capability bits, from absolute seeking (0x01) to reading the duration (0x20).
    // Playing backwards is 0x80 and lies outside them.
    EXPECT_EQ(caps, 0x3Fu);
    DWORD asked = AM_SEEKING_CanSeekAbsolute | AM_SEEKING_CanGetDuration;
    EXPECT_EQ(seeking->CheckCapabilities(&asked), S_OK);
    // Set anew because CheckCapabilities takes its argument as in and out, and may have changed
    // it.
    asked = AM_SEEKING_CanPlayBackwards;
    EXPECT_EQ(seeking->CheckCapabilities(&asked), S_FALSE);
    EXPECT_EQ(seeking->IsFormatSupported(&TIME_FORMAT_MEDIA_TIME), S_OK);
    EXPECT_EQ(seeking->IsFormatSupported(&TIME_FORMAT_FRAME), S_FALSE);
    EXPECT_EQ(seeking->SetTimeFormat(&TIME_FORMAT_FRAME), E_NOTIMPL);
    // TIME_FORMAT_NONE is accepted but changes nothing: the format read back is still media time.
    EXPECT_EQ(seeking->SetTimeFormat(&TIME_FORMAT_NONE), S_OK);
    GUID format = GUID_NULL;
    EXPECT_EQ(seeking->GetTimeFormat(&format), S_OK);
    EXPECT_EQ(format, TIME_FORMAT_MEDIA_TIME);
    LONGLONG value = 0;
    EXPECT_EQ(seeking->GetDuration(&value), S_OK);
    // Ten samples of 250 ms are 2.5 s, or 25,000,000 units of 100 ns; the available range ends at
    // the same value.
    EXPECT_EQ(value, 25000000);
    LONGLONG earliest = -1, latest = -1;
    EXPECT_EQ(seeking->GetAvailable(&earliest, &latest), S_OK);
    EXPECT_EQ(earliest, 0);
    EXPECT_EQ(latest, 25000000);
    EXPECT_EQ(seeking->GetPreroll(&value), S_OK);
    EXPECT_EQ(value, 0);
    EXPECT_EQ(seeking->GetCurrentPosition(&value), S_OK);
    EXPECT_EQ(value, 0);
    // A null source format stands for the current one, media time, so the value passes through
    // unchanged. Frames cannot be converted and are refused.
    EXPECT_EQ(seeking->ConvertTimeFormat(&value, nullptr, 1234, &TIME_FORMAT_MEDIA_TIME), S_OK);
    EXPECT_EQ(value, 1234);
    EXPECT_EQ(seeking->ConvertTimeFormat(&value, &TIME_FORMAT_FRAME, 1, nullptr), E_INVALIDARG);
}

TEST_F(SeekingAnswersTest, RelativeAndIncrementalPositionsBuildOnTheSegment) {
    LONGLONG start = 1000, stop = 9000;
    ASSERT_EQ(seeking->SetPositions(&start, AM_SEEKING_AbsolutePositioning, &stop,
                                    AM_SEEKING_AbsolutePositioning),
              S_OK);
    start = 500;
    stop = 100;
    ASSERT_EQ(seeking->SetPositions(&start, AM_SEEKING_RelativePositioning, &stop,
                                    AM_SEEKING_RelativePositioning),
              S_OK);
    LONGLONG current = 0, end = 0;
    EXPECT_EQ(seeking->GetPositions(&current, &end), S_OK);
    // Relative values are added each to its own old value: 1000 + 500 for the start and 9000 + 100
    // for the stop.
    EXPECT_EQ(current, 1500);
    EXPECT_EQ(end, 9100);
    start = 2000;
    stop = 300;
    ASSERT_EQ(seeking->SetPositions(&start, AM_SEEKING_AbsolutePositioning, &stop,
                                    AM_SEEKING_IncrementalPositioning),
              S_OK);
    EXPECT_EQ(seeking->GetPositions(&current, &end), S_OK);
    EXPECT_EQ(current, 2000);
    // An incremental stop counts from the start set in the same call, 2000 + 300, and not from the
    // old stop, which would give 9400. The start therefore has to be applied first.
    EXPECT_EQ(end, 2300);
    // A null pointer is accepted only together with NoPositioning; absolute positioning has to
    // read a value through it.
    EXPECT_EQ(seeking->SetPositions(nullptr, AM_SEEKING_AbsolutePositioning, nullptr,
                                    AM_SEEKING_NoPositioning),
              E_POINTER);
}

TEST(DemuxCryptoConfigTest, TakesPasswordsOnlyWhileStopped) {
    PlaybackGraph graph(StoreMovie({RunLengthTrack(4, 40, 1)}));
    ICryptoConfig* config = graph.Demuxer();
    const std::vector<BYTE> password = PasswordBytes(kTestPassword);
    EXPECT_EQ(config->IsKeySet(), S_FALSE);
    EXPECT_EQ(config->SetPassword(nullptr, 2), E_POINTER);
    EXPECT_EQ(config->SetPassword(password.data(), 0), E_INVALIDARG);
    EXPECT_EQ(config->IsKeySet(), S_FALSE);
    EXPECT_EQ(config->SetPassword(password.data(), static_cast<LONG>(password.size())), S_OK);
    EXPECT_EQ(config->IsKeySet(), S_OK);
    // A refused password must leave the key already set in place, just as the refused calls above
    // must not set one.
    EXPECT_EQ(config->SetPassword(password.data(), 0), E_INVALIDARG);
    EXPECT_EQ(config->IsKeySet(), S_OK);

    ASSERT_EQ(graph.ConnectInput(), S_OK);
    ASSERT_TRUE(graph.RenderOutputs());
    // Paused already counts as not stopped, as delivery is under way then; both the password and
    // its provider are locked.
    ASSERT_EQ(graph.Pause(), S_OK);
    EXPECT_EQ(config->SetPassword(password.data(), static_cast<LONG>(password.size())),
              VFW_E_NOT_STOPPED);
    EXPECT_EQ(config->SetPasswordProvider(nullptr), VFW_E_NOT_STOPPED);
    // A pointer that is not null to begin with, and is not dereferenced, shows that
    // GetPasswordProvider itself writes null when no provider is set. Reading it is allowed while
    // paused.
    IPasswordProvider* provider = reinterpret_cast<IPasswordProvider*>(1);
    EXPECT_EQ(config->GetPasswordProvider(&provider), S_OK);
    EXPECT_EQ(provider, nullptr);
    EXPECT_EQ(config->GetPasswordProvider(nullptr), E_POINTER);
}

}  // namespace
