// The PHYs of the two embedded Yorva types. Backplane ports have only the internal PHY (reached
// over the sideband bus by the link code); fibre ports of YorvaEM_x sit behind a CS4227 retimer
// on a combined-I2C bus, whose reset line hangs on an I2C port expander; copper ports use an
// external PHY on MDIO, a 10 Gb/s one with clause-45 registers or a 1 Gb/s one with clause-22
// registers, and on YorvaEM_a every external PHY access is arbitrated with the firmware through
// the PHY token. Here: the PHY table per variant, identification, the access paths, the CS4227
// and port expander, the manageability interface selection, optical-module support, the 10 Gb/s
// PHY's alarms, reset and low-power link, the 1 Gb/s PHY's reset and link, LEDs and layers.
#include <initializer_list>

#include "chipcode/tenx/tenx_api.h"
#include "chipcode/tenx/tenx_common.h"
#include "chipcode/tenx/tenx_devids.h"
#include "chipcode/tenx/tenx_osdep.h"
#include "chipcode/tenx/tenx_phy.h"
#include "chipcode/tenx/tenx_yorva.h"

namespace {

constexpr uint32_t kNwMngIfSel = 0x11178;
constexpr uint32_t kNwMngIfSelMdioValid = 0x2;
// The PHY address sits in bits 3 to 7 of the selection register and counts only when the
// MDIO-valid bit is set.
constexpr unsigned kNwMngIfSelPhyAddrShift = 3;
constexpr uint32_t kEeeFuses = 0x11158;
constexpr uint32_t kEeeFusesMask = 0xC0;
constexpr uint32_t kMsca = 0x0425C;
constexpr uint32_t kMsrwd = 0x04260;
constexpr uint32_t kMscaBusy = 0x40000000;
constexpr uint32_t kMscaClause22Read = 0x40000000 | 0x10000000 | 0x8000000;
constexpr uint32_t kMscaClause22Write = 0x40000000 | 0x10000000 | 0x4000000;
constexpr uint32_t kPhyTokenMask = TENX_GSSR_TOKEN_SM;

// CS4227 and port expander.
constexpr uint16_t kCs4227Scratch = 0x0002;
// These two values in the scratch register are the only handshake between the ports about the
// shared retimer, so both ports must use the same ones.
constexpr uint16_t kCs4227ResetDone = 0x5AA5;
constexpr uint16_t kCs4227ResetPending = 0x1357;
constexpr uint16_t kCs4227GlobalIdLsb = 0x0181;
constexpr uint16_t kCs4227EepromStatus = 0x5001;
constexpr uint8_t kPeAddress = 0xE0;
constexpr uint8_t kPeOutput = 1;
constexpr uint8_t kPeConfig = 3;
constexpr uint8_t kPeCs4227Reset = 0x2;
// Fifteen tries at 30 ms give about 450 ms. The same limit serves the wait for the other port and
// the wait after a reset.
constexpr uint32_t kCs4227Retries = 15;
constexpr uint32_t kCs4227CheckDelayMs = 30;

// External 10 Gb/s PHY.
constexpr uint32_t kDevAn = TENX_MDIO_AUTO_NEG_DEV_TYPE;
constexpr uint32_t kDevVendor = TENX_MDIO_VENDOR_SPECIFIC_1_DEV_TYPE;
constexpr uint32_t kDevPma = TENX_MDIO_PMA_PMD_DEV_TYPE;

// External 1 Gb/s PHY (clause 22).
constexpr uint32_t kPage = 22;
constexpr uint16_t kPowerDown = 0x800;
constexpr uint16_t kAutonegEnable = 0x1000;
constexpr uint16_t kRestartAutoneg = 0x200;
constexpr uint16_t kPhyReset = 0x8000;
constexpr uint32_t kPhyId1g1 = 0x01410DD0;
constexpr uint32_t kPhyId1g2 = 0x01410EA0;

// A table row counts only if its MAC type agrees with the one already in `hw`. Otherwise the
// result is TENX_VARIANT_NONE and the switches on the variant take their default branch, so
// mac.type must be set before this is used.
tenx_device_variant VariantOf(tenx_hw* hw) {
    const tenx_device_id_row* row = tenx_find_device_id(hw->device_id);
    return row != nullptr && row->mac_type == hw->mac.type ? row->variant : TENX_VARIANT_NONE;
}

bool EeeFused(tenx_hw* hw) {
    return (tenx_read_reg(hw, kEeeFuses) & kEeeFusesMask) != 0;
}

int32_t PowerDown(tenx_hw* hw) {
    return tenx_set_copper_phy_power(hw, false);
}

// Clause-22 MDIO: one command, then up to 100 polls 10 µs apart.
bool Mdio22(tenx_hw* hw, uint32_t command) {
    tenx_write_reg(hw, kMsca, command);
    for (int i = 0; i < 100; ++i) {
        tenx_usec_delay(10);
        if (!(tenx_read_reg(hw, kMsca) & kMscaBusy)) return true;
    }
    return false;
}

// Puts the PHY address in bits 21 to 25 and the register in bits 16 to 20. Address 1 and register
// 22 give 0x00360000, and with the read command 0x58360000. The masks keep an oversized value out
// of the neighbouring fields.
uint32_t Mdio22Fields(tenx_hw* hw, uint32_t reg) {
    return ((hw->phy.addr & 0x1F) << 21) | ((reg & 0x1F) << 16);
}

// Register access of the 1 Gb/s PHY with the port's resources already held.
int32_t Read1g(tenx_hw* hw, uint32_t reg, uint16_t* value) {
    // This goes straight to the MDIO routine. The `read_reg` entry would try to take the semaphore
    // that the caller already holds.
    return hw->phy.ops.read_reg_mdi(hw, reg, 0, value);
}

int32_t Write1g(tenx_hw* hw, uint32_t reg, uint16_t value) {
    return hw->phy.ops.write_reg_mdi(hw, reg, 0, value);
}

// Sets or clears bits of a register of the 1 Gb/s PHY; only writes when they change.
int32_t Modify1g(tenx_hw* hw, uint32_t reg, uint16_t clear, uint16_t set, bool always = false) {
    uint16_t value = 0;
    int32_t status = Read1g(hw, reg, &value);
    if (status != TENX_SUCCESS) return status;
    const uint16_t next = static_cast<uint16_t>((value & ~clear) | set);
    if (next == value && !always) return TENX_SUCCESS;
    return Write1g(hw, reg, next);
}

// Sets or clears bits of a register of the 10 Gb/s PHY through the PHY table.
int32_t Modify10g(tenx_hw* hw, uint32_t reg, uint32_t device, uint16_t set) {
    uint16_t value = 0;
    int32_t status = hw->phy.ops.read_reg(hw, reg, device, &value);
    if (status != TENX_SUCCESS) return status;
    return hw->phy.ops.write_reg(hw, reg, device, static_cast<uint16_t>(value | set));
}

}  // namespace

