/*
 * Runs the password dialog once or twice and turns what happened into an outcome. AskOnce keeps a
 * SIGINT handler installed while it works and learns from two flags, interrupted and shown, why no
 * password came back. The flag interrupted is shared by the whole process, so prompts must not
 * overlap. A password is returned only together with kEntered.
 */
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
        // Cleared before the handler is installed: an interrupt from an earlier prompt must not
        // count, and clearing later could lose a new one.
        interrupted = false;
        struct sigaction action = {};
        action.sa_handler = NoteInterrupt;
        sigemptyset(&action.sa_mask);
        // The flags are zero, without SA_RESTART, so a read blocked when the signal comes can fail
        // with EINTR instead of resuming.
        sigaction(SIGINT, &action, &previous_);
    }
    ~InterruptNote() { sigaction(SIGINT, &previous_, nullptr); }
    InterruptNote(const InterruptNote&) = delete;
    InterruptNote& operator=(const InterruptNote&) = delete;

  private:
    struct sigaction previous_ = {};
};

// The built-in provider, watched: whether its dialog could be shown at all. The note goes
// under the dialog's caption, once there is a dialog to go with.
class WatchedPrompt : public CPasswordProvider {
  public:
    explicit WatchedPrompt(const std::string& note) : CPasswordProvider(nullptr), note_(note) {
        // The reference that AskOnce gives back with NonDelegatingRelease.
        NonDelegatingAddRef();
    }

    INT_PTR HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) override {
        if (message == WM_INITDIALOG) {
            shown = true;
            if (!note_.empty()) {
                std::fprintf(stderr, "%s\n", note_.c_str());
                std::fflush(stderr);
            }
        }
        return CPasswordProvider::HandleMessage(message, wParam, lParam);
    }

    bool shown = false;

  private:
    std::string note_;
};

PromptedPassword AskOnce(const std::string& text) {
    InterruptNote note;
    auto* prompt = new WatchedPrompt(text);
    PromptedPassword result;
    LONG length = 0;
    // Without a buffer this call asks only for the length; the flags set during it are then judged
    // in order, interruption first.
    prompt->GetPassword(nullptr, nullptr, &length);
    if (interrupted) {
        result.outcome = PromptOutcome::kInterrupted;
    } else if (!prompt->shown) {
        result.outcome = PromptOutcome::kNoTerminal;
    } else if (length <= 0) {
        result.outcome = PromptOutcome::kCancelled;
    } else {
        // The buffer has the length reported by the first call, and the second call fills it.
        result.password.emplace(static_cast<size_t>(length));
        LONG copied = length;
        const HRESULT hr = prompt->GetPassword(nullptr, result.password->data(), &copied);
        result.outcome = hr == S_OK ? PromptOutcome::kEntered : PromptOutcome::kCancelled;
        if (hr != S_OK) result.password.reset();
    }
    prompt->NonDelegatingRelease();
    return result;
}

}  // namespace

PromptedPassword AskPassword(const std::string& note, const std::string& confirmNote) {
    PromptedPassword first = AskOnce(note);
    if (first.outcome != PromptOutcome::kEntered || confirmNote.empty()) return first;
    PromptedPassword second = AskOnce(confirmNote);
    // A confirmation that was cancelled or interrupted is returned as it is, without the first
    // password.
    if (second.outcome != PromptOutcome::kEntered) return second;
    // The sizes come first because std::equal reads as many bytes of the second password as the
    // first one has.
    const bool same =
        first.password->size() == second.password->size() &&
        std::equal(first.password->data(), first.password->data() + first.password->size(),
                   second.password->data());
    if (!same) return {PromptOutcome::kMismatch, std::nullopt};
    return first;
}
