// The built-in password prompt, typed into through a pseudo-terminal.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <pty.h>

#include <atomic>
#include <thread>
#include <vector>

#include "crypto/dialog_resource.h"
#include "crypto/password_prompt.h"
#include "platform/dialog_terminal.h"
#include "platform/lasterror.h"
#include "support/pseudo_terminal.h"

namespace {

// The field shows nothing, typed or not: only OK's state tells that it holds text.
constexpr char kEmptyField[] = "Password:  ( OK ) [ Cancel ]";
constexpr char kFilledField[] = "Password:  [ OK ] [ Cancel ]";
constexpr char kEnter[] = "\r";
constexpr char kEscape[] = "\x1b";

// Records where the dialog stood and which control had the focus once it was set up.
class ObservedProvider : public CPasswordProvider {
  public:
    ObservedProvider() : CPasswordProvider(nullptr) { NonDelegatingAddRef(); }

    INT_PTR HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) override {
        const INT_PTR result = CPasswordProvider::HandleMessage(message, wParam, lParam);
        if (message == WM_INITDIALOG) {
            HWND dialog = GetForegroundWindow();
            GetWindowRect(dialog, &placed);
            focusOnField = GetFocus() == GetDlgItem(dialog, IDC_PASSWORD);
        }
        ++messages;
        return result;
    }

    RECT placed = {};
    bool focusOnField = false;
    int messages = 0;
};

class PasswordPrompt : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(terminal.Ok());
        SetDialogTerminal(terminal.SlavePath().c_str());
    }
    void TearDown() override {
        if (host.joinable()) host.join();
        SetDialogTerminal(nullptr);
        provider->Release();
    }

    // Starts GetPassword (length only) on a host thread and waits for the prompt.
    void Show() {
        host = std::thread(
            [this] { lengthResult = provider->GetPassword(nullptr, nullptr, &length); });
        ASSERT_TRUE(terminal.WaitFor(kEmptyField));
    }
    void Finish() { host.join(); }

    std::vector<BYTE> Bytes() {
        LONG size = length;
        std::vector<BYTE> bytes(static_cast<size_t>(size));
        EXPECT_EQ(provider->GetPassword(nullptr, bytes.data(), &size), S_OK);
        return bytes;
    }

    PseudoTerminal terminal;
    ObservedProvider* provider = new ObservedProvider;
    std::thread host;
    LONG length = 0;
    HRESULT lengthResult = E_FAIL;
};

TEST_F(PasswordPrompt, OkIsEnabledOnlyWhileTheFieldHoldsText) {
    Show();
    size_t mark = terminal.Output().size();
    terminal.Type(kEnter);  // refused: OK is disabled
    terminal.Type("a");
    ASSERT_TRUE(terminal.WaitFor(kFilledField, mark));
    mark = terminal.Output().size();
    terminal.Type("\x7f");
    ASSERT_TRUE(terminal.WaitFor(kEmptyField, mark));
    mark = terminal.Output().size();
    terminal.Type("xy");
    ASSERT_TRUE(terminal.WaitFor(kFilledField, mark));
    terminal.Type(kEnter);
    Finish();

    EXPECT_EQ(lengthResult, S_FALSE);  // no buffer given: length only
    EXPECT_EQ(Bytes(), (std::vector<BYTE>{'x', 0, 'y', 0}));
    EXPECT_EQ(terminal.Output().find("xy"), std::string::npos) << "typed text was echoed";
    EXPECT_EQ(terminal.Output().find('*'), std::string::npos) << "the length was shown";
    EXPECT_TRUE(terminal.Cooked());
}

TEST_F(PasswordPrompt, CentresOverTheDesktopAndFocusesTheField) {
    Show();
    terminal.Type(kEscape);
    Finish();
    RECT desktop = {};
    GetWindowRect(GetDesktopWindow(), &desktop);
    const LONG width = provider->placed.right - provider->placed.left;
    const LONG height = provider->placed.bottom - provider->placed.top;
    EXPECT_GT(width, 0);
    EXPECT_EQ(provider->placed.left, desktop.right / 2 - width / 2);
    EXPECT_EQ(provider->placed.top, desktop.bottom / 2 - height / 2);
    EXPECT_TRUE(provider->focusOnField);
}

