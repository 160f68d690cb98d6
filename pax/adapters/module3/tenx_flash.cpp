// The 10 GbE family's NVM flash: identification and sizing, write enable, the FLA register
// erase, flash ownership, the Yorva firmware's host-interface flash commands, and the module
// layouts and image writes of Yimda and of the Yorva types.
#include "pax/adapters/module3/tenx_flash.h"

#include <cstdio>
#include <cstring>

#include "chipcode/tenx/tenx_api.h"
#include "chipcode/tenx/tenx_common.h"
#include "chipcode/tenx/tenx_devids.h"
#include "chipcode/tenx/tenx_yorva.h"
#include "pax/adapters/module3/tenx_eeprom.h"
#include "pax/adapters/module3/tenx_i.h"
#include "pax/src/paxadapter.h"
#include "pax/src/paxbranding.h"
#include "pax/src/paxdebug.h"
#include "pax/src/paxflash.h"
#include "pax/src/paxos.h"
#include "pax/src/paxslots.h"
#include "pax/src/paxstatus.h"
#include "pax/src/paxverify.h"

namespace {

constexpr uint32_t K = 1024;

// FLA and EEC bits.
constexpr uint32_t kFlaClock = 0x1;
constexpr uint32_t kFlaChipSelect = 0x2;
constexpr uint32_t kFlaDataOut = 0x4;
constexpr uint32_t kFlaDataIn = 0x8;
constexpr uint32_t kFlaRequest = 0x10;
constexpr uint32_t kFlaGrant = 0x20;
constexpr uint32_t kFlaHostInterfaceOnly = 0x40;
constexpr uint32_t kFlaBlockShift = 20;
constexpr uint32_t kFlaBlockMask = 0x1FFu << kFlaBlockShift;
constexpr uint32_t kFlaBlockErase = 1u << 29;
constexpr uint32_t kFlaBusy = 1u << 30;
constexpr uint32_t kFlaDeviceErase = 1u << 31;
constexpr uint32_t kEecWriteField = 0x30;
constexpr uint32_t kEecWriteEnable = 0x20;
constexpr uint32_t kEecWriteDisable = 0x10;
constexpr uint32_t kEecFlashPresent = 0x100;
constexpr uint32_t kEecBank = 0x2000000;

constexpr uint32_t kFlop = 0x1013C;
constexpr uint32_t kFlashSizeYimda = 0x110F4;
constexpr uint32_t kFlashSizeYorva = 0x11048;
constexpr uint32_t kUpdateInProgress = 0x200;
constexpr uint32_t kRegsmp = 0x80000000u;

constexpr uint32_t kIdentifyWindow = 0x5555;
constexpr uint32_t kBlock = 4096;
constexpr uint32_t kBlocks = 512;
constexpr uint32_t kDeviceBlock = 0xFFFFFFFFu;
constexpr uint32_t kGrantPolls = 10000;
constexpr uint32_t kErasePolls = 100000;
constexpr uint32_t kOwnershipTries = 10;
constexpr uint32_t kOwnershipWaitMs = 800;
constexpr uint32_t kApplyPolls = 200;
constexpr uint16_t kProtectedFlashId = 0xFAFA;
constexpr uint32_t kCommandTimeoutMs = 500;
constexpr uint32_t kEraseTimeoutMs = 1000;
constexpr uint32_t kAuthenticateTimeoutMs = 5000;

constexpr uint32_t kYimdaBank = 4096;
constexpr uint32_t kYimdaImageMinimum = 8192;
constexpr uint32_t kYimdaOptionRomSize = 512 * K;
constexpr uint32_t kYimdaModuleSize = 256 * K;
constexpr uint32_t kYorvaBank = 0x4000;
constexpr uint32_t kYorvaImageMinimum = 0x8000;
constexpr uint32_t kYorvaEmbeddedModuleSize = 0x2000;
constexpr uint32_t kYorvaHeader = 4096;
constexpr uint32_t kYorvaVersionOffset = 0x290;
constexpr uint32_t kYorvaPhyVersion = 0x5FE;
constexpr uint32_t kLastListedModule = 21;

PaxAdapterStructure* Adapter(PaxAdapterHandle handle) {
    return PaxGetAdapterStructure(handle);
}

PaxMacType MacOf(PaxAdapterHandle handle) {
    return Adapter(handle)->MacType;
}

tenx_hw* Hw(PaxAdapterHandle handle) {
    return _PaxTenxHw(handle);
}

uint32_t Register(PaxAdapterHandle handle, uint32_t index) {
    return TENX_MVALS(Hw(handle), index);
}

uint32_t ReadRegister(PaxAdapterHandle handle, uint32_t offset) {
    uint32_t value = 0;
    PaxReadMacRegister32(handle, offset, &value);
    return value;
}

void WriteRegister(PaxAdapterHandle handle, uint32_t offset, uint32_t value) {
    PaxWriteMacRegister32(handle, offset, value);
}

bool ValidWord(uint16_t word) {
    return word != 0 && word != 0xFFFF;
}

// A flash pointer word: with bit 15 in 4 KiB units, otherwise a byte offset.
uint32_t DecodePointer(uint16_t word) {
    return (word & 0x8000) ? uint32_t{word & 0x7FFFu} * kBlock : word;
}

bool BankValid(const uint8_t* bank) {
    return (bank[0] & 0xC0) == 0x40;
}

uint16_t Le16(const uint8_t* p) {
    return static_cast<uint16_t>(p[0] | p[1] << 8);
}

void PutBe16(uint8_t* p, uint32_t value) {
    p[0] = static_cast<uint8_t>(value >> 8);
    p[1] = static_cast<uint8_t>(value);
}

void PutBe32(uint8_t* p, uint32_t value) {
    PutBe16(p, value >> 16);
    PutBe16(p + 2, value);
}

uint32_t Be32(const uint8_t* p) {
    return uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | p[3];
}

uint16_t* WordsOf(const uint8_t* bytes, uint32_t count) {
    auto* words = static_cast<uint16_t*>(
        PaxAllocateMemory(count * static_cast<uint32_t>(sizeof(uint16_t)), __FILE__, __LINE__));
    if (words == nullptr) return nullptr;
    for (uint32_t i = 0; i < count; ++i) words[i] = Le16(bytes + 2 * i);
    return words;
}

// ---- Host-interface commands ----------------------------------------------------------------

// A command record of `length` bytes sent through the chip code's transport, the reply (when
// asked) read back into `record`; 0 when the transport and the firmware's status both say so.
PaxStatus SendCommand(PaxAdapterHandle handle, uint8_t* record, uint32_t length, uint32_t timeoutMs,
                      bool reply, bool readStatus = false, uint8_t* statusByte = nullptr) {
    uint32_t buffer[4] = {};
    std::memcpy(buffer, record, length);
    tenx_hw* hw = Hw(handle);
    const int32_t sent = tenx_host_interface_command(hw, buffer, length, timeoutMs, reply);
    if (reply) std::memcpy(record, buffer, sizeof buffer < 16 ? sizeof buffer : 16);
    uint8_t status = 0;
    const int32_t answered = tenx_get_hi_status(hw, &status);
    if (statusByte != nullptr) *statusByte = status;
    if (sent != TENX_SUCCESS) return PAX_HOST_INTERFACE_COMMAND_FAILURE;
    if (answered == TENX_SUCCESS || (readStatus && (status & 0xF) == 1)) return PAX_SUCCESS;
    return PAX_HOST_INTERFACE_COMMAND_FAILURE;
}

// The flash-access record: command, data length, 0xFF, then the address and the byte count.
void FlashRecord(uint8_t* record, uint8_t command, uint32_t dataLength, uint32_t address,
                 uint32_t count) {
    std::memset(record, 0, 12);
    record[0] = command;
    PutBe16(record + 1, dataLength);
    record[3] = 0xFF;
    PutBe32(record + 4, address);
    PutBe16(record + 8, count);
}

// Ownership that a routine takes only when the caller does not hold it already.
struct ScopedOwnership {
    PaxAdapterHandle handle;
    bool taken = false;
    PaxStatus Take(bool write) {
        const FlashInfo& flash = Adapter(handle)->Flash;
        if (write ? flash.WriteOwnershipHeld : flash.ReadOwnershipHeld) return PAX_SUCCESS;
        PaxStatus status = PaxAcquireFlashOwnership(handle, write);
        taken = status == PAX_SUCCESS;
        return status;
    }
    void Release() {
        if (taken) PaxReleaseFlashOwnership(handle);
        taken = false;
    }
};

// SW_FW_SYNC read without stealing its register semaphore: a read that finds bit 31 clear
// takes it, so the value goes back with it clear again.
uint32_t ReadSync(PaxAdapterHandle handle) {
    const uint32_t sync = Register(handle, TENX_MVALS_SWFW_SYNC);
    const uint32_t value = ReadRegister(handle, sync);
    if (!(value & kRegsmp)) WriteRegister(handle, sync, value);
    return value;
}

// The update-in-progress bit, set or cleared the same way.
void SetUpdateInProgress(PaxAdapterHandle handle, bool on) {
    const uint32_t sync = Register(handle, TENX_MVALS_SWFW_SYNC);
    const uint32_t value = ReadRegister(handle, sync);
    uint32_t next = on ? value | kUpdateInProgress : value & ~kUpdateInProgress;
    if (!(value & kRegsmp)) next &= ~kRegsmp;
    WriteRegister(handle, sync, next);
}

}  // namespace

// ---- Serial interface, identification and mapping --------------------------------------------

void _PaxTenxInstallSerialFlashOps(PaxAdapterHandle handle) {
    FlashInfo& flash = Adapter(handle)->Flash;
    const uint32_t fla = Register(handle, TENX_MVALS_FLA);
    flash.SpiControlRegister = fla;
    flash.SpiClockMask = kFlaClock;
    flash.SpiChipSelectMask = kFlaChipSelect;
    flash.SpiDataRegister = fla;
    flash.SpiDataOutMask = kFlaDataOut;
    flash.SpiDataInMask = kFlaDataIn;
    flash.SpiDataInShift = 3;
    flash.BeginSerialAccess = _PaxTenxSerialFlashBeginAccess;
    flash.EndSerialAccess = _PaxTenxSerialFlashEndAccess;
}

PaxStatus _PaxTenxSerialFlashBeginAccess(void* structure) {
    auto* adapter = static_cast<PaxAdapterStructure*>(structure);
    PaxAdapterHandle handle = adapter;
    PaxStatus status = PaxAcquireFlashOwnership(handle, false);
    if (status != PAX_SUCCESS && status != PAX_NOT_IMPLEMENTED) return status;
    const uint32_t fla = Register(handle, TENX_MVALS_FLA);
    WriteRegister(handle, fla, ReadRegister(handle, fla) | kFlaRequest);
    bool granted = false;
    for (uint32_t i = 0; i < kGrantPolls && !granted; ++i) {
        granted = (ReadRegister(handle, fla) & kFlaGrant) != 0;
        if (!granted) PaxSleepMicroseconds(100);
    }
    if (!granted) {
        // Lines the hardware has not handed over are not driven: the request is withdrawn.
        PaxPrintDebugMessage(PAX_DEBUG_FLASH, "Flash access was not granted\n");
        WriteRegister(handle, fla, ReadRegister(handle, fla) & ~kFlaRequest);
        if (status == PAX_SUCCESS) PaxReleaseFlashOwnership(handle);
        return PAX_TIMEOUT_ERROR;
    }
    _PaxSerialFlashSetChipSelect(adapter, 1);
    _PaxSerialFlashSetDataOut(adapter, 0);
    _PaxSerialFlashClockLow(adapter);
    return PAX_SUCCESS;
}

PaxStatus _PaxTenxSerialFlashEndAccess(void* structure) {
    auto* adapter = static_cast<PaxAdapterStructure*>(structure);
    PaxAdapterHandle handle = adapter;
    const uint32_t fla = Register(handle, TENX_MVALS_FLA);
    const uint32_t value = ReadRegister(handle, fla);
    if (value & kFlaRequest) WriteRegister(handle, fla, value & ~kFlaRequest);
    const FlashInfo& flash = adapter->Flash;
    if (flash.ReadOwnershipHeld || flash.WriteOwnershipHeld) PaxReleaseFlashOwnership(handle);
    return PAX_SUCCESS;
}

