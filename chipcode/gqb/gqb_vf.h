// The chip code of a gigabit virtual function (MAC types 33 and 34). It has no NVM and no PHY of
// its own; its station address, multicast list, VLAN filter, maximum frame size, promiscuous mode
// and link it asks of the physical function through the mailbox (gqb_mbx.h).
#pragma once

#include <cstdint>

#include "chipcode/gqb/gqb_hw.h"

// Requests and reply bits of the message protocol.
constexpr uint32_t GQB_VF_RESET = 0x01;
constexpr uint32_t GQB_VF_SET_MAC_ADDR = 0x02;
constexpr uint32_t GQB_VF_SET_MULTICAST = 0x03;
constexpr uint32_t GQB_VF_SET_VLAN = 0x04;
constexpr uint32_t GQB_VF_SET_LPE = 0x05;
constexpr uint32_t GQB_VF_SET_PROMISC = 0x06;
constexpr uint32_t GQB_VF_SET_VLAN_ADD = 0x10000;
constexpr uint32_t GQB_VF_SET_PROMISC_UNICAST = 0x10000;
constexpr uint32_t GQB_VF_SET_PROMISC_MULTICAST = 0x20000;
constexpr uint32_t GQB_VF_MULTICAST_COUNT_SHIFT = 16;
constexpr uint32_t GQB_VF_MULTICAST_OVERFLOW = 0x800000;
constexpr uint32_t GQB_VF_MAX_MULTICAST = 30;
constexpr uint32_t GQB_VT_MSGTYPE_ACK = 0x80000000;
constexpr uint32_t GQB_VT_MSGTYPE_NACK = 0x40000000;
constexpr uint32_t GQB_VT_MSGTYPE_CTS = 0x20000000;

void gqb_init_function_pointers_vf(gqb_hw* hw);
int32_t gqb_init_mac_params_vf(gqb_hw* hw);
int32_t gqb_init_nvm_params_vf(gqb_hw* hw);
int32_t gqb_init_phy_params_vf(gqb_hw* hw);
// Every PHY and NVM acquisition: a virtual function has neither (-2).
int32_t gqb_acquire_vf(gqb_hw* hw);
void gqb_release_vf(gqb_hw* hw);
int32_t gqb_setup_link_vf(gqb_hw* hw);
int32_t gqb_get_bus_info_pcie_vf(gqb_hw* hw);
int32_t gqb_get_link_up_info_vf(gqb_hw* hw, uint16_t* speed, uint16_t* duplex);
// A function-level reset, then the reset request; the permanent address from its reply.
int32_t gqb_reset_hw_vf(gqb_hw* hw);
int32_t gqb_init_hw_vf(gqb_hw* hw);
// Always 0: a refused address leaves mac.addr as the permanent address.
int32_t gqb_set_station_address_vf(gqb_hw* hw, uint8_t* address, uint32_t index);
int32_t gqb_copy_perm_addr_vf(gqb_hw* hw);
uint32_t gqb_hash_mc_addr_vf(gqb_hw* hw, uint8_t* address);
int32_t gqb_update_mc_addr_list_vf(gqb_hw* hw, uint8_t* addresses, uint32_t count);
int32_t gqb_send_request_vf(gqb_hw* hw, uint32_t* message, uint16_t words);
int32_t gqb_set_vlan_vf(gqb_hw* hw, uint16_t vid, bool add);
int32_t gqb_set_max_frame_size_vf(gqb_hw* hw, uint16_t max_frame_size);
int32_t gqb_set_promiscuous_vf(gqb_hw* hw, uint32_t mode);
int32_t gqb_check_for_link_vf(gqb_hw* hw);
