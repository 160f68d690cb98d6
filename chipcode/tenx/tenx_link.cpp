// Generic link and flow-control operations of the 10 GbE chip code: the MAC link check, the
// set-up, negotiation and enabling of 802.3x flow control per traffic class, and the link
// set-up of multispeed optical modules with their rate-select lines.
#include "chipcode/tenx/tenx_api.h"
#include "chipcode/tenx/tenx_common.h"
#include "chipcode/tenx/tenx_devids.h"
#include "chipcode/tenx/tenx_osdep.h"

namespace {

constexpr uint32_t kLinks = 0x042A4;
constexpr uint32_t kLinksKxAnComp = 0x80000000;
constexpr uint32_t kLinksUp = 0x40000000;
constexpr uint32_t kLinksSpeedMask = 0x30000000;
constexpr unsigned kLinksSpeedShift = 28;
constexpr uint32_t kLinksSpeedNonStd = 0x08000000;
constexpr uint32_t kAutoc = 0x042A0;
constexpr uint32_t kAutocSymPause = 0x10000000;
constexpr uint32_t kAutocAsmPause = 0x20000000;
constexpr uint32_t kAutocAnRestart = 0x1000;
constexpr uint32_t kAnlp1 = 0x042B0;
constexpr uint32_t kAnlp1SymPause = 0x400;
constexpr uint32_t kAnlp1AsmPause = 0x800;
constexpr uint32_t kAnlp1Tarke = 0x04324;
constexpr uint32_t kAnlp1AnState = 0x40;
constexpr uint32_t kPcs1gAnadv = 0x04218;
constexpr uint32_t kPcs1gAnlp = 0x0421C;
constexpr uint32_t kPcs1gLsts = 0x0420C;
constexpr uint32_t kPcs1gLctl = 0x04208;
constexpr uint32_t kPcs1gSymPause = 0x80;
constexpr uint32_t kPcs1gAsmPause = 0x100;
constexpr uint32_t kPcs1gAnComplete = 0x10000;
constexpr uint32_t kPcs1gAnTimedOut = 0x40000;
constexpr uint32_t kPcs1gLctlAnTimeoutEn = 0x40000;
constexpr uint32_t kMflcn = 0x04294;
constexpr uint32_t kMflcnRpfce = 0x8;
constexpr uint32_t kMflcnDpf = 0x2;
constexpr uint32_t kMflcnClearMask = 0xFFC;
constexpr uint32_t kFccfg = 0x03D00;
constexpr uint32_t kFccfgTfceMask = 0x18;
constexpr uint32_t kFccfgTfce8023x = 0x8;
constexpr uint32_t kFcrtl = 0x03220;
constexpr uint32_t kFcrth = 0x03260;
constexpr uint32_t kFcEnable = 0x80000000;
constexpr uint32_t kFcttv = 0x03200;
constexpr uint32_t kFcrtv = 0x032A0;
constexpr uint32_t kEsdpTarkeModulePresent = 0x4;
constexpr uint32_t kEsdpYorvaemModulePresent = 0x1;
constexpr uint32_t kTapsPauseRegister = 0x10;
constexpr uint32_t kLpPauseRegister = 0x13;
constexpr uint32_t kAutonegDevice = 7;
constexpr uint16_t kTapsSymPause = 0x400;
constexpr uint16_t kTapsAsmPause = 0x800;
constexpr uint8_t kSfpDiagAddress = 0xA2;
constexpr uint8_t kSfpRateSelect0 = 110;
constexpr uint8_t kSfpRateSelect1 = 118;
constexpr uint8_t kSfpRateSelectHigh = 0x8;

bool IsFiber(uint32_t media) {
    return media == tenx_media_type_fiber || media == tenx_media_type_fiber_fixed ||
           media == tenx_media_type_fiber_qsfp;
}

// The link, as the model's check says it (down when it cannot say).
void CheckLinkNoWait(tenx_hw* hw, uint32_t* speed, bool* up) {
    *speed = TENX_LINK_SPEED_UNKNOWN;
    *up = false;
    if (tenx_check_link(hw, speed, up, false) != TENX_SUCCESS) *up = false;
}

// Sets or clears the two pause bits of one advertisement for a flow-control mode.
uint32_t Advertise(uint32_t value, uint32_t mode, uint32_t sym, uint32_t asym) {
    switch (mode) {
        case tenx_fc_none:
            return value & ~(sym | asym);
        case tenx_fc_tx_pause:
            return (value | asym) & ~sym;
        default:
            return value | sym | asym;
    }
}

// Selects the module rate in one rate-select byte of the diagnostic page.
bool SetRateSelectByte(tenx_hw* hw, uint8_t offset, bool high, const char* readError,
                       const char* writeError) {
    uint8_t value = 0;
    if (hw->phy.ops.read_i2c_byte(hw, offset, kSfpDiagAddress, &value) != TENX_SUCCESS) {
        tenx_debug(readError, "tenx_set_soft_rate_select_speed");
        return false;
    }
    value = high ? static_cast<uint8_t>(value | kSfpRateSelectHigh)
                 : static_cast<uint8_t>(value & ~kSfpRateSelectHigh);
    if (hw->phy.ops.write_i2c_byte(hw, offset, kSfpDiagAddress, value) != TENX_SUCCESS) {
        tenx_debug(writeError, "tenx_set_soft_rate_select_speed");
        return false;
    }
    return true;
}

// Module rate for one speed before a multispeed attempt.
void SelectModuleRate(tenx_hw* hw, uint32_t speed) {
    switch (hw->phy.media_type) {
        case tenx_media_type_fiber:
        case tenx_media_type_fiber_fixed:
            tenx_set_rate_select_speed(hw, speed);
            break;
        case tenx_media_type_fiber_qsfp:
            break;
        default:
            TENX_DEBUG("%s: Unexpected media type.\n");
            break;
    }
}

}  // namespace

