// Generic EEPROM access of the 10 GbE chip code: the parameters from the EEC register, words
// bit-banged over SPI or through the EEPROM read and write registers, the SPI page size, the
// checksum rule, the part number, the NVM version words and the protected-block machinery that
// keeps chosen contents across an image write.
#include <cstring>

#include "chipcode/tenx/tenx_api.h"
#include "chipcode/tenx/tenx_common.h"
#include "chipcode/tenx/tenx_osdep.h"

namespace {

constexpr uint8_t kSpiRead = 0x03;
constexpr uint8_t kSpiWrite = 0x02;
constexpr uint8_t kSpiWriteEnable = 0x06;
constexpr uint8_t kSpiReadStatus = 0x05;
constexpr uint8_t kSpiA8 = 0x08;  // ninth address bit of 8-bit addressing
constexpr uint8_t kSpiStatusBusy = 0x01;
constexpr uint32_t kSpiMaxRetries = 5000;
constexpr uint16_t kMaxChunkWords = 256;
constexpr uint16_t kPageDetectWords = 128;

constexpr uint16_t kChecksumWord = 0x3F;
constexpr uint16_t kChecksumSum = 0xBABA;
constexpr uint16_t kPcieAnalogPtr = 0x03;
constexpr uint16_t kFwPtr = 0x0F;
constexpr uint16_t kPbaWord0 = 0x15;
constexpr uint16_t kPbaWord1 = 0x16;
constexpr uint16_t kPbaPtrGuard = 0xFAFA;
constexpr uint16_t kOromPtr = 0x17;
constexpr uint16_t kVersionYimda = 0x18;
constexpr uint16_t kVersion2 = 0x19;
constexpr uint16_t kVersion3 = 0x29;
constexpr uint16_t kVersion2A = 0x2A;
constexpr uint16_t kEtrackLow = 0x2D;
constexpr uint16_t kEtrackHigh = 0x2E;
constexpr uint16_t kOromBlockLow = 0x83;
constexpr uint16_t kOromBlockHigh = 0x84;
constexpr uint32_t kPbaMinImageWords = 23;

uint32_t Eec(tenx_hw* hw) {
    return TENX_MVALS(hw, TENX_MVALS_EEC);
}

// Every write of the bit-banged lines is flushed and given 1 us.
void WriteEec(tenx_hw* hw, uint32_t eec) {
    tenx_write_reg(hw, Eec(hw), eec);
    tenx_write_flush(hw);
    tenx_usec_delay(1);
}

void RaiseClock(tenx_hw* hw, uint32_t* eec) {
    *eec |= TENX_EEC_SK;
    WriteEec(hw, *eec);
}

void LowerClock(tenx_hw* hw, uint32_t* eec) {
    *eec &= ~TENX_EEC_SK;
    WriteEec(hw, *eec);
}

void ShiftOutBits(tenx_hw* hw, uint32_t data, uint16_t count) {
    uint32_t eec = tenx_read_reg(hw, Eec(hw));
    for (uint32_t mask = 1u << (count - 1); mask != 0; mask >>= 1) {
        if (data & mask)
            eec |= TENX_EEC_DI;
        else
            eec &= ~TENX_EEC_DI;
        WriteEec(hw, eec);
        RaiseClock(hw, &eec);
        LowerClock(hw, &eec);
    }
    eec &= ~TENX_EEC_DI;
    tenx_write_reg(hw, Eec(hw), eec);
    tenx_write_flush(hw);
}

uint16_t ShiftInBits(tenx_hw* hw, uint16_t count) {
    uint32_t eec = tenx_read_reg(hw, Eec(hw));
    eec &= ~(TENX_EEC_DO | TENX_EEC_DI);
    uint16_t data = 0;
    for (uint16_t i = 0; i < count; ++i) {
        data = static_cast<uint16_t>(data << 1);
        RaiseClock(hw, &eec);
        eec = tenx_read_reg(hw, Eec(hw));
        eec &= ~TENX_EEC_DI;
        if (eec & TENX_EEC_DO) data |= 1;
        LowerClock(hw, &eec);
    }
    return data;
}

void Standby(tenx_hw* hw) {
    uint32_t eec = tenx_read_reg(hw, Eec(hw));
    eec |= TENX_EEC_CS;
    WriteEec(hw, eec);
    eec &= ~TENX_EEC_CS;
    WriteEec(hw, eec);
}

int32_t AcquireEeprom(tenx_hw* hw) {
    if (hw->mac.ops.acquire_swfw_sync(hw, TENX_GSSR_EEP_SM) != TENX_SUCCESS)
        return TENX_ERR_SWFW_SYNC;
    uint32_t eec = tenx_read_reg(hw, Eec(hw));
    tenx_write_reg(hw, Eec(hw), eec | TENX_EEC_REQ);
    for (int i = 0; i < 1000; ++i) {
        eec = tenx_read_reg(hw, Eec(hw));
        if (eec & TENX_EEC_GNT) break;
        tenx_usec_delay(5);
    }
    if (!(eec & TENX_EEC_GNT)) {
        eec &= ~TENX_EEC_REQ;
        tenx_write_reg(hw, Eec(hw), eec);
        TENX_DEBUG("%s: Could not acquire EEPROM grant\n");
        hw->mac.ops.release_swfw_sync(hw, TENX_GSSR_EEP_SM);
        return TENX_ERR_EEPROM;
    }
    // Clock low, chip selected.
    eec &= ~(TENX_EEC_CS | TENX_EEC_SK);
    WriteEec(hw, eec);
    return TENX_SUCCESS;
}

void ReleaseEeprom(tenx_hw* hw) {
    uint32_t eec = tenx_read_reg(hw, Eec(hw));
    eec |= TENX_EEC_CS;
    eec &= ~TENX_EEC_SK;
    WriteEec(hw, eec);
    eec &= ~(TENX_EEC_REQ | TENX_EEC_SK);
    tenx_write_reg(hw, Eec(hw), eec);
    hw->mac.ops.release_swfw_sync(hw, TENX_GSSR_EEP_SM);
    tenx_msec_delay(hw->eeprom.semaphore_delay);
}

int32_t ReadyEeprom(tenx_hw* hw) {
    for (uint32_t i = 0; i < kSpiMaxRetries; i += 5) {
        ShiftOutBits(hw, kSpiReadStatus, 8);
        uint16_t status = ShiftInBits(hw, 8);
        if (!(status & kSpiStatusBusy)) return TENX_SUCCESS;
        tenx_usec_delay(5);
        Standby(hw);
    }
    TENX_DEBUG("%s: SPI EEPROM Status error\n");
    return TENX_ERR_EEPROM;
}

// Acquire and ready check; a failed ready check gives everything back.
int32_t StartTransfer(tenx_hw* hw) {
    int32_t status = AcquireEeprom(hw);
    if (status != TENX_SUCCESS) return status;
    if (ReadyEeprom(hw) != TENX_SUCCESS) {
        ReleaseEeprom(hw);
        return TENX_ERR_EEPROM;
    }
    return TENX_SUCCESS;
}

uint16_t Swap16(uint16_t v) {
    return static_cast<uint16_t>((v >> 8) | (v << 8));
}

int32_t ReadBufferBitBang(tenx_hw* hw, uint16_t offset, uint16_t words, uint16_t* data) {
    int32_t status = StartTransfer(hw);
    if (status != TENX_SUCCESS) return status;
    for (uint32_t i = 0; i < words; ++i) {
        const uint32_t word = uint32_t{offset} + i;
        Standby(hw);
        uint8_t opcode = kSpiRead;
        if (hw->eeprom.address_bits == 8 && word >= 128) opcode |= kSpiA8;
        ShiftOutBits(hw, opcode, 8);
        ShiftOutBits(hw, word * 2, hw->eeprom.address_bits);
        data[i] = Swap16(ShiftInBits(hw, 16));
    }
    ReleaseEeprom(hw);
    return TENX_SUCCESS;
}

int32_t WriteBufferBitBang(tenx_hw* hw, uint16_t offset, uint16_t words, const uint16_t* data) {
    int32_t status = StartTransfer(hw);
    if (status != TENX_SUCCESS) return status;
    uint8_t opcode = kSpiWrite;
    uint32_t i = 0;
    while (i < words) {
        Standby(hw);
        ShiftOutBits(hw, kSpiWriteEnable, 8);
        Standby(hw);
        if (hw->eeprom.address_bits == 8 && uint32_t{offset} + i >= 128) opcode |= kSpiA8;
        ShiftOutBits(hw, opcode, 8);
        ShiftOutBits(hw, (uint32_t{offset} + i) * 2, hw->eeprom.address_bits);
        const uint16_t page = hw->eeprom.word_page_size;
        for (;;) {
            ShiftOutBits(hw, Swap16(data[i]), 16);
            const uint32_t sent = uint32_t{offset} + i;
            ++i;
            if (page == 0 || sent % page == uint32_t{page} - 1 || i >= words) break;
        }
        Standby(hw);
        tenx_msec_delay(10);
    }
    ReleaseEeprom(hw);
    return TENX_SUCCESS;
}

// One word of the device (the EEPROM read slot) or of the image; false when it cannot be had.
bool ImageOrDeviceWord(tenx_hw* hw, const uint16_t* image, uint32_t image_words, uint32_t index,
                       uint16_t* value, int32_t* status) {
    if (image != nullptr) {
        if (index >= image_words) {
            *status = TENX_ERR_INVALID_ARGUMENT;
            return false;
        }
        *value = image[index];
        return true;
    }
    if (index > 0xFFFF) {
        *status = TENX_ERR_INVALID_ARGUMENT;
        return false;
    }
    *status = tenx_read_eeprom(hw, static_cast<uint16_t>(index), value);
    return *status == TENX_SUCCESS;
}

}  // namespace

