// The Sabri family: the set-up over the felko family's, NVM ownership through the software
// semaphore and the software/firmware synchronisation register, the shadow RAM in pieces with its
// checksum and commit to flash, the iNVM records of parts without flash and their version record,
// the PHY reset workaround of those parts, the hardware initialisation and the indirect (MMD) PHY
// register access.
#include "chipcode/gqb/gqb_sabri.h"

#include "chipcode/gqb/gqb_felko.h"
#include "chipcode/gqb/gqb_mac.h"
#include "chipcode/gqb/gqb_nvm.h"
#include "chipcode/gqb/gqb_osdep.h"
#include "chipcode/gqb/gqb_phy.h"

namespace {

constexpr uint32_t kSwFwSync = 0x5B5C;
constexpr uint32_t kSwsmSmbi = 0x1;
constexpr uint32_t kSwsmSwesmbi = 0x2;
constexpr uint32_t kSwFwAttempts = 200;
// The release retries the hardware semaphore this many times (each try polls it for about
// twice the NVM size in 50 us steps) before it gives up and leaves the bits set.
constexpr uint32_t kSwFwReleaseAttempts = 10;

constexpr uint32_t kEecdFlashDetected = 0x80000;
constexpr uint32_t kEecdFlashUpdate = 0x800000;
constexpr uint32_t kEecdFlashUpdateDone = 0x4000000;
constexpr uint32_t kFlashUpdatePolls = 20000;  // 5 us apart

constexpr uint32_t kSrwrStart = 0x1;
constexpr uint32_t kSrwrDone = 0x2;
constexpr uint32_t kSrwrAddressShift = 2;
constexpr uint32_t kSrwrDataShift = 16;
constexpr uint32_t kSrwrPolls = 100000;  // 5 us apart

constexpr uint16_t kLedWord = 0x04;
constexpr uint16_t kLedDefaultSerdes = 0x0118;
constexpr uint16_t kLedDefaultCopper = 0x0819;

// The PHY reset workaround.
constexpr uint32_t kWuc = 0x5800;
constexpr uint32_t kMdicnfg = 0x0E04;
constexpr uint32_t kMdicnfgDest = 0x80000000;
constexpr uint32_t kCtrlPhyReset = 0x80000000;
constexpr uint32_t kCtrlExtWorkaround = 0x140000;
constexpr uint32_t kInvmAutoload = 0x12024;
constexpr uint32_t kInvmAutoloadCommand = 0xA0;
constexpr uint32_t kPciPowerControl = 0x44;
constexpr uint16_t kPciPowerStateMask = 0x3;
constexpr uint32_t kPhyPllFrequency = 0xFC000E;  // page 0xFC, register 14
constexpr uint16_t kPhyPllUnconfigured = 0xFF;
constexpr uint8_t kInvmInitControl1 = 0x0A;
constexpr uint16_t kInvmInitControl1Default = 0x202F;
constexpr uint16_t kPllWorkaroundBit = 0x10;
constexpr uint32_t kPllWorkaroundAttempts = 5;

constexpr uint32_t kMngCfgStatus = 0x1010;
constexpr uint32_t kMngCfgDone = 0x40000;
constexpr uint32_t kCfgDonePolls = 100;  // 1 ms apart

// iNVM records.
constexpr uint32_t RecordType(uint32_t dword) {
    return dword & 0x7;
}
constexpr uint32_t RecordWordAddress(uint32_t dword) {
    return (dword >> 9) & 0x7F;
}
constexpr uint16_t RecordWordValue(uint32_t dword) {
    return static_cast<uint16_t>(dword >> 16);
}
constexpr uint32_t LowBits(uint32_t dword) {
    return dword & 0x3;
}
constexpr uint32_t FirstVersion(uint32_t dword) {
    return (dword >> 3) & 0x3FF;
}
constexpr uint32_t SecondVersion(uint32_t dword) {
    return (dword >> 13) & 0x3FF;
}
constexpr uint32_t ImageType(uint32_t dword) {
    return (dword >> 23) & 0x3F;
}

// The words of parts without flash that come from their defaults when the iNVM has none.
struct InvmDefault {
    uint16_t offset;
    uint16_t value;
};
constexpr InvmDefault kInvmDefaults[] = {
    {0x04, 0xFFFF}, {0x0F, 0x7243}, {0x13, 0x00C1}, {0x1C, 0x0184}, {0x1F, 0x200C},
};

}  // namespace

