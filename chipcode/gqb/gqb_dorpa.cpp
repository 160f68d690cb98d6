// The dorpa MAC family: dorpa, whose m88 PHY is reached by software-driven MDIO on the device
// control register's pins and reset through a pin of the extended control register, and dorpe;
// fiber ports with the TBI link logic; dorpa's TBI compatibility mode.
#include "chipcode/gqb/gqb_dorpa.h"

#include "chipcode/gqb/gqb_api.h"
#include "chipcode/gqb/gqb_ids.h"
#include "chipcode/gqb/gqb_mac.h"
#include "chipcode/gqb/gqb_nvm.h"
#include "chipcode/gqb/gqb_osdep.h"
#include "chipcode/gqb/gqb_phy.h"

namespace {

constexpr uint32_t kVet = 0x0038;
constexpr uint32_t kIcr = 0x00C0;
constexpr uint32_t kIcs = 0x00C8;
constexpr uint32_t kIms = 0x00D0;
constexpr uint32_t kRctl = 0x0100;
constexpr uint32_t kRctlSbp = 0x4;

// CTRL
constexpr uint32_t kCtrlFd = 0x1;
constexpr uint32_t kCtrlLinkReset = 0x8;
constexpr uint32_t kCtrlSlu = 0x40;
constexpr uint32_t kCtrlSpeedBits = 0x380;  // bit 7 and the speed field
constexpr uint32_t kCtrlSpeed100 = 0x100;
constexpr uint32_t kCtrlSpeed1000 = 0x200;
constexpr uint32_t kCtrlForce = 0x1800;
constexpr uint32_t kCtrlDmaFairness = 0x4;
constexpr uint32_t kCtrlLosNoSignal = 0x80000;  // dorpa's fiber ports: set means no signal
constexpr uint32_t kCtrlMdioData = 0x100000;
constexpr uint32_t kCtrlMdc = 0x200000;
constexpr uint32_t kCtrlMdioDir = 0x1000000;
constexpr uint32_t kCtrlMdcDir = 0x2000000;
constexpr uint32_t kCtrlReset = 0x4000000;
constexpr uint32_t kCtrlLedSwdpin0 = 0x40000;
constexpr uint32_t kCtrlLedSwdpio0 = 0x400000;
constexpr uint32_t kCtrlLedOn = 0x440000;

// CTRL_EXT: the PHY reset pin and the interrupt-throttling bits of the NVM
constexpr uint32_t kCtrlExtPhyResetData = 0x10;
constexpr uint32_t kCtrlExtPhyResetDir = 0x100;

constexpr uint32_t kRxcwConfig = 0x20000000;
constexpr uint32_t kStatusLinkUp = 0x2;
constexpr uint32_t kTxcwAutoneg = 0x80000000;
constexpr uint16_t kNvmInitControl2 = 0x0F;

constexpr uint32_t kM88SpecStatus = 17;
constexpr uint16_t kM88SpecStatusFd = 0x2000;
constexpr uint16_t kM88SpecStatusSpeedMask = 0xC000;
constexpr uint16_t kM88SpecStatus1000 = 0x8000;
constexpr uint16_t kM88SpecStatus100 = 0x4000;

constexpr uint32_t kDorpaCounters[] = {0x405C, 0x4060, 0x4064, 0x4068, 0x406C, 0x4070,
                                       0x40D8, 0x40DC, 0x40E0, 0x40E4, 0x40E8, 0x40EC,
                                       0x4004, 0x400C, 0x4034, 0x403C, 0x40F8, 0x40FC};

bool Dorpa(const gqb_hw* hw) {
    return hw->mac.type == gqb_dorpa;
}

bool Copper(const gqb_hw* hw) {
    return hw->phy.media_type == GQB_MEDIA_COPPER;
}

int32_t ReadPhy(gqb_hw* hw, uint32_t offset, uint16_t* data) {
    return hw->phy.ops.read_reg(hw, offset, data);
}

int32_t WritePhy(gqb_hw* hw, uint32_t offset, uint16_t data) {
    return hw->phy.ops.write_reg(hw, offset, data);
}

}  // namespace

