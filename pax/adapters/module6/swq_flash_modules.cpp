// The switch host's NVM module layout: the base configuration module at the start of the flash
// (or of an image file) names where the MAC address records, the platform configuration and the
// two boot banks lie and which bank is active. Module sizes, pointers and offsets in the flash
// and inside an image buffer, module reads and writes, the module checksums (the base module's
// combined with the active bank's), and the adapter's MAC address from its PEP's record.
#include <cstring>
#include <vector>

#include "chipcode/swq/swq_api.h"
#include "pax/adapters/module6/swq_i.h"
#include "pax/adapters/module6/swq_spi.h"
#include "pax/src/paxdebug.h"
#include "pax/src/paxos.h"
#include "pax/src/paxslots.h"
#include "pax/src/paxstatus.h"

using namespace swqspi;

namespace {

constexpr uint32_t kUnit = 4096;  // module sizes count 4 KB units
constexpr uint16_t kChecksumBase = 0x4546;
constexpr uint16_t kCombine = 0xBABA;
constexpr uint32_t kBankSelect = 11;
constexpr uint32_t kMacRecords = 8;  // module-18 offset of PEP 0's record

// Where each module's fields lie in the base configuration module.
struct ModuleFields {
    uint32_t id;
    uint32_t pointer;   // first of the three pointer bytes
    uint32_t size;      // the size byte; 0 for the base module itself
    uint32_t checksum;  // module offset of the checksum word (a position in module 17 for banks)
};
constexpr ModuleFields kModules[] = {
    {PAX_SWQ_MODULE_BASE, 0, 0, 126},     {PAX_SWQ_MODULE_SERIALS, 13, 12, 4094},
    {PAX_SWQ_MODULE_PLATFORM, 17, 16, 4}, {PAX_SWQ_MODULE_BANK_B, 25, 24, 126},
    {PAX_SWQ_MODULE_BANK_A, 21, 20, 126},
};

const ModuleFields* FieldsOf(uint32_t id) {
    for (const ModuleFields& m : kModules)
        if (m.id == id) return &m;
    return nullptr;
}

bool IsBank(uint32_t id) {
    return id == PAX_SWQ_MODULE_BANK_A || id == PAX_SWQ_MODULE_BANK_B;
}

bool EmptyPointer(uint32_t pointer) {
    return pointer == 0 || pointer == 0xFFFFFF;
}

uint32_t Be24(const uint8_t* p) {
    return uint32_t{p[0]} << 16 | uint32_t{p[1]} << 8 | p[2];
}

bool Valid(PaxAdapterHandle handle) {
    return PAX_VALID_HANDLE(handle);
}

// A whole module read from the flash into a buffer of its size.
PaxStatus ReadWholeModule(PaxAdapterHandle handle, uint32_t id, std::vector<uint8_t>* module) {
    uint32_t size = 0;
    PaxStatus status = PaxGetFlashModuleSize(handle, id, &size);
    if (status != PAX_SUCCESS) {
        PaxPrintDebugMessage(kFlashMask, "Error reading module size.\n");
        return status;
    }
    module->assign(size, 0xFF);
    status = PaxReadFlashModule(handle, id, 0, module->data(), size);
    if (status != PAX_SUCCESS)
        PaxPrintDebugMessage(kFlashMask, "Failed to read NVM Module %d.\n", id);
    return status;
}

// A module's own checksum as the flash holds the module.
PaxStatus OwnChecksum(PaxAdapterHandle handle, uint32_t id, std::vector<uint8_t>* module,
                      uint16_t* checksum) {
    PaxStatus status = ReadWholeModule(handle, id, module);
    if (status != PAX_SUCCESS) return status;
    status = _PaxSwqCalculateModuleChecksum(handle, id, module->data(),
                                            static_cast<uint32_t>(module->size()), checksum);
    if (status != PAX_SUCCESS) PaxPrintDebugMessage(kFlashMask, "Failed to calculate checksum.\n");
    return status;
}

uint32_t ActiveBank(PaxAdapterHandle handle) {
    return _PaxSwqIsBankAActive(handle) ? PAX_SWQ_MODULE_BANK_A : PAX_SWQ_MODULE_BANK_B;
}

uint16_t StoredAt(const std::vector<uint8_t>& module, uint32_t at) {
    return static_cast<uint16_t>(module[at] | module[at + 1] << 8);
}

void StoreAt(std::vector<uint8_t>* module, uint32_t at, uint16_t value) {
    (*module)[at] = static_cast<uint8_t>(value);
    (*module)[at + 1] = static_cast<uint8_t>(value >> 8);
}

}  // namespace

