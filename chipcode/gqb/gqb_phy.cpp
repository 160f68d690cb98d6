// The generic PHY routines of the gigabit chip code.
#include "chipcode/gqb/gqb_phy.h"

#include "chipcode/gqb/gqb_mac.h"
#include "chipcode/gqb/gqb_osdep.h"

// ---- The PHY identifiers ------------------------------------------------------------------------

const gqb_phy_id_entry gqb_phy_ids[] = {
    {0x01410C20, gqb_phy_m88},    {0x01410C30, gqb_phy_m88},    {0x01410C50, gqb_phy_m88},
    {0x01410C90, gqb_phy_m88},    {0x01410CC0, gqb_phy_m88},    {0x01410CD0, gqb_phy_m88},
    {0x01410DC0, gqb_phy_m88},    {0x01410DD0, gqb_phy_m88},    {0x01410DF0, gqb_phy_m88},
    {0x01410EA0, gqb_phy_m88},    {0x02A80380, gqb_phy_rimb_2}, {0x01410CA0, gqb_phy_gorlu},
    {0x02A80390, gqb_phy_rimb_3}, {0x001378E0, gqb_phy_palq},   {0x02A80310, gqb_phy_palq},
    {0x02A80320, gqb_phy_palq},   {0x02A80330, gqb_phy_palq},   {0x01410CB0, gqb_phy_qm},
    {0x01410CB1, gqb_phy_qm},     {0x004DD040, gqb_phy_vzk9},   {0x004DD041, gqb_phy_vzk9},
    {0x004DD042, gqb_phy_vzk9},   {0x004DD3A0, gqb_phy_vzk9},   {0x01540050, gqb_phy_felma},
    {0x01540051, gqb_phy_felma},  {0x01540052, gqb_phy_felma},  {0x01540053, gqb_phy_felma},
    {0x01540090, gqb_phy_vzk11},  {0x015400A0, gqb_phy_vzk12},  {0x015403A0, gqb_phy_felme},
    {0x01410C00, gqb_phy_sabri},
};
const uint32_t gqb_phy_id_count = sizeof gqb_phy_ids / sizeof gqb_phy_ids[0];

namespace {

// MDIC
constexpr uint32_t kMdicRegShift = 16;
constexpr uint32_t kMdicRegMask = 0x1F;
constexpr uint32_t kMdicPhyShift = 21;
constexpr uint32_t kMdicOpWrite = 0x04000000;
constexpr uint32_t kMdicOpRead = 0x08000000;
constexpr uint32_t kMdicReady = 0x10000000;
constexpr uint32_t kMdicError = 0x40000000;
constexpr uint32_t kMdicPolls = 1920;

// I2CCMD
constexpr uint32_t kI2cRegShift = 16;
constexpr uint32_t kI2cPhyShift = 24;
constexpr uint32_t kI2cOpRead = 0x08000000;
constexpr uint32_t kI2cReady = 0x20000000;
constexpr uint32_t kI2cError = 0x80000000;
constexpr uint32_t kI2cPolls = 200;
constexpr uint16_t kSfpLastOffset = 511;

// Tamsin window
constexpr uint32_t kTmsnOffsetShift = 16;
constexpr uint32_t kTmsnOffsetMask = 0x1F0000;
constexpr uint32_t kTmsnReadEnable = 0x200000;

// mPHY window
constexpr uint32_t kMphyBusy = 0x10000;
constexpr uint32_t kMphyWriteOverride = 0x20000000;
constexpr uint32_t kMphyUnlock = 0x40000000;
constexpr uint32_t kMphyLocked = 0x80000000;
constexpr uint32_t kMphyAddressMask = 0xFFFF;

// PHY registers and bits
constexpr uint32_t kPhyControl = 0;
constexpr uint32_t kPhyStatus = 1;
constexpr uint32_t kPhyId1 = 2;
constexpr uint32_t kPhyId2 = 3;
constexpr uint32_t kPhyAutonegAdv = 4;
constexpr uint32_t kPhy1000tControl = 9;
constexpr uint32_t kPhy1000tStatus = 10;
constexpr uint16_t kControlReset = 0x8000;
constexpr uint16_t kControlSpeed100 = 0x2000;
constexpr uint16_t kControlAutonegEnable = 0x1000;
constexpr uint16_t kControlPowerDown = 0x0800;
constexpr uint16_t kControlRestartAutoneg = 0x0200;
constexpr uint16_t kControlFullDuplex = 0x0100;
constexpr uint16_t kControlSpeed1000 = 0x0040;
constexpr uint16_t kStatusLink = 0x04;
constexpr uint16_t kStatusAutonegDone = 0x20;
constexpr uint16_t kAdv10Half = 0x20;
constexpr uint16_t kAdv10Full = 0x40;
constexpr uint16_t kAdv100Half = 0x80;
constexpr uint16_t kAdv100Full = 0x100;
constexpr uint16_t kAdvPause = 0x400;
constexpr uint16_t kAdvAsymPause = 0x800;
constexpr uint16_t kCr1000tFull = 0x200;
constexpr uint16_t kCr1000tMsEnable = 0x1000;
constexpr uint16_t kCr1000tMsValue = 0x800;
constexpr uint16_t k1000tStatusLocalRx = 0x2000;
constexpr uint16_t k1000tStatusRemoteRx = 0x1000;

// MAC registers
constexpr uint32_t kCtrlFd = 0x1;
constexpr uint32_t kCtrlAsde = 0x20;
constexpr uint32_t kCtrlSpeed100 = 0x100;
constexpr uint32_t kCtrlSpeedMask = 0x300;
constexpr uint32_t kCtrlForceSpeed = 0x800;
constexpr uint32_t kCtrlForceDuplex = 0x1000;
constexpr uint32_t kCtrlPhyReset = 0x80000000;
constexpr uint32_t kMancBlkPhyReset = 0x40000;
constexpr uint32_t kWendalGigDisable = 0xF10;

constexpr uint16_t kM88CableTable[7] = {0, 50, 80, 110, 140, 140, 255};

constexpr uint16_t kRimb2CableTable[113] = {
    0,   0,  0,   0,   0,   0,   0,   0,   3,   5,   8,   11,  13,  16,  18,  21,  0,   0,   0,
    3,   6,  10,  13,  16,  19,  23,  26,  29,  32,  35,  38,  41,  6,   10,  14,  18,  22,  26,
    30,  33, 37,  41,  44,  48,  51,  54,  58,  61,  21,  26,  31,  35,  40,  44,  49,  53,  57,
    61,  65, 68,  72,  75,  79,  82,  40,  45,  51,  56,  61,  66,  70,  75,  79,  83,  87,  91,
    94,  98, 101, 104, 60,  66,  72,  77,  82,  87,  92,  96,  100, 104, 108, 111, 114, 117, 119,
    121, 83, 89,  95,  100, 105, 109, 113, 116, 119, 122, 124, 104, 109, 114, 118, 121, 124};
constexpr uint32_t kRimb2GainRegisters[4] = {0x11B1, 0x12B1, 0x14B1, 0x18B1};
constexpr uint32_t kRimb2MaxIndex = 112;

struct CableRange {
    uint16_t last;
    uint16_t metres;
};
constexpr CableRange kRimbDorneCableRanges[] = {
    {16, 5},  {23, 10}, {28, 20}, {35, 25}, {39, 30},  {48, 40},   {55, 50},
    {64, 60}, {70, 70}, {76, 80}, {85, 90}, {99, 100}, {117, 110}, {127, 120},
};
constexpr uint32_t kRimbDorneGainRegisters[4] = {0x1172, 0x1272, 0x1472, 0x1872};

constexpr uint16_t RimbDorneCable(uint32_t index) {
    for (const CableRange& r : kRimbDorneCableRanges)
        if (index <= r.last) return r.metres;
    return 120;
}

// m88 identifiers whose forced link needs no DSP reset and no late register fix-ups.
bool IsNewerM88(uint32_t id) {
    switch (id) {
        case GQB_M88E_ID_C00:
        case GQB_M88E_ID_C90:
        case GQB_M88E_ID_DC0:
        case GQB_M88E_ID_DD0:
        case GQB_M88E_ID_DF0:
        case GQB_M88E_ID_EA0:
            return true;
        default:
            return false;
    }
}

// Takes the PHY through the family's acquire entry; a record whose entry was emptied is accessed
// without the lock rather than through a null pointer.
int32_t Acquire(gqb_hw* hw) {
    return hw->phy.ops.acquire != nullptr ? hw->phy.ops.acquire(hw) : GQB_SUCCESS;
}

void Release(gqb_hw* hw) {
    if (hw->phy.ops.release != nullptr) hw->phy.ops.release(hw);
}

int32_t ReadPhy(gqb_hw* hw, uint32_t offset, uint16_t* data) {
    return hw->phy.ops.read_reg(hw, offset, data);
}

int32_t WritePhy(gqb_hw* hw, uint32_t offset, uint16_t data) {
    return hw->phy.ops.write_reg(hw, offset, data);
}

// Reads a PHY register, changes it, writes it back.
int32_t ModifyPhy(gqb_hw* hw, uint32_t offset, uint16_t clear, uint16_t set) {
    uint16_t data = 0;
    int32_t ret = ReadPhy(hw, offset, &data);
    if (ret != GQB_SUCCESS) return ret;
    data = static_cast<uint16_t>((data & ~clear) | set);
    return WritePhy(hw, offset, data);
}

void Wait(uint32_t usec_interval) {
    if (usec_interval >= 1000)
        gqb_msec_delay(usec_interval / 1000);
    else
        gqb_usec_delay(usec_interval);
}

uint16_t Swap16(uint32_t value) {
    return static_cast<uint16_t>(((value >> 8) & 0xFF) | ((value & 0xFF) << 8));
}

}  // namespace

// ---- Table defaults and null routines -----------------------------------------------------------

int32_t gqb_null_set_page(gqb_hw* hw, uint16_t page) {
    (void)hw;
    (void)page;
    GQB_ENTER();
    return GQB_SUCCESS;
}

int32_t gqb_null_read_reg(gqb_hw* hw, uint32_t offset, uint16_t* data) {
    (void)hw;
    (void)offset;
    (void)data;
    GQB_ENTER();
    return GQB_SUCCESS;
}

void gqb_null_phy_generic(gqb_hw* hw) {
    (void)hw;
    GQB_ENTER();
}

int32_t gqb_null_lplu_state(gqb_hw* hw, bool active) {
    (void)hw;
    (void)active;
    GQB_ENTER();
    return GQB_SUCCESS;
}

int32_t gqb_null_write_reg(gqb_hw* hw, uint32_t offset, uint16_t data) {
    (void)hw;
    (void)offset;
    (void)data;
    GQB_ENTER();
    return GQB_SUCCESS;
}

