// The iWARP family's serial flash: a 1 MB SPI part behind the adapter's flash controller (a
// command register taking an SPI opcode and a 24-bit address, and a 32-bit data register), its
// fixed description, and the flash read, write, erase and identification slots.
#pragma once

#include <cstdint>

#include "pax/src/pax.h"

constexpr uint32_t PAX_WRP_FLASH_COMMAND = 0x28;
constexpr uint32_t PAX_WRP_FLASH_DATA = 0x2C;
constexpr uint32_t PAX_WRP_FLASH_BUSY = 0x1;
constexpr uint32_t PAX_WRP_FLASH_FIFO_MASK = 0x6;
constexpr uint32_t PAX_WRP_FLASH_FIFO_READY = 0x2;
constexpr uint32_t PAX_WRP_FLASH_POLLS = 10000000;  // 1 us apart: about 10 s
constexpr uint32_t PAX_WRP_FLASH_FIFO_ROUNDS = 8;
constexpr uint32_t PAX_WRP_FLASH_SIZE = 0x100000;
constexpr uint32_t PAX_WRP_FLASH_SECTOR = 0x10000;
constexpr uint16_t PAX_WRP_FLASH_ID = 0x2020;

// SPI opcodes the controller is given.
constexpr uint8_t PAX_WRP_SPI_WRITE_STATUS = 0x01;
constexpr uint8_t PAX_WRP_SPI_PAGE_PROGRAM = 0x02;
constexpr uint8_t PAX_WRP_SPI_READ_STATUS = 0x05;
constexpr uint8_t PAX_WRP_SPI_WRITE_ENABLE = 0x06;
constexpr uint8_t PAX_WRP_SPI_FAST_READ = 0x0B;
constexpr uint8_t PAX_WRP_SPI_CHIP_ERASE = 0xC7;
constexpr uint8_t PAX_WRP_SPI_SECTOR_ERASE = 0xD8;

// The family's own failures, passed up unchanged.
constexpr PaxStatus PAX_WRP_FLASH_BAD_OPCODE = static_cast<PaxStatus>(-24);
constexpr PaxStatus PAX_WRP_FLASH_FIFO_NOT_READY = static_cast<PaxStatus>(-25);

PaxStatus _PaxWrpSetFlashInfo(PaxAdapterHandle handle);
PaxStatus _PaxWrpIssueFlashCommand(PaxAdapterHandle handle, uint8_t opcode, uint32_t address);
PaxStatus _PaxWrpWaitFlashCommandDone(PaxAdapterHandle handle);
PaxStatus _PaxWrpWaitFlashWriteDone(PaxAdapterHandle handle);
PaxStatus _PaxWrpPrepareFlashWrite(PaxAdapterHandle handle);

PaxStatus _PaxWrpReadFlash32(PaxAdapterHandle handle, uint32_t address, uint32_t* value);
PaxStatus _PaxWrpReadFlash16(PaxAdapterHandle handle, uint32_t address, uint16_t* value);
PaxStatus _PaxWrpReadFlash8(PaxAdapterHandle handle, uint32_t address, uint8_t* value);
PaxStatus _PaxWrpReadFlashDwords(PaxAdapterHandle handle, uint32_t address, uint32_t count,
                                 uint32_t* values);
PaxStatus _PaxWrpWriteFlashDwords(PaxAdapterHandle handle, const uint32_t* values, uint32_t address,
                                  uint32_t count);
PaxStatus _PaxWrpEraseFlashSectors(PaxAdapterHandle handle, uint32_t length, uint8_t opcode,
                                   uint32_t sectorSize);

PaxStatus _PaxWrpReadFlashImage(PaxAdapterHandle handle, void* buffer, uint32_t* size,
                                PaxProgressCallback progress);
PaxStatus _PaxWrpWriteFlashImage(PaxAdapterHandle handle, const void* image, uint32_t length,
                                 PaxProgressCallback progress);
PaxStatus _PaxWrpEraseEntireFlashImage(PaxAdapterHandle handle);
PaxStatus _PaxWrpGetFlashSize(PaxAdapterHandle handle, uint32_t* size);
PaxStatus _PaxWrpGetFlashId(PaxAdapterHandle handle, uint16_t* flashId);
PaxStatus _PaxWrpGetFlashTypeString(PaxAdapterHandle handle, char* buffer, uint32_t* length);