// ---- Set-up -------------------------------------------------------------------------------------

void gqb_init_function_pointers_sabri(gqb_hw* hw) {
    gqb_init_function_pointers_felko(hw);
    hw->mac.ops.init_params = gqb_init_mac_params_sabri;
    hw->nvm.ops.init_params = gqb_init_nvm_params_sabri;
}

int32_t gqb_init_mac_params_sabri(gqb_hw* hw) {
    GQB_ENTER();
    const int32_t ret = gqb_init_mac_params_felko(hw);
    gqb_mac_operations& ops = hw->mac.ops;
    ops.init_hw = gqb_init_hw_sabri;
    ops.acquire_swfw_sync = gqb_acquire_swfw_sync_sabri;
    ops.release_swfw_sync = gqb_release_swfw_sync_sabri;
    return ret;
}

int32_t gqb_init_nvm_params_sabri(gqb_hw* hw) {
    GQB_ENTER();
    const int32_t ret = gqb_init_nvm_params_felko(hw);
    gqb_nvm_operations& ops = hw->nvm.ops;
    ops.acquire = gqb_acquire_nvm_sabri;
    ops.release = gqb_release_nvm_sabri;
    ops.valid_led_default = gqb_valid_led_default_sabri;
    if (gqb_get_flash_presence_sabri(hw)) {
        hw->nvm.type = GQB_NVM_FLASH_SHADOWED;
        ops.read = gqb_read_nvm_srrd_sabri;
        ops.write = gqb_write_nvm_srwr_sabri;
        ops.validate = gqb_validate_nvm_checksum_sabri;
        ops.update = gqb_update_nvm_checksum_sabri;
    } else {
        hw->nvm.type = GQB_NVM_INVM;
        ops.read = gqb_read_invm_sabri;
        ops.write = gqb_null_write_nvm;
        ops.validate = gqb_null_ops_generic;
        ops.update = gqb_null_ops_generic;
    }
    return ret;
}

// ---- NVM ownership ------------------------------------------------------------------------------

int32_t gqb_acquire_nvm_sabri(gqb_hw* hw) {
    GQB_ENTER();
    return gqb_acquire_swfw_sync_sabri(hw, GQB_SWFW_EEP_SM);
}

void gqb_release_nvm_sabri(gqb_hw* hw) {
    GQB_ENTER();
    gqb_release_swfw_sync_sabri(hw, GQB_SWFW_EEP_SM);
}

namespace {

// Polls SMBI until a read finds it clear (and so takes it); true when one did.
bool TakeSmbi(gqb_hw* hw, uint32_t tries) {
    for (uint32_t i = 0; i < tries; ++i) {
        if ((gqb_read_reg(hw, GQB_SWSM) & kSwsmSmbi) == 0) return true;
        gqb_usec_delay(50);
    }
    return false;
}

}  // namespace

