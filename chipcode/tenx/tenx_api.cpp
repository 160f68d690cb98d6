// Start-up of the 10 GbE chip code and its API wrappers: the MAC type from the PCI identity,
// the register map of the MAC type, the generic operation tables, and one wrapper per
// operation with its fixed fallback.
#include "chipcode/tenx/tenx_api.h"

#include "chipcode/tenx/tenx_common.h"
#include "chipcode/tenx/tenx_devids.h"
#include "chipcode/tenx/tenx_osdep.h"
#include "chipcode/tenx/tenx_phy.h"
#include "pax/src/paxtypes.h"

// Entries 0-7 register offsets, 8-13 and 16-22 bit masks, 14, 15 and 23 register offsets.
const uint32_t tenx_mvals_map1[TENX_MVALS_COUNT] = {
    0x10010, 0x1001C, 0x10200, 0x10210,   0x10150,   0x10140,   0x10160, 0x10148,
    0x1,     0x2,     0x4,     0x1000000, 0x2000000, 0x4000000, 0x11088, 0x1108C,
    0x1,     0x2,     0x4,     0x8,       0x0,       0x0,       0x0,     0x28,
};
const uint32_t tenx_mvals_map2[TENX_MVALS_COUNT] = {
    0x10010, 0x1001C, 0x10200, 0x10210,   0x10150,   0x10140,   0x10160, 0x10148,
    0x2,     0x4,     0x8,     0x2000000, 0x4000000, 0x8000000, 0x11088, 0x1108C,
    0x1,     0x2,     0x4,     0x8,       0x0,       0x0,       0x0,     0x28,
};
const uint32_t tenx_mvals_map3[TENX_MVALS_COUNT] = {
    0x10010, 0x1001C, 0x10200, 0x10210,   0x10150,   0x10140,   0x10160, 0x10148,
    0x2,     0x4,     0x8,     0x2000000, 0x4000000, 0x8000000, 0x11508, 0x11510,
    0x4000,  0x200,   0x1000,  0x400,     0x800,     0x100,     0x2000,  0x15F5C,
};
const uint32_t tenx_mvals_map4[TENX_MVALS_COUNT] = {
    0x10010, 0x1001C, 0x10200, 0x10210,   0x10150,   0x10140,   0x10160, 0x10148,
    0x2,     0x4,     0x8,     0x2000000, 0x4000000, 0x8000000, 0x11508, 0x11510,
    0x4000,  0x200,   0x1000,  0x400,     0x800,     0x100,     0x2000,  0x15F5C,
};
const uint32_t tenx_mvals_map5[TENX_MVALS_COUNT] = {
    0x15FF8, 0x15F68, 0x15F64, 0x15F6C,   0x15FEC,   0x15F70,   0x15F78, 0x15F74,
    0x2,     0x4,     0x8,     0x2000000, 0x4000000, 0x8000000, 0x11508, 0x11510,
    0x4000,  0x200,   0x1000,  0x400,     0x800,     0x100,     0x2000,  0x15F5C,
};

const uint32_t* tenx_mvals_of(uint32_t mac_type) {
    switch (mac_type) {
        case TENX_MAC_YIMDA:
        case TENX_MAC_YIMDA_VF:
            return tenx_mvals_map2;
        case TENX_MAC_YORVA:
        case TENX_MAC_YORVA_VF:
            return tenx_mvals_map3;
        case TENX_MAC_YORVAEM_X:
        case TENX_MAC_YORVAEM_X_VF:
            return tenx_mvals_map4;
        case TENX_MAC_YORVAEM_A:
        case TENX_MAC_YORVAEM_A_VF:
            return tenx_mvals_map5;
        default:
            return tenx_mvals_map1;
    }
}

// ---- Start-up ------------------------------------------------------------------------------

