// The option-ROM area in an adapter's flash: whether the adapter has one that may be used, the
// EEPROM bits that enable the option ROM and the flash-firmware access, where the area starts
// and how large it may be, and the writing of a new option-ROM image into it. The flash is
// reached only through the core's flash services.
#pragma once

#include <cstdint>

#include "pax/src/paxadaptertypes.h"
#include "pax/src/paxtypes.h"

constexpr uint32_t XVR_WORD_OPTION_ROM_ENABLE = 3;  // family code 15: word 0x10
constexpr uint32_t XVR_WORD_OPTION_ROM_ENABLE_10G = 0x10;
constexpr uint16_t XVR_OPTION_ROM_DISABLED_BIT = 0x800;
constexpr uint32_t XVR_WORD_OPTION_ROM_START = 5;  // bit 15: a 4 KiB sector number
constexpr uint32_t XVR_OPTION_ROM_MODULE = 7;      // the flash module of the 10 and 40 GbE areas
constexpr uint32_t XVR_REGISTER_EEPROM_CONTROL = 0x10;

// Whether the adapter has a usable option-ROM area: 0xC86E3003 with false for adapters without
// one (by identity, a disabled option ROM, or no area in the EEPROM), 0xC86E3000 with false
// without flash.
PaxStatus XvrGetFlashSupportInformation(PaxAdapterHandle adapter, bool* supported);
bool XvrIsOptionRomEnabled(PaxAdapterHandle adapter);
PaxStatus XvrIsFlashFirmwareAccessEnabled(PaxAdapterHandle adapter, bool* enabled);
// 0 when the option-ROM area can be written, else the reason.
PaxStatus XvrGetFlashStatusForFirmware(PaxAdapterHandle adapter);
// 1 enables, any other value disables.
PaxStatus XvrSetOptionRomEnable(PaxAdapterHandle adapter, uint8_t flag);
PaxStatus XvrGetOpRomStart(PaxAdapterHandle adapter, uint32_t* start);
// The room the option ROM may take, counted from its start.
PaxStatus XvrGetMaximumOpRomSize(PaxAdapterHandle adapter, uint32_t* size);
PaxStatus XvrReadOptionRomByte(PaxAdapterHandle adapter, uint32_t offset, uint8_t* value);
// Writes an option-ROM image into the area (progress may be null). An image larger than an area
// that shares the flash with other contents is "Flash firmware image too big".
PaxStatus XvrWriteFlashImage(PaxAdapterHandle adapter, const void* image, uint32_t size,
                             PaxProgressCallback progress);
// The "$CIV" record of the option ROM in flash.
PaxStatus XvrGetCivdFromFlash(PaxAdapterHandle adapter, uint8_t* record);
// Waits until the EEPROM auto-read is done (adapters whose EEPROM is a Shadow RAM).
PaxStatus XvrWaitEepromControl(PaxAdapterHandle adapter);
