// Start-up of the tarke controller: the generic tables with the generic PHY layer, the media
// type of the device, the device-capability word and the external thermal sensor.
#include "chipcode/tenx/tenx_api.h"
#include "chipcode/tenx/tenx_common.h"
#include "chipcode/tenx/tenx_devids.h"
#include "chipcode/tenx/tenx_osdep.h"
#include "chipcode/tenx/tenx_phy.h"

uint32_t tenx_get_media_type_tarke(tenx_hw* hw) {
    switch (hw->phy.type) {
        case TENX_PHY_TNX:
        case TENX_PHY_BASE_T_1:
        case TENX_PHY_GENERIC: return tenx_media_type_copper;
        default: break;
    }
    const tenx_device_id_row* row = tenx_find_device_id(hw->device_id);
    if (row == nullptr || row->mac_type != TENX_MAC_TARKE) return tenx_media_type_unknown;
    if (row->flags & TENX_DEVF_MULTISPEED_SOFT) hw->phy.multispeed_fiber = 1;
    return row->media_type;
}

int32_t tenx_init_ops_tarke(tenx_hw* hw) {
    TENX_TRACE();
    tenx_init_phy_ops_generic(hw);
    const int32_t status = tenx_init_ops_generic(hw);
    hw->phy.ops.init = tenx_init_phy_ops_generic;
    tenx_mac_operations& mac = hw->mac.ops;
    mac.get_media_type = tenx_get_media_type_tarke;
    mac.get_device_caps = tenx_get_device_caps_generic;
    mac.get_san_mac_addr = tenx_get_san_mac_addr_generic;
    mac.set_san_mac_addr = tenx_set_san_mac_addr_generic;
    mac.get_wwn_prefix = tenx_get_wwn_prefix_generic;
    mac.get_fcoe_boot_status = tenx_get_fcoe_boot_status_generic;
    mac.check_link = tenx_check_mac_link_generic;
    mac.set_fw_drv_ver = tenx_set_fw_drv_ver_generic;
    mac.get_thermal_sensor_data = tenx_get_thermal_sensor_data_generic;
    mac.init_thermal_sensor_thresh = tenx_init_thermal_sensor_thresh_generic;
    const tenx_device_id_row* row = tenx_find_device_id(hw->device_id);
    if (row != nullptr && row->variant == TENX_VARIANT_FPGA) hw->mac.fpga_platform = 1;
    hw->mac.mcft_size = 128;
    hw->mac.vft_size = 128;
    hw->mac.num_rar_entries = 128;
    hw->mac.rx_pb_size = 512;
    hw->mac.max_rx_queues = 128;
    hw->mac.max_tx_queues = 128;
    hw->mac.max_msix_vectors = tenx_get_pcie_msix_count_generic(hw);
    return status;
}
