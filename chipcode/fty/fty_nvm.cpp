#include "chipcode/fty/fty_nvm.h"

#include "chipcode/fty/fty_adminq.h"
#include "chipcode/fty/fty_common.h"
#include "chipcode/fty/fty_register.h"
#include "pax/adapters/module5/fty_osdep.h"
#include "pax/src/paxdebug.h"
#include "pax/src/paxos.h"

namespace {

fty_asq_cmd_details ShadowRamDetails(fty_hw* hw) {
    fty_asq_cmd_details details{};
    details.wb_desc = &hw->nvm_wb_desc;
    return details;
}

// The range, size and sector checks of one admin-queue access; the message when it fails.
const char* ShadowRamAccessRefusal(const fty_hw* hw, uint32_t offset, uint32_t words) {
    if (offset + words > hw->nvm.sr_words) return "offset beyond Shadow RAM limit";
    if (words > FTY_SR_SECTOR_WORDS) return "cannot access more than 4KB in a single command";
    if (words != 0 && (offset + words - 1) / FTY_SR_SECTOR_WORDS != offset / FTY_SR_SECTOR_WORDS)
        return "cannot spread over two sectors in a single command";
    return nullptr;
}

}  // namespace

int32_t fty_init_nvm(fty_hw* hw) {
    FTY_ENTER();
    const uint32_t code = (fty_rd32(hw, FTY_REG_NVM_STATUS) >> FTY_NVM_STATUS_SR_SIZE_SHIFT) &
                          FTY_NVM_STATUS_SR_SIZE_MASK;
    hw->nvm.sr_words = FTY_SR_WORDS_MIN << code;
    if ((fty_rd32(hw, FTY_REG_FLASH_ACCESS) & FTY_FLASH_ACCESS_NVM_VALID) != 0) {
        hw->nvm.owner_timeout_ms = FTY_NVM_OWNER_TIMEOUT_MS;
        hw->nvm.blank_mode = 0;
        return FTY_SUCCESS;
    }
    hw->nvm.blank_mode = 1;
    fty_osdep_debug_print(hw, FTY_DEBUG_STATUS, "NVM init error: unsupported blank mode.\n");
    return FTY_ERR_BLANK_MODE;
}

int32_t fty_acquire_nvm(fty_hw* hw, uint16_t access) {
    FTY_ENTER();
    if (hw->nvm.blank_mode) return FTY_SUCCESS;
    uint64_t time_left = 0;
    int32_t status =
        fty_aq_request_resource(hw, FTY_NVM_RESOURCE_ID, access, 0, &time_left, nullptr);
    const uint32_t start = fty_rd32(hw, FTY_REG_TIMER_US);
    uint32_t now = start;
    if (status == FTY_SUCCESS) {
        hw->nvm.owner_deadline = uint64_t{now} + time_left * 1000;
        return status;
    }
    fty_osdep_debug_print(
        hw, FTY_DEBUG_STATUS, "NVM acquire type %d failed time_left=%llu ret=%d aq_err=%d\n",
        access, static_cast<unsigned long long>(time_left), status, hw->aq.asq_last_status);
    if (time_left == 0) {
        // The firmware named no waiting time: nothing to wait for.
        hw->nvm.owner_deadline = 0;
        return status;
    }
    // The firmware names how long the present owner keeps the NVM; ask again every 10 ms for
    // the owner time-out. The window is measured as elapsed timer ticks, so a wrap of the
    // 32-bit timer cannot stretch it, and the number of requests is bounded as well.
    const uint64_t window_us = uint64_t{hw->nvm.owner_timeout_ms} * 1000;
    const uint32_t max_requests = hw->nvm.owner_timeout_ms / FTY_NVM_ACQUIRE_RETRY_MS + 1;
    for (uint32_t request = 0;
         request < max_requests && time_left != 0 && uint32_t(now - start) < window_us; ++request) {
        PaxSleepMilliseconds(FTY_NVM_ACQUIRE_RETRY_MS);
        now = fty_rd32(hw, FTY_REG_TIMER_US);
        status = fty_aq_request_resource(hw, FTY_NVM_RESOURCE_ID, access, 0, &time_left, nullptr);
        if (status == FTY_SUCCESS) {
            hw->nvm.owner_deadline = uint64_t{now} + time_left * 1000;
            return status;
        }
    }
    // The retry ended without the NVM: also when a busy answer named no more waiting time.
    hw->nvm.owner_deadline = 0;
    fty_osdep_debug_print(
        hw, FTY_DEBUG_STATUS,
        "NVM acquire timed out, wait %llu ms before trying again. status=%d aq_err=%d\n",
        static_cast<unsigned long long>(time_left), status, hw->aq.asq_last_status);
    return status;
}

