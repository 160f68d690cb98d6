#include "platform/sim/devices/spi.h"

namespace sim::dev {

void SpiBitSerial::Drive(bool chipSelectHigh, bool clock, bool dataToPart) {
    if (chipSelectHigh) {
        if (!csHigh_) target_->Deselect(inBits_ == 0);
        csHigh_ = true;
        clock_ = clock;
        out_ = true;
        return;
    }
    if (csHigh_) {
        csHigh_ = false;
        clock_ = clock;
        inByte_ = 0;
        inBits_ = 0;
        target_->Select();
        outByte_ = target_->NextOut();
        outBit_ = 7;
        out_ = (outByte_ >> 7) & 1;
        nextByteReady_ = false;
        skipFalling_ = clock;
        return;
    }
    if (clock == clock_) return;
    clock_ = clock;
    if (clock) {
        inByte_ = static_cast<uint8_t>((inByte_ << 1) | (dataToPart ? 1 : 0));
        if (++inBits_ == 8) {
            target_->Receive(inByte_);
            inByte_ = 0;
            inBits_ = 0;
            outByte_ = target_->NextOut();
            nextByteReady_ = true;
        }
        return;
    }
    if (skipFalling_) {
        skipFalling_ = false;
        return;
    }
    if (nextByteReady_) {
        nextByteReady_ = false;
        outBit_ = 7;
    } else if (outBit_ > 0) {
        --outBit_;
    }
    out_ = (outByte_ >> outBit_) & 1;
}

std::vector<uint8_t> SpiTransfer(SpiTarget& target, const std::vector<uint8_t>& tx,
                                 size_t rxCount) {
    std::vector<uint8_t> rx(rxCount);
    SpiTransferBytes(target, tx.data(), tx.size(), rx.data(), rxCount);
    return rx;
}

void SpiTransferBytes(SpiTarget& target, const uint8_t* tx, size_t txCount, uint8_t* rx,
                      size_t rxCount) {
    target.Select();
    for (size_t i = 0; i < txCount; ++i) {
        target.NextOut();
        target.Receive(tx[i]);
    }
    for (size_t i = 0; i < rxCount; ++i) {
        rx[i] = target.NextOut();
        target.Receive(0);
    }
    target.Deselect(true);
}

}  // namespace sim::dev
