// The RDMA engine's control path: the control queue pair (CQP) through which the host asks
// everything of the engine, the control completion queue (CCQ) that reports the CQP's work, the
// completion and asynchronous event queues (CEQ, AEQ), the command queue that holds requests
// while the CQP ring is full, the builders of every CQP work-queue entry (WQE), and the data QP
// and CQ objects with the 248-byte QP host context.
//
// A CQP WQE is 64 bytes: eight little-endian words, word 3 the header with the opcode in bits
// 32..37 and the valid bit (the CQP's polarity when the slot was taken) in bit 63. A builder
// checks its arguments, takes a slot, writes the data words and then the header, and rings the
// doorbell when asked to post. Until the CCQ exists operations complete by watching the CQP tail
// register; from then on by reading the CCQ.
#pragma once

#include <cstdint>

#include "chipcode/fqw/fqw_type.h"

// ---- The CQP -------------------------------------------------------------------------------
int32_t fqw_sc_cqp_init(fqw_sc_cqp* cqp, fqw_cqp_init_info* info);
int32_t fqw_sc_cqp_create(fqw_sc_cqp* cqp, bool disable_pfpdus, uint16_t* maj_err,
                          uint16_t* min_err);
void fqw_sc_cqp_post_sq(fqw_sc_cqp* cqp);
uint8_t* fqw_sc_cqp_get_next_send_wqe(fqw_sc_cqp* cqp, uint64_t scratch);
int32_t fqw_sc_cqp_destroy(fqw_sc_cqp* cqp);
int32_t fqw_sc_poll_for_cqp_op_done(fqw_sc_cqp* cqp, uint8_t opcode, fqw_ccq_cqe_info* info);
void fqw_sc_cqp_read_tail(fqw_sc_cqp* cqp, uint32_t* tail, uint32_t* error);
int32_t fqw_sc_cqp_wait_tail(fqw_sc_cqp* cqp, uint32_t old_tail, uint32_t count);
bool fqw_sc_cqp_ring_full(fqw_sc_cqp* cqp);

// SD updates: the builder, the posting variant, and the two routines the CQP uses for SD
// programming: waiting on the tail before the CCQ exists, on the CCQ while it does.
int32_t fqw_sc_update_pe_sds(fqw_sc_dev* dev, fqw_update_sds_info* info, uint64_t scratch);
int32_t fqw_update_pe_sds(fqw_sc_dev* dev, fqw_update_sds_info* info, uint64_t scratch);
int32_t fqw_sc_update_pe_sds_noccq(fqw_sc_dev* dev, fqw_update_sds_info* info);
int32_t fqw_sc_update_pe_sds_ccq(fqw_sc_dev* dev, fqw_update_sds_info* info);

// ---- The CCQ, CEQs and the AEQ -------------------------------------------------------------
int32_t fqw_sc_ccq_init(fqw_sc_cq* ccq, fqw_ccq_init_info* info);
int32_t fqw_sc_ccq_create(fqw_sc_cq* ccq, uint64_t scratch, bool bit46, bool post_sq);
int32_t fqw_sc_ccq_destroy(fqw_sc_cq* ccq, uint64_t scratch, bool post_sq);
int32_t fqw_sc_ccq_create_done(fqw_sc_cq* ccq);
int32_t fqw_sc_ccq_get_cqe_info(fqw_sc_cq* ccq, fqw_ccq_cqe_info* info);
void fqw_sc_ccq_arm(fqw_sc_cq* ccq);

int32_t fqw_sc_ceq_init(fqw_sc_ceq* ceq, fqw_ceq_init_info* info);
int32_t fqw_sc_ceq_create(fqw_sc_ceq* ceq, uint64_t scratch, bool post_sq);
int32_t fqw_sc_cceq_create_done(fqw_sc_ceq* ceq);
int32_t fqw_sc_cceq_destroy_done(fqw_sc_ceq* ceq);
int32_t fqw_sc_cceq_create(fqw_sc_ceq* ceq, uint64_t scratch);
int32_t fqw_sc_ceq_destroy(fqw_sc_ceq* ceq, uint64_t scratch, bool post_sq);
void* fqw_sc_process_ceq(fqw_sc_dev* dev, fqw_sc_ceq* ceq);