void fty_release_nvm(fty_hw* hw) {
    FTY_ENTER();
    if (hw->nvm.blank_mode) return;
    int32_t status = fty_aq_release_resource(hw, FTY_NVM_RESOURCE_ID, 0, nullptr);
    for (uint32_t retry = 0; status == FTY_ERR_AQ_TIMEOUT && retry < hw->aq.asq_timeout_ms;
         ++retry) {
        PaxSleepMilliseconds(1);
        status = fty_aq_release_resource(hw, FTY_NVM_RESOURCE_ID, 0, nullptr);
    }
}

// ---- Reads ---------------------------------------------------------------------------------

int32_t fty_read_nvm_word(fty_hw* hw, uint16_t offset, uint16_t* data) {
    if ((hw->flags & FTY_HW_FLAG_AQ_SRCTL_ACCESS) == 0)
        return fty_read_nvm_word_srctl(hw, offset, data);
    int32_t status = fty_acquire_nvm(hw, FTY_RESOURCE_READ);
    if (status != FTY_SUCCESS) return status;
    status = fty_read_nvm_word_aq(hw, offset, data);
    fty_release_nvm(hw);
    return status;
}

int32_t __fty_read_nvm_word(fty_hw* hw, uint16_t offset, uint16_t* data) {
    if ((hw->flags & FTY_HW_FLAG_AQ_SRCTL_ACCESS) != 0)
        return fty_read_nvm_word_aq(hw, offset, data);
    return fty_read_nvm_word_srctl(hw, offset, data);
}

int32_t fty_read_nvm_buffer(fty_hw* hw, uint16_t offset, uint16_t* words, uint16_t* data) {
    if ((hw->flags & FTY_HW_FLAG_AQ_SRCTL_ACCESS) == 0)
        return fty_read_nvm_buffer_srctl(hw, offset, words, data);
    int32_t status = fty_acquire_nvm(hw, FTY_RESOURCE_READ);
    if (status != FTY_SUCCESS) return status;
    status = fty_read_nvm_buffer_aq(hw, offset, words, data);
    fty_release_nvm(hw);
    return status;
}

int32_t __fty_read_nvm_buffer(fty_hw* hw, uint16_t offset, uint16_t* words, uint16_t* data) {
    if ((hw->flags & FTY_HW_FLAG_AQ_SRCTL_ACCESS) != 0)
        return fty_read_nvm_buffer_aq(hw, offset, words, data);
    return fty_read_nvm_buffer_srctl(hw, offset, words, data);
}

int32_t fty_poll_sr_srctl_done_bit(fty_hw* hw) {
    FTY_ENTER();
    for (uint32_t poll = 0; poll < FTY_SRCTL_POLLS; ++poll) {
        if ((fty_rd32(hw, FTY_GLNVM_SRCTL) & FTY_SRCTL_DONE) != 0) return FTY_SUCCESS;
        PaxSleepMicroseconds(FTY_SRCTL_POLL_US);
    }
    fty_osdep_debug_print(hw, FTY_DEBUG_STATUS, "Done bit in GLNVM_SRCTL not set");
    return FTY_ERR_TIMEOUT;
}

int32_t fty_read_nvm_word_srctl(fty_hw* hw, uint16_t offset, uint16_t* data) {
    FTY_ENTER();
    if (offset >= hw->nvm.sr_words) {
        fty_osdep_debug_print(hw, FTY_DEBUG_STATUS,
                              "NVM read error: Offset %d beyond Shadow RAM limit %d\n", offset,
                              hw->nvm.sr_words);
        return FTY_ERR_PARAM;
    }
    int32_t status = fty_poll_sr_srctl_done_bit(hw);
    if (status == FTY_SUCCESS) {
        fty_wr32(hw, FTY_GLNVM_SRCTL, (uint32_t{offset} << FTY_SRCTL_ADDR_SHIFT) | FTY_SRCTL_START);
        status = fty_poll_sr_srctl_done_bit(hw);
        if (status == FTY_SUCCESS)
            *data = static_cast<uint16_t>(fty_rd32(hw, FTY_REG_SR_DATA) >> FTY_SR_DATA_SHIFT);
    }
    if (status != FTY_SUCCESS)
        fty_osdep_debug_print(hw, FTY_DEBUG_STATUS,
                              "NVM read error: Couldn't access Shadow RAM address: 0x%x\n", offset);
    return status;
}

