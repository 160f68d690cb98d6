// The 1 GbE family's EEPROM: detection, word access, size word, checksums and CRCs, image writes,
// addresses and versions.
#include "pax/adapters/module0/gbm_eeprom.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "chipcode/gqb/gqb_api.h"
#include "chipcode/gqb/gqb_ids.h"
#include "chipcode/gqb/gqb_nvm.h"
#include "chipcode/gqb/gqb_osdep.h"
#include "chipcode/gqb/gqb_sabri.h"
#include "pax/adapters/module0/gbm_i.h"
#include "pax/src/paxdebug.h"
#include "pax/src/paxeeprom.h"
#include "pax/src/paxflash.h"
#include "pax/src/paxgenericpci.h"
#include "pax/src/paxos.h"
#include "pax/src/paxslots.h"
#include "pax/src/paxstatus.h"

const uint16_t PaxGbmSizeWordPatch[PAX_GBM_PATCH_WORDS] = {
    0x0078, 0x00AD, 0x0040, 0x0001, 0x0811, 0x080B, 0x3006, 0x0101, 0x3E04, 0x100E, 0xFE14, 0x619F,
    0x3E80, 0x2FDC, 0x3000, 0x2FAF, 0xFFFE, 0x402D, 0xFE12, 0x601F, 0x5B80, 0x2FAF, 0xFFFC, 0x402D,
    0xFE3F, 0x601F, 0x5A00, 0x2FAF, 0x89FE, 0x080D, 0x7A10, 0x67E0, 0x89FC, 0x082D, 0x0381, 0x2000,
    0x7C00, 0x6040, 0xC3FF, 0xFFFF, 0xFC00, 0x6000, 0x3C00, 0x0000, 0x0400, 0x6800, 0x1000, 0x1820,
    0x81FC, 0x108D, 0xFE12, 0x601F, 0x6180, 0x2FAF, 0x4780, 0x2FAF, 0xFE14, 0x619F, 0x7500, 0x27DC,
    0x4E49, 0x0249, 0x0000, 0x0000, 0x0000, 0x0000, 0x0000, 0x0000,
};

namespace {

// ---- Registers and bits -------------------------------------------------------------------------

constexpr uint32_t kEecd = 0x0010;
constexpr uint32_t kCtrlExt = 0x0018;
constexpr uint32_t kStatus = 0x0008;
constexpr uint32_t kPatchEnable = 0x5B50;
constexpr uint32_t kPatchStart = 0x8F00;
constexpr uint32_t kFirmwareSemaphore = 0x5B54;
constexpr uint32_t kFlashSelect = 0x12010;

constexpr uint32_t kEecdPresent = 1u << 8;
constexpr uint32_t kEecdSizeCheck = 1u << 13;
constexpr uint32_t kEecdAccessErrorClear = 1u << 18;
constexpr uint32_t kEecdFlashProtect = 1u << 20;
constexpr uint32_t kEecdAddress8 = 0x8000;
constexpr uint32_t kEecdAddress16 = 0x10000;
constexpr uint32_t kCtrlExtEepromReload = 1u << 13;

constexpr uint32_t kWordWaitUs = 100;
constexpr uint32_t kReloadWaitMs = 100;
constexpr uint32_t kPatchSettleUs = 500;
constexpr uint32_t kPatchPolls = 100;
constexpr uint32_t kPatchPollMs = 20;
constexpr uint16_t kTrialValue = 0xA5A5;
constexpr uint32_t kSizeCap = 0x8000;
constexpr uint32_t kManageabilityMode = 0x200;

bool InRange(uint32_t value, uint32_t first, uint32_t last) {
    return value >= first && value <= last;
}

PaxAdapterStructure* AdapterOf(PaxAdapterHandle handle) {
    return PaxGetAdapterStructure(handle);
}

uint32_t MacTypeOf(PaxAdapterHandle handle) {
    return AdapterOf(handle)->MacType;
}

uint32_t ReadRegister(PaxAdapterHandle handle, uint32_t offset) {
    return PaxGetMacRegister32(handle, offset);
}

void WriteRegister(PaxAdapterHandle handle, uint32_t offset, uint32_t value) {
    PaxWriteMacRegister32(handle, offset, value);
}

void SetBits(PaxAdapterHandle handle, uint32_t offset, uint32_t bits) {
    WriteRegister(handle, offset, ReadRegister(handle, offset) | bits);
}

struct PushedMask {
    PushedMask() { PaxPushDebugMask(0, 0, &index, 1); }
    ~PushedMask() { PaxPopDebugMask(0, index); }
    uint32_t index = 0;
};

// One word of the chip code's NVM, or false.
bool ChipRead(gqb_hw* hw, uint32_t index, uint16_t* value) {
    return index <= 0xFFFF &&
           gqb_read_nvm(hw, static_cast<uint16_t>(index), 1, value) == GQB_SUCCESS;
}

bool ChipWrite(gqb_hw* hw, uint32_t index, uint16_t value) {
    return index <= 0xFFFF &&
           gqb_write_nvm(hw, static_cast<uint16_t>(index), 1, &value) == GQB_SUCCESS;
}

uint32_t EepromWords(PaxAdapterHandle handle) {
    uint32_t words = 0;
    PaxGetEepromSize(handle, &words);
    return words;
}

// A word of an image (when it holds the index) or of the device. An image of exactly index words
// ends before the word: reading it there would read past the caller's buffer.
PaxStatus ImageOrDevice(PaxAdapterHandle handle, const uint16_t* image, uint32_t count,
                        uint32_t index, uint16_t* value) {
    if (image != nullptr && count > index) {
        *value = image[index];
        return PAX_SUCCESS;
    }
    return PaxReadEeprom16(handle, index, value);
}

// A copy of the caller's image that the writers may change.
uint16_t* CopyImage(const uint16_t* image, uint32_t words) {
    auto* copy =
        static_cast<uint16_t*>(PaxAllocateMemory(words == 0 ? 2 : words * 2, __FILE__, __LINE__));
    if (copy != nullptr && words != 0) std::memcpy(copy, image, words * sizeof(uint16_t));
    return copy;
}

}  // namespace

uint32_t _PaxGbmMacAddressGroupCount(uint32_t macType) {
    if (macType == GQB_LIB_FELKA) return 2;
    if (macType == GQB_LIB_FELKI || InRange(macType, GQB_LIB_UVARLAN, GQB_LIB_KOSPLAN) ||
        macType == GQB_LIB_KOSRLAN || macType == GQB_LIB_FELKO || macType == GQB_LIB_FELKU ||
        macType == GQB_LIB_SABRI || macType == GQB_LIB_SABRI_OTP)
        return 1;
    return 4;
}

// ---- Detection ----------------------------------------------------------------------------------

PaxStatus _PaxGbmGetEepromSize(PaxAdapterHandle handle, uint32_t* sizeInWords) {
    if (!PAX_VALID_HANDLE(handle)) return PAX_INVALID_ADAPTER_HANDLE;
    if (sizeInWords == nullptr) return PAX_INVALID_PARAMETER;
    PaxAdapterStructure* adapter = AdapterOf(handle);
    if ((adapter->InitFlags & PAX_INIT_EEPROM) == 0) {
        *sizeInWords = 0;
        return PAX_SUCCESS;
    }
    if (_PaxGbmEepromDetected(adapter) == 0) {
        // The LAN-on-motherboard parts map their flash first; that is the flash unit's work.
        PushedMask pushed;
        _PaxGbmDetectAndIdEeprom(adapter, false);
    }
    *sizeInWords = adapter->EepromInfo.SizeInWords;
    return PAX_SUCCESS;
}

PaxStatus _PaxGbmManuallyDetectEeprom(PaxAdapterHandle handle) {
    if (!PAX_VALID_HANDLE(handle)) return PAX_INVALID_ADAPTER_HANDLE;
    _PaxGbmDetectAndIdEeprom(AdapterOf(handle), true);
    return PAX_SUCCESS;
}

void _PaxGbmReinitNvmParams(PaxAdapterStructure* adapter) {
    gqb_init_nvm_params(_PaxGbmHw(adapter));
}

void _PaxGbmDetectAndIdEeprom(PaxAdapterStructure* adapter, bool skipStored) {
    PaxPrintDebugMessage(PAX_DEBUG_SDK_FUNCTION | PAX_DEBUG_INITIALIZATION,
                         "Entering _PaxGbmDetectAndIdEeprom\n");
    PushedMask pushed;
    // Marked at once: the word reads of the detection itself ask for the size and must get the
    // size under test, not start another detection.
    _PaxGbmEepromDetected(adapter) = 1;
    _PaxGbmReinitNvmParams(adapter);
    gqb_hw* hw = _PaxGbmHw(adapter);
    switch (hw->nvm.type) {
        case GQB_NVM_FLASH_SHADOWED:
        case GQB_NVM_FLASH_CYCLES:
            adapter->EepromInfo.SizeInWords = hw->nvm.word_size;
            _PaxGbmEepromType(adapter) = PAX_GBM_EEPROM_EMULATED;
            gqb_validate_nvm_checksum(hw);
            PaxPrintDebugMessage(PAX_DEBUG_INITIALIZATION, "Detected emulated eeprom type.\n");
            break;
        case GQB_NVM_NONE:
            _PaxGbmEepromType(adapter) = PAX_GBM_EEPROM_NONE;
            adapter->EepromInfo.SizeInWords = 0;
            break;
        default:
            if (!skipStored && _PaxGbmAreStoredSettingsWorkable(adapter)) break;
            _PaxGbmDetermineEepromType(adapter);
            if (_PaxGbmEepromType(adapter) == PAX_GBM_EEPROM_SPI) {
                PaxPrintDebugMessage(PAX_DEBUG_INITIALIZATION, "SPI EEPROM Detected\n");
                _PaxGbmDetectSpiEepromSize(adapter);
            } else {
                PaxPrintDebugMessage(PAX_DEBUG_INITIALIZATION,
                                     "Non-SPI EEPROM Detected. Skipping size detection.\n");
            }
            PaxPrintDebugMessage(PAX_DEBUG_INITIALIZATION, "EepromSize: %d\n",
                                 adapter->EepromInfo.SizeInWords);
            break;
    }
    _PaxGbmEepromDetected(adapter) = 1;
}

