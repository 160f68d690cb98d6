// Flash access through the software flash registers: a control register that takes an opcode
// and a 24-bit address and shows the command state, a data register for 32-bit data words and
// a byte-count register, at the MAC register offsets that FlashInfo names.
//
// Writes and erases run under flash ownership for writing: when the family refuses it, nothing
// is written or erased, since the firmware that holds the flash then may be using it and a
// command of ours in between would corrupt what either of us writes. A family without an
// ownership operation ("Not Implemented") shares its flash with nobody and writes without it.
#include "pax/src/paxadapter.h"
#include "pax/src/paxdebug.h"
#include "pax/src/paxflash.h"
#include "pax/src/paxos.h"
#include "pax/src/paxslots.h"
#include "pax/src/paxstatus.h"

namespace {

constexpr uint32_t kWaitPolls = 10'000'000;  // 1 us apart
constexpr uint32_t kMaxCount = 4095;
constexpr uint32_t kReadChunkWords = 1023;
constexpr uint32_t kWriteChunkWords = 64;
constexpr uint32_t kEraseChunk = 0x4000;
constexpr uint32_t kAddressLimit = 0xFFFFFF;
constexpr uint32_t kOpcodeBits = 0x0F000000;

const FlashInfo& FlashOf(PaxAdapterHandle handle) {
    return PaxGetAdapterStructure(handle)->Flash;
}

// The family's register operation, called directly: these functions check the handle first.
uint32_t ReadRegister(PaxAdapterHandle handle, uint32_t offset, PaxStatus* status = nullptr) {
    uint32_t value = 0;
    PaxSlotReadMacRegister32 read = _PaxGetDispatchSlots(handle)->ReadMacRegister32;
    PaxStatus result = read != nullptr ? read(handle, offset, &value) : PAX_NOT_IMPLEMENTED;
    if (status != nullptr) *status = result;
    return value;
}

PaxStatus WriteRegister(PaxAdapterHandle handle, uint32_t offset, uint32_t value) {
    PaxSlotWriteMacRegister32 write = _PaxGetDispatchSlots(handle)->WriteMacRegister32;
    return write != nullptr ? write(handle, offset, value) : PAX_NOT_IMPLEMENTED;
}

// Takes flash ownership for writing; true when the write may go ahead.
bool TakeOwnership(PaxAdapterHandle handle, PaxStatus* status) {
    PaxStatus result = PaxAcquireFlashOwnership(handle, true);
    if (result == PAX_SUCCESS || result == PAX_NOT_IMPLEMENTED) {
        *status = PAX_SUCCESS;
        return true;
    }
    PaxPrintDebugMessage(PAX_DEBUG_FLASH, "Cannot acquire flash ownership\n");
    *status = result;
    return false;
}

void GiveOwnership(PaxAdapterHandle handle) {
    PaxReleaseFlashOwnership(handle);
}

uint32_t UsableSize(PaxAdapterHandle handle, PaxStatus* status) {
    uint32_t size = 0;
    *status = PaxGetFlashSize(handle, &size);
    return size;
}

// Progress after a chunk: the share of words moved, the outstanding count dropping by a whole
// chunk for every chunk but the last.
void ReportChunk(PaxProgressCallback progress, uint32_t total, uint32_t outstanding) {
    if (progress == nullptr || total == 0) return;
    progress(static_cast<uint32_t>(static_cast<uint64_t>(total - outstanding) * 100 / total));
}

}  // namespace

PaxStatus _PaxFlswWaitForDone(PaxAdapterHandle handle, uint8_t* completed) {
    if (!PAX_VALID_HANDLE(handle)) return PAX_INVALID_ADAPTER_HANDLE;
    const uint32_t control = FlashOf(handle).FlswControlRegister;
    // The family's read, found once: a wait polls it up to millions of times. A missing one
    // reads 0 (never done), as ReadRegister gives.
    const PaxSlotReadMacRegister32 read = _PaxGetDispatchSlots(handle)->ReadMacRegister32;
    for (uint32_t poll = 0; poll < kWaitPolls; ++poll) {
        uint32_t value = 0;
        if (read != nullptr) read(handle, control, &value);
        if (completed != nullptr)
            *completed = (value & (PAX_FLSW_COMPLETE | PAX_FLSW_BUSY)) == PAX_FLSW_COMPLETE ? 1 : 0;
        if ((value & (PAX_FLSW_DONE | PAX_FLSW_BUSY)) == PAX_FLSW_DONE) return PAX_SUCCESS;
        PaxSleepMicroseconds(1);
    }
    return PAX_TIMEOUT_ERROR;
}

