// The LAN-on-motherboard family: the NVM, read through the shadow RAM and committed by copying
// the image into the other bank and moving the valid signature over.
#include "chipcode/gqb/gqb_uvarlan.h"
#include "chipcode/gqb/gqb_uvarlan_local.h"

using namespace gqb_uvarlan_local;

// ---- NVM ----------------------------------------------------------------------------------------

namespace {

void ResetShadowRam(gqb_hw* hw) {
    for (gqb_shadow_ram_entry& e : hw->dev_spec.uvarlan.shadow_ram) {
        e.value = 0xFFFF;
        e.modified = false;
    }
}

bool InBounds(const gqb_hw* hw, uint16_t offset, uint16_t words, const char* caller) {
    if (offset >= hw->nvm.word_size || words > hw->nvm.word_size - offset || words == 0) {
        PaxPrintDebugMessage(PAX_DEBUG_SHARED_CODE, "%s: nvm parameter(s) out of bounds\n", caller);
        return false;
    }
    return true;
}

// The valid bank, or bank 0 (with the message) when none is found.
uint32_t ValidBank(gqb_hw* hw, const char* caller) {
    uint32_t bank = 0;
    if (gqb_valid_nvm_bank_detect_uvarlan(hw, &bank) != GQB_SUCCESS) {
        PaxPrintDebugMessage(PAX_DEBUG_SHARED_CODE,
                             "%s: Could not detect valid bank, assuming bank 0\n", caller);
        bank = 0;
    }
    return bank;
}

// The value the commit writes at NVM word i: the shadow entry when modified, else the old bank's.
uint16_t Committed(const gqb_hw* hw, uint32_t i, uint16_t flash) {
    const gqb_shadow_ram_entry& e = hw->dev_spec.uvarlan.shadow_ram[i];
    uint16_t value = e.modified ? e.value : flash;
    // The new bank stays invalid while it is written.
    if (i == GQB_NVM_BANK_SIGNATURE_WORD) value |= GQB_NVM_BANK_SIGNATURE_MASK;
    return value;
}

// Reads the new bank back against the image the commit wrote there: a bank is switched to only
// when it holds exactly that image.
int32_t VerifyBank(gqb_hw* hw, uint32_t newBase, const uint16_t* image, bool dwords,
                   const char* caller) {
    for (uint32_t i = 0; i < GQB_SHADOW_RAM_WORDS; i += dwords ? 2 : 1) {
        uint32_t now = 0, expect = image[i];
        int32_t ret = GQB_SUCCESS;
        if (dwords) {
            ret = gqb_read_flash_dword_uvarlan(hw, newBase + i, &now);
            expect |= uint32_t{image[i + 1]} << 16;
        } else {
            uint16_t word = 0;
            ret = gqb_read_flash_word_uvarlan(hw, newBase + i, &word);
            now = word;
        }
        if (ret != GQB_SUCCESS) return ret;
        if (now != expect) {
            PaxPrintDebugMessage(PAX_DEBUG_SHARED_CODE,
                                 "%s: New bank word 0x%x reads 0x%x, written 0x%x\n", caller, i,
                                 now, expect);
            return GQB_ERR_NVM;
        }
    }
    return GQB_SUCCESS;
}

// The shape both commits share: the checksum into the shadow RAM, the erase of the new bank, the
// family's copy and switch, the reload.
int32_t Commit(gqb_hw* hw, int32_t (*copy_and_switch)(gqb_hw*, uint32_t oldBase, uint32_t newBase),
               const char* caller) {
    int32_t ret = gqb_update_nvm_checksum_generic(hw);
    if (ret == GQB_SUCCESS && hw->nvm.type == GQB_NVM_FLASH_CYCLES) {
        hw->nvm.ops.acquire(hw);
        const uint32_t bank = ValidBank(hw, caller);
        const uint32_t oldBase = bank == 0 ? 0 : hw->nvm.flash_bank_size;
        const uint32_t newBase = bank == 0 ? hw->nvm.flash_bank_size : 0;
        ret = gqb_erase_flash_bank_uvarlan(hw, bank == 0 ? 1 : 0);
        if (ret == GQB_SUCCESS) ret = copy_and_switch(hw, oldBase, newBase);
        hw->nvm.ops.release(hw);
        if (ret == GQB_SUCCESS) {
            hw->nvm.ops.reload(hw);
            gqb_msec_delay(10);
        }
    }
    if (ret != GQB_SUCCESS)
        PaxPrintDebugMessage(PAX_DEBUG_SHARED_CODE, "%s: NVM update error: %d\n", caller, ret);
    return ret;
}

// Both banks still carry a valid signature: the bank detection takes bank 0, which may be the
// old image, so the update is not reported as done (the shadow RAM keeps it for a retry).
int32_t OldSignatureKept(uint8_t byte, const char* caller) {
    PaxPrintDebugMessage(PAX_DEBUG_SHARED_CODE,
                         "%s: Old bank signature reads 0x%02x after it was cleared\n", caller,
                         byte);
    return GQB_ERR_NVM;
}

int32_t CopyAndSwitchBytes(gqb_hw* hw, uint32_t oldBase, uint32_t newBase) {
    static const char* const kCaller = "gqb_update_nvm_checksum_uvarlan";
    uint16_t image[GQB_SHADOW_RAM_WORDS];
    int32_t ret = GQB_SUCCESS;
    for (uint32_t i = 0; i < GQB_SHADOW_RAM_WORDS && ret == GQB_SUCCESS; ++i) {
        uint16_t flash = 0;
        if (!hw->dev_spec.uvarlan.shadow_ram[i].modified) {
            ret = gqb_read_flash_word_uvarlan(hw, oldBase + i, &flash);
            if (ret != GQB_SUCCESS) break;
        }
        const uint16_t value = image[i] = Committed(hw, i, flash);
        const uint32_t offset = (newBase + i) << 1;
        gqb_usec_delay(100);
        ret = gqb_retry_write_flash_byte_uvarlan(hw, offset, static_cast<uint8_t>(value));
        if (ret != GQB_SUCCESS) break;
        gqb_usec_delay(100);
        ret = gqb_retry_write_flash_byte_uvarlan(hw, offset + 1, static_cast<uint8_t>(value >> 8));
    }
    if (ret == GQB_SUCCESS) ret = VerifyBank(hw, newBase, image, false, kCaller);
    if (ret != GQB_SUCCESS) {
        PaxPrintDebugMessage(PAX_DEBUG_SHARED_CODE, "%s: Flash commit failed.\n", kCaller);
        return ret;
    }
    // The new bank's signature becomes valid first, then the old one is cleared; a cut between
    // the two leaves both valid, and the bank detection then takes bank 0 (a complete image).
    uint16_t word = 0;
    const uint32_t newSignature = newBase + GQB_NVM_BANK_SIGNATURE_WORD;
    ret = gqb_read_flash_word_uvarlan(hw, newSignature, &word);
    if (ret != GQB_SUCCESS) return ret;
    word &= 0xBFFF;
    ret = gqb_retry_write_flash_byte_uvarlan(hw, newSignature * 2 + 1,
                                             static_cast<uint8_t>(word >> 8));
    if (ret != GQB_SUCCESS) return ret;
    uint8_t check = 0;
    ret = gqb_read_flash_byte_uvarlan(hw, newSignature * 2 + 1, &check);
    if (ret != GQB_SUCCESS) return ret;
    if (!SignatureValid(check)) {
        PaxPrintDebugMessage(PAX_DEBUG_SHARED_CODE,
                             "%s: New bank signature did not take (0x%02x); the old bank stays "
                             "valid\n",
                             kCaller, check);
        return GQB_ERR_NVM;
    }
    const uint32_t oldSignature = (oldBase + GQB_NVM_BANK_SIGNATURE_WORD) * 2 + 1;
    ret = gqb_retry_write_flash_byte_uvarlan(hw, oldSignature, 0);
    if (ret == GQB_SUCCESS) ret = gqb_read_flash_byte_uvarlan(hw, oldSignature, &check);
    if (ret != GQB_SUCCESS) return ret;
    if (check != 0) return OldSignatureKept(check, kCaller);
    ResetShadowRam(hw);
    return GQB_SUCCESS;
}

int32_t CopyAndSwitchDwords(gqb_hw* hw, uint32_t oldBase, uint32_t newBase) {
    static const char* const kCaller = "gqb_update_nvm_checksum_kosr";
    uint16_t image[GQB_SHADOW_RAM_WORDS];
    int32_t ret = GQB_SUCCESS;
    for (uint32_t i = 0; i < GQB_SHADOW_RAM_WORDS; i += 2) {
        uint32_t dword = 0;
        ret = gqb_read_flash_dword_uvarlan(hw, oldBase + i, &dword);
        if (ret != GQB_SUCCESS) break;
        image[i] = Committed(hw, i, static_cast<uint16_t>(dword));
        image[i + 1] = Committed(hw, i + 1, static_cast<uint16_t>(dword >> 16));
        dword = image[i] | uint32_t{image[i + 1]} << 16;
        gqb_usec_delay(100);
        ret = gqb_retry_write_flash_dword_uvarlan(hw, newBase + i, dword);
        if (ret != GQB_SUCCESS) break;
    }
    if (ret == GQB_SUCCESS) ret = VerifyBank(hw, newBase, image, true, kCaller);
    if (ret != GQB_SUCCESS) {
        PaxPrintDebugMessage(PAX_DEBUG_SHARED_CODE, "%s: Flash commit failed.\n", kCaller);
        return ret;
    }
    const uint32_t signatureDword = GQB_NVM_BANK_SIGNATURE_WORD - 1;
    uint32_t dword = 0;
    ret = gqb_read_flash_dword_uvarlan(hw, newBase + signatureDword, &dword);
    if (ret != GQB_SUCCESS) return ret;
    dword &= ~0x40000000u;
    ret = gqb_retry_write_flash_dword_uvarlan(hw, newBase + signatureDword, dword);
    if (ret != GQB_SUCCESS) return ret;
    ret = gqb_read_flash_dword_uvarlan(hw, newBase + signatureDword, &dword);
    if (ret != GQB_SUCCESS) return ret;
    if (!SignatureValid(static_cast<uint8_t>(dword >> 24))) {
        PaxPrintDebugMessage(PAX_DEBUG_SHARED_CODE,
                             "%s: New bank signature did not take (0x%08x); the old bank stays "
                             "valid\n",
                             kCaller, dword);
        return GQB_ERR_NVM;
    }
    ret = gqb_read_flash_dword_uvarlan(hw, oldBase + signatureDword, &dword);
    if (ret != GQB_SUCCESS) return ret;
    dword &= 0x00FFFFFF;
    ret = gqb_retry_write_flash_dword_uvarlan(hw, oldBase + signatureDword, dword);
    if (ret == GQB_SUCCESS)
        ret = gqb_read_flash_dword_uvarlan(hw, oldBase + signatureDword, &dword);
    if (ret != GQB_SUCCESS) return ret;
    if ((dword >> 24) != 0) return OldSignatureKept(static_cast<uint8_t>(dword >> 24), kCaller);
    ResetShadowRam(hw);
    return GQB_SUCCESS;
}

}  // namespace