PaxStatus _PaxTenxMapAndIdFlash(PaxAdapterHandle handle) {
    PaxAdapterStructure* adapter = Adapter(handle);
    FlashInfo& flash = adapter->Flash;
    const PaxMacType mac = adapter->MacType;
    if (!(adapter->InitFlags & PAX_INIT_FLASH)) {
        flash.FlashSize = 0;
        flash.FlashChipSize = 0;
        flash.FlashId = 0xFFFF;
        flash.FlashPart.FlashId = 0xFFFF;
        flash.SavedRomBar = 0;
        return PAX_FLASH_DOES_NOT_EXIST;
    }
    if (flash.FlashAddress != nullptr) return PAX_SUCCESS;
    const uint32_t mode =
        mac >= PAX_MAC_TENX_YORVA ? PaxGetFlashMode(handle) : PAX_TENX_FLASH_MODE_NONE;
    if (mac >= PAX_MAC_TENX_YORVA && mode != PAX_TENX_FLASH_MODE_ABSENT && flash.FlashSize != 0)
        return PAX_SUCCESS;
    const uint64_t physical = flash.FlashBarAddress;
    PaxPrintDebugMessage(PAX_DEBUG_FLASH | PAX_DEBUG_INITIALIZATION, "Flash Address: %08X'%08X\n",
                         static_cast<uint32_t>(physical >> 32), static_cast<uint32_t>(physical));
    if (physical == 0) return PAX_FLASH_DOES_NOT_EXIST;

    uint32_t length = kIdentifyWindow;
    void* window = nullptr;
    if (PaxMapPhysicalAddress(&window, static_cast<uint32_t>(physical),
                              static_cast<uint32_t>(physical >> 32), &length) != PAX_SUCCESS)
        return PAX_FLASH_DOES_NOT_EXIST;
    flash.FlashAddress = window;
    flash.FlashSize = length;

    PaxStatus identified = PAX_SUCCESS;
    if (mac < PAX_MAC_TENX_YORVA ||
        (mode != PAX_TENX_FLASH_MODE_HOST_INTERFACE && mac != PAX_MAC_TENX_YORVAEM_A))
        PaxSerialFlashIdentify(adapter);
    else
        identified = _PaxTenxHostIfIdentifyFlash(handle);
    PaxPrintDebugMessage(PAX_DEBUG_FLASH | PAX_DEBUG_INITIALIZATION, "Flash ID: %04X Size: %08X\n",
                         flash.FlashId, flash.FlashChipSize);
    _PaxTenxSyncFlopRegister(handle);
    PaxUnmapPhysicalAddress(flash.FlashAddress, static_cast<uint32_t>(physical),
                            static_cast<uint32_t>(physical >> 32), flash.FlashSize);
    flash.FlashAddress = nullptr;
    flash.FlashSize = 0;
    if (identified != PAX_SUCCESS) {
        PaxPrintDebugMessage(PAX_DEBUG_FLASH, "The firmware did not identify the flash\n");
        // The modules and the firmware's flash commands are the family's whatever the firmware
        // answers: a flash of unknown size that every access reports as failing, not a device
        // of another layout.
        if (mac > PAX_MAC_TENX_YIMDA && mode != PAX_TENX_FLASH_MODE_CORRUPTED_FIRMWARE)
            _PaxYorvaInstallFlashOps(handle);
        return identified;
    }

    // What the EEPROM or the strapping declares the flash to be.
    uint32_t limit = 64 * K;
    if (mac == PAX_MAC_TENX_TARKA) {
        uint16_t pcie = 0;
        uint16_t word = 0;
        if (_PaxTenxIsEepromChecksumValid(handle) &&
            PaxReadEeprom16(handle, PAX_TENX_WORD_PCIE_POINTER, &pcie) == PAX_SUCCESS &&
            PaxReadEeprom16(handle, uint32_t{pcie} + 7, &word) == PAX_SUCCESS)
            limit = 64 * K << ((word >> 8) & 7);
    } else if (mac == PAX_MAC_TENX_TARKE || mac == PAX_MAC_TENX_YIMDA) {
        const uint32_t value = ReadRegister(handle, kFlashSizeYimda);
        limit = 64 * K << ((value >> 8) & 7);
        if (!(value & 0x2000) && limit > 128 * K) limit -= 128 * K;
    } else {
        const uint32_t value = ReadRegister(handle, kFlashSizeYorva);
        limit = 64 * K << ((value >> 6) & 7);
        if (!(value & 0x4)) limit -= 256 * K;
    }
    uint32_t size = flash.FlashChipSize;
    if (limit < size) {
        PaxPrintDebugMessage(PAX_DEBUG_FLASH | PAX_DEBUG_INITIALIZATION,
                             "Physical flash size is larger than EEPROM setting - setting flash "
                             "size to %d\n",
                             limit);
        size = limit;
    }
    length = size;
    window = nullptr;
    if (PaxMapPhysicalAddress(&window, static_cast<uint32_t>(physical),
                              static_cast<uint32_t>(physical >> 32), &length) == PAX_SUCCESS) {
        flash.FlashAddress = window;
        flash.FlashSize = length;
    }
    flash.FlashPart.FlashId = flash.FlashId;
    flash.SavedRomBar = 0;

    if (mac > PAX_MAC_TENX_YIMDA && mode != PAX_TENX_FLASH_MODE_CORRUPTED_FIRMWARE) {
        _PaxYorvaInstallFlashOps(handle);
        if (flash.FlashAddress != nullptr)
            PaxUnmapPhysicalAddress(flash.FlashAddress, static_cast<uint32_t>(physical),
                                    static_cast<uint32_t>(physical >> 32), flash.FlashSize);
        flash.FlashAddress = nullptr;
        flash.FlashSize = flash.FlashChipSize;
    }
    return PAX_SUCCESS;
}

PaxStatus _PaxTenxSyncFlopRegister(PaxAdapterHandle handle) {
    const PaxFlashIdEntry& row = Adapter(handle)->Flash.FlashPart;
    const uint8_t block = MacOf(handle) < PAX_MAC_TENX_YIMDA ? row.LargeSectorEraseOpcode
                                                             : row.SmallSectorEraseOpcode;
    const uint32_t value = uint32_t{row.ChipEraseOpcode} << 8 | block;
    if (ReadRegister(handle, kFlop) != value) {
        WriteRegister(handle, kFlop, value);
        PaxPrintDebugMessage(PAX_DEBUG_FLASH, "Wrote %X to FLOP register\n", value);
    }
    return PAX_SUCCESS;
}

namespace {

// Identification first, as every flash query does; its own failure (other than "no flash")
// is the query's answer.
PaxStatus Identified(PaxAdapterHandle handle) {
    PaxStatus status = _PaxTenxMapAndIdFlash(handle);
    return status == PAX_FLASH_DOES_NOT_EXIST ? PAX_SUCCESS : status;
}

}  // namespace

PaxStatus _PaxTenxGetFlashMemoryAddress(PaxAdapterHandle handle, void** address,
                                        uint64_t* physical) {
    if (!PAX_VALID_HANDLE(handle)) return PAX_INVALID_ADAPTER_HANDLE;
    if (address == nullptr) return PAX_INVALID_PARAMETER;
    _PaxTenxMapAndIdFlash(handle);
    const FlashInfo& flash = Adapter(handle)->Flash;
    if (flash.FlashId == 0 || flash.FlashBarAddress == 0 || flash.FlashAddress == nullptr)
        return PAX_FLASH_DOES_NOT_EXIST;
    *address = flash.FlashAddress;
    if (physical != nullptr) *physical = flash.FlashBarAddress;
    return PAX_SUCCESS;
}

PaxStatus _PaxTenxGetFlashInfo(PaxAdapterHandle handle, FlashInfo* info) {
    PaxStatus status = Identified(handle);
    if (status != PAX_SUCCESS) return status;
    *info = Adapter(handle)->Flash;
    return PaxGetFlashIdInfo(info->FlashId, nullptr);
}

PaxStatus _PaxTenxGetFlashSize(PaxAdapterHandle handle, uint32_t* size) {
    PaxStatus status = Identified(handle);
    if (status != PAX_SUCCESS) return status;
    *size = Adapter(handle)->Flash.FlashSize;
    return PaxGetFlashIdInfo(Adapter(handle)->Flash.FlashId, nullptr);
}

PaxStatus _PaxTenxGetFlashId(PaxAdapterHandle handle, uint16_t* id) {
    PaxStatus status = Identified(handle);
    if (status != PAX_SUCCESS) return status;
    *id = Adapter(handle)->Flash.FlashId;
    return PaxGetFlashIdInfo(*id, nullptr);
}

namespace {

PaxStatus SetWriteField(PaxAdapterHandle handle, uint32_t field) {
    const uint32_t eec = Register(handle, TENX_MVALS_EEC);
    WriteRegister(handle, eec, (ReadRegister(handle, eec) & ~kEecWriteField) | field);
    return PAX_SUCCESS;
}

}  // namespace

PaxStatus _PaxTenxFlashWriteEnable(PaxAdapterHandle handle) {
    return SetWriteField(handle, kEecWriteEnable);
}

PaxStatus _PaxTenxFlashWriteDisable(PaxAdapterHandle handle) {
    return SetWriteField(handle, kEecWriteDisable);
}

// ---- Register erase -------------------------------------------------------------------------

PaxStatus _PaxTenxEraseFlashBlockByFla(PaxAdapterHandle handle, uint32_t block) {
    const uint32_t fla = Register(handle, TENX_MVALS_FLA);
    const uint32_t eec = Register(handle, TENX_MVALS_EEC);
    uint32_t value = ReadRegister(handle, fla);
    if (block == kDeviceBlock) {
        value |= kFlaDeviceErase;
    } else {
        if (block >= kBlocks) return PAX_INVALID_PARAMETER;
        value &= ~(kFlaBlockMask | kFlaBlockErase);
        value |= kFlaBlockErase | block << kFlaBlockShift;
    }
    const uint32_t saved = ReadRegister(handle, eec);
    WriteRegister(handle, eec, saved & ~kEecWriteField);
    WriteRegister(handle, fla, value);
    PaxStatus status = PAX_FLASH_WRITE_FAILED;
    for (uint32_t i = 0; i < kErasePolls; ++i) {
        if (!(ReadRegister(handle, fla) & kFlaBusy)) {
            status = PAX_SUCCESS;
            break;
        }
        PaxSleepMilliseconds(1);
    }
    if (status != PAX_SUCCESS)
        PaxPrintDebugMessage(PAX_DEBUG_FLASH,
                             "FLA bit indicates flash is busy and is not clearing. Erase did not "
                             "succeed.\n");
    WriteRegister(handle, eec, saved);
    return status;
}

PaxStatus _PaxTenxEraseFlashRegion(PaxAdapterHandle handle, uint32_t offset, uint32_t length) {
    if (offset % kBlock != 0) return PAX_INVALID_PARAMETER;
    PaxStatus status = PaxAcquireFlashOwnership(handle, true);
    if (status != PAX_SUCCESS) {
        PaxPrintDebugMessage(PAX_DEBUG_FLASH | PAX_DEBUG_DIAGNOSTIC_FAILURE,
                             "Unable to acquire access!\n");
        return status;
    }
    const uint64_t end = (static_cast<uint64_t>(offset) + length + kBlock - 1) / kBlock;
    for (uint32_t block = offset / kBlock; block < end; ++block) {
        status = _PaxTenxEraseFlashBlockByFla(handle, block);
        if (status != PAX_SUCCESS) {
            PaxPrintDebugMessage(PAX_DEBUG_FLASH, "Unable to erase sector %x!\n", block);
            break;
        }
        if (block != 0 && block % 4 == 0) {
            // The firmware gets the flash for a moment after every fourth block.
            PaxReleaseFlashOwnership(handle);
            PaxSleepMilliseconds(5);
            status = PaxAcquireFlashOwnership(handle, true);
            if (status != PAX_SUCCESS) {
                PaxPrintDebugMessage(PAX_DEBUG_FLASH, "Lost flash access!\n");
                return status;
            }
        }
    }
    PaxReleaseFlashOwnership(handle);
    return status;
}

PaxStatus _PaxTenxEraseFlashImage(PaxAdapterHandle handle) {
    PaxStatus status = PaxAcquireFlashOwnership(handle, true);
    if (status != PAX_SUCCESS) return status;
    status = _PaxTenxEraseFlashBlockByFla(handle, kDeviceBlock);
    PaxReleaseFlashOwnership(handle);
    return status;
}

