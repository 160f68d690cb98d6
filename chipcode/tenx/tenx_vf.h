// Virtual functions: the reduced operation table of a VF, which resets itself and asks its
// physical function by mailbox messages for its address, unicast and multicast filters, VLANs,
// maximum frame size and mailbox API; and the translator from a VF register offset to the
// offset at which the physical function's register window shows that VF's register.
#pragma once

#include <cstdint>

#include "chipcode/tenx/tenx_type.h"

// Mailbox messages of a VF: the type in bits 0-15 of word 0, an argument in bits 16-23, the
// answer flags in the top bits.
constexpr uint32_t TENX_VF_RESET = 0x01;
constexpr uint32_t TENX_VF_SET_MAC_ADDR = 0x02;
constexpr uint32_t TENX_VF_SET_MULTICAST = 0x03;
constexpr uint32_t TENX_VF_SET_VLAN = 0x04;
constexpr uint32_t TENX_VF_SET_LPE = 0x05;
constexpr uint32_t TENX_VF_SET_MACVLAN = 0x06;
constexpr uint32_t TENX_VF_API_NEGOTIATE = 0x08;
constexpr uint32_t TENX_VT_MSGTYPE_ACK = 0x80000000;
constexpr uint32_t TENX_VT_MSGTYPE_NACK = 0x40000000;
constexpr uint32_t TENX_VT_MSGTYPE_CTS = 0x20000000;
constexpr unsigned TENX_VT_MSGINFO_SHIFT = 16;
constexpr uint32_t TENX_VF_MAX_MC_HASHES = 30;
constexpr uint16_t TENX_VF_PERMADDR_MSG_LEN = 4;

// VF registers (offsets in the VF's own register space).
constexpr uint32_t TENX_VFCTRL = 0x0000;
constexpr uint32_t TENX_VFSTATUS = 0x0008;
constexpr uint32_t TENX_VFLINKS = 0x0010;
constexpr uint32_t TENX_VFEICR = 0x0100;
constexpr uint32_t TENX_VFEIMC = 0x010C;
constexpr uint32_t TENX_VFPSRTYPE = 0x0300;
constexpr uint32_t TENX_VFRXDCTL0 = 0x1028;
constexpr uint32_t TENX_VFTXDCTL0 = 0x2028;
constexpr uint32_t TENX_VF_QUEUES = 4;

int32_t tenx_init_hw_vf(tenx_hw* hw);
int32_t tenx_reset_hw_vf(tenx_hw* hw);
int32_t tenx_start_hw_vf(tenx_hw* hw);
int32_t tenx_stop_adapter_vf(tenx_hw* hw);
int32_t tenx_get_mac_addr_vf(tenx_hw* hw, uint8_t* mac);
int32_t tenx_set_rar_vf(tenx_hw* hw, uint32_t index, uint8_t* addr, uint32_t pool, uint32_t enable);
int32_t tenx_set_uc_addr_vf(tenx_hw* hw, uint32_t index, uint8_t* addr);
int32_t tenx_update_mc_addr_list_vf(tenx_hw* hw, uint8_t* list, uint32_t count,
                                    tenx_mc_addr_itr next, bool clear);
int32_t tenx_set_vfta_vf(tenx_hw* hw, uint32_t vlan, uint32_t pool, bool on, bool bypass);
int32_t tenx_setup_mac_link_vf(tenx_hw* hw, uint32_t speed, bool wait);
int32_t tenx_check_mac_link_vf(tenx_hw* hw, uint32_t* speed, bool* up, bool wait);
int32_t tenx_set_max_frame_vf(tenx_hw* hw, uint16_t size);
int32_t tenx_negotiate_api_version_vf(tenx_hw* hw, uint32_t api);
int32_t tenx_write_msg_read_ack_vf(tenx_hw* hw, uint32_t* msg, uint16_t size);

// The offset at which the PF's register window shows register `vf_offset` of VF `vf`; an
// offset the table does not know is returned unchanged.
uint32_t _PaxTenxVirtTranslateVfRegister(uint32_t vf_offset, uint32_t vf);