int32_t gqb_read_i2c_byte_null(gqb_hw* hw, uint8_t byte_offset, uint8_t dev_addr, uint8_t* data) {
    (void)hw;
    (void)byte_offset;
    (void)dev_addr;
    (void)data;
    GQB_ENTER();
    return GQB_SUCCESS;
}

int32_t gqb_write_i2c_byte_null(gqb_hw* hw, uint8_t byte_offset, uint8_t dev_addr, uint8_t data) {
    (void)hw;
    (void)byte_offset;
    (void)dev_addr;
    (void)data;
    GQB_ENTER();
    return GQB_SUCCESS;
}

void gqb_init_phy_ops_generic(gqb_hw* hw) {
    GQB_ENTER();
    gqb_phy_operations& ops = hw->phy.ops;
    ops.init_params = gqb_null_ops_generic;
    ops.acquire = gqb_null_ops_generic;
    ops.cfg_on_link_up = gqb_null_ops_generic;
    ops.check_polarity = gqb_null_ops_generic;
    ops.check_reset_block = gqb_null_ops_generic;
    ops.commit = gqb_null_ops_generic;
    ops.force_speed_duplex = gqb_null_ops_generic;
    ops.get_cfg_done = gqb_null_ops_generic;
    ops.get_cable_length = gqb_null_ops_generic;
    ops.get_info = gqb_null_ops_generic;
    ops.set_page = gqb_null_set_page;
    ops.read_reg = gqb_null_read_reg;
    ops.read_reg_locked = gqb_null_read_reg;
    ops.read_reg_page = gqb_null_read_reg;
    ops.release = gqb_null_phy_generic;
    ops.reset = gqb_null_ops_generic;
    ops.set_d0_lplu_state = gqb_null_lplu_state;
    ops.set_d3_lplu_state = gqb_null_lplu_state;
    ops.write_reg = gqb_null_write_reg;
    ops.write_reg_locked = gqb_null_write_reg;
    ops.write_reg_page = gqb_null_write_reg;
    ops.power_up = gqb_null_phy_generic;
    ops.power_down = gqb_null_phy_generic;
    ops.read_i2c_byte = gqb_read_i2c_byte_null;
    ops.write_i2c_byte = gqb_write_i2c_byte_null;
}

// ---- MDIC ---------------------------------------------------------------------------------------

namespace {

int32_t MdicAccess(gqb_hw* hw, uint32_t offset, uint16_t* data, bool read, const char* caller) {
    uint32_t mdic = offset << kMdicRegShift | hw->phy.addr << kMdicPhyShift |
                    (read ? kMdicOpRead : kMdicOpWrite | *data);
    gqb_write_reg(hw, GQB_MDIC, mdic);
    if (hw->phy.type == gqb_phy_felma && hw->revision_id <= 2) gqb_msec_delay(10);
    bool ready = false;
    for (uint32_t poll = 0; poll < kMdicPolls; ++poll) {
        gqb_usec_delay(50);
        mdic = gqb_read_reg(hw, GQB_MDIC);
        if (mdic & kMdicReady) {
            ready = true;
            break;
        }
    }
    if (!ready) {
        PaxPrintDebugMessage(
            PAX_DEBUG_SHARED_CODE,
            read ? "%s: MDI Read did not complete\n" : "%s: MDI Write did not complete\n", caller);
        return GQB_ERR_PHY;
    }
    if (mdic & kMdicError) {
        PaxPrintDebugMessage(PAX_DEBUG_SHARED_CODE, "%s: MDI Error\n", caller);
        return GQB_ERR_PHY;
    }
    const uint32_t returned = (mdic >> kMdicRegShift) & kMdicRegMask;
    if (returned != offset) {
        PaxPrintDebugMessage(PAX_DEBUG_SHARED_CODE,
                             read ? "%s: MDI Read offset error - requested %d, returned %d\n"
                                  : "%s: MDI Write offset error - requested %d, returned %d\n",
                             caller, static_cast<int>(offset), static_cast<int>(returned));
        return GQB_ERR_PHY;
    }
    if (read) *data = static_cast<uint16_t>(mdic);
    if (hw->mac.type == gqb_wendixlan) gqb_usec_delay(100);
    return GQB_SUCCESS;
}

}  // namespace

int32_t gqb_read_phy_reg_mdic(gqb_hw* hw, uint32_t offset, uint16_t* data) {
    GQB_ENTER();
    return MdicAccess(hw, offset, data, true, __func__);
}

int32_t gqb_write_phy_reg_mdic(gqb_hw* hw, uint32_t offset, uint16_t data) {
    GQB_ENTER();
    return MdicAccess(hw, offset, &data, false, __func__);
}

// ---- I2CCMD -------------------------------------------------------------------------------------

namespace {

// Polls I2CCMD for ready; the last value read.
bool I2cWait(gqb_hw* hw, uint32_t* i2ccmd) {
    for (uint32_t poll = 0; poll < kI2cPolls; ++poll) {
        gqb_usec_delay(50);
        *i2ccmd = gqb_read_reg(hw, GQB_I2CCMD);
        if (*i2ccmd & kI2cReady) return true;
    }
    return false;
}

int32_t I2cResult(uint32_t i2ccmd, bool ready, bool read, const char* caller) {
    if (!ready) {
        PaxPrintDebugMessage(
            PAX_DEBUG_SHARED_CODE,
            read ? "%s: I2CCMD Read did not complete\n" : "%s: I2CCMD Write did not complete\n",
            caller);
        return GQB_ERR_PHY;
    }
    if (i2ccmd & kI2cError) {
        PaxPrintDebugMessage(PAX_DEBUG_SHARED_CODE, "%s: I2CCMD Error bit set\n", caller);
        return GQB_ERR_PHY;
    }
    return GQB_SUCCESS;
}

}  // namespace

int32_t gqb_read_phy_reg_i2c(gqb_hw* hw, uint32_t offset, uint16_t* data) {
    GQB_ENTER();
    gqb_write_reg(hw, GQB_I2CCMD,
                  offset << kI2cRegShift | hw->phy.addr << kI2cPhyShift | kI2cOpRead);
    uint32_t i2ccmd = 0;
    const bool ready = I2cWait(hw, &i2ccmd);
    int32_t ret = I2cResult(i2ccmd, ready, true, __func__);
    if (ret == GQB_SUCCESS) *data = Swap16(i2ccmd);
    return ret;
}

int32_t gqb_write_phy_reg_i2c(gqb_hw* hw, uint32_t offset, uint16_t data) {
    GQB_ENTER();
    if (hw->phy.addr == 0 || hw->phy.addr > 7) {
        GQB_DEBUG("PHY I2C Address %d is out of range.\n", static_cast<int>(hw->phy.addr));
        return GQB_ERR_CONFIG;
    }
    gqb_write_reg(hw, GQB_I2CCMD,
                  offset << kI2cRegShift | hw->phy.addr << kI2cPhyShift | Swap16(data));
    uint32_t i2ccmd = 0;
    const bool ready = I2cWait(hw, &i2ccmd);
    return I2cResult(i2ccmd, ready, false, __func__);
}

int32_t gqb_read_sfp_data_byte(gqb_hw* hw, uint16_t offset, uint8_t* data) {
    GQB_ENTER();
    if (offset > kSfpLastOffset) {
        GQB_DEBUG("I2CCMD command address exceeds upper limit\n");
        return GQB_ERR_PHY;
    }
    gqb_write_reg(hw, GQB_I2CCMD, uint32_t{offset} << kI2cRegShift | kI2cOpRead);
    uint32_t i2ccmd = 0;
    const bool ready = I2cWait(hw, &i2ccmd);
    int32_t ret = I2cResult(i2ccmd, ready, true, __func__);
    if (ret == GQB_SUCCESS) *data = static_cast<uint8_t>(i2ccmd);
    return ret;
}

int32_t gqb_write_sfp_data_byte(gqb_hw* hw, uint16_t offset, uint8_t data) {
    GQB_ENTER();
    if (offset > kSfpLastOffset) {
        GQB_DEBUG("I2CCMD command address exceeds upper limit\n");
        return GQB_ERR_PHY;
    }
    // Read the word at the offset, then write it back with the new low byte, in one poll.
    gqb_write_reg(hw, GQB_I2CCMD, uint32_t{offset} << kI2cRegShift | kI2cOpRead);
    uint32_t last = 0;
    for (uint32_t poll = 0; poll < kI2cPolls; ++poll) {
        gqb_usec_delay(50);
        const uint32_t i2ccmd = gqb_read_reg(hw, GQB_I2CCMD);
        last = i2ccmd;
        if (!(i2ccmd & kI2cReady)) continue;
        if (!(i2ccmd & kI2cOpRead)) break;
        const uint32_t write = (i2ccmd & 0xFF00) | data | uint32_t{offset} << kI2cRegShift;
        gqb_write_reg(hw, GQB_I2CCMD, write);
        last = write;  // the write is in progress: not ready
    }
    return I2cResult(last, (last & kI2cReady) != 0, false, __func__);
}

// ---- Tamsin window ------------------------------------------------------------------------------

int32_t __gqb_read_tmsn_reg(gqb_hw* hw, uint32_t offset, uint16_t* data, bool held) {
    GQB_ENTER();
    if (!held) {
        if (hw->phy.ops.acquire == nullptr) return GQB_SUCCESS;
        int32_t ret = hw->phy.ops.acquire(hw);
        if (ret != GQB_SUCCESS) return ret;
    }
    gqb_write_reg(hw, GQB_TMSN_CTRL,
                  ((offset << kTmsnOffsetShift) & kTmsnOffsetMask) | kTmsnReadEnable);
    gqb_write_flush(hw);
    gqb_usec_delay(2);
    *data = static_cast<uint16_t>(gqb_read_reg(hw, GQB_TMSN_CTRL));
    if (!held) Release(hw);
    return GQB_SUCCESS;
}

int32_t __gqb_write_tmsn_reg(gqb_hw* hw, uint32_t offset, uint16_t data, bool held) {
    GQB_ENTER();
    if (!held) {
        if (hw->phy.ops.acquire == nullptr) return GQB_SUCCESS;
        int32_t ret = hw->phy.ops.acquire(hw);
        if (ret != GQB_SUCCESS) return ret;
    }
    gqb_write_reg(hw, GQB_TMSN_CTRL, ((offset << kTmsnOffsetShift) & kTmsnOffsetMask) | data);
    gqb_write_flush(hw);
    gqb_usec_delay(2);
    if (!held) Release(hw);
    return GQB_SUCCESS;
}

