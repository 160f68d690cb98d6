/*
 * Models two bus masters whose accesses take simulated time without any timer or callback. A START
 * performs the access on the attached target at once, keeps a read's value in result_ and sets
 * busyUntilNs_. Later register calls compare that deadline with the clock, and Settle then
 * publishes the value in data_.
 */
#include "platform/sim/devices/mgmt_bus.h"

#include "platform/sim/clock.h"

namespace sim::dev {

bool MdioMaster::Busy() const {
    return Clock::NowNs() < busyUntilNs_;
}

// Clearing pending_ makes the copy happen once, so a value written to data_ afterwards is not
// replaced by the old result.
void MdioMaster::Settle() {
    if (pending_ && !Busy()) {
        data_ = result_;
        pending_ = false;
    }
}

uint32_t MdioMaster::ReadCommand() {
    Settle();
    return fields_ | (Busy() ? mdio::kStart : 0);
}

uint32_t MdioMaster::ReadData() {
    Settle();
    return data_;
}

void MdioMaster::WriteCommand(uint32_t value) {
    // Moves a finished read out of result_ before a new START can overwrite it.
    Settle();
    if (!(value & mdio::kStart)) {
        if (!Busy()) fields_ = value & mdio::kFieldMask;
        return;
    }
    if (Busy()) {
        ++ignored_;
        return;
    }
    fields_ = value & mdio::kFieldMask;
    const uint8_t phyAddress = (value >> mdio::kPhyShift) & 31;
    const uint8_t device = (value >> mdio::kDeviceShift) & 31;
    const uint16_t reg = static_cast<uint16_t>(value & mdio::kRegMask);
    auto it = phys_.find(phyAddress);
    MdioPhy* phy = it == phys_.end() ? nullptr : it->second;
    if (value & mdio::kWrite) {
        if (phy) phy->Write45(device, reg, data_);
    } else {
        uint16_t v = 0xFFFF;
        // A missing PHY and a refused read both end as 0xFFFF, yet still take the full access
        // time.
        if (!phy || !phy->Read45(device, reg, &v)) v = 0xFFFF;
        result_ = v;
        pending_ = true;
    }
    busyUntilNs_ = Clock::NowNs() + mdio::kAccessNs;
}

bool I2cMaster::Busy() const {
    return Clock::NowNs() < busyUntilNs_;
}

void I2cMaster::Settle() {
    if (pending_ && !Busy()) {
        data_ = result_;
        pending_ = false;
    }
}

uint32_t I2cMaster::ReadCommand() {
    Settle();
    // The NACK is known at START but stays hidden until the access time has passed.
    return fields_ | (nack_ && !Busy() ? i2c::kNack : 0) | (Busy() ? i2c::kStart : 0);
}

uint32_t I2cMaster::ReadData() {
    Settle();
    return data_;
}

void I2cMaster::WriteCommand(uint32_t value) {
    Settle();
    if (!(value & i2c::kStart)) {
        if (!Busy()) fields_ = value & i2c::kFieldMask;
        return;
    }
    if (Busy()) {
        ++ignored_;
        return;
    }
    fields_ = value & i2c::kFieldMask;
    // Drops bit 0 just as Attach does, so 0xA1 finds the target attached at 0xA0.
    const uint8_t address = (value >> i2c::kAddressShift) & 0xFE;
    const uint16_t reg = static_cast<uint16_t>(value & i2c::kRegMask);
    auto it = targets_.find(address);
    I2cRegisterTarget* target = it == targets_.end() ? nullptr : it->second;
    // Set anew by each accepted START, so it describes the last access only.
    nack_ = target == nullptr;
    if (value & i2c::kWrite) {
        if (target) target->WriteRegister(reg, data_);
    } else {
        result_ = target ? target->ReadRegister(reg) : 0xFFFF;
        pending_ = true;
    }
    busyUntilNs_ = Clock::NowNs() + i2c::kAccessNs;
}

}  // namespace sim::dev
