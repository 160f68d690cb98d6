// The generic NVM routines of the gigabit chip code: bit-banged SPI and Microwire EEPROM access
// on the EEPROM control register, the EEPROM read register, and the checksum, part-number,
// version and protected-block rules on top of the NVM table's read and write entries.
#include "chipcode/gqb/gqb_nvm.h"

#include <cstring>

#include "chipcode/gqb/gqb_api.h"
#include "chipcode/gqb/gqb_mac.h"
#include "chipcode/gqb/gqb_osdep.h"
#include "chipcode/gqb/gqb_sabri.h"

namespace {

// EEPROM control register lines and handshake.
constexpr uint32_t kEecdSk = 0x01;
constexpr uint32_t kEecdCs = 0x02;
constexpr uint32_t kEecdDi = 0x04;
constexpr uint32_t kEecdDo = 0x08;
constexpr uint32_t kEecdReq = 0x40;
constexpr uint32_t kEecdGnt = 0x80;

// EEPROM read and write registers.
constexpr uint32_t kEerdStart = 0x1;
constexpr uint32_t kEerdDone = 0x2;
constexpr uint32_t kEerdAddressShift = 2;
constexpr uint32_t kEerdDataShift = 16;
constexpr uint32_t kCtrlExtNvmReset = 0x2000;

// Opcodes.
constexpr uint16_t kSpiRead = 0x03;
constexpr uint16_t kSpiWrite = 0x02;
constexpr uint16_t kSpiWriteEnable = 0x06;
constexpr uint16_t kSpiReadStatus = 0x05;
constexpr uint16_t kSpiAddressBit8 = 0x08;
constexpr uint16_t kSpiStatusBusy = 0x01;
constexpr uint16_t kMicrowireRead = 0x6;
constexpr uint16_t kMicrowireWrite = 0x5;
constexpr uint16_t kMicrowireEraseWriteEnable = 0x13;
constexpr uint16_t kMicrowireEraseWriteDisable = 0x10;

// Bounds of the polls.
constexpr uint32_t kEerdPolls = 100000;
constexpr uint32_t kGrantPolls = 1000;
constexpr uint32_t kSpiReadyPolls = 5000;
constexpr uint32_t kMicrowireWritePolls = 200;

// A word offset of an SPI EEPROM with 8 address bits from which the ninth address bit is set.
constexpr uint32_t kSpiUpperHalfWord = 128;

bool IsSpi(const gqb_hw* hw) {
    return hw->nvm.type == GQB_NVM_SPI_EEPROM;
}

bool IsMicrowire(const gqb_hw* hw) {
    return hw->nvm.type == GQB_NVM_MICROWIRE_EEPROM;
}

// The read or write opcode for a run of words that starts at `word`: parts with 8 address bits
// take the ninth bit of the byte address in the opcode.
uint16_t SpiOpcode(const gqb_hw* hw, uint16_t opcode, uint32_t word) {
    if (hw->nvm.address_bits == 8 && word >= kSpiUpperHalfWord) opcode |= kSpiAddressBit8;
    return opcode;
}

uint16_t Swap16(uint16_t value) {
    return static_cast<uint16_t>((value >> 8) | (value << 8));
}

// Shared by every read and write routine; refuses before the hardware is touched.
bool InBounds(const gqb_hw* hw, uint16_t offset, uint16_t words, const char* caller) {
    if (offset >= hw->nvm.word_size || words > hw->nvm.word_size - offset || words == 0) {
        PaxPrintDebugMessage(PAX_DEBUG_SHARED_CODE, "%s: nvm parameter(s) out of bounds\n", caller);
        return false;
    }
    return true;
}

// One NVM word through the read entry.
int32_t ReadWord(gqb_hw* hw, uint32_t offset, uint16_t* word) {
    return hw->nvm.ops.read(hw, static_cast<uint16_t>(offset), 1, word);
}

}  // namespace

// ---- Table defaults -----------------------------------------------------------------------------

int32_t gqb_null_read_nvm(gqb_hw* hw, uint16_t offset, uint16_t words, uint16_t* data) {
    (void)hw;
    (void)offset;
    (void)words;
    (void)data;
    GQB_ENTER();
    return GQB_SUCCESS;
}

void gqb_null_nvm_generic(gqb_hw* hw) {
    (void)hw;
    GQB_ENTER();
}

int32_t gqb_null_led_default(gqb_hw* hw, uint16_t* data) {
    (void)hw;
    (void)data;
    GQB_ENTER();
    return GQB_SUCCESS;
}

int32_t gqb_null_write_nvm(gqb_hw* hw, uint16_t offset, uint16_t words, uint16_t* data) {
    (void)hw;
    (void)offset;
    (void)words;
    (void)data;
    GQB_ENTER();
    return GQB_SUCCESS;
}

void gqb_init_nvm_ops_generic(gqb_hw* hw) {
    GQB_ENTER();
    gqb_nvm_operations& ops = hw->nvm.ops;
    ops.init_params = gqb_null_ops_generic;
    ops.acquire = gqb_null_ops_generic;
    ops.read = gqb_null_read_nvm;
    ops.release = gqb_null_nvm_generic;
    ops.reload = gqb_reload_nvm_generic;
    ops.update = gqb_null_ops_generic;
    ops.valid_led_default = gqb_null_led_default;
    ops.validate = gqb_null_ops_generic;
    ops.write = gqb_null_write_nvm;
    ops.get_protected_block_size = gqb_get_protected_block_size_generic;
    ops.get_protected_blocks = nullptr;
    ops.read_protected_blocks = gqb_read_protected_blocks_generic;
    ops.write_protected_blocks = gqb_write_protected_blocks_generic;
}