TEST_F(PasswordPrompt, TypedTextBecomesUtf16CodeUnits) {
    Show();
    // é (2 UTF-8 bytes), € (3), U+1F600 (4, a surrogate pair), and an arrow key that
    // must not reach the field; a backspace removes the whole pair of the last one.
    terminal.Type("\xc3\xa9\xe2\x82\xac\x1b[A\xf0\x9f\x98\x80\xf0\x9f\x98\x80\x7f");
    ASSERT_TRUE(terminal.WaitFor(kFilledField));
    terminal.Type(kEnter);
    Finish();
    EXPECT_EQ(Bytes(), (std::vector<BYTE>{0xE9, 0x00, 0xAC, 0x20, 0x3D, 0xD8, 0x00, 0xDE}));
}

struct CancelCase {
    const char* name;
    const char* keys;  // null: the terminal goes away
    int interrupts;    // SIGINTs the host gets
};

std::atomic<int> g_hostSignals{0};
extern "C" void CountHostSignal(int) {
    ++g_hostSignals;
}

// A host's own handler for `signal`, which returns; the previous one comes back after.
class HostHandler {
  public:
    explicit HostHandler(int signal) : signal_(signal) {
        g_hostSignals = 0;
        struct sigaction action = {};
        action.sa_handler = CountHostSignal;
        sigemptyset(&action.sa_mask);
        sigaction(signal, &action, &previous_);
    }
    ~HostHandler() { sigaction(signal_, &previous_, nullptr); }
    bool Installed() const {
        struct sigaction now = {};
        sigaction(signal_, nullptr, &now);
        return now.sa_handler == CountHostSignal;
    }

  private:
    int signal_;
    struct sigaction previous_ = {};
};

class PasswordPromptCancel : public PasswordPrompt,
                             public ::testing::WithParamInterface<CancelCase> {};

TEST_P(PasswordPromptCancel, LeavesNoPasswordAndAsksNoMore) {
    HostHandler host(SIGINT);
    Show();
    terminal.Type("secret");
    ASSERT_TRUE(terminal.WaitFor(kFilledField));
    if (GetParam().keys != nullptr) {
        terminal.Type(GetParam().keys);
    } else {
        terminal.CloseMaster();
    }
    Finish();
    EXPECT_EQ(lengthResult, S_FALSE);
    EXPECT_EQ(length, 0);
    // Ctrl-C is read as a key, then passed on as the interrupt it stands for.
    EXPECT_EQ(g_hostSignals, GetParam().interrupts);
    if (GetParam().keys != nullptr) {
        EXPECT_TRUE(terminal.Cooked());  // a hung-up pty has no settings left to read
    }

    // Asked once: the second request answers at once from the empty password.
    const int before = provider->messages;
    LONG size = 16;
    BYTE buffer[16];
    EXPECT_EQ(provider->GetPassword(nullptr, buffer, &size), S_OK);
    EXPECT_EQ(size, 0);
    EXPECT_EQ(provider->messages, before);
}

INSTANTIATE_TEST_SUITE_P(Keys, PasswordPromptCancel,
                         ::testing::Values(CancelCase{"Escape", kEscape, 0},
                                           CancelCase{"CtrlC", "\x03", 1},
                                           CancelCase{"CtrlD", "\x04", 0},
                                           CancelCase{"EndOfInput", nullptr, 0}),
                         [](const auto& info) { return std::string(info.param.name); });

// A host whose handler returns: the prompt must not go on reading with echo back on. The
// signal is sent to the process, so it may be handled on any thread.
TEST(PasswordPromptSignals, OneWhoseHandlerReturnsCancelsWithTheTerminalRestored) {
    for (int signal : {SIGUSR1, SIGTERM, SIGHUP}) {
        PseudoTerminal terminal;
        ASSERT_TRUE(terminal.Ok());
        SetDialogTerminal(terminal.SlavePath().c_str());
        HostHandler handler(signal);
        auto* provider = new ObservedProvider;
        LONG size = -1;
        std::thread asking([&] { provider->GetPassword(nullptr, nullptr, &size); });
        const bool shown = terminal.WaitFor(kEmptyField);
        terminal.Type("sec");
        const bool typed = shown && terminal.WaitFor(kFilledField);
        kill(getpid(), signal);
        asking.join();
        SetDialogTerminal(nullptr);
        EXPECT_TRUE(typed) << signal << terminal.Output();
        EXPECT_EQ(size, 0) << signal;
        EXPECT_EQ(g_hostSignals, 1) << signal;
        EXPECT_TRUE(terminal.Cooked()) << signal;
        EXPECT_TRUE(handler.Installed()) << signal;
        provider->Release();
    }
}