uint32_t _PaxTenxGetEepromFlashSize(PaxAdapterHandle handle) {
    const PaxMacType mac = MacOf(handle);
    auto sectionWord = [&](uint16_t* word) {
        uint16_t pcie = 0;
        return PaxReadEeprom16(handle, PAX_TENX_WORD_PCIE_POINTER, &pcie) == PAX_SUCCESS &&
               PaxReadEeprom16(handle, uint32_t{pcie} + 7, word) == PAX_SUCCESS;
    };
    uint16_t word = 0;
    if (mac < PAX_MAC_TENX_YIMDA) {
        if (!_PaxTenxIsEepromChecksumValid(handle) || !sectionWord(&word)) return 64 * K;
        uint32_t size = 64 * K << ((word >> 8) & 7);
        if (mac == PAX_MAC_TENX_TARKE && !(word & 0x2000) && size > 128 * K) size -= 128 * K;
        return size;
    }
    uint16_t control = 0;
    PaxReadEeprom16(handle, PAX_TENX_WORD_CONTROL, &control);
    uint32_t size = 64 * K << ((control >> 8) & 7);
    if (mac == PAX_MAC_TENX_YIMDA) {
        if (sectionWord(&word) && !(word & 0x2000) && size > 128 * K) size -= 128 * K;
    } else if (!(ReadRegister(handle, kFlashSizeYorva) & 0x4)) {
        size -= 256 * K;
    }
    return size;
}

// ---- Flash ownership ----------------------------------------------------------------------

PaxStatus _PaxTenxAcquireFlashOwnership(PaxAdapterHandle handle, bool) {
    const uint32_t fla = Register(handle, TENX_MVALS_FLA);
    for (uint32_t attempt = 0; attempt < kOwnershipTries; ++attempt) {
        if (attempt != 0) PaxSleepMilliseconds(kOwnershipWaitMs);
        if (ReadRegister(handle, fla) & kFlaBusy) continue;
        if (tenx_acquire_swfw_semaphore(Hw(handle), TENX_GSSR_EEP_SM) == TENX_SUCCESS)
            return PAX_SUCCESS;
    }
    PaxPrintDebugMessage(PAX_DEBUG_FLASH, "Error: Unable to acquire SW semaphore\n");
    return PAX_TIMEOUT_ERROR;
}

PaxStatus _PaxTenxReleaseFlashOwnership(PaxAdapterHandle handle) {
    tenx_release_swfw_semaphore(Hw(handle), TENX_GSSR_EEP_SM);
    return PAX_SUCCESS;
}

// ---- Host-interface flash access ------------------------------------------------------------

PaxStatus _PaxTenxHostIfIdentifyFlash(PaxAdapterHandle handle) {
    uint8_t record[16] = {};
    record[0] = PAX_TENX_HI_IDENTIFY_FLASH;
    record[3] = 0xFF;
    // A refused or lost command identifies nothing: the flash information stays as it was.
    PaxStatus status = SendCommand(handle, record, 12, kCommandTimeoutMs, true);
    if (status != PAX_SUCCESS) return status;
    const uint32_t size = Be32(record + 4);
    uint16_t id =
        (record[8] & 0x80) ? static_cast<uint16_t>(record[9] << 8 | record[10]) : kProtectedFlashId;
    const PaxFlashIdEntry* row = nullptr;
    PaxGetFlashInfoById(&id, &row);
    return PaxSetFlashInfo(Adapter(handle), row, size);
}

PaxStatus _PaxTenxHostIfReadFlashData(PaxAdapterHandle handle, uint32_t offset, uint32_t count,
                                      uint32_t* buffer, PaxProgressCallback progress) {
    PaxPrintDebugMessage(PAX_DEBUG_SDK_FUNCTION, "Entering _PaxTenxHostIfReadFlashData\n");
    uint32_t size = 0;
    PaxStatus status = PaxGetFlashSize(handle, &size);
    if (status != PAX_SUCCESS) return status;
    if (buffer == nullptr || count % 4 != 0 || static_cast<uint64_t>(offset) + count > size)
        return PAX_INVALID_PARAMETER;
    auto* out = reinterpret_cast<uint8_t*>(buffer);
    for (uint32_t done = 0; done < count;) {
        const uint32_t chunk =
            count - done < PAX_TENX_HI_FLASH_CHUNK ? count - done : PAX_TENX_HI_FLASH_CHUNK;
        uint8_t record[12];
        FlashRecord(record, PAX_TENX_HI_READ_FLASH, 6, offset + done, chunk);
        ScopedOwnership ownership{handle};
        status = ownership.Take(false);
        if (status != PAX_SUCCESS) {
            PaxPrintDebugMessage(PAX_DEBUG_FLASH, "Failed to obtain flash ownership!\n");
            return status;
        }
        if (SendCommand(handle, record, 12, kCommandTimeoutMs, false, true) != PAX_SUCCESS) {
            ownership.Release();
            PaxPrintDebugMessage(PAX_DEBUG_FLASH, "Failed to read offset 0x%X, breaking!\n",
                                 offset);
            return PAX_FLASH_READ_FAILED;
        }
        for (uint32_t i = 0; i < chunk / 4; ++i) {
            const uint32_t value = ReadRegister(handle, PAX_TENX_HI_FLASH_DATA + 4 * i);
            std::memcpy(out + done + 4 * i, &value, 4);
        }
        ownership.Release();
        if (progress != nullptr) progress(static_cast<uint32_t>(uint64_t{done} * 100 / count));
        done += chunk;
    }
    return PAX_SUCCESS;
}

PaxStatus _PaxTenxHostIfWriteFlashData(PaxAdapterHandle handle, uint32_t offset, uint32_t count,
                                       const uint8_t* data, PaxProgressCallback progress) {
    PaxPrintDebugMessage(PAX_DEBUG_SDK_FUNCTION, "Entering _PaxTenxHostIfReadFlashData\n");
    uint32_t size = 0;
    PaxStatus status = PaxGetFlashSize(handle, &size);
    if (status != PAX_SUCCESS) return status;
    if (data == nullptr || static_cast<uint64_t>(offset) + count > size)
        return PAX_INVALID_PARAMETER;
    for (uint32_t done = 0; done < count;) {
        const uint32_t chunk =
            count - done < PAX_TENX_HI_FLASH_CHUNK ? count - done : PAX_TENX_HI_FLASH_CHUNK;
        // Every byte of the chunk is loaded, a partial last dword included; the firmware
        // programs exactly the count the record gives. A partial last dword carries its bytes
        // in its high end, where the firmware takes them (one byte in bits 24-31, two in 16-31).
        const uint32_t dwords = (chunk + 3) / 4;
        for (uint32_t i = 0; i < dwords; ++i) {
            uint8_t bytes[4] = {};
            const uint32_t n = chunk - 4 * i < 4 ? chunk - 4 * i : 4;
            std::memcpy(bytes + (4 - n), data + done + 4 * i, n);
            uint32_t value = 0;
            std::memcpy(&value, bytes, 4);
            WriteRegister(handle, PAX_TENX_HI_FLASH_DATA + 4 * i, value);
        }
        uint8_t record[12];
        FlashRecord(record, PAX_TENX_HI_WRITE_FLASH, chunk + 8, offset + done, chunk);
        ScopedOwnership ownership{handle};
        status = ownership.Take(true);
        if (status != PAX_SUCCESS) return status;
        status = SendCommand(handle, record, 12, kCommandTimeoutMs, false);
        ownership.Release();
        if (status != PAX_SUCCESS) {
            PaxPrintDebugMessage(PAX_DEBUG_FLASH, "Failed to write byte 0x%X, breaking!\n",
                                 offset + done);
            return PAX_FLASH_WRITE_FAILED;
        }
        if (progress != nullptr) progress(static_cast<uint32_t>(uint64_t{done} * 100 / count));
        done += chunk;
    }
    return PAX_SUCCESS;
}

PaxStatus _PaxTenxHostIfReadFlash8(PaxAdapterHandle handle, uint32_t offset, uint8_t* value) {
    uint32_t unit = 0;
    PaxStatus status = _PaxTenxHostIfReadFlashData(handle, offset, 4, &unit, nullptr);
    if (status == PAX_SUCCESS) *value = static_cast<uint8_t>(unit);
    return status;
}

PaxStatus _PaxTenxHostIfReadFlash16(PaxAdapterHandle handle, uint32_t offset, uint16_t* value) {
    uint32_t unit = 0;
    PaxStatus status = _PaxTenxHostIfReadFlashData(handle, offset, 4, &unit, nullptr);
    if (status == PAX_SUCCESS) *value = static_cast<uint16_t>(unit);
    return status;
}

PaxStatus _PaxTenxHostIfReadFlash32(PaxAdapterHandle handle, uint32_t offset, uint32_t* value) {
    return _PaxTenxHostIfReadFlashData(handle, offset, 4, value, nullptr);
}

// The small writes hand their bytes over in flash order; the byte at the offset is the value's
// low byte, where the reads find it.
PaxStatus _PaxTenxHostIfWriteFlash8(PaxAdapterHandle handle, uint32_t offset, uint8_t value) {
    return _PaxTenxHostIfWriteFlashData(handle, offset, 1, &value, nullptr);
}

PaxStatus _PaxTenxHostIfWriteFlash16(PaxAdapterHandle handle, uint32_t offset, uint16_t value) {
    const uint8_t bytes[2] = {static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8)};
    return _PaxTenxHostIfWriteFlashData(handle, offset, 2, bytes, nullptr);
}

PaxStatus _PaxTenxHostIfWriteFlash32(PaxAdapterHandle handle, uint32_t offset, uint32_t value) {
    uint8_t bytes[4];
    std::memcpy(bytes, &value, 4);
    return _PaxTenxHostIfWriteFlashData(handle, offset, 4, bytes, nullptr);
}

PaxStatus _PaxTenxHostIfEraseFlashRegion(PaxAdapterHandle handle, uint32_t offset, uint32_t count) {
    PaxPrintDebugMessage(PAX_DEBUG_SDK_FUNCTION, "Entering _PaxTenxHostIfEraseFlashRegion\n");
    uint32_t size = 0;
    PaxStatus status = PaxGetFlashSize(handle, &size);
    if (status != PAX_SUCCESS) return status;
    uint64_t start = offset & ~(kBlock - 1);
    // Every block the region touches, its unaligned tail included.
    const uint64_t end =
        (static_cast<uint64_t>(offset) + count + kBlock - 1) & ~uint64_t{kBlock - 1};
    if (end > size) {
        PaxPrintDebugMessage(PAX_DEBUG_FLASH,
                             "Region offset: %08x + Region Size: %08x exceeded FlashSize: %08x\n",
                             offset, count, size);
        return PAX_INVALID_PARAMETER;
    }
    while (start < end) {
        const uint32_t blocks = start + 3 * kBlock < end ? 3 : 1;
        uint8_t record[12];
        FlashRecord(record, PAX_TENX_HI_ERASE_FLASH, 5, static_cast<uint32_t>(start), 0);
        record[8] = static_cast<uint8_t>(blocks);
        record[9] = 0;
        ScopedOwnership ownership{handle};
        // Nothing is erased without the flash.
        status = ownership.Take(true);
        if (status != PAX_SUCCESS) return status;
        status = SendCommand(handle, record, 12, kEraseTimeoutMs, false);
        ownership.Release();
        if (status != PAX_SUCCESS) {
            PaxPrintDebugMessage(PAX_DEBUG_FLASH, "Failed to erase region 0x%X, breaking!\n",
                                 static_cast<uint32_t>(start));
            return PAX_FLASH_WRITE_FAILED;
        }
        start += uint64_t{blocks} * kBlock;
        if (start < end) PaxSleepMilliseconds(10);
    }
    return PAX_SUCCESS;
}

PaxStatus _PaxTenxHostIfReadFlashImage(PaxAdapterHandle handle, void* buffer, uint32_t* count,
                                       PaxProgressCallback progress) {
    PaxPrintDebugMessage(PAX_DEBUG_FLASH, "Entering _PaxTenxHostIfReadFlashImage\n");
    if (count == nullptr) return PAX_INVALID_PARAMETER;
    uint32_t size = 0;
    PaxStatus status = PaxGetFlashSize(handle, &size);
    if (status != PAX_SUCCESS) return status;
    if (buffer == nullptr || *count < size) {
        *count = size;
        return PAX_NOT_ENOUGH_SPACE;
    }
    return _PaxTenxHostIfReadFlashData(handle, 0, *count, static_cast<uint32_t*>(buffer), progress);
}

