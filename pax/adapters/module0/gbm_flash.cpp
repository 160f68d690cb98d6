// The 1 GbE family's flash: mapping and identification, the family's access engines and the
// Lindow parts' shared flash. The internal-NVM (Sabri) parts' flash modules, image update,
// verification and OTP are in gbm_flash_sabri.cpp; what both use is in gbm_flash_shared.h.
#include "pax/adapters/module0/gbm_flash.h"

#include <cstring>

#include "chipcode/gqb/gqb_api.h"
#include "chipcode/gqb/gqb_ids.h"
#include "chipcode/gqb/gqb_osdep.h"
#include "chipcode/gqb/gqb_uvarlan.h"
#include "pax/adapters/module0/gbm_eeprom.h"
#include "pax/adapters/module0/gbm_flash_shared.h"
#include "pax/adapters/module0/gbm_i.h"
#include "pax/src/paxbranding.h"
#include "pax/src/paxdebug.h"
#include "pax/src/paxflash.h"
#include "pax/src/paxos.h"
#include "pax/src/paxslots.h"
#include "pax/src/paxstatus.h"

using namespace gbm_flash;

namespace {

constexpr uint32_t kCtrl = 0x0000;
constexpr uint32_t kCtrlExt = 0x0018;
constexpr uint32_t kFla = 0x001C;
constexpr uint32_t kFlop = 0x103C;
constexpr uint32_t kFlashWindow64 = 0x5BBC;
constexpr uint32_t kFlashWindow = 0x5BFC;
constexpr uint32_t kSabriBitBang = 0x1201C;
constexpr uint32_t kFlswControl = 0x12048;
constexpr uint32_t kFlswData = 0x1204C;
constexpr uint32_t kFlswCount = 0x12050;
constexpr uint32_t kSabriFlashId = 0x12068;

constexpr uint32_t kEecdWriteMask = 0x30;
constexpr uint32_t kEecdWriteEnabled = 0x20;
constexpr uint32_t kEecdWriteDisabled = 0x10;
constexpr uint32_t kEecdPresent = 1u << 8;
constexpr uint32_t kEecdSizeShift = 11;
constexpr uint32_t kEecdFlashFitted = 1u << 19;
constexpr uint32_t kFlaRequest = 1u << 4;
constexpr uint32_t kFlaGrant = 1u << 5;
constexpr uint32_t kFlaRestricted = 1u << 6;
constexpr uint32_t kFlaBusy = 1u << 30;
constexpr uint32_t kFlaErase = 1u << 31;

constexpr uint32_t kWindowOffset = 0x20000;
constexpr uint32_t kFirstMapLength = 0x5555;
constexpr uint32_t kLomBlockLength = 160;
constexpr uint32_t kKb64 = 0x10000;
constexpr uint32_t kKb128 = 0x20000;
constexpr uint32_t kKb256 = 0x40000;
constexpr uint32_t kLindowNvmArea = 8192;
constexpr uint32_t kLindowProtectedSize = 0x80000;
constexpr uint32_t kIoFlashBase = 0x80000;

constexpr uint16_t kWordFlashSize = 0x11;

bool InRange(uint32_t value, uint32_t first, uint32_t last) {
    return value >= first && value <= last;
}

uint32_t MacTypeOf(PaxAdapterHandle handle) {
    return AdapterOf(handle)->MacType;
}

PaxStatus MapWindow(FlashInfo& flash, uint32_t length) {
    void* address = nullptr;
    uint32_t mapped = length;
    PaxStatus status =
        PaxMapPhysicalAddress(&address, static_cast<uint32_t>(flash.FlashBarAddress),
                              static_cast<uint32_t>(flash.FlashBarAddress >> 32), &mapped);
    if (status != PAX_SUCCESS) return status;
    flash.FlashAddress = address;
    flash.FlashSize = mapped;
    return PAX_SUCCESS;
}

void UnmapWindow(FlashInfo& flash) {
    if (flash.FlashAddress == nullptr) return;
    PaxUnmapPhysicalAddress(flash.FlashAddress, static_cast<uint32_t>(flash.FlashBarAddress),
                            static_cast<uint32_t>(flash.FlashBarAddress >> 32), flash.FlashSize);
    flash.FlashAddress = nullptr;
}

void ClearFlash(FlashInfo& flash) {
    flash.FlashChipSize = 0;
    flash.FlashSize = 0;
    flash.FlashId = PAX_GBM_FLASH_ID_NONE;
    flash.FlashPart.FlashId = PAX_GBM_FLASH_ID_NONE;
}

// The window register's size: 64 KiB << bits 8-10, less the 128 KiB the hardware keeps when bit
// 13 is clear on windows of 256 KiB and more.
uint32_t WindowSize(uint32_t reg) {
    uint32_t size = kKb64 << ((reg >> 8) & 0x7);
    if ((reg & 0x2000) == 0 && size >= kKb256) size -= kKb128;
    return size;
}

bool WindowPresent(uint32_t reg) {
    return (reg & 0x700) != 0 || (reg & 0x2000) != 0;
}

}  // namespace

// ---- Mapping and identification -----------------------------------------------------------------

PaxStatus _PaxGbmGetFlashPhysicalAddress(PaxAdapterStructure* adapter, const PAX_DEVICE* device) {
    const uint32_t mac = adapter->MacType;
    FlashInfo& flash = adapter->Flash;
    uint64_t address = device != nullptr ? PaxGetBarAddress(device, 1, 2) : 0;
    if (mac >= GQB_LIB_SABRI) {
        const uint32_t id = ReadRegister(adapter, kSabriFlashId);
        address = 0;
        if ((id & 0xFF) == 0xFF || (id >> 8) == 0xFFFFFF) {
            flash.FlashId = PAX_GBM_FLASH_ID_NONE;
        } else {
            const uint32_t maker = (id >> 8) & 0xFF;
            const uint32_t low = maker == 0xBF ? (id >> 24) & 0xFF : (id >> 16) & 0xFF;
            flash.FlashId = static_cast<uint16_t>(maker << 8 | low);
            if (WindowPresent(ReadRegister(adapter, kFlashWindow)))
                address = adapter->RegisterPhysicalAddress + kWindowOffset;
        }
    } else if (InRange(mac, GQB_LIB_FELKO, GQB_LIB_FELKU_VF) || mac == GQB_LIB_FELKI) {
        address = device != nullptr ? PaxGetBarAddress(device, 2, 2) : 0;
    } else if (InRange(mac, GQB_LIB_FELME, GQB_LIB_TELVO)) {
        const uint32_t reg =
            ReadRegister(adapter, mac == GQB_LIB_FELME ? kFlashWindow64 : kFlashWindow);
        address = WindowPresent(reg) ? adapter->RegisterPhysicalAddress + kWindowOffset : 0;
    } else if (mac == GQB_LIB_KOSRLAN) {
        // Memory BAR 0 is this part's register BAR, and its flash-sequencer registers are the
        // window at 0xE000 inside it, where the chip code reaches them too (hw_addr + 0xE000).
        // BAR 0's own first registers are the device control and status words: the size read of
        // the controller block would take them for the flash's GbE region.
        address = device != nullptr ? PaxGetBarAddress(device, 0, 2) : 0;
        if (address != 0) address += GQB_FLASH_WINDOW_KOSR;
    }
    flash.FlashBarAddress = address;
    return address != 0 ? PAX_SUCCESS : PAX_FLASH_DOES_NOT_EXIST;
}