void _PaxGbmCopyNvmParamsToEepromInfo(PaxAdapterStructure* adapter) {
    const gqb_hw* hw = _PaxGbmHw(adapter);
    uint32_t kind = PAX_GBM_EEPROM_SPI;
    if (hw->nvm.type == GQB_NVM_MICROWIRE_EEPROM) kind = PAX_GBM_EEPROM_MICROWIRE;
    if (hw->nvm.type == GQB_NVM_FLASH_SHADOWED) kind = PAX_GBM_EEPROM_EMULATED;
    _PaxGbmEepromType(adapter) = kind;
    _PaxGbmEepromAddressBits(adapter) = hw->nvm.address_bits;
    adapter->EepromInfo.SizeInWords = hw->nvm.word_size;
}

bool _PaxGbmIsEepromChecksumValid(PaxAdapterStructure* adapter) {
    uint16_t checksum = 0;
    uint16_t stored = 0;
    _PaxGbmCalculateEepromSwChecksum(adapter, &checksum);
    if (PaxReadEeprom16(adapter, PAX_GBM_WORD_CHECKSUM, &stored) != PAX_SUCCESS) return false;
    return checksum == stored;
}

namespace {

bool VerifyAndReport(PaxAdapterStructure* adapter) {
    PaxPrintDebugMessage(PAX_DEBUG_INITIALIZATION, "Verifying EEPROM checksum\n");
    const bool valid = _PaxGbmIsEepromChecksumValid(adapter);
    PaxPrintDebugMessage(PAX_DEBUG_INITIALIZATION, "Checksum is %s\n",
                         valid ? "Correct" : "Incorrect");
    return valid;
}

}  // namespace

bool _PaxGbmAreStoredSettingsWorkable(PaxAdapterStructure* adapter) {
    PaxPrintDebugMessage(PAX_DEBUG_INITIALIZATION, "Entering _PaxGbmAreStoredSettingsWorkable\n");
    const uint32_t mac = adapter->MacType;
    if (mac >= GQB_LIB_FELKA && mac != GQB_LIB_UVAZLAN &&
        (ReadRegister(adapter, kEecd) & kEecdPresent) == 0) {
        PaxPrintDebugMessage(PAX_DEBUG_EEPROM | PAX_DEBUG_INITIALIZATION,
                             "HW does not believe EEPROM is present and valid. Flagging settings "
                             "as unworkable.\n");
        return false;
    }
    _PaxGbmCopyNvmParamsToEepromInfo(adapter);
    if (mac < GQB_LIB_DORNE) return true;
    if (VerifyAndReport(adapter)) return true;
    gqb_hw* hw = _PaxGbmHw(adapter);
    if (_PaxGbmEepromAddressBits(adapter) == 8) {
        _PaxGbmEepromAddressBits(adapter) = 16;
        hw->nvm.address_bits = 16;
        hw->nvm.page_size = 32;
    } else {
        _PaxGbmEepromAddressBits(adapter) = 8;
        hw->nvm.address_bits = 8;
        hw->nvm.page_size = 8;
    }
    return VerifyAndReport(adapter);
}

void _PaxGbmSetEepromAddressing(PaxAdapterStructure* adapter, uint32_t kind, uint16_t addressBits) {
    gqb_hw* hw = _PaxGbmHw(adapter);
    if (kind == PAX_GBM_EEPROM_MICROWIRE) {
        PaxPrintDebugMessage(PAX_DEBUG_INITIALIZATION, "Setting Microwire %d bit address EEPROM\n",
                             addressBits);
        const uint16_t words = addressBits == 6 ? 64 : 256;
        hw->nvm.type = GQB_NVM_MICROWIRE_EEPROM;
        hw->nvm.word_size = words;
        hw->nvm.delay_usec = 50;
        hw->nvm.address_bits = addressBits;
        hw->nvm.opcode_bits = 3;
        _PaxGbmEepromType(adapter) = PAX_GBM_EEPROM_MICROWIRE;
        _PaxGbmEepromAddressBits(adapter) = addressBits;
        adapter->EepromInfo.SizeInWords = words;
        return;
    }
    PaxPrintDebugMessage(PAX_DEBUG_INITIALIZATION, "Setting SPI %d bit address EEPROM\n",
                         addressBits);
    _PaxGbmEepromType(adapter) = PAX_GBM_EEPROM_SPI;
    _PaxGbmEepromAddressBits(adapter) = addressBits;
    hw->nvm.type = GQB_NVM_SPI_EEPROM;
    hw->nvm.delay_usec = 1;
    hw->nvm.address_bits = addressBits;
    _PaxGbmUpdateEecdEepromType(adapter);
    if (addressBits == 16) {
        hw->nvm.opcode_bits = 8;
        hw->nvm.page_size = 32;
        hw->nvm.word_size = 0x4000;
    } else {
        hw->nvm.page_size = 8;
        hw->nvm.word_size = 256;
    }
}

bool _PaxGbmDoesEepromAccessWork(PaxAdapterStructure* adapter) {
    PaxPrintDebugMessage(PAX_DEBUG_INITIALIZATION | PAX_DEBUG_EEPROM | PAX_DEBUG_SDK_FUNCTION,
                         "Entering _PaxGbmDoesEepromAccessWork to test EEPROM settings by trial "
                         "and error\n");
    gqb_hw* hw = _PaxGbmHw(adapter);
    const uint32_t word = hw->nvm.word_size == 0 ? 0 : hw->nvm.word_size - 1u;
    PaxPrintDebugMessage(PAX_DEBUG_INITIALIZATION,
                         "Reading word 0x%x from EEPROM to save it off.\n", word);
    uint16_t saved = 0;
    if (!ChipRead(hw, word, &saved)) return false;
    const uint16_t test = saved == kTrialValue ? kTrialValue - 1 : kTrialValue;
    PaxPrintDebugMessage(PAX_DEBUG_INITIALIZATION, "Writing 0x%x to word 0x%x in EEPROM\n", test,
                         word);
    uint16_t back = 0;
    const bool wrote = ChipWrite(hw, word, test);
    const bool read = wrote && ChipRead(hw, word, &back);
    PaxPrintDebugMessage(PAX_DEBUG_INITIALIZATION, "Read 0x%x from word 0x%x in EEPROM\n", back,
                         word);
    if (read && back == test) {
        PaxPrintDebugMessage(PAX_DEBUG_INITIALIZATION,
                             "Current settings work. EEPROM detection succeeded\n");
        ChipWrite(hw, word, saved);
        return true;
    }
    PaxPrintDebugMessage(PAX_DEBUG_INITIALIZATION,
                         "Current settings do not work. EEPROM detection not yet complete.\n");
    return false;
}

namespace {

// The words a setting reaches, read before any trial writes: a trial under settings that do not
// fit the part writes somewhere else than where it reads, so the setting that finally works puts
// back whatever changed from what it read here. Settings of 16 address bits are not kept: no
// trial before them can reach a part they fit (the 8-bit frames of the others are refused or
// voided by such parts).
struct Snapshot {
    uint32_t kind = 0;
    uint16_t bits = 0;
    uint32_t count = 0;
    uint16_t words[256] = {};
};

void TakeSnapshot(PaxAdapterStructure* adapter, uint32_t kind, uint16_t bits, Snapshot* snapshot) {
    _PaxGbmSetEepromAddressing(adapter, kind, bits);
    gqb_hw* hw = _PaxGbmHw(adapter);
    snapshot->kind = kind;
    snapshot->bits = bits;
    snapshot->count = hw->nvm.word_size;
    if (gqb_read_nvm(hw, 0, static_cast<uint16_t>(snapshot->count), snapshot->words) != GQB_SUCCESS)
        snapshot->count = 0;
}

void RestoreSnapshot(PaxAdapterStructure* adapter, const Snapshot* snapshots, uint32_t taken) {
    gqb_hw* hw = _PaxGbmHw(adapter);
    const uint32_t kind = _PaxGbmEepromType(adapter);
    const uint16_t bits = hw->nvm.address_bits;
    for (uint32_t i = 0; i < taken; ++i) {
        const Snapshot& s = snapshots[i];
        if (s.kind != kind || s.bits != bits) continue;
        for (uint32_t w = 0; w < s.count && w < hw->nvm.word_size; ++w) {
            uint16_t now = 0;
            if (ChipRead(hw, w, &now) && now != s.words[w]) {
                PaxPrintDebugMessage(PAX_DEBUG_EEPROM,
                                     "Restoring word 0x%x changed by a failed trial\n", w);
                ChipWrite(hw, w, s.words[w]);
            }
        }
    }
}

}  // namespace

void _PaxGbmDetermineEepromType(PaxAdapterStructure* adapter) {
    PaxPrintDebugMessage(PAX_DEBUG_INITIALIZATION,
                         "Entering _PaxGbmDetermineEepromType - current EEPROM settings were not "
                         "workable\n");
    const uint32_t mac = adapter->MacType;
    if (mac == GQB_LIB_FELKE || mac == GQB_LIB_FELKI)
        _PaxGbmSetEepromAddressing(adapter, PAX_GBM_EEPROM_SPI, 16);
    if (_PaxGbmAreStoredSettingsWorkable(adapter)) return;

    struct Setting {
        uint32_t kind;
        uint16_t bits;
    };
    Setting trials[4];
    uint32_t count = 0;
    if (mac < GQB_LIB_FELKA) {
        trials[count++] = {PAX_GBM_EEPROM_MICROWIRE, 6};
        trials[count++] = {PAX_GBM_EEPROM_MICROWIRE, 8};
    }
    trials[count++] = {PAX_GBM_EEPROM_SPI, 16};
    trials[count++] = {PAX_GBM_EEPROM_SPI, 8};

    // The words of a kind's settings are kept just before that kind's first trial: the frames of
    // the other kind never reach a part of this one (Microwire selects with the line that
    // deselects an SPI part, and the reverse).
    auto* snapshots =
        static_cast<Snapshot*>(PaxAllocateMemory(sizeof(Snapshot) * count, __FILE__, __LINE__));
    uint32_t taken = 0;
    for (uint32_t i = 0; i < count; ++i) {
        if (snapshots != nullptr && (i == 0 || trials[i].kind != trials[i - 1].kind))
            for (uint32_t k = i; k < count && trials[k].kind == trials[i].kind; ++k)
                if (trials[k].bits != 16)
                    TakeSnapshot(adapter, trials[k].kind, trials[k].bits, &snapshots[taken++]);
        _PaxGbmSetEepromAddressing(adapter, trials[i].kind, trials[i].bits);
        if (_PaxGbmDoesEepromAccessWork(adapter)) break;
    }
    if (snapshots != nullptr) {
        RestoreSnapshot(adapter, snapshots, taken);
        PaxFreeAllocatedMemory(snapshots, __FILE__, __LINE__);
    }
}

