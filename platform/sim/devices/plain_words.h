// The plain registers of a device model: 32-bit words by offset with no rules and no hooks, that
// read 0 until written. They are found through a table of 4 KiB pages, allocated when a page is
// first written, not through a hash or a tree: a model reads some of them on every access it
// takes, and counts into some of them for every frame.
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
        return pages_[page]->words[(offset >> 2) & (kPageWords - 1)];
    }
    // The word at `offset` (a multiple of 4) to be written, 0 when new; from now on it counts
    // as written.
    uint32_t& operator[](uint32_t offset) {
        const uint32_t page = offset >> kPageShift;
        if (page >= pages_.size()) pages_.resize(size_t{page} + 1);
        if (!pages_[page]) pages_[page] = std::make_unique<Page>();
        const uint32_t word = (offset >> 2) & (kPageWords - 1);
        pages_[page]->written[word / 64] |= uint64_t{1} << (word % 64);
        return pages_[page]->words[word];
    }
    // Whether the word at `offset` (a multiple of 4) was ever taken to be written.
    bool Written(uint32_t offset) const {
        const uint32_t page = offset >> kPageShift;
        if (page >= pages_.size() || !pages_[page]) return false;
        const uint32_t word = (offset >> 2) & (kPageWords - 1);
        return (pages_[page]->written[word / 64] >> (word % 64) & 1) != 0;
    }

  private:
    static constexpr unsigned kPageShift = 12;
    static constexpr uint32_t kPageWords = (1u << kPageShift) / 4;
    struct Page {
        std::array<uint32_t, kPageWords> words{};  // every word 0
        std::array<uint64_t, kPageWords / 64> written{};
    };
    std::vector<std::unique_ptr<Page>> pages_;
};

}  // namespace sim::dev
