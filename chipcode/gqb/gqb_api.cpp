// The gigabit chip code's entry: MAC-type recognition, set-up of the operation tables and the
// dispatch routines.
#include "chipcode/gqb/gqb_api.h"

#include "chipcode/gqb/gqb_dorma.h"
#include "chipcode/gqb/gqb_dorne.h"
#include "chipcode/gqb/gqb_dornu.h"
#include "chipcode/gqb/gqb_dorpa.h"
#include "chipcode/gqb/gqb_felka.h"
#include "chipcode/gqb/gqb_felko.h"
#include "chipcode/gqb/gqb_gravlan.h"
#include "chipcode/gqb/gqb_mac.h"
#include "chipcode/gqb/gqb_manage.h"
#include "chipcode/gqb/gqb_mbx.h"
#include "chipcode/gqb/gqb_nvm.h"
#include "chipcode/gqb/gqb_osdep.h"
#include "chipcode/gqb/gqb_phy.h"
#include "chipcode/gqb/gqb_sabri.h"
#include "chipcode/gqb/gqb_uvarlan.h"
#include "chipcode/gqb/gqb_vf.h"

namespace {

// The family set-up of each family. A MAC type outside them has none and is refused as not
// supported instead of running with the generic defaults only.
constexpr gqb_family_setup kFamilySetups[gqb_family_count] = {
    gqb_init_function_pointers_dornu,   gqb_init_function_pointers_dorpa,
    gqb_init_function_pointers_dorma,   gqb_init_function_pointers_dorne,
    gqb_init_function_pointers_felka,   gqb_init_function_pointers_gravlan,
    gqb_init_function_pointers_uvarlan, gqb_init_function_pointers_felko,
    gqb_init_function_pointers_sabri,   gqb_init_function_pointers_vf,
};

// The shared shape of the four parameter steps.
int32_t RunParams(gqb_hw* hw, int32_t (*entry)(gqb_hw*), const char* missing, const char* failed,
                  const char* caller) {
    if (entry == nullptr) {
        PaxPrintDebugMessage(PAX_DEBUG_SHARED_CODE, missing, caller);
        return GQB_ERR_CONFIG;
    }
    int32_t ret = entry(hw);
    if (ret != GQB_SUCCESS) PaxPrintDebugMessage(PAX_DEBUG_SHARED_CODE, failed, caller);
    return ret;
}

}  // namespace

gqb_family_setup gqb_family_setup_of(gqb_family family) {
    return family < gqb_family_count ? kFamilySetups[family] : nullptr;
}

// ---- MAC type and set-up ------------------------------------------------------------------------

int32_t gqb_set_mac_type(gqb_hw* hw) {
    GQB_ENTER();
    const uint32_t type = gqb_mac_type_of_device(hw->device_id);
    if (type == gqb_undefined) return GQB_ERR_MAC_INIT;
    hw->mac.type = type;
    return GQB_SUCCESS;
}

int32_t gqb_setup_init_funcs(gqb_hw* hw, bool init_device) {
    GQB_ENTER();
    int32_t ret = gqb_set_mac_type(hw);
    if (ret != GQB_SUCCESS) {
        GQB_DEBUG("ERROR: MAC type could not be set properly.\n");
        return ret;
    }
    if (hw->hw_addr == nullptr) {
        GQB_DEBUG("ERROR: Registers not mapped\n");
        return GQB_ERR_CONFIG;
    }
    gqb_init_mac_ops_generic(hw);
    gqb_init_phy_ops_generic(hw);
    gqb_init_nvm_ops_generic(hw);
    gqb_init_mbx_ops_generic(hw);

    gqb_family_setup setup = gqb_family_setup_of(gqb_family_of(hw->mac.type));
    if (setup == nullptr) {
        GQB_DEBUG("Hardware not supported\n");
        return GQB_ERR_CONFIG;
    }
    setup(hw);
    if (!init_device) return GQB_SUCCESS;
    ret = gqb_init_mac_params(hw);
    if (ret == GQB_SUCCESS) ret = gqb_init_nvm_params(hw);
    if (ret == GQB_SUCCESS) ret = gqb_init_phy_params(hw);
    if (ret == GQB_SUCCESS) ret = gqb_init_mbx_params(hw);
    return ret;
}