PaxStatus _PaxFlswIssueCommand(PaxAdapterHandle handle, uint32_t opcode, uint32_t address) {
    if (!PAX_VALID_HANDLE(handle)) return PAX_INVALID_ADAPTER_HANDLE;
    if (address > kAddressLimit || (opcode & ~kOpcodeBits) != 0) return PAX_INVALID_PARAMETER;
    const uint32_t control = FlashOf(handle).FlswControlRegister;
    WriteRegister(handle, control, opcode | address);
    if ((ReadRegister(handle, control) & PAX_FLSW_ACCEPTED) == 0) {
        PaxPrintDebugMessage(PAX_DEBUG_FLASH, "Hardware rejected opcode=%x, addr=%x\n", opcode,
                             address);
        return PAX_INVALID_PARAMETER;
    }
    return PAX_SUCCESS;
}

PaxStatus _PaxFlswSetByteCount(PaxAdapterHandle handle, uint32_t count) {
    if (!PAX_VALID_HANDLE(handle)) return PAX_INVALID_ADAPTER_HANDLE;
    if (count > kMaxCount) return PAX_INVALID_PARAMETER;
    WriteRegister(handle, FlashOf(handle).FlswCountRegister, count);
    return PAX_SUCCESS;
}

PaxStatus _PaxFlswWriteFlash(PaxAdapterHandle handle, uint32_t address, uint32_t count,
                             uint32_t value) {
    if (!PAX_VALID_HANDLE(handle)) return PAX_INVALID_ADAPTER_HANDLE;
    PaxStatus status;
    uint32_t size = UsableSize(handle, &status);
    if (static_cast<uint64_t>(address) + count > size) {
        PaxPrintDebugMessage(PAX_DEBUG_FLASH, "Error: Trying to write beyond Flash Size");
        return PAX_INVALID_PARAMETER;
    }
    if (count > 4) return PAX_INVALID_PARAMETER;
    status = _PaxFlswWaitForDone(handle, nullptr);
    if (status != PAX_SUCCESS) return status;
    if (!TakeOwnership(handle, &status)) return status;
    status = _PaxFlswSetByteCount(handle, count);
    if (status == PAX_SUCCESS)
        status = _PaxFlswIssueCommand(handle, PAX_FLSW_OPCODE_WRITE, address);
    if (status == PAX_SUCCESS) {
        _PaxFlswWaitForDone(handle, nullptr);
        WriteRegister(handle, FlashOf(handle).FlswDataRegister, value);
        status = _PaxFlswWaitForDone(handle, nullptr);
    }
    GiveOwnership(handle);
    return status;
}

PaxStatus _PaxFlswReadFlash(PaxAdapterHandle handle, uint32_t address, uint32_t count,
                            uint32_t* value) {
    if (!PAX_VALID_HANDLE(handle)) return PAX_INVALID_ADAPTER_HANDLE;
    if (value == nullptr) return PAX_INVALID_PARAMETER;
    PaxStatus status;
    uint32_t size = UsableSize(handle, &status);
    if (static_cast<uint64_t>(address) + count > size || count > 4) return PAX_INVALID_PARAMETER;
    status = _PaxFlswWaitForDone(handle, nullptr);
    if (status != PAX_SUCCESS) return status;
    status = _PaxFlswSetByteCount(handle, count);
    if (status != PAX_SUCCESS) return status;
    status = _PaxFlswIssueCommand(handle, PAX_FLSW_OPCODE_READ, address);
    if (status != PAX_SUCCESS) return status;
    _PaxFlswWaitForDone(handle, nullptr);
    *value = ReadRegister(handle, FlashOf(handle).FlswDataRegister, &status);
    return status;
}

