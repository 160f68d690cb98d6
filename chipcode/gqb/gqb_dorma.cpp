// The dorma MAC family: dorma, dorpi and dorpo controllers with their m88 PHY, their fiber and
// SerDes ports, and the SerDes and PHY-mode adjustments of the later revisions.
#include "chipcode/gqb/gqb_dorma.h"

#include <cstring>

#include "chipcode/gqb/gqb_api.h"
#include "chipcode/gqb/gqb_ids.h"
#include "chipcode/gqb/gqb_mac.h"
#include "chipcode/gqb/gqb_nvm.h"
#include "chipcode/gqb/gqb_osdep.h"
#include "chipcode/gqb/gqb_phy.h"

namespace {

constexpr uint32_t kCtrlDup = 0x0004;  // the reset register of the later revisions
constexpr uint32_t kVet = 0x0038;
constexpr uint32_t kIcr = 0x00C0;
constexpr uint32_t kRctl = 0x0100;
constexpr uint32_t kTxdctl = 0x3828;
constexpr uint32_t kCtrlSlu = 0x40;
constexpr uint32_t kCtrlForce = 0x1800;
constexpr uint32_t kCtrlReset = 0x4000000;
constexpr uint32_t kCtrlExtSerdesLowPower = 0x20000;
constexpr uint32_t kMancArpEn = 0x2000;
constexpr uint32_t kMancSmbusEn = 0x1;
constexpr uint32_t kEecdLargeMicrowire = 0x200;
constexpr uint16_t kNvmSerdesAmplitude = 6;
constexpr uint16_t kNvmPhyClassWord = 7;
constexpr uint16_t kNvmPhyClassA = 0x8000;

constexpr uint32_t kPhySpecCtrl = 16;
constexpr uint16_t kPhySpecCtrlPowerDownDisable = 0x8;  // keeps the PHY up for the later revisions
constexpr uint32_t kPhySerdesAmplitude = 26;
constexpr uint32_t kPhyPageSelect = 29;
constexpr uint32_t kPhyPageData = 30;

constexpr uint32_t kDormaCounters[] = {0x405C, 0x4060, 0x4064, 0x4068, 0x406C, 0x4070, 0x40D8,
                                       0x40DC, 0x40E0, 0x40E4, 0x40E8, 0x40EC, 0x4004, 0x400C,
                                       0x4034, 0x403C, 0x40F8, 0x40FC, 0x40B4, 0x40B8, 0x40BC};

bool LaterRevision(const gqb_hw* hw) {
    return hw->mac.type == gqb_dorpi_rev2 || hw->mac.type == gqb_dorpo_rev2;
}

int32_t ReadPhy(gqb_hw* hw, uint32_t offset, uint16_t* data) {
    return hw->phy.ops.read_reg(hw, offset, data);
}

int32_t WritePhy(gqb_hw* hw, uint32_t offset, uint16_t data) {
    return hw->phy.ops.write_reg(hw, offset, data);
}

}  // namespace

void gqb_init_function_pointers_dorma(gqb_hw* hw) {
    GQB_ENTER();
    hw->mac.ops.init_params = gqb_init_mac_params_dorma;
    hw->nvm.ops.init_params = gqb_init_nvm_params_dorma;
    hw->phy.ops.init_params = gqb_init_phy_params_dorma;
}

int32_t gqb_init_phy_params_dorma(gqb_hw* hw) {
    GQB_ENTER();
    gqb_phy_info& phy = hw->phy;
    phy.addr = 1;
    phy.autoneg_mask = GQB_ALL_SPEEDS_COPPER;
    phy.reset_delay_us = 10000;
    phy.type = gqb_phy_m88;
    phy.ops.check_polarity = gqb_check_polarity_m88;
    phy.ops.commit = gqb_phy_sw_reset_generic;
    phy.ops.force_speed_duplex = gqb_phy_force_speed_duplex_m88;
    phy.ops.get_cable_length = gqb_get_cable_length_m88;
    phy.ops.get_cfg_done = gqb_get_cfg_done_generic;
    phy.ops.read_reg = gqb_read_phy_reg_m88;
    phy.ops.write_reg = gqb_write_phy_reg_m88;
    phy.ops.reset = gqb_phy_hw_reset_generic;
    phy.ops.get_info = gqb_get_phy_info_m88;
    phy.ops.power_up = gqb_phy_copper_power_up;
    phy.ops.power_down = gqb_phy_power_down_dorma;
    int32_t ret = gqb_get_phy_id(hw);
    if (ret != GQB_SUCCESS) return ret;
    const bool family = hw->mac.type >= gqb_dorma && hw->mac.type <= gqb_dorpo_rev2;
    return family && phy.id == GQB_M88_PHY_ID_DORMA ? GQB_SUCCESS : GQB_ERR_PHY;
}

