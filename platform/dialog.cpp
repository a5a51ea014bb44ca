/*
 * Shows a modal dialog as one line of terminal text and runs it to its end.
 * DialogBoxIndirectParamW turns a template into a tree of window records, registers their
 * addresses as handles, then loops: draw the line, read a key, pass it on as a message, until
 * EndDialog sets a flag. Messages are plain nested calls to the dialog procedure on the same
 * thread; there is no queue. The procedure calls back into the public functions, which look a
 * handle up in the set of live windows before they use it. That set, the focus and the foreground
 * window are shared by the whole process and change under one lock.
 */
#include "platform/dialog.h"

#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "platform/dialog_template.h"
#include "platform/dialog_terminal.h"
#include "platform/lasterror.h"
#include "platform/secure_zero.h"
#include "platform/wstring.h"

// One record serves both dialogs and controls, and its address is the handle. Children are held by
// unique_ptr, so growing the vector does not move them and their handles stay valid.
struct HWND__ {
    HWND parent = nullptr;  // the owner of a dialog, the dialog of a control
    WORD windowClass = 0;   // 0 for a dialog
    DWORD style = 0;
    DWORD exStyle = 0;
    int id = -1;
    RECT rect = {};  // screen coordinates in pixels
    WString text;
    bool enabled = true;
    // A dialog's own fields.
    LONG_PTR windowMemory[3] = {};  // DWLP_MSGRESULT, DWLP_DLGPROC, DWLP_USER
    DLGPROC procedure = nullptr;
    // EndDialog sets this and the modal loop tests it; the window itself stays live until that
    // loop has finished its cleanup.
    bool ended = false;
    INT_PTR result = 0;
    std::vector<std::unique_ptr<HWND__>> children;
};

