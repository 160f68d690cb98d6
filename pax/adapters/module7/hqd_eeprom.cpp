// The 100 GbE Shadow RAM slots: the EEPROM of the core's vocabulary is the 16-bit word view of
// the NVM's first module, read through admin-queue NVM commands.
#include <cstdio>
#include <cstring>

#include "pax/adapters/module7/hqd_i.h"
#include "pax/adapters/module7/hqd_nvm.h"
#include "pax/src/paxdebug.h"
#include "pax/src/paxflash.h"
#include "pax/src/paxslots.h"

namespace {

constexpr uint32_t kEnterMask = 0x50000;
constexpr uint32_t kEepromMask = 0x40000;
constexpr uint32_t kEepromKindEmulated = 2;

// Shadow RAM words that point to modules or areas of the NVM.
constexpr uint16_t kPointerWords[] = {0x04, 0x05, 0x06, 0x07, 0x08, 0x09, 0x0B, 0x0C,
                                      0x0D, 0x0E, 0x0F, 0x16, 0x17, 0x27, 0x28, 0x2F,
                                      0x30, 0x31, 0x37, 0x38, 0x3A, 0x3B, 0x3C, 0x3D,
                                      0x3E, 0x40, 0x41, 0x42, 0x44, 0x48, 0x4D, 0x4E};

}  // namespace

PaxStatus _PaxHqdGetShadowRamSize(PaxAdapterHandle handle, uint32_t* words) {
    PaxPrintDebugMessage(kEnterMask, "Entering %s.\n", "_PaxHqdGetShadowRamSize");
    if (words == nullptr) return PAX_INVALID_PARAMETER;
    hqd_hw* hw = _PaxHqdHwOf(handle);
    if (hw == nullptr) return PAX_INVALID_ADAPTER_HANDLE;
    PaxAdapterStructure* adapter = static_cast<PaxAdapterStructure*>(handle);
    if ((adapter->InitFlags & PAX_INIT_EEPROM) == 0) {
        PaxPrintDebugMessage(kEepromMask, "ERROR: Access to the Shadow RAM (aka EEPROM) was not "
                                          "initialized. Use the proper init level.\n");
        *words = 0;
        return PAX_SUCCESS;
    }
    *words = hw->sr_words;
    adapter->EepromInfo.SizeInWords = hw->sr_words;
    adapter->EepromInfo.Kind = kEepromKindEmulated;
    adapter->EepromInfo.Flag0 = 1;
    adapter->EepromInfo.Flag1 = 1;
    return PAX_SUCCESS;
}

PaxStatus _PaxHqdReadShadowRam16(PaxAdapterHandle handle, uint32_t offset, uint16_t* value) {
    PaxPrintDebugMessage(kEnterMask, "Entering %s.\n", "_PaxHqdReadShadowRam16");
    hqd_hw* hw = _PaxHqdHwOf(handle);
    if (hw == nullptr) return PAX_INVALID_ADAPTER_HANDLE;
    if (value == nullptr) return PAX_INVALID_PARAMETER;
    if (offset >= hw->sr_words) {
        PaxPrintDebugMessage(kEepromMask, "ERROR: Offset is beyond Shadow RAM limit.\n");
        return PAX_INVALID_PARAMETER;
    }
    PaxStatus status = PaxAcquireFlashOwnership(handle, 0);
    if (status != PAX_SUCCESS) return status;
    const int32_t read = hqd_read_nvm_word_unlocked(hw, offset, value);
    if (read != HQD_SUCCESS)
        PaxPrintDebugMessage(kEepromMask, "ERROR: Failed to read the Shadow RAM word 0x%x\n", offset);
    status = PaxReleaseFlashOwnership(handle);
    return read != HQD_SUCCESS ? PAX_EEPROM_READ_FAILED : status;
}

PaxStatus _PaxHqdReadShadowRamBuffer(PaxAdapterHandle handle, uint32_t offset, uint32_t count,
                                     uint16_t* data) {
    PaxPrintDebugMessage(kEnterMask, "Entering %s.\n", "_PaxHqdReadShadowRamBuffer");
    hqd_hw* hw = _PaxHqdHwOf(handle);
    if (hw == nullptr) return PAX_INVALID_ADAPTER_HANDLE;
    uint32_t size = 0;
    if (data == nullptr || count == 0 || PaxGetEepromSize(handle, &size) != PAX_SUCCESS ||
        uint64_t{offset} + count - 1 >= size || count > 0xFFFF)
        return PAX_INVALID_PARAMETER;
    PaxStatus status = PaxAcquireFlashOwnership(handle, 0);
    if (status != PAX_SUCCESS) return status;
    uint16_t words = static_cast<uint16_t>(count);
    const int32_t read = hqd_read_nvm_buffer_unlocked(hw, offset, &words, data);
    status = PaxReleaseFlashOwnership(handle);
    if (read == HQD_ERR_NOT_IMPLEMENTED) return PAX_NOT_IMPLEMENTED;
    if (read != HQD_SUCCESS) return PAX_EEPROM_READ_FAILED;
    return status;
}

