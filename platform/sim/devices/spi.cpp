#include "platform/sim/devices/spi.h"

namespace sim::dev {

void SpiBitSerial::DriveSelect(bool chipSelectHigh, bool clock) {
    if (chipSelectHigh) {
        if (!csHigh_) target_->Deselect(inShift_ == kNoBitsIn);
        csHigh_ = true;
        clock_ = clock;
        return;
    }
    csHigh_ = false;
    clock_ = clock;
    inShift_ = kNoBitsIn;
    target_->Select();
    outByte_ = target_->NextOut();
    outBit_ = 7;
    fall_ = clock ? Fall::kNone : Fall::kNextBit;
}

void SpiBitSerial::ByteComplete() {
    target_->Receive(static_cast<uint8_t>(inShift_));
    inShift_ = kNoBitsIn;
    nextOutByte_ = target_->NextOut();
    fall_ = Fall::kFirstBit;
}

std::vector<uint8_t> SpiTransfer(SpiTarget& target, const std::vector<uint8_t>& tx,
                                 size_t rxCount) {
    std::vector<uint8_t> rx(rxCount);
    SpiTransferBytes(target, tx.data(), tx.size(), rx.data(), rxCount);
    return rx;
}

void SpiTransferByBytes(SpiTarget& target, const uint8_t* tx, size_t txCount, uint8_t* rx,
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
