// IMuxerCheckpoints: how the host tunes the writing filter's checkpoints, which make a
// recording recoverable by `talvern repair` when it is never stopped (a crash, a kill, a
// power loss). An interface of its own beside IMuxerConfig, whose slots stay as they are.
#pragma once

#include "platform/unknown.h"
#include "platform/wintypes.h"

// {2074B507-B0ED-45AA-AED3-94F40ACF953F}
inline constexpr IID IID_IMuxerCheckpoints = {
    0x2074B507, 0xB0ED, 0x45AA, {0xAE, 0xD3, 0x94, 0xF4, 0x0A, 0xCF, 0x95, 0x3F}};

// The setters succeed with the current value in any state; a new value only while stopped
// (VFW_E_NOT_STOPPED otherwise).
struct IMuxerCheckpoints : IUnknown {
    // The most media a kill of the process may lose, in 100-ns units; 1 s unless set, 0 for
    // no checkpoints. Checkpoints come at about half of it, each written while the next half
    // is recorded (with sync, each is written at once and they come at the interval).
    STDMETHOD(GetCheckpointInterval)(REFERENCE_TIME* interval) PURE;
    // E_INVALIDARG for a negative interval.
    STDMETHOD(SetCheckpointInterval)(REFERENCE_TIME interval) PURE;
    // Whether every checkpoint is committed to the disk (the stream's Commit) before and
    // after it is written: a power loss then costs at most the last interval. Off unless set.
    STDMETHOD(GetSyncCheckpoints)(BOOL* value) PURE;
    STDMETHOD(SetSyncCheckpoints)(BOOL value) PURE;
    // Whether the host can deliver its whole input again, as when it reads files: a kill then
    // loses nothing that exists nowhere else, so the filter holds the input back only at
    // kReplayableLossIntervals intervals of the media it received, and checkpoints come at
    // the interval. Read faster than real time, that costs a fraction of holding it back at
    // every interval. Off unless set: the bound of one interval, for live sources.
    STDMETHOD(GetReplayableSource)(BOOL* value) PURE;
    STDMETHOD(SetReplayableSource)(BOOL value) PURE;

    // The most a kill may lose of a replayable source, in checkpoint intervals.
    static constexpr int kReplayableLossIntervals = 4;
};