// ---- Link check ----------------------------------------------------------------------------

bool tenx_need_crosstalk_check(tenx_hw* hw) {
    if (!hw->need_crosstalk_fix) return false;
    const uint32_t media = tenx_get_media_type(hw);
    return media == tenx_media_type_fiber || media == tenx_media_type_fiber_qsfp;
}

int32_t tenx_check_mac_link_generic(tenx_hw* hw, uint32_t* speed, bool* up, bool wait) {
    if (tenx_need_crosstalk_check(hw)) {
        const uint32_t esdp = tenx_read_reg(hw, TENX_ESDP);
        bool present = false;
        switch (hw->mac.type) {
            case TENX_MAC_TARKE:
                present = esdp & kEsdpTarkeModulePresent;
                break;
            case TENX_MAC_YORVAEM_X:
            case TENX_MAC_YORVAEM_A:
                present = esdp & kEsdpYorvaemModulePresent;
                break;
            default:
                break;
        }
        if (!present) {
            *up = false;
            *speed = TENX_LINK_SPEED_UNKNOWN;
            return TENX_SUCCESS;
        }
    }
    const uint32_t first = tenx_read_reg(hw, kLinks);
    uint32_t links = tenx_read_reg(hw, kLinks);
    if (first != links) TENX_DEBUG("%s: LINKS changed from %08X to %08X\n", first, links);
    if (wait) {
        *up = false;
        for (uint32_t i = 0; i < hw->mac.max_link_up_time; ++i) {
            if (links & kLinksUp) {
                *up = true;
                break;
            }
            *up = false;
            tenx_msec_delay(100);
            links = tenx_read_reg(hw, kLinks);
        }
    } else {
        *up = (links & kLinksUp) != 0;
    }
    const bool nonStandard = hw->mac.type >= TENX_MAC_YORVA && (links & kLinksSpeedNonStd);
    switch ((links & kLinksSpeedMask) >> kLinksSpeedShift) {
        case 3:
            *speed = nonStandard ? TENX_LINK_SPEED_2_5GB_FULL : TENX_LINK_SPEED_10GB_FULL;
            break;
        case 2:
            *speed = TENX_LINK_SPEED_1GB_FULL;
            break;
        case 1:
            *speed = nonStandard ? TENX_LINK_SPEED_5GB_FULL : TENX_LINK_SPEED_100_FULL;
            break;
        default: {
            const tenx_device_id_row* row = tenx_find_device_id(hw->device_id);
            *speed = row != nullptr && (row->flags & TENX_DEVF_COPPER_10M)
                         ? TENX_LINK_SPEED_10_FULL
                         : TENX_LINK_SPEED_UNKNOWN;
            break;
        }
    }
    return TENX_SUCCESS;
}

