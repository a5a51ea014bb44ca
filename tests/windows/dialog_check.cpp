// The password through the system's dialog: a helper thread waits for the
// "Authorization" dialog the demuxer shows while the graph is built, checks that OK
// stays disabled while the field is empty, then types the password and clicks OK, or
// clicks Cancel. With OK the file plays (traced as by `play`); with Cancel it must not.
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "crypto/dialog_resource.h"
#include "tests/windows/checks.h"
#include "tests/windows/trace_graph.h"

namespace {

// Test code only: the dialog appears on another thread at a moment we cannot hook, so
// the helper looks for it until the graph is built.
HWND WaitForDialog(const std::atomic<bool>& done) {
    while (!done) {
        HWND dialog = FindWindowW(L"#32770", L"Authorization");
        if (dialog != nullptr && IsWindowVisible(dialog)) return dialog;
        Sleep(20);
    }
    return nullptr;
}

struct Answer {
    bool confirm = false;
    WString password;
    std::atomic<bool> done{false};  // set once the graph is built or failed
    int shown = 0;
    bool okDisabledWhileEmpty = true;
};

// Answers every prompt until the graph is built: a graph that tries the demuxer again
// after a cancel asks again, and an unanswered modal dialog would hold it for ever.
void AnswerDialogs(Answer* answer) {
    for (HWND dialog = WaitForDialog(answer->done); dialog != nullptr;
         dialog = WaitForDialog(answer->done)) {
        ++answer->shown;
        HWND ok = GetDlgItem(dialog, IDOK);
        if (ok == nullptr || IsWindowEnabled(ok)) answer->okDisabledWhileEmpty = false;
        if (answer->confirm) {
            // WM_SETTEXT makes the edit control notify EN_CHANGE, as typing does.
            SendMessageW(GetDlgItem(dialog, IDC_PASSWORD), WM_SETTEXT, 0,
                         reinterpret_cast<LPARAM>(answer->password.c_str()));
            PostMessageW(ok, BM_CLICK, 0, 0);
        } else {
            PostMessageW(GetDlgItem(dialog, IDCANCEL), BM_CLICK, 0, 0);
        }
        while (!answer->done && IsWindow(dialog)) Sleep(20);
    }
}

}  // namespace

// dialog FILE ok|cancel, the password to type in TALVERN_TEST_PASSWORD.
int PlayWithDialog(const Args& args) {
    const WString password = TestPassword();
    if (args.size() != 2 || password.empty()) return 2;
    Answer answer;
    answer.confirm = args[1] == "ok";
    answer.password = password;
    CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    HRESULT rendered = S_OK;
    HRESULT ran = S_OK;
    {
        std::thread helper(AnswerDialogs, &answer);
        TraceGraph graph;
        rendered = graph.Render(args[0]);
        answer.done = true;
        helper.join();
        if (SUCCEEDED(rendered)) ran = graph.Run(0, 1.0);
    }
    CoUninitialize();
    std::fprintf(
        stderr, "dialog shown %d times, OK disabled while empty: %s, render 0x%08lX, run 0x%08lX\n",
        answer.shown, answer.okDisabledWhileEmpty ? "yes" : "no",
        static_cast<unsigned long>(rendered), static_cast<unsigned long>(ran));
    if (answer.shown == 0 || !answer.okDisabledWhileEmpty) return 1;
    if (answer.confirm) return SUCCEEDED(rendered) && SUCCEEDED(ran) ? 0 : 1;
    return FAILED(rendered) ? 0 : 1;
}