void gqb_init_function_pointers_dorpa(gqb_hw* hw) {
    GQB_ENTER();
    hw->mac.ops.init_params = gqb_init_mac_params_dorpa;
    hw->nvm.ops.init_params = gqb_init_nvm_params_dorpa;
    hw->phy.ops.init_params = gqb_init_phy_params_dorpa;
}

int32_t gqb_init_phy_params_dorpa(gqb_hw* hw) {
    GQB_ENTER();
    gqb_phy_info& phy = hw->phy;
    if (!Copper(hw)) {
        phy.type = gqb_phy_none;
        return GQB_SUCCESS;
    }
    phy.ops.power_up = gqb_phy_copper_power_up;
    phy.ops.power_down = gqb_phy_copper_power_down;
    phy.addr = 1;
    phy.autoneg_mask = GQB_ALL_SPEEDS_COPPER;
    phy.reset_delay_us = 10000;
    phy.type = gqb_phy_m88;
    phy.ops.check_polarity = gqb_check_polarity_m88;
    phy.ops.commit = gqb_phy_sw_reset_generic;
    phy.ops.force_speed_duplex = gqb_phy_force_speed_duplex_dorpa;
    phy.ops.get_cable_length = gqb_get_cable_length_m88;
    phy.ops.get_cfg_done = gqb_get_cfg_done_generic;
    phy.ops.get_info = gqb_get_phy_info_m88;
    if (Dorpa(hw)) {
        phy.ops.read_reg = gqb_read_phy_reg_dorpa;
        phy.ops.write_reg = gqb_write_phy_reg_dorpa;
        phy.ops.reset = gqb_phy_hw_reset_dorpa;
    } else {
        phy.ops.read_reg = gqb_read_phy_reg_m88;
        phy.ops.write_reg = gqb_write_phy_reg_m88;
        phy.ops.reset = gqb_phy_hw_reset_generic;
    }
    if (!gqb_init_phy_disabled_dorpa(hw)) {
        int32_t ret = phy.ops.reset(hw);
        if (ret != GQB_SUCCESS) {
            GQB_DEBUG("Resetting PHY during init failed.\n");
            return ret;
        }
        gqb_msec_delay(20);
    }
    int32_t ret = gqb_get_phy_id(hw);
    if (ret != GQB_SUCCESS) return ret;
    const uint32_t expected = Dorpa(hw) ? GQB_M88_PHY_ID_DORPA : GQB_M88_PHY_ID_DORPE;
    return phy.id == expected ? GQB_SUCCESS : GQB_ERR_PHY;
}

int32_t gqb_init_nvm_params_dorpa(gqb_hw* hw) {
    GQB_ENTER();
    gqb_nvm_info& nvm = hw->nvm;
    nvm.type = GQB_NVM_MICROWIRE_EEPROM;
    nvm.word_size = 64;
    nvm.delay_usec = 50;
    nvm.address_bits = 6;
    nvm.opcode_bits = 3;
    nvm.ops.read = gqb_read_nvm_microwire;
    nvm.ops.write = gqb_write_nvm_microwire;
    nvm.ops.update = gqb_update_nvm_checksum_generic;
    nvm.ops.valid_led_default = gqb_valid_led_default_generic;
    nvm.ops.validate = gqb_validate_nvm_checksum_generic;
    return GQB_SUCCESS;
}

