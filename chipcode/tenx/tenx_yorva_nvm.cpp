// The Yorva Shadow RAM through the host interface: read, write and flash-update commands, the
// checksum over the pointer sections, its validation and update, and the protected blocks.
//
// Every command's answer is checked: the host-interface exchange completing only says that the
// firmware answered; its status byte says whether it did what was asked. A write or commit the
// firmware refused, or a read it refused (whose data area then holds stale words), is a failure.
#include <cstring>

#include "chipcode/tenx/tenx_api.h"
#include "chipcode/tenx/tenx_common.h"
#include "chipcode/tenx/tenx_osdep.h"
#include "chipcode/tenx/tenx_yimda.h"
#include "chipcode/tenx/tenx_yorva.h"

// The table picks entries by index from the Yimda table: 0 to 14 keep their place, while slots 15
// and 16 take entries 18 and 19, so Yimda entries 15 to 17 have no counterpart here. Reordering
// the Yimda table therefore changes this one too.
const tenx_protected_block tenx_protected_blocks_Yorva[17] = {
    tenx_protected_blocks_Yimda[0],  tenx_protected_blocks_Yimda[1],
    tenx_protected_blocks_Yimda[2],  tenx_protected_blocks_Yimda[3],
    tenx_protected_blocks_Yimda[4],  tenx_protected_blocks_Yimda[5],
    tenx_protected_blocks_Yimda[6],  tenx_protected_blocks_Yimda[7],
    tenx_protected_blocks_Yimda[8],  tenx_protected_blocks_Yimda[9],
    tenx_protected_blocks_Yimda[10], tenx_protected_blocks_Yimda[11],
    tenx_protected_blocks_Yimda[12], tenx_protected_blocks_Yimda[13],
    tenx_protected_blocks_Yimda[14], tenx_protected_blocks_Yimda[18],
    tenx_protected_blocks_Yimda[19],
};

namespace {

// This word holds the checksum itself, so the sum leaves it out; including it would make the
// result depend on the value being replaced.
constexpr uint16_t kChecksumWord = 0x3F;
// The stored word is chosen so that everything summed plus that word gives this total, modulo 16
// bits.
constexpr uint16_t kChecksumSum = 0xBABA;
// Words 0 to 0x41 are summed directly. That range covers the checksum word and the section
// pointers at 0x02 to 0x0E.
constexpr uint16_t kHeadWords = 0x42;
constexpr uint16_t kWindowWords = 256;

// The offset and length fields of a command go out high byte first, independent of the host's byte
// order.
void PutBe16(uint8_t* p, uint16_t v) {
    p[0] = static_cast<uint8_t>(v >> 8);
    p[1] = static_cast<uint8_t>(v);
}

void PutBe32(uint8_t* p, uint32_t v) {
    PutBe16(p, static_cast<uint16_t>(v >> 16));
    PutBe16(p + 2, static_cast<uint16_t>(v));
}

// Sends a Shadow RAM command of `length` bytes and checks the firmware's answer.
int32_t SendCommand(tenx_hw* hw, const uint8_t* command, uint32_t length) {
    // The copy gives the host interface word-aligned storage with zeroed padding. It holds 16
    // bytes, so `length` must not exceed that; the callers pass 16 or 4.
    uint32_t buffer[4] = {};
    std::memcpy(buffer, command, length);
    int32_t status =
        tenx_host_interface_command(hw, buffer, length, TENX_HI_COMMAND_TIMEOUT, false);
    // The firmware's status byte means something only once the exchange itself has completed, so a
    // transport failure is returned first.
    if (status != TENX_SUCCESS) return status;
    return tenx_get_hi_status(hw, nullptr);
}

int32_t ReadCommand(tenx_hw* hw, uint32_t offset, uint16_t words) {
    uint8_t command[16] = {TENX_HI_SHADOW_RAM_READ, 0x00, 0x06, 0xFF};
    // Callers count in 16-bit words, the firmware in bytes: word 0x3F becomes byte offset 0x7E.
    // The offset is 32 bits wide because doubling word 0x8000 already needs 17 bits.
    PutBe32(command + 4, offset * 2);
    PutBe16(command + 8, static_cast<uint16_t>(words * 2));
    return SendCommand(hw, command, sizeof command);
}

// Word k of a read's answer: the low half of data register k / 2 for even k, else the high half.
void CopyAnswer(tenx_hw* hw, uint16_t words, uint16_t* data) {
    for (uint16_t k = 0; k < words; k += 2) {
        const uint32_t reg = tenx_read_reg(hw, TENX_HI_SHADOW_RAM_DATA + 4u * (k / 2));
        data[k] = static_cast<uint16_t>(reg);
        // With an odd count the last register holds one wanted word: for 3 words, k = 2 fills
        // data[2] and this test keeps data[3] from being written.
        if (k + 1 < words) data[k + 1] = static_cast<uint16_t>(reg >> 16);
    }
}

}  // namespace

