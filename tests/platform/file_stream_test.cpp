/*
 * Tests the two stock file objects, the writable stream and the positioned reader, against real
 * files in a temporary directory. Contents are set up or checked through whole-file helpers that
 * bypass the objects, so an error in one direction cannot hide an error in the other. Failures of
 * the operating system are expected as the matching Win32 codes wrapped in HRESULTs. The last test
 * runs both objects through the same COM identity and lifetime checks, using the process's
 * descriptor count to see when a file is really closed.
 */
#include "platform/file_stream.h"

#include <gtest/gtest.h>

#include <functional>

#include "platform/com_holder.h"
#include "platform/file_reader.h"
#include "platform/ipin.h"
#include "platform/lasterror.h"
#include "platform/wstring.h"
#include "support/temp_dir.h"

namespace {

WString Wide(const std::filesystem::path& path) {
    return Utf8ToWide(path.string());
}

// The holder takes over the reference from the call. When a failure is expected the stream stays
// null and the holder is empty, so such callers can ignore the result; the HRESULT is checked
// here.
ComHolder<IStream> Open(const std::filesystem::path& path, DWORD mode, BOOL create,
                        HRESULT expected = S_OK) {
    IStream* stream = nullptr;
    EXPECT_EQ(SHCreateStreamOnFileEx(Wide(path).c_str(), mode, FILE_ATTRIBUTE_NORMAL, create,
                                     nullptr, &stream),
              expected);
    return ComHolder<IStream>(stream);
}

LARGE_INTEGER Offset(LONGLONG value) {
    LARGE_INTEGER offset;
    offset.QuadPart = value;
    return offset;
}

}  // namespace

TEST(FileStream, WritesSeeksReadsTruncatesAndStats) {
    TempDir dir;
    ComHolder<IStream> stream = Open(dir.File("out.bin"), STGM_READWRITE | STGM_CREATE, TRUE);
    ASSERT_TRUE(stream);
    ULONG done = 0;
    ASSERT_EQ(stream->Write("0123456789", 10, &done), S_OK);
    EXPECT_EQ(done, 10u);
    ULARGE_INTEGER position{};
    // Four back from the end of the ten bytes written is position 6.
    ASSERT_EQ(stream->Seek(Offset(-4), STREAM_SEEK_CUR, &position), S_OK);
    EXPECT_EQ(position.QuadPart, 6u);
    char got[8] = {};
    EXPECT_EQ(stream->Read(got, 8, &done), S_FALSE);  // only four bytes remain
    EXPECT_EQ(done, 4u);
    EXPECT_EQ(std::string(got, 4), "6789");
    // Eleven back from the end of a ten-byte file would lie before its start.
    EXPECT_EQ(stream->Seek(Offset(-11), STREAM_SEEK_END, nullptr), STG_E_INVALIDFUNCTION);

    ULARGE_INTEGER size;
    size.QuadPart = 3;
    ASSERT_EQ(stream->SetSize(size), S_OK);
    EXPECT_EQ(stream->Commit(STGC_DEFAULT), S_OK);
    STATSTG stat{};
    ASSERT_EQ(stream->Stat(&stat, STATFLAG_DEFAULT), S_OK);
    EXPECT_EQ(stat.cbSize.QuadPart, 3u);
    EXPECT_EQ(stat.type, STGTY_STREAM);
    EXPECT_EQ(WString(stat.pwcsName), Wide(dir.File("out.bin")));
    // The name was allocated by Stat and is the caller's to free.
    CoTaskMemFree(stat.pwcsName);
    EXPECT_EQ(stream->Clone(nullptr), E_NOTIMPL);
    // The stream is still open here, so the written and truncated contents have to be visible
    // without releasing it.
    EXPECT_EQ(ReadWholeFile(dir.File("out.bin")), (std::vector<BYTE>{'0', '1', '2'}));
}

TEST(FileStream, CreationModesAndOsErrors) {
    TempDir dir;
    const auto path = dir.File("f");
    Open(path, STGM_READ, FALSE, HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND));
    // The temporary holder dies with this statement and closes the new file, which stays on disk
    // for the next checks.
    ASSERT_TRUE(Open(path, STGM_WRITE, TRUE));  // created
    // Without STGM_CREATE, asking to create means the file must not exist yet.
    Open(path, STGM_WRITE, TRUE, HRESULT_FROM_WIN32(ERROR_ALREADY_EXISTS));
    ComHolder<IStream> readOnly = Open(path, STGM_READ, FALSE);
    ASSERT_TRUE(readOnly);
    EXPECT_EQ(readOnly->Write("x", 1, nullptr), HRESULT_FROM_WIN32(ERROR_ACCESS_DENIED));
    // STGM_CREATE makes the file but not the directory it would lie in.
    Open(dir.File("missing/f"), STGM_WRITE | STGM_CREATE, TRUE,
         HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND));

    // The kernel's always-full device stands in for a full disk.
    ComHolder<IStream> full = Open("/dev/full", STGM_WRITE, FALSE);
    ASSERT_TRUE(full);
    // Starts at a value the call would not give, so that the 0 below proves the count was written
    // on failure.
    ULONG done = 99;
    EXPECT_EQ(full->Write("data", 4, &done), HRESULT_FROM_WIN32(ERROR_DISK_FULL));
    EXPECT_EQ(done, 0u);
}