// ---- Parameters ----------------------------------------------------------------------------

int32_t tenx_init_eeprom_params_generic(tenx_hw* hw) {
    if (hw->eeprom.type != tenx_eeprom_uninitialized) return TENX_SUCCESS;
    hw->eeprom.type = tenx_eeprom_none;
    hw->eeprom.semaphore_delay = 10;
    hw->eeprom.word_size = 0;
    const uint32_t eec = tenx_read_reg(hw, Eec(hw));
    if (eec & TENX_EEC_PRES) {
        hw->eeprom.type = tenx_eeprom_spi;
        hw->eeprom.word_size = 1u << (((eec & TENX_EEC_SIZE_MASK) >> TENX_EEC_SIZE_SHIFT) + 6);
    }
    hw->eeprom.address_bits = (eec & TENX_EEC_ADDR_SIZE) ? 16 : 8;
    TENX_DEBUG("%s: Eeprom params: type = %d, size = %d, address bits: %d\n", hw->eeprom.type,
               hw->eeprom.word_size, hw->eeprom.address_bits);
    return TENX_SUCCESS;
}

// ---- Bit-banged access ---------------------------------------------------------------------

int32_t tenx_read_eeprom_buffer_bit_bang_generic(tenx_hw* hw, uint16_t offset, uint16_t words,
                                                 uint16_t* data) {
    hw->eeprom.ops.init_params(hw);
    if (words == 0) return TENX_ERR_INVALID_ARGUMENT;
    if (uint32_t{offset} + words > hw->eeprom.word_size) return TENX_ERR_EEPROM;
    for (uint32_t i = 0; i < words; i += kMaxChunkWords) {
        const uint16_t count =
            static_cast<uint16_t>(words - i < kMaxChunkWords ? words - i : kMaxChunkWords);
        int32_t status = ReadBufferBitBang(hw, static_cast<uint16_t>(offset + i), count, data + i);
        if (status != TENX_SUCCESS) return status;
    }
    return TENX_SUCCESS;
}