// ---- The PHY table -------------------------------------------------------------------------

int32_t tenx_init_phy_ops_Yorvaem(tenx_hw* hw) {
    TENX_TRACE();
    tenx_phy_operations& phy = hw->phy.ops;
    if (tenx_get_media_type(hw) == tenx_media_type_fiber) {
        hw->phy.semaphore_mask = TENX_GSSR_SHARED_I2C_SM;
        tenx_setup_pin_control_Yorvaem(hw);
        phy.identify_sfp = tenx_identify_sfp_module_Yorvaem;
    }
    switch (VariantOf(hw)) {
        case TENX_VARIANT_EMX_FIBER_1:
            // This assigns the mask while the branch for YorvaEM_a below adds to it, so a fibre
            // port there keeps the shared I2C bit and gains the bit of its own PHY.
            hw->phy.semaphore_mask = TENX_GSSR_SHARED_I2C_SM;
            break;
        case TENX_VARIANT_EMA_COPPER_2:
        case TENX_VARIANT_EMA_COPPER_3:
            // The clause-22 routines become the raw MDIO layer of these two variants. The
            // fallthrough then puts the locking wrappers on top, and those call whatever
            // `read_reg_mdi` and `write_reg_mdi` hold.
            phy.read_reg_mdi = tenx_read_phy_reg_mdi_22;
            phy.write_reg_mdi = tenx_write_phy_reg_mdi_22;
            [[fallthrough]];
        case TENX_VARIANT_EMA_COPPER_1:
        case TENX_VARIANT_EMA_FIBER_4:
            phy.read_reg = tenx_read_phy_reg_yorvaa;
            phy.write_reg = tenx_write_phy_reg_yorvaa;
            // Each port takes its own PHY semaphore, selected by LAN id: port 0 uses PHY0, the
            // other port PHY1.
            hw->phy.semaphore_mask |= hw->bus.lan_id ? TENX_GSSR_PHY1_SM : TENX_GSSR_PHY0_SM;
            break;
        default:
            break;
    }
    // The result is kept and returned only at the end, so the table is still completed when
    // identification fails, for example with no module plugged in.
    const int32_t status = phy.identify(hw);
    tenx_init_mac_link_ops_Yorvaem(hw);
    // A port with an identified module loses its reset entry. The switch below can put one back,
    // but only for the two external copper PHY types.
    if (hw->phy.sfp_type != TENX_SFP_TYPE_UNKNOWN) phy.reset = nullptr;
    switch (hw->phy.type) {
        case TENX_PHY_INTERNAL_A:
            phy.setup_link = tenx_setup_link_backplane_a_Yorvaem;
            // The internal PHY has no MDIO registers to reach, so generic code that tries gets
            // TENX_NOT_IMPLEMENTED rather than a bus access.
            phy.read_reg = tenx_read_phy_reg_none_Yorvaem;
            phy.write_reg = tenx_write_phy_reg_none_Yorvaem;
            break;
        case TENX_PHY_INTERNAL_B:
            phy.setup_link = tenx_setup_link_backplane_b_Yorvaem;
            phy.read_reg = tenx_read_phy_reg_none_Yorvaem;
            phy.write_reg = tenx_write_phy_reg_none_Yorvaem;
            break;
        case TENX_PHY_BASE_T_2:
            phy.setup_internal_link = tenx_setup_internal_link_t_Yorvaem;
            // On YorvaEM_x the low-power entry is installed only when the fuse bits read as 0.
            // tenx_enter_low_power_link_t_Yorvaem repeats the test for callers that reach it
            // directly.
            if (hw->mac.type == TENX_MAC_YORVAEM_X && !EeeFused(hw))
                phy.enter_low_power_link = tenx_enter_low_power_link_t_Yorvaem;
            phy.handle_phy_alarm = tenx_handle_phy_alarm_t_Yorvaem;
            phy.reset = tenx_reset_phy_t_Yorvaem;
            break;
        case TENX_PHY_INTERNAL_1G:
            // With no `setup_link` entry, callers must test the pointer before using it for this
            // type.
            phy.setup_link = nullptr;
            break;
        case TENX_PHY_EXT_2:
            phy.setup_link = tenx_setup_phy_link_1g_t_Yorvaem;
            phy.reset = tenx_reset_phy_1g_t_Yorvaem;
            break;
        default:
            break;
    }
    return status;
}