int32_t gqb_init_mac_params_dorpa(gqb_hw* hw) {
    GQB_ENTER();
    gqb_mac_info& mac = hw->mac;
    hw->phy.media_type = GQB_MEDIA_COPPER;
    if (gqb_device_in_list(GQB_LIST_DORPA_FIBER, hw->device_id))
        hw->phy.media_type = GQB_MEDIA_FIBER;
    mac.mta_reg_count = 128;
    mac.rar_entry_count = 15;
    gqb_mac_operations& ops = mac.ops;
    ops.get_bus_info = gqb_get_bus_info_pci_generic;
    ops.set_lan_id = gqb_set_lan_id_multi_port_pci;
    ops.reset_hw = gqb_reset_hw_dorpa;
    ops.init_hw = gqb_init_hw_dorpa;
    ops.setup_link = gqb_setup_link_dorpa;
    if (Copper(hw)) {
        ops.setup_physical_interface = gqb_setup_copper_link_dorpa;
        ops.check_for_link = gqb_check_for_copper_link_dorpa;
        ops.get_link_up_info = gqb_get_speed_and_duplex_copper_generic;
    } else {
        ops.setup_physical_interface = gqb_setup_fiber_link_dorpa;
        ops.check_for_link = gqb_check_for_fiber_link_dorpa;
        ops.get_link_up_info = gqb_get_speed_and_duplex_fiber_serdes_generic;
    }
    ops.update_mc_addr_list = gqb_update_mc_addr_list_generic;
    ops.clear_vfta = gqb_clear_vfta_generic;
    ops.write_vfta = gqb_write_vfta_dorpa;
    ops.led_on = gqb_led_on_dorpa;
    ops.led_off = gqb_led_off_dorpa;
    ops.clear_hw_cntrs = gqb_clear_hw_cntrs_dorpa;
    if (!(Dorpa(hw) && Copper(hw))) gqb_set_tbi_compatibility_dorpa(hw, false);
    return GQB_SUCCESS;
}

// ---- Software MDIO ------------------------------------------------------------------------------

void gqb_mdio_clock_high_dorpa(gqb_hw* hw, uint32_t* ctrl) {
    *ctrl |= kCtrlMdc;
    gqb_write_reg(hw, GQB_CTRL, *ctrl);
    gqb_write_flush(hw);
    gqb_usec_delay(10);
}

void gqb_mdio_clock_low_dorpa(gqb_hw* hw, uint32_t* ctrl) {
    *ctrl &= ~kCtrlMdc;
    gqb_write_reg(hw, GQB_CTRL, *ctrl);
    gqb_write_flush(hw);
    gqb_usec_delay(10);
}

void gqb_mdio_send_bits_dorpa(gqb_hw* hw, uint32_t data, uint32_t count) {
    uint32_t ctrl = gqb_read_reg(hw, GQB_CTRL) | kCtrlMdioDir | kCtrlMdcDir;
    for (uint32_t bit = count; bit-- > 0;) {
        if ((data >> bit) & 1)
            ctrl |= kCtrlMdioData;
        else
            ctrl &= ~kCtrlMdioData;
        gqb_write_reg(hw, GQB_CTRL, ctrl);
        gqb_write_flush(hw);
        gqb_usec_delay(10);
        gqb_mdio_clock_high_dorpa(hw, &ctrl);
        gqb_mdio_clock_low_dorpa(hw, &ctrl);
    }
}

uint16_t gqb_mdio_receive_bits_dorpa(gqb_hw* hw) {
    uint32_t ctrl = gqb_read_reg(hw, GQB_CTRL) & ~(kCtrlMdioDir | kCtrlMdioData);
    gqb_write_reg(hw, GQB_CTRL, ctrl);
    gqb_write_flush(hw);
    gqb_mdio_clock_high_dorpa(hw, &ctrl);  // turnaround
    gqb_mdio_clock_low_dorpa(hw, &ctrl);
    uint16_t data = 0;
    for (int i = 0; i < 16; ++i) {
        gqb_mdio_clock_high_dorpa(hw, &ctrl);
        const uint32_t sample = gqb_read_reg(hw, GQB_CTRL);
        gqb_mdio_clock_low_dorpa(hw, &ctrl);
        data = static_cast<uint16_t>(data << 1 | ((sample & kCtrlMdioData) ? 1 : 0));
    }
    gqb_mdio_clock_high_dorpa(hw, &ctrl);
    gqb_mdio_clock_low_dorpa(hw, &ctrl);
    return data;
}

