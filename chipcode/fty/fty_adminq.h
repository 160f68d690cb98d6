// The admin queue of the 40 GbE controller: a send ring of command descriptors that the
// firmware consumes and a receive ring on which it posts events, both in DMA memory with a
// buffer per slot; their set-up and shut-down, sending one command and waiting for its
// write-back, reclaiming finished send slots, taking one event, and the wrappers of the
// commands that queue set-up and NVM access need.
#pragma once

#include <cstdint>

#include "chipcode/fty/fty_type.h"

// ---- Queues --------------------------------------------------------------------------------

// Sets up both queues and reads the firmware versions and the NVM version words. The adapter
// module has set the four sizes, use_tools_queue and allow_newer_api.
int32_t fty_aq_init_queues(fty_hw* hw);
// Tells the firmware (unless the tools queue is in use) and frees both queues; always 0.
int32_t fty_aq_shutdown_queues(fty_hw* hw);
int32_t fty_aq_init_send_queue(fty_hw* hw);
int32_t fty_aq_init_receive_queue(fty_hw* hw);
int32_t fty_aq_shutdown_send_queue(fty_hw* hw);
int32_t fty_aq_shutdown_receive_queue(fty_hw* hw);
// Fills the register offsets of both rings: VF, tools or PF set.
void fty_aq_set_register_offsets(fty_hw* hw);
// Both rings' indices back to 0 and their registers written again, without allocating.
void fty_aq_reprogram_queues(fty_hw* hw);
// Writes 0 to both length registers and waits 2 ms.
void fty_aq_disable_queues(fty_hw* hw);
// True when the send queue's length register has its enable bit.
bool fty_aq_queue_enabled(fty_hw* hw);

// ---- One command, one event ----------------------------------------------------------------

// Sends one command and waits (up to asq_timeout_ms polls of 1 ms) for its write-back. On
// completion the caller's descriptor holds the written-back one and the caller's buffer the
// data the firmware left. Reached only through fty_osdep_send_aq_command.
int32_t fty_aq_send_and_wait(fty_hw* hw, fty_aq_desc* desc, void* buffer, uint16_t buffer_size,
                             fty_asq_cmd_details* details);
// Zero-fills the descriptor, sets the opcode and flags 0x2000.
fty_aq_desc* fty_aq_prepare_descriptor(fty_aq_desc* desc, uint16_t opcode);
// Marks a buffer as attached: BUF, RD when the firmware reads it, LB above 512 bytes.
inline void fty_aq_attach_buffer(fty_aq_desc* desc, uint16_t length, bool firmware_reads) {
    desc->flags |= FTY_AQ_FLAG_BUF;
    if (firmware_reads) desc->flags |= FTY_AQ_FLAG_RD;
    if (length > FTY_AQ_LARGE_BUF) desc->flags |= FTY_AQ_FLAG_LB;
}
// Reclaims the send slots the firmware has consumed; the free-slot count.
uint16_t fty_aq_reclaim_send_slots(fty_hw* hw);
// Takes one event; pending (may be null) receives the number still waiting.
int32_t fty_aq_receive_event(fty_hw* hw, fty_arq_event_info* event, uint16_t* pending);
// The debug dump of a descriptor and its buffer, for the mask bits set in debug_mask.
void fty_aq_dump_descriptor(fty_hw* hw, uint32_t mask, const fty_aq_desc* desc, const void* buffer,
                            uint16_t buffer_length);

// Timing of queue set-up and sends.
constexpr uint32_t FTY_ASQ_TIMEOUT_MS = 250;
constexpr uint32_t FTY_ASQ_LONG_TIMEOUT_MS = 40000;
constexpr uint32_t FTY_AQ_VERSION_QUERIES = 10;
constexpr uint32_t FTY_AQ_RETRY_WAIT_MS = 100;
constexpr uint32_t FTY_AQ_ALIGNMENT = 4096;
constexpr uint32_t FTY_AQ_SLOW_DOORBELL_MS = 10;

// ---- Wrappers of queue set-up and NVM access -----------------------------------------------

int32_t fty_aq_query_versions(fty_hw* hw, uint16_t* fw_major, uint16_t* fw_minor,
                              uint32_t* fw_build, uint16_t* api_major, uint16_t* api_minor,
                              fty_asq_cmd_details* details);
int32_t fty_aq_shutdown_notice(fty_hw* hw, bool unloading);
int32_t fty_aq_request_resource(fty_hw* hw, uint16_t resource, uint16_t access, uint8_t number,
                                uint64_t* timeout, fty_asq_cmd_details* details);
int32_t fty_aq_release_resource(fty_hw* hw, uint16_t resource, uint8_t number,
                                fty_asq_cmd_details* details);
int32_t fty_aq_read_nvm(fty_hw* hw, uint8_t module_pointer, uint32_t offset, uint16_t length,
                        void* data, bool last_command, fty_asq_cmd_details* details);
int32_t fty_aq_erase_nvm(fty_hw* hw, uint8_t module_pointer, uint32_t offset, uint16_t length,
                         bool last_command, fty_asq_cmd_details* details);
int32_t fty_aq_update_nvm(fty_hw* hw, uint8_t module_pointer, uint32_t offset, uint16_t length,
                          void* data, bool last_command, fty_asq_cmd_details* details);
int32_t fty_aq_nvm_config_read(fty_hw* hw, uint8_t command_flags, uint32_t field_id, void* data,
                               uint16_t length, uint16_t* element_count,
                               fty_asq_cmd_details* details);
int32_t fty_aq_nvm_config_write(fty_hw* hw, uint8_t command_flags, void* data, uint16_t length,
                                uint16_t element_count, fty_asq_cmd_details* details);
int32_t fty_aq_post_update_hook(fty_hw* hw, uint32_t unused_a, uint32_t unused_b,
                                fty_asq_cmd_details* details);
