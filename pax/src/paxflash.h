// The generic flash engines that families put into their flash slots, and the flash public
// functions that do more than call a slot.
//
// Three ways reach an adapter's NVM flash, all described by the adapter's FlashInfo:
// - the memory-mapped flash window (FlashAddress): bytes are read and written as memory;
// - the bit-banged serial interface (the Spi* fields and the two serial-access hooks): the
//   library drives a JEDEC serial part bit by bit;
// - the software flash registers (the Flsw* fields): a small command interface of some
//   controllers.
// Byte-wide (parallel) parts are driven through the family's flash byte slots. The image
// writers choose among these by FlashInfo; families never get tested by name here.
#pragma once

#include <cstdint>

#include "pax/src/paxadapter.h"
#include "pax/src/paxadaptertypes.h"
#include "pax/src/paxflashinfo.h"
#include "pax/src/paxtypes.h"

// ---- Public functions ---------------------------------------------------------------------
// PaxAcquireFlashOwnership, PaxReleaseFlashOwnership, PaxReadFlashModule, PaxEraseFlashRegion
// and PaxWriteSharedFlashImageEx are declared with the slot table.

// The chip size from FlashInfo into *size; the result is the flash-id check of the adapter's
// flash id. 0 for a handle that is not open (*size untouched).
PaxStatus PaxGetFlashChipSize(PaxAdapterHandle handle, uint32_t* size);
// PaxWriteSharedFlashImageEx with no preservation flags.
PaxStatus PaxWriteSharedFlashImage(PaxAdapterHandle handle, const void* image, uint32_t size,
                                   PaxProgressCallback progress);
// Updates the EEPROM CRC (its result is not used), then the checksum, whose result is returned.
PaxStatus PaxUpdateEepromChecksumAndCrc(PaxAdapterHandle handle);

// ---- Memory-mapped window (ReadFlash/WriteFlash slots) -----------------------------------
// 1 without a window, for a null out value, or when the access passes the usable size. Writes
// send no write-enable command: the caller (or the family's FlashWriteEnable) does.

PaxStatus PaxMemReadFlash32(PaxAdapterHandle handle, uint32_t offset, uint32_t* value);
PaxStatus PaxMemReadFlash16(PaxAdapterHandle handle, uint32_t offset, uint16_t* value);
PaxStatus PaxMemReadFlash8(PaxAdapterHandle handle, uint32_t offset, uint8_t* value);
PaxStatus PaxMemWriteFlash32(PaxAdapterHandle handle, uint32_t offset, uint32_t value);
PaxStatus PaxMemWriteFlash16(PaxAdapterHandle handle, uint32_t offset, uint16_t value);
PaxStatus PaxMemWriteFlash8(PaxAdapterHandle handle, uint32_t offset, uint8_t value);
// The same, holding flash ownership (reading or writing) around the access unless the caller
// holds it already.
PaxStatus PaxMemReadFlash32WithSemaphore(PaxAdapterHandle handle, uint32_t offset, uint32_t* value);
PaxStatus PaxMemReadFlash16WithSemaphore(PaxAdapterHandle handle, uint32_t offset, uint16_t* value);
PaxStatus PaxMemReadFlash8WithSemaphore(PaxAdapterHandle handle, uint32_t offset, uint8_t* value);
PaxStatus PaxMemWriteFlash32WithSemaphore(PaxAdapterHandle handle, uint32_t offset, uint32_t value);
PaxStatus PaxMemWriteFlash16WithSemaphore(PaxAdapterHandle handle, uint32_t offset, uint16_t value);
PaxStatus PaxMemWriteFlash8WithSemaphore(PaxAdapterHandle handle, uint32_t offset, uint8_t value);

// ---- Bit-banged serial interface ---------------------------------------------------------
// Primitives: they take the adapter structure and check nothing. Chip select low selects the
// part; every clock change is followed by a 1 us wait.

void _PaxSerialFlashClockHigh(PaxAdapterStructure* adapter);
void _PaxSerialFlashClockLow(PaxAdapterStructure* adapter);
// 1 deselects, 0 selects; any other level rewrites the register unchanged.
void _PaxSerialFlashSetChipSelect(PaxAdapterStructure* adapter, uint32_t level);
// 1 sets, 0 clears the data-out bit; other values rewrite the register unchanged.
void _PaxSerialFlashSetDataOut(PaxAdapterStructure* adapter, uint32_t bit);
uint32_t _PaxSerialFlashGetDataIn(PaxAdapterStructure* adapter);
void _PaxSerialFlashShiftOutBit(PaxAdapterStructure* adapter, uint32_t bit);
uint32_t _PaxSerialFlashShiftInBit(PaxAdapterStructure* adapter);
void _PaxSerialFlashShiftOutByte(PaxAdapterStructure* adapter, uint8_t byte);
// `count` bytes one after the other: the same line changes and waits as one
// _PaxSerialFlashShiftOutByte per byte, the kept lines found once for the run (a page's data).
void _PaxSerialFlashShiftOutBytes(PaxAdapterStructure* adapter, const uint8_t* bytes,
                                  uint32_t count);