// ---- Bit-banged EEPROM --------------------------------------------------------------------------

void gqb_raise_eec_clock(gqb_hw* hw, uint32_t* eecd) {
    *eecd |= kEecdSk;
    gqb_write_reg(hw, GQB_EECD, *eecd);
    gqb_write_flush(hw);
    gqb_usec_delay(hw->nvm.delay_usec);
}

void gqb_lower_eec_clock(gqb_hw* hw, uint32_t* eecd) {
    *eecd &= ~kEecdSk;
    gqb_write_reg(hw, GQB_EECD, *eecd);
    gqb_write_flush(hw);
    gqb_usec_delay(hw->nvm.delay_usec);
}

void gqb_shift_out_eec_bits(gqb_hw* hw, uint16_t data, uint16_t count) {
    uint32_t eecd = gqb_read_reg(hw, GQB_EECD);
    if (IsMicrowire(hw))
        eecd &= ~kEecdDo;
    else if (IsSpi(hw))
        eecd |= kEecdDo;
    for (int bit = count - 1; bit >= 0; --bit) {
        eecd &= ~kEecdDi;
        if ((data >> bit) & 1) eecd |= kEecdDi;
        gqb_write_reg(hw, GQB_EECD, eecd);
        gqb_write_flush(hw);
        gqb_usec_delay(hw->nvm.delay_usec);
        gqb_raise_eec_clock(hw, &eecd);
        gqb_lower_eec_clock(hw, &eecd);
    }
    eecd &= ~kEecdDi;
    gqb_write_reg(hw, GQB_EECD, eecd);
}

uint16_t gqb_shift_in_eec_bits(gqb_hw* hw, uint16_t count) {
    uint32_t eecd = gqb_read_reg(hw, GQB_EECD);
    eecd &= ~(kEecdDo | kEecdDi);
    uint16_t data = 0;
    for (uint16_t i = 0; i < count; ++i) {
        data = static_cast<uint16_t>(data << 1);
        gqb_raise_eec_clock(hw, &eecd);
        eecd = gqb_read_reg(hw, GQB_EECD);
        eecd &= ~kEecdDi;
        if (eecd & kEecdDo) data |= 1;
        gqb_lower_eec_clock(hw, &eecd);
    }
    return data;
}

int32_t gqb_poll_eerd_eewr_done(gqb_hw* hw, int which) {
    GQB_ENTER();
    const uint32_t reg = which == GQB_NVM_POLL_READ ? GQB_EERD : GQB_EEWR;
    for (uint32_t poll = 0; poll < kEerdPolls; ++poll) {
        if (gqb_read_reg(hw, reg) & kEerdDone) return GQB_SUCCESS;
        gqb_usec_delay(5);
    }
    return GQB_ERR_NVM;
}

int32_t gqb_acquire_nvm_generic(gqb_hw* hw) {
    GQB_ENTER();
    uint32_t eecd = gqb_read_reg(hw, GQB_EECD);
    gqb_write_reg(hw, GQB_EECD, eecd | kEecdReq);
    eecd = gqb_read_reg(hw, GQB_EECD);
    for (uint32_t waits = 0; (eecd & kEecdGnt) == 0 && waits < kGrantPolls; ++waits) {
        gqb_usec_delay(5);
        eecd = gqb_read_reg(hw, GQB_EECD);
    }
    if ((eecd & kEecdGnt) == 0) {
        gqb_write_reg(hw, GQB_EECD, eecd & ~kEecdReq);
        GQB_DEBUG("Could not acquire NVM grant\n");
        return GQB_ERR_NVM;
    }
    return GQB_SUCCESS;
}

void gqb_standby_nvm(gqb_hw* hw) {
    GQB_ENTER();
    uint32_t eecd = gqb_read_reg(hw, GQB_EECD);
    const uint32_t delay = hw->nvm.delay_usec;
    if (IsMicrowire(hw)) {
        eecd &= ~(kEecdCs | kEecdSk);
        gqb_write_reg(hw, GQB_EECD, eecd);
        gqb_write_flush(hw);
        gqb_usec_delay(delay);
        gqb_raise_eec_clock(hw, &eecd);
        eecd |= kEecdCs;
        gqb_write_reg(hw, GQB_EECD, eecd);
        gqb_write_flush(hw);
        gqb_usec_delay(delay);
        gqb_lower_eec_clock(hw, &eecd);
    } else if (IsSpi(hw)) {
        eecd |= kEecdCs;
        gqb_write_reg(hw, GQB_EECD, eecd);
        gqb_write_flush(hw);
        gqb_usec_delay(delay);
        eecd &= ~kEecdCs;
        gqb_write_reg(hw, GQB_EECD, eecd);
        gqb_write_flush(hw);
        gqb_usec_delay(delay);
    }
}