int32_t gqb_init_mac_params(gqb_hw* hw) {
    GQB_ENTER();
    return RunParams(hw, hw->mac.ops.init_params, "%s: mac.init_mac_params was NULL\n",
                     "%s: MAC Initialization Error\n", __func__);
}

int32_t gqb_init_nvm_params(gqb_hw* hw) {
    GQB_ENTER();
    if (hw->nvm.ops.init_params != nullptr) hw->nvm.write_cycle_ms = 10;
    return RunParams(hw, hw->nvm.ops.init_params, "%s: nvm.init_nvm_params was NULL\n",
                     "%s: NVM Initialization Error\n", __func__);
}

int32_t gqb_init_phy_params(gqb_hw* hw) {
    GQB_ENTER();
    return RunParams(hw, hw->phy.ops.init_params, "%s: phy.init_phy_params was NULL\n",
                     "%s: PHY Initialization Error\n", __func__);
}

int32_t gqb_init_mbx_params(gqb_hw* hw) {
    GQB_ENTER();
    return RunParams(hw, hw->mbx.ops.init_params, "%s: mbx.init_mbx_params was NULL\n",
                     "%s: Mailbox Initialization Error\n", __func__);
}

// ---- Dispatch -----------------------------------------------------------------------------------

// Each calls its entry when set, else answers the empty value of its row.

#define GQB_CALL_OR(entry, empty, ...) \
    ((entry) != nullptr ? (entry)(hw __VA_OPT__(, ) __VA_ARGS__) : (empty))
#define GQB_CALL_IF(entry, ...)                                         \
    do {                                                                \
        if ((entry) != nullptr) (entry)(hw __VA_OPT__(, ) __VA_ARGS__); \
    } while (0)

int32_t gqb_get_bus_info(gqb_hw* hw) {
    GQB_ENTER();
    return GQB_CALL_OR(hw->mac.ops.get_bus_info, GQB_SUCCESS);
}

void gqb_clear_vfta(gqb_hw* hw) {
    GQB_ENTER();
    GQB_CALL_IF(hw->mac.ops.clear_vfta);
}

void gqb_write_vfta(gqb_hw* hw, uint32_t offset, uint32_t value) {
    GQB_ENTER();
    GQB_CALL_IF(hw->mac.ops.write_vfta, offset, value);
}

void gqb_update_mc_addr_list(gqb_hw* hw, uint8_t* addresses, uint32_t count) {
    GQB_ENTER();
    GQB_CALL_IF(hw->mac.ops.update_mc_addr_list, addresses, count);
}

int32_t gqb_force_mac_fc(gqb_hw* hw) {
    GQB_ENTER();
    return gqb_force_mac_fc_generic(hw);
}

int32_t gqb_check_for_link(gqb_hw* hw) {
    GQB_ENTER();
    return GQB_CALL_OR(hw->mac.ops.check_for_link, GQB_ERR_CONFIG);
}

bool gqb_check_mng_mode(gqb_hw* hw) {
    GQB_ENTER();
    return GQB_CALL_OR(hw->mac.ops.check_mng_mode, false);
}

int32_t gqb_reset_hw(gqb_hw* hw) {
    GQB_ENTER();
    return GQB_CALL_OR(hw->mac.ops.reset_hw, GQB_ERR_CONFIG);
}

int32_t gqb_init_hw(gqb_hw* hw) {
    GQB_ENTER();
    return GQB_CALL_OR(hw->mac.ops.init_hw, GQB_ERR_CONFIG);
}

int32_t gqb_setup_link(gqb_hw* hw) {
    GQB_ENTER();
    return GQB_CALL_OR(hw->mac.ops.setup_link, GQB_ERR_CONFIG);
}

int32_t gqb_get_speed_and_duplex(gqb_hw* hw, uint16_t* speed, uint16_t* duplex) {
    GQB_ENTER();
    return GQB_CALL_OR(hw->mac.ops.get_link_up_info, GQB_ERR_CONFIG, speed, duplex);
}