namespace {

// Longest text an edit control takes. Its buffer is reserved once, so that no copy of
// what was typed is left behind in memory that was given back.
constexpr size_t kEditLimit = 1023;

// The terminal's screen as pixels; dialog units convert with the base units of an
// 8-point "MS Shell Dlg" at 96 dots per inch.
constexpr LONG kDesktopWidth = 1024;
constexpr LONG kDesktopHeight = 768;
constexpr int kBaseUnitX = 6;
constexpr int kBaseUnitY = 13;

// Multiplies before dividing and drops the fraction: 7 units give 42 / 4 = 10 pixels.
LONG DialogUnitsToPixelsX(int units) {
    return units * kBaseUnitX / 4;
}
LONG DialogUnitsToPixelsY(int units) {
    return units * kBaseUnitY / 8;
}

// Not recursive: code that holds this lock must not call IsLive, which takes it too.
std::mutex& WindowLock() {
    static std::mutex lock;
    return lock;
}
std::set<HWND>& LiveWindows() {
    static std::set<HWND> windows;
    return windows;
}
HWND g_focus = nullptr;
HWND g_foreground = nullptr;

// Built once, on first use. It is not in the live set, so IsLive accepts it by address, and its
// class is 0 like a dialog's, so functions meant for real dialogs have to exclude it by name.
HWND Desktop() {
    static HWND__ desktop = [] {
        HWND__ w;
        w.rect = {0, 0, kDesktopWidth, kDesktopHeight};
        return w;
    }();
    return &desktop;
}

// Looks at the pointer's value without following it, so a handle to a destroyed window can be
// tested. Callers rely on this and check before they read a field.
bool IsLive(HWND window) {
    if (window == Desktop()) return true;
    std::lock_guard<std::mutex> hold(WindowLock());
    return LiveWindows().count(window) != 0;
}

// Turns a byte offset into a slot number, or -1 if it is negative, misaligned or past the third
// slot. With 8-byte slots, 16 gives 2, while 4 and 24 give -1.
int WindowMemoryIndex(int offset) {
    if (offset < 0 || offset % static_cast<int>(sizeof(LONG_PTR)) != 0) return -1;
    const int index = offset / static_cast<int>(sizeof(LONG_PTR));
    return index < 3 ? index : -1;
}

INT_PTR Send(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
    return dialog->procedure(dialog, message, wParam, lParam);
}

// The id goes in the low word and the code in the high word: id 5 with EN_CHANGE makes wParam
// 0x03000005.
void Command(HWND dialog, int id, WORD code, HWND control) {
    Send(dialog, WM_COMMAND, MAKEWPARAM(static_cast<WORD>(id), code),
         reinterpret_cast<LPARAM>(control));
}

void Close(HWND dialog) {
    // What the default dialog procedure does with a close request the dialog leaves alone.
    if (Send(dialog, WM_CLOSE, 0, 0) == FALSE && !dialog->ended) {
        Command(dialog, IDCANCEL, BN_CLICKED, GetDlgItem(dialog, IDCANCEL));
    }
}

// Builds the records without registering them, so the handles are not usable until Register runs.
// Template positions of controls are relative to the dialog; adding the dialog's corner gives
// screen pixels.
std::unique_ptr<HWND__> CreateDialogWindow(const DialogLayout& t, HWND owner, DLGPROC procedure) {
    auto dialog = std::make_unique<HWND__>();
    dialog->parent = owner;
    dialog->style = t.style;
    dialog->exStyle = t.exStyle;
    const LONG left = DialogUnitsToPixelsX(t.x);
    const LONG top = DialogUnitsToPixelsY(t.y);
    dialog->rect = {left, top, left + DialogUnitsToPixelsX(t.cx), top + DialogUnitsToPixelsY(t.cy)};
    dialog->text = t.caption;
    dialog->procedure = procedure;
    dialog->windowMemory[DWLP_DLGPROC / sizeof(LONG_PTR)] = reinterpret_cast<LONG_PTR>(procedure);
    for (const DialogItemLayout& item : t.items) {
        auto control = std::make_unique<HWND__>();
        control->parent = dialog.get();
        control->windowClass = item.windowClass;
        control->style = item.style;
        control->id = item.id;
        const LONG x = left + DialogUnitsToPixelsX(item.x);
        const LONG y = top + DialogUnitsToPixelsY(item.y);
        control->rect = {x, y, x + DialogUnitsToPixelsX(item.cx),
                         y + DialogUnitsToPixelsY(item.cy)};
        // An edit control starts empty, whatever text the template gives it.
        if (item.windowClass == kEditClass) {
            control->text.reserve(kEditLimit + 1);
        } else {
            control->text = item.text;
        }
        dialog->children.push_back(std::move(control));
    }
    return dialog;
}

// Adds or removes the dialog and its controls under a single lock, so other threads see the whole
// set or none of it. Removal also clears the focus and foreground handles, which would otherwise
// point to freed windows.
void Register(HWND dialog, bool live) {
    std::lock_guard<std::mutex> hold(WindowLock());
    auto& windows = LiveWindows();
    for (auto& child : dialog->children) {
        if (live) {
            windows.insert(child.get());
        } else {
            windows.erase(child.get());
        }
    }
    if (live) {
        windows.insert(dialog);
        g_foreground = dialog;
    } else {
        windows.erase(dialog);
        g_foreground = nullptr;
        g_focus = nullptr;
    }
}

// Clears the full capacity and not just the current length, because characters removed with
// Backspace can remain beyond the end. It has to run before the window is destroyed.
void WipeTexts(HWND dialog) {
    for (auto& child : dialog->children) {
        WString& text = child->text;
        SecureZeroMemory(text.data(), (text.capacity() + 1) * sizeof(WCHAR));
        text.clear();
    }
}

// The dialog as one line: the label, the field and the buttons, a disabled one in
// parentheses. A password field shows nothing, not even one mark per character, which
// would tell its length. The cursor goes to the end of the field.
void Render(DialogTerminal& terminal, HWND dialog) {
    std::string line;
    size_t cursor = std::string::npos;
    for (auto& child : dialog->children) {
        if (!line.empty()) line += ' ';
        switch (child->windowClass) {
            case kEditClass: {
                if ((child->style & ES_PASSWORD) == 0) line += WideToUtf8(child->text);
                // The first field gets the cursor unless a later one has the focus. For a label
                // "Name:" and a field holding "ab", the position is 5 + 1 + 2 = 8.
                if (child.get() == g_focus || cursor == std::string::npos) cursor = line.size();
                break;
            }
            case kButtonClass:
                line += child->enabled ? "[ " : "( ";
                line += WideToUtf8(child->text);
                line += child->enabled ? " ]" : " )";
                break;
            default:
                line += WideToUtf8(child->text);
                break;
        }
    }
    // Returns to column 0 and erases the old line, so each drawing replaces the last one. The
    // cursor is then moved right from column 0; a move of 0 is left out because terminals take it
    // as 1.
    std::string out = "\r\x1b[K" + line + "\r";
    if (cursor != std::string::npos && cursor > 0) out += "\x1b[" + std::to_string(cursor) + "C";
    terminal.Write(out);
}

HWND Focused(HWND dialog, WORD windowClass) {
    for (auto& child : dialog->children) {
        if (child.get() == g_focus && child->windowClass == windowClass && child->enabled)
            return child.get();
    }
    return nullptr;
}

HWND DefaultButton(HWND dialog) {
    for (auto& child : dialog->children) {
        // The low four bits of the style hold the button type, so the mask keeps bits such as
        // WS_TABSTOP from spoiling the comparison.
        if (child->windowClass == kButtonClass && (child->style & 0xF) == BS_DEFPUSHBUTTON)
            return child.get();
    }
    return nullptr;
}

void Type(HWND dialog, const TerminalKey& key) {
    HWND edit = Focused(dialog, kEditClass);
    if (edit == nullptr) return;
    WString& text = edit->text;
    switch (key.kind) {
        case TerminalKey::Kind::Character: {
            const size_t units = key.codePoint >= 0x10000 ? 2 : 1;
            // Checked for the whole character before anything is appended, so a surrogate pair is
            // not cut in half and the text stays within its reserved buffer. A refused key sends
            // no EN_CHANGE.
            if (text.size() + units > kEditLimit) return;
            if (units == 2) {
                // U+1F600 leaves 0xF600 here: the upper ten bits give 0xD83D and the lower ten
                // give 0xDE00.
                const char32_t v = key.codePoint - 0x10000;
                text += static_cast<WCHAR>(0xD800 + (v >> 10));
                text += static_cast<WCHAR>(0xDC00 + (v & 0x3FF));
            } else {
                text += static_cast<WCHAR>(key.codePoint);
            }
            break;
        }
        case TerminalKey::Kind::Backspace:
            if (text.empty()) return;
            // A trailing low surrogate goes first and its partner with the next pop_back, so one
            // key press removes one whole character.
            if (text.size() >= 2 && text.back() >= 0xDC00 && text.back() <= 0xDFFF) text.pop_back();
            text.pop_back();
            break;
        case TerminalKey::Kind::EraseLine:
            if (text.empty()) return;
            SecureZeroMemory(text.data(), text.size() * sizeof(WCHAR));
            text.clear();
            break;
        default:
            return;
    }
    // Sent after the text has changed, so the procedure reads the new text when it handles the
    // message.
    Command(dialog, edit->id, EN_CHANGE, edit);
}

void Dispatch(HWND dialog, const TerminalKey& key) {
    switch (key.kind) {
        case TerminalKey::Kind::Enter: {
            HWND button = DefaultButton(dialog);
            if (button != nullptr && button->enabled)
                Command(dialog, button->id, BN_CLICKED, button);
            break;
        }
        case TerminalKey::Kind::Escape:
        case TerminalKey::Kind::Interrupt:
            // The command goes out even if the dialog has no such button; the control handle is
            // then null. The dialog stays open unless its procedure calls EndDialog.
            Command(dialog, IDCANCEL, BN_CLICKED, GetDlgItem(dialog, IDCANCEL));
            break;
        case TerminalKey::Kind::EndOfInput:
            Close(dialog);
            // Nothing more can arrive: a dialog that stays open now would never end.
            if (!dialog->ended) EndDialog(dialog, IDCANCEL);
            break;
        default:
            Type(dialog, key);
            break;
    }
}

HWND FirstTabStop(HWND dialog) {
    for (auto& child : dialog->children) {
        if ((child->style & WS_TABSTOP) != 0 && child->enabled) return child.get();
    }
    return nullptr;
}

}  // namespace