// The same eight bits; PAX_INVALID_ADAPTER_HANDLE for a null structure.
PaxStatus _PaxSerialFlashSendDataByte(PaxAdapterStructure* adapter, uint8_t byte);
uint8_t _PaxSerialFlashReadStatusRegister(PaxAdapterStructure* adapter);
void _PaxSerialFlashWriteEnable(PaxAdapterStructure* adapter);
void _PaxSerialFlashWriteDisable(PaxAdapterStructure* adapter);
// Receives two bytes of an open command: first byte << 8 | second byte.
void _PaxSerialFlashReadId16(PaxAdapterStructure* adapter, uint16_t* id);

// ReadFlash8/16/32 and WriteFlash8/16/32 slots. Writes send page program without write enable
// and without waiting; the caller enables writing and reads back.
PaxStatus _PaxSerialFlashRead8(PaxAdapterHandle handle, uint32_t offset, uint8_t* value);
PaxStatus _PaxSerialFlashRead16(PaxAdapterHandle handle, uint32_t offset, uint16_t* value);
PaxStatus _PaxSerialFlashRead32(PaxAdapterHandle handle, uint32_t offset, uint32_t* value);
PaxStatus _PaxSerialFlashWrite8(PaxAdapterHandle handle, uint32_t offset, uint8_t value);
PaxStatus _PaxSerialFlashWrite16(PaxAdapterHandle handle, uint32_t offset, uint16_t value);
PaxStatus _PaxSerialFlashWrite32(PaxAdapterHandle handle, uint32_t offset, uint32_t value);
// Reads `length` bytes from `offset` in one read command; progress every 50 bytes from `start`
// percent towards 100.
PaxStatus PaxSerialReadFlashImageFromOffset(PaxAdapterHandle handle, uint32_t length, void* buffer,
                                            uint32_t offset, PaxProgressCallback progress,
                                            uint32_t start);
PaxStatus PaxSerialReadFlashImage(PaxAdapterHandle handle, uint32_t length, void* buffer);
// SerialFlashWriteStatusRegister slot: 1 clears every block-protect bit, 0 protects.
PaxStatus _PaxSerialFlashWriteStatusRegister(PaxAdapterHandle handle, uint8_t unprotect);

// Identifies the serial part through its id commands and applies its row of the flash-part
// table; PAX_FLASH_DOES_NOT_EXIST (FlashId 0xFDFD) when no command gives a known id.
PaxStatus PaxSerialFlashIdentify(PaxAdapterStructure* adapter);
// The JEDEC id (0x9F); TRUE when it is in the table. *id is in/out.
bool _PaxSerialFlashReadJedecId(PaxAdapterStructure* adapter, uint32_t* size, uint16_t* id,
                                const PaxFlashIdEntry** row);
// The older id commands 0x90, 0xAB and 0x15; TRUE when one of them gave a known id.
bool _PaxSerialFlashReadLegacyId(PaxAdapterStructure* adapter, uint32_t* size, uint16_t* id,
                                 const PaxFlashIdEntry** row);

// ---- Serial erase and programming --------------------------------------------------------

// EraseFlashImage slot: the whole part, by its chip-erase opcode or sector by sector.
PaxStatus _PaxSerialFlashEraseImage(PaxAdapterHandle handle);
// Erases [0, length) with the part's small or large sector opcode.
PaxStatus _PaxSerialFlashEraseByOpcode(PaxAdapterHandle handle, uint32_t length);
// Erases [0, length) sector by sector; the caller brackets it with the serial-access hooks.
PaxStatus _PaxSerialFlashEraseRange(PaxAdapterStructure* adapter, uint32_t length, uint8_t opcode,
                                    uint32_t sectorSize);
// Erases every sector that [offset, offset + length) touches.
PaxStatus _PaxSerialFlashEraseSectors(PaxAdapterHandle handle, uint32_t offset, uint32_t length);
// EraseFlashRegion slot: the same as _PaxSerialFlashEraseSectors.
PaxStatus PaxSerialFlashEraseFlashRegion(PaxAdapterHandle handle, uint32_t offset, uint32_t length);
// EraseFlashRegion slot of parts that cannot erase a region: always PAX_TIMEOUT_ERROR.
PaxStatus _PaxEraseFlashRegionNotSupported(PaxAdapterHandle handle, uint32_t offset,
                                           uint32_t length);

