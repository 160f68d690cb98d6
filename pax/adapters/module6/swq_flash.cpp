// The switch-host family's SPI flash controller in the switch's global window: the control
// register protocol, busy polls, write enable and status register, flash ownership through the
// switch's flash semaphore, and the identification of the flash chip.
#include <cstring>

#include "pax/adapters/module6/swq_i.h"
#include "pax/adapters/module6/swq_spi.h"
#include "pax/src/paxbranding.h"
#include "pax/src/paxdebug.h"
#include "pax/src/paxflashinfo.h"
#include "pax/src/paxos.h"
#include "pax/src/paxslots.h"
#include "pax/src/paxstatus.h"

using namespace swqspi;

namespace {

constexpr uint32_t kSpiCommandField = 0x7800;
constexpr uint32_t kSpiBusy = 0x200000;
constexpr uint32_t kControlPolls = 100;
constexpr uint32_t kStatusPolls = 100001;
constexpr uint32_t kOwnershipAttempts = 10;

}  // namespace

PaxStatus _PaxSwqSetSpiControlRegister(PaxAdapterHandle handle, uint32_t control) {
    PaxStatus status = PaxWriteMacRegister32(handle, kRegSpiControl, control);
    if (status != PAX_SUCCESS) return status;
    PaxSleepMicroseconds(2);
    uint32_t value = 0;
    for (uint32_t poll = 0; poll < kControlPolls; ++poll) {
        status = PaxReadMacRegister32(handle, kRegSpiControl, &value);
        if (status != PAX_SUCCESS) return status;
        if ((value & kSpiBusy) == 0) break;
        PaxSleepMicroseconds(10);
    }
    PaxStatus result = PAX_SUCCESS;
    if ((value & kSpiBusy) != 0) {
        PaxPrintDebugMessage(kFlashMask, "%s: Busy bit still set!\n",
                             "_PaxSwqSetSpiControlRegister");
        result = PAX_TIMEOUT_ERROR;
    }
    PaxWriteMacRegister32(handle, kRegSpiControl, value & ~kSpiCommandField);
    return result;
}

void _PaxSwqBeginSpiAccess(PaxAdapterHandle handle) {
    PaxWriteMacRegister32(handle, kRegSpiControl, (Control(handle) & 0x3FF) | kSpiEnable);
}

void _PaxSwqEndSpiAccess(PaxAdapterHandle handle) {
    PaxWriteMacRegister32(handle, kRegSpiControl, Control(handle) & ~kSpiEnable);
}

PaxStatus _PaxSwqFlashWriteEnable(PaxAdapterHandle handle) {
    PaxPrintDebugMessage(kEntryMask, "Entering %s\n", "_PaxSwqFlashWriteEnable");
    Command(handle, 0x06, (Control(handle) & 0x7FF) | 0xC800);
    return PAX_SUCCESS;
}

PaxStatus _PaxSwqFlashWriteDisable(PaxAdapterHandle handle) {
    PaxPrintDebugMessage(kEntryMask, "Entering %s\n", "_PaxSwqFlashWriteDisable");
    Command(handle, 0x04, (Control(handle) & 0x7FF) | 0xC800);
    return PAX_SUCCESS;
}

bool _PaxSwqIsFlashBusy(PaxAdapterHandle handle) {
    const uint16_t id = Adapter(handle)->Flash.FlashId;
    const bool atmel = (id >> 8) == kAtmel;
    const uint32_t command = atmel ? 0xD7 : 0x05;
    uint32_t control = (Control(handle) & 0x7FF) | 0x8800;
    PaxWriteMacRegister32(handle, kRegSpiHeader, command);
    uint32_t status = 0;
    uint32_t count = 0;
    bool ready = false;
    while (count < kStatusPolls) {
        _PaxSwqSetSpiControlRegister(handle, control + 0x22000);
        control &= 0x7FF;
        PaxReadMacRegister32(handle, kRegSpiDataIn, &status);
        ++count;
        ready = atmel ? (status & 0x80) != 0 : (status & 0x01) == 0;
        if (ready) break;
        PaxSleepMilliseconds(10);
    }
    _PaxSwqSetSpiControlRegister(handle, (Control(handle) & 0x7FF) | 0x4000);
    if (ready) return false;
    PaxPrintDebugMessage(kFlashMask,
                         "%s: Flash 0x%04x is still busy! (StatusReg=0x%02x, Timeout=%d)\n",
                         "_PaxSwqIsFlashBusy", id, status & 0xFF, count);
    return true;
}

