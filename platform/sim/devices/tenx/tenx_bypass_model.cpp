#include "platform/sim/devices/tenx/tenx_bypass_model.h"

namespace sim::dev::tenx {

namespace {
constexpr uint32_t kPageShift = 30;
constexpr uint32_t kWrite = 0x20000000;
constexpr uint32_t kWordMask = 0x1FFFFFFF;
constexpr uint32_t kControlStatus = 0xC;
constexpr uint32_t kControlReady = 0x4;
constexpr uint64_t kRelayNs = 150'000'000;
constexpr uint32_t kEepromStore = 0x10000;
}  // namespace

BypassController::BypassController(const Pins& pins) : pins_(pins) {
    pages_[0] = kControlReady;
    for (unsigned i = 0; i < eeprom_.size(); ++i) eeprom_[i] = static_cast<uint8_t>(0xB0 ^ i);
}

void BypassController::Settle(uint64_t nowNs) {
    if (pending_ && nowNs >= pendingAtNs_) {
        pages_[0] = pendingControl_;
        pending_ = false;
    }
}

uint32_t BypassController::Page(unsigned page, uint64_t nowNs) {
    Settle(nowNs);
    if (page == 2)
        return uint32_t{logIndex_} << 20 | uint32_t{eepromAddress_} << 8 | eeprom_[eepromAddress_];
    return pages_[page & 3];
}

void BypassController::Drive(uint32_t esdp, uint64_t nowNs) {
    // Lines the host does not drive float high and carry nothing.
    const bool driven = (esdp & pins_.clockDir) && (esdp & pins_.toDir);
    const bool clock = driven ? (esdp & pins_.clock) != 0 : true;
    const bool data = driven ? (esdp & pins_.to) != 0 : true;
    if (clock && !clock_) {
        // A write that raises the clock settles its data first: the edge samples it.
        data_ = data;
        clock_ = true;
        if (shifting_ && bits_ < 32) {
            in_ |= uint32_t{data_} << (31 - bits_);
            ++bits_;
            if (bits_ == 2) answer_ = Page(in_ >> kPageShift, nowNs);
        }
        return;
    }
    if (!clock && clock_) {
        // After the falling edge the controller drives the bit it just took in.
        clock_ = false;
        if (shifting_) out_ = bits_ >= 2 ? ((answer_ >> (32 - bits_)) & 1) != 0 : false;
        data_ = data;
        return;
    }
    if (clock_ && data != data_) {
        if (!data) {
            shifting_ = true;  // START
            bits_ = 0;
            in_ = 0;
            answer_ = 0;
        } else if (shifting_) {
            shifting_ = false;  // STOP
            out_ = true;
            if (bits_ == 32) Execute(in_, nowNs);
        }
    }
    data_ = data;
}

void BypassController::Execute(uint32_t command, uint64_t nowNs) {
    ++commands_;
    const unsigned page = command >> kPageShift;
    if (page == 2) {
        // Reads and writes both select the byte; a write with bit 16 also stores bits 0-7 there.
        eepromAddress_ = static_cast<uint8_t>(command >> 8);
        if ((command & kWrite) && (command & kEepromStore) && !refuse_)
            eeprom_[eepromAddress_] = static_cast<uint8_t>(command);
        return;
    }
    if (!(command & kWrite) || refuse_) return;
    const uint32_t word = command & kWordMask;
    if (page == 0) {
        Settle(nowNs);
        pendingControl_ = (word & ~kControlStatus) | kControlReady;
        pendingAtNs_ = nowNs + kRelayNs;
        pending_ = true;
        return;
    }
    pages_[page] = word;
}

}  // namespace sim::dev::tenx