void gqb_stop_nvm(gqb_hw* hw) {
    GQB_ENTER();
    uint32_t eecd = gqb_read_reg(hw, GQB_EECD);
    if (IsSpi(hw)) {
        eecd |= kEecdCs;
        gqb_lower_eec_clock(hw, &eecd);
    } else if (IsMicrowire(hw)) {
        eecd &= ~(kEecdCs | kEecdDi);
        gqb_write_reg(hw, GQB_EECD, eecd);
        gqb_raise_eec_clock(hw, &eecd);
        gqb_lower_eec_clock(hw, &eecd);
    }
}

void gqb_release_nvm_generic(gqb_hw* hw) {
    GQB_ENTER();
    gqb_stop_nvm(hw);
    gqb_write_reg(hw, GQB_EECD, gqb_read_reg(hw, GQB_EECD) & ~kEecdReq);
}

int32_t gqb_ready_nvm_eeprom(gqb_hw* hw) {
    GQB_ENTER();
    uint32_t eecd = gqb_read_reg(hw, GQB_EECD);
    if (IsMicrowire(hw)) {
        eecd &= ~(kEecdDi | kEecdSk);
        gqb_write_reg(hw, GQB_EECD, eecd);
        eecd |= kEecdCs;
        gqb_write_reg(hw, GQB_EECD, eecd);
    } else if (IsSpi(hw)) {
        eecd &= ~(kEecdSk | kEecdCs);
        gqb_write_reg(hw, GQB_EECD, eecd);
        gqb_write_flush(hw);
        gqb_usec_delay(1);
        bool ready = false;
        for (uint32_t poll = 0; poll < kSpiReadyPolls; ++poll) {
            gqb_shift_out_eec_bits(hw, kSpiReadStatus, hw->nvm.opcode_bits);
            if ((gqb_shift_in_eec_bits(hw, 8) & kSpiStatusBusy) == 0) {
                ready = true;
                break;
            }
            gqb_usec_delay(5);
            gqb_standby_nvm(hw);
        }
        if (!ready) {
            GQB_DEBUG("SPI NVM Status error\n");
            return GQB_ERR_NVM;
        }
    }
    return GQB_SUCCESS;
}

int32_t gqb_read_nvm_spi(gqb_hw* hw, uint16_t offset, uint16_t words, uint16_t* data) {
    GQB_ENTER();
    if (!InBounds(hw, offset, words, __func__)) return GQB_ERR_NVM;
    int32_t ret = hw->nvm.ops.acquire(hw);
    if (ret != GQB_SUCCESS) return ret;
    ret = gqb_ready_nvm_eeprom(hw);
    if (ret == GQB_SUCCESS) {
        // One read command per run of words whose byte addresses share the ninth address bit:
        // a part with 8 address bits would otherwise wrap a run that crosses word 128 into the
        // lower half, or a caller's words past it would come from there.
        uint32_t word = offset;
        const uint32_t end = uint32_t{offset} + words;
        while (word < end) {
            uint32_t runEnd = end;
            if (hw->nvm.address_bits == 8 && word < kSpiUpperHalfWord && end > kSpiUpperHalfWord)
                runEnd = kSpiUpperHalfWord;
            gqb_standby_nvm(hw);
            gqb_shift_out_eec_bits(hw, SpiOpcode(hw, kSpiRead, word), hw->nvm.opcode_bits);
            gqb_shift_out_eec_bits(hw, static_cast<uint16_t>(word * 2), hw->nvm.address_bits);
            for (; word < runEnd; ++word)
                data[word - offset] = Swap16(gqb_shift_in_eec_bits(hw, 16));
        }
    }
    hw->nvm.ops.release(hw);
    return ret;
}

int32_t gqb_read_nvm_microwire(gqb_hw* hw, uint16_t offset, uint16_t words, uint16_t* data) {
    GQB_ENTER();
    if (!InBounds(hw, offset, words, __func__)) return GQB_ERR_NVM;
    int32_t ret = hw->nvm.ops.acquire(hw);
    if (ret != GQB_SUCCESS) return ret;
    ret = gqb_ready_nvm_eeprom(hw);
    if (ret == GQB_SUCCESS) {
        for (uint16_t i = 0; i < words; ++i) {
            gqb_shift_out_eec_bits(hw, kMicrowireRead, hw->nvm.opcode_bits);
            gqb_shift_out_eec_bits(hw, static_cast<uint16_t>(offset + i), hw->nvm.address_bits);
            data[i] = gqb_shift_in_eec_bits(hw, 16);
            gqb_standby_nvm(hw);
        }
    }
    hw->nvm.ops.release(hw);
    return ret;
}

int32_t gqb_read_nvm_eerd(gqb_hw* hw, uint16_t offset, uint16_t words, uint16_t* data) {
    GQB_ENTER();
    if (!InBounds(hw, offset, words, __func__)) return GQB_ERR_NVM;
    int32_t ret = GQB_SUCCESS;
    for (uint16_t i = 0; i < words; ++i) {
        gqb_write_reg(hw, GQB_EERD, (uint32_t{offset} + i) << kEerdAddressShift | kEerdStart);
        ret = gqb_poll_eerd_eewr_done(hw, GQB_NVM_POLL_READ);
        if (ret != GQB_SUCCESS) break;
        data[i] = static_cast<uint16_t>(gqb_read_reg(hw, GQB_EERD) >> kEerdDataShift);
    }
    if (ret != GQB_SUCCESS) GQB_DEBUG("NVM read error: %d\n", ret);
    return ret;
}

