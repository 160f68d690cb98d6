// The 10/100 PHY (see fqm_phy.h).
#include "platform/sim/devices/fqm/fqm_phy.h"

#include "platform/sim/clock.h"

namespace sim::dev::fqm {

namespace {

constexpr uint16_t kReset = 0x8000;
constexpr uint16_t kLoopback = 0x4000;
constexpr uint16_t kSpeed100 = 0x2000;
constexpr uint16_t kAutonegEnable = 0x1000;
constexpr uint16_t kPowerDown = 0x0800;
constexpr uint16_t kIsolate = 0x0400;
constexpr uint16_t kRestart = 0x0200;
constexpr uint16_t kFullDuplex = 0x0100;
constexpr uint16_t kControlDefault = kSpeed100 | kAutonegEnable;
constexpr uint16_t kStatusBase = 0x7809;
constexpr uint16_t kStatusAutonegDone = 0x0020;
constexpr uint16_t kStatusLink = 0x0004;
// Bits 8-5 hold the modes this end offers: 0x01E1 >> 5, masked with 0xF, gives 15, so all four are
// advertised from the start.
constexpr uint16_t kAdvertisementDefault = 0x01E1;
constexpr uint16_t kAcknowledge = 0x4000;
constexpr uint16_t kSpecialLink = 0x0400;
constexpr uint64_t kMs = 1'000'000;

// Picks one mode from a mask by trying the fastest first: 5 (100 half and 10 half) gives 4. An
// empty mask gives 0, which callers treat as no link.
uint16_t Best(uint16_t modes) {
    for (uint16_t mode : {phy::k100Full, phy::k100Half, phy::k10Full, phy::k10Half})
        if (modes & mode) return mode;
    return 0;
}

// 0 10 half, 1 10 full, 2 100 half, 3 100 full.
uint16_t Code(uint16_t mode) {
    // No link (0) shares code 0 with 10 half; register 17 tells the two apart by its bit 10.
    switch (mode) {
        case phy::k10Full:
            return 1;
        case phy::k100Half:
            return 2;
        case phy::k100Full:
            return 3;
        default:
            return 0;
    }
}

}  // namespace

FqmPhy::FqmPhy(uint32_t id, uint16_t partnerModes, uint32_t autonegMs)
    : id_(id), partnerModes_(partnerModes), autonegMs_(autonegMs) {
    Defaults();
    regs_[4] = kAdvertisementDefault;
    Restart();
}

void FqmPhy::Defaults() {
    regs_[0] = kControlDefault;
}

// No timer runs: only the start time is noted, and Mode() compares it with the clock whenever it
// is asked.
void FqmPhy::Restart() {
    startNs_ = Clock::NowNs();
    latchedDown_ = true;
}

void FqmPhy::SetPartnerPresent(bool present) {
    partnerPresent_ = present;
    // Latched here because a partner that goes and comes back between two status reads would
    // otherwise leave no trace.
    if (!present) latchedDown_ = true;
}

uint16_t FqmPhy::Mode() {
    const uint16_t control = regs_[0];
    if (control & (kPowerDown | kIsolate)) return 0;
    const uint16_t forced = control & kSpeed100
                                ? (control & kFullDuplex ? phy::k100Full : phy::k100Half)
                                : (control & kFullDuplex ? phy::k10Full : phy::k10Half);
    // Tested before the partner and the elapsed time, so loopback needs neither; power down and
    // isolate still win over it.
    if (control & kLoopback) return forced;
    if (!partnerPresent_) return 0;
    const uint64_t elapsed = Clock::NowNs() - startNs_;
    if (control & kAutonegEnable) {
        if (elapsed < autonegMs_ * kMs) return 0;
        // The shift brings advertisement bits 8-5 onto the phy:: codes. With 0x01E1 and a partner
        // of 5, the common mask is 5 and the link runs at 100 half.
        return Best(static_cast<uint16_t>((regs_[4] >> 5) & 0xF) & partnerModes_);
    }
    if (elapsed < phy::kForcedMs * kMs) return 0;
    const uint16_t speed =
        control & kSpeed100 ? (phy::k100Half | phy::k100Full) : (phy::k10Half | phy::k10Full);
    // Only the speed has to match: forced 100 full against a partner of 4 (100 half) still links
    // at 100 full.
    return (partnerModes_ & speed) ? forced : 0;
}

// Not const: a caller that finds the link down also sets the latch that the next read of register
// 1 sees.
bool FqmPhy::LinkUp() {
    const bool up = Mode() != 0;
    if (!up) latchedDown_ = true;
    return up;
}

uint32_t FqmPhy::LinkMbps() {
    const uint16_t mode = Mode();
    if (mode & (phy::k100Half | phy::k100Full)) return 100;
    return mode != 0 ? 10 : 0;
}

uint16_t FqmPhy::Read(uint8_t reg) {
    reg &= 31;
    const uint16_t mode = Mode();
    switch (reg) {
        case 1: {
            uint16_t status = kStatusBase;
            if ((regs_[0] & kAutonegEnable) && mode != 0 && !Loopback())
                status |= kStatusAutonegDone;
            if (mode != 0 && !latchedDown_) status |= kStatusLink;
            // Must follow the link test above, which needs the old latch. Once negotiation with a
            // partner is done, the first read gives 0x7829 and the second 0x782D.
            latchedDown_ = mode == 0;
            return status;
        }
        case 2:
            return static_cast<uint16_t>(id_ >> 16);
        case 3:
            return static_cast<uint16_t>(id_);
        case 5:
            return mode != 0 && !Loopback()
                       ? static_cast<uint16_t>((partnerModes_ & 0xF) << 5 | kAcknowledge | 1)
                       : 0;
        case 16:
            return static_cast<uint16_t>((regs_[16] & ~3u) | Code(mode));
        case 17:
            return static_cast<uint16_t>((regs_[17] & ~0x6400u) | (mode ? kSpecialLink : 0) |
                                         Code(mode) << 13);
        default:
            return regs_[reg];
    }
}

void FqmPhy::Write(uint8_t reg, uint16_t value) {
    reg &= 31;
    if (reg == 1 || reg == 2 || reg == 3 || reg == 5) return;
    if (reg != 0) {
        regs_[reg] = value;
        return;
    }
    if (value & kReset) {
        // The control register goes back to its default; auto-negotiation starts again.
        ++resets_;
        Defaults();
        regs_[0] |= value & ~(kReset | kRestart);
        Restart();
        return;
    }
    const uint16_t previous = regs_[0];
    regs_[0] = value & ~kRestart;
    // Loopback is not among these bits, so switching it keeps the start time, and rewriting an
    // unchanged value does not drop the link.
    if ((value & kRestart) ||
        ((previous ^ value) & (kAutonegEnable | kSpeed100 | kFullDuplex | kPowerDown | kIsolate)))
        Restart();
}

}  // namespace sim::dev::fqm