// ---- Layout -------------------------------------------------------------------------------

bool _PaxSwqIsFlashModuleSupported(PaxAdapterHandle handle, uint32_t module) {
    if (!Valid(handle)) return false;
    return (module >= PAX_SWQ_MODULE_BASE && module <= PAX_SWQ_MODULE_BANK_A) ||
           module == PAX_SWQ_MODULE_ACTIVE_BANK;
}

PaxStatus _PaxSwqGetFlashModuleSize(PaxAdapterHandle handle, uint32_t module, uint32_t* size) {
    if (!Valid(handle)) return PAX_INVALID_ADAPTER_HANDLE;
    if (size == nullptr) return PAX_INVALID_PARAMETER;
    const ModuleFields* fields = FieldsOf(module);
    if (fields == nullptr) return PAX_INVALID_PARAMETER;
    if (module == PAX_SWQ_MODULE_BASE) {
        *size = PAX_SWQ_BASE_SIZE;
        return PAX_SUCCESS;
    }
    uint8_t units = 0;
    const PaxStatus status = PaxReadFlash8(handle, fields->size, &units);
    if (status != PAX_SUCCESS) return status;
    if (units == 0 || units == 0xFF) {
        PaxPrintDebugMessage(kFlashMask, "Module %d size corrupted!\n", module);
        return PAX_SHADOW_RAM_POINTERS_CORRUPTED;
    }
    *size = units * kUnit;
    return PAX_SUCCESS;
}

PaxStatus _PaxSwqGetFlashModulePointer(PaxAdapterHandle handle, uint32_t module,
                                       uint32_t* pointer) {
    if (!Valid(handle)) return PAX_INVALID_ADAPTER_HANDLE;
    const ModuleFields* fields = FieldsOf(module);
    if (pointer == nullptr || fields == nullptr) return PAX_INVALID_PARAMETER;
    *pointer = fields->pointer;
    return PAX_SUCCESS;
}

uint32_t _PaxSwqGetModuleSizeLocation(uint32_t module) {
    const ModuleFields* fields = FieldsOf(module);
    return fields == nullptr ? 0 : fields->size;
}

PaxStatus _PaxSwqGetFlashModuleOffset(PaxAdapterHandle handle, uint32_t module, uint32_t* offset) {
    if (!Valid(handle)) return PAX_INVALID_ADAPTER_HANDLE;
    if (offset == nullptr) return PAX_INVALID_PARAMETER;
    if (module == PAX_SWQ_MODULE_BASE) {
        *offset = 0;
        return PAX_SUCCESS;
    }
    const ModuleFields* fields = FieldsOf(module);
    if (fields == nullptr) {
        PaxPrintDebugMessage(kFlashMask, "Error: Unknown module %d\n", module);
        return PAX_INVALID_PARAMETER;
    }
    uint8_t bytes[3] = {};
    for (uint32_t i = 0; i < 3; ++i) {
        const PaxStatus status = PaxReadFlash8(handle, fields->pointer + i, &bytes[i]);
        if (status != PAX_SUCCESS) return status;
    }
    const uint32_t pointer = Be24(bytes);
    if (EmptyPointer(pointer)) {
        PaxPrintDebugMessage(kFlashMask, "Pointer for module %d is empty\n", module);
        return PAX_FLASH_REGION_EMPTY;
    }
    *offset = pointer;
    return PAX_SUCCESS;
}

// ---- Module access ------------------------------------------------------------------------

