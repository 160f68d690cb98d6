// The LAN-on-motherboard family: the flash-sequencer window and its cycles, one read, write or
// erase of the GbE region at a time, and the search for the valid NVM bank.
#include "chipcode/gqb/gqb_uvarlan.h"
#include "chipcode/gqb/gqb_uvarlan_local.h"

using namespace gqb_uvarlan_local;

// ---- The flash window ---------------------------------------------------------------------------

namespace {

uint16_t ReadStatus(gqb_hw* hw) {
    return gqb_read_flash_reg16(hw, hw->flash_address, GQB_FLASH_HSFSTS);
}

void WriteStatus(gqb_hw* hw, uint16_t status) {
    if (IsKosr(hw))
        gqb_write_flash_reg32(hw, hw->flash_address, GQB_FLASH_HSFSTS, status);
    else
        gqb_write_flash_reg16(hw, hw->flash_address, GQB_FLASH_HSFSTS, status);
}

uint16_t ReadControl(gqb_hw* hw) {
    if (IsKosr(hw))
        return static_cast<uint16_t>(
            gqb_read_flash_reg32(hw, hw->flash_address, GQB_FLASH_HSFSTS) >> 16);
    return gqb_read_flash_reg16(hw, hw->flash_address, GQB_FLASH_HSFCTL);
}

void WriteControl(gqb_hw* hw, uint16_t control) {
    if (IsKosr(hw))
        gqb_write_flash_reg32(hw, hw->flash_address, GQB_FLASH_HSFSTS, uint32_t{control} << 16);
    else
        gqb_write_flash_reg16(hw, hw->flash_address, GQB_FLASH_HSFCTL, control);
}

uint32_t Linear(const gqb_hw* hw, uint32_t offset) {
    return hw->nvm.flash_base_addr + (offset & kLinearAddressMask);
}

// One read or write of 1, 2 or 4 bytes, repeated while a cycle ends with its error (or done) bit.
int32_t Transfer(gqb_hw* hw, uint32_t offset, uint8_t size, bool write, uint32_t* data,
                 const char* caller) {
    int32_t ret = GQB_ERR_NVM;
    for (uint32_t attempt = 0;; ++attempt) {
        gqb_usec_delay(1);
        ret = gqb_flash_cycle_init_uvarlan(hw);
        if (ret != GQB_SUCCESS) return ret;
        uint16_t control = ReadControl(hw);
        control = static_cast<uint16_t>((control & 0xFCF9) | (size - 1) << 8 |
                                        (write ? GQB_HSFCTL_CYCLE_WRITE : GQB_HSFCTL_CYCLE_READ));
        WriteControl(hw, control);
        gqb_write_flash_reg32(hw, hw->flash_address, GQB_FLASH_FADDR, Linear(hw, offset));
        if (write) {
            const uint32_t mask = size == 1 ? 0xFFu : size == 2 ? 0xFFFFu : 0xFFFFFFFFu;
            gqb_write_flash_reg32(hw, hw->flash_address, GQB_FLASH_FDATA0, *data & mask);
        }
        ret = gqb_flash_cycle_uvarlan(hw, kCyclePolls);
        if (ret == GQB_SUCCESS) {
            if (!write) {
                const uint32_t value =
                    gqb_read_flash_reg32(hw, hw->flash_address, GQB_FLASH_FDATA0);
                *data = size == 1 ? value & 0xFF : size == 2 ? value & 0xFFFF : value;
            }
            return GQB_SUCCESS;
        }
        const uint16_t status = ReadStatus(hw);
        if (!(status & (GQB_HSFSTS_ERROR | GQB_HSFSTS_DONE))) {
            PaxPrintDebugMessage(PAX_DEBUG_SHARED_CODE,
                                 "%s: Timeout error - flash cycle did not complete.\n", caller);
            return ret;
        }
        if (attempt >= kCycleRepeats) return ret;
    }
}

}  // namespace

// ---- Flash cycles -------------------------------------------------------------------------------

int32_t gqb_flash_cycle_init_uvarlan(gqb_hw* hw) {
    GQB_ENTER();
    uint16_t status = ReadStatus(hw);
    if (!(status & GQB_HSFSTS_DESCRIPTOR_VALID)) {
        GQB_DEBUG("Flash descriptor invalid.  SW Sequencing must be used.\n");
        return GQB_ERR_NVM;
    }
    WriteStatus(hw, static_cast<uint16_t>(status | GQB_HSFSTS_ERROR | GQB_HSFSTS_ACCESS_ERROR));
    if (!(status & GQB_HSFSTS_IN_PROGRESS)) {
        WriteStatus(hw, static_cast<uint16_t>(status | GQB_HSFSTS_DONE | GQB_HSFSTS_ERROR |
                                              GQB_HSFSTS_ACCESS_ERROR));
        return GQB_SUCCESS;
    }
    for (uint32_t poll = 0; poll < kCyclePolls; ++poll) {
        status = ReadStatus(hw);
        if (!(status & GQB_HSFSTS_IN_PROGRESS)) {
            WriteStatus(hw, static_cast<uint16_t>(status | GQB_HSFSTS_DONE));
            return GQB_SUCCESS;
        }
        gqb_usec_delay(1);
    }
    GQB_DEBUG("Flash controller busy, cannot get access\n");
    return GQB_ERR_NVM;
}