void _PaxGbmUpdateEecdEepromType(PaxAdapterStructure* adapter) {
    const uint32_t mac = adapter->MacType;
    if (!(InRange(mac, GQB_LIB_FELKE, GQB_LIB_GRAVLAN) || mac >= GQB_LIB_FELKO)) return;
    PaxPrintDebugMessage(PAX_DEBUG_ADAPTER_RESET, "Updating the EECD register for EEPROM type\n");
    const uint32_t eecd = ReadRegister(adapter, kEecd);
    const uint32_t code = eecd & (kEecdAddress8 | kEecdAddress16);
    const uint16_t bits = _PaxGbmEepromAddressBits(adapter);
    if (code == kEecdAddress8 && bits != 8)
        WriteRegister(adapter, kEecd, (eecd & ~kEecdAddress8) | kEecdAddress16);
    else if (code == kEecdAddress16 && bits != 16)
        WriteRegister(adapter, kEecd, (eecd & ~kEecdAddress16) | kEecdAddress8);
}

void _PaxGbmDetectSpiEepromSize(PaxAdapterStructure* adapter) {
    gqb_hw* hw = _PaxGbmHw(adapter);
    const uint32_t mac = adapter->MacType;
    uint16_t word = 0;
    const bool read = ChipRead(hw, PAX_GBM_WORD_SIZE, &word);
    bool qualifies = read && (word & 0xC000) == 0x4000 && (word & 0xF) != 0;
    if (mac == GQB_LIB_GRAVLAN || mac == GQB_LIB_FELKO || mac == GQB_LIB_FELKU ||
        mac >= GQB_LIB_FELME)
        qualifies = qualifies && (word & 0x10) != 0;
    else if (mac != GQB_LIB_FELKA)
        qualifies = false;
    if (qualifies) {
        adapter->EepromInfo.SizeInWords = 1u << (((word >> 10) & 0xF) + 6);
        PaxPrintDebugMessage(PAX_DEBUG_INITIALIZATION,
                             "HEPSize different than 0000, took the EEPROM size from word 0x12\n");
    } else {
        hw->nvm.word_size = kSizeCap;
        uint32_t size = 0;
        _PaxGenericDetectEepromSize(adapter, &size);
        hw->nvm.word_size = static_cast<uint16_t>(size > kSizeCap ? kSizeCap : size);
    }
    if (adapter->EepromInfo.SizeInWords > kSizeCap) adapter->EepromInfo.SizeInWords = kSizeCap;
}

uint32_t _PaxGbmIsEepromInFlash(PaxAdapterHandle handle) {
    if (!PAX_VALID_HANDLE(handle)) return 0;
    return MacTypeOf(handle) == GQB_LIB_FELKA && (ReadRegister(handle, kEecd) & kEecdPresent) != 0
               ? 1
               : 0;
}

PaxStatus _PaxGbmCalculateEepromSizeWord(PaxAdapterHandle /*handle*/, uint16_t* /*sizeWord*/) {
    return PAX_SUCCESS;
}

PaxStatus _PaxGbmUpdateEepromSizeWord(PaxAdapterHandle /*handle*/, uint16_t* /*image*/,
                                      uint32_t /*imageWords*/, uint8_t* /*changed*/) {
    return PAX_SUCCESS;
}

PaxStatus _PaxGbmVerifyEepromSizeWord(PaxAdapterHandle /*handle*/) {
    return PAX_SUCCESS;
}

// ---- Words and buffers --------------------------------------------------------------------------

PaxStatus _PaxGbmReadEeprom16(PaxAdapterHandle handle, uint32_t index, uint16_t* value) {
    if (!PAX_VALID_HANDLE(handle)) return PAX_INVALID_ADAPTER_HANDLE;
    const uint32_t mac = MacTypeOf(handle);
    if (InRange(mac, GQB_LIB_TELVA, GQB_LIB_TELVO)) SetBits(handle, kEecd, kEecdAccessErrorClear);
    const uint32_t words = EepromWords(handle);
    PaxStatus result = PAX_SUCCESS;
    if (value == nullptr) {
        result = PAX_INVALID_PARAMETER;
    } else if (index >= words) {
        result = PAX_EEPROM_INDEX_OUT_OF_RANGE;
    } else if (!ChipRead(_PaxGbmHw(handle), index, value)) {
        // The chip code's negative value is no status word of the core: passed on, it would
        // reach the update library and its log as a code with no registered text.
        result = PAX_EEPROM_READ_FAILED;
    }
    PaxSleepMicroseconds(kWordWaitUs);
    return result;
}

PaxStatus _PaxGbmReadEepromBuffer16(PaxAdapterHandle handle, uint32_t first, uint32_t count,
                                    uint16_t* buffer) {
    if (buffer == nullptr) return PAX_INVALID_PARAMETER;
    uint32_t words = 0;
    PaxStatus status = PaxGetEepromSize(handle, &words);
    if (status != PAX_SUCCESS) return status;
    if (first >= words) return PAX_INVALID_PARAMETER;
    for (uint32_t i = 0; i < count && first + i < words; ++i) {
        status = _PaxGbmReadEeprom16(handle, first + i, &buffer[i]);
        if (status != PAX_SUCCESS) return status;
    }
    return PAX_SUCCESS;
}

PaxStatus _PaxGbmWriteEeprom16(PaxAdapterHandle handle, uint32_t index, uint16_t value) {
    if (!PAX_VALID_HANDLE(handle)) return PAX_INVALID_ADAPTER_HANDLE;
    if (MacTypeOf(handle) == GQB_LIB_TELVA) SetBits(handle, kEecd, kEecdAccessErrorClear);
    if (index >= EepromWords(handle)) return PAX_EEPROM_INDEX_OUT_OF_RANGE;
    gqb_hw* hw = _PaxGbmHw(handle);
    PaxStatus result = ChipWrite(hw, index, value) ? PAX_SUCCESS : PAX_EEPROM_WRITE_FAILURE;
    // A part that ignored the write (its write enable refused, its power gone) reads back what
    // it held: that is a failed write, not a written word.
    uint16_t back = 0;
    const bool read = ChipRead(hw, index, &back);
    if (result == PAX_SUCCESS && (!read || back != value)) result = PAX_EEPROM_WRITE_FAILURE;
    PaxSleepMicroseconds(kWordWaitUs);
    return result;
}

PaxStatus _PaxGbmReloadEeprom(PaxAdapterStructure* adapter) {
    SetBits(adapter, kCtrlExt, kCtrlExtEepromReload);
    PaxSleepMilliseconds(kReloadWaitMs);
    return PAX_SUCCESS;
}

// ---- The size word ------------------------------------------------------------------------------

namespace {

uint32_t SizeWordIndex(uint32_t mac) {
    return mac == GQB_LIB_FELKE || mac == GQB_LIB_FELKI ? PAX_GBM_WORD_SIZE_LINDOW
                                                        : PAX_GBM_WORD_SIZE;
}

}  // namespace

PaxStatus _PaxGbmBuildEepromSizeWord(PaxAdapterStructure* adapter, uint16_t* value,
                                     const uint16_t* image, uint32_t imageWords) {
    // The kind is known once the EEPROM was detected; before that every port would look like
    // one of kind 0 (Microwire).
    uint32_t ignored = 0;
    PaxGetEepromSize(adapter, &ignored);
    if (_PaxGbmEepromType(adapter) != PAX_GBM_EEPROM_SPI) return PAX_SUCCESS;
    _PaxGbmManuallyDetectEeprom(adapter);
    uint32_t words = 0;
    PaxStatus status = PaxGetEepromSize(adapter, &words);
    if (status != PAX_SUCCESS) return status;
    const uint32_t mac = adapter->MacType;
    uint32_t halvings = 0;
    for (uint32_t size = words; size > 1; size >>= 1) ++halvings;
    uint32_t code = halvings >= 6 ? halvings - 6 : 0;
    if (mac < GQB_LIB_FELKA && code != 0) --code;
    const uint32_t index = SizeWordIndex(mac);
    uint16_t current = 0;
    status = ImageOrDevice(adapter, image, imageWords, index, &current);
    if (status != PAX_SUCCESS) return status;
    uint16_t built = 0;
    if (mac == GQB_LIB_FELKE || mac == GQB_LIB_FELKI) {
        built = static_cast<uint16_t>((current & 0xF0FF) | (code << 8));
    } else if (mac < GQB_LIB_FELKA) {
        built = static_cast<uint16_t>((current & 0xE3FF) | (code << 10));
        if (_PaxGbmEepromAddressBits(adapter) == 16)
            built |= 0x200;
        else
            built &= static_cast<uint16_t>(~0x200);
    } else {
        built = static_cast<uint16_t>((current & 0xC3FF) | (code << 10));
    }
    if (value != nullptr) *value = built;
    return PAX_SUCCESS;
}

PaxStatus _PaxGbmGetEepromSizeWordValue(PaxAdapterHandle handle, uint16_t* sizeWord) {
    if (!PAX_VALID_HANDLE(handle)) return PAX_INVALID_ADAPTER_HANDLE;
    return _PaxGbmBuildEepromSizeWord(AdapterOf(handle), sizeWord, nullptr, 0);
}