bool tenx_device_supports_autoneg_fc(tenx_hw* hw) {
    bool supported = false;
    switch (hw->phy.media_type) {
        case tenx_media_type_fiber:
        case tenx_media_type_fiber_fixed:
        case tenx_media_type_fiber_qsfp: {
            uint32_t speed;
            bool up;
            CheckLinkNoWait(hw, &speed, &up);
            supported = !up || speed == TENX_LINK_SPEED_1GB_FULL;
            break;
        }
        case tenx_media_type_copper: {
            const tenx_device_id_row* row = tenx_find_device_id(hw->device_id);
            supported = row != nullptr && (row->flags & TENX_DEVF_COPPER_FC_AUTONEG);
            break;
        }
        case tenx_media_type_backplane:
            supported = true;
            break;
        default:
            break;
    }
    if (!supported)
        TENX_DEBUG("%s: Device %x does not support flow control autoneg\n", hw->device_id);
    return supported;
}

// ---- Flow control --------------------------------------------------------------------------

int32_t tenx_setup_fc_generic(tenx_hw* hw) {
    TENX_TRACE();
    if (hw->fc.strict_ieee && hw->fc.requested_mode == tenx_fc_rx_pause) {
        TENX_DEBUG("%s: tenx_fc_rx_pause not valid in strict IEEE mode\n\n");
        return TENX_ERR_INVALID_LINK_SETTINGS;
    }
    if (hw->fc.requested_mode == tenx_fc_default) hw->fc.requested_mode = tenx_fc_full;

    uint32_t pcs = 0;
    uint32_t link = 0;
    uint16_t copper = 0;
    bool locked = false;
    const uint32_t media = hw->phy.media_type;
    if (IsFiber(media)) {
        pcs = tenx_read_reg(hw, kPcs1gAnadv);
    } else if (media == tenx_media_type_backplane) {
        int32_t status = hw->mac.ops.read_link_control(hw, &locked, &link);
        if (status != TENX_SUCCESS) return status;
        pcs = tenx_read_reg(hw, kPcs1gAnadv);
    } else if (media == tenx_media_type_copper) {
        hw->phy.ops.read_reg(hw, kTapsPauseRegister, kAutonegDevice, &copper);
    }
    if (hw->fc.requested_mode > tenx_fc_full) {
        TENX_DEBUG("%s: Flow control param set incorrectly\n\n");
        return TENX_ERR_CONFIG;
    }
    const uint32_t mode = hw->fc.requested_mode;
    pcs = Advertise(pcs, mode, kPcs1gSymPause, kPcs1gAsmPause);
    if (media == tenx_media_type_backplane)
        link = Advertise(link, mode, kAutocSymPause, kAutocAsmPause);
    if (media == tenx_media_type_copper)
        copper = static_cast<uint16_t>(Advertise(copper, mode, kTapsSymPause, kTapsAsmPause));

    if (hw->mac.type < TENX_MAC_YIMDA) {
        tenx_write_reg(hw, kPcs1gAnadv, pcs);
        uint32_t lctl = tenx_read_reg(hw, kPcs1gLctl);
        if (hw->fc.strict_ieee) lctl &= ~kPcs1gLctlAnTimeoutEn;
        tenx_write_reg(hw, kPcs1gLctl, lctl);
        TENX_DEBUG("%s: Set up FC; PCS1GLCTL = 0x%08X\n", lctl);
    }
    if (media == tenx_media_type_backplane) {
        int32_t status = hw->mac.ops.write_link_control(hw, link | kAutocAnRestart, locked);
        if (status != TENX_SUCCESS) return status;
    } else if (media == tenx_media_type_copper && tenx_device_supports_autoneg_fc(hw)) {
        hw->phy.ops.write_reg(hw, kTapsPauseRegister, kAutonegDevice, copper);
    }
    TENX_DEBUG("%s: Set up FC; PCS1GLCTL = 0x%08X\n", pcs);
    return TENX_SUCCESS;
}

