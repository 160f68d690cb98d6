// The 100 GbE flash: the flash mode the family's other slots follow; in normal and debug mode
// the NVM modules (the Shadow RAM area with its two basic banks, modules 7 and 13 behind their
// pointer words), read, erased and written through the firmware's NVM commands with their
// completion events; in blank and debug mode the raw flash through the NVM SPI controller, with
// the flash window above the register BAR mapped at open.
#include <cstring>

#include "pax/adapters/module7/hqd_common.h"
#include "pax/adapters/module7/hqd_controlq.h"
#include "pax/adapters/module7/hqd_i.h"
#include "pax/adapters/module7/hqd_nvm.h"
#include "pax/adapters/module7/hqd_osdep.h"
#include "pax/src/paxadapter.h"
#include "pax/src/paxdebug.h"
#include "pax/src/paxgenericpci.h"
#include "pax/src/paxos.h"
#include "pax/src/paxslots.h"
#include "pax/src/paxverify.h"

namespace {

constexpr const char* kFile = "hqd_flash";
constexpr uint32_t kEnterMask = 0x10000;
constexpr uint32_t kFlashMask = 0x80000;
constexpr uint32_t kFlashInitMask = 0x80200;

constexpr uint32_t kBankSize = 0x10000;
constexpr uint32_t kChunk = 4096;
constexpr uint16_t kEraseWholeModule = 0xFFFF;
constexpr uint32_t kModuleWaitLimitMs = 80000;
constexpr uint32_t kEventPollMs = 100;
constexpr uint64_t kOwnershipMarginUs = 80000000;
constexpr uint32_t kFirstListedModule = 1;
constexpr uint32_t kLastListedModule = 21;

constexpr uint32_t kFlashWindowOffset = 0x1000000;
constexpr uint32_t kFlashBarExposed = 0x8;
constexpr uint16_t kFlashId = 0xFAFA;
constexpr uint32_t kSpiReadyLimitMs = 500;
constexpr uint32_t kSpiReadyStepMs = 10;
constexpr uint32_t kSpiAccessStepMs = 1;
constexpr uint32_t kSpiSmallSize = 64;
constexpr uint32_t kSpiSectorShift = 12;
constexpr uint32_t kSpiErasePiece = 0x10;
constexpr uint32_t kDiscoverFirstStep = 0x400000;
constexpr uint32_t kDiscoverLastStep = 0x1000;
constexpr uint32_t kImageWriteAttempts = 4;
constexpr uint32_t kProgressEvery = 10000;

PaxAdapterStructure* Adapter(PaxAdapterHandle handle) {
    return static_cast<PaxAdapterStructure*>(handle);
}

FlashInfo& Flash(PaxAdapterHandle handle) {
    return Adapter(handle)->Flash;
}

uint32_t Reg(PaxAdapterHandle handle, uint32_t offset) {
    return PaxGetMacRegister32(handle, offset);
}

uint16_t Word(const uint8_t* at) {
    uint16_t value;
    std::memcpy(&value, at, sizeof value);
    return value;
}

bool ValidBankControlWord(uint16_t word) {
    return (word & 0xC0) == 0x40;
}

// The modules behind pointer words: the Shadow RAM words of their pointer and of their size.
struct ModuleWords {
    uint32_t module;
    uint32_t pointer;
    uint32_t size;
};
constexpr ModuleWords kModuleWords[] = {
    {PAX_HQD_MODULE_7, HQD_SR_MODULE_7_POINTER, HQD_SR_MODULE_7_SIZE},
    {PAX_HQD_MODULE_13, HQD_SR_MODULE_13_POINTER, HQD_SR_MODULE_13_SIZE},
};

const ModuleWords* WordsOf(uint32_t module) {
    for (const ModuleWords& m : kModuleWords)
        if (m.module == module) return &m;
    return nullptr;
}

void Enter(const char* name) {
    PaxPrintDebugMessage(kEnterMask, "Entering %s\n", name);
}

// Ownership for one call: taken only when the caller holds none that covers it (write ownership
// covers reads), and given back only when this call took it.
PaxStatus TakeOwnership(PaxAdapterHandle handle, bool write, bool* taken) {
    const FlashInfo& f = Flash(handle);
    *taken = false;
    if (f.WriteOwnershipHeld != 0 || (!write && f.ReadOwnershipHeld != 0)) return PAX_SUCCESS;
    PaxStatus status = PaxAcquireFlashOwnership(handle, write);
    *taken = status == PAX_SUCCESS;
    return status;
}

void GiveBackOwnership(PaxAdapterHandle handle, bool taken) {
    if (taken) PaxReleaseFlashOwnership(handle);
}

PaxStatus ReadNvm(PaxAdapterHandle handle, uint32_t offset, void* value, uint16_t length) {
    hqd_hw* hw = _PaxHqdHwOf(handle);
    if (hw == nullptr) return PAX_INVALID_ADAPTER_HANDLE;
    if (value == nullptr) return PAX_INVALID_PARAMETER;
    // Under the caller's ownership the read goes ahead as well.
    bool taken = false;
    PaxStatus result = TakeOwnership(handle, false, &taken);
    if (result != PAX_SUCCESS) return result;
    if (hqd_aq_read_nvm(hw, 0, offset, length, value, true, nullptr) != HQD_SUCCESS)
        result = PAX_FLASH_READ_FAILED;
    GiveBackOwnership(handle, taken);
    return result;
}

// The modules a shared image write or a verification goes through, in order.
uint32_t ListedModules(PaxAdapterHandle handle, bool withoutModule7, uint32_t* list) {
    uint32_t count = 0;
    for (uint32_t m = kFirstListedModule; m <= kLastListedModule; ++m) {
        if (withoutModule7 && m == PAX_HQD_MODULE_7) continue;
        if (PaxIsFlashModuleSupported(handle, m)) list[count++] = m;
    }
    return count;
}

// Takes receive events until one of this opcode arrives, one every 100 ms for up to 80 s;
// other events are dropped. True with its return value when it came.
bool WaitForEvent(hqd_hw* hw, uint16_t opcode, uint16_t* retval) {
    for (uint32_t waited = 0;; waited += kEventPollMs) {
        hqd_rq_event_info event{};
        const int32_t taken = hqd_clean_rq_elem(hw, &hw->adminq, &event, nullptr);
        if ((taken == HQD_SUCCESS || taken == HQD_ERR_ADMIN_QUEUE_ERROR) &&
            event.desc.opcode == opcode) {
            *retval = event.desc.retval;
            return true;
        }
        if (waited >= kModuleWaitLimitMs) return false;
        hqd_msec_delay(kEventPollMs);
    }
}

// ---- The SPI controller ------------------------------------------------------------------

void StartSpiOperation(PaxAdapterHandle handle, uint32_t operation, uint32_t offset,
                       uint32_t size) {
    PaxWriteMacRegister32(handle, HQD_REG_SPI_OPERATION, operation);
    PaxWriteMacRegister32(handle, HQD_REG_SPI_OFFSET, offset);
    PaxWriteMacRegister32(handle, HQD_REG_SPI_SIZE, size);
}

bool SizeAccepted(uint32_t size) {
    return size <= kSpiSmallSize || size % 4 == 0;
}

PaxStatus MapFlash(PaxAdapterHandle handle) {
    FlashInfo& f = Flash(handle);
    uint32_t length = f.FlashSize;
    void* mapped = nullptr;
    PaxStatus status =
        PaxMapPhysicalAddress(&mapped, static_cast<uint32_t>(f.FlashBarAddress),
                              static_cast<uint32_t>(f.FlashBarAddress >> 32), &length);
    if (status == PAX_SUCCESS && mapped == nullptr) status = PAX_MEMORY_MAPPING_FAILED;
    if (status == PAX_SUCCESS) {
        f.FlashAddress = mapped;
        PaxPrintDebugMessage(kFlashInitMask, "Flash was mapped.\n");
    } else {
        PaxPrintDebugMessage(kFlashInitMask, "ERROR: Flash mapping failed.\n");
    }
    return status;
}

}  // namespace