int32_t gqb_read_phy_reg_dorpa(gqb_hw* hw, uint32_t offset, uint16_t* data) {
    GQB_ENTER();
    if (offset > 31) {
        GQB_DEBUG("PHY Address %d is out of range\n", static_cast<int>(offset));
        return GQB_ERR_PARAM;
    }
    gqb_mdio_send_bits_dorpa(hw, 0xFFFFFFFF, 32);  // preamble
    gqb_mdio_send_bits_dorpa(hw, 0x1000 | 0x800 | hw->phy.addr << 5 | offset, 14);
    *data = gqb_mdio_receive_bits_dorpa(hw);
    return GQB_SUCCESS;
}

int32_t gqb_write_phy_reg_dorpa(gqb_hw* hw, uint32_t offset, uint16_t data) {
    GQB_ENTER();
    if (offset > 31) {
        GQB_DEBUG("PHY Address %d is out of range\n", static_cast<int>(offset));
        return GQB_ERR_PARAM;
    }
    gqb_mdio_send_bits_dorpa(hw, 0xFFFFFFFF, 32);
    const uint32_t frame = (0x4000 | 0x1000 | hw->phy.addr << 7 | offset << 2 | 0x2) << 16 | data;
    gqb_mdio_send_bits_dorpa(hw, frame, 32);
    return GQB_SUCCESS;
}

// ---- PHY reset, forced speed, polarity ----------------------------------------------------------

int32_t gqb_phy_hw_reset_dorpa(gqb_hw* hw) {
    GQB_ENTER();
    uint32_t ctrl_ext = gqb_read_reg(hw, GQB_CTRL_EXT);
    ctrl_ext = (ctrl_ext | kCtrlExtPhyResetDir) & ~kCtrlExtPhyResetData;
    gqb_write_reg(hw, GQB_CTRL_EXT, ctrl_ext);
    gqb_write_flush(hw);
    gqb_msec_delay(10);
    gqb_write_reg(hw, GQB_CTRL_EXT, ctrl_ext | kCtrlExtPhyResetData);
    gqb_write_flush(hw);
    gqb_usec_delay(150);
    return hw->phy.ops.get_cfg_done != nullptr ? hw->phy.ops.get_cfg_done(hw) : GQB_SUCCESS;
}

int32_t gqb_phy_force_speed_duplex_dorpa(gqb_hw* hw) {
    GQB_ENTER();
    int32_t ret = gqb_phy_force_speed_duplex_m88(hw);
    if (ret != GQB_SUCCESS) return ret;
    if (!hw->mac.autoneg &&
        (hw->mac.forced_speed_duplex & (GQB_ADVERTISE_10_HALF | GQB_ADVERTISE_10_FULL)))
        ret = gqb_link_polarity_fix_dorpa(hw);
    return ret;
}

int32_t gqb_link_polarity_fix_dorpa(gqb_hw* hw) {
    GQB_ENTER();
    if (hw->phy.ops.write_reg == nullptr) return GQB_SUCCESS;
    int32_t ret = WritePhy(hw, 29, 0x0019);
    if (ret == GQB_SUCCESS) ret = WritePhy(hw, 30, 0xFFFF);
    if (ret == GQB_SUCCESS) ret = WritePhy(hw, 29, 0x0000);
    if (ret != GQB_SUCCESS) return ret;
    // Wait for the link to go down with the transmitter off: the link-status bit clears.
    for (int round = 0; round < 20; ++round) {
        uint16_t status = 0;
        ret = ReadPhy(hw, 1, &status);
        if (ret == GQB_SUCCESS) ret = ReadPhy(hw, 1, &status);
        if (ret != GQB_SUCCESS) return ret;
        if ((status & 0x4) == 0) break;
        gqb_msec_delay(100);
    }
    gqb_msec_delay(1000);
    static constexpr struct {
        uint32_t reg;
        uint16_t value;
        uint32_t ms;
    } kRestore[] = {
        {29, 0x0019, 50}, {30, 0xFFF0, 50}, {30, 0xFF00, 50}, {30, 0x0000, 0}, {29, 0x0000, 0}};
    for (const auto& w : kRestore) {
        ret = WritePhy(hw, w.reg, w.value);
        if (ret != GQB_SUCCESS) return ret;
        if (w.ms != 0) gqb_msec_delay(w.ms);
    }
    bool link = false;
    return gqb_phy_has_link_generic(hw, 20, 100000, &link);
}