int32_t gqb_write_nvm_spi(gqb_hw* hw, uint16_t offset, uint16_t words, uint16_t* data) {
    GQB_ENTER();
    if (!InBounds(hw, offset, words, __func__)) return GQB_ERR_NVM;
    // Without a page size no page boundary can be found.
    if (hw->nvm.page_size == 0) {
        GQB_DEBUG("NVM page size not set\n");
        return GQB_ERR_CONFIG;
    }
    int32_t ret = GQB_SUCCESS;
    uint32_t written = 0;
    while (written < words) {
        ret = hw->nvm.ops.acquire(hw);
        if (ret != GQB_SUCCESS) return ret;
        ret = gqb_ready_nvm_eeprom(hw);
        if (ret != GQB_SUCCESS) {
            hw->nvm.ops.release(hw);
            return ret;
        }
        gqb_standby_nvm(hw);
        gqb_shift_out_eec_bits(hw, kSpiWriteEnable, hw->nvm.opcode_bits);
        gqb_standby_nvm(hw);

        // The ninth address bit comes from the first word of this page, not of the request:
        // a request that crosses word 128 writes its later pages into the upper half.
        const uint32_t word = offset + written;
        gqb_shift_out_eec_bits(hw, SpiOpcode(hw, kSpiWrite, word), hw->nvm.opcode_bits);
        gqb_shift_out_eec_bits(hw, static_cast<uint16_t>(word * 2), hw->nvm.address_bits);
        while (written < words) {
            gqb_shift_out_eec_bits(hw, Swap16(data[written]), 16);
            ++written;
            if (((offset + written) * 2) % hw->nvm.page_size == 0) {
                gqb_standby_nvm(hw);
                break;
            }
        }
        gqb_msec_delay(hw->nvm.write_cycle_ms);
        hw->nvm.ops.release(hw);
    }
    return ret;
}

int32_t gqb_write_nvm_microwire(gqb_hw* hw, uint16_t offset, uint16_t words, uint16_t* data) {
    GQB_ENTER();
    if (!InBounds(hw, offset, words, __func__)) return GQB_ERR_NVM;
    int32_t ret = hw->nvm.ops.acquire(hw);
    if (ret != GQB_SUCCESS) return ret;
    ret = gqb_ready_nvm_eeprom(hw);
    if (ret == GQB_SUCCESS) {
        const uint16_t opcodeBits = hw->nvm.opcode_bits;
        const uint16_t addressBits = hw->nvm.address_bits;
        gqb_shift_out_eec_bits(hw, kMicrowireEraseWriteEnable,
                               static_cast<uint16_t>(opcodeBits + 2));
        gqb_shift_out_eec_bits(hw, 0, static_cast<uint16_t>(addressBits - 2));
        for (uint16_t i = 0; i < words; ++i) {
            gqb_standby_nvm(hw);
            gqb_shift_out_eec_bits(hw, kMicrowireWrite, opcodeBits);
            gqb_shift_out_eec_bits(hw, static_cast<uint16_t>(offset + i), addressBits);
            gqb_shift_out_eec_bits(hw, data[i], 16);
            gqb_standby_nvm(hw);
            bool ready = false;
            for (uint32_t poll = 0; poll < kMicrowireWritePolls; ++poll) {
                if (gqb_read_reg(hw, GQB_EECD) & kEecdDo) {
                    ready = true;
                    break;
                }
                gqb_usec_delay(50);
            }
            if (!ready) {
                GQB_DEBUG("NVM Write did not complete\n");
                hw->nvm.ops.release(hw);
                return GQB_ERR_NVM;
            }
        }
        gqb_standby_nvm(hw);
        gqb_shift_out_eec_bits(hw, kMicrowireEraseWriteDisable,
                               static_cast<uint16_t>(opcodeBits + 2));
        gqb_shift_out_eec_bits(hw, 0, static_cast<uint16_t>(addressBits - 2));
    }
    hw->nvm.ops.release(hw);
    return ret;
}

// ---- Checksum and reload ------------------------------------------------------------------------

int32_t gqb_validate_nvm_checksum_generic(gqb_hw* hw) {
    GQB_ENTER();
    uint16_t sum = 0;
    for (uint16_t i = 0; i <= GQB_NVM_CHECKSUM_REG; ++i) {
        uint16_t word = 0;
        int32_t ret = ReadWord(hw, i, &word);
        if (ret != GQB_SUCCESS) {
            GQB_DEBUG("NVM Read Error\n");
            return ret;
        }
        sum = static_cast<uint16_t>(sum + word);
    }
    if (sum != GQB_NVM_SUM) {
        GQB_DEBUG("NVM Checksum Invalid\n");
        return GQB_ERR_NVM;
    }
    return GQB_SUCCESS;
}

int32_t gqb_update_nvm_checksum_generic(gqb_hw* hw) {
    GQB_ENTER();
    uint16_t sum = 0;
    for (uint16_t i = 0; i < GQB_NVM_CHECKSUM_REG; ++i) {
        uint16_t word = 0;
        int32_t ret = ReadWord(hw, i, &word);
        if (ret != GQB_SUCCESS) {
            GQB_DEBUG("NVM Read Error while updating checksum.\n");
            return ret;
        }
        sum = static_cast<uint16_t>(sum + word);
    }
    uint16_t checksum = static_cast<uint16_t>(GQB_NVM_SUM - sum);
    int32_t ret = hw->nvm.ops.write(hw, GQB_NVM_CHECKSUM_REG, 1, &checksum);
    if (ret != GQB_SUCCESS) GQB_DEBUG("NVM Write Error while updating checksum.\n");
    return ret;
}

