// The LAN-on-motherboard family of gigabit MACs (MAC types 19-25). Its NVM lives in the GbE region
// of the platform's SPI flash as two banks; the chip code never rewrites a word of the valid bank.
// Writes go to the shadow RAM of the record, and a checksum update copies the whole image into
// the other bank, reads it back, and only then moves the valid signature over, so that a power
// cut or a failed write at any point leaves one complete valid image that the hardware loads.
#include "chipcode/gqb/gqb_uvarlan.h"

#include <initializer_list>

#include "chipcode/gqb/gqb_api.h"
#include "chipcode/gqb/gqb_ids.h"
#include "chipcode/gqb/gqb_mac.h"
#include "chipcode/gqb/gqb_nvm.h"
#include "chipcode/gqb/gqb_osdep.h"
#include "chipcode/gqb/gqb_phy.h"

namespace {

// ---- MAC registers
// ---------------------------------------------------------------------------------
constexpr uint32_t kStrap = 0x000C;     // SMBus address and frequency; KOSR: NVM size code
constexpr uint32_t kFextnvm6 = 0x0010;  // KOSP and later: K1 and clock-request bits (EECD before)
constexpr uint32_t kFextnvm4 = 0x0024;  // beacon duration (bits 0-2)
constexpr uint32_t kFextnvm = 0x0028;   // configuration-load enables
constexpr uint32_t kFextnvm3 = 0x003C;  // bits 26-27: PHY configuration counter
constexpr uint32_t kIcr = 0x00C0;
constexpr uint32_t kSvcr = 0x00F0;  // OBFF control and timer
constexpr uint32_t kSvt = 0x00F4;   // OBFF high-water mark
constexpr uint32_t kLtrv = 0x00F8;  // latency tolerance
constexpr uint32_t kRctl = 0x0100;
constexpr uint32_t kTipg = 0x0410;
constexpr uint32_t kExtcnfSize = 0x0F08;
constexpr uint32_t kPhyCtrl = 0x0F10;
constexpr uint32_t kPcieAnaCfg = 0x0F18;
constexpr uint32_t kPba = 0x1000;  // receive packet buffer (KB), bits 0-15
constexpr uint32_t kPbs = 0x1008;
constexpr uint32_t kPbeccsts = 0x100C;
constexpr uint32_t kTarc0 = 0x3840;
constexpr uint32_t kTarc1 = 0x3940;
constexpr uint32_t kTxdctl0 = 0x3828;
constexpr uint32_t kTxdctl1 = 0x3928;
constexpr uint32_t kIosfpc = 0x3004;
constexpr uint32_t kRfctl = 0x5008;
constexpr uint32_t kFfltCol = 0x5F04;  // receive path set-up of jumbo mode
constexpr uint32_t kFcrtv = 0x5F40;
constexpr uint32_t kRaiCrc = 0x5F50;  // + 4 x entry: receive-address CRC (jumbo mode)
constexpr uint32_t kFwsm = 0x5B54;
constexpr uint32_t kShraWendix = 0x5438;  // shared receive addresses of Wendix, from entry 1

// CTRL
constexpr uint32_t kCtrlSlu = 0x40;
constexpr uint32_t kCtrlSpeedMask = 0x300;
constexpr uint32_t kCtrlFrcSpd = 0x800;
constexpr uint32_t kCtrlFrcDpx = 0x1000;
constexpr uint32_t kCtrlLanphypcOverride = 0x10000;
constexpr uint32_t kCtrlLanphypcValue = 0x20000;
constexpr uint32_t kCtrlMehe = 0x80000;
constexpr uint32_t kCtrlReset = 0x4000000;
constexpr uint32_t kCtrlPhyReset = 0x80000000;
// STATUS
constexpr uint32_t kStatusFd = 0x1;
constexpr uint32_t kStatusLinkUp = 0x2;
constexpr uint32_t kStatusSpeed100 = 0x40;
constexpr uint32_t kStatusSpeed1000 = 0x80;
constexpr uint32_t kStatusLanInitDone = 0x200;
constexpr uint32_t kStatusPhyResetAsserted = 0x400;
constexpr uint32_t kStatusDevRstSet = 0x80000000;
// EECD
constexpr uint32_t kEecdPresent = 0x100;
constexpr uint32_t kEecdBankValid = 0x300;
constexpr uint32_t kEecdBank1 = 0x400000;
// CTRL_EXT
constexpr uint32_t kCtrlExtLpcd = 0x4;
constexpr uint32_t kCtrlExtForceSmbus = 0x800;
constexpr uint32_t kCtrlExtSpdByps = 0x8000;
constexpr uint32_t kCtrlExtRoDis = 0x20000;
constexpr uint32_t kCtrlExtPhyPdEn = 0x100000;
constexpr uint32_t kCtrlExtDmaDynClk = 0x400000;
// EXTCNF_CTRL
constexpr uint32_t kExtcnfLcdWriteEnable = 0x1;
constexpr uint32_t kExtcnfOemWriteEnable = 0x8;
constexpr uint32_t kExtcnfSwFlag = 0x20;
constexpr uint32_t kExtcnfGateAutoConfig = 0x80;
// FWSM
constexpr uint32_t kFwsmFwValid = 0x8000;
constexpr uint32_t kFwsmModeMask = 0xE;
constexpr uint32_t kFwsmModeIamt = 0x4;
constexpr uint32_t kFwsmMngActive = 0x4;
constexpr uint32_t kFwsmResetAllowed = 0x40;
constexpr uint32_t kFwsmWlockMask = 0x380;
constexpr uint32_t kFwsmWlockShift = 7;
// PHY control 0x0F10
constexpr uint32_t kPhyCtrlD0Lplu = 0x2;
constexpr uint32_t kPhyCtrlNonD0Lplu = 0x4;
constexpr uint32_t kPhyCtrlNoGbeD3 = 0x8;
constexpr uint32_t kPhyCtrlGbeDisable = 0x40;
constexpr uint32_t kFextnvmSwConfig = 0x1;
constexpr uint32_t kFextnvmSwConfigLater = 0x08000000;
constexpr uint32_t kFextnvm6K1OffEnable = 0x80000000;
constexpr uint32_t kFextnvm6ReqPllClk = 0x100;
constexpr uint32_t kFextnvm6EnableK1EntryCondition = 0x200;
constexpr uint32_t kPcieAnaCfgK1OffEnable = 0x80000000;
constexpr uint32_t kRahValid = 0x80000000;

// ---- PHY registers (page << 5 | register) and values
// ------------------------------------------------
constexpr uint32_t PhyReg(uint32_t page, uint32_t reg) {
    return gqb_phy_page_reg(page, reg);
}
constexpr uint32_t kPhyId1 = 2;
constexpr uint32_t kPhyId2 = 3;
constexpr uint32_t kPhyLpAbility = 5;
constexpr uint32_t kPhyPortConfig = 16;  // rimb3: smart speed in bit 7
constexpr uint32_t kBmCsStatus = 17;     // vzk9 status
constexpr uint32_t kHvMStatus = 26;      // felma status
constexpr uint32_t kIfeMdixControl = 28;
constexpr uint32_t kIfeLedControl = 27;
constexpr uint32_t kEmiAddress = 16;
constexpr uint32_t kEmiData = 17;
constexpr uint32_t kPageSelect = 31;
constexpr uint32_t kPageSelectRegister = 0x1F;  // an LCD entry that sets the page
constexpr uint32_t kHvOemBits = PhyReg(768, 25);
constexpr uint32_t kHvSmbAddr = PhyReg(768, 26);
constexpr uint32_t kHvLedConfig = PhyReg(768, 30);
constexpr uint32_t kHvKmrnModeCtrl = PhyReg(769, 16);
constexpr uint32_t kBmPortGenCfg = PhyReg(769, 17);
constexpr uint32_t kHvPhyDftCtrl = PhyReg(769, 20);
constexpr uint32_t kHvPhyCtrl23 = PhyReg(769, 23);
constexpr uint32_t kHvPhyCtrl25 = PhyReg(769, 25);
constexpr uint32_t kBmPortCtrl27 = PhyReg(769, 27);
constexpr uint32_t kHvKmrnFifoCtrlsta = PhyReg(770, 16);
constexpr uint32_t kHvPmCtrl = PhyReg(770, 17);
constexpr uint32_t kHvPllClk = PhyReg(770, 18);
constexpr uint32_t kHvKmrnDiag = PhyReg(770, 19);
constexpr uint32_t kHvLpiCtrl = PhyReg(772, 20);
constexpr uint32_t kHvPllGate = PhyReg(772, 28);
constexpr uint32_t kHvRxConfig = PhyReg(776, 20);
constexpr uint32_t kHvRxCtrl23 = PhyReg(776, 23);
constexpr uint32_t kHvStatsPage = 778;
constexpr uint32_t kVzkOffset69 = 0x69;
constexpr uint32_t kVzkOffset5E = 0x5E;
constexpr uint16_t kPhyOemLplu = 0x4;
constexpr uint16_t kPhyOemGbeDisable = 0x40;
constexpr uint16_t kPhyOemRestartAn = 0x400;
constexpr uint16_t kSmbAddrMask = 0x007F;
constexpr uint16_t kSmbAddrValid = 0x0080;
constexpr uint16_t kSmbAddrPecEnable = 0x0200;
constexpr uint16_t kSmbFreqLow = 0x0100;
constexpr uint16_t kSmbFreqHigh = 0x1000;
constexpr uint16_t kSmartSpeed = 0x80;
constexpr uint16_t kPcsLockLoss = 0x2;

// Tamsin registers.
constexpr uint32_t kTmsnCtrl = 1;
constexpr uint32_t kTmsnDiag = 3;
constexpr uint32_t kTmsnTimeouts = 4;
constexpr uint32_t kTmsnK1Config = 7;
constexpr uint32_t kTmsnInbandParam = 9;
constexpr uint32_t kTmsnHdCtrl = 16;
constexpr uint16_t kTmsnK1Enable = 0x2;

// EMI registers and EEE bits.
constexpr uint16_t kEmiMseThreshold = 0x0887;
constexpr uint16_t kEmiZqMse = 0x084F;
constexpr uint16_t kEmiZqMseLink = 0x2411;
constexpr uint16_t kEmiZqTxCfg = 0x4805;
constexpr uint16_t kEmiRxConfigZq = 0x3412;
constexpr uint16_t kEmiRxConfigKosp = 0xB20C;
constexpr uint16_t kEmiEeeAdvertise = 0x8001;
constexpr uint16_t kEmiEeePartner = 0x8002;
constexpr uint16_t kEmiEeePcsStatus = 0x9401;
constexpr uint16_t kEee100 = 0x2;
constexpr uint16_t kEee1000 = 0x4;
constexpr uint16_t kLpi100 = 0x2000;
constexpr uint16_t kLpi1000 = 0x4000;

// Flash-sequencer limits.
constexpr uint32_t kCyclePolls = 10'000'000;
constexpr uint32_t kCycleRepeats = 10;
constexpr uint32_t kWriteRetries = 100;
constexpr uint32_t kLinearAddressMask = 0xFFFFFF;
constexpr uint32_t kSectorBytes = 4096;
constexpr uint32_t kSectorMask = 0x1FFF;
constexpr uint8_t kSignatureByteMask = 0xC0;
constexpr uint8_t kSignatureByteValid = 0x80;

bool IsKosr(const gqb_hw* hw) {
    return hw->mac.type == gqb_kosrlan;
}

bool Between(uint32_t value, uint32_t low, uint32_t high) {
    return value >= low && value <= high;
}

void Mutex(const char* what) {
    PaxPrintDebugMessage(PAX_DEBUG_SHARED_CODE, "Shared code requesting mutex %s, we ignore", what);
}

// ---- The flash window
// ---------------------------------------------------------------------------------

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

// ---- Flash cycles
// -------------------------------------------------------------------------------------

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

namespace {

bool SignatureValid(uint8_t byte) {
    return (byte & kSignatureByteMask) == kSignatureByteValid;
}

}  // namespace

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

// ---- NVM
// -------------------------------------------------------------------------------------------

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

// ---- Set-up
// -------------------------------------------------------------------------------------------

namespace {

constexpr uint32_t kBusWidthPcieX1 = 1;
constexpr uint32_t kWakeupPage = GQB_PHY_WAKEUP_PAGE;

// A register of the PHY's wake-up page; numbers above 31 keep their upper bits above bit 20.
constexpr uint32_t WakeupReg(uint32_t reg) {
    return (reg & 0x1F) | kWakeupPage << 5 | (reg & ~0x1Fu) << 16;
}

int32_t Acquire(gqb_hw* hw) {
    return hw->phy.ops.acquire(hw);
}

void Release(gqb_hw* hw) {
    hw->phy.ops.release(hw);
}

int32_t ReadPhy(gqb_hw* hw, uint32_t offset, uint16_t* data) {
    return hw->phy.ops.read_reg(hw, offset, data);
}

int32_t WritePhy(gqb_hw* hw, uint32_t offset, uint16_t data) {
    return hw->phy.ops.write_reg(hw, offset, data);
}

int32_t ReadHeld(gqb_hw* hw, uint32_t offset, uint16_t* data) {
    return hw->phy.ops.read_reg_locked(hw, offset, data);
}

int32_t WriteHeld(gqb_hw* hw, uint32_t offset, uint16_t data) {
    return hw->phy.ops.write_reg_locked(hw, offset, data);
}

bool ResetBlocked(gqb_hw* hw) {
    return hw->phy.ops.check_reset_block(hw) != GQB_SUCCESS;
}

uint32_t Fwsm(gqb_hw* hw) {
    return gqb_read_reg(hw, kFwsm);
}

void ModifyReg(gqb_hw* hw, uint32_t reg, uint32_t clear, uint32_t set) {
    gqb_write_reg(hw, reg, (gqb_read_reg(hw, reg) & ~clear) | set);
}

// The receive-address pair of an entry: 0x5400 + 8i below 16, 0x54E0 + 8(i - 16) above.
uint32_t RarLow(uint32_t index) {
    return index < 16 ? GQB_RA + 8 * index : GQB_RA2 + 8 * (index - 16);
}

void RarValues(const uint8_t* a, uint32_t* low, uint32_t* high) {
    *low = uint32_t{a[0]} | uint32_t{a[1]} << 8 | uint32_t{a[2]} << 16 | uint32_t{a[3]} << 24;
    *high = uint32_t{a[4]} | uint32_t{a[5]} << 8;
    if (*low != 0 || *high != 0) *high |= kRahValid;
}

void WritePair(gqb_hw* hw, uint32_t lowReg, uint32_t low, uint32_t high) {
    gqb_write_reg(hw, lowReg, low);
    gqb_write_flush(hw);
    gqb_write_reg(hw, lowReg + 4, high);
    gqb_write_flush(hw);
}

// Writes a shared receive-address pair under the software flag and reads it back.
bool WriteShared(gqb_hw* hw, uint32_t lowReg, uint32_t low, uint32_t high) {
    if (gqb_acquire_swflag_uvarlan(hw) != GQB_SUCCESS) return false;
    WritePair(hw, lowReg, low, high);
    gqb_release_swflag_uvarlan(hw);
    return gqb_read_reg(hw, lowReg) == low && gqb_read_reg(hw, lowReg + 4) == high;
}

}  // namespace

void gqb_init_function_pointers_uvarlan(gqb_hw* hw) {
    GQB_ENTER();
    hw->mac.ops.init_params = gqb_init_mac_params_uvarlan;
    hw->nvm.ops.init_params = gqb_init_nvm_params_uvarlan;
    hw->phy.ops.init_params =
        hw->mac.type <= gqb_uvazlan ? gqb_init_phy_params_uvarlan : gqb_init_phy_params_wendallan;
}

int32_t gqb_init_mac_params_uvarlan(gqb_hw* hw) {
    GQB_ENTER();
    gqb_mac_info& mac = hw->mac;
    const uint32_t type = mac.type;
    hw->phy.media_type = GQB_MEDIA_COPPER;
    mac.mta_reg_count = 32;
    mac.rar_entry_count = type == gqb_uvarlan     ? 6
                          : type == gqb_wendixlan ? 5
                          : type >= gqb_kosplan   ? 12
                                                  : 7;
    mac.asf_firmware_present = true;
    mac.has_fwsm = true;
    mac.arc_subsystem_valid = false;
    mac.adaptive_ifs = true;
    // The link check of KOSP and KOSR computes the latency tolerance from the frame size; the
    // adapter module never sets it, so it starts as a full frame with its VLAN tag.
    if (mac.max_frame_size == 0) mac.max_frame_size = GQB_MAX_FRAME_SIZE_DEFAULT;

    gqb_mac_operations& ops = mac.ops;
    ops.get_bus_info = gqb_get_bus_info_uvarlan;
    ops.set_lan_id = gqb_set_lan_id_single_port;
    ops.reset_hw = gqb_reset_hw_uvarlan;
    ops.init_hw = gqb_init_hw_uvarlan;
    ops.setup_link = gqb_setup_link_uvarlan;
    ops.setup_physical_interface = gqb_setup_copper_link_uvarlan;
    ops.check_for_link = gqb_check_for_copper_link_uvarlan;
    ops.get_link_up_info = gqb_get_link_up_info_uvarlan;
    ops.update_mc_addr_list = gqb_update_mc_addr_list_generic;
    ops.clear_hw_cntrs = gqb_clear_hw_cntrs_uvarlan;
    if (type <= gqb_uvazlan) {
        ops.check_mng_mode = gqb_check_mng_mode_uvarlan;
        ops.id_led_init = gqb_id_led_init_generic;
        ops.blink_led = gqb_blink_led_generic;
        ops.setup_led = gqb_setup_led_generic;
        ops.cleanup_led = gqb_cleanup_led_uvarlan;
        ops.led_on = gqb_led_on_uvarlan;
        ops.led_off = gqb_led_off_uvarlan;
    } else {
        ops.check_mng_mode = gqb_check_mng_mode_wendallan;
        ops.id_led_init = gqb_id_led_init_wendallan;
        ops.setup_led = gqb_setup_led_wendallan;
        ops.cleanup_led = gqb_cleanup_led_wendallan;
        ops.led_on = gqb_led_on_wendallan;
        ops.led_off = gqb_led_off_wendallan;
        uint16_t revision = 0;
        gqb_read_pci_cfg(hw, 8, &revision);
        hw->revision_id =
            static_cast<uint8_t>(type == gqb_kosrlan ? revision & 0xFF : revision & 0x0F);
        if (type == gqb_wendixlan) {
            ops.rar_set = gqb_rar_set_wendixlan;
            ops.update_mc_addr_list = gqb_update_mc_addr_list_wendixlan;
        }
        if (type >= gqb_kosplan) {
            ops.update_mc_addr_list = gqb_update_mc_addr_list_wendixlan;
            ops.rar_set = gqb_rar_set_wendal_kosp;
            ops.setup_physical_interface = gqb_setup_copper_link_wendal_kosp;
            ops.set_obff_timer = gqb_set_obff_timer_wendal_kosp;
        }
    }
    if (type == gqb_uvarlan) gqb_set_tmsn_lock_loss_workaround_uvarlan(hw, true);
    if (hw->device_id == GQB_DEV_ID_UVAZLAN_PHY_FIXUP ||
        hw->device_id == GQB_DEV_ID_WENDALLAN_PHY_FIXUP)
        mac.apply_phy_fixup = true;
    return GQB_SUCCESS;
}

namespace {

// The PHY entries every LAN-on-motherboard PHY shares.
void CommonPhyOps(gqb_hw* hw) {
    gqb_phy_info& phy = hw->phy;
    phy.addr = 1;
    phy.reset_delay_us = 100;
    phy.ops.acquire = gqb_acquire_swflag_uvarlan;
    phy.ops.release = gqb_release_swflag_uvarlan;
    phy.ops.check_reset_block = gqb_check_reset_block_uvarlan;
    phy.ops.get_cfg_done = gqb_get_cfg_done_uvarlan;
    phy.ops.reset = gqb_phy_hw_reset_uvarlan;
    phy.ops.power_up = gqb_phy_copper_power_up;
    phy.ops.power_down = gqb_power_down_phy_copper_uvarlan;
}

}  // namespace

int32_t gqb_init_phy_params_uvarlan(gqb_hw* hw) {
    GQB_ENTER();
    gqb_phy_info& phy = hw->phy;
    CommonPhyOps(hw);
    phy.ops.get_cable_length = gqb_get_cable_length_rimb_2;
    phy.ops.read_reg = gqb_read_phy_reg_rimb;
    phy.ops.write_reg = gqb_write_phy_reg_rimb;
    phy.ops.set_d0_lplu_state = gqb_set_d0_lplu_state_uvarlan;
    phy.ops.set_d3_lplu_state = gqb_set_d3_lplu_state_uvarlan;
    int32_t ret = gqb_scan_phy_address(hw);
    if (ret != GQB_SUCCESS) {
        phy.ops.read_reg = gqb_read_phy_reg_qm;
        phy.ops.write_reg = gqb_write_phy_reg_qm;
        ret = gqb_scan_phy_address(hw);
        if (ret != GQB_SUCCESS) {
            GQB_DEBUG("Cannot determine PHY addr. Erroring out\n");
            return ret;
        }
    }
    phy.id = 0;
    for (uint32_t tries = 0; gqb_phy_type_for_id(phy.id) == gqb_phy_unknown && tries < 100;
         ++tries) {
        gqb_msec_delay(1);
        ret = gqb_get_phy_id(hw);
        if (ret != GQB_SUCCESS) return ret;
    }
    switch (phy.id) {
        case 0x001378E0:
        case 0x02A80310:
        case 0x02A80320:
        case 0x02A80330:
            phy.type = gqb_phy_palq;
            phy.autoneg_mask = 0x0F;
            phy.ops.get_info = gqb_get_phy_info_palq;
            phy.ops.check_polarity = gqb_check_polarity_palq;
            phy.ops.force_speed_duplex = gqb_phy_force_speed_duplex_palq;
            return GQB_SUCCESS;
        case 0x01410CB0:
            phy.type = gqb_phy_qm;
            phy.autoneg_mask = GQB_ALL_SPEEDS_COPPER;
            phy.ops.read_reg = gqb_read_phy_reg_qm;
            phy.ops.write_reg = gqb_write_phy_reg_qm;
            phy.ops.commit = gqb_phy_sw_reset_generic;
            phy.ops.get_info = gqb_get_phy_info_m88;
            phy.ops.check_polarity = gqb_check_polarity_m88;
            phy.ops.force_speed_duplex = gqb_phy_force_speed_duplex_m88;
            return GQB_SUCCESS;
        case 0x02A80390:
            phy.type = gqb_phy_rimb_3;
            phy.autoneg_mask = GQB_ALL_SPEEDS_COPPER;
            phy.ops.read_reg_locked = gqb_read_phy_reg_rimb_held;
            phy.ops.write_reg_locked = gqb_write_phy_reg_rimb_held;
            phy.ops.get_info = gqb_get_phy_info_rimb;
            phy.ops.check_polarity = gqb_check_polarity_rimb;
            phy.ops.force_speed_duplex = gqb_phy_force_speed_duplex_rimb;
            return GQB_SUCCESS;
        default:
            return GQB_ERR_PHY;
    }
}

int32_t gqb_init_phy_params_wendallan(gqb_hw* hw) {
    GQB_ENTER();
    gqb_phy_info& phy = hw->phy;
    CommonPhyOps(hw);
    phy.autoneg_mask = GQB_ALL_SPEEDS_COPPER;
    phy.ops.set_page = gqb_set_page_rimb;
    phy.ops.read_reg = gqb_read_phy_reg_vzk;
    phy.ops.read_reg_locked = gqb_read_phy_reg_vzk_held;
    phy.ops.read_reg_page = gqb_read_phy_reg_page_vzk;
    phy.ops.write_reg = gqb_write_phy_reg_vzk;
    phy.ops.write_reg_locked = gqb_write_phy_reg_vzk_held;
    phy.ops.write_reg_page = gqb_write_phy_reg_page_vzk;
    phy.ops.set_d0_lplu_state = gqb_set_lplu_state_wendallan;
    phy.ops.set_d3_lplu_state = gqb_set_lplu_state_wendallan;
    phy.id = 0;
    int32_t ret = gqb_init_phy_workarounds_wendallan(hw);
    if (ret != GQB_SUCCESS) return ret;
    if (phy.id == 0) {
        if (hw->mac.type == gqb_wendallan) {
            ret = gqb_get_phy_id(hw);
            if (ret != GQB_SUCCESS) return ret;
            if (phy.id == 0 || phy.id == GQB_PHY_ID_NO_ANSWER) {
                ret = gqb_set_mdio_slow_mode_vzk(hw);
                if (ret == GQB_SUCCESS) ret = gqb_get_phy_id(hw);
            }
        } else {
            ret = gqb_set_mdio_slow_mode_vzk(hw);
            if (ret == GQB_SUCCESS) ret = gqb_get_phy_id(hw);
        }
        if (ret != GQB_SUCCESS) return ret;
    }
    phy.type = gqb_phy_type_for_id(phy.id);
    switch (phy.type) {
        case gqb_phy_vzk9:
            phy.ops.check_polarity = gqb_check_polarity_m88;
            phy.ops.force_speed_duplex = gqb_phy_force_speed_duplex_m88;
            phy.ops.get_cable_length = gqb_get_cable_length_m88;
            phy.ops.get_info = gqb_get_phy_info_m88;
            return GQB_SUCCESS;
        case gqb_phy_felma:
        case gqb_phy_vzk11:
        case gqb_phy_vzk12:
            phy.ops.check_polarity = gqb_check_polarity_felma;
            phy.ops.force_speed_duplex = gqb_phy_force_speed_duplex_felma;
            phy.ops.get_cable_length = gqb_get_cable_length_felma;
            phy.ops.get_info = gqb_get_phy_info_felma;
            phy.ops.commit = gqb_phy_sw_reset_generic;
            return GQB_SUCCESS;
        default:
            return GQB_ERR_PHY;
    }
}

// ---- Software flag
// ------------------------------------------------------------------------------------

int32_t gqb_acquire_swflag_uvarlan(gqb_hw* hw) {
    GQB_ENTER();
    Mutex("acquire");
    int32_t ret = GQB_SUCCESS;
    uint32_t extcnf = 0;
    bool free = false;
    for (uint32_t poll = 0; poll < 100; ++poll) {
        extcnf = gqb_read_reg(hw, GQB_EXTCNF_CTRL);
        if (!(extcnf & kExtcnfSwFlag)) {
            free = true;
            break;
        }
        gqb_msec_delay(1);
    }
    if (!free) {
        GQB_DEBUG("SW has already locked the resource.\n");
        ret = GQB_ERR_CONFIG;
    } else {
        gqb_write_reg(hw, GQB_EXTCNF_CTRL, extcnf | kExtcnfSwFlag);
        bool taken = false;
        for (uint32_t poll = 0; poll < 1000; ++poll) {
            extcnf = gqb_read_reg(hw, GQB_EXTCNF_CTRL);
            if (extcnf & kExtcnfSwFlag) {
                taken = true;
                break;
            }
            gqb_msec_delay(1);
        }
        if (!taken) {
            GQB_DEBUG(
                "Failed to acquire the semaphore, FW or HW has it: FWSM=0x%8.8x "
                "EXTCNF_CTRL=0x%8.8x)\n",
                Fwsm(hw), extcnf);
            gqb_write_reg(hw, GQB_EXTCNF_CTRL, extcnf & ~kExtcnfSwFlag);
            ret = GQB_ERR_CONFIG;
        }
    }
    if (ret != GQB_SUCCESS) Mutex("release");
    return ret;
}

void gqb_release_swflag_uvarlan(gqb_hw* hw) {
    GQB_ENTER();
    const uint32_t extcnf = gqb_read_reg(hw, GQB_EXTCNF_CTRL);
    if (extcnf & kExtcnfSwFlag)
        gqb_write_reg(hw, GQB_EXTCNF_CTRL, extcnf & ~kExtcnfSwFlag);
    else
        GQB_DEBUG("Semaphore unexpectedly released by sw/fw/hw\n");
    Mutex("release");
}

bool gqb_check_mng_mode_uvarlan(gqb_hw* hw) {
    GQB_ENTER();
    const uint32_t fwsm = Fwsm(hw);
    return (fwsm & kFwsmFwValid) && (fwsm & kFwsmModeMask) == kFwsmModeIamt;
}

bool gqb_check_mng_mode_wendallan(gqb_hw* hw) {
    GQB_ENTER();
    const uint32_t fwsm = Fwsm(hw);
    return (fwsm & kFwsmFwValid) && (fwsm & kFwsmMngActive);
}

int32_t gqb_check_reset_block_uvarlan(gqb_hw* hw) {
    GQB_ENTER();
    if (hw->phy.reset_disable) return GQB_PHY_RESET_BLOCKED;
    for (uint32_t i = 0; i < 31; ++i) {
        if (Fwsm(hw) & kFwsmResetAllowed) return GQB_SUCCESS;
        gqb_msec_delay(10);
    }
    return GQB_PHY_RESET_BLOCKED;
}

int32_t gqb_rar_set_wendixlan(gqb_hw* hw, uint8_t* address, uint32_t index) {
    GQB_ENTER();
    uint32_t low = 0, high = 0;
    RarValues(address, &low, &high);
    if (index == 0) {
        WritePair(hw, GQB_RA, low, high);
        return GQB_SUCCESS;
    }
    if (index < hw->mac.rar_entry_count) {
        if (WriteShared(hw, kShraWendix + 8 * (index - 1), low, high)) return GQB_SUCCESS;
        GQB_DEBUG("SHRA[%d] might be locked by ME - FWSM=0x%8.8x\n", static_cast<int>(index - 1),
                  Fwsm(hw));
    }
    GQB_DEBUG("Failed to write receive address at index %d\n", static_cast<int>(index));
    return GQB_ERR_CONFIG;
}

int32_t gqb_rar_set_wendal_kosp(gqb_hw* hw, uint8_t* address, uint32_t index) {
    GQB_ENTER();
    uint32_t low = 0, high = 0;
    RarValues(address, &low, &high);
    if (index == 0) {
        WritePair(hw, GQB_RA, low, high);
        return GQB_SUCCESS;
    }
    if (index < hw->mac.rar_entry_count) {
        const uint32_t wlock = (Fwsm(hw) & kFwsmWlockMask) >> kFwsmWlockShift;
        const bool allowed = wlock == 0 || (wlock != 1 && index <= wlock);
        if (allowed && WriteShared(hw, RarLow(index), low, high)) return GQB_SUCCESS;
    }
    GQB_DEBUG("Failed to write receive address at index %d\n", static_cast<int>(index));
    return GQB_ERR_CONFIG;
}

void gqb_update_mc_addr_list_wendixlan(gqb_hw* hw, uint8_t* addresses, uint32_t count) {
    GQB_ENTER();
    gqb_update_mc_addr_list_generic(hw, addresses, count);
    if (Acquire(hw) != GQB_SUCCESS) return;
    uint16_t saved = 0;
    if (gqb_enable_phy_wakeup_reg_access_qm(hw, &saved) == GQB_SUCCESS) {
        for (uint32_t i = 0; i < hw->mac.mta_reg_count; ++i) {
            const uint32_t word = hw->mac.mta_shadow[i];
            hw->phy.ops.write_reg_page(hw, WakeupReg(128 + 2 * i), static_cast<uint16_t>(word));
            hw->phy.ops.write_reg_page(hw, WakeupReg(129 + 2 * i),
                                       static_cast<uint16_t>(word >> 16));
        }
        gqb_disable_phy_wakeup_reg_access_qm(hw, &saved);
    }
    Release(hw);
}

int32_t gqb_get_bus_info_uvarlan(gqb_hw* hw) {
    GQB_ENTER();
    const int32_t ret = gqb_get_bus_info_pcie_generic(hw);
    if (hw->bus.width == GQB_BUS_WIDTH_UNKNOWN) hw->bus.width = kBusWidthPcieX1;
    return ret;
}

void gqb_power_down_phy_copper_uvarlan(gqb_hw* hw) {
    GQB_ENTER();
    if (hw->mac.ops.check_mng_mode(hw) || ResetBlocked(hw)) return;
    gqb_phy_copper_power_down(hw);
}

bool gqb_get_tmsn_lock_loss_workaround_uvarlan(gqb_hw* hw) {
    GQB_ENTER();
    if (hw->mac.type != gqb_uvarlan) {
        GQB_DEBUG("Workaround applies to Uvar only.\n");
        return false;
    }
    return hw->dev_spec.uvarlan.tmsn_lock_loss_workaround_enabled;
}

void gqb_set_tmsn_lock_loss_workaround_uvarlan(gqb_hw* hw, bool state) {
    GQB_ENTER();
    if (hw->mac.type != gqb_uvarlan) {
        GQB_DEBUG("Workaround applies to Uvar only.\n");
        return;
    }
    hw->dev_spec.uvarlan.tmsn_lock_loss_workaround_enabled = state;
}

// ---- PHY bring-up, reset and configuration load
// ----------------------------------------------------------

bool gqb_phy_is_accessible_wendallan(gqb_hw* hw) {
    GQB_ENTER();
    gqb_phy_info& phy = hw->phy;
    uint16_t value = 0;
    uint32_t id = 0;
    int32_t ret = GQB_ERR_PHY;
    for (int attempt = 0; attempt < 2; ++attempt) {
        ret = ReadHeld(hw, kPhyId1, &value);
        if (ret != GQB_SUCCESS || value == 0xFFFF) continue;
        id = uint32_t{value} << 16;
        ret = ReadHeld(hw, kPhyId2, &value);
        if (ret != GQB_SUCCESS || value == 0xFFFF) {
            id = 0;
            continue;
        }
        id |= value & 0xFFF0u;
        break;
    }
    bool answered = false;
    if (phy.id != 0) {
        answered = phy.id == id;
    } else if (id != 0) {
        phy.id = id;
        phy.revision = value & 0xF;
        answered = true;
    }
    if (!answered) {
        if (hw->mac.type < gqb_kosplan) {
            Release(hw);
            ret = gqb_set_mdio_slow_mode_vzk(hw);
            if (ret == GQB_SUCCESS) ret = gqb_get_phy_id(hw);
            Acquire(hw);
        }
        if (ret != GQB_SUCCESS) return false;
    }
    if (hw->mac.type >= gqb_kosplan && !(Fwsm(hw) & kFwsmFwValid)) {
        uint16_t reg = 0;
        ReadHeld(hw, kHvPhyCtrl23, &reg);
        WriteHeld(hw, kHvPhyCtrl23, static_cast<uint16_t>(reg & ~0x1));
        ModifyReg(hw, GQB_CTRL_EXT, kCtrlExtForceSmbus, 0);
    }
    return true;
}

void gqb_toggle_lanphypc_wendal_kosp(gqb_hw* hw) {
    GQB_ENTER();
    ModifyReg(hw, kFextnvm3, 0x0C000000, 0x08000000);
    const uint32_t ctrl = gqb_read_reg(hw, GQB_CTRL);
    gqb_write_reg(hw, GQB_CTRL, (ctrl | kCtrlLanphypcOverride) & ~kCtrlLanphypcValue);
    gqb_write_flush(hw);
    gqb_msec_delay(1);
    gqb_write_reg(hw, GQB_CTRL, ctrl & ~(kCtrlLanphypcOverride | kCtrlLanphypcValue));
    gqb_write_flush(hw);
    if (hw->mac.type < gqb_kosplan) {
        gqb_msec_delay(50);
        return;
    }
    for (uint32_t count = 0; count < 21; ++count) {
        gqb_msec_delay(5);
        if (gqb_read_reg(hw, GQB_CTRL_EXT) & kCtrlExtLpcd) break;
    }
    gqb_msec_delay(30);
}

int32_t gqb_init_phy_workarounds_wendallan(gqb_hw* hw) {
    GQB_ENTER();
    const uint32_t type = hw->mac.type;
    const uint32_t fwsm = Fwsm(hw);
    gqb_gate_hw_phy_config_uvarlan(hw, true);
    int32_t ret = Acquire(hw);
    if (ret != GQB_SUCCESS) {
        GQB_DEBUG("Failed to initialize PHY flow\n");
    } else {
        // Each stage runs only while the PHY still does not answer.
        bool done = false;
        if (type >= gqb_kosplan) {
            done = gqb_phy_is_accessible_wendallan(hw);
            if (!done) {
                ModifyReg(hw, GQB_CTRL_EXT, 0, kCtrlExtForceSmbus);
                gqb_msec_delay(50);
            }
        }
        if (!done && type >= gqb_wendixlan) done = gqb_phy_is_accessible_wendallan(hw);
        if (!done && !(type == gqb_wendallan && (fwsm & kFwsmFwValid))) {
            if (ResetBlocked(hw)) {
                GQB_DEBUG("Required LANPHYPC toggle blocked by ME\n");
                ret = GQB_ERR_PHY;
            } else {
                gqb_toggle_lanphypc_wendal_kosp(hw);
                if (type >= gqb_kosplan && !gqb_phy_is_accessible_wendallan(hw)) {
                    ModifyReg(hw, GQB_CTRL_EXT, kCtrlExtForceSmbus, 0);
                    if (!gqb_phy_is_accessible_wendallan(hw)) ret = GQB_ERR_PHY;
                }
            }
        }
        if (type >= gqb_kosplan && !(fwsm & kFwsmFwValid)) {
            gqb_msec_delay(1);
            uint16_t reg = 0;
            if (ReadHeld(hw, kHvLpiCtrl, &reg) == GQB_SUCCESS && (reg & 0x1000))
                WriteHeld(hw, kHvLpiCtrl, static_cast<uint16_t>(reg & ~0x1000));
        }
        Release(hw);
        if (ret == GQB_SUCCESS && !ResetBlocked(hw)) {
            ret = gqb_phy_hw_reset_generic(hw);
            if (ret == GQB_SUCCESS) ret = hw->phy.ops.check_reset_block(hw);
        }
    }
    if (type == gqb_wendixlan && !(fwsm & kFwsmFwValid)) {
        gqb_msec_delay(10);
        gqb_gate_hw_phy_config_uvarlan(hw, false);
    }
    return ret;
}

void gqb_gate_hw_phy_config_uvarlan(gqb_hw* hw, bool gate) {
    GQB_ENTER();
    if (hw->mac.type < gqb_wendixlan) return;
    ModifyReg(hw, GQB_EXTCNF_CTRL, gate ? 0 : kExtcnfGateAutoConfig,
              gate ? kExtcnfGateAutoConfig : 0);
}

int32_t gqb_set_mdio_slow_mode_vzk(gqb_hw* hw) {
    GQB_ENTER();
    uint16_t data = 0;
    int32_t ret = ReadPhy(hw, kHvKmrnModeCtrl, &data);
    if (ret != GQB_SUCCESS) return ret;
    return WritePhy(hw, kHvKmrnModeCtrl, static_cast<uint16_t>(data | 0x400));
}

int32_t gqb_phy_hw_reset_uvarlan(gqb_hw* hw) {
    GQB_ENTER();
    if (hw->mac.type == gqb_wendixlan && !(Fwsm(hw) & kFwsmFwValid))
        gqb_gate_hw_phy_config_uvarlan(hw, true);
    int32_t ret = gqb_phy_hw_reset_generic(hw);
    if (ret != GQB_SUCCESS) return ret;
    return gqb_post_phy_reset_uvarlan(hw);
}

int32_t gqb_post_phy_reset_uvarlan(gqb_hw* hw) {
    GQB_ENTER();
    if (ResetBlocked(hw)) return GQB_SUCCESS;
    gqb_msec_delay(10);
    int32_t ret = GQB_SUCCESS;
    if (hw->mac.type == gqb_wendallan) ret = gqb_vzk_phy_workarounds_uvarlan(hw);
    if (hw->mac.type == gqb_wendixlan) ret = gqb_zq_phy_workarounds_uvarlan(hw);
    if (ret != GQB_SUCCESS) return ret;
    if (hw->device_id == GQB_DEV_ID_WENDALLAN_PHY_TUNING) {
        ret = gqb_vzk_phy_tuning_workaround_uvarlan(hw);
        if (ret != GQB_SUCCESS) return ret;
    }
    if (hw->mac.type >= gqb_wendallan) {
        uint16_t reg = 0;
        ReadPhy(hw, kBmPortGenCfg, &reg);
        WritePhy(hw, kBmPortGenCfg, static_cast<uint16_t>(reg & ~0x10));
    }
    ret = gqb_sw_lcd_config_uvarlan(hw);
    if (ret != GQB_SUCCESS) return ret;
    ret = gqb_oem_bits_config_uvarlan(hw, true);
    if (hw->mac.type == gqb_wendixlan) {
        if (!(Fwsm(hw) & kFwsmFwValid)) {
            gqb_msec_delay(10);
            gqb_gate_hw_phy_config_uvarlan(hw, false);
        }
        ret = Acquire(hw);
        if (ret != GQB_SUCCESS) return ret;
        ret = gqb_write_emi_reg_locked(hw, kEmiZqTxCfg, 0x1387);
        Release(hw);
    }
    return ret;
}

int32_t gqb_vzk_phy_workarounds_uvarlan(gqb_hw* hw) {
    GQB_ENTER();
    if (hw->mac.type != gqb_wendallan) return GQB_SUCCESS;
    gqb_phy_info& phy = hw->phy;
    int32_t ret = GQB_SUCCESS;
    if (phy.type == gqb_phy_felma) {
        ret = gqb_set_mdio_slow_mode_vzk(hw);
        if (ret != GQB_SUCCESS) return ret;
    }
    const bool earlyFelma = hw->revision_id == 2 && phy.type == gqb_phy_felma &&
                            (phy.revision == 2 || phy.revision == 3);
    if (earlyFelma) {
        static constexpr uint16_t kPairs[10][2] = {
            {0x8823, 0x0018}, {0x8824, 0x0016}, {0x8825, 0x001A}, {0x888C, 0x0007},
            {0x888D, 0x0007}, {0x888E, 0x0007}, {0x8827, 0x0001}, {0x8835, 0x0001},
            {0x8834, 0x0001}, {0x8833, 0x0002}};
        for (const auto& p : kPairs) {
            WritePhy(hw, kEmiAddress, p[0]);
            WritePhy(hw, kEmiData, p[1]);
        }
    }
    if ((phy.type == gqb_phy_felma && (phy.revision == 1 || phy.revision == 2)) ||
        (phy.type == gqb_phy_vzk9 && phy.revision == 1)) {
        ret = WritePhy(hw, kHvPhyCtrl25, 0x4431);
        if (ret == GQB_SUCCESS) ret = WritePhy(hw, kHvKmrnFifoCtrlsta, 0xA204);
        if (ret != GQB_SUCCESS) return ret;
    }
    if (phy.type == gqb_phy_vzk9) {
        if (hw->revision_id < 3) {
            ret = WritePhy(hw, kVzkOffset69, 0x66C0);
            if (ret == GQB_SUCCESS) ret = WritePhy(hw, kVzkOffset5E, 0xFFFF);
            if (ret != GQB_SUCCESS) return ret;
        }
        if (phy.revision < 2) {
            gqb_phy_sw_reset_generic(hw);
            WritePhy(hw, 0, 0x3140);
        }
    }
    if (earlyFelma) {
        ret = WritePhy(hw, kHvOemBits, 0x0400);
        if (ret == GQB_SUCCESS) ret = WritePhy(hw, kHvOemBits, 0x0400);
        if (ret != GQB_SUCCESS) return ret;
    }
    ret = Acquire(hw);
    if (ret != GQB_SUCCESS) return ret;
    phy.addr = 1;
    ret = gqb_write_phy_reg_mdic(hw, kPageSelect, 0);
    Release(hw);
    if (ret != GQB_SUCCESS) return ret;
    ret = gqb_k1_gig_workaround_vzk(hw, true);
    if (ret != GQB_SUCCESS) return ret;
    ret = Acquire(hw);
    if (ret != GQB_SUCCESS) return ret;
    uint16_t reg = 0;
    ret = ReadHeld(hw, kBmPortGenCfg, &reg);
    if (ret == GQB_SUCCESS) ret = WriteHeld(hw, kBmPortGenCfg, static_cast<uint16_t>(reg & 0x00FF));
    if (ret == GQB_SUCCESS) ret = gqb_write_emi_reg_locked(hw, kEmiMseThreshold, 0x0034);
    Release(hw);
    return ret;
}

int32_t gqb_zq_phy_workarounds_uvarlan(gqb_hw* hw) {
    GQB_ENTER();
    if (hw->mac.type != gqb_wendixlan) return GQB_SUCCESS;
    int32_t ret = gqb_set_mdio_slow_mode_vzk(hw);
    if (ret != GQB_SUCCESS) return ret;
    ret = Acquire(hw);
    if (ret != GQB_SUCCESS) return ret;
    ret = gqb_write_emi_reg_locked(hw, kEmiZqMse, 0x0034);
    if (ret == GQB_SUCCESS) ret = gqb_write_emi_reg_locked(hw, kEmiZqMseLink, 0x0005);
    Release(hw);
    return ret;
}

int32_t gqb_vzk_phy_tuning_workaround_uvarlan(gqb_hw* hw) {
    GQB_ENTER();
    int32_t ret = WritePhy(hw, kHvPhyCtrl25, 0x4431);
    if (ret == GQB_SUCCESS) ret = WritePhy(hw, kHvKmrnFifoCtrlsta, 0xA204);
    if (ret == GQB_SUCCESS) ret = WritePhy(hw, kVzkOffset69, 0x66C0);
    if (ret == GQB_SUCCESS) ret = WritePhy(hw, kVzkOffset5E, 0xFFFF);
    return ret;
}

int32_t gqb_sw_lcd_config_uvarlan(gqb_hw* hw) {
    GQB_ENTER();
    const uint32_t type = hw->mac.type;
    uint32_t mask = 0;
    if (type == gqb_uvarlan) {
        if (hw->phy.type != gqb_phy_rimb_3) return GQB_SUCCESS;
        mask = (hw->device_id == GQB_DEV_ID_UVARLAN_EARLY_1 ||
                hw->device_id == GQB_DEV_ID_UVARLAN_EARLY_2)
                   ? kFextnvmSwConfig
                   : kFextnvmSwConfigLater;
    } else if (type >= gqb_wendallan) {
        mask = kFextnvmSwConfigLater;
    } else {
        return GQB_SUCCESS;
    }
    int32_t ret = Acquire(hw);
    if (ret != GQB_SUCCESS) return ret;
    const uint32_t extcnf = gqb_read_reg(hw, GQB_EXTCNF_CTRL);
    const uint32_t size = (gqb_read_reg(hw, kExtcnfSize) >> 16) & 0xFF;
    const bool load = (gqb_read_reg(hw, kFextnvm) & mask) != 0 &&
                      !(type < gqb_wendixlan && (extcnf & kExtcnfLcdWriteEnable)) && size != 0;
    if (load) {
        if ((type == gqb_wendallan && !(extcnf & kExtcnfOemWriteEnable)) || type > gqb_wendallan) {
            ret = gqb_write_smbus_addr(hw);
            if (ret == GQB_SUCCESS)
                ret = WriteHeld(hw, kHvLedConfig,
                                static_cast<uint16_t>(gqb_read_reg(hw, GQB_LEDCTL)));
        }
        const uint32_t base = ((extcnf >> 16) & 0xFFF) << 1;
        uint32_t page = 0;
        for (uint32_t i = 0; i < size && ret == GQB_SUCCESS; ++i) {
            uint16_t data = 0, reg = 0;
            ret = hw->nvm.ops.read(hw, static_cast<uint16_t>(base + 2 * i), 1, &data);
            if (ret == GQB_SUCCESS)
                ret = hw->nvm.ops.read(hw, static_cast<uint16_t>(base + 2 * i + 1), 1, &reg);
            if (ret != GQB_SUCCESS) break;
            if (reg == kPageSelectRegister) {
                page = data;
                continue;
            }
            ret = WriteHeld(hw, (reg & 0x1Fu) | page, data);
        }
    }
    Release(hw);
    return ret;
}

int32_t gqb_write_smbus_addr(gqb_hw* hw) {
    GQB_ENTER();
    const uint32_t strap = gqb_read_reg(hw, kStrap);
    uint16_t data = 0;
    int32_t ret = ReadHeld(hw, kHvSmbAddr, &data);
    if (ret != GQB_SUCCESS) return ret;
    data = static_cast<uint16_t>((data & ~kSmbAddrMask) | ((strap >> 17) & 0x7F) |
                                 kSmbAddrPecEnable | kSmbAddrValid);
    if (hw->phy.type == gqb_phy_vzk12) {
        const uint32_t frequency = (strap >> 12) & 0x3;
        if (frequency != 0) {
            const uint32_t f = frequency - 1;
            data =
                static_cast<uint16_t>((data & ~(kSmbFreqLow | kSmbFreqHigh)) |
                                      ((f & 1) ? kSmbFreqLow : 0) | ((f & 2) ? kSmbFreqHigh : 0));
        } else {
            GQB_DEBUG("Unsupported SMB frequency in PHY\n");
        }
    }
    return WriteHeld(hw, kHvSmbAddr, data);
}

int32_t gqb_oem_bits_config_uvarlan(gqb_hw* hw, bool d0_state) {
    GQB_ENTER();
    if (hw->mac.type < gqb_wendallan) return GQB_SUCCESS;
    int32_t ret = Acquire(hw);
    if (ret != GQB_SUCCESS) return ret;
    const bool skip = (hw->mac.type == gqb_wendallan &&
                       (gqb_read_reg(hw, GQB_EXTCNF_CTRL) & kExtcnfOemWriteEnable)) ||
                      !(gqb_read_reg(hw, kFextnvm) & kFextnvmSwConfigLater);
    if (!skip) {
        const uint32_t phyCtrl = gqb_read_reg(hw, kPhyCtrl);
        uint16_t oem = 0;
        ret = ReadHeld(hw, kHvOemBits, &oem);
        if (ret == GQB_SUCCESS) {
            oem &= static_cast<uint16_t>(~(kPhyOemGbeDisable | kPhyOemLplu));
            if (d0_state) {
                if (phyCtrl & kPhyCtrlGbeDisable) oem |= kPhyOemGbeDisable;
                if (phyCtrl & kPhyCtrlD0Lplu) oem |= kPhyOemLplu;
            } else {
                if (phyCtrl & (kPhyCtrlGbeDisable | kPhyCtrlNoGbeD3)) oem |= kPhyOemGbeDisable;
                if (phyCtrl & (kPhyCtrlD0Lplu | kPhyCtrlNonD0Lplu)) oem |= kPhyOemLplu;
            }
            if ((d0_state || hw->mac.type != gqb_wendallan) && !ResetBlocked(hw))
                oem |= kPhyOemRestartAn;
            ret = WriteHeld(hw, kHvOemBits, oem);
        }
    }
    Release(hw);
    return ret;
}

void gqb_lan_init_done_uvarlan(gqb_hw* hw) {
    GQB_ENTER();
    bool done = false;
    for (uint32_t poll = 0; poll < 1500 && !done; ++poll) {
        done = (gqb_read_reg(hw, GQB_STATUS) & kStatusLanInitDone) != 0;
        gqb_usec_delay(100);
    }
    if (!done) GQB_DEBUG("LAN_INIT_DONE not set, increase timeout\n");
    gqb_write_reg(hw, GQB_STATUS, gqb_read_reg(hw, GQB_STATUS) & ~kStatusLanInitDone);
}

int32_t gqb_get_cfg_done_uvarlan(gqb_hw* hw) {
    GQB_ENTER();
    int32_t ret = gqb_get_cfg_done_generic(hw);
    const bool early = hw->mac.type <= gqb_uvatlan;
    if (early) {
        if (gqb_get_auto_rd_done_generic(hw) != GQB_SUCCESS) {
            GQB_DEBUG("Auto Read Done did not complete\n");
            ret = GQB_SUCCESS;
        }
    } else {
        gqb_lan_init_done_uvarlan(hw);
    }
    const uint32_t status = gqb_read_reg(hw, GQB_STATUS);
    if (status & kStatusPhyResetAsserted)
        gqb_write_reg(hw, GQB_STATUS, status & ~kStatusPhyResetAsserted);
    else
        GQB_DEBUG("PHY Reset Asserted not set - needs delay\n");
    if (early) {
        if (!(gqb_read_reg(hw, GQB_EECD) & kEecdPresent) && hw->phy.type == gqb_phy_rimb_3)
            ret = gqb_phy_init_script_rimb3(hw);
    } else {
        uint32_t bank = 0;
        if (gqb_valid_nvm_bank_detect_uvarlan(hw, &bank) != GQB_SUCCESS) {
            GQB_DEBUG("EEPROM not present\n");
            ret = GQB_ERR_CONFIG;
        }
    }
    return ret;
}

int32_t __gqb_access_emi_reg_locked(gqb_hw* hw, uint16_t address, uint16_t* data, bool read) {
    GQB_ENTER();
    int32_t ret = WriteHeld(hw, kEmiAddress, address);
    if (ret != GQB_SUCCESS) return ret;
    return read ? ReadHeld(hw, kEmiData, data) : WriteHeld(hw, kEmiData, *data);
}

int32_t gqb_read_emi_reg_locked(gqb_hw* hw, uint16_t address, uint16_t* data) {
    return __gqb_access_emi_reg_locked(hw, address, data, true);
}

int32_t gqb_write_emi_reg_locked(gqb_hw* hw, uint16_t address, uint16_t data) {
    return __gqb_access_emi_reg_locked(hw, address, &data, false);
}

// ---- K1 power state, EEE and jumbo-frame mode
// ---------------------------------------------------------

int32_t gqb_configure_k1_uvarlan(gqb_hw* hw, bool k1_enable) {
    GQB_ENTER();
    uint16_t k1 = 0;
    int32_t ret = gqb_read_tmsn_reg_held(hw, kTmsnK1Config, &k1);
    if (ret != GQB_SUCCESS) return ret;
    k1 = static_cast<uint16_t>(k1_enable ? k1 | kTmsnK1Enable : k1 & ~kTmsnK1Enable);
    ret = gqb_write_tmsn_reg_held(hw, kTmsnK1Config, k1);
    if (ret != GQB_SUCCESS) return ret;
    gqb_usec_delay(20);
    const uint32_t ctrlExt = gqb_read_reg(hw, GQB_CTRL_EXT);
    const uint32_t ctrl = gqb_read_reg(hw, GQB_CTRL);
    gqb_write_reg(hw, GQB_CTRL, (ctrl & ~kCtrlSpeedMask) | kCtrlFrcSpd);
    gqb_write_reg(hw, GQB_CTRL_EXT, ctrlExt | kCtrlExtSpdByps);
    gqb_write_flush(hw);
    gqb_usec_delay(20);
    gqb_write_reg(hw, GQB_CTRL, ctrl);
    gqb_write_reg(hw, GQB_CTRL_EXT, ctrlExt);
    gqb_write_flush(hw);
    gqb_usec_delay(20);
    return GQB_SUCCESS;
}

int32_t gqb_k1_gig_workaround_vzk(gqb_hw* hw, bool link) {
    GQB_ENTER();
    if (hw->mac.type != gqb_wendallan) return GQB_SUCCESS;
    bool k1 = hw->dev_spec.uvarlan.nvm_k1_enabled;
    int32_t ret = Acquire(hw);
    if (ret != GQB_SUCCESS) return ret;
    if (link) {
        uint16_t status = 0;
        if (hw->phy.type == gqb_phy_vzk9) {
            ret = ReadHeld(hw, kBmCsStatus, &status);
            if (ret == GQB_SUCCESS && (status & 0xCC00) == 0x8C00) k1 = false;
        }
        if (ret == GQB_SUCCESS && hw->phy.type == gqb_phy_felma) {
            ret = ReadHeld(hw, kHvMStatus, &status);
            if (ret == GQB_SUCCESS && (status & 0x1340) == 0x1240) k1 = false;
        }
        if (ret == GQB_SUCCESS) ret = WriteHeld(hw, kHvKmrnDiag, 0x0100);
    } else {
        ret = WriteHeld(hw, kHvKmrnDiag, 0x4100);
    }
    if (ret == GQB_SUCCESS) ret = gqb_configure_k1_uvarlan(hw, k1);
    Release(hw);
    return ret;
}

int32_t gqb_k1_workaround_zq(gqb_hw* hw) {
    GQB_ENTER();
    if (hw->mac.type != gqb_wendixlan) return GQB_SUCCESS;
    uint16_t status = 0;
    int32_t ret = ReadPhy(hw, kHvMStatus, &status);
    if (ret != GQB_SUCCESS) return ret;
    if ((status & 0x1040) != 0x1040) return GQB_SUCCESS;
    if (status & 0x0300) {
        uint16_t reg = 0;
        ret = ReadPhy(hw, kHvPmCtrl, &reg);
        if (ret == GQB_SUCCESS) ret = WritePhy(hw, kHvPmCtrl, static_cast<uint16_t>(reg & ~0x4000));
        return ret;
    }
    ModifyReg(hw, kFextnvm4, 0x7, 0x3);
    return GQB_SUCCESS;
}

int32_t gqb_k1_workaround_kosp_lp(gqb_hw* hw, bool link) {
    GQB_ENTER();
    uint32_t fextnvm6 = gqb_read_reg(hw, kFextnvm6);
    const uint32_t status = gqb_read_reg(hw, GQB_STATUS);
    int32_t ret = GQB_SUCCESS;
    if (link && (status & kStatusSpeed1000)) {
        ret = Acquire(hw);
        if (ret != GQB_SUCCESS) return ret;
        uint16_t k1 = 0;
        ret = gqb_read_tmsn_reg_held(hw, kTmsnK1Config, &k1);
        if (ret == GQB_SUCCESS)
            ret = gqb_write_tmsn_reg_held(hw, kTmsnK1Config,
                                          static_cast<uint16_t>(k1 & ~kTmsnK1Enable));
        if (ret == GQB_SUCCESS) {
            gqb_usec_delay(10);
            gqb_write_reg(hw, kFextnvm6, fextnvm6 | kFextnvm6ReqPllClk);
            ret = gqb_write_tmsn_reg_held(hw, kTmsnK1Config, k1);
        }
        Release(hw);
        return ret;
    }
    fextnvm6 &= ~kFextnvm6ReqPllClk;
    const bool full100 = (status & kStatusSpeed100) && (status & kStatusFd);
    if (hw->phy.revision <= 5 && link && !full100) {
        uint16_t pll = 0;
        ret = ReadPhy(hw, kHvPllClk, &pll);
        if (ret != GQB_SUCCESS) return ret;
        pll &= static_cast<uint16_t>(~0x3F00);
        if (status & kStatusSpeed100) {
            pll |= 0x0500;
            fextnvm6 &= ~kFextnvm6EnableK1EntryCondition;
        } else {
            pll |= 0x3200;
            fextnvm6 |= kFextnvm6EnableK1EntryCondition;
        }
        ret = WritePhy(hw, kHvPllClk, pll);
        if (ret != GQB_SUCCESS) return ret;
    }
    gqb_write_reg(hw, kFextnvm6, fextnvm6);
    return GQB_SUCCESS;
}

int32_t gqb_set_eee_wendallan(gqb_hw* hw) {
    GQB_ENTER();
    if (hw->phy.type != gqb_phy_vzk12) return GQB_SUCCESS;
    int32_t ret = Acquire(hw);
    if (ret != GQB_SUCCESS) return ret;
    uint16_t& partner = hw->dev_spec.uvarlan.eee_lp_ability;
    uint16_t lpi = 0, advertised = 0, data = 0;
    ret = ReadHeld(hw, kHvLpiCtrl, &lpi);
    if (ret == GQB_SUCCESS) {
        lpi &= static_cast<uint16_t>(~(kLpi100 | kLpi1000));
        ret = gqb_read_emi_reg_locked(hw, kEmiEeePartner, &partner);
    }
    if (ret == GQB_SUCCESS) ret = gqb_read_emi_reg_locked(hw, kEmiEeeAdvertise, &advertised);
    if (ret == GQB_SUCCESS) {
        const uint16_t both = advertised & partner;
        if (both & kEee1000) lpi |= kLpi1000;
        if (both & kEee100) {
            ret = ReadHeld(hw, kPhyLpAbility, &data);
            if (ret == GQB_SUCCESS) {
                if (data & 0x100)
                    lpi |= kLpi100;
                else
                    partner &= static_cast<uint16_t>(~kEee100);
            }
        }
    }
    if (ret == GQB_SUCCESS) ret = gqb_read_emi_reg_locked(hw, kEmiEeePcsStatus, &data);
    if (ret == GQB_SUCCESS) ret = WriteHeld(hw, kHvLpiCtrl, lpi);
    Release(hw);
    return ret;
}

namespace {

// A Tamsin register read-modify-write that takes the PHY itself.
int32_t ModifyTmsn(gqb_hw* hw, uint32_t reg, uint16_t clear, uint16_t set) {
    uint16_t data = 0;
    int32_t ret = gqb_read_tmsn_reg_acquire(hw, reg, &data);
    if (ret != GQB_SUCCESS) return ret;
    return gqb_write_tmsn_reg_acquire(hw, reg, static_cast<uint16_t>((data & ~clear) | set));
}

// A PHY read-modify-write whose read may fail (the value is then taken as 0).
int32_t ModifyPhy(gqb_hw* hw, uint32_t offset, uint16_t clear, uint16_t set) {
    uint16_t data = 0;
    ReadPhy(hw, offset, &data);
    return WritePhy(hw, offset, static_cast<uint16_t>((data & ~clear) | set));
}

}  // namespace

int32_t gqb_zq_jumbo_workaround_uvarlan(gqb_hw* hw, bool enable) {
    GQB_ENTER();
    if (hw->mac.type < gqb_wendixlan) return GQB_SUCCESS;
    uint16_t dft = 0;
    ReadPhy(hw, kHvPhyDftCtrl, &dft);
    int32_t ret = WritePhy(hw, kHvPhyDftCtrl, static_cast<uint16_t>(dft | 0x4000));
    if (ret != GQB_SUCCESS) return ret;
    if (enable) {
        for (uint32_t i = 0; i < hw->mac.rar_entry_count; ++i) {
            const uint32_t high = gqb_read_reg(hw, RarLow(i) + 4);
            if (!(high & kRahValid)) continue;
            const uint32_t low = gqb_read_reg(hw, RarLow(i));
            const uint8_t address[GQB_ETH_ADDR_LEN] = {
                static_cast<uint8_t>(low),       static_cast<uint8_t>(low >> 8),
                static_cast<uint8_t>(low >> 16), static_cast<uint8_t>(low >> 24),
                static_cast<uint8_t>(high),      static_cast<uint8_t>(high >> 8)};
            gqb_write_reg(hw, kRaiCrc + 4 * i, gqb_calc_rx_da_crc(address));
        }
        gqb_copy_rx_addrs_to_phy_uvarlan(hw);
        ModifyReg(hw, kFfltCol, 1u << 14, 7u << 15);
        ModifyReg(hw, kRctl, 0, 0x04000000);
        ret = ModifyTmsn(hw, kTmsnCtrl, 0, 0x1);
        if (ret == GQB_SUCCESS) ret = ModifyTmsn(hw, kTmsnHdCtrl, 0x0F00, 0x0B00);
        if (ret == GQB_SUCCESS) ret = ModifyPhy(hw, kHvPhyCtrl23, 0x0FE0, 0x06E0);
        if (ret == GQB_SUCCESS) ret = ModifyPhy(hw, kHvKmrnModeCtrl, 0x2000, 0);
        if (ret == GQB_SUCCESS) ret = ModifyPhy(hw, kHvRxConfig, 0x0FFC, 0x007C);
        if (ret == GQB_SUCCESS) ret = WritePhy(hw, kHvRxCtrl23, 0xF100);
        if (ret == GQB_SUCCESS) ret = ModifyPhy(hw, kHvPmCtrl, 0, 0x0400);
    } else {
        ModifyReg(hw, kFfltCol, 0xFu << 14, 0);
        ModifyReg(hw, kRctl, 0x04000000, 0);
        ret = ModifyTmsn(hw, kTmsnCtrl, 0x1, 0);
        if (ret == GQB_SUCCESS) ret = ModifyTmsn(hw, kTmsnHdCtrl, 0x0F00, 0x0B00);
        if (ret == GQB_SUCCESS) ret = ModifyPhy(hw, kHvPhyCtrl23, 0x0FE0, 0);
        if (ret == GQB_SUCCESS) ret = ModifyPhy(hw, kHvKmrnModeCtrl, 0, 0x2000);
        if (ret == GQB_SUCCESS) ret = ModifyPhy(hw, kHvRxConfig, 0x0FFC, 0x0020);
        if (ret == GQB_SUCCESS) ret = WritePhy(hw, kHvRxCtrl23, 0x7E00);
        if (ret == GQB_SUCCESS) ret = ModifyPhy(hw, kHvPmCtrl, 0x0400, 0);
    }
    if (ret != GQB_SUCCESS) return ret;
    return WritePhy(hw, kHvPhyDftCtrl, static_cast<uint16_t>(dft & ~0x4000));
}

void gqb_copy_rx_addrs_to_phy_uvarlan(gqb_hw* hw) {
    GQB_ENTER();
    if (Acquire(hw) != GQB_SUCCESS) return;
    uint16_t saved = 0;
    if (gqb_enable_phy_wakeup_reg_access_qm(hw, &saved) == GQB_SUCCESS) {
        for (uint32_t i = 0; i < hw->mac.rar_entry_count; ++i) {
            const uint32_t low = gqb_read_reg(hw, RarLow(i));
            const uint32_t high = gqb_read_reg(hw, RarLow(i) + 4);
            hw->phy.ops.write_reg_page(hw, WakeupReg(16 + 4 * i), static_cast<uint16_t>(low));
            hw->phy.ops.write_reg_page(hw, WakeupReg(17 + 4 * i), static_cast<uint16_t>(low >> 16));
            hw->phy.ops.write_reg_page(hw, WakeupReg(18 + 4 * i), static_cast<uint16_t>(high));
            hw->phy.ops.write_reg_page(hw, WakeupReg(19 + 4 * i),
                                       static_cast<uint16_t>((high & kRahValid) >> 16));
        }
        gqb_disable_phy_wakeup_reg_access_qm(hw, &saved);
    }
    Release(hw);
}

uint32_t gqb_calc_rx_da_crc(const uint8_t* address) {
    uint32_t crc = 0xFFFFFFFF;
    for (uint32_t i = 0; i < GQB_ETH_ADDR_LEN; ++i) {
        crc ^= address[i];
        for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ ((crc & 1) ? 0xEDB88320u : 0u);
    }
    return ~crc;
}

// ---- MAC reset, initialisation, counters and LEDs
// -------------------------------------------------------

int32_t gqb_reset_hw_uvarlan(gqb_hw* hw) {
    GQB_ENTER();
    const uint32_t type = hw->mac.type;
    if (gqb_disable_pcie_master_generic(hw) != GQB_SUCCESS)
        GQB_DEBUG("PCI-E Master disable polling has failed.\n");
    GQB_DEBUG("Masking off all interrupts\n");
    gqb_write_reg(hw, GQB_IMC, 0xFFFFFFFF);
    gqb_write_reg(hw, kRctl, 0);
    gqb_write_reg(hw, GQB_TCTL, 0x8);
    gqb_write_flush(hw);
    gqb_msec_delay(10);
    if (type == gqb_uvarlan) {
        gqb_write_reg(hw, kPba, 8);
        gqb_write_reg(hw, kPbs, 16);
    }
    if (type == gqb_wendallan) {
        uint16_t word = 0;
        const int32_t ret = gqb_read_nvm(hw, GQB_NVM_K1_CONFIG, 1, &word);
        if (ret != GQB_SUCCESS) return ret;
        hw->dev_spec.uvarlan.nvm_k1_enabled = (word & 0x1) != 0;
    }
    uint32_t ctrl = gqb_read_reg(hw, GQB_CTRL);
    if (!ResetBlocked(hw)) {
        ctrl |= kCtrlPhyReset;
        if (type == gqb_wendixlan && !(Fwsm(hw) & kFwsmFwValid))
            gqb_gate_hw_phy_config_uvarlan(hw, true);
    }
    const int32_t flag = gqb_acquire_swflag_uvarlan(hw);
    GQB_DEBUG("Issuing a global reset to uvarlan\n");
    gqb_write_reg(hw, GQB_CTRL, ctrl | kCtrlReset);
    gqb_msec_delay(20);
    if (type == gqb_wendixlan) ModifyReg(hw, kFextnvm3, 0x0C000000, 0x08000000);
    // The reset has dropped the flag; it is not given back by a write.
    if (flag == GQB_SUCCESS) Mutex("release");
    if (ctrl & kCtrlPhyReset) {
        int32_t ret = hw->phy.ops.get_cfg_done(hw);
        if (ret != GQB_SUCCESS) return ret;
        ret = gqb_post_phy_reset_uvarlan(hw);
        if (ret != GQB_SUCCESS) return ret;
    }
    if (type == gqb_wendallan) gqb_write_reg(hw, kRaiCrc, 0x65656565);
    gqb_write_reg(hw, GQB_IMC, 0xFFFFFFFF);
    (void)gqb_read_reg(hw, kIcr);
    if (!hw->mac.apply_phy_fixup) ModifyReg(hw, kIosfpc, 0, 0x50000);
    return GQB_SUCCESS;
}

void gqb_initialize_hw_bits_uvarlan(gqb_hw* hw) {
    GQB_ENTER();
    const uint32_t type = hw->mac.type;
    ModifyReg(hw, GQB_CTRL_EXT, 0,
              type >= gqb_wendallan ? kCtrlExtDmaDynClk | kCtrlExtPhyPdEn : kCtrlExtDmaDynClk);
    ModifyReg(hw, kTxdctl0, 0, 0x400000);
    ModifyReg(hw, kTxdctl1, 0, 0x400000);
    ModifyReg(hw, kTarc0, 0, type == gqb_uvarlan ? 0x3D800000 : 0x0D800000);
    uint32_t tarc1 = gqb_read_reg(hw, kTarc1);
    if (gqb_read_reg(hw, GQB_TCTL) & 0x10000000)
        tarc1 &= ~0x10000000u;
    else
        tarc1 |= 0x10000000u;
    gqb_write_reg(hw, kTarc1, tarc1 | 0x45000000);
    if (type == gqb_uvarlan) ModifyReg(hw, GQB_STATUS, kStatusDevRstSet, 0);
    ModifyReg(hw, kRfctl, 0, type == gqb_uvarlan ? 0x300C0 : 0xC0);
    if (type >= gqb_kosplan) {
        ModifyReg(hw, kPbeccsts, 0, 0x10000);
        ModifyReg(hw, GQB_CTRL, 0, kCtrlMehe);
    }
}

int32_t gqb_init_hw_uvarlan(gqb_hw* hw) {
    GQB_ENTER();
    gqb_mac_info& mac = hw->mac;
    gqb_initialize_hw_bits_uvarlan(hw);
    if (!mac.apply_phy_fixup && mac.ops.id_led_init(hw) != GQB_SUCCESS)
        GQB_DEBUG("Error initializing identification LED\n");
    gqb_init_rx_addrs_generic(hw, mac.rar_entry_count);
    GQB_DEBUG("Zeroing the MTA\n");
    for (uint32_t i = 0; i < mac.mta_reg_count; ++i) gqb_write_reg_array(hw, GQB_MTA, i, 0);
    if (hw->phy.type == gqb_phy_vzk9) {
        uint16_t reg = 0;
        ReadPhy(hw, kBmPortGenCfg, &reg);
        WritePhy(hw, kBmPortGenCfg, static_cast<uint16_t>(reg & ~0x10));
        const int32_t ret = gqb_phy_hw_reset_uvarlan(hw);
        if (ret != GQB_SUCCESS) return ret;
    }
    const int32_t ret = mac.ops.setup_link(hw);
    for (uint32_t txdctl : {kTxdctl0, kTxdctl1}) ModifyReg(hw, txdctl, 0x3F003F, 0x0101001F);
    gqb_set_pcie_no_snoop_generic(hw, mac.type == gqb_uvarlan ? 0x3F : 0xFFFFFFC0);
    ModifyReg(hw, GQB_CTRL_EXT, 0, kCtrlExtRoDis);
    gqb_clear_hw_cntrs_uvarlan(hw);
    return ret;
}

void gqb_clear_hw_cntrs_uvarlan(gqb_hw* hw) {
    GQB_ENTER();
    static constexpr uint32_t kCounters[] = {0x4004, 0x400C, 0x4034, 0x403C, 0x40B4, 0x40B8,
                                             0x40BC, 0x40F8, 0x40FC, 0x4100, 0x4124};
    gqb_clear_hw_cntrs_base_generic(hw);
    for (uint32_t reg : kCounters) (void)gqb_read_reg(hw, reg);
    const uint32_t type = hw->phy.type;
    if (type < gqb_phy_vzk9 || type > gqb_phy_vzk12) return;
    if (Acquire(hw) != GQB_SUCCESS) return;
    // The statistics page sits at the PHY's first address.
    hw->phy.addr = 1;
    if (hw->phy.ops.set_page(hw, static_cast<uint16_t>(kHvStatsPage << 5)) == GQB_SUCCESS) {
        static constexpr uint32_t kPhyCounters[] = {16, 17, 18, 19, 20, 21, 23,
                                                    24, 25, 26, 27, 28, 29, 30};
        for (uint32_t reg : kPhyCounters) {
            uint16_t value = 0;
            hw->phy.ops.read_reg_page(hw, PhyReg(kHvStatsPage, reg), &value);
        }
    }
    Release(hw);
}

int32_t gqb_id_led_init_wendallan(gqb_hw* hw) {
    GQB_ENTER();
    gqb_mac_info& mac = hw->mac;
    uint16_t word = 0;
    const int32_t ret = hw->nvm.ops.valid_led_default(hw, &word);
    if (ret != GQB_SUCCESS) return ret;
    mac.ledctl_default = mac.ledctl_mode1 = mac.ledctl_mode2 = gqb_read_reg(hw, GQB_LEDCTL);
    constexpr uint32_t kOn = 0x2, kOff = 0xA, kKeep = 0xFF;
    // code -> {mode1 field, mode2 field}
    static constexpr uint32_t kFields[10][2] = {
        {kKeep, kKeep}, {kKeep, kKeep}, {kKeep, kOn},  {kKeep, kOff}, {kOn, kKeep},
        {kOn, kOn},     {kOn, kOff},    {kOff, kKeep}, {kOff, kOn},   {kOff, kOff}};
    for (uint32_t i = 0; i < 4; ++i) {
        const uint32_t code = (word >> (4 * i)) & 0xF;
        if (code >= 10) continue;
        const uint32_t shift = 5 * i;
        if (kFields[code][0] != kKeep)
            mac.ledctl_mode1 = (mac.ledctl_mode1 & ~(0x1Fu << shift)) | kFields[code][0] << shift;
        if (kFields[code][1] != kKeep)
            mac.ledctl_mode2 = (mac.ledctl_mode2 & ~(0x1Fu << shift)) | kFields[code][1] << shift;
    }
    return GQB_SUCCESS;
}

namespace {

int32_t LedUvarlan(gqb_hw* hw, uint16_t palq, uint32_t ledctl) {
    if (hw->phy.type == gqb_phy_palq) return WritePhy(hw, kIfeLedControl, palq);
    gqb_write_reg(hw, GQB_LEDCTL, ledctl);
    return GQB_SUCCESS;
}

// The PHY's LED configuration; while the link is down, the link-up LEDs are inverted.
int32_t LedWendal(gqb_hw* hw, uint32_t value, bool invertWithoutLink) {
    if (invertWithoutLink && !(gqb_read_reg(hw, GQB_STATUS) & kStatusLinkUp)) {
        for (uint32_t i = 0; i < 3; ++i) {
            const uint32_t field = (value >> (5 * i)) & 0x1F;
            if ((field & 0x7) == 0x2) value ^= 0x8u << (5 * i);
        }
    }
    return WritePhy(hw, kHvLedConfig, static_cast<uint16_t>(value));
}

}  // namespace

int32_t gqb_cleanup_led_uvarlan(gqb_hw* hw) {
    GQB_ENTER();
    return LedUvarlan(hw, 0x00, hw->mac.ledctl_default);
}

int32_t gqb_led_on_uvarlan(gqb_hw* hw) {
    GQB_ENTER();
    return LedUvarlan(hw, 0x27, hw->mac.ledctl_mode2);
}

int32_t gqb_led_off_uvarlan(gqb_hw* hw) {
    GQB_ENTER();
    return LedUvarlan(hw, 0x26, hw->mac.ledctl_mode1);
}

int32_t gqb_setup_led_wendallan(gqb_hw* hw) {
    GQB_ENTER();
    return LedWendal(hw, hw->mac.ledctl_mode1, false);
}

int32_t gqb_cleanup_led_wendallan(gqb_hw* hw) {
    GQB_ENTER();
    return LedWendal(hw, hw->mac.ledctl_default, false);
}

int32_t gqb_led_on_wendallan(gqb_hw* hw) {
    GQB_ENTER();
    return LedWendal(hw, hw->mac.ledctl_mode2, true);
}

int32_t gqb_led_off_wendallan(gqb_hw* hw) {
    GQB_ENTER();
    return LedWendal(hw, hw->mac.ledctl_mode1, true);
}

// ---- Link set-up, link check and power states
// -----------------------------------------------------------

int32_t gqb_setup_link_uvarlan(gqb_hw* hw) {
    GQB_ENTER();
    if (ResetBlocked(hw)) return GQB_SUCCESS;
    gqb_fc_info& fc = hw->fc;
    if (fc.requested_mode == GQB_FC_DEFAULT) fc.requested_mode = GQB_FC_FULL;
    fc.current_mode = fc.requested_mode;
    GQB_DEBUG("After fix-ups FlowControl is now = %x\n", fc.current_mode);
    int32_t ret = hw->mac.ops.setup_physical_interface(hw);
    if (ret != GQB_SUCCESS) return ret;
    gqb_write_reg(hw, GQB_FCTTV, fc.pause_time);
    if (Between(hw->phy.type, gqb_phy_vzk9, gqb_phy_vzk12)) {
        gqb_write_reg(hw, kFcrtv, fc.refresh_time);
        ret = WritePhy(hw, kBmPortCtrl27, fc.pause_time);
        if (ret != GQB_SUCCESS) return ret;
    }
    return gqb_set_fc_watermarks_generic(hw);
}

int32_t gqb_setup_copper_link_uvarlan(gqb_hw* hw) {
    GQB_ENTER();
    ModifyReg(hw, GQB_CTRL, kCtrlFrcSpd | kCtrlFrcDpx, kCtrlSlu);
    int32_t ret = gqb_write_tmsn_reg_acquire(hw, kTmsnTimeouts, 0xFFFF);
    if (ret != GQB_SUCCESS) return ret;
    ret = ModifyTmsn(hw, kTmsnInbandParam, 0, 0x3F);
    if (ret != GQB_SUCCESS) return ret;
    switch (hw->phy.type) {
        case gqb_phy_rimb_3:
            ret = gqb_copper_link_setup_rimb(hw);
            break;
        case gqb_phy_palq: {
            uint16_t reg = 0;
            ret = ReadPhy(hw, kIfeMdixControl, &reg);
            if (ret != GQB_SUCCESS) return ret;
            reg &= static_cast<uint16_t>(~0x80);
            if (hw->phy.mdix == 1)
                reg &= static_cast<uint16_t>(~0x40);
            else if (hw->phy.mdix == 2)
                reg |= 0x40;
            else
                reg |= 0x80;
            ret = WritePhy(hw, kIfeMdixControl, reg);
            break;
        }
        case gqb_phy_qm:
        case gqb_phy_vzk9:
            ret = gqb_copper_link_setup_m88(hw);
            break;
        case gqb_phy_felma:
        case gqb_phy_vzk11:
            ret = gqb_copper_link_setup_felma(hw);
            break;
        default:
            break;
    }
    if (ret != GQB_SUCCESS) return ret;
    return gqb_setup_copper_link_generic(hw);
}

int32_t gqb_setup_copper_link_wendal_kosp(gqb_hw* hw) {
    GQB_ENTER();
    ModifyReg(hw, GQB_CTRL, kCtrlFrcSpd | kCtrlFrcDpx, kCtrlSlu);
    const int32_t ret = gqb_copper_link_setup_felma(hw);
    if (ret != GQB_SUCCESS) return ret;
    return gqb_setup_copper_link_generic(hw);
}

int32_t gqb_check_for_copper_link_uvarlan(gqb_hw* hw) {
    GQB_ENTER();
    gqb_mac_info& mac = hw->mac;
    const uint32_t type = mac.type;
    if (!mac.get_link_status) return GQB_SUCCESS;
    bool link = false;
    int32_t ret = gqb_phy_has_link_generic(hw, 1, 0, &link);
    if (ret != GQB_SUCCESS) return ret;
    if (type == gqb_wendallan) {
        ret = gqb_k1_gig_workaround_vzk(hw, link);
        if (ret != GQB_SUCCESS) return ret;
    }
    if (type >= gqb_wendixlan && link) {
        uint16_t speed = 0, duplex = 0;
        ret = gqb_get_speed_and_duplex_copper_generic(hw, &speed, &duplex);
        if (ret != GQB_SUCCESS) return ret;
        uint32_t tipg = gqb_read_reg(hw, kTipg) & ~0x3FFu;
        uint16_t emi = 1;
        if (duplex == GQB_HALF_DUPLEX && speed == GQB_SPEED_10) {
            tipg |= 0xFF;
            emi = 0;
        } else if (type == gqb_kosrlan && duplex == GQB_FULL_DUPLEX && speed != GQB_SPEED_1000) {
            tipg |= 0xC;
        } else {
            tipg |= 0x8;
        }
        gqb_write_reg(hw, kTipg, tipg);
        ret = Acquire(hw);
        if (ret != GQB_SUCCESS) return ret;
        ret = gqb_write_emi_reg_locked(
            hw, type == gqb_wendixlan ? kEmiRxConfigZq : kEmiRxConfigKosp, emi);
        if (type >= gqb_kosplan) {
            uint16_t reg = 0;
            ReadHeld(hw, kHvPllGate, &reg);
            reg = static_cast<uint16_t>((reg & ~0x07FF) | (speed == GQB_SPEED_1000 ? 250 : 1000));
            WriteHeld(hw, kHvPllGate, reg);
            if (speed == GQB_SPEED_1000) {
                ReadHeld(hw, kHvPmCtrl, &reg);
                WriteHeld(hw, kHvPmCtrl, static_cast<uint16_t>(reg | 0x200));
            }
        }
        Release(hw);
        if (ret != GQB_SUCCESS) return ret;
        if (type == gqb_kosrlan) {
            ret = Acquire(hw);
            if (ret != GQB_SUCCESS) return ret;
            if (speed == GQB_SPEED_1000) {
                uint16_t data = 0;
                ret = ReadHeld(hw, kHvRxConfig, &data);
                if (ret == GQB_SUCCESS && ((data >> 2) & 0x3FF) < 0x18)
                    ret =
                        WriteHeld(hw, kHvRxConfig, static_cast<uint16_t>((data & 0xF003) | 0x0060));
            } else {
                ret = WriteHeld(hw, kHvRxConfig, 0xC023);
            }
            Release(hw);
            if (ret != GQB_SUCCESS) return ret;
        }
    }
    if (type >= gqb_kosplan) ModifyReg(hw, kFextnvm4, 0x7, 0x7);
    const uint16_t id = hw->device_id;
    if (id == 0x155A || id == 0x1559 || id == 0x15A2 || id == 0x15A3) {
        ret = gqb_k1_workaround_kosp_lp(hw, link);
        if (ret != GQB_SUCCESS) return ret;
    }
    if (type >= gqb_kosplan) {
        ret = gqb_platform_pm_wendal_kosp(hw, link);
        if (ret != GQB_SUCCESS) return ret;
    }
    hw->dev_spec.uvarlan.eee_lp_ability = 0;
    if (type == gqb_kosrlan) {
        const bool k1Off = (gqb_read_reg(hw, kPcieAnaCfg) & kPcieAnaCfgK1OffEnable) != 0;
        ModifyReg(hw, kFextnvm6, kFextnvm6K1OffEnable, k1Off ? kFextnvm6K1OffEnable : 0);
    }
    if (!link) return GQB_SUCCESS;
    mac.get_link_status = false;
    if (type == gqb_wendixlan) {
        ret = gqb_k1_workaround_zq(hw);
        if (ret != GQB_SUCCESS) return ret;
    }
    if (type == gqb_wendallan || type == gqb_wendixlan) {
        if (hw->phy.type == gqb_phy_vzk9) {
            ret = gqb_link_stall_workaround_vzk(hw);
            if (ret != GQB_SUCCESS) return ret;
        }
        uint16_t reg = 0;
        ReadPhy(hw, kHvKmrnFifoCtrlsta, &reg);
        reg &= static_cast<uint16_t>(~0x7000);
        if (!(gqb_read_reg(hw, GQB_STATUS) & kStatusFd)) reg |= 0x1000;
        WritePhy(hw, kHvKmrnFifoCtrlsta, reg);
    }
    gqb_check_downshift_generic(hw);
    if (hw->phy.type > gqb_phy_vzk11) {
        ret = gqb_set_eee_wendallan(hw);
        if (ret != GQB_SUCCESS) return ret;
    }
    if (!mac.autoneg) return GQB_ERR_CONFIG;
    mac.ops.config_collision_dist(hw);
    ret = gqb_config_fc_after_link_up_generic(hw);
    if (ret != GQB_SUCCESS) GQB_DEBUG("Error configuring flow control\n");
    return ret;
}

int32_t gqb_get_link_up_info_uvarlan(gqb_hw* hw, uint16_t* speed, uint16_t* duplex) {
    GQB_ENTER();
    int32_t ret = gqb_get_speed_and_duplex_copper_generic(hw, speed, duplex);
    if (ret == GQB_SUCCESS && hw->mac.type == gqb_uvarlan && hw->phy.type == gqb_phy_rimb_3 &&
        *speed == GQB_SPEED_1000)
        ret = gqb_tmsn_lock_loss_workaround_uvarlan(hw);
    return ret;
}

int32_t gqb_tmsn_lock_loss_workaround_uvarlan(gqb_hw* hw) {
    GQB_ENTER();
    if (!hw->dev_spec.uvarlan.tmsn_lock_loss_workaround_enabled) return GQB_SUCCESS;
    bool link = false;
    gqb_phy_has_link_generic(hw, 1, 0, &link);
    if (!link) return GQB_SUCCESS;
    for (uint32_t i = 0; i < 10; ++i) {
        uint16_t data = 0;
        int32_t ret = ReadPhy(hw, kHvKmrnDiag, &data);
        if (ret == GQB_SUCCESS) ret = ReadPhy(hw, kHvKmrnDiag, &data);
        if (ret != GQB_SUCCESS) return ret;
        if (!(data & kPcsLockLoss)) return GQB_SUCCESS;
        hw->phy.ops.reset(hw);
        gqb_msec_delay(5);
    }
    ModifyReg(hw, kPhyCtrl, 0, kPhyCtrlNoGbeD3 | kPhyCtrlGbeDisable);
    gqb_gig_downshift_workaround_uvarlan(hw);
    return GQB_ERR_PHY;
}

void gqb_gig_downshift_workaround_uvarlan(gqb_hw* hw) {
    GQB_ENTER();
    if (hw->mac.type != gqb_uvarlan || hw->phy.type == gqb_phy_palq) return;
    uint16_t reg = 0;
    if (gqb_read_tmsn_reg_acquire(hw, kTmsnDiag, &reg) != GQB_SUCCESS) return;
    if (gqb_write_tmsn_reg_acquire(hw, kTmsnDiag, static_cast<uint16_t>(reg | 0x1000)) !=
        GQB_SUCCESS)
        return;
    gqb_write_tmsn_reg_acquire(hw, kTmsnDiag, static_cast<uint16_t>(reg & ~0x1000));
}

int32_t gqb_platform_pm_wendal_kosp(gqb_hw* hw, bool link) {
    GQB_ENTER();
    const uint32_t request = 0x40000000u | (link ? 0x80008000u : 0u);
    uint16_t latency = 0;
    int32_t hwm = 0;
    if (link) {
        if (hw->mac.max_frame_size == 0) {
            GQB_DEBUG("max_frame_size not set.\n");
            return GQB_ERR_CONFIG;
        }
        uint16_t speed = 0, duplex = 0;
        hw->mac.ops.get_link_up_info(hw, &speed, &duplex);
        if (speed == 0) {
            GQB_DEBUG("Speed not set.\n");
            return GQB_ERR_CONFIG;
        }
        const int64_t rxa = gqb_read_reg(hw, kPba) & 0xFFFF;
        int64_t difference = rxa * 1024 - 2 * int64_t{hw->mac.max_frame_size};
        if (difference < 0) difference = 0;
        int64_t ns = difference * 8 * 1000 / speed;
        int64_t value = ns;
        int32_t scale = 0;
        while (value > 0x3FF) {
            ++scale;
            value = (value + 31) / 32;
        }
        if (scale > 5) {
            GQB_DEBUG("Invalid LTR latency scale %d\n", scale);
            return GQB_ERR_CONFIG;
        }
        latency = static_cast<uint16_t>(scale << 10 | value);
        uint16_t snoop = 0, noSnoop = 0;
        gqb_read_pci_cfg(hw, 0xA8, &snoop);
        gqb_read_pci_cfg(hw, 0xAA, &noSnoop);
        const uint16_t maximum = snoop > noSnoop ? snoop : noSnoop;
        if (latency > maximum) {
            latency = maximum;
            ns = static_cast<int64_t>(gqb_ltr2ns(maximum));
        }
        if (ns != 0) hwm = static_cast<int32_t>(rxa - ns * speed * 1000 / 8 / 1000000000);
        if (hwm < 0 || hwm > 31) {
            GQB_DEBUG("Invalid high water mark %d\n", hwm);
            return GQB_ERR_CONFIG;
        }
    }
    gqb_write_reg(hw, kLtrv, request | latency | uint32_t{latency} << 16);
    ModifyReg(hw, kSvt, 0x1F, static_cast<uint32_t>(hwm));
    ModifyReg(hw, kSvcr, 0, 0x1001);
    return GQB_SUCCESS;
}

uint64_t gqb_ltr2ns(uint16_t ltr) {
    const uint32_t value = ltr & 0x3FF;
    const uint32_t scale = (ltr >> 10) & 0x7;
    return uint64_t{value * (1u << ((5 * scale) % 32))};
}

int32_t gqb_set_obff_timer_wendal_kosp(gqb_hw* hw, uint32_t itr) {
    GQB_ENTER();
    const uint32_t timer = (itr & 0xFFFFF) * 256 / 1000;
    ModifyReg(hw, kSvcr, 0xFFFF0000, (timer & 0xFFFF) << 16);
    return GQB_SUCCESS;
}

int32_t gqb_set_lplu_state_wendallan(gqb_hw* hw, bool active) {
    GQB_ENTER();
    uint16_t oem = 0;
    int32_t ret = ReadPhy(hw, kHvOemBits, &oem);
    if (ret != GQB_SUCCESS) return ret;
    oem = static_cast<uint16_t>(active ? oem | kPhyOemLplu : oem & ~kPhyOemLplu);
    if (!ResetBlocked(hw)) oem |= kPhyOemRestartAn;
    return WritePhy(hw, kHvOemBits, oem);
}

namespace {

// Smart speed and LPLU exclude each other on the rimb3 PHY: register 16 bit 7 by the mode.
int32_t SmartSpeed(gqb_hw* hw, bool lplu) {
    uint16_t data = 0;
    if (lplu) {
        if (hw->mac.type == gqb_uvarlan) gqb_gig_downshift_workaround_uvarlan(hw);
        int32_t ret = ReadPhy(hw, kPhyPortConfig, &data);
        if (ret != GQB_SUCCESS) return ret;
        return WritePhy(hw, kPhyPortConfig, static_cast<uint16_t>(data & ~kSmartSpeed));
    }
    const uint32_t mode = hw->phy.smart_speed_mode;
    if (mode != GQB_SMART_SPEED_ON && mode != GQB_SMART_SPEED_OFF) return GQB_SUCCESS;
    int32_t ret = ReadPhy(hw, kPhyPortConfig, &data);
    if (ret != GQB_SUCCESS) return ret;
    data = static_cast<uint16_t>(mode == GQB_SMART_SPEED_ON ? data | kSmartSpeed
                                                            : data & ~kSmartSpeed);
    return WritePhy(hw, kPhyPortConfig, data);
}

}  // namespace

int32_t gqb_set_d0_lplu_state_uvarlan(gqb_hw* hw, bool active) {
    GQB_ENTER();
    if (hw->phy.type == gqb_phy_palq) return GQB_SUCCESS;
    ModifyReg(hw, kPhyCtrl, active ? 0 : kPhyCtrlD0Lplu, active ? kPhyCtrlD0Lplu : 0);
    if (hw->phy.type != gqb_phy_rimb_3) return GQB_SUCCESS;
    return SmartSpeed(hw, active);
}

int32_t gqb_set_d3_lplu_state_uvarlan(gqb_hw* hw, bool active) {
    GQB_ENTER();
    const uint16_t advertised = hw->phy.autoneg_advertised;
    if (active) {
        if (advertised != 0x2F && advertised != 0x0F && advertised != 0x03) return GQB_SUCCESS;
        ModifyReg(hw, kPhyCtrl, 0, kPhyCtrlNonD0Lplu);
    } else {
        ModifyReg(hw, kPhyCtrl, kPhyCtrlNonD0Lplu, 0);
    }
    if (hw->phy.type != gqb_phy_rimb_3) return GQB_SUCCESS;
    return SmartSpeed(hw, active);
}
