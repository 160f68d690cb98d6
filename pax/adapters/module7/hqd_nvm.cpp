#include "pax/adapters/module7/hqd_nvm.h"

#include "pax/adapters/module7/hqd_common.h"
#include "pax/adapters/module7/hqd_osdep.h"
#include "pax/src/paxdebug.h"

namespace {

constexpr uint32_t kEnterMask = 0x10000;
constexpr uint32_t kErrorMask = 0x40;
constexpr uint64_t kAcquireWindowUs = 18000000;
constexpr uint32_t kAcquireRetryMs = 10;

void Enter(const char* name) {
    PaxPrintDebugMessage(kEnterMask, "Entering %s\n", name);
}

// The three checks of one command: inside the Shadow RAM, at most a sector, not across a
// sector end. Which message a check prints depends on the caller.
int32_t CheckBounds(hqd_hw* hw, uint32_t offset, uint32_t words, bool write) {
    if (offset + words > hw->sr_words) {
        if (write)
            hqd_osdep_debug_print(hw, kErrorMask,
                                  "%s: NVM write error: offset beyond Shadow RAM limit.\n",
                                  "hqd_write_nvm_aq");
        else
            hqd_osdep_debug_print(hw, kErrorMask,
                                  "NVM write error: offset %d beyond Shadow RAM limit %d\n",
                                  offset + words, hw->sr_words);
        return HQD_ERR_NVM;
    }
    if (words > HQD_SR_SECTOR_WORDS) {
        if (write)
            hqd_osdep_debug_print(hw, kErrorMask,
                                  "%s: NVM write fail error: cannot write more than 4KB in a "
                                  "single write.\n",
                                  "hqd_write_nvm_aq");
        else
            hqd_osdep_debug_print(hw, kErrorMask,
                                  "NVM write fail error: tried to write %d words, limit is %d.\n",
                                  words, HQD_SR_SECTOR_WORDS);
        return HQD_ERR_NVM;
    }
    // A count of 0 touches no sector; it is sent as it is.
    if (words != 0 && (offset + words - 1) / HQD_SR_SECTOR_WORDS != offset / HQD_SR_SECTOR_WORDS) {
        if (write)
            hqd_osdep_debug_print(hw, kErrorMask,
                                  "%s: NVM write error: cannot spread over two sectors in a "
                                  "single write.\n",
                                  "hqd_write_nvm_aq");
        else
            hqd_osdep_debug_print(hw, kErrorMask,
                                  "NVM write error: cannot spread over two sectors in a single "
                                  "write offset=%d words=%d\n",
                                  offset, words);
        return HQD_ERR_NVM;
    }
    return HQD_SUCCESS;
}

uint64_t Now(hqd_hw* hw) {
    return hqd_rd32(hw, HQD_REG_USEC_TIMER);
}

bool InSkippedArea(uint32_t i, uint16_t pointer) {
    return i >= pointer && i < uint32_t{pointer} + HQD_SR_AREA_WORDS;
}

}  // namespace

int32_t hqd_init_nvm(hqd_hw* hw) {
    Enter("hqd_init_nvm");
    const uint32_t code = (hqd_rd32(hw, HQD_REG_NVM_SIZE) & 0xE0) >> 5;
    hw->sr_words = static_cast<uint16_t>((1u << code) << 9);
    if ((hqd_rd32(hw, HQD_REG_NVM_STATUS) & HQD_NVM_VALID) == 0) {
        hw->nvm_blank = 1;
        hqd_osdep_debug_print(hw, 0, "NVM init error: unsupported blank mode.\n");
        return HQD_ERR_NVM_BLANK_MODE;
    }
    hw->nvm_timeout = HQD_NVM_TIMEOUT_MS;
    hw->nvm_blank = 0;
    return HQD_SUCCESS;
}