int32_t gqb_init_nvm_params_dorma(gqb_hw* hw) {
    GQB_ENTER();
    gqb_nvm_info& nvm = hw->nvm;
    nvm.type = GQB_NVM_MICROWIRE_EEPROM;
    nvm.delay_usec = 50;
    nvm.opcode_bits = 3;
    bool large = (gqb_read_reg(hw, GQB_EECD) & kEecdLargeMicrowire) != 0;
    if (nvm.size_override == 3) large = false;
    if (nvm.size_override == 4) large = true;
    nvm.address_bits = large ? 8 : 6;
    nvm.word_size = large ? 256 : 64;
    nvm.ops.acquire = gqb_acquire_nvm_generic;
    nvm.ops.read = gqb_read_nvm_microwire;
    nvm.ops.release = gqb_release_nvm_generic;
    nvm.ops.update = gqb_update_nvm_checksum_generic;
    nvm.ops.valid_led_default = gqb_valid_led_default_generic;
    nvm.ops.validate = gqb_validate_nvm_checksum_generic;
    nvm.ops.write = gqb_write_nvm_microwire;
    return GQB_SUCCESS;
}

int32_t gqb_init_mac_params_dorma(gqb_hw* hw) {
    GQB_ENTER();
    gqb_mac_info& mac = hw->mac;
    if (gqb_device_in_list(GQB_LIST_DORMA_FIBER, hw->device_id))
        hw->phy.media_type = GQB_MEDIA_FIBER;
    else if (gqb_device_in_list(GQB_LIST_DORMA_SERDES, hw->device_id))
        hw->phy.media_type = GQB_MEDIA_INTERNAL_SERDES;
    else
        hw->phy.media_type = GQB_MEDIA_COPPER;
    mac.mta_reg_count = 128;
    mac.rar_entry_count = 15;
    gqb_mac_operations& ops = mac.ops;
    ops.get_bus_info = gqb_get_bus_info_pci_generic;
    ops.set_lan_id = gqb_set_lan_id_multi_port_pci;
    ops.reset_hw = gqb_reset_hw_dorma;
    ops.init_hw = gqb_init_hw_dorma;
    ops.setup_link = gqb_setup_link_generic;
    switch (hw->phy.media_type) {
        case GQB_MEDIA_COPPER:
            ops.setup_physical_interface = gqb_setup_copper_link_dorma;
            ops.check_for_link = gqb_check_for_copper_link_generic;
            ops.get_link_up_info = gqb_get_speed_and_duplex_copper_generic;
            break;
        case GQB_MEDIA_FIBER:
            ops.setup_physical_interface = gqb_setup_fiber_serdes_link_dorma;
            ops.check_for_link = gqb_check_for_fiber_link_generic;
            ops.get_link_up_info = gqb_get_speed_and_duplex_fiber_serdes_generic;
            break;
        case GQB_MEDIA_INTERNAL_SERDES:
            ops.setup_physical_interface = gqb_setup_fiber_serdes_link_dorma;
            ops.check_for_link = gqb_check_for_serdes_link_generic;
            ops.get_link_up_info = gqb_get_speed_and_duplex_fiber_serdes_generic;
            break;
        default:
            return GQB_ERR_CONFIG;
    }
    ops.update_mc_addr_list = gqb_update_mc_addr_list_generic;
    ops.write_vfta = gqb_write_vfta_generic;
    ops.clear_vfta = gqb_clear_vfta_generic;
    ops.id_led_init = gqb_id_led_init_generic;
    ops.setup_led = gqb_setup_led_generic;
    ops.cleanup_led = gqb_cleanup_led_generic;
    ops.led_on = gqb_led_on_generic;
    ops.led_off = gqb_led_off_generic;
    ops.read_mac_addr = gqb_read_mac_addr_dorma;
    ops.clear_hw_cntrs = gqb_clear_hw_cntrs_dorma;
    return GQB_SUCCESS;
}

