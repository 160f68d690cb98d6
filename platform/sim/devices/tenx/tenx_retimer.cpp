/*
 * Turns byte-wise bus transfers into 16-bit register accesses: SetPointer opens a frame, WriteNext
 * extends or commits it, and ReadNext converts a read request into a reply. The expander's output
 * drives the reset line, which decides whether registers respond.
 */
#include "platform/sim/devices/tenx/tenx_retimer.h"

#include "platform/sim/clock.h"

namespace sim::dev::tenx {

namespace {

constexpr uint16_t kScratch = 0x0002;
constexpr uint16_t kResetDone = 0x0181;
constexpr uint16_t kEepromStatus = 0x5001;
constexpr uint64_t kReadyNs = 100'000'000;
constexpr uint8_t kResetLine = 0x2;

// Carries wrap into the low byte: 0xF0 + 0x20 = 0x110 folds to 0x11, giving 0xEE.
uint8_t Checksum(const uint8_t* bytes, size_t count) {
    uint32_t sum = 0;
    for (size_t i = 0; i < count; ++i) {
        sum += bytes[i];
        sum = (sum & 0xFF) + (sum >> 8);
    }
    return static_cast<uint8_t>(~sum);
}

// Bytes 0xA0 or 0xA1, then 0x01, give register 0x5001.
uint16_t RegisterOf(uint8_t high, uint8_t low) {
    return static_cast<uint16_t>(((high & 0xFE) << 7) | low);
}

}  // namespace

bool Cs4227::Ready() const {
    return !inReset_ && Clock::NowNs() >= readyAtNs_;
}

uint16_t Cs4227::Register(uint16_t reg) const {
    if (!Ready()) return 0;
    if (reg == kResetDone) return 1;
    if (reg == kEepromStatus) return 1;
    auto it = regs_.find(reg);
    return it == regs_.end() ? 0 : it->second;
}

void Cs4227::SetResetLine(bool asserted) {
    if (asserted && !inReset_) {
        ++resets_;
        regs_.erase(kScratch);
    }
    // Compares with the previous level, so inReset_ must change last. Repeating a level neither
    // restarts the wait nor counts another reset.
    if (!asserted && inReset_) readyAtNs_ = Clock::NowNs() + kReadyNs;
    inReset_ = asserted;
}

void Cs4227::SetPointer(uint8_t first) {
    frame_.assign(1, first);
    replied_ = reply_.size();
}

void Cs4227::WriteNext(uint8_t value) {
    frame_.push_back(value);
    if (frame_.size() != 5 || (frame_[0] & 1)) return;
    if (Checksum(frame_.data(), 4) == frame_[4] && Ready()) {
        regs_[RegisterOf(frame_[0], frame_[1])] = static_cast<uint16_t>(frame_[2] << 8 | frame_[3]);
        ++writes_;
    }
    frame_.clear();
}

uint8_t Cs4227::ReadNext() {
    // The value is latched once, keeping both bytes and the checksum consistent.
    if (frame_.size() == 3 && (frame_[0] & 1)) {
        const uint16_t value = Register(RegisterOf(frame_[0], frame_[1]));
        reply_ = {static_cast<uint8_t>(value >> 8), static_cast<uint8_t>(value), 0};
        reply_[2] = Checksum(reply_.data(), 2);
        replied_ = 0;
        frame_.clear();
    }
    return replied_ < reply_.size() ? reply_[replied_++] : 0xFF;
}

PortExpander::PortExpander(Cs4227* retimer) : retimer_(retimer) {
    bytes()[1] = 0xFF;
    bytes()[3] = 0xFF;
    SetWritable(1, 1);
    SetWritable(3, 3);
}

void PortExpander::WriteNext(uint8_t value) {
    // The base stores the byte first, because the line depends on both updated registers.
    I2cByteDevice::WriteNext(value);
    const bool output = !(bytes()[3] & kResetLine);
    retimer_->SetResetLine(output && !(bytes()[1] & kResetLine));
}

}  // namespace sim::dev::tenx
