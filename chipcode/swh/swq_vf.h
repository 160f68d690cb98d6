// The MAC operations a virtual function of the switch host installs (swq_init_ops_vf), and the
// handlers of the messages its PF sends.
#pragma once

#include <cstdint>

#include "chipcode/swh/swq_type.h"

// Messages between a VF and its PF.
constexpr uint16_t SWQ_VF_MSG_ID_MSIX = 0x001;
constexpr uint16_t SWQ_VF_MSG_ID_MAC_VLAN = 0x002;
constexpr uint16_t SWQ_VF_MSG_ID_LPORT_STATE = 0x003;
// Attributes of the MAC/VLAN message.
constexpr uint16_t SWQ_MAC_VLAN_ATTR_VLAN = 0;
constexpr uint16_t SWQ_MAC_VLAN_ATTR_SET = 1;
constexpr uint16_t SWQ_MAC_VLAN_ATTR_MAC = 2;
constexpr uint16_t SWQ_MAC_VLAN_ATTR_DEFAULT_MAC = 3;
constexpr uint16_t SWQ_MAC_VLAN_ATTR_MULTICAST = 4;
// Attributes of the logical-port state message.
constexpr uint16_t SWQ_LPORT_STATE_ATTR_DISABLE = 0;
constexpr uint16_t SWQ_LPORT_STATE_ATTR_XCAST_MODE = 1;
constexpr uint16_t SWQ_LPORT_STATE_ATTR_READY = 2;

extern const swq_tlv_attr swq_mac_vlan_attr[];
extern const swq_tlv_attr swq_lport_state_attr[];
// The message table of a VF's mailbox.
extern const swq_msg_handler swq_vf_msg_table[];

int32_t swq_msg_mac_vlan_vf(swq_hw* hw, uint32_t** results, swq_mbx_info* mbx);
int32_t swq_msg_lport_state_vf(swq_hw* hw, uint32_t** results, swq_mbx_info* mbx);