int32_t fqw_sc_aeq_init(fqw_sc_aeq* aeq, fqw_aeq_init_info* info);
int32_t fqw_sc_aeq_create(fqw_sc_aeq* aeq, uint64_t scratch, bool post_sq);
int32_t fqw_sc_aeq_destroy(fqw_sc_aeq* aeq, uint64_t scratch, bool post_sq);
int32_t fqw_sc_get_next_aeqe(fqw_sc_aeq* aeq, fqw_aeqe_info* info);
int32_t fqw_sc_repost_aeq_entries(fqw_sc_dev* dev, uint32_t count);
int32_t fqw_sc_aeq_create_done(fqw_sc_aeq* aeq);
int32_t fqw_sc_aeq_destroy_done(fqw_sc_aeq* aeq);

// ---- The command queue ----------------------------------------------------------------------
int32_t fqw_handle_cqp_op(fqw_sc_dev* dev, fqw_cqp_request* request);
int32_t fqw_process_bh(fqw_sc_dev* dev);
int32_t fqw_process_cqp_cmd(fqw_sc_dev* dev, fqw_cqp_request* request);

// ---- Manager requests ------------------------------------------------------------------------
int32_t fqw_sc_manage_push_page(fqw_sc_cqp* cqp, fqw_manage_push_page_info* info, uint64_t scratch,
                                bool post_sq);
int32_t fqw_sc_manage_hmc_pm_func_table(fqw_sc_cqp* cqp, uint64_t scratch, uint8_t vf_index,
                                        bool flag, bool post_sq);
int32_t fqw_sc_hmc_resource_request(fqw_sc_cqp* cqp, uint64_t scratch, uint8_t value3,
                                    uint8_t count6, bool tail_wait, bool post_sq);
int32_t fqw_sc_commit_fpm_values(fqw_sc_cqp* cqp, uint64_t scratch, uint8_t hmc_fn_id,
                                 fqw_dma_mem* commit_fpm_mem, bool post_sq, uint8_t wait_type);
int32_t fqw_sc_query_fpm_values(fqw_sc_cqp* cqp, uint64_t scratch, uint8_t hmc_fn_id,
                                fqw_dma_mem* query_fpm_mem, bool post_sq, uint8_t wait_type);
int32_t fqw_sc_static_hmc_pages_allocated(fqw_sc_cqp* cqp, uint64_t scratch, uint8_t hmc_fn_id,
                                          bool post_sq, bool poll_registers);
int32_t fqw_sc_add_arp_cache_entry(fqw_sc_cqp* cqp, fqw_add_arp_cache_entry_info* info,
                                   uint64_t scratch, bool post_sq);
int32_t fqw_sc_del_arp_cache_entry(fqw_sc_cqp* cqp, uint64_t scratch, uint16_t arp_index,
                                   bool post_sq);
int32_t fqw_sc_query_arp_cache_entry(fqw_sc_cqp* cqp, uint64_t scratch, uint16_t arp_index,
                                     bool post_sq);
int32_t fqw_sc_manage_apbvt_entry(fqw_sc_cqp* cqp, fqw_apbvt_info* info, uint64_t scratch,
                                  bool post_sq);
int32_t fqw_sc_manage_qhash_table_entry(fqw_sc_cqp* cqp, fqw_qhash_table_info* info,
                                        uint64_t scratch, bool post_sq);
int32_t fqw_sc_alloc_local_mac_ipaddr_entry(fqw_sc_cqp* cqp, uint64_t scratch, bool post_sq);
int32_t fqw_sc_add_local_mac_ipaddr_entry(fqw_sc_cqp* cqp, fqw_local_mac_ipaddr_entry_info* info,
                                          uint64_t scratch, bool post_sq);
int32_t fqw_sc_del_local_mac_ipaddr_entry(fqw_sc_cqp* cqp, uint64_t scratch, uint8_t entry_idx,
                                          uint8_t ignore_ref_count, bool post_sq);
int32_t fqw_sc_cqp_nop(fqw_sc_cqp* cqp, uint64_t scratch, bool post_sq);
int32_t fqw_sc_commit_fpm_values_done(fqw_sc_cqp* cqp);
int32_t fqw_sc_query_fpm_values_done(fqw_sc_cqp* cqp);
int32_t fqw_sc_manage_hmc_pm_func_table_done(fqw_sc_cqp* cqp);
int32_t fqw_sc_suspend_qp(fqw_sc_cqp* cqp, fqw_sc_qp* qp, uint64_t scratch);
int32_t fqw_sc_resume_qp(fqw_sc_cqp* cqp, fqw_sc_qp* qp, uint64_t scratch);

// ---- Memory registration -------------------------------------------------------------------
int32_t fqw_sc_alloc_stag(fqw_sc_dev* dev, fqw_allocate_stag_info* info, uint64_t scratch,
                          bool post_sq);