int32_t fty_read_nvm_buffer_srctl(fty_hw* hw, uint16_t offset, uint16_t* words, uint16_t* data) {
    FTY_ENTER();
    int32_t status = FTY_SUCCESS;
    uint16_t read = 0;
    for (; read < *words; ++read) {
        status = fty_read_nvm_word_srctl(hw, static_cast<uint16_t>(offset + read), &data[read]);
        if (status != FTY_SUCCESS) break;
    }
    *words = read;
    return status;
}

int32_t fty_read_nvm_word_aq(fty_hw* hw, uint16_t offset, uint16_t* data) {
    FTY_ENTER();
    return fty_read_nvm_aq(hw, 0, offset, 1, data, true);
}

int32_t fty_read_nvm_buffer_aq(fty_hw* hw, uint16_t offset, uint16_t* words, uint16_t* data) {
    FTY_ENTER();
    const uint32_t total = *words;
    uint32_t read = 0;
    uint32_t at = offset;
    bool last = false;
    int32_t status = FTY_SUCCESS;
    do {
        uint32_t piece;
        if (at % FTY_SR_SECTOR_WORDS != 0) {
            piece = FTY_SR_SECTOR_WORDS - at % FTY_SR_SECTOR_WORDS;
            if (piece > total - read) piece = total - read;
        } else {
            piece = total - read < FTY_SR_SECTOR_WORDS ? total - read : FTY_SR_SECTOR_WORDS;
        }
        if (read + piece >= total) last = true;
        status = fty_read_nvm_aq(hw, 0, at, static_cast<uint16_t>(piece), data + read, last);
        if (status != FTY_SUCCESS) break;
        read += piece;
        at += piece;
    } while (read < total);
    *words = static_cast<uint16_t>(read);
    return status;
}

int32_t fty_read_nvm_aq(fty_hw* hw, uint8_t module_pointer, uint32_t offset, uint16_t words,
                        void* data, bool last_command) {
    FTY_ENTER();
    if (const char* why = ShadowRamAccessRefusal(hw, offset, words)) {
        fty_osdep_debug_print(hw, FTY_DEBUG_STATUS, "%s: NVM read error: %s.\n", __func__, why);
        return FTY_ERR_GENERAL;
    }
    fty_asq_cmd_details details = ShadowRamDetails(hw);
    return fty_aq_read_nvm(hw, module_pointer, offset * 2, static_cast<uint16_t>(words * 2), data,
                           last_command, &details);
}

// ---- Writes --------------------------------------------------------------------------------

int32_t fty_write_nvm_aq(fty_hw* hw, uint8_t module_pointer, uint32_t offset, uint16_t words,
                         void* data, bool last_command) {
    FTY_ENTER();
    if (offset + words > hw->nvm.sr_words) {
        fty_osdep_debug_print(hw, FTY_DEBUG_STATUS,
                              "%s: NVM write error: offset beyond Shadow RAM limit.\n", __func__);
        return FTY_ERR_GENERAL;
    }
    if (words > FTY_SR_SECTOR_WORDS) {
        fty_osdep_debug_print(
            hw, FTY_DEBUG_STATUS,
            "%s: NVM write fail error: cannot write more than 4KB in a single write.\n", __func__);
        return FTY_ERR_GENERAL;
    }
    if (ShadowRamAccessRefusal(hw, offset, words) != nullptr) {
        fty_osdep_debug_print(
            hw, FTY_DEBUG_STATUS,
            "%s: NVM write error: cannot spread over two sectors in a single write.\n", __func__);
        return FTY_ERR_GENERAL;
    }
    fty_asq_cmd_details details = ShadowRamDetails(hw);
    return fty_aq_update_nvm(hw, module_pointer, offset * 2, static_cast<uint16_t>(words * 2), data,
                             last_command, &details);
}