int32_t tenx_identify_phy_Yorvaem(tenx_hw* hw) {
    TENX_TRACE();
    hw->mac.ops.set_lan_id(hw);
    // The selection register can supply the PHY address, so it is read before the generic
    // identification that talks to the PHY at that address.
    tenx_read_mng_if_sel_yorvaem(hw);
    switch (VariantOf(hw)) {
        case TENX_VARIANT_EMX_BACKPLANE_1:
        case TENX_VARIANT_EMX_BACKPLANE_3:
        case TENX_VARIANT_EMA_BACKPLANE_1:
        case TENX_VARIANT_EMA_BACKPLANE_2:
            // Backplane types follow from the variant alone; no bus is touched and identification
            // cannot fail.
            hw->phy.type = TENX_PHY_INTERNAL_A;
            return TENX_SUCCESS;
        case TENX_VARIANT_EMX_BACKPLANE_2:
            hw->phy.type = TENX_PHY_INTERNAL_B;
            return TENX_SUCCESS;
        case TENX_VARIANT_EMX_FIBER_1:
            // The pins are set up before the first access to the retimer, and the retimer is
            // brought out of reset before the module behind it is identified.
            tenx_setup_pin_control_Yorvaem(hw);
            tenx_check_cs4227(hw);
            return tenx_identify_module_generic(hw);
        case TENX_VARIANT_EMA_FIBER_1:
            return tenx_identify_module_generic(hw);
        case TENX_VARIANT_EMX_COPPER_1:
        case TENX_VARIANT_EMX_COPPER_2:
        case TENX_VARIANT_EMA_COPPER_1:
        case TENX_VARIANT_EMA_COPPER_2:
        case TENX_VARIANT_EMA_COPPER_3:
            return tenx_identify_phy_generic(hw);
        case TENX_VARIANT_EMA_FIBER_4: {
            const int32_t status = tenx_identify_module_generic(hw);
            // Recording this type on failure lets later code tell a fibre port without a usable
            // module from a port that was not identified at all. The failure is still returned.
            if (status != TENX_SUCCESS) hw->phy.type = TENX_PHY_FIBER_UNIDENTIFIED;
            return status;
        }
        default:
            // An unlisted variant is not an error: the PHY type keeps whatever value it had.
            return TENX_SUCCESS;
    }
}

int32_t tenx_read_mng_if_sel_yorvaem(tenx_hw* hw) {
    const uint32_t value = tenx_read_reg(hw, kNwMngIfSel);
    // The raw value is cached in `hw` for later users of the interface selection.
    hw->phy.nw_mng_if_sel = value;
    // For the value 0x290020FB bit 0x2 is set, and (value >> 3) & 0x1F gives address 0x1F. Without
    // the valid bit, or on another MAC type, the address already in `hw` stays.
    if (hw->mac.type == TENX_MAC_YORVAEM_A && (value & kNwMngIfSelMdioValid))
        hw->phy.addr = (value >> kNwMngIfSelPhyAddrShift) & 0x1F;
    // Starting from the value just read makes variants without a listed expectation count as a
    // match. A mismatch is only logged; the call succeeds either way.
    uint32_t expected = value;
    switch (VariantOf(hw)) {
        case TENX_VARIANT_EMA_BACKPLANE_1:
        case TENX_VARIANT_EMA_BACKPLANE_2:
            expected = 0x00000500;
            break;
        case TENX_VARIANT_EMA_FIBER_1:
            expected = 0x20000001;
            break;
        case TENX_VARIANT_EMA_FIBER_4:
            expected = 0x290020FB;
            break;
        default:
            break;
    }
    if (value == expected)
        TENX_DEBUG("%s: NW_MNG_IF_SEL value: 0x%08X for device: 0x%04X\n", value, hw->device_id);
    else
        TENX_DEBUG("%s: Invalid NW_MNG_IF_SEL: 0x%08X for device: 0x%04X\n", value, hw->device_id);
    return TENX_SUCCESS;
}

// ---- Register access -----------------------------------------------------------------------

int32_t tenx_read_phy_reg_mdi_22(tenx_hw* hw, uint32_t reg, uint32_t /*device*/, uint16_t* value) {
    // A timeout returns before the data register is looked at, so `*value` stays unchanged. The
    // answer is in the upper 16 bits of the register, while writes place their data in the lower
    // 16.
    if (!Mdio22(hw, Mdio22Fields(hw, reg) | kMscaClause22Read)) {
        TENX_DEBUG("%s: PHY read command did not complete.\n\n");
        return TENX_ERR_PHY;
    }
    *value = static_cast<uint16_t>(tenx_read_reg(hw, kMsrwd) >> 16);
    return TENX_SUCCESS;
}

int32_t tenx_write_phy_reg_mdi_22(tenx_hw* hw, uint32_t reg, uint32_t /*device*/, uint16_t value) {
    // The data must be in place before the command is written, because the command starts the
    // transfer.
    tenx_write_reg(hw, kMsrwd, value);
    if (!Mdio22(hw, Mdio22Fields(hw, reg) | kMscaClause22Write)) {
        TENX_DEBUG("%s: PHY write cmd didn't complete\n\n");
        return TENX_ERR_PHY;
    }
    return TENX_SUCCESS;
}

int32_t tenx_read_phy_reg_yorvaa(tenx_hw* hw, uint32_t reg, uint32_t device, uint16_t* value) {
    TENX_TRACE();
    // The PHY token is taken together with the port's own semaphore bits, so the firmware is kept
    // away for the length of one access. A sequence that must not be interrupted has to hold this
    // mask itself and use the `_mdi` entries.
    const uint32_t mask = hw->phy.semaphore_mask | kPhyTokenMask;
    // Whatever the reason for a failed acquire, callers see TENX_ERR_SWFW_SYNC. Nothing is held at
    // that point, so there is nothing to release.
    if (hw->mac.ops.acquire_swfw_sync(hw, mask) != TENX_SUCCESS) return TENX_ERR_SWFW_SYNC;
    const int32_t status = hw->phy.ops.read_reg_mdi(hw, reg, device, value);
    hw->mac.ops.release_swfw_sync(hw, mask);
    return status;
}

int32_t tenx_write_phy_reg_yorvaa(tenx_hw* hw, uint32_t reg, uint32_t device, uint16_t value) {
    TENX_TRACE();
    // The mask must be the same for acquire and release, so it is computed once; reading
    // semaphore_mask again later could release other bits if it had changed.
    const uint32_t mask = hw->phy.semaphore_mask | kPhyTokenMask;
    if (hw->mac.ops.acquire_swfw_sync(hw, mask) != TENX_SUCCESS) return TENX_ERR_SWFW_SYNC;
    const int32_t status = hw->phy.ops.write_reg_mdi(hw, reg, device, value);
    hw->mac.ops.release_swfw_sync(hw, mask);
    return status;
}

