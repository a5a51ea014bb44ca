// The filter and pin base classes and the platform interfaces they implement.
#pragma once

#include "baseclasses/baseallocator.h"
#include "baseclasses/basefilter.h"
#include "baseclasses/baseinputpin.h"
#include "baseclasses/baseoutputpin.h"
#include "baseclasses/basepin.h"
#include "baseclasses/combase.h"
#include "baseclasses/enummediatypes.h"
#include "baseclasses/enumpins.h"
#include "baseclasses/mediasample.h"
#include "baseclasses/memallocator.h"
#include "baseclasses/mtype.h"
#include "baseclasses/reftime.h"
#include "baseclasses/wxutil.h"
#include "platform/strmif.h"