int32_t tenx_negotiate_fc(tenx_hw* hw, uint32_t adv, uint32_t partner, uint32_t adv_sym,
                          uint32_t adv_asm, uint32_t partner_sym, uint32_t partner_asm) {
    if (adv == 0 || partner == 0) {
        TENX_DEBUG(
            "%s: Local or link partner's advertised flow control settings are NULL. "
            "Local: %x, link partner: %x\n\n",
            adv, partner);
        return TENX_ERR_FC_NOT_NEGOTIATED;
    }
    if ((adv & adv_sym) && (partner & partner_sym)) {
        if (hw->fc.requested_mode == tenx_fc_full) {
            hw->fc.current_mode = tenx_fc_full;
            TENX_DEBUG("%s: Flow Control = FULL.\n");
        } else {
            hw->fc.current_mode = tenx_fc_rx_pause;
            TENX_DEBUG("%s: Flow Control=RX PAUSE frames only\n");
        }
    } else if (!(adv & adv_sym) && (adv & adv_asm) && (partner & partner_sym) &&
               (partner & partner_asm)) {
        hw->fc.current_mode = tenx_fc_tx_pause;
        TENX_DEBUG("%s: Flow Control = TX PAUSE frames only.\n");
    } else if ((adv & adv_sym) && (adv & adv_asm) && !(partner & partner_sym) &&
               (partner & partner_asm)) {
        hw->fc.current_mode = tenx_fc_rx_pause;
        TENX_DEBUG("%s: Flow Control = RX PAUSE frames only.\n");
    } else {
        hw->fc.current_mode = tenx_fc_none;
        TENX_DEBUG("%s: Flow Control = NONE.\n");
    }
    return TENX_SUCCESS;
}

int32_t tenx_fc_autoneg_fiber(tenx_hw* hw) {
    const uint32_t lsts = tenx_read_reg(hw, kPcs1gLsts);
    if (!(lsts & kPcs1gAnComplete) || (lsts & kPcs1gAnTimedOut)) {
        TENX_DEBUG("%s: Auto-Negotiation did not complete or timed out\n");
        return TENX_ERR_FC_NOT_NEGOTIATED;
    }
    return tenx_negotiate_fc(hw, tenx_read_reg(hw, kPcs1gAnadv), tenx_read_reg(hw, kPcs1gAnlp),
                             kPcs1gSymPause, kPcs1gAsmPause, kPcs1gSymPause, kPcs1gAsmPause);
}

int32_t tenx_fc_autoneg_backplane(tenx_hw* hw) {
    if (!(tenx_read_reg(hw, kLinks) & kLinksKxAnComp)) {
        TENX_DEBUG("%s: Auto-Negotiation did not complete\n");
        return TENX_ERR_FC_NOT_NEGOTIATED;
    }
    if (hw->mac.type == TENX_MAC_TARKE && !(tenx_read_reg(hw, kAnlp1Tarke) & kAnlp1AnState)) {
        TENX_DEBUG("%s: Link partner is not AN enabled\n");
        return TENX_ERR_FC_NOT_NEGOTIATED;
    }
    return tenx_negotiate_fc(hw, tenx_read_reg(hw, kAutoc), tenx_read_reg(hw, kAnlp1),
                             kAutocSymPause, kAutocAsmPause, kAnlp1SymPause, kAnlp1AsmPause);
}

int32_t tenx_fc_autoneg_copper(tenx_hw* hw) {
    uint16_t adv = 0;
    uint16_t partner = 0;
    hw->phy.ops.read_reg(hw, kTapsPauseRegister, kAutonegDevice, &adv);
    hw->phy.ops.read_reg(hw, kLpPauseRegister, kAutonegDevice, &partner);
    return tenx_negotiate_fc(hw, adv, partner, kTapsSymPause, kTapsAsmPause, kTapsSymPause,
                             kTapsAsmPause);
}

