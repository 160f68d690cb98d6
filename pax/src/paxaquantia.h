// The flash of an external PHY reached through the PHY's NVR interface: registers in MDIO
// clause-45 device 30 through which the PHY runs SPI commands on its flash for the host.
//
// The 10 GbE family puts these routines into its PHY-flash slots (the 40 GbE family the 16- and
// 32-bit accesses and the firmware version); callers use the public functions of paxphynvm.h.
// Two part variants exist: device id 0x2400 (a buffered part with 256-byte pages and no write
// enable) and every other (a serial NOR part with a write-enable latch). Multi-byte values in
// the PHY flash are big-endian.
//
// Every wait on the NVR interface or the flash is bounded and ends in PAX_TIMEOUT_ERROR.
#pragma once

#include <cstdint>

#include "pax/src/paxadaptertypes.h"
#include "pax/src/paxtypes.h"

namespace aqnvr {
constexpr uint32_t kDevice = 30;
constexpr uint16_t kStandardControl = 0x0000;
constexpr uint16_t kFirmwareVersion = 0x0020;
constexpr uint16_t kControl = 0x0100;
constexpr uint16_t kOffsetHigh = 0x0102;
constexpr uint16_t kOffsetLow = 0x0103;
constexpr uint16_t kDataHigh = 0x0104;
constexpr uint16_t kDataLow = 0x0105;
constexpr uint16_t kGlobalControl2 = 0xC001;
constexpr uint16_t kGlobalResetControl = 0xC006;
constexpr uint16_t kConfig1 = 0xC450;
constexpr uint16_t kProvisioning2 = 0xC451;
constexpr uint16_t kProvisioning3 = 0xC452;

// Command register bits.
constexpr uint16_t kStart = 0x8000;
constexpr uint16_t kWrite = 0x4000;
constexpr uint16_t kHostBit = 0x2000;
constexpr uint16_t kKeepSelected = 0x0400;
constexpr uint16_t kReadBusy = 0x0100;

// Command words.
constexpr uint16_t kReadStatus = 0x8005;
constexpr uint16_t kReadStatusBuffered = 0x80D7;
constexpr uint16_t kReadId = 0x809F;
constexpr uint16_t kReadData = 0x800B;
constexpr uint16_t kWriteEnable = 0xC006;
constexpr uint16_t kWriteDisable = 0xC004;
constexpr uint16_t kProgram = 0xC002;
constexpr uint16_t kProgramBuffered = 0xC082;
constexpr uint16_t kChipErase = 0xC0C7;
constexpr uint16_t kSetPageSize = 0xC03D;

constexpr uint32_t kBufferedDeviceId = 0x2400;
constexpr uint32_t kPageBytes = 256;

// Bounds of the waits: interface idle, command done, id command, flash ready after a page
// program and after a chip erase.
constexpr uint32_t kNvrIdlePolls = 300;
constexpr uint32_t kNvrIdlePollMs = 10;
constexpr uint32_t kCommandPolls = 100;
constexpr uint32_t kCommandPollUs = 10;
constexpr uint32_t kIdPolls = 500;
constexpr uint32_t kIdPollMs = 1;
constexpr uint32_t kProgramPolls = 60;
constexpr uint32_t kProgramPollUs = 100;
constexpr uint32_t kErasePolls = 150;
constexpr uint32_t kErasePollMs = 100;
}  // namespace aqnvr

// ---- Slot routines ------------------------------------------------------------------------

PaxStatus _PaxAquantiaPreparePhyFlash(PaxAdapterHandle handle);  // AcquirePhyFlashOwnership
PaxStatus _PaxAquantiaReleasePhyFlash(PaxAdapterHandle handle);  // ReleasePhyFlashOwnership
// GetPhyFlashInfo: identifies the part and fills the adapter's PaxPhyNvmInfo (copied to *info
// as well when that is another record). PAX_FLASH_DOES_NOT_EXIST for a part of unknown size.
PaxStatus _PaxAquantiaDetectPhyFlash(PaxAdapterHandle handle, PaxPhyNvmInfo* info);
PaxStatus _PaxAquantiaReadPhyFlash8(PaxAdapterHandle handle, uint32_t offset, uint8_t* value);
PaxStatus _PaxAquantiaWritePhyFlash8(PaxAdapterHandle handle, uint32_t offset, uint8_t value);
PaxStatus _PaxReadPhyFlash16(PaxAdapterHandle handle, uint32_t offset, uint16_t* value);
PaxStatus _PaxReadPhyFlash32(PaxAdapterHandle handle, uint32_t offset, uint32_t* value);
PaxStatus _PaxWritePhyFlash16(PaxAdapterHandle handle, uint32_t offset, uint16_t value);
PaxStatus _PaxWritePhyFlash32(PaxAdapterHandle handle, uint32_t offset, uint32_t value);
PaxStatus _PaxAquantiaReadPhyFlashImage(PaxAdapterHandle handle, void* buffer, uint32_t length,
                                        PaxProgressCallback progress);
// eraseFirst 1: the chip is erased before the pages are programmed.
PaxStatus _PaxAquantiaWritePhyFlashImage(PaxAdapterHandle handle, const void* image,
                                         uint32_t length, uint32_t eraseFirst,
                                         PaxProgressCallback progress);
PaxStatus _PaxAquantiaErasePhyFlash(PaxAdapterHandle handle);
PaxStatus _PaxAquantiaGetExternalPhyFirmwareVersion(PaxAdapterHandle handle, uint32_t* version);

// ---- Steps --------------------------------------------------------------------------------

PaxStatus _PaxAquantiaWaitForNvr(PaxAdapterHandle handle);
bool _PaxAquantiaIsPhyNvrBusy(PaxAdapterHandle handle);
PaxStatus _PaxAquantiaAcquirePhyFlash(PaxAdapterHandle handle);
PaxStatus _PaxAquantiaGetPhyFlashControl(PaxAdapterHandle handle, uint16_t* status);
bool _PaxAquantiaIsPhyFlashBusy(PaxAdapterHandle handle);
PaxStatus _PaxAquantiaEnablePhyFlashWrite(PaxAdapterHandle handle, uint8_t enable);
PaxStatus _PaxAquantiaSetPhyFlashOffset(PaxAdapterHandle handle, uint32_t offset);
PaxStatus _PaxAquantiaChangePhyNvrConfig(PaxAdapterHandle handle, uint32_t dataBytes,
                                         uint32_t dummyBytes, uint32_t addressBytes);
PaxStatus _PaxAquantiaErasePhyFlashWithoutPreparing(PaxAdapterHandle handle);
PaxStatus _PaxAquantiaSetPhyFlashPageSize(PaxAdapterHandle handle);