int32_t gqb_read_tmsn_reg_acquire(gqb_hw* hw, uint32_t offset, uint16_t* data) {
    return __gqb_read_tmsn_reg(hw, offset, data, false);
}

int32_t gqb_write_tmsn_reg_acquire(gqb_hw* hw, uint32_t offset, uint16_t data) {
    return __gqb_write_tmsn_reg(hw, offset, data, false);
}

int32_t gqb_read_tmsn_reg_held(gqb_hw* hw, uint32_t offset, uint16_t* data) {
    return __gqb_read_tmsn_reg(hw, offset, data, true);
}

int32_t gqb_write_tmsn_reg_held(gqb_hw* hw, uint32_t offset, uint16_t data) {
    return __gqb_write_tmsn_reg(hw, offset, data, true);
}

// ---- mPHY window --------------------------------------------------------------------------------

bool gqb_is_mphy_ready(gqb_hw* hw) {
    GQB_ENTER();
    for (int read = 0; read < 2; ++read) {
        if ((gqb_read_reg(hw, GQB_MPHY_ADDR_CTRL) & kMphyBusy) == 0) return true;
        gqb_usec_delay(20);
    }
    GQB_DEBUG("ERROR READING mPHY control register, phy is busy.\n");
    return false;
}

namespace {

int32_t MphyAccess(gqb_hw* hw, uint32_t address, uint32_t* data, bool read, bool line_override) {
    if (!gqb_is_mphy_ready(hw)) return GQB_ERR_PHY;
    uint32_t ctrl = gqb_read_reg(hw, GQB_MPHY_ADDR_CTRL);
    bool unlocked = false;
    if (ctrl & kMphyLocked) {
        if (!gqb_is_mphy_ready(hw)) return GQB_ERR_PHY;
        ctrl |= kMphyUnlock;
        gqb_write_reg(hw, GQB_MPHY_ADDR_CTRL, ctrl);
        unlocked = true;
    }
    if (!gqb_is_mphy_ready(hw)) return GQB_ERR_PHY;
    ctrl = (ctrl & ~kMphyAddressMask) | (address & kMphyAddressMask);
    ctrl &= ~kMphyWriteOverride;
    if (!read && line_override) ctrl |= kMphyWriteOverride;
    gqb_write_reg(hw, GQB_MPHY_ADDR_CTRL, ctrl);
    if (!gqb_is_mphy_ready(hw)) return GQB_ERR_PHY;
    if (read)
        *data = gqb_read_reg(hw, GQB_MPHY_DATA);
    else
        gqb_write_reg(hw, GQB_MPHY_DATA, *data);
    if (unlocked && !gqb_is_mphy_ready(hw)) return GQB_ERR_PHY;
    gqb_write_reg(hw, GQB_MPHY_ADDR_CTRL, kMphyLocked);
    return GQB_SUCCESS;
}

}  // namespace

int32_t gqb_read_phy_reg_mphy(gqb_hw* hw, uint32_t address, uint32_t* data) {
    GQB_ENTER();
    return MphyAccess(hw, address, data, true, false);
}

int32_t gqb_write_phy_reg_mphy(gqb_hw* hw, uint32_t address, uint32_t data, bool line_override) {
    GQB_ENTER();
    return MphyAccess(hw, address, &data, false, line_override);
}

// ---- m88 ----------------------------------------------------------------------------------------

int32_t gqb_read_phy_reg_m88(gqb_hw* hw, uint32_t offset, uint16_t* data) {
    GQB_ENTER();
    if (hw->phy.ops.acquire == nullptr) return GQB_SUCCESS;
    int32_t ret = hw->phy.ops.acquire(hw);
    if (ret != GQB_SUCCESS) return ret;
    ret = gqb_read_phy_reg_mdic(hw, offset & 0x1F, data);
    Release(hw);
    return ret;
}

int32_t gqb_write_phy_reg_m88(gqb_hw* hw, uint32_t offset, uint16_t data) {
    GQB_ENTER();
    if (hw->phy.ops.acquire == nullptr) return GQB_SUCCESS;
    int32_t ret = hw->phy.ops.acquire(hw);
    if (ret != GQB_SUCCESS) return ret;
    ret = gqb_write_phy_reg_mdic(hw, offset & 0x1F, data);
    Release(hw);
    return ret;
}

// ---- RIMB ---------------------------------------------------------------------------------------

constexpr uint32_t kRimbPageSelect = 31;
constexpr uint32_t kRimbMaxDirectOffset = 15;

int32_t gqb_set_page_rimb(gqb_hw* hw, uint16_t page) {
    GQB_ENTER();
    GQB_DEBUG("Setting page 0x%x\n", page);
    hw->phy.addr = 1;
    return gqb_write_phy_reg_mdic(hw, kRimbPageSelect, page);
}

namespace {

int32_t RimbAccess(gqb_hw* hw, uint32_t offset, uint16_t* data, bool held, bool read) {
    if (!held) {
        if (hw->phy.ops.acquire == nullptr) return GQB_SUCCESS;
        int32_t ret = hw->phy.ops.acquire(hw);
        if (ret != GQB_SUCCESS) return ret;
    }
    int32_t ret = GQB_SUCCESS;
    if (offset > kRimbMaxDirectOffset)
        ret = gqb_write_phy_reg_mdic(hw, kRimbPageSelect, static_cast<uint16_t>(offset));
    if (ret == GQB_SUCCESS)
        ret = read ? gqb_read_phy_reg_mdic(hw, offset & 0x1F, data)
                   : gqb_write_phy_reg_mdic(hw, offset & 0x1F, *data);
    if (!held) Release(hw);
    return ret;
}

}  // namespace

int32_t __gqb_read_phy_reg_rimb(gqb_hw* hw, uint32_t offset, uint16_t* data, bool held) {
    GQB_ENTER();
    return RimbAccess(hw, offset, data, held, true);
}

int32_t __gqb_write_phy_reg_rimb(gqb_hw* hw, uint32_t offset, uint16_t data, bool held) {
    GQB_ENTER();
    return RimbAccess(hw, offset, &data, held, false);
}

int32_t gqb_read_phy_reg_rimb(gqb_hw* hw, uint32_t offset, uint16_t* data) {
    return __gqb_read_phy_reg_rimb(hw, offset, data, false);
}

int32_t gqb_write_phy_reg_rimb(gqb_hw* hw, uint32_t offset, uint16_t data) {
    return __gqb_write_phy_reg_rimb(hw, offset, data, false);
}

int32_t gqb_read_phy_reg_rimb_held(gqb_hw* hw, uint32_t offset, uint16_t* data) {
    return __gqb_read_phy_reg_rimb(hw, offset, data, true);
}

int32_t gqb_write_phy_reg_rimb_held(gqb_hw* hw, uint32_t offset, uint16_t data) {
    return __gqb_write_phy_reg_rimb(hw, offset, data, true);
}

// ---- QM and the wakeup page ---------------------------------------------------------------------

namespace {

constexpr uint32_t kQmPageSelectAddress2 = 22;
constexpr uint32_t kWakeupAddressOpcode = 17;
constexpr uint32_t kWakeupDataOpcode = 18;
constexpr uint32_t kPortControlEnable = 17;

uint32_t PageOf(uint32_t offset) {
    return (offset >> 5) & 0xFFFF;
}

// The register number of a QM or VZK offset: bits 4:0, with bits above 20 as bits 10:5.
uint32_t RegisterOf(uint32_t offset) {
    return (offset & 0x1F) | ((offset >> 16) & ~0x1Fu);
}

int32_t QmAccess(gqb_hw* hw, uint32_t offset, uint16_t* data, bool read, bool second,
                 const char* caller) {
    (void)caller;
    int32_t ret = Acquire(hw);
    if (ret != GQB_SUCCESS) return ret;
    const uint32_t page = PageOf(offset);
    if (page == GQB_PHY_WAKEUP_PAGE) {
        ret = gqb_access_phy_wakeup_reg_qm(hw, offset, data, read, false);
    } else {
        hw->phy.addr = second ? 1 : gqb_qm_page_phy_addr(page, offset & 0x1F);
        if (offset > kRimbMaxDirectOffset) {
            if (!second && hw->phy.addr == 1)
                ret = gqb_write_phy_reg_mdic(hw, kRimbPageSelect, static_cast<uint16_t>(page << 5));
            else
                ret =
                    gqb_write_phy_reg_mdic(hw, kQmPageSelectAddress2, static_cast<uint16_t>(page));
        }
        if (ret == GQB_SUCCESS)
            ret = read ? gqb_read_phy_reg_mdic(hw, offset & 0x1F, data)
                       : gqb_write_phy_reg_mdic(hw, offset & 0x1F, *data);
    }
    Release(hw);
    return ret;
}

}  // namespace

uint32_t gqb_qm_page_phy_addr(uint32_t page, uint32_t reg) {
    return (page >= GQB_PHY_PAGE_AT_ADDRESS_1 || (page == 0 && reg == 25) || reg == 31) ? 1 : 2;
}

int32_t gqb_read_phy_reg_qm(gqb_hw* hw, uint32_t offset, uint16_t* data) {
    GQB_ENTER();
    return QmAccess(hw, offset, data, true, false, __func__);
}

int32_t gqb_write_phy_reg_qm(gqb_hw* hw, uint32_t offset, uint16_t data) {
    GQB_ENTER();
    return QmAccess(hw, offset, &data, false, false, __func__);
}

int32_t gqb_read_phy_reg_qm2(gqb_hw* hw, uint32_t offset, uint16_t* data) {
    GQB_ENTER();
    return QmAccess(hw, offset, data, true, true, __func__);
}

int32_t gqb_write_phy_reg_qm2(gqb_hw* hw, uint32_t offset, uint16_t data) {
    GQB_ENTER();
    return QmAccess(hw, offset, &data, false, true, __func__);
}

int32_t gqb_enable_phy_wakeup_reg_access_qm(gqb_hw* hw, uint16_t* saved) {
    GQB_ENTER();
    if (saved == nullptr) return GQB_ERR_PARAM;
    hw->phy.addr = 1;
    int32_t ret = gqb_set_page_rimb(hw, static_cast<uint16_t>(GQB_PHY_PORT_CTRL_PAGE << 5));
    if (ret != GQB_SUCCESS) {
        GQB_DEBUG("Could not set Port Control page\n");
        return ret;
    }
    ret = gqb_read_phy_reg_mdic(hw, kPortControlEnable, saved);
    if (ret != GQB_SUCCESS) {
        GQB_DEBUG("Could not read PHY register %d.%d\n", GQB_PHY_PORT_CTRL_PAGE,
                  kPortControlEnable);
        return ret;
    }
    const uint16_t enabled = static_cast<uint16_t>((*saved | 0x4) & ~0x30);
    ret = gqb_write_phy_reg_mdic(hw, kPortControlEnable, enabled);
    if (ret != GQB_SUCCESS) {
        GQB_DEBUG("Could not write PHY register %d.%d\n", GQB_PHY_PORT_CTRL_PAGE,
                  kPortControlEnable);
        return ret;
    }
    return gqb_set_page_rimb(hw, static_cast<uint16_t>(GQB_PHY_WAKEUP_PAGE << 5));
}

