// The dorne MAC family: dorne and dorpu controllers with their first-generation rimb PHY and the
// workarounds that PHY and the dorpu transmit FIFO need.
#include "chipcode/gqb/gqb_dorne.h"

#include <initializer_list>

#include "chipcode/gqb/gqb_api.h"
#include "chipcode/gqb/gqb_mac.h"
#include "chipcode/gqb/gqb_nvm.h"
#include "chipcode/gqb/gqb_osdep.h"
#include "chipcode/gqb/gqb_phy.h"

namespace {

constexpr uint32_t kIcr = 0x00C0;
constexpr uint32_t kRctl = 0x0100;
constexpr uint32_t kPba = 0x1000;
constexpr uint32_t kTdfh = 0x3410;
constexpr uint32_t kTdft = 0x3418;
constexpr uint32_t kTdfhs = 0x3420;
constexpr uint32_t kTdfts = 0x3428;
constexpr uint32_t kTdh = 0x3810;
constexpr uint32_t kTdt = 0x3818;
constexpr uint32_t kTxdctl = 0x3828;
constexpr uint32_t kCtrlSlu = 0x40;
constexpr uint32_t kCtrlForce = 0x1800;
constexpr uint32_t kCtrlReset = 0x4000000;
constexpr uint32_t kCtrlPhyReset = 0x80000000;
constexpr uint32_t kMancArpEn = 0x2000;
constexpr uint32_t kMancSmbusEn = 0x1;
constexpr uint32_t kTctlEn = 0x2;
constexpr uint32_t kEecdSpi = 0x2000;
constexpr uint32_t kEecdLarge = 0x400;
constexpr uint32_t kLedctlKeep = ~0xF00u;
constexpr uint32_t kLedctlSet = 0x07000300;
constexpr uint16_t kNvmSpiSize = 0x12;

// PHY registers of the rimb PHY (an offset above 31 selects its page first).
constexpr uint32_t kPhyCtrl = 0;
constexpr uint32_t kPhyLpa = 5;
constexpr uint32_t kPhyExpansion = 6;
constexpr uint32_t kPhy1000tStatus = 10;
constexpr uint32_t kPhyPortConfig = 16;
constexpr uint32_t kPhyPortCtrl = 20;
constexpr uint32_t kPhyDspReset = 0x2F5B;
constexpr uint32_t kPhyFfeIdleErrorCount = 0x1F35;
constexpr uint32_t kPhyTtl = 0x1F33;
constexpr uint32_t kDspRegisters[4] = {0x1171, 0x1271, 0x1471, 0x1871};
constexpr uint16_t kFfeIdleErrorCountTimeout = 20;
constexpr uint16_t kFfeIdleErrorCountTimeoutLong = 100;
constexpr uint16_t kDspCableMinimum = 50;

constexpr uint32_t kDorneCounters[] = {0x405C, 0x4060, 0x4064, 0x4068, 0x406C, 0x4070, 0x40D8,
                                       0x40DC, 0x40E0, 0x40E4, 0x40E8, 0x40EC, 0x4004, 0x400C,
                                       0x4034, 0x403C, 0x40F8, 0x40FC, 0x40B4, 0x40B8, 0x40BC};

bool FirstRevisions(const gqb_hw* hw) {
    return hw->mac.type == gqb_dorne || hw->mac.type == gqb_dorpu;
}

bool LaterRevisions(const gqb_hw* hw) {
    return hw->mac.type == gqb_dorne_rev2 || hw->mac.type == gqb_dorpu_rev2;
}

int32_t ReadPhy(gqb_hw* hw, uint32_t offset, uint16_t* data) {
    return hw->phy.ops.read_reg(hw, offset, data);
}

int32_t WritePhy(gqb_hw* hw, uint32_t offset, uint16_t data) {
    return hw->phy.ops.write_reg(hw, offset, data);
}

int32_t ModifyPhy(gqb_hw* hw, uint32_t offset, uint16_t clear, uint16_t set) {
    uint16_t data = 0;
    int32_t ret = ReadPhy(hw, offset, &data);
    if (ret != GQB_SUCCESS) return ret;
    return WritePhy(hw, offset, static_cast<uint16_t>((data & ~clear) | set));
}

void SetLedControl(gqb_hw* hw) {
    gqb_write_reg(hw, GQB_LEDCTL, (gqb_read_reg(hw, GQB_LEDCTL) & kLedctlKeep) | kLedctlSet);
}

// The DSP reset window around a PHY script: register 0x2F5B saved and set to 3, the PHY held at
// register 0 = 0x140, the script, then 0x3300 and the saved value back.
int32_t EnterDspWindow(gqb_hw* hw, uint16_t* saved) {
    int32_t ret = ReadPhy(hw, kPhyDspReset, saved);
    if (ret != GQB_SUCCESS) return ret;
    ret = WritePhy(hw, kPhyDspReset, 0x0003);
    if (ret != GQB_SUCCESS) return ret;
    gqb_msec_delay(20);
    return WritePhy(hw, kPhyCtrl, 0x0140);
}

int32_t LeaveDspWindow(gqb_hw* hw, uint16_t saved) {
    int32_t ret = WritePhy(hw, kPhyCtrl, 0x3300);
    if (ret != GQB_SUCCESS) return ret;
    gqb_msec_delay(20);
    return WritePhy(hw, kPhyDspReset, saved);
}

}  // namespace

