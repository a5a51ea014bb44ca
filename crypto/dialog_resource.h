// The "Authorization" dialog that asks the user for a password: resource 101.
#pragma once

#include "platform/dialog.h"

constexpr int IDD_AUTHORIZATION = 101;
constexpr int IDC_PASSWORD = 1001;

// Its template in the standard extended form, built on first use and kept.
LPCDLGTEMPLATEW AuthorizationDialogTemplate();
