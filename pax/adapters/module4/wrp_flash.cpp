// The iWARP family's serial flash through the adapter's flash controller. Every access is one
// SPI command: the controller takes the opcode and address in its command register, moves four
// bytes through its data register (the byte at the lowest address in bits 0-7) and shows busy
// while the command runs. A program command writes the four bytes of the data register.
#include "pax/adapters/module4/wrp_flash.h"

#include <cstring>

#include "pax/adapters/module4/wrp_i.h"
#include "pax/src/paxadapter.h"
#include "pax/src/paxdebug.h"
#include "pax/src/paxos.h"
#include "pax/src/paxslots.h"
#include "pax/src/paxstatus.h"

namespace {

constexpr const char* kPartName = "Numonyx M25P080";
constexpr uint8_t kAcceptedOpcodes[] = {
    PAX_WRP_SPI_WRITE_STATUS, PAX_WRP_SPI_PAGE_PROGRAM, PAX_WRP_SPI_READ_STATUS,
    PAX_WRP_SPI_WRITE_ENABLE, PAX_WRP_SPI_FAST_READ,    PAX_WRP_SPI_CHIP_ERASE,
    PAX_WRP_SPI_SECTOR_ERASE,
};
// Image transfers report progress in 100 steps of a four-hundredth of the length each.
constexpr uint32_t kSteps = 100;

PaxAdapterStructure* Adapter(PaxAdapterHandle handle) {
    return PaxGetAdapterStructure(handle);
}

uint32_t ReadCommand(PaxAdapterHandle handle) {
    uint32_t value = 0;
    PaxReadMacRegister32(handle, PAX_WRP_FLASH_COMMAND, &value);
    return value;
}

PaxStatus WriteEnable(PaxAdapterHandle handle) {
    const PaxStatus status = _PaxWrpIssueFlashCommand(handle, PAX_WRP_SPI_WRITE_ENABLE, 0);
    if (status != PAX_SUCCESS)
        PaxPrintDebugMessage(PAX_DEBUG_FLASH, "Failed to enable flash for write\n");
    return status;
}

// The shared shape of the image read and write: `move(offset, dwords, staging)` per step.
// A length that is not a multiple of 4 leaves its last bytes to the caller (`*done` is the
// offset reached).
template <typename Move>
PaxStatus Chunked(uint32_t length, PaxProgressCallback progress, uint32_t* done, Move move) {
    uint32_t perStep = length / (4 * kSteps);
    uint32_t steps = kSteps;
    if (perStep == 0) {
        perStep = 1;
        steps = length / 4;
    }
    // The last step of a 100-step transfer carries whatever the others left: the most.
    const uint32_t largest = steps == kSteps ? (length - (kSteps - 1) * perStep * 4) / 4 : perStep;
    uint32_t* staging = nullptr;
    if (largest != 0) {
        staging = static_cast<uint32_t*>(PaxAllocateMemory(largest * 4, __FILE__, __LINE__));
        if (staging == nullptr) return PAX_RESOURCE_ALLOCATION_FAILED;
    }
    PaxStatus status = PAX_SUCCESS;
    uint32_t offset = 0;
    for (uint32_t step = 0; step < steps && status == PAX_SUCCESS; ++step) {
        const uint32_t dwords =
            steps == kSteps && step == kSteps - 1 ? (length - offset) / 4 : perStep;
        status = move(offset, dwords, staging);
        if (status != PAX_SUCCESS) break;
        offset += 4 * dwords;
        if (progress != nullptr) progress((kSteps - (steps - step)) % 256);
    }
    if (staging != nullptr) PaxFreeAllocatedMemory(staging, __FILE__, __LINE__);
    *done = offset;
    return status;
}

}  // namespace

// ---- Description ------------------------------------------------------------------------------