void gqb_init_function_pointers_dorne(gqb_hw* hw) {
    GQB_ENTER();
    hw->mac.ops.init_params = gqb_init_mac_params_dorne;
    hw->nvm.ops.init_params = gqb_init_nvm_params_dorne;
    hw->phy.ops.init_params = gqb_init_phy_params_dorne;
}

int32_t gqb_init_phy_params_dorne(gqb_hw* hw) {
    GQB_ENTER();
    gqb_phy_info& phy = hw->phy;
    phy.addr = 1;
    phy.autoneg_mask = GQB_ALL_SPEEDS_COPPER;
    phy.reset_delay_us = 10000;
    phy.type = gqb_phy_rimb;
    phy.ops.check_polarity = gqb_check_polarity_rimb;
    phy.ops.force_speed_duplex = gqb_phy_force_speed_duplex_rimb;
    phy.ops.get_cable_length = gqb_get_cable_length_rimb_dorne;
    phy.ops.get_cfg_done = gqb_get_cfg_done_generic;
    phy.ops.get_info = gqb_get_phy_info_rimb;
    phy.ops.read_reg = gqb_read_phy_reg_rimb;
    phy.ops.write_reg = gqb_write_phy_reg_rimb;
    phy.ops.reset = gqb_phy_hw_reset_dorne;
    phy.ops.set_d3_lplu_state = gqb_set_d3_lplu_state_dorne;
    phy.ops.power_up = gqb_phy_copper_power_up;
    phy.ops.power_down = gqb_phy_power_down_dorne;
    int32_t ret = gqb_get_phy_id(hw);
    if (ret != GQB_SUCCESS) return ret;
    return phy.id == GQB_RIMB_PHY_ID_DORNE ? GQB_SUCCESS : GQB_ERR_PHY;
}