PaxStatus _PaxGbmSetEepromSizeWord(PaxAdapterHandle handle, uint16_t* image, uint32_t imageWords,
                                   uint8_t* changed) {
    if (!PAX_VALID_HANDLE(handle)) return PAX_INVALID_ADAPTER_HANDLE;
    PaxAdapterStructure* adapter = AdapterOf(handle);
    if (changed != nullptr) *changed = 0;
    uint32_t ignored = 0;
    PaxGetEepromSize(handle, &ignored);
    if (_PaxGbmEepromType(adapter) != PAX_GBM_EEPROM_SPI) return PAX_SUCCESS;
    uint16_t wanted = 0;
    PaxStatus status = _PaxGbmBuildEepromSizeWord(adapter, &wanted, image, imageWords);
    if (status != PAX_SUCCESS) return status;
    const uint32_t mac = adapter->MacType;
    const uint32_t index = SizeWordIndex(mac);
    uint16_t current = 0;
    status = ImageOrDevice(handle, image, imageWords, index, &current);
    if (status != PAX_SUCCESS) return status;
    if (current == wanted) return PAX_SUCCESS;
    PaxPrintDebugMessage(PAX_DEBUG_EEPROM, "Word 12h = 0x%04x. Need to write 0x%04x\n", current,
                         wanted);
    if (image != nullptr) {
        // An image too short to hold the field gets nothing, and the device is not written.
        if (imageWords > index)
            image[index] = wanted;
        else
            return PAX_SUCCESS;
    } else if (mac == GQB_LIB_FELKA)
        status = _PaxGbmPatchEepromSizeWord(adapter, wanted, adapter->EepromInfo.SizeInWords);
    else
        status = PaxWriteEeprom16(handle, index, wanted);
    if (changed != nullptr) *changed = status == PAX_SUCCESS ? 1 : 0;
    return status;
}

PaxStatus _PaxGbmCheckEepromSizeWord(PaxAdapterHandle handle) {
    if (!PAX_VALID_HANDLE(handle)) return PAX_INVALID_ADAPTER_HANDLE;
    uint32_t eecd = 0;
    PaxStatus status = PaxReadMacRegister32(handle, kEecd, &eecd);
    if (status != PAX_SUCCESS || (eecd & kEecdSizeCheck) == 0) return status;
    uint16_t expected = 0;
    uint16_t stored = 0;
    status = _PaxGbmBuildEepromSizeWord(AdapterOf(handle), &expected, nullptr, 0);
    if (status == PAX_SUCCESS) status = PaxReadEeprom16(handle, PAX_GBM_WORD_SIZE, &stored);
    if (status != PAX_SUCCESS) return status;
    return expected == stored ? PAX_SUCCESS : PAX_EEPROM_SIZE_INCORRECT;
}

PaxStatus _PaxGbmPatchEepromSizeWord(PaxAdapterStructure* adapter, uint16_t value,
                                     uint32_t eepromWords) {
    uint16_t current = 0;
    PaxStatus status = PaxReadEeprom16(adapter, PAX_GBM_WORD_SIZE, &current);
    if (status == PAX_SUCCESS && current == value) return PAX_SUCCESS;
    if ((ReadRegister(adapter, kEecd) & kEecdPresent) == 0)
        return PaxWriteEeprom16(adapter, PAX_GBM_WORD_SIZE, value);
    PaxPrintDebugMessage(PAX_DEBUG_EEPROM, "Word 12h is locked, must unlock\n");
    if (eepromWords <= PAX_GBM_PATCH_VALUE_WORD) {
        PaxPrintDebugMessage(PAX_DEBUG_EEPROM,
                             "Cannot update word 12h with FW patch because EEPROM is not large "
                             "enough to write patch data. Size = %d words\n",
                             eepromWords);
        return PAX_EEPROM_INDEX_OUT_OF_RANGE;
    }
    // The program, and after it the value it stores: the checksum word keeps its own value.
    uint16_t kept[PAX_GBM_PATCH_WORDS + 1] = {};
    for (uint32_t i = 0; i <= PAX_GBM_PATCH_WORDS; ++i) {
        const uint32_t word = PAX_GBM_PATCH_FIRST_WORD + i;
        PaxReadEeprom16(adapter, word, &kept[i]);
        PaxWriteEeprom16(adapter, word, i < PAX_GBM_PATCH_WORDS ? PaxGbmSizeWordPatch[i] : value);
    }
    uint16_t pointer = 0;
    PaxReadEeprom16(adapter, PAX_GBM_PATCH_POINTER_WORD, &pointer);
    PaxWriteEeprom16(adapter, PAX_GBM_PATCH_POINTER_WORD, PAX_GBM_PATCH_FIRST_WORD);

    SetBits(adapter, kPatchEnable, 1u << 2);
    WriteRegister(adapter, kPatchStart, 0xC0);
    PaxSleepMicroseconds(kPatchSettleUs);
    bool released = false;
    for (uint32_t poll = 0; poll < kPatchPolls && !released; ++poll) {
        released = (ReadRegister(adapter, kFirmwareSemaphore) & 1) == 0;
        if (!released) PaxSleepMilliseconds(kPatchPollMs);
    }
    if (!released) {
        PaxPrintDebugMessage(PAX_DEBUG_EEPROM, "FW did not release semaphore!\n");
        return PAX_EEPROM_SIZE_WRITE_FAILED;
    }
    PaxWriteEeprom16(adapter, PAX_GBM_PATCH_POINTER_WORD, pointer);
    for (uint32_t i = 0; i <= PAX_GBM_PATCH_WORDS; ++i)
        PaxWriteEeprom16(adapter, PAX_GBM_PATCH_FIRST_WORD + i, kept[i]);
    return PAX_SUCCESS;
}

PaxStatus _PaxGbmEraseEeprom(PaxAdapterHandle handle) {
    if (!PAX_VALID_HANDLE(handle)) return PAX_INVALID_ADAPTER_HANDLE;
    PaxAdapterStructure* adapter = AdapterOf(handle);
    const uint32_t words = EepromWords(handle);
    PaxPrintDebugMessage(PAX_DEBUG_EEPROM, "Erasing Mirrow EEPROM image\n");
    // Nothing erased must not look like a finished erase.
    PaxStatus result = PAX_ADAPTER_NO_EEPROM;
    for (uint32_t word = 0; word < words; ++word) {
        if (word == PAX_GBM_WORD_SIZE)
            result = _PaxGbmPatchEepromSizeWord(adapter, 0xFFEF, words);
        else
            result = PaxWriteEeprom16(handle, word, 0xFFFF);
    }
    _PaxGbmReloadEeprom(adapter);
    return result;
}

// ---- Checksum -----------------------------------------------------------------------------------

PaxStatus _PaxGbmCalculateEepromSwChecksum(PaxAdapterHandle handle, uint16_t* checksum) {
    if (!PAX_VALID_HANDLE(handle)) return PAX_INVALID_ADAPTER_HANDLE;
    if (checksum == nullptr) return PAX_INVALID_PARAMETER;
    uint16_t sum = 0;
    for (uint32_t word = 0; word < PAX_GBM_WORD_CHECKSUM; ++word) {
        uint16_t value = 0;
        PaxReadEeprom16(handle, word, &value);
        sum = static_cast<uint16_t>(sum + value);
    }
    *checksum = static_cast<uint16_t>(PAX_GBM_CHECKSUM_SUM - sum);
    return PAX_SUCCESS;
}

namespace {

// A word rewritten with some bits changed; the write's status.
PaxStatus FixWord(PaxAdapterHandle handle, uint32_t index, uint16_t clear, uint16_t set,
                  const char* message) {
    uint16_t value = 0;
    PaxStatus status = PaxReadEeprom16(handle, index, &value);
    if (status != PAX_SUCCESS) return status;
    const uint16_t fixed = static_cast<uint16_t>((value & ~clear) | set);
    if (fixed == value) return PAX_SUCCESS;
    if (message != nullptr) PaxPrintDebugMessage(PAX_DEBUG_EEPROM, "%s", message);
    return PaxWriteEeprom16(handle, index, fixed);
}

PaxStatus FixFlashOpcodeWords(PaxAdapterHandle handle) {
    PaxPrintDebugMessage(PAX_DEBUG_EEPROM, "Checking and updating felki flash OpCodes\n");
    FlashInfo flash{};
    PaxGetFlashInfo(handle, &flash);
    const PaxEepromInfo* eeprom = PaxGetEepromInfo(handle);
    if (eeprom == nullptr || eeprom->Kind != PAX_GBM_EEPROM_EMULATED) return PAX_SUCCESS;
    uint16_t word11 = 0;
    PaxStatus status = PaxReadEeprom16(handle, 0x11, &word11);
    const uint8_t opcode = flash.FlashPart.SmallSectorEraseOpcode;
    if (status == PAX_SUCCESS && (word11 >> 8) != opcode)
        status = FixWord(handle, 0x11, 0xFF00, static_cast<uint16_t>(opcode << 8),
                         "  Fixing word 11h, was incorrect sector erase opcode.\n");
    if (status != PAX_SUCCESS) return status;
    const uint32_t small = flash.FlashPart.SmallSectorSize;
    if (small == 256)
        status = FixWord(handle, 0x12, 0x000C, 0,
                         "  Fixing word 12h, was incorrect sector erase size.\n");
    else if (small == 4096)
        status = FixWord(handle, 0x12, 0x000C, 0x0004,
                         "  Fixing word 12h, was incorrect sector erase size.\n");
    if (status == PAX_SUCCESS)
        status =
            FixWord(handle, 0x12, 0, 0x0080, "  Fixing word 12h, setting FLOP loaded from NVM.\n");
    if (status == PAX_SUCCESS)
        status = FixWord(handle, 0x15, 0x0080, 0, "  Fixing word 15h, disabling HW NVM ID.\n");
    return status;
}

}  // namespace

PaxStatus _PaxGbmUpdateEepromChecksum(PaxAdapterHandle handle) {
    if (!PAX_VALID_HANDLE(handle)) return PAX_INVALID_ADAPTER_HANDLE;
    const uint32_t mac = MacTypeOf(handle);
    PaxStatus status = PAX_SUCCESS;
    if (InRange(mac, GQB_LIB_KOSPLAN, GQB_LIB_KOSRLAN))
        status = FixWord(handle, 0x03, 0, 0x0001, nullptr);
    else if (InRange(mac, GQB_LIB_UVARLAN, GQB_LIB_WENDIXLAN))
        status = FixWord(handle, 0x19, 0, 0x0040, nullptr);
    else if (mac == GQB_LIB_FELKI)
        status = FixFlashOpcodeWords(handle);
    if (status != PAX_SUCCESS) return status;
    gqb_hw* hw = _PaxGbmHw(handle);
    // The checksum is the last word an image write changes: a failed update leaves the device
    // with an image it rejects, and the caller must hear of it.
    const int32_t update = gqb_update_nvm_checksum(hw);
    uint16_t word0 = 0;
    gqb_read_nvm(hw, 0, 1, &word0);
    if (update != GQB_SUCCESS || gqb_validate_nvm_checksum(hw) != GQB_SUCCESS) {
        PaxPrintDebugMessage(PAX_DEBUG_EEPROM | PAX_DEBUG_SHARED_CODE,
                             "EEPROM checksum update failed (%d)\n", update);
        return PAX_EEPROM_WRITE_FAILURE;
    }
    return PAX_SUCCESS;
}