int32_t gqb_get_hw_semaphore_sabri(gqb_hw* hw) {
    GQB_ENTER();
    const uint32_t tries = uint32_t{hw->nvm.word_size} + 1;
    bool taken = TakeSmbi(hw, tries);
    // A driver that ended without giving SMBI back leaves it set; it is cleared once.
    if (!taken && hw->dev_spec.felko.clear_semaphore_once) {
        hw->dev_spec.felko.clear_semaphore_once = false;
        gqb_put_hw_semaphore_generic(hw);
        taken = TakeSmbi(hw, tries);
    }
    if (!taken) {
        GQB_DEBUG("Driver can't access device - SMBI bit is set.\n");
        return GQB_ERR_NVM;
    }
    for (uint32_t i = 0; i < tries; ++i) {
        gqb_write_reg(hw, GQB_SWSM, gqb_read_reg(hw, GQB_SWSM) | kSwsmSwesmbi);
        if (gqb_read_reg(hw, GQB_SWSM) & kSwsmSwesmbi) return GQB_SUCCESS;
        gqb_usec_delay(50);
    }
    gqb_put_hw_semaphore_generic(hw);
    GQB_DEBUG("Driver can't access the NVM\n");
    return GQB_ERR_NVM;
}

int32_t gqb_acquire_swfw_sync_sabri(gqb_hw* hw, uint16_t mask) {
    GQB_ENTER();
    const uint32_t both = uint32_t{mask} | uint32_t{mask} << 16;
    for (uint32_t attempt = 0; attempt < kSwFwAttempts; ++attempt) {
        if (gqb_get_hw_semaphore_sabri(hw) != GQB_SUCCESS) return GQB_ERR_SWFW_SYNC;
        const uint32_t sync = gqb_read_reg(hw, kSwFwSync);
        if ((sync & both) == 0) {
            gqb_write_reg(hw, kSwFwSync, sync | mask);
            gqb_put_hw_semaphore_generic(hw);
            return GQB_SUCCESS;
        }
        gqb_put_hw_semaphore_generic(hw);
        gqb_msec_delay(5);
    }
    GQB_DEBUG("Driver can't access resource, SW_FW_SYNC timeout.\n");
    return GQB_ERR_SWFW_SYNC;
}

void gqb_release_swfw_sync_sabri(gqb_hw* hw, uint16_t mask) {
    GQB_ENTER();
    uint32_t attempt = 0;
    while (gqb_get_hw_semaphore_sabri(hw) != GQB_SUCCESS) {
        if (++attempt == kSwFwReleaseAttempts) {
            GQB_DEBUG(
                "Driver can't access the hardware semaphore, SW_FW_SYNC 0x%04X not released.\n",
                mask);
            return;
        }
    }
    gqb_write_reg(hw, kSwFwSync, gqb_read_reg(hw, kSwFwSync) & ~uint32_t{mask});
    gqb_put_hw_semaphore_generic(hw);
}

// ---- Shadow RAM ---------------------------------------------------------------------------------

namespace {

using Transfer = int32_t (*)(gqb_hw*, uint16_t, uint16_t, uint16_t*);

// A request in pieces of at most 512 words, each under its own hold of the NVM.
int32_t InPieces(gqb_hw* hw, uint16_t offset, uint16_t words, uint16_t* data, Transfer transfer) {
    int32_t ret = GQB_SUCCESS;
    for (uint32_t p = 0; p < words && ret == GQB_SUCCESS; p += GQB_SABRI_MAX_WORDS_PER_REQUEST) {
        if (hw->nvm.ops.acquire(hw) != GQB_SUCCESS) return GQB_SABRI_NVM_NOT_ACQUIRED;
        const uint32_t count = words - p < GQB_SABRI_MAX_WORDS_PER_REQUEST
                                   ? words - p
                                   : GQB_SABRI_MAX_WORDS_PER_REQUEST;
        ret =
            transfer(hw, static_cast<uint16_t>(offset + p), static_cast<uint16_t>(count), data + p);
        hw->nvm.ops.release(hw);
    }
    return ret;
}

}  // namespace

int32_t gqb_read_nvm_srrd_sabri(gqb_hw* hw, uint16_t offset, uint16_t words, uint16_t* data) {
    GQB_ENTER();
    return InPieces(hw, offset, words, data, gqb_read_nvm_eerd);
}