PaxStatus _PaxSwqWriteStatusRegister(PaxAdapterHandle handle, uint8_t unprotect) {
    PaxPrintDebugMessage(0x10200, "Entering %s - writing status register \n",
                         "_PaxSwqWriteStatusRegister");
    PaxAdapterStructure* adapter = Adapter(handle);
    uint32_t control = 0;
    PaxStatus status = PAX_SUCCESS;
    if (adapter->Flash.FlashPart.WriteMethod == 1) {
        control = Control(handle);
        status = Command(handle, 0x50, (control & 0x7FF) | 0xC800);
    } else {
        _PaxSwqFlashWriteEnable(handle);
    }
    PaxSleepMicroseconds(5);
    if (status == PAX_SUCCESS) {
        const uint32_t value = unprotect == 1 ? 0x02 : 0xBE;
        status = Command(handle, 0x01000000 | value << 16, (control & 0x7FF) | 0x14800);
    }
    if (status != PAX_SUCCESS)
        PaxPrintDebugMessage(
            0x10200, "Error: Setting Flash Status Register failed! Error code: 0x%08x\n", status);
    return status;
}

// ---- Ownership --------------------------------------------------------------------------

PaxStatus _PaxSwqAcquireFlashOwnership(PaxAdapterHandle handle, bool /*write*/) {
    PaxPrintDebugMessage(kFlashMask, "Entering %s\n", "_PaxSwqAcquireFlashOwnership");
    PaxSwqPrivateBlock* p = _PaxSwqPrivateOf(handle);
    if (p == nullptr) return PAX_INVALID_ADAPTER_HANDLE;
    for (uint32_t attempt = 0; attempt < kOwnershipAttempts; ++attempt) {
        uint32_t semaphore = 0;
        PaxStatus status = PaxReadMacRegister32(handle, kRegFlashSemaphore, &semaphore);
        if (status != PAX_SUCCESS) return status;
        if ((semaphore & 1) != 0) {
            PaxSleepMilliseconds(800);
            continue;
        }
        PaxWriteMacRegister32(handle, kRegFlashSemaphore, 1);
        uint32_t low = 0;
        uint32_t high = 0;
        PaxReadMacRegister32(handle, kRegMaskLow, &low);
        PaxReadMacRegister32(handle, kRegMaskHigh, &high);
        p->SavedFlashMask = static_cast<uint64_t>(high) << 32 | low;
        PaxWriteMacRegister32(handle, kRegMaskLow, 0xFFFFFFFF);
        PaxWriteMacRegister32(handle, kRegMaskHigh, 0xFFFFFFFF);
        PaxSleepMilliseconds(100);
        return PAX_SUCCESS;
    }
    return PAX_TIMEOUT_ERROR;
}

PaxStatus _PaxSwqReleaseFlashOwnership(PaxAdapterHandle handle) {
    PaxPrintDebugMessage(kFlashMask, "Entering %s\n", "_PaxSwqReleaseFlashOwnership");
    PaxSwqPrivateBlock* p = _PaxSwqPrivateOf(handle);
    if (p == nullptr) return PAX_INVALID_ADAPTER_HANDLE;
    PaxWriteMacRegister32(handle, kRegMaskLow, static_cast<uint32_t>(p->SavedFlashMask));
    PaxWriteMacRegister32(handle, kRegMaskHigh, static_cast<uint32_t>(p->SavedFlashMask >> 32));
    uint32_t semaphore = 0;
    PaxReadMacRegister32(handle, kRegFlashSemaphore, &semaphore);
    PaxWriteMacRegister32(handle, kRegFlashSemaphore, semaphore & ~1u);
    return PAX_SUCCESS;
}

// ---- Identification ---------------------------------------------------------------------