PaxStatus _PaxFlswWriteFlash8(PaxAdapterHandle handle, uint32_t offset, uint8_t value) {
    return _PaxFlswWriteFlash(handle, offset, 1, value);
}

PaxStatus _PaxFlswWriteFlash16(PaxAdapterHandle handle, uint32_t offset, uint16_t value) {
    return _PaxFlswWriteFlash(handle, offset, 2, value);
}

PaxStatus _PaxFlswWriteFlash32(PaxAdapterHandle handle, uint32_t offset, uint32_t value) {
    return _PaxFlswWriteFlash(handle, offset, 4, value);
}

PaxStatus _PaxFlswReadFlash8(PaxAdapterHandle handle, uint32_t offset, uint8_t* value) {
    if (value == nullptr) return PAX_INVALID_PARAMETER;
    uint32_t word = 0;
    PaxStatus status = _PaxFlswReadFlash(handle, offset, 1, &word);
    *value = static_cast<uint8_t>(word);
    return status;
}

PaxStatus _PaxFlswReadFlash16(PaxAdapterHandle handle, uint32_t offset, uint16_t* value) {
    if (value == nullptr) return PAX_INVALID_PARAMETER;
    uint32_t word = 0;
    PaxStatus status = _PaxFlswReadFlash(handle, offset, 2, &word);
    *value = static_cast<uint16_t>(word);
    return status;
}

PaxStatus _PaxFlswReadFlash32(PaxAdapterHandle handle, uint32_t offset, uint32_t* value) {
    return _PaxFlswReadFlash(handle, offset, 4, value);
}

PaxStatus _PaxFlswFlashWriteEnable(PaxAdapterHandle) {
    return PAX_SUCCESS;
}

PaxStatus _PaxFlswFlashWriteDisable(PaxAdapterHandle) {
    return PAX_SUCCESS;
}

PaxStatus _PaxFlswReadFlashData(PaxAdapterHandle handle, uint32_t offset, uint32_t length,
                                uint32_t* buffer, PaxProgressCallback progress) {
    PaxPrintDebugMessage(PAX_DEBUG_SDK_FUNCTION, "Entering _PaxFlswReadFlashData\n");
    if (!PAX_VALID_HANDLE(handle)) return PAX_INVALID_ADAPTER_HANDLE;
    if (buffer == nullptr) return PAX_INVALID_PARAMETER;
    PaxStatus status;
    uint32_t size = UsableSize(handle, &status);
    if (status != PAX_SUCCESS) return status;
    if (length % 4 != 0 || static_cast<uint64_t>(offset) + length > size)
        return PAX_INVALID_PARAMETER;
    status = _PaxFlswWaitForDone(handle, nullptr);
    if (status != PAX_SUCCESS) {
        PaxPrintDebugMessage(PAX_DEBUG_FLASH, "Flash not ready!\n");
        return status;
    }
    const uint32_t data = FlashOf(handle).FlswDataRegister;
    const uint32_t total = length / 4;
    uint32_t outstanding = total;
    uint32_t address = offset;
    uint32_t next = 0;
    while (outstanding > 0) {
        uint32_t words = outstanding < kReadChunkWords ? outstanding : kReadChunkWords;
        status = _PaxFlswSetByteCount(handle, 4 * words);
        if (status == PAX_SUCCESS)
            status = _PaxFlswIssueCommand(handle, PAX_FLSW_OPCODE_READ, address);
        for (uint32_t w = 0; w < words && status == PAX_SUCCESS; ++w) {
            status = _PaxFlswWaitForDone(handle, nullptr);
            if (status != PAX_SUCCESS) break;
            buffer[next++] = ReadRegister(handle, data, &status);
            address += 4;
        }
        if (status != PAX_SUCCESS) return status;
        if (words == outstanding) {
            ReportChunk(progress, total, outstanding);
            outstanding = 0;
        } else {
            outstanding -= kReadChunkWords;
            ReportChunk(progress, total, outstanding);
        }
    }
    return PAX_SUCCESS;
}

