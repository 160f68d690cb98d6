// The MAC operations a physical function of the switch host installs (swq_init_ops_pf).
#pragma once

#include <cstdint>

#include "chipcode/swq/swq_type.h"

// Fault blocks: the register of a block's address low word is its type.
constexpr int32_t SWQ_FAULT_BLOCK_PCA = 8;
constexpr int32_t SWQ_FAULT_BLOCK_THI = 16;
constexpr int32_t SWQ_FAULT_BLOCK_FUM = 28;

int32_t swq_reset_hw_pf(swq_hw* hw);
int32_t swq_init_hw_pf(swq_hw* hw);
bool swq_is_ari_hierarchy_pf(swq_hw* hw);
bool swq_is_slot_appropriate_pf(swq_hw* hw);
int32_t swq_update_vlan_pf(swq_hw* hw, uint32_t vid, uint8_t vsi, bool set);
int32_t swq_read_mac_addr_pf(swq_hw* hw);
int32_t swq_update_xc_addr_pf(swq_hw* hw, uint16_t glort, const uint8_t* mac, uint16_t vid,
                              bool add, uint8_t flags);
int32_t swq_update_uc_addr_pf(swq_hw* hw, uint16_t glort, const uint8_t* mac, uint16_t vid,
                              bool add, uint8_t flags);
int32_t swq_update_mc_addr_pf(swq_hw* hw, uint16_t glort, const uint8_t* mac, uint16_t vid,
                              bool add);
int32_t swq_update_xcast_mode_pf(swq_hw* hw, uint16_t glort, uint8_t mode);
void swq_update_int_moderator_pf(swq_hw* hw);
int32_t swq_update_lport_state_pf(swq_hw* hw, uint16_t glort, uint16_t count, bool enable);
int32_t swq_configure_dglort_map_pf(swq_hw* hw, swq_dglort_cfg* cfg);
void swq_set_dma_mask_pf(swq_hw* hw, uint64_t mask);
int32_t swq_get_fault_pf(swq_hw* hw, int32_t type, swq_fault* fault);

// A MAC address that is neither multicast nor all zero.
bool swq_is_valid_unicast(const uint8_t* mac);
bool swq_glort_valid_pf(swq_hw* hw, uint16_t glort);
int32_t swq_request_lport_map_pf(swq_hw* hw);

// Messages of the switch manager to a PF.
constexpr uint16_t SWQ_PF_MSG_ID_XCAST_MODES = 0x001;
constexpr uint16_t SWQ_PF_MSG_ID_MAC_UPDATE = 0x002;
constexpr uint16_t SWQ_PF_MSG_ID_LPORT_MAP = 0x100;
constexpr uint16_t SWQ_PF_MSG_ID_LPORT_CREATE = 0x200;
constexpr uint16_t SWQ_PF_MSG_ID_LPORT_DELETE = 0x201;
constexpr uint16_t SWQ_PF_MSG_ID_UPDATE_PVID = 0x400;
constexpr uint16_t SWQ_PF_ATTR_ID_ERR = 0;
constexpr uint16_t SWQ_PF_ATTR_ID_LPORT_MAP = 1;
constexpr uint16_t SWQ_PF_ATTR_ID_XCAST_MODE = 2;
constexpr uint16_t SWQ_PF_ATTR_ID_MAC_UPDATE = 3;
constexpr uint16_t SWQ_PF_ATTR_ID_PORT = 12;
constexpr uint16_t SWQ_PF_ATTR_ID_UPDATE_PVID = 13;

int32_t swq_msg_lport_map_pf(swq_hw* hw, uint32_t** results, swq_mbx_info* mbx);
int32_t swq_msg_update_pvid_pf(swq_hw* hw, uint32_t** results, swq_mbx_info* mbx);
int32_t swq_msg_err_pf(swq_hw* hw, uint32_t** results, swq_mbx_info* mbx);

// The message table of a PF's switch-manager mailbox, and of the PF's side of its VFs'
// mailboxes.
extern const swq_msg_handler swq_pf_msg_table[];
extern const swq_msg_handler swq_pf_vf_msg_table[];
