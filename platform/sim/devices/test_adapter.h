// Model "test-adapter": a plain adapter of our own for testing the core's generic NVM engines.
// It carries one SPI flash and one EEPROM behind bit-banged line registers and a few plain
// registers; nothing else.
//
// PCI: vendor 0x7A5C, device 0x7E57, class 0x020000, BAR0 memory (32-bit) of 128 KiB with the
// registers below, a power-management and a PCI Express capability.
//
// machine.json memories (both optional; "file" as the machine wants it):
//   "flash":  {"part": <SPI flash part, spi_flash.h / spi_flash_parts.cpp>, "size": <bytes>}
//   "eeprom": {"part": <Microwire part "93c46".."93c86" or SPI EEPROM part "25010".."25m01">,
//              "size": <bytes>}
// "size" must be the part's. params: "mac": "xx:xx:xx:xx:xx:xx" (default 02:7a:5c:00:00:01).
// Faults: faults.h, for the memories "flash" and "eeprom". The example function carries a
// 1 MiB "mx-25l-family-1m" flash (JEDEC id C2 20 14) and a 256-word "93c66" EEPROM.
//
// Register map (BAR0). 32-bit registers, reached by 1-, 2- and 4-byte accesses aligned to their
// width; offsets without a register read 0 and ignore writes; misaligned accesses read all ones.
//
//   0x0000  TA_ID       RO  0x7E570001: device id << 16 | register-map revision
//   0x0004  TA_SCRATCH  RW  reset 0
//   0x0010  TA_MAC_LO   RO  MAC bytes 0..3 (byte 0 in bits 7..0)
//   0x0014  TA_MAC_HI   RO  MAC bytes 4..5 in bits 15..0
//   0x0020  TA_FLASH    serial flash lines (SPI mode 0, most significant bit first)
//             bit 0  SCK   RW  clock
//             bit 1  CS    RW  chip select, 1 = deselected (reset value 1)
//             bit 2  DI    RW  data to the flash
//             bit 3  DO    RO  data from the flash; 1 while not granted, without a part, or
//                              when the part does not drive it
//             bit 6  REQ   RW  software asks for the flash
//             bit 7  GNT   RO  software owns the flash: SCK, CS and DI reach the part only while
//                              GNT is set; clearing REQ drops GNT and leaves the part deselected
//             bit 8  PRES  RO  a flash part is fitted
//           The core's FlashInfo: SpiControlRegister = SpiDataRegister = 0x20, SpiClockMask 0x1,
//           SpiChipSelectMask 0x2, SpiDataOutMask 0x4, SpiDataInMask 0x8, SpiDataInShift 3.
//   0x0024  TA_EEPROM   EEPROM lines
//             bits 0, 2, 3, 6, 7, 8 as in TA_FLASH (SK, DI, DO, REQ, GNT, PRES)
//             bit 1  CS    RW  the part's chip-select pin: a Microwire part is selected by 1,
//                              an SPI part by 0 (reset value: deselected)
//             bit 9  TYPE  RO  0 Microwire, 1 SPI
//             bits 15..10 ABITS RO  address bits the part takes (Microwire 6, 8 or 10; SPI 8,
//                              16 or 24, and 8 for the 512-byte part, whose address bit 8 goes
//                              in bit 3 of the opcode)
//
// Reserved for later front-ends: 0x0030..0x003F software flash registers, 0x0040..0x004F MDIO,
// 0x10000..0x1FFFF a flash window.
//
// Images (makeImage):
//   flash:  erased (0xFF) with TestAdapterFlashHeader at offset 0
//   eeprom: words 0..2 the MAC address (byte 2i in the low byte of word i), word 0x0D the device
//           id, word 0x0E the vendor id, word 0x3F the checksum that makes words 0..0x3F sum to
//           0xBABA, every other word 0xFFFF. Files hold EEPROM words little-endian.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "platform/sim/device.h"
#include "platform/sim/devices/microwire_eeprom.h"
#include "platform/sim/devices/register_file.h"
#include "platform/sim/devices/spi_eeprom.h"
#include "platform/sim/devices/spi_flash.h"