PaxStatus _PaxGbmValidateEepromChecksum(PaxAdapterHandle handle) {
    if (!PAX_VALID_HANDLE(handle)) return PAX_INVALID_ADAPTER_HANDLE;
    return gqb_validate_nvm_checksum(_PaxGbmHw(handle)) == GQB_SUCCESS ? PAX_SUCCESS
                                                                       : PAX_EEPROM_READ_FAILED;
}

// ---- Manageability CRCs -------------------------------------------------------------------------

namespace {

bool ManageabilityMode(PaxAdapterHandle handle, uint16_t* image, uint32_t count, uint32_t word) {
    uint16_t mode = 0;
    if (_PaxGenericReadImageOrEeprom16(handle, word, image, count, &mode) != PAX_SUCCESS)
        return false;
    return (mode & 0x700) == kManageabilityMode;
}

PaxStatus Section(PaxAdapterHandle handle, uint16_t* image, uint32_t count, uint32_t pointer,
                  uint8_t update) {
    return _PaxGenericVerifyOrUpdateSectionCrc8(handle, image, count, pointer, update);
}

PaxStatus Sections(PaxAdapterHandle handle, uint16_t* image, uint32_t count,
                   std::initializer_list<uint32_t> pointers, uint8_t update) {
    for (uint32_t pointer : pointers) {
        PaxStatus status = Section(handle, image, count, pointer, update);
        if (status != PAX_SUCCESS) return status;
    }
    return PAX_SUCCESS;
}

// The word CRC whose place and start follow from word n (MAC types 40 and 60 to 63).
PaxStatus MovedWordCrc(PaxAdapterHandle handle, uint16_t* image, uint32_t count, uint32_t nWord,
                       uint8_t update) {
    uint16_t n = 0;
    PaxStatus status = _PaxGenericReadImageOrEeprom16(handle, nWord, image, count, &n);
    if (status != PAX_SUCCESS || n == 0) return status;
    return _PaxGenericVerifyOrUpdateWordCrc8(
        handle, image, count, static_cast<uint16_t>(0xF7 + n - 0x40), 2u * n, update);
}

}  // namespace

PaxStatus _PaxGbmUpdateEepromCrcType11(PaxAdapterHandle handle, uint16_t* image, uint32_t count,
                                       uint8_t update) {
    PaxStatus status = _PaxGenericVerifyOrUpdateWordCrc8(handle, image, count, 0xF7, 0x80, update);
    if (status != PAX_SUCCESS) return status;
    return _PaxGenericVerifyOrUpdateSectionChecksum16(handle, image, count, 0, 0, update);
}

PaxStatus _PaxGbmUpdateEepromCrcType20(PaxAdapterHandle handle, uint16_t* image, uint32_t count,
                                       uint8_t update) {
    const bool mode = ManageabilityMode(handle, image, count, 0x13);
    PaxStatus status = _PaxGenericVerifyOrUpdateWordCrc8(handle, image, count, 0xF7, 0x80, update);
    if (status == PAX_SUCCESS) status = Sections(handle, image, count, {0xFA, 0xFB}, update);
    if (status == PAX_SUCCESS && mode)
        status = Sections(handle, image, count, {0xFC, 0xFD}, update);
    return status;
}

PaxStatus _PaxGbmUpdateEepromCrcType30(PaxAdapterHandle handle, uint16_t* image, uint32_t count,
                                       uint8_t update) {
    uint16_t word = 0;
    PaxStatus status = _PaxGenericReadImageOrEeprom16(handle, 0x10, image, count, &word);
    if (status != PAX_SUCCESS) return status;
    if ((word & 1) != 0)
        return _PaxGenericVerifyOrUpdateWordCrc8(handle, image, count, 0x137, 0x100, update);
    return _PaxGenericVerifyOrUpdateWordCrc8(handle, image, count, 0xF7, 0x80, update);
}

PaxStatus _PaxGbmUpdateEepromCrcType40(PaxAdapterHandle handle, uint16_t* image, uint32_t count,
                                       uint8_t update) {
    const bool mode = ManageabilityMode(handle, image, count, 0x13);
    PaxStatus status = mode ? PAX_SUCCESS : MovedWordCrc(handle, image, count, 0x44, update);
    if (status == PAX_SUCCESS) status = Section(handle, image, count, 0x45, update);
    if (status == PAX_SUCCESS && mode)
        status = Sections(handle, image, count, {0x48, 0x44, 0x40, 0x46, 0x47}, update);
    return status;
}

PaxStatus _PaxGbmUpdateEepromCrcType60(PaxAdapterHandle handle, uint16_t* image, uint32_t count,
                                       uint8_t update) {
    const bool mode = ManageabilityMode(handle, image, count, 0x54);
    PaxStatus status = mode ? PAX_SUCCESS : MovedWordCrc(handle, image, count, 0x56, update);
    if (status == PAX_SUCCESS) status = Sections(handle, image, count, {0x50, 0x57}, update);
    if (status == PAX_SUCCESS && mode)
        status = Sections(handle, image, count, {0x56, 0x58, 0x59, 0x5B}, update);
    return status;
}

PaxStatus _PaxGbmUpdateEepromCrcType64(PaxAdapterHandle handle, uint16_t* image, uint32_t count,
                                       uint8_t update) {
    if (!ManageabilityMode(handle, image, count, 0x54)) return PAX_SUCCESS;
    for (uint16_t pointer : {0x57, 0x11, 0x91, 0xD1, 0x111}) {
        PaxStatus status =
            _PaxGenericVerifyOrUpdateLengthSectionCrc8(handle, image, count, pointer, update);
        if (status != PAX_SUCCESS) return status;
    }
    return PAX_SUCCESS;
}

PaxStatus _PaxGbmUpdateEepromCrcType65(PaxAdapterHandle handle, uint16_t* image, uint32_t count,
                                       uint8_t update) {
    uint16_t table = 0;
    if (_PaxGenericReadImageOrEeprom16(handle, 0x51, image, count, &table) != PAX_SUCCESS ||
        table == 0xFFFF)
        return PAX_SUCCESS;
    PaxStatus last = PAX_SUCCESS;
    auto record = [&](PaxStatus status, bool ignoreUnread) {
        if (status == PAX_SUCCESS) return true;
        if (ignoreUnread && status == PAX_EEPROM_READ_FAILED) return true;
        last = status;
        return false;
    };
    const uint32_t t = table;
    record(Section(handle, image, count, t + 3, update), false);
    record(Section(handle, image, count, t + 7, update), true);
    record(Section(handle, image, count, t + 11, update), false);
    for (uint32_t i = 0; i < 3; ++i) {
        uint16_t base = 0;
        if (_PaxGenericReadImageOrEeprom16(handle, t + 12, image, count, &base) != PAX_SUCCESS ||
            base == 0xFFFF)
            break;
        if (!record(Section(handle, image, count, uint32_t{base} + i, update), false)) break;
    }
    record(_PaxGenericVerifyOrUpdateLengthSectionCrc8(handle, image, count,
                                                      static_cast<uint16_t>(t + 15), update),
           true);
    uint16_t pointer = 0;
    uint16_t mode = 0;
    if (_PaxGenericReadImageOrEeprom16(handle, t + 3, image, count, &pointer) != PAX_SUCCESS ||
        _PaxGenericReadImageOrEeprom16(handle, uint32_t{pointer} + 1, image, count, &mode) !=
            PAX_SUCCESS ||
        (mode & 0x700) != kManageabilityMode)
        return last;
    for (uint32_t offset : {6u, 5u, 8u, 13u, 14u})
        record(Section(handle, image, count, t + offset, update), false);
    return last;
}

PaxStatus _PaxGbmUpdateEepromCrc(PaxAdapterHandle handle, void* image, uint32_t imageWords,
                                 bool update) {
    if (!PAX_VALID_HANDLE(handle)) return PAX_INVALID_ADAPTER_HANDLE;
    auto* words = static_cast<uint16_t*>(image);
    const uint8_t flag = update ? 1 : 0;
    switch (MacTypeOf(handle)) {
        case GQB_LIB_DORMA:
        case GQB_LIB_DORPI:
            return _PaxGenericVerifyOrUpdateWordCrc8(handle, words, imageWords, 0xF7, 0x80, flag);
        case GQB_LIB_DORNE:
        case GQB_LIB_DORPU:
            return _PaxGbmUpdateEepromCrcType11(handle, words, imageWords, flag);
        case GQB_LIB_FELKA:
            return _PaxGbmUpdateEepromCrcType20(handle, words, imageWords, flag);
        case GQB_LIB_FELKE:
            return _PaxGbmUpdateEepromCrcType30(handle, words, imageWords, flag);
        case GQB_LIB_GRAVLAN:
            return _PaxGbmUpdateEepromCrcType40(handle, words, imageWords, flag);
        case GQB_LIB_FELKO:
        case GQB_LIB_FELKO + 1:  // a number no part has
        case GQB_LIB_FELKU:
        case GQB_LIB_FELKU_VF:
            return _PaxGbmUpdateEepromCrcType60(handle, words, imageWords, flag);
        case GQB_LIB_FELME:
            return _PaxGbmUpdateEepromCrcType64(handle, words, imageWords, flag);
        case GQB_LIB_TELVA:
        case GQB_LIB_TELVO:
        case GQB_LIB_SABRI:
            return _PaxGbmUpdateEepromCrcType65(handle, words, imageWords, flag);
        default:
            return PAX_SUCCESS;
    }
}