PaxStatus _PaxTenxHostIfWriteFlashRegion(PaxAdapterHandle handle, const void* data, uint32_t count,
                                         uint32_t offset, PaxProgressCallback progress) {
    PaxPrintDebugMessage(PAX_DEBUG_SDK_FUNCTION, "Entering _PaxTenxHostIfWriteFlashRegion\n");
    const uint32_t log = PAX_DEBUG_FLASH | PAX_DEBUG_DIAGNOSTIC_FAILURE;
    uint32_t size = 0;
    PaxStatus status = PaxGetFlashSize(handle, &size);
    if (status != PAX_SUCCESS) {
        PaxPrintDebugMessage(log, "Flash size cannot be defined\n");
        return status;
    }
    if (data == nullptr || count == 0 || static_cast<uint64_t>(offset) + count > size) {
        PaxPrintDebugMessage(log, "Flash image doesn't fit flash device\n");
        return PAX_FLASH_IMAGE_BAD;
    }
    status = PaxEraseFlashRegion(handle, offset, count);
    if (status != PAX_SUCCESS) {
        PaxPrintDebugMessage(log, "Flash region cannot be erased\n");
        return status;
    }
    status = _PaxTenxHostIfWriteFlashData(handle, offset, count, static_cast<const uint8_t*>(data),
                                          progress);
    if (status != PAX_SUCCESS) PaxPrintDebugMessage(log, "Flash region cannot be written\n");
    return status;
}

// ---- Module-update helpers shared by Yimda and Yorva -----------------------------------------

namespace {

const uint32_t kFlashLog = PAX_DEBUG_FLASH;

typedef PaxStatus (*ModuleWriter)(PaxAdapterHandle, uint32_t, const void*, uint32_t);
typedef PaxStatus (*ModuleReader)(PaxAdapterHandle, uint32_t, uint32_t, void*, uint32_t);

// One module's update at an offset: written as given from offset 0, otherwise merged into the
// module as the flash holds it. `name` is the routine's name for its failure line.
PaxStatus UpdateModule(PaxAdapterHandle handle, uint32_t module, uint32_t offset, const void* data,
                       uint32_t length, ModuleReader read, ModuleWriter write, const char* name) {
    uint32_t size = 0;
    PaxStatus status = PaxGetFlashModuleSize(handle, module, &size);
    if (status != PAX_SUCCESS) {
        PaxPrintDebugMessage(kFlashLog, "Error reading module size.\n");
    } else if (offset >= size || length > size - offset) {
        PaxPrintDebugMessage(kFlashLog,
                             "Error: Requested Offset+BufferSize overlaps module size.\n");
        status = PAX_FLASH_IMAGE_BAD;
    } else if (offset == 0) {
        status = write(handle, module, data, length);
        if (status != PAX_SUCCESS)
            PaxPrintDebugMessage(kFlashLog, "Error writing module %d.\n", module);
    } else {
        auto* merged = static_cast<uint8_t*>(PaxAllocateMemory(size, __FILE__, __LINE__));
        if (merged == nullptr) {
            status = PAX_RESOURCE_ALLOCATION_FAILED;
        } else {
            std::memset(merged, 0xFF, size);
            status = read(handle, module, 0, merged, size);
            if (status != PAX_SUCCESS) {
                PaxPrintDebugMessage(kFlashLog, "Error reading module %d.\n", module);
            } else {
                std::memcpy(merged + offset, data, length);
                status = write(handle, module, merged, size);
                if (status != PAX_SUCCESS)
                    PaxPrintDebugMessage(kFlashLog, "Error writing module %d.\n", module);
            }
            PaxFreeAllocatedMemory(merged, __FILE__, __LINE__);
        }
    }
    if (status != PAX_SUCCESS)
        PaxPrintDebugMessage(kFlashLog, "Error: %s returned %x\n", name, status);
    return status;
}

// The modules 1 to 21 an image write walks: each taken from the image and updated; an empty
// module pointer skips the module. Progress 0 first, then after each listed module.
PaxStatus WriteImageModules(PaxAdapterHandle handle, const void* image, uint32_t length,
                            uint32_t flags, PaxProgressCallback progress, bool emptyListFails,
                            const char* name) {
    uint32_t modules[kLastListedModule + 1];
    uint32_t count = 0;
    for (uint32_t module = 1; module <= kLastListedModule; ++module)
        if (PaxIsFlashModuleSupported(handle, module)) modules[count++] = module;
    if (count == 0 && emptyListFails) return PAX_INVALID_PARAMETER;
    if (progress != nullptr) progress(0);
    PaxStatus status = PAX_SUCCESS;
    for (uint32_t position = 0; position < count; ++position) {
        const uint32_t module = modules[position];
        if (module == PAX_TENX_MODULE_OPTION_ROM && (flags & PAX_TENX_WRITE_SKIP_OPTION_ROM))
            continue;
        const void* data = nullptr;
        uint32_t size = 0;
        status = PaxGetModuleFromComboImage(handle, module, image, length, &data, &size);
        if (status == PAX_FLASH_REGION_EMPTY) {
            PaxPrintDebugMessage(kFlashLog, "Warning: Empty module pointer %x\n", module);
            status = PAX_SUCCESS;
            continue;
        }
        if (status == PAX_SUCCESS) status = PaxUpdateFlashModule(handle, module, data, size);
        if (status != PAX_SUCCESS) {
            PaxPrintDebugMessage(kFlashLog, "Error: Problem updating module %x\n", module);
            break;
        }
        if (progress != nullptr) progress((position + 1) * 100 / count);
    }
    if (status != PAX_SUCCESS)
        PaxPrintDebugMessage(kFlashLog, "Error: %s returned %x\n", name, status);
    return status;
}

// The Shadow RAM portion of a flash image, written through the EEPROM path with the device's
// pointer words carried over. `devicePointers` lists words that take the device's value first.
PaxStatus WriteShadowRamPortion(PaxAdapterHandle handle, const void* image, uint32_t length,
                                uint32_t flags, const uint16_t* devicePointers, uint32_t pointers) {
    const void* bank = nullptr;
    uint32_t size = 0;
    PaxStatus status =
        PaxGetModuleFromComboImage(handle, PAX_TENX_MODULE_SHADOW_RAM, image, length, &bank, &size);
    // Without the Shadow RAM module there is nothing to copy from.
    if (status == PAX_FLASH_REGION_EMPTY) {
        PaxPrintDebugMessage(kFlashLog, "Warning: Empty module pointer %x\n",
                             PAX_TENX_MODULE_SHADOW_RAM);
        return PAX_SUCCESS;
    }
    if (status != PAX_SUCCESS || bank == nullptr) {
        PaxPrintDebugMessage(kFlashLog, "Error: Problem updating module %x\n",
                             PAX_TENX_MODULE_SHADOW_RAM);
        return status != PAX_SUCCESS ? status : PAX_FLASH_IMAGE_BAD;
    }
    const uint32_t words = size / 2;
    uint16_t* buffer = WordsOf(static_cast<const uint8_t*>(bank), words);
    if (buffer == nullptr) return PAX_RESOURCE_ALLOCATION_FAILED;
    for (uint32_t i = 0; i < pointers; ++i) {
        uint16_t value = 0;
        if (devicePointers[i] < words &&
            PaxReadEeprom16(handle, devicePointers[i], &value) == PAX_SUCCESS)
            buffer[devicePointers[i]] = value;
    }
    PaxPrintDebugMessage(PAX_DEBUG_FLASH | PAX_DEBUG_EEPROM,
                         "Writing EEPROM portion of shared flash image.\n");
    status = PaxWriteSharedShadowRamImage(
        handle, buffer, words, (flags & PAX_TENX_WRITE_KEEP_ADDRESSES) ? 1 : 0, 0, nullptr);
    if (status != PAX_SUCCESS)
        PaxPrintDebugMessage(kFlashLog, "Error: Problem updating module %x\n",
                             PAX_TENX_MODULE_SHADOW_RAM);
    PaxFreeAllocatedMemory(buffer, __FILE__, __LINE__);
    return status;
}

// The module of *moduleSize bytes that pointer word `word` of the words at `from` names in an
// image of `length` bytes: its data, or the failure of a pointer word past the image, an empty
// pointer (the size becomes 0) or a module that runs past the image.
PaxStatus ImageModuleAt(const uint8_t* bytes, uint32_t length, const uint8_t* from, uint32_t word,
                        uint32_t module, const void** moduleData, uint32_t* moduleSize) {
    if (static_cast<uint64_t>(from - bytes) + 2 * word + 2 > length) return PAX_FLASH_IMAGE_BAD;
    const uint16_t pointer = Le16(from + 2 * word);
    if (!ValidWord(pointer)) {
        *moduleSize = 0;
        PaxPrintDebugMessage(kFlashLog, "Pointer for module %d is empty\n", module);
        return PAX_FLASH_REGION_EMPTY;
    }
    const uint32_t offset = DecodePointer(pointer);
    if (static_cast<uint64_t>(offset) + *moduleSize > length) {
        *moduleSize = 0;
        PaxPrintDebugMessage(kFlashLog,
                             "Corrupted image detected!\nModuleOffset + ModuleSize exceeds buffer "
                             "size\n");
        return PAX_FLASH_IMAGE_BAD;
    }
    *moduleData = bytes + offset;
    return PAX_SUCCESS;
}

// A read of `length` bytes at a flash offset, in the kind's own way.
typedef PaxStatus (*FlashBytesReader)(PaxAdapterHandle, uint32_t, uint32_t, uint8_t*);

// A module read of either kind: an unsupported module, a size failure or an offset outside the
// module is refused; the buffer is filled with 0xFF and a read past the module's end shortened;
// a read outside a flash of known size is refused, since a flash the family could not size
// holds nothing a module read could give. `name` is the routine's name for its failure line.
PaxStatus ReadModule(PaxAdapterHandle handle, bool supported, uint32_t module, uint32_t offset,
                     void* buffer, uint32_t length,
                     PaxStatus (*moduleOffsetOf)(PaxAdapterHandle, uint32_t, uint32_t*),
                     FlashBytesReader read, const char* name) {
    uint32_t size = 0;
    if (!supported || buffer == nullptr ||
        PaxGetFlashModuleSize(handle, module, &size) != PAX_SUCCESS || offset >= size)
        return PAX_INVALID_PARAMETER;
    std::memset(buffer, 0xFF, length);
    if (length > size - offset) {
        length = size - offset;
        PaxPrintDebugMessage(kFlashLog,
                             "Warning: Requested Offset+BufferSize overlaps module size.\nRead "
                             "size reduced to %d\n",
                             length);
    }
    uint32_t moduleOffset = 0;
    PaxStatus status = moduleOffsetOf(handle, module, &moduleOffset);
    if (status == PAX_SUCCESS) {
        PaxPrintDebugMessage(kFlashLog,
                             "Requested to read Module=%d of size=0x%X from offset=0x%X\n", module,
                             size, moduleOffset);
        uint32_t flash = 0;
        PaxGetFlashSize(handle, &flash);
        const uint64_t start = uint64_t{moduleOffset} + offset;
        if (flash == 0 || start + length > flash) {
            PaxPrintDebugMessage(kFlashLog, "Error: Requested read region overlaps flash size!\n");
            status = PAX_INVALID_PARAMETER;
        } else {
            status =
                read(handle, static_cast<uint32_t>(start), length, static_cast<uint8_t*>(buffer));
        }
    }
    if (status != PAX_SUCCESS)
        PaxPrintDebugMessage(kFlashLog, "Error: %s returned %x\n", name, status);
    return status;
}

}  // namespace

// ---- Yimda flash modules ----------------------------------------------------------------------

bool _PaxYimdaIsFlashModuleSupported(PaxAdapterHandle, uint32_t module) {
    return module == PAX_TENX_MODULE_SHADOW_RAM || module == PAX_TENX_MODULE_OPTION_ROM ||
           module == PAX_TENX_MODULE_PHY_FIRMWARE || module == PAX_TENX_MODULE_FIRMWARE ||
           module == PAX_TENX_MODULE_FREE_AREA;
}

