// The switch host's virtual-function operations and the handlers of its PF's messages.
#include "chipcode/swh/swq_vf.h"

#include "chipcode/swh/swq_tlv.h"
#include "pax/src/paxdebug.h"
#include "pax/src/paxgenericpci.h"
#include "pax/src/paxslots.h"

const swq_tlv_attr swq_mac_vlan_attr[] = {
    {SWQ_MAC_VLAN_ATTR_VLAN, SWQ_TLV_UNSIGNED, 4},
    {SWQ_MAC_VLAN_ATTR_SET, SWQ_TLV_BOOL, 0},
    {SWQ_MAC_VLAN_ATTR_MAC, SWQ_TLV_MAC_ADDR, 6},
    {SWQ_MAC_VLAN_ATTR_DEFAULT_MAC, SWQ_TLV_MAC_ADDR, 6},
    {SWQ_MAC_VLAN_ATTR_MULTICAST, SWQ_TLV_MAC_ADDR, 6},
    {SWQ_TLV_TABLE_END, 0, 0},
};

const swq_tlv_attr swq_lport_state_attr[] = {
    {SWQ_LPORT_STATE_ATTR_DISABLE, SWQ_TLV_BOOL, 0},
    {SWQ_LPORT_STATE_ATTR_XCAST_MODE, SWQ_TLV_UNSIGNED, 1},
    {SWQ_LPORT_STATE_ATTR_READY, SWQ_TLV_BOOL, 0},
    {SWQ_TLV_TABLE_END, 0, 0},
};

const swq_msg_handler swq_vf_msg_table[] = {
    {SWQ_TLV_MSG_ID_TEST, swq_tlv_msg_test_attr, swq_tlv_msg_test},
    {SWQ_VF_MSG_ID_MAC_VLAN, swq_mac_vlan_attr, swq_msg_mac_vlan_vf},
    {SWQ_VF_MSG_ID_LPORT_STATE, swq_lport_state_attr, swq_msg_lport_state_vf},
    {SWQ_TLV_TABLE_END, nullptr, swq_tlv_msg_error},
};

// The PF's default MAC address and VLAN for this VF.
int32_t swq_msg_mac_vlan_vf(swq_hw* hw, uint32_t** results, swq_mbx_info* /*mbx*/) {
    uint8_t mac[6] = {};
    uint16_t vlan = 0;
    const int32_t err =
        swq_tlv_attr_get_mac_vlan(results[SWQ_MAC_VLAN_ATTR_DEFAULT_MAC], mac, &vlan);
    if (err != 0) return err;
    for (int i = 0; i < 6; ++i) hw->mac.perm_addr[i] = mac[i];
    hw->mac.default_vid = vlan & 0xFFF;
    hw->mac.vlan_override = (vlan & 0x8000) != 0;
    return SWQ_SUCCESS;
}

// Ready (attribute 2) gives the VF a logical port; anything else takes it away again.
int32_t swq_msg_lport_state_vf(swq_hw* hw, uint32_t** results, swq_mbx_info* /*mbx*/) {
    hw->mac.dglort_map = results[SWQ_LPORT_STATE_ATTR_READY] != nullptr ? 0xFFFF0000 : 0xFFFF;
    return SWQ_SUCCESS;
}