// ---- Reset, initialisation, link ----------------------------------------------------------------

int32_t gqb_reset_hw_dorpa(gqb_hw* hw) {
    GQB_ENTER();
    GQB_DEBUG("Masking off all interrupts\n");
    gqb_write_reg(hw, GQB_IMC, 0xFFFFFFFF);
    gqb_write_reg(hw, kRctl, 0);
    gqb_write_reg(hw, GQB_TCTL, 0x8);
    gqb_write_flush(hw);
    gqb_set_tbi_sbp_dorpa(hw, false);
    gqb_msec_delay(10);
    const uint32_t ctrl = gqb_read_reg(hw, GQB_CTRL);
    GQB_DEBUG("Issuing a global reset to dorpa/dorpe MAC\n");
    if (Dorpa(hw))
        gqb_write_reg(hw, GQB_CTRL, ctrl | kCtrlReset);
    else
        (void)gqb_write_reg_io(hw->back, GQB_CTRL, ctrl | kCtrlReset);
    hw->nvm.ops.reload(hw);
    gqb_msec_delay(2);
    gqb_write_reg(hw, GQB_IMC, 0xFFFFFFFF);
    (void)gqb_read_reg(hw, kIcr);
    return GQB_SUCCESS;
}

int32_t gqb_init_hw_dorpa(gqb_hw* hw) {
    GQB_ENTER();
    gqb_mac_info& mac = hw->mac;
    gqb_write_reg(hw, kVet, 0);
    mac.ops.clear_vfta(hw);
    gqb_init_rx_addrs_generic(hw, mac.rar_entry_count);
    GQB_DEBUG("Zeroing the MTA\n");
    for (uint32_t i = 0; i < mac.mta_reg_count; ++i) {
        gqb_write_reg_array(hw, GQB_MTA, i, 0);
        gqb_write_flush(hw);
    }
    if (Dorpa(hw) && hw->dev_spec.dorpa.dma_fairness)
        gqb_write_reg(hw, GQB_CTRL, gqb_read_reg(hw, GQB_CTRL) | kCtrlDmaFairness);
    gqb_pcix_mmrbc_workaround_generic(hw);
    const int32_t ret = mac.ops.setup_link(hw);
    gqb_clear_hw_cntrs_dorpa(hw);
    return ret;
}

int32_t gqb_setup_link_dorpa(gqb_hw* hw) {
    GQB_ENTER();
    if (Dorpa(hw)) {
        uint16_t word = 0;
        if (hw->nvm.ops.read(hw, kNvmInitControl2, 1, &word) != GQB_SUCCESS) {
            GQB_DEBUG("NVM Read Error\n");
            return GQB_ERR_NVM;
        }
        gqb_write_reg(hw, GQB_CTRL_EXT, uint32_t{word & 0xF0u} << 4);
    }
    return gqb_setup_link_generic(hw);
}