int32_t gqb_write_nvm_srwr_sabri(gqb_hw* hw, uint16_t offset, uint16_t words, uint16_t* data) {
    GQB_ENTER();
    return InPieces(hw, offset, words, data, gqb_write_nvm_srwr);
}

int32_t gqb_write_nvm_srwr(gqb_hw* hw, uint16_t offset, uint16_t words, uint16_t* data) {
    GQB_ENTER();
    const uint32_t size = hw->nvm.word_size;
    if (offset >= size || words > size - offset || words == 0) {
        GQB_DEBUG("nvm parameter(s) out of bounds\n");
        return GQB_ERR_NVM;
    }
    for (uint32_t i = 0; i < words; ++i) {
        const uint32_t command = (uint32_t{offset} + i) << kSrwrAddressShift |
                                 uint32_t{data[i]} << kSrwrDataShift | kSrwrStart;
        gqb_write_reg(hw, GQB_SABRI_SRWR, command);
        bool done = false;
        for (uint32_t poll = 0; poll < kSrwrPolls && !done; ++poll) {
            done = (gqb_read_reg(hw, GQB_SABRI_SRWR) & kSrwrDone) != 0;
            if (!done) gqb_usec_delay(5);
        }
        if (!done) {
            GQB_DEBUG("Shadow RAM write EEWR timed out\n");
            return GQB_ERR_NVM;
        }
    }
    return GQB_SUCCESS;
}

int32_t gqb_validate_nvm_checksum_sabri(gqb_hw* hw) {
    GQB_ENTER();
    if (hw->nvm.ops.acquire(hw) != GQB_SUCCESS) return GQB_SABRI_NVM_NOT_ACQUIRED;
    // The piece-wise reader would take the NVM a second time: read directly while it is held.
    const Transfer read = hw->nvm.ops.read;
    hw->nvm.ops.read = gqb_read_nvm_eerd;
    const int32_t ret = gqb_validate_nvm_checksum_generic(hw);
    hw->nvm.ops.read = read;
    hw->nvm.ops.release(hw);
    return ret;
}

int32_t gqb_update_nvm_checksum_sabri(gqb_hw* hw) {
    GQB_ENTER();
    uint16_t word = 0;
    int32_t ret = gqb_read_nvm_eerd(hw, 0, 1, &word);
    if (ret != GQB_SUCCESS) {
        GQB_DEBUG("EEPROM read failed\n");
        return ret;
    }
    if (hw->nvm.ops.acquire(hw) != GQB_SUCCESS) return GQB_SABRI_NVM_NOT_ACQUIRED;
    uint16_t sum = 0;
    for (uint16_t i = 0; i < GQB_NVM_CHECKSUM_REG; ++i) {
        ret = gqb_read_nvm_eerd(hw, i, 1, &word);
        if (ret != GQB_SUCCESS) {
            hw->nvm.ops.release(hw);
            GQB_DEBUG("NVM Read Error while updating checksum.\n");
            return ret;
        }
        sum = static_cast<uint16_t>(sum + word);
    }
    uint16_t checksum = static_cast<uint16_t>(GQB_NVM_SUM - sum);
    ret = gqb_write_nvm_srwr(hw, GQB_NVM_CHECKSUM_REG, 1, &checksum);
    hw->nvm.ops.release(hw);
    if (ret != GQB_SUCCESS) {
        GQB_DEBUG("NVM Write Error while updating checksum.\n");
        return ret;
    }
    return gqb_update_flash_sabri(hw);
}

bool gqb_get_flash_presence_sabri(gqb_hw* hw) {
    GQB_ENTER();
    return (gqb_read_reg(hw, GQB_EECD) & kEecdFlashDetected) != 0;
}

