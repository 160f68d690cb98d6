// The 100 GbE Shadow RAM slots: the EEPROM of the core's vocabulary is the 16-bit word view of
// the NVM's first module, read through admin-queue NVM commands.
#include <cstdio>
#include <cstring>

#include "pax/adapters/module7/hqd_controlq.h"
#include "pax/adapters/module7/hqd_i.h"
#include "pax/adapters/module7/hqd_nvm.h"
#include "pax/src/paxdebug.h"
#include "pax/src/paxflash.h"
#include "pax/src/paxos.h"
#include "pax/src/paxslots.h"

namespace {

constexpr uint32_t kEnterMask = 0x50000;
constexpr uint32_t kEepromMask = 0x40000;
constexpr uint32_t kEepromKindEmulated = 2;
constexpr uint32_t kCompletionMask = 0xC0000;
constexpr uint32_t kWaitFailedMask = 0x880000;
constexpr uint32_t kCompletionLimitMs = 80000;
constexpr uint32_t kSlowCompletionLimitMs = 200000;
constexpr uint32_t kEventPollMs = 2;
constexpr uint32_t kNoEventWaitMs = 100;
constexpr uint32_t kReadOnlyRetval = 1;

// Shadow RAM words that point to modules or areas of the NVM.
constexpr uint16_t kPointerWords[] = {
    0x04, 0x05, 0x06, 0x07, 0x08, 0x09, 0x0B, 0x0C, 0x0D, 0x0E, 0x0F, 0x16, 0x17, 0x27, 0x28, 0x2F,
    0x30, 0x31, 0x37, 0x38, 0x3A, 0x3B, 0x3C, 0x3D, 0x3E, 0x40, 0x41, 0x42, 0x44, 0x48, 0x4D, 0x4E};

}  // namespace

