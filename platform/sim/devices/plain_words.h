// The plain registers of a device model: 32-bit words by offset with no rules and no hooks, that
// read 0 until written. They are found through a table of 4 KiB pages, allocated when a page is
// first written, not through a hash: a model reads some of them on every access it takes.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

namespace sim::dev {

class PlainWords {
  public:
    // The word at `offset` (a multiple of 4), 0 when never written; allocates nothing.
    uint32_t Get(uint32_t offset) const {
        const uint32_t page = offset >> kPageShift;
        if (page >= pages_.size() || !pages_[page]) return 0;
        return (*pages_[page])[(offset >> 2) & (kPageWords - 1)];
    }
    // The word at `offset` (a multiple of 4) to be written, 0 when new.
    uint32_t& operator[](uint32_t offset) {
        const uint32_t page = offset >> kPageShift;
        if (page >= pages_.size()) pages_.resize(size_t{page} + 1);
        if (!pages_[page]) pages_[page] = std::make_unique<Page>();
        return (*pages_[page])[(offset >> 2) & (kPageWords - 1)];
    }

  private:
    static constexpr unsigned kPageShift = 12;
    static constexpr uint32_t kPageWords = (1u << kPageShift) / 4;
    using Page = std::array<uint32_t, kPageWords>;  // value-initialised: every word 0
    std::vector<std::unique_ptr<Page>> pages_;
};

}  // namespace sim::dev