int32_t gqb_init_nvm_params_dorne(gqb_hw* hw) {
    GQB_ENTER();
    gqb_nvm_info& nvm = hw->nvm;
    const uint32_t eecd = gqb_read_reg(hw, GQB_EECD);
    bool spi = (eecd & kEecdSpi) != 0;
    bool large = (eecd & kEecdLarge) != 0;
    switch (nvm.size_override) {
        case 1:
            spi = true;
            large = false;
            break;
        case 2:
            spi = true;
            large = true;
            break;
        case 3:
            spi = false;
            large = false;
            break;
        case 4:
            spi = false;
            large = true;
            break;
        default:
            break;
    }
    nvm.ops.acquire = gqb_acquire_nvm_generic;
    nvm.ops.release = gqb_release_nvm_generic;
    nvm.ops.update = gqb_update_nvm_checksum_generic;
    nvm.ops.valid_led_default = gqb_valid_led_default_generic;
    nvm.ops.validate = gqb_validate_nvm_checksum_generic;
    if (!spi) {
        nvm.type = GQB_NVM_MICROWIRE_EEPROM;
        nvm.address_bits = large ? 8 : 6;
        nvm.word_size = large ? 256 : 64;
        nvm.delay_usec = 50;
        nvm.opcode_bits = 3;
        nvm.ops.read = gqb_read_nvm_microwire;
        nvm.ops.write = gqb_write_nvm_microwire;
        return GQB_SUCCESS;
    }
    nvm.type = GQB_NVM_SPI_EEPROM;
    nvm.opcode_bits = 8;
    nvm.delay_usec = 1;
    nvm.address_bits = large ? 16 : 8;
    nvm.page_size = large ? 32 : 8;
    nvm.ops.read = gqb_read_nvm_spi;
    nvm.ops.write = gqb_write_nvm_spi;
    nvm.word_size = 64;
    uint16_t size = 0;
    int32_t ret = nvm.ops.read(hw, kNvmSpiSize, 1, &size);
    if (ret != GQB_SUCCESS) return ret;
    const uint16_t n = (size >> 10) & 0x7;
    if (n != 0) nvm.word_size = static_cast<uint16_t>(1u << (n + 7));
    return GQB_SUCCESS;
}

int32_t gqb_init_mac_params_dorne(gqb_hw* hw) {
    GQB_ENTER();
    gqb_mac_info& mac = hw->mac;
    hw->phy.media_type = GQB_MEDIA_COPPER;
    mac.mta_reg_count = 128;
    mac.rar_entry_count = 15;
    mac.asf_firmware_present = true;
    gqb_mac_operations& ops = mac.ops;
    ops.get_bus_info = gqb_get_bus_info_pci_generic;
    ops.set_lan_id = gqb_set_lan_id_single_port;
    ops.reset_hw = gqb_reset_hw_dorne;
    ops.init_hw = gqb_init_hw_dorne;
    ops.setup_link = gqb_setup_link_generic;
    ops.setup_physical_interface = gqb_setup_copper_link_dorne;
    ops.check_for_link = gqb_check_for_link_dorne;
    ops.get_link_up_info = gqb_get_link_up_info_dorne;
    ops.update_mc_addr_list = gqb_update_mc_addr_list_generic;
    ops.write_vfta = gqb_write_vfta_generic;
    ops.clear_vfta = gqb_clear_vfta_generic;
    ops.id_led_init = gqb_id_led_init_generic;
    ops.led_on = gqb_led_on_generic;
    ops.led_off = gqb_led_off_generic;
    ops.setup_led = gqb_setup_led_dorne;
    ops.cleanup_led = gqb_cleanup_led_dorne;
    ops.clear_hw_cntrs = gqb_clear_hw_cntrs_dorne;
    return GQB_SUCCESS;
}

int32_t gqb_reset_hw_dorne(gqb_hw* hw) {
    GQB_ENTER();
    GQB_DEBUG("Masking off all interrupts\n");
    gqb_write_reg(hw, GQB_IMC, 0xFFFFFFFF);
    gqb_write_reg(hw, kRctl, 0);
    gqb_write_reg(hw, GQB_TCTL, 0x8);
    gqb_write_flush(hw);
    hw->dev_spec.dorne.tx_fifo_head = 0;
    gqb_msec_delay(10);
    const uint32_t ctrl = gqb_read_reg(hw, GQB_CTRL);
    if (FirstRevisions(hw)) {
        gqb_write_reg(hw, GQB_CTRL, ctrl | kCtrlPhyReset);
        gqb_write_flush(hw);
        gqb_msec_delay(5);
    }
    GQB_DEBUG("Issuing a global reset to dorne/dorpu MAC\n");
    if (hw->mac.type == gqb_dorne || hw->mac.type == gqb_dorne_rev2)
        (void)gqb_write_reg_io(hw->back, GQB_CTRL, ctrl | kCtrlReset);
    else
        gqb_write_reg(hw, GQB_CTRL, ctrl | kCtrlReset);
    gqb_msec_delay(20);
    gqb_write_reg(hw, GQB_MANC, gqb_read_reg(hw, GQB_MANC) & ~kMancArpEn);
    if (FirstRevisions(hw)) {
        (void)gqb_phy_init_script_dorne(hw);
        SetLedControl(hw);
    }
    GQB_DEBUG("Masking off all interrupts\n");
    gqb_write_reg(hw, GQB_IMC, 0xFFFFFFFF);
    (void)gqb_read_reg(hw, kIcr);
    return GQB_SUCCESS;
}

