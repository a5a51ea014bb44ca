#include "demux/sample_look_ahead.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <new>

#include "platform/secure_zero.h"

namespace Demux {

namespace {

// Far beyond any stored file, and small enough that no range's end overflows: hostile
// tables may place samples anywhere.
constexpr LONGLONG kMostOffset = INT64_MAX / 4;
constexpr LONG kMostPiece = 512 * 1024;

LONGLONG End(const ImageRange& range) {
    return range.offset + range.length;
}

// A buffer for `length` bytes, with room for a somewhat larger range later: frames vary in
// size, and a buffer regrown for each larger one would be cleared and allocated anew.
LONG CapacityFor(LONG length) {
    constexpr LONGLONG kPage = 4096;
    const LONGLONG wanted = (LONGLONG{length} + length / 4 + kPage - 1) / kPage * kPage;
    return static_cast<LONG>(std::min<LONGLONG>(wanted, INT32_MAX));
}

}  // namespace

SampleLookAhead::SampleLookAhead(AtomReader& image, SpanWorkers* workers, Plan plan,
                                 LONGLONG budget, LONG workerMinimum)
    : image_(image),
      workers_(workers),
      plan_(std::move(plan)),
      budget_(budget),
      workerMinimum_(workerMinimum) {
    TopUp();
}

// The latest ranges first: those are the ones still queued, which go at once, rather than
// being taken by workers while the first ones are awaited.
SampleLookAhead::~SampleLookAhead() {
    for (auto block = ahead_.rbegin(); block != ahead_.rend(); ++block) {
        if (!(*block)->finished && (*block)->posted) workers_->Withdraw((*block)->job);
        Free(**block);
    }
    for (const std::unique_ptr<Block>& block : spare_) Free(*block);
}

HRESULT SampleLookAhead::ReadAt(LONGLONG position, LONG count, BYTE* destination) {
    if (count <= 0 || position < 0 || position > kMostOffset) {
        return image_.ReadAt(position, count, destination);
    }
    if (position > position_) position_ = position;
    // Reads follow the plan: the ranges in front of the one that holds this read are over.
    // A read that none holds ends those that lie wholly before it, which may make room
    // for the range that holds it.
    size_t holder = Holder(position);
    if (holder < ahead_.size()) {
        for (; holder > 0; --holder) Retire();
        TopUp();
    } else {
        while (!ahead_.empty() && End(ahead_.front()->range) <= position) Retire();
        TopUp();
        holder = Holder(position);
    }
    if (holder < ahead_.size()) {
        Block& block = *ahead_[holder];
        if (!block.posted && !block.finished && position == block.range.offset &&
            count == block.range.length) {
            // A range that nobody read ahead and that this read takes whole (a large sample
            // without workers) goes straight into the caller's buffer, without a copy.
            block.finished = true;
            block.result = S_FALSE;  // holds nothing: any further read goes to the image
            return image_.ReadAt(position, count, destination);
        }
        if (Copy(holder, position, count, destination)) return S_OK;
    }
    return image_.ReadAt(position, count, destination);
}

size_t SampleLookAhead::Holder(LONGLONG position) const {
    size_t i = 0;
    while (i < ahead_.size() &&
           (position < ahead_[i]->range.offset || position >= End(ahead_[i]->range))) {
        ++i;
    }
    return i;
}

void SampleLookAhead::TopUp() {
    while (!ended_ && ahead_.size() < kMostRanges) {
        if (!planned_) {
            if (!plan_(&next_)) {
                ended_ = true;
                return;
            }
            planned_ = true;
        }
        // Ranges that reading has already passed (run-length video skipping to a key
        // frame) are not fetched.
        if (next_.length <= 0 || next_.offset < 0 || next_.offset > kMostOffset ||
            End(next_) <= position_) {
            planned_ = false;
            continue;
        }
        // A large range goes out in pieces, which adjoin, so that several workers share
        // one large sample (lossless 720p has 1.7 MB frames).
        const ImageRange piece{next_.offset, std::min(next_.length, kMostPiece)};
        if (!ahead_.empty() && held_ + piece.length > budget_) return;
        if (!Post(piece)) return;
        next_.offset += piece.length;
        next_.length -= piece.length;
        planned_ = next_.length > 0;
    }
}

bool SampleLookAhead::Post(const ImageRange& range) {
    std::unique_ptr<Block> block;
    auto fits = std::find_if(spare_.begin(), spare_.end(),
                             [&](const auto& spare) { return spare->capacity >= range.length; });
    if (fits == spare_.end() && !spare_.empty()) fits = spare_.end() - 1;
    if (fits != spare_.end()) {
        block = std::move(*fits);
        spare_.erase(fits);
    } else {
        block = std::make_unique<Block>();
    }
    if (block->capacity < range.length) {
        Free(*block);
        const LONG capacity = CapacityFor(range.length);
        block->bytes.reset(new (std::nothrow) BYTE[static_cast<size_t>(capacity)]);
        if (block->bytes == nullptr) return false;  // read when asked instead
        block->capacity = capacity;
        capacity_ += capacity;
    }
    block->range = range;
    block->used = std::max(block->used, range.length);
    block->finished = false;
    block->result = S_OK;
    Block* posted = block.get();
    posted->posted = workers_ != nullptr && range.length >= workerMinimum_;
    if (posted->posted) {
        workers_->Post(posted->job, [this, posted](LONG) {
            return image_.ReadAt(posted->range.offset, posted->range.length, posted->bytes.get());
        });
    }
    ahead_.push_back(std::move(block));
    held_ += range.length;
    return true;
}

HRESULT SampleLookAhead::Complete(size_t index) {
    Block& block = *ahead_[index];
    if (!block.finished && block.posted) {
        // Its own range first when no worker has begun it; while a worker is still on it,
        // the next ranges that no worker has begun are read here rather than waited
        // beside: the workers set the pace.
        block.finished = workers_->RunIfQueued(block.job, &block.result);
        for (size_t i = index + 1; !block.finished && i < ahead_.size(); ++i) {
            if (workers_->Ran(block.job)) break;
            Block& later = *ahead_[i];
            if (!later.finished) later.finished = workers_->RunIfQueued(later.job, &later.result);
        }
    }
    if (!block.finished) {
        block.result =
            block.posted ? workers_->Finish(block.job)
                         : image_.ReadAt(block.range.offset, block.range.length, block.bytes.get());
        block.finished = true;
    }
    return block.result;
}

bool SampleLookAhead::Copy(size_t first, LONGLONG position, LONG count, BYTE* destination) {
    LONGLONG at = position;
    LONG left = count;
    for (size_t i = first; i < ahead_.size(); ++i) {
        Block* block = ahead_[i].get();
        const ImageRange& range = block->range;
        if (at < range.offset || at >= End(range)) return false;
        if (Complete(i) != S_OK) return false;
        const LONG take = static_cast<LONG>(std::min<LONGLONG>(left, End(range) - at));
        std::memcpy(destination + (count - left), block->bytes.get() + (at - range.offset),
                    static_cast<size_t>(take));
        at += take;
        left -= take;
        if (left == 0) return true;
    }
    return false;
}

void SampleLookAhead::Retire() {
    std::unique_ptr<Block> block = std::move(ahead_.front());
    ahead_.pop_front();
    if (!block->finished && block->posted) workers_->Withdraw(block->job);
    held_ -= block->range.length;
    if (capacity_ > 2 * budget_) {
        Free(*block);
        return;
    }
    spare_.push_back(std::move(block));
}

void SampleLookAhead::Free(Block& block) {
    if (block.bytes != nullptr)
        SecureZeroMemory(block.bytes.get(), static_cast<SIZE_T>(block.used));
    block.bytes.reset();
    capacity_ -= block.capacity;
    block.capacity = 0;
    block.used = 0;
}

}  // namespace Demux
