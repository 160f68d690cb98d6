// The flash controller of the iWARP cluster adapter model: one SPI command per write of the
// command register, four bytes through the data register, busy for the command's bytes.
#include "platform/sim/clock.h"
#include "platform/sim/devices/spi.h"
#include "platform/sim/devices/wrp/wrp_model.h"

namespace sim::dev::wrp {

namespace {

constexpr uint64_t kSpiByteNs = 320;  // 8 bits at 25 MHz
constexpr uint64_t kMsNs = 1000 * 1000;
constexpr uint32_t kBusy = 0x1;
constexpr uint32_t kFifoReady = 0x2;

}  // namespace

uint32_t WrpAdapter::FlashCommandRegister() const {
    const bool busy = flashInterfaceBusy_ || Clock::NowNs() < flashBusyUntilNs_;
    return (flashCommand_ & ~7u) | (busy ? kBusy : 0) | kFifoReady;
}

void WrpAdapter::RunFlashCommand(uint32_t command) {
    const uint64_t now = Clock::NowNs();
    // A busy controller takes no command. The interface-busy fault and a stall keep it busy
    // beyond any wait: what a driver sends once its wait ran out breaks no rule.
    if (flashInterfaceBusy_ || now < flashBusyUntilNs_) {
        ++commandsWhileBusy_;
        if (!flashInterfaceBusy_ && !flashStalled_ && host_ != nullptr)
            host_->Violation("flash controller: a command while busy");
        return;
    }
    flashStalled_ = false;
    flashCommand_ = command;
    const uint8_t opcode = static_cast<uint8_t>(command >> 24);
    const uint32_t address = command & 0xFFFFFF;
    const uint32_t dword = address & ~3u;
    const uint32_t data = registers_[kFlashData / 4];
    uint8_t tx[9] = {opcode};
    size_t sent = 1;
    size_t wanted = 0;
    auto putAddress = [&](uint32_t a) {
        tx[sent++] = static_cast<uint8_t>(a >> 16);
        tx[sent++] = static_cast<uint8_t>(a >> 8);
        tx[sent++] = static_cast<uint8_t>(a);
    };
    switch (opcode) {
        case 0x06:
        case 0x04:
        case 0xC7:
        case 0x60:
            break;
        case 0x01:
            tx[sent++] = static_cast<uint8_t>(data);
            break;
        case 0x05:
            wanted = 1;
            break;
        case 0x0B:
            putAddress(dword);
            tx[sent++] = 0;  // the dummy byte of a fast read
            wanted = 4;
            break;
        case 0x03:
            putAddress(dword);
            wanted = 4;
            break;
        case 0x02:
            putAddress(dword);
            for (int i = 0; i < 4; ++i) tx[sent++] = static_cast<uint8_t>(data >> (8 * i));
            break;
        default:
            putAddress(address);
            break;
    }
    if (flashStallCount_ != 0 && opcode == flashStallOpcode_ &&
        ++flashStallSeen_ == flashStallCount_) {
        flashBusyUntilNs_ = now + flashStallMs_ * kMsNs;
        flashStalled_ = true;
        return;
    }
    flashBusyUntilNs_ = now + (sent + wanted) * kSpiByteNs;
    uint8_t rx[4] = {0xFF, 0xFF, 0xFF, 0xFF};
    if (flash_) SpiTransferBytes(*flash_, tx, sent, rx, wanted);
    if (wanted == 1) registers_[kFlashData / 4] = rx[0];
    if (wanted == 4)
        registers_[kFlashData / 4] =
            uint32_t{rx[0]} | uint32_t{rx[1]} << 8 | uint32_t{rx[2]} << 16 | uint32_t{rx[3]} << 24;
}

}  // namespace sim::dev::wrp
