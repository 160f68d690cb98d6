// The 40 GbE adapter's flash: the flash window in the register BAR, the flash part behind it, NVM
// ownership taken from the firmware, the direct paths of blank and firmware debug mode (the
// bit-banged serial lines and the EMP byte-write engine), and the flash modules the firmware
// writes in 4 KB commands with a completion event each.
//
// Normal mode leaves the NVM to the firmware: reads go through the window (or admin-queue NVM
// reads) and writes module by module through admin-queue updates, each bracketed by NVM
// ownership. Blank mode (no valid Shadow RAM bank at power-up) and debug mode reach the part
// directly. The rest of the unit: the blank-flash fields and checksum (fty_flash_checksum.cpp),
// verification, validation and the whole NVM image update (fty_flash_image.cpp), the Kelvane
// SPI controller (fty_flash_spi.cpp) and the network base-driver variants
// (fty_flash_driver.cpp); what they share is in fty_flash_shared.h.
#include <cstdio>
#include <cstring>

#include "chipcode/fty/fty_adminq.h"
#include "chipcode/fty/fty_common.h"
#include "chipcode/fty/fty_nvm.h"
#include "chipcode/fty/fty_register.h"
#include "pax/adapters/module5/fty_flash_shared.h"
#include "pax/adapters/module5/fty_i.h"
#include "pax/src/paxdebug.h"
#include "pax/src/paxflash.h"
#include "pax/src/paxflashinfo.h"
#include "pax/src/paxgenericpci.h"
#include "pax/src/paxinit.h"
#include "pax/src/paxos.h"
#include "pax/src/paxslots.h"
#include "pax/src/paxstatus.h"
#include "pax/src/paxtxbuffers.h"
#include "pax/src/paxverify.h"

using namespace fty_flash;

namespace {

constexpr uint32_t kFlashInit = PAX_DEBUG_FLASH | PAX_DEBUG_INITIALIZATION;

constexpr uint16_t kFirmwareFlashId = 0xFEFE;  // the id a firmware-owned flash is known by
constexpr uint32_t kWindowOffset = 0x400000;
constexpr uint32_t kWindowOffsetHigh = 0x800000;
constexpr uint32_t kBarFlashUnit = 0x10000;

// Waits of the direct paths beside the shared busy wait (milliseconds unless named otherwise).
constexpr uint32_t kDeviceEraseLimitMs = 400000;
constexpr uint32_t kSectorErasePolls = 200;
constexpr uint32_t kGrantPolls = 10;
constexpr uint32_t kGrantPollUs = 10;
constexpr uint32_t kEmpReadyPolls = 100;
constexpr uint32_t kEmpReadyPollUs = 5;
constexpr uint32_t kEmpDonePolls = 200;
constexpr uint32_t kEmpDonePollUs = 20;

// Firmware waits of the module writer.
constexpr uint32_t kEventLimitMs = 80000;
constexpr uint32_t kSlowEventLimitMs = 200000;
constexpr uint32_t kEventPaceMs = 2;
constexpr uint32_t kEventIdleMs = 100;
constexpr uint32_t kRenewBelowUs = 80000000;  // ownership renewed when less than 80 s remain

// The firmware version value that makes module 12 supported on the Zorva parts, and the NVM
// version above which words 0x4D and 0x44 count as module pointers.
constexpr uint32_t kMetadataFirmware = 0x40015;
constexpr uint32_t kPointerWordsVersion = 0x40016;

bool DebugMode(PaxAdapterHandle handle) {
    PaxFtyAdapter* p = _PaxFtyPrivateOf(handle);
    return p != nullptr && p->FirmwareDebugMode == 1;
}

bool Blank(PaxAdapterHandle handle) {
    return _PaxFtyIsBlankNvmMode(handle) == 1;
}

// Blank or debug mode: the part is reached directly.
bool Direct(PaxAdapterHandle handle) {
    return Blank(handle) || DebugMode(handle);
}

bool Mapped(PaxAdapterHandle handle) {
    return Flash(handle).FlashAddress != nullptr;
}

void LogFailure(const char* routine, PaxStatus status) {
    PaxPrintDebugMessage(kFlash, "Function %s returned error 0x%X - %s\n", routine, status,
                         PaxGetStatusCodeText(status));
}

}  // namespace

// ---- Flash interface ---------------------------------------------------------------------

uint32_t _PaxFtyIsBlankNvmMode(PaxAdapterHandle handle) {
    fty_hw* hw = _PaxFtyHwOf(handle);
    return hw != nullptr && hw->nvm.blank_mode != 0 ? 1 : 0;
}

void _PaxFtyStoreFlashAddress(PaxAdapterHandle handle) {
    const uint32_t bar = Reg(handle, FTY_REG_FLASH_BAR);
    uint64_t physical = 0;
    if ((bar & FTY_FLASH_BAR_EXPOSED) != 0) {
        uint32_t offset = kWindowOffset;
        if ((bar & FTY_FLASH_BAR_SIZE_MASK) == FTY_FLASH_BAR_SIZE_MASK ||
            (bar & FTY_FLASH_BAR_PLACE_MASK) == FTY_FLASH_BAR_PLACE_8MB)
            offset = kWindowOffsetHigh;
        physical = Adapter(handle)->RegisterPhysicalAddress + offset;
        PaxPrintDebugMessage(kFlashInit, "Flash Physical Address: %08X'%08X\n",
                             static_cast<uint32_t>(physical >> 32),
                             static_cast<uint32_t>(physical));
    } else {
        PaxPrintDebugMessage(kFlashInit,
                             "Flash Physical Address: 00000000'00000000 - we are in Protected "
                             "Flash mode and Flash is not exposed via BAR0/1.\n");
    }
    Flash(handle).FlashBarAddress = physical;
}

void _PaxFtyInitFlashInterface(PaxAdapterHandle handle) {
    FlashInfo& f = Flash(handle);
    f.SpiControlRegister = FTY_REG_FLASH_ACCESS;
    f.SpiClockMask = FTY_FLASH_ACCESS_CLOCK;
    f.SpiChipSelectMask = FTY_FLASH_ACCESS_CHIP_SELECT;
    f.SpiDataRegister = FTY_REG_FLASH_ACCESS;
    f.SpiDataOutMask = FTY_FLASH_ACCESS_DATA_OUT;
    f.SpiDataInMask = FTY_FLASH_ACCESS_DATA_IN;
    f.SpiDataInShift = FTY_FLASH_ACCESS_DATA_IN_SHIFT;
    f.BeginSerialAccess = _PaxFtySerialFlashBegin;
    f.EndSerialAccess = _PaxFtySerialFlashEnd;
}