int32_t tenx_read_phy_reg_none_Yorvaem(tenx_hw* /*hw*/, uint32_t /*reg*/, uint32_t /*device*/,
                                       uint16_t* /*value*/) {
    return TENX_NOT_IMPLEMENTED;
}

int32_t tenx_write_phy_reg_none_Yorvaem(tenx_hw* /*hw*/, uint32_t /*reg*/, uint32_t /*device*/,
                                        uint16_t /*value*/) {
    return TENX_NOT_IMPLEMENTED;
}

// ---- The combined-I2C link of YorvaEM_x ----------------------------------------------------

int32_t tenx_read_link_Yorvaem(tenx_hw* hw, uint8_t address, uint16_t reg, uint16_t* value) {
    return tenx_read_i2c_combined_generic_int(hw, address, reg, value, true);
}

// The last argument selects whether the routine takes the semaphore itself. This form leaves it
// alone and is for callers that already hold it.
int32_t tenx_read_link_unlocked_Yorvaem(tenx_hw* hw, uint8_t address, uint16_t reg,
                                        uint16_t* value) {
    return tenx_read_i2c_combined_generic_int(hw, address, reg, value, false);
}

int32_t tenx_write_link_Yorvaem(tenx_hw* hw, uint8_t address, uint16_t reg, uint16_t value) {
    return tenx_write_i2c_combined_generic_int(hw, address, reg, value, true);
}

int32_t tenx_write_link_unlocked_Yorvaem(tenx_hw* hw, uint8_t address, uint16_t reg,
                                         uint16_t value) {
    return tenx_write_i2c_combined_generic_int(hw, address, reg, value, false);
}

// ---- CS4227 retimer and its port expander --------------------------------------------------

int32_t tenx_read_cs4227(tenx_hw* hw, uint16_t reg, uint16_t* value) {
    return hw->link.ops.read_link_unlocked(hw, hw->link.addr, reg, value);
}

int32_t tenx_write_cs4227(tenx_hw* hw, uint16_t reg, uint16_t value) {
    return hw->link.ops.write_link_unlocked(hw, hw->link.addr, reg, value);
}

// The port expander sits on the same I2C bus and is also accessed unlocked: the caller's semaphore
// covers it.
int32_t tenx_read_pe(tenx_hw* hw, uint8_t reg, uint8_t* value) {
    const int32_t status = hw->phy.ops.read_i2c_byte_unlocked(hw, reg, kPeAddress, value);
    if (status != TENX_SUCCESS) TENX_DEBUG("%s: port expander access failed with %d\n\n", status);
    return status;
}

int32_t tenx_write_pe(tenx_hw* hw, uint8_t reg, uint8_t value) {
    const int32_t status = hw->phy.ops.write_i2c_byte_unlocked(hw, reg, kPeAddress, value);
    if (status != TENX_SUCCESS) TENX_DEBUG("%s: port expander access failed with %d\n\n", status);
    return status;
}

namespace {

// The expander's registers are shared by other pins, so only the given bits may change. Clearing
// 0x2 in 0xFF writes 0xFD. If the read fails, nothing is written back.
int32_t ModifyPe(tenx_hw* hw, uint8_t reg, bool set, uint8_t bits) {
    uint8_t value = 0;
    int32_t status = tenx_read_pe(hw, reg, &value);
    if (status != TENX_SUCCESS) return status;
    value = set ? static_cast<uint8_t>(value | bits) : static_cast<uint8_t>(value & ~bits);
    return tenx_write_pe(hw, reg, value);
}

}  // namespace

int32_t tenx_reset_cs4227(tenx_hw* hw) {
    // The reset line: driven high as an output, pulsed low for 500 µs.
    int32_t status = ModifyPe(hw, kPeOutput, true, kPeCs4227Reset);
    // A cleared bit in the configuration register makes the pin an output. The output level was
    // set high in the step before, so the line does not drop at the moment it starts being driven.
    if (status == TENX_SUCCESS) status = ModifyPe(hw, kPeConfig, false, kPeCs4227Reset);
    if (status == TENX_SUCCESS) status = ModifyPe(hw, kPeOutput, false, kPeCs4227Reset);
    if (status != TENX_SUCCESS) return status;
    tenx_usec_delay(500);
    status = ModifyPe(hw, kPeOutput, true, kPeCs4227Reset);
    if (status != TENX_SUCCESS) return status;
    // The retimer gets 450 ms before the first poll, and the loop adds up to 15 further waits of
    // 30 ms. The caller holds the semaphore all this time, close to a second in the worst case.
    tenx_msec_delay(450);
    bool done = false;
    for (uint32_t retry = 0; retry < kCs4227Retries && !done; ++retry) {
        uint16_t value = 0;
        // A read that fails is treated like a wrong ID, since the retimer may not answer on the
        // bus while it is still starting.
        done = tenx_read_cs4227(hw, kCs4227GlobalIdLsb, &value) == TENX_SUCCESS && value == 1;
        if (!done) tenx_msec_delay(kCs4227CheckDelayMs);
    }
    if (!done) {
        TENX_DEBUG("%s: CS4227 reset did not complete.\n");
        return TENX_ERR_PHY;
    }
    uint16_t value = 0;
    // An answering chip is not enough: bit 0 of this register must also show that its EEPROM
    // contents were loaded.
    if (tenx_read_cs4227(hw, kCs4227EepromStatus, &value) != TENX_SUCCESS || !(value & 0x1)) {
        TENX_DEBUG("%s: CS4227 EEPROM did not load successfully.\n");
        return TENX_ERR_PHY;
    }
    return TENX_SUCCESS;
}

