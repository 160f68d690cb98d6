// The mailbox between physical and virtual functions: the mailbox table's defaults, the entry
// points with their size checks and the polled (posted) send and receive, and the two sides: a
// virtual function's own mailbox, and a physical function's mailboxes of its virtual functions.
// Each side takes the 16-dword buffer with its lock bit, copies the words and raises a request or
// acknowledge bit that the other side reads.
#pragma once

#include <cstdint>

#include "chipcode/gqb/gqb_hw.h"

void gqb_init_mbx_ops_generic(gqb_hw* hw);
int32_t gqb_null_mbx_transact(gqb_hw* hw, uint32_t* message, uint16_t size, uint16_t id);
int32_t gqb_null_mbx_check_for_flag(gqb_hw* hw, uint16_t id);

// A read longer than the mailbox is cut to it; -15 without a read entry.
int32_t gqb_read_mbx(gqb_hw* hw, uint32_t* message, uint16_t size, uint16_t id);
// -15 for a message longer than the mailbox; 0 without a write entry.
int32_t gqb_write_mbx(gqb_hw* hw, uint32_t* message, uint16_t size, uint16_t id);
int32_t gqb_check_for_msg(gqb_hw* hw, uint16_t id);
int32_t gqb_check_for_ack(gqb_hw* hw, uint16_t id);
int32_t gqb_check_for_rst(gqb_hw* hw, uint16_t id);
// Polls mbx.timeout times, mbx.usec_delay apart; a poll that runs out sets mbx.timeout to 0.
int32_t gqb_poll_for_msg(gqb_hw* hw, uint16_t id);
int32_t gqb_poll_for_ack(gqb_hw* hw, uint16_t id);
int32_t gqb_read_posted_mbx(gqb_hw* hw, uint32_t* message, uint16_t size, uint16_t id);
int32_t gqb_write_posted_mbx(gqb_hw* hw, uint32_t* message, uint16_t size, uint16_t id);

// ---- Virtual-function side ----------------------------------------------------------------------

// The mailbox of the function itself; the id is not used.

int32_t gqb_init_mbx_params_vf(gqb_hw* hw);
int32_t gqb_read_mbx_vf(gqb_hw* hw, uint32_t* message, uint16_t size, uint16_t id);
int32_t gqb_write_mbx_vf(gqb_hw* hw, uint32_t* message, uint16_t size, uint16_t id);
int32_t gqb_check_for_msg_vf(gqb_hw* hw, uint16_t id);
int32_t gqb_check_for_ack_vf(gqb_hw* hw, uint16_t id);
int32_t gqb_check_for_rst_vf(gqb_hw* hw, uint16_t id);
int32_t gqb_obtain_mbx_lock_vf(gqb_hw* hw);

// ---- Physical-function side ---------------------------------------------------------------------

// The id is the number of the virtual function served.

int32_t gqb_init_mbx_params_pf(gqb_hw* hw);
int32_t gqb_read_mbx_pf(gqb_hw* hw, uint32_t* message, uint16_t size, uint16_t vf_number);
int32_t gqb_write_mbx_pf(gqb_hw* hw, uint32_t* message, uint16_t size, uint16_t vf_number);
int32_t gqb_check_for_msg_pf(gqb_hw* hw, uint16_t vf_number);
int32_t gqb_check_for_ack_pf(gqb_hw* hw, uint16_t vf_number);
int32_t gqb_check_for_rst_pf(gqb_hw* hw, uint16_t vf_number);
int32_t gqb_obtain_mbx_lock_pf(gqb_hw* hw, uint16_t vf_number);

// Registers of the two sides.
constexpr uint32_t GQB_V2PMAILBOX = 0x0C40;
constexpr uint32_t GQB_VMBMEM = 0x0800;      // VF: 16 dwords; PF: 16 dwords per VF, 64 bytes apart
constexpr uint32_t GQB_P2VMAILBOX = 0x0C00;  // + 4 x VF number
constexpr uint32_t GQB_MBVFICR = 0x0C80;
constexpr uint32_t GQB_VFLRE = 0x0C88;
constexpr uint32_t GQB_V2PMAILBOX_REQ = 0x1;
constexpr uint32_t GQB_V2PMAILBOX_ACK = 0x2;
constexpr uint32_t GQB_V2PMAILBOX_VFU = 0x4;
constexpr uint32_t GQB_V2PMAILBOX_PFU = 0x8;
constexpr uint32_t GQB_V2PMAILBOX_PFSTS = 0x10;
constexpr uint32_t GQB_V2PMAILBOX_PFACK = 0x20;
constexpr uint32_t GQB_V2PMAILBOX_RSTI = 0x40;
constexpr uint32_t GQB_V2PMAILBOX_RSTD = 0x80;
constexpr uint32_t GQB_V2PMAILBOX_R2C_BITS = 0xB0;
constexpr uint32_t GQB_P2VMAILBOX_STS = 0x1;
constexpr uint32_t GQB_P2VMAILBOX_ACK = 0x2;
constexpr uint32_t GQB_P2VMAILBOX_VFU = 0x4;
constexpr uint32_t GQB_P2VMAILBOX_PFU = 0x8;
constexpr uint32_t GQB_MBVFICR_VFREQ = 0x1;      // << VF number
constexpr uint32_t GQB_MBVFICR_VFACK = 0x10000;  // << VF number
constexpr uint16_t GQB_VFMAILBOX_SIZE = 16;
