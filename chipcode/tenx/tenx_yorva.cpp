// Start-ups of the Yorva family: every Yorva model starts from the Yimda tables and replaces the
// EEPROM operations with the host-interface Shadow RAM routines; the two embedded variants read
// their EEPROM parameters through their own register map and take their media from the device.
#include "chipcode/tenx/tenx_api.h"
#include "chipcode/tenx/tenx_devids.h"
#include "chipcode/tenx/tenx_osdep.h"
#include "chipcode/tenx/tenx_phy.h"
#include "chipcode/tenx/tenx_yimda.h"
#include "chipcode/tenx/tenx_yorva.h"

namespace {

bool IsFpgaOf(tenx_hw* hw, uint32_t mac_type) {
    const tenx_device_id_row* row = tenx_find_device_id(hw->device_id);
    return row != nullptr && row->mac_type == mac_type && row->variant == TENX_VARIANT_FPGA;
}

}  // namespace

uint32_t tenx_get_media_type_Yorvaem(tenx_hw* hw) {
    const tenx_device_id_row* row = tenx_find_device_id(hw->device_id);
    if (row == nullptr) return tenx_media_type_unknown;
    if (row->variant == TENX_VARIANT_EMA_BACKPLANE_3 || row->variant == TENX_VARIANT_EMA_BACKPLANE_4)
        hw->phy.type = TENX_PHY_INTERNAL_1G;
    return row->media_type;
}

int32_t tenx_init_ops_Yorva(tenx_hw* hw) {
    TENX_TRACE();
    const int32_t status = tenx_init_ops_Yimda(hw);
    tenx_eeprom_operations& eeprom = hw->eeprom.ops;
    eeprom.init_params = tenx_init_eeprom_params_Yorva;
    eeprom.read = tenx_read_ee_hostif_Yorva;
    eeprom.read_buffer = tenx_read_ee_hostif_buffer_Yorva;
    eeprom.write = tenx_write_ee_hostif_Yorva;
    eeprom.write_buffer = tenx_write_ee_hostif_buffer_Yorva;
    eeprom.validate_checksum = tenx_validate_eeprom_checksum_Yorva;
    eeprom.update_checksum = tenx_update_eeprom_checksum_Yorva;
    eeprom.calc_checksum = tenx_calc_eeprom_checksum_Yorva_op;
    eeprom.get_protected_blocks = tenx_get_protected_blocks_Yorva;
    if (IsFpgaOf(hw, TENX_MAC_YORVA)) hw->mac.fpga_platform = 1;
    return status;
}

int32_t tenx_init_ops_YorvaEM(tenx_hw* hw) {
    TENX_TRACE();
    const int32_t status = tenx_init_ops_Yorva(hw);
    tenx_mac_operations& mac = hw->mac.ops;
    mac.get_san_mac_addr = nullptr;
    mac.set_san_mac_addr = nullptr;
    mac.get_wwn_prefix = nullptr;
    mac.get_fcoe_boot_status = nullptr;
    mac.read_link_control = nullptr;
    mac.write_link_control = nullptr;
    hw->mac.ops.get_thermal_sensor_data = nullptr;
    hw->mac.ops.init_thermal_sensor_thresh = nullptr;
    hw->mac.thermal_sensor_enabled = 0;
    hw->bus.type = tenx_bus_type_internal;
    hw->mac.ops.get_media_type = tenx_get_media_type_Yorvaem;
    if (IsFpgaOf(hw, TENX_MAC_YORVAEM_X) || IsFpgaOf(hw, TENX_MAC_YORVAEM_A))
        hw->mac.fpga_platform = 1;
    hw->eeprom.ops.init_params = tenx_init_eeprom_params_Yimda;
    return status;
}

int32_t tenx_init_ops_YorvaEM_x(tenx_hw* hw) {
    return tenx_init_ops_YorvaEM(hw);
}

int32_t tenx_init_ops_YorvaEM_a(tenx_hw* hw) {
    return tenx_init_ops_YorvaEM(hw);
}
