// Link set-up and flow control of the two embedded Yorva types. The MAC talks to its port
// through an internal PHY whose registers are on the sideband bus: bringing a link up programs
// that internal link (speed field, advertisement, restart) and, by variant, the CS4227 retimer of
// a fibre port, the external PHY of a copper port or a fibre module's linear mode. Here: the
// choice of link operations per media, the link capabilities, every set-up routine behind the
// link slots, and the flow-control advertisement and negotiation result.
#include "chipcode/tenx/tenx_api.h"
#include "chipcode/tenx/tenx_common.h"
#include "chipcode/tenx/tenx_devids.h"
#include "chipcode/tenx/tenx_osdep.h"
#include "chipcode/tenx/tenx_phy.h"
#include "chipcode/tenx/tenx_yorva.h"

namespace {

// Internal-link registers on the sideband bus (device type 0, port 1 at +0x4000).
constexpr uint32_t kLinkControl = 0x420C;
constexpr uint32_t kAnStatus = 0x4200;
// Used here for the pause abilities; the speeds are advertised in kLinkControl.
constexpr uint32_t kAdvertisement = 0x422C;
constexpr uint32_t kPartner = 0x436C;
constexpr uint32_t kLinkControl2 = 0x42A0;
constexpr uint32_t kPmdControl = 0x5054;
// The two fibre registers place their pause bits differently: 0x2 and 0x4 in the own word, 0x4 and
// 0x8 in the partner's.
constexpr uint32_t kFiberOwn = 0x5918;
constexpr uint32_t kFiberPartner = 0x591C;
constexpr uint32_t kDspTxTap = 0x4B00;
constexpr uint32_t kRxTrain0 = 0x4634;
constexpr uint32_t kRxTrain1 = 0x4638;
constexpr uint32_t kPmdDfe = 0x5520;
constexpr uint32_t kTxCoeff = 0x4010;
constexpr uint32_t kRxAdapt = 0x4E00;
constexpr uint32_t kBackplaneB = 0x004C;  // device type 2, one for both ports

constexpr uint32_t kRestart = 0x80000000;
constexpr uint32_t kAnEnable = 0x20000000;
// A three-bit field in bits 8 to 10, not three flags: 2 is 1 Gb/s and 4 is 10 Gb/s. It must be
// cleared before a new speed is ORed in, or 2 and 4 would merge into 6.
constexpr uint32_t kForcedSpeedMask = 0x700;
constexpr uint32_t kForced1g = 0x200;
constexpr uint32_t kForced10g = 0x400;
constexpr uint32_t kAdvertise10g = 0x40000;
constexpr uint32_t kAdvertise1g = 0x10000;
// Same value as kAdvSym, but a bit of kAnStatus; the two are told apart by the register alone, as
// are kAnEnable and kAdvAsm.
constexpr uint32_t kAnComplete = 0x10000000;
constexpr uint32_t kAdvSym = 0x10000000;
constexpr uint32_t kAdvAsm = 0x20000000;
// Bits 28 to 30 form one field: 2 for 1 Gb/s, 3 for 10 Gb/s and 4, kPmdAn, for negotiation. kPmdAn
// is therefore a field value and needs the mask cleared first, like the speeds.
constexpr uint32_t kPmdSpeedMask = 0x70000000;
constexpr uint32_t kPmdSpeed1g = 0x20000000;
constexpr uint32_t kPmdSpeed10g = 0x30000000;
constexpr uint32_t kPmdAn = 0x40000000;
// The set-ups here use three patterns of these bits: negotiation sets A and clears B and C,
// PmdTo1g does the reverse, and the fibre speed set-up clears all three.
constexpr uint32_t kPmdBitA = 0x8000000;
constexpr uint32_t kPmdBitB = 0x4000000;
constexpr uint32_t kPmdBitC = 0x2000000;
constexpr uint32_t kPmdModuleModeMask = 0x300000;
constexpr uint32_t kPmdModuleNonLinear = 0x100000;
// Bit of phy.nw_mng_if_sel. When set, the internal link negotiates; when clear, software forces
// its speed.
constexpr uint32_t kNwMngIfSelAutoneg = 0x1000000;

// CS4227 registers of a fibre port of YorvaEM_x (port 1 at +0x1000).
constexpr uint16_t kCs4227LineSpare22 = 0x12AD;
constexpr uint16_t kCs4227LineSpare24 = 0x12B0;
constexpr uint16_t kCs4227HostSpare22 = 0x1AAD;
constexpr uint16_t kCs4227HostSpare24 = 0x1AB0;
// These are written as whole register values, without merging in what the register held.
constexpr uint16_t kCs4227EdcModeSr = 9;
constexpr uint16_t kCs4227EdcModeCx1 = 5;

// A table row counts only if its MAC type matches the one in use. An unknown device or a mismatch
// gives TENX_VARIANT_NONE, which sends the callers down their default branches;
// tenx_setup_fc_Yorvaem, for one, then returns without writing an advertisement.
tenx_device_variant VariantOf(tenx_hw* hw) {
    const tenx_device_id_row* row = tenx_find_device_id(hw->device_id);
    return row != nullptr && row->mac_type == hw->mac.type ? row->variant : TENX_VARIANT_NONE;
}

// For port 1, 0x420C becomes 0x820C. kBackplaneB is shared by both ports and must not pass through
// here.
uint32_t Krm(tenx_hw* hw, uint32_t reg) {
    return reg + 0x4000u * hw->bus.lan_id;
}

int32_t ReadSb(tenx_hw* hw, uint32_t reg, uint32_t* value) {
    return tenx_read_xfab_sb_reg(hw, Krm(hw, reg), 0, value);
}

int32_t WriteSb(tenx_hw* hw, uint32_t reg, uint32_t value) {
    return tenx_write_xfab_sb_reg(hw, Krm(hw, reg), 0, value);
}

// Read, clear, set, write of one internal-link register; the first failure is returned.
int32_t ModifySb(tenx_hw* hw, uint32_t reg, uint32_t clear, uint32_t set) {
    uint32_t value = 0;
    int32_t status = ReadSb(hw, reg, &value);
    if (status != TENX_SUCCESS) return status;
    // The clear comes before the set, so a bit in both masks ends up set and a field can be
    // replaced in one call: 0x400 with clear 0x700 and set 0x200 gives 0x200.
    return WriteSb(hw, reg, (value & ~clear) | set);
}

// The common start of the advertisement set-ups; false with the status when it refuses.
bool FcModeValid(tenx_hw* hw, int32_t* status) {
    // Pause in the receive direction alone has no advertisement of its own: the set-ups below
    // announce it with the same two bits as full. Strict mode refuses it for that reason. The
    // status is written on refusal only, so callers start it at TENX_SUCCESS.
    if (hw->fc.strict_ieee && hw->fc.requested_mode == tenx_fc_rx_pause) {
        tenx_debug("%s: tenx_fc_rx_pause not valid in strict IEEE mode\n\n", "tenx_setup_fc");
        *status = TENX_ERR_INVALID_LINK_SETTINGS;
        return false;
    }
    // The replacement is stored, not local, because FinishFcAutoneg may later copy requested_mode
    // into current_mode, and default is not a mode the switches below accept.
    if (hw->fc.requested_mode == tenx_fc_default) hw->fc.requested_mode = tenx_fc_full;
    return true;
}

void LogFcMode(const char* routine) {
    tenx_debug("%s: Flow control param set incorrectly\n\n", routine);
}

// The negotiation result, or the requested mode when there is none.
void FinishFcAutoneg(tenx_hw* hw, int32_t status) {
    // On success current_mode is left alone here, as choosing it belongs to the negotiation step;
    // on failure it must be filled from the request.
    if (status == TENX_SUCCESS) {
        hw->fc.fc_was_autonegged = 1;
    } else {
        hw->fc.fc_was_autonegged = 0;
        hw->fc.current_mode = hw->fc.requested_mode;
    }
}

// Whether negotiation can be looked at: allowed, and a link is there.
bool FcAutonegAllowed(tenx_hw* hw, const char* routine) {
    // tenx_setup_fc_Yorvaem and the fibre set-up raise this flag, so ports they handled end with
    // the requested mode and no register is read for the decision.
    if (hw->fc.disable_fc_autoneg) {
        tenx_debug("%s: Flow control autoneg is disabled\n", routine);
        return false;
    }
    uint32_t speed = 0;
    bool up = false;
    // A failed query counts as a link that is down, whatever it left in up.
    if (tenx_check_link(hw, &speed, &up, false) != TENX_SUCCESS) up = false;
    if (!up) {
        tenx_debug("%s: The link is down\n", routine);
        return false;
    }
    return true;
}

// The internal link's negotiation: own and partner abilities of two sideband registers.
int32_t InternalFcAutoneg(tenx_hw* hw, uint32_t own_reg, uint32_t partner_reg, uint32_t own_sym,
                          uint32_t own_asm, uint32_t partner_sym, uint32_t partner_asm,
                          const char* routine) {
    uint32_t status_reg = 0;
    // Completion is tested before the ability words are read, since the partner's word means
    // nothing until negotiation is done. An unreadable status register is treated like an
    // unfinished negotiation.
    if (ReadSb(hw, kAnStatus, &status_reg) != TENX_SUCCESS || !(status_reg & kAnComplete)) {
        tenx_debug("%s: Auto-Negotiation did not complete\n", routine);
        return TENX_ERR_FC_NOT_NEGOTIATED;
    }
    uint32_t own = 0;
    uint32_t partner = 0;
    int32_t status = ReadSb(hw, own_reg, &own);
    if (status == TENX_SUCCESS) status = ReadSb(hw, partner_reg, &partner);
    if (status != TENX_SUCCESS) {
        tenx_debug("%s: Auto-Negotiation did not complete\n", routine);
        return status;
    }
    // Own and partner masks are passed separately because the two words need not share a layout:
    // on a backplane the own symmetric bit is 0x10000000 and the partner's is 0x400.
    return tenx_negotiate_fc(hw, own, partner, own_sym, own_asm, partner_sym, partner_asm);
}

}  // namespace