uint32_t _PaxGbmGetEepromCrcType(PaxAdapterHandle handle, uint32_t /*section*/,
                                 uint32_t /*flags*/) {
    if (!PAX_VALID_HANDLE(handle)) return 0;
    switch (MacTypeOf(handle)) {
        case GQB_LIB_DORMA:
        case GQB_LIB_DORPI:
        case GQB_LIB_FELKE:
        case GQB_LIB_FELKI:
            return 1;
        case GQB_LIB_DORNE:
        case GQB_LIB_DORPU:
        case GQB_LIB_FELKA:
        case GQB_LIB_GRAVLAN:
        case GQB_LIB_FELKO:
        case GQB_LIB_FELKU:
            return 2;
        default:
            return 0;
    }
}

// ---- Image writes -------------------------------------------------------------------------------

void _PaxGbmKeepMacAddressWords(PaxAdapterStructure* adapter, uint16_t* image, uint32_t words) {
    const uint32_t mac = adapter->MacType;
    const uint32_t groups = _PaxGbmMacAddressGroupCount(mac);
    for (uint32_t g = 0; g < groups; ++g)
        for (uint32_t i = 0; i < 3; ++i) {
            const uint32_t index = PAX_GBM_MAC_GROUPS[g] + i;
            if (index < words) PaxReadEeprom16(adapter, index, &image[index]);
        }
    if (mac > GQB_LIB_FELME && words > 55) {
        const uint16_t pointer = image[PAX_GBM_WORD_ALT_MAC_POINTER];
        if (pointer != 0 && pointer != 0xFFFF)
            for (uint32_t i = 0; i < 3 * groups; ++i)
                if (uint32_t{pointer} + i < words) image[pointer + i] = 0xFFFF;
    }
}

namespace {

// Words 0x11, 0x12, 0x0F and 0x4A of a Lindow part with its flash, from the flash found.
void DescribeLindowFlash(PaxAdapterStructure* adapter, uint16_t* image, uint32_t words) {
    FlashInfo flash{};
    PaxGetFlashInfo(adapter, &flash);
    const uint32_t mac = adapter->MacType;
    if (words > 0x11)
        image[0x11] = static_cast<uint16_t>((flash.FlashPart.SmallSectorEraseOpcode << 8) |
                                            (image[0x11] & 0xFF));
    if (words > 0x12) {
        uint16_t w = static_cast<uint16_t>(0x7E00 | (image[0x12] & 0x10) | (image[0x12] & 0x43));
        if (flash.FlashPart.SmallSectorSize == 4096) w |= 0x4;
        if (mac == GQB_LIB_FELKI) w |= 0x90;
        image[0x12] = w;
    }
    if (mac == GQB_LIB_FELKI && words > 15) {
        uint32_t blocks = flash.FlashChipSize / 128;
        uint32_t zeros = 0;
        while (zeros < 32 && blocks != 0 && (blocks & 1) == 0) {
            blocks >>= 1;
            ++zeros;
        }
        if (blocks == 0) zeros = 32;
        image[0x0F] = static_cast<uint16_t>((image[0x0F] & 0xF0FF) | ((zeros & 0xF) << 8));
    }
    if (words > 74) image[0x4A] = static_cast<uint16_t>(flash.FlashPart.ChipEraseOpcode << 8);
}

// Words `first` to `first + count - 1`, all inside one page of an SPI EEPROM, in one write of
// the part; then read back. PAX_EEPROM_WRITE_FAILURE when the part did not take all of them.
PaxStatus WritePage(PaxAdapterHandle handle, uint32_t first, uint32_t count, uint16_t* words) {
    gqb_hw* hw = _PaxGbmHw(handle);
    PaxStatus result = gqb_write_nvm(hw, static_cast<uint16_t>(first), static_cast<uint16_t>(count),
                                     words) == GQB_SUCCESS
                           ? PAX_SUCCESS
                           : PAX_EEPROM_WRITE_FAILURE;
    uint16_t back[256];
    if (result == PAX_SUCCESS && (gqb_read_nvm(hw, static_cast<uint16_t>(first),
                                               static_cast<uint16_t>(count), back) != GQB_SUCCESS ||
                                  std::memcmp(back, words, count * sizeof(uint16_t)) != 0))
        result = PAX_EEPROM_WRITE_FAILURE;
    PaxSleepMicroseconds(kWordWaitUs);
    return result;
}

// The words that differ from the current contents, first to last; the first failure ends it.
// On an SPI EEPROM the differing words of one page go to the part in one write, as the part
// takes them (one write cycle a page instead of one a word); other EEPROMs get every word on
// its own.
PaxStatus WriteWords(PaxAdapterHandle handle, const uint16_t* image, uint32_t first, uint32_t words,
                     const uint16_t* current, int32_t skip) {
    PaxAdapterStructure* adapter = AdapterOf(handle);
    const gqb_hw* hw = _PaxGbmHw(handle);
    const bool pages = _PaxGbmEepromType(adapter) == PAX_GBM_EEPROM_SPI &&
                       hw->nvm.type == GQB_NVM_SPI_EEPROM && hw->nvm.page_size >= 4;
    const uint32_t pageWords = pages ? std::min<uint32_t>(hw->nvm.page_size / 2u, 256) : 1;
    const uint32_t size = EepromWords(handle);
    auto differs = [&](uint32_t i) {
        if (skip >= 0 && i == static_cast<uint32_t>(skip)) return false;
        return current == nullptr || current[i] != image[i];
    };
    uint16_t run[256];
    for (uint32_t i = first; i < words;) {
        if (!differs(i)) {
            ++i;
            continue;
        }
        if (pageWords == 1 || i >= size) {
            PaxStatus status = _PaxGbmWriteEeprom16(handle, i, image[i]);
            if (status != PAX_SUCCESS) return status;
            ++i;
            continue;
        }
        // A run of differing words that ends at the page's end.
        uint32_t end = i;
        const uint32_t pageEnd = (i / pageWords + 1) * pageWords;
        while (end < words && end < pageEnd && end < size && differs(end)) ++end;
        std::copy(image + i, image + end, run);
        PaxStatus status = WritePage(handle, i, end - i, run);
        if (status != PAX_SUCCESS) return status;
        i = end;
    }
    return PAX_SUCCESS;
}

}  // namespace

PaxStatus _PaxGbmWriteEepromImage(PaxAdapterHandle handle, const uint16_t* image, uint32_t words,
                                  uint8_t keep, const uint16_t* current) {
    if (!PAX_VALID_HANDLE(handle)) return PAX_INVALID_ADAPTER_HANDLE;
    if (image == nullptr) return PAX_EEPROM_IMAGE_BAD;
    PaxAdapterStructure* adapter = AdapterOf(handle);
    const uint32_t size = EepromWords(handle);
    if (words > size) words = size;
    uint16_t* copy = CopyImage(image, words);
    if (copy == nullptr) return PAX_RESOURCE_ALLOCATION_FAILED;
    if (keep == 0) _PaxGbmKeepMacAddressWords(adapter, copy, words);

    const uint32_t mac = adapter->MacType;
    int32_t done = -1;
    if (mac != GQB_LIB_FELKE && mac != GQB_LIB_FELKI) {
        _PaxGbmSetEepromSizeWord(handle, copy, words, nullptr);
        uint16_t device = 0;
        if (words > PAX_GBM_WORD_SIZE && mac == GQB_LIB_FELKA &&
            PaxReadEeprom16(handle, PAX_GBM_WORD_SIZE, &device) == PAX_SUCCESS &&
            device != copy[PAX_GBM_WORD_SIZE] && _PaxGbmIsEepromInFlash(handle) != 0 &&
            device != 0xFFFF) {
            _PaxGbmPatchEepromSizeWord(adapter, copy[PAX_GBM_WORD_SIZE], size);
            done = PAX_GBM_WORD_SIZE;
        }
    } else if (_PaxGbmHw(handle)->nvm.type == GQB_NVM_FLASH_SHADOWED) {
        DescribeLindowFlash(adapter, copy, words);
    } else {
        _PaxGbmSetEepromSizeWord(handle, copy, words, nullptr);
    }
    if ((mac == GQB_LIB_FELKE || mac == GQB_LIB_FELKI) &&
        _PaxGbmEepromType(adapter) == PAX_GBM_EEPROM_EMULATED)
        WriteRegister(handle, kEecd, ReadRegister(handle, kEecd) & ~kEecdFlashProtect);

    PaxStatus result = WriteWords(handle, copy, 0, words, current, done);
    if (result == PAX_SUCCESS) result = PaxUpdateEepromChecksumAndCrc(handle);
    uint16_t word0 = 0;
    PaxReadEeprom16(handle, 0, &word0);
    if (_PaxGbmEepromType(adapter) == PAX_GBM_EEPROM_SPI) _PaxGbmReloadEeprom(adapter);
    PaxFreeAllocatedMemory(copy, __FILE__, __LINE__);
    return result;
}

PaxStatus _PaxGbmWriteEepromImageWordByWord(PaxAdapterHandle handle, const uint16_t* image,
                                            uint32_t words, uint8_t keep, const uint16_t* current) {
    if (image == nullptr) return PAX_EEPROM_IMAGE_BAD;
    if (!PAX_VALID_HANDLE(handle)) return PAX_INVALID_ADAPTER_HANDLE;
    PaxAdapterStructure* adapter = AdapterOf(handle);
    const uint32_t size = EepromWords(handle);
    if (words > size) words = size;
    uint16_t* copy = CopyImage(image, words);
    if (copy == nullptr) return PAX_RESOURCE_ALLOCATION_FAILED;
    uint32_t first = 0;
    if (keep == 0) {
        _PaxGbmKeepMacAddressWords(adapter, copy, words);
        first = 3;
    }
    _PaxGbmSetEepromSizeWord(handle, copy, words, nullptr);
    PaxStatus result = WriteWords(handle, copy, first, words, current, -1);
    if (result == PAX_SUCCESS) result = PaxUpdateEepromChecksumAndCrc(handle);
    if (_PaxGbmEepromType(adapter) == PAX_GBM_EEPROM_SPI) _PaxGbmReloadEeprom(adapter);
    PaxFreeAllocatedMemory(copy, __FILE__, __LINE__);
    return result;
}