int32_t gqb_setup_led(gqb_hw* hw) {
    GQB_ENTER();
    return GQB_CALL_OR(hw->mac.ops.setup_led, GQB_SUCCESS);
}

int32_t gqb_cleanup_led(gqb_hw* hw) {
    GQB_ENTER();
    return GQB_CALL_OR(hw->mac.ops.cleanup_led, GQB_SUCCESS);
}

int32_t gqb_blink_led(gqb_hw* hw) {
    GQB_ENTER();
    return GQB_CALL_OR(hw->mac.ops.blink_led, GQB_SUCCESS);
}

int32_t gqb_id_led_init(gqb_hw* hw) {
    GQB_ENTER();
    return GQB_CALL_OR(hw->mac.ops.id_led_init, GQB_SUCCESS);
}

int32_t gqb_led_on(gqb_hw* hw) {
    GQB_ENTER();
    return GQB_CALL_OR(hw->mac.ops.led_on, GQB_SUCCESS);
}

int32_t gqb_led_off(gqb_hw* hw) {
    GQB_ENTER();
    return GQB_CALL_OR(hw->mac.ops.led_off, GQB_SUCCESS);
}

void gqb_reset_adaptive(gqb_hw* hw) {
    GQB_ENTER();
    gqb_reset_adaptive_generic(hw);
}

void gqb_update_adaptive(gqb_hw* hw) {
    GQB_ENTER();
    gqb_update_adaptive_generic(hw);
}

int32_t gqb_disable_pcie_master(gqb_hw* hw) {
    GQB_ENTER();
    return gqb_disable_pcie_master_generic(hw);
}

void gqb_config_collision_dist(gqb_hw* hw) {
    GQB_ENTER();
    GQB_CALL_IF(hw->mac.ops.config_collision_dist);
}

int32_t gqb_rar_set(gqb_hw* hw, uint8_t* address, uint32_t index) {
    GQB_ENTER();
    return GQB_CALL_OR(hw->mac.ops.rar_set, GQB_SUCCESS, address, index);
}

int32_t gqb_validate_mdi_setting(gqb_hw* hw) {
    GQB_ENTER();
    return GQB_CALL_OR(hw->mac.ops.validate_mdi_setting, GQB_SUCCESS);
}

uint32_t gqb_hash_mc_addr(gqb_hw* hw, uint8_t* address) {
    GQB_ENTER();
    return gqb_hash_mc_addr_generic(hw, address);
}

void gqb_get_mac_addr(gqb_hw* hw, uint8_t* address) {
    GQB_ENTER();
    GQB_CALL_IF(hw->mac.ops.get_mac_addr, address);
}

void gqb_clear_hw_cntrs(gqb_hw* hw) {
    GQB_ENTER();
    GQB_CALL_IF(hw->mac.ops.clear_hw_cntrs);
}

int32_t gqb_set_obff_timer(gqb_hw* hw, uint32_t timer) {
    GQB_ENTER();
    return GQB_CALL_OR(hw->mac.ops.set_obff_timer, GQB_SUCCESS, timer);
}

int32_t gqb_read_mac_addr(gqb_hw* hw) {
    GQB_ENTER();
    if (hw->mac.ops.read_mac_addr != nullptr) return hw->mac.ops.read_mac_addr(hw);
    return gqb_read_mac_addr_generic(hw);
}

int32_t gqb_write_8bit_ctrl_reg(gqb_hw* hw, uint32_t reg, uint32_t offset, uint8_t data) {
    GQB_ENTER();
    return gqb_write_8bit_ctrl_reg_generic(hw, reg, offset, data);
}

void gqb_power_up_fiber_serdes_link(gqb_hw* hw) {
    GQB_ENTER();
    GQB_CALL_IF(hw->mac.ops.power_up_serdes);
}

void gqb_shutdown_fiber_serdes_link(gqb_hw* hw) {
    GQB_ENTER();
    GQB_CALL_IF(hw->mac.ops.shutdown_serdes);
}

int32_t gqb_mng_write_dhcp_info(gqb_hw* hw, const uint8_t* buffer, uint16_t length) {
    GQB_ENTER();
    return gqb_mng_write_dhcp_info_generic(hw, buffer, length);
}

