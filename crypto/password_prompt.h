// CPasswordProvider: the built-in password provider, which asks the user once with the
// "Authorization" dialog and answers from what was typed.
#pragma once

#include "baseclasses/combase.h"
#include "crypto/password_buffer.h"
#include "crypto/password_provider.h"
#include "platform/dialog.h"

class CPasswordProvider : public CUnknown, public IPasswordProvider {
  public:
    explicit CPasswordProvider(LPUNKNOWN outer);
    ~CPasswordProvider() override;

    DECLARE_IUNKNOWN
    STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** ppv) override;

    // The file name is not used: the prompt names no file.
    STDMETHODIMP GetPassword(LPCWSTR fileName, BYTE* buffer, LONG* size) override;

    // Messages of the dialog once it is bound to this provider; returns 0 for all of them.
    virtual INT_PTR HandleMessage(UINT message, WPARAM wParam, LPARAM lParam);

  private:
    static INT_PTR DialogProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    void CentreAndFocus();
    void UpdateOkButton();
    void TakePassword();

    BOOL asked_ = FALSE;
    PasswordBuffer password_;
    HWND dialog_ = nullptr;
};