INT_PTR DialogBoxIndirectParamW(HINSTANCE, LPCDLGTEMPLATEW dialogTemplate, HWND owner,
                                DLGPROC procedure, LPARAM initParam) {
    DialogLayout layout;
    if (dialogTemplate == nullptr || procedure == nullptr ||
        !ReadDialogTemplate(dialogTemplate, &layout)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return -1;
    }
    if (owner != nullptr && !IsLive(owner)) {
        SetLastError(ERROR_INVALID_HANDLE);
        return -1;
    }
    // Opened before any window exists, so a failure here returns without the procedure having
    // received a message.
    DialogTerminal terminal;
    if (!terminal.Open()) {
        SetLastError(ERROR_NOT_SUPPORTED);
        return -1;
    }
    std::unique_ptr<HWND__> window = CreateDialogWindow(layout, owner, procedure);
    HWND dialog = window.get();
    // Must come before WM_INITDIALOG, since the procedure's calls on the dialog and its controls
    // fail for handles that are not registered.
    Register(dialog, true);
    terminal.Write("\r\n" + WideToUtf8(dialog->text) + "\r\n");

    HWND first = FirstTabStop(dialog);
    // A nonzero answer asks for the default focus on the first tab stop; FALSE leaves the focus as
    // the procedure set it.
    if (Send(dialog, WM_INITDIALOG, reinterpret_cast<WPARAM>(first), initParam) != FALSE &&
        first != nullptr) {
        SetFocus(first);
    }
    // The loop body is skipped if the procedure already ended the dialog during WM_INITDIALOG.
    while (!dialog->ended) {
        Render(terminal, dialog);
        Dispatch(dialog, terminal.ReadKey());
    }
    Render(terminal, dialog);
    terminal.Write("\r\n");
    // The order matters: the procedure can still read the controls during WM_DESTROY, then the
    // texts are wiped, then the handles are withdrawn, and the records are freed on return.
    Send(dialog, WM_DESTROY, 0, 0);
    WipeTexts(dialog);
    Register(dialog, false);
    return dialog->result;
}

