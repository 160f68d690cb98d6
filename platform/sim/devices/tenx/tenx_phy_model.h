// The copper PHY of a 10 GbE port, as the chip code reaches it over clause-45 MDIO: its
// identifier and abilities, its reset, the auto-negotiation advertisement and the link
// partner's ability, the power-down bit, the firmware version, the temperature and its
// thresholds, and the over-temperature alarm.
//
// Device 1 (PMA/PMD): 0x0002/0x0003 identifier; 0x0004 speed ability (0x1 10 Gb/s, 0x10 1 Gb/s,
//   0x20 100 Mb/s); 0x000B extended ability (0x4 10GBASE-T, 0x20 1000BASE-T, 0x80 100BASE-TX);
//   0x9005 alarms (0x8 over temperature, read-only).
// Device 4 (PHY XS): 0x0000 control: bit 15 resets the PHY and reads 1 for the reset time
//   (200 ms); the advertisement registers go back to their reset values.
// Device 7 (auto-negotiation): 0x0000 control (bit 9 restarts negotiation, self-clearing; the
//   restarts are counted); 0x0010 advertisement (0x400 symmetric, 0x800 asymmetric pause,
//   0x100 100 Mb/s); 0x0013 the partner's ability (read-only); 0x0020 10 Gb/s control (0x1000);
//   0xC400 vendor provisioning (0x8000 1 Gb/s, 0x800 5 Gb/s, 0x400 2.5 Gb/s).
// Device 30 (vendor): 0x0000 control (0x800 power down); 0x0001 link status for the older PHY
//   (0x8 up, 0x10 at 1 Gb/s); 0x000B and 0x0020 firmware version; 0xC820 temperature in the
//   high byte; 0xC421 and 0xC423 caution and maximum thresholds in the high byte.
// Cable diagnostics of the cable the port's "cable" parameter describes (cable.h): 0x10 written
//   to 30.0xC470 starts it (bit 0x10 reads 1 for a second); then 30.0xC801, 0xC803, 0xC805 and
//   0xC807 give pairs A to D's distance in metres in the high byte, and 30.0xC800 a 3-bit code
//   per pair in the nibble 3 − pair (0 good, 4 short, 7 open, 2 impedance mismatch). The older
//   PHY (identifier 0x00A19410) instead starts on 0x1000 written to 30.0x0000 (bit 12 busy for
//   a second) and gives a 2-bit code per pair in 30.0x0011 (nibble pair: 0 good, 2 open, 3
//   short; a mismatch reads good) and the pairs' distances in decimetres in 30.0x0012-0x0015.
// Other registers of these devices are stored as written (reset 0); other devices float.
// The NL PHY (its identifier 0x03429050) also reads a module EEPROM byte for the MAC: a write of
// (device address << 8 | offset | 0x100) to 1.0xC30A gives the status 1 (done) or 2 (failed) in
// the low bits of 1.0xC30C and the byte in the high half of 1.0xC30B, through the bridge the
// controller gives it.
//
// GigabitPhy: a 1 Gb/s copper PHY with clause-22 registers, paged by register 22: on page 0,
// 0 control (bit 15 resets the PHY and clears itself, bit 9 restarts negotiation and clears
// itself, both counted), 1 status (0x20 negotiation done, 0x4 link, as set by the test),
// 2/3 identifier, 4 advertisement, 5 partner ability (0x1E1 | pause bits 0xC00 at power-up),
// 9 gigabit control; every other register of every page is stored as written.
#pragma once

#include <cstdint>
#include <functional>
#include <map>

#include "platform/sim/devices/cable.h"
#include "platform/sim/devices/phy.h"

namespace sim::dev::tenx {

struct CopperPhyConfig {
    uint32_t id = 0x03A1B420;
    uint16_t speedAbility = 0x0031;
    uint16_t extendedAbility = 0x00A4;
    uint16_t firmwareVersion = 0x0104;
    uint16_t partnerAbility = 0x0C00;
    uint8_t temperature = 0x30;
    uint8_t cautionThreshold = 0x5A;
    uint8_t maximumThreshold = 0x69;
};

class CopperPhy : public MdioPhy {
  public:
    explicit CopperPhy(const CopperPhyConfig& config);
    bool Read45(uint8_t device, uint16_t reg, uint16_t* value) override;
    bool Write45(uint8_t device, uint16_t reg, uint16_t value) override;

    void SetOverTemperature(bool alarm) { overTemperature_ = alarm; }
    void SetCable(const Cable& cable) { cable_ = cable; }
    void SetPartnerAbility(uint16_t value) { regs_[Key(7, 0x13)] = value; }
    uint16_t Register(uint8_t device, uint16_t reg) const;
    // A register's value as the PHY's own state sets it (link, alarms, speed).
    void SetRegister(uint8_t device, uint16_t reg, uint16_t value) {
        regs_[Key(device, reg)] = value;
    }
    // The module bus the NL PHY reads from: (device address, offset, byte out) -> read.
    void SetModuleBridge(std::function<bool(uint8_t, uint8_t, uint8_t*)> bridge) {
        bridge_ = std::move(bridge);
    }
    uint32_t resets() const { return resets_; }
    uint32_t autonegRestarts() const { return restarts_; }

  private:
    static uint32_t Key(uint8_t device, uint16_t reg) { return uint32_t{device} << 16 | reg; }
    void Reset();
    bool Known(uint8_t device) const;
    // A cable test started by this write (tenx_cable_phy.cpp); false for any other write.
    bool StartCableTest(uint8_t device, uint16_t reg, uint16_t value);
    // The busy bit of a running cable test in a read of its control register.
    uint16_t CableBusy(uint8_t device, uint16_t reg, uint16_t value) const;

    CopperPhyConfig config_;
    std::map<uint32_t, uint16_t> regs_;
    uint64_t resetUntilNs_ = 0;
    bool overTemperature_ = false;
    Cable cable_;
    uint64_t cableDoneNs_ = 0;
    uint32_t resets_ = 0;
    uint32_t restarts_ = 0;
    std::function<bool(uint8_t, uint8_t, uint8_t*)> bridge_;
};

class GigabitPhy {
  public:
    explicit GigabitPhy(uint32_t id);
    uint16_t Read22(uint8_t reg);
    void Write22(uint8_t reg, uint16_t value);
    uint16_t Register(uint8_t page, uint8_t reg) const;
    void SetRegister(uint8_t page, uint8_t reg, uint16_t value) { regs_[Key(page, reg)] = value; }
    uint32_t resets() const { return resets_; }
    uint32_t autonegRestarts() const { return restarts_; }

  private:
    static uint32_t Key(uint8_t page, uint8_t reg) { return uint32_t{page} << 8 | reg; }
    std::map<uint32_t, uint16_t> regs_;
    uint8_t page_ = 0;
    uint32_t resets_ = 0;
    uint32_t restarts_ = 0;
};

}  // namespace sim::dev::tenx