namespace sim::dev {

namespace ta {
constexpr uint16_t kVendorId = 0x7A5C;
constexpr uint16_t kDeviceId = 0x7E57;
constexpr uint32_t kClassCode = 0x020000;
constexpr uint32_t kBar0Size = 128 * 1024;

constexpr uint32_t kId = 0x0000;
constexpr uint32_t kScratch = 0x0004;
constexpr uint32_t kMacLo = 0x0010;
constexpr uint32_t kMacHi = 0x0014;
constexpr uint32_t kFlash = 0x0020;
constexpr uint32_t kEeprom = 0x0024;

constexpr uint32_t kIdValue = (uint32_t{kDeviceId} << 16) | 0x0001;

// Bits of TA_FLASH and TA_EEPROM.
constexpr uint32_t kSck = 1u << 0;
constexpr uint32_t kCs = 1u << 1;
constexpr uint32_t kDi = 1u << 2;
constexpr uint32_t kDo = 1u << 3;
constexpr uint32_t kReq = 1u << 6;
constexpr uint32_t kGnt = 1u << 7;
constexpr uint32_t kPres = 1u << 8;
constexpr uint32_t kTypeSpi = 1u << 9;
constexpr unsigned kAbitsShift = 10;
constexpr uint32_t kAbitsMask = 0x3Fu << kAbitsShift;

// EEPROM image layout.
constexpr uint32_t kEepromMacWord = 0x00;
constexpr uint32_t kEepromDeviceIdWord = 0x0D;
constexpr uint32_t kEepromVendorIdWord = 0x0E;
constexpr uint32_t kEepromChecksumWord = 0x3F;
constexpr uint16_t kEepromChecksumSum = 0xBABA;
}  // namespace ta

#pragma pack(push, 1)
// Header of a test-adapter flash image. The four dwords sum to 0 (mod 2^32).
struct TestAdapterFlashHeader {
    uint8_t magic[4];     // "TAFL"
    uint16_t version;     // 1
    uint16_t headerSize;  // 16
    uint32_t imageSize;   // bytes of the flash
    uint32_t checksum;
};
#pragma pack(pop)
static_assert(sizeof(TestAdapterFlashHeader) == 16);

// Parses "xx:xx:xx:xx:xx:xx" (or with '-').
bool ParseMacAddress(const std::string& text, std::array<uint8_t, 6>* mac);

class TestAdapter : public Device {
  public:
    static std::unique_ptr<TestAdapter> Create(const ModelContext& ctx, std::string* error);

    uint32_t MemRead(int bar, uint64_t offset, unsigned width) override;
    void MemWrite(int bar, uint64_t offset, unsigned width, uint32_t value) override;
    bool InjectFault(const std::string& spec, std::string* error) override;

    // The parts, for tests and for front-ends added to this model (null when not fitted).
    SpiFlash* flash() { return flash_.get(); }
    MicrowireEeprom* microwire() { return microwire_.get(); }
    SpiEeprom* spiEeprom() { return spiEeprom_.get(); }

  private:
    TestAdapter() = default;
    bool ApplyFault(const std::string& spec, std::string* error);
    void AddRegisters();
    // The lines a register drives onto its part: the register's while granted, idle otherwise.
    void DriveFlash();
    void DriveEeprom();
    bool EepromDataOut() const;

    std::string location_;
    std::mutex mutex_;
    RegisterFile regs_;
    std::array<uint8_t, 6> mac_{};

    std::unique_ptr<SpiFlash> flash_;
    std::unique_ptr<SpiBitSerial> flashLines_;
    std::unique_ptr<MicrowireEeprom> microwire_;
    std::unique_ptr<SpiEeprom> spiEeprom_;
    std::unique_ptr<SpiBitSerial> eepromLines_;

    bool flashGranted_ = false;
    bool eepromGranted_ = false;
    bool flashNoGrant_ = false;
    bool eepromNoGrant_ = false;
};

// The registry entry of "test-adapter" (create, example, makeImage).
ModelInfo TestAdapterModel();

}  // namespace sim::dev