int32_t gqb_disable_phy_wakeup_reg_access_qm(gqb_hw* hw, uint16_t* saved) {
    GQB_ENTER();
    if (saved == nullptr) return GQB_ERR_PARAM;
    int32_t ret = gqb_set_page_rimb(hw, static_cast<uint16_t>(GQB_PHY_PORT_CTRL_PAGE << 5));
    if (ret != GQB_SUCCESS) {
        GQB_DEBUG("Could not set Port Control page\n");
        return ret;
    }
    ret = gqb_write_phy_reg_mdic(hw, kPortControlEnable, *saved);
    if (ret != GQB_SUCCESS)
        GQB_DEBUG("Could not restore PHY register %d.%d\n", GQB_PHY_PORT_CTRL_PAGE,
                  kPortControlEnable);
    return ret;
}

int32_t gqb_access_phy_wakeup_reg_qm(gqb_hw* hw, uint32_t offset, uint16_t* data, bool read,
                                     bool page_set) {
    GQB_ENTER();
    const uint32_t reg = RegisterOf(offset);
    const uint32_t page = PageOf(offset);
    if (hw->mac.type == gqb_wendallan && !(gqb_read_reg(hw, kWendalGigDisable) & 0x40))
        GQB_DEBUG("Attempting to access page %d while gig enabled.\n", static_cast<int>(page));
    uint16_t saved = 0;
    int32_t ret = GQB_SUCCESS;
    if (!page_set) {
        ret = gqb_enable_phy_wakeup_reg_access_qm(hw, &saved);
        if (ret != GQB_SUCCESS) {
            GQB_DEBUG("Could not enable PHY wakeup reg access\n");
            return ret;
        }
    }
    GQB_DEBUG("Accessing PHY page %d reg 0x%x\n", static_cast<int>(page), reg);
    ret = gqb_write_phy_reg_mdic(hw, kWakeupAddressOpcode, static_cast<uint16_t>(reg));
    if (ret != GQB_SUCCESS) {
        GQB_DEBUG("Could not write address opcode to page %d\n", static_cast<int>(page));
        return ret;
    }
    ret = read ? gqb_read_phy_reg_mdic(hw, kWakeupDataOpcode, data)
               : gqb_write_phy_reg_mdic(hw, kWakeupDataOpcode, *data);
    if (ret != GQB_SUCCESS) {
        GQB_DEBUG("Could not access PHY reg %d.%d\n", static_cast<int>(page),
                  static_cast<int>(reg));
        return ret;
    }
    if (!page_set) ret = gqb_disable_phy_wakeup_reg_access_qm(hw, &saved);
    return ret;
}

// ---- VZK ----------------------------------------------------------------------------------------

uint32_t gqb_vzk_page_phy_addr(uint32_t page) {
    return page >= GQB_PHY_PAGE_AT_ADDRESS_1 ? 1 : 2;
}

int32_t gqb_access_phy_debug_regs_vzk(gqb_hw* hw, uint32_t offset, uint16_t* data, bool read) {
    GQB_ENTER();
    hw->phy.addr = 2;
    const bool type9 = hw->phy.type == gqb_phy_vzk9;
    const uint32_t addressPort = type9 ? 29 : 16;
    const uint32_t dataPort = type9 ? 30 : 17;
    int32_t ret = gqb_write_phy_reg_mdic(hw, addressPort, static_cast<uint16_t>(offset & 0x3F));
    if (ret != GQB_SUCCESS) {
        GQB_DEBUG("Could not write the Address Offset port register\n");
        return ret;
    }
    ret = read ? gqb_read_phy_reg_mdic(hw, dataPort, data)
               : gqb_write_phy_reg_mdic(hw, dataPort, *data);
    if (ret != GQB_SUCCESS) GQB_DEBUG("Could not access the Data port register\n");
    return ret;
}

namespace {

constexpr uint32_t kVzkPowerDownWorkaroundOffset = 67;
constexpr uint16_t kVzkPowerDownWorkaroundValue = 0x7EFF;

int32_t VzkAccess(gqb_hw* hw, uint32_t offset, uint16_t* data, bool held, bool page_set, bool read,
                  const char* caller) {
    uint32_t page = PageOf(offset);
    const uint32_t reg = RegisterOf(offset);
    const uint32_t addr = gqb_vzk_page_phy_addr(page);
    hw->phy.addr = addr;
    if (!held) {
        int32_t ret = Acquire(hw);
        if (ret != GQB_SUCCESS) return ret;
    }
    int32_t ret = GQB_SUCCESS;
    if (page == GQB_PHY_WAKEUP_PAGE) {
        ret = gqb_access_phy_wakeup_reg_qm(hw, offset, data, read, page_set);
    } else if (page > 0 && page < GQB_PHY_PAGE_AT_ADDRESS_1) {
        ret = gqb_access_phy_debug_regs_vzk(hw, offset, data, read);
    } else {
        if (!page_set) {
            if (page == GQB_PHY_PAGE_AT_ADDRESS_1) page = 0;
            if (!read && hw->phy.type == gqb_phy_vzk9 && hw->phy.revision != 0 &&
                hw->phy.addr == 2 && (reg & 0x1F) == 0 && (*data & kControlPowerDown)) {
                uint16_t value = kVzkPowerDownWorkaroundValue;
                ret =
                    gqb_access_phy_debug_regs_vzk(hw, kVzkPowerDownWorkaroundOffset, &value, false);
                hw->phy.addr = addr;
            }
            if (ret == GQB_SUCCESS && reg > kRimbMaxDirectOffset) {
                ret = gqb_set_page_rimb(hw, static_cast<uint16_t>(page << 5));
                hw->phy.addr = addr;
            }
        }
        if (ret == GQB_SUCCESS) {
            PaxPrintDebugMessage(PAX_DEBUG_SHARED_CODE,
                                 read ? "%s: reading PHY page %d (or 0x%x shifted) reg 0x%x\n"
                                      : "%s: writing PHY page %d (or 0x%x shifted) reg 0x%x\n",
                                 caller, static_cast<int>(page), page << 5, reg);
            ret = read ? gqb_read_phy_reg_mdic(hw, reg & 0x1F, data)
                       : gqb_write_phy_reg_mdic(hw, reg & 0x1F, *data);
        }
    }
    if (!held) Release(hw);
    return ret;
}

}  // namespace

int32_t __gqb_read_phy_reg_vzk(gqb_hw* hw, uint32_t offset, uint16_t* data, bool held,
                               bool page_set) {
    GQB_ENTER();
    return VzkAccess(hw, offset, data, held, page_set, true, __func__);
}

int32_t __gqb_write_phy_reg_vzk(gqb_hw* hw, uint32_t offset, uint16_t data, bool held,
                                bool page_set) {
    GQB_ENTER();
    return VzkAccess(hw, offset, &data, held, page_set, false, __func__);
}

int32_t gqb_read_phy_reg_vzk(gqb_hw* hw, uint32_t offset, uint16_t* data) {
    return __gqb_read_phy_reg_vzk(hw, offset, data, false, false);
}

int32_t gqb_write_phy_reg_vzk(gqb_hw* hw, uint32_t offset, uint16_t data) {
    return __gqb_write_phy_reg_vzk(hw, offset, data, false, false);
}

int32_t gqb_read_phy_reg_vzk_held(gqb_hw* hw, uint32_t offset, uint16_t* data) {
    return __gqb_read_phy_reg_vzk(hw, offset, data, true, false);
}

int32_t gqb_write_phy_reg_vzk_held(gqb_hw* hw, uint32_t offset, uint16_t data) {
    return __gqb_write_phy_reg_vzk(hw, offset, data, true, false);
}

int32_t gqb_read_phy_reg_page_vzk(gqb_hw* hw, uint32_t offset, uint16_t* data) {
    return __gqb_read_phy_reg_vzk(hw, offset, data, true, true);
}

int32_t gqb_write_phy_reg_page_vzk(gqb_hw* hw, uint32_t offset, uint16_t data) {
    return __gqb_write_phy_reg_vzk(hw, offset, data, true, true);
}

// ---- qtk ----------------------------------------------------------------------------------------

namespace {

int32_t QtkAccess(gqb_hw* hw, uint32_t offset, uint16_t* data, bool read) {
    int32_t ret = Acquire(hw);
    if (ret != GQB_SUCCESS) return ret;
    ret = gqb_write_phy_reg_mdic(hw, kQmPageSelectAddress2, static_cast<uint16_t>(offset >> 16));
    if (ret == GQB_SUCCESS)
        ret = read ? gqb_read_phy_reg_mdic(hw, offset & 0xFFFF, data)
                   : gqb_write_phy_reg_mdic(hw, offset & 0xFFFF, *data);
    Release(hw);
    return ret;
}

}  // namespace

int32_t gqb_read_phy_reg_qtk(gqb_hw* hw, uint32_t offset, uint16_t* data) {
    GQB_ENTER();
    return QtkAccess(hw, offset, data, true);
}

int32_t gqb_write_phy_reg_qtk(gqb_hw* hw, uint32_t offset, uint16_t data) {
    GQB_ENTER();
    return QtkAccess(hw, offset, &data, false);
}

// ---- Identification, reset and power ------------------------------------------------------------

uint32_t gqb_phy_type_for_id(uint32_t id) {
    for (uint32_t i = 0; i < gqb_phy_id_count; ++i)
        if (gqb_phy_ids[i].id == id) return gqb_phy_ids[i].type;
    return gqb_phy_unknown;
}

int32_t gqb_get_phy_id(gqb_hw* hw) {
    GQB_ENTER();
    if (hw->phy.ops.read_reg == nullptr) return GQB_SUCCESS;
    for (int round = 0; round < 2; ++round) {
        uint16_t word = 0;
        int32_t ret = ReadPhy(hw, kPhyId1, &word);
        if (ret != GQB_SUCCESS) return ret;
        hw->phy.id = uint32_t{word} << 16;
        gqb_usec_delay(20);
        ret = ReadPhy(hw, kPhyId2, &word);
        if (ret != GQB_SUCCESS) return ret;
        hw->phy.id |= word & 0xFFF0u;
        hw->phy.revision = word & 0xFu;
        if (hw->phy.id != 0 && hw->phy.id != GQB_PHY_ID_NO_ANSWER) return GQB_SUCCESS;
    }
    return GQB_SUCCESS;
}