int32_t gqb_update_flash_sabri(gqb_hw* hw) {
    GQB_ENTER();
    if (gqb_pool_flash_update_done_sabri(hw) != GQB_SUCCESS) {
        GQB_DEBUG("Flash update time out\n");
        return GQB_ERR_NVM;
    }
    gqb_write_reg(hw, GQB_EECD, gqb_read_reg(hw, GQB_EECD) | kEecdFlashUpdate);
    if (gqb_pool_flash_update_done_sabri(hw) != GQB_SUCCESS) {
        GQB_DEBUG("Flash update time out\n");
        return GQB_ERR_NVM;
    }
    GQB_DEBUG("Flash update complete\n");
    return GQB_SUCCESS;
}

int32_t gqb_pool_flash_update_done_sabri(gqb_hw* hw) {
    GQB_ENTER();
    for (uint32_t i = 0; i < kFlashUpdatePolls; ++i) {
        if (gqb_read_reg(hw, GQB_EECD) & kEecdFlashUpdateDone) return GQB_SUCCESS;
        gqb_usec_delay(5);
    }
    return GQB_ERR_NVM;
}

int32_t gqb_valid_led_default_sabri(gqb_hw* hw, uint16_t* data) {
    GQB_ENTER();
    if (hw->nvm.ops.read(hw, kLedWord, 1, data) != GQB_SUCCESS) *data = 0xFFFF;
    if (*data == 0x0000 || *data == 0xFFFF)
        *data =
            hw->phy.media_type == GQB_MEDIA_INTERNAL_SERDES ? kLedDefaultSerdes : kLedDefaultCopper;
    return GQB_SUCCESS;
}

// ---- iNVM ---------------------------------------------------------------------------------------

int32_t gqb_read_invm_word_sabri(gqb_hw* hw, uint8_t address, uint16_t* data) {
    GQB_ENTER();
    for (uint32_t i = 0; i < GQB_SABRI_INVM_DWORDS; ++i) {
        const uint32_t dword = gqb_read_reg_array(hw, GQB_SABRI_INVM_DATA, i);
        const uint32_t type = RecordType(dword);
        if (type == GQB_INVM_EMPTY) break;
        if (type == GQB_INVM_REGISTER_AUTOLOAD) {
            i += 1;
        } else if (type == GQB_INVM_KEY_BLOCK) {
            i += 8;
        } else if (type == GQB_INVM_WORD_AUTOLOAD && RecordWordAddress(dword) == address) {
            *data = RecordWordValue(dword);
            GQB_DEBUG("Read INVM Word 0x%02x = %x", address, *data);
            return GQB_SUCCESS;
        }
    }
    GQB_DEBUG("Requested word 0x%02x not found in OTP\n", address);
    return GQB_ERR_INVM_VALUE_NOT_FOUND;
}

int32_t gqb_read_invm_sabri(gqb_hw* hw, uint16_t offset, uint16_t words, uint16_t* data) {
    GQB_ENTER();
    // One word per call, three for the MAC address at offset 0: never more than the caller has
    // room for.
    if (words == 0) return GQB_SUCCESS;
    switch (offset) {
        case 0x00: {
            const uint16_t count = words < 3 ? words : 3;
            int32_t ret = GQB_SUCCESS;
            for (uint16_t i = 0; i < count; ++i)
                ret |= gqb_read_invm_word_sabri(hw, static_cast<uint8_t>(i), &data[i]);
            if (ret != GQB_SUCCESS) GQB_DEBUG("MAC Addr not found in iNVM\n");
            return ret;
        }
        case 0x0B:
            *data = hw->subsystem_device_id;
            return GQB_SUCCESS;
        case 0x0C:
            *data = hw->subsystem_vendor_id;
            return GQB_SUCCESS;
        case 0x0D:
            *data = hw->device_id;
            return GQB_SUCCESS;
        case 0x0E:
            *data = hw->vendor_id;
            return GQB_SUCCESS;
        default:
            break;
    }
    for (const InvmDefault& d : kInvmDefaults) {
        if (d.offset != offset) continue;
        if (gqb_read_invm_word_sabri(hw, static_cast<uint8_t>(offset), data) != GQB_SUCCESS)
            *data = d.value;
        return GQB_SUCCESS;
    }
    GQB_DEBUG("NVM word 0x%02x is not mapped.\n", offset);
    *data = 0xFFFF;
    return GQB_SUCCESS;
}

