// Obtaining a password for a filter: which provider is asked, what reaches the key.
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "baseclasses/combase.h"
#include "crypto/password_request.h"
#include "platform/dialog_terminal.h"
#include "platform/wstring.h"
#include "support/pseudo_terminal.h"

namespace {

// The filter side: SetPassword hands the bytes to a key holder that records them and
// may be told that derivation fails.
class FakeFilter : public ICryptoConfig {
  public:
    // The filter lives on the test's stack, so AddRef and Release return fixed numbers and count
    // nothing.
    STDMETHODIMP QueryInterface(REFIID, void**) override { return E_NOINTERFACE; }
    STDMETHODIMP_(ULONG) AddRef() override { return 2; }
    STDMETHODIMP_(ULONG) Release() override { return 1; }
    STDMETHODIMP SetPasswordProvider(IPasswordProvider*) override { return E_NOTIMPL; }
    STDMETHODIMP GetPasswordProvider(IPasswordProvider**) override { return E_NOTIMPL; }
    // Returns S_OK even when derivation is set to fail. The failure shows only in IsKeySet, which
    // then gives S_FALSE, so a request has to ask for the key's state after handing over the
    // password.
    STDMETHODIMP SetPassword(const BYTE* password, LONG length) override {
        derived.assign(password, password + length);
        keySet = deriveWorks;
        return S_OK;
    }
    STDMETHODIMP IsKeySet() override { return keySet ? S_OK : S_FALSE; }

    bool keySet = false;
    bool deriveWorks = true;
    std::vector<BYTE> derived;
};

// A host's provider with a scripted answer to each of the two calls.
class ScriptedProvider : public CUnknown, public IPasswordProvider {
  public:
    // Takes one reference on the test's behalf. The object is a local variable, so the count must
    // not fall to zero, where CUnknown would delete it.
    ScriptedProvider() : CUnknown("ScriptedProvider", nullptr) { NonDelegatingAddRef(); }
    DECLARE_IUNKNOWN
    STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** ppv) override {
        if (riid == IID_IPasswordProvider)
            return GetInterface(static_cast<IPasswordProvider*>(this), ppv);
        return CUnknown::NonDelegatingQueryInterface(riid, ppv);
    }
    // A null buffer asks for the length and gets S_FALSE; a buffer asks for the bytes and gets
    // S_OK. failWith ends either call, while secondResult changes only the one with a buffer, so a
    // case can let the length through and then refuse the bytes.
    STDMETHODIMP GetPassword(LPCWSTR fileName, BYTE* buffer, LONG* size) override {
        names.push_back(fileName != nullptr ? WString(fileName) : WString(u"(null)"));
        ++calls;
        if (failWith != S_OK) return failWith;
        if (buffer == nullptr) {
            *size = static_cast<LONG>(password.size());
            return S_FALSE;
        }
        if (secondResult != S_OK) return secondResult;
        *size = claimed > 0 ? claimed : static_cast<LONG>(password.size());
        // Copies the true bytes whatever count was claimed. The size passed in is not looked at:
        // the buffer must have the length reported by the first call.
        std::copy(password.begin(), password.end(), buffer);
        return S_OK;
    }
    // Includes the constructor's reference, so 1 after a request means that it released as often
    // as it added.
    LONG References() const { return m_cRef; }

    std::vector<BYTE> password;
    HRESULT failWith = S_OK;
    HRESULT secondResult = S_OK;
    LONG claimed = 0;  // a count to report with the bytes instead of the true one
    int calls = 0;
    std::vector<WString> names;
};

TEST(ObtainPassword, HostProviderPasswordReachesTheKeyAsItsBytes) {
    FakeFilter filter;
    ScriptedProvider provider;
    provider.password = {'p', 0, 'w', 0};
    EXPECT_EQ(ObtainPassword(&filter, &provider, u"C:\\out.mp4"), S_OK);
    EXPECT_EQ(filter.derived, provider.password);
    // One call for the length and one for the bytes, both with the file name.
    EXPECT_EQ(provider.calls, 2);
    EXPECT_EQ(provider.names, (std::vector<WString>{u"C:\\out.mp4", u"C:\\out.mp4"}));
    EXPECT_EQ(provider.References(), 1) << "the request's reference was not given back";
}

