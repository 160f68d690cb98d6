// The EEPROM of an external PHY that loads its firmware from it, reached byte by byte through
// EEPROM command registers in the PHY's own register space; the PHY's registers over MDIO
// (clause 45, device 0 at the PHY's MDIO address) or over I2C (combined 16-bit register
// accesses at its I2C address); and a clause-45 PHY reset.
//
// The 10 GbE and 40 GbE families put these routines into their PHY-EEPROM slots; callers use
// the public functions of paxphynvm.h. The PHY's bus address is found by detection and kept in
// the adapter structure (PhyEepromWord). Byte 0 of the EEPROM marks its image valid: an image
// write puts 0 there first and the real byte last, and the erase clears only byte 0.
#pragma once

#include <cstdint>

#include "pax/src/paxadaptertypes.h"
#include "pax/src/paxtypes.h"

namespace cseeprom {
constexpr uint16_t kChipId = 0x0000;
constexpr uint16_t kChipIdValue = 0x03E5;
constexpr uint16_t kReload = 0x000D;
constexpr uint16_t kReloadMagic = 0xDEAD;
constexpr uint16_t kImageWrite = 0x0011;
constexpr uint16_t kImageDone = 0x0014;
constexpr uint16_t kImageDoneValue = 0xD232;
constexpr uint16_t kFirmwareVersion = 0x0022;
constexpr uint16_t kCommand = 0x5005;
constexpr uint16_t kStatus = 0x5006;
constexpr uint16_t kAddress = 0x5007;
constexpr uint16_t kReadData = 0x5008;
constexpr uint16_t kWriteData = 0x5009;
constexpr uint16_t kCommandRead = 1;
constexpr uint16_t kCommandWrite = 2;
constexpr uint16_t kDone = 0x0001;

constexpr uint8_t kDefaultI2cAddress = 0xBE;
constexpr uint32_t kEepromSize = 0xFFFF;  // byte addresses are 16 bits wide
constexpr uint32_t kAddressSpace = 0x10000;

constexpr uint32_t kCommandPolls = 500;
constexpr uint32_t kCommandPollMs = 1;
// Ownership is given back for a moment every this many bytes of an image transfer.
constexpr uint32_t kBreakEvery = 512;
constexpr uint32_t kBreakMs = 5;
constexpr uint32_t kResetPolls = 15;
constexpr uint32_t kResetPollMs = 100;
}  // namespace cseeprom

// Slots ReadPhyRegister16 and WritePhyRegister16 of the MDIO-attached and the I2C-attached PHY.
PaxStatus _PaxCortinaReadPhyRegister16Mdio(PaxAdapterHandle handle, uint32_t reg, uint16_t* value);
PaxStatus _PaxCortinaWritePhyRegister16Mdio(PaxAdapterHandle handle, uint32_t reg, uint16_t value);
PaxStatus _PaxCortinaReadPhyRegister16I2C(PaxAdapterHandle handle, uint32_t reg, uint16_t* value);
PaxStatus _PaxCortinaWritePhyRegister16I2C(PaxAdapterHandle handle, uint32_t reg, uint16_t value);
// Slot GetPhyEepromInfo: finds the PHY (its chip id) and fills the adapter's PaxPhyEepromInfo
// (copied to *info as well when that is another record). 1 when the PHY is not found.
PaxStatus _PaxCortinaDetectMdioPhyEeprom(PaxAdapterHandle handle, PaxPhyEepromInfo* info);
PaxStatus _PaxCortinaDetectI2CPhyEeprom(PaxAdapterHandle handle, PaxPhyEepromInfo* info);
// Slot GetPhyAddress: the PHY's bus address (detected first when not yet known).
uint32_t _PaxCortinaGetPhyAddress(PaxAdapterHandle handle);
PaxStatus _PaxCortinaReadPhyEeprom8(PaxAdapterHandle handle, uint32_t address, uint8_t* value);
PaxStatus _PaxCortinaWritePhyEeprom8(PaxAdapterHandle handle, uint32_t address, uint8_t value);
// Reads up to 64 KiB (the EEPROM's address space); bytes of a larger buffer stay as they were.
PaxStatus _PaxCortinaReadPhyEepromImage(PaxAdapterHandle handle, void* buffer, uint32_t count,
                                        PaxProgressCallback progress);
// Writes the image and reloads the PHY from it; a failure leaves byte 0 at 0 (the image marked
// invalid) and reloads nothing. 1 for an empty image or one larger than 64 KiB.
PaxStatus _PaxCortinaWritePhyEepromImage(PaxAdapterHandle handle, const void* image,
                                         uint32_t length, uint32_t flags,
                                         PaxProgressCallback progress);
PaxStatus _PaxCortinaErasePhyEeprom(PaxAdapterHandle handle);
PaxStatus _PaxCortinaGetPhyFirmwareVersion(PaxAdapterHandle handle, uint32_t* version);
// Slot ResetPhy: the PMA/PMD reset (device 1 register 0 bit 15), polled until it is done.
PaxStatus _PaxCortinaResetPhy(PaxAdapterHandle handle);

PaxStatus _PaxCortinaReadPhyEeprom8Unlocked(PaxAdapterHandle handle, uint32_t address,
                                            uint8_t* value);
PaxStatus _PaxCortinaWritePhyEeprom8Unlocked(PaxAdapterHandle handle, uint32_t address,
                                             uint8_t value);
PaxStatus _PaxCortinaReloadPhyEeprom(PaxAdapterHandle handle);