int32_t tenx_read_eeprom_bit_bang_generic(tenx_hw* hw, uint16_t offset, uint16_t* data) {
    hw->eeprom.ops.init_params(hw);
    if (offset >= hw->eeprom.word_size) return TENX_ERR_EEPROM;
    return ReadBufferBitBang(hw, offset, 1, data);
}

int32_t tenx_write_eeprom_buffer_bit_bang_generic(tenx_hw* hw, uint16_t offset, uint16_t words,
                                                  uint16_t* data) {
    hw->eeprom.ops.init_params(hw);
    if (words == 0) return TENX_ERR_INVALID_ARGUMENT;
    if (uint32_t{offset} + words > hw->eeprom.word_size) return TENX_ERR_EEPROM;
    if (hw->eeprom.word_page_size == 0 && words > kPageDetectWords) {
        int32_t status = tenx_detect_eeprom_page_size_generic(hw, offset);
        if (status != TENX_SUCCESS) return status;
    }
    for (uint32_t i = 0; i < words; i += kMaxChunkWords) {
        const uint16_t count =
            static_cast<uint16_t>(words - i < kMaxChunkWords ? words - i : kMaxChunkWords);
        int32_t status = WriteBufferBitBang(hw, static_cast<uint16_t>(offset + i), count, data + i);
        if (status != TENX_SUCCESS) return status;
    }
    return TENX_SUCCESS;
}

int32_t tenx_write_eeprom_generic(tenx_hw* hw, uint16_t offset, uint16_t data) {
    hw->eeprom.ops.init_params(hw);
    if (offset >= hw->eeprom.word_size) return TENX_ERR_EEPROM;
    return WriteBufferBitBang(hw, offset, 1, &data);
}

int32_t tenx_detect_eeprom_page_size_generic(tenx_hw* hw, uint16_t offset) {
    uint16_t pattern[kPageDetectWords];
    for (uint16_t i = 0; i < kPageDetectWords; ++i) pattern[i] = i;
    // A write of more than a page wraps inside the page: what lands at the offset tells the
    // page size.
    hw->eeprom.word_page_size = kPageDetectWords;
    int32_t status = WriteBufferBitBang(hw, offset, kPageDetectWords, pattern);
    hw->eeprom.word_page_size = 0;
    if (status != TENX_SUCCESS) return status;
    uint16_t first = 0;
    status = ReadBufferBitBang(hw, offset, 1, &first);
    if (status != TENX_SUCCESS) return status;
    hw->eeprom.word_page_size = static_cast<uint16_t>(kPageDetectWords - first);
    TENX_DEBUG("%s: Detected EEPROM page size = %d words.", hw->eeprom.word_page_size);
    return TENX_SUCCESS;
}

// ---- The EEPROM read and write registers ---------------------------------------------------