PaxStatus _PaxYimdaGetModulePointerWord(PaxAdapterHandle, uint32_t module, uint32_t* word) {
    if (word == nullptr) return PAX_INVALID_PARAMETER;
    switch (module) {
        case PAX_TENX_MODULE_OPTION_ROM:
            *word = PAX_TENX_WORD_OPTION_ROM_POINTER;
            break;
        case PAX_TENX_MODULE_PHY_FIRMWARE:
            *word = PAX_TENX_WORD_PHY_FIRMWARE_POINTER;
            break;
        case PAX_TENX_MODULE_FIRMWARE:
            *word = PAX_TENX_WORD_SECTION_TABLE;
            break;
        case PAX_TENX_MODULE_FREE_AREA:
            *word = PAX_TENX_WORD_FREE_AREA_YIMDA;
            break;
        default:
            return PAX_INVALID_PARAMETER;
    }
    return PAX_SUCCESS;
}

PaxStatus _PaxYimdaGetFlashModuleOffset(PaxAdapterHandle handle, uint32_t module,
                                        uint32_t* offset) {
    if (offset == nullptr) return PAX_INVALID_PARAMETER;
    if (module == PAX_TENX_MODULE_SHADOW_RAM) {
        *offset =
            (ReadRegister(handle, Register(handle, TENX_MVALS_EEC)) & kEecBank) ? kYimdaBank : 0;
        return PAX_SUCCESS;
    }
    uint32_t word = 0;
    PaxStatus status = _PaxYimdaGetModulePointerWord(handle, module, &word);
    if (status != PAX_SUCCESS) return status;
    uint16_t pointer = 0;
    status = PaxReadEeprom16(handle, word, &pointer);
    if (status != PAX_SUCCESS) return status;
    if (!ValidWord(pointer)) {
        PaxPrintDebugMessage(kFlashLog, "Shadow RAM pointer corrupted!\n");
        return PAX_SHADOW_RAM_POINTERS_CORRUPTED;
    }
    *offset = DecodePointer(pointer);
    return PAX_SUCCESS;
}

namespace {

// Yimda's module sizes; the option ROM ends at `end` at most.
PaxStatus YimdaModuleSize(PaxAdapterHandle handle, uint32_t module, uint32_t end, uint32_t* size) {
    if (size == nullptr) return PAX_INVALID_PARAMETER;
    switch (module) {
        case PAX_TENX_MODULE_SHADOW_RAM:
            *size = kYimdaBank;
            return PAX_SUCCESS;
        case PAX_TENX_MODULE_PHY_FIRMWARE:
        case PAX_TENX_MODULE_FIRMWARE:
        case PAX_TENX_MODULE_FREE_AREA:
            *size = kYimdaModuleSize;
            return PAX_SUCCESS;
        case PAX_TENX_MODULE_OPTION_ROM: {
            uint32_t offset = 0;
            PaxStatus status = _PaxYimdaGetFlashModuleOffset(handle, module, &offset);
            if (status != PAX_SUCCESS) return status;
            *size = kYimdaOptionRomSize;
            if (static_cast<uint64_t>(offset) + *size > end) {
                *size = end > offset ? end - offset : 0;
                PaxPrintDebugMessage(kFlashLog, "Warning! OROM size decreased to 0x%x", *size);
            }
            return PAX_SUCCESS;
        }
        default:
            return PAX_INVALID_PARAMETER;
    }
}

}  // namespace

PaxStatus _PaxYimdaGetFlashModuleSize(PaxAdapterHandle handle, uint32_t module, uint32_t* size) {
    uint32_t flash = 0;
    PaxGetFlashSize(handle, &flash);
    return YimdaModuleSize(handle, module, flash, size);
}

PaxStatus _PaxYimdaGetFlashModuleSizeFromBuffer(PaxAdapterHandle handle, uint32_t module,
                                                const void*, uint32_t length, uint32_t* size) {
    return YimdaModuleSize(handle, module, length, size);
}

PaxStatus _PaxYimdaGetModuleFromComboImage(PaxAdapterHandle handle, uint32_t module,
                                           const void* image, uint32_t length,
                                           const void** moduleData, uint32_t* moduleSize) {
    if (image == nullptr || moduleData == nullptr || moduleSize == nullptr ||
        !_PaxYimdaIsFlashModuleSupported(handle, module))
        return PAX_INVALID_PARAMETER;
    *moduleData = nullptr;
    PaxStatus status = PaxGetFlashModuleSize(handle, module, moduleSize);
    const auto* bytes = static_cast<const uint8_t*>(image);
    const uint8_t* bank = nullptr;
    if (status == PAX_SUCCESS) {
        if (length < kYimdaImageMinimum) {
            PaxPrintDebugMessage(kFlashLog, "Given image is too small!\n");
            status = PAX_FLASH_IMAGE_BAD;
        } else if (BankValid(bytes)) {
            bank = bytes;
        } else if (BankValid(bytes + kYimdaBank)) {
            bank = bytes + kYimdaBank;
        } else {
            PaxPrintDebugMessage(kFlashLog, "No valid Shadow RAM bank found in image!\n");
            status = PAX_FLASH_IMAGE_BAD;
        }
    }
    if (status == PAX_SUCCESS && module == PAX_TENX_MODULE_SHADOW_RAM) {
        *moduleData = bank;
    } else if (status == PAX_SUCCESS) {
        uint32_t word = 0;
        _PaxYimdaGetModulePointerWord(handle, module, &word);
        status = ImageModuleAt(bytes, length, bank, word, module, moduleData, moduleSize);
    }
    if (status != PAX_SUCCESS)
        PaxPrintDebugMessage(kFlashLog, "Error: _PaxYimdaGetModuleFromComboImage returned %x\n",
                             status);
    return status;
}

namespace {

// Yimda reads its modules through the flash window.
PaxStatus ReadThroughWindow(PaxAdapterHandle handle, uint32_t start, uint32_t length,
                            uint8_t* bytes) {
    return PaxMemReadFlashData(handle, start, length, bytes, nullptr);
}

}  // namespace

PaxStatus _PaxYimdaReadFlashModule(PaxAdapterHandle handle, uint32_t module, uint32_t offset,
                                   void* buffer, uint32_t length) {
    return ReadModule(handle, _PaxYimdaIsFlashModuleSupported(handle, module), module, offset,
                      buffer, length, _PaxYimdaGetFlashModuleOffset, ReadThroughWindow,
                      "_PaxYimdaReadFlashModule");
}

PaxStatus _PaxYimdaUpdateFlashModule(PaxAdapterHandle handle, uint32_t module, uint32_t offset,
                                     const void* data, uint32_t length) {
    if (!_PaxYimdaIsFlashModuleSupported(handle, module)) return PAX_INVALID_PARAMETER;
    return UpdateModule(handle, module, offset, data, length, _PaxYimdaReadFlashModule,
                        _PaxYimdaWriteFlashModule, "_PaxYimdaUpdateFlashModule");
}

PaxStatus _PaxYimdaWriteFlashModule(PaxAdapterHandle handle, uint32_t module, const void* data,
                                    uint32_t length) {
    if (!_PaxYimdaIsFlashModuleSupported(handle, module) || data == nullptr || length == 0)
        return PAX_INVALID_PARAMETER;
    const uint32_t target =
        module == PAX_TENX_MODULE_OPTION_ROM || module == PAX_TENX_MODULE_PHY_FIRMWARE
            ? module
            : PAX_TENX_MODULE_FREE_AREA;
    uint32_t targetOffset = 0;
    uint32_t targetSize = 0;
    PaxStatus status = _PaxYimdaGetFlashModuleOffset(handle, target, &targetOffset);
    if (status == PAX_SUCCESS) status = PaxGetFlashModuleSize(handle, target, &targetSize);
    if (status == PAX_SUCCESS && targetSize < length) {
        PaxPrintDebugMessage(kFlashLog, "Module too big for provisioning area.\n");
        status = PAX_FLASH_TOO_SMALL;
    }
    if (status == PAX_SUCCESS) {
        PaxPrintDebugMessage(kFlashLog, "Writing new image to free area\n");
        status = PaxWriteFlashRegion(handle, data, length, targetOffset, nullptr);
    }
    if (status == PAX_SUCCESS && module != PAX_TENX_MODULE_OPTION_ROM &&
        module != PAX_TENX_MODULE_SHADOW_RAM) {
        // The device switches to the module just written, and the area it leaves becomes the
        // next free area: the two pointer words are exchanged. A module written in its own area
        // (the PHY firmware) exchanges its word with itself, and the checksum and section CRCs
        // are made right all the same.
        uint32_t moduleWord = 0;
        uint32_t targetWord = 0;
        uint16_t moduleValue = 0;
        uint16_t targetValue = 0;
        _PaxYimdaGetModulePointerWord(handle, module, &moduleWord);
        _PaxYimdaGetModulePointerWord(handle, target, &targetWord);
        status = PaxReadEeprom16(handle, targetWord, &targetValue);
        if (status == PAX_SUCCESS) status = PaxReadEeprom16(handle, moduleWord, &moduleValue);
        if (status == PAX_SUCCESS) status = PaxWriteEeprom16(handle, moduleWord, targetValue);
        if (status == PAX_SUCCESS) status = PaxWriteEeprom16(handle, targetWord, moduleValue);
        if (status == PAX_SUCCESS) status = _PaxTenxUpdateChecksumAndCrc(handle);
    }
    if (status == PAX_SUCCESS && module == PAX_TENX_MODULE_PHY_FIRMWARE)
        PaxReloadPhyFirmware(handle);
    if (status != PAX_SUCCESS)
        PaxPrintDebugMessage(kFlashLog, "Error: _PaxYimdaWriteFlashModule returned %x\n", status);
    return status;
}

PaxStatus _PaxYimdaWriteProtectedFlashImageEx(PaxAdapterHandle handle, const void* image,
                                              uint32_t length, uint32_t flags,
                                              PaxProgressCallback progress) {
    return WriteImageModules(handle, image, length, flags, progress, false,
                             "_PaxYimdaWriteProtectedFlashImageEx");
}

PaxStatus _PaxYimdaWriteSharedFlashImageEx(PaxAdapterHandle handle, const void* image,
                                           uint32_t length, uint32_t flags,
                                           PaxProgressCallback progress) {
    uint32_t offset = 0;
    PaxStatus status = _PaxYimdaGetFlashModuleOffset(handle, PAX_TENX_MODULE_FIRMWARE, &offset);
    // A blank or corrupted Shadow RAM has no modules to go by: the image is written flat.
    if (status == PAX_SHADOW_RAM_POINTERS_CORRUPTED)
        return PaxGenericWriteSharedFlashImage(handle, image, length, progress);
    if (status == PAX_SUCCESS)
        status = _PaxYimdaWriteProtectedFlashImageEx(handle, image, length, flags, progress);
    if (status == PAX_SUCCESS)
        status = WriteShadowRamPortion(handle, image, length, flags, nullptr, 0);
    if (status != PAX_SUCCESS)
        PaxPrintDebugMessage(kFlashLog, "Error: _PaxYimdaWriteSharedFlashImageEx returned %x\n",
                             status);
    return status;
}

PaxStatus _PaxYimdaGetFlashVerifySkip(PaxAdapterHandle, uint32_t* skip) {
    if (skip == nullptr) return PAX_INVALID_PARAMETER;
    *skip += 2 * kYimdaBank;  // both Shadow RAM banks are the firmware's to keep
    return PAX_SUCCESS;
}

// ---- Yorva flash mode and module layout ------------------------------------------------------

uint32_t _PaxYorvaGetFlashMode(PaxAdapterHandle handle) {
    if (!(ReadRegister(handle, Register(handle, TENX_MVALS_EEC)) & kEecFlashPresent))
        return PAX_TENX_FLASH_MODE_ABSENT;
    if (ReadRegister(handle, Register(handle, TENX_MVALS_FLA)) & kFlaHostInterfaceOnly)
        return PAX_TENX_FLASH_MODE_HOST_INTERFACE;
    uint32_t corrupted = 1;
    _PaxTenxGetFirmwareStatus(handle, &corrupted);
    return corrupted == 0 ? PAX_TENX_FLASH_MODE_DIRECT : PAX_TENX_FLASH_MODE_CORRUPTED_FIRMWARE;
}

