// Media types the type handlers record, for test sources.
#pragma once

#include "baseclasses/mtype.h"

CMediaType PcmAudioType(WORD channels = 2, DWORD rate = 48000, WORD bits = 16);
CMediaType Yuy2VideoType(LONG width = 32, LONG height = 16, REFERENCE_TIME frame = 400000);