int32_t tenx_set_mac_type(tenx_hw* hw) {
    TENX_TRACE();
    if (hw->vendor_id != PAX_VENDOR_ID) {
        TENX_DEBUG("%s: Unsupported vendor id: %x\n", hw->vendor_id);
        return TENX_ERR_DEVICE_NOT_SUPPORTED;
    }
    hw->mvals = tenx_mvals_map1;
    int32_t status = TENX_SUCCESS;
    const tenx_device_id_row* row = tenx_find_device_id(hw->device_id);
    if (row == nullptr) {
        TENX_DEBUG("%s: Unsupported device id: %x\n", hw->device_id);
        status = TENX_ERR_DEVICE_NOT_SUPPORTED;
    } else {
        hw->mac.type = row->mac_type;
        hw->mvals = tenx_mvals_of(row->mac_type);
    }
    TENX_DEBUG("%s: tenx_set_mac_type found mac: %d, returns: %d\n", hw->mac.type, status);
    return status;
}

int32_t tenx_init_shared_code(tenx_hw* hw) {
    TENX_TRACE();
    tenx_set_mac_type(hw);
    int32_t status;
    switch (hw->mac.type) {
        case TENX_MAC_TARKA:
            status = tenx_init_ops_tarka(hw);
            break;
        case TENX_MAC_TARKE:
            status = tenx_init_ops_tarke(hw);
            break;
        case TENX_MAC_YIMDA:
            status = tenx_init_ops_Yimda(hw);
            break;
        case TENX_MAC_YORVA:
            status = tenx_init_ops_Yorva(hw);
            break;
        case TENX_MAC_YORVAEM_X:
            status = tenx_init_ops_YorvaEM_x(hw);
            break;
        case TENX_MAC_YORVAEM_A:
            status = tenx_init_ops_YorvaEM_a(hw);
            break;
        case TENX_MAC_TARKE_VF:
        case TENX_MAC_YIMDA_VF:
        case TENX_MAC_YORVA_VF:
        case TENX_MAC_YORVAEM_X_VF:
        case TENX_MAC_YORVAEM_A_VF:
            status = tenx_init_ops_vf(hw);
            break;
        default:
            status = TENX_ERR_DEVICE_NOT_SUPPORTED;
            break;
    }
    hw->mac.max_link_up_time = 90;
    return status;
}

int32_t tenx_init_ops_generic(tenx_hw* hw) {
    tenx_eeprom_operations& eeprom = hw->eeprom.ops;
    tenx_mac_operations& mac = hw->mac.ops;
    const uint32_t eec = tenx_read_reg(hw, TENX_MVALS(hw, TENX_MVALS_EEC));
    TENX_TRACE();

    eeprom.init_params = tenx_init_eeprom_params_generic;
    if (eec & TENX_EEC_PRES) {
        eeprom.read = tenx_read_eerd_generic;
        eeprom.read_buffer = tenx_read_eerd_buffer_generic;
    } else {
        eeprom.read = tenx_read_eeprom_bit_bang_generic;
        eeprom.read_buffer = tenx_read_eeprom_buffer_bit_bang_generic;
    }
    eeprom.write = tenx_write_eeprom_generic;
    eeprom.write_buffer = tenx_write_eeprom_buffer_bit_bang_generic;
    eeprom.validate_checksum = tenx_validate_eeprom_checksum_generic;
    eeprom.update_checksum = tenx_update_eeprom_checksum_generic;
    eeprom.calc_checksum = tenx_calc_eeprom_checksum_generic;
    eeprom.get_protected_block_size = tenx_get_protected_block_size_generic;
    eeprom.read_protected_blocks = tenx_read_protected_blocks_generic;
    eeprom.write_protected_blocks = tenx_write_protected_blocks_generic;

    mac.init_hw = tenx_init_hw_generic;
    mac.reset_hw = nullptr;
    mac.start_hw = tenx_start_hw_generic;
    mac.clear_hw_cntrs = tenx_clear_hw_cntrs_generic;
    mac.get_media_type = nullptr;
    mac.get_supported_physical_layer = nullptr;
    mac.get_mac_addr = tenx_get_mac_addr_generic;
    mac.stop_adapter = tenx_stop_adapter_generic;
    mac.get_bus_info = tenx_get_bus_info_generic;
    mac.set_lan_id = tenx_set_lan_id_multi_port_pcie;
    mac.enable_rx_dma = tenx_enable_rx_dma_generic;
    mac.acquire_swfw_sync = tenx_acquire_swfw_sync;
    mac.release_swfw_sync = tenx_release_swfw_sync;
    mac.read_link_control = tenx_read_link_control_generic;
    mac.write_link_control = tenx_write_link_control_generic;
    mac.setup_link = nullptr;
    mac.check_link = nullptr;
    mac.get_link_capabilities = nullptr;
    mac.led_on = tenx_led_on_generic;
    mac.led_off = tenx_led_off_generic;
    mac.blink_led_start = tenx_blink_led_start_generic;
    mac.blink_led_stop = tenx_blink_led_stop_generic;
    mac.set_rar = tenx_set_rar_generic;
    mac.clear_rar = tenx_clear_rar_generic;
    mac.insert_mac_addr = nullptr;
    mac.set_qsplit = nullptr;
    mac.clear_qsplit = nullptr;
    mac.init_rx_addrs = tenx_init_rx_addrs_generic;
    mac.update_uc_addr_list = tenx_update_uc_addr_list_generic;
    mac.update_mc_addr_list = tenx_update_mc_addr_list_generic;
    mac.enable_mc = tenx_enable_mc_generic;
    mac.disable_mc = tenx_disable_mc_generic;
    mac.clear_vfta = nullptr;
    mac.set_vfta = nullptr;
    mac.set_vlvf = nullptr;
    mac.init_uta_tables = nullptr;
    mac.fc_enable = tenx_fc_enable_generic;
    mac.setup_fc = tenx_setup_fc_generic;
    mac.fc_autoneg = tenx_fc_autoneg;
    mac.dmac_update_tcs = nullptr;
    mac.dmac_config_tcs = nullptr;
    mac.dmac_config = nullptr;
    mac.disable_rx = tenx_disable_rx_generic;
    mac.enable_rx = tenx_enable_rx_generic;
    return TENX_SUCCESS;
}

