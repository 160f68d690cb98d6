// The CS4227 retimer of a YorvaEM_x fibre port and the I2C port expander that holds its reset
// line, both on the port's module bus.
//
// CS4227 (8-bit address 0xBE): 16-bit registers reached with combined transfers. A write is
// the address byte, the register's high byte ((register >> 7) & 0xFE), its low byte, the value's
// two bytes and a ones'-complement checksum of the four; a read writes the register bytes (the
// high byte with bit 0 set) and a checksum, then reads the value's two bytes and a checksum. A
// write with a wrong checksum is dropped. Registers: 0x0002 scratch word the ports share (0 at
// power-up), 0x0181 reads 1 once a reset finished, 0x5001 bit 0 once its EEPROM loaded; other
// registers are stored as written (0 at power-up). While its reset line is low every register
// reads 0 and the scratch word is cleared; 100 ms after the line goes high the part is ready.
//
// Port expander (0xE0): byte registers 1 (output levels) and 3 (directions, 1 = input), both
// 0xFF at power-up; bit 1 drives the retimer's reset line when it is an output.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <vector>

#include "platform/sim/devices/tenx/tenx_i2c.h"

namespace sim::dev::tenx {

class Cs4227 : public I2cByteDevice {
  public:
    void SetPointer(uint8_t first) override;
    void WriteNext(uint8_t value) override;
    uint8_t ReadNext() override;

    void SetResetLine(bool asserted);
    uint16_t Register(uint16_t reg) const;
    void SetRegister(uint16_t reg, uint16_t value) { regs_[reg] = value; }
    uint32_t resets() const { return resets_; }
    uint32_t writes() const { return writes_; }

  private:
    bool Ready() const;

    std::vector<uint8_t> frame_;
    std::array<uint8_t, 3> reply_{};
    size_t replied_ = 3;
    std::map<uint16_t, uint16_t> regs_;
    bool inReset_ = false;
    uint64_t readyAtNs_ = 0;
    uint32_t resets_ = 0;
    uint32_t writes_ = 0;
};

class PortExpander : public I2cByteDevice {
  public:
    explicit PortExpander(Cs4227* retimer);
    void WriteNext(uint8_t value) override;

  private:
    Cs4227* retimer_;
};

}  // namespace sim::dev::tenx
