// Graph building over the demultiplexer: when it refuses a file, RenderFile says why, as
// the demultiplexer said it, instead of only that nothing could be rendered.
#include <gtest/gtest.h>

#include "crypto/module_guids.h"
#include "crypto/password_request.h"
#include "demux/encrypt_demuxer.h"
#include "platform/cocreate.h"
#include "platform/dialog_terminal.h"
#include "platform/ifiltergraph.h"
#include "platform/registryvalues.h"
#include "platform/stockclasses.h"
#include "support/encrypted_image.h"
#include "support/scoped_registry.h"
#include "support/temp_dir.h"

namespace {

WString Text(REFGUID g) {
    return Utf8ToWide(GuidToString(g));
}

TEST(RenderRefusal, CarriesTheDemultiplexersReason) {
    ScopedRegistry registry;
    // The check bytes route the file to the stream type the demultiplexer takes.
    const WString typeKey =
        u"Media Type\\" + Text(MEDIATYPE_Stream) + u"\\" + Text(MEDIASUBTYPE_EncryptedStream);
    ASSERT_EQ(WriteRegString(typeKey, u"0", u"0,4,,51564C54"), ERROR_SUCCESS);
    ASSERT_EQ(WriteRegString(typeKey, u"Source Filter", Text(CLSID_AsyncReader)), ERROR_SUCCESS);
    SetDialogTerminal("/nonexistent/tty");  // no one to ask

    TempDir dir;
    WriteWholeFile(dir.File("rec.qvlt"), StoreImage(u"secret", PatternBytes(4000, 1)));
    const WString path = Utf8ToWide(dir.File("rec.qvlt").string());
    const struct {
        const char16_t* password;  // null: no key
        HRESULT expected;
    } cases[] = {{u"wrong", VFW_E_TYPE_NOT_ACCEPTED}, {nullptr, E_KEY_NOT_SET}};
    for (const auto& c : cases) {
        IGraphBuilder* graph = nullptr;
        ASSERT_EQ(CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER,
                                   IID_IGraphBuilder, reinterpret_cast<void**>(&graph)),
                  S_OK);
        HRESULT hr = S_OK;
        auto* demuxer =
            static_cast<CEncryptDemuxer*>(CEncryptDemuxer::CreateInstance(nullptr, &hr));
        demuxer->NonDelegatingAddRef();
        if (c.password != nullptr) {
            const std::vector<BYTE> bytes = PasswordBytes(c.password);
            ASSERT_EQ(demuxer->SetPassword(bytes.data(), static_cast<LONG>(bytes.size())), S_OK);
        }
        ASSERT_EQ(graph->AddFilter(demuxer, u"demuxer"), S_OK);
        EXPECT_EQ(graph->RenderFile(path.c_str(), nullptr), c.expected);
        graph->Release();
        demuxer->NonDelegatingRelease();
    }
    SetDialogTerminal(nullptr);
}

}  // namespace