// ---- Wrappers ------------------------------------------------------------------------------

// The slot's result, or the fallback when the slot is empty.
#define TENX_CALL(table, op, fallback, ...)                                              \
    return hw->table.ops.op != nullptr ? hw->table.ops.op(hw __VA_OPT__(, ) __VA_ARGS__) \
                                       : (fallback)
// An operation without result: nothing when the slot is empty.
#define TENX_CALL_VOID(table, op, ...) \
    if (hw->table.ops.op != nullptr) hw->table.ops.op(hw __VA_OPT__(, ) __VA_ARGS__)

int32_t tenx_init_hw(tenx_hw* hw) {
    TENX_CALL(mac, init_hw, TENX_NOT_IMPLEMENTED);
}
int32_t tenx_reset_hw(tenx_hw* hw) {
    TENX_CALL(mac, reset_hw, TENX_NOT_IMPLEMENTED);
}
int32_t tenx_start_hw(tenx_hw* hw) {
    TENX_CALL(mac, start_hw, TENX_NOT_IMPLEMENTED);
}
int32_t tenx_clear_hw_cntrs(tenx_hw* hw) {
    TENX_CALL(mac, clear_hw_cntrs, TENX_NOT_IMPLEMENTED);
}
void tenx_enable_relaxed_ordering(tenx_hw* hw) {
    TENX_CALL_VOID(mac, enable_relaxed_ordering);
}
uint32_t tenx_get_media_type(tenx_hw* hw) {
    TENX_CALL(mac, get_media_type, tenx_media_type_unknown);
}
uint32_t tenx_get_supported_physical_layer(tenx_hw* hw) {
    TENX_CALL(mac, get_supported_physical_layer, 0u);
}
int32_t tenx_get_mac_addr(tenx_hw* hw, uint8_t* mac) {
    TENX_CALL(mac, get_mac_addr, TENX_NOT_IMPLEMENTED, mac);
}
int32_t tenx_get_san_mac_addr(tenx_hw* hw, uint8_t* mac) {
    TENX_CALL(mac, get_san_mac_addr, TENX_NOT_IMPLEMENTED, mac);
}
int32_t tenx_set_san_mac_addr(tenx_hw* hw, uint8_t* mac) {
    TENX_CALL(mac, set_san_mac_addr, TENX_NOT_IMPLEMENTED, mac);
}
int32_t tenx_get_device_caps(tenx_hw* hw, uint16_t* caps) {
    TENX_CALL(mac, get_device_caps, TENX_NOT_IMPLEMENTED, caps);
}
int32_t tenx_get_wwn_prefix(tenx_hw* hw, uint16_t* wwnn, uint16_t* wwpn) {
    TENX_CALL(mac, get_wwn_prefix, TENX_NOT_IMPLEMENTED, wwnn, wwpn);
}
int32_t tenx_get_fcoe_boot_status(tenx_hw* hw, uint16_t* status) {
    TENX_CALL(mac, get_fcoe_boot_status, TENX_NOT_IMPLEMENTED, status);
}
int32_t tenx_get_bus_info(tenx_hw* hw) {
    TENX_CALL(mac, get_bus_info, TENX_NOT_IMPLEMENTED);
}
int32_t tenx_stop_adapter(tenx_hw* hw) {
    TENX_CALL(mac, stop_adapter, TENX_NOT_IMPLEMENTED);
}
int32_t tenx_read_analog_reg8(tenx_hw* hw, uint32_t reg, uint8_t* value) {
    TENX_CALL(mac, read_analog_reg8, TENX_NOT_IMPLEMENTED, reg, value);
}
int32_t tenx_write_analog_reg8(tenx_hw* hw, uint32_t reg, uint8_t value) {
    TENX_CALL(mac, write_analog_reg8, TENX_NOT_IMPLEMENTED, reg, value);
}
int32_t tenx_enable_rx_dma(tenx_hw* hw, uint32_t value) {
    TENX_CALL(mac, enable_rx_dma, TENX_NOT_IMPLEMENTED, value);
}
int32_t tenx_disable_sec_rx_path(tenx_hw* hw) {
    TENX_CALL(mac, disable_sec_rx_path, TENX_NOT_IMPLEMENTED);
}
int32_t tenx_enable_sec_rx_path(tenx_hw* hw) {
    TENX_CALL(mac, enable_sec_rx_path, TENX_NOT_IMPLEMENTED);
}
int32_t tenx_acquire_swfw_semaphore(tenx_hw* hw, uint32_t mask) {
    TENX_CALL(mac, acquire_swfw_sync, TENX_NOT_IMPLEMENTED, mask);
}
void tenx_release_swfw_semaphore(tenx_hw* hw, uint32_t mask) {
    TENX_CALL_VOID(mac, release_swfw_sync, mask);
}
void tenx_init_swfw_semaphore(tenx_hw* hw) {
    TENX_CALL_VOID(mac, init_swfw_sync);
}
void tenx_disable_tx_laser(tenx_hw* hw) {
    TENX_CALL_VOID(mac, disable_tx_laser);
}
void tenx_enable_tx_laser(tenx_hw* hw) {
    TENX_CALL_VOID(mac, enable_tx_laser);
}
void tenx_flap_tx_laser(tenx_hw* hw) {
    TENX_CALL_VOID(mac, flap_tx_laser);
}
int32_t tenx_setup_link(tenx_hw* hw, uint32_t speed, bool wait) {
    TENX_CALL(mac, setup_link, TENX_NOT_IMPLEMENTED, speed, wait);
}
int32_t tenx_setup_mac_link(tenx_hw* hw, uint32_t speed, bool wait) {
    TENX_CALL(mac, setup_mac_link, TENX_NOT_IMPLEMENTED, speed, wait);
}
int32_t tenx_check_link(tenx_hw* hw, uint32_t* speed, bool* up, bool wait) {
    TENX_CALL(mac, check_link, TENX_NOT_IMPLEMENTED, speed, up, wait);
}
int32_t tenx_get_link_capabilities(tenx_hw* hw, uint32_t* speed, bool* autoneg) {
    TENX_CALL(mac, get_link_capabilities, TENX_NOT_IMPLEMENTED, speed, autoneg);
}
void tenx_set_rate_select_speed(tenx_hw* hw, uint32_t speed) {
    TENX_CALL_VOID(mac, set_rate_select_speed, speed);
}
int32_t tenx_led_on(tenx_hw* hw, uint32_t index) {
    TENX_CALL(mac, led_on, TENX_NOT_IMPLEMENTED, index);
}
int32_t tenx_led_off(tenx_hw* hw, uint32_t index) {
    TENX_CALL(mac, led_off, TENX_NOT_IMPLEMENTED, index);
}
int32_t tenx_blink_led_start(tenx_hw* hw, uint32_t index) {
    TENX_CALL(mac, blink_led_start, TENX_NOT_IMPLEMENTED, index);
}
int32_t tenx_blink_led_stop(tenx_hw* hw, uint32_t index) {
    TENX_CALL(mac, blink_led_stop, TENX_NOT_IMPLEMENTED, index);
}
int32_t tenx_set_rar(tenx_hw* hw, uint32_t index, uint8_t* addr, uint32_t pool, uint32_t enable) {
    TENX_CALL(mac, set_rar, TENX_NOT_IMPLEMENTED, index, addr, pool, enable);
}
int32_t tenx_clear_rar(tenx_hw* hw, uint32_t index) {
    TENX_CALL(mac, clear_rar, TENX_NOT_IMPLEMENTED, index);
}
int32_t tenx_insert_mac_addr(tenx_hw* hw, uint8_t* addr, uint32_t pool) {
    TENX_CALL(mac, insert_mac_addr, TENX_NOT_IMPLEMENTED, addr, pool);
}
int32_t tenx_set_qsplit(tenx_hw* hw, uint32_t index, uint32_t pool) {
    TENX_CALL(mac, set_qsplit, TENX_NOT_IMPLEMENTED, index, pool);
}
int32_t tenx_set_qsplit_san_mac(tenx_hw* hw, uint32_t pool) {
    TENX_CALL(mac, set_qsplit_san_mac, TENX_NOT_IMPLEMENTED, pool);
}
int32_t tenx_clear_qsplit(tenx_hw* hw, uint32_t index, uint32_t pool) {
    TENX_CALL(mac, clear_qsplit, TENX_NOT_IMPLEMENTED, index, pool);
}
int32_t tenx_init_rx_addrs(tenx_hw* hw) {
    TENX_CALL(mac, init_rx_addrs, TENX_NOT_IMPLEMENTED);
}
int32_t tenx_update_uc_addr_list(tenx_hw* hw, uint8_t* list, uint32_t count,
                                 tenx_mc_addr_itr next) {
    TENX_CALL(mac, update_uc_addr_list, TENX_NOT_IMPLEMENTED, list, count, next);
}
int32_t tenx_update_mc_addr_list(tenx_hw* hw, uint8_t* list, uint32_t count, tenx_mc_addr_itr next,
                                 bool clear) {
    TENX_CALL(mac, update_mc_addr_list, TENX_NOT_IMPLEMENTED, list, count, next, clear);
}
int32_t tenx_enable_mc(tenx_hw* hw) {
    TENX_CALL(mac, enable_mc, TENX_NOT_IMPLEMENTED);
}
int32_t tenx_disable_mc(tenx_hw* hw) {
    TENX_CALL(mac, disable_mc, TENX_NOT_IMPLEMENTED);
}
int32_t tenx_clear_vfta(tenx_hw* hw) {
    TENX_CALL(mac, clear_vfta, TENX_NOT_IMPLEMENTED);
}
int32_t tenx_set_vfta(tenx_hw* hw, uint32_t vlan, uint32_t pool, bool on, bool bypass) {
    TENX_CALL(mac, set_vfta, TENX_NOT_IMPLEMENTED, vlan, pool, on, bypass);
}
int32_t tenx_set_vlvf(tenx_hw* hw, uint32_t vlan, uint32_t pool, bool on, uint32_t* delta,
                      uint32_t word, bool bypass) {
    TENX_CALL(mac, set_vlvf, TENX_NOT_IMPLEMENTED, vlan, pool, on, delta, word, bypass);
}
int32_t tenx_init_uta_tables(tenx_hw* hw) {
    TENX_CALL(mac, init_uta_tables, TENX_NOT_IMPLEMENTED);
}
int32_t tenx_fc_enable(tenx_hw* hw) {
    TENX_CALL(mac, fc_enable, TENX_NOT_IMPLEMENTED);
}
int32_t tenx_setup_fc(tenx_hw* hw) {
    TENX_CALL(mac, setup_fc, TENX_NOT_IMPLEMENTED);
}
int32_t tenx_set_fw_drv_ver(tenx_hw* hw, uint8_t maj, uint8_t min, uint8_t build, uint8_t sub) {
    TENX_CALL(mac, set_fw_drv_ver, TENX_NOT_IMPLEMENTED, maj, min, build, sub);
}
int32_t tenx_get_thermal_sensor_data(tenx_hw* hw) {
    TENX_CALL(mac, get_thermal_sensor_data, TENX_NOT_IMPLEMENTED);
}
int32_t tenx_init_thermal_sensor_thresh(tenx_hw* hw) {
    TENX_CALL(mac, init_thermal_sensor_thresh, TENX_NOT_IMPLEMENTED);
}
int32_t tenx_bypass_rw(tenx_hw* hw, uint32_t cmd, uint32_t* status) {
    TENX_CALL(mac, bypass_rw, TENX_NOT_IMPLEMENTED, cmd, status);
}
bool tenx_bypass_valid_rd(tenx_hw* hw, uint32_t in, uint32_t out) {
    // A bool cannot carry the not-implemented code; an empty slot validates nothing.
    TENX_CALL(mac, bypass_valid_rd, false, in, out);
}
int32_t tenx_bypass_set(tenx_hw* hw, uint32_t cmd, uint32_t event, uint32_t action) {
    TENX_CALL(mac, bypass_set, TENX_NOT_IMPLEMENTED, cmd, event, action);
}
int32_t tenx_bypass_rd_eep(tenx_hw* hw, uint32_t address, uint8_t* value) {
    TENX_CALL(mac, bypass_rd_eep, TENX_NOT_IMPLEMENTED, address, value);
}
void tenx_dcb_get_rtrup2tc(tenx_hw* hw, uint8_t* map) {
    TENX_CALL_VOID(mac, get_rtrup2tc, map);
}
void tenx_disable_rx(tenx_hw* hw) {
    TENX_CALL_VOID(mac, disable_rx);
}
void tenx_enable_rx(tenx_hw* hw) {
    TENX_CALL_VOID(mac, enable_rx);
}
void tenx_set_source_address_pruning(tenx_hw* hw, bool enable, uint32_t pool) {
    TENX_CALL_VOID(mac, set_source_address_pruning, enable, pool);
}
void tenx_set_ethertype_anti_spoofing(tenx_hw* hw, bool enable, uint32_t vf) {
    TENX_CALL_VOID(mac, set_ethertype_anti_spoofing, enable, vf);
}
int32_t tenx_dmac_config(tenx_hw* hw) {
    TENX_CALL(mac, dmac_config, TENX_NOT_IMPLEMENTED);
}
int32_t tenx_dmac_update_tcs(tenx_hw* hw) {
    TENX_CALL(mac, dmac_update_tcs, TENX_NOT_IMPLEMENTED);
}
int32_t tenx_dmac_config_tcs(tenx_hw* hw) {
    TENX_CALL(mac, dmac_config_tcs, TENX_NOT_IMPLEMENTED);
}
int32_t tenx_setup_eee(tenx_hw* hw, bool enable) {
    TENX_CALL(mac, setup_eee, TENX_NOT_IMPLEMENTED, enable);
}
int32_t tenx_read_xfab_sb_reg(tenx_hw* hw, uint32_t address, uint32_t target, uint32_t* value) {
    TENX_CALL(mac, read_xfab_sb_reg, TENX_NOT_IMPLEMENTED, address, target, value);
}
int32_t tenx_write_xfab_sb_reg(tenx_hw* hw, uint32_t address, uint32_t target, uint32_t value) {
    TENX_CALL(mac, write_xfab_sb_reg, TENX_NOT_IMPLEMENTED, address, target, value);
}
void tenx_disable_mdd(tenx_hw* hw) {
    TENX_CALL_VOID(mac, disable_mdd);
}
void tenx_enable_mdd(tenx_hw* hw) {
    TENX_CALL_VOID(mac, enable_mdd);
}
void tenx_mdd_event(tenx_hw* hw, uint32_t* vf_bitmap) {
    TENX_CALL_VOID(mac, mdd_event, vf_bitmap);
}
void tenx_restore_mdd_vf(tenx_hw* hw, uint32_t vf) {
    TENX_CALL_VOID(mac, restore_mdd_vf, vf);
}