void gqb_reload_nvm_generic(gqb_hw* hw) {
    GQB_ENTER();
    gqb_usec_delay(10);
    gqb_write_reg(hw, GQB_CTRL_EXT, gqb_read_reg(hw, GQB_CTRL_EXT) | kCtrlExtNvmReset);
    gqb_write_flush(hw);
}

// ---- Part number --------------------------------------------------------------------------------

namespace {

char HexDigit(uint32_t value) {
    value &= 0xF;
    return static_cast<char>(value < 10 ? '0' + value : 'A' + value - 10);
}

// Words 0x08 and 0x09 from an image of at least ten words, or from the NVM.
int32_t PbaWords(gqb_hw* hw, const uint16_t* image, uint32_t image_words, uint16_t* marker,
                 uint16_t* pointer) {
    if (image != nullptr) {
        if (image_words < GQB_NVM_PBA_OFFSET_1 + 1u) return GQB_ERR_PARAM;
        *marker = image[GQB_NVM_PBA_OFFSET_0];
        *pointer = image[GQB_NVM_PBA_OFFSET_1];
        return GQB_SUCCESS;
    }
    int32_t ret = ReadWord(hw, GQB_NVM_PBA_OFFSET_0, marker);
    if (ret == GQB_SUCCESS) ret = ReadWord(hw, GQB_NVM_PBA_OFFSET_1, pointer);
    return ret;
}

}  // namespace

int32_t gqb_read_pba_string_generic(gqb_hw* hw, uint8_t* buffer, uint32_t size) {
    GQB_ENTER();
    if (hw->mac.type >= gqb_sabri && !gqb_get_flash_presence_sabri(hw)) {
        GQB_DEBUG("Flashless no PBA string\n");
        return GQB_ERR_NVM_PBA_SECTION;
    }
    if (buffer == nullptr) {
        GQB_DEBUG("PBA string buffer was null\n");
        return GQB_ERR_INVALID_ARGUMENT;
    }
    uint16_t marker = 0, pointer = 0;
    int32_t ret = PbaWords(hw, nullptr, 0, &marker, &pointer);
    if (ret != GQB_SUCCESS) {
        GQB_DEBUG("NVM Read Error\n");
        return ret;
    }
    if (marker != GQB_NVM_PBA_PTR_GUARD) {
        GQB_DEBUG("NVM PBA number is not stored as string\n");
        if (size <= 10) {
            GQB_DEBUG("PBA string buffer too small\n");
            return GQB_ERR_NO_SPACE;
        }
        const char text[GQB_NVM_PBA_STRING_LENGTH] = {HexDigit(marker >> 12),
                                                      HexDigit(marker >> 8),
                                                      HexDigit(marker >> 4),
                                                      HexDigit(marker),
                                                      HexDigit(pointer >> 12),
                                                      HexDigit(pointer >> 8),
                                                      '-',
                                                      '0',
                                                      HexDigit(pointer >> 4),
                                                      HexDigit(pointer),
                                                      '\0'};
        std::memcpy(buffer, text, sizeof text);
        return GQB_SUCCESS;
    }
    uint16_t length = 0;
    ret = ReadWord(hw, pointer, &length);
    if (ret != GQB_SUCCESS) {
        GQB_DEBUG("NVM Read Error\n");
        return ret;
    }
    if (length == 0 || length == 0xFFFF) {
        GQB_DEBUG("NVM PBA number section invalid length\n");
        return GQB_ERR_NVM_PBA_SECTION;
    }
    if (size < uint32_t{length} * 2 - 1) {
        GQB_DEBUG("PBA string buffer too small\n");
        return GQB_ERR_NO_SPACE;
    }
    uint32_t at = 0;
    for (uint32_t i = 1; i < length; ++i) {
        uint16_t word = 0;
        ret = ReadWord(hw, uint32_t{pointer} + i, &word);
        if (ret != GQB_SUCCESS) {
            GQB_DEBUG("NVM Read Error\n");
            return ret;
        }
        buffer[at++] = static_cast<uint8_t>(word >> 8);
        buffer[at++] = static_cast<uint8_t>(word);
    }
    buffer[at] = '\0';
    return GQB_SUCCESS;
}

int32_t gqb_read_pba_length_generic(gqb_hw* hw, uint32_t* length) {
    GQB_ENTER();
    if (length == nullptr) {
        GQB_DEBUG("PBA buffer size was null\n");
        return GQB_ERR_INVALID_ARGUMENT;
    }
    uint16_t marker = 0, pointer = 0;
    int32_t ret = PbaWords(hw, nullptr, 0, &marker, &pointer);
    if (ret != GQB_SUCCESS) {
        GQB_DEBUG("NVM Read Error\n");
        return ret;
    }
    if (marker != GQB_NVM_PBA_PTR_GUARD) {
        *length = GQB_NVM_PBA_STRING_LENGTH;
        return GQB_SUCCESS;
    }
    uint16_t section = 0;
    ret = ReadWord(hw, pointer, &section);
    if (ret != GQB_SUCCESS) {
        GQB_DEBUG("NVM Read Error\n");
        return ret;
    }
    if (section == 0 || section == 0xFFFF) {
        GQB_DEBUG("NVM PBA number section invalid length\n");
        return GQB_ERR_NVM_PBA_SECTION;
    }
    *length = uint32_t{section} * 2 - 1;
    return GQB_SUCCESS;
}