void tenx_check_cs4227(tenx_hw* hw) {
    // The two ports share the retimer: its scratch word tells whether one of them reset it
    // already (0x5AA5) or is resetting it (0x1357).
    const uint32_t mask = hw->phy.semaphore_mask;
    int32_t status = TENX_SUCCESS;
    uint32_t retry = 0;
    bool finished = false;
    // There are three ways out of the loop: the scratch word says done, with the semaphore held;
    // it says neither done nor pending, or cannot be read, again with the semaphore held; or the
    // tries run out, with the semaphore not held. The code below depends on this difference.
    for (; retry < kCs4227Retries; ++retry) {
        status = hw->mac.ops.acquire_swfw_sync(hw, mask);
        if (status != TENX_SUCCESS) {
            TENX_DEBUG("%s: semaphore failed with %d\n", status);
            tenx_msec_delay(kCs4227CheckDelayMs);
            continue;
        }
        uint16_t value = 0;
        status = tenx_read_cs4227(hw, kCs4227Scratch, &value);
        if (status == TENX_SUCCESS && value == kCs4227ResetDone) {
            finished = true;
            break;
        }
        if (status != TENX_SUCCESS || value != kCs4227ResetPending) break;
        // While the other port's reset is pending, the semaphore must be given up during the wait;
        // otherwise that port could not get it to write the done value.
        hw->mac.ops.release_swfw_sync(hw, mask);
        tenx_msec_delay(kCs4227CheckDelayMs);
    }
    if (!finished) {
        // The other port did not finish its reset: this one does it.
        if (retry == kCs4227Retries) {
            // Only here is the semaphore not held, because each pass that used up a try ended
            // without it. After the early break it must not be taken a second time.
            status = hw->mac.ops.acquire_swfw_sync(hw, mask);
            if (status != TENX_SUCCESS) {
                TENX_DEBUG("%s: semaphore failed with %d\n", status);
                return;
            }
        }
        // The reset runs with the semaphore held, so the other port cannot reach the retimer or
        // the expander meanwhile.
        status = tenx_reset_cs4227(hw);
        if (status != TENX_SUCCESS) {
            TENX_DEBUG("%s: CS4227 reset failed: %d\n", status);
        } else {
            tenx_write_cs4227(hw, kCs4227Scratch, kCs4227ResetPending);
            hw->mac.ops.release_swfw_sync(hw, mask);
            tenx_msec_delay(10);
            // The pending value is visible to the other port during these 10 ms, which makes it
            // wait rather than start a second reset. If the semaphore cannot be taken again, the
            // word stays pending and a port that checks later resets the chip once its tries run
            // out.
            status = hw->mac.ops.acquire_swfw_sync(hw, mask);
            if (status != TENX_SUCCESS) {
                TENX_DEBUG("%s: semaphore failed with %d\n", status);
                return;
            }
            tenx_write_cs4227(hw, kCs4227Scratch, kCs4227ResetDone);
        }
    }
    // Reached with the semaphore held on each path: retimer already reset, reset failed, or reset
    // just completed. The failure is logged and not returned, so identification goes on
    // regardless.
    hw->mac.ops.release_swfw_sync(hw, mask);
    tenx_msec_delay(hw->eeprom.semaphore_delay);
}

// Fixed bits are set and cleared, so repeating the call is harmless; a YorvaEM_x fibre port runs
// it both from the table setup and from identification. On port 1, 0x00030102 becomes 0x00000200.
void tenx_setup_pin_control_Yorvaem(tenx_hw* hw) {
    uint32_t esdp = tenx_read_reg(hw, TENX_ESDP);
    if (hw->bus.lan_id) {
        esdp &= ~0x20002u;
        esdp |= 0x200;
    }
    esdp &= ~0x10100u;
    tenx_write_reg(hw, TENX_ESDP, esdp);
    // The flush pushes the write out to the device before the I2C traffic that relies on these
    // pins.
    tenx_write_flush(hw);
}

// ---- Optical modules -----------------------------------------------------------------------

int32_t tenx_supported_sfp_modules_Yorvaem(tenx_hw* hw, bool* linear) {
    TENX_TRACE();
    switch (hw->phy.sfp_type) {
        case TENX_SFP_TYPE_NOT_PRESENT:
            return TENX_ERR_SFP_NOT_PRESENT;
        case TENX_SFP_TYPE_DA_CU_CORE0:
        case TENX_SFP_TYPE_DA_CU_CORE1:
            *linear = true;
            return TENX_SUCCESS;
        case TENX_SFP_TYPE_SRLR_CORE0:
        case TENX_SFP_TYPE_SRLR_CORE1:
        case TENX_SFP_TYPE_DA_ACT_CORE0:
        case TENX_SFP_TYPE_DA_ACT_CORE1:
        case TENX_SFP_TYPE_1G_SX_CORE0:
        case TENX_SFP_TYPE_1G_SX_CORE1:
        case TENX_SFP_TYPE_1G_LX_CORE0:
        case TENX_SFP_TYPE_1G_LX_CORE1:
            *linear = false;
            return TENX_SUCCESS;
        default:
            return TENX_ERR_SFP_NOT_SUPPORTED;
    }
}

int32_t tenx_identify_sfp_module_Yorvaem(tenx_hw* hw) {
    TENX_TRACE();
    // Identification can succeed for a module these ports do not support, so the type is checked
    // as a second step and its error becomes the result.
    int32_t status = tenx_identify_module_generic(hw);
    if (status != TENX_SUCCESS) return status;
    bool linear = false;
    return tenx_supported_sfp_modules_Yorvaem(hw, &linear);
}

// Expects identification to have run, since the check uses the stored module type. Only for a
// supported module are the link operations chosen again, and the PHY reset entry is dropped
// because there is no copper PHY to reset.
int32_t tenx_setup_sfp_modules_Yorvaem(tenx_hw* hw) {
    TENX_TRACE();
    bool linear = false;
    const int32_t status = tenx_supported_sfp_modules_Yorvaem(hw, &linear);
    if (status != TENX_SUCCESS) return status;
    tenx_init_mac_link_ops_Yorvaem(hw);
    hw->phy.ops.reset = nullptr;
    return TENX_SUCCESS;
}