int32_t gqb_reset_hw_dorma(gqb_hw* hw) {
    GQB_ENTER();
    GQB_DEBUG("Masking off all interrupts\n");
    gqb_write_reg(hw, GQB_IMC, 0xFFFFFFFF);
    gqb_write_reg(hw, kRctl, 0);
    gqb_write_reg(hw, GQB_TCTL, 0x8);
    gqb_write_flush(hw);
    gqb_msec_delay(10);
    const uint32_t ctrl = gqb_read_reg(hw, GQB_CTRL);
    GQB_DEBUG("Issuing a global reset to dorma/dorpi/dorpo MAC\n");
    if (LaterRevision(hw))
        gqb_write_reg(hw, kCtrlDup, ctrl | kCtrlReset);
    else
        (void)gqb_write_reg_io(hw->back, GQB_CTRL, ctrl | kCtrlReset);
    gqb_msec_delay(5);
    gqb_write_reg(hw, GQB_MANC, gqb_read_reg(hw, GQB_MANC) & ~kMancArpEn);
    gqb_write_reg(hw, GQB_IMC, 0xFFFFFFFF);
    (void)gqb_read_reg(hw, kIcr);
    return GQB_SUCCESS;
}

int32_t gqb_init_hw_dorma(gqb_hw* hw) {
    GQB_ENTER();
    gqb_mac_info& mac = hw->mac;
    if (mac.ops.id_led_init(hw) != GQB_SUCCESS)
        GQB_DEBUG("Error initializing identification LED\n");
    GQB_DEBUG("Initializing the IEEE VLAN\n");
    if (mac.type < gqb_dorpi_rev2) gqb_write_reg(hw, kVet, 0);
    mac.ops.clear_vfta(hw);
    gqb_init_rx_addrs_generic(hw, mac.rar_entry_count);
    GQB_DEBUG("Zeroing the MTA\n");
    for (uint32_t i = 0; i < mac.mta_reg_count; ++i) {
        gqb_write_reg_array(hw, GQB_MTA, i, 0);
        gqb_write_flush(hw);
    }
    if (mac.type < gqb_dorpi_rev2) gqb_pcix_mmrbc_workaround_generic(hw);
    const int32_t ret = mac.ops.setup_link(hw);
    gqb_write_reg(hw, kTxdctl, (gqb_read_reg(hw, kTxdctl) & 0xFFC0FFFF) | 0x01010000);
    gqb_clear_hw_cntrs_dorma(hw);
    if (gqb_device_in_list(GQB_LIST_DORPO_SERDES_LOW_POWER, hw->device_id))
        gqb_write_reg(hw, GQB_CTRL_EXT, gqb_read_reg(hw, GQB_CTRL_EXT) | kCtrlExtSerdesLowPower);
    return ret;
}

int32_t gqb_setup_copper_link_dorma(gqb_hw* hw) {
    GQB_ENTER();
    gqb_write_reg(hw, GQB_CTRL, (gqb_read_reg(hw, GQB_CTRL) | kCtrlSlu) & ~kCtrlForce);
    int32_t ret = gqb_set_phy_mode_dorma(hw);
    if (ret != GQB_SUCCESS) return ret;
    if (LaterRevision(hw)) {
        uint16_t data = 0;
        ret = ReadPhy(hw, kPhySpecCtrl, &data);
        if (ret != GQB_SUCCESS) return ret;
        ret =
            WritePhy(hw, kPhySpecCtrl, static_cast<uint16_t>(data | kPhySpecCtrlPowerDownDisable));
        if (ret != GQB_SUCCESS) return ret;
    }
    ret = gqb_copper_link_setup_m88(hw);
    if (ret != GQB_SUCCESS) return ret;
    return gqb_setup_copper_link_generic(hw);
}

