// The mailbox between a physical function (PF) and each of its virtual functions (VF): a
// 16-word message buffer per VF with a control register on each side, the lock bits that
// arbitrate the buffer, the notifications of a message, an acknowledgement and a VF reset, and
// the posted operations that send and wait. The id of a mailbox is the VF number on the PF side;
// the VF side has only its own.
#pragma once

#include <cstdint>

#include "chipcode/tenx/tenx_type.h"

constexpr uint16_t TENX_VFMAILBOX_SIZE = 16;

// PF side.
constexpr uint32_t TENX_PFMAILBOX_BASE = 0x04C00;  // + 4 x VF
constexpr uint32_t TENX_PFMAILBOX_STS = 0x1;       // message sent to the VF
constexpr uint32_t TENX_PFMAILBOX_ACK = 0x2;       // message from the VF consumed
constexpr uint32_t TENX_PFMAILBOX_PFU = 0x8;       // the PF holds the buffer
constexpr uint32_t TENX_PFMBMEM_BASE = 0x13000;    // + 64 x VF
constexpr uint32_t TENX_MBVFICR_BASE = 0x00710;    // + 4 x (VF >> 4)
constexpr uint32_t TENX_VFLRE_TARKE_LOW = 0x00600;
constexpr uint32_t TENX_VFLRE_TARKE_HIGH = 0x001C0;
constexpr uint32_t TENX_VFLREC_BASE = 0x00700;  // + 4 x (VF >= 32)

// VF side.
constexpr uint32_t TENX_VFMAILBOX = 0x002FC;
constexpr uint32_t TENX_VFMAILBOX_REQ = 0x1;        // message sent to the PF
constexpr uint32_t TENX_VFMAILBOX_ACK = 0x2;        // message from the PF consumed
constexpr uint32_t TENX_VFMAILBOX_VFU = 0x4;        // the VF holds the buffer
constexpr uint32_t TENX_VFMAILBOX_PFSTS = 0x10;     // the PF sent a message
constexpr uint32_t TENX_VFMAILBOX_PFACK = 0x20;     // the PF consumed the VF's message
constexpr uint32_t TENX_VFMAILBOX_RSTI = 0x40;      // reset in progress
constexpr uint32_t TENX_VFMAILBOX_RSTD = 0x80;      // reset done
constexpr uint32_t TENX_VFMAILBOX_R2C_BITS = 0xB0;  // cleared by a read, kept in v2p_mailbox
constexpr uint32_t TENX_VFMBMEM = 0x00200;

// Generic entry points.
int32_t tenx_read_mbx(tenx_hw* hw, uint32_t* msg, uint16_t size, uint16_t mbx_id);
int32_t tenx_write_mbx(tenx_hw* hw, uint32_t* msg, uint16_t size, uint16_t mbx_id);
int32_t tenx_check_for_msg(tenx_hw* hw, uint16_t mbx_id);
int32_t tenx_check_for_ack(tenx_hw* hw, uint16_t mbx_id);
int32_t tenx_check_for_rst(tenx_hw* hw, uint16_t mbx_id);
int32_t tenx_poll_for_msg(tenx_hw* hw, uint16_t mbx_id);
int32_t tenx_poll_for_ack(tenx_hw* hw, uint16_t mbx_id);
int32_t tenx_read_posted_mbx(tenx_hw* hw, uint32_t* msg, uint16_t size, uint16_t mbx_id);
int32_t tenx_write_posted_mbx(tenx_hw* hw, uint32_t* msg, uint16_t size, uint16_t mbx_id);
void tenx_init_mbx_ops_generic(tenx_hw* hw);
int32_t tenx_init_mbx_params_pf(tenx_hw* hw);
int32_t tenx_init_mbx_params_vf(tenx_hw* hw);

// PF side.
int32_t tenx_check_for_msg_pf(tenx_hw* hw, uint16_t vf);
int32_t tenx_check_for_ack_pf(tenx_hw* hw, uint16_t vf);
int32_t tenx_check_for_rst_pf(tenx_hw* hw, uint16_t vf);
int32_t tenx_write_mbx_pf(tenx_hw* hw, uint32_t* msg, uint16_t size, uint16_t vf);
int32_t tenx_read_mbx_pf(tenx_hw* hw, uint32_t* msg, uint16_t size, uint16_t vf);

// VF side.
uint32_t tenx_read_v2p_mailbox(tenx_hw* hw);
int32_t tenx_check_for_msg_vf(tenx_hw* hw, uint16_t mbx_id);
int32_t tenx_check_for_ack_vf(tenx_hw* hw, uint16_t mbx_id);
int32_t tenx_check_for_rst_vf(tenx_hw* hw, uint16_t mbx_id);
int32_t tenx_write_mbx_vf(tenx_hw* hw, uint32_t* msg, uint16_t size, uint16_t mbx_id);
int32_t tenx_read_mbx_vf(tenx_hw* hw, uint32_t* msg, uint16_t size, uint16_t mbx_id);