PaxStatus _PaxFtyMapAndIdFlash(PaxAdapterHandle handle) {
    constexpr const char* kName = "_PaxFtyMapAndIdFlash";
    PaxAdapterStructure* adapter = Adapter(handle);
    FlashInfo& f = adapter->Flash;
    if (f.FlashAddress != nullptr) return PAX_SUCCESS;
    PaxStatus status = PAX_FLASH_DOES_NOT_EXIST;
    if (IsKelvane(handle)) {
        if (Blank(handle)) {
            uint32_t size = 0;
            _PaxZrnDiscoverFlashSize(handle, &size);
            f.FlashChipSize = size;
        }
        f.FlashSize = f.FlashChipSize;
        f.FlashId = kFirmwareFlashId;
        f.RawFlashId = kFirmwareFlashId;  // the SPI controller has no id register to read
        PaxPrintDebugMessage(kFlashInit,
                             "%s: Flash ID: 0x%04X Size: 0x%08X; read using SPI controller.\n",
                             kName, f.FlashId, f.FlashSize);
    } else if (Blank(handle)) {
        PaxSerialFlashIdentify(adapter);
        f.FlashSize = f.FlashChipSize;
        PaxPrintDebugMessage(
            kFlashInit, "%s: Flash ID: 0x%04X Size: 0x%08X; read using the serial interface.\n",
            kName, f.FlashId, f.FlashSize);
    } else {
        const uint16_t reg =
            static_cast<uint16_t>(Reg(handle, FTY_REG_FLASH_ID) & FTY_FLASH_ID_MASK);
        uint16_t raw = static_cast<uint16_t>(reg << 8 | reg >> 8);
        const uint16_t seen = raw;
        f.RawFlashId = seen;
        const PaxFlashIdEntry* row = nullptr;
        if (PaxGetFlashInfoById(&raw, &row)) PaxSetFlashInfo(adapter, row, row->Size);
        f.FlashId = kFirmwareFlashId;
        f.FlashSize = f.FlashChipSize;
        PaxPrintDebugMessage(kFlashInit,
                             "%s: Flash ID: 0x%04X (0x%04X) Size: 0x%08X; read using FLASHID "
                             "register.\n",
                             kName, f.FlashId, seen, f.FlashSize);
    }
    if (f.FlashBarAddress == 0) {
        PaxPrintDebugMessage(kFlashInit,
                             "%s: Flash was not mapped, as it is not exposed on BAR0/1.\n", kName);
        return status;
    }
    uint32_t bar = Reg(handle, FTY_REG_FLASH_BAR);
    const uint32_t barSize = kBarFlashUnit
                             << ((bar & FTY_FLASH_BAR_SIZE_MASK) >> FTY_FLASH_BAR_SIZE_SHIFT);
    if (f.FlashChipSize == 0 || f.FlashChipSize > barSize) {
        if (f.FlashChipSize == 0) f.FlashChipSize = barSize;
        f.FlashSize = barSize;
        PaxPrintDebugMessage(kFlashInit,
                             "%s: Physical Flash size is larger than NVM setting or we could not "
                             "read the real Flash size - setting flash size to 0x%08X (Flash BAR "
                             "size).\n",
                             kName, f.FlashSize);
    }
    if (IsZorva(handle) && f.FlashChipSize < barSize) {
        uint32_t code = 0;
        switch (f.FlashChipSize) {
            case 0x200000:
                code = 0x140;
                break;
            case 0x400000:
                code = 0x180;
                break;
            case 0x800000:
                code = 0x1C0;
                break;
            default:
                PaxPrintDebugMessage(kFlashInit, "%s: Incorrect flash size.\n", kName);
                break;
        }
        if (code != 0) {
            bar = (bar & ~FTY_FLASH_BAR_SIZE_MASK) | code;
            SetReg(handle, FTY_REG_FLASH_BAR, bar);
            PaxPrintDebugMessage(kFlashInit,
                                 "%s: Physical Flash size (0x%08X) is smaller than BAR Flash size "
                                 "(0x%08X). Align BAR flash size to physical flash size to avoid "
                                 "MMIO flash access issues.\n",
                                 kName, f.FlashChipSize, barSize);
            _PaxFtyStoreFlashAddress(handle);
        }
    }
    uint32_t length = f.FlashSize;
    void* mapped = nullptr;
    status = PaxMapPhysicalAddress(&mapped, static_cast<uint32_t>(f.FlashBarAddress),
                                   static_cast<uint32_t>(f.FlashBarAddress >> 32), &length);
    if (status != PAX_SUCCESS || mapped == nullptr) {
        PaxPrintDebugMessage(kFlashInit, "%s: Error: Flash mapping failed.\n", kName);
        return status != PAX_SUCCESS ? status : PAX_MEMORY_MAPPING_FAILED;
    }
    f.FlashAddress = mapped;
    PaxPrintDebugMessage(kFlashInit, "%s: Flash was mapped.\n", kName);
    return PAX_SUCCESS;
}

PaxStatus _PaxFtyGetFlashWindow(PaxAdapterHandle handle, void** mapped, uint32_t* physicalLow,
                                uint32_t* physicalHigh) {
    if (mapped == nullptr) return PAX_INVALID_PARAMETER;
    const FlashInfo& f = Flash(handle);
    if (f.FlashBarAddress == 0 || f.FlashAddress == nullptr) return PAX_FLASH_DOES_NOT_EXIST;
    *mapped = f.FlashAddress;
    if (physicalLow != nullptr) *physicalLow = static_cast<uint32_t>(f.FlashBarAddress);
    if (physicalHigh != nullptr) *physicalHigh = static_cast<uint32_t>(f.FlashBarAddress >> 32);
    return PAX_SUCCESS;
}

PaxStatus _PaxFtyGetFlashSize(PaxAdapterHandle handle, uint32_t* size) {
    if (size == nullptr) return PAX_INVALID_PARAMETER;
    const FlashInfo& f = Flash(handle);
    if (f.FlashBarAddress == 0 || f.FlashAddress == nullptr) return PAX_FLASH_DOES_NOT_EXIST;
    *size = f.FlashSize;
    return PAX_SUCCESS;
}

PaxStatus _PaxFtyGetFlashId(PaxAdapterHandle handle, uint16_t* id) {
    if (id == nullptr) return PAX_INVALID_PARAMETER;
    const FlashInfo& f = Flash(handle);
    if (f.FlashBarAddress == 0 || f.FlashAddress == nullptr) return PAX_FLASH_NOT_MAPPED;
    *id = f.FlashId;
    return PAX_SUCCESS;
}

PaxStatus _PaxFtyGetFlashInfo(PaxAdapterHandle handle, FlashInfo* info) {
    if (info == nullptr) return PAX_INVALID_PARAMETER;
    const FlashInfo& f = Flash(handle);
    if (f.FlashBarAddress == 0 || f.FlashAddress == nullptr) return PAX_FLASH_NOT_MAPPED;
    *info = f;
    return PAX_SUCCESS;
}

// ---- Busy, software access and the EMP write engine --------------------------------------

bool _PaxFtyWaitWhileFlashBusy(PaxAdapterHandle handle, uint32_t limitMs, uint32_t intervalMs) {
    if (limitMs == 0) limitMs = kBusyLimitMs;
    if (intervalMs == 0) intervalMs = kBusyPollMs;
    const bool controller = MacType(handle) > FTY_CORE_MAC_TYPE_ZORVA;
    constexpr uint32_t kZorvaBusy =
        FTY_FLASH_ACCESS_BUSY | FTY_FLASH_ACCESS_REQUEST | FTY_FLASH_ACCESS_GRANT;
    for (uint32_t elapsed = 0;;) {
        const bool busy = controller
                              ? (Reg(handle, FTY_REG_SPI_COMMAND) & FTY_SPI_COMMAND_BUSY) != 0
                              : (Reg(handle, FTY_REG_FLASH_ACCESS) & kZorvaBusy) == kZorvaBusy;
        if (!busy) return false;
        PaxSleepMilliseconds(intervalMs);
        elapsed += intervalMs;
        if (elapsed >= limitMs) return true;
    }
}

PaxStatus _PaxFtyRequestFlashAccess(PaxAdapterHandle handle) {
    if (!Direct(handle)) return PAX_RESOURCE_UNAVAILABLE;
    SetReg(handle, FTY_REG_FLASH_ACCESS,
           Reg(handle, FTY_REG_FLASH_ACCESS) | FTY_FLASH_ACCESS_REQUEST);
    for (uint32_t poll = 0; poll < kGrantPolls; ++poll) {
        if ((Reg(handle, FTY_REG_FLASH_ACCESS) & FTY_FLASH_ACCESS_GRANT) != 0) return PAX_SUCCESS;
        PaxSleepMicroseconds(kGrantPollUs);
    }
    return PAX_RESOURCE_UNAVAILABLE;
}

PaxStatus _PaxFtyReleaseFlashAccess(PaxAdapterHandle handle) {
    if (!Direct(handle)) return PAX_RESOURCE_UNAVAILABLE;
    SetReg(handle, FTY_REG_FLASH_ACCESS,
           Reg(handle, FTY_REG_FLASH_ACCESS) & ~FTY_FLASH_ACCESS_REQUEST);
    return PAX_SUCCESS;
}

PaxStatus _PaxFtySerialFlashBegin(void* adapter) {
    auto* structure = static_cast<PaxAdapterStructure*>(adapter);
    PaxStatus status = _PaxFtyRequestFlashAccess(structure);
    if (status != PAX_SUCCESS) return status;
    _PaxSerialFlashSetChipSelect(structure, 1);
    _PaxSerialFlashSetDataOut(structure, 0);
    _PaxSerialFlashClockLow(structure);
    return PAX_SUCCESS;
}