int32_t tenx_identify_phy(tenx_hw* hw) {
    if (hw->phy.type != TENX_PHY_UNKNOWN) return TENX_SUCCESS;
    TENX_CALL(phy, identify, TENX_NOT_IMPLEMENTED);
}
int32_t tenx_reset_phy(tenx_hw* hw) {
    if (hw->phy.type == TENX_PHY_UNKNOWN && tenx_identify_phy(hw) != TENX_SUCCESS)
        return TENX_ERR_PHY;
    TENX_CALL(phy, reset, TENX_NOT_IMPLEMENTED);
}
int32_t tenx_read_phy_reg(tenx_hw* hw, uint32_t reg, uint32_t device, uint16_t* value) {
    if (hw->phy.id == 0) tenx_identify_phy(hw);
    TENX_CALL(phy, read_reg, TENX_NOT_IMPLEMENTED, reg, device, value);
}
int32_t tenx_write_phy_reg(tenx_hw* hw, uint32_t reg, uint32_t device, uint16_t value) {
    if (hw->phy.id == 0) tenx_identify_phy(hw);
    TENX_CALL(phy, write_reg, TENX_NOT_IMPLEMENTED, reg, device, value);
}
int32_t tenx_setup_phy_link(tenx_hw* hw) {
    TENX_CALL(phy, setup_link, TENX_NOT_IMPLEMENTED);
}
int32_t tenx_setup_internal_phy_link(tenx_hw* hw) {
    TENX_CALL(phy, setup_internal_link, TENX_SUCCESS);
}
int32_t tenx_setup_phy_link_speed(tenx_hw* hw, uint32_t speed, bool wait) {
    TENX_CALL(phy, setup_link_speed, TENX_NOT_IMPLEMENTED, speed, wait);
}
int32_t tenx_check_phy_link(tenx_hw* hw, uint32_t* speed, bool* up) {
    TENX_CALL(phy, check_link, TENX_NOT_IMPLEMENTED, speed, up);
}
int32_t tenx_get_phy_firmware_version(tenx_hw* hw, uint16_t* version) {
    TENX_CALL(phy, get_firmware_version, TENX_NOT_IMPLEMENTED, version);
}
int32_t tenx_set_phy_power(tenx_hw* hw, bool on) {
    TENX_CALL(phy, set_phy_power, TENX_NOT_IMPLEMENTED, on);
}
int32_t tenx_enter_low_power_link(tenx_hw* hw) {
    TENX_CALL(phy, enter_low_power_link, TENX_NOT_IMPLEMENTED);
}
int32_t tenx_handle_phy_alarm(tenx_hw* hw) {
    TENX_CALL(phy, handle_phy_alarm, TENX_NOT_IMPLEMENTED);
}
int32_t tenx_read_i2c_byte(tenx_hw* hw, uint8_t offset, uint8_t address, uint8_t* value) {
    TENX_CALL(phy, read_i2c_byte, TENX_NOT_IMPLEMENTED, offset, address, value);
}
int32_t tenx_write_i2c_byte(tenx_hw* hw, uint8_t offset, uint8_t address, uint8_t value) {
    TENX_CALL(phy, write_i2c_byte, TENX_NOT_IMPLEMENTED, offset, address, value);
}
int32_t tenx_read_i2c_byte_unlocked(tenx_hw* hw, uint8_t offset, uint8_t address, uint8_t* value) {
    TENX_CALL(phy, read_i2c_byte_unlocked, TENX_NOT_IMPLEMENTED, offset, address, value);
}
int32_t tenx_write_i2c_byte_unlocked(tenx_hw* hw, uint8_t offset, uint8_t address, uint8_t value) {
    TENX_CALL(phy, write_i2c_byte_unlocked, TENX_NOT_IMPLEMENTED, offset, address, value);
}
int32_t tenx_read_i2c_eeprom(tenx_hw* hw, uint8_t offset, uint8_t* value) {
    TENX_CALL(phy, read_i2c_eeprom, TENX_NOT_IMPLEMENTED, offset, value);
}
int32_t tenx_write_i2c_eeprom(tenx_hw* hw, uint8_t offset, uint8_t value) {
    TENX_CALL(phy, write_i2c_eeprom, TENX_NOT_IMPLEMENTED, offset, value);
}

