// The dornu MAC family: the first gigabit controller, fiber only, whose register map keeps about
// twenty registers at older addresses. Every register access of the chip code to it goes through
// the map (gqb_ids.h).
#include "chipcode/gqb/gqb_dornu.h"

#include <cstring>

#include "chipcode/gqb/gqb_api.h"
#include "chipcode/gqb/gqb_mac.h"
#include "chipcode/gqb/gqb_nvm.h"
#include "chipcode/gqb/gqb_osdep.h"

namespace {

constexpr uint32_t kIcr = 0x00C0;
constexpr uint32_t kRctl = 0x0100;
constexpr uint32_t kVet = 0x0038;
constexpr uint32_t kCtrlDmaFairness = 0x4;
constexpr uint32_t kCtrlReset = 0x4000000;
constexpr uint32_t kCtrlLedOn = 0x440000;
constexpr uint32_t kCtrlSwdpin0 = 0x40000;
constexpr uint32_t kCtrlSwdpio0 = 0x400000;
constexpr uint32_t kRahValid = 0x80000000;
constexpr uint8_t kRevisionNeedsMwiOff = 2;
constexpr uint16_t kPciCommandMwi = 0x10;

constexpr uint32_t kDornuCounters[] = {0x405C, 0x4060, 0x4064, 0x4068, 0x406C, 0x4070,
                                       0x40D8, 0x40DC, 0x40E0, 0x40E4, 0x40E8, 0x40EC};

bool FirstRevision(const gqb_hw* hw) {
    return hw->revision_id == kRevisionNeedsMwiOff;
}

void RestoreMwi(gqb_hw* hw) {
    if (hw->bus.pci_cmd_word & kPciCommandMwi) (void)gqb_pci_set_mwi(hw);
}

}  // namespace

uint32_t gqb_translate_register_dornu(uint32_t reg) {
    for (const gqb_register_move& move : gqb_dornu_register_moves())
        if (move.offset == reg) return move.dornu;
    return reg;
}

void gqb_init_function_pointers_dornu(gqb_hw* hw) {
    GQB_ENTER();
    hw->mac.ops.init_params = gqb_init_mac_params_dornu;
    hw->nvm.ops.init_params = gqb_init_nvm_params_dornu;
    hw->phy.ops.init_params = gqb_init_phy_params_dornu;
}

int32_t gqb_init_phy_params_dornu(gqb_hw* hw) {
    GQB_ENTER();
    hw->phy.type = gqb_phy_none;
    return GQB_SUCCESS;
}

int32_t gqb_init_nvm_params_dornu(gqb_hw* hw) {
    GQB_ENTER();
    gqb_nvm_info& nvm = hw->nvm;
    nvm.type = GQB_NVM_MICROWIRE_EEPROM;
    nvm.word_size = 64;
    nvm.delay_usec = 50;
    nvm.address_bits = 6;
    nvm.opcode_bits = 3;
    nvm.ops.read = gqb_read_nvm_microwire;
    nvm.ops.release = gqb_stop_nvm;
    nvm.ops.write = gqb_write_nvm_microwire;
    nvm.ops.update = gqb_update_nvm_checksum_generic;
    nvm.ops.validate = gqb_validate_nvm_checksum_generic;
    return GQB_SUCCESS;
}

int32_t gqb_init_mac_params_dornu(gqb_hw* hw) {
    GQB_ENTER();
    gqb_mac_info& mac = hw->mac;
    hw->phy.media_type = GQB_MEDIA_FIBER;
    mac.mta_reg_count = 128;
    mac.rar_entry_count = 15;
    gqb_mac_operations& ops = mac.ops;
    ops.get_bus_info = gqb_get_bus_info_dornu;
    ops.set_lan_id = gqb_set_lan_id_multi_port_pci;
    ops.reset_hw = gqb_reset_hw_dornu;
    ops.init_hw = gqb_init_hw_dornu;
    ops.setup_link = gqb_setup_link_dornu;
    ops.setup_physical_interface = gqb_setup_fiber_serdes_link_generic;
    ops.check_for_link = gqb_check_for_fiber_link_generic;
    ops.get_link_up_info = gqb_get_speed_and_duplex_fiber_serdes_generic;
    ops.update_mc_addr_list = gqb_update_mc_addr_list_generic;
    ops.write_vfta = gqb_write_vfta_generic;
    ops.clear_vfta = gqb_clear_vfta_generic;
    ops.read_mac_addr = gqb_read_mac_addr_dornu;
    ops.rar_set = gqb_rar_set_dornu;
    ops.led_on = gqb_led_on_dornu;
    ops.led_off = gqb_led_off_dornu;
    ops.clear_hw_cntrs = gqb_clear_hw_cntrs_dornu;
    return GQB_SUCCESS;
}

int32_t gqb_get_bus_info_dornu(gqb_hw* hw) {
    GQB_ENTER();
    hw->bus.type = GQB_BUS_TYPE_PCI;
    hw->bus.speed = GQB_BUS_SPEED_UNKNOWN;
    hw->bus.width = GQB_BUS_WIDTH_UNKNOWN;
    return GQB_SUCCESS;
}