int32_t gqb_init_hw_dorne(gqb_hw* hw) {
    GQB_ENTER();
    gqb_mac_info& mac = hw->mac;
    gqb_dev_spec_dorne& dorne = hw->dev_spec.dorne;
    if (mac.ops.id_led_init(hw) != GQB_SUCCESS)
        GQB_DEBUG("Error initializing identification LED\n");
    int32_t ret = ReadPhy(hw, kPhyPortCtrl, &dorne.reg20_default);
    if (ret != GQB_SUCCESS) return ret;
    const uint32_t pba = gqb_read_reg(hw, kPba);
    dorne.tx_fifo_start = (pba & 0xFFFF) * 128;
    dorne.tx_fifo_size = (pba >> 16) * 1024;
    GQB_DEBUG("Initializing the IEEE VLAN\n");
    mac.ops.clear_vfta(hw);
    gqb_init_rx_addrs_generic(hw, mac.rar_entry_count);
    GQB_DEBUG("Zeroing the MTA\n");
    for (uint32_t i = 0; i < mac.mta_reg_count; ++i) {
        gqb_write_reg_array(hw, GQB_MTA, i, 0);
        gqb_write_flush(hw);
    }
    ret = mac.ops.setup_link(hw);
    gqb_write_reg(hw, kTxdctl, (gqb_read_reg(hw, kTxdctl) & 0xFFC0FFFF) | 0x01010000);
    gqb_clear_hw_cntrs_dorne(hw);
    return ret;
}

int32_t gqb_setup_copper_link_dorne(gqb_hw* hw) {
    GQB_ENTER();
    gqb_write_reg(hw, GQB_CTRL, (gqb_read_reg(hw, GQB_CTRL) | kCtrlSlu) & ~kCtrlForce);
    hw->phy.reset_disable = false;
    gqb_dev_spec_dorne& dorne = hw->dev_spec.dorne;
    if (FirstRevisions(hw)) {
        dorne.dsp_config = GQB_DSP_CONFIG_DISABLED;
        hw->phy.mdix = 1;
    } else {
        dorne.dsp_config = GQB_DSP_CONFIG_ENABLED;
    }
    int32_t ret = gqb_copper_link_setup_rimb(hw);
    if (ret != GQB_SUCCESS) return ret;
    if (hw->mac.autoneg && dorne.ffe_config == GQB_FFE_CONFIG_ACTIVE)
        dorne.ffe_config = GQB_FFE_CONFIG_NORMAL;
    SetLedControl(hw);
    return gqb_setup_copper_link_generic(hw);
}

int32_t gqb_check_for_link_dorne(gqb_hw* hw) {
    GQB_ENTER();
    gqb_mac_info& mac = hw->mac;
    if (!mac.get_link_status) return GQB_SUCCESS;
    bool link = false;
    int32_t ret = gqb_phy_has_link_generic(hw, 1, 0, &link);
    if (ret != GQB_SUCCESS) return ret;
    if (!link) return gqb_config_dsp_after_link_change_dorne(hw, false);
    mac.get_link_status = false;
    (void)gqb_check_downshift_generic(hw);
    if (!mac.autoneg) return GQB_ERR_CONFIG;
    (void)gqb_config_dsp_after_link_change_dorne(hw, true);
    mac.ops.config_collision_dist(hw);
    ret = gqb_config_fc_after_link_up_generic(hw);
    if (ret != GQB_SUCCESS) GQB_DEBUG("Error configuring flow control\n");
    return ret;
}