void _PaxYorvaInstallFlashOps(PaxAdapterHandle handle) {
    const PaxMacType mac = MacOf(handle);
    if (mac < PAX_MAC_TENX_YORVA) return;
    const uint32_t mode = PaxGetFlashMode(handle);
    PaxDispatchSlots& s = Adapter(handle)->Slots;
    s.ReadFlash32 = _PaxTenxHostIfReadFlash32;
    s.ReadFlash16 = _PaxTenxHostIfReadFlash16;
    s.ReadFlash8 = _PaxTenxHostIfReadFlash8;
    s.WriteFlash32 = _PaxTenxHostIfWriteFlash32;
    s.WriteFlash16 = _PaxTenxHostIfWriteFlash16;
    s.WriteFlash8 = _PaxTenxHostIfWriteFlash8;
    s.FlashWriteEnable = _PaxFlswFlashWriteEnable;
    s.FlashWriteDisable = _PaxFlswFlashWriteDisable;
    s.GetFlashModuleSizeFromBuffer = _PaxYorvaGetFlashModuleSizeFromBuffer;
    s.EraseFlashRegion = _PaxTenxHostIfEraseFlashRegion;
    s.ReadFlashImage = _PaxTenxHostIfReadFlashImage;
    s.WriteFlashRegion = _PaxTenxHostIfWriteFlashRegion;
    s.IsFlashModuleSupported = mac == PAX_MAC_TENX_YORVA ? _PaxYorvaIsFlashModuleSupported
                                                         : _PaxYorvaEmbeddedIsFlashModuleSupported;
    s.GetFlashModuleSize = _PaxYorvaGetFlashModuleSize;
    s.GetFlashModulePointer = _PaxYorvaGetModulePointerWord;
    s.GetFlashModuleOffset = _PaxYorvaGetFlashModuleOffset;
    s.VerifyFlash = PaxGenericVerifyFlash;
    s.WriteSharedFlashImageEx = _PaxYorvaWriteSharedFlashImageEx;
    s.ValidateImageForUpdate = _PaxYorvaValidateImageForUpdate;
    s.ReadFlashModule = _PaxYorvaReadFlashModule;
    s.UpdateFlashModule = _PaxYorvaUpdateFlashModule;
    if (mode == PAX_TENX_FLASH_MODE_HOST_INTERFACE || mac == PAX_MAC_TENX_YORVAEM_A)
        s.WriteFlashImage = _PaxYorvaWriteFlashImage;
    if (mode != PAX_TENX_FLASH_MODE_HOST_INTERFACE && mac != PAX_MAC_TENX_YORVAEM_A) {
        if (mode == PAX_TENX_FLASH_MODE_CORRUPTED_FIRMWARE) {
            s.WriteFlash8 = PaxMemWriteFlash8;
            s.ReadFlash8 = PaxMemReadFlash8;
        } else {
            s.WriteFlash8 = _PaxSerialFlashWrite8;
            s.ReadFlash8 = _PaxSerialFlashRead8;
        }
        s.WriteFlashImage = _PaxYorvaWriteFlashImageDirect;
        s.VerifyFlash = _PaxYorvaVerifyFlash;
        s.EraseFlashImage = _PaxSerialFlashEraseImage;
    }
}

namespace {

bool OptionRomUsable(PaxAdapterHandle handle) {
    uint16_t pointer = 0;
    return PaxReadEeprom16(handle, PAX_TENX_WORD_OPTION_ROM_POINTER, &pointer) == PAX_SUCCESS &&
           pointer != 0xFFFF;
}

// The valid Shadow RAM bank of a Yorva image (after the header of the second embedded variant,
// which the caller has skipped); null when neither bank is valid.
const uint8_t* YorvaBank(const uint8_t* image, uint32_t length) {
    if (length >= kYorvaBank && BankValid(image)) return image;
    if (length >= 2 * kYorvaBank && BankValid(image + kYorvaBank)) return image + kYorvaBank;
    return nullptr;
}

}  // namespace

bool _PaxYorvaIsFlashModuleSupported(PaxAdapterHandle handle, uint32_t module) {
    switch (module) {
        case PAX_TENX_MODULE_SHADOW_RAM:
        case PAX_TENX_MODULE_PHY_FIRMWARE:
        case PAX_TENX_MODULE_FIRMWARE:
        case PAX_TENX_MODULE_FREE_AREA:
            return true;
        case PAX_TENX_MODULE_OPTION_ROM:
            return OptionRomUsable(handle);
        default:
            return false;
    }
}

bool _PaxYorvaEmbeddedIsFlashModuleSupported(PaxAdapterHandle handle, uint32_t module) {
    switch (module) {
        case PAX_TENX_MODULE_SHADOW_RAM:
        case PAX_TENX_MODULE_FIRMWARE:
        case PAX_TENX_MODULE_EMBEDDED:
        case PAX_TENX_MODULE_FREE_AREA:
            return true;
        case PAX_TENX_MODULE_OPTION_ROM:
            return OptionRomUsable(handle);
        default:
            return false;
    }
}

PaxStatus _PaxYorvaGetModulePointerWord(PaxAdapterHandle, uint32_t module, uint32_t* word) {
    if (word == nullptr) return PAX_INVALID_PARAMETER;
    switch (module) {
        case PAX_TENX_MODULE_OPTION_ROM:
            *word = PAX_TENX_WORD_OPTION_ROM_POINTER;
            break;
        case PAX_TENX_MODULE_PHY_FIRMWARE:
            *word = PAX_TENX_WORD_PHY_FIRMWARE_POINTER;
            break;
        case PAX_TENX_MODULE_FIRMWARE:
            *word = PAX_TENX_WORD_FIRMWARE_POINTER_YORVA;
            break;
        case PAX_TENX_MODULE_EMBEDDED:
        case PAX_TENX_MODULE_FREE_AREA:
            *word = PAX_TENX_WORD_FREE_AREA_YORVA;
            break;
        default:
            return PAX_INVALID_PARAMETER;
    }
    return PAX_SUCCESS;
}

PaxStatus _PaxYorvaGetFlashModuleOffset(PaxAdapterHandle handle, uint32_t module,
                                        uint32_t* offset) {
    if (offset == nullptr) return PAX_INVALID_PARAMETER;
    if (module == PAX_TENX_MODULE_SHADOW_RAM) {
        *offset = 0;
        return PAX_SUCCESS;
    }
    if (module == PAX_TENX_MODULE_EMBEDDED) return PAX_INVALID_PARAMETER;
    uint32_t word = 0;
    PaxStatus status = _PaxYorvaGetModulePointerWord(handle, module, &word);
    if (status != PAX_SUCCESS) return status;
    uint16_t pointer = 0;
    status = PaxReadEeprom16(handle, word, &pointer);
    if (status != PAX_SUCCESS) return status;
    if (pointer == 0xFFFF) {
        PaxPrintDebugMessage(kFlashLog, "Shadow RAM pointer corrupted!\n");
        return PAX_SHADOW_RAM_POINTERS_CORRUPTED;
    }
    *offset = DecodePointer(pointer);
    return PAX_SUCCESS;
}

PaxStatus _PaxYorvaGetFlashModuleSize(PaxAdapterHandle handle, uint32_t module, uint32_t* size) {
    if (size == nullptr) return PAX_INVALID_PARAMETER;
    switch (module) {
        case PAX_TENX_MODULE_SHADOW_RAM:
            *size = kYorvaBank;
            return PAX_SUCCESS;
        case PAX_TENX_MODULE_EMBEDDED:
            *size = kYorvaEmbeddedModuleSize;
            return PAX_SUCCESS;
        case PAX_TENX_MODULE_OPTION_ROM:
        case PAX_TENX_MODULE_PHY_FIRMWARE:
        case PAX_TENX_MODULE_FIRMWARE:
        case PAX_TENX_MODULE_FREE_AREA: {
            uint16_t units = 0;
            PaxStatus status = PaxReadEeprom16(handle, PAX_TENX_WORD_FREE_AREA_SIZE, &units);
            if (status != PAX_SUCCESS) return status;
            if (!ValidWord(units)) {
                PaxPrintDebugMessage(kFlashLog, "Shadow RAM FPA size corrupted!\n");
                return PAX_SHADOW_RAM_POINTERS_CORRUPTED;
            }
            *size = uint32_t{units} * kBlock;
            return PAX_SUCCESS;
        }
        default:
            return PAX_INVALID_PARAMETER;
    }
}

PaxStatus _PaxYorvaGetFlashModuleSizeFromBuffer(PaxAdapterHandle, uint32_t module,
                                                const void* image, uint32_t length,
                                                uint32_t* size) {
    if (size == nullptr || image == nullptr) return PAX_INVALID_PARAMETER;
    switch (module) {
        case PAX_TENX_MODULE_SHADOW_RAM:
            *size = kYorvaBank;
            return PAX_SUCCESS;
        case PAX_TENX_MODULE_EMBEDDED:
            *size = kYorvaEmbeddedModuleSize;
            return PAX_SUCCESS;
        case PAX_TENX_MODULE_OPTION_ROM:
        case PAX_TENX_MODULE_PHY_FIRMWARE:
        case PAX_TENX_MODULE_FIRMWARE:
        case PAX_TENX_MODULE_FREE_AREA: {
            // The size word belongs to the image's valid Shadow RAM bank, which need not be the
            // first.
            const uint8_t* bank = YorvaBank(static_cast<const uint8_t*>(image), length);
            if (bank == nullptr) {
                PaxPrintDebugMessage(kFlashLog, "No valid Shadow RAM bank found in image!\n");
                return PAX_FLASH_IMAGE_BAD;
            }
            const uint16_t units = Le16(bank + 2 * PAX_TENX_WORD_FREE_AREA_SIZE);
            if (!ValidWord(units)) {
                PaxPrintDebugMessage(kFlashLog, "Shadow RAM FPA size offset corrupted!\n");
                return PAX_SHADOW_RAM_POINTERS_CORRUPTED;
            }
            *size = uint32_t{units} * kBlock;
            return PAX_SUCCESS;
        }
        default:
            return PAX_INVALID_PARAMETER;
    }
}

PaxStatus _PaxYorvaGetModuleFromComboImage(PaxAdapterHandle handle, uint32_t module,
                                           const void* image, uint32_t length,
                                           const void** moduleData, uint32_t* moduleSize) {
    if (image == nullptr || moduleData == nullptr || moduleSize == nullptr ||
        !PaxIsFlashModuleSupported(handle, module))
        return PAX_INVALID_PARAMETER;
    const auto* bytes = static_cast<const uint8_t*>(image);
    if (MacOf(handle) == PAX_MAC_TENX_YORVAEM_A && !BankValid(bytes)) {
        if (length < kYorvaHeader) return PAX_INVALID_PARAMETER;
        bytes += kYorvaHeader;
        length -= kYorvaHeader;
    }
    *moduleData = nullptr;
    PaxStatus status = PaxGetFlashModuleSizeFromBuffer(handle, module, bytes, length, moduleSize);
    const uint8_t* bank = nullptr;
    if (status == PAX_SUCCESS) {
        if (length < kYorvaImageMinimum) {
            PaxPrintDebugMessage(kFlashLog, "Given image is too small!\n");
            status = PAX_FLASH_IMAGE_BAD;
        } else if ((bank = YorvaBank(bytes, length)) == nullptr) {
            PaxPrintDebugMessage(kFlashLog, "No valid Shadow RAM bank found in image!\n");
            status = PAX_FLASH_IMAGE_BAD;
        }
    }
    if (status == PAX_SUCCESS && module == PAX_TENX_MODULE_SHADOW_RAM) {
        *moduleData = bank;
    } else if (status == PAX_SUCCESS && module == PAX_TENX_MODULE_OPTION_ROM &&
               (Le16(bank + 2 * 16) & 0x800)) {
        status = PAX_FLASH_REGION_EMPTY;
    } else if (status == PAX_SUCCESS) {
        uint32_t word = 0;
        _PaxYorvaGetModulePointerWord(handle, module, &word);
        const uint8_t* from = module == PAX_TENX_MODULE_EMBEDDED ? bytes : bank;
        status = ImageModuleAt(bytes, length, from, word, module, moduleData, moduleSize);
        // The embedded module's pointer may name an erased area: no module there either.
        if (status == PAX_SUCCESS && module == PAX_TENX_MODULE_EMBEDDED &&
            *static_cast<const uint8_t*>(*moduleData) == 0xFF) {
            *moduleData = nullptr;
            *moduleSize = 0;
            PaxPrintDebugMessage(kFlashLog, "Pointer for module %d is empty\n", module);
            status = PAX_FLASH_REGION_EMPTY;
        }
    }
    if (status != PAX_SUCCESS)
        PaxPrintDebugMessage(kFlashLog, "Error: _PaxYorvaGetModuleFromComboImage returned %x\n",
                             status);
    return status;
}

