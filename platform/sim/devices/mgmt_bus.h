// The adapter's management-bus masters: MDIO (clause 45) and I2C access registers in front of
// the PHYs of phy.h. Each is a command register and a data register.
//
// MDIO command (MDIO_CMD)
//   bits 15..0  register                                                RW
//   bits 20..16 device (MMD)                                            RW
//   bits 25..21 PHY address                                             RW
//   bit 26      WRITE: 1 writes MDIO_DATA to the register, 0 reads it   RW
//   bit 31      START/BUSY: writing 1 starts the access (an address     RW, self-clearing
//               frame and a data frame); reads 1 for the 52 us the two
//               frames take
// MDIO data (MDIO_DATA): bits 15..0, the value to write, or the value read once BUSY clears
//   (0xFFFF when no PHY at the address has the device: the bus floats).
//
// I2C command (I2C_CMD)
//   bits 15..0  register (16 bits)                                      RW
//   bits 23..16 device address (8-bit form; bit 0 is ignored)           RW
//   bit 24      WRITE: 1 writes I2C_DATA to the register, 0 reads it    RW
//   bit 30      NACK: no device acknowledged the last access            RO
//   bit 31      START/BUSY: writing 1 starts a combined access; reads   RW, self-clearing
//               1 for its 140 us
// I2C data (I2C_DATA): bits 15..0, the value to write, or the value read once BUSY clears
//   (0xFFFF after a NACK).
//
// A START while BUSY is ignored (counted). The access reaches the PHY when it starts; its result
// shows in the data register once BUSY has cleared.
#pragma once

#include <cstdint>
#include <map>

#include "platform/sim/devices/phy.h"

namespace sim::dev {

namespace mdio {
constexpr uint32_t kRegMask = 0xFFFF;
constexpr unsigned kDeviceShift = 16;
constexpr unsigned kPhyShift = 21;
constexpr uint32_t kWrite = 1u << 26;
constexpr uint32_t kStart = 1u << 31;
constexpr uint32_t kFieldMask = 0x07FFFFFF;
constexpr uint64_t kAccessNs = 52'000;
}  // namespace mdio

namespace i2c {
constexpr uint32_t kRegMask = 0xFFFF;
constexpr unsigned kAddressShift = 16;
constexpr uint32_t kWrite = 1u << 24;
constexpr uint32_t kNack = 1u << 30;
constexpr uint32_t kStart = 1u << 31;
constexpr uint32_t kFieldMask = 0x01FFFFFF;
constexpr uint64_t kAccessNs = 140'000;
}  // namespace i2c

class MdioMaster {
  public:
    void Attach(uint8_t address, MdioPhy* phy) { phys_[address & 31] = phy; }
    bool HasPhy(uint8_t address) const { return phys_.count(address & 31) != 0; }

    uint32_t ReadCommand();
    void WriteCommand(uint32_t value);
    uint32_t ReadData();
    void WriteData(uint32_t value) { data_ = static_cast<uint16_t>(value); }

    uint64_t ignored() const { return ignored_; }

  private:
    bool Busy() const;
    void Settle();
    std::map<uint8_t, MdioPhy*> phys_;
    uint32_t fields_ = 0;
    uint16_t data_ = 0;
    uint16_t result_ = 0;
    bool pending_ = false;
    uint64_t busyUntilNs_ = 0;
    uint64_t ignored_ = 0;
};

class I2cMaster {
  public:
    void Attach(uint8_t address, I2cRegisterTarget* target) { targets_[address & 0xFE] = target; }
    bool HasDevice(uint8_t address) const { return targets_.count(address & 0xFE) != 0; }

    uint32_t ReadCommand();
    void WriteCommand(uint32_t value);
    uint32_t ReadData();
    void WriteData(uint32_t value) { data_ = static_cast<uint16_t>(value); }

    uint64_t ignored() const { return ignored_; }

  private:
    bool Busy() const;
    void Settle();
    std::map<uint8_t, I2cRegisterTarget*> targets_;
    uint32_t fields_ = 0;
    uint16_t data_ = 0;
    uint16_t result_ = 0;
    bool pending_ = false;
    bool nack_ = false;
    uint64_t busyUntilNs_ = 0;
    uint64_t ignored_ = 0;
};

}  // namespace sim::dev