PaxStatus _PaxSwqReadFlashModule(PaxAdapterHandle handle, uint32_t module, uint32_t offset,
                                 void* buffer, uint32_t length) {
    if (!Valid(handle)) return PAX_INVALID_ADAPTER_HANDLE;
    uint32_t size = 0;
    if (buffer == nullptr || FieldsOf(module) == nullptr ||
        PaxGetFlashModuleSize(handle, module, &size) != PAX_SUCCESS || offset >= size)
        return PAX_INVALID_PARAMETER;
    std::memset(buffer, 0xFF, length);
    if (uint64_t{offset} + length > size) {
        length = size - offset;
        PaxPrintDebugMessage(kFlashMask,
                             "Warning: Requested Offset+BufferSize overlaps module size.\nRead "
                             "size reduced to %d\n",
                             length);
    }
    uint32_t at = 0;
    PaxStatus status = PaxGetFlashModuleOffset(handle, module, &at);
    if (status != PAX_SUCCESS) {
        PaxPrintDebugMessage(kFlashMask, "Failed to obtain module offset for module %d\n", module);
        return status;
    }
    PaxPrintDebugMessage(kFlashMask, "Requested to read Module=%d of size=0x%X from offset=0x%X\n",
                         module, size, at);
    uint32_t flashSize = 0;
    if (PaxGetFlashSize(handle, &flashSize) != PAX_SUCCESS ||
        uint64_t{at} + offset + length > flashSize) {
        PaxPrintDebugMessage(kFlashMask, "Error: Requested read region overlaps flash size!\n");
        return PAX_INVALID_PARAMETER;
    }
    if (length != 0)
        status = _PaxSwqReadFlashData(handle, at + offset, static_cast<uint8_t*>(buffer), &length,
                                      nullptr);
    if (status != PAX_SUCCESS)
        PaxPrintDebugMessage(kFlashMask, "Error: _PaxSwqReadFlashModule returned %x\n", status);
    return status;
}

PaxStatus _PaxSwqWriteFlashModule(PaxAdapterHandle handle, uint32_t module, const void* data,
                                  uint32_t length) {
    if (!Valid(handle)) return PAX_INVALID_ADAPTER_HANDLE;
    if (FieldsOf(module) == nullptr || data == nullptr) return PAX_INVALID_PARAMETER;
    uint32_t at = 0, size = 0;
    PaxStatus status = PaxGetFlashModuleOffset(handle, module, &at);
    if (status != PAX_SUCCESS) {
        PaxPrintDebugMessage(kFlashMask, "ERROR: Could not get flash module offset.\n");
    } else if ((status = PaxGetFlashModuleSize(handle, module, &size)) == PAX_SUCCESS) {
        if (length > size) {
            PaxPrintDebugMessage(kFlashMask, "Module too big for module area.\n");
            status = PAX_FLASH_TOO_SMALL;
        } else {
            PaxPrintDebugMessage(kFlashMask, "Upgrading NVM module %d\n", module);
            status = PaxWriteFlashRegion(handle, data, length, at, nullptr);
        }
    }
    if (status != PAX_SUCCESS)
        PaxPrintDebugMessage(kFlashMask, "Error: _PaxSwqWriteFlashModule returned %x\n", status);
    return status;
}

// ---- Modules inside an image --------------------------------------------------------------

PaxStatus _PaxSwqGetFlashModuleSizeFromBuffer(PaxAdapterHandle handle, uint32_t module,
                                              const void* image, uint32_t imageSize,
                                              uint32_t* size) {
    if (!Valid(handle)) return PAX_INVALID_ADAPTER_HANDLE;
    if (size == nullptr) return PAX_INVALID_PARAMETER;
    if (module == PAX_SWQ_MODULE_BASE) {
        *size = PAX_SWQ_BASE_SIZE;
        return PAX_SUCCESS;
    }
    const ModuleFields* fields = FieldsOf(module);
    if (fields == nullptr) return PAX_INVALID_PARAMETER;
    const void* base = nullptr;
    uint32_t baseSize = 0;
    if (_PaxSwqGetModuleFromComboImage(handle, PAX_SWQ_MODULE_BASE, image, imageSize, &base,
                                       &baseSize) != PAX_SUCCESS) {
        PaxPrintDebugMessage(kFlashMask,
                             "Module size offset is higher than Base Configuration module size!\n");
        return PAX_SHADOW_RAM_POINTERS_CORRUPTED;
    }
    const uint8_t units = static_cast<const uint8_t*>(base)[fields->size];
    if (units == 0 || units == 0xFF) {
        PaxPrintDebugMessage(kFlashMask,
                             "Module size value in Base Configuration module is corrupted!\n");
        return PAX_SHADOW_RAM_POINTERS_CORRUPTED;
    }
    *size = units * kUnit;
    return PAX_SUCCESS;
}

