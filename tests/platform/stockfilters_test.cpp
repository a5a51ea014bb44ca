/*
 * Exercises signature matching and two stock filters, a file source and a file writer, created
 * through CoCreateInstance as a client would. Loading a file into the source sets its subtype from
 * patterns in the registry, and its output pin is also the reader that serves the bytes. The
 * writer's input pin accepts a connection from such a pin and exposes the stream that writes to
 * the file named through the sink interface. Interfaces are held as raw pointers, so the tests
 * release their references by hand.
 */
#include <gtest/gtest.h>

#include <string>

#include "platform/cocreate.h"
#include "platform/filetype.h"
#include "platform/ifilesinkfilter.h"
#include "platform/ifilesourcefilter.h"
#include "platform/ipin.h"
#include "platform/mediaguids.h"
#include "platform/registryvalues.h"
#include "platform/stockclasses.h"
#include "platform/stockmediatype.h"
#include "support/memory_async_reader.h"
#include "support/scoped_registry.h"
#include "support/temp_dir.h"

namespace {

// The subtype is registered by the test itself, so a source can report it only by finding that
// entry.
constexpr GUID kSealed = {0x7A1E0101, 0x1, 0x2, {3, 4, 5, 6, 7, 8, 9, 10}};

// T must be the interface that iid names, since the cast through void** hides a mismatch from the
// compiler. The caller owns the reference returned. A failure is recorded but does not end the
// test.
template <class T>
T* New(REFCLSID clsid, REFIID iid) {
    T* object = nullptr;
    EXPECT_EQ(CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, iid,
                               reinterpret_cast<void**>(&object)),
              S_OK);
    return object;
}

// The enumerator is released here, while the pin carries its own reference, which the caller must
// release.
IPin* FirstPin(IBaseFilter* filter) {
    IEnumPins* pins = nullptr;
    EXPECT_EQ(filter->EnumPins(&pins), S_OK);
    IPin* pin = nullptr;
    EXPECT_EQ(pins->Next(1, &pin, nullptr), S_OK);
    pins->Release();
    return pin;
}

std::vector<BYTE> Bytes(const std::string& text) {
    return {text.begin(), text.end()};
}

}  // namespace

TEST(CheckBytes, MatchesOffsetsMasksAndAllGroupsOfAValue) {
    // The data is 18 bytes long: QVLT at 0, four dots, RIFF at 8, xyz at 12 and END at 15.
    MemoryAsyncReader* reader = MemoryAsyncReader::Create(Bytes("QVLT....RIFFxyzEND"));
    // A pattern is one or more groups of offset, length, mask and value; an empty mask compares
    // every bit. A negative offset counts from the end: -3 becomes 18 - 3 = 15, where END starts.
    // Offset 16 with length 4 would need 20 bytes, and -30 falls before the start, so neither can
    // match.
    struct Case {
        const char16_t* checkBytes;
        bool matches;
    } cases[] = {
        {u"0,4,,51564C54", true},
        {u"0,4,,51564c54", true},          // hex in either case
        {u"0,4,FFFFFF00,51564C00", true},  // the mask clears the last byte
        {u"0,4,,51564C55", false},
        {u"0,4,,51564C54,8,4,,52494646", true},  // every group must match
        {u"0,4,,51564C54,8,4,,52494647", false},
        {u"-3,3,,454E44", true},      // counted from the end
        {u"16,4,,00000000", false},   // past the end
        {u"-30,2,,0000", false},      // before the start
        {u"0,4,,51564C", false},      // value shorter than the length
        {u"0,4,,51564C54,8", false},  // an incomplete group
        {u"x,4,,51564C54", false},
        {u"0,0,,", false},
        {u"0,99999,,00", false},  // longer than any signature
    };
    for (const Case& c : cases)
        EXPECT_EQ(CheckBytesMatch(c.checkBytes, reader), c.matches) << WideToUtf8(c.checkBytes);
    reader->Release();
}

