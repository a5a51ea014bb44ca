#include "tools/terminal_password.h"

#include <algorithm>
#include <atomic>
#include <csignal>
#include <cstdio>

#include "crypto/password_prompt.h"

namespace {

std::atomic<bool> interrupted{false};
static_assert(std::atomic<bool>::is_always_lock_free, "set from a signal handler");

extern "C" void NoteInterrupt(int) {
    interrupted = true;
}

// While a prompt is open SIGINT is noted instead of ending the process, so that the
// command can say that it was interrupted.
class InterruptNote {
  public:
    InterruptNote() {
        interrupted = false;
        struct sigaction action = {};
        action.sa_handler = NoteInterrupt;
        sigemptyset(&action.sa_mask);
        sigaction(SIGINT, &action, &previous_);
    }
    ~InterruptNote() { sigaction(SIGINT, &previous_, nullptr); }
    InterruptNote(const InterruptNote&) = delete;
    InterruptNote& operator=(const InterruptNote&) = delete;

  private:
    struct sigaction previous_ = {};
};

// The built-in provider, watched: whether its dialog could be shown at all.
class WatchedPrompt : public CPasswordProvider {
  public:
    WatchedPrompt() : CPasswordProvider(nullptr) { NonDelegatingAddRef(); }

    INT_PTR HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) override {
        if (message == WM_INITDIALOG) shown = true;
        return CPasswordProvider::HandleMessage(message, wParam, lParam);
    }

    bool shown = false;
};

PromptedPassword AskOnce() {
    InterruptNote note;
    auto* prompt = new WatchedPrompt;
    PromptedPassword result;
    LONG length = 0;
    prompt->GetPassword(nullptr, nullptr, &length);
    if (interrupted) {
        result.outcome = PromptOutcome::kInterrupted;
    } else if (!prompt->shown) {
        result.outcome = PromptOutcome::kNoTerminal;
    } else if (length <= 0) {
        result.outcome = PromptOutcome::kCancelled;
    } else {
        result.password.emplace(static_cast<size_t>(length));
        LONG copied = length;
        const HRESULT hr = prompt->GetPassword(nullptr, result.password->data(), &copied);
        result.outcome = hr == S_OK ? PromptOutcome::kEntered : PromptOutcome::kCancelled;
        if (hr != S_OK) result.password.reset();
    }
    prompt->NonDelegatingRelease();
    return result;
}

void Note(const std::string& text) {
    if (text.empty()) return;
    std::fprintf(stderr, "%s\n", text.c_str());
    std::fflush(stderr);
}

}  // namespace

PromptedPassword AskPassword(const std::string& note, const std::string& confirmNote) {
    Note(note);
    PromptedPassword first = AskOnce();
    if (first.outcome != PromptOutcome::kEntered || confirmNote.empty()) return first;
    Note(confirmNote);
    PromptedPassword second = AskOnce();
    if (second.outcome != PromptOutcome::kEntered) return second;
    const bool same =
        first.password->size() == second.password->size() &&
        std::equal(first.password->data(), first.password->data() + first.password->size(),
                   second.password->data());
    if (!same) return {PromptOutcome::kMismatch, std::nullopt};
    return first;
}