TEST(ObtainPassword, NothingIsAskedWhenAKeyIsSet) {
    FakeFilter filter;
    filter.keySet = true;
    ScriptedProvider provider;
    EXPECT_EQ(ObtainPassword(&filter, &provider, nullptr), S_OK);
    EXPECT_EQ(provider.calls, 0);
}

TEST(ObtainPassword, OutcomesWithoutAKey) {
    struct Case {
        const char* what;
        std::vector<BYTE> password;
        HRESULT failWith;
        HRESULT secondResult;
        LONG claimed;
        bool deriveWorks;
        HRESULT expected;
    };
    const std::vector<BYTE> pw = {'a', 0};
    // The password is 2 bytes long in all cases but the empty one. When it "grew", the first call
    // reports 2 and the second answers S_FALSE, so there are no bytes to use. When it claims too
    // much, the second call reports 64 for a 2-byte buffer; passing that count on would make the
    // filter read past the buffer's end.
    const Case cases[] = {
        {"provider fails", pw, E_ACCESSDENIED, S_OK, 0, true, E_ACCESSDENIED},
        {"no password", {}, S_OK, S_OK, 0, true, E_KEY_NOT_SET},
        {"grew between the calls", pw, S_OK, S_FALSE, 0, true, E_KEY_NOT_SET},
        {"claims more than the buffer", pw, S_OK, S_OK, 64, true, E_KEY_NOT_SET},
        {"derivation fails", pw, S_OK, S_OK, 0, false, E_KEY_NOT_SET},
    };
    // A new filter and provider for each case, so that no key, script or reference count carries
    // over.
    for (const Case& c : cases) {
        FakeFilter filter;
        filter.deriveWorks = c.deriveWorks;
        ScriptedProvider provider;
        provider.password = c.password;
        provider.failWith = c.failWith;
        provider.secondResult = c.secondResult;
        provider.claimed = c.claimed;
        EXPECT_EQ(ObtainPassword(&filter, &provider, nullptr), c.expected) << c.what;
        EXPECT_EQ(filter.keySet, false) << c.what;
        EXPECT_EQ(provider.References(), 1) << c.what;
    }
}

// Without a host provider the user is asked; a new prompt each time no key is set.
TEST(ObtainPassword, BuiltInPromptIsShownForEachRequestWithoutAKey) {
    PseudoTerminal terminal;
    ASSERT_TRUE(terminal.Ok());
    SetDialogTerminal(terminal.SlavePath().c_str());
    // One filter serves both rounds. Escape leaves it without a key, which is why the second
    // request prompts again; with a key set it would return at once and the waits below would find
    // no prompt.
    FakeFilter filter;
    for (const char* keys : {"\x1b", "\xce\xa9z\r"}) {
        HRESULT hr = E_FAIL;
        // Taken before the request starts, so that the waits look for this round's prompt and not
        // for the one already shown.
        const size_t mark = terminal.Output().size();
        std::thread host([&] { hr = ObtainPassword(&filter, nullptr, nullptr); });
        ASSERT_TRUE(terminal.WaitFor("Authorization", mark));
        ASSERT_TRUE(terminal.WaitFor("Password:", mark));
        terminal.Type(keys);
        host.join();
        EXPECT_EQ(hr, keys[0] == '\x1b' ? E_KEY_NOT_SET : S_OK);
    }
    SetDialogTerminal(nullptr);
    // U+03A9 and 'z' as UTF-16LE code units, nothing after them.
    EXPECT_EQ(filter.derived, (std::vector<BYTE>{0xA9, 0x03, 'z', 0}));
}

// The request runs on the test's own thread, with nobody to type: a prompt that waited for input
// would hang here, so returning at all is part of what is checked.
TEST(ObtainPassword, WithoutATerminalEndsWithNoKeyInsteadOfWaiting) {
    SetDialogTerminal("/nonexistent/tty");
    FakeFilter filter;
    EXPECT_EQ(ObtainPassword(&filter, nullptr, nullptr), E_KEY_NOT_SET);
    SetDialogTerminal(nullptr);
}

}  // namespace
