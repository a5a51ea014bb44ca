// A root writer for images of many gigabytes: it keeps the bytes of small appends (box
// headers, sample tables, moov) at their image positions and only counts large appends
// (sample data), so that the layout of a huge image can be checked in memory.
#pragma once

#include <cstring>
#include <map>
#include <vector>

#include "mp4base/atom_writer.h"

class SparseAtomWriter : public Mp4::AtomWriter {
  public:
    // Appends of more than `largest` bytes are counted, not kept.
    explicit SparseAtomWriter(LONG largest = 65536) : largest_(largest) {}

    LONGLONG Length() override { return length_; }
    LONGLONG Position() override { return 0; }
    HRESULT WriteAt(LONGLONG position, const BYTE* data, LONG count) override {
        if (position < 0 || count < 0 || position + count > length_) return E_INVALIDARG;
        // Patches land inside kept runs (size fields of box headers).
        auto run = kept_.upper_bound(position);
        if (run == kept_.begin()) return S_OK;
        --run;
        const LONGLONG inRun = position - run->first;
        if (inRun + count <= static_cast<LONGLONG>(run->second.size())) {
            std::memcpy(run->second.data() + inRun, data, static_cast<size_t>(count));
        }
        return S_OK;
    }
    HRESULT Append(const BYTE* data, LONG count) override {
        if (count <= largest_ && count > 0) {
            auto last = kept_.empty() ? kept_.end() : std::prev(kept_.end());
            if (last != kept_.end() &&
                last->first + static_cast<LONGLONG>(last->second.size()) == length_) {
                last->second.insert(last->second.end(), data, data + count);
            } else {
                kept_[length_].assign(data, data + count);
            }
        }
        length_ += count;
        return S_OK;
    }

    // `count` kept bytes from `position`; empty when they were not all kept.
    std::vector<BYTE> Read(LONGLONG position, size_t count) const {
        auto run = kept_.upper_bound(position);
        if (run == kept_.begin()) return {};
        --run;
        const size_t inRun = static_cast<size_t>(position - run->first);
        if (inRun + count > run->second.size()) return {};
        return std::vector<BYTE>(run->second.begin() + inRun, run->second.begin() + inRun + count);
    }

  private:
    LONG largest_;
    LONGLONG length_ = 0;
    std::map<LONGLONG, std::vector<BYTE>> kept_;
};