int32_t gqb_read_pba_num_generic(gqb_hw* hw, uint32_t* number) {
    GQB_ENTER();
    if (number == nullptr) return GQB_ERR_INVALID_ARGUMENT;
    uint16_t marker = 0;
    int32_t ret = ReadWord(hw, GQB_NVM_PBA_OFFSET_0, &marker);
    if (ret != GQB_SUCCESS) {
        GQB_DEBUG("NVM Read Error\n");
        return ret;
    }
    if (marker == GQB_NVM_PBA_PTR_GUARD) {
        GQB_DEBUG("NVM Not Supported\n");
        return GQB_NOT_IMPLEMENTED;
    }
    uint16_t low = 0;
    ret = ReadWord(hw, GQB_NVM_PBA_OFFSET_1, &low);
    if (ret != GQB_SUCCESS) {
        GQB_DEBUG("NVM Read Error\n");
        return ret;
    }
    *number = uint32_t{marker} << 16 | low;
    return GQB_SUCCESS;
}

int32_t gqb_get_pba_block_size(gqb_hw* hw, uint16_t* image, uint32_t image_words, uint16_t* size) {
    GQB_ENTER();
    uint16_t marker = 0, pointer = 0;
    int32_t ret = PbaWords(hw, image, image_words, &marker, &pointer);
    if (ret != GQB_SUCCESS) return ret;
    uint16_t length = 0;
    if (marker == GQB_NVM_PBA_PTR_GUARD) {
        if (image != nullptr) {
            if (pointer >= image_words) return GQB_ERR_PARAM;
            length = image[pointer];
        } else {
            ret = ReadWord(hw, pointer, &length);
            if (ret != GQB_SUCCESS) return ret;
        }
        if (length == 0 || length == 0xFFFF) return GQB_ERR_NVM_PBA_SECTION;
    }
    if (size != nullptr) *size = length;
    return GQB_SUCCESS;
}

int32_t gqb_read_pba_block(gqb_hw* hw, uint16_t* image, uint32_t image_words, uint16_t max_words,
                           gqb_pba* pba) {
    GQB_ENTER();
    if (pba == nullptr) return GQB_ERR_PARAM;
    int32_t ret = PbaWords(hw, image, image_words, &pba->marker, &pba->pointer);
    if (ret != GQB_SUCCESS) return ret;
    if (pba->marker != GQB_NVM_PBA_PTR_GUARD) return GQB_SUCCESS;
    if (pba->block == nullptr) return GQB_ERR_PARAM;
    uint16_t size = 0;
    ret = gqb_get_pba_block_size(hw, image, image_words, &size);
    if (ret != GQB_SUCCESS) return ret;
    if (size > max_words) return GQB_ERR_PARAM;
    if (image == nullptr) return gqb_read_nvm(hw, pba->pointer, size, pba->block);
    if (uint32_t{pba->pointer} + size >= image_words) return GQB_ERR_PARAM;
    std::memcpy(pba->block, image + pba->pointer, size * sizeof(uint16_t));
    return GQB_SUCCESS;
}

int32_t gqb_write_pba_block(gqb_hw* hw, uint16_t* image, uint32_t image_words, gqb_pba* pba) {
    GQB_ENTER();
    if (pba == nullptr) return GQB_ERR_PARAM;
    if (image != nullptr && image_words < GQB_NVM_PBA_OFFSET_1 + 1u) return GQB_ERR_PARAM;
    const bool section = pba->marker == GQB_NVM_PBA_PTR_GUARD;
    // A section that cannot be written is refused before the pointer words change: a part
    // number pointing at a section that was never written would be left behind otherwise.
    if (section) {
        if (pba->block == nullptr) return GQB_ERR_PARAM;
        if (image != nullptr && uint32_t{pba->pointer} + pba->block[0] >= image_words)
            return GQB_ERR_PARAM;
    }
    if (image != nullptr) {
        image[GQB_NVM_PBA_OFFSET_0] = pba->marker;
        image[GQB_NVM_PBA_OFFSET_1] = pba->pointer;
    } else {
        uint16_t words[2] = {pba->marker, pba->pointer};
        int32_t ret = gqb_write_nvm(hw, GQB_NVM_PBA_OFFSET_0, 2, words);
        if (ret != GQB_SUCCESS) return ret;
    }
    if (!section) return GQB_SUCCESS;
    const uint16_t size = pba->block[0];
    if (image == nullptr) return gqb_write_nvm(hw, pba->pointer, size, pba->block);
    std::memcpy(image + pba->pointer, pba->block, size * sizeof(uint16_t));
    return GQB_SUCCESS;
}

// ---- Version words ------------------------------------------------------------------------------

namespace {

uint16_t VersionWord(gqb_hw* hw, uint32_t offset) {
    uint16_t word = 0;
    (void)gqb_read_nvm(hw, static_cast<uint16_t>(offset), 1, &word);
    return word;
}

// The image version with its minor number kept as two decimal digits.
void DecimalMinor(gqb_hw* hw, gqb_version_info* info) {
    const uint16_t version = VersionWord(hw, GQB_NVM_VERSION);
    info->image_major = static_cast<uint16_t>(version >> 12);
    const uint16_t v =
        (version & 0x0F00) == 0 ? (version & 0xFF) : static_cast<uint16_t>((version >> 4) & 0xFF);
    info->image_minor = static_cast<uint16_t>((v >> 4) * 10 + (v & 0xF));
}

bool ValidWord(uint16_t word) {
    return word != 0 && word != 0xFFFF;
}

}  // namespace

