// The 100 GbE Shadow RAM slots: the EEPROM of the core's vocabulary is the 16-bit word view of
// the NVM's first module, read through admin-queue NVM commands.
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
