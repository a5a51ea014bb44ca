/*
 * Records a short H.264 and AAC movie through MovieWriter and EncryptedStreamRoot into a memory
 * stream, then opens the stored bytes again and decrypts them. RecordStored drives the whole path,
 * and one keyed handler serves both directions, so the image it returns has been through
 * encryption and back. The box offsets and the media data range are then read from that decrypted
 * image, not from the writer. Errors are raised as non-fatal gtest expectations, because these
 * functions return values and the ASSERT macros need a void function.
 */
#include "stored_recording.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include "box_tree.h"
#include "decrypted_atom_reader.h"
#include "encrypted_file.h"
#include "encrypted_image.h"
#include "memory_async_reader.h"
#include "memory_stream.h"
#include "mp4writer/movie_writer.h"
#include "platform/com_holder.h"
#include "platform/mediaguids.h"
#include "platform/mediatypes.h"
#include "test_samples.h"

namespace {

// AvgTimePerFrame is in 100-ns units: 400000 is 40 ms, or 25 fps, the same step RecordStored uses
// for its video timestamps. biCompression takes the FOURCC from the first field of the subtype
// GUID.
CMediaType H264Type() {
    VIDEOINFOHEADER info{};
    info.AvgTimePerFrame = 400000;
    info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    info.bmiHeader.biWidth = 64;
    info.bmiHeader.biHeight = 48;
    info.bmiHeader.biCompression = MEDIASUBTYPE_H264.Data1;
    CMediaType type(&MEDIATYPE_Video);
    type.SetSubtype(&MEDIASUBTYPE_H264);
    type.SetFormatType(&FORMAT_VideoInfo);
    type.SetFormat(reinterpret_cast<BYTE*>(&info), sizeof info);
    return type;
}

// AAC LC, 44.1 kHz stereo, with its AudioSpecificConfig behind the WAVEFORMATEX.
CMediaType AacType() {
    // The two extra bytes hold the AudioSpecificConfig, and cbSize below has to state the same
    // count.
    BYTE block[sizeof(WAVEFORMATEX) + 2] = {};
    WAVEFORMATEX wave{};
    wave.wFormatTag = 0x00FF;
    wave.nChannels = 2;
    wave.nSamplesPerSec = 44100;
    wave.cbSize = 2;
    std::memcpy(block, &wave, sizeof wave);
    // 0x12 0x10 reads in bits as 00010 0100 0010 000: object type 2 (AAC LC), frequency index 4
    // (44.1 kHz), two channels. It has to agree with the rate and channel count in the
    // WAVEFORMATEX.
    block[sizeof wave] = 0x12;
    block[sizeof wave + 1] = 0x10;
    CMediaType type(&MEDIATYPE_Audio);
    type.SetSubtype(&MEDIASUBTYPE_RAW_AAC1);
    type.SetFormatType(&FORMAT_WaveFormatEx);
    type.SetFormat(block, sizeof block);
    return type;
}

}  // namespace

// The slice payload grows by 13 bytes per frame and starts over after seven: 40 bytes at index 0,
// 118 at index 6, 40 again at index 7. Its bytes count upwards from the index, so two zeros never
// stand side by side and the payload can't imitate a start code.
std::vector<BYTE> AnnexBFrame(LONG index) {
    std::vector<BYTE> frame;
    const bool key = index % 10 == 0;
    if (key) {
        frame.insert(frame.end(), {0, 0, 0, 1, 0x67, 0x42, 0xC0, 0x1E, 0xDA, 0x02, 0x80});
        frame.insert(frame.end(), {0, 0, 0, 1, 0x68, 0xCE, 0x3C, 0x80});
    }
    // The low five bits are the NAL unit type: 0x65 gives 5, an IDR slice, and 0x41 gives 1, a
    // non-IDR slice. This start code has three bytes where the parameter sets have four, so both
    // forms occur in key frames.
    frame.insert(frame.end(), {0, 0, 1, static_cast<BYTE>(key ? 0x65 : 0x41)});
    for (LONG i = 0; i < 40 + 13 * (index % 7); ++i) frame.push_back(static_cast<BYTE>(index + i));
    return frame;
}