int32_t gqb_read_invm_version(gqb_hw* hw, gqb_version_info* info) {
    GQB_ENTER();
    uint32_t b[GQB_SABRI_INVM_DWORDS];
    for (uint32_t i = 0; i < GQB_SABRI_INVM_DWORDS; ++i)
        b[i] = gqb_read_reg_array(hw, GQB_SABRI_INVM_DATA, i);

    // The records are scanned from the end; r is a record and f the dword that follows it.
    bool versionFound = false;
    for (uint32_t k = 1; k < 62 && !versionFound; ++k) {
        const uint32_t r = b[62 - k];
        const uint32_t f = b[63 - k];
        uint32_t version = 0;
        if (k == 1) {
            if (FirstVersion(r) == 0) {
                version = 0;
                versionFound = true;
            } else if (SecondVersion(r) == 0) {
                version = FirstVersion(r);
                versionFound = true;
            }
        } else if (LowBits(r) != 0 || FirstVersion(r) == 0) {
            version = SecondVersion(f);
            versionFound = true;
        } else if (SecondVersion(r) == 0) {
            version = FirstVersion(r);
            versionFound = true;
        }
        if (versionFound) {
            info->otp_major = static_cast<uint8_t>((version >> 4) & 0x3F);
            info->otp_minor = static_cast<uint8_t>(version & 0xF);
        }
    }

    bool typeFound = false;
    for (uint32_t k = 1; k < 62 && !typeFound; ++k) {
        const uint32_t r = b[62 - k];
        const uint32_t f = b[63 - k];
        if (k == 1 && ImageType(r) == 0) {
            info->otp_image_type = 0;
            typeFound = true;
        } else if ((LowBits(r) == 0 && ImageType(r) == 0) || (LowBits(r) != 0 && k > 1)) {
            info->otp_image_type = static_cast<uint8_t>(ImageType(f));
            typeFound = true;
        }
    }
    return versionFound || typeFound ? GQB_SUCCESS : GQB_ERR_INVM_VALUE_NOT_FOUND;
}

// ---- Start-up -----------------------------------------------------------------------------------

int32_t gqb_phy_reset_workaround_sabri(gqb_hw* hw) {
    GQB_ENTER();
    const uint32_t wuc = gqb_read_reg(hw, kWuc);
    const uint32_t mdicnfg = gqb_read_reg(hw, kMdicnfg);
    gqb_write_reg(hw, kMdicnfg, mdicnfg & ~kMdicnfgDest);

    uint16_t nvm_word = 0;
    if (gqb_read_invm_word_sabri(hw, kInvmInitControl1, &nvm_word) != GQB_SUCCESS)
        nvm_word = kInvmInitControl1Default;
    const uint16_t changed = static_cast<uint16_t>(nvm_word | kPllWorkaroundBit);

    int32_t ret = GQB_SUCCESS;
    for (uint32_t attempt = 0; attempt < kPllWorkaroundAttempts; ++attempt) {
        // A PHY that cannot be read is not known to be configured: it is reset as well.
        uint16_t pll = 0xFFFF;
        (void)gqb_read_phy_reg_qtk(hw, kPhyPllFrequency, &pll);
        if ((pll & 0xFF) != kPhyPllUnconfigured) {
            ret = GQB_SUCCESS;
            break;
        }
        ret = GQB_ERR_PHY;
        gqb_write_reg(hw, GQB_CTRL, gqb_read_reg(hw, GQB_CTRL) | kCtrlPhyReset);
        gqb_write_reg(hw, GQB_CTRL_EXT, gqb_read_reg(hw, GQB_CTRL_EXT) | kCtrlExtWorkaround);
        gqb_write_reg(hw, kWuc, 0);
        gqb_write_reg(hw, kInvmAutoload, uint32_t{changed} << 16 | kInvmAutoloadCommand);

        // A trip through D3 and back makes the PHY load the changed word.
        uint16_t power = 0;
        gqb_read_pci_cfg(hw, kPciPowerControl, &power);
        power = static_cast<uint16_t>(power | kPciPowerStateMask);
        (void)gqb_write_pci_cfg(hw, kPciPowerControl, &power);
        gqb_msec_delay(1);
        power = static_cast<uint16_t>(power & ~kPciPowerStateMask);
        (void)gqb_write_pci_cfg(hw, kPciPowerControl, &power);

        gqb_write_reg(hw, kInvmAutoload, uint32_t{nvm_word} << 16 | kInvmAutoloadCommand);
        gqb_write_reg(hw, kWuc, wuc);
    }
    gqb_write_reg(hw, kMdicnfg, mdicnfg);
    return ret;
}

