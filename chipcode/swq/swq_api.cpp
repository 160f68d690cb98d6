// The switch host's chip-code entry: which code serves a device, the operation tables and the
// wrappers the adapter module calls.
#include "chipcode/swq/swq_api.h"

#include "chipcode/swq/swq_common.h"
#include "chipcode/swq/swq_devids.h"
#include "chipcode/swq/swq_iov.h"
#include "chipcode/swq/swq_mbx.h"
#include "chipcode/swq/swq_pf.h"
#include "chipcode/swq/swq_vf.h"
#include "pax/src/paxdebug.h"
#include "pax/src/paxgenericpci.h"
#include "pax/src/paxslots.h"
#include "pax/src/paxtypes.h"

namespace {

constexpr uint32_t kEntryMask = 0x10000;
constexpr uint32_t kErrorMask = 0x40;

}  // namespace

int32_t swq_set_mac_type(swq_hw* hw) {
    PaxPrintDebugMessage(kEntryMask, "Entering %s\n", "swq_set_mac_type");
    if (hw->vendor_id != PAX_VENDOR_ID) {
        PaxPrintDebugMessage(kErrorMask, "%s: Unsupported vendor id: %x\n\n", "swq_set_mac_type",
                             hw->vendor_id);
        return SWQ_ERR_PARAM;
    }
    int32_t result = SWQ_ERR_PARAM;
    for (const SwqDeviceId& id : SWQ_DEVICE_IDS) {
        if (id.device_id == hw->device_id) {
            hw->mac.type = id.mac_type;
            result = SWQ_SUCCESS;
            break;
        }
    }
    if (result != SWQ_SUCCESS)
        PaxPrintDebugMessage(kErrorMask, "%s: Unsupported device id: %x\n\n", "swq_set_mac_type",
                             hw->device_id);
    PaxPrintDebugMessage(kErrorMask, "%s: swq_set_mac_type found mac: %d, returns: %d\n",
                         "swq_set_mac_type", hw->mac.type, result);
    return result;
}

int32_t swq_init_ops_generic(swq_hw* hw) {
    hw->mac.ops.get_bus_info = swq_get_bus_info_generic;
    hw->mac.dglort_map = 0xFFFF;
    return SWQ_SUCCESS;
}

int32_t swq_init_ops_pf(swq_hw* hw) {
    PaxPrintDebugMessage(kEntryMask, "Entering %s\n", "swq_init_ops_pf");
    swq_init_ops_generic(hw);
    swq_mac_ops& ops = hw->mac.ops;
    ops.reset_hw = swq_reset_hw_pf;
    ops.init_hw = swq_init_hw_pf;
    ops.start_hw = swq_start_hw_generic;
    ops.stop_hw = swq_stop_hw_generic;
    ops.get_host_state = swq_get_host_state_pf;
    ops.request_lport_map = swq_request_lport_map_pf;
    ops.is_slot_appropriate = swq_is_slot_appropriate_pf;
    ops.update_vlan = swq_update_vlan_pf;
    ops.read_mac_addr = swq_read_mac_addr_pf;
    ops.update_uc_addr = swq_update_uc_addr_pf;
    ops.update_mc_addr = swq_update_mc_addr_pf;
    ops.update_xcast_mode = swq_update_xcast_mode_pf;
    ops.update_int_moderator = swq_update_int_moderator_pf;
    ops.update_lport_state = swq_update_lport_state_pf;
    ops.update_hw_stats = swq_update_hw_stats_pf;
    ops.rebind_hw_stats = swq_rebind_hw_stats_pf;
    ops.configure_dglort_map = swq_configure_dglort_map_pf;
    ops.set_dma_mask = swq_set_dma_mask_pf;
    ops.get_fault = swq_get_fault_pf;
    hw->mac.max_msix_vectors = swq_get_pcie_msix_count_generic(hw);
    swq_iov_ops& iov = hw->iov.ops;
    iov.assign_resources = swq_iov_assign_resources_pf;
    iov.configure_rate = swq_iov_configure_rate_pf;
    iov.assign_int_moderator = swq_iov_assign_int_moderator_pf;
    iov.assign_default_mac_vlan = swq_iov_assign_default_mac_vlan_pf;
    iov.reset_resources = swq_iov_reset_resources_pf;
    iov.set_lport = swq_iov_set_lport_pf;
    iov.reset_lport = swq_iov_reset_lport_pf;
    iov.update_stats = swq_iov_update_stats_pf;
    return swq_sm_mbx_init(hw, &hw->mbx, swq_pf_msg_table);
}