PaxStatus _PaxWrpSetFlashInfo(PaxAdapterHandle handle) {
    PaxAdapterStructure* adapter = Adapter(handle);
    if (adapter->MacType != PAX_MAC_WRP) return PAX_SUCCESS;
    FlashInfo& flash = adapter->Flash;
    flash.FlashId = PAX_WRP_FLASH_ID;
    flash.FlashSize = PAX_WRP_FLASH_SIZE;
    flash.FlashChipSize = PAX_WRP_FLASH_SIZE;
    PaxFlashIdEntry& row = flash.FlashPart;
    row.FlashId = PAX_WRP_FLASH_ID;
    row.Size = PAX_WRP_FLASH_SIZE;
    row.SmallSectorSize = 0;
    row.LargeSectorSize = PAX_WRP_FLASH_SECTOR;
    row.Name = kPartName;
    row.WriteMethod = PAX_FLASH_WRITE_PAGE_PROGRAM;
    row.ChipEraseOpcode = PAX_WRP_SPI_CHIP_ERASE;
    row.SmallSectorEraseOpcode = 0;
    row.LargeSectorEraseOpcode = PAX_WRP_SPI_SECTOR_ERASE;
    row.ReadOpcode = PAX_WRP_SPI_FAST_READ;
    row.ProgramOpcode = PAX_WRP_SPI_PAGE_PROGRAM;
    row.WriteEnableOpcodes = PAX_WRP_SPI_WRITE_ENABLE;
    row.Unprotect = 0;
    flash.FlashPartValid = 1;
    return PAX_SUCCESS;
}

// ---- The controller ---------------------------------------------------------------------------

PaxStatus _PaxWrpWaitFlashCommandDone(PaxAdapterHandle handle) {
    for (uint32_t i = 0; i < PAX_WRP_FLASH_POLLS; ++i) {
        if ((ReadCommand(handle) & PAX_WRP_FLASH_BUSY) == 0) return PAX_SUCCESS;
        PaxSleepMicroseconds(1);
    }
    PaxPrintDebugMessage(PAX_DEBUG_FLASH,
                         "Flash command register busy timeout. Fatal flash controller error\n");
    return PAX_TIMEOUT_ERROR;
}

PaxStatus _PaxWrpIssueFlashCommand(PaxAdapterHandle handle, uint8_t opcode, uint32_t address) {
    PaxStatus status = _PaxWrpWaitFlashCommandDone(handle);
    if (status != PAX_SUCCESS) return status;
    bool accepted = false;
    for (uint8_t known : kAcceptedOpcodes) accepted = accepted || known == opcode;
    if (!accepted) return PAX_WRP_FLASH_BAD_OPCODE;
    PaxWriteMacRegister32(handle, PAX_WRP_FLASH_COMMAND,
                          uint32_t{opcode} << 24 | (address & 0xFFFFFF));
    status = _PaxWrpWaitFlashCommandDone(handle);
    return status;
}

PaxStatus _PaxWrpWaitFlashWriteDone(PaxAdapterHandle handle) {
    for (uint32_t i = 0; i < PAX_WRP_FLASH_POLLS; ++i) {
        // A controller that does not take the status read cannot show the part idle: waiting
        // on it would only repeat the controller's own timeout.
        const PaxStatus status = _PaxWrpIssueFlashCommand(handle, PAX_WRP_SPI_READ_STATUS, 0);
        if (status != PAX_SUCCESS) return status;
        uint32_t value = 0;
        PaxReadMacRegister32(handle, PAX_WRP_FLASH_DATA, &value);
        if ((value & 1) == 0) return PAX_SUCCESS;
        PaxSleepMicroseconds(1);
    }
    PaxPrintDebugMessage(PAX_DEBUG_FLASH,
                         "Flash command is in progress. Fatal flash controller error\n");
    return PAX_TIMEOUT_ERROR;
}