PaxStatus _PaxFtySerialFlashEnd(void* adapter) {
    return _PaxFtyReleaseFlashAccess(static_cast<PaxAdapterStructure*>(adapter));
}

namespace fty_flash {

// One byte through the EMP write engine: ready, data, start, done.
PaxStatus EmpWriteByte(PaxAdapterHandle handle, uint32_t offset, uint8_t value) {
    bool ready = false;
    for (uint32_t poll = 0; poll < kEmpReadyPolls && !ready; ++poll) {
        const uint32_t control = Reg(handle, FTY_REG_EMP_FLASH_CONTROL);
        ready = (control & FTY_EMP_FLASH_DONE) != 0 && (control & FTY_EMP_FLASH_NOT_READY) == 0;
        if (!ready) PaxSleepMicroseconds(kEmpReadyPollUs);
    }
    if (!ready) return PAX_RESOURCE_UNAVAILABLE;
    SetReg(handle, FTY_REG_EMP_FLASH_DATA, value);
    SetReg(handle, FTY_REG_EMP_FLASH_CONTROL,
           (offset & FTY_EMP_FLASH_ADDRESS_MASK) | FTY_EMP_FLASH_START);
    for (uint32_t poll = 0; poll < kEmpDonePolls; ++poll) {
        PaxSleepMicroseconds(kEmpDonePollUs);
        if ((Reg(handle, FTY_REG_EMP_FLASH_CONTROL) & FTY_EMP_FLASH_DONE) != 0) return PAX_SUCCESS;
    }
    return PAX_FLASH_WRITE_FAILED;
}

}  // namespace fty_flash

PaxStatus _PaxFtyEmpWriteFlash8(PaxAdapterHandle handle, uint32_t offset, uint8_t value) {
    const PaxStatus status = EmpWriteByte(handle, offset, value);
    if (status != PAX_SUCCESS)
        PaxPrintDebugMessage(kEmpError, "%s: ERROR 0x%X - failed to write flash at offset: 0x%X\n",
                             "_PaxFtyEmpWriteFlash8", status, offset);
    return status;
}

// ---- Reads and writes of the part --------------------------------------------------------

PaxStatus _PaxFtyReadFlash(PaxAdapterHandle handle, uint32_t offset, uint32_t width,
                           uint32_t* value) {
    if (value == nullptr || width > 2) return PAX_INVALID_PARAMETER;
    if (Mapped(handle)) {
        if (_PaxFtyWaitWhileFlashBusy(handle, kBusyLimitMs, kBusyPollMs)) {
            PaxPrintDebugMessage(kFlash,
                                 "FLASH mem-mapped read failed - it seems the FLASH is busy.\n");
            return PAX_FLASH_READ_FAILED;
        }
        if (width == 0) {
            uint8_t v = 0;
            PaxStatus s = PaxMemReadFlash8(handle, offset, &v);
            *value = v;
            return s;
        }
        if (width == 1) {
            uint16_t v = 0;
            PaxStatus s = PaxMemReadFlash16(handle, offset, &v);
            *value = v;
            return s;
        }
        return PaxMemReadFlash32(handle, offset, value);
    }
    if (Blank(handle)) {
        // The transfer-start routine asks for the lines again for every command; asking here
        // first reports a refusal instead of reading a floating line.
        if (_PaxFtyRequestFlashAccess(handle) != PAX_SUCCESS) {
            PaxPrintDebugMessage(kFlash,
                                 "FLASH bit banging read failed - FLASH access was not granted.\n");
            return PAX_FLASH_READ_FAILED;
        }
        PaxStatus s;
        if (width == 0) {
            uint8_t v = 0;
            s = _PaxSerialFlashRead8(handle, offset, &v);
            *value = v;
        } else if (width == 1) {
            uint16_t v = 0;
            s = _PaxSerialFlashRead16(handle, offset, &v);
            *value = v;
        } else {
            s = _PaxSerialFlashRead32(handle, offset, value);
        }
        _PaxFtyReleaseFlashAccess(handle);
        return s;
    }
    const bool owned =
        Flash(handle).ReadOwnershipHeld != 0 || Flash(handle).WriteOwnershipHeld != 0;
    if (!owned) {
        PaxStatus s = PaxAcquireFlashOwnership(handle, false);
        if (s != PAX_SUCCESS) return s;
    }
    uint8_t bytes[4] = {};
    const uint16_t length = static_cast<uint16_t>(1u << width);
    PaxStatus status = PAX_SUCCESS;
    if (fty_aq_read_nvm(_PaxFtyHwOf(handle), 0, offset, length, bytes, true, nullptr) !=
        FTY_SUCCESS)
        status = PAX_FLASH_READ_FAILED;
    if (!owned) PaxReleaseFlashOwnership(handle);
    if (status == PAX_SUCCESS)
        *value = uint32_t{bytes[0]} | uint32_t{bytes[1]} << 8 | uint32_t{bytes[2]} << 16 |
                 uint32_t{bytes[3]} << 24;
    return status;
}

PaxStatus _PaxFtyReadFlash8(PaxAdapterHandle handle, uint32_t offset, uint8_t* value) {
    if (value == nullptr) return PAX_INVALID_PARAMETER;
    uint32_t v = 0;
    PaxStatus s = _PaxFtyReadFlash(handle, offset, 0, &v);
    *value = static_cast<uint8_t>(v);
    return s;
}

PaxStatus _PaxFtyReadFlash16(PaxAdapterHandle handle, uint32_t offset, uint16_t* value) {
    if (value == nullptr) return PAX_INVALID_PARAMETER;
    uint32_t v = 0;
    PaxStatus s = _PaxFtyReadFlash(handle, offset, 1, &v);
    *value = static_cast<uint16_t>(v);
    return s;
}

PaxStatus _PaxFtyReadFlash32(PaxAdapterHandle handle, uint32_t offset, uint32_t* value) {
    return _PaxFtyReadFlash(handle, offset, 2, value);
}

namespace {

PaxStatus WriteByte(PaxAdapterHandle handle, uint32_t offset, uint8_t value) {
    if (Mapped(handle) && Blank(handle)) {
        if (_PaxFtyWaitWhileFlashBusy(handle, kBusyLimitMs, kBusyPollMs)) {
            PaxPrintDebugMessage(kFlash,
                                 "FLASH mem-mapped write failed - it seems the FLASH is busy.\n");
            return PAX_FLASH_WRITE_FAILED;
        }
        const PaxStatus s = PaxMemWriteFlash8(handle, offset, value);
        if (s != PAX_SUCCESS)
            PaxPrintDebugMessage(kFlash, "8 bit FLASH mem-mapped write error on address 0x%x.",
                                 offset);
        return s;
    }
    return _PaxFtyEmpWriteFlash8(handle, offset, value);
}

}  // namespace

PaxStatus _PaxFtyWriteFlash(PaxAdapterHandle handle, uint32_t offset, uint32_t width,
                            uint32_t value) {
    if (width > 2) return PAX_INVALID_PARAMETER;
    if (!Direct(handle)) return PAX_NOT_IMPLEMENTED;
    if (width == 0) return WriteByte(handle, offset, static_cast<uint8_t>(value));
    if (width == 1) {
        PaxStatus s = WriteByte(handle, offset, static_cast<uint8_t>(value));
        if (s == PAX_SUCCESS) s = WriteByte(handle, offset + 1, static_cast<uint8_t>(value >> 8));
        return s;
    }
    PaxStatus s = _PaxFtyWriteFlash(handle, offset, 1, value & 0xFFFF);
    if (s == PAX_SUCCESS) s = _PaxFtyWriteFlash(handle, offset + 2, 1, value >> 16);
    return s;
}

PaxStatus _PaxFtyWriteFlash8(PaxAdapterHandle handle, uint32_t offset, uint8_t value) {
    return _PaxFtyWriteFlash(handle, offset, 0, value);
}

PaxStatus _PaxFtyWriteFlash16(PaxAdapterHandle handle, uint32_t offset, uint16_t value) {
    return _PaxFtyWriteFlash(handle, offset, 1, value);
}