namespace {

// The LAN-on-motherboard flash controller block: mapped for the adapter's life and shared with
// the chip code.
PaxStatus MapLomController(PaxAdapterStructure* adapter) {
    FlashInfo& flash = adapter->Flash;
    PaxPrintDebugMessage(PAX_DEBUG_INITIALIZATION, "Flash Address: %08X'%08X\n",
                         static_cast<uint32_t>(flash.FlashBarAddress >> 32),
                         static_cast<uint32_t>(flash.FlashBarAddress));
    if (flash.FlashBarAddress == 0) return PAX_FLASH_DOES_NOT_EXIST;
    PaxPrintDebugMessage(PAX_DEBUG_INITIALIZATION, "Mapping Uvar Flash Controller\n");
    PaxStatus status = MapWindow(flash, kLomBlockLength);
    if (status != PAX_SUCCESS) return status;
    gqb_hw* hw = _PaxGbmHw(adapter);
    hw->flash_address = flash.FlashAddress;
    PaxPrintDebugMessage(PAX_DEBUG_INITIALIZATION,
                         "Uvar Flash Controller Registers Mapped to: %8.8x",
                         static_cast<uint32_t>(reinterpret_cast<uintptr_t>(flash.FlashAddress)));
    PaxPrintDebugMessage(PAX_DEBUG_INITIALIZATION,
                         "Reading flash size from Uvar flash controller register 0\n");
    const uint32_t region = gqb_read_flash_reg32(hw, hw->flash_address, GQB_FLASH_GFPREG);
    const uint32_t last = (region >> 16) & 0x1FFF, first = region & 0x1FFF;
    const uint32_t size = last >= first ? (last - first + 1) << 12 : 0;
    PaxPrintDebugMessage(PAX_DEBUG_INITIALIZATION, "Flash Size = 0x%08x\n", size);
    flash.FlashChipSize = flash.FlashSize = size;
    flash.FlashId = PAX_GBM_FLASH_ID_LOM;
    flash.FlashPart.FlashId = 0xFFFF;
    return PAX_SUCCESS;
}

// The Lindow parts' identification when the id commands found nothing.
PaxStatus IdentifyLindow(PaxAdapterStructure* adapter, PaxStatus identified) {
    if (identified != PAX_SUCCESS) {
        const uint32_t eecd = ReadRegister(adapter, kEecd);
        if ((eecd & kEecdActiveBank1) != 0) {
            adapter->Flash.FlashPart.Unprotect = 1;
            _PaxSerialFlashUnprotect(adapter);
            uint32_t size = 0;
            uint16_t id = 0;
            return _PaxGbmIsEepromValid(adapter)
                       ? _PaxGbmGetConfiguredLindowFlashIdAndSize(adapter, &size, &id)
                       : _PaxGbmGetLindowFlashIdAndSize(adapter, &size, &id);
        }
        FlashInfo& flash = adapter->Flash;
        flash.FlashId = PAX_VENDOR_ID;
        flash.FlashChipSize = kLindowProtectedSize;
        flash.FlashSize = 0;
        flash.FlashPartValid = 0;
        PaxPrintDebugMessage(
            PAX_DEBUG_INITIALIZATION,
            "Shared and protected flash. Reading configuration data from register set\n");
        PaxStatus status = _PaxGbmGetLindowFlashIdFromRegisters(adapter);
        uint32_t words = 0;
        PaxGetEepromSize(adapter, &words);
        PaxPrintDebugMessage(PAX_DEBUG_INITIALIZATION,
                             "Validating and correcting EEPROM checksum\n");
        gqb_validate_nvm_checksum(_PaxGbmHw(adapter));
        return status;
    }
    if (!_PaxGbmIsEepromValid(adapter)) _PaxGbmSetFlashOpcodesInRegisterSet(adapter);
    return identified;
}

}  // namespace

