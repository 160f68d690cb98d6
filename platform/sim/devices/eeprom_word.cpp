#include "platform/sim/devices/eeprom_word.h"

#include <vector>

#include "platform/sim/clock.h"

namespace sim::dev {

namespace {

// READ or WRITE of an SPI EEPROM at a byte address, with the address bit 8 of 512-byte parts in
// the opcode.
std::vector<uint8_t> SpiCommand(const SpiEepromPart& part, uint8_t opcode, uint32_t address) {
    if (part.addressBit8InOpcode && (address & 0x100)) opcode |= 0x08;
    std::vector<uint8_t> tx{opcode};
    for (int i = part.addressBytes - 1; i >= 0; --i)
        tx.push_back(static_cast<uint8_t>(address >> (8 * i)));
    return tx;
}

}  // namespace

bool EepromWordAccess::PartBusy() const {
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
                uint32_t a = (2 * word_) % static_cast<uint32_t>(spi_->size());
                std::vector<uint8_t> rx = SpiTransfer(*spi_, SpiCommand(spi_->part(), 0x03, a), 2);
                data_ = static_cast<uint16_t>(rx[0] | rx[1] << 8);
            }
            ++stats_.reads;
            phase_ = Phase::kIdle;
            return;
        case Phase::kWrite:
            if (mw_) {
                restoreDisabled_ = !mw_->writeEnabled();
                MicrowireWriteEnable(*mw_, true);
                MicrowireWrite(*mw_, word_, value_);
            } else {
                uint32_t a = (2 * word_) % static_cast<uint32_t>(spi_->size());
                SpiTransfer(*spi_, {0x06});
                std::vector<uint8_t> tx = SpiCommand(spi_->part(), 0x02, a);
                tx.push_back(static_cast<uint8_t>(value_));
                tx.push_back(static_cast<uint8_t>(value_ >> 8));
                SpiTransfer(*spi_, tx);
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
        bits = write ? (3 + a) + (3 + a + 16) : 3 + a + 1 + 16;
    } else {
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
    Settle();
    data_ = static_cast<uint16_t>(value);
}

}  // namespace sim::dev