uint32_t tenx_get_supported_physical_layer_Yorvaem(tenx_hw* hw) {
    TENX_TRACE();
    uint32_t layers = 0;
    // Identification is run again to refresh the PHY type. Its status is not needed: a type that
    // matches no case leaves the set of layers empty.
    hw->phy.ops.identify(hw);
    switch (hw->phy.type) {
        case TENX_PHY_INTERNAL_A:
            layers = TENX_PHYSICAL_LAYER_10GBASE_KR | TENX_PHYSICAL_LAYER_1000BASE_KX;
            break;
        case TENX_PHY_INTERNAL_B:
            layers = TENX_PHYSICAL_LAYER_10GBASE_KX4 | TENX_PHYSICAL_LAYER_1000BASE_KX;
            break;
        case TENX_PHY_BASE_T_2: {
            uint16_t ability = 0;
            // A failed read counts as no abilities. Otherwise the bits add up: a value with 0x24
            // set reports both 10GBASE-T and 1000BASE-T.
            if (hw->phy.ops.read_reg(hw, 0xB, kDevPma, &ability) != TENX_SUCCESS) ability = 0;
            if (ability & 0x4) layers |= TENX_PHYSICAL_LAYER_10GBASE_T;
            if (ability & 0x20) layers |= TENX_PHYSICAL_LAYER_1000BASE_T;
            break;
        }
        default:
            break;
    }
    // On fibre ports the module decides, so this replaces the layers found above instead of adding
    // to them.
    if (tenx_get_media_type(hw) == tenx_media_type_fiber)
        layers = tenx_get_supported_phy_sfp_layer_generic(hw);
    return layers;
}

// ---- External 10 Gb/s copper PHY -----------------------------------------------------------

int32_t tenx_check_phy_alarms_Yorvaem(tenx_hw* hw, bool* lsc) {
    *lsc = false;
    uint16_t reg = 0;
    int32_t status = hw->phy.ops.read_reg(hw, 0xFC00, kDevVendor, &reg);
    // One return serves two cases: a read error is passed on, and a clear flag returns the success
    // that `status` holds.
    if (status != TENX_SUCCESS || !(reg & 0x1)) return status;
    status = hw->phy.ops.read_reg(hw, 0xFC01, kDevVendor, &reg);
    if (status != TENX_SUCCESS || !(reg & 0x1004)) return status;
    status = hw->phy.ops.read_reg(hw, 0xCC00, kDevVendor, &reg);
    if (status != TENX_SUCCESS) return status;
    // Temperature is handled before the link, so an overheated PHY is switched off and not asked
    // about link changes.
    if (reg & 0x4000) {
        PowerDown(hw);
        return TENX_ERR_OVERTEMP;
    }
    if (reg & 0x10) {
        uint16_t fault = 0;
        status = hw->phy.ops.read_reg(hw, 0xC850, kDevVendor, &fault);
        if (status != TENX_SUCCESS) return status;
        // Bit 0x10 is a general fault, so the code behind it decides: 0x8007 is treated as
        // overheating, and other codes go on to the link check.
        if (fault == 0x8007) {
            PowerDown(hw);
            return TENX_ERR_OVERTEMP;
        }
    }
    // This is the same register number as the first read, but in the autonegotiation device, where
    // it has its own flags.
    status = hw->phy.ops.read_reg(hw, 0xFC00, kDevAn, &reg);
    if (status != TENX_SUCCESS || !(reg & 0x200)) return status;
    status = hw->phy.ops.read_reg(hw, 0xCC01, kDevAn, &reg);
    if (status != TENX_SUCCESS) return status;
    if (reg & 0x1) *lsc = true;
    return TENX_SUCCESS;
}

int32_t tenx_enable_phy_alarms_Yorvaem(tenx_hw* hw) {
    bool lsc = false;
    tenx_check_phy_alarms_Yorvaem(hw, &lsc);  // clears the alarms latched before
    // The causes are enabled first and the summary levels last. The masks are the ones
    // tenx_check_phy_alarms_Yorvaem tests: 0x1 for 0xCC01, 0x4010 for 0xCC00, 0x1004 for 0xFC01
    // and 0x1 for 0xFC00. Keep the two methods in step.
    int32_t status = Modify10g(hw, 0xD401, kDevAn, 0x1);
    if (status == TENX_SUCCESS) status = Modify10g(hw, 0xD400, kDevVendor, 0x4010);
    if (status == TENX_SUCCESS) status = Modify10g(hw, 0xFF01, kDevVendor, 0x1004);
    if (status == TENX_SUCCESS) status = Modify10g(hw, 0xFF00, kDevVendor, 0x1);
    return status;
}

int32_t tenx_reset_phy_t_Yorvaem(tenx_hw* hw) {
    TENX_TRACE();
    const int32_t status = tenx_reset_phy_generic(hw);
    if (status != TENX_SUCCESS) return status;
    // The alarm enables live in the PHY's own registers, so they are set again after each reset
    // that succeeded.
    return tenx_enable_phy_alarms_Yorvaem(hw);
}

int32_t tenx_handle_phy_alarm_t_Yorvaem(tenx_hw* hw) {
    bool lsc = false;
    const int32_t status = tenx_check_phy_alarms_Yorvaem(hw, &lsc);
    // When the external link changed, the internal link between MAC and PHY is set up again to
    // follow it. An overheating error is passed up so the caller can react.
    if (status == TENX_SUCCESS && lsc) return tenx_setup_internal_phy_link(hw);
    return status;
}

int32_t tenx_get_ext_phy_link_Yorvaem(tenx_hw* hw, bool* up) {
    uint16_t status_reg = 0;
    // The link bit is latched low: the second read is the present state.
    int32_t status = hw->phy.ops.read_reg(hw, 0x1, kDevAn, &status_reg);
    if (status != TENX_SUCCESS) return status;
    // If the link dropped and came back, the first read still shows 0 in bit 0x4 and this one
    // shows 1. With a single read the port would be reported as down.
    status = hw->phy.ops.read_reg(hw, 0x1, kDevAn, &status_reg);
    if (status != TENX_SUCCESS) return status;
    *up = (status_reg & 0x4) != 0;
    return TENX_SUCCESS;
}