int32_t gqb_reset_hw_dornu(gqb_hw* hw) {
    GQB_ENTER();
    if (FirstRevision(hw)) {
        GQB_DEBUG("Disabling MWI on dornu rev 2\n");
        (void)gqb_pci_clear_mwi(hw);
    }
    GQB_DEBUG("Masking off all interrupts\n");
    gqb_write_reg(hw, GQB_IMC, 0xFFFFFFFF);
    gqb_write_reg(hw, kRctl, 0);
    gqb_write_reg(hw, GQB_TCTL, 0x8);
    gqb_write_flush(hw);
    gqb_msec_delay(10);
    const uint32_t ctrl = gqb_read_reg(hw, GQB_CTRL);
    GQB_DEBUG("Issuing a global reset to dornu/dorpa MAC\n");
    gqb_write_reg(hw, GQB_CTRL, ctrl | kCtrlReset);
    hw->nvm.ops.reload(hw);
    gqb_msec_delay(2);
    gqb_write_reg(hw, GQB_IMC, 0xFFFFFFFF);
    (void)gqb_read_reg(hw, kIcr);
    if (FirstRevision(hw)) RestoreMwi(hw);
    return GQB_SUCCESS;
}

int32_t gqb_init_hw_dornu(gqb_hw* hw) {
    GQB_ENTER();
    gqb_write_reg(hw, kVet, 0);
    hw->mac.ops.clear_vfta(hw);
    if (FirstRevision(hw)) {
        GQB_DEBUG("Disabling MWI on dornu rev 2.0\n");
        (void)gqb_pci_clear_mwi(hw);
        gqb_write_reg(hw, kRctl, 0x1);  // receiver reset
        gqb_write_flush(hw);
        gqb_msec_delay(5);
    }
    gqb_init_rx_addrs_generic(hw, hw->mac.rar_entry_count);
    if (FirstRevision(hw)) {
        gqb_write_reg(hw, kRctl, 0);
        gqb_write_flush(hw);
        gqb_msec_delay(1);
        RestoreMwi(hw);
    }
    GQB_DEBUG("Zeroing the MTA\n");
    for (uint32_t i = 0; i < hw->mac.mta_reg_count; ++i) gqb_write_reg_array(hw, GQB_MTA, i, 0);
    if (hw->dev_spec.dornu.dma_fairness)
        gqb_write_reg(hw, GQB_CTRL, gqb_read_reg(hw, GQB_CTRL) | kCtrlDmaFairness);
    const int32_t ret = gqb_setup_link_dornu(hw);
    gqb_clear_hw_cntrs_dornu(hw);
    return ret;
}

int32_t gqb_setup_link_dornu(gqb_hw* hw) {
    GQB_ENTER();
    int32_t ret = gqb_set_default_fc_generic(hw);
    if (ret != GQB_SUCCESS) return ret;
    hw->fc.requested_mode &= ~GQB_FC_TX_PAUSE;
    hw->fc.current_mode = hw->fc.requested_mode;
    GQB_DEBUG("After fix-ups FlowControl is now = %x\n", hw->fc.current_mode);
    ret = hw->mac.ops.setup_physical_interface(hw);
    if (ret != GQB_SUCCESS) return ret;
    GQB_DEBUG("Initializing Flow Control address, type and timer regs\n");
    gqb_write_reg(hw, GQB_FCAL, 0x00C28001);
    gqb_write_reg(hw, GQB_FCAH, 0x0100);
    gqb_write_reg(hw, GQB_FCT, 0x8808);
    gqb_write_reg(hw, GQB_FCTTV, hw->fc.pause_time);
    return gqb_set_fc_watermarks_generic(hw);
}

int32_t gqb_led_on_dornu(gqb_hw* hw) {
    GQB_ENTER();
    gqb_write_reg(hw, GQB_CTRL, gqb_read_reg(hw, GQB_CTRL) | kCtrlLedOn);
    return GQB_SUCCESS;
}

int32_t gqb_led_off_dornu(gqb_hw* hw) {
    GQB_ENTER();
    gqb_write_reg(hw, GQB_CTRL, (gqb_read_reg(hw, GQB_CTRL) & ~kCtrlSwdpin0) | kCtrlSwdpio0);
    return GQB_SUCCESS;
}

int32_t gqb_rar_set_dornu(gqb_hw* hw, uint8_t* address, uint32_t index) {
    GQB_ENTER();
    const uint32_t low = uint32_t{address[0]} | uint32_t{address[1]} << 8 |
                         uint32_t{address[2]} << 16 | uint32_t{address[3]} << 24;
    uint32_t high = uint32_t{address[4]} | uint32_t{address[5]} << 8;
    if (low != 0 || high != 0) high |= kRahValid;
    gqb_write_reg_array(hw, GQB_RA, 2 * index, low);
    gqb_write_reg_array(hw, GQB_RA, 2 * index + 1, high);
    return GQB_SUCCESS;
}

int32_t gqb_read_mac_addr_dornu(gqb_hw* hw) {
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
    std::memcpy(hw->mac.addr, hw->mac.perm_addr, GQB_ETH_ADDR_LEN);
    return GQB_SUCCESS;
}

void gqb_clear_hw_cntrs_dornu(gqb_hw* hw) {
    GQB_ENTER();
    gqb_clear_hw_cntrs_base_generic(hw);
    for (uint32_t reg : kDornuCounters) (void)gqb_read_reg(hw, reg);
}