namespace {

// Box starts within [from, to), descending into the containers the writer makes.
void CollectBoxStarts(const std::vector<BYTE>& image, size_t from, size_t to,
                      std::vector<LONGLONG>* starts) {
    static const char* const kContainers[] = {"moov", "trak", "mdia", "minf",
                                              "stbl", "edts", "dinf"};
    while (from + 8 <= to) {
        const size_t size = ReadU32(image, from);
        // A size below 8 can't cover the box's own header, and a size of 0 would keep the loop on
        // the same spot forever. A box reaching past its parent ends the walk at this level as
        // well.
        if (size < 8 || from + size > to) return;
        // Recording the box before descending is what puts parents ahead of their children.
        starts->push_back(static_cast<LONGLONG>(from));
        for (const char* container : kContainers) {
            if (std::memcmp(&image[from + 4], container, 4) == 0)
                CollectBoxStarts(image, from + 8, from + size, starts);
        }
        from += size;
    }
}

std::vector<BYTE> DecryptImage(CEncryptHandler& keyed, const std::vector<BYTE>& stored) {
    MemoryAsyncReader* file = MemoryAsyncReader::Create(stored);
    DecryptedAtomReader reader(keyed, file);
    // The reader is used after this, so the code relies on it holding its own reference to the
    // file.
    file->Release();
    EXPECT_EQ(reader.Open(), S_OK);
    LONGLONG length = 0;
    EXPECT_EQ(reader.ImageLength(&length), S_OK);
    std::vector<BYTE> image(static_cast<size_t>(length));
    EXPECT_EQ(reader.ReadAt(0, static_cast<LONG>(length), image.data()), S_OK);
    return image;
}

}  // namespace

StoredRecording RecordStored(std::u16string_view password, LONG videoFrames) {
    KeyedHandler keyed(password);
    ComHolder<MemoryStream> stream(MemoryStream::Create());
    StoredRecording out;
    {
        // This scope destroys the movie first and then the root it writes through, both before the
        // stream's bytes are collected below.
        std::unique_ptr<EncryptedStreamRoot> root;
        EXPECT_EQ(EncryptedStreamRoot::Start(stream.get(), keyed, &root), S_OK);
        if (root == nullptr) return out;
        Muxer::MovieWriter movie(root.get());
        Muxer::TrackWriter* video = movie.AddTrack(H264Type());
        Muxer::TrackWriter* audio = movie.AddTrack(AacType());
        EXPECT_NE(video, nullptr);
        EXPECT_NE(audio, nullptr);
        if (video == nullptr || audio == nullptr) return out;
        // 1024 samples at 44.1 kHz per AAC frame, in 100-ns units.
        const REFERENCE_TIME audioFrame = 10240000000LL / 44100;
        // Widening videoFrames before the multiplication keeps the product in 64 bits. 30 frames
        // end at 12000000, or 1.2 s.
        const REFERENCE_TIME end = REFERENCE_TIME{videoFrames} * 400000;
        REFERENCE_TIME audioTime = 0;
        for (LONG v = 0; v < videoFrames; ++v) {
            const REFERENCE_TIME start = REFERENCE_TIME{v} * 400000;
            // Audio due up to and including the start of a video frame goes in ahead of it, so the
            // tracks interleave by time. An audio frame lasts 232199 units: one precedes video
            // frame 0, one precedes frame 1 (at 232199) and two precede frame 2 (at 464398 and
            // 696597). 30 video frames give 50 audio frames.
            for (; audioTime <= start && audioTime < end; audioTime += audioFrame) {
                // Sizes run from 100 to 149 bytes and the fill byte follows the frame number, so
                // neighbouring frames differ in both.
                std::vector<BYTE> frame(100 + out.audioFrames % 50,
                                        static_cast<BYTE>(out.audioFrames));
                SamplePtr sample = MakeSample(frame.data(), static_cast<LONG>(frame.size()),
                                              audioTime, audioTime + audioFrame);
                EXPECT_EQ(audio->AddSample(sample.get()), S_OK);
                ++out.audioFrames;
            }
            const std::vector<BYTE> frame = AnnexBFrame(v);
            // The sync flag uses the same every-tenth rule as AnnexBFrame; the two must change
            // together, or the flag would no longer match the IDR slices.
            SamplePtr sample = MakeSample(frame.data(), static_cast<LONG>(frame.size()), start,
                                          start + 400000, v % 10 == 0);
            EXPECT_EQ(video->AddSample(sample.get()), S_OK);
            ++out.videoFrames;
        }
        // Both tracks are ended before the flush, and WriteMovie comes after the samples have been
        // flushed. The root is flushed last because WriteMovie still writes through it.
        video->EndOfStream();
        audio->EndOfStream();
        movie.SetStopping();
        movie.FlushAll();
        EXPECT_EQ(movie.WriteMovie(), S_OK);
        EXPECT_EQ(root->Flush(), S_OK);
    }
    out.stored = stream->Bytes();
    out.image = DecryptImage(keyed, out.stored);
    CollectBoxStarts(out.image, 0, out.image.size(), &out.boxStarts);
    // The payload begins behind the 8-byte header and ends at the box's end: an mdat at 24 with
    // size 1008 gives 32 to 1032. With no mdat both bounds stay 0.
    for (LONGLONG start : out.boxStarts) {
        const size_t at = static_cast<size_t>(start);
        if (std::memcmp(&out.image[at + 4], "mdat", 4) != 0) continue;
        out.mediaDataFrom = start + 8;
        out.mediaDataTo = start + ReadU32(out.image, at);
    }
    return out;
}
