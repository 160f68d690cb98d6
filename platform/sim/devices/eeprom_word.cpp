/*
 * Carries out one-word EEPROM commands without a timer of its own. A START only records the word,
 * the value and the earliest finishing time; the transfer happens in Settle(), on a later register
 * access. Reading either register, writing data or giving another START calls it, and phase_ tells
 * which step is due.
 */
#include "platform/sim/devices/eeprom_word.h"

#include "platform/sim/clock.h"

namespace sim::dev {

namespace {

// READ or WRITE of an SPI EEPROM at a byte address, with the address bit 8 of 512-byte parts in
// the opcode, into `tx` (room for the opcode, three address bytes and a data word); its length.
size_t SpiCommand(const SpiEepromPart& part, uint8_t opcode, uint32_t address, uint8_t* tx) {
    // On such a part with one address byte, reading 0x1A5 sends opcode 0x0B instead of 0x03, then
    // 0xA5.
    if (part.addressBit8InOpcode && (address & 0x100)) opcode |= 0x08;
    size_t n = 0;
    tx[n++] = opcode;
    for (int i = part.addressBytes - 1; i >= 0; --i)
        tx[n++] = static_cast<uint8_t>(address >> (8 * i));
    return n;
}

}  // namespace

bool EepromWordAccess::PartBusy() const {
    // Needs a part: WriteControl() leaves kIdle only when there is one, and Settle() returns on
    // kIdle before asking.
    return mw_ ? mw_->Busy() : spi_->Busy();
}

bool EepromWordAccess::Busy() {
    Settle();
    return faults_.busy || phase_ != Phase::kIdle;
}

void EepromWordAccess::Settle() {
    if (faults_.busy || phase_ == Phase::kIdle || Clock::NowNs() < notBeforeNs_) return;
    if (PartBusy()) return;
    switch (phase_) {
        case Phase::kRead:
            if (mw_) {
                data_ = MicrowireRead(*mw_, word_);
            } else {
                // On a 512-byte part word 0x103 is byte 518, which wraps to 6.
                uint32_t a = (2 * word_) % static_cast<uint32_t>(spi_->size());
                uint8_t tx[6], rx[2];
                SpiTransferBytes(*spi_, tx, SpiCommand(spi_->part(), 0x03, a, tx), rx, 2);
                data_ = static_cast<uint16_t>(rx[0] | rx[1] << 8);
            }
            ++stats_.reads;
            phase_ = Phase::kIdle;
            return;
        case Phase::kWrite:
            if (mw_) {
                // Must be taken before the enable below, which would hide the earlier state.
                restoreDisabled_ = !mw_->writeEnabled();
                MicrowireWriteEnable(*mw_, true);
                MicrowireWrite(*mw_, word_, value_);
            } else {
                uint32_t a = (2 * word_) % static_cast<uint32_t>(spi_->size());
                const uint8_t enable = 0x06;
                SpiTransferBytes(*spi_, &enable, 1, nullptr, 0);
                uint8_t tx[6];
                size_t n = SpiCommand(spi_->part(), 0x02, a, tx);
                tx[n++] = static_cast<uint8_t>(value_);
                tx[n++] = static_cast<uint8_t>(value_ >> 8);
                SpiTransferBytes(*spi_, tx, n, nullptr, 0);
            }
            ++stats_.writes;
            phase_ = Phase::kWriteCycle;
            if (PartBusy()) return;
            [[fallthrough]];
        case Phase::kWriteCycle:
            if (mw_ && restoreDisabled_) MicrowireWriteEnable(*mw_, false);
            phase_ = Phase::kIdle;
            return;
        case Phase::kIdle:
            return;
    }
}

uint32_t EepromWordAccess::ReadControl() {
    bool busy = Busy();
    return fields_ | (error_ ? eeword::kError : 0) | (busy ? eeword::kStart : 0);
}

void EepromWordAccess::WriteControl(uint32_t value) {
    fields_ = value & (eeword::kAddressMask | eeword::kWrite);
    if (!(value & eeword::kStart)) return;
    // Busy() settles first, so a command that is due can finish and make room for this one. An
    // ignored START still changes the address and WRITE bits read back, but the running command
    // keeps its own word_ and value_.
    if (Busy()) {
        ++stats_.ignored;
        return;
    }
    if ((!mw_ && !spi_) || (blocked_ && blocked_()) || faults_.refuse) {
        error_ = true;
        ++stats_.errors;
        return;
    }
    error_ = false;
    word_ = value & eeword::kAddressMask;
    value_ = data_;
    const bool write = value & eeword::kWrite;
    uint64_t bits;
    if (mw_) {
        const unsigned a = mw_->part().addressBits;
        word_ &= (1u << a) - 1;
        // With 6 address bits a write counts 9 + 25 = 34 bits, so 34 us; a read counts 26.
        bits = write ? (3 + a) + (3 + a + 16) : 3 + a + 1 + 16;
    } else {
        // The extra 8 bits of a write are the write-enable opcode.
        bits = (1u + spi_->part().addressBytes + 2) * 8 + (write ? 8 : 0);
    }
    phase_ = write ? Phase::kWrite : Phase::kRead;
    notBeforeNs_ = Clock::NowNs() + bits * eeword::kBitNs;
}

uint32_t EepromWordAccess::ReadData() {
    Settle();
    return data_;
}

void EepromWordAccess::WriteData(uint32_t value) {
    // A read that is due must land first, or it would replace the new value later.
    Settle();
    data_ = static_cast<uint16_t>(value);
}

}  // namespace sim::dev