void _PaxHqdUnmapFlash(PaxAdapterHandle handle) {
    FlashInfo& f = Flash(handle);
    if (f.FlashAddress == nullptr) return;
    PaxUnmapPhysicalAddress(f.FlashAddress, static_cast<uint32_t>(f.FlashBarAddress),
                            static_cast<uint32_t>(f.FlashBarAddress >> 32), f.FlashSize);
    f.FlashAddress = nullptr;
}

// ---- Flash mode and ownership ------------------------------------------------------------

uint32_t _PaxHqdGetFlashMode(PaxAdapterHandle handle) {
    const PaxHqdPrivateBlock* p = _PaxHqdPrivateOf(handle);
    if (p == nullptr) return PAX_HQD_FLASH_MODE_UNKNOWN;
    if (p->Hw.nvm_blank == 1) return PAX_HQD_FLASH_MODE_BLANK;
    if (p->DebugMode == 1) return PAX_HQD_FLASH_MODE_DEBUG;
    return PAX_HQD_FLASH_MODE_NORMAL;
}

// The firmware refuses NVM erases and updates from a driver that does not hold its NVM resource
// for writing: write ownership is that resource. Reads are arbitrated by the chip code per
// command sequence, so read ownership is the core's bookkeeping only.
PaxStatus _PaxHqdAcquireFlashOwnership(PaxAdapterHandle handle, bool write) {
    hqd_hw* hw = _PaxHqdHwOf(handle);
    if (hw == nullptr) return PAX_INVALID_ADAPTER_HANDLE;
    if (!write) return PAX_SUCCESS;
    if (hqd_acquire_nvm(hw, HQD_RESOURCE_WRITE) != HQD_SUCCESS) {
        PaxPrintDebugMessage(kFlashMask, "ERROR: Failed to acquire the NVM for writing\n");
        return PAX_RESOURCE_UNAVAILABLE;
    }
    return PAX_SUCCESS;
}

PaxStatus _PaxHqdReleaseFlashOwnership(PaxAdapterHandle handle) {
    hqd_hw* hw = _PaxHqdHwOf(handle);
    if (hw == nullptr) return PAX_INVALID_ADAPTER_HANDLE;
    if (Flash(handle).WriteOwnershipHeld != 0) hqd_release_nvm(hw);
    return PAX_SUCCESS;
}

// ---- Modules -----------------------------------------------------------------------------

bool _PaxHqdIsFlashModuleSupported(PaxAdapterHandle, uint32_t module) {
    return module == PAX_HQD_MODULE_SHADOW_RAM || module == PAX_HQD_MODULE_7 ||
           module == PAX_HQD_MODULE_13;
}

PaxStatus _PaxHqdGetModulePointerWord(PaxAdapterHandle, uint32_t module, uint32_t* pointer) {
    const ModuleWords* words = WordsOf(module);
    if (pointer == nullptr || words == nullptr) return PAX_INVALID_PARAMETER;
    *pointer = words->pointer;
    return PAX_SUCCESS;
}

PaxStatus _PaxHqdGetFlashModuleOffset(PaxAdapterHandle handle, uint32_t module, uint32_t* offset) {
    Enter("_PaxHqdGetFlashModuleOffset");
    if (!_PaxHqdIsFlashModuleSupported(handle, module) || offset == nullptr)
        return PAX_INVALID_PARAMETER;
    if (module == PAX_HQD_MODULE_SHADOW_RAM) {
        uint16_t first = 0;
        uint16_t second = 0;
        PaxStatus status = PaxReadFlash16(handle, 0, &first);
        if (status != PAX_SUCCESS) {
            PaxPrintDebugMessage(kFlashMask,
                                 "ERROR: Failed to read first basic bank control word\n");
            return status;
        }
        status = PaxReadFlash16(handle, kBankSize, &second);
        if (status != PAX_SUCCESS) {
            PaxPrintDebugMessage(kFlashMask,
                                 "ERROR: Failed to read second basic bank control word\n");
            return status;
        }
        if (ValidBankControlWord(first)) {
            *offset = 0;
        } else if (ValidBankControlWord(second)) {
            *offset = kBankSize;
        } else {
            // Without a valid bank there is no module 0 to point at.
            PaxPrintDebugMessage(kFlashMask, "ERROR: Both SR basic banks are invalid. Status: %x\n",
                                 PAX_FLASH_IMAGE_BAD);
            return PAX_FLASH_IMAGE_BAD;
        }
        return PAX_SUCCESS;
    }
    uint32_t pointer = 0;
    _PaxHqdGetModulePointerWord(handle, module, &pointer);
    uint16_t word = 0;
    PaxStatus status = PaxReadEeprom16(handle, pointer, &word);
    if (status == PAX_SUCCESS && (word & 0x8000) != 0 && word != 0xFFFF) {
        *offset = (word & 0x7FFFu) * kChunk;
        PaxPrintDebugMessage(kFlashMask, "Module %d offset in image: 0x%X\n", module, *offset);
        return PAX_SUCCESS;
    }
    PaxPrintDebugMessage(kFlashMask, "ERROR: Failed to read module (%d) pointer\n", module);
    // A pointer word that locates nothing is no offset.
    return status != PAX_SUCCESS ? status : PAX_FLASH_INDEX_OUT_OF_RANGE;
}