TEST(PasswordPromptContract, ReportsLengthAndCopiesOnlyIntoABufferLargeEnough) {
    PseudoTerminal terminal;
    ASSERT_TRUE(terminal.Ok());
    SetDialogTerminal(terminal.SlavePath().c_str());
    auto* provider = new CPasswordProvider(nullptr);
    IPasswordProvider* asked = nullptr;
    ASSERT_EQ(provider->NonDelegatingQueryInterface(IID_IPasswordProvider,
                                                    reinterpret_cast<void**>(&asked)),
              S_OK);

    LONG size = 0;
    std::thread host(
        [&] { EXPECT_EQ(asked->GetPassword(u"ignored.mp4", nullptr, &size), S_FALSE); });
    ASSERT_TRUE(terminal.WaitFor(kEmptyField));
    terminal.Type("ab\r");
    host.join();
    SetDialogTerminal(nullptr);
    EXPECT_EQ(size, 4);

    struct Case {
        LONG capacity;
        bool withBuffer;
        HRESULT result;
        bool copied;
    };
    for (const Case& c : {Case{3, true, S_FALSE, false}, Case{4, true, S_OK, true},
                          Case{64, true, S_OK, true}, Case{64, false, S_FALSE, false}}) {
        BYTE buffer[8] = {0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE};
        LONG count = c.capacity;
        EXPECT_EQ(asked->GetPassword(nullptr, c.withBuffer ? buffer : nullptr, &count), c.result)
            << c.capacity;
        EXPECT_EQ(count, 4);
        const std::vector<BYTE> expected = c.copied
                                               ? std::vector<BYTE>{'a', 0, 'b', 0, 0xEE}
                                               : std::vector<BYTE>{0xEE, 0xEE, 0xEE, 0xEE, 0xEE};
        EXPECT_EQ(std::vector<BYTE>(buffer, buffer + 5), expected) << c.capacity;
    }
    EXPECT_EQ(asked->GetPassword(nullptr, nullptr, nullptr), E_INVALIDARG);
    asked->Release();
}

TEST(PasswordPromptWithoutTerminal, GivesNoPasswordAtOnce) {
    SetDialogTerminal("/nonexistent/tty");
    auto* provider = new CPasswordProvider(nullptr);
    provider->NonDelegatingAddRef();
    LONG size = 0;
    EXPECT_EQ(provider->GetPassword(nullptr, nullptr, &size), S_FALSE);
    EXPECT_EQ(size, 0);
    EXPECT_EQ(DialogBoxIndirectParamW(
                  nullptr, AuthorizationDialogTemplate(), nullptr,
                  [](HWND, UINT, WPARAM, LPARAM) -> INT_PTR { return FALSE; }, 0),
              -1);
    EXPECT_EQ(GetLastError(), ERROR_NOT_SUPPORTED);
    provider->NonDelegatingRelease();
    SetDialogTerminal(nullptr);
}

// A signal that ends the process while the prompt is up must not leave the terminal
// without echo. The prompt runs in a child whose controlling terminal is the pty.
TEST(PasswordPromptSignals, TerminationRestoresTheTerminal) {
    int master = -1;
    const pid_t child = forkpty(&master, nullptr, nullptr, nullptr);
    ASSERT_GE(child, 0);
    if (child == 0) {
        auto* provider = new CPasswordProvider(nullptr);
        provider->NonDelegatingAddRef();
        LONG size = 0;
        provider->GetPassword(nullptr, nullptr, &size);
        _exit(0);
    }
    std::string output;
    while (output.find("Password:") == std::string::npos) {
        char buffer[256];
        const ssize_t n = read(master, buffer, sizeof buffer);
        ASSERT_GT(n, 0);
        output.append(buffer, static_cast<size_t>(n));
    }
    termios during = {};
    ASSERT_EQ(tcgetattr(master, &during), 0);
    EXPECT_EQ(during.c_lflag & ECHO, 0u);

    kill(child, SIGTERM);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM);
    termios after = {};
    ASSERT_EQ(tcgetattr(master, &after), 0);
    EXPECT_NE(after.c_lflag & ECHO, 0u);
    EXPECT_NE(after.c_lflag & ICANON, 0u);
    close(master);
}

}  // namespace