int32_t tenx_poll_eerd_eewr_done(tenx_hw* hw, uint32_t reg) {
    for (uint32_t i = 0; i < 100000; ++i) {
        if (tenx_read_reg(hw, reg) & TENX_EEPROM_RW_REG_DONE) return TENX_SUCCESS;
        tenx_usec_delay(5);
    }
    TENX_DEBUG("%s: EEPROM read/write done polling timed out\n");
    return TENX_ERR_EEPROM;
}

int32_t tenx_read_eerd_buffer_generic(tenx_hw* hw, uint16_t offset, uint16_t words,
                                      uint16_t* data) {
    hw->eeprom.ops.init_params(hw);
    if (words == 0) {
        TENX_DEBUG("%s: Invalid EEPROM words\n");
        return TENX_ERR_INVALID_ARGUMENT;
    }
    if (offset >= hw->eeprom.word_size) {
        TENX_DEBUG("%s: Invalid EEPROM offset\n");
        return TENX_ERR_EEPROM;
    }
    for (uint32_t i = 0; i < words; ++i) {
        const uint32_t eerd =
            ((uint32_t{offset} + i) << TENX_EEPROM_RW_ADDR_SHIFT) | TENX_EEPROM_RW_REG_START;
        tenx_write_reg(hw, TENX_EERD, eerd);
        if (tenx_poll_eerd_eewr_done(hw, TENX_EERD) != TENX_SUCCESS) {
            TENX_DEBUG("%s: Eeprom read timed out\n");
            return TENX_ERR_EEPROM;
        }
        data[i] = static_cast<uint16_t>(tenx_read_reg(hw, TENX_EERD) >> TENX_EEPROM_RW_REG_DATA);
    }
    return TENX_SUCCESS;
}

int32_t tenx_read_eerd_generic(tenx_hw* hw, uint16_t offset, uint16_t* data) {
    return tenx_read_eerd_buffer_generic(hw, offset, 1, data);
}

int32_t tenx_write_eewr_buffer_generic(tenx_hw* hw, uint16_t offset, uint16_t words,
                                       uint16_t* data) {
    hw->eeprom.ops.init_params(hw);
    if (words == 0) {
        TENX_DEBUG("%s: Invalid EEPROM words\n");
        return TENX_ERR_INVALID_ARGUMENT;
    }
    if (offset >= hw->eeprom.word_size) {
        TENX_DEBUG("%s: Invalid EEPROM offset\n");
        return TENX_ERR_EEPROM;
    }
    for (uint32_t i = 0; i < words; ++i) {
        if (tenx_poll_eerd_eewr_done(hw, TENX_EEWR) != TENX_SUCCESS) {
            TENX_DEBUG("%s: Eeprom write EEWR timed out\n");
            return TENX_ERR_EEPROM;
        }
        const uint32_t eewr = ((uint32_t{offset} + i) << TENX_EEPROM_RW_ADDR_SHIFT) |
                              (uint32_t{data[i]} << TENX_EEPROM_RW_REG_DATA) |
                              TENX_EEPROM_RW_REG_START;
        tenx_write_reg(hw, TENX_EEWR, eewr);
        if (tenx_poll_eerd_eewr_done(hw, TENX_EEWR) != TENX_SUCCESS) {
            TENX_DEBUG("%s: Eeprom write EEWR timed out\n");
            return TENX_ERR_EEPROM;
        }
    }
    return TENX_SUCCESS;
}

int32_t tenx_write_eewr_generic(tenx_hw* hw, uint16_t offset, uint16_t data) {
    return tenx_write_eewr_buffer_generic(hw, offset, 1, &data);
}

// ---- Checksum ------------------------------------------------------------------------------

int32_t tenx_calc_eeprom_checksum_generic(tenx_hw* hw) {
    TENX_TRACE();
    uint16_t sum = 0;
    uint16_t word = 0;
    for (uint16_t i = 0; i < kChecksumWord; ++i) {
        if (hw->eeprom.ops.read(hw, i, &word) != TENX_SUCCESS) {
            TENX_DEBUG("%s: EEPROM read failed\n");
            return TENX_ERR_EEPROM;
        }
        sum = static_cast<uint16_t>(sum + word);
    }
    for (uint16_t i = kPcieAnalogPtr; i < kFwPtr; ++i) {
        uint16_t pointer = 0;
        uint16_t length = 0;
        if (hw->eeprom.ops.read(hw, i, &pointer) != TENX_SUCCESS) {
            TENX_DEBUG("%s: EEPROM read failed\n");
            return TENX_ERR_EEPROM;
        }
        if (pointer == 0 || pointer == 0xFFFF) continue;
        if (hw->eeprom.ops.read(hw, pointer, &length) != TENX_SUCCESS) {
            TENX_DEBUG("%s: EEPROM read failed\n");
            return TENX_ERR_EEPROM;
        }
        if (length == 0 || length == 0xFFFF) continue;
        for (uint32_t j = uint32_t{pointer} + 1; j <= uint32_t{pointer} + length; ++j) {
            // A section that runs past the 16-bit word space cannot be read.
            if (j > 0xFFFF ||
                hw->eeprom.ops.read(hw, static_cast<uint16_t>(j), &word) != TENX_SUCCESS) {
                TENX_DEBUG("%s: EEPROM read failed\n");
                return TENX_ERR_EEPROM;
            }
            sum = static_cast<uint16_t>(sum + word);
        }
    }
    return static_cast<uint16_t>(kChecksumSum - sum);
}

