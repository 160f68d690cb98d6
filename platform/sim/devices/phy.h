// External PHYs on an adapter's management buses, and the firmware image they load from their
// NVM.
//
// MDIO: clause-45 register accesses (PHY address, device, 16-bit register, 16-bit data). A
// device a PHY does not have, and an address without a PHY, float: reads give 0xFFFF, writes go
// nowhere. I2C: combined 16-bit register accesses at an 8-bit device address (bit 0 = 0); an
// address without a device does not acknowledge.
//
// PHY firmware image, at offset 0 of the PHY's flash or EEPROM. Multi-byte fields are
// big-endian (the byte at the lower offset is the more significant):
//
//   offset 0   u8   valid     0xA5 marks an image the PHY may load; anything else (an erased
//                             0xFF, or the 0 an image writer puts there while it writes) does not
//   offset 1   u8   format    1
//   offset 2   u16  version   the firmware version the PHY reports once it runs this image
//   offset 4   u32  length    bytes of the image, this header included (16 .. the NVM's size)
//   offset 8   u16  checksum  16-bit sum of the bytes 16 .. length - 1
//   offset 10  6 bytes reserved (0xFF)
//
// A PHY loads its image when its processor (re)starts; an image that fails any of these checks
// is not run, and the firmware version then reads 0.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

namespace sim::dev {

class MdioPhy {
  public:
    virtual ~MdioPhy() = default;
    // False when the PHY has no such device (the caller then floats the bus).
    virtual bool Read45(uint8_t device, uint16_t reg, uint16_t* value) = 0;
    virtual bool Write45(uint8_t device, uint16_t reg, uint16_t value) = 0;
};

class I2cRegisterTarget {
  public:
    virtual ~I2cRegisterTarget() = default;
    virtual uint16_t ReadRegister(uint16_t reg) = 0;
    virtual void WriteRegister(uint16_t reg, uint16_t value) = 0;
};

namespace phyfw {
constexpr uint8_t kValid = 0xA5;
constexpr uint8_t kFormat = 1;
constexpr uint32_t kHeaderSize = 16;
// The default image of makeImage: a header and this many bytes of payload.
constexpr uint32_t kExamplePayload = 240;
}  // namespace phyfw

// Checks an image whose bytes `read(offset, count)` gives, inside an NVM of `nvmSize` bytes;
// true with the version when the PHY would run it.
bool CheckPhyFirmware(const std::function<std::vector<uint8_t>(uint32_t, uint32_t)>& read,
                      uint64_t nvmSize, uint16_t* version);

// A valid image of `nvmSize` bytes (header, a payload pattern, the rest 0xFF) with `version`.
std::vector<uint8_t> MakePhyFirmware(uint64_t nvmSize, uint16_t version);

}  // namespace sim::dev