int32_t fqw_sc_mr_reg_non_shared(fqw_sc_dev* dev, fqw_reg_ns_stag_info* info, uint64_t scratch,
                                 bool post_sq);
int32_t fqw_sc_mr_reg_shared(fqw_sc_dev* dev, fqw_register_shared_stag* info, uint64_t scratch,
                             bool post_sq);
int32_t fqw_sc_dealloc_stag(fqw_sc_dev* dev, fqw_dealloc_stag_info* info, uint64_t scratch,
                            bool post_sq);
int32_t fqw_sc_query_stag(fqw_sc_dev* dev, uint64_t scratch, uint32_t stag_index, bool post_sq);
int32_t fqw_sc_mw_alloc(fqw_sc_dev* dev, fqw_mw_alloc_info* info, uint64_t scratch, bool post_sq);

// ---- Data CQs --------------------------------------------------------------------------------
int32_t fqw_sc_cq_init(fqw_sc_cq* cq, fqw_cq_init_info* info);
int32_t fqw_sc_cq_create(fqw_sc_cq* cq, uint64_t scratch, bool bit46, bool post_sq);
int32_t fqw_sc_cq_destroy(fqw_sc_cq* cq, uint64_t scratch, bool post_sq);
int32_t fqw_sc_cq_modify(fqw_sc_cq* cq, fqw_modify_cq_info* info, uint64_t scratch, bool post_sq);
// CQ_CREATE and CCQ_CREATE: the same words under their labels.
int32_t fqw_build_cq_create(fqw_sc_cq* cq, uint64_t scratch, bool bit46, bool post_sq,
                            const char* label);

// ---- Data QPs ------------------------------------------------------------------------------
void fqw_sc_pd_init(fqw_sc_dev* dev, fqw_sc_pd* pd, uint16_t pd_id);
int32_t fqw_sc_qp_init(fqw_sc_qp* qp, fqw_qp_init_info* info);
int32_t fqw_sc_qp_create(fqw_sc_qp* qp, fqw_create_qp_info* info, uint64_t scratch, bool post_sq);
int32_t fqw_sc_qp_modify(fqw_sc_qp* qp, fqw_modify_qp_info* info, uint64_t scratch, bool post_sq);
int32_t fqw_sc_qp_destroy(fqw_sc_qp* qp, uint64_t scratch, bool flag_first, bool flag_second,
                          bool post_sq);
int32_t fqw_sc_qp_flush_wqes(fqw_sc_qp* qp, fqw_qp_flush_info* info, uint64_t scratch,
                             bool post_sq);
int32_t fqw_sc_qp_upload_context(fqw_sc_dev* dev, fqw_upload_context_info* info, uint64_t scratch,
                                 bool post_sq);
int32_t fqw_sc_qp_setctx(fqw_sc_qp* qp, uint64_t* qp_ctx, fqw_qp_host_ctx_info* info);
void fqw_sc_send_lsmm(fqw_sc_qp* qp, void* lsmm_buf, uint32_t size, uint32_t stag);
void fqw_sc_send_lsmm_nostag(fqw_sc_qp* qp, void* lsmm_buf, uint32_t size);
void fqw_sc_send_rtr(fqw_sc_qp* qp, bool read);
int32_t fqw_sc_mr_fast_register(fqw_sc_qp* qp, fqw_fast_reg_stag_info* info, bool post_sq);

// ---- The manage-VF-PBLE request ------------------------------------------------------------
int32_t fqw_sc_manage_vf_pble_bp(fqw_sc_cqp* cqp, fqw_manage_vf_pble_info* info, uint64_t scratch,
                                 bool post_sq);

// ---- The tables --------------------------------------------------------------------------------
extern const fqw_cqp_ops fqw_cqp_ops_table;
extern const fqw_ccq_ops fqw_ccq_ops_table;
extern const fqw_ceq_ops fqw_ceq_ops_table;
extern const fqw_aeq_ops fqw_aeq_ops_table;
extern const fqw_pd_ops fqw_pd_ops_table;
extern const fqw_priv_qp_ops fqw_priv_qp_ops_table;
extern const fqw_priv_cq_ops fqw_priv_cq_ops_table;
extern const fqw_mr_ops fqw_mr_ops_table;
extern const fqw_cqp_misc_ops fqw_cqp_misc_ops_table;
extern const fqw_vf_cqp_ops fqw_vf_cqp_ops_table;

// The PBLE object count of the device's own HMC (0 before the HMC exists).
uint32_t fqw_pble_count(const fqw_sc_dev* dev);
// A MAC address in 48 bits, byte 0 highest.
uint64_t fqw_mac_word(const uint8_t* mac);