void tenx_fc_autoneg(tenx_hw* hw) {
    TENX_TRACE();
    int32_t status = TENX_ERR_FC_NOT_NEGOTIATED;
    if (hw->fc.disable_fc_autoneg) {
        TENX_DEBUG("%s: Flow control autoneg is disabled\n");
    } else {
        uint32_t speed;
        bool up;
        CheckLinkNoWait(hw, &speed, &up);
        if (!up) {
            TENX_DEBUG("%s: The link is down\n");
        } else {
            switch (hw->phy.media_type) {
                case tenx_media_type_fiber:
                case tenx_media_type_fiber_fixed:
                case tenx_media_type_fiber_qsfp:
                    if (speed == TENX_LINK_SPEED_1GB_FULL) status = tenx_fc_autoneg_fiber(hw);
                    break;
                case tenx_media_type_copper:
                    if (tenx_device_supports_autoneg_fc(hw)) status = tenx_fc_autoneg_copper(hw);
                    break;
                case tenx_media_type_backplane:
                    status = tenx_fc_autoneg_backplane(hw);
                    break;
                default:
                    break;
            }
        }
    }
    if (status == TENX_SUCCESS) {
        hw->fc.fc_was_autonegged = 1;
    } else {
        hw->fc.fc_was_autonegged = 0;
        hw->fc.current_mode = hw->fc.requested_mode;
    }
}

int32_t tenx_fc_enable_generic(tenx_hw* hw) {
    TENX_TRACE();
    if (hw->fc.pause_time == 0) return TENX_ERR_INVALID_LINK_SETTINGS;
    if (hw->fc.current_mode & tenx_fc_tx_pause) {
        for (uint32_t i = 0; i < TENX_DCB_MAX_TRAFFIC_CLASS; ++i) {
            if (hw->fc.high_water[i] == 0) continue;
            if (hw->fc.low_water[i] == 0 || hw->fc.low_water[i] >= hw->fc.high_water[i]) {
                TENX_DEBUG("%s: Invalid water mark configuration\n");
                return TENX_ERR_INVALID_LINK_SETTINGS;
            }
        }
    }
    if (hw->mac.ops.fc_autoneg != nullptr) hw->mac.ops.fc_autoneg(hw);

    uint32_t mflcn = tenx_read_reg(hw, kMflcn) & ~kMflcnClearMask;
    uint32_t fccfg = tenx_read_reg(hw, kFccfg) & ~kFccfgTfceMask;
    switch (hw->fc.current_mode) {
        case tenx_fc_none:
            break;
        case tenx_fc_rx_pause:
            mflcn |= kMflcnRpfce;
            break;
        case tenx_fc_tx_pause:
            fccfg |= kFccfgTfce8023x;
            break;
        case tenx_fc_full:
            mflcn |= kMflcnRpfce;
            fccfg |= kFccfgTfce8023x;
            break;
        default:
            TENX_DEBUG("%s: Flow control param set incorrectly\n\n");
            return TENX_ERR_CONFIG;
    }
    tenx_write_reg(hw, kMflcn, mflcn | kMflcnDpf);
    tenx_write_reg(hw, kFccfg, fccfg);

    const bool txPause = hw->fc.current_mode & tenx_fc_tx_pause;
    for (uint32_t i = 0; i < TENX_DCB_MAX_TRAFFIC_CLASS; ++i) {
        uint32_t high;
        if (txPause && hw->fc.high_water[i] != 0) {
            tenx_write_reg(hw, kFcrtl + 4 * i, (hw->fc.low_water[i] << 10) | kFcEnable);
            high = (hw->fc.high_water[i] << 10) | kFcEnable;
        } else {
            tenx_write_reg(hw, kFcrtl + 4 * i, 0);
            high = tenx_read_reg(hw, TENX_RXPBSIZE0 + 4 * i) - 0x6000;
        }
        tenx_write_reg(hw, kFcrth + 4 * i, high);
    }
    const uint32_t pause = uint32_t{hw->fc.pause_time} * 0x00010001u;
    for (uint32_t i = 0; i < TENX_DCB_MAX_TRAFFIC_CLASS / 2; ++i)
        tenx_write_reg(hw, kFcttv + 4 * i, pause);
    tenx_write_reg(hw, kFcrtv, hw->fc.pause_time / 2u);
    return TENX_SUCCESS;
}

