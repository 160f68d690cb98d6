// A memory-mapped flash window: a range of a BAR through which the flash is read as memory
// and, while software has enabled writes, programmed byte by byte.
//
// Window offset o reaches flash offset o modulo the part's size (a part smaller than the
// window repeats in it). Accesses of 2 and 4 bytes are little-endian byte sequences.
//
// Serial flash behind the window (the MAC's own flash logic drives the part):
// - A read sends read (0x03) with the address and returns the bytes.
// - A write, while writes are enabled, sends for each byte write enable (0x06) and page program
//   (0x02) of that one byte, so the part ANDs it into the array. Without write enable the write
//   is dropped (counted).
// - While the part is busy an access stalls the bus until the part is idle (the virtual clock
//   moves on by the wait); a part still busy after 100 ms ends the access: a read returns all
//   ones, a write is dropped (counted as timeouts).
// - While software owns the serial lines (the bit-banged interface's grant), the logic cannot
//   reach the part: reads return all ones and writes are dropped (counted as blocked).
// - Every access takes 1 us of bus time besides.
//
// Parallel flash behind the window: each byte access is a bus cycle of the part (see
// parallel_flash.h: command sequences, toggle bits); writes reach the part only while writes
// are enabled (its write-enable line), otherwise they are dropped (counted).
#pragma once

#include <cstdint>
#include <functional>

#include "platform/sim/devices/parallel_flash.h"
#include "platform/sim/devices/spi_flash.h"

namespace sim::dev {

class FlashWindow {
  public:
    static constexpr uint64_t kStallLimitNs = 100'000'000;
    static constexpr uint64_t kAccessNs = 1000;

    // `size` bytes of window in front of one of the parts.
    FlashWindow(SpiFlash* serial, uint32_t size)
        : serial_(serial), size_(size), partSize_(serial->size()) {}
    FlashWindow(ParallelFlash* parallel, uint32_t size)
        : parallel_(parallel), size_(size), partSize_(parallel->size()) {}

    uint32_t size() const { return size_; }
    bool parallel() const { return parallel_ != nullptr; }
    bool writeEnabled() const { return writeEnabled_; }
    void SetWriteEnabled(bool enabled) { writeEnabled_ = enabled; }
    // Asked at every serial access: true while software owns the part's lines.
    void SetBlocked(std::function<bool()> blocked) { blocked_ = std::move(blocked); }
    // Asked at every write that reaches the part, for the statistics.
    void SetOwnership(std::function<bool()> owned) { owned_ = std::move(owned); }

    // Offset inside the window, width 1, 2 or 4 (the caller keeps accesses inside the window).
    uint32_t Read(uint32_t offset, unsigned width);
    void Write(uint32_t offset, unsigned width, uint32_t value);

    struct Stats {
        uint64_t programs = 0;    // bytes sent to the part for programming
        uint64_t notEnabled = 0;  // bytes written while writes were disabled
        uint64_t blocked = 0;     // accesses while software owned the lines
        uint64_t stalls = 0;      // accesses that waited for a busy part
        uint64_t timeouts = 0;    // accesses that gave up on a busy part
        uint64_t unowned = 0;     // programs while software did not own the flash
    };
    const Stats& stats() const { return stats_; }
    void SetViolationSink(ViolationSink sink) { violation_ = std::move(sink); }

  private:
    // True once the part is idle (at once, nearly always); false when it stayed busy too long.
    bool WaitIdle() { return !serial_->Busy() || WaitBusy(); }
    bool WaitBusy();
    // Inline: every byte of every access; a part's size is a power of two.
    uint32_t FlashOffset(uint32_t offset) const {
        return static_cast<uint32_t>((partSize_ & (partSize_ - 1)) == 0 ? offset & (partSize_ - 1)
                                                                        : offset % partSize_);
    }

    SpiFlash* serial_ = nullptr;
    ParallelFlash* parallel_ = nullptr;
    uint32_t size_ = 0;
    size_t partSize_ = 0;
    bool writeEnabled_ = false;
    std::function<bool()> blocked_;
    std::function<bool()> owned_;
    Stats stats_;
    ViolationSink violation_;
};

}  // namespace sim::dev