// ---- The link operations of a port ----------------------------------------------------------

void tenx_init_mac_link_ops_Yorvaem(tenx_hw* hw) {
    TENX_TRACE();
    tenx_mac_operations& mac = hw->mac.ops;
    const tenx_device_variant variant = VariantOf(hw);
    // The cases fill just the slots they name; the rest keep what was stored before this call, so
    // the common operations must be in place first.
    switch (tenx_get_media_type(hw)) {
        case tenx_media_type_fiber:
            mac.disable_tx_laser = nullptr;
            mac.enable_tx_laser = nullptr;
            mac.flap_tx_laser = nullptr;
            // A fibre port uses two levels: setup_link is the shared multispeed routine, and
            // setup_mac_link below is the routine of this model for the link itself.
            mac.setup_link = tenx_setup_mac_link_multispeed_fiber;
            mac.set_rate_select_speed = tenx_set_soft_rate_select_speed;
            // EMA_FIBER_1 and EMA_FIBER_4 share a routine that looks at the variant again, because
            // one keeps the module mode in the internal PHY and the other in the external one.
            if (variant == TENX_VARIANT_EMA_FIBER_1 || variant == TENX_VARIANT_EMA_FIBER_4)
                mac.setup_mac_link = tenx_setup_mac_link_sfp_yorvaa;
            else
                mac.setup_mac_link = tenx_setup_mac_link_sfp_Yorvaem;
            break;
        case tenx_media_type_copper:
            // Copper ports outside YorvaEM_a also get their own check_link, which adds the
            // external PHY's state to the MAC's; on YorvaEM_a the slot is not changed here.
            if (hw->mac.type != TENX_MAC_YORVAEM_A) {
                mac.setup_link = tenx_setup_mac_link_t_Yorvaem;
                mac.check_link = tenx_check_link_t_Yorvaem;
            } else if (variant == TENX_VARIANT_EMA_COPPER_2 ||
                       variant == TENX_VARIANT_EMA_COPPER_3) {
                mac.setup_link = tenx_setup_link_1g_copper_Yorvaa;
            } else {
                mac.setup_link = tenx_setup_mac_link_t_Yorvaem;
            }
            break;
        case tenx_media_type_backplane:
            // Other backplane variants keep the setup_link they already had.
            if (variant == TENX_VARIANT_EMA_BACKPLANE_3 || variant == TENX_VARIANT_EMA_BACKPLANE_4)
                mac.setup_link = tenx_setup_link_1g_backplane_Yorvaa;
            break;
        default:
            break;
    }
}

