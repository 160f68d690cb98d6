// The MAC operations a virtual function of the switch host installs (swq_init_ops_vf), and the
// handlers of the messages its PF sends.
#pragma once

#include <cstdint>

#include "chipcode/swq/swq_type.h"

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

int32_t swq_stop_hw_vf(swq_hw* hw);
int32_t swq_reset_hw_vf(swq_hw* hw);
int32_t swq_init_hw_vf(swq_hw* hw);
bool swq_is_slot_appropriate_vf(swq_hw* hw);
int32_t swq_update_vlan_vf(swq_hw* hw, uint32_t vid, uint8_t vsi, bool set);
int32_t swq_read_mac_addr_vf(swq_hw* hw);
int32_t swq_update_uc_addr_vf(swq_hw* hw, uint16_t glort, const uint8_t* mac, uint16_t vid,
                              bool add, uint8_t flags);
int32_t swq_update_mc_addr_vf(swq_hw* hw, uint16_t glort, const uint8_t* mac, uint16_t vid,
                              bool add);
void swq_update_int_moderator_vf(swq_hw* hw);
int32_t swq_update_lport_state_vf(swq_hw* hw, uint16_t glort, uint16_t count, bool enable);
int32_t swq_update_xcast_mode_vf(swq_hw* hw, uint16_t glort, uint8_t mode);
int32_t swq_configure_dglort_map_vf(swq_hw* hw, swq_dglort_cfg* cfg);

int32_t swq_msg_mac_vlan_vf(swq_hw* hw, uint32_t** results, swq_mbx_info* mbx);
int32_t swq_msg_lport_state_vf(swq_hw* hw, uint32_t** results, swq_mbx_info* mbx);