PaxStatus _PaxHqdGetEtrackId(PaxAdapterHandle handle, uint32_t* etrack) {
    PaxPrintDebugMessage(kEnterMask, "Entering %s.\n", "_PaxHqdGetEtrackId");
    if (etrack == nullptr) return PAX_INVALID_PARAMETER;
    uint16_t low = 0;
    uint16_t high = 0;
    PaxReadEeprom16(handle, HQD_SR_ETRACK_LOW_WORD, &low);
    PaxReadEeprom16(handle, HQD_SR_ETRACK_HIGH_WORD, &high);
    *etrack = (uint32_t{high} << 16) | low;
    return PAX_SUCCESS;
}

PaxStatus _PaxHqdReadPbaString(PaxAdapterHandle handle, char* buffer, uint32_t* size) {
    PaxPrintDebugMessage(kEnterMask, "Entering %s.\n", "_PaxHqdReadPbaString");
    hqd_hw* hw = _PaxHqdHwOf(handle);
    if (hw == nullptr) return PAX_INVALID_ADAPTER_HANDLE;
    if (buffer == nullptr || size == nullptr) return PAX_INVALID_PARAMETER;
    if (hqd_read_pba_string(hw, reinterpret_cast<uint8_t*>(buffer), *size) != HQD_SUCCESS) {
        PaxPrintDebugMessage(kEepromMask, "ERROR: Failed to read Part Number string.\n");
        return PAX_EEPROM_READ_FAILED;
    }
    return PAX_SUCCESS;
}

PaxStatus _PaxHqdGetVersionString(PaxAdapterHandle handle, char* text) {
    PaxPrintDebugMessage(kEnterMask, "Entering %s.\n", "_PaxHqdGetVersionString");
    if (text == nullptr) return PAX_INVALID_PARAMETER;
    uint16_t v = 0;
    uint16_t m = 0;
    PaxStatus status = PaxReadEeprom16(handle, HQD_SR_NVM_VERSION_WORD, &v);
    if (status != PAX_SUCCESS) return status;
    status = PaxReadEeprom16(handle, HQD_SR_MAP_VERSION_WORD, &m);
    if (status != PAX_SUCCESS) return status;
    // At most "f.ff MAPf.ff": 12 characters and the terminating zero.
    std::snprintf(text, 13, "%.1x.%02x MAP%.1x.%02x", v >> 12, v & 0xFF, m >> 12, m & 0xFF);
    return PAX_SUCCESS;
}

bool _PaxHqdIsShadowRamPointerWord(PaxAdapterHandle, uint32_t offset) {
    for (uint16_t word : kPointerWords)
        if (word == offset) return true;
    return false;
}

PaxStatus _PaxHqdCalculateShadowRamSwChecksum(PaxAdapterHandle handle, uint16_t* checksum) {
    PaxPrintDebugMessage(kEnterMask, "Entering %s.\n", "_PaxHqdCalculateShadowRamSwChecksum");
    hqd_hw* hw = _PaxHqdHwOf(handle);
    if (hw == nullptr) return PAX_INVALID_ADAPTER_HANDLE;
    if (checksum == nullptr) return PAX_INVALID_PARAMETER;
    PaxStatus status = PaxAcquireFlashOwnership(handle, 0);
    if (status != PAX_SUCCESS) return status;
    const int32_t result = hqd_calc_nvm_checksum(hw, checksum);
    status = PaxReleaseFlashOwnership(handle);
    return result != HQD_SUCCESS ? PAX_MNG_CRC_CALCULATION_FAILED : status;
}

PaxStatus _PaxHqdVerifyShadowRamSwChecksum(PaxAdapterHandle handle) {
    PaxPrintDebugMessage(kEnterMask, "Entering %s.\n", "_PaxHqdVerifyShadowRamSwChecksum");
    hqd_hw* hw = _PaxHqdHwOf(handle);
    if (hw == nullptr) return PAX_INVALID_ADAPTER_HANDLE;
    PaxStatus status = PaxAcquireFlashOwnership(handle, 0);
    if (status != PAX_SUCCESS) return status;
    const int32_t result = hqd_validate_nvm_checksum(hw, nullptr);
    status = PaxReleaseFlashOwnership(handle);
    return result != HQD_SUCCESS ? PAX_MNG_CRC_CALCULATION_FAILED : status;
}
