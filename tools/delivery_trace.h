// A test hook for recordings that are killed: when TALVERN_DELIVERY_TRACE names a file,
// every sample that the muxer accepted is appended to it as one line
// "video|audio|other START STOP" (100 ns), each line one write, so that a killed recorder
// leaves exactly what the writing filter had received, to set against what repair recovers.
#pragma once

#include "platform/mediatypes.h"

void TraceDelivery(const GUID& majorType, REFERENCE_TIME start, REFERENCE_TIME stop);
