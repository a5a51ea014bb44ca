// The writing filter's IMuxerCheckpoints: the policy the next recording's movie writer gets.
#include "mux/encrypt_muxer.h"

STDMETHODIMP CEncryptMuxer::GetCheckpointInterval(REFERENCE_TIME* interval) {
    if (interval == nullptr) return E_POINTER;
    *interval = checkpointInterval_;
    return S_OK;
}

STDMETHODIMP CEncryptMuxer::SetCheckpointInterval(REFERENCE_TIME interval) {
    // Zero passes: StartRecording then leaves the queue span at 0.
    if (interval < 0) return E_INVALIDARG;
    // Compared before the state, so repeating the current value succeeds even during a recording.
    if (interval == checkpointInterval_) return S_OK;
    if (m_State != State_Stopped) return VFW_E_NOT_STOPPED;
    // StartRecording reads this once: 2000000 (0.2 s) gives a slack of 500000 and, without a
    // replayable source, a queue span of 1500000.
    checkpointInterval_ = interval;
    return S_OK;
}

STDMETHODIMP CEncryptMuxer::GetSyncCheckpoints(BOOL* value) {
    if (value == nullptr) return E_POINTER;
    *value = syncCheckpoints_ ? TRUE : FALSE;
    return S_OK;
}

STDMETHODIMP CEncryptMuxer::SetSyncCheckpoints(BOOL value) {
    // Normalised first, so any nonzero BOOL matches a stored true.
    if ((value != FALSE) == syncCheckpoints_) return S_OK;
    if (m_State != State_Stopped) return VFW_E_NOT_STOPPED;
    syncCheckpoints_ = value != FALSE;
    return S_OK;
}

STDMETHODIMP CEncryptMuxer::GetReplayableSource(BOOL* value) {
    if (value == nullptr) return E_POINTER;
    *value = replayableSource_ ? TRUE : FALSE;
    return S_OK;
}

STDMETHODIMP CEncryptMuxer::SetReplayableSource(BOOL value) {
    if ((value != FALSE) == replayableSource_) return S_OK;
    if (m_State != State_Stopped) return VFW_E_NOT_STOPPED;
    // Lengthens the loss bound and thus the queue span, while the checkpoint interval stays the
    // same.
    replayableSource_ = value != FALSE;
    return S_OK;
}