PaxStatus _PaxSwqGetFlashInformation(PaxAdapterHandle handle) {
    PaxPrintDebugMessage(kEntryMask, "Entering %s\n", "_PaxSwqGetFlashInformation");
    PaxAdapterStructure* adapter = Adapter(handle);
    PaxSwqPrivateBlock* p = _PaxSwqPrivateOf(handle);
    if (p == nullptr) return PAX_INVALID_ADAPTER_HANDLE;
    FlashInfo& flash = adapter->Flash;
    if (flash.FlashId != 0 && flash.FlashId != 0xFFFF) {
        PaxPrintDebugMessage(kFlashMask, "Flash ID 0x%04X\n", flash.FlashId);
        return PAX_SUCCESS;
    }
    if (p->Bar4Enabled == 0) {
        PaxPrintDebugMessage(kFlashMask, "%s: PEP does not have access to BAR4!\n",
                             "_PaxSwqGetFlashInformation");
        return PAX_RESOURCE_UNAVAILABLE;
    }
    PaxStatus status = PaxAcquireFlashOwnership(handle, false);
    if (status != PAX_SUCCESS) {
        PaxPrintDebugMessage(kFlashMask, "%s: Error: Failed to obtain flash ownership.\n",
                             "_PaxSwqGetFlashInformation");
        PaxReleaseFlashOwnership(handle);
        return status;
    }
    _PaxSwqBeginSpiAccess(handle);
    Command(handle, 0x9F, (Control(handle) & 0x400) | 0xE800);
    uint32_t jedec = 0;
    PaxReadMacRegister32(handle, kRegSpiDataIn, &jedec);
    PaxPrintDebugMessage(kFlashMask, "Detected Jedec ID is 0x%08x\n", jedec);
    if (jedec == 0 || jedec == 0xFFFFFFFF) {
        PaxPrintDebugMessage(kFlashMask, "%s: FAILED to read Flash Jedec ID.\n",
                             "_PaxSwqGetFlashInformation");
    } else {
        uint16_t id = static_cast<uint16_t>(jedec >> 16);
        const uint8_t maker = static_cast<uint8_t>(id >> 8);
        const uint32_t power = maker == kAtmel ? (id & 0x1F) + 15 : (jedec >> 8) & 0xFF;
        const uint32_t chipSize = power < 32 ? 1u << power : 0;
        flash.FlashId = id;
        flash.FlashPart.FlashId = id;
        flash.FlashPart.Size = chipSize;
        flash.FlashChipSize = chipSize;
        flash.FlashSize = kFlashSizeOnceKnown;
        const PaxFlashIdEntry* row = nullptr;
        if (!PaxGetFlashInfoById(&id, &row)) {
            flash.FlashId = id;  // the generic id
            PaxPrintDebugMessage(kFlashMask, "%s: FAILED to get flash chip information.\n",
                                 "_PaxSwqGetFlashInformation");
        } else {
            PaxSetFlashInfo(adapter, row, chipSize);
            if (maker == kAtmel) {
                Command(handle, 0xD7, (Control(handle) & 0x7FF) | 0x2E800);
                uint32_t value = 0;
                PaxReadMacRegister32(handle, kRegSpiDataIn, &value);
                PaxPrintDebugMessage(kFlashMask, "Flash Status Register=0x%08x\n", value);
                flash.FlashPart.SmallSectorSize = (value & 1) != 0 ? 512 : 528;
                if ((value & 1) == 0) {
                    PaxPrintDebugMessage(kFlashMask, "%s: Detected unsupported page size\n",
                                         "_PaxSwqGetFlashInformation");
                    PaxPrintDebugMessage(kFlashMask,
                                         "%s: *** Changing page size. Sending command 0x%08x\n",
                                         "_PaxSwqGetFlashInformation", 0x3D2A80A6u);
                    Command(handle, 0x3D2A80A6, (Control(handle) & 0x7FF) | 0x4800);
                    PaxPrintDebugMessage(kFlashMask,
                                         "POWER CYCLE IS REQUIRED FOR FURTHER OPERATION.\n");
                }
                if ((value & 2) != 0)
                    PaxPrintDebugMessage(kFlashMask,
                                         "Sector protection is enabled on this FLASH!\n");
            }
            if (maker == 0x20 || maker == 0xEF) {
                PaxPrintDebugMessage(kFlashMask, "%s: Setting SmallSectorSize to 256.\n",
                                     "_PaxSwqGetFlashInformation");
                flash.FlashPart.SmallSectorSize = 256;
            }
            PaxPrintDebugMessage(0x80200, "Flash ID: %04X, Size: 0x%08X (%d KB), Page size: %d.\n",
                                 flash.FlashId, chipSize, chipSize / 1024,
                                 flash.FlashPart.SmallSectorSize);
        }
    }
    _PaxSwqEndSpiAccess(handle);
    PaxReleaseFlashOwnership(handle);
    return status;
}