int32_t tenx_get_link_capabilities_Yorvaem(tenx_hw* hw, uint32_t* speed, bool* autoneg) {
    TENX_TRACE();
    if (hw->mac.fpga_platform) {
        *speed = TENX_LINK_SPEED_1GB_FULL;
        *autoneg = false;
        return TENX_SUCCESS;
    }
    // This looks at the media type stored in hw->phy, whereas tenx_init_mac_link_ops_Yorvaem asks
    // tenx_get_media_type.
    if (hw->phy.media_type == tenx_media_type_fiber) {
        *autoneg = false;
        // The range test relies on the 1G module types being consecutive in the enumeration, from
        // SX_CORE0 to LX_CORE1. A new type placed between them would be reported as 1 Gb/s.
        if (hw->phy.sfp_type >= TENX_SFP_TYPE_1G_SX_CORE0 &&
            hw->phy.sfp_type <= TENX_SFP_TYPE_1G_LX_CORE1)
            *speed = TENX_LINK_SPEED_1GB_FULL;
        else if (hw->phy.multispeed_fiber)
            *speed = TENX_LINK_SPEED_10GB_FULL | TENX_LINK_SPEED_1GB_FULL;
        else
            *speed = TENX_LINK_SPEED_10GB_FULL;
        return TENX_SUCCESS;
    }
    *autoneg = true;
    // From here on the port is not fibre and autoneg is true; a PHY type without a case of its own
    // gets 10 and 1 Gb/s.
    switch (hw->phy.type) {
        case TENX_PHY_INTERNAL_B:
            *speed =
                TENX_LINK_SPEED_10GB_FULL | TENX_LINK_SPEED_2_5GB_FULL | TENX_LINK_SPEED_1GB_FULL;
            break;
        case TENX_PHY_INTERNAL_1G:
            *speed = TENX_LINK_SPEED_1GB_FULL;
            break;
        case TENX_PHY_EXT_2:
            *speed = TENX_LINK_SPEED_1GB_FULL | TENX_LINK_SPEED_100_FULL | TENX_LINK_SPEED_10_FULL;
            break;
        default:
            *speed = TENX_LINK_SPEED_10GB_FULL | TENX_LINK_SPEED_1GB_FULL;
            break;
    }
    return TENX_SUCCESS;
}

// ---- The internal link ---------------------------------------------------------------------