PaxStatus PaxGbmMapAndIdFlash(PaxAdapterStructure* adapter) {
    const uint32_t mac = adapter->MacType;
    FlashInfo& flash = adapter->Flash;
    PaxPrintDebugMessage(PAX_DEBUG_SDK_FUNCTION | PAX_DEBUG_INITIALIZATION,
                         "Entering PaxGbmMapAndIdFlash, MacType: %x\n", mac);
    if (mac == GQB_LIB_TELVO || (adapter->InitFlags & PAX_INIT_FLASH) == 0) {
        ClearFlash(flash);
        return PAX_FLASH_DOES_NOT_EXIST;
    }
    const uint32_t mode =
        mac == GQB_LIB_SABRI ? PaxGetFlashMode(adapter) : PAX_GBM_FLASH_MODE_NORMAL;
    if (mac == GQB_LIB_SABRI && mode != PAX_GBM_FLASH_MODE_NONE && flash.FlashSize != 0)
        return PAX_SUCCESS;
    if (flash.FlashAddress != nullptr) return PAX_SUCCESS;
    if (mac == GQB_LIB_SABRI && mode == PAX_GBM_FLASH_MODE_NONE) {
        ClearFlash(flash);
        return PAX_SUCCESS;
    }
    if ((mac == GQB_LIB_FELKE || mac == GQB_LIB_FELKI) && !_PaxGbmIsFlashPresent(adapter)) {
        flash.FlashChipSize = 0;
        flash.FlashId = 0;
        flash.FlashSize = 0;
        return PAX_SUCCESS;
    }
    if (InRange(mac, GQB_LIB_LOM_FIRST, GQB_LIB_LOM_LAST) && !_PaxGbmHw(adapter)->fpga_platform)
        return MapLomController(adapter);

    PaxPrintDebugMessage(PAX_DEBUG_INITIALIZATION, "Flash Address: %08X'%08X\n",
                         static_cast<uint32_t>(flash.FlashBarAddress >> 32),
                         static_cast<uint32_t>(flash.FlashBarAddress));
    if (flash.FlashBarAddress == 0 && mac != GQB_LIB_SABRI) return PAX_FLASH_DOES_NOT_EXIST;
    if (flash.FlashBarAddress != 0) {
        PaxStatus status = MapWindow(flash, kFirstMapLength);
        if (status != PAX_SUCCESS) return status;
    }
    PaxStatus identified = PAX_SUCCESS;
    if (mac == GQB_LIB_DORMA || mac >= GQB_LIB_DORNE) {
        identified = mac == GQB_LIB_SABRI && mode == PAX_GBM_FLASH_MODE_RESTRICTED
                         ? _PaxSabriIdentifyProtectedFlash(adapter)
                         : PaxSerialFlashIdentify(adapter);
        if (mac == GQB_LIB_GRAVLAN && identified != PAX_SUCCESS) {
            uint32_t size = 0;
            uint16_t id = 0;
            identified = _PaxGetFlashIdAndSize(adapter, &size, &id);
        }
        if (identified == PAX_SUCCESS && mac >= GQB_LIB_FELKO)
            _PaxGbmSetFlashOpcodesInRegisterSet(adapter);
    } else {
        uint32_t size = 0;
        uint16_t id = 0;
        identified = _PaxGetFlashIdAndSize(adapter, &size, &id);
    }
    if (mac == GQB_LIB_FELKE || mac == GQB_LIB_FELKI) IdentifyLindow(adapter, identified);
    uint32_t size = flash.FlashChipSize;
    const uint16_t id = flash.FlashId;
    flash.FlashPart.Size = size;
    if (flash.FlashAddress != nullptr) {
        PaxPrintDebugMessage(PAX_DEBUG_INITIALIZATION, "Flash ID: %04X Size: %08X\n", id, size);
        UnmapWindow(flash);
    }
    uint32_t limit = size;
    if (mac < GQB_LIB_FELME && mac != GQB_LIB_FELKE && mac != GQB_LIB_FELKI) {
        limit = _PaxGbmGetEepromFlashSize(adapter);
    } else if (mac >= GQB_LIB_FELME) {
        limit =
            WindowSize(ReadRegister(adapter, mac == GQB_LIB_FELME ? kFlashWindow64 : kFlashWindow));
    }
    flash.FlashChipSize = size;
    if (limit < size) {
        PaxPrintDebugMessage(
            PAX_DEBUG_INITIALIZATION,
            "Physical flash size is larger than EEPROM setting - setting flash size to %d\n",
            limit);
        size = limit;
    }
    if (size == 0) {
        flash.FlashChipSize = 0;
        flash.FlashBarAddress = 0;
        flash.FlashId = 0;
        flash.FlashAddress = nullptr;
        flash.FlashSize = 0;
        PaxPrintDebugMessage(PAX_DEBUG_OS,
                             "_PaxGbmMapAndIdFlash: Cannot detect flash size (it is 0!)\n");
        return PAX_FLASH_DOES_NOT_EXIST;
    }
    if (flash.FlashBarAddress != 0) {
        PaxStatus status = MapWindow(flash, size);
        if (status != PAX_SUCCESS) return status;
    }
    flash.FlashId = id;
    flash.FlashSize = size;
    if (mac == GQB_LIB_FELME && flash.FlashAddress != nullptr) {
        uint8_t first = 0;
        PaxStatus status = PaxReadFlash8(adapter, 0, &first);
        PaxPrintDebugMessage(PAX_DEBUG_INITIALIZATION,
                             "Workaround for first FLASH read: value 0x%02X (0x%08x)\n", first,
                             status);
    }
    if (mac == GQB_LIB_SABRI) {
        _PaxSabriInstallFlashOps(adapter);
        UnmapWindow(flash);
        flash.FlashSize = flash.FlashChipSize;
    }
    return PAX_SUCCESS;
}

namespace {

// The shared start of the three flash queries.
PaxStatus Queried(PaxAdapterHandle handle, void* out) {
    if (!PAX_VALID_HANDLE(handle)) return PAX_INVALID_ADAPTER_HANDLE;
    if (out == nullptr) return 1;
    PaxGbmMapAndIdFlash(AdapterOf(handle));
    return PaxGetFlashIdInfo(AdapterOf(handle)->Flash.FlashId, nullptr);
}

}  // namespace

PaxStatus _PaxGbmGetFlashMemoryAddress(PaxAdapterHandle handle, void** address,
                                       uint64_t* physical) {
    if (!PAX_VALID_HANDLE(handle)) return PAX_INVALID_ADAPTER_HANDLE;
    if (address == nullptr) return PAX_INVALID_PARAMETER;
    PaxAdapterStructure* adapter = AdapterOf(handle);
    PaxGbmMapAndIdFlash(adapter);
    const FlashInfo& flash = adapter->Flash;
    if (flash.FlashId == 0 || flash.FlashBarAddress == 0 || flash.FlashAddress == nullptr)
        return PAX_FLASH_DOES_NOT_EXIST;
    *address = flash.FlashAddress;
    if (physical != nullptr) *physical = flash.FlashBarAddress;
    return PAX_SUCCESS;
}

PaxStatus _PaxGbmGetFlashSize(PaxAdapterHandle handle, uint32_t* size) {
    PaxStatus status = Queried(handle, size);
    if (status == PAX_INVALID_ADAPTER_HANDLE || size == nullptr) return status;
    *size = AdapterOf(handle)->Flash.FlashSize;
    return status;
}

PaxStatus _PaxGbmGetFlashId(PaxAdapterHandle handle, uint16_t* id) {
    PaxStatus status = Queried(handle, id);
    if (status == PAX_INVALID_ADAPTER_HANDLE || id == nullptr) return status;
    *id = AdapterOf(handle)->Flash.FlashId;
    return status;
}