int32_t tenx_validate_eeprom_checksum_generic(tenx_hw* hw, uint16_t* checksum) {
    TENX_TRACE();
    uint16_t word = 0;
    int32_t status = hw->eeprom.ops.read(hw, 0, &word);
    if (status != TENX_SUCCESS) {
        TENX_DEBUG("%s: EEPROM read failed\n");
        return status;
    }
    const int32_t computed = hw->eeprom.ops.calc_checksum(hw);
    if (computed < 0) return computed;
    uint16_t stored = 0;
    status = hw->eeprom.ops.read(hw, kChecksumWord, &stored);
    if (status != TENX_SUCCESS) {
        TENX_DEBUG("%s: EEPROM read failed\n");
        return status;
    }
    if (stored != static_cast<uint16_t>(computed)) status = TENX_ERR_EEPROM_CHECKSUM;
    if (checksum != nullptr) *checksum = static_cast<uint16_t>(computed);
    return status;
}

int32_t tenx_update_eeprom_checksum_generic(tenx_hw* hw) {
    TENX_TRACE();
    uint16_t word = 0;
    int32_t status = hw->eeprom.ops.read(hw, 0, &word);
    if (status != TENX_SUCCESS) {
        TENX_DEBUG("%s: EEPROM read failed\n");
        return status;
    }
    const int32_t computed = hw->eeprom.ops.calc_checksum(hw);
    if (computed < 0) return computed;
    return hw->eeprom.ops.write(hw, kChecksumWord, static_cast<uint16_t>(computed));
}

// ---- Part number ---------------------------------------------------------------------------

int32_t tenx_read_pba_string_generic(tenx_hw* hw, uint8_t* buffer, uint32_t size) {
    TENX_TRACE();
    if (buffer == nullptr) {
        TENX_DEBUG("%s: PBA string buffer was null\n");
        return TENX_ERR_INVALID_ARGUMENT;
    }
    uint16_t data = 0;
    uint16_t pointer = 0;
    int32_t status = hw->eeprom.ops.read(hw, kPbaWord0, &data);
    if (status != TENX_SUCCESS) {
        TENX_DEBUG("%s: NVM Read Error\n");
        return status;
    }
    status = hw->eeprom.ops.read(hw, kPbaWord1, &pointer);
    if (status != TENX_SUCCESS) {
        TENX_DEBUG("%s: NVM Read Error\n");
        return status;
    }
    if (data != kPbaPtrGuard) {
        TENX_DEBUG("%s: NVM PBA number is not stored as string\n");
        if (size < 11) {
            TENX_DEBUG("%s: PBA string buffer too small\n");
            return TENX_ERR_NO_SPACE;
        }
        // Four digits of word 0x15, the two high digits of 0x16, "-0", its two low digits.
        const uint8_t nibbles[10] = {static_cast<uint8_t>((data >> 12) & 0xF),
                                     static_cast<uint8_t>((data >> 8) & 0xF),
                                     static_cast<uint8_t>((data >> 4) & 0xF),
                                     static_cast<uint8_t>(data & 0xF),
                                     static_cast<uint8_t>((pointer >> 12) & 0xF),
                                     static_cast<uint8_t>((pointer >> 8) & 0xF),
                                     0xFF,
                                     0x00,
                                     static_cast<uint8_t>((pointer >> 4) & 0xF),
                                     static_cast<uint8_t>(pointer & 0xF)};
        for (int i = 0; i < 10; ++i) {
            const uint8_t n = nibbles[i];
            buffer[i] = n == 0xFF ? '-' : static_cast<uint8_t>(n < 10 ? '0' + n : 'A' + n - 10);
        }
        buffer[10] = '\0';
        return TENX_SUCCESS;
    }
    uint16_t length = 0;
    status = hw->eeprom.ops.read(hw, pointer, &length);
    if (status != TENX_SUCCESS) {
        TENX_DEBUG("%s: NVM Read Error\n");
        return status;
    }
    if (length == 0 || length == 0xFFFF) {
        TENX_DEBUG("%s: NVM PBA number section invalid length\n");
        return TENX_ERR_PBA_SECTION;
    }
    if (size < uint32_t{length} * 2 - 1) {
        TENX_DEBUG("%s: PBA string buffer too small\n");
        return TENX_ERR_NO_SPACE;
    }
    uint32_t out = 0;
    for (uint32_t i = 1; i < length; ++i) {
        if (uint32_t{pointer} + i > 0xFFFF) return TENX_ERR_EEPROM;
        status = hw->eeprom.ops.read(hw, static_cast<uint16_t>(pointer + i), &data);
        if (status != TENX_SUCCESS) {
            TENX_DEBUG("%s: NVM Read Error\n");
            return status;
        }
        buffer[out++] = static_cast<uint8_t>(data >> 8);
        buffer[out++] = static_cast<uint8_t>(data & 0xFF);
    }
    buffer[out] = '\0';
    return TENX_SUCCESS;
}