int32_t swq_init_ops_vf(swq_hw* hw) {
    PaxPrintDebugMessage(kEntryMask, "Entering %s\n", "swq_init_ops_vf");
    swq_init_ops_generic(hw);
    swq_mac_ops& ops = hw->mac.ops;
    ops.reset_hw = swq_reset_hw_vf;
    ops.init_hw = swq_init_hw_vf;
    ops.start_hw = swq_start_hw_generic;
    ops.stop_hw = swq_stop_hw_vf;
    ops.get_host_state = swq_get_host_state_generic;
    ops.is_slot_appropriate = swq_is_slot_appropriate_vf;
    ops.update_vlan = swq_update_vlan_vf;
    ops.read_mac_addr = swq_read_mac_addr_vf;
    ops.update_uc_addr = swq_update_uc_addr_vf;
    ops.update_mc_addr = swq_update_mc_addr_vf;
    ops.update_xcast_mode = swq_update_xcast_mode_vf;
    ops.update_int_moderator = swq_update_int_moderator_vf;
    ops.update_lport_state = swq_update_lport_state_vf;
    ops.update_hw_stats = swq_update_hw_stats_vf;
    ops.rebind_hw_stats = swq_rebind_hw_stats_vf;
    ops.configure_dglort_map = swq_configure_dglort_map_vf;
    hw->mac.max_msix_vectors = swq_get_pcie_msix_count_generic(hw);
    return swq_pfvf_mbx_init(hw, &hw->mbx, swq_vf_msg_table, 0);
}

int32_t swq_init_shared_code(swq_hw* hw) {
    PaxPrintDebugMessage(kEntryMask, "Entering %s\n", "swq_init_shared_code");
    if (PaxGetMacRegister32(hw->back, SWQ_REG_SM_EMULATED) != 0) hw->sm_emulated = 1;
    swq_set_mac_type(hw);
    switch (hw->mac.type) {
        case SWQ_MAC_TYPE_PF:
            return swq_init_ops_pf(hw);
        case SWQ_MAC_TYPE_VF:
            return swq_init_ops_vf(hw);
        default:
            return SWQ_ERR_PARAM;
    }
}

// ---- Wrappers ---------------------------------------------------------------------------

int32_t swq_reset_hw(swq_hw* hw) {
    return hw->mac.ops.reset_hw ? hw->mac.ops.reset_hw(hw) : SWQ_NOT_IMPLEMENTED;
}
int32_t swq_init_hw(swq_hw* hw) {
    return hw->mac.ops.init_hw ? hw->mac.ops.init_hw(hw) : SWQ_NOT_IMPLEMENTED;
}
int32_t swq_start_hw(swq_hw* hw) {
    return hw->mac.ops.start_hw ? hw->mac.ops.start_hw(hw) : SWQ_NOT_IMPLEMENTED;
}
int32_t swq_stop_hw(swq_hw* hw) {
    return hw->mac.ops.stop_hw ? hw->mac.ops.stop_hw(hw) : SWQ_NOT_IMPLEMENTED;
}
int32_t swq_get_bus_info(swq_hw* hw) {
    return hw->mac.ops.get_bus_info ? hw->mac.ops.get_bus_info(hw) : SWQ_NOT_IMPLEMENTED;
}
bool swq_is_slot_appropriate(swq_hw* hw) {
    return hw->mac.ops.is_slot_appropriate ? hw->mac.ops.is_slot_appropriate(hw) : true;
}
int32_t swq_update_vlan(swq_hw* hw, uint32_t vid, uint8_t vsi, bool set) {
    return hw->mac.ops.update_vlan ? hw->mac.ops.update_vlan(hw, vid, vsi, set)
                                   : SWQ_NOT_IMPLEMENTED;
}
int32_t swq_read_mac_addr(swq_hw* hw) {
    return hw->mac.ops.read_mac_addr ? hw->mac.ops.read_mac_addr(hw) : SWQ_NOT_IMPLEMENTED;
}
void swq_update_hw_stats(swq_hw* hw, swq_hw_stats* stats) {
    if (hw->mac.ops.update_hw_stats) hw->mac.ops.update_hw_stats(hw, stats);
}
void swq_rebind_hw_stats(swq_hw* hw, swq_hw_stats* stats) {
    if (hw->mac.ops.rebind_hw_stats) hw->mac.ops.rebind_hw_stats(hw, stats);
}
int32_t swq_configure_dglort_map(swq_hw* hw, swq_dglort_cfg* cfg) {
    return hw->mac.ops.configure_dglort_map ? hw->mac.ops.configure_dglort_map(hw, cfg)
                                            : SWQ_NOT_IMPLEMENTED;
}
void swq_set_dma_mask(swq_hw* hw, uint64_t mask) {
    if (hw->mac.ops.set_dma_mask) hw->mac.ops.set_dma_mask(hw, mask);
}
int32_t swq_get_fault(swq_hw* hw, int32_t type, swq_fault* fault) {
    return hw->mac.ops.get_fault ? hw->mac.ops.get_fault(hw, type, fault) : SWQ_NOT_IMPLEMENTED;
}
int32_t swq_update_uc_addr(swq_hw* hw, uint16_t glort, const uint8_t* mac, uint16_t vid, bool add,
                           uint8_t flags) {
    return hw->mac.ops.update_uc_addr ? hw->mac.ops.update_uc_addr(hw, glort, mac, vid, add, flags)
                                      : SWQ_NOT_IMPLEMENTED;
}
int32_t swq_update_mc_addr(swq_hw* hw, uint16_t glort, const uint8_t* mac, uint16_t vid, bool add) {
    return hw->mac.ops.update_mc_addr ? hw->mac.ops.update_mc_addr(hw, glort, mac, vid, add)
                                      : SWQ_NOT_IMPLEMENTED;
}