PaxStatus _PaxGbmGetFlashInfo(PaxAdapterHandle handle, FlashInfo* info) {
    PaxStatus status = Queried(handle, info);
    if (status == PAX_INVALID_ADAPTER_HANDLE || info == nullptr) return status;
    *info = AdapterOf(handle)->Flash;
    return status;
}

uint32_t _PaxGbmGetEepromFlashSize(PaxAdapterHandle handle) {
    if (!PAX_VALID_HANDLE(handle)) return 0;
    PaxAdapterStructure* adapter = AdapterOf(handle);
    const uint32_t mac = adapter->MacType;
    if (!_PaxGbmIsEepromValid(adapter)) return kKb64;
    uint16_t word = 0;
    uint32_t code = 0;
    if (mac == GQB_LIB_TELVA) {
        PaxReadEeprom16(handle, 0x28, &word);
        code = (word >> 1) & 0x7;
    } else if (mac < GQB_LIB_SABRI) {
        PaxReadEeprom16(handle, 0x0F, &word);
        code = mac >= GQB_LIB_FELKA ? (word >> 8) & 0x7 : (word >> 9) & 0x3;
    } else {
        PaxReadEeprom16(handle, kWordFlashSize, &word);
        code = word & 0x7;
        if (code <= 2) code = 0;
    }
    uint32_t size = kKb64 << code;
    bool keep = false;
    if (mac == GQB_LIB_FELME) {
        keep = (word & 0x20) == 0;
    } else if (mac > GQB_LIB_FELME) {
        uint16_t control = 0;
        PaxReadEeprom16(handle, 0x28, &control);
        keep = (control & 0x1) == 0;
    }
    if (keep && size >= kKb256) size -= kKb128;
    return size;
}

uint32_t _PaxGbmGetFlashMode(PaxAdapterHandle handle) {
    if (!PAX_VALID_HANDLE(handle)) return PAX_GBM_FLASH_MODE_NONE;
    if ((ReadRegister(handle, kEecd) & kEecdFlashFitted) == 0) return PAX_GBM_FLASH_MODE_NONE;
    if ((ReadRegister(handle, kFla) & kFlaRestricted) != 0) return PAX_GBM_FLASH_MODE_RESTRICTED;
    return FirmwareValid(handle) ? PAX_GBM_FLASH_MODE_NORMAL : PAX_GBM_FLASH_MODE_CORRUPTED;
}

PaxStatus _PaxGbmGetFlashVerifySkip(PaxAdapterHandle handle, uint32_t* skipBytes) {
    if (!PAX_VALID_HANDLE(handle)) return PAX_INVALID_ADAPTER_HANDLE;
    if (skipBytes == nullptr) return 1;
    if (MacTypeOf(handle) == GQB_LIB_FELKI) *skipBytes += kLindowNvmArea;
    return PAX_SUCCESS;
}

bool _PaxGbmIsFlashPresent(PaxAdapterStructure* adapter) {
    const uint32_t mac = adapter->MacType;
    return (mac == GQB_LIB_FELKE || mac == GQB_LIB_FELKI) &&
           _PaxGbmHw(adapter)->nvm.type == GQB_NVM_FLASH_SHADOWED;
}

bool _PaxGbmIsEepromValid(PaxAdapterStructure* adapter) {
    PaxPrintDebugMessage(PAX_DEBUG_SDK_FUNCTION, "Entering _PaxGbmIsEepromValid\n");
    if (_PaxGbmIsFlashPresent(adapter)) return (ReadRegister(adapter, kEecd) & kEecdPresent) != 0;
    PaxPrintDebugMessage(PAX_DEBUG_SDK_FUNCTION, "Validating EEPROM checksum\n");
    uint16_t checksum = 0, stored = 0;
    if (_PaxGbmCalculateEepromSwChecksum(adapter, &checksum) != PAX_SUCCESS ||
        PaxReadEeprom16(adapter, PAX_GBM_WORD_CHECKSUM, &stored) != PAX_SUCCESS)
        return false;
    return checksum == stored;
}

void _PaxGbmSetFlashOpcodesInRegisterSet(PaxAdapterStructure* adapter) {
    const uint32_t mac = adapter->MacType;
    PaxPrintDebugMessage(
        PAX_DEBUG_FLASH | PAX_DEBUG_SDK_FUNCTION | PAX_DEBUG_INITIALIZATION,
        "Entering _PaxGbmSetFlashOpcodesInRegisterSet - programming FLOP register\n");
    const PaxFlashIdEntry& row = adapter->Flash.FlashPart;
    uint32_t value = 0;
    if (mac == GQB_LIB_FELKE || mac == GQB_LIB_FELKI) {
        if ((row.FlashId >> 8) != 0xBF) value |= 1u << 18;
        if (row.SmallSectorSize == 4096) value |= 1u << 16;
    }
    const bool writes = mac == GQB_LIB_FELKE || mac == GQB_LIB_FELKI || mac >= GQB_LIB_FELKO;
    if (writes) {
        value |= uint32_t{row.SmallSectorEraseOpcode} << 8 | row.ChipEraseOpcode;
        WriteRegister(adapter, kFlop, value);
    }
    PaxPrintDebugMessage(PAX_DEBUG_FLASH | PAX_DEBUG_INITIALIZATION,
                         "Wrote 0x%08X to FLOP offset 0x%08X register\n", value,
                         writes ? kFlop : 0u);
}

PaxStatus _PaxSabriIdentifyProtectedFlash(PaxAdapterStructure* adapter) {
    uint16_t id = PAX_GBM_FLASH_ID_PROTECTED;
    const PaxFlashIdEntry* row = nullptr;
    const bool listed = PaxGetFlashInfoById(&id, &row);
    uint32_t size = row != nullptr ? row->Size : 0;
    if (listed && size == 0) {
        adapter->Flash.FlashId = PAX_GBM_FLASH_ID_PROTECTED;
        size = kKb64 << ((ReadRegister(adapter, kFla) >> 17) & 0x7);
    }
    PaxSetFlashInfo(adapter, row, size);
    return PAX_SUCCESS;
}

// ---- Access engines -----------------------------------------------------------------------------

