// The terminal a dialog is drawn on: raw keyboard input without echo, one redrawn line of
// output, and the terminal's own settings restored on every way out, signals included.
// Only a terminal in whose foreground the process runs is used: a background job is
// refused instead of being stopped. Ctrl-C cancels like Escape and is then raised as
// SIGINT, as the terminal itself would have sent it.
#pragma once

#include <string>

// The device dialogs open; null restores the default, the controlling terminal /dev/tty.
// For tests that drive a dialog through a pseudo-terminal.
void SetDialogTerminal(const char* devicePath);

struct TerminalKey {
    enum class Kind {
        Character,
        Enter,
        Escape,
        Interrupt,
        Backspace,
        EraseLine,
        EndOfInput,
        Other
    };
    Kind kind = Kind::Other;
    char32_t codePoint = 0;  // for Character
};

class DialogTerminal {
  public:
    DialogTerminal() = default;
    ~DialogTerminal();
    DialogTerminal(const DialogTerminal&) = delete;
    DialogTerminal& operator=(const DialogTerminal&) = delete;

    // Opens the terminal device and switches it to raw mode without echo.
    [[nodiscard]] bool Open();
    // Writes text; the dialog's lines are composed by the caller.
    void Write(const std::string& text);
    // Waits for the next key. Reading fails or stops only with EndOfInput, which a signal
    // caught while the terminal is open also gives, from then on.
    TerminalKey ReadKey();

  private:
    bool ReadByte(unsigned char* byte, int timeoutMs);

    int fd_ = -1;
    bool signalled_ = false;
    bool interrupted_ = false;  // Ctrl-C was typed
};