PaxStatus _PaxHqdGetFlashModuleSize(PaxAdapterHandle handle, uint32_t module, uint32_t* size) {
    if (size == nullptr) return PAX_INVALID_PARAMETER;
    if (module == PAX_HQD_MODULE_SHADOW_RAM) {
        *size = kBankSize;
        return PAX_SUCCESS;
    }
    const ModuleWords* words = WordsOf(module);
    if (words == nullptr) return PAX_INVALID_PARAMETER;
    uint16_t units = 0;
    PaxStatus status = PaxReadEeprom16(handle, words->size, &units);
    if (status == PAX_SUCCESS) *size = uint32_t{units} * kChunk;
    return status;
}

PaxStatus _PaxHqdGetFlashModuleSizeFromBuffer(PaxAdapterHandle, uint32_t module, const void* image,
                                              uint32_t imageSize, uint32_t* size) {
    if (size == nullptr) return PAX_INVALID_PARAMETER;
    if (module == PAX_HQD_MODULE_SHADOW_RAM) {
        *size = kBankSize;
        return PAX_SUCCESS;
    }
    const ModuleWords* words = WordsOf(module);
    if (words == nullptr || image == nullptr || imageSize < words->size * 2 + 2)
        return PAX_INVALID_PARAMETER;
    *size = uint32_t{Word(static_cast<const uint8_t*>(image) + words->size * 2)} * kChunk;
    return PAX_SUCCESS;
}

PaxStatus _PaxHqdGetModuleFromComboImage(PaxAdapterHandle handle, uint32_t module,
                                         const void* image, uint32_t imageSize,
                                         const void** moduleData, uint32_t* moduleSize) {
    Enter("_PaxHqdGetModuleFromComboImage");
    if (!_PaxHqdIsFlashModuleSupported(handle, module) || image == nullptr ||
        moduleData == nullptr || moduleSize == nullptr)
        return PAX_INVALID_PARAMETER;
    const auto* bytes = static_cast<const uint8_t*>(image);
    uint32_t bank = 0;
    if (imageSize >= 2 && ValidBankControlWord(Word(bytes))) {
        bank = 0;
    } else if (imageSize >= kBankSize + 2 && ValidBankControlWord(Word(bytes + kBankSize))) {
        bank = kBankSize;
    } else {
        PaxPrintDebugMessage(kFlashMask, "ERROR: Both SR basic banks are invalid. Status: %x\n",
                             PAX_FLASH_IMAGE_BAD);
        return PAX_FLASH_IMAGE_BAD;
    }
    uint32_t start = bank;
    if (module != PAX_HQD_MODULE_SHADOW_RAM) {
        uint32_t pointer = 0;
        _PaxHqdGetModulePointerWord(handle, module, &pointer);
        if (uint64_t{bank} + pointer * 2 + 2 > imageSize) {
            PaxPrintDebugMessage(kFlashMask,
                                 "ERROR: Module offset exceeds buffer size. Status: %x\n",
                                 PAX_INVALID_PARAMETER);
            return PAX_INVALID_PARAMETER;
        }
        const uint16_t word = Word(bytes + bank + pointer * 2);
        if (word == 0xFFFF || word == 0x7FFF) {
            PaxPrintDebugMessage(kFlashMask, "ERROR: Invalid module pointer. Status: %x\n",
                                 PAX_FLASH_INDEX_OUT_OF_RANGE);
            return PAX_FLASH_INDEX_OUT_OF_RANGE;
        }
        start = (word & 0x8000) != 0 ? (word & 0x7FFFu) * kChunk : uint32_t{word} * 2;
    }
    uint32_t size = 0;
    if (start < imageSize) {
        PaxStatus status = PaxGetFlashModuleSize(handle, module, &size);
        if (status != PAX_SUCCESS) return status;
    }
    // The size is the device's: the image must hold that much behind the start.
    if (start >= imageSize || uint64_t{start} + size > imageSize) {
        PaxPrintDebugMessage(kFlashMask, "ERROR: Module offset exceeds buffer size. Status: %x\n",
                             PAX_INVALID_PARAMETER);
        return PAX_INVALID_PARAMETER;
    }
    *moduleData = bytes + start;
    *moduleSize = size;
    return PAX_SUCCESS;
}

PaxStatus _PaxHqdReadNvm8(PaxAdapterHandle handle, uint32_t offset, uint8_t* value) {
    return ReadNvm(handle, offset, value, 1);
}

PaxStatus _PaxHqdReadNvm16(PaxAdapterHandle handle, uint32_t offset, uint16_t* value) {
    return ReadNvm(handle, offset, value, 2);
}

PaxStatus _PaxHqdReadNvm32(PaxAdapterHandle handle, uint32_t offset, uint32_t* value) {
    return ReadNvm(handle, offset, value, 4);
}