PaxStatus _PaxSwqGetModuleFromComboImage(PaxAdapterHandle handle, uint32_t module,
                                         const void* image, uint32_t imageSize,
                                         const void** moduleData, uint32_t* moduleSize) {
    if (!Valid(handle)) return PAX_INVALID_ADAPTER_HANDLE;
    const ModuleFields* fields = FieldsOf(module);
    if (image == nullptr || moduleData == nullptr || moduleSize == nullptr || fields == nullptr)
        return PAX_INVALID_PARAMETER;
    const auto* bytes = static_cast<const uint8_t*>(image);
    PaxStatus status = PAX_SUCCESS;
    if (imageSize < PAX_SWQ_BASE_SIZE) {
        PaxPrintDebugMessage(kFlashMask, "Given image is too small!\n");
        status = PAX_FLASH_IMAGE_BAD;
    } else if ((status = PaxGetFlashModuleSizeFromBuffer(handle, module, image, imageSize,
                                                         moduleSize)) != PAX_SUCCESS) {
        PaxPrintDebugMessage(kFlashMask, "Failed to get module %d from buffer!\n", module);
    } else if (module == PAX_SWQ_MODULE_BASE) {
        *moduleData = bytes;
    } else {
        const uint32_t pointer = Be24(bytes + fields->pointer);
        if (EmptyPointer(pointer)) {
            *moduleSize = 0;
            PaxPrintDebugMessage(kFlashMask, "Pointer for module %d is empty\n", module);
            status = PAX_FLASH_REGION_EMPTY;
        } else if (uint64_t{pointer} + *moduleSize <= imageSize) {
            *moduleData = bytes + pointer;
        } else if (module == PAX_SWQ_MODULE_BANK_B && pointer < imageSize) {
            // An image may end inside bank B: the bank is what the image holds of it.
            *moduleData = bytes + pointer;
            *moduleSize = imageSize - pointer;
        } else {
            *moduleSize = 0;
            PaxPrintDebugMessage(
                kFlashMask,
                "Corrupted image detected! ModuleOffset + ModuleSize exceeds buffer size\n");
            status = PAX_FLASH_IMAGE_BAD;
        }
    }
    if (status != PAX_SUCCESS)
        PaxPrintDebugMessage(kFlashMask, "Error: _PaxSwqGetModuleFromComboImage returned %x\n",
                             status);
    return status;
}

// ---- Checksums ----------------------------------------------------------------------------

uint32_t _PaxSwqGetModuleChecksumOffset(uint32_t module) {
    const ModuleFields* fields = FieldsOf(module);
    return fields == nullptr ? 0 : fields->checksum;
}

PaxStatus _PaxSwqGetModuleChecksumAreaSize(PaxAdapterHandle handle, uint32_t module,
                                           uint32_t* size) {
    if (size == nullptr) return PAX_INVALID_PARAMETER;
    if (module == PAX_SWQ_MODULE_BASE) {
        *size = 126;
        return PAX_SUCCESS;
    }
    if (FieldsOf(module) == nullptr) return PAX_WRONG_MODULE_FOR_DEVICE;
    return PaxGetFlashModuleSize(handle, module, size);
}

PaxStatus _PaxSwqCalculateModuleChecksum(PaxAdapterHandle handle, uint32_t module,
                                         const uint8_t* data, uint32_t length, uint16_t* checksum) {
    if (data == nullptr || checksum == nullptr) return PAX_INVALID_PARAMETER;
    uint32_t area = 0;
    PaxStatus status = _PaxSwqGetModuleChecksumAreaSize(handle, module, &area);
    if (status != PAX_SUCCESS) {
        PaxPrintDebugMessage(kFlashMask, "Could not get checksum area size.\n");
        return status;
    }
    if (length < area) {
        PaxPrintDebugMessage(kFlashMask, "Buffer too small.\n");
        return PAX_FLASH_IMAGE_BAD;
    }
    const uint32_t skip = _PaxSwqGetModuleChecksumOffset(module);
    uint16_t sum = 0;
    for (uint32_t i = 0; i < area; ++i)
        if (IsBank(module) || (i != skip && i != skip + 1))
            sum = static_cast<uint16_t>(sum + data[i]);
    *checksum = static_cast<uint16_t>(sum - kChecksumBase);
    return PAX_SUCCESS;
}

PaxStatus _PaxSwqGetFlashModuleChecksum(PaxAdapterHandle handle, uint32_t module,
                                        uint16_t* checksum) {
    if (!Valid(handle)) return PAX_INVALID_ADAPTER_HANDLE;
    if (checksum == nullptr) return PAX_INVALID_PARAMETER;
    std::vector<uint8_t> buffer;
    uint16_t own = 0;
    PaxStatus status = OwnChecksum(handle, module, &buffer, &own);
    if (status != PAX_SUCCESS) return status;
    // The base module's stored value covers the active bank too, and a bank's the base module.
    if (module == PAX_SWQ_MODULE_BASE || IsBank(module)) {
        const uint32_t other =
            module == PAX_SWQ_MODULE_BASE ? ActiveBank(handle) : PAX_SWQ_MODULE_BASE;
        uint16_t partner = 0;
        if ((status = OwnChecksum(handle, other, &buffer, &partner)) != PAX_SUCCESS) return status;
        own = static_cast<uint16_t>(own + partner - kCombine);
    }
    *checksum = own;
    return PAX_SUCCESS;
}