int32_t tenx_restart_an_internal_phy_yorvaem(tenx_hw* hw) {
    uint32_t value = 0;
    int32_t status = ReadSb(hw, kLinkControl, &value);
    if (status != TENX_SUCCESS) {
        TENX_DEBUG("%s: Auto-negotiation did not complete\n");
        return status;
    }
    // The restart bit is ORed into the value just read, so the speed and advertisement set earlier
    // survive.
    status = WriteSb(hw, kLinkControl, value | kRestart);
    // YorvaEM_a has a second restart bit in the PMD control register, and it is set after the one
    // in link control.
    if (hw->mac.type == TENX_MAC_YORVAEM_A) {
        status = ReadSb(hw, kPmdControl, &value);
        if (status != TENX_SUCCESS) {
            TENX_DEBUG("%s: Auto-negotiation did not complete\n");
            return status;
        }
        status = WriteSb(hw, kPmdControl, value | kRestart);
    }
    return status;
}

int32_t tenx_setup_internal_link_an_Yorvaem(tenx_hw* hw, uint32_t speeds) {
    uint32_t value = 0;
    int32_t status = ReadSb(hw, kLinkControl, &value);
    if (status != TENX_SUCCESS) return status;
    // Both advertisement bits are dropped first so that a speed left out of the new mask stops
    // being offered. With both speeds requested the bits set are 0x20050000; with neither,
    // negotiation is enabled but offers no speed.
    value &= ~(kAdvertise10g | kAdvertise1g);
    value |= kAnEnable;
    if (speeds & TENX_LINK_SPEED_10GB_FULL) value |= kAdvertise10g;
    if (speeds & TENX_LINK_SPEED_1GB_FULL) value |= kAdvertise1g;
    WriteSb(hw, kLinkControl, value);
    status = ReadSb(hw, kPmdControl, &value);
    if (status != TENX_SUCCESS) return status;
    // The field must be emptied before kPmdAn goes in: a port left at 10 Gb/s holds 3, and 3 | 4
    // would give 7 instead of 4.
    value &= ~kPmdSpeedMask;
    value |= kPmdAn | kPmdBitA;
    value &= ~(kPmdBitB | kPmdBitC);
    WriteSb(hw, kPmdControl, value);
    return tenx_restart_an_internal_phy_yorvaem(hw);
}

int32_t tenx_setup_internal_link_speed_Yorvaem(tenx_hw* hw, uint32_t* speed) {
    uint32_t value = 0;
    int32_t status = ReadSb(hw, kLinkControl, &value);
    if (status != TENX_SUCCESS) return status;
    // Forcing a speed also turns negotiation off. A word of 0x20000400 asked for 1 Gb/s becomes
    // 0x200.
    value &= ~(kAnEnable | kForcedSpeedMask);
    switch (*speed) {
        case TENX_LINK_SPEED_1GB_FULL:
            value |= kForced1g;
            break;
        case TENX_LINK_SPEED_10GB_FULL:
            value |= kForced10g;
            break;
        default:
            // Nothing has been written yet, so a refused speed leaves the link as it was.
            return TENX_ERR_LINK_SETUP;
    }
    status = WriteSb(hw, kLinkControl, value);
    if (status != TENX_SUCCESS) return status;
    // YorvaEM_x needs its extra settings in place before the restart below; a failure there
    // returns without restarting.
    if (hw->mac.type == TENX_MAC_YORVAEM_X) {
        status = tenx_setup_internal_link_x_Yorvaem(hw);
        if (status != TENX_SUCCESS) return status;
    }
    return tenx_restart_an_internal_phy_yorvaem(hw);
}

int32_t tenx_setup_internal_link_x_Yorvaem(tenx_hw* hw) {
    // Each step runs only if the one before succeeded, and steps already done are not undone. They
    // set or clear fixed bits, so running the sequence again is harmless to the result.
    int32_t status = ModifySb(hw, kDspTxTap, 0, 0x10);
    if (status == TENX_SUCCESS) status = ModifySb(hw, kRxTrain0, 0x18040, 0);
    if (status == TENX_SUCCESS) status = ModifySb(hw, kRxTrain1, 0x18040, 0);
    if (status == TENX_SUCCESS) status = ModifySb(hw, kPmdDfe, 0, 0x8000000E);
    return status;
}

int32_t tenx_setup_internal_link_10g_Yorvaem(tenx_hw* hw) {
    int32_t status = ModifySb(hw, kLinkControl, kAnEnable | kForcedSpeedMask, kForced10g);
    if (status == TENX_SUCCESS) status = ModifySb(hw, kTxCoeff, 0, 0xA00);
    if (status == TENX_SUCCESS) status = ModifySb(hw, kRxAdapt, 0, 0x30000);
    if (status == TENX_SUCCESS) status = ModifySb(hw, kDspTxTap, 0, 0x4);
    return status;
}

int32_t tenx_setup_link_backplane_a_Yorvaem(tenx_hw* hw) {
    if (hw->mac.type != TENX_MAC_YORVAEM_X) return TENX_SUCCESS;
    return tenx_setup_internal_link_an_Yorvaem(hw, hw->phy.autoneg_advertised);
}