int32_t gqb_init_nvm_params_uvarlan(gqb_hw* hw) {
    GQB_ENTER();
    gqb_nvm_info& nvm = hw->nvm;
    nvm.type = GQB_NVM_FLASH_CYCLES;
    if (IsKosr(hw)) {
        nvm.flash_base_addr = 0;
        const uint32_t bytes = (((gqb_read_reg(hw, kStrap) >> 1) & 0x1F) + 1) * kSectorBytes;
        nvm.flash_bank_size = bytes / 4;
        hw->flash_address = static_cast<uint8_t*>(hw->hw_addr) + GQB_FLASH_WINDOW_KOSR;
    } else {
        if (hw->flash_address == nullptr) {
            GQB_DEBUG("ERROR: Flash registers not mapped\n");
            return GQB_ERR_CONFIG;
        }
        const uint32_t region = gqb_read_flash_reg32(hw, hw->flash_address, GQB_FLASH_GFPREG);
        const uint32_t first = region & kSectorMask;
        const uint32_t last = (region >> 16) & kSectorMask;
        nvm.flash_base_addr = first * kSectorBytes;
        nvm.flash_bank_size = (last + 1 - first) * kSectorBytes / 4;
    }
    nvm.word_size = GQB_SHADOW_RAM_WORDS;
    ResetShadowRam(hw);
    Mutex("init");
    Mutex("init");
    gqb_nvm_operations& ops = nvm.ops;
    ops.acquire = gqb_acquire_nvm_uvarlan;
    ops.release = gqb_release_nvm_uvarlan;
    ops.read = IsKosr(hw) ? gqb_read_nvm_kosr : gqb_read_nvm_uvarlan;
    ops.update = IsKosr(hw) ? gqb_update_nvm_checksum_kosr : gqb_update_nvm_checksum_uvarlan;
    ops.write = gqb_write_nvm_uvarlan;
    ops.validate = gqb_validate_nvm_checksum_uvarlan;
    ops.valid_led_default = gqb_valid_led_default_uvarlan;
    return GQB_SUCCESS;
}

