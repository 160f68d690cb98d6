// The generic mailbox routines between physical and virtual functions: the mailbox table's
// defaults, the entry points with their size checks and the polled (posted) send and receive.
// The side-specific entries (virtual function, physical function) are installed by the families
// that have a mailbox.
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