void _PaxGbmSetBitBangFlashRegisters(PaxAdapterStructure* adapter) {
    FlashInfo& f = adapter->Flash;
    const uint32_t mac = adapter->MacType;
    if (mac == GQB_LIB_DORMA) {
        f.SpiControlRegister = kCtrlExt;
        f.SpiClockMask = 0x40;
        f.SpiChipSelectMask = 0x80;
        f.SpiDataRegister = kCtrl;
        f.SpiDataOutMask = 0x80000;
        f.SpiDataInMask = 0x40000;
        f.SpiDataInShift = 18;
    } else {
        f.SpiControlRegister = mac == GQB_LIB_SABRI ? kSabriBitBang : kFla;
        f.SpiClockMask = 0x1;
        f.SpiChipSelectMask = 0x2;
        f.SpiDataRegister = f.SpiControlRegister;
        f.SpiDataOutMask = 0x4;
        f.SpiDataInMask = 0x8;
        f.SpiDataInShift = 3;
    }
    f.BeginSerialAccess = _PaxGbmBeginBitBangFlashAccess;
    f.EndSerialAccess = _PaxGbmEndBitBangFlashAccess;
}

namespace {

void IdleLines(PaxAdapterStructure* adapter) {
    _PaxSerialFlashSetChipSelect(adapter, 1);
    _PaxSerialFlashSetDataOut(adapter, 0);
    _PaxSerialFlashClockLow(adapter);
}

}  // namespace

PaxStatus _PaxGbmBeginBitBangFlashAccess(void* handle) {
    auto* adapter = static_cast<PaxAdapterStructure*>(handle);
    if (adapter->MacType == GQB_LIB_DORMA) {
        IdleLines(adapter);
        WriteRegister(adapter, kCtrl, (ReadRegister(adapter, kCtrl) & ~(1u << 22)) | 1u << 23);
        WriteRegister(adapter, kCtrlExt, ReadRegister(adapter, kCtrlExt) | 0xC00);
        WriteRegister(adapter, kCtrlExt, ReadRegister(adapter, kCtrlExt) | 0x10);
        return PAX_SUCCESS;
    }
    const uint32_t reg = adapter->Flash.SpiControlRegister;
    WriteRegister(adapter, reg, ReadRegister(adapter, reg) | kFlaRequest);
    for (uint32_t i = 0; i < 10000 && (ReadRegister(adapter, reg) & kFlaGrant) == 0; ++i)
        PaxSleepMicroseconds(100);
    IdleLines(adapter);
    return PAX_SUCCESS;
}

PaxStatus _PaxGbmEndBitBangFlashAccess(void* handle) {
    auto* adapter = static_cast<PaxAdapterStructure*>(handle);
    if (adapter->MacType == GQB_LIB_DORMA) {
        IdleLines(adapter);
        WriteRegister(adapter, kCtrlExt, ReadRegister(adapter, kCtrlExt) & ~0x10u);
        WriteRegister(adapter, kCtrl, ReadRegister(adapter, kCtrl) & ~(1u << 23));
        WriteRegister(adapter, kCtrlExt, ReadRegister(adapter, kCtrlExt) & ~0xC00u);
        return PAX_SUCCESS;
    }
    const uint32_t reg = adapter->Flash.SpiControlRegister;
    WriteRegister(adapter, reg, ReadRegister(adapter, reg) & ~kFlaRequest);
    return PAX_SUCCESS;
}

void _PaxSabriSetFlswRegisters(PaxAdapterStructure* adapter) {
    const bool sabri = adapter->MacType == GQB_LIB_SABRI;
    adapter->Flash.FlswControlRegister = sabri ? kFlswControl : 0;
    adapter->Flash.FlswDataRegister = sabri ? kFlswData : 0;
    adapter->Flash.FlswCountRegister = sabri ? kFlswCount : 0;
}

namespace {

PaxStatus SetWriteControl(PaxAdapterHandle handle, uint32_t bits) {
    if (!PAX_VALID_HANDLE(handle)) return PAX_INVALID_ADAPTER_HANDLE;
    WriteRegister(handle, kEecd, (ReadRegister(handle, kEecd) & ~kEecdWriteMask) | bits);
    return PAX_SUCCESS;
}

// The address phase of an access through the I/O-port window; false for a bad handle.
bool IoAddress(PaxAdapterHandle handle, uint32_t offset) {
    if (!PAX_VALID_HANDLE(handle)) return false;
    PaxGbmMapAndIdFlash(AdapterOf(handle));
    PaxPortWrite32(AdapterOf(handle)->IoPortBase, offset + kIoFlashBase);
    return true;
}

uint32_t IoData(PaxAdapterHandle handle) {
    return AdapterOf(handle)->IoPortBase + 4;
}

}  // namespace

PaxStatus _PaxGbmFlashWriteEnable(PaxAdapterHandle handle) {
    return SetWriteControl(handle, kEecdWriteEnabled);
}

PaxStatus _PaxGbmFlashWriteDisable(PaxAdapterHandle handle) {
    return SetWriteControl(handle, kEecdWriteDisabled);
}

PaxStatus _PaxGbmIoReadFlash32(PaxAdapterHandle handle, uint32_t offset, uint32_t* value) {
    if (!PAX_VALID_HANDLE(handle)) return PAX_INVALID_ADAPTER_HANDLE;
    if (value == nullptr) return 1;
    IoAddress(handle, offset);
    *value = PaxPortRead32(IoData(handle));
    return PAX_SUCCESS;
}

PaxStatus _PaxGbmIoReadFlash16(PaxAdapterHandle handle, uint32_t offset, uint16_t* value) {
    if (!PAX_VALID_HANDLE(handle)) return PAX_INVALID_ADAPTER_HANDLE;
    if (value == nullptr) return 1;
    IoAddress(handle, offset);
    *value = PaxPortRead16(IoData(handle) + (offset & 1));
    return PAX_SUCCESS;
}

PaxStatus _PaxGbmIoReadFlash8(PaxAdapterHandle handle, uint32_t offset, uint8_t* value) {
    if (!PAX_VALID_HANDLE(handle)) return PAX_INVALID_ADAPTER_HANDLE;
    if (value == nullptr) return 1;
    IoAddress(handle, offset);
    *value = PaxPortRead8(IoData(handle) + (offset & 3));
    return PAX_SUCCESS;
}