void gqb_get_fw_version(gqb_hw* hw, gqb_version_info* info) {
    GQB_ENTER();
    if (info == nullptr) return;
    std::memset(info, 0, sizeof *info);
    const uint32_t type = hw->mac.type;
    if (type < gqb_felko || type > gqb_sabri_otp) {
        (void)VersionWord(hw, GQB_NVM_ETRACK_HIGH);
        return;
    }
    if (type == gqb_sabri_otp || (type == gqb_sabri && !gqb_get_flash_presence_sabri(hw))) {
        (void)gqb_read_invm_version(hw, info);
        return;
    }
    const uint16_t high = VersionWord(hw, GQB_NVM_ETRACK_HIGH);
    if (type == gqb_telva || type == gqb_sabri) {
        const uint16_t pointer = VersionWord(hw, GQB_NVM_COMB_VER_PTR);
        if (ValidWord(pointer)) {
            const uint16_t low = VersionWord(hw, uint32_t{pointer} + 0x84);
            const uint16_t upper = VersionWord(hw, uint32_t{pointer} + 0x83);
            if (ValidWord(low) && ValidWord(upper)) {
                info->oprom_valid = true;
                info->oprom_major = static_cast<uint16_t>(upper >> 8);
                info->oprom_build = static_cast<uint16_t>(upper << 8 | low >> 8);
                info->oprom_patch = static_cast<uint16_t>(low & 0xFF);
            }
        }
        DecimalMinor(hw, info);
    } else if ((high >> 12) == 0x8) {
        DecimalMinor(hw, info);
    } else {
        const uint16_t version = VersionWord(hw, GQB_NVM_VERSION);
        info->image_major = static_cast<uint16_t>(version >> 12);
        info->image_minor = static_cast<uint16_t>((version >> 4) & 0xFF);
        info->image_build = static_cast<uint16_t>(version & 0xF);
    }
    const uint16_t low = VersionWord(hw, GQB_NVM_ETRACK_LOW);
    if ((high >> 12) == 0x8)
        info->etrack = uint32_t{high} << 16 | low;
    else if ((high & 0x8000) == 0)
        info->etrack = uint32_t{low} << 16 | high;
}

// ---- Protected blocks ---------------------------------------------------------------------------

namespace {

// The pointer word at `location`, from the image (which must hold it) or the NVM.
int32_t PointerWord(gqb_hw* hw, uint32_t location, const uint16_t* image, uint32_t image_words,
                    uint16_t* pointer) {
    if (image != nullptr) {
        if (location >= image_words) return GQB_ERR_INVALID_ARGUMENT;
        *pointer = image[location];
        return GQB_SUCCESS;
    }
    return ReadWord(hw, location, pointer);
}

// The first word of a block. A pointer plus its offset that leaves the 16-bit word space names
// no NVM word: refused, so that it is never cut down to an address inside the NVM.
int32_t BlockStart(gqb_hw* hw, const gqb_protected_block* entry, const uint16_t* image,
                   uint32_t image_words, bool refuse_unset, uint32_t* start) {
    if (!entry->is_pointer) {
        *start = entry->location;
    } else {
        uint16_t pointer = 0;
        int32_t ret = PointerWord(hw, entry->location, image, image_words, &pointer);
        if (ret != GQB_SUCCESS) return ret;
        if (refuse_unset && pointer == 0xFFFF) {
            PaxPrintDebugMessage(PAX_DEBUG_SHARED_CODE, "%s: Error. Cannot merge record %d",
                                 "gqb_write_protected_block_generic",
                                 static_cast<int>(entry->location));
            return GQB_ERR_NVM;
        }
        *start = uint32_t{pointer} + entry->pointer_offset;
    }
    if (*start + entry->word_count > 0x10000u) return GQB_ERR_INVALID_ARGUMENT;
    return GQB_SUCCESS;
}

}  // namespace

int32_t gqb_get_protected_block_size_generic(gqb_hw* hw, gqb_protected_block* entry,
                                             uint16_t* image, uint32_t image_words) {
    GQB_ENTER();
    if (entry == nullptr) return GQB_ERR_INVALID_ARGUMENT;
    if (entry->word_count != 0) return GQB_SUCCESS;
    uint32_t pointer = 0;
    if (entry->is_pointer) {
        uint16_t word = 0;
        int32_t ret = PointerWord(hw, entry->location, image, image_words, &word);
        if (ret != GQB_SUCCESS) return ret;
        if (word == 0xFFFF) {
            entry->word_count = 0;
            return GQB_SUCCESS;
        }
        pointer = word;
    }
    if ((entry->attributes & (GQB_PROTECTED_SIZE_IN_WORD1 | GQB_PROTECTED_SIZE_IN_WORD1_HIGH)) == 0)
        return GQB_ERR_INVALID_ARGUMENT;
    uint16_t word1 = 0;
    if (image != nullptr) {
        if (pointer + 2 > image_words) return GQB_ERR_INVALID_ARGUMENT;
        word1 = image[pointer + 1];
    } else {
        int32_t ret = ReadWord(hw, pointer + 1, &word1);
        if (ret != GQB_SUCCESS) return ret;
    }
    entry->word_count = (entry->attributes & GQB_PROTECTED_SIZE_IN_WORD1)
                            ? word1 / 2u
                            : (uint32_t{word1} >> 8) / 2u;
    return GQB_SUCCESS;
}