PaxStatus _PaxHqdGetShadowRamSize(PaxAdapterHandle handle, uint32_t* words) {
    PaxPrintDebugMessage(kEnterMask, "Entering %s.\n", "_PaxHqdGetShadowRamSize");
    if (words == nullptr) return PAX_INVALID_PARAMETER;
    hqd_hw* hw = _PaxHqdHwOf(handle);
    if (hw == nullptr) return PAX_INVALID_ADAPTER_HANDLE;
    PaxAdapterStructure* adapter = static_cast<PaxAdapterStructure*>(handle);
    if ((adapter->InitFlags & PAX_INIT_EEPROM) == 0) {
        PaxPrintDebugMessage(kEepromMask,
                             "ERROR: Access to the Shadow RAM (aka EEPROM) was not "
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
        PaxPrintDebugMessage(kEepromMask, "ERROR: Failed to read the Shadow RAM word 0x%x\n",
                             offset);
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
    // An id with a word that could not be read is no id: the first failure is reported.
    PaxStatus status = PaxReadEeprom16(handle, HQD_SR_ETRACK_LOW_WORD, &low);
    if (status == PAX_SUCCESS) status = PaxReadEeprom16(handle, HQD_SR_ETRACK_HIGH_WORD, &high);
    if (status != PAX_SUCCESS) return status;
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

PaxStatus _PaxHqdWaitForRomSmithCompletion(PaxAdapterHandle handle, uint8_t modulePointer,
                                           uint32_t offset, uint32_t length) {
    hqd_hw* hw = _PaxHqdHwOf(handle);
    if (hw == nullptr) return PAX_INVALID_ADAPTER_HANDLE;
    PaxStatus result = PAX_AQ_COMMAND_FAILED;
    const uint32_t limit = hw->slow_device != 0 ? kSlowCompletionLimitMs : kCompletionLimitMs;
    uint32_t waited = 0;
    for (;;) {
        PaxSleepMilliseconds(kEventPollMs);
        hqd_rq_event_info event{};
        uint16_t pending = 0;
        const int32_t status = hqd_clean_rq_elem(hw, &hw->adminq, &event, &pending);
        if (status == HQD_SUCCESS) {
            const hqd_aq_desc& d = event.desc;
            const uint8_t* p = hqd_desc_params(&d);
            uint16_t eventLength;
            uint32_t eventOffset;
            std::memcpy(&eventLength, p + 2, sizeof eventLength);
            std::memcpy(&eventOffset, p + 4, sizeof eventOffset);
            if (d.opcode == HQD_AQC_NVM_UPDATE && p[1] == modulePointer && eventOffset == offset &&
                eventLength == length) {
                result = PAX_SUCCESS;
                break;
            }
        } else {
            if (status != HQD_ERR_ADMIN_QUEUE_NO_WORK)
                PaxPrintDebugMessage(kCompletionMask,
                                     "ERROR: SC error %d on CQ (CQ retval: 0x%X) \n", status,
                                     hw->adminq.receive_last_retval);
            // Every failed take counts as time waited, so a queue that only fails ends the wait.
            PaxSleepMilliseconds(kNoEventWaitMs);
            waited += kNoEventWaitMs;
        }
        if (pending == 0 && waited >= limit) break;
    }
    if (result != PAX_SUCCESS)
        PaxPrintDebugMessage(kWaitFailedMask, "ERROR: Failed to confirm CQ NVM cmd 0x%X - %s\n",
                             result, _PaxStatusText(result));
    return result;
}

PaxStatus _PaxHqdWriteShadowRam16(PaxAdapterHandle handle, uint32_t offset, uint16_t value) {
    PaxPrintDebugMessage(kEnterMask, "Entering %s.\n", "_PaxHqdWriteShadowRam16");
    hqd_hw* hw = _PaxHqdHwOf(handle);
    if (hw == nullptr) return PAX_INVALID_ADAPTER_HANDLE;
    if (offset >= hw->sr_words) {
        PaxPrintDebugMessage(kEepromMask, "ERROR: Incorect word offset \n");
        return PAX_INVALID_PARAMETER;
    }
    PaxPrintDebugMessage(kEepromMask, "Working in the normal NVM programming mode\n");
    PaxStatus status = PaxAcquireFlashOwnership(handle, true);
    if (status != PAX_SUCCESS) return status;
    uint16_t data = value;
    const int32_t write = __hqd_write_nvm_word(hw, offset, &data);
    if (write == HQD_SUCCESS) {
        status = _PaxHqdWaitForRomSmithCompletion(handle, 0, offset * 2, 2);
    } else if (hw->adminq.send_last_retval == kReadOnlyRetval) {
        PaxPrintDebugMessage(kEepromMask, "ERROR: Failed to write the Shadow RAM RO word 0x%x\n",
                             offset);
        status = PAX_RO_WORD_WRITE_FAILED;
    } else {
        // A refused write is a failure, never a success.
        PaxPrintDebugMessage(kEepromMask, "ERROR: Failed to write the Shadow RAM word 0x%x\n",
                             offset);
        status = PAX_AQ_COMMAND_FAILED;
    }
    const PaxStatus released = PaxReleaseFlashOwnership(handle);
    return status != PAX_SUCCESS ? status : released;
}

PaxStatus _PaxHqdUpdateShadowRamSwChecksum(PaxAdapterHandle handle) {
    PaxPrintDebugMessage(kEnterMask, "Entering %s.\n", "_PaxHqdUpdateShadowRamSwChecksum");
    hqd_hw* hw = _PaxHqdHwOf(handle);
    if (hw == nullptr) return PAX_INVALID_ADAPTER_HANDLE;
    PaxStatus status = PaxAcquireFlashOwnership(handle, true);
    if (status != PAX_SUCCESS) return status;
    if (hqd_update_nvm_checksum(hw) == HQD_SUCCESS) {
        status = _PaxHqdWaitForRomSmithCompletion(handle, 0, HQD_SR_CHECKSUM_WORD * 2, 2);
    } else {
        // A checksum that was not written is reported, never taken for done.
        PaxPrintDebugMessage(kEepromMask, "ERROR: Failed to update checksum\n");
        status = PAX_MNG_CRC_CALCULATION_FAILED;
    }
    const PaxStatus released = PaxReleaseFlashOwnership(handle);
    return status != PAX_SUCCESS ? status : released;
}

PaxStatus _PaxHqdSetEtrackId(PaxAdapterHandle handle, uint32_t etrack) {
    PaxPrintDebugMessage(kEnterMask, "Entering %s.\n", "_PaxHqdSetEtrackId");
    PaxStatus status =
        PaxWriteEeprom16(handle, HQD_SR_ETRACK_LOW_WORD, static_cast<uint16_t>(etrack));
    if (status == PAX_SUCCESS)
        status =
            PaxWriteEeprom16(handle, HQD_SR_ETRACK_HIGH_WORD, static_cast<uint16_t>(etrack >> 16));
    if (status == PAX_SUCCESS) status = PaxUpdateEepromChecksum(handle);
    return status;
}

PaxStatus _PaxHqdWriteEepromImage(PaxAdapterHandle handle, const uint16_t* image, uint32_t words,
                                  uint8_t flag, const uint16_t* current) {
    PaxPrintDebugMessage(kEnterMask, "Entering %s.\n", "_PaxHqdWriteEepromImage");
    return PaxWriteSharedShadowRamImage(handle, image, words, flag, 0, current);
}

PaxStatus _PaxHqdWriteSharedShadowRamImage(PaxAdapterHandle handle, const uint16_t* image,
                                           uint32_t words, uint8_t, uint8_t,
                                           const uint16_t* current) {
    PaxPrintDebugMessage(kEnterMask, "Entering %s.\n", "_PaxHqdWriteSharedShadowRamImage");
    hqd_hw* hw = _PaxHqdHwOf(handle);
    if (hw == nullptr) return PAX_INVALID_ADAPTER_HANDLE;
    if (image == nullptr) return PAX_INVALID_PARAMETER;
    auto* sector =
        static_cast<uint16_t*>(PaxAllocateMemory(HQD_SR_SECTOR_WORDS * 2, "hqd_eeprom", __LINE__));
    if (sector == nullptr) return PAX_NOT_ENOUGH_SPACE;
    auto done = [&](PaxStatus status) {
        PaxFreeAllocatedMemory(sector, "hqd_eeprom", __LINE__);
        return status;
    };
    PaxAdapterStructure* adapter = static_cast<PaxAdapterStructure*>(handle);
    if ((adapter->InitFlags & PAX_INIT_EEPROM) == 0) {
        // The line starts with "ERROR" alone: a leading '%' would make "%E" a conversion of a
        // floating-point argument that the call does not pass.
        PaxPrintDebugMessage(kEepromMask,
                             "ERROR: Access to the Shadow RAM (aka EEPROM) was not "
                             "initialized. Use the proper init level.\n");
        return done(PAX_RESOURCE_UNAVAILABLE);
    }
    uint32_t size = 0;
    PaxStatus status = PaxGetEepromSize(handle, &size);
    if (status != PAX_SUCCESS) return done(status);
    if (words > size) words = size;
    PaxStatus ended = PAX_SUCCESS;
    for (uint32_t w = 0; w < words && ended == PAX_SUCCESS; w += HQD_SR_SECTOR_WORDS) {
        // A last, partial sector sends the words the image holds, and the completion is awaited
        // for exactly what was sent.
        const uint32_t n = words - w < HQD_SR_SECTOR_WORDS ? words - w : HQD_SR_SECTOR_WORDS;
        std::memcpy(sector, image + w, n * 2);
        if (PaxAcquireFlashOwnership(handle, true) != PAX_SUCCESS) {
            ended = PAX_FLASH_WRITE_FAILED;
            break;
        }
        const int32_t sent = __hqd_write_nvm_buffer(hw, 0, w, static_cast<uint16_t>(n), sector);
        if (sent == HQD_SUCCESS) {
            ended = _PaxHqdWaitForRomSmithCompletion(handle, 0, w * 2, n * 2);
            PaxReleaseFlashOwnership(handle);
            continue;
        }
        PaxReleaseFlashOwnership(handle);
        for (uint32_t i = w; i < w + n && ended == PAX_SUCCESS; ++i) {
            if (current != nullptr && current[i] == image[i]) continue;
            const PaxStatus one = _PaxHqdWriteShadowRam16(handle, i, image[i]);
            if (one != PAX_SUCCESS && one != PAX_RO_WORD_WRITE_FAILED) ended = one;
        }
    }
    const PaxStatus checksum = PaxUpdateEepromChecksum(handle);
    return done(ended != PAX_SUCCESS ? ended : checksum);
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