PaxStatus _PaxSwqGetFlashId(PaxAdapterHandle handle, uint16_t* id) {
    if (id == nullptr) return PAX_INVALID_PARAMETER;
    const PaxStatus status = _PaxSwqGetFlashInformation(handle);
    if (status != PAX_SUCCESS) return status;
    *id = Adapter(handle)->Flash.FlashId;
    return PaxGetFlashIdInfo(*id, nullptr);
}

PaxStatus _PaxSwqGetFlashSize(PaxAdapterHandle handle, uint32_t* size) {
    if (size == nullptr) return PAX_INVALID_PARAMETER;
    *size = Adapter(handle)->Flash.FlashSize;
    return PaxGetFlashIdInfo(Adapter(handle)->Flash.FlashId, nullptr);
}

PaxStatus _PaxSwqGetFlashInfo(PaxAdapterHandle handle, FlashInfo* info) {
    if (info == nullptr) return PAX_INVALID_PARAMETER;
    const PaxStatus status = PaxGetFlashIdInfo(Adapter(handle)->Flash.FlashId, nullptr);
    *info = Adapter(handle)->Flash;
    return status;
}

// ---- Reads --------------------------------------------------------------------------------

namespace swqspi {

PaxStatus TakeOwnership(PaxAdapterHandle handle, bool write, const char* name, bool* acquired) {
    *acquired = false;
    const FlashInfo& flash = Adapter(handle)->Flash;
    if (flash.WriteOwnershipHeld != 0 || (!write && flash.ReadOwnershipHeld != 0))
        return PAX_SUCCESS;
    const PaxStatus status = PaxAcquireFlashOwnership(handle, write);
    if (status != PAX_SUCCESS) {
        PaxPrintDebugMessage(kFlashMask, "%s: Error: Failed to obtain flash ownership.\n", name);
        return status;
    }
    *acquired = true;
    return PAX_SUCCESS;
}

void GiveBack(PaxAdapterHandle handle, bool acquired) {
    if (acquired) PaxReleaseFlashOwnership(handle);
}

}  // namespace swqspi

PaxStatus _PaxSwqReadFlash(PaxAdapterHandle handle, uint32_t address, uint32_t* value,
                           uint32_t sizeCode) {
    if (value == nullptr || sizeCode > 2) return PAX_INVALID_PARAMETER;
    bool acquired = false;
    PaxStatus status = TakeOwnership(handle, false, "_PaxSwqReadFlash", &acquired);
    if (status != PAX_SUCCESS) return status;
    const FlashInfo& flash = Adapter(handle)->Flash;
    if (flash.FlashPart.SmallSectorSize == 528) address = (address / 528) << 10 | (address % 528);
    _PaxSwqBeginSpiAccess(handle);
    const uint32_t bytes = 1u << sizeCode;
    status = Command(handle, uint32_t{ReadOpcode(handle)} << 24 | (address & 0xFFFFFF),
                     (Control(handle) & 0x400) | 0x6800 | DataSize(bytes));
    uint32_t raw = 0;
    if (status == PAX_SUCCESS) status = PaxReadMacRegister32(handle, kRegSpiDataIn, &raw);
    _PaxSwqSetSpiControlRegister(handle, (Control(handle) & 0x7FF) | 0x4000);
    _PaxSwqEndSpiAccess(handle);
    GiveBack(handle, acquired);
    if (status != PAX_SUCCESS) return status;
    if (bytes == 1)
        *value = raw & 0xFF;
    else if (bytes == 2)
        *value = ((raw & 0xFF) << 8) | ((raw >> 8) & 0xFF);
    else
        *value = Swap32(raw);
    return PAX_SUCCESS;
}