bool gqb_enable_tx_pkt_filtering(gqb_hw* hw) {
    GQB_ENTER();
    return gqb_enable_tx_pkt_filtering_generic(hw);
}

int32_t gqb_mng_host_if_write(gqb_hw* hw, const uint8_t* buffer, uint16_t length, uint16_t offset,
                              uint8_t* sum) {
    GQB_ENTER();
    return gqb_mng_host_if_write_generic(hw, buffer, length, offset, sum);
}

int32_t gqb_mng_write_cmd_header(gqb_hw* hw, gqb_host_mng_command_header* header) {
    GQB_ENTER();
    return gqb_mng_write_cmd_header_generic(hw, header);
}

int32_t gqb_mng_enable_host_if(gqb_hw* hw) {
    GQB_ENTER();
    return gqb_mng_enable_host_if_generic(hw);
}

int32_t gqb_get_thermal_sensor_data(gqb_hw* hw) {
    GQB_ENTER();
    return GQB_CALL_OR(hw->mac.ops.get_thermal_sensor_data, GQB_SUCCESS);
}

int32_t gqb_init_thermal_sensor_thresh(gqb_hw* hw) {
    GQB_ENTER();
    return GQB_CALL_OR(hw->mac.ops.init_thermal_sensor_thresh, GQB_SUCCESS);
}

int32_t gqb_check_downshift(gqb_hw* hw) {
    GQB_ENTER();
    return gqb_check_downshift_generic(hw);
}

int32_t gqb_check_polarity(gqb_hw* hw) {
    GQB_ENTER();
    return GQB_CALL_OR(hw->phy.ops.check_polarity, GQB_SUCCESS);
}

int32_t gqb_check_reset_block(gqb_hw* hw) {
    GQB_ENTER();
    return GQB_CALL_OR(hw->phy.ops.check_reset_block, GQB_SUCCESS);
}

int32_t gqb_read_phy_reg(gqb_hw* hw, uint32_t offset, uint16_t* data) {
    GQB_ENTER();
    return GQB_CALL_OR(hw->phy.ops.read_reg, GQB_SUCCESS, offset, data);
}

int32_t gqb_write_phy_reg(gqb_hw* hw, uint32_t offset, uint16_t data) {
    GQB_ENTER();
    return GQB_CALL_OR(hw->phy.ops.write_reg, GQB_SUCCESS, offset, data);
}

void gqb_release_phy(gqb_hw* hw) {
    GQB_ENTER();
    GQB_CALL_IF(hw->phy.ops.release);
}

int32_t gqb_acquire_phy(gqb_hw* hw) {
    GQB_ENTER();
    return GQB_CALL_OR(hw->phy.ops.acquire, GQB_SUCCESS);
}

int32_t gqb_cfg_on_link_up(gqb_hw* hw) {
    GQB_ENTER();
    return GQB_CALL_OR(hw->phy.ops.cfg_on_link_up, GQB_SUCCESS);
}

int32_t gqb_read_tmsn_reg(gqb_hw* hw, uint32_t offset, uint16_t* data) {
    GQB_ENTER();
    return gqb_read_tmsn_reg_acquire(hw, offset, data);
}

int32_t gqb_write_tmsn_reg(gqb_hw* hw, uint32_t offset, uint16_t data) {
    GQB_ENTER();
    return gqb_write_tmsn_reg_acquire(hw, offset, data);
}

int32_t gqb_get_cable_length(gqb_hw* hw) {
    GQB_ENTER();
    return GQB_CALL_OR(hw->phy.ops.get_cable_length, GQB_SUCCESS);
}

int32_t gqb_get_phy_info(gqb_hw* hw) {
    GQB_ENTER();
    return GQB_CALL_OR(hw->phy.ops.get_info, GQB_SUCCESS);
}

int32_t gqb_phy_hw_reset(gqb_hw* hw) {
    GQB_ENTER();
    return GQB_CALL_OR(hw->phy.ops.reset, GQB_SUCCESS);
}