// This register is on device type 2 and shared by both ports, hence the direct bus calls in place
// of ReadSb and WriteSb, which would add the port offset.
int32_t tenx_setup_link_backplane_b_Yorvaem(tenx_hw* hw) {
    uint32_t value = 0;
    const int32_t status = tenx_read_xfab_sb_reg(hw, kBackplaneB, 2, &value);
    if (status != TENX_SUCCESS) return status;
    const uint32_t advertised = hw->phy.autoneg_advertised;
    // Forcing is chosen only when 2.5 Gb/s is advertised with neither 10 nor 1 Gb/s. With 2.5 and
    // 1 Gb/s together the port negotiates and sets just the 1 Gb/s bit, 0x10000. An empty
    // advertisement also lands in this branch, with no speed bit set.
    if (!(advertised & TENX_LINK_SPEED_2_5GB_FULL) || (advertised & TENX_LINK_SPEED_10GB_FULL) ||
        (advertised & TENX_LINK_SPEED_1GB_FULL)) {
        // The mode bit 0x40000000 belongs to the forced branch and 0x20000000 to this one; each
        // branch clears the other's, so the two are not left set together.
        value &= ~(0x40000000u | 0x30000u);
        value |= 0x20000000;
        if (advertised & TENX_LINK_SPEED_10GB_FULL) value |= 0x20000;
        if (advertised & TENX_LINK_SPEED_1GB_FULL) value |= 0x10000;
        value |= 0x80000000;
    } else {
        // 2.5 Gb/s alone: forced, without negotiation.
        value &= ~0x20000000u;
        // The three speed bits become all ones, so no clearing is needed before the OR.
        value |= 0x40000000 | 0x700;
    }
    return tenx_write_xfab_sb_reg(hw, kBackplaneB, 2, value);
}

// ---- Copper --------------------------------------------------------------------------------

int32_t tenx_setup_mac_link_t_Yorvaem(tenx_hw* hw, uint32_t speed, bool wait) {
    TENX_TRACE();
    // The internal link is forced to 10 or 1 Gb/s, even when the external PHY is to run slower. A
    // request for 100 Mb/s gives 1 Gb/s inside, while the PHY below still gets the original mask;
    // 10 and 1 Gb/s together give 10 inside.
    uint32_t forced =
        (speed & TENX_LINK_SPEED_10GB_FULL) ? TENX_LINK_SPEED_10GB_FULL : TENX_LINK_SPEED_1GB_FULL;
    // With the autoneg bit set the internal link is not touched here, and just the external PHY is
    // programmed.
    if (!(hw->phy.nw_mng_if_sel & kNwMngIfSelAutoneg)) {
        const int32_t status = tenx_setup_internal_link_speed_Yorvaem(hw, &forced);
        if (status != TENX_SUCCESS) return status;
    }
    return hw->phy.ops.setup_link_speed(hw, speed, wait);
}

int32_t tenx_setup_internal_link_t_Yorvaem(tenx_hw* hw) {
    if (tenx_get_media_type(hw) != tenx_media_type_copper) return TENX_ERR_CONFIG;
    if (hw->phy.nw_mng_if_sel & kNwMngIfSelAutoneg)
        return tenx_setup_internal_link_an_Yorvaem(
            hw, TENX_LINK_SPEED_10GB_FULL | TENX_LINK_SPEED_1GB_FULL);
    // The internal link follows the speed the external PHY negotiated.
    bool up = false;
    int32_t status = tenx_get_ext_phy_link_Yorvaem(hw, &up);
    // A link that is down is not an error: the internal link keeps its speed until the PHY has one
    // to follow.
    if (status != TENX_SUCCESS || !up) return status;
    uint16_t speed_reg = 0;
    status = hw->phy.ops.read_reg(hw, 0xC800, TENX_MDIO_AUTO_NEG_DEV_TYPE, &speed_reg);
    if (status != TENX_SUCCESS) return status;
    // The link is checked again after the speed was read. Had it dropped in between, the speed
    // could belong to a link that is gone and must not be applied.
    status = tenx_get_ext_phy_link_Yorvaem(hw, &up);
    if (status != TENX_SUCCESS || !up) return status;
    uint32_t speed;
    // Of the low three bits, 5 stands for 1 Gb/s and 7 for 10 Gb/s. Other values are refused
    // before the internal link is changed.
    switch (speed_reg & 0x7) {
        case 5:
            speed = TENX_LINK_SPEED_1GB_FULL;
            break;
        case 7:
            speed = TENX_LINK_SPEED_10GB_FULL;
            break;
        default:
            return TENX_ERR_INVALID_LINK_SETTINGS;
    }
    return tenx_setup_internal_link_speed_Yorvaem(hw, &speed);
}