// Image programmers: image data, length, flash offset, progress (may be null).
// The combined writer: the window (or the WriteFlash8 slot without flash ownership) for what
// the window shows, the part's bit-banged programmer for the rest or after a window failure.
PaxStatus _PaxSerialFlashWriteImage(PaxAdapterHandle handle, const uint8_t* data, uint32_t length,
                                    uint32_t offset, PaxProgressCallback progress);
PaxStatus _PaxSerialFlashUsingBarsWriteImage(PaxAdapterHandle handle, const uint8_t* data,
                                             uint32_t length, uint32_t offset,
                                             PaxProgressCallback progress);
PaxStatus _PaxSerialFlashUsingBarsWriteImageByByte(PaxAdapterHandle handle, const uint8_t* data,
                                                   uint32_t length, uint32_t offset,
                                                   PaxProgressCallback progress);
// Bit-banged page program (write method 0).
PaxStatus _PaxAtmelSerialFlashWriteImage(PaxAdapterHandle handle, const uint8_t* data,
                                         uint32_t length, uint32_t offset,
                                         PaxProgressCallback progress);
// Bit-banged automatic-increment program (write method 1).
PaxStatus _PaxSstSerialFlashWriteImage(PaxAdapterHandle handle, const uint8_t* data,
                                       uint32_t length, uint32_t offset,
                                       PaxProgressCallback progress);
// Sends 0x02, the address and the first byte into an open chip-select cycle.
PaxStatus _PaxSerialFlashStartPageProgram(PaxAdapterStructure* adapter, uint32_t address,
                                          uint8_t first);
// One automatic-increment command each: the first with its address, the next without.
void _PaxSstSerialFlashProgramFirstWord(PaxAdapterStructure* adapter, uint32_t address,
                                        uint16_t value);
void _PaxSstSerialFlashProgramNextWord(PaxAdapterStructure* adapter, uint16_t value);

// ---- Software flash registers ------------------------------------------------------------

// Control register fields.
constexpr uint32_t PAX_FLSW_OPCODE_READ = 0x0000000;
constexpr uint32_t PAX_FLSW_OPCODE_WRITE = 0x1000000;
constexpr uint32_t PAX_FLSW_OPCODE_ERASE = 0x2000000;
constexpr uint32_t PAX_FLSW_ACCEPTED = 1u << 28;
constexpr uint32_t PAX_FLSW_BUSY = 1u << 29;
constexpr uint32_t PAX_FLSW_DONE = 1u << 30;
constexpr uint32_t PAX_FLSW_COMPLETE = 1u << 31;
constexpr uint32_t PAX_FLSW_SECTOR_SIZE = 0x1000;

// Waits for the done state; *completed (may be null) follows the completion bit.
PaxStatus _PaxFlswWaitForDone(PaxAdapterHandle handle, uint8_t* completed);
PaxStatus _PaxFlswIssueCommand(PaxAdapterHandle handle, uint32_t opcode, uint32_t address);
PaxStatus _PaxFlswSetByteCount(PaxAdapterHandle handle, uint32_t count);
PaxStatus _PaxFlswWriteFlash(PaxAdapterHandle handle, uint32_t address, uint32_t count,
                             uint32_t value);
PaxStatus _PaxFlswReadFlash(PaxAdapterHandle handle, uint32_t address, uint32_t count,
                            uint32_t* value);
PaxStatus _PaxFlswWriteFlash8(PaxAdapterHandle handle, uint32_t offset, uint8_t value);
PaxStatus _PaxFlswWriteFlash16(PaxAdapterHandle handle, uint32_t offset, uint16_t value);
PaxStatus _PaxFlswWriteFlash32(PaxAdapterHandle handle, uint32_t offset, uint32_t value);
PaxStatus _PaxFlswReadFlash8(PaxAdapterHandle handle, uint32_t offset, uint8_t* value);
PaxStatus _PaxFlswReadFlash16(PaxAdapterHandle handle, uint32_t offset, uint16_t* value);
PaxStatus _PaxFlswReadFlash32(PaxAdapterHandle handle, uint32_t offset, uint32_t* value);
// FlashWriteEnable/FlashWriteDisable slots of flashes that need no write-enable step: 0.
PaxStatus _PaxFlswFlashWriteEnable(PaxAdapterHandle handle);
PaxStatus _PaxFlswFlashWriteDisable(PaxAdapterHandle handle);
// Burst transfers; the buffer holds the bytes as little-endian 32-bit words.
PaxStatus _PaxFlswReadFlashData(PaxAdapterHandle handle, uint32_t offset, uint32_t length,
                                uint32_t* buffer, PaxProgressCallback progress);
PaxStatus _PaxFlswWriteFlashData(PaxAdapterHandle handle, uint32_t offset, uint32_t length,
                                 const uint8_t* data, PaxProgressCallback progress);