int32_t gqb_scan_phy_address(gqb_hw* hw) {
    GQB_ENTER();
    hw->phy.id = 0;
    for (uint32_t addr = 0; addr < 8; ++addr) {
        hw->phy.addr = addr;
        for (int attempt = 0; attempt < 10; ++attempt) {
            (void)gqb_get_phy_id(hw);
            if (gqb_phy_type_for_id(hw->phy.id) != gqb_phy_unknown) return GQB_SUCCESS;
            gqb_msec_delay(1);
        }
    }
    return GQB_ERR_PHY_TYPE;
}

int32_t gqb_check_reset_block_generic(gqb_hw* hw) {
    GQB_ENTER();
    return (gqb_read_reg(hw, GQB_MANC) & kMancBlkPhyReset) ? GQB_PHY_RESET_BLOCKED : GQB_SUCCESS;
}

int32_t gqb_get_cfg_done_generic(gqb_hw* hw) {
    (void)hw;
    GQB_ENTER();
    gqb_msec_delay(10);
    return GQB_SUCCESS;
}

int32_t gqb_phy_reset_dsp_generic(gqb_hw* hw) {
    GQB_ENTER();
    if (hw->phy.ops.write_reg == nullptr) return GQB_SUCCESS;
    int32_t ret = WritePhy(hw, 30, 0xC1);
    if (ret == GQB_SUCCESS) ret = WritePhy(hw, 30, 0);
    return ret;
}

int32_t gqb_phy_sw_reset_generic(gqb_hw* hw) {
    GQB_ENTER();
    if (hw->phy.ops.read_reg == nullptr) return GQB_SUCCESS;
    uint16_t control = 0;
    int32_t ret = ReadPhy(hw, kPhyControl, &control);
    if (ret != GQB_SUCCESS) return ret;
    ret = WritePhy(hw, kPhyControl, static_cast<uint16_t>(control | kControlReset));
    if (ret != GQB_SUCCESS) return ret;
    gqb_usec_delay(1);
    return GQB_SUCCESS;
}

int32_t gqb_phy_hw_reset_generic(gqb_hw* hw) {
    GQB_ENTER();
    if (hw->phy.ops.check_reset_block != nullptr && hw->phy.ops.check_reset_block(hw) != 0)
        return GQB_SUCCESS;
    int32_t ret = Acquire(hw);
    if (ret != GQB_SUCCESS) return ret;
    const uint32_t ctrl = gqb_read_reg(hw, GQB_CTRL);
    gqb_write_reg(hw, GQB_CTRL, ctrl | kCtrlPhyReset);
    gqb_write_flush(hw);
    gqb_usec_delay(hw->phy.reset_delay_us);
    gqb_write_reg(hw, GQB_CTRL, ctrl);
    gqb_write_flush(hw);
    gqb_usec_delay(150);
    Release(hw);
    ret = hw->phy.ops.get_cfg_done != nullptr ? hw->phy.ops.get_cfg_done(hw) : GQB_SUCCESS;
    if (hw->mac.apply_phy_fixup && hw->phy.id == GQB_M88E_ID_CD0) (void)WritePhy(hw, 24, 0x4104);
    return ret;
}

void gqb_phy_copper_power_up(gqb_hw* hw) {
    GQB_ENTER();
    uint16_t control = 0;
    (void)ReadPhy(hw, kPhyControl, &control);
    (void)WritePhy(hw, kPhyControl, static_cast<uint16_t>(control & ~kControlPowerDown));
}

void gqb_phy_copper_power_down(gqb_hw* hw) {
    GQB_ENTER();
    uint16_t control = 0;
    (void)ReadPhy(hw, kPhyControl, &control);
    (void)WritePhy(hw, kPhyControl, static_cast<uint16_t>(control | kControlPowerDown));
    gqb_msec_delay(1);
}

int32_t gqb_phy_init_script_rimb3(gqb_hw* hw) {
    GQB_ENTER();
    GQB_DEBUG("Running RIMB 3 PHY init script\n");
    static constexpr uint16_t kScript[][2] = {
        {0x2F5B, 0x9018}, {0x2F52, 0x0000}, {0x2FB1, 0x8B24}, {0x2FB2, 0xF8F0}, {0x2010, 0x10B0},
        {0x2011, 0x0000}, {0x20DD, 0x249A}, {0x20DE, 0x00D3}, {0x28B4, 0x04CE}, {0x2F70, 0x29E4},
        {0x0000, 0x0140}, {0x1F30, 0x1606}, {0x1F31, 0xB814}, {0x1F35, 0x002A}, {0x1F3E, 0x0067},
        {0x1F54, 0x0065}, {0x1F55, 0x002A}, {0x1F56, 0x002A}, {0x1F72, 0x3FB0}, {0x1F76, 0xC0FF},
        {0x1F77, 0x1DEC}, {0x1F78, 0xF9EF}, {0x1F79, 0x0210}, {0x1895, 0x0003}, {0x1796, 0x0008},
        {0x1798, 0xD008}, {0x1898, 0xD918}, {0x187A, 0x0800}, {0x0019, 0x008D}, {0x001B, 0x2080},
        {0x0014, 0x0045}, {0x0000, 0x1340},
    };
    for (const auto& pair : kScript) (void)WritePhy(hw, pair[0], pair[1]);
    return GQB_SUCCESS;
}

int32_t gqb_link_stall_workaround_vzk(gqb_hw* hw) {
    GQB_ENTER();
    if (hw->phy.type != gqb_phy_vzk9) return GQB_SUCCESS;
    uint16_t data = 0;
    int32_t ret = ReadPhy(hw, kPhyControl, &data);
    if (ret != GQB_SUCCESS) return ret;
    if (data & 0x4000) return GQB_SUCCESS;
    ret = ReadPhy(hw, 17, &data);
    if (ret != GQB_SUCCESS) return ret;
    if ((data & 0xCC00) != 0x8C00) return GQB_SUCCESS;
    gqb_msec_delay(200);
    ret = WritePhy(hw, 0x6110, 0x404);
    if (ret == GQB_SUCCESS) ret = WritePhy(hw, 0x6110, 0x400);
    return ret;
}

// ---- Copper link set-up and autonegotiation -----------------------------------------------------

namespace {

uint16_t MdixBits(uint8_t mdix, bool c90) {
    switch (mdix) {
        case 1:
            return 0;
        case 2:
            return 0x20;
        case 3:
            return c90 ? 0x60 : 0x40;
        default:
            return 0x60;
    }
}

int32_t Commit(gqb_hw* hw, const char* caller) {
    int32_t ret = hw->phy.ops.commit != nullptr ? hw->phy.ops.commit(hw) : GQB_SUCCESS;
    if (ret != GQB_SUCCESS)
        PaxPrintDebugMessage(PAX_DEBUG_SHARED_CODE, "%s: Error committing the PHY changes\n",
                             caller);
    return ret;
}

}  // namespace

int32_t gqb_copper_link_setup_m88(gqb_hw* hw) {
    GQB_ENTER();
    gqb_phy_info& phy = hw->phy;
    if (phy.reset_disable) return GQB_SUCCESS;
    uint16_t data = 0;
    int32_t ret = ReadPhy(hw, 16, &data);
    if (ret != GQB_SUCCESS) return ret;
    if (phy.type != gqb_phy_qm) data |= 0x800;
    data = static_cast<uint16_t>((data & ~0x60) | MdixBits(phy.mdix, false));
    data &= static_cast<uint16_t>(~0x2);
    if (phy.disable_polarity_correction) data |= 0x2;
    const bool cb1 = phy.type == gqb_phy_qm && phy.id == GQB_M88E_ID_CB1;
    if (cb1) {
        ret = WritePhy(hw, 16, static_cast<uint16_t>(data & ~0x800));
        if (ret != GQB_SUCCESS) return ret;
        ret = Commit(hw, __func__);
        if (ret != GQB_SUCCESS) return ret;
        data |= 0x800;
    }
    ret = WritePhy(hw, 16, data);
    if (ret != GQB_SUCCESS) return ret;
    if (phy.type == gqb_phy_m88 && phy.revision < 4 && phy.id != GQB_M88E_ID_CB1) {
        ret = ReadPhy(hw, 20, &data);
        if (ret != GQB_SUCCESS) return ret;
        data |= 0x70;
        if (phy.revision == 2 && phy.id == GQB_M88E_ID_CC0)
            data = static_cast<uint16_t>((data & ~0xE00) | 0x800);
        else
            data = static_cast<uint16_t>((data & ~0xF00) | 0x100);
        ret = WritePhy(hw, 20, data);
        if (ret != GQB_SUCCESS) return ret;
    }
    if (cb1) {
        ret = WritePhy(hw, 29, 3);
        if (ret == GQB_SUCCESS) ret = WritePhy(hw, 30, 0);
        if (ret != GQB_SUCCESS) return ret;
    }
    ret = Commit(hw, __func__);
    if (ret != GQB_SUCCESS) return ret;
    if (phy.type == gqb_phy_vzk9) return ModifyPhy(hw, 20, 0x1C, 0x20);
    return GQB_SUCCESS;
}

int32_t gqb_copper_link_setup_m88_gen2(gqb_hw* hw) {
    GQB_ENTER();
    gqb_phy_info& phy = hw->phy;
    if (phy.reset_disable) return GQB_SUCCESS;
    uint16_t data = 0;
    int32_t ret = ReadPhy(hw, 16, &data);
    if (ret != GQB_SUCCESS) return ret;
    data = static_cast<uint16_t>((data & ~0x60) | MdixBits(phy.mdix, phy.id == GQB_M88E_ID_C90));
    data &= static_cast<uint16_t>(~0x2);
    if (phy.disable_polarity_correction) data |= 0x2;
    if (phy.id == GQB_M88E_ID_EA0) {
        ret = WritePhy(hw, 16, static_cast<uint16_t>(data & ~0x800));
        if (ret != GQB_SUCCESS) return ret;
        ret = Commit(hw, __func__);
        if (ret != GQB_SUCCESS) return ret;
    }
    data = static_cast<uint16_t>((data & ~0x7000) | 0x5000 | 0x800);
    ret = WritePhy(hw, 16, data);
    if (ret != GQB_SUCCESS) return ret;
    ret = Commit(hw, __func__);
    if (ret != GQB_SUCCESS) return ret;
    return gqb_apply_master_slave(hw);
}