PaxStatus _PaxFtyWriteFlash32(PaxAdapterHandle handle, uint32_t offset, uint32_t value) {
    return _PaxFtyWriteFlash(handle, offset, 2, value);
}

PaxStatus _PaxFtyReadFlashImage(PaxAdapterHandle handle, void* buffer, uint32_t* size,
                                PaxProgressCallback progress) {
    if (size == nullptr) return PAX_INVALID_PARAMETER;
    uint32_t flashSize = 0;
    PaxStatus status = PaxGetFlashSize(handle, &flashSize);
    if (status != PAX_SUCCESS) return status;
    if (buffer == nullptr || *size < flashSize) {
        *size = flashSize;
        return PAX_NOT_ENOUGH_SPACE;
    }
    if (!Mapped(handle)) {
        PaxPrintDebugMessage(kFlash,
                             "FLASH mem-mapped read failed - it seems the FLASH in not MM.\n");
        return PAX_FLASH_READ_FAILED;
    }
    if (_PaxFtyWaitWhileFlashBusy(handle, kBusyLimitMs, kBusyPollMs)) {
        PaxPrintDebugMessage(kFlash,
                             "FLASH mem-mapped read failed - it seems the FLASH is busy.\n");
        return PAX_FLASH_READ_FAILED;
    }
    auto* out = static_cast<uint8_t*>(buffer);
    for (uint32_t offset = 0; offset + 4 <= flashSize; offset += 4) {
        uint32_t value = 0;
        status = PaxReadFlash32(handle, offset, &value);
        if (status != PAX_SUCCESS) {
            PaxPrintDebugMessage(kFlash, "ERROR 0x%X: Read flash failed.\n", status);
            return status;
        }
        std::memcpy(out + offset, &value, 4);
        if (progress != nullptr && offset % 10000 == 0)
            progress(static_cast<uint32_t>(uint64_t{offset} * 100 / flashSize));
    }
    *size = flashSize;
    return PAX_SUCCESS;
}

PaxStatus _PaxFtyEraseFlashImage(PaxAdapterHandle handle) {
    if (_PaxFtyWaitWhileFlashBusy(handle, kBusyLimitMs, kBusyPollMs)) {
        PaxPrintDebugMessage(kFlash,
                             "Flash is busy (or you are in the normal programming mode)and is not "
                             "clearing. Erase did not succeed.\n");
        return PAX_FLASH_WRITE_FAILED;
    }
    SetReg(handle, FTY_REG_FLASH_ACCESS,
           Reg(handle, FTY_REG_FLASH_ACCESS) | FTY_FLASH_ACCESS_DEVICE_ERASE);
    for (uint32_t waited = 0; waited <= kDeviceEraseLimitMs; waited += kBusyPollMs) {
        if ((Reg(handle, FTY_REG_FLASH_ACCESS) & FTY_FLASH_ACCESS_BUSY) == 0) return PAX_SUCCESS;
        PaxSleepMilliseconds(kBusyPollMs);
    }
    PaxPrintDebugMessage(kFlash,
                         "FL_BUSY bit indicates Flash is busy and is not clearing. Erase did not "
                         "succeed.\n");
    return PAX_FLASH_WRITE_FAILED;
}

// ---- Sectors -----------------------------------------------------------------------------

PaxStatus _PaxFtyReadFlashSector(PaxAdapterHandle handle, uint32_t sector, uint8_t* buffer,
                                 uint32_t* size) {
    if (buffer == nullptr || size == nullptr) {
        PaxPrintDebugMessage(kFlash, "_PaxFtyReadFlashSector error: Invalid argument\n");
        return PAX_INVALID_PARAMETER;
    }
    if (*size < kSectorBytes) {
        PaxPrintDebugMessage(kFlash, "_PaxFtyReadFlashSector error: buffer too small\n");
        return PAX_FLASH_READ_FAILED;
    }
    const uint32_t base = (sector & 0xFFFFFF) * kSectorBytes;
    for (uint32_t i = 0; i < kSectorBytes; ++i) {
        const PaxStatus s = PaxReadFlash8(handle, base + i, &buffer[i]);
        if (s != PAX_SUCCESS) {
            PaxPrintDebugMessage(kFlash, "_PaxFtyReadFlashSector error: flash read failed");
            return s;
        }
    }
    *size = kSectorBytes;
    return PAX_SUCCESS;
}

PaxStatus _PaxFtyEraseFlashSector(PaxAdapterHandle handle, uint32_t sector) {
    if (_PaxFtyWaitWhileFlashBusy(handle, kBusyLimitMs, kBusyPollMs)) {
        PaxPrintDebugMessage(kFlash,
                             "Flash is busy (or you are in the normal programming mode)and is not "
                             "clearing. Erase did not succeed.\n");
        return PAX_FLASH_WRITE_FAILED;
    }
    SetReg(handle, FTY_REG_FLASH_ACCESS,
           (sector << FTY_FLASH_ACCESS_SECTOR_SHIFT) | FTY_FLASH_ACCESS_SECTOR_ERASE);
    for (uint32_t poll = 0; poll < kSectorErasePolls; ++poll) {
        if ((Reg(handle, FTY_REG_FLASH_ACCESS) & FTY_FLASH_ACCESS_BUSY) == 0) return PAX_SUCCESS;
        PaxSleepMilliseconds(kBusyPollMs);
    }
    return PAX_FLASH_WRITE_FAILED;
}

PaxStatus _PaxFtyWriteFlashSector(PaxAdapterHandle handle, uint32_t sector, const uint8_t* data,
                                  uint32_t length) {
    if (data == nullptr || length < kSectorBytes) {
        PaxPrintDebugMessage(kFlash, "_PaxFtyWriteFlashSector: InvalidParameter\n");
        return PAX_INVALID_PARAMETER;
    }
    PaxStatus status = _PaxFtyEraseFlashSector(handle, sector);
    if (status != PAX_SUCCESS) {
        PaxPrintDebugMessage(kFlash, "_PaxFtyWriteFlashSector: error erasing sector: 0x%X\n",
                             sector);
        return status;
    }
    for (uint32_t i = 0; i < kSectorBytes; ++i) {
        // An erased byte already holds 0xFF.
        if (data[i] == 0xFF) continue;
        status = _PaxFtyWriteFlash(handle, sector * kSectorBytes + i, 0, data[i]);
        if (status != PAX_SUCCESS) {
            PaxPrintDebugMessage(
                kFlash, "_PaxFtyWriteFlashSector: error writing sector: 0x%X, byte: 0x%X\n", sector,
                i);
            return status;
        }
    }
    return PAX_SUCCESS;
}

// ---- NVM ownership -----------------------------------------------------------------------

PaxStatus _PaxFtyAcquireNvm(PaxAdapterHandle handle, bool write) {
    if (Blank(handle)) return PAX_SUCCESS;
    // In debug mode the direct register paths are installed and firmware ownership failures
    // are ignored: the caller goes on as if the NVM were held and releases it as usual.
    const bool debug = DebugMode(handle);
    PaxStatus status = _PaxFtySetToolsAqPfContext(handle);
    if (status != PAX_SUCCESS) {
        PaxPrintDebugMessage(kFlash, "%s: Error 0x%X - the tools queue is not available\n",
                             "_PaxFtyAcquireNvm", status);
        return debug ? PAX_SUCCESS : status;
    }
    if (fty_acquire_nvm(_PaxFtyHwOf(handle), write ? FTY_RESOURCE_WRITE : FTY_RESOURCE_READ) !=
        FTY_SUCCESS) {
        PaxPrintDebugMessage(kFlash, "%s: Error - the firmware did not grant the NVM (%s)%s\n",
                             "_PaxFtyAcquireNvm", write ? "write" : "read",
                             debug ? " in debug mode" : "");
        // The release that follows a success gives the context back in debug mode.
        if (debug) return PAX_SUCCESS;
        _PaxFtyRestorePfContext(handle);
        return PAX_AQ_COMMAND_FAILED;
    }
    return PAX_SUCCESS;
}