int32_t gqb_config_dsp_after_link_change_dorne(gqb_hw* hw, bool link_up) {
    GQB_ENTER();
    gqb_dev_spec_dorne& dorne = hw->dev_spec.dorne;
    int32_t ret = GQB_SUCCESS;
    if (link_up) {
        uint16_t speed = 0, duplex = 0;
        ret = hw->mac.ops.get_link_up_info(hw, &speed, &duplex);
        if (ret != GQB_SUCCESS) {
            GQB_DEBUG("Error getting link speed and duplex\n");
            return ret;
        }
        if (speed != GQB_SPEED_1000) return GQB_SUCCESS;
        ret = hw->phy.ops.get_cable_length(hw);
        if (ret != GQB_SUCCESS) return ret;
        if (dorne.dsp_config == GQB_DSP_CONFIG_ENABLED &&
            hw->phy.min_cable_length >= kDspCableMinimum) {
            for (uint32_t reg : kDspRegisters) {
                ret = ModifyPhy(hw, reg, 0xC000, 0);
                if (ret != GQB_SUCCESS) return ret;
            }
            dorne.dsp_config = GQB_DSP_CONFIG_ACTIVATED;
        }
        if (dorne.ffe_config == GQB_FFE_CONFIG_NORMAL &&
            hw->phy.min_cable_length < kDspCableMinimum) {
            uint16_t data = 0;
            ret = ReadPhy(hw, kPhy1000tStatus, &data);
            if (ret != GQB_SUCCESS) return ret;
            uint16_t limit = kFfeIdleErrorCountTimeout;
            uint32_t sum = 0;
            for (uint16_t round = 0; round < limit; ++round) {
                gqb_usec_delay(1000);
                ret = ReadPhy(hw, kPhy1000tStatus, &data);
                if (ret != GQB_SUCCESS) return ret;
                sum += data & 0xFF;
                if (sum > 5) {
                    dorne.ffe_config = GQB_FFE_CONFIG_ACTIVE;
                    ret = WritePhy(hw, kPhyFfeIdleErrorCount, 0x0069);
                    if (ret != GQB_SUCCESS) return ret;
                    break;
                }
                if (sum != 0) limit = kFfeIdleErrorCountTimeoutLong;
            }
        }
        return GQB_SUCCESS;
    }

    uint16_t saved = 0;
    if (dorne.dsp_config == GQB_DSP_CONFIG_ACTIVATED) {
        ret = EnterDspWindow(hw, &saved);
        for (uint32_t i = 0; i < 4 && ret == GQB_SUCCESS; ++i)
            ret = ModifyPhy(hw, kDspRegisters[i], 0x4000, 0x8000);
        if (ret == GQB_SUCCESS) ret = LeaveDspWindow(hw, saved);
        if (ret != GQB_SUCCESS) return ret;
        dorne.dsp_config = GQB_DSP_CONFIG_ENABLED;
    }
    if (dorne.ffe_config == GQB_FFE_CONFIG_ACTIVE) {
        ret = EnterDspWindow(hw, &saved);
        if (ret == GQB_SUCCESS) ret = WritePhy(hw, kPhyFfeIdleErrorCount, 0x002A);
        if (ret == GQB_SUCCESS) ret = LeaveDspWindow(hw, saved);
        if (ret != GQB_SUCCESS) return ret;
        dorne.ffe_config = GQB_FFE_CONFIG_NORMAL;
    }
    return GQB_SUCCESS;
}