int32_t tenx_check_link_t_Yorvaem(tenx_hw* hw, uint32_t* speed, bool* up, bool wait) {
    if (tenx_get_media_type(hw) != tenx_media_type_copper) return TENX_ERR_CONFIG;
    int32_t status = tenx_check_mac_link_generic(hw, speed, up, wait);
    // The external PHY is not asked when the MAC already reports no link.
    if (status != TENX_SUCCESS || !*up) return status;
    // The MAC's link is the internal one: the external PHY's must be up too.
    bool external = false;
    status = tenx_get_ext_phy_link_Yorvaem(hw, &external);
    // On this failure up still holds the MAC's answer, so a caller must look at the status first,
    // as FcAutonegAllowed does.
    if (status != TENX_SUCCESS) return status;
    if (!external) *up = false;
    return TENX_SUCCESS;
}

namespace {

// 1 Gb/s on the internal link of YorvaEM_a.
int32_t PmdTo1g(tenx_hw* hw) {
    // The speed field becomes 2. Bit A is in the clear mask and B and C in the set mask, undoing
    // what tenx_setup_internal_link_an_Yorvaem leaves.
    return ModifySb(hw, kPmdControl, kPmdSpeedMask | kPmdBitA, kPmdSpeed1g | kPmdBitB | kPmdBitC);
}

}  // namespace

int32_t tenx_setup_link_1g_backplane_Yorvaa(tenx_hw* hw, uint32_t speed, bool wait) {
    TENX_TRACE();
    int32_t status =
        ModifySb(hw, kLinkControl, kAnEnable | kForcedSpeedMask, 0x1000 | 0x2000 | kForced1g);
    // The same two bits, 0x81000, are set for a backplane and cleared for copper in
    // tenx_setup_link_1g_copper_Yorvaa.
    if (status == TENX_SUCCESS) status = ModifySb(hw, kLinkControl2, 0, 0x80000 | 0x1000);
    if (status == TENX_SUCCESS) status = PmdTo1g(hw);
    if (status != TENX_SUCCESS) return status;
    status = tenx_restart_an_internal_phy_yorvaem(hw);
    if (status != TENX_SUCCESS) return status;
    // The internal link is at 1 Gb/s whatever was asked; the requested speed matters to the PHY
    // alone.
    return hw->phy.ops.setup_link_speed(hw, speed, wait);
}

int32_t tenx_setup_link_1g_copper_Yorvaa(tenx_hw* hw, uint32_t speed, bool wait) {
    TENX_TRACE();
    uint32_t control = 0;
    int32_t status = ReadSb(hw, kLinkControl, &control);
    if (status != TENX_SUCCESS) return status;
    // Negotiation is switched off and the forced-speed field left at 0: unlike the backplane
    // routine, this one selects 1 Gb/s through the PMD register only.
    control &= ~(kAnEnable | kForcedSpeedMask);
    control |= 0x1000 | 0x2000;
    status = WriteSb(hw, kLinkControl, control);
    if (status == TENX_SUCCESS) status = ModifySb(hw, kLinkControl2, 0x80000 | 0x1000, 0);
    if (status == TENX_SUCCESS) status = WriteSb(hw, kLinkControl, control);
    if (status == TENX_SUCCESS) status = PmdTo1g(hw);
    if (status != TENX_SUCCESS) return status;
    tenx_restart_an_internal_phy_yorvaem(hw);
    return hw->phy.ops.setup_link_speed(hw, speed, wait);
}

// ---- Fibre ---------------------------------------------------------------------------------

int32_t tenx_setup_mac_link_sfp_Yorvaem(tenx_hw* hw, uint32_t speed, bool /*wait*/) {
    TENX_TRACE();
    bool linear = false;
    int32_t status = tenx_supported_sfp_modules_Yorvaem(hw, &linear);
    // Without a module there is nothing to set up.
    if (status == TENX_ERR_SFP_NOT_PRESENT) return TENX_SUCCESS;
    if (status != TENX_SUCCESS) return status;
    // Port 1's registers follow at 0x1000, so its line-side EDC register is 0x12B0 + 0x1000 =
    // 0x22B0.
    const uint16_t base = static_cast<uint16_t>(0x1000 * hw->bus.lan_id);
    const uint16_t edc = linear ? kCs4227EdcModeCx1 : kCs4227EdcModeSr;
    auto write = [hw](uint16_t reg, uint16_t value) {
        return hw->link.ops.write_link(hw, hw->link.addr, reg, value);
    };
    // With a forced internal link the line side gets a fixed set-up, while the host side takes the
    // requested speed (0 for 10 Gb/s, 0x8000 otherwise) and the module's EDC mode. With
    // negotiation, further down, the module's mode goes to the line side instead.
    if (!(hw->phy.nw_mng_if_sel & kNwMngIfSelAutoneg)) {
        write(static_cast<uint16_t>(kCs4227LineSpare22 + base), 0);
        write(static_cast<uint16_t>(kCs4227LineSpare24 + base), kCs4227EdcModeSr);
        write(static_cast<uint16_t>(kCs4227HostSpare22 + base),
              (speed & TENX_LINK_SPEED_10GB_FULL) ? 0 : 0x8000);
        write(static_cast<uint16_t>(kCs4227HostSpare24 + base), edc);
        return tenx_setup_internal_link_speed_Yorvaem(hw, &speed);
    }
    tenx_setup_internal_link_an_Yorvaem(hw, speed);
    return write(static_cast<uint16_t>(kCs4227LineSpare24 + base), edc);
}