int32_t gqb_acquire_nvm_uvarlan(gqb_hw* hw) {
    (void)hw;
    GQB_ENTER();
    Mutex("acquire");
    return GQB_SUCCESS;
}

void gqb_release_nvm_uvarlan(gqb_hw* hw) {
    (void)hw;
    GQB_ENTER();
    Mutex("release");
}

int32_t gqb_read_nvm_uvarlan(gqb_hw* hw, uint16_t offset, uint16_t words, uint16_t* data) {
    GQB_ENTER();
    int32_t ret = GQB_ERR_NVM;
    if (InBounds(hw, offset, words, __func__) && data != nullptr) {
        hw->nvm.ops.acquire(hw);
        const uint32_t base = (ValidBank(hw, __func__) ? hw->nvm.flash_bank_size : 0) + offset;
        ret = GQB_SUCCESS;
        for (uint32_t i = 0; i < words; ++i) {
            const gqb_shadow_ram_entry& e = hw->dev_spec.uvarlan.shadow_ram[offset + i];
            if (e.modified) {
                data[i] = e.value;
                continue;
            }
            ret = gqb_read_flash_word_uvarlan(hw, base + i, &data[i]);
            if (ret != GQB_SUCCESS) break;
        }
        hw->nvm.ops.release(hw);
    }
    if (ret != GQB_SUCCESS) GQB_DEBUG("NVM read error: %d\n", ret);
    return ret;
}