int32_t gqb_flash_cycle_uvarlan(gqb_hw* hw, uint32_t timeout) {
    GQB_ENTER();
    WriteControl(hw, static_cast<uint16_t>(ReadControl(hw) | GQB_HSFCTL_GO));
    uint16_t status = 0;
    for (uint32_t poll = 0; poll <= timeout; ++poll) {
        status = ReadStatus(hw);
        if (status & GQB_HSFSTS_DONE) break;
        gqb_usec_delay(1);
    }
    return (status & GQB_HSFSTS_DONE) && !(status & GQB_HSFSTS_ERROR) ? GQB_SUCCESS : GQB_ERR_NVM;
}

int32_t gqb_read_flash_data_uvarlan(gqb_hw* hw, uint32_t offset, uint8_t size, uint16_t* data) {
    GQB_ENTER();
    if (size < 1 || size > 2 || offset > kLinearAddressMask || data == nullptr) return GQB_ERR_NVM;
    uint32_t value = 0;
    int32_t ret = Transfer(hw, offset, size, false, &value, __func__);
    if (ret == GQB_SUCCESS) *data = static_cast<uint16_t>(value);
    return ret;
}

int32_t gqb_read_flash_data32_uvarlan(gqb_hw* hw, uint32_t offset, uint32_t* data) {
    GQB_ENTER();
    if (!IsKosr(hw) || offset > kLinearAddressMask || data == nullptr) return GQB_ERR_NVM;
    return Transfer(hw, offset, 4, false, data, __func__);
}

int32_t gqb_write_flash_data_uvarlan(gqb_hw* hw, uint32_t offset, uint8_t size, uint16_t data) {
    GQB_ENTER();
    const bool sizeOk = IsKosr(hw) ? size == 4 : size >= 1 && size <= 2;
    if (!sizeOk || offset > kLinearAddressMask) return GQB_ERR_NVM;
    uint32_t value = data;
    return Transfer(hw, offset, size, true, &value, __func__);
}

int32_t gqb_write_flash_data32_uvarlan(gqb_hw* hw, uint32_t offset, uint32_t data) {
    GQB_ENTER();
    if (IsKosr(hw) && offset > kLinearAddressMask) return GQB_ERR_NVM;
    return Transfer(hw, offset, 4, true, &data, __func__);
}

int32_t gqb_read_flash_byte_uvarlan(gqb_hw* hw, uint32_t offset, uint8_t* data) {
    if (IsKosr(hw) || data == nullptr) return GQB_ERR_NVM;
    uint16_t word = 0;
    int32_t ret = gqb_read_flash_data_uvarlan(hw, offset, 1, &word);
    if (ret == GQB_SUCCESS) *data = static_cast<uint8_t>(word);
    return ret;
}

int32_t gqb_read_flash_word_uvarlan(gqb_hw* hw, uint32_t offset, uint16_t* data) {
    GQB_ENTER();
    if (data == nullptr) return GQB_ERR_NVM;
    return gqb_read_flash_data_uvarlan(hw, offset << 1, 2, data);
}

int32_t gqb_read_flash_dword_uvarlan(gqb_hw* hw, uint32_t offset, uint32_t* data) {
    GQB_ENTER();
    if (data == nullptr) return GQB_ERR_NVM;
    return gqb_read_flash_data32_uvarlan(hw, offset << 1, data);
}

int32_t gqb_write_flash_byte_uvarlan(gqb_hw* hw, uint32_t offset, uint8_t data) {
    GQB_ENTER();
    return gqb_write_flash_data_uvarlan(hw, offset, 1, data);
}

int32_t gqb_write_flash_word_uvarlan(gqb_hw* hw, uint32_t offset, uint16_t data) {
    GQB_ENTER();
    return gqb_write_flash_data_uvarlan(hw, offset << 1, 2, data);
}

int32_t gqb_retry_write_flash_byte_uvarlan(gqb_hw* hw, uint32_t offset, uint8_t byte) {
    GQB_ENTER();
    if (gqb_write_flash_byte_uvarlan(hw, offset, byte) == GQB_SUCCESS) return GQB_SUCCESS;
    for (uint32_t retry = 0; retry < kWriteRetries; ++retry) {
        GQB_DEBUG("Retrying Byte %2.2X at offset %u\n", byte, offset);
        gqb_usec_delay(100);
        if (gqb_write_flash_byte_uvarlan(hw, offset, byte) == GQB_SUCCESS) return GQB_SUCCESS;
    }
    return GQB_ERR_NVM;
}

