// Start-up of the tarka controller: the generic tables with the generic PHY layer and the media
// type of the device.
#include "chipcode/tenx/tenx_api.h"
#include "chipcode/tenx/tenx_common.h"
#include "chipcode/tenx/tenx_devids.h"
#include "chipcode/tenx/tenx_osdep.h"
#include "chipcode/tenx/tenx_phy.h"

uint32_t tenx_get_media_type_tarka(tenx_hw* hw) {
    if (hw->phy.type == TENX_PHY_TNX || hw->phy.type == TENX_PHY_GENERIC)
        return tenx_media_type_copper;
    const tenx_device_id_row* row = tenx_find_device_id(hw->device_id);
    if (row == nullptr || row->mac_type != TENX_MAC_TARKA) return tenx_media_type_unknown;
    return row->media_type;
}

int32_t tenx_init_ops_tarka(tenx_hw* hw) {
    TENX_TRACE();
    tenx_init_phy_ops_generic(hw);
    const int32_t status = tenx_init_ops_generic(hw);
    hw->phy.ops.init = tenx_init_phy_ops_generic;
    hw->mac.ops.get_media_type = tenx_get_media_type_tarka;
    hw->mac.mcft_size = 128;
    hw->mac.vft_size = 128;
    hw->mac.num_rar_entries = 16;
    hw->mac.rx_pb_size = 512;
    hw->mac.max_rx_queues = 64;
    hw->mac.max_tx_queues = 32;
    hw->mac.max_msix_vectors = tenx_get_pcie_msix_count_generic(hw);
    return status;
}