// Needs eeprom.ctrl_word_3 to be loaded; the low-power entry reads it just before calling. A speed
// of UNKNOWN together with success means that no usable low speed exists.
int32_t tenx_get_lcd_speed_t_Yorvaem(tenx_hw* hw, uint32_t* speed) {
    *speed = TENX_LINK_SPEED_UNKNOWN;
    uint16_t partner = 0;
    const int32_t status = hw->phy.ops.read_reg(hw, 0xE820, kDevAn, &partner);
    if (status != TENX_SUCCESS) return status;
    // A partner that offers 1 Gb/s settles the answer at once, as it is the lowest speed
    // considered here.
    if (partner & 0x8000) {
        *speed = TENX_LINK_SPEED_1GB_FULL;
        return TENX_SUCCESS;
    }
    const uint16_t word3 = hw->eeprom.ctrl_word_3;
    // The NVM word can rule out staying at 10 Gb/s: bit 0x40 does so on either port, bit 0x100
    // only on port 1. With 0x100 alone, port 0 still gets 10 Gb/s and port 1 stays at UNKNOWN.
    if (!((hw->bus.lan_id == 1 && (word3 & 0x100)) || (word3 & 0x40)))
        *speed = TENX_LINK_SPEED_10GB_FULL;
    return TENX_SUCCESS;
}

int32_t tenx_enter_low_power_link_t_Yorvaem(tenx_hw* hw) {
    TENX_TRACE();
    // With EEE fused on YorvaEM_x, or while PHY resets are blocked, the link is left exactly as it
    // is and the call counts as a success.
    if ((hw->mac.type == TENX_MAC_YORVAEM_X && EeeFused(hw)) || tenx_check_reset_blocked(hw))
        return TENX_SUCCESS;
    bool up = false;
    int32_t status = tenx_get_ext_phy_link_Yorvaem(hw, &up);
    if (status != TENX_SUCCESS) return status;
    // The word goes into `hw` and not into a local because tenx_get_lcd_speed_t_Yorvaem reads it
    // from there.
    status = hw->eeprom.ops.read(hw, 0x38, &hw->eeprom.ctrl_word_3);
    if (status != TENX_SUCCESS) return status;
    // Without a link, without low-power link in the NVM, or with nobody to wake the port: off.
    if (!up || !(hw->eeprom.ctrl_word_3 & 0x8) || !(hw->wol_enabled || tenx_mng_present(hw)))
        return PowerDown(hw);
    uint32_t lowest = 0;
    status = tenx_get_lcd_speed_t_Yorvaem(hw, &lowest);
    if (status != TENX_SUCCESS) return status;
    if (lowest == TENX_LINK_SPEED_UNKNOWN) return PowerDown(hw);
    uint16_t speed = 0;
    status = hw->phy.ops.read_reg(hw, 0xC800, kDevAn, &speed);
    if (status != TENX_SUCCESS) return status;
    // The link is checked again after the speed was read, because that speed means nothing if the
    // link dropped in between.
    if (tenx_get_ext_phy_link_Yorvaem(hw, &up) != TENX_SUCCESS) return PowerDown(hw);
    if (((speed & 0x6) == 0x4 && lowest == TENX_LINK_SPEED_1GB_FULL) ||
        ((speed & 0x6) == 0x6 && lowest == TENX_LINK_SPEED_10GB_FULL))
        return TENX_SUCCESS;  // already at the lowest common speed
    uint16_t ignored = 0;
    // The values are discarded; the reads matter for their effect on the PHY, clearing what is
    // latched before the link is set up anew.
    for (uint32_t reg : {0xCC00u, 0x0020u, 0xC400u}) {
        status = hw->phy.ops.read_reg(hw, reg, kDevAn, &ignored);
        if (status != TENX_SUCCESS) return status;
    }
    // Setting up the link at the low speed can overwrite the advertised speeds. They are put back
    // whether or not it succeeded, so the next normal link setup offers the full set again.
    const uint32_t saved = hw->phy.autoneg_advertised;
    status = hw->mac.ops.setup_link(hw, lowest, false);
    hw->phy.autoneg_advertised = saved;
    return status;
}

// ---- External 1 Gb/s copper PHY ------------------------------------------------------------

int32_t tenx_reset_phy_1g_id1_Yorvaem(tenx_hw* hw) {
    // Register 22 selects the page that the other register numbers refer to. Page 0 must be active
    // before register 0 is changed.
    int32_t status = Write1g(hw, kPage, 0);
    if (status == TENX_SUCCESS) status = Modify1g(hw, 0, 0, kPhyReset, true);
    tenx_usec_delay(10);
    return status;
}

int32_t tenx_reset_phy_1g_id2_Yorvaem(tenx_hw* hw) {
    // This PHY needs no reset bit here; selecting page 0 is enough, since the common sequence that
    // follows issues resets itself.
    return Write1g(hw, kPage, 0);
}