int32_t gqb_retry_write_flash_dword_uvarlan(gqb_hw* hw, uint32_t offset, uint32_t dword) {
    GQB_ENTER();
    offset <<= 1;
    if (gqb_write_flash_data32_uvarlan(hw, offset, dword) == GQB_SUCCESS) return GQB_SUCCESS;
    for (uint32_t retry = 0; retry < kWriteRetries; ++retry) {
        GQB_DEBUG("Retrying Byte %8.8X at offset %u\n", dword, offset);
        gqb_usec_delay(100);
        if (gqb_write_flash_data32_uvarlan(hw, offset, dword) == GQB_SUCCESS) return GQB_SUCCESS;
    }
    return GQB_ERR_NVM;
}

int32_t gqb_erase_flash_bank_uvarlan(gqb_hw* hw, uint32_t bank) {
    GQB_ENTER();
    static constexpr uint32_t kBlockBytes[4] = {256, 4 * 1024, 8 * 1024, 64 * 1024};
    const uint32_t bankBytes = hw->nvm.flash_bank_size * 2;
    const uint16_t status = ReadStatus(hw);
    const uint32_t block = kBlockBytes[(status & GQB_HSFSTS_ERASE_SIZE) >> 3];
    const uint32_t start = hw->nvm.flash_base_addr + (bank == 1 ? bankBytes : 0);
    // An erase cycle clears the whole block that holds its address. A block larger than the bank,
    // or one that starts before it, would clear the other bank (the valid image) or the
    // platform's own regions.
    if (bankBytes == 0 || block > bankBytes || start % block != 0) {
        GQB_DEBUG("Erase block of %u bytes does not fit the NVM bank of %u bytes at 0x%x\n", block,
                  bankBytes, start);
        return GQB_ERR_NVM;
    }
    const uint32_t iterations = block == kBlockBytes[0] ? bankBytes / block : 1;
    uint32_t repeats = 0;
    for (uint32_t j = 0; j < iterations;) {
        int32_t ret = gqb_flash_cycle_init_uvarlan(hw);
        if (ret != GQB_SUCCESS) return ret;
        WriteControl(hw, static_cast<uint16_t>(ReadControl(hw) | GQB_HSFCTL_CYCLE_ERASE));
        gqb_write_flash_reg32(hw, hw->flash_address, GQB_FLASH_FADDR, start + j * block);
        ret = gqb_flash_cycle_uvarlan(hw, kCyclePolls);
        if (ret == GQB_SUCCESS) {
            ++j;
            continue;
        }
        const uint16_t after = ReadStatus(hw);
        if (!(after & (GQB_HSFSTS_ERROR | GQB_HSFSTS_DONE))) return ret;
        if (repeats == kCycleRepeats) return ret;
        ++repeats;
    }
    return GQB_SUCCESS;
}

int32_t gqb_valid_nvm_bank_detect_uvarlan(gqb_hw* hw, uint32_t* bank) {
    GQB_ENTER();
    if (bank == nullptr) return GQB_ERR_NVM;
    const uint32_t type = hw->mac.type;
    if (type == gqb_uvarlan || type == gqb_uvatlan) {
        const uint32_t eecd = gqb_read_reg(hw, GQB_EECD);
        if ((eecd & kEecdBankValid) == kEecdBankValid) {
            *bank = (eecd & kEecdBank1) ? 1 : 0;
            return GQB_SUCCESS;
        }
        GQB_DEBUG("Unable to determine valid NVM bank via EEC - reading flash signature\n");
    }
    *bank = 0;
    if (IsKosr(hw)) {
        for (uint32_t b = 0; b < 2; ++b) {
            uint32_t dword = 0;
            const uint32_t word = GQB_NVM_BANK_SIGNATURE_WORD + (b ? hw->nvm.flash_bank_size : 0);
            int32_t ret = gqb_read_flash_dword_uvarlan(hw, word, &dword);
            if (ret != GQB_SUCCESS) return ret;
            if (SignatureValid(static_cast<uint8_t>(dword >> 8))) {
                *bank = b;
                return GQB_SUCCESS;
            }
        }
    } else {
        const uint32_t signature = GQB_NVM_BANK_SIGNATURE_WORD * 2 + 1;
        for (uint32_t b = 0; b < 2; ++b) {
            uint8_t byte = 0;
            const uint32_t offset = signature + (b ? hw->nvm.flash_bank_size * 2 : 0);
            int32_t ret = gqb_read_flash_byte_uvarlan(hw, offset, &byte);
            if (ret != GQB_SUCCESS) return ret;
            if (SignatureValid(byte)) {
                *bank = b;
                return GQB_SUCCESS;
            }
        }
    }
    GQB_DEBUG("ERROR: No valid NVM bank present\n");
    return GQB_ERR_NVM;
}