PaxStatus _PaxGbmIoWriteFlash32(PaxAdapterHandle handle, uint32_t offset, uint32_t value) {
    if (!IoAddress(handle, offset)) return PAX_INVALID_ADAPTER_HANDLE;
    PaxPortWrite32(IoData(handle), value);
    return PAX_SUCCESS;
}

PaxStatus _PaxGbmIoWriteFlash16(PaxAdapterHandle handle, uint32_t offset, uint16_t value) {
    if (!IoAddress(handle, offset)) return PAX_INVALID_ADAPTER_HANDLE;
    PaxPortWrite16(IoData(handle) + (offset & 1), value);
    return PAX_SUCCESS;
}

PaxStatus _PaxGbmIoWriteFlash8(PaxAdapterHandle handle, uint32_t offset, uint8_t value) {
    if (!IoAddress(handle, offset)) return PAX_INVALID_ADAPTER_HANDLE;
    PaxPortWrite8(IoData(handle) + (offset & 3), value);
    return PAX_SUCCESS;
}

// The LAN-on-motherboard slots take byte offsets, as every other flash access of the core does
// (its callers pass byte offsets: pointer words doubled, module offsets). The chip code's word
// operations count words, so an even offset goes to word offset / 2; a word at an odd offset is
// made of its two bytes. A dword is the words at offset and offset + 2.

namespace {

int32_t UvaReadWord(gqb_hw* hw, uint32_t offset, uint16_t* value) {
    if ((offset & 1) == 0) return gqb_read_flash_word_uvarlan(hw, offset >> 1, value);
    uint8_t low = 0, high = 0;
    int32_t ret = gqb_read_flash_byte_uvarlan(hw, offset, &low);
    if (ret == GQB_SUCCESS) ret = gqb_read_flash_byte_uvarlan(hw, offset + 1, &high);
    *value = static_cast<uint16_t>(high << 8 | low);
    return ret;
}

int32_t UvaWriteWord(gqb_hw* hw, uint32_t offset, uint16_t value) {
    if ((offset & 1) == 0) return gqb_write_flash_word_uvarlan(hw, offset >> 1, value);
    const int32_t ret = gqb_write_flash_byte_uvarlan(hw, offset, static_cast<uint8_t>(value));
    if (ret != GQB_SUCCESS) return ret;
    return gqb_write_flash_byte_uvarlan(hw, offset + 1, static_cast<uint8_t>(value >> 8));
}

}  // namespace

PaxStatus _PaxGbmUvaWriteFlash8(PaxAdapterHandle handle, uint32_t offset, uint8_t value) {
    if (!PAX_VALID_HANDLE(handle)) return 1;
    return gqb_write_flash_byte_uvarlan(_PaxGbmHw(handle), offset, value) == GQB_SUCCESS
               ? PAX_SUCCESS
               : PAX_FLASH_WRITE_FAILED;
}

PaxStatus _PaxGbmUvaWriteFlash16(PaxAdapterHandle handle, uint32_t offset, uint16_t value) {
    if (!PAX_VALID_HANDLE(handle)) return 1;
    return UvaWriteWord(_PaxGbmHw(handle), offset, value) == GQB_SUCCESS ? PAX_SUCCESS
                                                                         : PAX_FLASH_WRITE_FAILED;
}

PaxStatus _PaxGbmUvaWriteFlash32(PaxAdapterHandle handle, uint32_t offset, uint32_t value) {
    if (!PAX_VALID_HANDLE(handle)) return 1;
    UvaWriteWord(_PaxGbmHw(handle), offset, static_cast<uint16_t>(value));
    return UvaWriteWord(_PaxGbmHw(handle), offset + 2, static_cast<uint16_t>(value >> 16)) ==
                   GQB_SUCCESS
               ? PAX_SUCCESS
               : PAX_FLASH_WRITE_FAILED;
}

PaxStatus _PaxGbmUvaReadFlash8(PaxAdapterHandle handle, uint32_t offset, uint8_t* value) {
    if (!PAX_VALID_HANDLE(handle) || value == nullptr) return 1;
    return gqb_read_flash_byte_uvarlan(_PaxGbmHw(handle), offset, value) == GQB_SUCCESS
               ? PAX_SUCCESS
               : PAX_FLASH_WRITE_FAILED;
}

PaxStatus _PaxGbmUvaReadFlash16(PaxAdapterHandle handle, uint32_t offset, uint16_t* value) {
    if (!PAX_VALID_HANDLE(handle) || value == nullptr) return 1;
    return UvaReadWord(_PaxGbmHw(handle), offset, value) == GQB_SUCCESS ? PAX_SUCCESS
                                                                        : PAX_FLASH_READ_FAILED;
}

PaxStatus _PaxGbmUvaReadFlash32(PaxAdapterHandle handle, uint32_t offset, uint32_t* value) {
    if (!PAX_VALID_HANDLE(handle) || value == nullptr) return 1;
    uint16_t low = 0, high = 0;
    UvaReadWord(_PaxGbmHw(handle), offset, &low);
    const int32_t last = UvaReadWord(_PaxGbmHw(handle), offset + 2, &high);
    *value = uint32_t{high} << 16 | low;
    return last == GQB_SUCCESS ? PAX_SUCCESS : PAX_FLASH_WRITE_FAILED;
}

PaxStatus _PaxGbmUvaEraseFlashImage(PaxAdapterHandle handle) {
    if (!PAX_VALID_HANDLE(handle)) return 1;
    PaxGbmMapAndIdFlash(AdapterOf(handle));
    gqb_erase_flash_bank_uvarlan(_PaxGbmHw(handle), 0);
    gqb_erase_flash_bank_uvarlan(_PaxGbmHw(handle), 1);
    return PAX_SUCCESS;
}

