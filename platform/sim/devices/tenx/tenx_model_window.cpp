// The 10 GbE controller's register window in configuration space: software that cannot map
// BAR0 writes a register offset with the enable bit to the address dword and then reads or
// writes the data dword, which reaches the register as a BAR0 access would. tarka and tarke
// have no such window: their configuration dwords are plain storage. Each access of the window
// is a configuration transaction of its own and takes a microsecond of bus time, so a register
// reached through the window sees time pass as the hardware would.
#include "platform/sim/clock.h"
#include "platform/sim/devices/tenx/tenx_model.h"

namespace sim::dev::tenx {

namespace {
constexpr uint32_t kWindowAddress = 0x98;
constexpr uint32_t kWindowData = 0x9C;
constexpr uint32_t kWindowEnable = 0x80000000u;
constexpr uint32_t kWindowOffsetMask = 0x3FFFC;
constexpr uint32_t kMacTypeYimda = 4;  // chip-code MAC types from Yimda on have the window
constexpr uint64_t kConfigTransactionNs = 1'000;
}  // namespace

void TenxController::ConfigWritten(uint32_t offset, unsigned width, uint32_t value) {
    if (profile_.macType < kMacTypeYimda || width != 4) return;
    if (offset == kWindowAddress) {
        Clock::AdvanceNs(kConfigTransactionNs);
        windowAddress_ = value;
        return;
    }
    if (offset != kWindowData || !(windowAddress_ & kWindowEnable)) return;
    ++windowAccesses_;
    Clock::AdvanceNs(kConfigTransactionNs);
    MemWrite(0, windowAddress_ & kWindowOffsetMask, 4, value);
}

bool TenxController::ConfigRead(uint32_t offset, unsigned width, uint32_t* value) {
    if (profile_.macType < kMacTypeYimda || width != 4 || offset != kWindowData ||
        !(windowAddress_ & kWindowEnable))
        return false;
    ++windowAccesses_;
    Clock::AdvanceNs(kConfigTransactionNs);
    *value = MemRead(0, windowAddress_ & kWindowOffsetMask, 4);
    return true;
}

}  // namespace sim::dev::tenx