TEST(FileReader, ReadsAtPositionsAndReportsTheEnd) {
    TempDir dir;
    WriteWholeFile(dir.File("in"), {1, 2, 3, 4, 5});
    IAsyncReader* raw = nullptr;
    ASSERT_EQ(CreateFileReader(Wide(dir.File("in")).c_str(), &raw), S_OK);
    ComHolder<IAsyncReader> reader(raw);
    BYTE got[4] = {};
    EXPECT_EQ(reader->SyncRead(1, 3, got), S_OK);
    EXPECT_EQ(got[0], 2);
    EXPECT_EQ(got[2], 4);
    // Four bytes from position 3 of a five-byte file: only 4 and 5 are there.
    EXPECT_EQ(reader->SyncRead(3, 4, got), S_FALSE);  // the bytes that exist, then the end
    EXPECT_EQ(got[0], 4);
    EXPECT_EQ(got[1], 5);
    EXPECT_EQ(reader->SyncRead(-1, 1, got), E_INVALIDARG);
    LONGLONG total = 0;
    LONGLONG available = 0;
    ASSERT_EQ(reader->Length(&total, &available), S_OK);
    EXPECT_EQ(total, 5);
    EXPECT_EQ(available, 5);
    // Only synchronous reads are provided; queued requests are refused.
    EXPECT_EQ(reader->Request(nullptr, 0), E_NOTIMPL);

    IAsyncReader* none = nullptr;
    EXPECT_EQ(CreateFileReader(Wide(dir.File("absent")).c_str(), &none),
              HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND));
    // A directory exists but cannot be read as a file, so the error differs from that for a
    // missing one.
    EXPECT_EQ(CreateFileReader(Wide(dir.Path()).c_str(), &none),
              HRESULT_FROM_WIN32(ERROR_ACCESS_DENIED));
}

namespace {

// Counts the entries Linux lists for this process. The descriptor used for the listing is itself
// among them, so only the difference between two calls means anything.
size_t OpenDescriptors() {
    return static_cast<size_t>(std::distance(std::filesystem::directory_iterator("/proc/self/fd"),
                                             std::filesystem::directory_iterator()));
}

}  // namespace

// Both stock objects answer their interfaces with one identity, refuse others, and close
// their file when the last reference goes.
TEST(FileObjects, AnswerTheirInterfacesAndCloseTheFileWithTheLastReference) {
    TempDir dir;
    WriteWholeFile(dir.File("in"), {1, 2, 3});
    // One object under test: how to open it, returning a reference the loop must release, and the
    // interfaces it has to answer besides IUnknown.
    struct Case {
        const char* name;
        std::function<IUnknown*()> open;
        std::vector<const IID*> answered;
    };
    const Case cases[] = {
        {"stream",
         [&] {
             IStream* stream = nullptr;
             EXPECT_EQ(SHCreateStreamOnFileEx(Wide(dir.File("in")).c_str(), STGM_READ,
                                              FILE_ATTRIBUTE_NORMAL, FALSE, nullptr, &stream),
                       S_OK);
             return static_cast<IUnknown*>(stream);
         },
         {&IID_IStream, &IID_ISequentialStream}},
        {"reader",
         [&] {
             IAsyncReader* reader = nullptr;
             EXPECT_EQ(CreateFileReader(Wide(dir.File("in")).c_str(), &reader), S_OK);
             return static_cast<IUnknown*>(reader);
         },
         {&IID_IAsyncReader}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const size_t before = OpenDescriptors();
        IUnknown* object = c.open();
        ASSERT_NE(object, nullptr);
        EXPECT_EQ(OpenDescriptors(), before + 1);
        ComHolder<IUnknown> identity;
        // COM compares objects by their IUnknown pointer, so asking for it through any answered
        // interface has to lead back to this one.
        ASSERT_EQ(object->QueryInterface(IID_IUnknown, identity.OutVoid()), S_OK);
        for (const IID* iid : c.answered) {
            ComHolder<IUnknown> answer;
            ASSERT_EQ(object->QueryInterface(*iid, answer.OutVoid()), S_OK);
            ComHolder<IUnknown> back;
            ASSERT_EQ(answer->QueryInterface(IID_IUnknown, back.OutVoid()), S_OK);
            EXPECT_EQ(back.get(), identity.get());
        }
        // Preset to a non-null pointer to show that a refusal clears it.
        void* refused = &identity;
        EXPECT_EQ(object->QueryInterface(IID_IPin, &refused), E_NOINTERFACE);
        EXPECT_EQ(refused, nullptr);
        // Drops the last other reference, as those taken in the inner loop are already gone; only
        // then can the Release below return 0 and close the file.
        identity.reset();
        EXPECT_EQ(object->Release(), 0u);
        EXPECT_EQ(OpenDescriptors(), before);
    }
}