namespace {

// The chip code's blocks of an image (null: the device) under a type mask, in a new array.
PaxStatus QueryBlocks(gqb_hw* hw, uint32_t selection, uint16_t* image, uint32_t words,
                      gqb_protected_block** blocks, uint16_t* count, const char* failure) {
    *blocks = nullptr;
    *count = 0;
    if (gqb_get_protected_blocks(hw, nullptr, count, selection, image, words) != GQB_SUCCESS)
        return PAX_NOT_IMPLEMENTED;
    *blocks = static_cast<gqb_protected_block*>(PaxAllocateMemory(
        static_cast<uint32_t>(sizeof(gqb_protected_block)) * (*count == 0 ? 1 : *count), __FILE__,
        __LINE__));
    if (*blocks == nullptr) return PAX_NOT_ENOUGH_SPACE;
    if (gqb_get_protected_blocks(hw, *blocks, count, selection, image, words) != GQB_SUCCESS) {
        PaxPrintDebugMessage(PAX_DEBUG_EEPROM, "%s", failure);
        return PAX_EEPROM_READ_FAILED;
    }
    return PAX_SUCCESS;
}

}  // namespace

PaxStatus _PaxGbmWriteEepromImageKeepConfig(PaxAdapterHandle handle, uint16_t* image,
                                            uint32_t words, uint8_t write, const uint16_t* current,
                                            uint32_t selection, void* blocks, uint16_t blockCount) {
    PaxPrintDebugMessage(PAX_DEBUG_SDK_FUNCTION, "Entering _PaxGbmWriteEepromImageKeepConfig\n");
    if (!PAX_VALID_HANDLE(handle)) return PAX_INVALID_ADAPTER_HANDLE;
    if (image == nullptr) return PAX_EEPROM_IMAGE_BAD;
    gqb_hw* hw = _PaxGbmHw(handle);
    auto* callerList = static_cast<gqb_protected_block*>(blocks);
    // The merge goes into a copy when the merged image is written: the caller's image stays as
    // it was given. Without the write the merged image is the answer, in the caller's buffer.
    uint16_t* target = write != 0 ? CopyImage(image, words) : image;
    uint16_t* currentCopy = current != nullptr ? CopyImage(current, words) : nullptr;
    gqb_protected_block* fresh = nullptr;
    gqb_protected_block* existing = nullptr;
    uint16_t freshCount = 0;
    uint16_t existingCount = 0;
    bool ownExisting = false;
    PaxStatus status = PAX_SUCCESS;
    if (target == nullptr || (current != nullptr && currentCopy == nullptr))
        status = PAX_NOT_ENOUGH_SPACE;

    if (status == PAX_SUCCESS && callerList != nullptr) {
        freshCount = existingCount = blockCount;
        fresh = static_cast<gqb_protected_block*>(PaxAllocateMemory(
            static_cast<uint32_t>(sizeof(gqb_protected_block)) * (blockCount == 0 ? 1 : blockCount),
            __FILE__, __LINE__));
        if (fresh == nullptr)
            status = PAX_NOT_ENOUGH_SPACE;
        else
            std::memcpy(fresh, callerList, sizeof(gqb_protected_block) * blockCount);
        existing = callerList;
    } else if (status == PAX_SUCCESS) {
        status = QueryBlocks(hw, selection, target, words, &fresh, &freshCount,
                             "Error: Cannot read new EEPROM blocks!\n");
        if (status == PAX_SUCCESS)
            status = QueryBlocks(hw, selection, currentCopy, words, &existing, &existingCount,
                                 "Error: Cannot read current EEPROM blocks!\n");
        ownExisting = true;
    }
    if (status == PAX_SUCCESS && freshCount != existingCount) {
        PaxPrintDebugMessage(PAX_DEBUG_EEPROM, "Cannot merge config data with new EEPROM image!\n");
        status = PAX_EEPROM_MERGE_FAILED;
    }
    for (uint16_t i = 0; status == PAX_SUCCESS && i < freshCount; ++i)
        if (fresh[i].word_count != existing[i].word_count) {
            PaxPrintDebugMessage(PAX_DEBUG_EEPROM, "Block size mismatch at block %d!\n", i);
            status = PAX_EEPROM_MERGE_FAILED;
        }
    for (uint16_t i = 0; status == PAX_SUCCESS && i < existingCount; ++i) {
        existing[i].data = static_cast<uint16_t*>(PaxAllocateMemory(
            existing[i].word_count * 2 == 0 ? 2 : existing[i].word_count * 2, __FILE__, __LINE__));
        if (existing[i].data == nullptr) status = PAX_NOT_ENOUGH_SPACE;
    }
    if (status == PAX_SUCCESS &&
        gqb_read_protected_blocks(hw, existing, existingCount, currentCopy, words) != GQB_SUCCESS) {
        PaxPrintDebugMessage(PAX_DEBUG_EEPROM,
                             "Error: Cannot read current EEPROM blocks content!\n");
        status = PAX_EEPROM_READ_FAILED;
    }
    if (status == PAX_SUCCESS) {
        for (uint16_t i = 0; i < freshCount; ++i) fresh[i].data = existing[i].data;
        if (gqb_write_protected_blocks(hw, fresh, freshCount, target, words) != GQB_SUCCESS) {
            PaxPrintDebugMessage(PAX_DEBUG_EEPROM,
                                 "Error: Cannot write current EEPROM blocks content!\n");
            status = PAX_EEPROM_READ_FAILED;
        }
    }
    if (status == PAX_SUCCESS && write != 0)
        status = PaxWriteEepromImage(handle, target, words, 1, current);

    PaxFreeAllocatedMemory(fresh, __FILE__, __LINE__);
    if (ownExisting && existing != nullptr) {
        for (uint16_t i = 0; i < existingCount; ++i)
            PaxFreeAllocatedMemory(existing[i].data, __FILE__, __LINE__);
        PaxFreeAllocatedMemory(existing, __FILE__, __LINE__);
    }
    if (target != image) PaxFreeAllocatedMemory(target, __FILE__, __LINE__);
    PaxFreeAllocatedMemory(currentCopy, __FILE__, __LINE__);
    return status;
}

PaxStatus _PaxGbmWriteEepromImageToBuffer(PaxAdapterHandle handle, uint16_t* image, uint32_t words,
                                          uint8_t keep, uint16_t* buffer, uint32_t bufferWords) {
    if (handle == nullptr) return PAX_INVALID_PARAMETER;
    if (image == nullptr || buffer == nullptr) return PAX_EEPROM_IMAGE_BAD;
    PaxAdapterStructure* adapter = AdapterOf(handle);
    const uint32_t count = words < bufferWords ? words : bufferWords;
    // The device's words and the size field go into a copy of the source, not the source.
    uint16_t* source = CopyImage(image, words);
    if (source == nullptr) return PAX_RESOURCE_ALLOCATION_FAILED;
    if (keep == 0) _PaxGbmKeepMacAddressWords(adapter, source, words);
    PaxUpdateEepromSizeWord(handle, source, count, nullptr);
    for (uint32_t i = keep == 0 ? 3 : 0; i < count; ++i) {
        if (keep == 0 &&
            (InRange(i, 0x80, 0x82) || InRange(i, 0xC0, 0xC2) || InRange(i, 0x100, 0x102)))
            continue;
        buffer[i] = source[i];
    }
    PaxFreeAllocatedMemory(source, __FILE__, __LINE__);
    return PAX_SUCCESS;
}

// ---- Addresses and port number ------------------------------------------------------------------

uint32_t _PaxGbmGetLanFunctionNumber(PaxAdapterHandle handle) {
    if (!PAX_VALID_HANDLE(handle)) return 0;
    const uint32_t mac = MacTypeOf(handle);
    uint8_t port = 0;
    if (mac >= GQB_LIB_FELME)
        port = static_cast<uint8_t>((ReadRegister(handle, kStatus) >> 2) & 0x3);
    else if (!InRange(mac, GQB_LIB_WENDALLAN, GQB_LIB_FELKO - 1))
        port = static_cast<uint8_t>(PaxLocationFunction(AdapterOf(handle)->Location.LocationWord));
    if (mac == GQB_LIB_FELKA || InRange(mac, GQB_LIB_FELKO, GQB_LIB_FELKU_VF)) {
        uint16_t word = 0;
        if (PaxReadEeprom16(handle, 0x21, &word) == PAX_SUCCESS && (word & 0x1000) != 0)
            port = port == 0 ? 1 : 0;
    }
    return port;
}

namespace {

PaxStatus ReadAddress(PaxAdapterHandle handle, uint32_t base, uint8_t* address) {
    PaxStatus status = PAX_SUCCESS;
    for (uint32_t i = 0; i < 3; ++i) {
        uint16_t word = 0;
        status = PaxReadEeprom16(handle, base + i, &word);
        address[2 * i] = static_cast<uint8_t>(word);
        address[2 * i + 1] = static_cast<uint8_t>(word >> 8);
    }
    return status;
}

PaxStatus WriteAddress(PaxAdapterHandle handle, uint32_t base, const uint8_t* address) {
    PaxStatus status = PAX_SUCCESS;
    for (uint32_t i = 0; i < 3; ++i)
        status = PaxWriteEeprom16(handle, base + i,
                                  static_cast<uint16_t>(address[2 * i] | address[2 * i + 1] << 8));
    return status;
}

// The word of the type 2 address; false for a MAC type without one.
bool SecondAddressWord(PaxAdapterHandle handle, uint32_t port, uint32_t* base) {
    const uint32_t mac = MacTypeOf(handle);
    if (mac == GQB_LIB_FELKA || mac == GQB_LIB_GRAVLAN) {
        *base = port == 1 ? 0x52 : 0x42;
    } else if (mac == GQB_LIB_DORNE) {
        *base = 0x9B;
    } else if (mac == GQB_LIB_FELKE) {
        *base = 0x80;
    } else if (mac == GQB_LIB_FELKU) {
        uint16_t pointer = 0;
        if (PaxReadEeprom16(handle, port == 1 ? 0x59 : 0x56, &pointer) != PAX_SUCCESS) return false;
        *base = uint32_t{pointer} + 9;
    } else {
        return false;
    }
    return true;
}

uint32_t PortBase(uint32_t port) {
    return port < 4 ? PAX_GBM_MAC_GROUPS[port] : 0;
}

}  // namespace