int32_t gqb_copper_link_setup_rimb(gqb_hw* hw) {
    GQB_ENTER();
    gqb_phy_info& phy = hw->phy;
    if (phy.reset_disable) return GQB_SUCCESS;
    int32_t ret = phy.ops.reset(hw);
    if (ret != GQB_SUCCESS) {
        GQB_DEBUG("Error resetting the PHY.\n");
        return ret;
    }
    gqb_msec_delay(100);
    if (phy.type == gqb_phy_rimb) {
        ret = phy.ops.set_d3_lplu_state(hw, false);
        if (ret != GQB_SUCCESS) {
            GQB_DEBUG("Error Disabling LPLU D3\n");
            return ret;
        }
    }
    if (phy.ops.set_d0_lplu_state != nullptr) {
        ret = phy.ops.set_d0_lplu_state(hw, false);
        if (ret != GQB_SUCCESS) {
            GQB_DEBUG("Error Disabling LPLU D0\n");
            return ret;
        }
    }
    uint16_t data = 0;
    ret = ReadPhy(hw, 18, &data);
    if (ret != GQB_SUCCESS) return ret;
    data &= static_cast<uint16_t>(~0x1000);
    if (phy.mdix == 1)
        data &= static_cast<uint16_t>(~0x2000);
    else if (phy.mdix == 2)
        data |= 0x2000;
    else
        data |= 0x1000;
    ret = WritePhy(hw, 18, data);
    if (ret != GQB_SUCCESS) return ret;
    if (!hw->mac.autoneg) return GQB_SUCCESS;
    if (phy.autoneg_advertised == GQB_ADVERTISE_1000_FULL) {
        ret = ModifyPhy(hw, 16, 0x80, 0);
        if (ret == GQB_SUCCESS) ret = ModifyPhy(hw, kPhy1000tControl, kCr1000tMsEnable, 0);
        if (ret != GQB_SUCCESS) return ret;
    }
    return gqb_apply_master_slave(hw);
}

int32_t gqb_copper_link_setup_felma(gqb_hw* hw) {
    GQB_ENTER();
    gqb_phy_info& phy = hw->phy;
    if (phy.reset_disable) return GQB_SUCCESS;
    int32_t ret = GQB_SUCCESS;
    if (phy.type == gqb_phy_felme) {
        ret = phy.ops.reset(hw);
        if (ret != GQB_SUCCESS) {
            GQB_DEBUG("Error resetting the PHY.\n");
            return ret;
        }
    }
    uint16_t data = 0;
    ret = ReadPhy(hw, 22, &data);
    if (ret != GQB_SUCCESS) return ret;
    if (phy.type != gqb_phy_vzk11 && phy.type != gqb_phy_vzk12) data |= 0x8000;
    data |= 0xC00;
    ret = WritePhy(hw, 22, data);
    if (ret != GQB_SUCCESS) return ret;
    ret = ReadPhy(hw, 18, &data);
    if (ret != GQB_SUCCESS) return ret;
    data &= static_cast<uint16_t>(~0x600);
    if (phy.mdix == 2)
        data |= 0x200;
    else if (phy.mdix != 1)
        data |= 0x400;
    ret = WritePhy(hw, 18, data);
    if (ret != GQB_SUCCESS) return ret;
    return gqb_apply_master_slave(hw);
}

int32_t gqb_apply_master_slave(gqb_hw* hw) {
    GQB_ENTER();
    uint16_t data = 0;
    int32_t ret = ReadPhy(hw, kPhy1000tControl, &data);
    if (ret != GQB_SUCCESS) return ret;
    gqb_phy_info& phy = hw->phy;
    if (data & kCr1000tMsEnable)
        phy.master_slave_found =
            (data & kCr1000tMsValue) ? GQB_MS_FORCE_MASTER : GQB_MS_FORCE_SLAVE;
    else
        phy.master_slave_found = GQB_MS_AUTO;
    switch (phy.master_slave) {
        case GQB_MS_FORCE_MASTER:
            data |= kCr1000tMsEnable | kCr1000tMsValue;
            break;
        case GQB_MS_FORCE_SLAVE:
            data |= kCr1000tMsEnable;
            data &= static_cast<uint16_t>(~kCr1000tMsValue);
            break;
        case GQB_MS_AUTO:
            data &= static_cast<uint16_t>(~kCr1000tMsEnable);
            break;
        default:
            break;
    }
    return WritePhy(hw, kPhy1000tControl, data);
}

int32_t gqb_phy_setup_autoneg(gqb_hw* hw) {
    GQB_ENTER();
    gqb_phy_info& phy = hw->phy;
    phy.autoneg_advertised &= phy.autoneg_mask;
    const bool gigabit = (phy.autoneg_mask & GQB_ADVERTISE_1000_FULL) != 0;
    uint16_t adv = 0, gig = 0;
    int32_t ret = ReadPhy(hw, kPhyAutonegAdv, &adv);
    if (ret != GQB_SUCCESS) return ret;
    if (gigabit) {
        ret = ReadPhy(hw, kPhy1000tControl, &gig);
        if (ret != GQB_SUCCESS) return ret;
    }
    adv &= static_cast<uint16_t>(~(kAdv10Half | kAdv10Full | kAdv100Half | kAdv100Full));
    gig &= static_cast<uint16_t>(~(kCr1000tFull | 0x100));
    GQB_DEBUG("autoneg_advertised %x\n", phy.autoneg_advertised);
    if (phy.autoneg_advertised & GQB_ADVERTISE_10_HALF) {
        GQB_DEBUG("Advertise 10mb Half duplex\n");
        adv |= kAdv10Half;
    }
    if (phy.autoneg_advertised & GQB_ADVERTISE_10_FULL) {
        GQB_DEBUG("Advertise 10mb Full duplex\n");
        adv |= kAdv10Full;
    }
    if (phy.autoneg_advertised & GQB_ADVERTISE_100_HALF) {
        GQB_DEBUG("Advertise 100mb Half duplex\n");
        adv |= kAdv100Half;
    }
    if (phy.autoneg_advertised & GQB_ADVERTISE_100_FULL) {
        GQB_DEBUG("Advertise 100mb Full duplex\n");
        adv |= kAdv100Full;
    }
    if (phy.autoneg_advertised & GQB_ADVERTISE_1000_HALF)
        GQB_DEBUG("Advertise 1000mb Half duplex request denied!\n");
    if (phy.autoneg_advertised & GQB_ADVERTISE_1000_FULL) {
        GQB_DEBUG("Advertise 1000mb Full duplex\n");
        gig |= kCr1000tFull;
    }
    switch (hw->fc.current_mode) {
        case GQB_FC_NONE:
            adv &= static_cast<uint16_t>(~(kAdvPause | kAdvAsymPause));
            break;
        case GQB_FC_RX_PAUSE:
        case GQB_FC_FULL:
            adv |= kAdvPause | kAdvAsymPause;
            break;
        case GQB_FC_TX_PAUSE:
            adv |= kAdvAsymPause;
            adv &= static_cast<uint16_t>(~kAdvPause);
            break;
        default:
            GQB_DEBUG("Flow control param set incorrectly\n");
            return GQB_ERR_CONFIG;
    }
    ret = WritePhy(hw, kPhyAutonegAdv, adv);
    if (ret != GQB_SUCCESS) return ret;
    GQB_DEBUG("Auto-Neg Advertising %x\n", adv);
    if (gigabit) ret = WritePhy(hw, kPhy1000tControl, gig);
    return ret;
}

int32_t gqb_copper_link_autoneg(gqb_hw* hw) {
    GQB_ENTER();
    gqb_phy_info& phy = hw->phy;
    phy.autoneg_advertised &= phy.autoneg_mask;
    if (phy.autoneg_advertised == 0) phy.autoneg_advertised = phy.autoneg_mask;
    GQB_DEBUG("Reconfiguring auto-neg advertisement params\n");
    int32_t ret = gqb_phy_setup_autoneg(hw);
    if (ret != GQB_SUCCESS) {
        GQB_DEBUG("Error Setting up Auto-Negotiation\n");
        return ret;
    }
    GQB_DEBUG("Restarting Auto-Neg\n");
    ret = ModifyPhy(hw, kPhyControl, 0, kControlAutonegEnable | kControlRestartAutoneg);
    if (ret != GQB_SUCCESS) return ret;
    if (phy.autoneg_wait_to_complete) {
        ret = gqb_wait_autoneg(hw);
        if (ret != GQB_SUCCESS) {
            GQB_DEBUG("Error while waiting for autoneg to complete\n");
            return ret;
        }
    }
    hw->mac.get_link_status = true;
    return GQB_SUCCESS;
}

int32_t gqb_setup_copper_link_generic(gqb_hw* hw) {
    GQB_ENTER();
    int32_t ret = GQB_SUCCESS;
    if (hw->mac.autoneg) {
        ret = gqb_copper_link_autoneg(hw);
        if (ret != GQB_SUCCESS) return ret;
    } else {
        GQB_DEBUG("Forcing Speed and Duplex\n");
        ret = hw->phy.ops.force_speed_duplex(hw);
        if (ret != GQB_SUCCESS) {
            GQB_DEBUG("Error Forcing Speed and Duplex\n");
            return ret;
        }
    }
    bool link = false;
    ret = gqb_phy_has_link_generic(hw, 10, 10, &link);
    if (ret != GQB_SUCCESS) return ret;
    if (!link) {
        GQB_DEBUG("Unable to establish link!!!\n");
        return GQB_SUCCESS;
    }
    GQB_DEBUG("Valid link established!!!\n");
    hw->mac.ops.config_collision_dist(hw);
    return gqb_config_fc_after_link_up_generic(hw);
}

int32_t gqb_wait_autoneg(gqb_hw* hw) {
    GQB_ENTER();
    if (hw->phy.ops.read_reg == nullptr) return GQB_SUCCESS;
    for (int round = 0; round < 45; ++round) {
        uint16_t status = 0;
        int32_t ret = ReadPhy(hw, kPhyStatus, &status);
        if (ret != GQB_SUCCESS) return ret;
        ret = ReadPhy(hw, kPhyStatus, &status);
        if (ret != GQB_SUCCESS) return ret;
        if (status & kStatusAutonegDone) return GQB_SUCCESS;
        gqb_msec_delay(100);
    }
    // Not a failure and not reported: the link may still come up; the caller's link checks see
    // it then.
    return GQB_SUCCESS;
}

int32_t gqb_phy_has_link_generic(gqb_hw* hw, uint32_t iterations, uint32_t usec_interval,
                                 bool* success) {
    GQB_ENTER();
    if (hw->phy.ops.read_reg == nullptr) return GQB_SUCCESS;
    int32_t ret = GQB_SUCCESS;
    uint32_t i = 0;
    for (; i < iterations; ++i) {
        uint16_t status = 0;
        // The first read clears latched bits; a failing one gets an interval to recover.
        if (ReadPhy(hw, kPhyStatus, &status) != GQB_SUCCESS) Wait(usec_interval);
        ret = ReadPhy(hw, kPhyStatus, &status);
        if (ret != GQB_SUCCESS) break;
        if (status & kStatusLink) break;
        Wait(usec_interval);
    }
    *success = i < iterations;
    return ret;
}