PaxStatus _PaxFtyReleaseNvm(PaxAdapterHandle handle) {
    if (Blank(handle)) return PAX_SUCCESS;
    fty_release_nvm(_PaxFtyHwOf(handle));
    _PaxFtyRestorePfContext(handle);
    return PAX_SUCCESS;
}

// ---- Flash module map --------------------------------------------------------------------

namespace {

constexpr uint32_t kSmallModule = 0x2000;
constexpr uint32_t kZorvaLargeModule = 0x122000;
constexpr uint32_t kKelvaneLargeModule = 0x138000;
constexpr uint32_t kMetadataModule = 0x20000;
constexpr uint32_t kModule13 = 0x200000;
constexpr uint32_t kFlatModule7 = 0xAF000;

// FPA modules: their pointer word; the size word follows it.
struct FpaRow {
    uint32_t module;
    uint16_t pointer;
};
constexpr FpaRow kFpas[] = {{PAX_FTY_MODULE_FPA_24, 0x40},
                            {PAX_FTY_MODULE_FPA_25, 0x46},
                            {PAX_FTY_MODULE_FPA_26, 0x44},
                            {PAX_FTY_MODULE_FPA_27, 0x42}};

bool IsFpa(uint32_t module) {
    return module >= PAX_FTY_MODULE_FPA_24 && module <= PAX_FTY_MODULE_FPA_27;
}

uint16_t FpaPointer(uint32_t module) {
    for (const FpaRow& r : kFpas)
        if (r.module == module) return r.pointer;
    return 0;
}

// The device's NVM map version, 0 when it cannot be read.
uint16_t DeviceMapVersion(PaxAdapterHandle handle) {
    uint16_t map = 0;
    if (_PaxFtyGetNvmMapVersion(handle, &map, nullptr, nullptr, 0) != PAX_SUCCESS) return 0;
    return map;
}

// Kelvane boards whose NVM map moved modules 10 and 11.
bool KelvaneNewMap(PaxAdapterHandle handle, uint16_t map) {
    if (!IsKelvane(handle)) return false;
    const uint8_t revision = Adapter(handle)->RevisionId;
    return (revision == 0 && map >= 0x1035) || (revision == 1 && map >= 0x1025);
}

uint32_t LargeModuleSize(PaxAdapterHandle handle) {
    return IsKelvane(handle) ? kKelvaneLargeModule : kZorvaLargeModule;
}

// The running firmware's version as module 15 keeps it (major << 16 | minor).
PaxStatus FlashFirmwareVersion(PaxAdapterHandle handle, uint32_t* version) {
    uint8_t bytes[4] = {};
    const PaxStatus status =
        PaxReadFlashModule(handle, PAX_FTY_MODULE_EMP, PAX_FTY_FW_VERSION_OFFSET, bytes, 4);
    if (status != PAX_SUCCESS) return status;
    const uint32_t raw = _PaxFtyImageDword(bytes, 0);
    *version = raw << 16 | raw >> 16;
    return PAX_SUCCESS;
}

bool Module12Supported(PaxAdapterHandle handle) {
    if (IsKelvane(handle)) return true;
    uint32_t flash = 0;
    if (FlashFirmwareVersion(handle, &flash) != PAX_SUCCESS) {
        PaxPrintDebugMessage(kFlash, "Can't read flash module.\n");
        return false;
    }
    const fty_hw* hw = _PaxFtyHwOf(handle);
    PaxPrintDebugMessage(kFlash, "FW version from: structure: %X, flash: %X.\n",
                         uint32_t{hw->aq.fw_major} << 16 | hw->aq.fw_minor, flash);
    if (flash > kMetadataFirmware) return true;
    PaxPrintDebugMessage(kFlash,
                         "WARNING: FW do not support ANVM images skipping Metadata module "
                         "update.\n");
    return false;
}

bool ModularSupported(PaxAdapterHandle handle, uint32_t module) {
    const bool zorva = IsZorva(handle);
    const bool kelvane = IsKelvane(handle);
    switch (module) {
        case 0:
        case 3:
        case 5:
        case 6:
        case 7:
        case 15:
        case 24:
        case 25:
        case 26:
        case 27:
            return true;
        case 1:
        case 2:
            return zorva;
        case 8:
        case 10:
            return kelvane;
        case 9: {
            const uint16_t device = Adapter(handle)->DeviceId;
            return zorva && (device == FTY_DEVID_MODULE9_1 || device == FTY_DEVID_MODULE9_2);
        }
        case 11:
            return zorva || KelvaneNewMap(handle, DeviceMapVersion(handle));
        case 12:
            return Module12Supported(handle);
        default:
            return false;
    }
}

bool FlatSupported(uint32_t module) {
    return module == 0 || module == 7 || module == 13;
}

}  // namespace

bool _PaxFtyIsFlashModulePointer(PaxAdapterHandle handle, uint32_t version, uint32_t word) {
    static constexpr uint16_t kWords[] = {0x04, 0x05, 0x09, 0x0B, 0x0C, 0x0E, 0x0F,
                                          0x3D, 0x40, 0x42, 0x44, 0x46, 0x4D};
    if (IsKelvane(handle)) {
        for (uint16_t w : kWords)
            if (w == word) return true;
        return false;
    }
    if (word == 0x03) return true;
    if ((word == 0x4D || word == 0x44) && version <= kPointerWordsVersion) return false;
    for (uint16_t w : kWords)
        if (w == word) return true;
    return false;
}

PaxStatus _PaxFtyIsFlatNvm(PaxAdapterHandle handle, bool* flat, const void* image,
                           uint32_t imageSize) {
    if (flat == nullptr) return PAX_INVALID_PARAMETER;
    uint16_t structure = 0;
    PaxStatus status = PAX_SUCCESS;
    if (image == nullptr) {
        status = _PaxFtyGetNvmMapVersion(handle, nullptr, &structure, nullptr, 0);
    } else {
        const void* module = nullptr;
        uint32_t size = 0;
        status = _PaxFtyGetModuleFromComboImage(handle, PAX_FTY_MODULE_SHADOW_RAM, image, imageSize,
                                                &module, &size);
        if (status != PAX_SUCCESS) return status;
        Buffer<uint16_t> words(size / 2);
        if (!words) return PAX_RESOURCE_ALLOCATION_FAILED;
        for (uint32_t i = 0; i < size / 2; ++i) words.get()[i] = _PaxFtyImageWord(module, 2 * i);
        status = _PaxFtyGetNvmMapVersion(handle, nullptr, &structure, words.get(), size / 2);
    }
    if (status == PAX_SUCCESS) *flat = structure >= PAX_FTY_STRUCTURE_IMMEDIATE;
    return status;
}

bool _PaxFtyIsFlashModuleSupported(PaxAdapterHandle handle, uint32_t module) {
    bool flat = false;
    if (_PaxFtyIsFlatNvm(handle, &flat, nullptr, 0) != PAX_SUCCESS) return false;
    return flat ? FlatSupported(module) : ModularSupported(handle, module);
}

PaxStatus _PaxFtyGetFlashModulePointer(PaxAdapterHandle handle, uint32_t module,
                                       uint32_t* pointer) {
    if (pointer == nullptr || !_PaxFtyIsFlashModuleSupported(handle, module))
        return PAX_INVALID_PARAMETER;
    bool flat = false;
    PaxStatus status = _PaxFtyIsFlatNvm(handle, &flat, nullptr, 0);
    if (status != PAX_SUCCESS) return status;
    if (flat) {
        if (module == 7)
            *pointer = 0x44;
        else if (module == 13)
            *pointer = 0x42;
        else
            return PAX_INVALID_PARAMETER;
        return PAX_SUCCESS;
    }
    uint16_t map = 0;
    if (module == 10 || module == 11) {
        status = _PaxFtyGetNvmMapVersion(handle, &map, nullptr, nullptr, 0);
        if (status != PAX_SUCCESS) return status;
    }
    switch (module) {
        case 1:
            *pointer = 0x03;
            return PAX_SUCCESS;
        case 2:
            *pointer = 0x04;
            return PAX_SUCCESS;
        case 3:
            *pointer = 0x09;
            return PAX_SUCCESS;
        case 5:
            *pointer = 0x0E;
            return PAX_SUCCESS;
        case 6:
            *pointer = 0x0F;
            return PAX_SUCCESS;
        case 7:
            *pointer = 0x05;
            return PAX_SUCCESS;
        case 8:
            *pointer = 0x0C;
            return PAX_SUCCESS;
        case 9:
            *pointer = 0x4F;
            return PAX_SUCCESS;
        case 10:
            *pointer = !IsKelvane(handle) || KelvaneNewMap(handle, map) ? 0x53 : 0x3D;
            return PAX_SUCCESS;
        case 11:
            if (IsKelvane(handle) && !KelvaneNewMap(handle, map)) return PAX_INVALID_PARAMETER;
            *pointer = 0x3D;
            return PAX_SUCCESS;
        case 12:
            *pointer = 0x4D;
            return PAX_SUCCESS;
        case 15:
            *pointer = 0x0B;
            return PAX_SUCCESS;
        default:
            if (IsFpa(module)) {
                *pointer = FpaPointer(module);
                return PAX_SUCCESS;
            }
            return PAX_INVALID_PARAMETER;  // module 0 has no pointer word
    }
}