int32_t hqd_acquire_nvm(hqd_hw* hw, uint16_t access) {
    Enter("hqd_acquire_nvm");
    if (hw->nvm_blank != 0) return HQD_SUCCESS;
    uint64_t timeout = 0;
    int32_t status = hqd_aq_request_resource(hw, HQD_NVM_RESOURCE_ID, access, 0, &timeout, nullptr);
    uint64_t now = Now(hw);
    hw->nvm_deadline = timeout * 1000 + now;
    if (status != HQD_SUCCESS) {
        hqd_osdep_debug_print(hw, 0, "NVM acquire type %d failed time_left=%llu ret=%d aq_err=%d\n",
                              access, static_cast<unsigned long long>(timeout), status,
                              hw->adminq.send_last_retval);
        if (timeout != 0) {
            const uint64_t deadline = now + kAcquireWindowUs;
            while (now < deadline && timeout != 0) {
                hqd_msec_delay(kAcquireRetryMs);
                now = Now(hw);
                status =
                    hqd_aq_request_resource(hw, HQD_NVM_RESOURCE_ID, access, 0, &timeout, nullptr);
                if (status == HQD_SUCCESS) {
                    hw->nvm_deadline = timeout * 1000 + now;
                    break;
                }
            }
            if (status != HQD_SUCCESS) {
                hw->nvm_deadline = 0;
                hqd_osdep_debug_print(hw, 0,
                                      "NVM acquire timed out, wait %llu ms before trying again. "
                                      "status=%d aq_err=%d\n",
                                      static_cast<unsigned long long>(timeout), status,
                                      hw->adminq.send_last_retval);
            }
        }
    }
    return status;
}

void hqd_release_nvm(hqd_hw* hw) {
    Enter("hqd_release_nvm");
    if (hw->nvm_blank != 0) return;
    int32_t status = hqd_aq_release_resource(hw, HQD_NVM_RESOURCE_ID, 0, nullptr);
    for (uint32_t retries = 0;
         status == HQD_ERR_ADMIN_QUEUE_TIMEOUT && retries < hw->adminq.send_timeout; ++retries) {
        hqd_msec_delay(1);
        status = hqd_aq_release_resource(hw, HQD_NVM_RESOURCE_ID, 0, nullptr);
    }
}

int32_t hqd_read_nvm_aq(hqd_hw* hw, uint8_t module_pointer, uint32_t offset, uint16_t words,
                        void* data, bool last_command) {
    Enter("hqd_read_nvm_aq");
    int32_t status = CheckBounds(hw, offset, words, false);
    if (status != HQD_SUCCESS) return status;
    hqd_sq_cmd_details details{};
    return hqd_aq_read_nvm(hw, module_pointer, offset * 2, static_cast<uint16_t>(words * 2), data,
                           last_command, &details);
}

int32_t hqd_write_nvm_aq(hqd_hw* hw, uint8_t module_pointer, uint32_t offset, uint16_t words,
                         void* data, bool last_command) {
    Enter("hqd_write_nvm_aq");
    int32_t status = CheckBounds(hw, offset, words, true);
    if (status != HQD_SUCCESS) return status;
    hqd_sq_cmd_details details{};
    return hqd_aq_update_nvm(hw, module_pointer, offset * 2, static_cast<uint16_t>(words * 2), data,
                             last_command, &details);
}

int32_t hqd_read_nvm_word_aq(hqd_hw* hw, uint32_t offset, uint16_t* data) {
    Enter("hqd_read_nvm_word_aq");
    return hqd_read_nvm_aq(hw, 0, offset, 1, data, true);
}

int32_t hqd_read_nvm_buffer_aq(hqd_hw* hw, uint32_t offset, uint16_t* words, uint16_t* data) {
    Enter("hqd_read_nvm_buffer_aq");
    const uint32_t total = *words;
    uint32_t done = 0;
    int32_t status = HQD_SUCCESS;
    do {
        uint32_t n;
        if (offset % HQD_SR_SECTOR_WORDS == 0)
            n = total - done < HQD_SR_SECTOR_WORDS ? total - done : HQD_SR_SECTOR_WORDS;
        else
            n = HQD_SR_SECTOR_WORDS - offset % HQD_SR_SECTOR_WORDS;
        // Never more than is still wanted (a short read inside one sector).
        if (n > total - done) n = total - done;
        const bool last = done + n >= total;
        status = hqd_read_nvm_aq(hw, 0, offset, static_cast<uint16_t>(n), data + done, last);
        if (status != HQD_SUCCESS) break;
        done += n;
        offset += n;
    } while (done < total);
    *words = static_cast<uint16_t>(done);
    return status;
}