PaxStatus _PaxHqdReadFlashModule(PaxAdapterHandle handle, uint32_t module, uint32_t offset,
                                 void* buffer, uint32_t size) {
    Enter("_PaxHqdReadFlashModule");
    hqd_hw* hw = _PaxHqdHwOf(handle);
    if (hw == nullptr) return PAX_INVALID_ADAPTER_HANDLE;
    uint32_t moduleSize = 0;
    if (buffer == nullptr || !_PaxHqdIsFlashModuleSupported(handle, module) ||
        PaxGetFlashModuleSize(handle, module, &moduleSize) != PAX_SUCCESS || offset >= moduleSize)
        return PAX_INVALID_PARAMETER;
    if (moduleSize - offset < size) {
        PaxPrintDebugMessage(kFlashMask,
                             "ERROR: Requested Offset+BufferSize overlaps module size.\n");
        return PAX_INVALID_PARAMETER;
    }
    uint32_t pointer = 0;
    PaxStatus result = PAX_SUCCESS;
    if (module == PAX_HQD_MODULE_SHADOW_RAM) {
        uint32_t bank = 0;
        result = PaxGetFlashModuleOffset(handle, module, &bank);
        offset += bank;
    } else {
        _PaxHqdGetModulePointerWord(handle, module, &pointer);
    }
    auto* bytes = static_cast<uint8_t*>(buffer);
    if (result == PAX_SUCCESS) std::memset(bytes, 0xFF, size);
    for (uint32_t done = 0; result == PAX_SUCCESS && done < size;) {
        bool taken = false;
        if (TakeOwnership(handle, false, &taken) != PAX_SUCCESS) {
            result = PAX_RESOURCE_UNAVAILABLE;
            break;
        }
        const uint32_t at = offset + done;
        uint32_t chunk = kChunk - at % kChunk;
        if (chunk > size - done) chunk = size - done;
        const bool last = done + chunk >= size;
        if (hqd_aq_read_nvm(hw, static_cast<uint8_t>(pointer), at, static_cast<uint16_t>(chunk),
                            bytes + done, last, nullptr) != HQD_SUCCESS)
            result = PAX_FLASH_READ_FAILED;
        GiveBackOwnership(handle, taken);
        done += chunk;
    }
    if (result != PAX_SUCCESS)
        PaxPrintDebugMessage(kFlashMask, "ERROR: NVM Module read failed (0x%X)\n", result);
    return result;
}

PaxStatus _PaxHqdReadFlashImage(PaxAdapterHandle handle, void* buffer, uint32_t* size,
                                PaxProgressCallback progress) {
    Enter("_PaxHqdReadFlashImage");
    if (size == nullptr) return PAX_INVALID_PARAMETER;
    uint32_t flashSize = 0;
    PaxStatus status = PaxGetFlashSize(handle, &flashSize);
    if (buffer == nullptr || status != PAX_SUCCESS || *size < flashSize) {
        *size = flashSize;
        return PAX_NOT_ENOUGH_SPACE;
    }
    auto* bytes = static_cast<uint8_t*>(buffer);
    for (uint32_t offset = 0; offset < flashSize; offset += 4) {
        if (progress != nullptr && offset % kProgressEvery == 0)
            progress(static_cast<uint32_t>(uint64_t{offset} * 100 / flashSize));
        uint32_t value = 0;
        status = PaxReadFlash32(handle, offset, &value);
        if (status != PAX_SUCCESS) {
            PaxPrintDebugMessage(kFlashMask, "ERROR: Read flash failed (0x%X)\n", status);
            return status;
        }
        std::memcpy(bytes + offset, &value, flashSize - offset < 4 ? flashSize - offset : 4);
    }
    return PAX_SUCCESS;
}

PaxStatus _PaxHqdEraseFlashModuleFpa(PaxAdapterHandle handle, uint32_t module) {
    Enter("_PaxHqdEraseFlashModuleFpa");
    hqd_hw* hw = _PaxHqdHwOf(handle);
    if (hw == nullptr) return PAX_INVALID_ADAPTER_HANDLE;
    uint32_t pointer = 0;
    if (_PaxHqdGetModulePointerWord(handle, module, &pointer) != PAX_SUCCESS)
        return PAX_INVALID_PARAMETER;
    bool taken = false;
    PaxStatus result = TakeOwnership(handle, true, &taken);
    if (result != PAX_SUCCESS) return result;
    if (hqd_aq_erase_nvm(hw, static_cast<uint8_t>(pointer), 0, kEraseWholeModule, true, nullptr) !=
        HQD_SUCCESS) {
        result = PAX_FLASH_WRITE_FAILED;
    } else {
        uint16_t retval = 0;
        if (!WaitForEvent(hw, HQD_AQC_NVM_ERASE, &retval) || retval != 0)
            result = PAX_FLASH_WRITE_FAILED;
    }
    GiveBackOwnership(handle, taken);
    if (result != PAX_SUCCESS)
        PaxPrintDebugMessage(kFlashMask, "ERROR: NVM module %d erase failed 0x%X\n", module,
                             result);
    return result;
}

PaxStatus _PaxHqdWriteFlashModule(PaxAdapterHandle handle, uint32_t module, const void* image,
                                  const uint32_t* size) {
    Enter("_PaxHqdWriteFlashModule");
    hqd_hw* hw = _PaxHqdHwOf(handle);
    if (hw == nullptr) return PAX_INVALID_ADAPTER_HANDLE;
    uint32_t moduleSize = 0;
    if (!_PaxHqdIsFlashModuleSupported(handle, module) || image == nullptr || size == nullptr ||
        PaxGetFlashModuleSize(handle, module, &moduleSize) != PAX_SUCCESS || *size > moduleSize)
        return PAX_INVALID_PARAMETER;
    uint32_t pointer = 0;
    if (module != PAX_HQD_MODULE_SHADOW_RAM) _PaxHqdGetModulePointerWord(handle, module, &pointer);
    // Each chunk goes out of a buffer of its own: the send writes the firmware's copy back.
    auto* chunkBuffer = static_cast<uint8_t*>(PaxAllocateMemory(kChunk, kFile, __LINE__));
    if (chunkBuffer == nullptr) return PAX_RESOURCE_ALLOCATION_FAILED;
    bool taken = false;
    PaxStatus result = TakeOwnership(handle, true, &taken);
    const auto* bytes = static_cast<const uint8_t*>(image);
    for (uint32_t offset = 0; result == PAX_SUCCESS && offset < *size; offset += kChunk) {
        const uint64_t now = hqd_rd32(hw, HQD_REG_USEC_TIMER);
        if (hw->nvm_deadline - now < kOwnershipMarginUs) {
            // The grant would run out within the next chunks: take it anew.
            PaxReleaseFlashOwnership(handle);
            taken = PaxAcquireFlashOwnership(handle, true) == PAX_SUCCESS;
            if (!taken) {
                result = PAX_FLASH_WRITE_FAILED;
                break;
            }
        }
        const bool last = offset + kChunk >= *size;
        const uint32_t chunk = last ? *size - offset : kChunk;
        std::memcpy(chunkBuffer, bytes + offset, chunk);
        if (hqd_aq_update_nvm(hw, static_cast<uint8_t>(pointer), offset,
                              static_cast<uint16_t>(chunk), chunkBuffer, last,
                              nullptr) != HQD_SUCCESS) {
            result = PAX_FLASH_WRITE_FAILED;
            break;
        }
        result =
            _PaxHqdWaitForRomSmithCompletion(handle, static_cast<uint8_t>(pointer), offset, chunk);
    }
    GiveBackOwnership(handle, taken);
    PaxFreeAllocatedMemory(chunkBuffer, kFile, __LINE__);
    // Once module 13 is written the firmware sends one more update event when it has taken the
    // module in; the write takes that event (waiting up to 80 s) so that it is not left in the
    // queue for a later command. Whether it comes and what it reports does not change the
    // write's result.
    if (result == PAX_SUCCESS && module == PAX_HQD_MODULE_13) {
        uint16_t retval = 0;
        WaitForEvent(hw, HQD_AQC_NVM_UPDATE, &retval);
    }
    if (result != PAX_SUCCESS)
        PaxPrintDebugMessage(kFlashMask, "ERROR: NVM module %d write failed 0x%X\n", module,
                             result);
    return result;
}

