// The 40 GbE adapter's flash: the flash window in the register BAR, the flash part behind it, NVM
// ownership taken from the firmware, the direct paths of blank and firmware debug mode (the
// bit-banged serial lines, the EMP byte-write engine and, on the Kelvane parts, the SPI
// controller), the flash modules the firmware writes in 4 KB commands with a completion event
// each, the blank-flash fields and checksum, verification and validation of an image, and the
// whole NVM image update.
//
// Normal mode leaves the NVM to the firmware: reads go through the window (or admin-queue NVM
// reads) and writes module by module through admin-queue updates, each bracketed by NVM
// ownership. Blank mode (no valid Shadow RAM bank at power-up) and debug mode reach the part
// directly. The network base-driver variants complete the family for a platform that has such a
// driver; here every one of their hooks answers "Not Implemented".
#include <cstdio>
#include <cstring>

#include "chipcode/fty/fty_adminq.h"
#include "chipcode/fty/fty_common.h"
#include "chipcode/fty/fty_nvm.h"
#include "chipcode/fty/fty_register.h"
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

namespace {

constexpr const char* kFile = "fty_flash";
constexpr uint32_t kFlash = PAX_DEBUG_FLASH;
constexpr uint32_t kFlashInit = PAX_DEBUG_FLASH | PAX_DEBUG_INITIALIZATION;
constexpr uint32_t kEntry = PAX_DEBUG_SDK_FUNCTION | PAX_DEBUG_FLASH;
constexpr uint32_t kEmpError = 0x880000;

constexpr uint16_t kNoModule = 0x7FFF;
constexpr uint16_t kErased = 0xFFFF;
constexpr uint16_t kFirmwareFlashId = 0xFEFE;  // the id a firmware-owned flash is known by
constexpr uint32_t kSectorBytes = 4096;
constexpr uint32_t kWindowOffset = 0x400000;
constexpr uint32_t kWindowOffsetHigh = 0x800000;
constexpr uint32_t kBarFlashUnit = 0x10000;

// Waits of the direct paths (milliseconds unless named otherwise).
constexpr uint32_t kBusyLimitMs = 500;
constexpr uint32_t kBusyPollMs = 10;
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
constexpr uint16_t kAdaptiveMapVersion = 0x2023;
constexpr uint16_t kModule56MapVersion = 0x2010;

PaxAdapterStructure* Adapter(PaxAdapterHandle handle) {
    return PaxGetAdapterStructure(handle);
}

FlashInfo& Flash(PaxAdapterHandle handle) {
    return Adapter(handle)->Flash;
}

PaxMacType MacType(PaxAdapterHandle handle) {
    return PaxGetAdapterMacType(handle);
}

bool IsKelvane(PaxAdapterHandle handle) {
    return MacType(handle) == FTY_CORE_MAC_TYPE_KELVANE;
}

bool IsZorva(PaxAdapterHandle handle) {
    return MacType(handle) == FTY_CORE_MAC_TYPE_ZORVA;
}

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

uint32_t Reg(PaxAdapterHandle handle, uint32_t offset) {
    return PaxGetMacRegister32(handle, offset);
}

void SetReg(PaxAdapterHandle handle, uint32_t offset, uint32_t value) {
    PaxWriteMacRegister32(handle, offset, value);
}

void LogFailure(const char* routine, PaxStatus status) {
    PaxPrintDebugMessage(kFlash, "Function %s returned error 0x%X - %s\n", routine, status,
                         PaxGetStatusCodeText(status));
}

// Enters the tools-queue PF context for the lifetime of the object.
class PfContext {
  public:
    explicit PfContext(PaxAdapterHandle handle)
        : handle_(handle), status_(_PaxFtySetToolsAqPfContext(handle)) {}
    ~PfContext() { _PaxFtyRestorePfContext(handle_); }
    PfContext(const PfContext&) = delete;
    PfContext& operator=(const PfContext&) = delete;
    PaxStatus status() const { return status_; }

  private:
    PaxAdapterHandle handle_;
    PaxStatus status_;
};

// Memory of PaxAllocateMemory, freed with the object.
template <typename T>
class Buffer {
  public:
    explicit Buffer(uint64_t count)
        : data_(count == 0 || count > 0xFFFFFFFFu / sizeof(T)
                    ? nullptr
                    : static_cast<T*>(PaxAllocateMemory(
                          static_cast<uint32_t>(count * sizeof(T)), kFile, __LINE__))) {}
    ~Buffer() { PaxFreeAllocatedMemory(data_, kFile, __LINE__); }
    Buffer(const Buffer&) = delete;
    Buffer& operator=(const Buffer&) = delete;
    T* get() const { return data_; }
    explicit operator bool() const { return data_ != nullptr; }

  private:
    T* data_;
};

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
        PaxPrintDebugMessage(kFlashInit, "%s: Flash ID: 0x%04X Size: 0x%08X; read using SPI controller.\n",
                             kName, f.FlashId, f.FlashSize);
    } else if (Blank(handle)) {
        PaxSerialFlashIdentify(adapter);
        f.FlashSize = f.FlashChipSize;
        PaxPrintDebugMessage(kFlashInit,
                             "%s: Flash ID: 0x%04X Size: 0x%08X; read using the serial interface.\n",
                             kName, f.FlashId, f.FlashSize);
    } else {
        const uint16_t reg = static_cast<uint16_t>(Reg(handle, FTY_REG_FLASH_ID) & FTY_FLASH_ID_MASK);
        uint16_t raw = static_cast<uint16_t>(reg << 8 | reg >> 8);
        const uint16_t seen = raw;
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
        PaxPrintDebugMessage(kFlashInit, "%s: Flash was not mapped, as it is not exposed on BAR0/1.\n",
                             kName);
        return status;
    }
    uint32_t bar = Reg(handle, FTY_REG_FLASH_BAR);
    const uint32_t barSize = kBarFlashUnit << ((bar & FTY_FLASH_BAR_SIZE_MASK) >> FTY_FLASH_BAR_SIZE_SHIFT);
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
    SetReg(handle, FTY_REG_FLASH_ACCESS, Reg(handle, FTY_REG_FLASH_ACCESS) | FTY_FLASH_ACCESS_REQUEST);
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

namespace {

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

}  // namespace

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
    const bool owned = Flash(handle).ReadOwnershipHeld != 0 || Flash(handle).WriteOwnershipHeld != 0;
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
        PaxPrintDebugMessage(kFlash, "FLASH mem-mapped read failed - it seems the FLASH in not MM.\n");
        return PAX_FLASH_READ_FAILED;
    }
    if (_PaxFtyWaitWhileFlashBusy(handle, kBusyLimitMs, kBusyPollMs)) {
        PaxPrintDebugMessage(kFlash, "FLASH mem-mapped read failed - it seems the FLASH is busy.\n");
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
            PaxPrintDebugMessage(kFlash,
                                 "_PaxFtyWriteFlashSector: error writing sector: 0x%X, byte: 0x%X\n",
                                 sector, i);
            return status;
        }
    }
    return PAX_SUCCESS;
}

// ---- NVM ownership -----------------------------------------------------------------------