namespace {

// The software-sequencing cycle of the LAN-on-motherboard flash controller: the status byte at
// 0x90 (0 in progress, 2 done, 3 error), the 24-bit control above it (1 go, 4-6 opcode-menu
// entry, 8-9 byte count - 1, 14 data phase, 2 atomic), address 0x08 and data 0x10.
constexpr uint32_t kSwSequencing = 0x90;
constexpr uint8_t kSwInProgress = 0x01;
constexpr uint8_t kSwDone = 0x04;
constexpr uint8_t kSwError = 0x08;
constexpr uint32_t kSwGo = 0x02;
constexpr uint32_t kSwPolls = 5000;

uint8_t* Controller(PaxAdapterStructure* adapter) {
    return static_cast<uint8_t*>(adapter->Flash.FlashAddress);
}

PaxStatus _PaxGbmUvaFlashCycleInit(PaxAdapterStructure* adapter) {
    uint8_t* block = Controller(adapter);
    uint8_t status = PaxMmioRead8(block + kSwSequencing);
    if ((status & kSwError) == 0) {
        uint32_t i = 0;
        for (; i < kSwPolls && (status & kSwInProgress) != 0; ++i) {
            PaxSleepMicroseconds(1);
            status = PaxMmioRead8(block + kSwSequencing);
        }
        if ((status & kSwInProgress) != 0) return PAX_TIMEOUT_ERROR;
    }
    PaxMmioWrite8(block + kSwSequencing, static_cast<uint8_t>(status | kSwDone | kSwError));
    return PAX_SUCCESS;
}

PaxStatus _PaxGbmUvaFlashCycleGo(PaxAdapterStructure* adapter, uint32_t control, uint32_t polls) {
    uint8_t* block = Controller(adapter);
    const uint32_t word = PaxMmioRead32(block + kSwSequencing) & 0xFF;
    PaxMmioWrite32(block + kSwSequencing, word | (control | kSwGo) << 8);
    for (uint32_t i = 0; i < polls; ++i) {
        const uint8_t status = PaxMmioRead8(block + kSwSequencing);
        if ((status & kSwError) != 0) return PAX_HARDWARE_FAILURE;
        if ((status & kSwDone) != 0) return PAX_SUCCESS;
        PaxSleepMicroseconds(1);
    }
    return PAX_TIMEOUT_ERROR;
}

}  // namespace

PaxStatus _PaxGbmUvaReadFlashId(PaxAdapterHandle handle, uint16_t* id) {
    if (!PAX_VALID_HANDLE(handle)) return PAX_INVALID_ADAPTER_HANDLE;
    if (id == nullptr) return PAX_INVALID_PARAMETER;
    PaxAdapterStructure* adapter = AdapterOf(handle);
    PaxGbmMapAndIdFlash(adapter);
    // The controller block must be mapped: the cycle registers are inside it.
    if (Controller(adapter) == nullptr) return PAX_FLASH_DOES_NOT_EXIST;
    PaxStatus status = _PaxGbmUvaFlashCycleInit(adapter);
    if (status != PAX_SUCCESS) return status;
    uint8_t* block = Controller(adapter);
    PaxMmioWrite32(block + 0x08, 0);
    const uint32_t word = PaxMmioRead32(block + kSwSequencing);
    uint32_t control = (word >> 8) & 0xFFFFFF;
    control = (control & ~(0x70u | 0x300u | 0x4u)) | 5u << 4 | 2u << 8 | 0x4000u;
    PaxMmioWrite32(block + kSwSequencing, (word & 0xFF) | control << 8);
    status = _PaxGbmUvaFlashCycleGo(adapter, control, kSwPolls);
    if (status != PAX_SUCCESS) return status;
    const uint32_t data = PaxMmioRead32(block + 0x10);
    uint16_t value = static_cast<uint16_t>((data & 0xFF) << 8 | ((data >> 8) & 0xFF));
    if (value != 0 && (value >> 8) == (value & 0xFF))
        value = static_cast<uint16_t>(0xEF00 | (value & 0xFF));
    *id = value;
    return PAX_SUCCESS;
}

PaxStatus _PaxGbmEraseFlashRegion(PaxAdapterHandle handle, uint32_t offset, uint32_t length) {
    if (!PAX_VALID_HANDLE(handle)) return 1;
    PaxAdapterStructure* adapter = AdapterOf(handle);
    PaxGbmMapAndIdFlash(adapter);
    const uint64_t start = offset & ~0xFFFu;
    const uint64_t end = start + ((uint64_t{length} + 0xFFF) & ~uint64_t{0xFFF});
    if (adapter->Flash.FlashSize < end) return 1;
    // Only the banks the region lies in: erasing the other bank would take the image the part
    // runs on with it.
    gqb_hw* hw = _PaxGbmHw(adapter);
    const uint64_t bank =
        hw->nvm.flash_bank_size != 0 ? hw->nvm.flash_bank_size * 2u : adapter->Flash.FlashSize / 2u;
    PaxStatus status = PAX_SUCCESS;
    for (uint32_t b = 0; b < 2 && length != 0; ++b) {
        const uint64_t first = b * bank, last = first + bank;
        if (start < last && end > first && gqb_erase_flash_bank_uvarlan(hw, b) != GQB_SUCCESS)
            status = PAX_FLASH_WRITE_FAILED;
    }
    return status;
}

PaxStatus _PaxGbmEraseFlashImage(PaxAdapterHandle handle) {
    if (!PAX_VALID_HANDLE(handle)) return PAX_INVALID_ADAPTER_HANDLE;
    const uint32_t eecd = ReadRegister(handle, kEecd);
    WriteRegister(handle, kEecd, eecd & ~kEecdWriteMask);
    WriteRegister(handle, kFla, kFlaErase);
    PaxStatus status = PAX_FLASH_WRITE_FAILED;
    for (uint32_t i = 0; i < 100000; ++i) {
        if ((ReadRegister(handle, kFla) & kFlaBusy) == 0) {
            status = PAX_SUCCESS;
            break;
        }
        PaxSleepMilliseconds(1);
    }
    if (status != PAX_SUCCESS)
        FlashPrint("FLA bit indicates flash is busy and is not clearing. Erase did not succeed.\n");
    WriteRegister(handle, kEecd, eecd);
    return status;
}

PaxStatus _PaxGbmEraseFlashImageKeepNvm(PaxAdapterHandle handle) {
    FlashInfo info{};
    PaxGetFlashInfo(handle, &info);
    if (info.FlashSize <= kLindowNvmArea) return PAX_FLASH_DOES_NOT_EXIST;
    return _PaxSerialFlashEraseSectors(handle, kLindowNvmArea, info.FlashSize - kLindowNvmArea);
}