PaxStatus _PaxHqdUpdateFlashModule(PaxAdapterHandle handle, uint32_t module, uint32_t offset,
                                   const void* data, uint32_t size) {
    Enter("_PaxHqdUpdateFlashModule");
    uint32_t moduleSize = 0;
    if (!_PaxHqdIsFlashModuleSupported(handle, module) || module == PAX_HQD_MODULE_SHADOW_RAM ||
        data == nullptr || PaxGetFlashModuleSize(handle, module, &moduleSize) != PAX_SUCCESS)
        return PAX_INVALID_PARAMETER;
    if (offset >= moduleSize || size > moduleSize - offset) {
        PaxPrintDebugMessage(kFlashMask,
                             "ERROR: Requested Offset+BufferSize overlaps module size 0x%X\n",
                             moduleSize);
        return PAX_FLASH_IMAGE_BAD;
    }
    const void* image = data;
    uint32_t length = size;
    uint8_t* merged = nullptr;
    PaxStatus status = PAX_SUCCESS;
    if (offset != 0) {
        merged = static_cast<uint8_t*>(PaxAllocateMemory(moduleSize, kFile, __LINE__));
        if (merged == nullptr) return PAX_RESOURCE_ALLOCATION_FAILED;
        std::memset(merged, 0xFF, moduleSize);
        status = PaxReadFlashModule(handle, module, 0, merged, moduleSize);
        if (status == PAX_SUCCESS) std::memcpy(merged + offset, data, size);
        image = merged;
        length = moduleSize;
    }
    if (status == PAX_SUCCESS) status = _PaxHqdEraseFlashModuleFpa(handle, module);
    if (status == PAX_SUCCESS) status = _PaxHqdWriteFlashModule(handle, module, image, &length);
    if (merged != nullptr) PaxFreeAllocatedMemory(merged, kFile, __LINE__);
    if (status == PAX_SUCCESS) return PAX_SUCCESS;
    PaxPrintDebugMessage(kFlashMask, "ERROR: NVM Module (%d) update failed ().\n", module);
    return PAX_HQD_MODULE_UPDATE_FAILED | (module & 0xFF);
}

PaxStatus _PaxHqdWriteSharedFlashImageEx(PaxAdapterHandle handle, const void* image, uint32_t size,
                                         uint32_t flags, PaxProgressCallback progress) {
    Enter("_PaxHqdWriteSharedFlashImageEx");
    uint32_t modules[kLastListedModule];
    const uint32_t count = ListedModules(handle, (flags & PAX_HQD_SKIP_MODULE_7) != 0, modules);
    // Every module must come out of the image before the first is erased: an image that cannot
    // give them all changes nothing.
    const void* data[kLastListedModule] = {};
    uint32_t length[kLastListedModule] = {};
    for (uint32_t i = 0; i < count; ++i) {
        PaxStatus status =
            PaxGetModuleFromComboImage(handle, modules[i], image, size, &data[i], &length[i]);
        if (status != PAX_SUCCESS) {
            PaxPrintDebugMessage(kFlashMask, "ERROR 0x%X: Cannot get module %d from image\n",
                                 status, modules[i]);
            return status;
        }
    }
    PaxStatus result = PAX_INVALID_PARAMETER;
    for (uint32_t i = 0; i < count; ++i) {
        PaxPrintDebugMessage(kFlashMask, "Updating module 0x%X.\n", modules[i]);
        result = PaxUpdateFlashModule(handle, modules[i], data[i], length[i]);
        if (result != PAX_SUCCESS) {
            PaxPrintDebugMessage(kFlashMask, "ERROR 0x%X: Failed updating module %d\n", result,
                                 modules[i]);
            return result;
        }
        if (progress != nullptr) progress((i + 1) * 100 / count);
    }
    return result;
}

PaxStatus _PaxHqdVerifyNvm(PaxAdapterHandle handle, const void* image, uint32_t size,
                           uint32_t* failedModule, uint32_t* mismatchOffset,
                           PaxProgressCallback progress) {
    Enter("_PaxHqdVerifyNvm");
    uint32_t modules[kLastListedModule];
    const uint32_t count = ListedModules(handle, false, modules);
    for (uint32_t i = 0; i < count; ++i) {
        uint32_t offset = 0;
        PaxStatus status =
            _PaxGenericVerifyNvmModule(handle, image, size, modules[i], &offset, nullptr);
        if (status != PAX_SUCCESS) {
            if (failedModule != nullptr) *failedModule = modules[i];
            if (mismatchOffset != nullptr) *mismatchOffset = offset;
            PaxPrintDebugMessage(kFlashMask, "ERROR: module %d verification failed 0x%X\n",
                                 modules[i], status);
            return status;
        }
        if (progress != nullptr) progress((i + 1) * 100 / count);
    }
    return PAX_SUCCESS;
}

// ---- Flash address, mapping and size -----------------------------------------------------