PaxStatus _PaxSwqGetBaseChecksum(PaxAdapterHandle handle, const uint8_t* base, uint32_t bank,
                                 uint16_t* checksum) {
    if (base == nullptr || checksum == nullptr || !IsBank(bank)) return PAX_INVALID_PARAMETER;
    uint16_t own = 0, banked = 0;
    std::vector<uint8_t> buffer;
    PaxStatus status =
        _PaxSwqCalculateModuleChecksum(handle, PAX_SWQ_MODULE_BASE, base, PAX_SWQ_BASE_SIZE, &own);
    if (status != PAX_SUCCESS) {
        PaxPrintDebugMessage(kFlashMask, "Failed to calculate checksum.\n");
        return status;
    }
    if ((status = OwnChecksum(handle, bank, &buffer, &banked)) != PAX_SUCCESS) return status;
    *checksum = static_cast<uint16_t>(own + banked - kCombine);
    return PAX_SUCCESS;
}

// Writes only when the stored value is not the computed one already: every rewrite of a module
// erases it first, and an erased base module or MAC record module is what a power cut must not
// find.
PaxStatus _PaxSwqUpdateFlashModuleChecksum(PaxAdapterHandle handle, uint32_t module) {
    if (!Valid(handle)) return PAX_INVALID_ADAPTER_HANDLE;
    if (FieldsOf(module) == nullptr) return PAX_INVALID_PARAMETER;
    std::vector<uint8_t> buffer;
    uint16_t value = 0;
    PaxStatus status = ReadWholeModule(handle, module, &buffer);
    if (status != PAX_SUCCESS) return status;
    if (module == PAX_SWQ_MODULE_BASE || IsBank(module)) {
        // The base module's stored value, with the active bank (a bank being brought up to date
        // is the active one).
        std::vector<uint8_t> base;
        if (module == PAX_SWQ_MODULE_BASE)
            base.swap(buffer);
        else if ((status = ReadWholeModule(handle, PAX_SWQ_MODULE_BASE, &base)) != PAX_SUCCESS)
            return status;
        status = _PaxSwqGetBaseChecksum(handle, base.data(),
                                        module == PAX_SWQ_MODULE_BASE ? ActiveBank(handle) : module,
                                        &value);
        if (status != PAX_SUCCESS) return status;
        if (StoredAt(base, 126) == value) return PAX_SUCCESS;
        StoreAt(&base, 126, value);
        status = module == PAX_SWQ_MODULE_BASE
                     ? _PaxSwqWriteFlashRegion(handle, base.data(), PAX_SWQ_BASE_SIZE, 0, nullptr)
                     : _PaxSwqWriteFlashModule(handle, PAX_SWQ_MODULE_BASE, base.data(),
                                               PAX_SWQ_BASE_SIZE);
    } else {
        status = _PaxSwqCalculateModuleChecksum(handle, module, buffer.data(),
                                                static_cast<uint32_t>(buffer.size()), &value);
        if (status != PAX_SUCCESS) {
            PaxPrintDebugMessage(kFlashMask, "Failed to calculate checksum.\n");
            return status;
        }
        const uint32_t checksumAt = _PaxSwqGetModuleChecksumOffset(module);
        if (StoredAt(buffer, checksumAt) == value) return PAX_SUCCESS;
        StoreAt(&buffer, checksumAt, value);
        uint32_t at = 0;
        status = PaxGetFlashModuleOffset(handle, module, &at);
        if (status != PAX_SUCCESS) {
            PaxPrintDebugMessage(kFlashMask, "Failed to get flash module %d offset.\n", module);
            return status;
        }
        status = _PaxSwqWriteFlashRegion(handle, buffer.data(), kUnit, at, nullptr);
    }
    if (status != PAX_SUCCESS)
        PaxPrintDebugMessage(kFlashMask, "Failed to write module %d checksum.\n", module);
    return status;
}