PaxStatus _PaxFtyGetFlashModuleSize(PaxAdapterHandle handle, uint32_t module, uint32_t* size) {
    if (size == nullptr) return PAX_INVALID_PARAMETER;
    bool flat = false;
    if (module == 7 || module == 8 || module == 15) {
        PaxStatus status = _PaxFtyIsFlatNvm(handle, &flat, nullptr, 0);
        if (status != PAX_SUCCESS) return status;
    }
    switch (module) {
        case 0:
            *size = PAX_FTY_BANK_BYTES;
            return PAX_SUCCESS;
        case 1:
        case 2:
        case 3:
        case 5:
        case 6:
        case 10:
        case 11:
            *size = kSmallModule;
            return PAX_SUCCESS;
        case 7:
            *size = flat ? kFlatModule7 : LargeModuleSize(handle);
            return PAX_SUCCESS;
        case 8:
        case 15:
            *size = LargeModuleSize(handle);
            return PAX_SUCCESS;
        case 9:
        case 12:
            *size = kMetadataModule;
            return PAX_SUCCESS;
        case 13:
            *size = kModule13;
            return PAX_SUCCESS;
        default:
            break;
    }
    if (!IsFpa(module)) return PAX_INVALID_PARAMETER;
    uint16_t units = 0;
    PaxStatus status = PaxReadEeprom16(handle, FpaPointer(module) + 1u, &units);
    if (status != PAX_SUCCESS) return status;
    *size = uint32_t{units} * kSectorBytes;
    return PAX_SUCCESS;
}

PaxStatus _PaxFtyGetFlashModuleSizeFromBuffer(PaxAdapterHandle handle, uint32_t module,
                                              const void* image, uint32_t imageSize,
                                              uint32_t* size) {
    if (size == nullptr) return PAX_INVALID_PARAMETER;
    if (!IsFpa(module)) return _PaxFtyGetFlashModuleSize(handle, module, size);
    if (image == nullptr) return PAX_INVALID_PARAMETER;
    const uint32_t at = 2u * (FpaPointer(module) + 1u);
    if (at + 2 > imageSize) return PAX_INVALID_PARAMETER;
    *size = uint32_t{_PaxFtyImageWord(image, at)} * kSectorBytes;
    return PAX_SUCCESS;
}

PaxStatus _PaxFtyGetFpaModule(PaxAdapterHandle handle, uint32_t module, uint32_t* fpa) {
    if (fpa == nullptr || !_PaxFtyIsFlashModuleSupported(handle, module))
        return PAX_INVALID_PARAMETER;
    bool flat = false;
    PaxStatus status = _PaxFtyIsFlatNvm(handle, &flat, nullptr, 0);
    if (status != PAX_SUCCESS) return status;
    if (flat) {
        *fpa = module;
        return PAX_SUCCESS;
    }
    switch (module) {
        case 7:
        case 8:
        case 15:
            *fpa = PAX_FTY_MODULE_FPA_24;
            break;
        case 9:
        case 12:
            *fpa = PAX_FTY_MODULE_FPA_26;
            break;
        case 4:
        case 13:
        case 14:
            break;
        default:
            if (module >= 1 && module <= 15) *fpa = PAX_FTY_MODULE_FPA_25;
            break;
    }
    return PAX_SUCCESS;
}

namespace {

// The valid Shadow RAM bank of the flash: 0 or 0x10000.
PaxStatus ValidBank(PaxAdapterHandle handle, uint32_t* offset, bool* found) {
    uint16_t first = 0;
    uint16_t second = 0;
    PaxStatus status = PaxReadFlash16(handle, 0, &first);
    if (status != PAX_SUCCESS) {
        PaxPrintDebugMessage(kFlash, "%s: ERROR - failed to read first basic bank control word\n",
                             "_PaxFtyGetFlashModuleOffset");
        return status;
    }
    status = PaxReadFlash16(handle, PAX_FTY_BANK_BYTES, &second);
    if (status != PAX_SUCCESS) {
        PaxPrintDebugMessage(kFlash, "%s: ERROR - failed to read second basic bank control word\n",
                             "_PaxFtyGetFlashModuleOffset");
        return status;
    }
    *found = true;
    if ((first & 0xC0) == 0x40)
        *offset = 0;
    else if ((second & 0xC0) == 0x40)
        *offset = PAX_FTY_BANK_BYTES;
    else
        *found = false;
    return PAX_SUCCESS;
}

}  // namespace

PaxStatus _PaxFtyGetFlashModuleOffset(PaxAdapterHandle handle, uint32_t module, uint32_t* offset) {
    if (offset == nullptr) return PAX_INVALID_PARAMETER;
    if (module == PAX_FTY_MODULE_SHADOW_RAM) {
        bool found = false;
        return ValidBank(handle, offset, &found);
    }
    uint32_t word = 0;
    PaxStatus status = _PaxFtyGetFlashModulePointer(handle, module, &word);
    if (status != PAX_SUCCESS) return status;
    uint16_t pointer = 0;
    status = PaxReadEeprom16(handle, word, &pointer);
    if (status != PAX_SUCCESS) return status;
    if ((pointer & 0x8000) != 0 && pointer != kErased) *offset = uint32_t{pointer & 0x7FFFu} << 12;
    return PAX_SUCCESS;
}

bool _PaxFtyImageShadowRamBank(const void* image, uint32_t imageSize, uint32_t* base) {
    const auto* bytes = static_cast<const uint8_t*>(image);
    const bool first = imageSize > 0 && (bytes[0] & 0xC0) == 0x40;
    const bool second =
        imageSize > PAX_FTY_BANK_BYTES && (bytes[PAX_FTY_BANK_BYTES] & 0xC0) == 0x40;
    if (!first && !second) return false;
    *base = first ? 0 : PAX_FTY_BANK_BYTES;
    return true;
}

PaxStatus _PaxFtyGetModuleFromComboImage(PaxAdapterHandle handle, uint32_t module,
                                         const void* image, uint32_t imageSize,
                                         const void** moduleData, uint32_t* moduleSize) {
    if (image == nullptr || moduleData == nullptr || moduleSize == nullptr ||
        !_PaxFtyIsFlashModuleSupported(handle, module))
        return PAX_INVALID_PARAMETER;
    const auto* bytes = static_cast<const uint8_t*>(image);
    uint32_t base = 0;
    if (!_PaxFtyImageShadowRamBank(image, imageSize, &base)) {
        PaxPrintDebugMessage(kFlash, "Error: Both SR basic banks are invalid. Status: %x\n",
                             PAX_FLASH_IMAGE_BAD);
        return PAX_FLASH_IMAGE_BAD;
    }
    uint64_t offset = base;
    if (module != PAX_FTY_MODULE_SHADOW_RAM) {
        uint32_t word = 0;
        PaxStatus status = _PaxFtyGetFlashModulePointer(handle, module, &word);
        if (status != PAX_SUCCESS) return status;
        const uint64_t at = uint64_t{base} + 2 * uint64_t{word};
        if (at + 2 > imageSize) {
            PaxPrintDebugMessage(kFlash, "Error: Module offset exceeds buffer size. Status: %x\n",
                                 1);
            return PAX_INVALID_PARAMETER;
        }
        const uint16_t pointer = _PaxFtyImageWord(image, at);
        if (pointer == kNoModule || pointer == kErased) {
            PaxPrintDebugMessage(kFlash, "Error: Invalid module pointer. Status: %x\n",
                                 PAX_FLASH_INDEX_OUT_OF_RANGE);
            return PAX_FLASH_INDEX_OUT_OF_RANGE;
        }
        offset =
            (pointer & 0x8000) != 0 ? uint64_t{pointer & 0x7FFFu} << 12 : uint64_t{pointer} * 2;
    }
    uint32_t size = 0;
    PaxStatus status = PaxGetFlashModuleSize(handle, module, &size);
    if (status != PAX_SUCCESS) return status;
    // The module's whole region must lie in the image: its writers read all of it.
    if (offset + size > imageSize) {
        PaxPrintDebugMessage(kFlash, "Error: Module offset exceeds buffer size. Status: %x\n", 1);
        return PAX_INVALID_PARAMETER;
    }
    *moduleData = bytes + offset;
    *moduleSize = size;
    return PAX_SUCCESS;
}

