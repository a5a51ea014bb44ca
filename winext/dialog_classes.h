// The predefined window classes of dialog controls, by the class atoms a dialog template
// names them with.
#pragma once

#include "platform/wintypes.h"

constexpr WORD kButtonClass = 0x0080;
constexpr WORD kEditClass = 0x0081;
constexpr WORD kStaticClass = 0x0082;