PaxStatus _PaxWrpPrepareFlashWrite(PaxAdapterHandle handle) {
    PaxStatus result = PAX_WRP_FLASH_FIFO_NOT_READY;
    bool touched = false;
    for (uint32_t round = 0; round < PAX_WRP_FLASH_FIFO_ROUNDS; ++round) {
        bool ready = false;
        for (uint32_t i = 0; i < PAX_WRP_FLASH_POLLS && !ready; ++i) {
            ready = (ReadCommand(handle) & PAX_WRP_FLASH_FIFO_MASK) == PAX_WRP_FLASH_FIFO_READY;
            if (!ready) PaxSleepMicroseconds(1);
        }
        if (ready) {
            result = PAX_SUCCESS;
            break;
        }
        touched = true;
        PaxStatus status = WriteEnable(handle);
        if (status != PAX_SUCCESS) return status;
        status = _PaxWrpIssueFlashCommand(handle, PAX_WRP_SPI_WRITE_STATUS, 0);
        if (status != PAX_SUCCESS) {
            PaxPrintDebugMessage(PAX_DEBUG_FLASH, "Failed to write flash status register\n");
            return status;
        }
    }
    if (result != PAX_SUCCESS) {
        PaxPrintDebugMessage(PAX_DEBUG_FLASH,
                             "Flash FIFO is not empty. Fatal flash controller error\n");
        return result;
    }
    if (!touched) return PAX_SUCCESS;
    // The status register was written with whatever the data register held: clear it.
    PaxWriteMacRegister32(handle, PAX_WRP_FLASH_DATA, 0);
    result = _PaxWrpWaitFlashWriteDone(handle);
    if (result == PAX_SUCCESS) result = WriteEnable(handle);
    if (result == PAX_SUCCESS)
        result = _PaxWrpIssueFlashCommand(handle, PAX_WRP_SPI_WRITE_STATUS, 0);
    return result;
}

// ---- Reads ------------------------------------------------------------------------------------

PaxStatus _PaxWrpReadFlash32(PaxAdapterHandle handle, uint32_t address, uint32_t* value) {
    if (!PAX_VALID_HANDLE(handle)) return PAX_INVALID_ADAPTER_HANDLE;
    if (value == nullptr) return PAX_INVALID_PARAMETER;
    const PaxStatus status = _PaxWrpIssueFlashCommand(handle, PAX_WRP_SPI_FAST_READ, address);
    if (status != PAX_SUCCESS) return status;
    PaxReadMacRegister32(handle, PAX_WRP_FLASH_DATA, value);
    return PAX_SUCCESS;
}

// The controller answers the dword that holds the address; the 16-bit and 8-bit reads pick
// their part of it by the address's low bits, the half by bit 1 and the byte by bit 0. A 16-bit
// read at byte address 2 is bytes 2-3, the high half: choosing the half by bit 0 would hand back
// bytes 0-1 there, and a verify reading words would fail on a good image.
PaxStatus _PaxWrpReadFlash16(PaxAdapterHandle handle, uint32_t address, uint16_t* value) {
    if (value == nullptr) return PAX_INVALID_PARAMETER;
    uint32_t dword = 0;
    const PaxStatus status = _PaxWrpReadFlash32(handle, address, &dword);
    if (status != PAX_SUCCESS) return status;
    *value = static_cast<uint16_t>((address & 2) != 0 ? dword >> 16 : dword);
    return PAX_SUCCESS;
}

PaxStatus _PaxWrpReadFlash8(PaxAdapterHandle handle, uint32_t address, uint8_t* value) {
    if (value == nullptr) return PAX_INVALID_PARAMETER;
    uint16_t half = 0;
    const PaxStatus status = _PaxWrpReadFlash16(handle, address, &half);
    if (status != PAX_SUCCESS) return status;
    *value = static_cast<uint8_t>((address & 1) != 0 ? half >> 8 : half);
    return PAX_SUCCESS;
}

PaxStatus _PaxWrpReadFlashDwords(PaxAdapterHandle handle, uint32_t address, uint32_t count,
                                 uint32_t* values) {
    for (uint32_t i = 0; i < count; ++i) {
        const PaxStatus status =
            _PaxWrpReadFlash32(handle, (address & 0xFFFFFC) + 4 * i, &values[i]);
        if (status != PAX_SUCCESS) return status;
    }
    return PAX_SUCCESS;
}

// ---- Program and erase ------------------------------------------------------------------------