int32_t tenx_setup_sfp_speed_Yorvaa(tenx_hw* hw, uint32_t* speed) {
    uint32_t value = 0;
    int32_t status = ReadSb(hw, kPmdControl, &value);
    if (status != TENX_SUCCESS) return status;
    // The whole speed field and the three bits are cleared, which also removes the negotiation
    // value a former set-up may have left. The word is written only after the speed is known to be
    // 1 or 10 Gb/s.
    value &= ~(kPmdSpeedMask | kPmdBitA | kPmdBitB | kPmdBitC);
    switch (*speed) {
        case TENX_LINK_SPEED_1GB_FULL:
            value |= kPmdSpeed1g;
            break;
        case TENX_LINK_SPEED_10GB_FULL:
            value |= kPmdSpeed10g;
            break;
        default:
            return TENX_ERR_LINK_SETUP;
    }
    WriteSb(hw, kPmdControl, value);
    return tenx_restart_an_internal_phy_yorvaem(hw);
}

int32_t tenx_setup_mac_link_sfp_yorvaa(tenx_hw* hw, uint32_t speed, bool /*wait*/) {
    TENX_TRACE();
    bool linear = false;
    int32_t status = tenx_supported_sfp_modules_Yorvaem(hw, &linear);
    if (status == TENX_ERR_SFP_NOT_PRESENT) return TENX_SUCCESS;
    if (status != TENX_SUCCESS) return status;
    // On this variant the module mode is a field of the internal PMD register, set before the
    // speed so that the restart at the end of the speed set-up covers both.
    if (VariantOf(hw) == TENX_VARIANT_EMA_FIBER_1) {
        status = ModifySb(hw, kPmdControl, kPmdModuleModeMask, linear ? 0 : kPmdModuleNonLinear);
        if (status != TENX_SUCCESS) return status;
        return tenx_setup_sfp_speed_Yorvaa(hw, &speed);
    }
    // The module mode lives in the external PHY.
    tenx_setup_internal_link_an_Yorvaem(hw, speed);
    // An address of 0 or 0xFFFF means that no usable PHY address was found, so the PHY is not
    // accessed. The internal link has already been set up by then.
    if (hw->phy.addr == 0 || hw->phy.addr == 0xFFFF) {
        TENX_DEBUG("%s: Invalid NW_MNG_IF_SEL.MDIO_PHY_ADD value\n");
        return TENX_ERR_PHY_ADDR_INVALID;
    }
    uint16_t id = 0;
    status = hw->phy.ops.read_reg(hw, 0x1, 0, &id);
    if (status != TENX_SUCCESS) return status;
    // With id 0x7003 the register blocks are counted across both instances, two ports each: port 1
    // of instance 1 gives (1 + 2) << 12 = 0x3000, hence register 0x42B0. With another id the port
    // alone counts, and port 1 uses 0x22B0.
    const uint32_t base = id == 0x7003 ? (hw->bus.lan_id + 2u * hw->bus.instance_id) << 12
                                       : uint32_t{hw->bus.lan_id} << 12;
    return hw->phy.ops.write_reg(hw, base + kCs4227LineSpare24, 0,
                                 linear ? kCs4227EdcModeCx1 : kCs4227EdcModeSr);
}

// ---- Flow control --------------------------------------------------------------------------

int32_t tenx_setup_fc_Yorvaem(tenx_hw* hw) {
    TENX_TRACE();
    int32_t status = TENX_SUCCESS;
    if (!FcModeValid(hw, &status)) return status;
    // The mode is checked before the variant, so an invalid one is refused even on a port whose
    // advertisement is not written here.
    uint32_t pause = 0;
    switch (hw->fc.requested_mode) {
        case tenx_fc_none:
            break;
        case tenx_fc_tx_pause:
            pause = kAdvAsm;
            break;
        case tenx_fc_rx_pause:
        case tenx_fc_full:
            pause = kAdvSym | kAdvAsm;
            break;
        default:
            LogFcMode(__func__);
            return TENX_ERR_CONFIG;
    }
    // Only these backplane variants have their pause bits written here; others return success with
    // disable_fc_autoneg unchanged.
    switch (VariantOf(hw)) {
        case TENX_VARIANT_EMX_BACKPLANE_3:
        case TENX_VARIANT_EMA_BACKPLANE_1:
        case TENX_VARIANT_EMA_BACKPLANE_2:
            break;
        default:
            return TENX_SUCCESS;
    }
    uint32_t value = 0;
    status = ReadSb(hw, kAdvertisement, &value);
    if (status != TENX_SUCCESS) return status;
    value = (value & ~(kAdvSym | kAdvAsm)) | pause;
    status = WriteSb(hw, kAdvertisement, value);
    // The advertisement is written; there is nothing to negotiate afterwards.
    hw->fc.disable_fc_autoneg = 1;
    return status;
}