int32_t tenx_reset_phy_1g_t_Yorvaem(tenx_hw* hw) {
    TENX_TRACE();
    // A blocked or disabled reset counts as done, so callers do not treat it as a failure.
    if (hw->phy.reset_disable || tenx_check_reset_blocked(hw)) return TENX_SUCCESS;
    const uint32_t mask = hw->phy.semaphore_mask | kPhyTokenMask;
    int32_t status = hw->mac.ops.acquire_swfw_sync(hw, mask);
    if (status != TENX_SUCCESS) return status;
    // With any other PHY id neither branch runs, `status` keeps the success of the acquire, and
    // the common sequence is still written.
    if (hw->phy.id == kPhyId1g1)
        status = tenx_reset_phy_1g_id1_Yorvaem(hw);
    else if (hw->phy.id == kPhyId1g2)
        status = tenx_reset_phy_1g_id2_Yorvaem(hw);
    // The pairs must be written in this order, as each write to register 22 decides which page the
    // following ones reach. The last value, 0x9340, combines reset, autonegotiation enable and
    // restart (0x8000, 0x1000, 0x200) with 0x140, on page 0.
    static const struct {
        uint32_t reg;
        uint16_t value;
    } kSequence[] = {{22, 1},     {0, 0x8140}, {22, 0x12},   {20, 0x8001}, {22, 1},
                     {0, 0x9140}, {22, 0},     {16, 0x3360}, {0, 0x9340}};
    for (const auto& step : kSequence) {
        if (status != TENX_SUCCESS) break;
        status = Write1g(hw, step.reg, step.value);
    }
    if (status != TENX_SUCCESS) {
        // The failure may have happened on another page. Going back to page 0 keeps later accesses
        // from hitting the wrong registers.
        Write1g(hw, kPage, 0);
        hw->mac.ops.release_swfw_sync(hw, mask);
        return status;
    }
    // The semaphore has to be released before the link setup below, which takes the same mask
    // itself.
    hw->mac.ops.release_swfw_sync(hw, mask);
    // An empty set would make the link setup clear the speed bits it manages and offer none, so
    // the three full-duplex speeds are filled in first.
    if (hw->phy.autoneg_advertised == 0)
        hw->phy.autoneg_advertised =
            TENX_LINK_SPEED_1GB_FULL | TENX_LINK_SPEED_100_FULL | TENX_LINK_SPEED_10_FULL;
    return tenx_setup_phy_link_1g_t_Yorvaem(hw);
}

int32_t tenx_setup_phy_link_1g_t_Yorvaem(tenx_hw* hw) {
    TENX_TRACE();
    if (hw->phy.reset_disable || tenx_check_reset_blocked(hw)) return TENX_SUCCESS;
    const uint32_t mask = hw->phy.semaphore_mask | kPhyTokenMask;
    int32_t status = hw->mac.ops.acquire_swfw_sync(hw, mask);
    if (status != TENX_SUCCESS) return status;
    const uint32_t advertised = hw->phy.autoneg_advertised;
    // The steps are gathered in a lambda so that each early return still passes the single place
    // below that restores the page and releases the semaphore.
    auto steps = [&]() -> int32_t {
        int32_t s = Modify1g(hw, 0, kPowerDown, 0);
        if (s == TENX_SUCCESS) s = Modify1g(hw, 16, 0x4, 0);
        // Register 16 is a different register on page 2. From here until page 0 is selected again,
        // no other register may be touched.
        if (s == TENX_SUCCESS) s = Write1g(hw, kPage, 2);
        if (s != TENX_SUCCESS) return s;
        uint16_t page2 = 0;
        s = Read1g(hw, 16, &page2);
        if (s != TENX_SUCCESS) return s;
        // Clearing this bit is followed by a reset on page 0 to make it take effect. If it is
        // already clear, the reset is skipped and only the page is restored.
        if (page2 & 0x8) {
            s = Write1g(hw, 16, static_cast<uint16_t>(page2 & ~0x8));
            if (s == TENX_SUCCESS) s = Write1g(hw, kPage, 0);
            if (s == TENX_SUCCESS) s = Modify1g(hw, 0, 0, kPhyReset, true);
            tenx_usec_delay(50);
        } else {
            s = Write1g(hw, kPage, 0);
        }
        if (s == TENX_SUCCESS) s = Modify1g(hw, 0, 0, kAutonegEnable);
        uint16_t gigabit = 0;
        if (advertised & TENX_LINK_SPEED_1GB_FULL) gigabit = 0x200;
        // Both gigabit bits are cleared and only 0x200, full duplex, can be set again, so half
        // duplex is not offered.
        if (s == TENX_SUCCESS) s = Modify1g(hw, 9, 0x300, gigabit, true);
        uint16_t base = 0;
        if (advertised & TENX_LINK_SPEED_100_FULL) base |= 0x100;
        if (advertised & TENX_LINK_SPEED_10_FULL) base |= 0x40;
        // With 1 Gb/s and 100 Mb/s advertised, a register value of 0x1E1 becomes (0x1E1 & ~0x3E0)
        // | 0x100 = 0x101. The low bits outside the mask are kept.
        if (s == TENX_SUCCESS) s = Modify1g(hw, 4, 0x3E0, base, true);
        // The restart comes last, because the partner learns the new abilities only through a
        // fresh negotiation.
        if (s == TENX_SUCCESS) s = Modify1g(hw, 0, 0, kRestartAutoneg, true);
        return s;
    };
    status = steps();
    // Page 0 is selected on failure too, whatever step stopped the sequence; the original error is
    // returned, not the result of this write.
    if (status != TENX_SUCCESS) Write1g(hw, kPage, 0);
    hw->mac.ops.release_swfw_sync(hw, mask);
    return status;
}

// ---- LEDs of the copper devices ------------------------------------------------------------

namespace {

int32_t SetCopperLed(tenx_hw* hw, uint32_t index, bool on) {
    // The three LEDs have consecutive registers, so index 2 reaches 0xC432. A larger index would
    // change an unrelated PHY register.
    if (index > 2) return TENX_ERR_PARAM;
    uint16_t value = 0;
    tenx_read_phy_reg(hw, 0xC430 + index, kDevVendor, &value);
    // Only bit 0x100 switches the LED; the other bits of the register are written back as they
    // were read.
    value = on ? static_cast<uint16_t>(value | 0x100) : static_cast<uint16_t>(value & ~0x100);
    tenx_write_phy_reg(hw, 0xC430 + index, kDevVendor, value);
    return TENX_SUCCESS;
}

}  // namespace

int32_t tenx_led_on_t_Yorvaem(tenx_hw* hw, uint32_t index) {
    TENX_TRACE();
    return SetCopperLed(hw, index, true);
}

int32_t tenx_led_off_t_Yorvaem(tenx_hw* hw, uint32_t index) {
    TENX_TRACE();
    return SetCopperLed(hw, index, false);
}