// ---- Forced speed and duplex --------------------------------------------------------------------

void gqb_phy_force_speed_duplex_setup(gqb_hw* hw, uint16_t* phy_ctrl) {
    GQB_ENTER();
    hw->fc.current_mode = GQB_FC_NONE;
    uint32_t ctrl = gqb_read_reg(hw, GQB_CTRL);
    ctrl |= kCtrlForceSpeed | kCtrlForceDuplex;
    ctrl &= ~(kCtrlSpeedMask | kCtrlAsde);
    *phy_ctrl &= static_cast<uint16_t>(~kControlAutonegEnable);
    const uint8_t forced = hw->mac.forced_speed_duplex;
    if (forced & (GQB_ADVERTISE_10_HALF | GQB_ADVERTISE_100_HALF)) {
        ctrl &= ~kCtrlFd;
        *phy_ctrl &= static_cast<uint16_t>(~kControlFullDuplex);
        GQB_DEBUG("Half Duplex\n");
    } else {
        ctrl |= kCtrlFd;
        *phy_ctrl |= kControlFullDuplex;
        GQB_DEBUG("Full Duplex\n");
    }
    if (forced & (GQB_ADVERTISE_100_HALF | GQB_ADVERTISE_100_FULL)) {
        ctrl |= kCtrlSpeed100;
        *phy_ctrl |= kControlSpeed100;
        *phy_ctrl &= static_cast<uint16_t>(~kControlSpeed1000);
        GQB_DEBUG("Forcing 100mb\n");
    } else {
        ctrl &= ~kCtrlSpeedMask;
        *phy_ctrl &= static_cast<uint16_t>(~(kControlSpeed100 | kControlSpeed1000));
        GQB_DEBUG("Forcing 10mb\n");
    }
    hw->mac.ops.config_collision_dist(hw);
    gqb_write_reg(hw, GQB_CTRL, ctrl);
}

namespace {

// Register 0 with the forced values.
int32_t ForcePhyControl(gqb_hw* hw) {
    uint16_t control = 0;
    int32_t ret = ReadPhy(hw, kPhyControl, &control);
    if (ret != GQB_SUCCESS) return ret;
    gqb_phy_force_speed_duplex_setup(hw, &control);
    return WritePhy(hw, kPhyControl, control);
}

// The wait for a forced link, when the record asks for it: two polls of up to 2 s each.
int32_t WaitForcedLink(gqb_hw* hw, const char* message, const char* caller) {
    if (!hw->phy.autoneg_wait_to_complete) return GQB_SUCCESS;
    PaxPrintDebugMessage(PAX_DEBUG_SHARED_CODE, message, caller);
    bool link = false;
    int32_t ret = gqb_phy_has_link_generic(hw, 20, 100000, &link);
    if (ret != GQB_SUCCESS) return ret;
    if (!link)
        PaxPrintDebugMessage(PAX_DEBUG_SHARED_CODE, "%s: Link taking longer than expected.\n",
                             caller);
    return gqb_phy_has_link_generic(hw, 20, 100000, &link);
}

}  // namespace

int32_t gqb_phy_force_speed_duplex_m88(gqb_hw* hw) {
    GQB_ENTER();
    gqb_phy_info& phy = hw->phy;
    int32_t ret = GQB_SUCCESS;
    if (phy.type != gqb_phy_sabri) {
        uint16_t data = 0;
        ret = ReadPhy(hw, 16, &data);
        if (ret != GQB_SUCCESS) return ret;
        data &= static_cast<uint16_t>(~0x60);
        ret = WritePhy(hw, 16, data);
        if (ret != GQB_SUCCESS) return ret;
        GQB_DEBUG("M88GQB PSCR: %X\n", data);
    }
    ret = ForcePhyControl(hw);
    if (ret != GQB_SUCCESS) return ret;
    ret = phy.ops.commit != nullptr ? phy.ops.commit(hw) : GQB_SUCCESS;
    if (ret != GQB_SUCCESS) return ret;
    const bool older = phy.type == gqb_phy_m88 && !IsNewerM88(phy.id);
    if (phy.autoneg_wait_to_complete) {
        GQB_DEBUG("Waiting for forced speed/duplex link on M88 phy.\n");
        bool link = false;
        ret = gqb_phy_has_link_generic(hw, 20, 100000, &link);
        if (ret != GQB_SUCCESS) return ret;
        if (!link) {
            if (older) {
                ret = WritePhy(hw, 29, 0x1D);
                if (ret != GQB_SUCCESS) return ret;
                ret = gqb_phy_reset_dsp_generic(hw);
                if (ret != GQB_SUCCESS) return ret;
            } else {
                GQB_DEBUG("Link taking longer than expected.\n");
            }
        }
        ret = gqb_phy_has_link_generic(hw, 20, 100000, &link);
        if (ret != GQB_SUCCESS) return ret;
    }
    if (!older) return GQB_SUCCESS;
    ret = ModifyPhy(hw, 20, 0, 0x70);
    if (ret != GQB_SUCCESS) return ret;
    return ModifyPhy(hw, 16, 0, 0x800);
}

int32_t gqb_phy_force_speed_duplex_rimb(gqb_hw* hw) {
    GQB_ENTER();
    int32_t ret = ForcePhyControl(hw);
    if (ret != GQB_SUCCESS) return ret;
    uint16_t data = 0;
    ret = ReadPhy(hw, 18, &data);
    if (ret != GQB_SUCCESS) return ret;
    data &= static_cast<uint16_t>(~0x3000);
    ret = WritePhy(hw, 18, data);
    if (ret != GQB_SUCCESS) return ret;
    GQB_DEBUG("RIMB PSCR: %X\n", data);
    gqb_usec_delay(1);
    return WaitForcedLink(hw, "%s: Waiting for forced speed/duplex link on RIMB phy.\n", __func__);
}

int32_t gqb_phy_force_speed_duplex_palq(gqb_hw* hw) {
    GQB_ENTER();
    int32_t ret = ForcePhyControl(hw);
    if (ret != GQB_SUCCESS) return ret;
    uint16_t data = 0;
    ret = ReadPhy(hw, 28, &data);
    if (ret != GQB_SUCCESS) return ret;
    data &= static_cast<uint16_t>(~0xC0);
    ret = WritePhy(hw, 28, data);
    if (ret != GQB_SUCCESS) return ret;
    GQB_DEBUG("PALQ PMC: %X\n", data);
    gqb_usec_delay(1);
    return WaitForcedLink(hw, "%s: Waiting for forced speed/duplex link on PALQ phy.\n", __func__);
}

int32_t gqb_phy_force_speed_duplex_felma(gqb_hw* hw) {
    GQB_ENTER();
    int32_t ret = ForcePhyControl(hw);
    if (ret != GQB_SUCCESS) return ret;
    gqb_usec_delay(1);
    return WaitForcedLink(hw, "%s: Waiting for forced speed/duplex link on felma phy\n", __func__);
}

// ---- Polarity, downshift, LPLU ------------------------------------------------------------------

namespace {

int32_t PolarityFrom(gqb_hw* hw, uint32_t offset, uint16_t mask) {
    uint16_t data = 0;
    int32_t ret = ReadPhy(hw, offset, &data);
    if (ret == GQB_SUCCESS) hw->phy.cable_polarity = (data & mask) ? 1 : 0;
    return ret;
}

}  // namespace

int32_t gqb_check_polarity_m88(gqb_hw* hw) {
    GQB_ENTER();
    return PolarityFrom(hw, 17, 0x2);
}

int32_t gqb_check_polarity_rimb(gqb_hw* hw) {
    GQB_ENTER();
    uint16_t data = 0;
    int32_t ret = ReadPhy(hw, 17, &data);
    if (ret != GQB_SUCCESS) return ret;
    if ((data & 0xC000) == 0xC000) return PolarityFrom(hw, 0xB4, 0x78);
    hw->phy.cable_polarity = (data & 0x2) ? 1 : 0;
    return GQB_SUCCESS;
}

int32_t gqb_check_polarity_palq(gqb_hw* hw) {
    GQB_ENTER();
    return hw->phy.polarity_correction ? PolarityFrom(hw, 16, 0x100) : PolarityFrom(hw, 17, 0x20);
}

int32_t gqb_check_polarity_felma(gqb_hw* hw) {
    GQB_ENTER();
    return PolarityFrom(hw, 26, 0x400);
}

int32_t gqb_check_downshift_generic(gqb_hw* hw) {
    GQB_ENTER();
    uint32_t offset = 0;
    uint16_t mask = 0;
    switch (hw->phy.type) {
        case gqb_phy_m88:
        case gqb_phy_gorlu:
        case gqb_phy_qm:
        case gqb_phy_vzk9:
        case gqb_phy_sabri:
            offset = 17;
            mask = 0x20;
            break;
        case gqb_phy_rimb:
        case gqb_phy_rimb_2:
        case gqb_phy_rimb_3:
            offset = 19;
            mask = 0x8000;
            break;
        default:
            hw->phy.speed_downgraded = false;
            return GQB_SUCCESS;
    }
    uint16_t data = 0;
    int32_t ret = ReadPhy(hw, offset, &data);
    if (ret == GQB_SUCCESS) hw->phy.speed_downgraded = (data & mask) != 0;
    return ret;
}

int32_t gqb_set_d3_lplu_state_generic(gqb_hw* hw, bool active) {
    GQB_ENTER();
    if (hw->phy.ops.read_reg == nullptr) return GQB_SUCCESS;
    uint16_t data = 0;
    int32_t ret = ReadPhy(hw, 25, &data);
    if (ret != GQB_SUCCESS) return ret;
    if (active) {
        const uint16_t adv = hw->phy.autoneg_advertised;
        if (adv != 0x2F && adv != 0xF && adv != 0x3) return GQB_SUCCESS;
        ret = WritePhy(hw, 25, static_cast<uint16_t>(data | 0x4));
        if (ret != GQB_SUCCESS) return ret;
        return ModifyPhy(hw, 16, 0x80, 0);
    }
    ret = WritePhy(hw, 25, static_cast<uint16_t>(data & ~0x4));
    if (ret != GQB_SUCCESS) return ret;
    if (hw->phy.smart_speed_mode == GQB_SMART_SPEED_ON) return ModifyPhy(hw, 16, 0, 0x80);
    if (hw->phy.smart_speed_mode == GQB_SMART_SPEED_OFF) return ModifyPhy(hw, 16, 0x80, 0);
    return GQB_SUCCESS;
}

