// The switch host's mailboxes: the FIFOs in host memory, the window of mailbox registers that
// carries a few words per exchange under a header of head and tail indexes, and the message
// dispatch. The PF/VF mailbox guards its data with a CRC and connects with a handshake; the
// switch-manager mailbox of a PF negotiates a protocol version and moves whole messages only.
#pragma once

#include <cstdint>

#include "chipcode/swq/swq_type.h"

// ---- FIFOs ------------------------------------------------------------------------------------

void swq_fifo_init(swq_mbx_fifo* fifo, uint32_t* buffer, uint16_t size);
// The const queries down to swq_fifo_head_len cannot alter the FIFO through their pointer, so
// calling them neither consumes nor adds words. Counts and offsets are 16-bit, like the size given
// to swq_fifo_init.
uint16_t swq_fifo_used(const swq_mbx_fifo* fifo);
uint16_t swq_fifo_unused(const swq_mbx_fifo* fifo);
bool swq_fifo_empty(const swq_mbx_fifo* fifo);
uint16_t swq_fifo_head_offset(const swq_mbx_fifo* fifo, uint16_t offset);
uint16_t swq_fifo_tail_offset(const swq_mbx_fifo* fifo, uint16_t offset);
uint16_t swq_fifo_head_len(const swq_mbx_fifo* fifo);
// Takes a non-const FIFO, unlike swq_fifo_head_len: this call changes the queue, so a caller that
// still needs the head message must use it first.
uint16_t swq_fifo_head_drop(swq_mbx_fifo* fifo);
void swq_fifo_drop_all(swq_mbx_fifo* fifo);
// Returns nothing, so a lack of room cannot be reported from here. swq_fifo_enqueue is the variant
// with a status.
void swq_fifo_write(swq_mbx_fifo* fifo, const uint32_t* msg, uint16_t tail_offset, uint16_t len);
// No length is passed, so it has to come from the message itself. That is why callers start their
// buffer with swq_tlv_msg_init before adding attributes and queuing it.
int32_t swq_fifo_enqueue(swq_mbx_fifo* fifo, const uint32_t* msg);

// ---- Indexes and CRC ----------------------------------------------------------------------------

uint16_t swq_mbx_index_len(const swq_mbx_info* mbx, uint16_t head, uint16_t tail);
uint16_t swq_mbx_tail_add(const swq_mbx_info* mbx, uint16_t offset);
uint16_t swq_mbx_tail_sub(const swq_mbx_info* mbx, uint16_t offset);
uint16_t swq_mbx_head_add(const swq_mbx_info* mbx, uint16_t offset);
uint16_t swq_mbx_head_sub(const swq_mbx_info* mbx, uint16_t offset);
uint16_t swq_mbx_partial_len(const swq_mbx_info* mbx);
// The seed lets a checksum be carried on from one run of words to the next, which matters for data
// that does not lie in one contiguous piece.
uint16_t swq_mbx_crc16(const uint32_t* words, uint16_t seed, uint16_t len);
uint16_t swq_fifo_crc(const swq_mbx_fifo* fifo, uint16_t offset, uint16_t len, uint16_t seed);
void swq_mbx_update_local_crc(swq_mbx_info* mbx, uint16_t head);
// Checking the peer's data can fail and so returns a status, while swq_mbx_update_local_crc only
// brings this side's own value forward.
int32_t swq_mbx_verify_remote_crc(swq_mbx_info* mbx);

// ---- The PF/VF mailbox --------------------------------------------------------------------------