void _PaxHqdStoreFlashAddress(PaxAdapterHandle handle) {
    PaxPrintDebugMessage(kEnterMask, "Entering: %s\n", "_PaxHqdStoreFlashAddress");
    uint64_t physical = 0;
    if ((Reg(handle, HQD_REG_FLASH_BAR) & kFlashBarExposed) != 0) {
        physical = Adapter(handle)->RegisterPhysicalAddress + kFlashWindowOffset;
        PaxPrintDebugMessage(kFlashInitMask, "Flash Physical Address: %08X'%08X\n",
                             static_cast<uint32_t>(physical >> 32),
                             static_cast<uint32_t>(physical));
    } else {
        PaxPrintDebugMessage(
            kFlashInitMask,
            "Flash Physical Address: 00000000'00000000 - we are in Protected Flash "
            "mode and Flash is not exposed via BAR0/1.\n");
    }
    Flash(handle).FlashBarAddress = physical;
}

PaxStatus _PaxHqdMapAndIdFlash(PaxAdapterHandle handle) {
    PaxPrintDebugMessage(kEnterMask, "Entering: %s\n", "_PaxHqdMapAndIdFlash");
    FlashInfo& f = Flash(handle);
    if (f.FlashAddress != nullptr) return PAX_SUCCESS;
    if (_PaxHqdGetFlashMode(handle) == PAX_HQD_FLASH_MODE_BLANK) {
        uint32_t size = 0;
        _PaxHqdSpiDiscoverFlashSize(handle, &size);
        f.FlashChipSize = size;
    }
    f.FlashSize = f.FlashChipSize;
    f.FlashId = kFlashId;
    f.FlashPart.FlashId = kFlashId;
    PaxPrintDebugMessage(kFlashInitMask,
                         "Flash ID: 0x%04X Size: 0x%08X; read using SPI controller.\n", f.FlashId,
                         f.FlashSize);
    if (f.FlashBarAddress == 0) {
        PaxPrintDebugMessage(kFlashInitMask,
                             "ERROR: Flash was not mapped, as it is not exposed on BAR0/1.\n");
        return PAX_FLASH_DOES_NOT_EXIST;
    }
    const uint32_t window = (1u << ((Reg(handle, HQD_REG_FLASH_BAR) >> 6) & 7)) << 16;
    if (f.FlashChipSize == 0 || f.FlashChipSize > window) {
        if (f.FlashChipSize == 0) f.FlashChipSize = window;
        f.FlashSize = window;
        PaxPrintDebugMessage(
            kFlashInitMask,
            "Physical Flash size is larger than NVM setting or we could not read "
            "the real Flash size - setting flash size to 0x%08X (Flash BAR size).\n",
            f.FlashSize);
    }
    return MapFlash(handle);
}

PaxStatus _PaxHqdGetFlashAddress(PaxAdapterHandle handle, void** address, uint64_t* physical) {
    Enter("_PaxHqdGetFlashAddress");
    if (address == nullptr) return PAX_INVALID_PARAMETER;
    const FlashInfo& f = Flash(handle);
    if (f.FlashBarAddress == 0 || f.FlashAddress == nullptr) return PAX_FLASH_DOES_NOT_EXIST;
    *address = f.FlashAddress;
    PaxPrintDebugMessage(kFlashMask, "Flash address (Virtual): 0x%X\n",
                         static_cast<uint32_t>(reinterpret_cast<uintptr_t>(f.FlashAddress)));
    if (physical != nullptr) {
        *physical = f.FlashBarAddress;
        PaxPrintDebugMessage(kFlashMask, "Flash address (Physical): 0x%X\n",
                             static_cast<uint32_t>(f.FlashBarAddress));
    }
    return PAX_SUCCESS;
}

PaxStatus _PaxHqdSpiGetFlashSize(PaxAdapterHandle handle, uint32_t* size) {
    Enter("_PaxHqdSpiGetFlashSize");
    PaxHqdPrivateBlock* p = _PaxHqdPrivateOf(handle);
    if (p == nullptr) return PAX_INVALID_ADAPTER_HANDLE;
    if (size == nullptr) return PAX_INVALID_PARAMETER;
    FlashInfo& f = Flash(handle);
    PaxStatus status = PAX_SUCCESS;
    uint32_t discovered = 0;
    if (p->DebugMode == 1 && p->FlashSizeRediscovered == 0 &&
        (status = _PaxHqdSpiDiscoverFlashSize(handle, &discovered)) == PAX_SUCCESS &&
        discovered != 0) {
        // A probe that reached nothing keeps the size and the mapping the open made.
        f.FlashChipSize = discovered;
        PaxPrintDebugMessage(kFlashMask, "Flash size updated to: 0x%X (debug mode ON).\n",
                             discovered);
        p->FlashSizeRediscovered = 1;
        _PaxHqdUnmapFlash(handle);
        f.FlashSize = discovered;
        if (f.FlashBarAddress != 0 && f.FlashSize != 0 && MapFlash(handle) == PAX_SUCCESS)
            PaxPrintDebugMessage(kFlashMask, "%s: Flash was re-mapped.\n",
                                 "_PaxHqdSpiGetFlashSize");
    }
    *size = f.FlashSize;
    PaxPrintDebugMessage(kFlashMask, "Usable flash size: 0x%X\n", *size);
    return status;
}

PaxStatus _PaxHqdSpiDiscoverFlashSize(PaxAdapterHandle handle, uint32_t* bytes) {
    Enter("_PaxHqdSpiDiscoverFlashSize");
    if (bytes == nullptr) return PAX_INVALID_PARAMETER;
    // A binary search for the first offset whose read the controller refuses.
    uint32_t size = 0;
    bool failed = false;
    for (uint32_t step = kDiscoverFirstStep; step >= kDiscoverLastStep; step /= 2) {
        size = failed ? size - step : size + step;
        uint32_t value = 0;
        failed = _PaxHqdReadFlash32(handle, size, &value) != PAX_SUCCESS;
    }
    if (!failed)
        size += kDiscoverLastStep;
    else if (size == kDiscoverLastStep)
        size = 0;
    PaxPrintDebugMessage(kFlashMask, "Estimated flash size: 0x%X\n", size);
    *bytes = size;
    return PAX_SUCCESS;
}

// ---- The SPI controller ------------------------------------------------------------------

bool _PaxHqdWaitForFlashReady(PaxAdapterHandle handle, uint32_t limitMs, uint32_t stepMs) {
    if (limitMs == 0) limitMs = kSpiReadyLimitMs;
    if (stepMs == 0) stepMs = kSpiReadyStepMs;
    for (uint32_t waited = 0;;) {
        if ((Reg(handle, HQD_REG_SPI_CONTROL) & HQD_SPI_BUSY) == 0) return false;
        if (waited >= limitMs) return true;
        PaxSleepMilliseconds(stepMs);
        waited += stepMs;
    }
}

