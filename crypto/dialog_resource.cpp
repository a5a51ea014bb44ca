/*
 * Lays out a modal password prompt (a label, a masked edit field, OK and Cancel) as an in-memory
 * dialog template and returns the same pointer on each call.
 */
#include "crypto/dialog_resource.h"

#include "crypto/dialog_template_builder.h"

namespace {

constexpr DWORD kControl = WS_CHILD | WS_VISIBLE;

// Positions and sizes in dialog units of an 8-point "MS Shell Dlg".
DialogTemplateBuilder BuildAuthorizationDialog() {
    DialogTemplateBuilder dialog(DS_SETFONT | DS_MODALFRAME | DS_SYSMODAL | DS_SETFOREGROUND |
                                     WS_POPUP | WS_CAPTION | WS_SYSMENU,
                                 WS_EX_TOPMOST, 0, 0, 166, 51, WSTR("Authorization"), 8,
                                 WSTR("MS Shell Dlg"));
    dialog.AddItem(kControl | SS_LEFT | WS_GROUP, 5, 2, 34, 8, -1, kStaticClass, WSTR("Password:"));
    // The tab order follows the order of the AddItem calls, so this field comes before the
    // buttons.
    dialog.AddItem(kControl | WS_BORDER | WS_TABSTOP | ES_AUTOHSCROLL | ES_PASSWORD, 4, 13, 160, 14,
                   IDC_PASSWORD, kEditClass, nullptr);
    dialog.AddItem(kControl | WS_TABSTOP | BS_DEFPUSHBUTTON, 60, 31, 50, 14, IDOK, kButtonClass,
                   WSTR("OK"));
    dialog.AddItem(kControl | WS_TABSTOP | BS_PUSHBUTTON, 113, 31, 50, 14, IDCANCEL, kButtonClass,
                   WSTR("Cancel"));
    return dialog;
}

}  // namespace

LPCDLGTEMPLATEW AuthorizationDialogTemplate() {
    // Being static, the builder outlives the call that returns its pointer, and concurrent first
    // calls still build it once.
    static const DialogTemplateBuilder dialog = BuildAuthorizationDialog();
    return dialog.Template();
}