// EraseFlashRegion slot: every 4 KiB sector that [offset, offset + length) touches.
PaxStatus PaxFlswEraseFlashRegion(PaxAdapterHandle handle, uint32_t offset, uint32_t length);
// ReadFlashImage slot.
PaxStatus _PaxFlswReadFlashImage(PaxAdapterHandle handle, void* buffer, uint32_t* length,
                                 PaxProgressCallback progress);
// WriteFlashRegion slot: erase, then burst write.
PaxStatus _PaxFlswWriteFlashRegion(PaxAdapterHandle handle, const void* data, uint32_t length,
                                   uint32_t offset, PaxProgressCallback progress);

// ---- Parallel flash ----------------------------------------------------------------------

// EraseFlashImage slot of byte-wide parts: nothing when the part is blank, else the erase of
// its command scheme.
PaxStatus PaxGenericEraseFlashImage(PaxAdapterHandle handle);
bool _PaxParallelFlashIsNotBlank(PaxAdapterHandle handle);
PaxStatus _PaxParallelFlashWaitToggle(PaxAdapterStructure* adapter);
PaxStatus _PaxParallelFlashEraseAndVerify(PaxAdapterHandle handle);
PaxStatus _PaxParallelFlashChipErase(PaxAdapterHandle handle);
// Programmers from flash offset 0; the caller has erased the part and enabled writing.
PaxStatus _PaxParallelFlashProgramVerify(PaxAdapterHandle handle, const uint8_t* data,
                                         uint32_t length, PaxProgressCallback progress);
PaxStatus _PaxParallelFlashByteWrite(PaxAdapterHandle handle, const uint8_t* data, uint32_t length,
                                     PaxProgressCallback progress);
PaxStatus _PaxParallelFlashPageWrite(PaxAdapterHandle handle, const uint8_t* data, uint32_t length,
                                     PaxProgressCallback progress);
// The command scheme of a byte-wide part, by flash id.
enum PaxParallelScheme : uint32_t {
    PAX_PARALLEL_NONE = 0,  // not a byte-wide part the generic writer knows
    PAX_PARALLEL_PROGRAM_VERIFY = 1,
    PAX_PARALLEL_JEDEC_BYTE = 2,
    PAX_PARALLEL_JEDEC_PAGE = 3,
};
PaxParallelScheme _PaxGetParallelFlashScheme(uint16_t id);
// The page size of a page-write part (0 for any other id).
uint32_t _PaxGetParallelFlashPageSize(uint16_t id);

// ---- Generic image operations ------------------------------------------------------------

// Write flags of the image writers.
constexpr uint32_t PAX_FLASH_FLAG_ERASED = 0x1;        // the flash is erased already
constexpr uint32_t PAX_FLASH_FLAG_NO_MAC_KEEP = 0x2;   // whole image: no MAC address to keep
constexpr uint32_t PAX_FLASH_FLAG_KEEP_CONFIG = 0x2;   // shared image: keep flag of Shadow RAM
constexpr uint32_t PAX_FLASH_FLAG_SKIP_MODULE7 = 0x4;  // shared image: leave module 7

PaxStatus PaxGenericWriteFlashImage(PaxAdapterHandle handle, const void* image, uint32_t length,
                                    PaxProgressCallback progress);
PaxStatus PaxGenericWriteFlashImageEx(PaxAdapterHandle handle, const void* image, uint32_t length,
                                      uint32_t flags, PaxProgressCallback progress);
PaxStatus PaxGenericWriteFlashRegion(PaxAdapterHandle handle, const void* image, uint32_t length,
                                     uint32_t offset, PaxProgressCallback progress);
PaxStatus PaxGenericWriteFlashRegionEx(PaxAdapterHandle handle, const void* image, uint32_t length,
                                       uint32_t offset, uint32_t flags,
                                       PaxProgressCallback progress);
// The image's EEPROM CRC is updated in place.
PaxStatus PaxGenericWriteSharedFlashImage(PaxAdapterHandle handle, const void* image,
                                          uint32_t length, PaxProgressCallback progress);
PaxStatus PaxGenericWriteSharedFlashImageEx(PaxAdapterHandle handle, const void* image,
                                            uint32_t length, uint32_t flags,
                                            PaxProgressCallback progress);
// ReadFlashImage slot: the whole flash through the window, the rest bit-banged.
PaxStatus PaxMemReadFlashImageWithSemaphore(PaxAdapterHandle handle, void* buffer, uint32_t* length,
                                            PaxProgressCallback progress);
PaxStatus PaxMemReadFlashData(PaxAdapterHandle handle, uint32_t offset, uint32_t length,
                              void* buffer, PaxProgressCallback progress);
// VerifyNvm slot: every supported module 1 to 21 except 16.
PaxStatus PaxGenericVerifyNvm(PaxAdapterHandle handle, const void* image, uint32_t length,
                              uint32_t* failedModule, uint32_t* mismatchOffset,
                              PaxProgressCallback progress);