int32_t gqb_setup_copper_link_dorpa(gqb_hw* hw) {
    GQB_ENTER();
    uint32_t ctrl = gqb_read_reg(hw, GQB_CTRL) | kCtrlSlu;
    int32_t ret = GQB_SUCCESS;
    if (Dorpa(hw)) {
        gqb_write_reg(hw, GQB_CTRL, ctrl | kCtrlForce);
        ret = hw->phy.ops.reset(hw);
        if (ret != GQB_SUCCESS) return ret;
        hw->phy.reset_disable = false;
    } else {
        gqb_write_reg(hw, GQB_CTRL, ctrl & ~kCtrlForce);
    }
    ret = gqb_copper_link_setup_m88(hw);
    if (ret != GQB_SUCCESS) return ret;
    if (hw->mac.autoneg) {
        ret = gqb_copper_link_autoneg(hw);
        if (ret != GQB_SUCCESS) return ret;
    } else {
        GQB_DEBUG("Forcing Speed and Duplex\n");
        ret = gqb_phy_force_speed_duplex_dorpa(hw);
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
    if (Dorpa(hw)) {
        ret = gqb_config_mac_to_phy_dorpa(hw);
        if (ret != GQB_SUCCESS) return ret;
    } else {
        hw->mac.ops.config_collision_dist(hw);
    }
    return gqb_config_fc_after_link_up_generic(hw);
}

int32_t gqb_config_mac_to_phy_dorpa(gqb_hw* hw) {
    GQB_ENTER();
    if (hw->phy.ops.read_reg == nullptr) return GQB_SUCCESS;
    uint32_t ctrl = (gqb_read_reg(hw, GQB_CTRL) | kCtrlForce) & ~kCtrlSpeedBits;
    uint16_t status = 0;
    int32_t ret = ReadPhy(hw, kM88SpecStatus, &status);
    if (ret != GQB_SUCCESS) return ret;
    if (status & kM88SpecStatusFd) ctrl |= kCtrlFd;
    hw->mac.ops.config_collision_dist(hw);
    if ((status & kM88SpecStatusSpeedMask) == kM88SpecStatus1000)
        ctrl |= kCtrlSpeed1000;
    else if ((status & kM88SpecStatusSpeedMask) == kM88SpecStatus100)
        ctrl |= kCtrlSpeed100;
    gqb_write_reg(hw, GQB_CTRL, ctrl);
    return GQB_SUCCESS;
}

int32_t gqb_check_for_copper_link_dorpa(gqb_hw* hw) {
    GQB_ENTER();
    gqb_mac_info& mac = hw->mac;
    if (!mac.get_link_status) return GQB_SUCCESS;
    bool link = false;
    int32_t ret = gqb_phy_has_link_generic(hw, 1, 0, &link);
    if (ret != GQB_SUCCESS || !link) return ret;
    mac.get_link_status = false;
    (void)gqb_check_downshift_generic(hw);
    if (!mac.autoneg) {
        if (mac.forced_speed_duplex & (GQB_ADVERTISE_10_HALF | GQB_ADVERTISE_10_FULL)) {
            gqb_write_reg(hw, GQB_IMC, 0xFFFFFFFF);
            (void)gqb_link_polarity_fix_dorpa(hw);
            const uint32_t icr = gqb_read_reg(hw, kIcr);
            gqb_write_reg(hw, kIcs, icr & ~0x4u);
            gqb_write_reg(hw, kIms, 0x9D);
        }
        return GQB_ERR_CONFIG;
    }
    if (Dorpa(hw)) {
        ret = gqb_config_mac_to_phy_dorpa(hw);
        if (ret != GQB_SUCCESS) {
            GQB_DEBUG("Error configuring MAC to PHY settings\n");
            return ret;
        }
    } else {
        mac.ops.config_collision_dist(hw);
    }
    if (gqb_config_fc_after_link_up_generic(hw) != GQB_SUCCESS)
        GQB_DEBUG("Error configuring flow control\n");
    if (gqb_tbi_compatibility_enabled_dorpa(hw)) {
        uint16_t speed = 0, duplex = 0;
        ret = mac.ops.get_link_up_info(hw, &speed, &duplex);
        if (ret != GQB_SUCCESS) {
            GQB_DEBUG("Error getting link speed and duplex\n");
            return ret;
        }
        const uint32_t rctl = gqb_read_reg(hw, kRctl);
        if (speed == GQB_SPEED_1000) {
            if (!gqb_tbi_sbp_enabled_dorpa(hw)) {
                gqb_set_tbi_sbp_dorpa(hw, true);
                gqb_write_reg(hw, kRctl, rctl | kRctlSbp);
            }
        } else if (gqb_tbi_sbp_enabled_dorpa(hw)) {
            gqb_set_tbi_sbp_dorpa(hw, false);
            gqb_write_reg(hw, kRctl, rctl & ~kRctlSbp);
        }
    }
    return GQB_SUCCESS;
}

int32_t gqb_setup_fiber_link_dorpa(gqb_hw* hw) {
    GQB_ENTER();
    const uint32_t ctrl = gqb_read_reg(hw, GQB_CTRL);
    hw->mac.ops.config_collision_dist(hw);
    int32_t ret = gqb_commit_fc_settings_generic(hw);
    if (ret != GQB_SUCCESS) return ret;
    GQB_DEBUG("Auto-negotiation enabled\n");
    gqb_write_reg(hw, GQB_CTRL, ctrl & ~kCtrlLinkReset);
    gqb_write_flush(hw);
    gqb_msec_delay(1);
    if (gqb_read_reg(hw, GQB_CTRL) & kCtrlLosNoSignal) {
        GQB_DEBUG("No signal detected\n");
        return GQB_SUCCESS;
    }
    return gqb_poll_fiber_serdes_link_generic(hw);
}

int32_t gqb_check_for_fiber_link_dorpa(gqb_hw* hw) {
    GQB_ENTER();
    gqb_mac_info& mac = hw->mac;
    const uint32_t ctrl = gqb_read_reg(hw, GQB_CTRL);
    const uint32_t status = gqb_read_reg(hw, GQB_STATUS);
    const uint32_t rxcw = gqb_read_reg(hw, GQB_RXCW);
    if (!(ctrl & kCtrlLosNoSignal) && !(status & kStatusLinkUp) && !(rxcw & kRxcwConfig)) {
        if (!mac.autoneg_failed) {
            mac.autoneg_failed = true;
            return GQB_SUCCESS;
        }
        GQB_DEBUG("NOT RXing /C/, disable AutoNeg and force link.\n");
        gqb_write_reg(hw, GQB_TXCW, mac.txcw & ~kTxcwAutoneg);
        gqb_write_reg(hw, GQB_CTRL, ctrl | kCtrlSlu | kCtrlFd);
        const int32_t ret = gqb_config_fc_after_link_up_generic(hw);
        if (ret != GQB_SUCCESS) GQB_DEBUG("Error configuring flow control\n");
        return ret;
    }
    if ((ctrl & kCtrlSlu) && (rxcw & kRxcwConfig)) {
        GQB_DEBUG("RXing /C/, enable AutoNeg and stop forcing link.\n");
        gqb_write_reg(hw, GQB_TXCW, mac.txcw);
        gqb_write_reg(hw, GQB_CTRL, ctrl & ~kCtrlSlu);
        mac.serdes_has_link = true;
    }
    return GQB_SUCCESS;
}

void gqb_write_vfta_dorpa(gqb_hw* hw, uint32_t offset, uint32_t value) {
    GQB_ENTER();
    if (hw->mac.type != gqb_dorpe || (offset & 1) == 0) {
        gqb_write_vfta_generic(hw, offset, value);
        return;
    }
    // dorpe: a write to an odd entry disturbs the even one below it.
    const uint32_t neighbour = gqb_read_reg_array(hw, GQB_VFTA, offset - 1);
    gqb_write_reg_array(hw, GQB_VFTA, offset, value);
    gqb_write_flush(hw);
    gqb_write_reg_array(hw, GQB_VFTA, offset - 1, neighbour);
    gqb_write_flush(hw);
}

namespace {

// On dorpe copper ports the LED pin is active low.
bool InvertedLed(const gqb_hw* hw) {
    return hw->mac.type == gqb_dorpe && Copper(hw);
}

void LedPinOn(gqb_hw* hw) {
    gqb_write_reg(hw, GQB_CTRL, gqb_read_reg(hw, GQB_CTRL) | kCtrlLedOn);
}

void LedPinOff(gqb_hw* hw) {
    gqb_write_reg(hw, GQB_CTRL, (gqb_read_reg(hw, GQB_CTRL) & ~kCtrlLedSwdpin0) | kCtrlLedSwdpio0);
}

}  // namespace

int32_t gqb_led_on_dorpa(gqb_hw* hw) {
    GQB_ENTER();
    if (InvertedLed(hw))
        LedPinOff(hw);
    else
        LedPinOn(hw);
    return GQB_SUCCESS;
}

int32_t gqb_led_off_dorpa(gqb_hw* hw) {
    GQB_ENTER();
    if (InvertedLed(hw))
        LedPinOn(hw);
    else
        LedPinOff(hw);
    return GQB_SUCCESS;
}

void gqb_clear_hw_cntrs_dorpa(gqb_hw* hw) {
    GQB_ENTER();
    gqb_clear_hw_cntrs_base_generic(hw);
    for (uint32_t reg : kDorpaCounters) (void)gqb_read_reg(hw, reg);
}

// ---- TBI compatibility --------------------------------------------------------------------------

namespace {

bool TbiDorpaOnly(gqb_hw* hw, const char* caller) {
    if (Dorpa(hw)) return true;
    PaxPrintDebugMessage(PAX_DEBUG_SHARED_CODE,
                         "%s: TBI compatibility workaround for dorpa only.\n", caller);
    return false;
}

}  // namespace

bool gqb_tbi_compatibility_enabled_dorpa(gqb_hw* hw) {
    GQB_ENTER();
    if (!TbiDorpaOnly(hw, __func__)) return false;
    return (hw->dev_spec.dorpa.tbi_compatibility & GQB_TBI_COMPAT_ENABLED) != 0;
}

void gqb_set_tbi_compatibility_dorpa(gqb_hw* hw, bool on) {
    GQB_ENTER();
    if (!TbiDorpaOnly(hw, __func__)) return;
    uint32_t& tbi = hw->dev_spec.dorpa.tbi_compatibility;
    tbi = on ? tbi | GQB_TBI_COMPAT_ENABLED : tbi & ~GQB_TBI_COMPAT_ENABLED;
}

bool gqb_tbi_sbp_enabled_dorpa(gqb_hw* hw) {
    GQB_ENTER();
    if (!TbiDorpaOnly(hw, __func__)) return false;
    return (hw->dev_spec.dorpa.tbi_compatibility & GQB_TBI_SBP_ENABLED) != 0;
}

void gqb_set_tbi_sbp_dorpa(gqb_hw* hw, bool on) {
    GQB_ENTER();
    uint32_t& tbi = hw->dev_spec.dorpa.tbi_compatibility;
    if (on && (tbi & GQB_TBI_COMPAT_ENABLED))
        tbi |= GQB_TBI_SBP_ENABLED;
    else
        tbi &= ~GQB_TBI_SBP_ENABLED;
}

bool gqb_init_phy_disabled_dorpa(gqb_hw* hw) {
    GQB_ENTER();
    return Dorpa(hw) && hw->dev_spec.dorpa.init_phy_disabled;
}

void gqb_disable_init_phy_dorpa(gqb_hw* hw, bool on) {
    GQB_ENTER();
    if (Dorpa(hw)) hw->dev_spec.dorpa.init_phy_disabled = on;
}

void gqb_tbi_count_adjust_dorpa(gqb_hw* hw, gqb_tbi_stats* stats, uint32_t frame_length,
                                uint8_t* address, uint32_t max_frame_size) {
    GQB_ENTER();
    if (!gqb_tbi_sbp_enabled_dorpa(hw) || stats == nullptr || address == nullptr) return;
    // The frame was counted as a CRC error because of its carrier extension.
    const uint32_t length = frame_length - 1;
    --stats->crcerrs;
    ++stats->gprc;
    stats->gorc += length;
    if (address[0] == 0xFF && address[1] == 0xFF)
        ++stats->bprc;
    else if (address[0] & 0x01)
        ++stats->mprc;
    if (length == max_frame_size && stats->roc > 0) --stats->roc;
    switch (length) {
        case 64:
            ++stats->prc64;
            --stats->prc127;
            break;
        case 127:
            ++stats->prc127;
            --stats->prc255;
            break;
        case 255:
            ++stats->prc255;
            --stats->prc511;
            break;
        case 511:
            ++stats->prc511;
            --stats->prc1023;
            break;
        case 1023:
            ++stats->prc1023;
            --stats->prc1522;
            break;
        case 1522:
            ++stats->prc1522;
            break;
        default:
            break;
    }
}
