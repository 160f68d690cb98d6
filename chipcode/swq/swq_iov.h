// The IOV operations of a switch host PF: dividing its queues and interrupt vectors among its
// virtual functions, each VF's default MAC address, VLAN, rate limit and logical port, and the
// answers to the messages a VF sends over its mailbox. Nothing in this library calls them; they
// complete the chip code's table.
#pragma once

#include <cstdint>

#include "chipcode/swq/swq_type.h"

uint16_t swq_queues_per_pool(const swq_hw* hw);
uint16_t swq_vf_queue_index(const swq_hw* hw, uint16_t vf_idx);
uint16_t swq_vectors_per_pool(const swq_hw* hw);
uint16_t swq_vf_vector_index(const swq_hw* hw, uint16_t vf_idx);

int32_t swq_iov_assign_resources_pf(swq_hw* hw, uint16_t num_vfs, uint16_t num_pools);
int32_t swq_iov_configure_rate_pf(swq_hw* hw, uint16_t vf_idx, int32_t rate);
int32_t swq_iov_assign_int_moderator_pf(swq_hw* hw, uint16_t vf_idx);
int32_t swq_iov_assign_default_mac_vlan_pf(swq_hw* hw, swq_vf_info* vf);
int32_t swq_iov_reset_resources_pf(swq_hw* hw, swq_vf_info* vf);
int32_t swq_iov_set_lport_pf(swq_hw* hw, swq_vf_info* vf, uint16_t lport_idx, uint8_t flags);
int32_t swq_iov_reset_lport_pf(swq_hw* hw, swq_vf_info* vf);
void swq_iov_update_stats_pf(swq_hw* hw, swq_hw_stats_q* q, uint16_t vf_idx);

int32_t swq_iov_select_vid(const swq_vf_info* vf, uint16_t vid);
uint8_t swq_iov_supported_xcast_mode_pf(const swq_vf_info* vf, uint8_t mode);

// Handlers of a VF's messages; their mailbox is the first member of the VF's swq_vf_info.
int32_t swq_iov_msg_msix_pf(swq_hw* hw, uint32_t** results, swq_mbx_info* mbx);
int32_t swq_iov_msg_mac_vlan_pf(swq_hw* hw, uint32_t** results, swq_mbx_info* mbx);
int32_t swq_iov_msg_lport_state_pf(swq_hw* hw, uint32_t** results, swq_mbx_info* mbx);
