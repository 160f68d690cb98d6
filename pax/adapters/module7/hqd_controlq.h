// The 100 GbE control queue (the admin queue): two descriptor rings in DMA memory, a send ring
// of commands and a receive ring of firmware events, each described to the hardware by five
// registers; the synchronous send-and-wait of one command and the taking of one event.
#pragma once

#include <cstdint>

#include "pax/adapters/module7/hqd_type.h"

// Admin-queue registers.
constexpr uint32_t HQD_PF_ATQBAL = 0x80000;
constexpr uint32_t HQD_PF_ARQBAL = 0x80080;
constexpr uint32_t HQD_PF_ATQBAH = 0x80100;
constexpr uint32_t HQD_PF_ARQBAH = 0x80180;
constexpr uint32_t HQD_PF_ATQLEN = 0x80200;
constexpr uint32_t HQD_PF_ARQLEN = 0x80280;
constexpr uint32_t HQD_PF_ATQH = 0x80300;
constexpr uint32_t HQD_PF_ARQH = 0x80380;
constexpr uint32_t HQD_PF_ATQT = 0x80400;
constexpr uint32_t HQD_PF_ARQT = 0x80480;
constexpr uint32_t HQD_AQ_LEN_MASK = 0x3FF;
constexpr uint32_t HQD_AQ_LEN_ENABLE = 0x80000000;
constexpr uint32_t HQD_AQ_HEAD_MASK = 0x3FF;

constexpr uint32_t HQD_SEND_TIMEOUT_POLLS = 250;

// The third control queue's registers.
constexpr uint32_t HQD_THIRD_SQ_BAL = 0x220680;
constexpr uint32_t HQD_THIRD_SQ_BAH = 0x221680;
constexpr uint32_t HQD_THIRD_SQ_LEN = 0x222680;
constexpr uint32_t HQD_THIRD_SQ_HEAD = 0x223680;
constexpr uint32_t HQD_THIRD_SQ_TAIL = 0x224680;
constexpr uint32_t HQD_THIRD_RQ_BAL = 0x225680;
constexpr uint32_t HQD_THIRD_RQ_BAH = 0x226680;
constexpr uint32_t HQD_THIRD_RQ_LEN = 0x227680;
constexpr uint32_t HQD_THIRD_RQ_HEAD = 0x228680;
constexpr uint32_t HQD_THIRD_RQ_TAIL = 0x229680;

int32_t hqd_init_all_ctrlq(hqd_hw* hw);
// The register offsets and masks of the third control queue; no operation starts that queue.
void hqd_third_ctrlq_registers(hqd_hw* hw);
int32_t hqd_shutdown_all_ctrlq(hqd_hw* hw);
int32_t hqd_ctrlq_start(hqd_hw* hw, hqd_ctl_q_info* q);
int32_t hqd_sq_start(hqd_hw* hw, hqd_ctl_q_info* q);
int32_t hqd_rq_start(hqd_hw* hw, hqd_ctl_q_info* q);
int32_t hqd_sq_stop(hqd_hw* hw, hqd_ctl_q_info* q);
int32_t hqd_rq_stop(hqd_hw* hw, hqd_ctl_q_info* q);
int32_t hqd_sq_send_cmd(hqd_hw* hw, hqd_ctl_q_info* q, hqd_aq_desc* desc, void* buffer,
                        uint16_t buffer_size, const hqd_sq_cmd_details* details);
uint16_t hqd_clean_sq(hqd_hw* hw, hqd_ctl_q_info* q);
int32_t hqd_clean_rq_elem(hqd_hw* hw, hqd_ctl_q_info* q, hqd_rq_event_info* event,
                          uint16_t* pending);
void hqd_desc_init_direct(hqd_aq_desc* desc, uint16_t opcode);
void hqd_debug_cq(hqd_hw* hw, uint64_t mask, const hqd_aq_desc* desc, const void* buffer,
                  uint16_t buffer_length);