PaxStatus _PaxSwqReadFlash8(PaxAdapterHandle handle, uint32_t offset, uint8_t* value) {
    if (value == nullptr) return PAX_INVALID_PARAMETER;
    uint32_t v = 0;
    const PaxStatus status = _PaxSwqReadFlash(handle, offset, &v, 0);
    if (status == PAX_SUCCESS) *value = static_cast<uint8_t>(v);
    return status;
}

PaxStatus _PaxSwqReadFlash16(PaxAdapterHandle handle, uint32_t offset, uint16_t* value) {
    if (value == nullptr) return PAX_INVALID_PARAMETER;
    uint32_t v = 0;
    const PaxStatus status = _PaxSwqReadFlash(handle, offset, &v, 1);
    if (status == PAX_SUCCESS) *value = static_cast<uint16_t>(v);
    return status;
}

PaxStatus _PaxSwqReadFlash32(PaxAdapterHandle handle, uint32_t offset, uint32_t* value) {
    return _PaxSwqReadFlash(handle, offset, value, 2);
}

PaxStatus _PaxSwqReadFlashData(PaxAdapterHandle handle, uint32_t offset, uint8_t* buffer,
                               uint32_t* length, PaxProgressCallback progress) {
    PaxPrintDebugMessage(kFlashMask, "Entering %s\n", "_PaxSwqReadFlashData");
    if (length == nullptr) return PAX_INVALID_PARAMETER;
    uint32_t flashSize = 0;
    PaxGetFlashSize(handle, &flashSize);
    if (buffer == nullptr || static_cast<uint64_t>(offset) + *length > flashSize) {
        *length = flashSize;
        return PAX_NOT_ENOUGH_SPACE;
    }
    bool acquired = false;
    PaxStatus status = TakeOwnership(handle, false, "_PaxSwqReadFlashData", &acquired);
    if (status != PAX_SUCCESS) return status;
    const uint64_t timer = PaxReadPerformanceCounter();
    PaxPrintDebugMessage(kFlashMask, "Using SWQ way, Spi Speed: 0x%03x\n", 0);
    _PaxSwqBeginSpiAccess(handle);
    PaxWriteMacRegister32(handle, kRegSpiHeader,
                          uint32_t{ReadOpcode(handle)} << 24 | (offset & 0xFFFFFF));
    uint32_t control = (Control(handle) & 0x400) | 0x800;
    uint32_t done = 0;
    while (done < *length) {
        const uint32_t n = *length - done < 4 ? *length - done : 4;
        control |= 0x2000 | DataSize(n);
        status = _PaxSwqSetSpiControlRegister(handle, control);
        uint32_t raw = 0;
        if (status == PAX_SUCCESS) status = PaxReadMacRegister32(handle, kRegSpiDataIn, &raw);
        if (status != PAX_SUCCESS) {
            PaxPrintDebugMessage(kFlashMask, "ERROR 0x%X: Read flash failed.\n", status);
            break;
        }
        for (uint32_t i = 0; i < n; ++i)
            buffer[done + i] = static_cast<uint8_t>(raw >> (8 * (n - 1 - i)));
        control &= 0x7FF;
        done += n;
        if (progress != nullptr && done % 100 == 0)
            progress(static_cast<uint32_t>(static_cast<uint64_t>(done) * 100 / flashSize));
    }
    _PaxSwqSetSpiControlRegister(handle, control | 0x4000);
    PaxPrintDebugMessage(kFlashMask, "%s: ReadFlash TimeElapsed: %d ms.\n", "_PaxSwqReadFlashData",
                         ElapsedMs(timer));
    _PaxSwqEndSpiAccess(handle);
    GiveBack(handle, acquired);
    return status;
}

PaxStatus _PaxSwqReadFlashImage(PaxAdapterHandle handle, void* buffer, uint32_t* length,
                                PaxProgressCallback progress) {
    if (length == nullptr) return PAX_INVALID_PARAMETER;
    uint32_t flashSize = 0;
    PaxGetFlashSize(handle, &flashSize);
    if (buffer == nullptr || *length != flashSize) {
        *length = flashSize;
        return PAX_NOT_ENOUGH_SPACE;
    }
    return _PaxSwqReadFlashData(handle, 0, static_cast<uint8_t*>(buffer), length, progress);
}