// ---- Module read, erase, write and update ------------------------------------------------

PaxStatus _PaxFtyReadFlashModule(PaxAdapterHandle handle, uint32_t module, uint32_t offset,
                                 void* buffer, uint32_t length) {
    if (buffer == nullptr || length == 0 || !_PaxFtyIsFlashModuleSupported(handle, module))
        return PAX_INVALID_PARAMETER;
    PfContext context(handle);
    PaxStatus status = context.status();
    auto fail = [&](PaxStatus s) {
        PaxPrintDebugMessage(kFlash, "Error: _PaxFtyReadFlashModule returned %x\n", s);
        return s;
    };
    if (status != PAX_SUCCESS) return fail(status);
    uint32_t size = 0;
    status = PaxGetFlashModuleSize(handle, module, &size);
    if (status != PAX_SUCCESS) return fail(status);
    if (offset >= size) return fail(PAX_INVALID_PARAMETER);
    if (size - offset < length) {
        PaxPrintDebugMessage(kFlash, "Error: Requested Offset+BufferSize overlaps module size.\n");
        return fail(PAX_INVALID_PARAMETER);
    }
    uint32_t pointer = 0;
    uint32_t at = offset;
    if (module == PAX_FTY_MODULE_SHADOW_RAM) {
        uint32_t bank = 0;
        status = _PaxFtyGetFlashModuleOffset(handle, module, &bank);
        if (status != PAX_SUCCESS) return fail(status);
        at += bank;
    } else {
        status = _PaxFtyGetFlashModulePointer(handle, module, &pointer);
        if (status != PAX_SUCCESS) return fail(status);
    }
    auto* out = static_cast<uint8_t*>(buffer);
    std::memset(out, 0xFF, length);
    fty_hw* hw = _PaxFtyHwOf(handle);
    for (uint32_t done = 0; done < length;) {
        uint32_t chunk = kSectorBytes - (at + done) % kSectorBytes;
        if (chunk > length - done) chunk = length - done;
        if (PaxAcquireFlashOwnership(handle, false) != PAX_SUCCESS)
            return fail(PAX_RESOURCE_UNAVAILABLE);
        const bool last = done + chunk == length;
        const int32_t chip =
            fty_aq_read_nvm(hw, static_cast<uint8_t>(pointer), at + done,
                            static_cast<uint16_t>(chunk), out + done, last, nullptr);
        PaxReleaseFlashOwnership(handle);
        if (chip != FTY_SUCCESS) return fail(PAX_FLASH_READ_FAILED);
        done += chunk;
    }
    return PAX_SUCCESS;
}

namespace {

// The FPA of a module and the FPA's pointer word; 1 for a module without an FPA.
PaxStatus FpaPointerOf(PaxAdapterHandle handle, uint32_t module, uint32_t* pointer) {
    uint32_t fpa = kNoFpa;
    PaxStatus status = _PaxFtyGetFpaModule(handle, module, &fpa);
    if (status != PAX_SUCCESS) return status;
    if (fpa == kNoFpa) return PAX_INVALID_PARAMETER;
    return _PaxFtyGetFlashModulePointer(handle, fpa, pointer);
}

// Waits for the firmware's event of an opcode (any other event is dropped); its descriptor.
// Every wait counts towards the limit, so a stream of other events cannot hold it open.
PaxStatus WaitForEvent(PaxAdapterHandle handle, uint16_t opcode, uint32_t limitMs, uint32_t paceMs,
                       fty_aq_desc* found, bool (*matches)(const fty_aq_desc&, const void*),
                       const void* context) {
    fty_hw* hw = _PaxFtyHwOf(handle);
    uint8_t message[64];
    for (uint32_t elapsed = 0; elapsed < limitMs;) {
        if (paceMs != 0) {
            PaxSleepMilliseconds(paceMs);
            elapsed += paceMs;
        }
        fty_arq_event_info event{};
        event.buf_len = sizeof message;
        event.msg_buf = message;
        uint16_t pending = 0;
        const int32_t chip = fty_aq_receive_event(hw, &event, &pending);
        if (chip == FTY_SUCCESS || chip == FTY_ERR_AQ_ERROR) {
            if (event.desc.opcode == opcode &&
                (matches == nullptr || matches(event.desc, context))) {
                *found = event.desc;
                return PAX_SUCCESS;
            }
            continue;  // someone else's event
        }
        if (chip != FTY_ERR_AQ_NO_WORK)
            PaxPrintDebugMessage(kFlash, "%s - SC error %d on AQ (0x%X) \n", "WaitForEvent", chip,
                                 hw->aq.arq_last_status);
        PaxSleepMilliseconds(kEventIdleMs);
        elapsed += kEventIdleMs;
    }
    return PAX_AQ_COMMAND_FAILED;
}

struct Chunk {
    uint8_t pointer;
    uint32_t offset;
    uint16_t length;
};

bool ChunkEvent(const fty_aq_desc& d, const void* context) {
    const auto* c = static_cast<const Chunk*>(context);
    return fty_aq_get8(&d, 17) == c->pointer && fty_aq_get16(&d, 18) == c->length &&
           fty_aq_get32(&d, 20) == c->offset;
}

}  // namespace

PaxStatus _PaxFtyWaitForRomSmithCompletion(PaxAdapterHandle handle, uint8_t pointer,
                                           uint32_t offset, uint16_t length) {
    const fty_hw* hw = _PaxFtyHwOf(handle);
    const uint32_t limit = hw->slow_platform ? kSlowEventLimitMs : kEventLimitMs;
    const Chunk chunk{pointer, offset, length};
    fty_aq_desc event{};
    PaxStatus status =
        WaitForEvent(handle, FTY_AQC_NVM_UPDATE, limit, kEventPaceMs, &event, ChunkEvent, &chunk);
    // The firmware reports the outcome of the write in the event: a failed write is no success.
    if (status == PAX_SUCCESS && event.retval != FTY_AQ_RC_OK) {
        PaxPrintDebugMessage(kFlash,
                             "%s: the firmware failed the write at 0x%X (return value %d)\n",
                             "_PaxFtyWaitForRomSmithCompletion", offset, event.retval);
        status = PAX_FLASH_WRITE_FAILED;
    }
    if (status != PAX_SUCCESS) LogFailure("_PaxFtyWaitForRomSmithCompletion", status);
    return status;
}