int32_t tenx_read_pba_num_generic(tenx_hw* hw, uint32_t* pba) {
    TENX_TRACE();
    uint16_t data = 0;
    int32_t status = hw->eeprom.ops.read(hw, kPbaWord0, &data);
    if (status != TENX_SUCCESS) {
        TENX_DEBUG("%s: NVM Read Error\n");
        return status;
    }
    if (data == kPbaPtrGuard) {
        TENX_DEBUG("%s: NVM Not supported\n");
        return TENX_NOT_IMPLEMENTED;
    }
    *pba = uint32_t{data} << 16;
    status = hw->eeprom.ops.read(hw, kPbaWord1, &data);
    if (status != TENX_SUCCESS) {
        TENX_DEBUG("%s: NVM Read Error\n");
        return status;
    }
    *pba |= data;
    return TENX_SUCCESS;
}

int32_t tenx_get_pba_block_size(tenx_hw* hw, const uint16_t* image, uint32_t image_words,
                                uint16_t* size) {
    TENX_TRACE();
    uint16_t words[2];
    if (image != nullptr) {
        if (image_words < kPbaMinImageWords) return TENX_ERR_PARAM;
        words[0] = image[kPbaWord0];
        words[1] = image[kPbaWord1];
    } else {
        int32_t status = tenx_read_eeprom_buffer(hw, kPbaWord0, 2, words);
        if (status != TENX_SUCCESS) return status;
    }
    uint16_t length = 0;
    if (words[0] == kPbaPtrGuard) {
        if (image != nullptr) {
            if (words[1] >= image_words) return TENX_ERR_PARAM;
            length = image[words[1]];
        } else {
            int32_t status = tenx_read_eeprom(hw, words[1], &length);
            if (status != TENX_SUCCESS) return status;
        }
        if (length == 0 || length == 0xFFFF) return TENX_ERR_PBA_SECTION;
    }
    if (size != nullptr) *size = length;
    return TENX_SUCCESS;
}

int32_t tenx_read_pba_raw(tenx_hw* hw, const uint16_t* image, uint32_t image_words,
                          uint16_t max_block_words, tenx_pba* pba) {
    if (pba == nullptr) return TENX_ERR_PARAM;
    if (image != nullptr) {
        if (image_words < kPbaMinImageWords) return TENX_ERR_PARAM;
        pba->word[0] = image[kPbaWord0];
        pba->word[1] = image[kPbaWord1];
    } else {
        int32_t status = tenx_read_eeprom_buffer(hw, kPbaWord0, 2, pba->word);
        if (status != TENX_SUCCESS) return status;
    }
    if (pba->word[0] != kPbaPtrGuard) return TENX_SUCCESS;
    if (pba->pba_block == nullptr) return TENX_ERR_PARAM;
    uint16_t length = 0;
    int32_t status = tenx_get_pba_block_size(hw, image, image_words, &length);
    if (status != TENX_SUCCESS) return status;
    if (length > max_block_words) return TENX_ERR_PARAM;
    if (image != nullptr) {
        if (uint32_t{pba->word[1]} + length > image_words) return TENX_ERR_PARAM;
        std::memcpy(pba->pba_block, image + pba->word[1], length * sizeof(uint16_t));
        return TENX_SUCCESS;
    }
    return tenx_read_eeprom_buffer(hw, pba->word[1], length, pba->pba_block);
}

int32_t tenx_write_pba_raw(tenx_hw* hw, uint16_t* image, uint32_t image_words,
                           const tenx_pba* pba) {
    if (pba == nullptr) return TENX_ERR_PARAM;
    uint16_t words[2] = {pba->word[0], pba->word[1]};
    if (image != nullptr) {
        if (image_words < kPbaMinImageWords) return TENX_ERR_PARAM;
        image[kPbaWord0] = words[0];
        image[kPbaWord1] = words[1];
    } else {
        int32_t status = tenx_write_eeprom_buffer(hw, kPbaWord0, 2, words);
        if (status != TENX_SUCCESS) return status;
    }
    if (words[0] != kPbaPtrGuard) return TENX_SUCCESS;
    if (pba->pba_block == nullptr) return TENX_ERR_PARAM;
    const uint16_t length = pba->pba_block[0];
    if (image != nullptr) {
        if (uint32_t{words[1]} + length > image_words) return TENX_ERR_PARAM;
        std::memcpy(image + words[1], pba->pba_block, length * sizeof(uint16_t));
        return TENX_SUCCESS;
    }
    return tenx_write_eeprom_buffer(hw, words[1], length, pba->pba_block);
}

// ---- NVM version ---------------------------------------------------------------------------