// ---- Cable length -------------------------------------------------------------------------------

namespace {

void SetCableRange(gqb_hw* hw, uint16_t minimum, uint16_t maximum) {
    hw->phy.min_cable_length = minimum;
    hw->phy.max_cable_length = maximum;
    hw->phy.cable_length = static_cast<uint16_t>((minimum + maximum) / 2);
}

// The m88 table's range for an index in bits 9:7 of a status value.
int32_t M88CableFromIndex(gqb_hw* hw, uint16_t status) {
    const uint32_t index = (status >> 7) & 0x7;
    if (index >= 6) return GQB_ERR_PHY;
    SetCableRange(hw, kM88CableTable[index], kM88CableTable[index + 1]);
    return GQB_SUCCESS;
}

// A measured length with its unit bit (0x400 clear: centimetres).
void SetMeasuredCable(gqb_hw* hw, uint16_t length, uint16_t status) {
    if ((status & 0x400) == 0) length = static_cast<uint16_t>(length / 100);
    hw->phy.min_cable_length = length;
    hw->phy.max_cable_length = length;
    hw->phy.cable_length = length;
}

}  // namespace

int32_t gqb_get_cable_length_m88(gqb_hw* hw) {
    GQB_ENTER();
    uint16_t data = 0;
    int32_t ret = ReadPhy(hw, 17, &data);
    if (ret != GQB_SUCCESS) return ret;
    return M88CableFromIndex(hw, data);
}

int32_t gqb_get_cable_length_m88_gen2(gqb_hw* hw) {
    GQB_ENTER();
    const uint32_t id = hw->phy.id;
    uint16_t length = 0, status = 0, page = 0;
    int32_t ret = GQB_SUCCESS;
    switch (id) {
        case GQB_M88E_ID_C00:
            ret = ReadPhy(hw, 0x70010 + hw->phy.addr, &length);
            if (ret == GQB_SUCCESS) ret = ReadPhy(hw, 0x70015, &status);
            if (ret != GQB_SUCCESS) return ret;
            SetMeasuredCable(hw, length, status);
            return GQB_SUCCESS;
        case GQB_M88E_ID_DC0:
        case GQB_M88E_ID_DD0:
        case GQB_M88E_ID_DF0:
        case GQB_M88E_ID_EA0:
            ret = ReadPhy(hw, 22, &page);
            if (ret == GQB_SUCCESS) ret = WritePhy(hw, 22, 7);
            if (ret == GQB_SUCCESS) ret = ReadPhy(hw, 16 + hw->phy.addr, &length);
            if (ret == GQB_SUCCESS) ret = ReadPhy(hw, 21, &status);
            if (ret != GQB_SUCCESS) return ret;
            SetMeasuredCable(hw, length, status);
            return WritePhy(hw, 22, page);
        case GQB_M88E_ID_C90:
            ret = ReadPhy(hw, 22, &page);
            if (ret == GQB_SUCCESS) ret = WritePhy(hw, 22, 5);
            if (ret == GQB_SUCCESS) ret = ReadPhy(hw, 26, &status);
            if (ret != GQB_SUCCESS) return ret;
            ret = M88CableFromIndex(hw, status);
            if (ret != GQB_SUCCESS) return ret;
            return WritePhy(hw, 22, page);
        default:
            return GQB_ERR_PHY;
    }
}

int32_t gqb_get_cable_length_rimb_2(gqb_hw* hw) {
    GQB_ENTER();
    uint16_t sum = 0;
    uint32_t smallest = kRimb2MaxIndex;
    uint32_t largest = 0;
    for (uint32_t reg : kRimb2GainRegisters) {
        uint16_t data = 0;
        int32_t ret = ReadPhy(hw, reg, &data);
        if (ret != GQB_SUCCESS) return ret;
        const uint32_t index = (data >> 9) & 0x7F;
        if (index == 0 || index > kRimb2MaxIndex) return GQB_ERR_PHY;
        sum = static_cast<uint16_t>(sum + kRimb2CableTable[index]);
        if (kRimb2CableTable[index] < kRimb2CableTable[smallest]) smallest = index;
        if (kRimb2CableTable[index] > kRimb2CableTable[largest]) largest = index;
    }
    const uint16_t gain =
        static_cast<uint16_t>((sum - kRimb2CableTable[smallest] - kRimb2CableTable[largest]) / 2);
    SetCableRange(hw, gain > 15 ? static_cast<uint16_t>(gain - 15) : 0,
                  static_cast<uint16_t>(gain + 15));
    return GQB_SUCCESS;
}

int32_t gqb_get_cable_length_rimb_dorne(gqb_hw* hw) {
    GQB_ENTER();
    uint32_t sum = 0;
    uint32_t smallest = 128;
    for (uint32_t reg : kRimbDorneGainRegisters) {
        uint16_t data = 0;
        int32_t ret = ReadPhy(hw, reg, &data);
        if (ret != GQB_SUCCESS) return ret;
        const uint32_t index = data >> 7;
        if (index == 0 || index >= 127) return GQB_ERR_PHY;
        sum += index;
        if (index < smallest) smallest = index;
    }
    const uint32_t index = sum < 200 ? (sum - smallest) / 3 : sum / 4;
    const uint16_t metres = RimbDorneCable(index);
    SetCableRange(hw, metres > 10 ? static_cast<uint16_t>(metres - 10) : 0,
                  static_cast<uint16_t>(metres + 10));
    return GQB_SUCCESS;
}

int32_t gqb_get_cable_length_felma(gqb_hw* hw) {
    GQB_ENTER();
    uint16_t data = 0;
    int32_t ret = ReadPhy(hw, 31, &data);
    if (ret != GQB_SUCCESS) return ret;
    const uint16_t length = static_cast<uint16_t>((data >> 2) & 0xFF);
    if (length == 0xFF) return GQB_ERR_PHY;
    hw->phy.cable_length = length;
    return GQB_SUCCESS;
}

// ---- PHY information ----------------------------------------------------------------------------

namespace {

int32_t RequireLink(gqb_hw* hw, const char* caller) {
    bool link = false;
    int32_t ret = gqb_phy_has_link_generic(hw, 1, 0, &link);
    if (ret != GQB_SUCCESS) return ret;
    if (!link) {
        PaxPrintDebugMessage(PAX_DEBUG_SHARED_CODE, "%s: Phy info is only valid if link is up\n",
                             caller);
        return GQB_ERR_CONFIG;
    }
    return GQB_SUCCESS;
}

// At 1000 Mb/s the cable length and the receiver status; otherwise undefined.
int32_t GigabitInfo(gqb_hw* hw, bool gigabit) {
    gqb_phy_info& phy = hw->phy;
    if (!gigabit) {
        phy.cable_length = GQB_CABLE_LENGTH_UNDEFINED;
        phy.local_rx = GQB_RX_UNDEFINED;
        phy.remote_rx = GQB_RX_UNDEFINED;
        return GQB_SUCCESS;
    }
    int32_t ret = phy.ops.get_cable_length(hw);
    if (ret != GQB_SUCCESS) return ret;
    uint16_t data = 0;
    ret = ReadPhy(hw, kPhy1000tStatus, &data);
    if (ret != GQB_SUCCESS) return ret;
    phy.local_rx = (data & k1000tStatusLocalRx) ? GQB_RX_OK : GQB_RX_NOT_OK;
    phy.remote_rx = (data & k1000tStatusRemoteRx) ? GQB_RX_OK : GQB_RX_NOT_OK;
    return GQB_SUCCESS;
}

}  // namespace

int32_t gqb_get_phy_info_m88(gqb_hw* hw) {
    GQB_ENTER();
    if (hw->phy.media_type != GQB_MEDIA_COPPER) {
        GQB_DEBUG("Phy info is only valid for copper media\n");
        return GQB_ERR_CONFIG;
    }
    int32_t ret = RequireLink(hw, __func__);
    if (ret != GQB_SUCCESS) return ret;
    uint16_t data = 0;
    ret = ReadPhy(hw, 16, &data);
    if (ret != GQB_SUCCESS) return ret;
    hw->phy.polarity_correction = (data & 0x2) != 0;
    ret = gqb_check_polarity_m88(hw);
    if (ret != GQB_SUCCESS) return ret;
    ret = ReadPhy(hw, 17, &data);
    if (ret != GQB_SUCCESS) return ret;
    hw->phy.is_mdix = (data & 0x40) != 0;
    return GigabitInfo(hw, (data & 0xC000) == 0x8000);
}

int32_t gqb_get_phy_info_rimb(gqb_hw* hw) {
    GQB_ENTER();
    int32_t ret = RequireLink(hw, __func__);
    if (ret != GQB_SUCCESS) return ret;
    hw->phy.polarity_correction = true;
    ret = gqb_check_polarity_rimb(hw);
    if (ret != GQB_SUCCESS) return ret;
    uint16_t data = 0;
    ret = ReadPhy(hw, 17, &data);
    if (ret != GQB_SUCCESS) return ret;
    hw->phy.is_mdix = (data & 0x800) != 0;
    return GigabitInfo(hw, (data & 0xC000) == 0xC000);
}

int32_t gqb_get_phy_info_palq(gqb_hw* hw) {
    GQB_ENTER();
    int32_t ret = RequireLink(hw, __func__);
    if (ret != GQB_SUCCESS) return ret;
    uint16_t data = 0;
    ret = ReadPhy(hw, 17, &data);
    if (ret != GQB_SUCCESS) return ret;
    hw->phy.polarity_correction = (data & 0x10) == 0;
    if (hw->phy.polarity_correction) {
        ret = gqb_check_polarity_palq(hw);
        if (ret != GQB_SUCCESS) return ret;
    } else {
        hw->phy.cable_polarity = (data & 0x20) ? 1 : 0;
    }
    ret = ReadPhy(hw, 28, &data);
    if (ret != GQB_SUCCESS) return ret;
    hw->phy.is_mdix = (data & 0x20) != 0;
    return GigabitInfo(hw, false);
}

int32_t gqb_get_phy_info_felma(gqb_hw* hw) {
    GQB_ENTER();
    int32_t ret = RequireLink(hw, __func__);
    if (ret != GQB_SUCCESS) return ret;
    hw->phy.polarity_correction = true;
    ret = gqb_check_polarity_felma(hw);
    if (ret != GQB_SUCCESS) return ret;
    uint16_t data = 0;
    ret = ReadPhy(hw, 26, &data);
    if (ret != GQB_SUCCESS) return ret;
    hw->phy.is_mdix = (data & 0x800) != 0;
    return GigabitInfo(hw, ((data >> 8) & 0x3) == 0x2);
}