int32_t gqb_get_link_up_info_dorne(gqb_hw* hw, uint16_t* speed, uint16_t* duplex) {
    GQB_ENTER();
    int32_t ret = gqb_get_speed_and_duplex_copper_generic(hw, speed, duplex);
    if (ret != GQB_SUCCESS || !hw->phy.speed_downgraded) return ret;
    uint16_t expansion = 0;
    ret = ReadPhy(hw, kPhyExpansion, &expansion);
    if (ret != GQB_SUCCESS) return ret;
    if ((expansion & 0x1) == 0) {
        *duplex = GQB_HALF_DUPLEX;
        return GQB_SUCCESS;
    }
    uint16_t partner = 0;
    ret = ReadPhy(hw, kPhyLpa, &partner);
    if (ret != GQB_SUCCESS) return ret;
    if ((*speed == GQB_SPEED_100 && !(partner & 0x100)) ||
        (*speed == GQB_SPEED_10 && !(partner & 0x40)))
        *duplex = GQB_HALF_DUPLEX;
    return GQB_SUCCESS;
}

int32_t gqb_phy_hw_reset_dorne(gqb_hw* hw) {
    GQB_ENTER();
    int32_t ret = gqb_phy_hw_reset_generic(hw);
    if (ret != GQB_SUCCESS) return ret;
    (void)gqb_phy_init_script_dorne(hw);
    if (FirstRevisions(hw)) SetLedControl(hw);
    return GQB_SUCCESS;
}

int32_t gqb_phy_init_script_dorne(gqb_hw* hw) {
    GQB_ENTER();
    if (!hw->dev_spec.dorne.phy_init_script) return GQB_SUCCESS;
    gqb_msec_delay(20);
    uint16_t saved = 0;
    const int32_t ret = ReadPhy(hw, kPhyDspReset, &saved);
    (void)WritePhy(hw, kPhyDspReset, 0x0003);
    gqb_msec_delay(20);
    (void)WritePhy(hw, kPhyCtrl, 0x0140);
    gqb_msec_delay(5);
    if (LaterRevisions(hw)) {
        (void)WritePhy(hw, 0x1F73, 0x0099);
    } else {
        static constexpr struct {
            uint32_t reg;
            uint16_t value;
        } kScript[] = {{0x1F95, 0x0001}, {0x1F71, 0xBD21}, {0x1F79, 0x0018},
                       {0x1F30, 0x1600}, {0x1F31, 0x0014}, {0x1F32, 0x161C},
                       {0x1F94, 0x0003}, {0x1F96, 0x003F}, {0x2010, 0x0008}};
        for (const auto& w : kScript) (void)WritePhy(hw, w.reg, w.value);
    }
    (void)WritePhy(hw, kPhyCtrl, 0x3300);
    gqb_msec_delay(20);
    (void)WritePhy(hw, kPhyDspReset, saved);
    if (hw->mac.type == gqb_dorpu) {
        // The fused trim of the first dorpu: a correction when it was not programmed.
        uint16_t fused = 0;
        if (ReadPhy(hw, 0x20D1, &fused) == GQB_SUCCESS && (fused & 0x100) == 0) {
            uint16_t v = 0;
            if (ReadPhy(hw, 0x20D0, &v) == GQB_SUCCESS) {
                uint16_t coarse = v & 0xF80;
                uint16_t fine = v & 0x70;
                if (fine > 0x40) {
                    fine = static_cast<uint16_t>(fine - 0x10);
                    coarse = static_cast<uint16_t>(coarse - 0x80);
                } else if (fine == 0x40) {
                    coarse = static_cast<uint16_t>(coarse - 0x500);
                }
                const uint16_t trim =
                    static_cast<uint16_t>((v & 0xF000) | (coarse & 0xF80) | (fine & 0x70));
                (void)WritePhy(hw, 0x20DC, trim);
                (void)WritePhy(hw, 0x20DE, 0x0002);
            }
        }
    }
    return ret;
}