// ---- Multispeed optics ---------------------------------------------------------------------

int32_t tenx_setup_mac_link_multispeed_fiber(tenx_hw* hw, uint32_t speed, bool wait) {
    TENX_TRACE();
    uint32_t capabilities = 0;
    bool autoneg = false;
    int32_t status = tenx_get_link_capabilities(hw, &capabilities, &autoneg);
    if (status != TENX_SUCCESS) return status;
    speed &= capabilities;

    uint32_t highest = TENX_LINK_SPEED_UNKNOWN;
    uint32_t tried = 0;
    uint32_t link_speed = 0;
    bool up = false;
    bool done = false;

    if (speed & TENX_LINK_SPEED_10GB_FULL) {
        ++tried;
        highest = TENX_LINK_SPEED_10GB_FULL;
        status = tenx_check_link(hw, &link_speed, &up, false);
        if (status != TENX_SUCCESS) return status;
        done = up && link_speed == TENX_LINK_SPEED_10GB_FULL;
        if (!done) {
            SelectModuleRate(hw, TENX_LINK_SPEED_10GB_FULL);
            tenx_msec_delay(40);
            status = tenx_setup_mac_link(hw, TENX_LINK_SPEED_10GB_FULL, wait);
            if (status != TENX_SUCCESS) return status;
            tenx_flap_tx_laser(hw);
            for (int i = 0; i < 5 && !done; ++i) {
                tenx_msec_delay(100);
                status = tenx_check_link(hw, &link_speed, &up, false);
                if (status != TENX_SUCCESS) return status;
                done = up;
            }
        }
    }
    if (!done && (speed & TENX_LINK_SPEED_1GB_FULL)) {
        ++tried;
        if (highest == TENX_LINK_SPEED_UNKNOWN) highest = TENX_LINK_SPEED_1GB_FULL;
        status = tenx_check_link(hw, &link_speed, &up, false);
        if (status != TENX_SUCCESS) return status;
        done = up && link_speed == TENX_LINK_SPEED_1GB_FULL;
        if (!done) {
            SelectModuleRate(hw, TENX_LINK_SPEED_1GB_FULL);
            tenx_msec_delay(40);
            status = tenx_setup_mac_link(hw, TENX_LINK_SPEED_1GB_FULL, wait);
            if (status != TENX_SUCCESS) return status;
            tenx_flap_tx_laser(hw);
            tenx_msec_delay(100);
            status = tenx_check_link(hw, &link_speed, &up, false);
            if (status != TENX_SUCCESS) return status;
            done = up;
        }
    }
    if (!done && tried > 1) status = tenx_setup_mac_link_multispeed_fiber(hw, highest, wait);

    hw->phy.autoneg_advertised = 0;
    if (speed & TENX_LINK_SPEED_10GB_FULL) hw->phy.autoneg_advertised |= TENX_LINK_SPEED_10GB_FULL;
    if (speed & TENX_LINK_SPEED_1GB_FULL) hw->phy.autoneg_advertised |= TENX_LINK_SPEED_1GB_FULL;
    return status;
}

void tenx_set_soft_rate_select_speed(tenx_hw* hw, uint32_t speed) {
    bool high;
    if (speed == TENX_LINK_SPEED_10GB_FULL) {
        high = true;
    } else if (speed == TENX_LINK_SPEED_1GB_FULL) {
        high = false;
    } else {
        TENX_DEBUG("%s: Invalid fixed module speed\n");
        return;
    }
    if (!SetRateSelectByte(hw, kSfpRateSelect0, high, "%s: Failed to read Rx Rate Select RS0\n",
                           "%s: Failed to write Rx Rate Select RS0\n"))
        return;
    SetRateSelectByte(hw, kSfpRateSelect1, high, "%s: Failed to read Rx Rate Select RS1\n",
                      "%s: Failed to write Rx Rate Select RS1\n");
}