PaxStatus _PaxWrpWriteFlashDwords(PaxAdapterHandle handle, const uint32_t* values, uint32_t address,
                                  uint32_t count) {
    PaxStatus status = _PaxWrpPrepareFlashWrite(handle);
    if (status != PAX_SUCCESS) return status;
    const uint8_t program = Adapter(handle)->Flash.FlashPart.ProgramOpcode;
    for (uint32_t i = 0; i < count; ++i) {
        PaxWriteMacRegister32(handle, PAX_WRP_FLASH_DATA, values[i]);
        status = WriteEnable(handle);
        if (status != PAX_SUCCESS) return status;
        // A program the controller did not take loses its dword: the write has failed.
        status = _PaxWrpIssueFlashCommand(handle, program, (address & ~3u) + 4 * i);
        if (status != PAX_SUCCESS) return status;
        status = _PaxWrpWaitFlashWriteDone(handle);
        if (status != PAX_SUCCESS) return status;
    }
    return PAX_SUCCESS;
}

PaxStatus _PaxWrpEraseFlashSectors(PaxAdapterHandle handle, uint32_t length, uint8_t opcode,
                                   uint32_t sectorSize) {
    PaxPrintDebugMessage(PAX_DEBUG_FLASH, "Entering _PaxWrpEraseFlashSectors...\n");
    if (sectorSize == 0) return PAX_TIMEOUT_ERROR;
    const uint32_t sectors =
        static_cast<uint32_t>((uint64_t{length} + sectorSize - 1) / sectorSize);
    if (sectors == 0) return PAX_TIMEOUT_ERROR;
    for (uint32_t i = 0; i < sectors; ++i) {
        const uint32_t start = i * sectorSize;
        const uint32_t end = (i + 1) * sectorSize;
        PaxPrintDebugMessage(PAX_DEBUG_FLASH, "Erasing Sector cmd(%x) range %d-%d\n", opcode, start,
                             end);
        PaxStatus status = WriteEnable(handle);
        if (status != PAX_SUCCESS) return status;
        status = _PaxWrpIssueFlashCommand(handle, opcode, start);
        if (status != PAX_SUCCESS) {
            PaxPrintDebugMessage(PAX_DEBUG_FLASH, "Failed to erase Sector range %d-%d\n", start,
                                 end);
            return status;
        }
        status = _PaxWrpWaitFlashWriteDone(handle);
        if (status != PAX_SUCCESS) return status;
    }
    return PAX_SUCCESS;
}

// ---- Image slots ------------------------------------------------------------------------------

PaxStatus _PaxWrpReadFlashImage(PaxAdapterHandle handle, void* buffer, uint32_t* size,
                                PaxProgressCallback progress) {
    PaxPrintDebugMessage(PAX_DEBUG_FLASH, "Entering _PaxWrpReadFlashImage ...\n");
    if (!PAX_VALID_HANDLE(handle)) return PAX_INVALID_ADAPTER_HANDLE;
    if (size == nullptr) return PAX_INVALID_PARAMETER;
    uint32_t flashSize = 0;
    PaxGetFlashSize(handle, &flashSize);
    if (buffer == nullptr || *size < flashSize) {
        *size = flashSize;
        return PAX_NOT_ENOUGH_SPACE;
    }
    auto* bytes = static_cast<uint8_t*>(buffer);
    const uint32_t length = *size;
    uint32_t done = 0;
    PaxStatus status =
        Chunked(length, progress, &done, [&](uint32_t offset, uint32_t dwords, uint32_t* staging) {
            const PaxStatus s = _PaxWrpReadFlashDwords(handle, offset, dwords, staging);
            if (s == PAX_SUCCESS) std::memcpy(bytes + offset, staging, uint64_t{dwords} * 4);
            return s;
        });
    // The last bytes of a length that is not a multiple of 4 are read too.
    if (status == PAX_SUCCESS && done < length) {
        uint32_t last = 0;
        status = _PaxWrpReadFlash32(handle, done, &last);
        if (status == PAX_SUCCESS) std::memcpy(bytes + done, &last, length - done);
    }
    return status;
}

