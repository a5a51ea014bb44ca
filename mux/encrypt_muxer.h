// "Talvern Muxer Filter": records the streams of its input pins into one MP4 image that its
// output pin encrypts into the downstream file writer's stream.
#pragma once

#include <atomic>
#include <vector>

#include "baseclasses/amthread.h"
#include "baseclasses/basefilter.h"
#include "crypto/crypto_config.h"
#include "mp4writer/movie_writer.h"
#include "mux/mux_input_pin.h"
#include "mux/mux_output_pin.h"
#include "mux/muxer_checkpoints.h"
#include "mux/muxer_config.h"

class CEncryptMuxer : public CBaseFilter,
                      public CAMThread,
                      public IMuxerConfig,
                      public IMuxerCheckpoints,
                      public ICryptoConfig {
  public:
    CEncryptMuxer(const char* name, LPUNKNOWN outer, HRESULT* phr);
    ~CEncryptMuxer() override;

    DECLARE_IUNKNOWN
    STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** ppv) override;

    int GetPinCount() override;
    CBasePin* GetPin(int n) override;
    STDMETHODIMP Pause() override;
    STDMETHODIMP Stop() override;

    STDMETHODIMP GetUseWorkerThread(BOOL* value) override;
    STDMETHODIMP SetUseWorkerThread(BOOL value) override;
    STDMETHODIMP GetFixTimestamps(BOOL* value) override;
    STDMETHODIMP SetFixTimestamps(BOOL value) override;

    STDMETHODIMP GetCheckpointInterval(REFERENCE_TIME* interval) override;
    STDMETHODIMP SetCheckpointInterval(REFERENCE_TIME interval) override;
    STDMETHODIMP GetSyncCheckpoints(BOOL* value) override;
    STDMETHODIMP SetSyncCheckpoints(BOOL value) override;
    STDMETHODIMP GetReplayableSource(BOOL* value) override;
    STDMETHODIMP SetReplayableSource(BOOL value) override;

    STDMETHODIMP SetPasswordProvider(IPasswordProvider* provider) override;
    STDMETHODIMP GetPasswordProvider(IPasswordProvider** provider) override;
    STDMETHODIMP SetPassword(const BYTE* password, LONG length) override;
    STDMETHODIMP IsKeySet() override;

    // What the input pins use.
    HRESULT CreateInputPin();
    HRESULT CheckAllEnded();
    // Adds a free input pin when `pin` was the last one without a connection.
    void InputConnected(CMuxInputPin* pin);
    void ForgetPositionPin(CMuxInputPin* pin);
    HANDLE StopEvent() const { return stopEvent_; }
    bool Stopping() const { return WaitForSingleObject(stopEvent_, 0) == WAIT_OBJECT_0; }
    bool UsesWorkerThread() const { return useWorkerThread_.load(); }
    bool FixesTimestamps() const { return fixTimestamps_.load(); }
    Muxer::MovieWriter* Movie() const { return movie_; }
    // The media time that an input's queue may reach past where its track's media not yet
    // covered by a checkpoint begins: what a kill may lose (the checkpoint interval, or
    // several of a replayable source) less the slack; 0 (without checkpoints or the worker):
    // bounded by count alone.
    REFERENCE_TIME QueueSpan() const { return queueSpan_.load(); }
    // Tells the graph, once per recording, that writing the file failed.
    void ReportWriteFailure();
    // Signalled when an input's queue is given what the worker waits for, or an input
    // ends or flushes: the worker thread sleeps on it and the stop event.
    HANDLE WorkEvent() const { return workEvent_; }
    // The producers of the input queues that wait for the worker (CQueueBase::SetReadyEvent).
    std::atomic<LONG>* WaitingProducers() { return &waitingProducers_; }
    void WakeWorker() { workEvent_.Set(); }

  protected:
    DWORD ThreadProc() override;

  private:
    HRESULT StartRecording();
    HRESULT PauseWhileActive();
    // Undoes a recording that could not start.
    HRESULT AbandonRecording(HRESULT error);
    void FinishMovie(HRESULT* result);
    // One step of the worker: false when it must wait for the input it serves.
    bool ServeInputs();
    // Begins a round from the inputs' last times; false when every input has ended.
    bool StartRound();
    // Writes everything queued, at stop.
    void DrainInputs();
    // Keeps the checkpoints written behind as far as their writes are done (after waiting
    // for the oldest with `wait`) and moves the queues' floors past them; whether any was.
    bool KeepCheckpoints(bool wait);

    // The worker's round, touched by the worker thread only.
    struct Round {
        REFERENCE_TIME least = 0;
        REFERENCE_TIME most = 0;
        size_t next = 0;  // the input served now, in list order
        bool active = false;
    };
    Round round_;
    // The queues hold their spans strictly while a checkpoint is not kept (worker only).
    bool strictSpans_ = false;

    // 0.1 s: how much media an input queue still holds when its checkpoint is written, so
    // that the worker has samples while the producer held back by the queue's span wakes.
    static constexpr REFERENCE_TIME kCheckpointSlack = 1000000;
    // 0.2 s: how far the lagging input may run past the most advanced one.
    static constexpr REFERENCE_TIME kInterleaveWindow = 2000000;

    CCritSec interfaceLock_;  // the position pin
    std::vector<CMuxInputPin*> inputs_;
    CCritSec filterLock_;
    CMuxOutputPin* output_ = nullptr;
    CMuxInputPin* positionPin_ = nullptr;
    Muxer::MovieWriter* movie_ = nullptr;
    std::atomic<bool> useWorkerThread_{true};
    std::atomic<bool> fixTimestamps_{false};
    std::atomic<REFERENCE_TIME> checkpointInterval_{Muxer::CheckpointPolicy::kDefaultInterval};
    std::atomic<bool> syncCheckpoints_{false};
    std::atomic<bool> replayableSource_{false};
    std::atomic<REFERENCE_TIME> queueSpan_{0};
    CAMEvent stopEvent_{TRUE};
    CAMEvent startedEvent_{TRUE};
    CAMEvent workEvent_;  // auto reset
    std::atomic<LONG> waitingProducers_{0};
    ComHolder<IPasswordProvider> provider_;
    std::atomic<bool> failureReported_{false};
    std::atomic<bool> endDelivered_{false};
};
