/*
 * Turns bus accesses on the window into direct byte cycles of a parallel part or commands of a
 * serial one. Read and Write first charge the access time; the serial path then checks for blocked
 * lines and a busy part. WaitBusy moves the virtual clock instead of sleeping. A serial write
 * repeats its checks for each byte, so bytes already programmed stay programmed when a later one
 * is refused.
 */
#include "platform/sim/devices/flash_window.h"

#include "platform/sim/clock.h"

namespace sim::dev {

bool FlashWindow::WaitBusy() {
    ++stats_.stalls;
    const uint64_t now = Clock::NowNs();
    const uint64_t until = serial_->busyUntilNs();
    if (until - now > kStallLimitNs) {
        Clock::AdvanceNs(kStallLimitNs);
        ++stats_.timeouts;
        return false;
    }
    Clock::AdvanceNs(until - now);
    return true;
}

uint32_t FlashWindow::Read(uint32_t offset, unsigned width) {
    Clock::AdvanceNs(kAccessNs);
    uint32_t v = 0;
    if (parallel_) {
        for (unsigned i = 0; i < width; ++i)
            v |= uint32_t{parallel_->Read(FlashOffset(offset + i))} << (8 * i);
        return v;
    }
    // Width 4 is split off because shifting a 32-bit value by 32 is undefined; width 2 gives (1 <<
    // 16) - 1 = 0xFFFF.
    const uint32_t ones = width >= 4 ? 0xFFFFFFFFu : (1u << (8 * width)) - 1;
    if (blocked_ && blocked_()) {
        ++stats_.blocked;
        return ones;
    }
    if (!WaitIdle()) return ones;
    uint32_t a = FlashOffset(offset);
    const uint8_t read[4] = {0x03, static_cast<uint8_t>(a >> 16), static_cast<uint8_t>(a >> 8),
                             static_cast<uint8_t>(a)};
    uint8_t bytes[4];
    serial_->SendRead(read, bytes, width);
    for (unsigned i = 0; i < width; ++i) v |= uint32_t{bytes[i]} << (8 * i);
    return v;
}

void FlashWindow::Write(uint32_t offset, unsigned width, uint32_t value) {
    Clock::AdvanceNs(kAccessNs);
    if (!writeEnabled_) {
        stats_.notEnabled += width;
        return;
    }
    for (unsigned i = 0; i < width; ++i) {
        const uint8_t b = static_cast<uint8_t>(value >> (8 * i));
        const uint32_t a = FlashOffset(offset + i);
        if (parallel_) {
            parallel_->Write(a, b);
            continue;
        }
        if (blocked_ && blocked_()) {
            ++stats_.blocked;
            return;
        }
        // The program sent for the previous byte can leave the part busy, so a wide write may wait
        // here between its bytes.
        if (!WaitIdle()) return;
        if (owned_ && !owned_()) {
            ++stats_.unowned;
            if (violation_) violation_("flash: a program without the NVM's ownership");
        }
        const uint8_t program[5] = {0x02, static_cast<uint8_t>(a >> 16),
                                    static_cast<uint8_t>(a >> 8), static_cast<uint8_t>(a), b};
        serial_->SendWriteEnable();
        serial_->SendProgram(program, sizeof program);
        ++stats_.programs;
    }
}

}  // namespace sim::dev
