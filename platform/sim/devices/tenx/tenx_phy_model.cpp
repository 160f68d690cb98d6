/*
 * Serves register reads and writes for two PHY models from sparse maps keyed by device or page
 * plus register, where a missing entry reads 0. An access first passes the few registers that have
 * side effects and only then reaches the map. A clause-45 reset rebuilds the map from the
 * configuration and stays visible until a Clock deadline, while the gigabit PHY completes its
 * reset inside the write itself.
 */
#include "platform/sim/devices/tenx/tenx_phy_model.h"

#include "platform/sim/clock.h"

namespace sim::dev::tenx {

namespace {
constexpr uint64_t kResetNs = 200'000'000;
constexpr uint32_t kNlId = 0x03429050;
constexpr uint16_t kNlBridgeAddress = 0xC30A;
constexpr uint16_t kNlBridgeData = 0xC30B;
constexpr uint16_t kNlBridgeStatus = 0xC30C;
constexpr uint16_t kNlBridgeRead = 0x100;
}  // namespace

CopperPhy::CopperPhy(const CopperPhyConfig& config) : config_(config) {
    Reset();
}

// Clears the whole map, so values put in through SetRegister or SetPartnerAbility are lost as
// well. The alarm flag, the cable and the counters live outside the map and survive. Temperatures
// move to the high byte: 0x30 is stored as 0x3000.
void CopperPhy::Reset() {
    regs_.clear();
    regs_[Key(1, 0x2)] = static_cast<uint16_t>(config_.id >> 16);
    regs_[Key(1, 0x3)] = static_cast<uint16_t>(config_.id);
    regs_[Key(1, 0x4)] = config_.speedAbility;
    regs_[Key(1, 0xB)] = config_.extendedAbility;
    regs_[Key(7, 0x10)] = 0x0C00;
    regs_[Key(7, 0x13)] = config_.partnerAbility;
    regs_[Key(7, 0x20)] = 0x1000;
    regs_[Key(7, 0xC400)] = 0x8000;
    regs_[Key(30, 0xB)] = config_.firmwareVersion;
    regs_[Key(30, 0x20)] = config_.firmwareVersion;
    regs_[Key(30, 0xC820)] = static_cast<uint16_t>(config_.temperature << 8);
    regs_[Key(30, 0xC421)] = static_cast<uint16_t>(config_.cautionThreshold << 8);
    regs_[Key(30, 0xC423)] = static_cast<uint16_t>(config_.maximumThreshold << 8);
}

bool CopperPhy::Known(uint8_t device) const {
    return device == 1 || device == 3 || device == 4 || device == 7 || device == 30;
}

uint16_t CopperPhy::Register(uint8_t device, uint16_t reg) const {
    auto it = regs_.find(Key(device, reg));
    return it == regs_.end() ? 0 : it->second;
}

bool CopperPhy::Read45(uint8_t device, uint16_t reg, uint16_t* value) {
    if (!Known(device)) return false;
    if (device == 4 && reg == 0) {
        *value = Clock::NowNs() < resetUntilNs_ ? 0x8000 : 0;
        return true;
    }
    if (device == 1 && reg == 0x9005) {
        *value = overTemperature_ ? 0x8 : 0;
        return true;
    }
    *value = CableBusy(device, reg, Register(device, reg));
    return true;
}

bool CopperPhy::Write45(uint8_t device, uint16_t reg, uint16_t value) {
    if (!Known(device)) return false;
    if (device == 4 && reg == 0) {
        if (value & 0x8000) {
            ++resets_;
            Reset();
            // Only the busy bit follows this deadline; other registers stay accessible meanwhile.
            resetUntilNs_ = Clock::NowNs() + kResetNs;
        }
        return true;
    }
    // A write of 0xA160 has bit 8 set, so it reads offset 0x60 of device address 0xA0. With no
    // bridge attached the status becomes 2. Without bit 8 the value is merely stored.
    if (device == 1 && reg == kNlBridgeAddress && config_.id == kNlId && (value & kNlBridgeRead)) {
        uint8_t byte = 0;
        // The read flag is the address's read bit.
        const bool read = bridge_ && bridge_(static_cast<uint8_t>((value >> 8) & 0xFE),
                                             static_cast<uint8_t>(value), &byte);
        regs_[Key(1, kNlBridgeStatus)] = read ? 1 : 2;
        regs_[Key(1, kNlBridgeData)] = static_cast<uint16_t>(byte << 8);
        regs_[Key(1, reg)] = value;
        return true;
    }
    // Bit 9 is stripped before the store below, so it reads back 0 while the other bits persist.
    if (device == 7 && reg == 0 && (value & 0x200)) {
        ++restarts_;
        value &= static_cast<uint16_t>(~0x200);
    }
    if (StartCableTest(device, reg, value)) return true;
    // Identifiers, abilities and the partner's advertisement belong to the PHY.
    if ((device == 1 && reg <= 0xB) || (device == 7 && reg == 0x13)) return true;
    regs_[Key(device, reg)] = value;
    return true;
}

GigabitPhy::GigabitPhy(uint32_t id) {
    regs_[Key(0, 2)] = static_cast<uint16_t>(id >> 16);
    regs_[Key(0, 3)] = static_cast<uint16_t>(id);
    regs_[Key(0, 0)] = 0x1140;
    regs_[Key(0, 4)] = 0x01E1;
    regs_[Key(0, 5)] = 0x01E1 | 0x0C00;
    regs_[Key(0, 9)] = 0x0300;
}

uint16_t GigabitPhy::Register(uint8_t page, uint8_t reg) const {
    auto it = regs_.find(Key(page, reg));
    return it == regs_.end() ? 0 : it->second;
}

uint16_t GigabitPhy::Read22(uint8_t reg) {
    if (reg == 22) return page_;
    return Register(page_, reg);
}

void GigabitPhy::Write22(uint8_t reg, uint16_t value) {
    // Handled before any page check, so the page can be changed from every page. Only the low byte
    // counts.
    if (reg == 22) {
        page_ = static_cast<uint8_t>(value);
        return;
    }
    // The identifier and the partner's ability belong to the PHY.
    if (page_ == 0 && (reg == 2 || reg == 3 || reg == 5)) return;
    // Reset is just counted here; unlike CopperPhy, the stored registers keep their contents.
    if (page_ == 0 && reg == 0) {
        if (value & 0x8000) ++resets_;
        if (value & 0x200) ++restarts_;
        value &= static_cast<uint16_t>(~(0x8000 | 0x200));
    }
    regs_[Key(page_, reg)] = value;
}

}  // namespace sim::dev::tenx