int32_t __fty_write_nvm_word(fty_hw* hw, uint32_t offset, void* data) {
    FTY_ENTER();
    return fty_write_nvm_aq(hw, 0, offset, 1, data, false);
}

int32_t __fty_write_nvm_buffer(fty_hw* hw, uint8_t module_pointer, uint32_t offset, uint16_t words,
                               void* data) {
    FTY_ENTER();
    return fty_write_nvm_aq(hw, module_pointer, offset, words, data, false);
}

// ---- Checksum ------------------------------------------------------------------------------

int32_t fty_calc_nvm_checksum(fty_hw* hw, uint16_t* checksum) {
    FTY_ENTER();
    fty_virt_mem work{};
    int32_t status = fty_osdep_alloc(hw, &work, FTY_SR_SECTOR_WORDS * sizeof(uint16_t));
    if (status != FTY_SUCCESS) return status;
    auto* buffer = static_cast<uint16_t*>(work.va);
    uint16_t vpd = 0;
    uint16_t alt = 0;
    if (__fty_read_nvm_word(hw, FTY_SR_VPD_PTR, &vpd) != FTY_SUCCESS ||
        __fty_read_nvm_word(hw, FTY_SR_PCIE_ALT_AUTO_LOAD_PTR, &alt) != FTY_SUCCESS) {
        fty_osdep_free(hw, &work);
        return FTY_ERR_NVM_CHECKSUM;
    }
    uint16_t sum = 0;
    // 32-bit index and bounds: the largest Shadow RAM has 65536 words.
    for (uint32_t i = 0; i < hw->nvm.sr_words; ++i) {
        if (i % FTY_SR_SECTOR_WORDS == 0) {
            // The last sector of a Shadow RAM smaller than a sector is read only as far as it
            // goes.
            const uint32_t left = hw->nvm.sr_words - i;
            uint16_t words =
                static_cast<uint16_t>(left < FTY_SR_SECTOR_WORDS ? left : FTY_SR_SECTOR_WORDS);
            if (__fty_read_nvm_buffer(hw, static_cast<uint16_t>(i), &words, buffer) !=
                FTY_SUCCESS) {
                status = FTY_ERR_NVM_CHECKSUM;
                break;
            }
        }
        if (i == FTY_SR_SW_CHECKSUM_WORD) continue;
        if (i >= vpd && i < uint32_t{vpd} + FTY_SR_EXCLUDED_WORDS) continue;
        if (i >= alt && i < uint32_t{alt} + FTY_SR_EXCLUDED_WORDS) continue;
        sum = static_cast<uint16_t>(sum + buffer[i % FTY_SR_SECTOR_WORDS]);
    }
    if (status == FTY_SUCCESS) *checksum = static_cast<uint16_t>(FTY_SR_CHECKSUM_BASE - sum);
    fty_osdep_free(hw, &work);
    return status;
}

int32_t fty_update_nvm_checksum(fty_hw* hw) {
    FTY_ENTER();
    uint16_t checksum = 0;
    int32_t status = fty_calc_nvm_checksum(hw, &checksum);
    if (status != FTY_SUCCESS) return status;
    return fty_write_nvm_aq(hw, 0, FTY_SR_SW_CHECKSUM_WORD, 1, &checksum, true);
}

int32_t fty_validate_nvm_checksum(fty_hw* hw, uint16_t* checksum) {
    FTY_ENTER();
    uint16_t computed = 0;
    int32_t status = fty_calc_nvm_checksum(hw, &computed);
    // The sums are read under the caller's ownership, which ends here; the stored word is read
    // under an ownership of its own.
    if ((hw->flags & FTY_HW_FLAG_AQ_SRCTL_ACCESS) != 0) fty_release_nvm(hw);
    if (status != FTY_SUCCESS) return status;
    uint16_t stored = 0;
    if (fty_read_nvm_word(hw, FTY_SR_SW_CHECKSUM_WORD, &stored) != FTY_SUCCESS) stored = 0;
    if (checksum != nullptr) *checksum = computed;
    return stored == computed ? FTY_SUCCESS : FTY_ERR_NVM_CHECKSUM;
}