PaxStatus _PaxGbmReadMacAddressFromEeprom(PaxAdapterHandle handle, uint32_t type,
                                          uint8_t* address) {
    if (!PAX_VALID_HANDLE(handle)) return PAX_INVALID_ADAPTER_HANDLE;
    if (address == nullptr) return PAX_INVALID_PARAMETER;
    const uint32_t port = _PaxGbmGetLanFunctionNumber(handle);
    uint32_t base = 0;
    if (type == PAX_GBM_ADDRESS_LAN) {
        base = 0;
    } else if (type == PAX_GBM_ADDRESS_SECOND) {
        if (!SecondAddressWord(handle, port, &base)) return PAX_FEATURE_NOT_SUPPORTED;
    } else if (type == PAX_GBM_ADDRESS_ALTERNATE) {
        uint16_t pointer = 0;
        PaxStatus status = PaxReadEeprom16(handle, PAX_GBM_WORD_ALT_MAC_POINTER, &pointer);
        if (status != PAX_SUCCESS) return status;
        base = pointer;
    } else {
        return PAX_FEATURE_NOT_SUPPORTED;
    }
    PaxStatus status = ReadAddress(handle, base, address);
    if (port == 1 && type != PAX_GBM_ADDRESS_SECOND) address[5] ^= 0x01;
    return status;
}

PaxStatus _PaxGbmWriteMacAddressToEeprom(PaxAdapterHandle handle, uint32_t type,
                                         const uint8_t* address) {
    if (!PAX_VALID_HANDLE(handle)) return PAX_INVALID_ADAPTER_HANDLE;
    if (address == nullptr) return PAX_INVALID_PARAMETER;
    const uint32_t port = _PaxGbmGetLanFunctionNumber(handle);
    if (type == PAX_GBM_ADDRESS_LAN) {
        // Port 1 keeps the address with bit 0 of its last byte inverted; the caller's buffer is
        // not changed, so a second write of the same buffer writes the same words.
        uint8_t stored[6];
        std::memcpy(stored, address, sizeof stored);
        if (port == 1) stored[5] ^= 0x01;
        return WriteAddress(handle, 0, stored);
    }
    uint32_t base = 0;
    if (type != PAX_GBM_ADDRESS_SECOND || !SecondAddressWord(handle, port, &base))
        return PAX_FEATURE_NOT_SUPPORTED;
    return WriteAddress(handle, base, address);
}

PaxStatus _PaxGbmReadPortMacAddressFromEeprom(PaxAdapterHandle handle, uint32_t type,
                                              uint8_t* address) {
    if (!PAX_VALID_HANDLE(handle)) return PAX_INVALID_ADAPTER_HANDLE;
    if (address == nullptr) return PAX_INVALID_PARAMETER;
    const uint32_t port = _PaxGbmGetLanFunctionNumber(handle);
    if (type == PAX_GBM_ADDRESS_LAN) return ReadAddress(handle, PortBase(port), address);
    if (type != PAX_GBM_ADDRESS_ALTERNATE) return PAX_FEATURE_NOT_SUPPORTED;
    uint16_t pointer = 0;
    PaxStatus status = PaxReadEeprom16(handle, PAX_GBM_WORD_ALT_MAC_POINTER, &pointer);
    if (status != PAX_SUCCESS) return status;
    const uint32_t offset = port >= 1 && port <= 3 ? 3 * port : 0;
    return ReadAddress(handle, uint32_t{pointer} + offset, address);
}

PaxStatus _PaxGbmWritePortMacAddressToEeprom(PaxAdapterHandle handle, uint32_t type,
                                             const uint8_t* address) {
    if (!PAX_VALID_HANDLE(handle)) return PAX_INVALID_ADAPTER_HANDLE;
    if (address == nullptr) return PAX_INVALID_PARAMETER;
    if (type != PAX_GBM_ADDRESS_LAN) return PAX_FEATURE_NOT_SUPPORTED;
    const uint32_t mac = MacTypeOf(handle);
    const uint32_t port = _PaxGbmGetLanFunctionNumber(handle);
    const uint32_t base = PortBase(port);
    PaxStatus result = PAX_SUCCESS;
    if (mac == GQB_LIB_SABRI && (ReadRegister(handle, kFlashSelect) & (1u << 6)) == 0) {
        // The address lives in the flash, at the port's own words. Flash bits are only cleared
        // by programming: the sector that holds them is read, erased and programmed back with
        // the new bytes in place.
        uint32_t sector = 0;
        FlashInfo flash{};
        if (PaxGetFlashInfo(handle, &flash) == PAX_SUCCESS)
            sector = flash.FlashPart.SmallSectorSize;
        if (sector == 0) sector = 4096;
        const uint32_t at = base * 2;
        const uint32_t start = at / sector * sector;
        auto* data = static_cast<uint8_t*>(PaxAllocateMemory(sector, __FILE__, __LINE__));
        if (data == nullptr) return PAX_RESOURCE_ALLOCATION_FAILED;
        for (uint32_t i = 0; i < sector && result == PAX_SUCCESS; ++i)
            result = PaxReadFlash8(handle, start + i, &data[i]);
        if (result == PAX_SUCCESS) {
            std::memcpy(data + (at - start), address, 6);
            result = PaxEraseFlashRegion(handle, start, sector);
        }
        for (uint32_t i = 0; i < sector && result == PAX_SUCCESS; ++i)
            if (data[i] != 0xFF) result = PaxWriteFlash8(handle, start + i, data[i]);
        PaxFreeAllocatedMemory(data, __FILE__, __LINE__);
    } else {
        result = WriteAddress(handle, base, address);
    }
    if (mac > GQB_LIB_FELME) {
        // The alternate address of this port: the same place the read takes it from.
        uint16_t pointer = 0;
        if (PaxReadEeprom16(handle, PAX_GBM_WORD_ALT_MAC_POINTER, &pointer) == PAX_SUCCESS &&
            pointer != 0 && pointer != 0xFFFF)
            WriteAddress(handle, uint32_t{pointer} + (port >= 1 && port <= 3 ? 3 * port : 0),
                         address);
    }
    return result;
}

// ---- Versions -----------------------------------------------------------------------------------

PaxStatus _PaxGbmGetNvmVersionString(PaxAdapterHandle handle, char* buffer) {
    if (handle == nullptr || buffer == nullptr) return PAX_INVALID_PARAMETER;
    if (!PAX_VALID_HANDLE(handle)) return PAX_INVALID_ADAPTER_HANDLE;
    uint16_t w3 = 0, w8 = 0, w9 = 0, w5 = 0;
    PaxStatus status = PaxReadEeprom16(handle, 0x03, &w3);
    if (status == PAX_SUCCESS) status = PaxReadEeprom16(handle, 0x08, &w8);
    if (status == PAX_SUCCESS) status = PaxReadEeprom16(handle, 0x09, &w9);
    if (status == PAX_SUCCESS) status = PaxReadEeprom16(handle, 0x05, &w5);
    if (status != PAX_SUCCESS) return status;
    const uint32_t mac = MacTypeOf(handle);
    const size_t size = PAX_VERSION_STRING_SIZE;
    auto fromWord5 = [&]() {
        if (w5 == 0xFFFF) return PAX_NOT_IMPLEMENTED;
        std::snprintf(buffer, size, "%d.%d", (w5 >> 12) & 7, (w5 >> 4) & 0xFF);
        return PAX_SUCCESS;
    };
    if (mac > GQB_LIB_FELME) {
        if (w5 == 0xFFFF) return PAX_NOT_IMPLEMENTED;
        std::snprintf(buffer, size, "%x.%x", w5 >> 12, w5 & 0xFF);
        return PAX_SUCCESS;
    }
    if (InRange(mac, GQB_LIB_UVARLAN, GQB_LIB_FELME)) return fromWord5();
    if (InRange(mac, GQB_LIB_DORNE, GQB_LIB_LOM_FIRST - 1)) {
        if ((w3 & 0x800) == 0) {
            std::snprintf(buffer, size, "%04x%04x", w8, w9);
            return PAX_SUCCESS;
        }
        if (w8 == 0xFFFF && w9 == 0xFFFF) return fromWord5();
        std::snprintf(buffer, size, "%d.%d.%d", w8 >> 12, (w8 >> 4) & 0xFF, w8 & 0xF);
        return PAX_SUCCESS;
    }
    return PAX_NOT_IMPLEMENTED;
}

PaxStatus _PaxGbmReadETrackId(PaxAdapterHandle handle, uint32_t* eTrackId) {
    if (!PAX_VALID_HANDLE(handle)) return PAX_INVALID_ADAPTER_HANDLE;
    if (eTrackId == nullptr) return PAX_INVALID_PARAMETER;
    gqb_version_info info{};
    gqb_get_fw_version(_PaxGbmHw(handle), &info);
    *eTrackId = info.etrack;
    return PAX_SUCCESS;
}

PaxStatus _PaxGbmWriteETrackId(PaxAdapterHandle handle, uint32_t eTrackId) {
    if (!PAX_VALID_HANDLE(handle)) return PAX_INVALID_ADAPTER_HANDLE;
    if (PaxWriteEeprom16(handle, GQB_NVM_ETRACK_LOW, static_cast<uint16_t>(eTrackId)) ==
        PAX_SUCCESS)
        PaxWriteEeprom16(handle, GQB_NVM_ETRACK_HIGH, static_cast<uint16_t>(eTrackId >> 16));
    return PAX_SUCCESS;
}

PaxStatus _PaxSabriGetFirmwareVersionString(PaxAdapterHandle handle, char* buffer) {
    if (!PAX_VALID_HANDLE(handle)) return PAX_INVALID_ADAPTER_HANDLE;
    if (buffer == nullptr) return PAX_INVALID_PARAMETER;
    gqb_version_info info{};
    // A chip-code failure is no status word of the core: passed on as it is, it would reach the
    // caller as a code with no registered text.
    if (gqb_read_invm_version(_PaxGbmHw(handle), &info) != GQB_SUCCESS)
        return PAX_EEPROM_READ_FAILED;
    std::snprintf(buffer, PAX_VERSION_STRING_SIZE, "%d%d.%d-%d", info.otp_major >> 4,
                  info.otp_major & 0xF, info.otp_minor, info.otp_image_type);
    return PAX_SUCCESS;
}
