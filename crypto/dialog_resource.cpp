#include "crypto/dialog_resource.h"

#include <iterator>

namespace {

constexpr DWORD kControl = WS_CHILD | WS_VISIBLE;

// Positions and sizes in dialog units of an 8-point "MS Shell Dlg".
constexpr DialogItemTemplate kItems[] = {
    {kControl | SS_LEFT | WS_GROUP, 5, 2, 34, 8, -1, kStaticClass, u"Password:"},
    {kControl | WS_BORDER | WS_TABSTOP | ES_AUTOHSCROLL | ES_PASSWORD, 4, 13, 160, 14, IDC_PASSWORD,
     kEditClass, nullptr},
    {kControl | WS_TABSTOP | BS_DEFPUSHBUTTON, 60, 31, 50, 14, IDOK, kButtonClass, u"OK"},
    {kControl | WS_TABSTOP | BS_PUSHBUTTON, 113, 31, 50, 14, IDCANCEL, kButtonClass, u"Cancel"},
};

}  // namespace

const DialogTemplate kAuthorizationDialog = {
    IDD_AUTHORIZATION,
    DS_SETFONT | DS_MODALFRAME | DS_SYSMODAL | DS_SETFOREGROUND | WS_POPUP | WS_CAPTION |
        WS_SYSMENU,
    WS_EX_TOPMOST,
    0,
    0,
    166,
    51,
    u"Authorization",
    8,
    u"MS Shell Dlg",
    kItems,
    static_cast<int>(std::size(kItems)),
};