int32_t tenx_init_eeprom_params_Yorva(tenx_hw* hw) {
    // The type doubles as the "already done" mark, so repeated calls, such as the one at the start
    // of each checksum run, cost no register access.
    if (hw->eeprom.type != tenx_eeprom_uninitialized) return TENX_SUCCESS;
    hw->eeprom.semaphore_delay = 10;
    hw->eeprom.type = tenx_flash;
    const uint32_t eec = tenx_read_reg(hw, TENX_EEC_YORVA);
    // The size field is an exponent offset by 6 and the result counts words: a field of 0 gives 64
    // words, a field of 5 gives 1 << 11 = 2048.
    hw->eeprom.word_size = 1u << (((eec & TENX_EEC_SIZE_MASK) >> TENX_EEC_SIZE_SHIFT) + 6);
    TENX_DEBUG("%s: Eeprom params: type = %d, size = %d\n", hw->eeprom.type, hw->eeprom.word_size);
    return TENX_SUCCESS;
}

// Takes no semaphore, so the caller must hold the EEPROM one across the call. On failure `*data`
// is left untouched.
int32_t tenx_read_ee_hostif_data_Yorva(tenx_hw* hw, uint16_t offset, uint16_t* data) {
    const int32_t status = ReadCommand(hw, offset, 1);
    if (status != TENX_SUCCESS) return status;
    *data = static_cast<uint16_t>(tenx_read_reg(hw, TENX_HI_SHADOW_RAM_DATA));
    return TENX_SUCCESS;
}

int32_t tenx_read_ee_hostif_Yorva(tenx_hw* hw, uint16_t offset, uint16_t* data) {
    if (hw->mac.ops.acquire_swfw_sync(hw, TENX_GSSR_EEP_SM) != TENX_SUCCESS)
        return TENX_ERR_SWFW_SYNC;
    // The command and the fetch of its answer from the data register stay under one hold, so that
    // another user of the semaphore cannot replace the answer in between.
    const int32_t status = tenx_read_ee_hostif_data_Yorva(hw, offset, data);
    hw->mac.ops.release_swfw_sync(hw, TENX_GSSR_EEP_SM);
    return status;
}

// Reads in chunks under a single hold of the semaphore. A failure part way leaves the earlier
// chunks in `data`, and a count of 0 succeeds without sending a command.
int32_t tenx_read_ee_hostif_buffer_Yorva(tenx_hw* hw, uint16_t offset, uint16_t words,
                                         uint16_t* data) {
    int32_t status = hw->mac.ops.acquire_swfw_sync(hw, TENX_GSSR_EEP_SM);
    if (status != TENX_SUCCESS) {
        TENX_DEBUG("%s: EEPROM read buffer - semaphore failed\n");
        return status;
    }
    uint32_t done = 0;
    while (done < words) {
        const uint16_t chunk = static_cast<uint16_t>(
            words - done < TENX_HI_MAX_READ_WORDS ? words - done : TENX_HI_MAX_READ_WORDS);
        // The sum is formed in 32 bits, so an offset near 0xFFFF does not wrap to the start of the
        // NVM.
        status = ReadCommand(hw, uint32_t{offset} + done, chunk);
        if (status != TENX_SUCCESS) {
            TENX_DEBUG("%s: Host interface command failed\n");
            break;
        }
        CopyAnswer(hw, chunk, data + done);
        done += chunk;
    }
    // Both the finished loop and the break on failure arrive here, so the semaphore is released
    // once on either path.
    hw->mac.ops.release_swfw_sync(hw, TENX_GSSR_EEP_SM);
    return status;
}

// Writes one word; like its read counterpart it expects the caller to hold the EEPROM semaphore.
// The change reaches the flash only through tenx_update_flash_Yorva.
int32_t tenx_write_ee_hostif_data_Yorva(tenx_hw* hw, uint16_t offset, uint16_t data) {
    uint8_t command[16] = {TENX_HI_SHADOW_RAM_WRITE, 0x00, 0x0A, 0xFF};
    PutBe32(command + 4, uint32_t{offset} * 2);
    PutBe16(command + 8, 2);
    // The data word goes low byte first, unlike the header fields: 0x1234 is sent as 0x34, 0x12.
    // This matches the reads, which take even words from the low half of a register.
    command[12] = static_cast<uint8_t>(data);
    command[13] = static_cast<uint8_t>(data >> 8);
    return SendCommand(hw, command, sizeof command);
}