TEST(FileSource, LabelsItsOutputFromCheckBytesAndServesTheFile) {
    ScopedRegistry registry;
    // The key path is the major type followed by the subtype to report. The value below it holds
    // the pattern, which fits the first four bytes of the sealed file but not the plain one.
    WString key = u"Media Type\\" + Utf8ToWide(GuidToString(MEDIATYPE_Stream)) + u"\\" +
                  Utf8ToWide(GuidToString(kSealed));
    ASSERT_EQ(WriteRegString(key, u"0", u"0,4,,51564C54"), ERROR_SUCCESS);
    TempDir dir;
    WriteWholeFile(dir.File("sealed"), Bytes("QVLT payload"));
    WriteWholeFile(dir.File("plain"), Bytes("plain bytes"));

    // A file that fits no registered pattern still loads, and is labelled GUID_NULL.
    struct Case {
        const char* file;
        GUID subtype;
    } cases[] = {{"sealed", kSealed}, {"plain", GUID_NULL}};
    for (const Case& c : cases) {
        IBaseFilter* filter = New<IBaseFilter>(CLSID_AsyncReader, IID_IBaseFilter);
        IFileSourceFilter* source = nullptr;
        ASSERT_EQ(filter->QueryInterface(IID_IFileSourceFilter, reinterpret_cast<void**>(&source)),
                  S_OK);
        WString path = Utf8ToWide(dir.File(c.file).string());
        ASSERT_EQ(source->Load(path.c_str(), nullptr), S_OK);
        // A source takes one file only: a second Load is refused even for the same path.
        EXPECT_EQ(source->Load(path.c_str(), nullptr), E_UNEXPECTED);
        LPOLESTR name = nullptr;
        AM_MEDIA_TYPE type{};
        ASSERT_EQ(source->GetCurFile(&name, &type), S_OK);
        EXPECT_EQ(WString(name), path);
        EXPECT_EQ(type.subtype, c.subtype) << c.file;
        // GetCurFile allocates the name, and the caller has to free it.
        CoTaskMemFree(name);

        IPin* out = FirstPin(filter);
        IEnumMediaTypes* types = nullptr;
        ASSERT_EQ(out->EnumMediaTypes(&types), S_OK);
        AM_MEDIA_TYPE* offered = nullptr;
        ASSERT_EQ(types->Next(1, &offered, nullptr), S_OK);
        EXPECT_EQ(offered->majortype, MEDIATYPE_Stream);
        EXPECT_EQ(offered->subtype, c.subtype);
        FreeTaskMediaType(offered);
        // Exactly one type is offered, so the second request yields nothing.
        EXPECT_EQ(types->Next(1, &offered, nullptr), S_FALSE);
        types->Release();

        IAsyncReader* reader = nullptr;
        ASSERT_EQ(out->QueryInterface(IID_IAsyncReader, reinterpret_cast<void**>(&reader)), S_OK);
        BYTE first[4] = {};
        EXPECT_EQ(reader->SyncRead(0, 4, first), S_OK);
        // The first letter of the file's name picks the expected byte: sealed starts with Q, plain
        // with p.
        EXPECT_EQ(first[0], static_cast<BYTE>(c.file[0] == 's' ? 'Q' : 'p'));
        IPin* back = nullptr;
        ASSERT_EQ(reader->QueryInterface(IID_IPin, reinterpret_cast<void**>(&back)), S_OK);
        EXPECT_EQ(back, out);  // one object: the reader is the pin
        back->Release();
        reader->Release();
        out->Release();
        source->Release();
        filter->Release();
    }
    // A new source is needed here, because those above have already been loaded.
    IFileSourceFilter* source = New<IFileSourceFilter>(CLSID_AsyncReader, IID_IFileSourceFilter);
    EXPECT_EQ(source->Load(u"/nonexistent/file", nullptr),
              HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND));
    source->Release();
}

TEST(FileWriter, TakesStreamConnectionsAndWritesThroughItsPinsStream) {
    ScopedRegistry registry;
    TempDir dir;
    WriteWholeFile(dir.File("in"), Bytes("source bytes"));
    // Longer than the text written later, so any tail of the old contents left behind would fail
    // the final comparison.
    WriteWholeFile(dir.File("out"), Bytes("old contents that are longer"));
    IBaseFilter* writer = New<IBaseFilter>(CLSID_FileWriter, IID_IBaseFilter);
    IFileSinkFilter* sink = nullptr;
    ASSERT_EQ(writer->QueryInterface(IID_IFileSinkFilter, reinterpret_cast<void**>(&sink)), S_OK);
    IPin* in = FirstPin(writer);

    IStream* stream = nullptr;
    // The stream belongs to the input pin and can be had before a file is named. The same pointer
    // is used again after SetFileName, so it must pick up the file then.
    ASSERT_EQ(in->QueryInterface(IID_IStream, reinterpret_cast<void**>(&stream)), S_OK);
    ULONG written = 0;
    EXPECT_EQ(stream->Write("x", 1, &written), E_UNEXPECTED);  // no file named yet

    // The file source's output is a MEDIATYPE_Stream pin: the writer takes it.
    IBaseFilter* source = New<IBaseFilter>(CLSID_AsyncReader, IID_IBaseFilter);
    IFileSourceFilter* load = nullptr;
    source->QueryInterface(IID_IFileSourceFilter, reinterpret_cast<void**>(&load));
    WString inPath = Utf8ToWide(dir.File("in").string());
    ASSERT_EQ(load->Load(inPath.c_str(), nullptr), S_OK);
    load->Release();
    IPin* out = FirstPin(source);
    // No type is given, so the two pins must agree on one themselves.
    ASSERT_EQ(out->Connect(in, nullptr), S_OK);
    EXPECT_EQ(out->Connect(in, nullptr), VFW_E_ALREADY_CONNECTED);
    AM_MEDIA_TYPE video{};
    video.majortype = MEDIATYPE_Video;
    // A refused type is answered with S_FALSE, which is a success code, so SUCCEEDED would not
    // tell it from acceptance.
    EXPECT_EQ(in->QueryAccept(&video), S_FALSE);

    WString outPath = Utf8ToWide(dir.File("out").string());
    ASSERT_EQ(sink->SetFileName(outPath.c_str(), nullptr), S_OK);
    ASSERT_EQ(stream->Write("new", 3, &written), S_OK);  // opening truncates
    // The write left the position at 3, so reading back needs a seek to the start.
    LARGE_INTEGER zero{};
    ASSERT_EQ(stream->Seek(zero, STREAM_SEEK_SET, nullptr), S_OK);
    char back[3] = {};
    ULONG read = 0;
    ASSERT_EQ(stream->Read(back, 3, &read), S_OK);
    EXPECT_EQ(std::string(back, 3), "new");
    stream->Release();
    EXPECT_EQ(ReadWholeFile(dir.File("out")), Bytes("new"));

    // Each end is disconnected on its own: the input still answers S_OK after the output has let
    // go, and S_FALSE only when it has no connection left.
    ASSERT_EQ(out->Disconnect(), S_OK);
    ASSERT_EQ(in->Disconnect(), S_OK);
    EXPECT_EQ(in->Disconnect(), S_FALSE);
    out->Release();
    source->Release();
    in->Release();
    sink->Release();
    writer->Release();
}