PaxStatus _PaxGbmWriteFlashImage(PaxAdapterHandle handle, const void* image, uint32_t length,
                                 PaxProgressCallback progress) {
    if (!PAX_VALID_HANDLE(handle)) return PAX_INVALID_ADAPTER_HANDLE;
    if (image == nullptr || uint64_t{length} + kLindowNvmArea > AdapterOf(handle)->Flash.FlashSize)
        return PAX_FLASH_IMAGE_BAD;
    const uint32_t total = length + kLindowNvmArea;
    auto* buffer = static_cast<uint8_t*>(PaxAllocateMemory(total, __FILE__, __LINE__));
    if (buffer == nullptr) return PAX_RESOURCE_ALLOCATION_FAILED;
    PaxStatus status = PAX_SUCCESS;
    for (uint32_t i = 0; i < kLindowNvmArea && status == PAX_SUCCESS; ++i)
        status = PaxReadFlash8(handle, i, &buffer[i]);
    if (status == PAX_SUCCESS) {
        std::memcpy(buffer + kLindowNvmArea, image, length);
        status = PaxGenericWriteFlashImage(handle, buffer, total, progress);
    }
    PaxFreeAllocatedMemory(buffer, __FILE__, __LINE__);
    return status;
}

// ---- Lindow shared flash ------------------------------------------------------------------------

namespace {

// The flash kinds the Lindow parts are built with.
struct LindowKind {
    uint16_t configuredId;  // from the NVM's FLOP chip-erase opcode
    uint16_t registerId;    // from the hardware's FLOP sector-erase opcode (0: none)
    uint8_t chipErase;
    uint8_t sectorErase;
    uint32_t sectorSize;
    uint8_t flag;
    bool tried;  // taken part in the identification by trial
};

constexpr LindowKind kLindowKinds[] = {
    {0x1F86, 0x0000, 0x62, 0x00, 0, 0, false},    // Atmel
    {0xBF86, 0xBF00, 0x60, 0x20, 4096, 0, true},  // SST
    {0x9D86, 0x9D00, 0xC7, 0xD7, 4096, 1, true},  // PMC
    {0x2086, 0x2000, 0x00, 0xDB, 256, 1, true},   // Numonyx
};

// The NVM words through which a kind's opcodes are configured (as the commit of a kind's
// settings would have left them).
constexpr uint32_t kNvmSectorWord = 0x11;
constexpr uint32_t kNvmSectorSizeWord = 0x12;
constexpr uint32_t kNvmChipEraseWord = 0x4A;

PaxStatus ApplyRow(PaxAdapterStructure* adapter, uint16_t id, uint32_t size) {
    const PaxFlashIdEntry* row = nullptr;
    PaxGetFlashInfoById(&id, &row);
    return PaxSetFlashInfo(adapter, row, size);
}

}  // namespace

PaxStatus _PaxGbmGetConfiguredLindowFlashIdAndSize(PaxAdapterStructure* adapter, uint32_t* size,
                                                   uint16_t* id) {
    PaxPrintDebugMessage(PAX_DEBUG_SDK_FUNCTION | PAX_DEBUG_INITIALIZATION,
                         "Entering _PaxGbmGetConfiguredLindowFlashIdAndSize - reading and setting "
                         "flash ID and size from the NVM\n");
    const uint32_t bytes = 128u << ((ReadRegister(adapter, kEecd) >> kEecdSizeShift) & 0xF);
    const uint8_t chipErase = static_cast<uint8_t>(ReadRegister(adapter, kFlop));
    uint16_t found = 0;
    for (const LindowKind& k : kLindowKinds)
        if (k.chipErase == chipErase) found = k.configuredId;
    if (size != nullptr) *size = bytes;
    if (id != nullptr) *id = found;
    return ApplyRow(adapter, found, bytes);
}

PaxStatus _PaxGbmGetLindowFlashIdAndSize(PaxAdapterStructure* adapter, uint32_t* size,
                                         uint16_t* id) {
    PaxPrintDebugMessage(PAX_DEBUG_SDK_FUNCTION | PAX_DEBUG_INITIALIZATION,
                         "Entering _PaxGbmGetLindowFlashIdAndSize - using protected flash trial "
                         "and error mechanism to detect the flash\n");
    // The trial only reads: the NVM banks keep the opcodes the part was configured with (the
    // words a commit of a kind's settings leaves), so each kind is matched against what a bank
    // holds. Writing test images into the flash would destroy the NVM it is meant to identify.
    for (uint32_t bank = 0; bank < 2; ++bank) {
        const uint32_t base = bank * 0x1000;
        uint8_t b[6] = {};
        const uint32_t at[6] = {2 * kNvmSectorWord,     2 * kNvmSectorWord + 1,
                                2 * kNvmSectorSizeWord, 2 * kNvmSectorSizeWord + 1,
                                2 * kNvmChipEraseWord,  2 * kNvmChipEraseWord + 1};
        bool read = true;
        for (uint32_t i = 0; i < 6 && read; ++i)
            read = PaxReadFlash8(adapter, base + at[i], &b[i]) == PAX_SUCCESS;
        if (!read) continue;
        const uint16_t sector = static_cast<uint16_t>(b[0] | b[1] << 8);
        const uint16_t sectorSize = static_cast<uint16_t>(b[2] | b[3] << 8);
        const uint16_t chip = static_cast<uint16_t>(b[4] | b[5] << 8);
        for (const LindowKind& k : kLindowKinds) {
            if (!k.tried) continue;
            const uint16_t small = k.sectorSize == 4096 ? 1 : 0;
            if (sector == uint16_t{k.sectorErase} << 8 && sectorSize == (0x7E10 | small << 2) &&
                chip == (uint16_t{k.chipErase} << 8 | uint16_t{k.flag} << 5)) {
                if (size != nullptr) *size = kMb1;
                if (id != nullptr) *id = k.configuredId;
                ApplyRow(adapter, k.configuredId, kMb1);
                return PAX_SUCCESS;
            }
        }
    }
    if (size != nullptr) *size = 0;
    if (id != nullptr) *id = PAX_GBM_FLASH_ID_NONE;
    return PAX_FLASH_ID_UNKNOWN;
}

PaxStatus _PaxGbmGetLindowFlashIdFromRegisters(PaxAdapterStructure* adapter) {
    const uint8_t sector = static_cast<uint8_t>(ReadRegister(adapter, kFlop) >> 8);
    for (const LindowKind& k : kLindowKinds)
        if (k.registerId != 0 && k.sectorErase == sector)
            return ApplyRow(adapter, k.registerId, kLindowProtectedSize);
    return PAX_FLASH_ID_UNKNOWN;
}