int32_t gqb_read_nvm_kosr(gqb_hw* hw, uint16_t offset, uint16_t words, uint16_t* data) {
    GQB_ENTER();
    int32_t ret = GQB_ERR_NVM;
    if (InBounds(hw, offset, words, __func__) && data != nullptr) {
        hw->nvm.ops.acquire(hw);
        const uint32_t base = (ValidBank(hw, __func__) ? hw->nvm.flash_bank_size : 0) + offset;
        const gqb_shadow_ram_entry* shadow = &hw->dev_spec.uvarlan.shadow_ram[offset];
        ret = GQB_SUCCESS;
        uint32_t i = 0;
        for (; i + 1 < words; i += 2) {
            uint32_t dword = 0;
            if (!(shadow[i].modified && shadow[i + 1].modified)) {
                ret = gqb_read_flash_dword_uvarlan(hw, base + i, &dword);
                if (ret != GQB_SUCCESS) break;
            }
            data[i] = shadow[i].modified ? shadow[i].value : static_cast<uint16_t>(dword);
            data[i + 1] =
                shadow[i + 1].modified ? shadow[i + 1].value : static_cast<uint16_t>(dword >> 16);
        }
        if (ret == GQB_SUCCESS && i < words) {
            if (shadow[i].modified) {
                data[i] = shadow[i].value;
            } else {
                const uint32_t word = base + i;
                uint32_t dword = 0;
                ret = gqb_read_flash_dword_uvarlan(hw, word & ~1u, &dword);
                if (ret == GQB_SUCCESS)
                    data[i] = static_cast<uint16_t>((word & 1) ? dword >> 16 : dword);
            }
        }
        hw->nvm.ops.release(hw);
    }
    if (ret != GQB_SUCCESS) GQB_DEBUG("NVM read error: %d\n", ret);
    return ret;
}

int32_t gqb_write_nvm_uvarlan(gqb_hw* hw, uint16_t offset, uint16_t words, uint16_t* data) {
    GQB_ENTER();
    if (!InBounds(hw, offset, words, __func__) || data == nullptr) return GQB_ERR_NVM;
    hw->nvm.ops.acquire(hw);
    for (uint32_t i = 0; i < words; ++i) {
        gqb_shadow_ram_entry& e = hw->dev_spec.uvarlan.shadow_ram[offset + i];
        e.value = data[i];
        e.modified = true;
    }
    hw->nvm.ops.release(hw);
    return GQB_SUCCESS;
}

int32_t gqb_update_nvm_checksum_uvarlan(gqb_hw* hw) {
    GQB_ENTER();
    return Commit(hw, CopyAndSwitchBytes, __func__);
}

int32_t gqb_update_nvm_checksum_kosr(gqb_hw* hw) {
    GQB_ENTER();
    return Commit(hw, CopyAndSwitchDwords, __func__);
}

int32_t gqb_validate_nvm_checksum_uvarlan(gqb_hw* hw) {
    GQB_ENTER();
    const bool kosp = hw->mac.type >= gqb_kosplan;
    const uint16_t word = kosp ? GQB_NVM_CHECKSUM_VALID_WORD_KOSP : GQB_NVM_CHECKSUM_VALID_WORD;
    const uint16_t bit = kosp ? 0x0001 : 0x0040;
    uint16_t data = 0;
    int32_t ret = hw->nvm.ops.read(hw, word, 1, &data);
    if (ret != GQB_SUCCESS) return ret;
    // A validation only reads. A clear checksum-valid flag is reported; it is set by the next
    // update of the NVM, which commits the image, never by an inventory.
    if (!(data & bit)) GQB_DEBUG("NVM word 0x%x lacks its checksum-valid flag 0x%x\n", word, bit);
    return gqb_validate_nvm_checksum_generic(hw);
}

int32_t gqb_valid_led_default_uvarlan(gqb_hw* hw, uint16_t* data) {
    GQB_ENTER();
    if (hw->nvm.ops.read(hw, 0x04, 1, data) != GQB_SUCCESS) {
        GQB_DEBUG("NVM Read Error\n");
        *data = 0xFFFF;
    }
    if (*data == 0x0000 || *data == 0xFFFF) *data = GQB_ID_LED_DEFAULT_UVARLAN;
    return GQB_SUCCESS;
}