PaxStatus _PaxSwqUpdateAllModuleChecksums(PaxAdapterHandle handle) {
    if (!Valid(handle)) return PAX_INVALID_ADAPTER_HANDLE;
    for (uint32_t id = 0; id <= PAX_SWQ_MODULE_BANK_A; ++id) {
        if (IsBank(id) || !PaxIsFlashModuleSupported(handle, id)) continue;
        const PaxStatus status = PaxUpdateFlashModuleChecksum(handle, id);
        if (status != PAX_SUCCESS) {
            PaxPrintDebugMessage(kFlashMask, "Error updating module %d checksum.\n", id);
            return status;
        }
    }
    return PAX_SUCCESS;
}

PaxStatus _PaxSwqValidateModuleChecksums(PaxAdapterHandle handle) {
    if (!Valid(handle)) return PAX_INVALID_ADAPTER_HANDLE;
    for (uint32_t id : {PAX_SWQ_MODULE_BASE, PAX_SWQ_MODULE_SERIALS, PAX_SWQ_MODULE_PLATFORM}) {
        uint16_t computed = 0, stored = 0;
        uint32_t at = 0;
        PaxStatus status = _PaxSwqGetFlashModuleChecksum(handle, id, &computed);
        if (status != PAX_SUCCESS) {
            PaxPrintDebugMessage(kFlashMask, "Error getting module %d checksum.\n", id);
            return status;
        }
        if ((status = PaxGetFlashModuleOffset(handle, id, &at)) != PAX_SUCCESS) {
            PaxPrintDebugMessage(kFlashMask, "Error getting module %d offset.\n", id);
            return status;
        }
        if ((status = PaxReadFlash16(handle, at + _PaxSwqGetModuleChecksumOffset(id), &stored)) !=
            PAX_SUCCESS)
            return status;
        if (stored != computed) {
            PaxPrintDebugMessage(kFlashMask, "Checksum verification for module %d failed.\n", id);
            return PAX_FLASH_IMAGE_BAD;
        }
    }
    return PAX_SUCCESS;
}

bool _PaxSwqIsBankAActive(PaxAdapterHandle handle) {
    uint8_t select = 0;
    if (PaxReadFlash8(handle, kBankSelect, &select) != PAX_SUCCESS) return true;
    return (select & 1) == 0;
}

// ---- MAC address --------------------------------------------------------------------------

// The PEP's record in module 18, else the chip code's address. A read that gives no valid
// address fails: an update keeps the address it reads here, so a made-up one must never pass
// for the device's.
PaxStatus _PaxSwqReadAdapterMacAddress(PaxAdapterHandle handle, uint8_t* mac) {
    if (!Valid(handle)) return PAX_INVALID_ADAPTER_HANDLE;
    if (mac == nullptr) return PAX_INVALID_PARAMETER;
    PaxSwqPrivateBlock* p = _PaxSwqPrivateOf(handle);
    PaxStatus status = PAX_FEATURE_NOT_SUPPORTED_IN_MODE;
    if (p->PepNumber != PAX_SWQ_PEP_UNKNOWN) {
        uint32_t module = 0;
        status = PaxGetFlashModuleOffset(handle, PAX_SWQ_MODULE_SERIALS, &module);
        uint32_t low = 0, high = 0;
        const uint32_t record = module + kMacRecords + 8u * p->PepNumber;
        if (status == PAX_SUCCESS) status = PaxReadFlash32(handle, record, &low);
        if (status == PAX_SUCCESS) status = PaxReadFlash32(handle, record + 4, &high);
        if (status == PAX_SUCCESS) {
            const uint8_t address[6] = {
                static_cast<uint8_t>(high),       static_cast<uint8_t>(high >> 8),
                static_cast<uint8_t>(high >> 16), static_cast<uint8_t>(low >> 8),
                static_cast<uint8_t>(low >> 16),  static_cast<uint8_t>(low >> 24)};
            std::memcpy(mac, address, sizeof address);
            return PAX_SUCCESS;
        }
    }
    std::memset(p->Hw.mac.addr, 0, sizeof p->Hw.mac.addr);
    swq_read_mac_addr(&p->Hw);
    const uint8_t* address = p->Hw.mac.addr;
    bool zero = true;
    for (uint32_t i = 0; i < 6; ++i) zero = zero && address[i] == 0;
    if ((address[0] & 1) == 0 && !zero) {
        std::memcpy(mac, address, 6);
        return PAX_SUCCESS;
    }
    PaxPrintDebugMessage(0x240, "%s: Failed to read MAC address from Shared Code.\n",
                         "_PaxSwqReadAdapterMacAddress");
    return status;
}