PaxStatus _PaxFtyEraseFlashModule(PaxAdapterHandle handle, uint32_t module) {
    auto fail = [](PaxStatus s) {
        PaxPrintDebugMessage(kFlash, "Error: _PaxFtyEraseFlashModule returned %x\n", s);
        return s;
    };
    if (module == PAX_FTY_MODULE_SHADOW_RAM || !_PaxFtyIsFlashModuleSupported(handle, module))
        return fail(PAX_INVALID_PARAMETER);
    uint32_t fpaPointer = 0;
    PaxStatus status = FpaPointerOf(handle, module, &fpaPointer);
    if (status != PAX_SUCCESS) return fail(status);
    status = PaxAcquireFlashOwnership(handle, true);
    if (status != PAX_SUCCESS) return fail(status);
    fty_hw* hw = _PaxFtyHwOf(handle);
    if (fty_aq_erase_nvm(hw, static_cast<uint8_t>(fpaPointer), 0, FTY_NVM_ERASE_WHOLE, true,
                         nullptr) != FTY_SUCCESS) {
        PaxReleaseFlashOwnership(handle);
        return fail(PAX_FLASH_WRITE_FAILED);
    }
    fty_aq_desc event{};
    status = WaitForEvent(handle, FTY_AQC_NVM_ERASE, kEventLimitMs, 0, &event, nullptr, nullptr);
    if (status != PAX_SUCCESS || event.retval != FTY_AQ_RC_OK) status = PAX_FLASH_WRITE_FAILED;
    PaxReleaseFlashOwnership(handle);
    return status == PAX_SUCCESS ? status : fail(status);
}

namespace {

// The module 15 write ends with the firmware restarting on the new image: the admin queue and
// the adapter are brought back.
PaxStatus RestartAfterEmpImage(PaxAdapterHandle handle) {
    PaxFtyAdapter* p = _PaxFtyPrivateOf(handle);
    FlashInfo& f = Flash(handle);
    f.ReadOwnershipHeld = 0;
    f.WriteOwnershipHeld = 0;
    PaxStatus status = _PaxFtyWaitForEmpReset(handle);
    const bool driverless = PaxIsDriverlessMode();
    if (status == PAX_SUCCESS && !driverless) status = PaxShutdownAdminQ(handle);
    p->Hw.adapter_stopped = 0;
    if (status == PAX_SUCCESS && p->AdminQEverStarted && !driverless)
        status = PaxInitializeAdminQ(handle, p->Hw.aq.arq_entries);
    if (status == PAX_SUCCESS) {
        p->CurrentTxQueue = 0;
        p->CurrentRxQueue = 0;
        _PaxResetTransmitBuffers(handle);
        status = PaxStartAdapter(handle);
    }
    return status;
}

}  // namespace

PaxStatus _PaxFtyWriteFlashModule(PaxAdapterHandle handle, uint32_t module, const uint8_t* data,
                                  const uint32_t* length) {
    constexpr const char* kName = "_PaxFtyWriteFlashModule";
    auto fail = [&](PaxStatus s) {
        LogFailure(kName, s);
        return s;
    };
    if (data == nullptr || length == nullptr || !_PaxFtyIsFlashModuleSupported(handle, module))
        return fail(PAX_INVALID_PARAMETER);
    uint32_t size = 0;
    PaxStatus status = PaxGetFlashModuleSize(handle, module, &size);
    if (status != PAX_SUCCESS) return fail(status);
    if (*length > size) return fail(PAX_INVALID_PARAMETER);
    uint32_t pointer = 0;
    if (module != PAX_FTY_MODULE_SHADOW_RAM) {
        status = _PaxFtyGetFlashModulePointer(handle, module, &pointer);
        if (status != PAX_SUCCESS) return fail(status);
    }
    uint32_t fpaPointer = 0;
    status = FpaPointerOf(handle, module, &fpaPointer);
    if (status != PAX_SUCCESS) return fail(status);
    status = PaxAcquireFlashOwnership(handle, true);
    if (status != PAX_SUCCESS) return fail(status);
    fty_hw* hw = _PaxFtyHwOf(handle);
    const uint32_t total = *length;
    for (uint32_t at = 0; at < total && status == PAX_SUCCESS;) {
        // The firmware's grant runs out: renew it while a long module is written. The time left
        // is a signed difference of the 32-bit timer, so a grant that has already run out (or
        // a timer that wrapped) counts as short, never as long-lived.
        const uint32_t timer = Reg(handle, FTY_REG_TIMER_US);
        const int32_t left =
            static_cast<int32_t>(static_cast<uint32_t>(hw->nvm.owner_deadline) - timer);
        if (left < static_cast<int32_t>(kRenewBelowUs)) {
            PaxReleaseFlashOwnership(handle);
            if (PaxAcquireFlashOwnership(handle, true) != PAX_SUCCESS) {
                status = PAX_FLASH_WRITE_FAILED;
                break;
            }
        }
        const uint32_t chunk = total - at < kSectorBytes ? total - at : kSectorBytes;
        const bool last = at + chunk == total;
        if (fty_aq_update_nvm(hw, static_cast<uint8_t>(pointer), at, static_cast<uint16_t>(chunk),
                              const_cast<uint8_t*>(data + at), last, nullptr) != FTY_SUCCESS) {
            status = PAX_FLASH_WRITE_FAILED;
            break;
        }
        status = _PaxFtyWaitForRomSmithCompletion(handle, static_cast<uint8_t>(fpaPointer), at,
                                                  static_cast<uint16_t>(chunk));
        at += chunk;
    }
    if (module == PAX_FTY_MODULE_EMP)
        PaxPrintDebugMessage(kFlash | 0x800, "EMP Image Update: EMPR reset start\n");
    PaxReleaseFlashOwnership(handle);
    if (status == PAX_SUCCESS && module == PAX_FTY_MODULE_13) {
        fty_aq_desc event{};
        if (WaitForEvent(handle, FTY_AQC_NVM_UPDATE, kEventLimitMs, 0, &event, nullptr, nullptr) ==
            PAX_SUCCESS)
            _PaxFtyPrivateOf(handle)->FlashModuleState = fty_aq_get8(&event, 16);
    }
    if (status == PAX_SUCCESS && module == PAX_FTY_MODULE_EMP)
        status = RestartAfterEmpImage(handle);
    return status == PAX_SUCCESS ? status : fail(status);
}

PaxStatus _PaxFtyUpdateFlashModule(PaxAdapterHandle handle, uint32_t module, uint32_t offset,
                                   const void* data, uint32_t length) {
    constexpr const char* kName = "_PaxFtyUpdateFlashModule";
    PaxPrintDebugMessage(kEntry, "Entering %s\n", kName);
    const PaxStatus failed = PAX_FTY_MODULE_UPDATE_FAILED | (module & 0xFF);
    auto fail = [&](PaxStatus s) {
        PaxPrintDebugMessage(kFlash, "%s: Error 0x%X - %s. NVM Module (%d) update failed.\n", kName,
                             s, PaxGetStatusCodeText(s), module);
        return failed;
    };
    if (module == PAX_FTY_MODULE_SHADOW_RAM || data == nullptr ||
        !_PaxFtyIsFlashModuleSupported(handle, module))
        return fail(PAX_INVALID_PARAMETER);
    PfContext context(handle);
    if (context.status() != PAX_SUCCESS) return fail(context.status());
    uint32_t size = 0;
    PaxStatus status = PaxGetFlashModuleSize(handle, module, &size);
    if (status != PAX_SUCCESS) return fail(status);
    if (offset >= size || size - offset < length) {
        PaxPrintDebugMessage(kFlash,
                             "%s: Error - Requested Offset+BufferSize overlaps module size 0x%X\n",
                             kName, size);
        return fail(PAX_FLASH_IMAGE_BAD);
    }
    if (offset == 0) {
        status = _PaxFtyEraseFlashModule(handle, module);
        if (status == PAX_SUCCESS)
            status =
                _PaxFtyWriteFlashModule(handle, module, static_cast<const uint8_t*>(data), &length);
        return status == PAX_SUCCESS ? status : fail(status);
    }
    Buffer<uint8_t> merged(size);
    if (!merged) return fail(PAX_RESOURCE_ALLOCATION_FAILED);
    std::memset(merged.get(), 0xFF, size);
    status = _PaxFtyReadFlashModule(handle, module, 0, merged.get(), size);
    if (status != PAX_SUCCESS) return fail(status);
    std::memcpy(merged.get() + offset, data, length);
    status = _PaxFtyEraseFlashModule(handle, module);
    if (status == PAX_SUCCESS)
        status = _PaxFtyWriteFlashModule(handle, module, merged.get(), &size);
    return status == PAX_SUCCESS ? status : fail(status);
}