int32_t gqb_read_protected_block_generic(gqb_hw* hw, gqb_protected_block* entry, uint16_t* image,
                                         uint32_t image_words) {
    GQB_ENTER();
    if (entry == nullptr || entry->data == nullptr) return GQB_ERR_INVALID_ARGUMENT;
    uint32_t start = 0;
    int32_t ret = BlockStart(hw, entry, image, image_words, false, &start);
    if (ret != GQB_SUCCESS) return ret;
    if (image != nullptr) {
        if (start + entry->word_count > image_words) return GQB_ERR_INVALID_ARGUMENT;
        std::memcpy(entry->data, image + start, entry->word_count * sizeof(uint16_t));
        return GQB_SUCCESS;
    }
    return gqb_read_nvm(hw, static_cast<uint16_t>(start), static_cast<uint16_t>(entry->word_count),
                        entry->data);
}

int32_t gqb_read_protected_blocks_generic(gqb_hw* hw, gqb_protected_block* table, uint16_t count,
                                          uint16_t* image, uint32_t image_words) {
    GQB_ENTER();
    if (table == nullptr) return GQB_ERR_INVALID_ARGUMENT;
    for (uint16_t i = 0; i < count; ++i)
        if (table[i].data == nullptr) return GQB_ERR_INVALID_ARGUMENT;
    for (uint16_t i = 0; i < count; ++i) {
        int32_t ret = gqb_read_protected_block_generic(hw, &table[i], image, image_words);
        if (ret != GQB_SUCCESS) return ret;
    }
    return GQB_SUCCESS;
}

int32_t gqb_write_protected_block_generic(gqb_hw* hw, gqb_protected_block* entry, uint16_t* image,
                                          uint32_t image_words) {
    GQB_ENTER();
    if (entry == nullptr || entry->data == nullptr) return GQB_ERR_INVALID_ARGUMENT;
    uint32_t start = 0;
    int32_t ret = BlockStart(hw, entry, image, image_words, true, &start);
    if (ret != GQB_SUCCESS) return ret;
    if (image != nullptr && start + entry->word_count > image_words)
        return GQB_ERR_INVALID_ARGUMENT;
    const uint16_t mask = static_cast<uint16_t>(entry->mask);
    for (uint32_t i = 0; i < entry->word_count; ++i) {
        const uint32_t at = start + i;
        const uint16_t saved = static_cast<uint16_t>(entry->data[i] & mask);
        // The bits outside the mask are the device's current ones, also when the block goes
        // into an image: the whole block is the device's.
        uint16_t current = 0;
        ret = ReadWord(hw, at, &current);
        if (ret != GQB_SUCCESS) return ret;
        uint16_t merged = static_cast<uint16_t>((current & ~mask) | saved);
        if (image != nullptr) {
            image[at] = merged;
            continue;
        }
        ret = hw->nvm.ops.write(hw, static_cast<uint16_t>(at), 1, &merged);
        if (ret != GQB_SUCCESS) return ret;
    }
    return GQB_SUCCESS;
}

int32_t gqb_write_protected_blocks_generic(gqb_hw* hw, gqb_protected_block* table, uint16_t count,
                                           uint16_t* image, uint32_t image_words) {
    GQB_ENTER();
    if (table == nullptr) return GQB_ERR_INVALID_ARGUMENT;
    for (uint16_t i = 0; i < count; ++i)
        if (table[i].data == nullptr) return GQB_ERR_INVALID_ARGUMENT;
    for (uint16_t i = 0; i < count; ++i) {
        int32_t ret = gqb_write_protected_block_generic(hw, &table[i], image, image_words);
        if (ret != GQB_SUCCESS) return ret;
    }
    return GQB_SUCCESS;
}

int32_t gqb_get_protected_blocks_from_table(gqb_hw* hw, const gqb_protected_block* family_table,
                                            uint16_t table_count, gqb_protected_block* entries,
                                            uint16_t* count, uint32_t selection, uint16_t* image,
                                            uint32_t image_words) {
    GQB_ENTER();
    if (family_table == nullptr || count == nullptr) return GQB_ERR_INVALID_ARGUMENT;
    uint16_t kept = 0;
    for (uint16_t i = 0; i < table_count; ++i) {
        const gqb_protected_block& row = family_table[i];
        if ((row.attributes & selection) == 0) continue;
        if (row.is_pointer) {
            uint16_t pointer = 0;
            int32_t ret = ReadWord(hw, row.location, &pointer);
            if (ret != GQB_SUCCESS) return ret;
            if (pointer == 0xFFFF) continue;
        }
        if (entries == nullptr) {
            ++kept;
            continue;
        }
        if (kept == *count) return GQB_ERR_NO_SPACE;
        gqb_protected_block entry = row;
        int32_t ret = hw->nvm.ops.get_protected_block_size(hw, &entry, image, image_words);
        entries[kept++] = entry;
        if (ret != GQB_SUCCESS) return ret;
    }
    *count = kept;
    return GQB_SUCCESS;
}