int32_t swq_mbx_read(swq_hw* hw, swq_mbx_info* mbx);
void swq_mbx_write(swq_hw* hw, swq_mbx_info* mbx);
void swq_mbx_pull_head(swq_hw* hw, swq_mbx_info* mbx, uint16_t head);
void swq_mbx_write_copy(swq_hw* hw, swq_mbx_info* mbx);
void swq_mbx_read_copy(swq_hw* hw, swq_mbx_info* mbx);
int32_t swq_mbx_push_tail(swq_hw* hw, swq_mbx_info* mbx, uint16_t tail);
uint16_t swq_mbx_validate_msg_size(swq_mbx_info* mbx, uint16_t len);
uint16_t swq_mbx_dequeue_rx(swq_hw* hw, swq_mbx_info* mbx);
int32_t swq_mbx_validate_msg_hdr(swq_mbx_info* mbx);
void swq_mbx_create_connect_hdr(swq_mbx_info* mbx);
void swq_mbx_create_data_hdr(swq_mbx_info* mbx);
void swq_mbx_create_disconnect_hdr(swq_mbx_info* mbx);
void swq_mbx_create_peer_disconnect_hdr(swq_mbx_info* mbx);
void swq_mbx_create_error_msg(swq_mbx_info* mbx, int32_t err);
void swq_mbx_create_reply(swq_hw* hw, swq_mbx_info* mbx, uint16_t head);
void swq_mbx_reset_work(swq_mbx_info* mbx);
void swq_mbx_update_max_size(swq_mbx_info* mbx, uint16_t size);
void swq_mbx_connect_reset(swq_mbx_info* mbx);
int32_t swq_mbx_process_connect(swq_hw* hw, swq_mbx_info* mbx);
int32_t swq_mbx_process_data(swq_hw* hw, swq_mbx_info* mbx);
int32_t swq_mbx_process_disconnect(swq_hw* hw, swq_mbx_info* mbx);
int32_t swq_mbx_process_error(swq_hw* hw, swq_mbx_info* mbx);

int32_t swq_mbx_connect(swq_hw* hw, swq_mbx_info* mbx);
void swq_mbx_disconnect(swq_hw* hw, swq_mbx_info* mbx);
bool swq_mbx_rx_ready(swq_mbx_info* mbx);
bool swq_mbx_tx_ready(swq_mbx_info* mbx, uint16_t size);
bool swq_mbx_tx_complete(swq_mbx_info* mbx);
// Has the same shape as the ops.enqueue_tx call that swq_pf.cpp makes through hw->mbx, so a sender
// does not need to know which kind of mailbox it is using.
int32_t swq_mbx_enqueue_tx(swq_hw* hw, swq_mbx_info* mbx, const uint32_t* msg);
int32_t swq_mbx_process(swq_hw* hw, swq_mbx_info* mbx);
int32_t swq_mbx_validate_handlers(const swq_msg_handler* data);
int32_t swq_mbx_register_handlers(swq_mbx_info* mbx, const swq_msg_handler* data);
int32_t swq_pfvf_mbx_init(swq_hw* hw, swq_mbx_info* mbx, const swq_msg_handler* data, uint8_t id);

// ---- The switch-manager mailbox ----------------------------------------------------------------

constexpr uint32_t SWQ_SM_MBX_CTRL = 0x18842;
// These constants are indexes of 32-bit registers, not byte offsets: adding 1 selects the next
// word.
constexpr uint32_t SWQ_SM_MBX_WINDOW = 0x18600;
// The message words follow this header, starting at index + 1. swq_request_lport_map_pf relies on
// that layout when it plants a reply here.
constexpr uint32_t SWQ_SM_MBX_PEER = 0x18400;  // the switch manager's header

int32_t swq_sm_mbx_init(swq_hw* hw, swq_mbx_info* mbx, const swq_msg_handler* msg_table);
int32_t swq_sm_mbx_connect(swq_hw* hw, swq_mbx_info* mbx);
void swq_sm_mbx_disconnect(swq_hw* hw, swq_mbx_info* mbx);
int32_t swq_sm_mbx_process(swq_hw* hw, swq_mbx_info* mbx);
int32_t swq_sm_mbx_validate_fifo_hdr(swq_mbx_info* mbx);
void swq_sm_mbx_create_data_hdr(swq_mbx_info* mbx);
// Takes an error code with the connect header, which the PF/VF counterpart
// swq_mbx_create_connect_hdr does not.
void swq_sm_mbx_create_connect_hdr(swq_mbx_info* mbx, uint8_t err);
void swq_sm_mbx_connect_reset(swq_mbx_info* mbx);
void swq_sm_mbx_process_error(swq_mbx_info* mbx);
void swq_sm_mbx_create_error_msg(swq_mbx_info* mbx, int32_t err);
int32_t swq_sm_mbx_receive(swq_hw* hw, swq_mbx_info* mbx, uint16_t tail);
void swq_sm_mbx_transmit(swq_hw* hw, swq_mbx_info* mbx, uint16_t head);
void swq_sm_mbx_create_reply(swq_hw* hw, swq_mbx_info* mbx, uint16_t head);
void swq_sm_mbx_process_reset(swq_hw* hw, swq_mbx_info* mbx);
int32_t swq_sm_mbx_process_data(swq_hw* hw, swq_mbx_info* mbx);