int32_t gqb_phy_commit(gqb_hw* hw) {
    GQB_ENTER();
    return GQB_CALL_OR(hw->phy.ops.commit, GQB_SUCCESS);
}

int32_t gqb_set_d0_lplu_state(gqb_hw* hw, bool active) {
    GQB_ENTER();
    return GQB_CALL_OR(hw->phy.ops.set_d0_lplu_state, GQB_SUCCESS, active);
}

int32_t gqb_set_d3_lplu_state(gqb_hw* hw, bool active) {
    GQB_ENTER();
    return GQB_CALL_OR(hw->phy.ops.set_d3_lplu_state, GQB_SUCCESS, active);
}

int32_t gqb_power_up_phy(gqb_hw* hw) {
    GQB_ENTER();
    GQB_CALL_IF(hw->phy.ops.power_up);
    return gqb_setup_link(hw);
}

void gqb_power_down_phy(gqb_hw* hw) {
    GQB_ENTER();
    GQB_CALL_IF(hw->phy.ops.power_down);
}

int32_t gqb_read_pba_string(gqb_hw* hw, uint8_t* buffer, uint32_t size) {
    GQB_ENTER();
    return gqb_read_pba_string_generic(hw, buffer, size);
}

int32_t gqb_read_pba_length(gqb_hw* hw, uint32_t* length) {
    GQB_ENTER();
    return gqb_read_pba_length_generic(hw, length);
}

int32_t gqb_read_pba_num(gqb_hw* hw, uint32_t* number) {
    GQB_ENTER();
    return gqb_read_pba_num_generic(hw, number);
}

int32_t gqb_validate_nvm_checksum(gqb_hw* hw) {
    GQB_ENTER();
    return GQB_CALL_OR(hw->nvm.ops.validate, GQB_ERR_CONFIG);
}

int32_t gqb_update_nvm_checksum(gqb_hw* hw) {
    GQB_ENTER();
    return GQB_CALL_OR(hw->nvm.ops.update, GQB_ERR_CONFIG);
}

void gqb_reload_nvm(gqb_hw* hw) {
    GQB_ENTER();
    GQB_CALL_IF(hw->nvm.ops.reload);
}

int32_t gqb_read_nvm(gqb_hw* hw, uint16_t offset, uint16_t words, uint16_t* data) {
    GQB_ENTER();
    return GQB_CALL_OR(hw->nvm.ops.read, GQB_ERR_CONFIG, offset, words, data);
}

int32_t gqb_write_nvm(gqb_hw* hw, uint16_t offset, uint16_t words, uint16_t* data) {
    GQB_ENTER();
    return GQB_CALL_OR(hw->nvm.ops.write, GQB_SUCCESS, offset, words, data);
}

int32_t gqb_get_protected_block_size(gqb_hw* hw, gqb_protected_block* entry, uint16_t* image,
                                     uint32_t image_words) {
    GQB_ENTER();
    return GQB_CALL_OR(hw->nvm.ops.get_protected_block_size, GQB_ERR_CONFIG, entry, image,
                       image_words);
}

int32_t gqb_get_protected_blocks(gqb_hw* hw, gqb_protected_block* entries, uint16_t* count,
                                 uint32_t selection, uint16_t* image, uint32_t image_words) {
    GQB_ENTER();
    return GQB_CALL_OR(hw->nvm.ops.get_protected_blocks, GQB_ERR_CONFIG, entries, count, selection,
                       image, image_words);
}

int32_t gqb_read_protected_blocks(gqb_hw* hw, gqb_protected_block* table, uint16_t count,
                                  uint16_t* image, uint32_t image_words) {
    GQB_ENTER();
    return GQB_CALL_OR(hw->nvm.ops.read_protected_blocks, GQB_ERR_CONFIG, table, count, image,
                       image_words);
}

int32_t gqb_write_protected_blocks(gqb_hw* hw, gqb_protected_block* table, uint16_t count,
                                   uint16_t* image, uint32_t image_words) {
    GQB_ENTER();
    return GQB_CALL_OR(hw->nvm.ops.write_protected_blocks, GQB_ERR_CONFIG, table, count, image,
                       image_words);
}