PaxStatus _PaxWrpWriteFlashImage(PaxAdapterHandle handle, const void* image, uint32_t length,
                                 PaxProgressCallback progress) {
    PaxPrintDebugMessage(PAX_DEBUG_FLASH, "Entering _PaxWrpWriteFlashImage...\n");
    if (!PAX_VALID_HANDLE(handle)) return PAX_INVALID_ADAPTER_HANDLE;
    const FlashInfo& flash = Adapter(handle)->Flash;
    uint32_t flashSize = 0;
    PaxGetFlashSize(handle, &flashSize);
    if (image == nullptr || length > flashSize) return PAX_FLASH_IMAGE_BAD;
    const PaxFlashIdEntry& row = flash.FlashPart;
    if (flash.FlashPartValid == 0 &&
        !(row.LargeSectorEraseOpcode != 0 && row.SmallSectorSize < length))
        return PAX_FLASH_ID_UNKNOWN;
    PaxStatus status =
        _PaxWrpEraseFlashSectors(handle, length, row.LargeSectorEraseOpcode, row.LargeSectorSize);
    if (status != PAX_SUCCESS) return status;
    const auto* bytes = static_cast<const uint8_t*>(image);
    uint32_t done = 0;
    status =
        Chunked(length, progress, &done, [&](uint32_t offset, uint32_t dwords, uint32_t* staging) {
            std::memcpy(staging, bytes + offset, uint64_t{dwords} * 4);
            return _PaxWrpWriteFlashDwords(handle, staging, offset, dwords);
        });
    // The last 1 to 3 bytes go in a dword of their own; the bytes past the image stay erased
    // (a program only clears bits, so 0xFF leaves them as they are).
    if (status == PAX_SUCCESS && done < length) {
        uint32_t last = 0xFFFFFFFFu;
        std::memcpy(&last, bytes + done, length - done);
        status = _PaxWrpWriteFlashDwords(handle, &last, done, 1);
    }
    return status;
}

PaxStatus _PaxWrpEraseEntireFlashImage(PaxAdapterHandle handle) {
    PaxPrintDebugMessage(PAX_DEBUG_FLASH, "Entering _PaxWrpEraseEntireFlashImage ...\n");
    if (!PAX_VALID_HANDLE(handle)) return PAX_INVALID_ADAPTER_HANDLE;
    PaxStatus status = WriteEnable(handle);
    if (status != PAX_SUCCESS) return status;
    status = _PaxWrpIssueFlashCommand(handle, Adapter(handle)->Flash.FlashPart.ChipEraseOpcode, 0);
    if (status != PAX_SUCCESS) {
        PaxPrintDebugMessage(PAX_DEBUG_FLASH, "Failed to erase entire flash\n");
        return status;
    }
    return _PaxWrpWaitFlashWriteDone(handle);
}

PaxStatus _PaxWrpGetFlashSize(PaxAdapterHandle handle, uint32_t* size) {
    if (!PAX_VALID_HANDLE(handle)) return PAX_INVALID_ADAPTER_HANDLE;
    if (size == nullptr) return PAX_INVALID_PARAMETER;
    *size = Adapter(handle)->Flash.FlashSize;
    return PAX_SUCCESS;
}

PaxStatus _PaxWrpGetFlashId(PaxAdapterHandle handle, uint16_t* flashId) {
    if (!PAX_VALID_HANDLE(handle)) return PAX_INVALID_ADAPTER_HANDLE;
    if (flashId == nullptr) return PAX_INVALID_PARAMETER;
    *flashId = Adapter(handle)->Flash.FlashId;
    return PAX_SUCCESS;
}

PaxStatus _PaxWrpGetFlashTypeString(PaxAdapterHandle handle, char* buffer, uint32_t* length) {
    if (!PAX_VALID_HANDLE(handle)) return PAX_INVALID_ADAPTER_HANDLE;
    if (buffer == nullptr || length == nullptr) return PAX_INVALID_PARAMETER;
    const char* name = Adapter(handle)->Flash.FlashPart.Name;
    if (name == nullptr) return PAX_INVALID_PARAMETER;
    const uint32_t needed = static_cast<uint32_t>(std::strlen(name)) + 1;
    if (*length < needed) {
        *length = needed;
        return PAX_NOT_ENOUGH_SPACE;
    }
    std::memcpy(buffer, name, needed);
    return PAX_SUCCESS;
}
