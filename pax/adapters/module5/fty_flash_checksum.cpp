// The 40 GbE flash in blank mode, read and patched on the part itself: the valid Shadow RAM bank
// and the section pointers, the immediate fields and MAC addresses written into it, and the
// Shadow RAM checksum kept right after such a write.

#include "chipcode/fty/fty_nvm.h"
#include "pax/adapters/module5/fty_flash_shared.h"
#include "pax/adapters/module5/fty_i.h"
#include "pax/src/paxdebug.h"
#include "pax/src/paxflash.h"
#include "pax/src/paxstatus.h"

using namespace fty_flash;

// ---- Blank-flash fields and checksum -----------------------------------------------------

namespace {

// Section types and the Shadow RAM words that point to them.
constexpr uint16_t kSectionWords[] = {0x06, 0x0A, 0x0D, 0x37, 0x28, 0x27, 0x16, 0x30, 0x31,
                                      0x2F, 0x17, 0x08, 0x38, 0x3C, 0x3B, 0x4A, 0x48, 0x07,
                                      0x3E, 0x03, 0x04, 0x09, 0x0E, 0x0F, 0x46, 0x05, 0x0B,
                                      0x40, 0x42, 0x44, 0x4B, 0x4D, 0x49, 0x4E};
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
        if (s != PAX_SUCCESS)
            PaxPrintDebugMessage(kFlash, "ERROR: Failed to replace Flash sector\n");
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
    if (status != PAX_SUCCESS)
        PaxPrintDebugMessage(kFlash, "ERROR: Failed to write new checksum\n");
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
    // The table is looked up in the valid bank: a field changed in the other bank would be
    // reported written and never be read by the firmware.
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
            // A field the image does not keep ("not supported") leaves the others to be
            // written; any other failure ends the fields.
            const PaxStatus s = _PaxFtyBlankFlashWriteImmediateField(
                handle, static_cast<uint16_t>(base + 16 * k), word);
            if (s != PAX_SUCCESS && s != PAX_FEATURE_NOT_SUPPORTED_IN_MODE) break;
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
