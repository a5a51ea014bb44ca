/*
 * Asks the user for a password in a modal dialog, at most once per provider, and hands out its
 * UTF-16 bytes. GetPassword shows the dialog when nothing is stored yet. Windows passes the
 * dialog's messages to DialogProcedure, which finds the provider through the window's DWLP_USER
 * slot and forwards them to HandleMessage. OK stores the field's text in password_, Cancel empties
 * it, and GetPassword then copies out whatever is there.
 */
#include "crypto/password_prompt.h"

#include <cstring>

#include "crypto/dialog_resource.h"
#include "platform/secure_zero.h"

CPasswordProvider::CPasswordProvider(LPUNKNOWN outer) : CUnknown("CPasswordProvider", outer) {}

CPasswordProvider::~CPasswordProvider() = default;

STDMETHODIMP CPasswordProvider::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
    if (ppv == nullptr) return E_POINTER;
    if (riid == IID_IPasswordProvider)
        return GetInterface(static_cast<IPasswordProvider*>(this), ppv);
    return CUnknown::NonDelegatingQueryInterface(riid, ppv);
}

// The file name is ignored. *size is the buffer's capacity on entry and the password's byte count
// on return, so a null buffer queries the size. With "abc" stored and a capacity of 4, *size
// becomes 6, nothing is copied and the result is S_FALSE.
STDMETHODIMP CPasswordProvider::GetPassword(LPCWSTR, BYTE* buffer, LONG* size) {
    if (size == nullptr) return E_INVALIDARG;
    if (!asked_ && password_.Length() == 0) {
        // A dialog that cannot be shown leaves the password empty, which the caller
        // reports as no key; the user is not asked again by this provider either way.
        DialogBoxIndirectParamW(nullptr, AuthorizationDialogTemplate(), GetForegroundWindow(),
                                DialogProcedure, reinterpret_cast<LPARAM>(this));
        asked_ = TRUE;
    }
    const LONG capacity = *size;
    const LONG length = password_.Length();
    *size = length;
    if (buffer == nullptr || capacity < length) return S_FALSE;
    if (length > 0) std::memcpy(buffer, password_.Data(), static_cast<size_t>(length));
    return S_OK;
}

INT_PTR CPasswordProvider::DialogProcedure(HWND window, UINT message, WPARAM wParam,
                                           LPARAM lParam) {
    CPasswordProvider* self = nullptr;
    if (message == WM_INITDIALOG) {
        self = reinterpret_cast<CPasswordProvider*>(lParam);
        SetWindowLongPtrW(window, DWLP_USER, lParam);
        self->dialog_ = window;
    } else {
        self = reinterpret_cast<CPasswordProvider*>(GetWindowLongPtrW(window, DWLP_USER));
    }
    if (self == nullptr) return FALSE;  // before the binding: default handling
    const INT_PTR result = self->HandleMessage(message, wParam, lParam);
    // Unbinds only after HandleMessage has seen WM_DESTROY, so messages that still follow get
    // default handling.
    if (message == WM_DESTROY) SetWindowLongPtrW(window, DWLP_USER, 0);
    return result;
}

INT_PTR CPasswordProvider::HandleMessage(UINT message, WPARAM wParam, LPARAM) {
    switch (message) {
        case WM_INITDIALOG:
            CentreAndFocus();
            // The field has sent no EN_CHANGE yet, so the button's first state is set here.
            UpdateOkButton();
            break;
        case WM_COMMAND:
            switch (LOWORD(wParam)) {
                case IDC_PASSWORD:
                    if (HIWORD(wParam) == EN_CHANGE) UpdateOkButton();
                    break;
                case IDOK:
                    TakePassword();
                    EndDialog(dialog_, IDOK);
                    break;
                case IDCANCEL:
                    password_.Clear();
                    EndDialog(dialog_, IDCANCEL);
                    break;
                default:
                    break;
            }
            break;
        case WM_DESTROY:
            dialog_ = nullptr;
            break;
        default:
            break;
    }
    // For WM_INITDIALOG, 0 keeps the focus CentreAndFocus set; for other messages it asks for
    // default handling.
    return 0;
}

void CPasswordProvider::CentreAndFocus() {
    HWND parent = GetParent(dialog_);
    if (parent == nullptr) parent = GetDesktopWindow();
    RECT outer = {};
    RECT own = {};
    GetWindowRect(parent, &outer);
    GetWindowRect(dialog_, &own);
    // A parent spanning 0 to 1920 and a dialog 300 wide give x = 0 + 960 - 150 = 810.
    const LONG x = outer.left + (outer.right - outer.left) / 2 - (own.right - own.left) / 2;
    const LONG y = outer.top + (outer.bottom - outer.top) / 2 - (own.bottom - own.top) / 2;
    SetWindowPos(dialog_, HWND_TOPMOST, x, y, 0, 0, SWP_NOSIZE);
    SetFocus(GetDlgItem(dialog_, IDC_PASSWORD));
}

void CPasswordProvider::UpdateOkButton() {
    EnableWindow(GetDlgItem(dialog_, IDOK),
                 GetWindowTextLengthW(GetDlgItem(dialog_, IDC_PASSWORD)) > 0);
}

void CPasswordProvider::TakePassword() {
    // Cleared first, so an empty field or a failed allocation leaves no earlier password.
    password_.Clear();
    HWND field = GetDlgItem(dialog_, IDC_PASSWORD);
    const int length = GetWindowTextLengthW(field);
    if (length <= 0) return;
    // One unit more for the terminator: 3 characters take 8 bytes, of which Set stores 6.
    const SIZE_T bytes = (static_cast<SIZE_T>(length) + 1) * sizeof(WCHAR);
    auto* text = static_cast<WCHAR*>(CoTaskMemAlloc(bytes));
    if (text == nullptr) return;
    GetWindowTextW(field, text, length + 1);
    password_.Set(text);
    // Set made its own copy, so this plaintext is wiped before it is freed.
    SecureZeroMemory(text, bytes);
    CoTaskMemFree(text);
}