int32_t gqb_set_d3_lplu_state_dorne(gqb_hw* hw, bool active) {
    GQB_ENTER();
    if (!LaterRevisions(hw)) return gqb_set_d3_lplu_state_generic(hw, active);
    uint16_t data = 0;
    int32_t ret = ReadPhy(hw, kPhyPortCtrl, &data);
    if (ret != GQB_SUCCESS) return ret;
    if (active) {
        const uint16_t adv = hw->phy.autoneg_advertised;
        if (adv != 0x2F && adv != 0xF && adv != 0x3) return GQB_SUCCESS;
        ret = WritePhy(hw, kPhyPortCtrl, static_cast<uint16_t>(data | 0x10));
        if (ret != GQB_SUCCESS) return ret;
        return ModifyPhy(hw, kPhyPortConfig, 0x80, 0);
    }
    ret = WritePhy(hw, kPhyPortCtrl, static_cast<uint16_t>(data & ~0x10));
    if (ret != GQB_SUCCESS) return ret;
    if (hw->phy.smart_speed_mode == GQB_SMART_SPEED_ON)
        return ModifyPhy(hw, kPhyPortConfig, 0, 0x80);
    if (hw->phy.smart_speed_mode == GQB_SMART_SPEED_OFF)
        return ModifyPhy(hw, kPhyPortConfig, 0x80, 0);
    return GQB_SUCCESS;
}

int32_t gqb_setup_led_dorne(gqb_hw* hw) {
    GQB_ENTER();
    int32_t ret = ReadPhy(hw, kPhyPortCtrl, &hw->dev_spec.dorne.reg20_default);
    if (ret != GQB_SUCCESS) return ret;
    ret =
        WritePhy(hw, kPhyPortCtrl, static_cast<uint16_t>(hw->dev_spec.dorne.reg20_default & ~0x20));
    if (ret != GQB_SUCCESS) return ret;
    gqb_write_reg(hw, GQB_LEDCTL, hw->mac.ledctl_mode1);
    return GQB_SUCCESS;
}

int32_t gqb_cleanup_led_dorne(gqb_hw* hw) {
    GQB_ENTER();
    int32_t ret = WritePhy(hw, kPhyPortCtrl, hw->dev_spec.dorne.reg20_default);
    if (ret != GQB_SUCCESS) return ret;
    gqb_write_reg(hw, GQB_LEDCTL, hw->mac.ledctl_default);
    return GQB_SUCCESS;
}

void gqb_phy_power_down_dorne(gqb_hw* hw) {
    GQB_ENTER();
    if (gqb_read_reg(hw, GQB_MANC) & kMancSmbusEn) return;  // manageability keeps the PHY
    gqb_phy_copper_power_down(hw);
}

void gqb_clear_hw_cntrs_dorne(gqb_hw* hw) {
    GQB_ENTER();
    gqb_clear_hw_cntrs_base_generic(hw);
    for (uint32_t reg : kDorneCounters) (void)gqb_read_reg(hw, reg);
}

// ---- Workaround switches ------------------------------------------------------------------------

namespace {

bool RimbRev1(gqb_hw* hw, const char* caller) {
    if (hw->phy.type == gqb_phy_rimb) return true;
    PaxPrintDebugMessage(PAX_DEBUG_SHARED_CODE, "%s: Supported only on RIMB (Rev 1) PHY.\n",
                         caller);
    return false;
}

}  // namespace

void gqb_init_script_state_dorne(gqb_hw* hw, bool on) {
    GQB_ENTER();
    if (hw->phy.type != gqb_phy_rimb) {
        GQB_DEBUG("Initialization script not necessary.\n");
        return;
    }
    hw->dev_spec.dorne.phy_init_script = on;
}

void gqb_get_ffe_config_dorne(gqb_hw* hw, uint32_t* value) {
    GQB_ENTER();
    if (RimbRev1(hw, __func__)) *value = hw->dev_spec.dorne.ffe_config;
}

void gqb_get_dsp_config_dorne(gqb_hw* hw, uint32_t* value) {
    GQB_ENTER();
    if (RimbRev1(hw, __func__)) *value = hw->dev_spec.dorne.dsp_config;
}

void gqb_set_ffe_config_dorne(gqb_hw* hw, uint32_t value) {
    GQB_ENTER();
    if (RimbRev1(hw, __func__)) hw->dev_spec.dorne.ffe_config = value;
}