int32_t tenx_setup_fc_backplane_yorvaem_a(tenx_hw* hw) {
    TENX_TRACE();
    int32_t status = TENX_SUCCESS;
    if (!FcModeValid(hw, &status)) return status;
    uint32_t value = 0;
    status = ReadSb(hw, kAdvertisement, &value);
    if (status != TENX_SUCCESS) {
        TENX_DEBUG("%s: Auto-Negotiation did not complete\n");
        return status;
    }
    switch (hw->fc.requested_mode) {
        case tenx_fc_none:
            value &= ~(kAdvSym | kAdvAsm);
            break;
        case tenx_fc_tx_pause:
            // The symmetric bit has to be removed explicitly, because an earlier request for full
            // would have left it set and the port would still offer both directions.
            value = (value & ~kAdvSym) | kAdvAsm;
            break;
        case tenx_fc_rx_pause:
        case tenx_fc_full:
            value |= kAdvSym | kAdvAsm;
            break;
        default:
            LogFcMode(__func__);
            return TENX_ERR_CONFIG;
    }
    WriteSb(hw, kAdvertisement, value);
    // The new pause bits take effect through a fresh negotiation, so the link is renegotiated each
    // time this routine gets this far.
    return tenx_restart_an_internal_phy_yorvaem(hw);
}

int32_t tenx_setup_fc_sgmii_yorvaem_a(tenx_hw* hw) {
    TENX_TRACE();
    int32_t status = TENX_SUCCESS;
    if (!FcModeValid(hw, &status)) return status;
    uint16_t value = 0;
    status = hw->phy.ops.read_reg(hw, 4, 0, &value);
    if (status != TENX_SUCCESS) return status;
    // Both pause bits go first, so a mode needs to add only its own: 0x0DE1 becomes 0x01E1, and
    // transmit pause makes it 0x09E1.
    value &= static_cast<uint16_t>(~0xC00);
    switch (hw->fc.requested_mode) {
        case tenx_fc_rx_pause:
        case tenx_fc_full:
            value |= 0xC00;
            break;
        case tenx_fc_tx_pause:
            value |= 0x800;
            break;
        // No pause, and a mode not listed, advertise neither bit; the other two advertisement
        // set-ups return TENX_ERR_CONFIG for an unlisted mode.
        default:
            break;
    }
    hw->phy.ops.write_reg(hw, 4, 0, value);
    // Restart negotiation so the partner sees the new advertisement.
    status = hw->phy.ops.read_reg(hw, 0, 0, &value);
    if (status == TENX_SUCCESS)
        hw->phy.ops.write_reg(hw, 0, 0, static_cast<uint16_t>(value | 0x200));
    return status;
}

int32_t tenx_setup_fc_fiber_yorvaem_a(tenx_hw* hw) {
    TENX_TRACE();
    hw->fc.disable_fc_autoneg = 1;
    return TENX_SUCCESS;
}

void tenx_fc_autoneg_backplane_yorvaem_a(tenx_hw* hw) {
    int32_t status = TENX_ERR_FC_NOT_NEGOTIATED;
    // The status starts as not negotiated, so a disabled negotiation or a missing link falls
    // through to the requested mode.
    if (FcAutonegAllowed(hw, __func__))
        status = InternalFcAutoneg(hw, kAdvertisement, kPartner, kAdvSym, kAdvAsm, 0x400, 0x800,
                                   __func__);
    FinishFcAutoneg(hw, status);
}

void tenx_fc_autoneg_fiber_yorvaem_a(tenx_hw* hw) {
    int32_t status = TENX_ERR_FC_NOT_NEGOTIATED;
    if (FcAutonegAllowed(hw, __func__))
        status = InternalFcAutoneg(hw, kFiberOwn, kFiberPartner, 0x2, 0x4, 0x4, 0x8, __func__);
    FinishFcAutoneg(hw, status);
}

void tenx_fc_autoneg_sgmii_yorvaem_a(tenx_hw* hw) {
    int32_t status = TENX_ERR_FC_NOT_NEGOTIATED;
    if (FcAutonegAllowed(hw, __func__)) {
        uint16_t status_reg = 0;
        // For SGMII the external PHY's standard registers are used: 1 is status, with 0x20 for
        // negotiation complete, 4 the own abilities and 5 the partner's. Own and partner share one
        // layout here, so both mask pairs are 0x400 and 0x800.
        if (hw->phy.ops.read_reg(hw, 1, 0, &status_reg) != TENX_SUCCESS || !(status_reg & 0x20)) {
            TENX_DEBUG("%s: Auto-Negotiation did not complete\n");
        } else {
            uint16_t own = 0;
            uint16_t partner = 0;
            status = hw->phy.ops.read_reg(hw, 4, 0, &own);
            if (status == TENX_SUCCESS) status = hw->phy.ops.read_reg(hw, 5, 0, &partner);
            if (status == TENX_SUCCESS)
                status = tenx_negotiate_fc(hw, own, partner, 0x400, 0x800, 0x400, 0x800);
        }
    }
    // Reached on each path, so current_mode is also settled when the PHY could not be read.
    FinishFcAutoneg(hw, status);
}