PaxStatus _PaxHqdSpiReadFlash(PaxAdapterHandle handle, uint32_t offset, uint8_t* buffer,
                              uint8_t size) {
    if (buffer == nullptr || !SizeAccepted(size)) return PAX_INVALID_PARAMETER;
    if (_PaxHqdWaitForFlashReady(handle, kSpiReadyLimitMs, kSpiAccessStepMs)) {
        PaxPrintDebugMessage(kFlashMask, "ERROR: Flash is busy. Read did not succeed.\n");
        return PAX_RESOURCE_UNAVAILABLE;
    }
    StartSpiOperation(handle, HQD_SPI_OP_READ, offset, size);
    PaxWriteMacRegister32(handle, HQD_REG_SPI_CONTROL, HQD_SPI_START_READ | ((size / 4u) << 8));
    if (_PaxHqdWaitForFlashReady(handle, kSpiReadyLimitMs, kSpiAccessStepMs)) {
        PaxPrintDebugMessage(
            kFlashMask, "ERROR: Flash is busy. Read flash dword failed (Offset: 0x%X).\n", offset);
        return PAX_FLASH_READ_FAILED;
    }
    const uint32_t result = Reg(handle, HQD_REG_SPI_RESULT);
    if ((result & HQD_SPI_SIZE_MISMATCH) != 0) {
        PaxPrintDebugMessage(kFlashMask,
                             "ERROR: Read flash dword failed, expected data size mismatch (Offset: "
                             "0x%X).\n",
                             offset);
        return PAX_FLASH_READ_FAILED;
    }
    if ((result & HQD_SPI_ERROR) != 0) {
        PaxPrintDebugMessage(kFlashMask, "ERROR: Read flash dword failed (Offset: 0x%X).\n",
                             offset);
        return PAX_FLASH_READ_FAILED;
    }
    // A size that is not a multiple of 4 takes only its bytes of the last dword.
    for (uint32_t at = 0; at < size; at += 4) {
        const uint32_t value = Reg(handle, HQD_REG_SPI_READ_DATA);
        std::memcpy(buffer + at, &value, size - at < 4 ? size - at : 4);
    }
    return PAX_SUCCESS;
}

PaxStatus _PaxHqdReadFlash8(PaxAdapterHandle handle, uint32_t offset, uint8_t* value) {
    if (value == nullptr) return PAX_INVALID_PARAMETER;
    uint32_t dword = 0;
    PaxStatus status = _PaxHqdReadFlash32(handle, offset, &dword);
    *value = static_cast<uint8_t>(dword);
    return status;
}

PaxStatus _PaxHqdReadFlash16(PaxAdapterHandle handle, uint32_t offset, uint16_t* value) {
    if (value == nullptr) return PAX_INVALID_PARAMETER;
    uint32_t dword = 0;
    PaxStatus status = _PaxHqdReadFlash32(handle, offset, &dword);
    *value = static_cast<uint16_t>(dword);
    return status;
}

PaxStatus _PaxHqdReadFlash32(PaxAdapterHandle handle, uint32_t offset, uint32_t* value) {
    if (value == nullptr) return PAX_INVALID_PARAMETER;
    uint8_t bytes[4] = {};
    PaxStatus status = _PaxHqdSpiReadFlash(handle, offset, bytes, sizeof bytes);
    std::memcpy(value, bytes, sizeof bytes);
    return status;
}

PaxStatus _PaxHqdWriteFlash(PaxAdapterHandle handle, uint32_t offset, const uint8_t* data,
                            uint32_t size) {
    if (data == nullptr || !SizeAccepted(size)) return PAX_INVALID_PARAMETER;
    PaxPrintDebugMessage(kFlashMask, "Write flash: offset 0x%X, size %dB.\n", offset, size);
    if (_PaxHqdWaitForFlashReady(handle, kSpiReadyLimitMs, kSpiAccessStepMs)) {
        PaxPrintDebugMessage(kFlashMask, "ERROR: Write flash not started - flash is busy.\n");
        return PAX_RESOURCE_UNAVAILABLE;
    }
    StartSpiOperation(handle, HQD_SPI_OP_WRITE, offset, size);
    for (uint32_t at = 0; at < size; at += 4) {
        uint32_t dword = 0;
        std::memcpy(&dword, data + at, size - at < 4 ? size - at : 4);
        PaxWriteMacRegister32(handle, HQD_REG_SPI_WRITE_DATA, dword);
    }
    PaxWriteMacRegister32(handle, HQD_REG_SPI_CONTROL, HQD_SPI_START_WRITE);
    if (_PaxHqdWaitForFlashReady(handle, kSpiReadyLimitMs, kSpiAccessStepMs)) {
        PaxPrintDebugMessage(kFlashMask, "ERROR: Write flash failed - flash is busy.\n");
        return PAX_FLASH_READ_FAILED;
    }
    const uint32_t result = Reg(handle, HQD_REG_SPI_RESULT);
    if ((result & HQD_SPI_SIZE_MISMATCH) != 0) {
        PaxPrintDebugMessage(kFlashMask,
                             "ERROR: Write flash failed - expected data size mismatch.\n");
        return PAX_FLASH_READ_FAILED;
    }
    if ((result & HQD_SPI_ERROR) != 0) {
        PaxPrintDebugMessage(kFlashMask, "ERROR: Write flash failed - error on SPI.\n");
        return PAX_FLASH_READ_FAILED;
    }
    return PAX_SUCCESS;
}

PaxStatus _PaxHqdWriteFlashDword(PaxAdapterHandle handle, uint32_t offset, uint32_t data) {
    uint8_t bytes[4];
    std::memcpy(bytes, &data, sizeof bytes);
    return _PaxHqdWriteFlash(handle, offset, bytes, sizeof bytes);
}

