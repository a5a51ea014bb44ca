// The module's class factory table: the two filters with their names, class
// identifiers, create functions and registration data.
#pragma once

#include "baseclasses/classfactory.h"

extern const CFactoryTemplate g_Templates[];
extern const int g_cTemplates;