// Records the result and returns at once; the modal loop stops after the current message. A second
// call before that replaces the result.
BOOL EndDialog(HWND dialog, INT_PTR result) {
    if (!IsLive(dialog) || dialog->windowClass != 0 || dialog == Desktop()) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    dialog->ended = true;
    dialog->result = result;
    return TRUE;
}

HWND GetDlgItem(HWND dialog, int id) {
    if (!IsLive(dialog)) return nullptr;
    for (auto& child : dialog->children) {
        if (child->id == id) return child.get();
    }
    return nullptr;
}

// FALSE means either that the window was enabled before or that the handle is not live.
BOOL EnableWindow(HWND window, BOOL enable) {
    if (!IsLive(window)) return FALSE;
    const bool wasDisabled = !window->enabled;
    window->enabled = enable != FALSE;
    return wasDisabled ? TRUE : FALSE;
}

BOOL IsWindowEnabled(HWND window) {
    return IsLive(window) && window->enabled ? TRUE : FALSE;
}

HWND SetFocus(HWND window) {
    // This check comes before the lock is taken because IsLive locks the same mutex. A null window
    // is accepted and clears the focus.
    if (window != nullptr && !IsLive(window)) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    std::lock_guard<std::mutex> hold(WindowLock());
    HWND previous = g_focus;
    g_focus = window;
    return previous;
}

HWND GetFocus() {
    std::lock_guard<std::mutex> hold(WindowLock());
    return g_focus;
}

int GetWindowTextW(HWND window, LPWSTR text, int maxCount) {
    if (text == nullptr || maxCount <= 0) return 0;
    text[0] = 0;
    if (!IsLive(window)) return 0;
    // maxCount includes the terminating zero: for a 5-character text and maxCount 4, three
    // characters are copied and 3 is returned.
    const size_t n = window->text.size() < static_cast<size_t>(maxCount - 1)
                         ? window->text.size()
                         : static_cast<size_t>(maxCount - 1);
    window->text.copy(text, n);
    text[n] = 0;
    return static_cast<int>(n);
}

int GetWindowTextLengthW(HWND window) {
    return IsLive(window) ? static_cast<int>(window->text.size()) : 0;
}

HWND GetParent(HWND window) {
    return IsLive(window) && window != Desktop() ? window->parent : nullptr;
}

HWND GetDesktopWindow() {
    return Desktop();
}

HWND GetForegroundWindow() {
    std::lock_guard<std::mutex> hold(WindowLock());
    return g_foreground;
}

BOOL GetWindowRect(HWND window, RECT* rect) {
    if (rect == nullptr || !IsLive(window)) return FALSE;
    *rect = window->rect;
    return TRUE;
}

BOOL SetWindowPos(HWND window, HWND insertAfter, int x, int y, int cx, int cy, UINT flags) {
    if (!IsLive(window) || window == Desktop()) return FALSE;
    RECT& r = window->rect;
    // The size is set first and the move then carries the current width and height along, so
    // either flag works alone. Moving {10, 20, 110, 70} to 0, 0 with SWP_NOSIZE gives {0, 0, 100,
    // 50}.
    if ((flags & SWP_NOSIZE) == 0) {
        r.right = r.left + cx;
        r.bottom = r.top + cy;
    }
    if ((flags & SWP_NOMOVE) == 0) {
        const LONG width = r.right - r.left;
        const LONG height = r.bottom - r.top;
        r = {x, y, x + width, y + height};
    }
    if ((flags & SWP_NOZORDER) == 0 && insertAfter == HWND_TOPMOST)
        window->exStyle |= WS_EX_TOPMOST;
    return TRUE;
}

// Returns the slot's old value. Since 0 can be an old value as well as the sign of failure, the
// return value alone does not tell them apart.
LONG_PTR SetWindowLongPtrW(HWND window, int index, LONG_PTR value) {
    const int slot = WindowMemoryIndex(index);
    if (!IsLive(window) || window->windowClass != 0 || slot < 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    const LONG_PTR previous = window->windowMemory[slot];
    window->windowMemory[slot] = value;
    return previous;
}

LONG_PTR GetWindowLongPtrW(HWND window, int index) {
    const int slot = WindowMemoryIndex(index);
    if (!IsLive(window) || window->windowClass != 0 || slot < 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    return window->windowMemory[slot];
}