int32_t tenx_write_ee_hostif_Yorva(tenx_hw* hw, uint16_t offset, uint16_t data) {
    if (hw->mac.ops.acquire_swfw_sync(hw, TENX_GSSR_EEP_SM) != TENX_SUCCESS) {
        TENX_DEBUG("%s: write ee hostif failed to get semaphore");
        return TENX_ERR_SWFW_SYNC;
    }
    const int32_t status = tenx_write_ee_hostif_data_Yorva(hw, offset, data);
    hw->mac.ops.release_swfw_sync(hw, TENX_GSSR_EEP_SM);
    return status;
}

// Sends one command per word and stops at the first refusal, so the words before it stay changed
// in the Shadow RAM. The checksum word is not adjusted here.
int32_t tenx_write_ee_hostif_buffer_Yorva(tenx_hw* hw, uint16_t offset, uint16_t words,
                                          uint16_t* data) {
    int32_t status = hw->mac.ops.acquire_swfw_sync(hw, TENX_GSSR_EEP_SM);
    if (status != TENX_SUCCESS) {
        TENX_DEBUG("%s: EEPROM write buffer - semaphore failed\n");
        return status;
    }
    for (uint32_t i = 0; i < words; ++i) {
        status = tenx_write_ee_hostif_data_Yorva(hw, static_cast<uint16_t>(offset + i), data[i]);
        if (status != TENX_SUCCESS) {
            TENX_DEBUG("%s: Eeprom buffered write failed\n");
            hw->mac.ops.release_swfw_sync(hw, TENX_GSSR_EEP_SM);
            return status;
        }
    }
    hw->mac.ops.release_swfw_sync(hw, TENX_GSSR_EEP_SM);
    return TENX_SUCCESS;
}

// Adds one section to the running sum in `*checksum`, which the caller must have initialised. With
// a non-null `image` the words come from that buffer and the NVM is not read; otherwise they pass
// through a window on the stack.
int32_t tenx_checksum_ptr_yorva(tenx_hw* hw, uint16_t pointer, uint16_t size, uint16_t* checksum,
                                const uint16_t* image, uint32_t image_words) {
    uint16_t window[kWindowWords];
    uint32_t window_words = kWindowWords;
    uint32_t base = pointer;
    const uint16_t* data = nullptr;
    if (image == nullptr) {
        const int32_t status =
            hw->eeprom.ops.read_buffer(hw, pointer, static_cast<uint16_t>(window_words), window);
        if (status != TENX_SUCCESS) {
            TENX_DEBUG("%s: Failed to read EEPROM image\n");
            return status;
        }
        data = window;
    } else {
        if (pointer >= image_words) return TENX_ERR_PARAM;
        data = image + pointer;
    }
    uint32_t start;
    uint32_t length;
    if (size != 0) {
        start = 0;
        length = size;
    } else {
        // A size of 0 means the section starts with its own length. That word is used as the count
        // and is not added to the sum.
        start = 1;
        length = data[0];
        // An erased, empty or out-of-range section counts as absent: the sum stays as it was and
        // the call succeeds.
        if (length == 0xFFFF || length == 0 || uint32_t{pointer} + length >= hw->eeprom.word_size)
            return TENX_SUCCESS;
    }
    // The whole section is checked before the loop indexes the caller's buffer. A section at 0x100
    // with length 0x20 needs 0x100 + 1 + 0x20 = 0x121 words. The 64-bit sum cannot wrap.
    if (image != nullptr && uint64_t{pointer} + start + length > image_words) return TENX_ERR_PARAM;
    for (uint32_t i = start; length > 0; ++i, --length) {
        // For a length of 300 at 0x400, the first window supplies indices 1 to 255, leaving 45
        // words. The next read starts at 0x500, fetches those 45, and indexing restarts at 0.
        if (image == nullptr && i == window_words) {
            // The section runs past the window: read the next one.
            base += window_words;
            i = 0;
            if (length < window_words) window_words = length;
            const int32_t status = hw->eeprom.ops.read_buffer(
                hw, static_cast<uint16_t>(base), static_cast<uint16_t>(window_words), window);
            if (status != TENX_SUCCESS) {
                TENX_DEBUG("%s: Failed to read EEPROM image\n");
                return status;
            }
        }
        *checksum = static_cast<uint16_t>(*checksum + data[i]);
    }
    return TENX_SUCCESS;
}