PaxStatus _PaxFlswWriteFlashData(PaxAdapterHandle handle, uint32_t offset, uint32_t length,
                                 const uint8_t* data, PaxProgressCallback progress) {
    PaxPrintDebugMessage(PAX_DEBUG_SDK_FUNCTION, "Entering _PaxFlswWriteFlashData\n");
    if (!PAX_VALID_HANDLE(handle)) return PAX_INVALID_ADAPTER_HANDLE;
    if (data == nullptr) return PAX_INVALID_PARAMETER;
    PaxStatus status;
    uint32_t size = UsableSize(handle, &status);
    if (status != PAX_SUCCESS) return status;
    if (static_cast<uint64_t>(offset) + length > size) return PAX_INVALID_PARAMETER;
    status = _PaxFlswWaitForDone(handle, nullptr);
    if (status != PAX_SUCCESS) {
        PaxPrintDebugMessage(PAX_DEBUG_FLASH, "Flash not ready!\n");
        return status;
    }
    const uint32_t dataRegister = FlashOf(handle).FlswDataRegister;
    const uint32_t total = length / 4;
    uint32_t outstanding = total;
    uint32_t address = offset;
    uint32_t next = 0;
    while (outstanding > 0) {
        uint32_t words = outstanding < kWriteChunkWords ? outstanding : kWriteChunkWords;
        status = _PaxFlswSetByteCount(handle, 4 * words);
        if (status == PAX_SUCCESS)
            status = _PaxFlswIssueCommand(handle, PAX_FLSW_OPCODE_WRITE, address);
        if (status != PAX_SUCCESS) return status;
        _PaxFlswWaitForDone(handle, nullptr);
        if (!TakeOwnership(handle, &status)) return status;
        for (uint32_t w = 0; w < words; ++w) {
            const uint8_t* bytes = data + 4 * next++;
            uint32_t value =
                static_cast<uint32_t>(bytes[0]) | static_cast<uint32_t>(bytes[1]) << 8 |
                static_cast<uint32_t>(bytes[2]) << 16 | static_cast<uint32_t>(bytes[3]) << 24;
            WriteRegister(handle, dataRegister, value);
            address += 4;
            status = _PaxFlswWaitForDone(handle, nullptr);
            if (status != PAX_SUCCESS) break;
        }
        GiveOwnership(handle);
        if (status != PAX_SUCCESS) return status;
        if (words == outstanding) {
            ReportChunk(progress, total, outstanding);
            outstanding = 0;
        } else {
            outstanding -= kWriteChunkWords;
            ReportChunk(progress, total, outstanding);
        }
    }
    // The bytes after the last whole word, one by one.
    for (uint32_t i = 4 * total; i < length; ++i) {
        status = PaxWriteFlash8(handle, offset + i, data[i]);
        if (status != PAX_SUCCESS) return status;
    }
    if (progress != nullptr) progress(100);
    return PAX_SUCCESS;
}

