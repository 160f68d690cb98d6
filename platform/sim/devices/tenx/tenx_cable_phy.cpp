// The cable tests of the 10 GbE copper PHYs (the registers are described in tenx_phy_model.h).
#include "platform/sim/clock.h"
#include "platform/sim/devices/tenx/tenx_phy_model.h"

namespace sim::dev::tenx {

namespace {

constexpr uint64_t kMeasureNs = 1'000'000'000;
constexpr uint32_t kOlderId = 0x00A19410;
constexpr uint8_t kVendor = 30;
constexpr uint16_t kStart = 0xC470;
constexpr uint16_t kStartBit = 0x10;
constexpr uint16_t kSummary = 0xC800;
constexpr uint16_t kFirstDistance = 0xC801;
constexpr uint16_t kOlderControl = 0x0000;
constexpr uint16_t kOlderStartBit = 0x1000;
constexpr uint16_t kOlderResult = 0x0011;
constexpr uint16_t kOlderFirstLength = 0x0012;

// Pairs that are neither short nor open share code 0, so the packed result does not tell them
// apart.
uint16_t OlderCode(PairState s) {
    return s == PairState::kShort ? 3 : s == PairState::kOpen ? 2 : 0;
}

}  // namespace

// Returns true only when the write starts a test on this PHY id's own start register; any other
// write changes nothing here and returns false. Results are computed at once from cable_, and the
// start bit is stored cleared, leaving CableBusy to show it until the time is up.
bool CopperPhy::StartCableTest(uint8_t device, uint16_t reg, uint16_t value) {
    if (device != kVendor) return false;
    const bool older = config_.id == kOlderId;
    if (!older && reg == kStart && (value & kStartBit)) {
        for (int p = 0; p < 4; ++p)
            regs_[Key(kVendor, static_cast<uint16_t>(kFirstDistance + 2 * p))] =
                CableDistanceWord(cable_, p);
        regs_[Key(kVendor, kSummary)] = CableFaultSummary(cable_);
        regs_[Key(kVendor, reg)] = static_cast<uint16_t>(value & ~kStartBit);
    } else if (older && reg == kOlderControl && (value & kOlderStartBit)) {
        uint16_t result = 0;
        for (int p = 0; p < 4; ++p) {
            // Four bits a pair, pair 0 lowest: pair 0 short and pair 2 open give 0x0203.
            result = static_cast<uint16_t>(result | OlderCode(cable_.pairs[p].state) << (4 * p));
            regs_[Key(kVendor, static_cast<uint16_t>(kOlderFirstLength + p))] =
                static_cast<uint16_t>(cable_.DistanceM(p) * 10);
        }
        regs_[Key(kVendor, kOlderResult)] = result;
        regs_[Key(kVendor, reg)] = static_cast<uint16_t>(value & ~kOlderStartBit);
    } else {
        return false;
    }
    // A start during a running test pushes the end out again.
    cableDoneNs_ = Clock::NowNs() + kMeasureNs;
    return true;
}

// Overlays the start bit on the stored value without changing regs_, so the bit clears itself once
// the clock reaches cableDoneNs_.
uint16_t CopperPhy::CableBusy(uint8_t device, uint16_t reg, uint16_t value) const {
    if (device != kVendor || Clock::NowNs() >= cableDoneNs_) return value;
    const bool older = config_.id == kOlderId;
    if (!older && reg == kStart) return static_cast<uint16_t>(value | kStartBit);
    if (older && reg == kOlderControl) return static_cast<uint16_t>(value | kOlderStartBit);
    return value;
}

}  // namespace sim::dev::tenx