void tenx_get_nvm_version(tenx_hw* hw, tenx_nvm_version* version) {
    std::memset(version, 0, sizeof *version);
    // A word that cannot be read counts as 0xFFFF.
    auto word = [hw](uint32_t index) {
        uint16_t value = 0xFFFF;
        if (index > 0xFFFF || tenx_read_eeprom(hw, static_cast<uint16_t>(index), &value) != 0)
            value = 0xFFFF;
        return value;
    };
    auto split = [](uint16_t w, uint8_t* major, uint16_t* minor, uint8_t* id) {
        *major = static_cast<uint8_t>(w >> 12);
        *minor = static_cast<uint16_t>((w >> 4) & 0xFF);
        *id = static_cast<uint8_t>(w & 0xF);
    };
    switch (hw->mac.type) {
        case TENX_MAC_TARKA:
            split(word(kVersion2A), &version->version_major, &version->version_minor,
                  &version->version_id);
            break;
        case TENX_MAC_YIMDA:
        case TENX_MAC_YORVA:
        case TENX_MAC_YORVAEM_X:
        case TENX_MAC_YORVAEM_A:
            split(word(kVersionYimda), &version->version_major, &version->version_minor,
                  &version->version_id);
            split(word(kVersion2), &version->version2_major, &version->version2_minor,
                  &version->version2_id);
            break;
        default:
            break;
    }
    const uint16_t a = word(kEtrackLow);
    const uint16_t b = word(kEtrackHigh);
    version->etrack_id = (b & 0x8000) ? (uint32_t{b} << 16 | a) : (uint32_t{a} << 16 | b);
    const uint16_t v3 = word(kVersion3);
    version->version3_major = static_cast<uint8_t>(v3 >> 12);
    version->version3_minor = static_cast<uint8_t>(v3 & 0xF);
    version->version_word_2a = word(kVersion2A);
    uint16_t phy = 0;
    if (tenx_get_phy_firmware_version(hw, &phy) != TENX_SUCCESS) phy = 0xFFFF;
    version->phy_fw_major = static_cast<uint8_t>(phy >> 8);
    version->phy_fw_minor = static_cast<uint8_t>(phy & 0xFF);
    const uint16_t orom = word(kOromPtr);
    if (orom != 0 && orom != 0xFFFF) {
        const uint16_t high = word(uint32_t{orom} + kOromBlockHigh);
        const uint16_t low = word(uint32_t{orom} + kOromBlockLow);
        if (high != 0 && low != 0) {
            version->oprom_valid = 1;
            version->oprom_major = static_cast<uint8_t>(low >> 8);
            version->oprom_build = static_cast<uint16_t>(((low & 0xFF) << 8) | (high >> 8));
            version->oprom_patch = static_cast<uint8_t>(high & 0xFF);
        }
    }
}

// ---- Protected blocks ----------------------------------------------------------------------

int32_t tenx_get_protected_block_size_generic(tenx_hw* hw, tenx_protected_block* block,
                                              const uint16_t* image, uint32_t image_words) {
    if (block == nullptr) return TENX_ERR_INVALID_ARGUMENT;
    if (block->size != 0) return TENX_SUCCESS;
    int32_t status = TENX_SUCCESS;
    uint16_t base = 0;
    if (block->is_pointer) {
        if (!ImageOrDeviceWord(hw, image, image_words, block->word_address, &base, &status))
            return image != nullptr ? TENX_ERR_INVALID_ARGUMENT : status;
        if (base == 0xFFFF) {
            block->size = 0;
            return TENX_SUCCESS;
        }
    }
    uint16_t word = 0;
    switch (block->kind) {
        case 0x80:
            if (!ImageOrDeviceWord(hw, image, image_words, uint32_t{base} + 1, &word, &status))
                return status;
            block->size = word / 2;
            break;
        case 0x200:
            if (!ImageOrDeviceWord(hw, image, image_words, base, &word, &status)) return status;
            block->size = uint32_t{word} + 1;
            break;
        case 0x1000:
            if (!ImageOrDeviceWord(hw, image, image_words, uint32_t{base} + 1, &word, &status))
                return status;
            block->size = (word >> 8) / 2u;
            break;
        default:
            return TENX_ERR_INVALID_ARGUMENT;
    }
    return TENX_SUCCESS;
}