// The return value carries either the checksum, 0 to 0xFFFF, or an error, which callers recognise
// by its being negative.
int32_t tenx_calc_checksum_Yorva(tenx_hw* hw, const uint16_t* image, uint32_t image_words) {
    TENX_TRACE();
    // This must come first, because the pointer and length checks below compare against word_size.
    hw->eeprom.ops.init_params(hw);
    uint16_t head[kHeadWords];
    const uint16_t* local = head;
    if (image != nullptr) {
        if (image_words < kHeadWords) return TENX_ERR_PARAM;
        local = image;
    } else {
        const int32_t status = hw->eeprom.ops.read_buffer(hw, 0, kHeadWords, head);
        if (status != TENX_SUCCESS) {
            TENX_DEBUG("%s: Failed to read EEPROM image\n");
            return status;
        }
    }
    uint16_t sum = 0;
    for (uint16_t i = 0; i < kHeadWords; ++i)
        if (i != kChecksumWord) sum = static_cast<uint16_t>(sum + local[i]);
    // Words 0x02 to 0x0E, except 0x04 and 0x05, point to further sections. The one behind 0x06 has
    // a fixed 36 words, those behind 0x07 and 0x08 have 8, and the rest carry their own length.
    for (uint16_t i = 0x02; i <= 0x0E; ++i) {
        if (i == 0x04 || i == 0x05) continue;
        const uint16_t pointer = local[i];
        if (pointer == 0xFFFF || pointer == 0 || pointer >= hw->eeprom.word_size) continue;
        const uint16_t size = i == 0x06 ? 36 : (i == 0x07 || i == 0x08) ? 8 : 0;
        const int32_t status = tenx_checksum_ptr_yorva(hw, pointer, size, &sum, image, image_words);
        if (status != TENX_SUCCESS) return status;
    }
    // The cast keeps the difference modulo 16 bits: a sum of 0x1234 gives 0xA886, and a sum of
    // 0xC000 wraps to 0xFABA.
    return static_cast<uint16_t>(kChecksumSum - sum);
}

int32_t tenx_calc_eeprom_checksum_Yorva_op(tenx_hw* hw) {
    return tenx_calc_checksum_Yorva(hw, nullptr, 0);
}

int32_t tenx_validate_eeprom_checksum_Yorva(tenx_hw* hw, uint16_t* checksum) {
    TENX_TRACE();
    uint16_t word = 0;
    // Reading word 0 is a probe; its value is not used. An NVM that cannot be read is reported
    // before the long checksum run starts.
    int32_t status = hw->eeprom.ops.read(hw, 0, &word);
    if (status != TENX_SUCCESS) {
        TENX_DEBUG("%s: EEPROM read failed\n");
        return status;
    }
    const int32_t computed = hw->eeprom.ops.calc_checksum(hw);
    if (computed < 0) return computed;
    uint16_t stored = 0;
    status = tenx_read_ee_hostif_Yorva(hw, kChecksumWord, &stored);
    if (status != TENX_SUCCESS) return status;
    if (stored != static_cast<uint16_t>(computed)) {
        TENX_DEBUG("%s: Invalid EEPROM checksum\n");
        status = TENX_ERR_EEPROM_CHECKSUM;
    }
    // The computed value is handed out on a mismatch as well, so the caller can see what the
    // stored word would have to be.
    if (checksum != nullptr) *checksum = static_cast<uint16_t>(computed);
    return status;
}

int32_t tenx_update_eeprom_checksum_Yorva(tenx_hw* hw) {
    TENX_TRACE();
    uint16_t word = 0;
    int32_t status = tenx_read_ee_hostif_Yorva(hw, 0, &word);
    if (status != TENX_SUCCESS) {
        TENX_DEBUG("%s: EEPROM read failed\n");
        return status;
    }
    const int32_t computed = tenx_calc_eeprom_checksum_Yorva_op(hw);
    if (computed < 0) return computed;
    // The new word must be in the Shadow RAM before the flash update copies it out. If this write
    // fails, nothing is committed.
    status = tenx_write_ee_hostif_Yorva(hw, kChecksumWord, static_cast<uint16_t>(computed));
    if (status != TENX_SUCCESS) return status;
    return tenx_update_flash_Yorva(hw);
}

int32_t tenx_update_flash_Yorva(tenx_hw* hw) {
    const uint8_t command[4] = {TENX_HI_SHADOW_RAM_DUMP, 0x00, 0x00, 0xFF};
    return SendCommand(hw, command, sizeof command);
}

int32_t tenx_get_protected_blocks_Yorva(tenx_hw* hw, tenx_protected_block* blocks, uint16_t* count,
                                        uint32_t mask, const uint16_t* image,
                                        uint32_t image_words) {
    if (count == nullptr) return TENX_ERR_INVALID_ARGUMENT;
    // The literal 17 has to match the length of the table above; change both together.
    return tenx_get_protected_blocks_from_table(hw, tenx_protected_blocks_Yorva, 17, blocks, count,
                                                mask, image, image_words);
}