int32_t hqd_read_nvm_word_unlocked(hqd_hw* hw, uint32_t offset, uint16_t* data) {
    Enter("hqd_read_nvm_word_unlocked");
    return hqd_read_nvm_word_aq(hw, offset, data);
}

int32_t hqd_read_nvm_word(hqd_hw* hw, uint32_t offset, uint16_t* data) {
    Enter("hqd_read_nvm_word");
    int32_t status = hqd_acquire_nvm(hw, HQD_RESOURCE_READ);
    if (status != HQD_SUCCESS) return status;
    status = hqd_read_nvm_word_unlocked(hw, offset, data);
    hqd_release_nvm(hw);
    return status;
}

int32_t hqd_read_nvm_buffer_unlocked(hqd_hw* hw, uint32_t offset, uint16_t* words, uint16_t* data) {
    Enter("hqd_read_nvm_buffer_unlocked");
    return hqd_read_nvm_buffer_aq(hw, offset, words, data);
}

int32_t hqd_read_nvm_buffer(hqd_hw* hw, uint32_t offset, uint16_t* words, uint16_t* data) {
    Enter("hqd_read_nvm_buffer");
    int32_t status = hqd_acquire_nvm(hw, HQD_RESOURCE_READ);
    if (status != HQD_SUCCESS) return status;
    status = hqd_read_nvm_buffer_unlocked(hw, offset, words, data);
    hqd_release_nvm(hw);
    return status;
}

int32_t __hqd_write_nvm_word(hqd_hw* hw, uint32_t offset, void* data) {
    Enter("__hqd_write_nvm_word");
    return hqd_write_nvm_aq(hw, 0, offset, 1, data, false);
}

int32_t __hqd_write_nvm_buffer(hqd_hw* hw, uint8_t module_pointer, uint32_t offset, uint16_t words,
                               void* data) {
    Enter("__hqd_write_nvm_buffer");
    return hqd_write_nvm_aq(hw, module_pointer, offset, words, data, false);
}

int32_t hqd_read_pba_string(hqd_hw* hw, uint8_t* buffer, uint32_t size) {
    Enter("hqd_read_pba_string");
    constexpr const char* kName = "hqd_read_pba_string";
    uint16_t flags = 0;
    int32_t status = hqd_read_nvm_word(hw, HQD_SR_PBA_FLAGS_WORD, &flags);
    if (status != HQD_SUCCESS || flags != HQD_SR_PBA_PRESENT) {
        hqd_osdep_debug_print(hw, kErrorMask, "%s: Failed to read PBA flags or flag is invalid.\n",
                              kName);
        // Without its flag there is no part number: that is no success without text.
        return status != HQD_SUCCESS ? status : HQD_ERR_PARAM;
    }
    uint16_t pointer = 0;
    status = hqd_read_nvm_word(hw, HQD_SR_PBA_POINTER_WORD, &pointer);
    if (status != HQD_SUCCESS) {
        hqd_osdep_debug_print(hw, kErrorMask, "%s: Failed to read PBA Block pointer.\n", kName);
        return status;
    }
    uint16_t blockSize = 0;
    status = hqd_read_nvm_word(hw, pointer, &blockSize);
    if (status != HQD_SUCCESS) {
        hqd_osdep_debug_print(hw, kErrorMask, "%s: Failed to read PBA Block size.\n", kName);
        return status;
    }
    const uint16_t n = static_cast<uint16_t>(blockSize - 1);
    if (buffer == nullptr || size < uint32_t{n} * 2 + 1) {
        hqd_osdep_debug_print(hw, kErrorMask, "%s: Buffer to small for PBA data.\n", kName);
        return HQD_ERR_PARAM;
    }
    for (uint32_t i = 0; i < n; ++i) {
        uint16_t word = 0;
        status = hqd_read_nvm_word(hw, pointer + 1 + i, &word);
        if (status != HQD_SUCCESS) {
            hqd_osdep_debug_print(hw, kErrorMask, "%s: Failed to read PBA Block word %d.\n", kName,
                                  i);
            return status;
        }
        buffer[2 * i] = static_cast<uint8_t>(word >> 8);
        buffer[2 * i + 1] = static_cast<uint8_t>(word);
    }
    buffer[2 * n] = 0;
    return HQD_SUCCESS;
}