uint8_t _PaxYorvaGetFirmwareModuleId(uint32_t module) {
    switch (module) {
        case PAX_TENX_MODULE_SHADOW_RAM:
            return 0xFF;
        case PAX_TENX_MODULE_OPTION_ROM:
            return 0xFE;
        case PAX_TENX_MODULE_PHY_FIRMWARE:
            return 5;
        case PAX_TENX_MODULE_FIRMWARE:
            return 1;
        case PAX_TENX_MODULE_EMBEDDED:
            return 4;
        default:
            return 0;
    }
}

PaxStatus _PaxYorvaGetFirmwareVersion(PaxAdapterHandle handle, char* text) {
    if (PaxGetFlashMode(handle) == PAX_TENX_FLASH_MODE_ABSENT) {
        PaxPrintDebugMessage(PAX_DEBUG_EEPROM | PAX_DEBUG_DIAGNOSTIC_FAILURE, "Flash not present");
        return PAX_FLASH_DOES_NOT_EXIST;
    }
    uint32_t offset = 0;
    PaxStatus status = _PaxYorvaGetFlashModuleOffset(handle, PAX_TENX_MODULE_FIRMWARE, &offset);
    if (status != PAX_SUCCESS) {
        PaxPrintDebugMessage(PAX_DEBUG_EEPROM | PAX_DEBUG_DIAGNOSTIC_FAILURE,
                             "Error reading EEPROM");
        return status;
    }
    uint16_t version = 0;
    status = PaxReadFlash16(handle, offset + kYorvaVersionOffset, &version);
    if (status != PAX_SUCCESS) {
        PaxPrintDebugMessage(PAX_DEBUG_FLASH | PAX_DEBUG_DIAGNOSTIC_FAILURE, "Error reading FLASH");
        return status;
    }
    std::snprintf(text, 12, "REV:%u.%u", static_cast<unsigned>(version >> 8),
                  static_cast<unsigned>(version & 0xFF));
    return PAX_SUCCESS;
}

PaxStatus _PaxTenxReloadPhyFirmware(PaxAdapterHandle handle) {
    const uint32_t control = Register(handle, TENX_MVALS_FLASH_CONTROL);
    const uint32_t value = ReadRegister(handle, control);
    WriteRegister(handle, control, value | 0x40);
    WriteRegister(handle, control, value & ~0x40u);
    uint16_t word = 0;
    if (PaxReadPhyRegister16Ex(handle, 0x1E, 0xC474, &word) == PAX_SUCCESS)
        PaxWritePhyRegister16Ex(handle, 0x1E, 0xC474, static_cast<uint16_t>(word & ~1u));
    if (PaxReadPhyRegister16Ex(handle, 0x1E, 0xC442, &word) == PAX_SUCCESS)
        PaxWritePhyRegister16Ex(handle, 0x1E, 0xC442, static_cast<uint16_t>(word | 1u));
    PaxSleepMilliseconds(1000);
    return PAX_SUCCESS;
}

// ---- Yorva image and module writing ----------------------------------------------------------

PaxStatus _PaxYorvaWriteSharedFlashImageEx(PaxAdapterHandle handle, const void* image,
                                           uint32_t length, uint32_t flags,
                                           PaxProgressCallback progress) {
    PaxStatus status = PAX_SUCCESS;
    if (PaxGetFlashMode(handle) == PAX_TENX_FLASH_MODE_HOST_INTERFACE &&
        !(flags & PAX_TENX_WRITE_SKIP_VALIDATION))
        status = PaxValidateImageForUpdate(handle, 0xFFFFFFFFu, image, length);
    if (status == PAX_SUCCESS)
        status = _PaxYorvaWriteProtectedFlashImageEx(handle, image, length, flags, progress);
    // The free area and its size stay as the device (its firmware) has them.
    const uint16_t devicePointers[] = {PAX_TENX_WORD_FREE_AREA_YORVA, PAX_TENX_WORD_FREE_AREA_SIZE};
    if (status == PAX_SUCCESS)
        status = WriteShadowRamPortion(handle, image, length, flags, devicePointers, 2);
    if (status != PAX_SUCCESS)
        PaxPrintDebugMessage(kFlashLog, "Error: _PaxYorvaWriteSharedFlashImageEx returned %x\n",
                             status);
    return status;
}

PaxStatus _PaxYorvaWriteFlashImage(PaxAdapterHandle handle, const void* image, uint32_t length,
                                   PaxProgressCallback progress) {
    return _PaxYorvaWriteProtectedFlashImageEx(handle, image, length, 0, progress);
}

PaxStatus _PaxYorvaWriteProtectedFlashImageEx(PaxAdapterHandle handle, const void* image,
                                              uint32_t length, uint32_t flags,
                                              PaxProgressCallback progress) {
    return WriteImageModules(handle, image, length, flags, progress, true,
                             "_PaxYorvaWriteProtectedFlashImageEx");
}

PaxStatus _PaxYorvaUpdateFlashModule(PaxAdapterHandle handle, uint32_t module, uint32_t offset,
                                     const void* data, uint32_t length) {
    if (!PaxIsFlashModuleSupported(handle, module)) return PAX_INVALID_PARAMETER;
    return UpdateModule(handle, module, offset, data, length, _PaxYorvaReadFlashModule,
                        _PaxYorvaWriteFlashModule, "_PaxYorvaUpdateFlashModule");
}

namespace {

// Address words the port's MAC write-back does not put right: the firmware's check of a module
// leaves both LAN cores' words at the part's factory address, and the port's MAC write puts its
// own back and writes it into the port's alternate-address slot as well. The other core's words
// and the slot's are kept here and written back after it, so that an update stopped after a
// module (a power cut) leaves the other port its address and the slot as the port had it.
struct KeptAddresses {
    uint32_t at[2] = {};
    uint16_t words[2][3] = {};
    bool kept[2] = {};
};

bool ValidPointer(uint16_t pointer) {
    return pointer != 0 && pointer != 0xFFFF;
}

KeptAddresses KeepAddresses(PaxAdapterHandle handle) {
    KeptAddresses kept;
    const uint32_t lan = _PaxTenxGetLanFunctionNumber(handle);
    uint16_t other = 0, alternate = 0;
    if (PaxReadEeprom16(handle, lan == 0 ? PAX_TENX_WORD_LAN1_POINTER : PAX_TENX_WORD_LAN0_POINTER,
                        &other) == PAX_SUCCESS &&
        ValidPointer(other)) {
        kept.at[0] = uint32_t{other} + 1;
        kept.kept[0] = true;
    }
    if (PaxReadEeprom16(handle, PAX_TENX_WORD_ALTERNATE_MAC, &alternate) == PAX_SUCCESS &&
        ValidPointer(alternate)) {
        uint32_t slot = lan;
        if (_PaxTenxIsLanFunctionSwapped(handle)) slot = lan != 1 ? 1 : 0;
        kept.at[1] = uint32_t{alternate} + 3 * slot;
        kept.kept[1] = true;
    }
    for (int k = 0; k < 2; ++k)
        for (uint32_t i = 0; i < 3 && kept.kept[k]; ++i)
            kept.kept[k] =
                PaxReadEeprom16(handle, kept.at[k] + i, &kept.words[k][i]) == PAX_SUCCESS;
    return kept;
}

PaxStatus RestoreAddresses(PaxAdapterHandle handle, const KeptAddresses& kept) {
    PaxStatus status = PAX_SUCCESS;
    for (int k = 0; k < 2; ++k)
        for (uint32_t i = 0; i < 3 && kept.kept[k] && status == PAX_SUCCESS; ++i)
            status = PaxWriteEeprom16(handle, kept.at[k] + i, kept.words[k][i]);
    return status;
}

}  // namespace

PaxStatus _PaxYorvaWriteFlashModule(PaxAdapterHandle handle, uint32_t module, const void* data,
                                    uint32_t length) {
    // A virtual function's view has no PHY to reload firmware into; a write that would do
    // nothing is no success.
    if (module == PAX_TENX_MODULE_PHY_FIRMWARE &&
        tenx_core_mac_type(Hw(handle)->mac.type) == PAX_MAC_TENX_VF)
        return PAX_FEATURE_NOT_SUPPORTED;
    if (!PaxIsFlashModuleSupported(handle, module) || data == nullptr || length == 0)
        return PAX_INVALID_PARAMETER;
    uint32_t areaOffset = 0;
    uint32_t areaSize = 0;
    PaxStatus status =
        _PaxYorvaGetFlashModuleOffset(handle, PAX_TENX_MODULE_FREE_AREA, &areaOffset);
    if (status == PAX_SUCCESS)
        status = PaxGetFlashModuleSize(handle, PAX_TENX_MODULE_FREE_AREA, &areaSize);
    if (status == PAX_SUCCESS && areaSize < length) {
        PaxPrintDebugMessage(kFlashLog, "Module too big for provisioning area.\n");
        status = PAX_FLASH_TOO_SMALL;
    }
    uint8_t mac[6] = {};
    if (status == PAX_SUCCESS) {
        PaxPrintDebugMessage(kFlashLog,
                             "Upgrading NVM module - redirecting writes to 1st free area\n");
        PaxPrintDebugMessage(kFlashLog, "Storing current MAC address.\n");
        status = PaxReadMacAddressFromEeprom(handle, PAX_TENX_MAC_LAN, mac);
        if (status != PAX_SUCCESS)
            PaxPrintDebugMessage(kFlashLog, "Error: Cannot read MAC address!\n");
    }
    const KeptAddresses kept = status == PAX_SUCCESS ? KeepAddresses(handle) : KeptAddresses{};
    if (status == PAX_SUCCESS) {
        PaxPrintDebugMessage(kFlashLog, "Writing new image to free area\n");
        if (ReadSync(handle) & kUpdateInProgress) {
            PaxPrintDebugMessage(kFlashLog,
                                 "Another image update in progress, wait until it's finished and "
                                 "retry\n");
            status = PAX_UPDATE_IN_PROGRESS;
        } else {
            SetUpdateInProgress(handle, true);
            status = PaxWriteFlashRegion(handle, data, length, areaOffset, nullptr);
            SetUpdateInProgress(handle, false);
        }
    }
    if (status == PAX_SUCCESS) {
        status = _PaxYorvaAuthenticateFlashModule(handle, module);
        // The firmware's check of a module leaves the LAN address words as its own; the port's
        // address goes back whatever the check decided.
        PaxPrintDebugMessage(kFlashLog, "Reverting MAC Address\n");
        PaxStatus restored = PaxWriteMacAddressToEeprom(handle, PAX_TENX_MAC_LAN, mac);
        if (restored == PAX_SUCCESS) restored = RestoreAddresses(handle, kept);
        if (restored == PAX_SUCCESS) restored = _PaxTenxUpdateChecksumAndCrc(handle);
        if (status == PAX_SUCCESS) status = restored;
    }
    if (status == PAX_SUCCESS && module == PAX_TENX_MODULE_PHY_FIRMWARE) {
        const auto* bytes = static_cast<const uint8_t*>(data);
        if (length > kYorvaPhyVersion + 1)
            status = PaxWriteEeprom16(
                handle, PAX_TENX_WORD_PHY_VERSION,
                static_cast<uint16_t>(bytes[kYorvaPhyVersion] << 8 | bytes[kYorvaPhyVersion + 1]));
        if (status == PAX_SUCCESS) PaxReloadPhyFirmware(handle);
    }
    if (status != PAX_SUCCESS)
        PaxPrintDebugMessage(kFlashLog, "Error: _PaxYorvaWriteFlashModule returned %x\n", status);
    return status;
}

PaxStatus _PaxYorvaAuthenticateFlashModule(PaxAdapterHandle handle, uint32_t module) {
    PaxStatus status = PaxAcquireFlashOwnership(handle, true);
    if (status != PAX_SUCCESS) return status;
    uint8_t record[8] = {
        PAX_TENX_HI_AUTHENTICATE, 0, 1, 0xFF, _PaxYorvaGetFirmwareModuleId(module), 0, 0, 0};
    status = SendCommand(handle, record, 8, kAuthenticateTimeoutMs, false);
    PaxReleaseFlashOwnership(handle);
    if (status != PAX_SUCCESS) {
        PaxPrintDebugMessage(kFlashLog, "Error authenticating module 0x%02x\n", module);
        return PAX_FLASH_IMAGE_AUTHENTICATION_FAILED;
    }
    if (module != PAX_TENX_MODULE_FIRMWARE) return PAX_SUCCESS;
    const uint32_t before = ReadRegister(handle, PAX_TENX_FIRMWARE_APPLIED);
    uint8_t apply[4] = {PAX_TENX_HI_APPLY_FIRMWARE, 0, 0, 0xFF};
    if (SendCommand(handle, apply, 4, 0, false) != PAX_SUCCESS)
        return PAX_FLASH_IMAGE_AUTHENTICATION_FAILED;
    for (uint32_t i = 0; i < kApplyPolls; ++i) {
        PaxSleepMilliseconds(1);
        if (ReadRegister(handle, PAX_TENX_FIRMWARE_APPLIED) > before) {
            PaxPrintDebugMessage(kFlashLog, "Succesfully applied FW update\n");
            PaxSleepMilliseconds(1000);
            return PAX_SUCCESS;
        }
    }
    return PAX_FIRMWARE_AUTHENTICATION_TIMEOUT;
}