PaxStatus _PaxFtyAcquireNvm(PaxAdapterHandle handle, bool write) {
    if (Blank(handle)) return PAX_SUCCESS;
    PaxStatus status = _PaxFtySetToolsAqPfContext(handle);
    if (status != PAX_SUCCESS) {
        PaxPrintDebugMessage(kFlash, "%s: Error 0x%X - the tools queue is not available\n",
                             "_PaxFtyAcquireNvm", status);
        return status;
    }
    if (fty_acquire_nvm(_PaxFtyHwOf(handle), write ? FTY_RESOURCE_WRITE : FTY_RESOURCE_READ) !=
        FTY_SUCCESS) {
        _PaxFtyRestorePfContext(handle);
        // Also in debug mode: the firmware still runs there, and a caller that went on without
        // the resource would write while the firmware does.
        PaxPrintDebugMessage(kFlash, "%s: Error - the firmware did not grant the NVM (%s)%s\n",
                             "_PaxFtyAcquireNvm", write ? "write" : "read",
                             DebugMode(handle) ? " in debug mode" : "");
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
constexpr uint32_t kNoFpa = 0xFFFFFFFF;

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
        status = _PaxFtyGetModuleFromComboImage(handle, PAX_FTY_MODULE_SHADOW_RAM, image,
                                                imageSize, &module, &size);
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
        if (module == 7) *pointer = 0x44;
        else if (module == 13) *pointer = 0x42;
        else return PAX_INVALID_PARAMETER;
        return PAX_SUCCESS;
    }
    uint16_t map = 0;
    if (module == 10 || module == 11) {
        status = _PaxFtyGetNvmMapVersion(handle, &map, nullptr, nullptr, 0);
        if (status != PAX_SUCCESS) return status;
    }
    switch (module) {
        case 1: *pointer = 0x03; return PAX_SUCCESS;
        case 2: *pointer = 0x04; return PAX_SUCCESS;
        case 3: *pointer = 0x09; return PAX_SUCCESS;
        case 5: *pointer = 0x0E; return PAX_SUCCESS;
        case 6: *pointer = 0x0F; return PAX_SUCCESS;
        case 7: *pointer = 0x05; return PAX_SUCCESS;
        case 8: *pointer = 0x0C; return PAX_SUCCESS;
        case 9: *pointer = 0x4F; return PAX_SUCCESS;
        case 10:
            *pointer = !IsKelvane(handle) || KelvaneNewMap(handle, map) ? 0x53 : 0x3D;
            return PAX_SUCCESS;
        case 11:
            if (IsKelvane(handle) && !KelvaneNewMap(handle, map)) return PAX_INVALID_PARAMETER;
            *pointer = 0x3D;
            return PAX_SUCCESS;
        case 12: *pointer = 0x4D; return PAX_SUCCESS;
        case 15: *pointer = 0x0B; return PAX_SUCCESS;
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
        case 0: *size = PAX_FTY_BANK_BYTES; return PAX_SUCCESS;
        case 1: case 2: case 3: case 5: case 6: case 10: case 11:
            *size = kSmallModule;
            return PAX_SUCCESS;
        case 7:
            *size = flat ? kFlatModule7 : LargeModuleSize(handle);
            return PAX_SUCCESS;
        case 8: case 15:
            *size = LargeModuleSize(handle);
            return PAX_SUCCESS;
        case 9: case 12:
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
        case 7: case 8: case 15: *fpa = PAX_FTY_MODULE_FPA_24; break;
        case 9: case 12: *fpa = PAX_FTY_MODULE_FPA_26; break;
        case 4: case 13: case 14: break;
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

PaxStatus _PaxFtyGetModuleFromComboImage(PaxAdapterHandle handle, uint32_t module,
                                         const void* image, uint32_t imageSize,
                                         const void** moduleData, uint32_t* moduleSize) {
    if (image == nullptr || moduleData == nullptr || moduleSize == nullptr ||
        !_PaxFtyIsFlashModuleSupported(handle, module))
        return PAX_INVALID_PARAMETER;
    const auto* bytes = static_cast<const uint8_t*>(image);
    const bool first = imageSize > 0 && (bytes[0] & 0xC0) == 0x40;
    const bool second = imageSize > PAX_FTY_BANK_BYTES && (bytes[PAX_FTY_BANK_BYTES] & 0xC0) == 0x40;
    if (!first && !second) {
        PaxPrintDebugMessage(kFlash, "Error: Both SR basic banks are invalid. Status: %x\n",
                             PAX_FLASH_IMAGE_BAD);
        return PAX_FLASH_IMAGE_BAD;
    }
    const uint32_t base = first ? 0 : PAX_FTY_BANK_BYTES;
    uint64_t offset = base;
    if (module != PAX_FTY_MODULE_SHADOW_RAM) {
        uint32_t word = 0;
        PaxStatus status = _PaxFtyGetFlashModulePointer(handle, module, &word);
        if (status != PAX_SUCCESS) return status;
        const uint64_t at = uint64_t{base} + 2 * uint64_t{word};
        if (at + 2 > imageSize) {
            PaxPrintDebugMessage(kFlash, "Error: Module offset exceeds buffer size. Status: %x\n", 1);
            return PAX_INVALID_PARAMETER;
        }
        const uint16_t pointer = _PaxFtyImageWord(image, at);
        if (pointer == kNoModule || pointer == kErased) {
            PaxPrintDebugMessage(kFlash, "Error: Invalid module pointer. Status: %x\n",
                                 PAX_FLASH_INDEX_OUT_OF_RANGE);
            return PAX_FLASH_INDEX_OUT_OF_RANGE;
        }
        offset = (pointer & 0x8000) != 0 ? uint64_t{pointer & 0x7FFFu} << 12 : uint64_t{pointer} * 2;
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
        const int32_t chip = fty_aq_read_nvm(hw, static_cast<uint8_t>(pointer), at + done,
                                             static_cast<uint16_t>(chunk), out + done, last,
                                             nullptr);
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
PaxStatus WaitForEvent(PaxAdapterHandle handle, uint16_t opcode, uint32_t limitMs,
                       uint32_t paceMs, fty_aq_desc* found,
                       bool (*matches)(const fty_aq_desc&, const void*), const void* context) {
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
            if (event.desc.opcode == opcode && (matches == nullptr || matches(event.desc, context))) {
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
    PaxStatus status = WaitForEvent(handle, FTY_AQC_NVM_UPDATE, limit, kEventPaceMs, &event,
                                    ChunkEvent, &chunk);
    // The firmware reports the outcome of the write in the event: a failed write is no success.
    if (status == PAX_SUCCESS && event.retval != FTY_AQ_RC_OK) {
        PaxPrintDebugMessage(kFlash, "%s: the firmware failed the write at 0x%X (return value %d)\n",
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
        const int32_t left = static_cast<int32_t>(static_cast<uint32_t>(hw->nvm.owner_deadline) - timer);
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
    if (status == PAX_SUCCESS && module == PAX_FTY_MODULE_EMP) status = RestartAfterEmpImage(handle);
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
        PaxPrintDebugMessage(kFlash, "%s: Error - Requested Offset+BufferSize overlaps module size 0x%X\n",
                             kName, size);
        return fail(PAX_FLASH_IMAGE_BAD);
    }
    if (offset == 0) {
        status = _PaxFtyEraseFlashModule(handle, module);
        if (status == PAX_SUCCESS)
            status = _PaxFtyWriteFlashModule(handle, module, static_cast<const uint8_t*>(data),
                                             &length);
        return status == PAX_SUCCESS ? status : fail(status);
    }
    Buffer<uint8_t> merged(size);
    if (!merged) return fail(PAX_RESOURCE_ALLOCATION_FAILED);
    std::memset(merged.get(), 0xFF, size);
    status = _PaxFtyReadFlashModule(handle, module, 0, merged.get(), size);
    if (status != PAX_SUCCESS) return fail(status);
    std::memcpy(merged.get() + offset, data, length);
    status = _PaxFtyEraseFlashModule(handle, module);
    if (status == PAX_SUCCESS) status = _PaxFtyWriteFlashModule(handle, module, merged.get(), &size);
    return status == PAX_SUCCESS ? status : fail(status);
}

// ---- Blank-flash fields and checksum -----------------------------------------------------

namespace {

// Section types and the Shadow RAM words that point to them.
constexpr uint16_t kSectionWords[] = {
    0x06, 0x0A, 0x0D, 0x37, 0x28, 0x27, 0x16, 0x30, 0x31, 0x2F, 0x17, 0x08,
    0x38, 0x3C, 0x3B, 0x4A, 0x48, 0x07, 0x3E, 0x03, 0x04, 0x09, 0x0E, 0x0F,
    0x46, 0x05, 0x0B, 0x40, 0x42, 0x44, 0x4B, 0x4D, 0x49, 0x4E};
static_assert(sizeof kSectionWords / sizeof kSectionWords[0] == 34);
constexpr uint32_t kSectionVpd = 9;
constexpr uint32_t kSectionPcieAlt = 18;
constexpr uint32_t kChecksumByte = 2 * PAX_FTY_SR_CHECKSUM;
constexpr uint32_t kExcludedBytes = 1024;

// Rewrites bytes of the flash sector by sector: each sector that a byte falls into is read,
// changed and written back to its own place. `at(i)` gives the flash offset of byte i.
template <typename Offset>
PaxStatus PatchFlash(PaxAdapterHandle handle, const uint8_t* bytes, uint32_t count, Offset at) {
    uint8_t sector[kSectorBytes];
    uint32_t current = 0xFFFFFFFF;
    auto flush = [&]() -> PaxStatus {
        if (current == 0xFFFFFFFF) return PAX_SUCCESS;
        const PaxStatus s = IsKelvane(handle)
                                ? _PaxZrnWriteFlashSector(handle, current, sector, kSectorBytes)
                                : _PaxFtyWriteFlashSector(handle, current, sector, kSectorBytes);
        if (s != PAX_SUCCESS) PaxPrintDebugMessage(kFlash, "ERROR: Failed to replace Flash sector\n");
        return s;
    };
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t offset = at(i);
        const uint32_t s = offset / kSectorBytes;
        if (s != current) {
            PaxStatus status = flush();
            if (status != PAX_SUCCESS) return status;
            uint32_t size = kSectorBytes;
            status = _PaxFtyReadFlashSector(handle, s, sector, &size);
            if (status != PAX_SUCCESS) {
                PaxPrintDebugMessage(kFlash, "ERROR: Failed to read Flash sector\n");
                return status;
            }
            current = s;
        }
        sector[offset % kSectorBytes] = bytes[i];
    }
    return flush();
}

}  // namespace

PaxStatus _PaxFtyBlankFlashGetShadowRamPointer(PaxAdapterHandle handle, uint32_t* offset) {
    if (offset == nullptr) {
        PaxPrintDebugMessage(kFlash, "ERROR: Invalid parameter\n");
        return PAX_INVALID_PARAMETER;
    }
    uint16_t first = 0;
    uint16_t second = 0;
    if (PaxReadFlash16(handle, 0, &first) != PAX_SUCCESS) {
        PaxPrintDebugMessage(kFlash, "ERROR: Flash read failed\n");
        return PAX_FLASH_READ_FAILED;
    }
    if (PaxReadFlash16(handle, PAX_FTY_BANK_BYTES, &second) != PAX_SUCCESS) {
        PaxPrintDebugMessage(kFlash, "ERROR: flash read failed\n");
        return PAX_FLASH_READ_FAILED;
    }
    const bool a = (first & 0xC0) == 0x40;
    const bool b = (second & 0xC0) == 0x40;
    if (a && b) {
        PaxPrintDebugMessage(kFlash, "ERROR: both banks marked valid\n");
        return PAX_FLASH_INDEX_OUT_OF_RANGE;
    }
    // Without a valid bank there is no Shadow RAM to find: the second bank would be a guess.
    if (!a && !b) {
        PaxPrintDebugMessage(kFlash, "ERROR: no bank marked valid\n");
        return PAX_FLASH_IMAGE_BAD;
    }
    *offset = a ? 0 : PAX_FTY_BANK_BYTES;
    return PAX_SUCCESS;
}

PaxStatus _PaxFtyGetSectionPointerWord(uint32_t type, uint16_t* word) {
    if (word == nullptr || type >= sizeof kSectionWords / sizeof kSectionWords[0])
        return PAX_INVALID_PARAMETER;
    *word = kSectionWords[type];
    return PAX_SUCCESS;
}

PaxStatus _PaxFtyBlankFlashIsSectionInShadowRam(uint16_t pointer, uint32_t* sector) {
    if (sector == nullptr) return PAX_INVALID_PARAMETER;
    *sector = (pointer & 0x8000) != 0 ? pointer & 0x7FFFu : 0;
    return PAX_SUCCESS;
}

PaxStatus _PaxFtyBlankFlashGetSectionPointer(PaxAdapterHandle handle, uint32_t type,
                                             uint32_t* offset) {
    constexpr const char* kName = "_PaxFtyBlankFlashGetSectionPointer";
    if (offset == nullptr) {
        PaxPrintDebugMessage(kFlash, "%s: invalid parameter\n", kName);
        return PAX_INVALID_PARAMETER;
    }
    uint32_t bank = 0;
    PaxStatus status = _PaxFtyBlankFlashGetShadowRamPointer(handle, &bank);
    if (status != PAX_SUCCESS) {
        PaxPrintDebugMessage(kFlash, "%s: failed to get Shadow RAM pointer\n", kName);
        return status;
    }
    uint16_t word = 0;
    status = _PaxFtyGetSectionPointerWord(type, &word);
    if (status != PAX_SUCCESS) {
        PaxPrintDebugMessage(kFlash, "%s: failed to get Auto Generated Pointers module pointer\n",
                             kName);
        return status;
    }
    uint16_t value = 0;
    status = PaxReadFlash16(handle, bank + 2u * word, &value);
    if (status != PAX_SUCCESS) {
        PaxPrintDebugMessage(kFlash, "%s: flash read failed\n", kName);
        return status;
    }
    uint32_t sector = 0;
    status = _PaxFtyBlankFlashIsSectionInShadowRam(value, &sector);
    if (status != PAX_SUCCESS) {
        PaxPrintDebugMessage(kFlash, "%s: error recognizing module pointer\n", kName);
        return status;
    }
    *offset = sector != 0 ? sector << 12 : bank + 2u * value;
    return PAX_SUCCESS;
}

PaxStatus _PaxFtyBlankFlashCalculateChecksum(PaxAdapterHandle handle, uint16_t* checksum) {
    PaxPrintDebugMessage(kEntry, "Entering %s\n", "_PaxFtyBlankFlashCalculateChecksum");
    if (checksum == nullptr) return PAX_INVALID_PARAMETER;
    uint32_t bank = 0, vpd = 0, alt = 0;
    PaxStatus status = _PaxFtyBlankFlashGetShadowRamPointer(handle, &bank);
    if (status != PAX_SUCCESS) {
        PaxPrintDebugMessage(kFlash, "Failed to get Shadow RAM pointer\n");
        return status;
    }
    status = _PaxFtyBlankFlashGetSectionPointer(handle, kSectionVpd, &vpd);
    if (status != PAX_SUCCESS) {
        PaxPrintDebugMessage(kFlash, "Failed to get VPD pointer\n");
        return status;
    }
    status = _PaxFtyBlankFlashGetSectionPointer(handle, kSectionPcieAlt, &alt);
    if (status != PAX_SUCCESS) {
        PaxPrintDebugMessage(kFlash, "Failed to get PCIe ALT Auto-Load pointer\n");
        return status;
    }
    const uint32_t end = bank + PAX_FTY_BANK_BYTES;
    uint16_t sum = 0;
    for (uint32_t p = bank; p < end; p += 2) {
        if (p == bank + kChecksumByte) continue;
        if (p == vpd) p += kExcludedBytes;
        if (p >= end) break;
        if (p == alt) p += kExcludedBytes;
        if (p >= end) break;
        if (p == bank + kChecksumByte) continue;
        uint16_t word = 0;
        status = PaxReadFlash16(handle, p, &word);
        if (status != PAX_SUCCESS) {
            PaxPrintDebugMessage(kFlash, "Failed to read flash at offset: %x\n", p);
            break;
        }
        sum = static_cast<uint16_t>(sum + word);
    }
    *checksum = static_cast<uint16_t>(FTY_SR_CHECKSUM_BASE - sum);
    return status;
}

PaxStatus _PaxFtyBlankFlashUpdateChecksum(PaxAdapterHandle handle) {
    PaxPrintDebugMessage(kEntry, "Entering %s\n", "_PaxFtyBlankFlashUpdateChecksum");
    uint32_t bank = 0;
    PaxStatus status = _PaxFtyBlankFlashGetShadowRamPointer(handle, &bank);
    if (status != PAX_SUCCESS) {
        PaxPrintDebugMessage(kFlash, "ERROR: Failed to get ShadowRam pointer\n");
        return status;
    }
    uint16_t checksum = 0;
    status = _PaxFtyBlankFlashCalculateChecksum(handle, &checksum);
    if (status != PAX_SUCCESS) {
        PaxPrintDebugMessage(kFlash, "ERROR: Failed calculate checksum\n");
        return status;
    }
    const uint8_t bytes[2] = {static_cast<uint8_t>(checksum), static_cast<uint8_t>(checksum >> 8)};
    const uint32_t at = bank + kChecksumByte;
    status = PatchFlash(handle, bytes, 2, [at](uint32_t i) { return at + i; });
    if (status != PAX_SUCCESS) PaxPrintDebugMessage(kFlash, "ERROR: Failed to write new checksum\n");
    return status;
}

PaxStatus _PaxFtyBlankFlashWriteImmediateField(PaxAdapterHandle handle, uint16_t id,
                                               uint16_t value) {
    PaxPrintDebugMessage(kEntry, "Entering %s\n", "_PaxFtyBlankFlashWriteImmediateField");
    uint16_t structure = 0;
    PaxStatus status = _PaxFtyGetNvmMapVersion(handle, nullptr, &structure, nullptr, 0);
    if (status != PAX_SUCCESS) return status;
    if (structure >= PAX_FTY_STRUCTURE_IMMEDIATE) return PAX_FEATURE_NOT_SUPPORTED_IN_MODE;
    uint32_t bank = 0;
    status = _PaxFtyBlankFlashGetShadowRamPointer(handle, &bank);
    if (status != PAX_SUCCESS) return status;
    uint16_t pointer = 0;
    if (PaxReadFlash16(handle, bank + 2u * PAX_FTY_SR_IMMEDIATE_FIELDS, &pointer) != PAX_SUCCESS) {
        PaxPrintDebugMessage(kFlash, "ERROR: Failed to get Immediate Fiels module offset\n");
        return PAX_FLASH_READ_FAILED;
    }
    if (pointer == kErased || pointer == kNoModule) {
        PaxPrintDebugMessage(PAX_DEBUG_EEPROM, "ERROR: Invalid Immediate Field module pointer\n");
        return PAX_FEATURE_NOT_SUPPORTED_IN_MODE;
    }
    // The table lies in the bank like the normal-mode one: words, or 4096-word units.
    const uint32_t start = (pointer & 0x8000) != 0 ? uint32_t{pointer & 0x7FFFu} * 4096 : pointer;
    uint16_t n = 0;
    if (PaxReadFlash16(handle, bank + 2 * start, &n) != PAX_SUCCESS) {
        PaxPrintDebugMessage(kFlash, "ERROR: Failed to get Immediate Fiels module size\n");
        return PAX_FLASH_READ_FAILED;
    }
    for (uint32_t i = 0; i < n; i += 2) {
        uint16_t entry = 0;
        if (PaxReadFlash16(handle, bank + 2 * (start + 1 + i), &entry) != PAX_SUCCESS) {
            PaxPrintDebugMessage(kFlash, "ERROR: Failed to read Flash sector\n");
            return PAX_FLASH_READ_FAILED;
        }
        if (entry != id) continue;
        const uint8_t bytes[2] = {static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8)};
        const uint32_t at = bank + 2 * (start + 2 + i);
        return PatchFlash(handle, bytes, 2, [at](uint32_t k) { return at + k; });
    }
    // An identifier the table does not hold is never written anywhere.
    PaxPrintDebugMessage(kFlash, "ERROR: Did not found requested Immediate Field ID (0x%X)\n", id);
    return PAX_FEATURE_NOT_SUPPORTED_IN_MODE;
}

PaxStatus _PaxFtyBlankFlashWriteMacAddressByIndex(PaxAdapterHandle handle, uint32_t type,
                                                  const uint8_t* mac, uint32_t index) {
    PaxPrintDebugMessage(kEntry, "Entering %s (MAC Address type: %d)\n",
                         "_PaxFtyBlankFlashWriteMacAddressByIndex", type);
    if (mac == nullptr) return PAX_INVALID_PARAMETER;
    if (type == PAX_FTY_MAC_PORT || type == PAX_FTY_MAC_PCIE_SERIAL) {
        // The identifiers of the address words in the image's immediate fields, as the normal
        // path writes them: base + 16 per word, so the port address never lands on the PCIe
        // serial address's fields.
        const uint16_t base = type == PAX_FTY_MAC_PORT ? 0x3C : 0x3D;
        for (uint32_t k = 0; k < 3; ++k) {
            const uint16_t word = static_cast<uint16_t>(mac[2 * k] | mac[2 * k + 1] << 8);
            const PaxStatus s =
                _PaxFtyBlankFlashWriteImmediateField(handle, static_cast<uint16_t>(base + 16 * k), word);
            if (s != PAX_SUCCESS) break;
        }
    }
    uint32_t off1 = 0, off2 = 0;
    PaxStatus status = _PaxFtyGetMacAddressOffset(handle, type, index, &off1, &off2, nullptr, 0);
    if (status != PAX_SUCCESS) {
        PaxPrintDebugMessage(kFlash, "ERROR: Failed to get MAC address offset\n");
        return status;
    }
    uint32_t bank = 0;
    status = _PaxFtyBlankFlashGetShadowRamPointer(handle, &bank);
    if (status != PAX_SUCCESS) return status;
    const bool port = type == PAX_FTY_MAC_PORT;
    return PatchFlash(handle, mac, 6, [&](uint32_t i) {
        return port && i >= 4 ? bank + 2 * off2 + (i - 4) : bank + 2 * off1 + i;
    });
}

PaxStatus _PaxFtyBlankFlashPreserveMacField(PaxAdapterHandle handle, uint16_t* image,
                                            uint32_t words, uint32_t field, uint16_t* out,
                                            uint32_t outCount) {
    // The device's words come from the flash's valid bank in blank mode, so the copy of the
    // normal path serves both.
    return _PaxFtyCopy40GbMacField(handle, image, words, field, out, outCount);
}

// ---- Verification and validation ---------------------------------------------------------

bool _PaxFtyHasModuleHeader(PaxAdapterHandle handle, uint32_t module) {
    if (!PaxIsFlashModuleSupported(handle, module)) return false;
    if (module == 1 || module == 2) return IsZorva(handle);
    return module == 7 || module == 8 || module == 13 || module == 15;
}

namespace {

// Words 0x4D, 0x49 and 0x4E of an NVM with map version `map`, read by `word`; true when the
// NVM uses the adaptive NVM.
template <typename Reader>
PaxStatus AdaptiveNvm(uint16_t map, Reader word, uint8_t* flag) {
    *flag = 0;
    if (map <= kAdaptiveMapVersion) return PAX_SUCCESS;
    for (uint16_t w : {PAX_FTY_SR_METADATA, PAX_FTY_SR_FEATURE_CONFIG, PAX_FTY_SR_IMMEDIATE_FIELDS}) {
        uint16_t v = 0;
        const PaxStatus s = word(w, &v);
        if (s != PAX_SUCCESS) return s;
        if ((v & 0x7FFF) == 0x7FFF) return PAX_SUCCESS;
    }
    *flag = 1;
    return PAX_SUCCESS;
}

}  // namespace

PaxStatus _PaxFtyIsAdaptiveNvmEnabled(PaxAdapterHandle handle, const void* image,
                                      uint32_t imageSize, uint8_t* imageFlag, uint8_t* deviceFlag) {
    PaxPrintDebugMessage(kEntry, "Entering %s\n", "_PaxFtyIsAdaptiveNvmEnabled");
    if (imageFlag == nullptr || deviceFlag == nullptr) return PAX_INVALID_PARAMETER;
    *imageFlag = 0;
    *deviceFlag = 0;
    const void* module = nullptr;
    uint32_t size = 0;
    PaxStatus status = _PaxFtyGetModuleFromComboImage(handle, PAX_FTY_MODULE_SHADOW_RAM, image,
                                                      imageSize, &module, &size);
    if (status != PAX_SUCCESS) {
        PaxPrintDebugMessage(kFlash, "ERROR 0x%X: Cannot get ShadowRAM module from image\n", status);
        return status;
    }
    uint16_t deviceMap = 0;
    status = _PaxFtyGetNvmMapVersion(handle, &deviceMap, nullptr, nullptr, 0);
    if (status != PAX_SUCCESS) {
        PaxPrintDebugMessage(kFlash, "ERROR 0x%X: Failed to get NVM map version\n", status);
        return status;
    }
    auto imageWord = [&](uint16_t w, uint16_t* v) {
        if (2u * w + 2 > size) return PAX_FLASH_IMAGE_BAD;
        *v = _PaxFtyImageWord(module, 2u * w);
        return PAX_SUCCESS;
    };
    uint16_t imageMap = 0;
    status = imageWord(PAX_FTY_SR_MAP_VERSION, &imageMap);
    if (status == PAX_SUCCESS) status = AdaptiveNvm(imageMap, imageWord, imageFlag);
    if (status == PAX_SUCCESS)
        status = AdaptiveNvm(deviceMap,
                             [&](uint16_t w, uint16_t* v) { return PaxReadEeprom16(handle, w, v); },
                             deviceFlag);
    return status;
}

PaxStatus _PaxFtyVerifyNvm(PaxAdapterHandle handle, const void* image, uint32_t imageSize,
                           uint32_t* failedModule, uint32_t* failedOffset,
                           PaxProgressCallback progress) {
    constexpr const char* kName = "_PaxFtyVerifyNvm";
    if (image == nullptr) return PAX_INVALID_PARAMETER;
    PfContext context(handle);
    if (context.status() != PAX_SUCCESS) {
        PaxPrintDebugMessage(kFlash, "%s: Error: Unable to acquire admin queue \n", kName);
        return context.status();
    }
    uint16_t map = 0;
    PaxStatus status = _PaxFtyGetNvmMapVersion(handle, &map, nullptr, nullptr, 0);
    if (status != PAX_SUCCESS) {
        PaxPrintDebugMessage(kFlash, "ERROR: Failed to get NVM map version\n");
        return status;
    }
    const bool with56 = map > kModule56MapVersion || map == 0x1016;
    uint32_t list[PAX_FTY_MODULE_LAST_LISTED];
    uint32_t count = 0;
    for (uint32_t m = 1; m <= PAX_FTY_MODULE_LAST_LISTED; ++m) {
        if ((m == 5 || m == 6) && !with56) continue;
        if (PaxIsFlashModuleSupported(handle, m)) list[count++] = m;
    }
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t m = list[i];
        if (m == PAX_FTY_MODULE_METADATA) {
            uint8_t inImage = 0, inDevice = 0;
            status = _PaxFtyIsAdaptiveNvmEnabled(handle, image, imageSize, &inImage, &inDevice);
            if (status != PAX_SUCCESS) return status;
            if (inImage == 0 && inDevice == 0) continue;
            if (inImage != inDevice) {
                PaxPrintDebugMessage(kFlash,
                                     "%s: Error 0x%X - Adaptive NVM is not supported in both Image "
                                     "and Flash\n",
                                     kName, PAX_FLASH_IMAGE_BAD);
                if (failedModule != nullptr) *failedModule = m;
                return PAX_FLASH_IMAGE_BAD;
            }
        }
        uint32_t offset = 0;
        status = _PaxGenericVerifyNvmModule(handle, image, imageSize, m, &offset, nullptr);
        if (status != PAX_SUCCESS) {
            if (failedModule != nullptr) *failedModule = m;
            if (failedOffset != nullptr) *failedOffset = offset;
            PaxPrintDebugMessage(kFlash, "%s: Error 0x%X - module %d verification failed\n", kName,
                                 status, m);
            return status;
        }
        if (progress != nullptr) progress((i + 1) * 100 / count);
    }
    return PAX_SUCCESS;
}

namespace {

struct HeaderField {
    uint32_t flag;
    uint32_t offset;
    uint32_t width;
    const char* readError;
    const char* mismatch;
};
constexpr uint32_t kCheckSecurityRevision = 0x1;
constexpr uint32_t kCheckFpaSizes = 0x2;
// In the order they are compared.
constexpr HeaderField kHeaderFields[] = {
    {0x4, 60, 4, "ERROR 0x%X: Could not read LAD ModuleID for module %d\n",
     "ERROR 0x%X: LAD ModuleID for module %d do not match\n"},
    {0x8, 24, 4, "ERROR 0x%X: Could not read Module Size for module %d\n",
     "ERROR 0x%X: Module Size for module %d do not match\n"},
    {kCheckSecurityRevision, 40, 4, "ERROR 0x%X: Could not read module %d Security Revision\n",
     nullptr},
    {0x10, 644, 2, "ERROR 0x%X: Could not read DeviceID for module %d\n",
     "ERROR 0x%X: Device ID for module %d do not match\n"},
    {0x20, 128, 260, "ERROR 0x%X: Could not read module %d RSA Private Key\n",
     "ERROR 0x%X: RSA Private Key for module %d do not match\n"},
};

// The validation flags that compare a field of the header.
constexpr uint32_t HeaderFieldFlags() {
    uint32_t flags = 0;
    for (const HeaderField& field : kHeaderFields) flags |= field.flag;
    return flags;
}
constexpr uint32_t kHeaderDeviceIdOffset = 644;  // the header's last field

// Whether the flash holds the module's header whole. An update writes a module's pages in
// ascending order, so one cut off while it wrote the header leaves the header's end erased, and
// no whole header ends in a device id of 0xFFFF. False with a read's failure in *status.
bool HeaderWhole(PaxAdapterHandle handle, uint32_t module, uint32_t header, PaxStatus* status) {
    uint8_t id[2] = {};
    *status = PaxReadFlashModule(handle, module, header + kHeaderDeviceIdOffset, id, sizeof id);
    if (*status != PAX_SUCCESS) {
        PaxPrintDebugMessage(kFlash, "ERROR 0x%X: Could not read DeviceID for module %d\n",
                             *status, module);
        return false;
    }
    return id[0] != 0xFF || id[1] != 0xFF;
}

PaxStatus CheckFpaSizes(PaxAdapterHandle handle, const void* image, uint32_t imageSize) {
    const void* module = nullptr;
    uint32_t size = 0;
    PaxStatus status = _PaxFtyGetModuleFromComboImage(handle, PAX_FTY_MODULE_SHADOW_RAM, image,
                                                      imageSize, &module, &size);
    if (status != PAX_SUCCESS) {
        PaxPrintDebugMessage(kFlash, "ERROR 0x%X: Cannot get module %d from image\n", status, 0);
        return status;
    }
    for (uint32_t fpa : {PAX_FTY_MODULE_FPA_24, PAX_FTY_MODULE_FPA_25}) {
        uint32_t pointer = 0;
        status = _PaxFtyGetFlashModulePointer(handle, fpa, &pointer);
        if (status != PAX_SUCCESS) {
            PaxPrintDebugMessage(kFlash, "ERROR 0x%X: Cannot get FPA module %d pointer offset\n",
                                 status, fpa);
            return status;
        }
        uint16_t device = 0;
        status = PaxReadEeprom16(handle, pointer + 1, &device);
        if (status != PAX_SUCCESS) {
            PaxPrintDebugMessage(kFlash, "ERROR 0x%X: Cannot get FPA module %d size\n", status, fpa);
            return status;
        }
        if (2 * (pointer + 1) + 2 > size || _PaxFtyImageWord(module, 2 * (pointer + 1)) != device) {
            PaxPrintDebugMessage(kFlash, "ERROR 0x%X: FPA Module %d size mismatch\n",
                                 PAX_FLASH_IMAGE_BAD, fpa);
            return PAX_FLASH_IMAGE_BAD;
        }
    }
    return PAX_SUCCESS;
}

}  // namespace

PaxStatus _PaxFtyValidateImageForUpdate(PaxAdapterHandle handle, uint32_t flags, const void* image,
                                        uint32_t imageSize) {
    PaxPrintDebugMessage(kEntry, "Entering %s\n", "_PaxFtyValidateImageForUpdate");
    if (image == nullptr) return PAX_INVALID_PARAMETER;
    PaxStatus status = PAX_SUCCESS;
    if ((flags & kCheckFpaSizes) != 0) {
        status = CheckFpaSizes(handle, image, imageSize);
        if (status != PAX_SUCCESS) return status;
    }
    for (uint32_t m = 0; m <= PAX_FTY_MODULE_LAST_LISTED; ++m) {
        if (!PaxIsFlashModuleSupported(handle, m) || !_PaxFtyHasModuleHeader(handle, m)) continue;
        const void* module = nullptr;
        uint32_t size = 0;
        status = _PaxFtyGetModuleFromComboImage(handle, m, image, imageSize, &module, &size);
        if (status != PAX_SUCCESS) {
            PaxPrintDebugMessage(kFlash, "ERROR 0x%X: Cannot get module %d from image\n", status, m);
            return status;
        }
        if (size < PAX_FTY_HEADER_BYTES) return PAX_FLASH_IMAGE_BAD;
        const uint32_t header = m == PAX_FTY_MODULE_EMP ? 0 : size - PAX_FTY_HEADER_BYTES;
        const auto* inImage = static_cast<const uint8_t*>(module) + header;
        if ((flags & HeaderFieldFlags()) != 0 && !HeaderWhole(handle, m, header, &status)) {
            if (status != PAX_SUCCESS) return status;
            // There is no module in the flash to belong to or to be newer than, and refusing
            // would leave the adapter without a way back to a whole NVM.
            PaxPrintDebugMessage(kFlash,
                                 "Module %d has no whole header in the flash (an update was cut "
                                 "off in it): not compared\n",
                                 m);
            continue;
        }
        for (const HeaderField& field : kHeaderFields) {
            if ((flags & field.flag) == 0) continue;
            uint8_t device[260] = {};
            status = PaxReadFlashModule(handle, m, header + field.offset, device, field.width);
            if (status != PAX_SUCCESS) {
                PaxPrintDebugMessage(kFlash, field.readError, status, m);
                return status;
            }
            if (field.flag != kCheckSecurityRevision) {
                if (std::memcmp(device, inImage + field.offset, field.width) != 0) {
                    PaxPrintDebugMessage(kFlash, field.mismatch, PAX_FLASH_IMAGE_BAD, m);
                    return PAX_FLASH_IMAGE_BAD;
                }
                continue;
            }
            const uint32_t deviceRevision = _PaxFtyImageDword(device, 0);
            const uint32_t imageRevision = _PaxFtyImageDword(inImage, field.offset);
            status = _PaxFtyDiscoverCapabilities(handle, 0);
            if (status != PAX_SUCCESS) return status;
            const bool checked = _PaxFtyHwOf(handle)->func_caps.cap80_bit0 != 1;
            if (imageRevision < deviceRevision) {
                if (checked) {
                    PaxPrintDebugMessage(kFlash,
                                         "ERROR 0x%X: Module %d has Security Revision lower than "
                                         "one in running NVM\n",
                                         PAX_FLASH_IMAGE_BAD, m);
                    return PAX_FLASH_IMAGE_BAD;
                }
                PaxPrintDebugMessage(kFlash, "NvmImageFieleValue<NvmValue\n, %d, %d", imageRevision,
                                     deviceRevision);
            }
            PaxPrintDebugMessage(kFlash, checked ? "FW enables sec_rev check\n"
                                                 : "FW disables sec_rev check\n");
        }
    }
    return PAX_SUCCESS;
}

// ---- Kelvane SPI controller --------------------------------------------------------------

namespace {

constexpr uint32_t kZrnEraseCount = 16;
constexpr uint32_t kZrnWriteAttempts = 4;
constexpr uint32_t kZrnFirstStep = 0x400000;
constexpr uint32_t kZrnLastStep = 0x1000;

bool ZrnBusy(PaxAdapterHandle handle, uint32_t intervalMs) {
    return _PaxFtyWaitWhileFlashBusy(handle, kBusyLimitMs, intervalMs);
}

}  // namespace

PaxStatus _PaxZrnReadFlash(PaxAdapterHandle handle, uint32_t offset, uint8_t* buffer,
                           uint32_t count) {
    if (buffer == nullptr || (count > FTY_SPI_MAX_BYTES && count % 4 != 0))
        return PAX_INVALID_PARAMETER;
    if (ZrnBusy(handle, 1)) {
        PaxPrintDebugMessage(kFlash, "ERROR: Flash is busy. Read did not succeed.\n");
        return PAX_RESOURCE_UNAVAILABLE;
    }
    SetReg(handle, FTY_REG_SPI_OPERATION, FTY_SPI_OPERATION_READ);
    SetReg(handle, FTY_REG_SPI_ADDRESS, offset);
    SetReg(handle, FTY_REG_SPI_COUNT, count);
    SetReg(handle, FTY_REG_SPI_COMMAND,
           FTY_SPI_COMMAND_START_READ | ((count / 4) << FTY_SPI_COMMAND_DWORDS_SHIFT));
    if (ZrnBusy(handle, 1)) {
        PaxPrintDebugMessage(kFlash, "ERROR: Flash is busy. Read flash dword failed (Offset: 0x%X).\n",
                             offset);
        return PAX_FLASH_READ_FAILED;
    }
    const uint32_t result = Reg(handle, FTY_REG_SPI_RESULT);
    if ((result & FTY_SPI_RESULT_SIZE_MISMATCH) != 0) {
        PaxPrintDebugMessage(kFlash,
                             "ERROR: Read flash dword failed, expected data size mismatch (Offset: "
                             "0x%X).\n",
                             offset);
        return PAX_FLASH_READ_FAILED;
    }
    if ((result & FTY_SPI_RESULT_FAILED) != 0) {
        PaxPrintDebugMessage(kFlash, "ERROR: Read flash dword failed (Offset: 0x%X).\n", offset);
        return PAX_FLASH_READ_FAILED;
    }
    for (uint32_t i = 0; i < count; i += 4) {
        const uint32_t v = Reg(handle, FTY_REG_SPI_READ_DATA);
        for (uint32_t k = 0; k < 4 && i + k < count; ++k) buffer[i + k] = static_cast<uint8_t>(v >> 8 * k);
    }
    return PAX_SUCCESS;
}

PaxStatus _PaxZrnReadFlash8(PaxAdapterHandle handle, uint32_t offset, uint8_t* value) {
    if (value == nullptr) return PAX_INVALID_PARAMETER;
    uint8_t b[4] = {};
    PaxStatus s = _PaxZrnReadFlash(handle, offset, b, 4);
    *value = b[0];
    return s;
}

PaxStatus _PaxZrnReadFlash16(PaxAdapterHandle handle, uint32_t offset, uint16_t* value) {
    if (value == nullptr) return PAX_INVALID_PARAMETER;
    uint8_t b[4] = {};
    PaxStatus s = _PaxZrnReadFlash(handle, offset, b, 4);
    *value = static_cast<uint16_t>(b[0] | b[1] << 8);
    return s;
}

PaxStatus _PaxZrnReadFlash32(PaxAdapterHandle handle, uint32_t offset, uint32_t* value) {
    if (value == nullptr) return PAX_INVALID_PARAMETER;
    uint8_t b[4] = {};
    PaxStatus s = _PaxZrnReadFlash(handle, offset, b, 4);
    *value = _PaxFtyImageDword(b, 0);
    return s;
}

PaxStatus _PaxZrnDiscoverFlashSize(PaxAdapterHandle handle, uint32_t* size) {
    PaxPrintDebugMessage(kEntry, "Entering %s\n", "_PaxZrnDiscoverFlashSize");
    uint32_t found = 0;
    bool failed = false;
    for (uint32_t step = kZrnFirstStep; step >= kZrnLastStep; step /= 2) {
        found = failed ? found - step : found + step;
        uint32_t value = 0;
        failed = _PaxZrnReadFlash32(handle, found, &value) != PAX_SUCCESS;
    }
    if (!failed)
        found += kZrnLastStep;
    else if (found == kZrnLastStep)
        found = 0;
    if (size != nullptr) *size = found;
    return PAX_SUCCESS;
}

PaxStatus _PaxZrnGetFlashSize(PaxAdapterHandle handle, uint32_t* size) {
    if (size == nullptr) return PAX_INVALID_PARAMETER;
    PaxFtyAdapter* p = _PaxFtyPrivateOf(handle);
    FlashInfo& f = Flash(handle);
    if (p != nullptr && p->FirmwareDebugMode == 1 && p->ZrnFlashState == 0) {
        uint32_t discovered = 0;
        _PaxZrnDiscoverFlashSize(handle, &discovered);
        f.FlashChipSize = discovered;
        PaxPrintDebugMessage(kFlash, "Flash size updated to: 0x%X (debug mode ON).\n", discovered);
        p->ZrnFlashState = 1;
        if (f.FlashAddress != nullptr && discovered != 0) {
            PaxUnmapPhysicalAddress(f.FlashAddress, static_cast<uint32_t>(f.FlashBarAddress),
                                    static_cast<uint32_t>(f.FlashBarAddress >> 32), f.FlashSize);
            f.FlashAddress = nullptr;
            f.FlashSize = discovered;
            uint32_t length = f.FlashSize;
            void* mapped = nullptr;
            if (PaxMapPhysicalAddress(&mapped, static_cast<uint32_t>(f.FlashBarAddress),
                                      static_cast<uint32_t>(f.FlashBarAddress >> 32),
                                      &length) == PAX_SUCCESS)
                f.FlashAddress = mapped;
            PaxPrintDebugMessage(kFlash, "%s: Flash was re-mapped.\n", "_PaxZrnGetFlashSize");
        }
    }
    *size = f.FlashSize;
    return PAX_SUCCESS;
}

PaxStatus _PaxZrnEraseFlashSector(PaxAdapterHandle handle, uint32_t sector) {
    const uint32_t offset = (sector & 0xFFFFFF) << 12;
    uint32_t flashSize = 0;
    if (PaxGetFlashSize(handle, &flashSize) != PAX_SUCCESS) {
        PaxPrintDebugMessage(kFlash, "ERROR: Get flash size failed.\n");
        return PAX_FLASH_ERASE_FAILED;
    }
    if (offset >= flashSize) {
        PaxPrintDebugMessage(kFlash, "ERROR: Offset out of flash size.\n");
        return PAX_INVALID_PARAMETER;
    }
    if (ZrnBusy(handle, kBusyPollMs)) {
        PaxPrintDebugMessage(kFlash, "ERROR: Flash is busy. Erase did not succeed.\n");
        return PAX_FLASH_ERASE_FAILED;
    }
    SetReg(handle, FTY_REG_SPI_OPERATION, FTY_SPI_OPERATION_ERASE);
    SetReg(handle, FTY_REG_SPI_ADDRESS, offset);
    SetReg(handle, FTY_REG_SPI_COUNT, kZrnEraseCount);
    SetReg(handle, FTY_REG_SPI_COMMAND, FTY_SPI_COMMAND_START_WRITE);
    if (ZrnBusy(handle, kBusyPollMs)) {
        PaxPrintDebugMessage(kFlash,
                             "ERROR: Flash is busy. Erase failed in the middle of operation "
                             "(Offset: 0x%X).\n",
                             offset);
        return PAX_FLASH_ERASE_FAILED;
    }
    if ((Reg(handle, FTY_REG_SPI_RESULT) & FTY_SPI_RESULT_FAILED) != 0) {
        PaxPrintDebugMessage(kFlash,
                             "ERROR: Erase flash sector failed, try one more time (Offset: 0x%X).\n",
                             offset);
        return PAX_FLASH_ERASE_FAILED;
    }
    return PAX_SUCCESS;
}

PaxStatus _PaxZrnEraseFlashImage(PaxAdapterHandle handle) {
    PaxPrintDebugMessage(kEntry, "Entering %s\n", "_PaxZrnEraseFlashImage");
    uint32_t flashSize = 0;
    PaxStatus status = PaxGetFlashSize(handle, &flashSize);
    if (status != PAX_SUCCESS) {
        PaxPrintDebugMessage(kFlash, "ERROR: Get flash size failed.\n");
        return status;
    }
    PaxPrintDebugMessage(kFlash, "Flash erase started.\n");
    for (uint32_t s = 0; s < flashSize / kSectorBytes && status == PAX_SUCCESS; ++s)
        status = _PaxZrnEraseFlashSector(handle, s);
    PaxPrintDebugMessage(kFlash, "Flash erase done.\n");
    return status;
}

PaxStatus _PaxZrnWriteFlash(PaxAdapterHandle handle, uint32_t offset, const uint8_t* data,
                            uint32_t count) {
    if (data == nullptr || (count > FTY_SPI_MAX_BYTES && count % 4 != 0)) return PAX_INVALID_PARAMETER;
    PaxPrintDebugMessage(kFlash, "Write flash: offset 0x%X, size %dB.\n", offset, count);
    if (ZrnBusy(handle, 1)) {
        PaxPrintDebugMessage(kFlash, "ERROR: Write flash not started - flash is busy.\n");
        return PAX_RESOURCE_UNAVAILABLE;
    }
    SetReg(handle, FTY_REG_SPI_OPERATION, FTY_SPI_OPERATION_WRITE);
    SetReg(handle, FTY_REG_SPI_ADDRESS, offset);
    SetReg(handle, FTY_REG_SPI_COUNT, count);
    for (uint32_t i = 0; i < count; i += 4) {
        uint32_t v = 0;
        for (uint32_t k = 0; k < 4; ++k) v |= uint32_t{i + k < count ? data[i + k] : 0xFFu} << 8 * k;
        SetReg(handle, FTY_REG_SPI_WRITE_DATA, v);
    }
    SetReg(handle, FTY_REG_SPI_COMMAND, FTY_SPI_COMMAND_START_WRITE);
    if (ZrnBusy(handle, 1)) {
        PaxPrintDebugMessage(kFlash, "ERROR: Write flash failed - flash is busy.\n");
        return PAX_FLASH_READ_FAILED;
    }
    const uint32_t result = Reg(handle, FTY_REG_SPI_RESULT);
    if ((result & FTY_SPI_RESULT_SIZE_MISMATCH) != 0) {
        PaxPrintDebugMessage(kFlash, "ERROR: Write flash failed - expected data size mismatch.\n");
        return PAX_FLASH_READ_FAILED;
    }
    if ((result & FTY_SPI_RESULT_FAILED) != 0) {
        PaxPrintDebugMessage(kFlash, "ERROR: Write flash failed - error on SPI.\n");
        return PAX_FLASH_READ_FAILED;
    }
    return PAX_SUCCESS;
}

PaxStatus _PaxZrnWriteFlash32(PaxAdapterHandle handle, uint32_t offset, const uint8_t* data) {
    return _PaxZrnWriteFlash(handle, offset, data, 4);
}

PaxStatus _PaxZrnWriteFlashSector(PaxAdapterHandle handle, uint32_t sector, const uint8_t* data,
                                  uint32_t length) {
    PaxPrintDebugMessage(kEntry, "Entering %s\n", "_PaxZrnWriteFlashSector");
    if (data == nullptr || length < kSectorBytes) {
        PaxPrintDebugMessage(kFlash, "ERROR: InvalidParameter\n");
        return PAX_INVALID_PARAMETER;
    }
    PaxStatus status = _PaxZrnEraseFlashSector(handle, sector);
    if (status != PAX_SUCCESS) {
        PaxPrintDebugMessage(kFlash, "ERROR: failed to erase sector: 0x%X\n", sector * kSectorBytes);
        return status;
    }
    for (uint32_t at = 0; at < kSectorBytes; at += FTY_SPI_MAX_BYTES) {
        status = _PaxZrnWriteFlash(handle, sector * kSectorBytes + at, data + at, FTY_SPI_MAX_BYTES);
        if (status != PAX_SUCCESS) {
            PaxPrintDebugMessage(kFlash, "ERROR: failed to write sector: 0x%X, byte: 0x%X\n",
                                 sector * kSectorBytes, at);
            return status;
        }
    }
    return PAX_SUCCESS;
}

namespace {

// Whether the flash holds an image whose device data can be carried: its first ten bytes are
// not all erased and one Shadow RAM bank is valid. Without a valid bank there are no addresses
// to read (and the second bank is no fallback).
bool FlashHoldsImage(PaxAdapterHandle handle) {
    uint8_t all = 0xFF;
    for (uint32_t i = 0; i < 10; ++i) {
        uint8_t b = 0xFF;
        PaxReadFlash8(handle, i, &b);
        all &= b;
    }
    if (all == 0xFF) return false;
    uint32_t bank = 0;
    if (_PaxFtyBlankFlashGetShadowRamPointer(handle, &bank) != PAX_SUCCESS) {
        PaxPrintDebugMessage(kFlash, "No valid Shadow RAM in the flash: nothing of it is kept\n");
        return false;
    }
    return true;
}

// The device's MAC addresses into the Shadow RAM module of an image, in place.
PaxStatus CarryMacAddresses(PaxAdapterHandle handle, const void* image, uint32_t size,
                            const char* moduleError) {
    const void* module = nullptr;
    uint32_t moduleSize = 0;
    PaxStatus status = _PaxFtyGetModuleFromComboImage(handle, PAX_FTY_MODULE_SHADOW_RAM, image,
                                                      size, &module, &moduleSize);
    if (status != PAX_SUCCESS) {
        PaxPrintDebugMessage(kFlash, "%s", moduleError);
        return status;
    }
    Buffer<uint16_t> words(moduleSize / 2);
    if (!words) return PAX_RESOURCE_ALLOCATION_FAILED;
    for (uint32_t i = 0; i < moduleSize / 2; ++i) words.get()[i] = _PaxFtyImageWord(module, 2 * i);
    status = _PaxFtyWriteMacAddressToImage(handle, words.get(), moduleSize / 2);
    if (status != PAX_SUCCESS) {
        PaxPrintDebugMessage(kFlash, "ERROR: Can not update image to write");
        return status;
    }
    auto* bytes = static_cast<uint8_t*>(const_cast<void*>(module));
    for (uint32_t i = 0; i < moduleSize / 2; ++i) {
        bytes[2 * i] = static_cast<uint8_t>(words.get()[i]);
        bytes[2 * i + 1] = static_cast<uint8_t>(words.get()[i] >> 8);
    }
    return PAX_SUCCESS;
}

// What `count` image bytes need of a flash this write did not erase: nothing when the flash
// holds them already, a program when it holds ones wherever they have them, and otherwise they
// cannot be written (programming only clears bits).
enum class Target { kHeld, kProgram, kNotErased };
Target TargetOf(PaxAdapterHandle handle, uint32_t offset, const uint8_t* bytes, uint32_t count) {
    bool held = true;
    for (uint32_t i = 0; i < count; ++i) {
        uint8_t b = 0;
        if (PaxReadFlash8(handle, offset + i, &b) != PAX_SUCCESS) return Target::kNotErased;
        if ((b & bytes[i]) != bytes[i]) return Target::kNotErased;
        held = held && b == bytes[i];
    }
    return held ? Target::kHeld : Target::kProgram;
}

PaxStatus NotErased(uint32_t offset) {
    PaxPrintDebugMessage(kFlash, "ERROR: the flash is not erased at offset 0x%X\n", offset);
    return PAX_FLASH_WRITE_FAILED;
}

}  // namespace

PaxStatus _PaxZrnWriteFlashImageEx(PaxAdapterHandle handle, const void* image, uint32_t size,
                                   uint32_t flags, PaxProgressCallback progress) {
    PaxPrintDebugMessage(kEntry, "Entering %s\n", "_PaxZrnWriteFlashImageEx");
    if (image == nullptr) return PAX_INVALID_PARAMETER;
    const bool holds = FlashHoldsImage(handle);
    const bool keepMacs = holds && (flags & PAX_FTY_UPDATE_SKIP_MAC) == 0;
    PaxStatus status = PAX_SUCCESS;
    if (keepMacs) {
        PaxPrintDebugMessage(kFlash, "Valid image found in flash - preserve MAC addresses\n");
        status = CarryMacAddresses(handle, image, size, "ERROR: Problem getting SR module pointer\n");
        if (status != PAX_SUCCESS) return status;
    }
    const bool owned = Flash(handle).WriteOwnershipHeld != 0;
    if (!owned) {
        status = PaxAcquireFlashOwnership(handle, true);
        if (status != PAX_SUCCESS) {
            PaxPrintDebugMessage(kFlash, "ERROR: Failed to acquire flash ownership\n");
            return status;
        }
    }
    auto finish = [&](PaxStatus s) {
        if (!owned) PaxReleaseFlashOwnership(handle);
        return s;
    };
    const bool erased = (flags & PAX_FTY_UPDATE_NO_ERASE) == 0;
    if (erased) {
        status = PaxEraseFlashImage(handle);
        if (status != PAX_SUCCESS) {
            PaxPrintDebugMessage(kFlash, "ERROR: Flash erase failed\n");
            return finish(status);
        }
    }
    PaxPrintDebugMessage(kFlash, "Flash write started.\n");
    const auto* bytes = static_cast<const uint8_t*>(image);
    for (uint32_t offset = 0; offset + 4 <= size; offset += 4) {
        if (progress != nullptr && offset % 10000 == 0)
            progress(static_cast<uint32_t>(uint64_t{offset} * 100 / size));
        uint32_t group = 0;
        std::memcpy(&group, bytes + offset, 4);
        // Erased flash already holds the ones; flash this write did not erase is read first.
        if (erased && group == 0xFFFFFFFF) continue;
        if (!erased) {
            const Target target = TargetOf(handle, offset, bytes + offset, 4);
            if (target == Target::kHeld) continue;
            if (target == Target::kNotErased) return finish(NotErased(offset));
        }
        for (uint32_t attempt = 0; attempt < kZrnWriteAttempts; ++attempt) {
            status = _PaxZrnWriteFlash(handle, offset, bytes + offset, 4);
            if (status == PAX_SUCCESS) break;
        }
        if (status != PAX_SUCCESS) {
            PaxPrintDebugMessage(kFlash, "ERROR: Flash write failed on offset 0x%X (Status: 0x%X).\n",
                                 offset, status);
            return finish(status);
        }
    }
    PaxPrintDebugMessage(kFlash, "Flash write done.\n");
    if (keepMacs) {
        status = _PaxFtyBlankFlashUpdateChecksum(handle);
        if (status != PAX_SUCCESS) {
            PaxPrintDebugMessage(kFlash, "ERROR: Failed to update checksum\n");
            return finish(status);
        }
    }
    if (progress != nullptr) progress(100);
    return finish(PAX_SUCCESS);
}

PaxStatus _PaxZrnWriteFlashImage(PaxAdapterHandle handle, const void* image, uint32_t size,
                                 PaxProgressCallback progress) {
    return _PaxZrnWriteFlashImageEx(handle, image, size, 0, progress);
}

// ---- Flash through the network base driver -----------------------------------------------

namespace {

constexpr uint32_t kDriverBusyUs = 100000;
constexpr uint32_t kDriverBusyLimitUs = 180000000;
constexpr uint32_t kDriverPageBytes = 4096;

// A base-driver hook called again after 100 ms while it answers "Flash is busy", for 180 s.
template <typename Hook>
PaxStatus DriverRetry(Hook hook) {
    PaxStatus status = hook();
    for (uint32_t waited = 0; status == PAX_FLASH_BUSY && waited < kDriverBusyLimitUs;
         waited += kDriverBusyUs) {
        PaxSleepMicroseconds(kDriverBusyUs);
        status = hook();
    }
    return status;
}

}  // namespace

PaxStatus _PaxFtyBaseDriverReadStatus(PaxAdapterHandle handle) {
    uint8_t byte = 0;
    const PaxStatus status =
        DriverRetry([&] { return _PaxBaseDriverGetStatusOs(handle, 6, 15, 0, &byte, 1); });
    if (status != PAX_SUCCESS) {
        PaxPrintDebugMessage(kFlash, "Reading driver status failed with error 0x%X.\n", status);
        return PAX_IO_FAILURE;
    }
    switch (byte) {
        case 0: return PAX_SUCCESS;
        case 1: return PAX_FLASH_READ_ACTIVE;
        case 2: return PAX_FLASH_WRITE_ACTIVE;
        case 3:
        case 4: return PAX_FLASH_BUSY;
        default:
            PaxPrintDebugMessage(kFlash, "Unexpected status returned from driver.\n");
            return PAX_FLASH_READ_FAILED;
    }
}

PaxStatus _PaxFtyWaitForDriverStatus(PaxAdapterHandle handle, uint32_t limitMs, uint32_t stepUs) {
    if (stepUs == 0 || limitMs == 0 || uint64_t{limitMs} * 1000 < stepUs) return PAX_SUCCESS;
    PaxStatus status = PAX_TIMEOUT_ERROR;
    for (uint64_t waited = 0; waited < uint64_t{limitMs} * 1000; waited += stepUs) {
        status = _PaxFtyBaseDriverReadStatus(handle);
        PaxPrintDebugMessage(kFlash, "Returned status from driver 0x%X.\n", status);
        if (status != PAX_FLASH_READ_FAILED && status != PAX_FLASH_BUSY) break;
        PaxSleepMicroseconds(stepUs);
        status = PAX_TIMEOUT_ERROR;
    }
    if (status == PAX_FLASH_READ_ACTIVE || status == PAX_FLASH_WRITE_ACTIVE) return PAX_SUCCESS;
    return status;
}

PaxStatus _PaxFtyBaseDriverAcquireNvm(PaxAdapterHandle, bool) {
    return PAX_SUCCESS;
}

PaxStatus _PaxFtyBaseDriverReleaseNvm(PaxAdapterHandle) {
    return PAX_SUCCESS;
}

namespace {

PaxStatus DriverRead(PaxAdapterHandle handle, uint32_t offset, void* data, uint32_t length) {
    return DriverRetry([&] { return _PaxBaseDriverReadFlashOs(handle, 0, offset, data, length); });
}

PaxStatus DriverSmallRead(PaxAdapterHandle handle, uint32_t offset, uint32_t width, void* out) {
    uint32_t size = 0;
    const PaxStatus status = PaxGetFlashSize(handle, &size);
    if (status != PAX_SUCCESS) return status;
    if (uint64_t{offset} + width > size) return PAX_FLASH_INDEX_OUT_OF_RANGE;
    return DriverRead(handle, offset, out, width);
}

}  // namespace

PaxStatus _PaxFtyBaseDriverReadFlash8(PaxAdapterHandle handle, uint32_t offset, uint8_t* value) {
    if (value == nullptr) return PAX_INVALID_PARAMETER;
    return DriverSmallRead(handle, offset, 1, value);
}

PaxStatus _PaxFtyBaseDriverReadFlash16(PaxAdapterHandle handle, uint32_t offset,
                                       uint16_t* value) {
    if (value == nullptr) return PAX_INVALID_PARAMETER;
    if (offset / kDriverPageBytes == (offset + 1) / kDriverPageBytes)
        return DriverSmallRead(handle, offset, 2, value);
    uint8_t low = 0, high = 0;
    PaxStatus status = _PaxFtyBaseDriverReadFlash8(handle, offset, &low);
    if (status == PAX_SUCCESS) status = _PaxFtyBaseDriverReadFlash8(handle, offset + 1, &high);
    *value = static_cast<uint16_t>(low | high << 8);
    return status;
}

PaxStatus _PaxFtyBaseDriverReadFlash32(PaxAdapterHandle handle, uint32_t offset,
                                       uint32_t* value) {
    if (value == nullptr) return PAX_INVALID_PARAMETER;
    return DriverSmallRead(handle, offset, 4, value);
}

PaxStatus _PaxFtyBaseDriverGetFlashSize(PaxAdapterHandle handle, uint32_t* size) {
    if (size == nullptr) return PAX_INVALID_PARAMETER;
    FlashInfo& f = Flash(handle);
    if (f.FlashChipSize != 0) {
        *size = f.FlashChipSize;
        PaxPrintDebugMessage(kFlash, "Flash size read from structure.\n");
        return PAX_SUCCESS;
    }
    for (uint32_t probe : {0x800000u, 0x400000u, 0x200000u}) {
        uint8_t b = 0;
        if (DriverRead(handle, probe - 1, &b, 1) == PAX_SUCCESS) {
            f.FlashChipSize = probe;
            *size = probe;
            PaxPrintDebugMessage(kFlash, "Read flash size is %d.\n", probe);
            return PAX_SUCCESS;
        }
    }
    PaxPrintDebugMessage(kFlash, "Error. Flash doesn't exist.\n");
    *size = 0;
    return PAX_FLASH_DOES_NOT_EXIST;
}

PaxStatus _PaxFtyBaseDriverReadFlashImage(PaxAdapterHandle handle, void* buffer, uint32_t* size,
                                          PaxProgressCallback progress) {
    if (buffer == nullptr || size == nullptr) return PAX_INVALID_PARAMETER;
    uint32_t flashSize = 0;
    PaxStatus status = PaxGetFlashSize(handle, &flashSize);
    if (status != PAX_SUCCESS) {
        PaxPrintDebugMessage(kFlash, "Error: Can not retrieve flash size.\n");
        return status;
    }
    if (*size < flashSize) {
        PaxPrintDebugMessage(kFlash, "Error: Buffer is too small.\n");
        *size = flashSize;
        return PAX_NOT_ENOUGH_SPACE;
    }
    const uint32_t pages = flashSize / kDriverPageBytes;
    for (uint32_t page = 0; page < pages; ++page) {
        if (progress != nullptr) progress(page * 100 / pages);
        status = DriverRead(handle, page * kDriverPageBytes,
                            static_cast<uint8_t*>(buffer) + page * kDriverPageBytes,
                            kDriverPageBytes);
        if (status != PAX_SUCCESS) {
            PaxPrintDebugMessage(kFlash, "Error: Can not read Flash page %d (offset: %d).\n", page,
                                 page * kDriverPageBytes);
            return status;
        }
    }
    return PAX_SUCCESS;
}

PaxStatus _PaxFtyBaseDriverReadFlashModule(PaxAdapterHandle handle, uint32_t module,
                                           uint32_t offset, void* buffer, uint32_t length) {
    uint32_t pointer = 0;
    if (module != PAX_FTY_MODULE_SHADOW_RAM) {
        PaxStatus status = _PaxFtyGetFlashModulePointer(handle, module, &pointer);
        if (status != PAX_SUCCESS) return status;
    }
    uint32_t size = 0;
    if (PaxGetFlashModuleSize(handle, module, &size) != PAX_SUCCESS) {
        PaxPrintDebugMessage(kFlash, "Error: Can not retrieve module size.\n");
        return PAX_INVALID_PARAMETER;
    }
    if (buffer == nullptr || offset >= size) return PAX_INVALID_PARAMETER;
    if (size - offset < length) {
        PaxPrintDebugMessage(kFlash, "Error: Requested Offset+BufferSize overlaps module size.\n");
        return PAX_INVALID_PARAMETER;
    }
    std::memset(buffer, 0xFF, length);
    uint32_t at = offset;
    if (module == PAX_FTY_MODULE_SHADOW_RAM) {
        uint16_t first = 0, second = 0;
        if (PaxReadEeprom16(handle, 0, &first) == PAX_SUCCESS && (first & 0xC0) == 0x40) {
        } else if (PaxReadEeprom16(handle, 0x8000, &second) == PAX_SUCCESS &&
                   (second & 0xC0) == 0x40) {
            at += PAX_FTY_BANK_BYTES;
        } else {
            PaxPrintDebugMessage(kFlash, "Error: Can't read number of active Shadow RAM bank.\n");
            return PAX_ADAPTER_NO_EEPROM;
        }
    }
    auto* out = static_cast<uint8_t*>(buffer);
    for (uint32_t done = 0, page = 0; done < length; ++page) {
        uint32_t piece = kDriverPageBytes - (at + done) % kDriverPageBytes;
        if (piece > length - done) piece = length - done;
        const uint32_t where = at + done;
        const PaxStatus status = DriverRetry(
            [&] { return _PaxBaseDriverReadFlashOs(handle, pointer, where, out + done, piece); });
        if (status != PAX_SUCCESS) {
            PaxPrintDebugMessage(kFlash, "Error: Can not read Flash Module %d, page %d (offset: %d).\n",
                                 module, page, where);
            return status;
        }
        done += piece;
    }
    return PAX_SUCCESS;
}

PaxStatus _PaxFtyBaseDriverCancelWrite(PaxAdapterHandle handle, uint32_t module) {
    uint32_t pointer = 0;
    if (module != PAX_FTY_MODULE_SHADOW_RAM) {
        PaxStatus status = _PaxFtyGetFlashModulePointer(handle, module, &pointer);
        if (status != PAX_SUCCESS) return status;
    }
    const uint8_t zero = 0;
    return DriverRetry([&] { return _PaxBaseDriverWriteFlashOs(handle, 2, pointer, 0, &zero, 1); });
}

PaxStatus _PaxFtyBaseDriverEraseFpa(PaxAdapterHandle handle, uint32_t module) {
    if (!PaxIsFlashModuleSupported(handle, module)) {
        PaxPrintDebugMessage(kFlash, "Error: Flash Module %d is not supported by this device.\n",
                             module);
        return PAX_WRONG_MODULE_FOR_DEVICE;
    }
    uint32_t size = 0;
    if (PaxGetFlashModuleSize(handle, module, &size) != PAX_SUCCESS) {
        PaxPrintDebugMessage(kFlash, "Error: Can not retrieve module size.\n");
        return PAX_INVALID_PARAMETER;
    }
    uint32_t fpa = kNoFpa;
    if (_PaxFtyGetFpaModule(handle, module, &fpa) != PAX_SUCCESS || fpa == kNoFpa) {
        PaxPrintDebugMessage(kFlash, "Error: Can not retrieve FPA type for specified module.\n");
        return PAX_INVALID_PARAMETER;
    }
    uint32_t pointer = 0;
    if (_PaxFtyGetFlashModulePointer(handle, fpa, &pointer) != PAX_SUCCESS) {
        PaxPrintDebugMessage(kFlash, "Error: Can not retrieve module pointer for specified FPA.\n");
        return PAX_INVALID_PARAMETER;
    }
    PaxStatus status = DriverRetry(
        [&] { return _PaxBaseDriverEraseFlashOs(handle, pointer, size / kDriverPageBytes); });
    if (status != PAX_SUCCESS) {
        PaxPrintDebugMessage(kFlash, "Error: Can not erase FPA.\n");
        return status;
    }
    status = _PaxFtyWaitForDriverStatus(handle, 180000, 100000);
    if (status != PAX_SUCCESS) PaxPrintDebugMessage(kFlash, "Error: Timeout waiting for erase completion.\n");
    return status;
}

PaxStatus _PaxFtyBaseDriverWriteFlashModule(PaxAdapterHandle handle, uint32_t module,
                                            const void* data, uint32_t length) {
    if (!PaxIsFlashModuleSupported(handle, module)) {
        PaxPrintDebugMessage(kFlash, "Error: Flash Module %d is not supported by this device.\n",
                             module);
        return PAX_WRONG_MODULE_FOR_DEVICE;
    }
    if (module == PAX_FTY_MODULE_SHADOW_RAM) return PAX_INVALID_PARAMETER;
    uint32_t size = 0;
    if (PaxGetFlashModuleSize(handle, module, &size) != PAX_SUCCESS) {
        PaxPrintDebugMessage(kFlash, "Error: Can not retrieve module size.\n");
        return PAX_INVALID_PARAMETER;
    }
    if (data == nullptr || length != size) {
        PaxPrintDebugMessage(kFlash,
                             "Error: Data buffer wrong size or buffer doesn't exist, buffer address "
                             "%X buffer size: %X, module size %X.\n",
                             static_cast<uint32_t>(reinterpret_cast<uintptr_t>(data)), length, size);
        return PAX_INVALID_PARAMETER;
    }
    uint32_t pointer = 0;
    if (_PaxFtyGetFlashModulePointer(handle, module, &pointer) != PAX_SUCCESS) {
        PaxPrintDebugMessage(kFlash, "Error: Can not get module pointer.\n");
        return PAX_INVALID_PARAMETER;
    }
    const auto* bytes = static_cast<const uint8_t*>(data);
    const uint32_t pages = (size + kDriverPageBytes - 1) / kDriverPageBytes;
    PaxStatus status = PAX_SUCCESS;
    for (uint32_t page = 0; page < pages; ++page) {
        const uint32_t at = page * kDriverPageBytes;
        const uint32_t piece = size - at < kDriverPageBytes ? size - at : kDriverPageBytes;
        const uint32_t mode = page == 0 ? 0 : page + 1 == pages ? 2 : 1;
        PaxPrintDebugMessage(kFlash, "Write offset: 0x%X, data size %d.\n", at, kDriverPageBytes);
        status = DriverRetry(
            [&] { return _PaxBaseDriverWriteFlashOs(handle, mode, pointer, at, bytes + at, piece); });
        if (status != PAX_SUCCESS) {
            _PaxFtyBaseDriverCancelWrite(handle, module);
            PaxPrintDebugMessage(kFlash, "Error: Can not write Flash %d, offset: %d.\n", module, at);
            return status;
        }
        if (page + 1 < pages) {
            status = _PaxFtyWaitForDriverStatus(handle, 4000, 20000);
            if (status != PAX_SUCCESS) return status;
        }
    }
    if (module == PAX_FTY_MODULE_EMP) {
        if (_PaxFtyWaitForEmpReset(handle) != PAX_SUCCESS)
            PaxSleepMilliseconds(5000);
        else
            PaxPrintDebugMessage(kFlash, "EMP reset is finished.\n");
    }
    PaxPrintDebugMessage(kFlash, "Waiting for update module 0x%X completion.\n", module);
    status = _PaxFtyWaitForDriverStatus(handle, 180000, 100000);
    if (status == PAX_TIMEOUT_ERROR)
        PaxPrintDebugMessage(kFlash, "Error: Waiting for completion timeout.\n");
    else if (status != PAX_SUCCESS)
        PaxPrintDebugMessage(kFlash, "Error: Can't finish waiting for completion - error 0x%X occus.\n",
                             status);
    return status;
}

PaxStatus _PaxFtyBaseDriverUpdateFlashModule(PaxAdapterHandle handle, uint32_t module, uint32_t,
                                             const void* data, uint32_t length) {
    PaxStatus status = _PaxFtyWaitForDriverStatus(handle, 4000, 20000);
    if (status != PAX_SUCCESS) {
        PaxPrintDebugMessage(kFlash,
                             "Waiting for driver readiness failed, probably driver is not "
                             "supporting extended communication.\n");
        return status;
    }
    if (module != PAX_FTY_MODULE_SHADOW_RAM) {
        PaxPrintDebugMessage(kFlash, "Erasing FPA for module 0x%X.\n", module);
        status = _PaxFtyBaseDriverEraseFpa(handle, module);
        if (status != PAX_SUCCESS) return status;
    }
    PaxPrintDebugMessage(kFlash, "Writing module 0x%X.\n", module);
    return _PaxFtyBaseDriverWriteFlashModule(handle, module, data, length);
}

// ---- NVM image update --------------------------------------------------------------------

namespace {

constexpr uint32_t kEmpDelayDuringUpdate = 31;
constexpr uint32_t kEraseAttempts = 10;
constexpr uint32_t kPreUpdateDeviceIdOffset = 644;
constexpr uint32_t kPreUpdateModuleIdOffset = 60;

// Writes the saved EMP reset delay back when the update ends, however it ends.
class EmpDelay {
  public:
    explicit EmpDelay(PaxAdapterHandle handle)
        : handle_(handle), saved_(Reg(handle, FTY_REG_RESET_DELAY)) {
        SetReg(handle, FTY_REG_RESET_DELAY, kEmpDelayDuringUpdate);
    }
    ~EmpDelay() { SetReg(handle_, FTY_REG_RESET_DELAY, saved_); }
    EmpDelay(const EmpDelay&) = delete;
    EmpDelay& operator=(const EmpDelay&) = delete;

  private:
    PaxAdapterHandle handle_;
    uint32_t saved_;
};

void Progress(PaxProgressCallback progress, uint32_t percent) {
    if (progress != nullptr) progress(percent);
}

// The Shadow RAM module of an image: the device's PF allocation and feature configuration
// carried into it, then written with the device's current words beside it.
PaxStatus WriteShadowRamModule(PaxAdapterHandle handle, const void* module, uint32_t size,
                               uint32_t flags) {
    const uint32_t words = size / 2;
    Buffer<uint16_t> image(words);
    Buffer<uint16_t> current(words);
    if (!image || !current) return PAX_RESOURCE_ALLOCATION_FAILED;
    for (uint32_t i = 0; i < words; ++i) image.get()[i] = _PaxFtyImageWord(module, 2 * i);
    PaxStatus status = PAX_SUCCESS;
    if ((flags & PAX_FTY_UPDATE_KEEP_PF_ALLOCATION) == 0) {
        status = _PaxFtyPreservePfAllocation(handle, image.get(), words);
        if (status != PAX_SUCCESS) {
            PaxPrintDebugMessage(kFlash, "ERROR: Can not update image to write");
            return status;
        }
    }
    if ((flags & PAX_FTY_UPDATE_KEEP_FEATURES) == 0) {
        status = _PaxFtyPreserveFeatureConfig(handle, image.get(), words);
        if (status != PAX_SUCCESS && status != PAX_FEATURE_NOT_ENABLED_IN_HW) {
            PaxPrintDebugMessage(kFlash,
                                 "ERROR: Can not update image to write (preserve Feature "
                                 "Configuration)");
            return status;
        }
    }
    // The current words decide which words the single-word fall-back writes: without them the
    // device's data could not be told from the image's.
    status = PaxReadEepromBuffer16(handle, 0, words, current.get());
    if (status != PAX_SUCCESS) {
        PaxPrintDebugMessage(kFlash, "ERROR 0x%X: Cannot read the device's Shadow RAM\n", status);
        return status;
    }
    return PaxWriteEepromImage(handle, image.get(), words,
                               (flags & PAX_FTY_UPDATE_SKIP_MAC) != 0 ? 1 : 0, current.get());
}

}  // namespace

PaxStatus _PaxFtyRunOemPostUpdate(PaxAdapterHandle handle) {
    PfContext context(handle);
    if (context.status() != PAX_SUCCESS) return context.status();
    const int32_t chip = fty_aq_post_update_hook(_PaxFtyHwOf(handle), 0, 0, nullptr);
    return chip == FTY_SUCCESS || chip == FTY_ERR_NOT_IMPLEMENTED ? PAX_SUCCESS
                                                                  : PAX_AQ_COMMAND_FAILED;
}

PaxStatus _PaxFtyPreUpdateEmpImage(PaxAdapterHandle handle, const void* image, uint32_t size) {
    PaxPrintDebugMessage(kEntry, "Entering %s\n", "_PaxFtyPreUpdateEmpImage");
    uint32_t fpa = kNoFpa;
    const void* area = nullptr;
    uint32_t areaSize = 0;
    PaxStatus status = _PaxFtyGetFpaModule(handle, PAX_FTY_MODULE_EMP, &fpa);
    if (status == PAX_SUCCESS && fpa == kNoFpa) status = PAX_INVALID_PARAMETER;
    if (status == PAX_SUCCESS)
        status = _PaxFtyGetModuleFromComboImage(handle, fpa, image, size, &area, &areaSize);
    if (status != PAX_SUCCESS) {
        PaxPrintDebugMessage(kFlash, "ERROR 0x%X: Cannot get ShadowRAM module from image\n", status);
        return status;
    }
    if (areaSize < PAX_FTY_FW_VERSION_OFFSET + 4) return PAX_SUCCESS;
    if (_PaxFtyImageWord(area, kPreUpdateDeviceIdOffset) != FTY_DEVID_EMP_PRE_UPDATE) {
        PaxPrintDebugMessage(kFlash, "Double Update not applicable - Device ID not equal to 0x%X\n",
                             FTY_DEVID_EMP_PRE_UPDATE);
        return PAX_SUCCESS;
    }
    if (_PaxFtyImageDword(area, kPreUpdateModuleIdOffset) != 1) {
        PaxPrintDebugMessage(kFlash, "Double Update not applicable - LAN Module ID not equal to 0x1\n");
        return PAX_SUCCESS;
    }
    uint8_t running[4] = {};
    status = PaxReadFlashModule(handle, PAX_FTY_MODULE_EMP, PAX_FTY_FW_VERSION_OFFSET, running, 4);
    if (status != PAX_SUCCESS) {
        PaxPrintDebugMessage(kFlash, "ERROR 0x%X: Could not read FW Version for module EMP Image\n",
                             status);
        return status;
    }
    if (_PaxFtyImageDword(area, PAX_FTY_FW_VERSION_OFFSET) != _PaxFtyImageDword(running, 0)) {
        PaxPrintDebugMessage(kFlash, "WARNING: transition FW version do not match running FW version.\n");
        return PAX_SUCCESS;
    }
    PaxPrintDebugMessage(kFlash,
                         "Upgrading from NVM Image without Adaptive NVM support to one with this "
                         "support enabled.\n");
    uint32_t moduleSize = 0;
    status = PaxGetFlashModuleSize(handle, PAX_FTY_MODULE_EMP, &moduleSize);
    if (status == PAX_SUCCESS && moduleSize > areaSize) status = PAX_FLASH_IMAGE_BAD;
    if (status == PAX_SUCCESS) status = PaxUpdateFlashModule(handle, PAX_FTY_MODULE_EMP, area, moduleSize);
    if (status != PAX_SUCCESS)
        PaxPrintDebugMessage(kFlash, "ERROR 0x%X: Cannot pre-update (DCR185) EMP Image.\n", status);
    return status;
}

PaxStatus _PaxFtyWriteFlatFlashImage(PaxAdapterHandle handle, const void* image, uint32_t size,
                                     uint32_t flags, PaxProgressCallback progress) {
    PaxPrintDebugMessage(kEntry, "Entering %s\n", "_PaxFtyWriteFlatFlashImage");
    PfContext context(handle);
    if (context.status() != PAX_SUCCESS) return context.status();
    const uint32_t modules[] = {PAX_FTY_MODULE_OPTION_ROM, PAX_FTY_MODULE_13};
    for (uint32_t i = 0; i < 2; ++i) {
        const uint32_t m = modules[i];
        PaxPrintDebugMessage(kFlash, "Updating module 0x%X.\n", m);
        const void* data = nullptr;
        uint32_t length = 0;
        PaxStatus status = _PaxFtyGetModuleFromComboImage(handle, m, image, size, &data, &length);
        if (status != PAX_SUCCESS) {
            PaxPrintDebugMessage(kFlash, "ERROR 0x%X: Cannot get module %d from image\n", status, m);
            return status;
        }
        if (!(m == PAX_FTY_MODULE_OPTION_ROM && (flags & PAX_FTY_UPDATE_SKIP_MODULE7) != 0)) {
            status = PaxUpdateFlashModule(handle, m, data, length);
            if (status != PAX_SUCCESS) {
                PaxPrintDebugMessage(kFlash, "ERROR 0x%X: Failed updating module %d\n", status, m);
                return status;
            }
        }
        Progress(progress, (i + 1) * 100 / 2);
    }
    return PAX_SUCCESS;
}

PaxStatus _PaxFtyWriteSharedFlashImageEx(PaxAdapterHandle handle, const void* image,
                                         uint32_t size, uint32_t flags,
                                         PaxProgressCallback progress) {
    PaxPrintDebugMessage(kEntry, "Entering %s\n", "_PaxFtyWriteSharedFlashImageEx");
    if (image == nullptr) return PAX_INVALID_PARAMETER;
    EmpDelay delay(handle);
    PfContext context(handle);
    if (context.status() != PAX_SUCCESS) return context.status();
    bool deviceFlat = false;
    bool imageFlat = false;
    PaxStatus status = _PaxFtyIsFlatNvm(handle, &deviceFlat, nullptr, 0);
    if (status == PAX_SUCCESS) status = _PaxFtyIsFlatNvm(handle, &imageFlat, image, size);
    if (status != PAX_SUCCESS) return status;
    if (deviceFlat && imageFlat) {
        status = _PaxFtyWriteFlatFlashImage(handle, image, size, flags, progress);
        PaxPrintDebugMessage(kFlash, "Flat NVM Image Update completed (0x%X).\n", status);
        return status;
    }
    if (deviceFlat != imageFlat) {
        PaxPrintDebugMessage(kFlash,
                             "ERROR: Incompatible NVM images (one of the images is non-Flat NVM "
                             "Image).\n");
        return PAX_INVALID_PARAMETER;
    }
    if ((flags & PAX_FTY_UPDATE_NO_VALIDATION) == 0) {
        status = PaxValidateImageForUpdate(handle, 0xFFFFFFFF, image, size);
        if (status != PAX_SUCCESS) return status;
    }
    status = _PaxFtyPreUpdateEmpImage(handle, image, size);
    if (status != PAX_SUCCESS) {
        PaxPrintDebugMessage(kFlash,
                             "ERROR 0x%X: Cannot pre-update EMP Image to enable support for "
                             "Adaptive NVM.\n",
                             status);
        return status;
    }
    uint32_t list[PAX_FTY_MODULE_LAST_LISTED + 1];
    uint32_t count = 0;
    for (uint32_t m = 0; m <= PAX_FTY_MODULE_LAST_LISTED; ++m)
        if (PaxIsFlashModuleSupported(handle, m)) list[count++] = m;
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t m = list[i];
        PaxPrintDebugMessage(kFlash, "Updating module 0x%X.\n", m);
        const void* data = nullptr;
        uint32_t length = 0;
        status = _PaxFtyGetModuleFromComboImage(handle, m, image, size, &data, &length);
        if (status != PAX_SUCCESS) {
            if (m == PAX_FTY_MODULE_METADATA) {
                PaxPrintDebugMessage(kFlash, "WARNING: None-ANVM image skipping Metadata module update.\n");
                status = PAX_SUCCESS;
                continue;
            }
            PaxPrintDebugMessage(kFlash, "ERROR 0x%X: Cannot get module %d from image\n", status, m);
            return status;
        }
        if (m == PAX_FTY_MODULE_SHADOW_RAM) {
            Progress(progress, 5);
            status = WriteShadowRamModule(handle, data, length, flags);
        } else if (m == PAX_FTY_MODULE_OPTION_ROM && (flags & PAX_FTY_UPDATE_SKIP_MODULE7) != 0) {
            status = PAX_SUCCESS;
        } else {
            status = PaxUpdateFlashModule(handle, m, data, length);
        }
        if (status != PAX_SUCCESS) {
            PaxPrintDebugMessage(kFlash, "ERROR 0x%X: Failed updating module %d\n", status, m);
            return status;
        }
        Progress(progress, (i + 1) * 100 / count);
    }
    if (!IsKelvane(handle)) {
        status = PaxRunOemPostUpdate(handle);
        if (status == PAX_NOT_IMPLEMENTED) {
            PaxPrintDebugMessage(kFlash, "OEM post update is not implemented.\n");
            status = PAX_SUCCESS;
        } else if (status != PAX_SUCCESS) {
            PaxPrintDebugMessage(kFlash, "ERROR: Can't run OEM post update flow\n");
        }
    }
    return status;
}

PaxStatus _PaxFtyWriteFlashImageEx(PaxAdapterHandle handle, const void* image, uint32_t size,
                                   uint32_t flags, PaxProgressCallback progress) {
    PaxPrintDebugMessage(kEntry, "Entering %s\n", "_PaxFtyWriteFlashImageEx");
    if (image == nullptr) return PAX_INVALID_PARAMETER;
    const bool holds = FlashHoldsImage(handle);
    const bool keepMacs = holds && (flags & PAX_FTY_UPDATE_SKIP_MAC) == 0;
    PaxStatus status = PAX_SUCCESS;
    if (keepMacs) {
        status = CarryMacAddresses(handle, image, size, "ERROR: Problem geting SR module pointer\n");
        if (status != PAX_SUCCESS) return status;
    }
    const bool erased = (flags & PAX_FTY_UPDATE_NO_ERASE) == 0;
    if (erased) {
        for (uint32_t attempt = 0; attempt < kEraseAttempts; ++attempt) {
            status = PaxEraseFlashImage(handle);
            if (status == PAX_SUCCESS) break;
        }
        if (status != PAX_SUCCESS) {
            PaxPrintDebugMessage(kFlash, "ERROR: Flash erase failed\n");
            return status;
        }
        PaxSleepMicroseconds(100);
    }
    uint8_t first = 0;
    PaxReadFlash8(handle, 0, &first);
    PaxFlashWriteEnable(handle);
    const auto* bytes = static_cast<const uint8_t*>(image);
    for (uint32_t offset = 0; offset < size && status == PAX_SUCCESS; ++offset) {
        if (progress != nullptr && offset % 10000 == 0)
            progress(static_cast<uint32_t>(uint64_t{offset} * 100 / size));
        // Erased flash already holds the ones; flash this write did not erase is read first.
        if (erased && bytes[offset] == 0xFF) continue;
        if (!erased) {
            const Target target = TargetOf(handle, offset, bytes + offset, 1);
            if (target == Target::kHeld) continue;
            if (target == Target::kNotErased) {
                status = NotErased(offset);
                break;
            }
        }
        status = EmpWriteByte(handle, offset, bytes[offset]);
        if (status != PAX_SUCCESS) status = PAX_FLASH_WRITE_FAILED;
    }
    PaxFlashWriteDisable(handle);
    if (status != PAX_SUCCESS) {
        PaxPrintDebugMessage(kEmpError, "%s: ERROR 0x%X - failed to write the flash image\n",
                             "_PaxFtyWriteFlashImageEx", status);
        return status;
    }
    if (keepMacs) {
        // The image's checksum does not cover the carried addresses: a Shadow RAM that fails its
        // checksum is no updated image.
        status = _PaxFtyBlankFlashUpdateChecksum(handle);
        if (status != PAX_SUCCESS) PaxPrintDebugMessage(kFlash, "ERROR: Failed to update checksum\n");
    }
    return status;
}

PaxStatus _PaxFtyWriteFlashImage(PaxAdapterHandle handle, const void* image, uint32_t size,
                                 PaxProgressCallback progress) {
    return _PaxFtyWriteFlashImageEx(handle, image, size, 0, progress);
}