int32_t gqb_setup_fiber_serdes_link_dorma(gqb_hw* hw) {
    GQB_ENTER();
    if (LaterRevision(hw)) {
        int32_t ret = GQB_SUCCESS;
        if (hw->phy.media_type == GQB_MEDIA_INTERNAL_SERDES)
            ret = gqb_adjust_serdes_amplitude_dorma(hw);
        if (ret == GQB_SUCCESS) ret = gqb_set_vco_speed_dorma(hw);
        if (ret != GQB_SUCCESS) return ret;
    }
    return gqb_setup_fiber_serdes_link_generic(hw);
}

int32_t gqb_adjust_serdes_amplitude_dorma(gqb_hw* hw) {
    GQB_ENTER();
    uint16_t word = 0;
    int32_t ret = hw->nvm.ops.read(hw, kNvmSerdesAmplitude, 1, &word);
    if (ret != GQB_SUCCESS) return ret;
    if (word == 0xFFFF) return GQB_SUCCESS;
    return WritePhy(hw, kPhySerdesAmplitude, static_cast<uint16_t>(word & 0xF));
}

int32_t gqb_set_vco_speed_dorma(gqb_hw* hw) {
    GQB_ENTER();
    uint16_t saved = 0, data = 0;
    int32_t ret = ReadPhy(hw, kPhyPageSelect, &saved);
    if (ret == GQB_SUCCESS) ret = WritePhy(hw, kPhyPageSelect, 0x5);
    if (ret == GQB_SUCCESS) ret = ReadPhy(hw, kPhyPageData, &data);
    if (ret == GQB_SUCCESS) ret = WritePhy(hw, kPhyPageData, static_cast<uint16_t>(data & ~0x100));
    if (ret == GQB_SUCCESS) ret = WritePhy(hw, kPhyPageSelect, 0x4);
    if (ret == GQB_SUCCESS) ret = ReadPhy(hw, kPhyPageData, &data);
    if (ret == GQB_SUCCESS) ret = WritePhy(hw, kPhyPageData, static_cast<uint16_t>(data | 0x800));
    if (ret == GQB_SUCCESS) ret = WritePhy(hw, kPhyPageSelect, saved);
    return ret;
}

int32_t gqb_set_phy_mode_dorma(gqb_hw* hw) {
    GQB_ENTER();
    if (hw->mac.type != gqb_dorpi_rev2) return GQB_SUCCESS;
    uint16_t word = 0;
    int32_t ret = hw->nvm.ops.read(hw, kNvmPhyClassWord, 1, &word);
    if (ret != GQB_SUCCESS) return ret;
    if (word != 0xFFFF && (word & kNvmPhyClassA)) {
        if (WritePhy(hw, kPhyPageSelect, 0x000B) != GQB_SUCCESS) return GQB_ERR_PHY;
        if (WritePhy(hw, kPhyPageData, 0x8104) != GQB_SUCCESS) return GQB_ERR_PHY;
        hw->phy.reset_disable = false;
    }
    return GQB_SUCCESS;
}

int32_t gqb_read_mac_addr_dorma(gqb_hw* hw) {
    GQB_ENTER();
    for (uint16_t i = 0; i < 3; ++i) {
        uint16_t word = 0;
        int32_t ret = hw->nvm.ops.read(hw, i, 1, &word);
        if (ret != GQB_SUCCESS) {
            GQB_DEBUG("NVM Read Error\n");
            return ret;
        }
        hw->mac.perm_addr[2 * i] = static_cast<uint8_t>(word);
        hw->mac.perm_addr[2 * i + 1] = static_cast<uint8_t>(word >> 8);
    }
    // The second port of a dual-port device: the device's address with its last bit flipped.
    if (hw->bus.func == 1) hw->mac.perm_addr[5] ^= 0x01;
    std::memcpy(hw->mac.addr, hw->mac.perm_addr, GQB_ETH_ADDR_LEN);
    return GQB_SUCCESS;
}

void gqb_phy_power_down_dorma(gqb_hw* hw) {
    GQB_ENTER();
    if (gqb_read_reg(hw, GQB_MANC) & kMancSmbusEn) return;  // manageability keeps the PHY
    gqb_phy_copper_power_down(hw);
}

void gqb_clear_hw_cntrs_dorma(gqb_hw* hw) {
    GQB_ENTER();
    gqb_clear_hw_cntrs_base_generic(hw);
    for (uint32_t reg : kDormaCounters) (void)gqb_read_reg(hw, reg);
}