int32_t hqd_calc_nvm_checksum(hqd_hw* hw, uint16_t* checksum) {
    Enter("hqd_calc_nvm_checksum");
    auto* sector = static_cast<uint16_t*>(hqd_heap_alloc(HQD_SR_SECTOR_WORDS * 2));
    if (sector == nullptr) return HQD_ERR_NO_MEMORY;
    uint16_t p1 = 0;
    uint16_t p2 = 0;
    int32_t status = HQD_SUCCESS;
    if (hqd_read_nvm_word_unlocked(hw, HQD_SR_AREA_POINTER_A, &p1) != HQD_SUCCESS ||
        hqd_read_nvm_word_unlocked(hw, HQD_SR_AREA_POINTER_B, &p2) != HQD_SUCCESS)
        status = HQD_ERR_NVM_CHECKSUM;
    uint16_t sum = 0;
    for (uint32_t i = 0; status == HQD_SUCCESS && i < hw->sr_words; ++i) {
        if (i % HQD_SR_SECTOR_WORDS == 0) {
            // A Shadow RAM smaller than a sector is read, and summed, as far as it goes: a
            // whole sector's read would pass its end, which the bounds check refuses, so such
            // a device could never have its checksum computed, validated or brought up to date.
            uint16_t words = static_cast<uint16_t>(
                hw->sr_words - i < HQD_SR_SECTOR_WORDS ? hw->sr_words - i : HQD_SR_SECTOR_WORDS);
            if (hqd_read_nvm_buffer_unlocked(hw, i, &words, sector) != HQD_SUCCESS) {
                status = HQD_ERR_NVM_CHECKSUM;
                break;
            }
        }
        if (i == HQD_SR_CHECKSUM_WORD || InSkippedArea(i, p1) || InSkippedArea(i, p2)) continue;
        sum = static_cast<uint16_t>(sum + sector[i % HQD_SR_SECTOR_WORDS]);
    }
    if (status == HQD_SUCCESS) *checksum = static_cast<uint16_t>(HQD_SR_CHECKSUM_BASE - sum);
    hqd_heap_free(sector);
    return status;
}

int32_t hqd_update_nvm_checksum(hqd_hw* hw) {
    Enter("hqd_update_nvm_checksum");
    uint16_t checksum = 0;
    int32_t status = hqd_calc_nvm_checksum(hw, &checksum);
    if (status == HQD_SUCCESS)
        status = hqd_write_nvm_aq(hw, 0, HQD_SR_CHECKSUM_WORD, 1, &checksum, true);
    return status;
}

int32_t hqd_validate_nvm_checksum(hqd_hw* hw, uint16_t* checksum) {
    Enter("hqd_validate_nvm_checksum");
    int32_t status = hqd_acquire_nvm(hw, HQD_RESOURCE_READ);
    if (status != HQD_SUCCESS) return status;
    uint16_t computed = 0;
    status = hqd_calc_nvm_checksum(hw, &computed);
    hqd_release_nvm(hw);
    if (status == HQD_SUCCESS) {
        uint16_t stored = 0;
        hqd_read_nvm_word(hw, HQD_SR_CHECKSUM_WORD, &stored);
        if (stored != computed) status = HQD_ERR_NVM_CHECKSUM;
        if (checksum != nullptr) *checksum = computed;
    }
    return status;
}