PaxStatus PaxFlswEraseFlashRegion(PaxAdapterHandle handle, uint32_t offset, uint32_t length) {
    PaxPrintDebugMessage(PAX_DEBUG_SDK_FUNCTION, "Entering PaxFlswEraseFlashRegion\n");
    if (!PAX_VALID_HANDLE(handle)) return PAX_INVALID_ADAPTER_HANDLE;
    PaxStatus status;
    uint32_t size = UsableSize(handle, &status);
    // Every sector the region touches, from the one that holds its first byte to the one that
    // holds its last: rounding only the length up would leave the last sector of an unaligned
    // region unerased, and the write that follows would land on bytes that were never erased.
    const uint64_t start = offset - offset % PAX_FLSW_SECTOR_SIZE;
    const uint64_t last = static_cast<uint64_t>(offset) + length;
    const uint64_t end = length == 0 ? start
                                     : (last + PAX_FLSW_SECTOR_SIZE - 1) / PAX_FLSW_SECTOR_SIZE *
                                           PAX_FLSW_SECTOR_SIZE;
    if (end > size) {
        PaxPrintDebugMessage(PAX_DEBUG_FLASH,
                             "Region offset: %08x + Region Size: %08x exceeded FlashSize: %08x\n",
                             offset, length, size);
        return PAX_INVALID_PARAMETER;
    }
    status = _PaxFlswWaitForDone(handle, nullptr);
    if (status != PAX_SUCCESS) {
        PaxPrintDebugMessage(PAX_DEBUG_FLASH, "Flash not ready!\n");
        return status;
    }
    for (uint64_t chunk = start; chunk < end; chunk += kEraseChunk) {
        if (!TakeOwnership(handle, &status)) return status;
        for (uint64_t sector = chunk; sector < chunk + kEraseChunk && sector < end;
             sector += PAX_FLSW_SECTOR_SIZE) {
            const uint32_t address = static_cast<uint32_t>(sector);
            status = _PaxFlswIssueCommand(handle, PAX_FLSW_OPCODE_ERASE, address);
            if (status != PAX_SUCCESS) {
                PaxPrintDebugMessage(PAX_DEBUG_FLASH, "Cannot erase sector %08x\n", address);
                break;
            }
            status = _PaxFlswWaitForDone(handle, nullptr);
            if (status != PAX_SUCCESS) {
                PaxPrintDebugMessage(PAX_DEBUG_FLASH, "Sector erase timed out for sector %08x\n",
                                     address);
                break;
            }
        }
        GiveOwnership(handle);
        if (status != PAX_SUCCESS) return status;
        // Firmware that shares the flash gets it between chunks.
        if (chunk + kEraseChunk < end) PaxSleepMilliseconds(10);
    }
    return PAX_SUCCESS;
}

PaxStatus _PaxFlswReadFlashImage(PaxAdapterHandle handle, void* buffer, uint32_t* length,
                                 PaxProgressCallback progress) {
    PaxPrintDebugMessage(PAX_DEBUG_FLASH, "Entering _PaxFlswReadFlashImage\n");
    if (!PAX_VALID_HANDLE(handle)) return PAX_INVALID_ADAPTER_HANDLE;
    if (length == nullptr) return PAX_INVALID_PARAMETER;
    PaxStatus status;
    uint32_t size = UsableSize(handle, &status);
    if (buffer == nullptr || *length < size) {
        *length = size;
        return PAX_NOT_ENOUGH_SPACE;
    }
    return _PaxFlswReadFlashData(handle, 0, *length, static_cast<uint32_t*>(buffer), progress);
}

PaxStatus _PaxFlswWriteFlashRegion(PaxAdapterHandle handle, const void* data, uint32_t length,
                                   uint32_t offset, PaxProgressCallback progress) {
    PaxPrintDebugMessage(PAX_DEBUG_SDK_FUNCTION, "Entering _PaxFlswWriteFlashRegion\n");
    if (!PAX_VALID_HANDLE(handle)) return PAX_INVALID_ADAPTER_HANDLE;
    PaxStatus status;
    uint32_t size = UsableSize(handle, &status);
    if (status != PAX_SUCCESS) {
        PaxPrintDebugMessage(PAX_DEBUG_FLASH | PAX_DEBUG_DIAGNOSTIC_FAILURE,
                             "Flash size cannot be defined\n");
        return status;
    }
    if (data == nullptr || length == 0 || static_cast<uint64_t>(offset) + length > size) {
        PaxPrintDebugMessage(PAX_DEBUG_FLASH | PAX_DEBUG_DIAGNOSTIC_FAILURE,
                             "Flash image doesn't fit flash device\n");
        return PAX_FLASH_IMAGE_BAD;
    }
    status = PaxEraseFlashRegion(handle, offset, length);
    if (status != PAX_SUCCESS) {
        PaxPrintDebugMessage(PAX_DEBUG_FLASH | PAX_DEBUG_DIAGNOSTIC_FAILURE,
                             "Flash region cannot be erased\n");
        return status;
    }
    status =
        _PaxFlswWriteFlashData(handle, offset, length, static_cast<const uint8_t*>(data), progress);
    if (status != PAX_SUCCESS)
        PaxPrintDebugMessage(PAX_DEBUG_FLASH | PAX_DEBUG_DIAGNOSTIC_FAILURE,
                             "Flash region cannot be written\n");
    return status;
}