void gqb_set_dsp_config_dorne(gqb_hw* hw, uint32_t value) {
    GQB_ENTER();
    if (RimbRev1(hw, __func__)) hw->dev_spec.dorne.dsp_config = value;
}

void gqb_set_ttl_workaround_state_dorne(gqb_hw* hw, bool on) {
    GQB_ENTER();
    if (FirstRevisions(hw)) hw->dev_spec.dorne.ttl_workaround = on;
}

bool gqb_ttl_workaround_enabled_dorne(gqb_hw* hw) {
    GQB_ENTER();
    return FirstRevisions(hw) && hw->dev_spec.dorne.ttl_workaround;
}

int32_t gqb_fifo_workaround_dorpu(gqb_hw* hw, uint32_t length) {
    GQB_ENTER();
    if (hw->mac.type != gqb_dorpu) return GQB_SUCCESS;
    gqb_dev_spec_dorne& dorne = hw->dev_spec.dorne;
    const uint32_t fifo_length = (length + 31) & 0xFFF0;
    if (fifo_length <= 0x3F0 || fifo_length + dorne.tx_fifo_head < dorne.tx_fifo_size + 0x3E0)
        return GQB_SUCCESS;
    if (gqb_read_reg(hw, kTdt) != gqb_read_reg(hw, kTdh) ||
        gqb_read_reg(hw, kTdft) != gqb_read_reg(hw, kTdfh) ||
        gqb_read_reg(hw, kTdfts) != gqb_read_reg(hw, kTdfhs))
        return GQB_ERR_FIFO_NOT_EMPTY;
    const uint32_t tctl = gqb_read_reg(hw, GQB_TCTL);
    gqb_write_reg(hw, GQB_TCTL, tctl & ~kTctlEn);
    for (uint32_t reg : {kTdft, kTdfh, kTdfts, kTdfhs}) gqb_write_reg(hw, reg, dorne.tx_fifo_start);
    gqb_write_reg(hw, GQB_TCTL, tctl);
    gqb_write_flush(hw);
    dorne.tx_fifo_head = 0;
    return GQB_SUCCESS;
}

void gqb_update_tx_fifo_head_dorpu(gqb_hw* hw, uint32_t length) {
    GQB_ENTER();
    if (hw->mac.type != gqb_dorpu) return;
    gqb_dev_spec_dorne& dorne = hw->dev_spec.dorne;
    dorne.tx_fifo_head += (length + 31) & ~0xFu;
    if (dorne.tx_fifo_head > dorne.tx_fifo_size) dorne.tx_fifo_head -= dorne.tx_fifo_size;
}

int32_t gqb_rimb_ttl_workaround_dorpu(gqb_hw* hw) {
    GQB_ENTER();
    gqb_dev_spec_dorne& dorne = hw->dev_spec.dorne;
    if (!gqb_ttl_workaround_enabled_dorne(hw)) return GQB_SUCCESS;
    bool link = false;
    int32_t ret = gqb_phy_has_link_generic(hw, 1, 0, &link);
    if (ret != GQB_SUCCESS) return ret;
    if (link) {
        if (dorne.ttl_counter == 0) return GQB_SUCCESS;
        dorne.ttl_counter = 0;
        return WritePhy(hw, kPhyTtl, 0);
    }
    if (dorne.ttl_counter == 0) {
        uint16_t expansion = 0;
        ret = ReadPhy(hw, kPhyExpansion, &expansion);
        if (ret != GQB_SUCCESS) return ret;
        if ((expansion & 0x10) == 0) return GQB_SUCCESS;
        dorne.ttl_counter = 1;
    }
    uint16_t value = 0;
    if (dorne.ttl_counter > 10) {
        dorne.ttl_counter = 0;
    } else {
        value = (dorne.ttl_counter & 1) ? 2 : 0;
        ++dorne.ttl_counter;
    }
    return WritePhy(hw, kPhyTtl, value);
}
