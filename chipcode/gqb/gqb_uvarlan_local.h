// What the files of the LAN-on-motherboard family share: the MAC and PHY register maps, the
// flash-sequencer limits and the small helpers every part of the family calls. Only the
// gqb_uvarlan*.cpp files include it, and they name what it holds unqualified (using namespace).
#pragma once

#include <cstdint>

#include "chipcode/gqb/gqb_api.h"
#include "chipcode/gqb/gqb_ids.h"
#include "chipcode/gqb/gqb_mac.h"
#include "chipcode/gqb/gqb_nvm.h"
#include "chipcode/gqb/gqb_osdep.h"
#include "chipcode/gqb/gqb_phy.h"
#include "chipcode/gqb/gqb_uvarlan.h"

namespace gqb_uvarlan_local {

// ---- MAC registers ------------------------------------------------------------------------------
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

// ---- PHY registers (page << 5 | register) and values --------------------------------------------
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

inline bool IsKosr(const gqb_hw* hw) {
    return hw->mac.type == gqb_kosrlan;
}

inline void Mutex(const char* what) {
    PaxPrintDebugMessage(PAX_DEBUG_SHARED_CODE, "Shared code requesting mutex %s, we ignore", what);
}

inline bool SignatureValid(uint8_t byte) {
    return (byte & kSignatureByteMask) == kSignatureByteValid;
}

constexpr uint32_t kWakeupPage = GQB_PHY_WAKEUP_PAGE;

// A register of the PHY's wake-up page; numbers above 31 keep their upper bits above bit 20.
constexpr uint32_t WakeupReg(uint32_t reg) {
    return (reg & 0x1F) | kWakeupPage << 5 | (reg & ~0x1Fu) << 16;
}

inline int32_t Acquire(gqb_hw* hw) {
    return hw->phy.ops.acquire(hw);
}

inline void Release(gqb_hw* hw) {
    hw->phy.ops.release(hw);
}

inline int32_t ReadPhy(gqb_hw* hw, uint32_t offset, uint16_t* data) {
    return hw->phy.ops.read_reg(hw, offset, data);
}

inline int32_t WritePhy(gqb_hw* hw, uint32_t offset, uint16_t data) {
    return hw->phy.ops.write_reg(hw, offset, data);
}

inline int32_t ReadHeld(gqb_hw* hw, uint32_t offset, uint16_t* data) {
    return hw->phy.ops.read_reg_locked(hw, offset, data);
}

inline int32_t WriteHeld(gqb_hw* hw, uint32_t offset, uint16_t data) {
    return hw->phy.ops.write_reg_locked(hw, offset, data);
}

inline bool ResetBlocked(gqb_hw* hw) {
    return hw->phy.ops.check_reset_block(hw) != GQB_SUCCESS;
}

inline uint32_t Fwsm(gqb_hw* hw) {
    return gqb_read_reg(hw, kFwsm);
}

inline void ModifyReg(gqb_hw* hw, uint32_t reg, uint32_t clear, uint32_t set) {
    gqb_write_reg(hw, reg, (gqb_read_reg(hw, reg) & ~clear) | set);
}

// The receive-address pair of an entry: 0x5400 + 8i below 16, 0x54E0 + 8(i - 16) above.
inline uint32_t RarLow(uint32_t index) {
    return index < 16 ? GQB_RA + 8 * index : GQB_RA2 + 8 * (index - 16);
}

// A Tamsin register read-modify-write that takes the PHY itself.
inline int32_t ModifyTmsn(gqb_hw* hw, uint32_t reg, uint16_t clear, uint16_t set) {
    uint16_t data = 0;
    int32_t ret = gqb_read_tmsn_reg_acquire(hw, reg, &data);
    if (ret != GQB_SUCCESS) return ret;
    return gqb_write_tmsn_reg_acquire(hw, reg, static_cast<uint16_t>((data & ~clear) | set));
}

}  // namespace gqb_uvarlan_local