int32_t tenx_read_i2c_combined(tenx_hw* hw, uint8_t address, uint16_t reg, uint16_t* value) {
    TENX_CALL(link, read_link, TENX_NOT_IMPLEMENTED, address, reg, value);
}
int32_t tenx_read_i2c_combined_unlocked(tenx_hw* hw, uint8_t address, uint16_t reg,
                                        uint16_t* value) {
    TENX_CALL(link, read_link_unlocked, TENX_NOT_IMPLEMENTED, address, reg, value);
}
int32_t tenx_write_i2c_combined(tenx_hw* hw, uint8_t address, uint16_t reg, uint16_t value) {
    TENX_CALL(link, write_link, TENX_NOT_IMPLEMENTED, address, reg, value);
}
int32_t tenx_write_i2c_combined_unlocked(tenx_hw* hw, uint8_t address, uint16_t reg,
                                         uint16_t value) {
    TENX_CALL(link, write_link_unlocked, TENX_NOT_IMPLEMENTED, address, reg, value);
}

int32_t tenx_init_eeprom_params(tenx_hw* hw) {
    TENX_CALL(eeprom, init_params, TENX_NOT_IMPLEMENTED);
}
int32_t tenx_read_eeprom(tenx_hw* hw, uint16_t offset, uint16_t* data) {
    TENX_CALL(eeprom, read, TENX_NOT_IMPLEMENTED, offset, data);
}
int32_t tenx_read_eeprom_buffer(tenx_hw* hw, uint16_t offset, uint16_t words, uint16_t* data) {
    TENX_CALL(eeprom, read_buffer, TENX_NOT_IMPLEMENTED, offset, words, data);
}
int32_t tenx_write_eeprom(tenx_hw* hw, uint16_t offset, uint16_t data) {
    TENX_CALL(eeprom, write, TENX_NOT_IMPLEMENTED, offset, data);
}
int32_t tenx_write_eeprom_buffer(tenx_hw* hw, uint16_t offset, uint16_t words, uint16_t* data) {
    TENX_CALL(eeprom, write_buffer, TENX_NOT_IMPLEMENTED, offset, words, data);
}
int32_t tenx_validate_eeprom_checksum(tenx_hw* hw, uint16_t* checksum) {
    TENX_CALL(eeprom, validate_checksum, TENX_NOT_IMPLEMENTED, checksum);
}
int32_t tenx_update_eeprom_checksum(tenx_hw* hw) {
    TENX_CALL(eeprom, update_checksum, TENX_NOT_IMPLEMENTED);
}
int32_t tenx_get_protected_block_size(tenx_hw* hw, tenx_protected_block* block,
                                      const uint16_t* image, uint32_t image_words) {
    TENX_CALL(eeprom, get_protected_block_size, TENX_NOT_IMPLEMENTED, block, image, image_words);
}
int32_t tenx_get_protected_blocks(tenx_hw* hw, tenx_protected_block* blocks, uint16_t* count,
                                  uint32_t mask, const uint16_t* image, uint32_t image_words) {
    TENX_CALL(eeprom, get_protected_blocks, TENX_NOT_IMPLEMENTED, blocks, count, mask, image,
              image_words);
}
int32_t tenx_read_protected_blocks(tenx_hw* hw, tenx_protected_block* blocks, uint16_t count,
                                   const uint16_t* image, uint32_t image_words) {
    TENX_CALL(eeprom, read_protected_blocks, TENX_NOT_IMPLEMENTED, blocks, count, image,
              image_words);
}
int32_t tenx_write_protected_blocks(tenx_hw* hw, tenx_protected_block* blocks, uint16_t count,
                                    uint16_t* image, uint32_t image_words) {
    TENX_CALL(eeprom, write_protected_blocks, TENX_NOT_IMPLEMENTED, blocks, count, image,
              image_words);
}

uint32_t tenx_get_tx_queue_count(tenx_hw* hw) {
    return hw->mac.max_tx_queues;
}
uint32_t tenx_get_rx_queue_count(tenx_hw* hw) {
    return hw->mac.max_rx_queues;
}
uint32_t tenx_get_rar_entry_count(tenx_hw* hw) {
    return hw->mac.num_rar_entries;
}
int32_t tenx_read_pba_string(tenx_hw* hw, uint8_t* buffer, uint32_t size) {
    return tenx_read_pba_string_generic(hw, buffer, size);
}
int32_t tenx_read_pba_num(tenx_hw* hw, uint32_t* pba) {
    return tenx_read_pba_num_generic(hw, pba);
}
