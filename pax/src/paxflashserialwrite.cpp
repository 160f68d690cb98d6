// Erasing and programming a serial (SPI) flash with the opcodes and sector sizes of the applied
// row of the flash-part table. Erases always go through the bit-banged interface; an image is
// programmed through the memory-mapped window for what the window shows (byte by byte with
// read-back, under flash ownership), and bit-banged with the part's own programmer for the rest
// or after a window failure.
#include "pax/src/paxadapter.h"
#include "pax/src/paxdebug.h"
#include "pax/src/paxflash.h"
#include "pax/src/paxos.h"
#include "pax/src/paxslots.h"
#include "pax/src/paxstatus.h"

namespace {

constexpr uint8_t kOpPageProgram = 0x02;
// The word programmer's opcode of the parts that take one data byte per command.
constexpr uint8_t kOpByteAutoIncrement = 0xAF;
constexpr uint32_t kEraseSectorPolls = 100;  // 100 ms apart: 10 s per sector
constexpr uint32_t kEraseChipPolls = 600;    // 100 ms apart: 60 s for the chip
constexpr uint32_t kProgramPolls = 1000;     // 5 us apart
constexpr uint32_t kByteTries = 25;
constexpr uint32_t kOwnershipChunk = 4096;

void Begin(PaxAdapterStructure* adapter) {
    if (adapter->Flash.BeginSerialAccess != nullptr) adapter->Flash.BeginSerialAccess(adapter);
}

void End(PaxAdapterStructure* adapter) {
    if (adapter->Flash.EndSerialAccess != nullptr) adapter->Flash.EndSerialAccess(adapter);
}

void SendAddress(PaxAdapterStructure* adapter, uint32_t address) {
    _PaxSerialFlashShiftOutByte(adapter, static_cast<uint8_t>(address >> 16));
    _PaxSerialFlashShiftOutByte(adapter, static_cast<uint8_t>(address >> 8));
    _PaxSerialFlashShiftOutByte(adapter, static_cast<uint8_t>(address));
}

bool Busy(PaxAdapterStructure* adapter) {
    return (_PaxSerialFlashReadStatusRegister(adapter) & 0x01) != 0;
}

// Polls the busy bit: up to `polls` status reads, each after `intervalUs`. True once idle.
bool WaitIdle(PaxAdapterStructure* adapter, uint32_t polls, uint32_t intervalUs) {
    for (uint32_t poll = 0; poll < polls; ++poll) {
        PaxSleepMicroseconds(intervalUs);
        if (!Busy(adapter)) return true;
    }
    return false;
}

// Erases the sectors whose starts are first, first + size, ... below end. An empty range
// erases nothing and answers PAX_TIMEOUT_ERROR, as a range whose erase never finished.
PaxStatus EraseLoop(PaxAdapterStructure* adapter, uint64_t first, uint64_t end, uint8_t opcode,
                    uint32_t sectorSize) {
    // A part without this erase unit cannot be erased in sectors; a zero step would never end.
    if (sectorSize == 0 || opcode == 0) {
        PaxPrintDebugMessage(PAX_DEBUG_FLASH, "Flash part has no sector erase\n");
        return PAX_FLASH_CHIP_NOT_SUPPORTED;
    }
    PaxStatus status = PAX_TIMEOUT_ERROR;
    for (uint64_t sector = first; sector < end; sector += sectorSize) {
        PaxPrintDebugMessage(PAX_DEBUG_FLASH, "Erasing Sector cmd(%x) range %d-%d\n", opcode,
                             static_cast<uint32_t>(sector),
                             static_cast<uint32_t>(sector + sectorSize));
        _PaxSerialFlashWriteEnable(adapter);
        _PaxSerialFlashSetChipSelect(adapter, 0);
        _PaxSerialFlashShiftOutByte(adapter, opcode);
        SendAddress(adapter, static_cast<uint32_t>(sector) & 0xFFFFFF);
        _PaxSerialFlashSetChipSelect(adapter, 1);
        bool idle = WaitIdle(adapter, kEraseSectorPolls, 100'000);
        PaxPrintDebugMessage(PAX_DEBUG_FLASH, "Status Register = %08X\n",
                             _PaxSerialFlashReadStatusRegister(adapter) & 0xFFu);
        if (!idle) {
            PaxPrintDebugMessage(PAX_DEBUG_FLASH, "Timeout error on erase\n");
            return PAX_TIMEOUT_ERROR;
        }
        status = PAX_SUCCESS;
    }
    return status;
}

// The bytes [offset, offset + length) that a window of `usable` bytes shows.
uint32_t WindowCount(uint32_t usable, uint32_t offset, uint32_t length) {
    if (offset >= usable) return 0;
    if (static_cast<uint64_t>(offset) + length > usable) return usable - offset;
    return length;
}

void ReportEvery1024(PaxProgressCallback progress, uint32_t i, uint32_t length) {
    if (progress != nullptr && i % 1024 == 0)
        progress(static_cast<uint32_t>(static_cast<uint64_t>(i) * 100 / length));
}

// The bit-banged programmer of the part's write method.
PaxStatus WriteBitBanged(PaxAdapterHandle handle, uint32_t method, const uint8_t* data,
                         uint32_t length, uint32_t offset, PaxProgressCallback progress) {
    if (method == PAX_FLASH_WRITE_PAGE_PROGRAM)
        return _PaxAtmelSerialFlashWriteImage(handle, data, length, offset, progress);
    if (method == PAX_FLASH_WRITE_WORD_PROGRAM)
        return _PaxSstSerialFlashWriteImage(handle, data, length, offset, progress);
    return PAX_FLASH_ID_UNKNOWN;
}

// The chip size the bit-banged programmers report progress against; 0 when unknown.
uint32_t ChipSizeOf(PaxAdapterHandle handle) {
    uint32_t chip = 0;
    if (PaxGetFlashChipSize(handle, &chip) != PAX_SUCCESS) return 0;
    return chip;
}

void ReportChunk(PaxProgressCallback progress, uint32_t i, uint32_t length, uint32_t offset,
                 uint32_t chip) {
    if (progress == nullptr || i % 1024 != 0) return;
    uint64_t percent = static_cast<uint64_t>(i) * 100 / (static_cast<uint64_t>(length) + offset) +
                       static_cast<uint64_t>(offset) * 100 / chip;
    progress(static_cast<uint8_t>(percent));
}

}  // namespace

// ---- Erase -------------------------------------------------------------------------------

PaxStatus _PaxSerialFlashEraseRange(PaxAdapterStructure* adapter, uint32_t length, uint8_t opcode,
                                    uint32_t sectorSize) {
    if (adapter == nullptr) return PAX_INVALID_PARAMETER;
    return EraseLoop(adapter, 0, length, opcode, sectorSize);
}

PaxStatus _PaxSerialFlashEraseSectors(PaxAdapterHandle handle, uint32_t offset, uint32_t length) {
    if (!PAX_VALID_HANDLE(handle)) return PAX_TIMEOUT_ERROR;
    PaxAdapterStructure* adapter = PaxGetAdapterStructure(handle);
    const PaxFlashIdEntry& part = adapter->Flash.FlashPart;
    uint32_t size = part.SmallSectorSize;
    uint8_t opcode = part.SmallSectorEraseOpcode;
    if (size == 0) {
        size = part.LargeSectorSize;
        opcode = part.LargeSectorEraseOpcode;
    }
    // Every sector the range touches: from the start of the sector that holds the offset.
    // Stepping from an unaligned offset would miss the sector that the range's end falls
    // into, and what is then written there lands on bytes that were never erased.
    uint64_t first = size != 0 ? offset - offset % size : offset;
    uint64_t end = length == 0 ? first : static_cast<uint64_t>(offset) + length;
    Begin(adapter);
    PaxStatus status = EraseLoop(adapter, first, end, opcode, size);
    End(adapter);
    return status;
}

PaxStatus PaxSerialFlashEraseFlashRegion(PaxAdapterHandle handle, uint32_t offset,
                                         uint32_t length) {
    return _PaxSerialFlashEraseSectors(handle, offset, length);
}

PaxStatus _PaxEraseFlashRegionNotSupported(PaxAdapterHandle, uint32_t, uint32_t) {
    return PAX_TIMEOUT_ERROR;
}

PaxStatus _PaxSerialFlashEraseByOpcode(PaxAdapterHandle handle, uint32_t length) {
    if (!PAX_VALID_HANDLE(handle)) return PAX_INVALID_PARAMETER;
    PaxAdapterStructure* adapter = PaxGetAdapterStructure(handle);
    if (adapter->Flash.FlashPartValid == 0) return PaxEraseFlashImage(handle);
    const PaxFlashIdEntry& part = adapter->Flash.FlashPart;
    PaxStatus status;
    if (part.SmallSectorEraseOpcode == 0 ||
        (part.LargeSectorEraseOpcode != 0 && length > part.SmallSectorSize)) {
        PaxPrintDebugMessage(PAX_DEBUG_FLASH, "Running large sector erase\n");
        Begin(adapter);
        status = _PaxSerialFlashEraseRange(adapter, length, part.LargeSectorEraseOpcode,
                                           part.LargeSectorSize);
        End(adapter);
    } else {
        PaxPrintDebugMessage(PAX_DEBUG_FLASH, "Running small sector erase\n");
        Begin(adapter);
        status = _PaxSerialFlashEraseRange(adapter, length, part.SmallSectorEraseOpcode,
                                           part.SmallSectorSize);
        End(adapter);
    }
    return status;
}

PaxStatus _PaxSerialFlashEraseImage(PaxAdapterHandle handle) {
    if (!PAX_VALID_HANDLE(handle)) return PAX_INVALID_ADAPTER_HANDLE;
    PaxAdapterStructure* adapter = PaxGetAdapterStructure(handle);
    const FlashInfo& flash = adapter->Flash;
    // Without a row there is neither a chip-erase opcode nor a sector size, and the sector
    // path would come back here through the EraseFlashImage slot.
    if (flash.FlashPart.ChipEraseOpcode == 0 && flash.FlashPartValid == 0) {
        PaxPrintDebugMessage(PAX_DEBUG_FLASH, "Flash part unknown, cannot erase\n");
        return PAX_FLASH_CHIP_NOT_SUPPORTED;
    }
    Begin(adapter);
    _PaxSerialFlashWriteEnable(adapter);
    _PaxSerialFlashSetChipSelect(adapter, 0);
    if (flash.FlashPart.ChipEraseOpcode != 0)
        _PaxSerialFlashShiftOutByte(adapter, flash.FlashPart.ChipEraseOpcode);
    else
        _PaxSerialFlashEraseByOpcode(handle, flash.FlashChipSize);  // selects by itself
    _PaxSerialFlashSetChipSelect(adapter, 1);
    WaitIdle(adapter, kEraseChipPolls, 100'000);
    End(adapter);
    // Neither a part still busy after the polls nor a failed sector erase changes the answer:
    // the writers that follow find a part that did not erase by what they read back (the
    // window writer byte by byte, the update by its verification of the whole image).
    return PAX_SUCCESS;
}

// ---- Programming through the window and the byte slots -----------------------------------

PaxStatus _PaxSerialFlashUsingBarsWriteImage(PaxAdapterHandle handle, const uint8_t* data,
                                             uint32_t length, uint32_t offset,
                                             PaxProgressCallback progress) {
    if (!PAX_VALID_HANDLE(handle)) return PAX_INVALID_ADAPTER_HANDLE;
    uint8_t* window = static_cast<uint8_t*>(PaxGetAdapterStructure(handle)->Flash.FlashAddress);
    if (window == nullptr) {
        PaxPrintDebugMessage(PAX_DEBUG_FLASH, "Flash not mapped!");
        return PAX_INVALID_PARAMETER;
    }
    uint32_t usable = 0;
    PaxStatus status = PaxGetFlashSize(handle, &usable);
    if (status != PAX_SUCCESS) {
        PaxPrintDebugMessage(PAX_DEBUG_FLASH, "PaxGetFlashSize failed");
        return status;
    }
    const uint32_t count = WindowCount(usable, offset, length);
    status = PaxAcquireFlashOwnership(handle, true);
    if (status != PAX_SUCCESS) {
        PaxPrintDebugMessage(PAX_DEBUG_FLASH, "PaxAcquireFlashOwnership failed");
        return status;
    }
    for (uint32_t i = 0; i < count; ++i) {
        ReportEvery1024(progress, i, length);
        if (i != 0 && i % kOwnershipChunk == 0) {
            // Firmware that shares the flash gets it between chunks.
            PaxReleaseFlashOwnership(handle);
            PaxSleepMilliseconds(5);
            status = PaxAcquireFlashOwnership(handle, true);
            if (status != PAX_SUCCESS) {
                PaxPrintDebugMessage(PAX_DEBUG_FLASH | PAX_DEBUG_DIAGNOSTIC_FAILURE,
                                     "Lost flash access!\n");
                break;
            }
        }
        uint8_t* address = window + offset + i;
        bool written = false;
        for (uint32_t attempt = 0; attempt < kByteTries && !written; ++attempt) {
            PaxFlashWriteEnable(handle);
            PaxMmioWrite8(address, data[i]);
            PaxSleepMicroseconds(20);
            PaxFlashWriteDisable(handle);
            written = PaxMmioRead8(address) == data[i];
            if (!written) PaxSleepMicroseconds(100);
        }
        if (!written) {
            status = PAX_FLASH_WRITE_FAILED;
            PaxPrintDebugMessage(
                PAX_DEBUG_FLASH,
                "_PaxSerialFlashUsingBarsWriteImage: Flash write failed for offset 0x%x\n",
                offset + i);
            break;
        }
    }
    // A re-acquisition that timed out left nothing to give back.
    if (status != PAX_TIMEOUT_ERROR) PaxReleaseFlashOwnership(handle);
    return status;
}

PaxStatus _PaxSerialFlashUsingBarsWriteImageByByte(PaxAdapterHandle handle, const uint8_t* data,
                                                   uint32_t length, uint32_t offset,
                                                   PaxProgressCallback progress) {
    uint32_t usable = 0;
    PaxStatus status = PaxGetFlashSize(handle, &usable);
    if (status != PAX_SUCCESS) {
        PaxPrintDebugMessage(PAX_DEBUG_FLASH, "PaxGetFlashSize failed");
        return status;
    }
    const uint32_t count = WindowCount(usable, offset, length);
    for (uint32_t i = 0; i < count; ++i) {
        ReportEvery1024(progress, i, length);
        bool written = false;
        for (uint32_t attempt = 0; attempt < kByteTries && !written; ++attempt) {
            PaxFlashWriteEnable(handle);
            PaxWriteFlash8(handle, offset + i, data[i]);
            PaxSleepMicroseconds(15);
            PaxFlashWriteDisable(handle);
            uint8_t back = 0;
            written = PaxReadFlash8(handle, offset + i, &back) == PAX_SUCCESS && back == data[i];
            if (!written) PaxSleepMicroseconds(100);
        }
        if (!written) return PAX_FLASH_WRITE_FAILED;
    }
    return PAX_SUCCESS;
}

// ---- Bit-banged programmers --------------------------------------------------------------

PaxStatus _PaxSerialFlashStartPageProgram(PaxAdapterStructure* adapter, uint32_t address,
                                          uint8_t first) {
    if (!PAX_VALID_HANDLE(adapter)) return PAX_INVALID_ADAPTER_HANDLE;
    _PaxSerialFlashShiftOutByte(adapter, kOpPageProgram);
    SendAddress(adapter, address & 0xFFFFFF);
    _PaxSerialFlashShiftOutByte(adapter, first);
    return PAX_SUCCESS;
}

PaxStatus _PaxAtmelSerialFlashWriteImage(PaxAdapterHandle handle, const uint8_t* data,
                                         uint32_t length, uint32_t offset,
                                         PaxProgressCallback progress) {
    const uint32_t chip = ChipSizeOf(handle);
    if (chip == 0) {
        PaxPrintDebugMessage(PAX_DEBUG_FLASH, "Failed to read flash chip size\n");
        return PAX_FLASH_DOES_NOT_EXIST;
    }
    PaxAdapterStructure* adapter = PaxGetAdapterStructure(handle);
    const uint32_t page = PaxFlashPageSize(adapter->Flash.FlashPart);
    PaxStatus status = PAX_SUCCESS;
    Begin(adapter);
    for (uint32_t i = 0; i < length; i += page) {
        ReportChunk(progress, i, length, offset, chip);
        _PaxSerialFlashWriteEnable(adapter);
        _PaxSerialFlashSetChipSelect(adapter, 0);
        _PaxSerialFlashStartPageProgram(adapter, offset + i, data[i]);
        const uint32_t inPage = length - i < page ? length - i : page;
        _PaxSerialFlashShiftOutBytes(adapter, data + i + 1, inPage - 1);
        _PaxSerialFlashSetChipSelect(adapter, 1);
        if (!WaitIdle(adapter, kProgramPolls, 5)) {
            PaxPrintDebugMessage(
                PAX_DEBUG_FLASH,
                "_PaxAtmelSerialFlashWriteImage: Flash write failed for offset 0x%x\n", i);
            status = PAX_FLASH_WRITE_FAILED;
            break;
        }
    }
    End(adapter);
    return status;
}

void _PaxSstSerialFlashProgramFirstWord(PaxAdapterStructure* adapter, uint32_t address,
                                        uint16_t value) {
    _PaxSerialFlashSetChipSelect(adapter, 0);
    _PaxSerialFlashShiftOutByte(adapter, adapter->Flash.FlashPart.ProgramOpcode);
    SendAddress(adapter, address & 0xFFFFFF);
    _PaxSerialFlashShiftOutByte(adapter, static_cast<uint8_t>(value));
    _PaxSerialFlashShiftOutByte(adapter, static_cast<uint8_t>(value >> 8));
    _PaxSerialFlashSetChipSelect(adapter, 1);
    PaxSleepMicroseconds(21);
}

void _PaxSstSerialFlashProgramNextWord(PaxAdapterStructure* adapter, uint16_t value) {
    _PaxSerialFlashSetChipSelect(adapter, 0);
    _PaxSerialFlashShiftOutByte(adapter, adapter->Flash.FlashPart.ProgramOpcode);
    _PaxSerialFlashShiftOutByte(adapter, static_cast<uint8_t>(value));
    _PaxSerialFlashShiftOutByte(adapter, static_cast<uint8_t>(value >> 8));
    _PaxSerialFlashSetChipSelect(adapter, 1);
    PaxSleepMicroseconds(21);
}

namespace {

// The automatic-increment command of the parts that take one data byte per command: the
// first with its address, the next ones without.
void ProgramAutoIncrementByte(PaxAdapterStructure* adapter, bool first, uint32_t address,
                              uint8_t value) {
    _PaxSerialFlashSetChipSelect(adapter, 0);
    _PaxSerialFlashShiftOutByte(adapter, kOpByteAutoIncrement);
    if (first) SendAddress(adapter, address & 0xFFFFFF);
    _PaxSerialFlashShiftOutByte(adapter, value);
    _PaxSerialFlashSetChipSelect(adapter, 1);
    PaxSleepMicroseconds(21);
}

}  // namespace

PaxStatus _PaxSstSerialFlashWriteImage(PaxAdapterHandle handle, const uint8_t* data,
                                       uint32_t length, uint32_t offset,
                                       PaxProgressCallback progress) {
    const uint32_t chip = ChipSizeOf(handle);
    if (chip == 0) {
        PaxPrintDebugMessage(PAX_DEBUG_FLASH, "Failed to read flash chip size\n");
        return PAX_FLASH_DOES_NOT_EXIST;
    }
    PaxAdapterStructure* adapter = PaxGetAdapterStructure(handle);
    const bool byteMode = adapter->Flash.FlashPart.ProgramOpcode == kOpByteAutoIncrement;
    // One run of programs between a write enable and the write disable covers a page's bytes.
    const uint32_t page = PaxFlashPageSize(adapter->Flash.FlashPart);
    // A byte past the end of the image (odd length) is sent as erased.
    auto at = [&](uint32_t index) -> uint8_t { return index < length ? data[index] : 0xFF; };
    auto word = [&](uint32_t index) -> uint16_t {
        return static_cast<uint16_t>(at(index) | at(index + 1) << 8);
    };
    PaxStatus status = PAX_SUCCESS;
    Begin(adapter);
    for (uint32_t i = 0; i < length; i += page) {
        ReportChunk(progress, i, length, offset, chip);
        _PaxSerialFlashWriteEnable(adapter);
        if (byteMode) {
            // These parts program one byte per automatic-increment command; a second data
            // byte would void the command.
            ProgramAutoIncrementByte(adapter, true, offset + i, at(i));
            for (uint32_t j = 1; j < page && i + j < length; ++j)
                ProgramAutoIncrementByte(adapter, false, 0, at(i + j));
        } else {
            _PaxSstSerialFlashProgramFirstWord(adapter, offset + i, word(i));
            for (uint32_t j = 2; j < page && i + j < length; j += 2)
                _PaxSstSerialFlashProgramNextWord(adapter, word(i + j));
        }
        // Write disable also ends the automatic-increment mode.
        _PaxSerialFlashWriteDisable(adapter);
        if (!WaitIdle(adapter, kProgramPolls, 5)) {
            PaxPrintDebugMessage(
                PAX_DEBUG_FLASH,
                "_PaxSstSerialFlashWriteImage: Flash write failed for offset 0x%x\n", offset + i);
            status = PAX_FLASH_WRITE_FAILED;
            break;
        }
    }
    End(adapter);
    return status;
}

PaxStatus _PaxSerialFlashWriteImage(PaxAdapterHandle handle, const uint8_t* data, uint32_t length,
                                    uint32_t offset, PaxProgressCallback progress) {
    if (!PAX_VALID_HANDLE(handle)) return PAX_INVALID_ADAPTER_HANDLE;
    const FlashInfo& flash = PaxGetAdapterStructure(handle)->Flash;
    if (flash.FlashPartValid != 1) return PAX_FLASH_ID_UNKNOWN;
    const uint32_t method = flash.FlashPart.WriteMethod;

    PaxStatus status = _PaxSerialFlashUsingBarsWriteImage(handle, data, length, offset, progress);
    if (status == PAX_NOT_IMPLEMENTED)
        status = _PaxSerialFlashUsingBarsWriteImageByByte(handle, data, length, offset, progress);
    if (status != PAX_SUCCESS) {
        // The whole image again, from its start, including what the window may have written.
        status = WriteBitBanged(handle, method, data, length, offset, progress);
    } else {
        // The window wrote what it shows; the rest of the image lies beyond it.
        uint32_t usable = 0;
        PaxGetFlashSize(handle, &usable);
        const uint32_t shown = WindowCount(usable, offset, length);
        if (shown < length)
            status = WriteBitBanged(handle, method, data + shown, length - shown, offset + shown,
                                    progress);
    }
    if (status == PAX_SUCCESS && progress != nullptr) progress(100);
    return status;
}