int32_t gqb_init_hw_sabri(gqb_hw* hw) {
    GQB_ENTER();
    const uint32_t type = hw->mac.type;
    if ((type == gqb_sabri || type == gqb_sabri_otp) && !gqb_get_flash_presence_sabri(hw)) {
        const int32_t ret = gqb_phy_reset_workaround_sabri(hw);
        if (ret != GQB_SUCCESS) return ret;
    }
    hw->phy.ops.get_cfg_done = gqb_get_cfg_done_sabri;
    return gqb_init_hw_felko(hw);
}

int32_t gqb_get_cfg_done_sabri(gqb_hw* hw) {
    GQB_ENTER();
    for (uint32_t poll = 0; poll < kCfgDonePolls; ++poll) {
        if (gqb_read_reg(hw, kMngCfgStatus) & kMngCfgDone) return GQB_SUCCESS;
        gqb_msec_delay(1);
    }
    GQB_DEBUG("MNG configuration cycle has not completed.\n");
    return GQB_SUCCESS;
}

// ---- Indirect (MMD) PHY registers ---------------------------------------------------------------

namespace {

constexpr uint32_t kMmdAccessControl = 13;
constexpr uint32_t kMmdAccessData = 14;
constexpr uint16_t kMmdFunctionData = 0x4000;

}  // namespace

int32_t __gqb_access_xmdio_reg(gqb_hw* hw, uint16_t address, uint8_t device, uint16_t* data,
                               bool read) {
    GQB_ENTER();
    int32_t ret = hw->phy.ops.write_reg(hw, kMmdAccessControl, device);
    if (ret == GQB_SUCCESS) ret = hw->phy.ops.write_reg(hw, kMmdAccessData, address);
    if (ret == GQB_SUCCESS)
        ret = hw->phy.ops.write_reg(hw, kMmdAccessControl,
                                    static_cast<uint16_t>(kMmdFunctionData | device));
    if (ret == GQB_SUCCESS)
        ret = read ? hw->phy.ops.read_reg(hw, kMmdAccessData, data)
                   : hw->phy.ops.write_reg(hw, kMmdAccessData, *data);
    if (ret == GQB_SUCCESS) ret = hw->phy.ops.write_reg(hw, kMmdAccessControl, 0);
    return ret;
}

int32_t gqb_read_xmdio_reg(gqb_hw* hw, uint16_t address, uint8_t device, uint16_t* data) {
    GQB_ENTER();
    return __gqb_access_xmdio_reg(hw, address, device, data, true);
}

int32_t gqb_write_xmdio_reg(gqb_hw* hw, uint16_t address, uint8_t device, uint16_t data) {
    GQB_ENTER();
    return __gqb_access_xmdio_reg(hw, address, device, &data, false);
}