PaxStatus _PaxHqdEraseFlashSector(PaxAdapterHandle handle, uint32_t sector) {
    const uint32_t offset = sector << kSpiSectorShift;
    uint32_t size = 0;
    PaxStatus status = PaxGetFlashSize(handle, &size);
    if (status != PAX_SUCCESS) {
        PaxPrintDebugMessage(kFlashMask, "ERROR: Get flash size failed.\n");
        return status;
    }
    if (offset >= size) {
        PaxPrintDebugMessage(kFlashMask, "ERROR: Offset out of flash size.\n");
        return PAX_INVALID_PARAMETER;
    }
    if (_PaxHqdWaitForFlashReady(handle, kSpiReadyLimitMs, kSpiReadyStepMs)) {
        PaxPrintDebugMessage(kFlashMask, "ERROR: Flash is busy. Erase did not succeed.\n");
        return PAX_FLASH_ERASE_FAILED;
    }
    StartSpiOperation(handle, HQD_SPI_OP_ERASE, offset, kSpiErasePiece);
    PaxWriteMacRegister32(handle, HQD_REG_SPI_CONTROL, HQD_SPI_START_WRITE);
    if (_PaxHqdWaitForFlashReady(handle, kSpiReadyLimitMs, kSpiReadyStepMs)) {
        PaxPrintDebugMessage(
            kFlashMask,
            "ERROR: Flash is busy. Erase failed in the middle of operation (Offset: "
            "0x%X).\n",
            offset);
        return PAX_FLASH_ERASE_FAILED;
    }
    if ((Reg(handle, HQD_REG_SPI_RESULT) & HQD_SPI_ERROR) != 0) {
        PaxPrintDebugMessage(
            kFlashMask, "ERROR: Erase flash sector failed, try one more time (Offset: 0x%X).\n",
            offset);
        return PAX_FLASH_ERASE_FAILED;
    }
    return PAX_SUCCESS;
}

PaxStatus _PaxHqdSpiWriteFlashSector(PaxAdapterHandle handle, uint32_t sector,
                                     const uint8_t* buffer, uint32_t bufferSize) {
    Enter("_PaxHqdSpiWriteFlashSector");
    constexpr uint32_t kSectorBytes = 1u << kSpiSectorShift;
    if (buffer == nullptr || bufferSize < kSectorBytes) {
        PaxPrintDebugMessage(kFlashMask, "ERROR: InvalidParameter\n");
        return PAX_INVALID_PARAMETER;
    }
    PaxStatus status = _PaxHqdEraseFlashSector(handle, sector);
    if (status != PAX_SUCCESS) {
        PaxPrintDebugMessage(kFlashMask, "ERROR: failed to erase sector: 0x%X\n", sector);
        return status;
    }
    for (uint32_t j = 0; j < kSectorBytes; j += kSpiSmallSize) {
        status =
            _PaxHqdWriteFlash(handle, (sector << kSpiSectorShift) + j, buffer + j, kSpiSmallSize);
        if (status != PAX_SUCCESS) {
            PaxPrintDebugMessage(kFlashMask, "ERROR: failed to write sector: 0x%X, byte: 0x%X\n",
                                 sector, j);
            return status;
        }
    }
    return PAX_SUCCESS;
}

PaxStatus _PaxHqdSpiEraseFlashImage(PaxAdapterHandle handle) {
    Enter("_PaxHqdSpiEraseFlashImage");
    uint32_t size = 0;
    PaxStatus status = PaxGetFlashSize(handle, &size);
    if (status != PAX_SUCCESS) {
        PaxPrintDebugMessage(kFlashMask, "ERROR: Get flash size failed.\n");
        return status;
    }
    PaxPrintDebugMessage(kFlashMask, "Flash erase started.\n");
    for (uint32_t sector = 0; status == PAX_SUCCESS && sector < size >> kSpiSectorShift; ++sector)
        status = _PaxHqdEraseFlashSector(handle, sector);
    PaxPrintDebugMessage(kFlashMask, "Flash erase done.\n");
    return status;
}

PaxStatus _PaxHqdSpiWriteFlashImage(PaxAdapterHandle handle, const void* image, uint32_t size,
                                    PaxProgressCallback progress) {
    return _PaxHqdSpiWriteFlashImageEx(handle, image, size, 0, progress);
}

PaxStatus _PaxHqdSpiWriteFlashImageEx(PaxAdapterHandle handle, const void* image, uint32_t size,
                                      uint32_t flags, PaxProgressCallback progress) {
    Enter("_PaxHqdSpiWriteFlashImageEx");
    if (image == nullptr) return PAX_INVALID_PARAMETER;
    // An image the flash cannot hold is refused before anything is erased.
    uint32_t flashSize = 0;
    PaxStatus result = PaxGetFlashSize(handle, &flashSize);
    if (result != PAX_SUCCESS) return result;
    if (size > flashSize) return PAX_FLASH_TOO_SMALL;
    // Under the caller's write ownership the image is written too: nothing is erased that is not
    // then written.
    bool taken = false;
    result = TakeOwnership(handle, true, &taken);
    if (result != PAX_SUCCESS) {
        PaxPrintDebugMessage(kFlashMask, "ERROR: Failed to acquire flash ownership\n");
        return result;
    }
    if ((flags & PAX_HQD_KEEP_FLASH_CONTENTS) == 0) {
        result = PaxEraseFlashImage(handle);
        if (result != PAX_SUCCESS) {
            PaxPrintDebugMessage(kFlashMask, "ERROR: Flash erase failed\n");
            return result;
        }
    }
    PaxPrintDebugMessage(kFlashMask, "Flash write started.\n");
    const auto* bytes = static_cast<const uint8_t*>(image);
    uint32_t offset = 0;
    for (; result == PAX_SUCCESS && offset < size; offset += 4) {
        if (progress != nullptr && offset % kProgressEvery == 0)
            progress(static_cast<uint32_t>(uint64_t{offset} * 100 / size));
        const uint32_t n = size - offset < 4 ? size - offset : 4;
        uint32_t dword = 0xFFFFFFFF;
        std::memcpy(&dword, bytes + offset, n);
        if (dword == 0xFFFFFFFF) continue;
        for (uint32_t attempt = 0; attempt < kImageWriteAttempts; ++attempt) {
            result = _PaxHqdWriteFlash(handle, offset, bytes + offset, n);
            if (result == PAX_SUCCESS) break;
        }
    }
    if (result != PAX_SUCCESS) {
        PaxPrintDebugMessage(kFlashMask,
                             "ERROR: Flash write failed on offset 0x%X (Status: 0x%X).\n",
                             offset - 0x40, result);
        return result;
    }
    PaxPrintDebugMessage(kFlashMask, "Flash write done.\n");
    if (progress != nullptr) progress(100);
    GiveBackOwnership(handle, taken);
    return PAX_SUCCESS;
}