namespace {

// The first word of a record's block: its address, or its pointer plus the offset.
bool BlockStart(tenx_hw* hw, const tenx_protected_block& block, const uint16_t* image,
                uint32_t image_words, uint32_t* start, uint16_t* pointer, int32_t* status) {
    *start = block.word_address;
    *pointer = 0;
    if (!block.is_pointer) return true;
    if (!ImageOrDeviceWord(hw, image, image_words, block.word_address, pointer, status))
        return false;
    *start = uint32_t{*pointer} + block.pointer_offset;
    return true;
}

int32_t ReadProtectedBlock(tenx_hw* hw, tenx_protected_block* block, const uint16_t* image,
                           uint32_t image_words) {
    int32_t status = TENX_SUCCESS;
    uint32_t start = 0;
    uint16_t pointer = 0;
    if (!BlockStart(hw, *block, image, image_words, &start, &pointer, &status)) return status;
    if (block->size == 0) return TENX_SUCCESS;
    if (image != nullptr) {
        if (uint64_t{start} + block->size > image_words) return TENX_ERR_INVALID_ARGUMENT;
        std::memcpy(block->data, image + start, block->size * sizeof(uint16_t));
        return TENX_SUCCESS;
    }
    if (uint64_t{start} + block->size > 0x10000) return TENX_ERR_INVALID_ARGUMENT;
    for (uint32_t done = 0; done < block->size;) {
        const uint32_t chunk = block->size - done > 0xFFFF ? 0xFFFF : block->size - done;
        status = tenx_read_eeprom_buffer(hw, static_cast<uint16_t>(start + done),
                                         static_cast<uint16_t>(chunk), block->data + done);
        if (status != TENX_SUCCESS) return status;
        done += chunk;
    }
    return TENX_SUCCESS;
}

int32_t WriteProtectedBlock(tenx_hw* hw, tenx_protected_block* block, uint16_t* image,
                            uint32_t image_words) {
    int32_t status = TENX_SUCCESS;
    uint32_t start = 0;
    uint16_t pointer = 0;
    if (!BlockStart(hw, *block, image, image_words, &start, &pointer, &status)) return status;
    if (block->is_pointer && pointer == 0xFFFF) {
        TENX_DEBUG("%s: Error. Cannot merge record %d", block->word_address);
        return TENX_ERR_EEPROM;
    }
    if (image != nullptr && uint64_t{start} + block->size > image_words)
        return TENX_ERR_INVALID_ARGUMENT;
    if (uint64_t{start} + block->size > 0x10000) return TENX_ERR_INVALID_ARGUMENT;
    for (uint32_t i = 0; i < block->size; ++i) {
        const uint16_t index = static_cast<uint16_t>(start + i);
        uint16_t current = 0;
        status = tenx_read_eeprom(hw, index, &current);
        if (status != TENX_SUCCESS) return status;
        const uint16_t merged =
            static_cast<uint16_t>((current & ~block->mask) | (block->data[i] & block->mask));
        if (image != nullptr) {
            image[index] = merged;
        } else {
            status = tenx_write_eeprom(hw, index, merged);
            if (status != TENX_SUCCESS) return status;
        }
    }
    return TENX_SUCCESS;
}

bool AllHaveData(const tenx_protected_block* blocks, uint16_t count) {
    if (blocks == nullptr) return false;
    for (uint16_t i = 0; i < count; ++i)
        if (blocks[i].data == nullptr) return false;
    return true;
}

}  // namespace

int32_t tenx_read_protected_blocks_generic(tenx_hw* hw, tenx_protected_block* blocks,
                                           uint16_t count, const uint16_t* image,
                                           uint32_t image_words) {
    if (!AllHaveData(blocks, count)) return TENX_ERR_INVALID_ARGUMENT;
    for (uint16_t i = 0; i < count; ++i) {
        int32_t status = ReadProtectedBlock(hw, &blocks[i], image, image_words);
        if (status != TENX_SUCCESS) return status;
    }
    return TENX_SUCCESS;
}

int32_t tenx_write_protected_blocks_generic(tenx_hw* hw, tenx_protected_block* blocks,
                                            uint16_t count, uint16_t* image, uint32_t image_words) {
    if (!AllHaveData(blocks, count)) return TENX_ERR_INVALID_ARGUMENT;
    for (uint16_t i = 0; i < count; ++i) {
        int32_t status = WriteProtectedBlock(hw, &blocks[i], image, image_words);
        if (status != TENX_SUCCESS) return status;
    }
    return TENX_SUCCESS;
}

int32_t tenx_get_protected_blocks_from_table(tenx_hw* hw, const tenx_protected_block* table,
                                             uint16_t table_length, tenx_protected_block* blocks,
                                             uint16_t* count, uint32_t mask, const uint16_t* image,
                                             uint32_t image_words) {
    uint16_t found = 0;
    for (uint16_t i = 0; i < table_length; ++i) {
        const tenx_protected_block& row = table[i];
        if ((row.kind & mask) == 0) continue;
        if (row.is_pointer) {
            uint16_t pointer = 0;
            int32_t status =
                tenx_read_eeprom(hw, static_cast<uint16_t>(row.word_address), &pointer);
            if (status != TENX_SUCCESS) return status;
            if (pointer == 0xFFFF) continue;
        }
        if (blocks == nullptr) {
            ++found;
            continue;
        }
        if (found >= *count) return TENX_ERR_NO_SPACE;
        blocks[found] = row;
        int32_t status = tenx_get_protected_block_size(hw, &blocks[found], image, image_words);
        ++found;
        if (status != TENX_SUCCESS) {
            *count = found;
            return status;
        }
    }
    *count = found;
    return TENX_SUCCESS;
}
