// The image bytes a delivery thread is about to read, fetched and decrypted ahead by the
// read workers while the thread delivers what came before. One read and decryption per
// large sample, or per span of small samples that lie back to back, in series with
// delivery left the other processors idle; here a few of them run beside it, into buffers
// reused for the run and cleared before they are freed. What the plan did not foresee,
// and every range whose read ahead failed or came up short, is read from the image when
// asked, so that the delivery thread meets each read's outcome as it would without the
// look-ahead.
#pragma once

#include <deque>
#include <functional>
#include <memory>
#include <vector>

#include "crypto/span_workers.h"
#include "demux/atom_reader.h"

namespace Demux {

struct ImageRange {
    LONGLONG offset;
    LONG length;
};

class SampleLookAhead final : public AtomReader {
  public:
    // The ranges delivery will read, in order: false once none is left.
    using Plan = std::function<bool(ImageRange* next)>;

    // Bytes read ahead at most (besides one range larger than this), and ranges at most.
    static constexpr LONGLONG kBudget = 4 * 1024 * 1024;
    static constexpr size_t kMostRanges = 32;
    // Smaller ranges are read on the delivery thread when it gets to them: waking a worker
    // and waiting for it costs more than reading them (320x240 video in chunks of 30 KB
    // between its sound's made 10,000 context switches where there had been 50).
    static constexpr LONG kWorkerMinimum = 64 * 1024;

    // Without workers every range is read when first asked for, on the calling thread.
    SampleLookAhead(AtomReader& image, SpanWorkers* workers, Plan plan, LONGLONG budget = kBudget,
                    LONG workerMinimum = kWorkerMinimum);
    // Waits for the reads that workers are on and drops the others.
    ~SampleLookAhead() override;
    SampleLookAhead(const SampleLookAhead&) = delete;
    SampleLookAhead& operator=(const SampleLookAhead&) = delete;

    // Ranges before `position` are done with: reading ahead goes on past them. Served from
    // what was read ahead when it holds the whole range, from the image otherwise.
    [[nodiscard]] HRESULT ReadAt(LONGLONG position, LONG count, BYTE* destination) override;
    LONGLONG Length() override { return image_.Length(); }
    bool IsBuffered() override { return false; }
    [[nodiscard]] const BYTE* Buffer() override { return nullptr; }
    void ReleaseBuffer() override {}

  private:
    struct Block {
        ImageRange range{};
        std::unique_ptr<BYTE[]> bytes;
        LONG capacity = 0;
        LONG used = 0;        // bytes that ever held plaintext, cleared before the buffer goes
        bool posted = false;  // to the workers; else read when first asked for
        bool finished = false;
        HRESULT result = S_OK;
        SpanWorkers::Job job;
    };

    // Posts the planned ranges that fit the budget.
    void TopUp();
    bool Post(const ImageRange& range);
    // The outcome of ahead_[index], waiting for or doing its read.
    HRESULT Complete(size_t index);
    // Ends the front block: its buffer is kept for another range, or cleared and freed.
    void Retire();
    void Free(Block& block);
    // The index in ahead_ of the range that holds `position`; ahead_.size() when none does.
    size_t Holder(LONGLONG position) const;
    // Copies from the ranges from ahead_[first] on, which must adjoin; false when they do
    // not hold it all or one failed.
    bool Copy(size_t first, LONGLONG position, LONG count, BYTE* destination);

    AtomReader& image_;
    SpanWorkers* workers_;
    Plan plan_;
    const LONGLONG budget_;
    const LONG workerMinimum_;
    ImageRange next_{};
    bool planned_ = false;                      // next_ holds the plan's next range
    LONGLONG position_ = 0;                     // the furthest read so far
    bool ended_ = false;                        // the plan has no more
    std::deque<std::unique_ptr<Block>> ahead_;  // in the plan's order
    std::vector<std::unique_ptr<Block>> spare_;
    LONGLONG held_ = 0;      // bytes of the ranges in ahead_
    LONGLONG capacity_ = 0;  // bytes of every buffer, ahead_ and spare_
};

}  // namespace Demux