namespace {

// The Yorva types read their modules through the firmware: the whole dwords in one command, the
// last 1 to 3 bytes one by one.
PaxStatus ReadThroughFirmware(PaxAdapterHandle handle, uint32_t start, uint32_t length,
                              uint8_t* bytes) {
    PaxStatus status = PAX_SUCCESS;
    const uint32_t whole = length & ~3u;
    if (whole != 0) {
        // Read in place: the buffer need not be aligned for dwords.
        status = _PaxTenxHostIfReadFlashData(handle, start, whole,
                                             reinterpret_cast<uint32_t*>(bytes), nullptr);
    }
    for (uint32_t i = whole; i < length && status == PAX_SUCCESS; ++i)
        status = _PaxTenxHostIfReadFlash8(handle, start + i, &bytes[i]);
    return status;
}

}  // namespace

PaxStatus _PaxYorvaReadFlashModule(PaxAdapterHandle handle, uint32_t module, uint32_t offset,
                                   void* buffer, uint32_t length) {
    return ReadModule(handle, PaxIsFlashModuleSupported(handle, module), module, offset, buffer,
                      length, _PaxYorvaGetFlashModuleOffset, ReadThroughFirmware,
                      "_PaxYorvaReadFlashModule");
}

// ---- Yorva image validation, direct-mode preparation and verification -------------------------

uint8_t _PaxYorvaReadUpdateBehavior(PaxAdapterHandle handle) {
    uint8_t record[16] = {PAX_TENX_HI_UPDATE_BEHAVIOR, 0, 0, 0xFF};
    uint8_t status = 0;
    if (SendCommand(handle, record, 8, kAuthenticateTimeoutMs, true, false, &status) !=
        PAX_SUCCESS) {
        PaxPrintDebugMessage(kFlashLog, "Unable to read Update Behavior 0x%02x\n", status);
        return 1;
    }
    return record[4];
}

namespace {

struct DescriptorCheck {
    uint32_t flag;
    uint32_t field;
    uint32_t size;
    const char* readError;
    const char* mismatch;
};
constexpr DescriptorCheck kDescriptorChecks[] = {
    {PAX_TENX_CHECK_MODULE_ID, PAX_TENX_DESCRIPTOR_MODULE_ID, 4,
     "ERROR 0x%X: Could not read LAD ModuleID for module %d\n",
     "ERROR 0x%X: LAD ModuleID for module %d do not match\n"},
    {PAX_TENX_CHECK_MODULE_SIZE, PAX_TENX_DESCRIPTOR_MODULE_SIZE, 4,
     "ERROR 0x%X: Could not read Module Size for module %d\n",
     "ERROR 0x%X: Module Size for module %d do not match\n"},
    {PAX_TENX_CHECK_SECURITY_REVISION, PAX_TENX_DESCRIPTOR_SECURITY_REVISION, 4,
     "ERROR 0x%X: Could not read module %d Security Revision\n",
     "ERROR 0x%X: Module %d has Security Revision lower than one in NVM\n"},
    {PAX_TENX_CHECK_DEVICE_ID, PAX_TENX_DESCRIPTOR_DEVICE_ID, 2,
     "ERROR 0x%X: Could not read DeviceID for module %d\n",
     "ERROR 0x%X: Device ID for module %d do not match\n"},
    {PAX_TENX_CHECK_KEY, PAX_TENX_DESCRIPTOR_KEY, PAX_TENX_DESCRIPTOR_KEY_SIZE,
     "ERROR 0x%X: Could not read module %d RSA Private Key\n",
     "ERROR 0x%X: RSA Private Key for module %d do not match\n"},
};

uint32_t Le32Of(const uint8_t* p) {
    return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
}

}  // namespace

PaxStatus _PaxYorvaValidateImageForUpdate(PaxAdapterHandle handle, uint32_t checks,
                                          const void* image, uint32_t length) {
    PaxPrintDebugMessage(PAX_DEBUG_SDK_FUNCTION, "Entering %s\n",
                         "_PaxYorvaValidateImageForUpdate");
    PaxStatus status = PAX_SUCCESS;
    if (checks & PAX_TENX_CHECK_FREE_AREA_SIZE) {
        const void* bank = nullptr;
        uint32_t bankSize = 0;
        uint32_t word = 0;
        uint16_t device = 0;
        PaxStatus found = PaxGetModuleFromComboImage(handle, PAX_TENX_MODULE_SHADOW_RAM, image,
                                                     length, &bank, &bankSize);
        if (found != PAX_SUCCESS)
            PaxPrintDebugMessage(kFlashLog, "ERROR 0x%X: Cannot get module %d from image\n", found,
                                 PAX_TENX_MODULE_SHADOW_RAM);
        PaxStatus pointer = PaxGetFlashModulePointer(handle, PAX_TENX_MODULE_FREE_AREA, &word);
        if (pointer != PAX_SUCCESS)
            PaxPrintDebugMessage(kFlashLog, "ERROR 0x%X: Cannot get FPA module %d pointer offset\n",
                                 pointer, PAX_TENX_MODULE_FREE_AREA);
        PaxStatus read =
            pointer == PAX_SUCCESS ? PaxReadEeprom16(handle, word + 1, &device) : pointer;
        if (pointer == PAX_SUCCESS && read != PAX_SUCCESS)
            PaxPrintDebugMessage(kFlashLog, "ERROR 0x%X: Cannot get FPA module %d size\n", read,
                                 PAX_TENX_MODULE_FREE_AREA);
        // The image's size word is the one of its valid Shadow RAM bank.
        if (found == PAX_SUCCESS && read == PAX_SUCCESS && 2 * (word + 1) + 2 <= bankSize &&
            Le16(static_cast<const uint8_t*>(bank) + 2 * (word + 1)) != device) {
            status = PAX_FLASH_IMAGE_BAD;
            PaxPrintDebugMessage(kFlashLog, "ERROR 0x%X: FPA Module %d size mismatch\n", status,
                                 PAX_TENX_MODULE_FREE_AREA);
        }
    }
    for (uint32_t module = 1; module <= kLastListedModule && status == PAX_SUCCESS; ++module) {
        if (!PaxIsFlashModuleSupported(handle, module)) continue;
        const void* data = nullptr;
        uint32_t size = 0;
        PaxStatus found = PaxGetModuleFromComboImage(handle, module, image, length, &data, &size);
        if (found == PAX_FLASH_REGION_EMPTY) continue;
        if (found != PAX_SUCCESS) {
            PaxPrintDebugMessage(kFlashLog, "ERROR 0x%X: Cannot get module %d from image\n", found,
                                 module);
            status = found;
            break;
        }
        if (module == PAX_TENX_MODULE_EMBEDDED) continue;
        const auto* bytes = static_cast<const uint8_t*>(data);
        const uint32_t base = module == PAX_TENX_MODULE_FIRMWARE || size < PAX_TENX_DESCRIPTOR_SIZE
                                  ? 0
                                  : size - PAX_TENX_DESCRIPTOR_SIZE;
        for (const DescriptorCheck& check : kDescriptorChecks) {
            if (!(checks & check.flag)) continue;
            uint8_t device[PAX_TENX_DESCRIPTOR_KEY_SIZE] = {};
            if (static_cast<uint64_t>(base) + check.field + check.size > size) {
                status = PAX_FLASH_IMAGE_BAD;
                PaxPrintDebugMessage(kFlashLog, check.mismatch, status, module);
                break;
            }
            PaxStatus read =
                PaxReadFlashModule(handle, module, base + check.field, device, check.size);
            if (read != PAX_SUCCESS) {
                PaxPrintDebugMessage(kFlashLog, check.readError, read, module);
                status = read;
                break;
            }
            const uint8_t* mine = bytes + base + check.field;
            bool refused;
            if (check.flag == PAX_TENX_CHECK_SECURITY_REVISION) {
                // The firmware is asked for every module it compares, whatever the revisions.
                const uint8_t behavior = _PaxYorvaReadUpdateBehavior(handle);
                refused = Le32Of(mine) < Le32Of(device) && behavior != 3;
            } else {
                refused = std::memcmp(mine, device, check.size) != 0;
            }
            if (refused) {
                status = PAX_FLASH_IMAGE_BAD;
                PaxPrintDebugMessage(kFlashLog, check.mismatch, status, module);
                break;
            }
        }
    }
    return status;
}

PaxStatus _PaxYorvaPrepareShadowRamInImage(PaxAdapterHandle handle, uint8_t* image,
                                           uint32_t length) {
    const void* bank = nullptr;
    uint32_t size = 0;
    PaxStatus status =
        PaxGetModuleFromComboImage(handle, PAX_TENX_MODULE_SHADOW_RAM, image, length, &bank, &size);
    if (status != PAX_SUCCESS) return status;
    const uint32_t words = size / 2;
    uint16_t* buffer = WordsOf(static_cast<const uint8_t*>(bank), words);
    if (buffer == nullptr) return PAX_RESOURCE_ALLOCATION_FAILED;
    _PaxTenxPreserveDeviceMacAddresses(handle, buffer, words);
    const int32_t checksum = tenx_calc_checksum_Yorva(Hw(handle), buffer, words);
    if (checksum < 0) {
        status = PAX_EEPROM_IMAGE_BAD;
    } else {
        buffer[PAX_TENX_WORD_CHECKSUM] = static_cast<uint16_t>(checksum);
        auto* out = image + (static_cast<const uint8_t*>(bank) - image);
        for (uint32_t i = 0; i < words; ++i) {
            out[2 * i] = static_cast<uint8_t>(buffer[i]);
            out[2 * i + 1] = static_cast<uint8_t>(buffer[i] >> 8);
        }
    }
    PaxFreeAllocatedMemory(buffer, __FILE__, __LINE__);
    return status;
}

namespace {

// A prepared copy of the caller's image: the device's addresses and a valid checksum in its
// Shadow RAM. The caller's buffer is left as it is.
uint8_t* PreparedCopy(PaxAdapterHandle handle, const void* image, uint32_t length,
                      PaxStatus* status) {
    if (image == nullptr) {
        *status = PAX_INVALID_PARAMETER;
        return nullptr;
    }
    auto* copy = static_cast<uint8_t*>(PaxAllocateMemory(length, __FILE__, __LINE__));
    if (copy == nullptr) {
        *status = PAX_RESOURCE_ALLOCATION_FAILED;
        return nullptr;
    }
    std::memcpy(copy, image, length);
    *status = _PaxYorvaPrepareShadowRamInImage(handle, copy, length);
    if (*status != PAX_SUCCESS) {
        PaxFreeAllocatedMemory(copy, __FILE__, __LINE__);
        return nullptr;
    }
    return copy;
}

}  // namespace

PaxStatus _PaxYorvaVerifyFlash(PaxAdapterHandle handle, uint32_t start, const void* image,
                               uint32_t length, uint32_t* mismatch, PaxProgressCallback progress) {
    PaxStatus status = PAX_SUCCESS;
    uint8_t* copy = PreparedCopy(handle, image, length, &status);
    if (copy == nullptr) return status;
    status = PaxGenericVerifyFlash(handle, start, copy, length, mismatch, progress);
    PaxFreeAllocatedMemory(copy, __FILE__, __LINE__);
    return status;
}

PaxStatus _PaxYorvaWriteFlashImageDirect(PaxAdapterHandle handle, const void* image,
                                         uint32_t length, PaxProgressCallback progress) {
    PaxStatus status = PAX_SUCCESS;
    uint8_t* copy = PreparedCopy(handle, image, length, &status);
    if (copy == nullptr) return status;
    status = PaxGenericWriteFlashImage(handle, copy, length, progress);
    PaxFreeAllocatedMemory(copy, __FILE__, __LINE__);
    return status;
}
