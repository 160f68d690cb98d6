// The CQP work-queue entries of the RDMA engine: manager requests, memory registration, data CQ
// and QP requests, and the few requests that travel on a data QP's send queue (fqw_ctrl.h).
#include <array>
#include <initializer_list>

#include "chipcode/fqw/fqw_ctrl.h"
#include "chipcode/fqw/fqw_osdep.h"

namespace {

// The builder template: a slot, the data words (word offset -> value), the header last, the dump
// and, when asked, the doorbell.
struct Word {
    // In bytes and a multiple of eight. Offset 24 is used by no list in these builders; the header
    // goes in through fqw_set_wqe_header instead.
    uint32_t offset;
    uint64_t value;
};

// Common path of the control-QP requests here. Scratch goes to the slot allocator along with the
// queue. With post_sq false the entry is complete but the doorbell is not rung, so a caller can
// queue several and post later. Returns FQW_ERR_RING_FULL, with nothing written, when no slot is
// free.
int32_t Build(fqw_sc_cqp* cqp, uint64_t scratch, uint8_t opcode, uint64_t header, const Word* words,
              size_t count, const char* label, bool post_sq) {
    uint8_t* wqe = fqw_sc_cqp_get_next_send_wqe(cqp, scratch);
    if (wqe == nullptr) return FQW_ERR_RING_FULL;
    for (size_t i = 0; i < count; ++i) fqw_set_64bit_val(wqe, words[i].offset, words[i].value);
    // The opcode fills bits 32 to 37 and the polarity bit 63, so callers must keep those bits
    // clear in the header they pass. Bit 63 tells the engine that the entry is new; writing it
    // before the data words could expose a half-built entry. The polarity is read after the slot
    // is taken, so that it belongs to that slot.
    fqw_set_wqe_header(wqe, header | fqw_field(opcode, 32, 6) | fqw_field(cqp->polarity, 63, 1));
    fqw_debug_buf(cqp->dev, FQW_DEBUG_ENGINE, label, wqe, FQW_CQP_WQE_SIZE);
    if (post_sq) fqw_sc_cqp_post_sq(cqp);
    return FQW_SUCCESS;
}

int32_t Build(fqw_sc_cqp* cqp, uint64_t scratch, uint8_t opcode, uint64_t header,
              std::initializer_list<Word> words, const char* label, bool post_sq) {
    // An empty list has size 0, so the loop writes no data words and the request consists of its
    // header alone.
    return Build(cqp, scratch, opcode, header, words.begin(), words.size(), label, post_sq);
}

// Requests that may run before the CCQ exists read the tail before they post; an error the
// engine reports there ends them with -29 (the slot stays taken).
int32_t BuildTailed(fqw_sc_cqp* cqp, uint64_t scratch, uint8_t opcode, uint64_t header,
                    std::initializer_list<Word> words, const char* label, bool post_sq,
                    uint32_t* tail) {
    // Built without the doorbell, so that the tail read below is the position before this request.
    // fqw_sc_cqp_wait_tail is later given that value; reading it after posting could already
    // include the request's own completion.
    int32_t status = Build(cqp, scratch, opcode, header, words, label, false);
    if (status != FQW_SUCCESS) return status;
    uint32_t error = 0;
    fqw_sc_cqp_read_tail(cqp, tail, &error);
    if (error != 0) return FQW_ERR_CQP_COMPL_ERROR;
    if (post_sq) fqw_sc_cqp_post_sq(cqp);
    return FQW_SUCCESS;
}

// An IP address in two words, as the quad hash and the local MAC/IP entry carry it: IPv4 in the
// low half of the first word, else the four words high-first over two.
void AddressWords(const uint32_t* ip, bool ipv4, uint64_t* low_word, uint64_t* high_word) {
    // With the words 1, 2, 3, 4 an IPv6 address gives high 0x0000000100000002 and low
    // 0x0000000300000004. An IPv4 address uses ip[0] alone, and the other three words are not
    // read.
    if (ipv4) {
        *low_word = ip[0];
        *high_word = 0;
        return;
    }
    *high_word = uint64_t{ip[0]} << 32 | ip[1];
    *low_word = uint64_t{ip[2]} << 32 | ip[3];
}

// Widens a 32-bit offset that may be negative: 0xFFFFF000 becomes 0xFFFFFFFFFFFFF000, while 0x1000
// stays as it is.
uint64_t SignExtend32(uint32_t v) {
    return static_cast<uint64_t>(static_cast<int64_t>(static_cast<int32_t>(v)));
}

}  // namespace

// ---- Manager requests ----------------------------------------------------------------------

int32_t fqw_sc_manage_push_page(fqw_sc_cqp* cqp, fqw_manage_push_page_info* info, uint64_t scratch,
                                bool post_sq) {
    // The header field holds 10 bits: a larger index would name another page.
    if (info->push_idx > 1023) return FQW_ERR_PUSH_PAGE_INDEX;
    // The index sits in bits 0 to 9 and the flag in bit 62; the value fills a data word of its
    // own.
    return Build(cqp, scratch, FQW_CQP_OP_MANAGE_PUSH_PAGES,
                 fqw_field(info->push_idx, 0, 10) | fqw_field(info->flag, 62, 1),
                 {{16, info->value}}, "MANAGE_PUSH_PAGES WQE", post_sq);
}

int32_t fqw_sc_manage_hmc_pm_func_table(fqw_sc_cqp* cqp, uint64_t scratch, uint8_t vf_index,
                                        bool flag, bool post_sq) {
    // The field has 7 bits and could hold 127, but 126 is the largest index accepted.
    // IssueHmcFunction on the PF side relies on this check for VF ids that fit in a byte.
    if (vf_index > 126) return FQW_ERR_VF_INDEX;
    return Build(cqp, scratch, FQW_CQP_OP_MANAGE_HMC_PM_FUNC_TABLE,
                 fqw_field(vf_index, 0, 7) | fqw_field(flag, 62, 1), {},
                 "MANAGE_HMC_PM_FUNC_TABLE WQE", post_sq);
}

// Asks for HMC resources and, if the request was posted, waits for it. The wait either watches the
// queue's tail, which needs no CCQ, or polls the CCQ for the completion.
int32_t fqw_sc_hmc_resource_request(fqw_sc_cqp* cqp, uint64_t scratch, uint8_t value3,
                                    uint8_t count6, bool tail_wait, bool post_sq) {
    uint32_t tail = 0;
    int32_t status = BuildTailed(cqp, scratch, FQW_CQP_OP_REQUEST_HMC_RESOURCE, 0,
                                 {{16, fqw_field(value3, 0, 3) | fqw_field(count6, 32, 6)}},
                                 "HMC_RESOURCE WQE", post_sq, &tail);
    // An entry that was not posted will not complete, so waiting for it would just run into the
    // timeout.
    if (status != FQW_SUCCESS || !post_sq) return status;
    return tail_wait ? fqw_sc_cqp_wait_tail(cqp, tail, FQW_HMC_RESOURCE_POLLS)
                     : fqw_sc_poll_for_cqp_op_done(cqp, FQW_CQP_OP_REQUEST_HMC_RESOURCE, nullptr);
}

namespace {

// Commit and query: wait type 1 watches the tail, 2 the CCQ, 3 does not wait.
int32_t FpmRequest(fqw_sc_cqp* cqp, uint64_t scratch, uint8_t opcode, uint8_t hmc_fn_id,
                   fqw_dma_mem* mem, bool post_sq, uint8_t wait_type, const char* label) {
    // Shared body of commit and query, which differ in opcode and label alone. The buffer is
    // handed over by its physical address, so it must stay allocated until the engine is done with
    // it, which for wait type 3 is after this function has returned.
    uint32_t tail = 0;
    int32_t status =
        BuildTailed(cqp, scratch, opcode, 0, {{16, fqw_field(hmc_fn_id, 0, 8)}, {32, mem->pa}},
                    label, post_sq, &tail);
    if (status != FQW_SUCCESS || !post_sq) return status;
    // Any wait type other than 1 or 2 returns at once, not just 3. The caller can then collect the
    // completion with the matching _done function.
    if (wait_type == 1) return fqw_sc_cqp_wait_tail(cqp, tail, FQW_CQP_TIMEOUT_POLLS);
    if (wait_type == 2) return fqw_sc_poll_for_cqp_op_done(cqp, opcode, nullptr);
    return FQW_SUCCESS;
}

}  // namespace

// With wait type 3, fqw_sc_commit_fpm_values_done is the second half of this request.
int32_t fqw_sc_commit_fpm_values(fqw_sc_cqp* cqp, uint64_t scratch, uint8_t hmc_fn_id,
                                 fqw_dma_mem* commit_fpm_mem, bool post_sq, uint8_t wait_type) {
    return FpmRequest(cqp, scratch, FQW_CQP_OP_COMMIT_FPM_VALUES, hmc_fn_id, commit_fpm_mem,
                      post_sq, wait_type, "COMMIT_FPM_VALUES WQE");
}

// The buffer is meaningful to the caller once the request has completed; with wait type 3 that is
// after fqw_sc_query_fpm_values_done succeeds.
int32_t fqw_sc_query_fpm_values(fqw_sc_cqp* cqp, uint64_t scratch, uint8_t hmc_fn_id,
                                fqw_dma_mem* query_fpm_mem, bool post_sq, uint8_t wait_type) {
    return FpmRequest(cqp, scratch, FQW_CQP_OP_QUERY_FPM_VALUES, hmc_fn_id, query_fpm_mem, post_sq,
                      wait_type, "QUERY_FPM WQE");
}

// The function id takes 6 bits here, against 8 in the commit and query requests. The wait works as
// in fqw_sc_hmc_resource_request: the tail when poll_registers is set, otherwise the CCQ.
int32_t fqw_sc_static_hmc_pages_allocated(fqw_sc_cqp* cqp, uint64_t scratch, uint8_t hmc_fn_id,
                                          bool post_sq, bool poll_registers) {
    uint32_t tail = 0;
    int32_t status =
        BuildTailed(cqp, scratch, FQW_CQP_OP_SHMC_PAGES_ALLOCATED, 0,
                    {{16, fqw_field(hmc_fn_id, 0, 6)}}, "SHMC_PAGES_ALLOCATED WQE", post_sq, &tail);
    if (status != FQW_SUCCESS || !post_sq) return status;
    return poll_registers
               ? fqw_sc_cqp_wait_tail(cqp, tail, FQW_SHMC_POLLS)
               : fqw_sc_poll_for_cqp_op_done(cqp, FQW_CQP_OP_SHMC_PAGES_ALLOCATED, nullptr);
}

// Add, delete and query share one opcode and differ in header bits: bit 42 marks an add, bit 44 a
// query, and neither a delete. Dropping bit 42 here would therefore turn the add into a delete.
int32_t fqw_sc_add_arp_cache_entry(fqw_sc_cqp* cqp, fqw_add_arp_cache_entry_info* info,
                                   uint64_t scratch, bool post_sq) {
    // The header field is 16 bits wide, so it would not stop a large index; this check does. Index
    // 4095 is the last one accepted.
    if (info->arp_index > 4095) return FQW_ERR_ARP_INDEX;
    return Build(
        cqp, scratch, FQW_CQP_OP_MANAGE_ARP,
        fqw_field(info->arp_index, 0, 16) | fqw_field(1, 42, 1) | fqw_field(info->permanent, 43, 1),
        {{8, info->reach_max}, {16, fqw_mac_word(info->mac_addr)}}, "ARP_CACHE_ENTRY WQE", post_sq);
}

// Carries the index alone: with bits 42 and 44 both clear, the shared opcode means delete.
int32_t fqw_sc_del_arp_cache_entry(fqw_sc_cqp* cqp, uint64_t scratch, uint16_t arp_index,
                                   bool post_sq) {
    if (arp_index > 4095) return FQW_ERR_ARP_INDEX;
    return Build(cqp, scratch, FQW_CQP_OP_MANAGE_ARP, fqw_field(arp_index, 0, 16), {},
                 "ARP_CACHE_DEL_ENTRY WQE", post_sq);
}

// Returns once the entry is queued. Whether the cache entry exists is not known here; that is left
// to the completion.
int32_t fqw_sc_query_arp_cache_entry(fqw_sc_cqp* cqp, uint64_t scratch, uint16_t arp_index,
                                     bool post_sq) {
    if (arp_index > 4095) return FQW_ERR_ARP_INDEX;
    return Build(cqp, scratch, FQW_CQP_OP_MANAGE_ARP,
                 fqw_field(arp_index, 0, 16) | fqw_field(1, 44, 1), {}, "QUERY_ARP_CACHE_ENTRY WQE",
                 post_sq);
}

// One request for both directions: bit 62 set adds the port, clear removes it.
int32_t fqw_sc_manage_apbvt_entry(fqw_sc_cqp* cqp, fqw_apbvt_info* info, uint64_t scratch,
                                  bool post_sq) {
    return Build(cqp, scratch, FQW_CQP_OP_MANAGE_APBVT, fqw_field(info->add, 62, 1),
                 {{16, info->port}}, "MANAGE_APBVT WQE", post_sq);
}

// Adds or changes a quad-hash entry, which steers a connection to a QP. An add gives both ends of
// the connection; other operations name the destination alone and leave the source words and
// source port zero.
int32_t fqw_sc_manage_qhash_table_entry(fqw_sc_cqp* cqp, fqw_qhash_table_info* info,
                                        uint64_t scratch, bool post_sq) {
    const bool both = info->manage == FQW_QHASH_MANAGE_ADD;
    uint64_t w6 = 0, w7 = 0, w4 = 0, w5 = 0;
    // Low word first: offset 48 gets the low half of the destination and 56 the high half. The
    // source uses 32 and 40 in the same order.
    AddressWords(info->dest_ip, info->ipv4_valid != 0, &w6, &w7);
    if (both) AddressWords(info->src_ip, info->ipv4_valid != 0, &w4, &w5);
    // Destination port 0x1234, source port 0x5678 and QP 5 give 0x0000000556781234 for an add. For
    // other operations the source port is left out, giving 0x0000000500001234.
    const uint64_t w1 = fqw_field(info->dest_port, 0, 16) |
                        (both ? fqw_field(info->src_port, 16, 16) : 0) |
                        fqw_field(info->qp_num, 32, 18);
    // The queue-set handle comes from the device and not from info. The VLAN id is sent as zero
    // unless vlan_valid is set, so a stale id does not reach the entry.
    const uint64_t w2 = fqw_field(cqp->dev->qs_handle, 0, 10) |
                        (info->vlan_valid ? fqw_field(info->vlan_id, 32, 12) : 0);
    return Build(cqp, scratch, FQW_CQP_OP_MANAGE_QUAD_HASH_TABLE_ENTRY,
                 fqw_field(info->manage, 42, 3) | fqw_field(info->vlan_valid, 59, 1) |
                     fqw_field(info->ipv4_valid, 60, 1) | fqw_field(info->entry_type, 61, 2),
                 {{0, fqw_mac_word(info->mac_addr)},
                  {8, w1},
                  {16, w2},
                  {32, w4},
                  {40, w5},
                  {48, w6},
                  {56, w7}},
                 "MANAGE_QHASH WQE", post_sq);
}

// Carries no index: the request does not say which entry is taken, so the caller has to learn it
// from the completion before it can fill the entry with fqw_sc_add_local_mac_ipaddr_entry.
int32_t fqw_sc_alloc_local_mac_ipaddr_entry(fqw_sc_cqp* cqp, uint64_t scratch, bool post_sq) {
    return Build(cqp, scratch, FQW_CQP_OP_ALLOCATE_LOC_MAC_IP_TABLE_ENTRY, 0, {},
                 "ALLOCATE_LOCAL_MAC_IPADDR WQE", post_sq);
}

// Uses the same opcode as the delete below and is told apart by bit 62 being clear. The index has
// 6 bits, so valid entries run from 0 to 63.
int32_t fqw_sc_add_local_mac_ipaddr_entry(fqw_sc_cqp* cqp, fqw_local_mac_ipaddr_entry_info* info,
                                          uint64_t scratch, bool post_sq) {
    return Build(cqp, scratch, FQW_CQP_OP_MANAGE_LOC_MAC_IP_TABLE, fqw_field(info->entry_idx, 0, 6),
                 {{32, fqw_mac_word(info->mac_addr)}}, "ADD_LOCAL_MAC_IPADDR WQE", post_sq);
}

int32_t fqw_sc_del_local_mac_ipaddr_entry(fqw_sc_cqp* cqp, uint64_t scratch, uint8_t entry_idx,
                                          uint8_t ignore_ref_count, bool post_sq) {
    // Bit 62 makes this a delete, and bit 61 asks for it regardless of the entry's reference
    // count.
    return Build(
        cqp, scratch, FQW_CQP_OP_MANAGE_LOC_MAC_IP_TABLE,
        fqw_field(entry_idx, 0, 6) | fqw_field(ignore_ref_count, 61, 1) | fqw_field(1, 62, 1), {},
        "DEL_LOCAL_MAC_IPADDR WQE", post_sq);
}

// Takes a slot and completes like other requests but has no operands.
int32_t fqw_sc_cqp_nop(fqw_sc_cqp* cqp, uint64_t scratch, bool post_sq) {
    return Build(cqp, scratch, FQW_CQP_OP_NOP, 0, {}, "NOP WQE", post_sq);
}

// Waits on the CCQ for a commit that was posted without waiting. The null argument means the
// completion's details are not wanted, just the status.
int32_t fqw_sc_commit_fpm_values_done(fqw_sc_cqp* cqp) {
    return fqw_sc_poll_for_cqp_op_done(cqp, FQW_CQP_OP_COMMIT_FPM_VALUES, nullptr);
}

int32_t fqw_sc_query_fpm_values_done(fqw_sc_cqp* cqp) {
    return fqw_sc_poll_for_cqp_op_done(cqp, FQW_CQP_OP_QUERY_FPM_VALUES, nullptr);
}

// Gives the status alone. IssueHmcFunction polls for itself because it needs the completion's
// return value, which holds the function index.
int32_t fqw_sc_manage_hmc_pm_func_table_done(fqw_sc_cqp* cqp) {
    return fqw_sc_poll_for_cqp_op_done(cqp, FQW_CQP_OP_MANAGE_HMC_PM_FUNC_TABLE, nullptr);
}

// Unlike most builders here, suspend and resume ring the doorbell themselves and offer no way to
// defer it.
int32_t fqw_sc_suspend_qp(fqw_sc_cqp* cqp, fqw_sc_qp* qp, uint64_t scratch) {
    return Build(cqp, scratch, FQW_CQP_OP_SUSPEND_QP, fqw_field(qp->qp_uk.qp_id, 0, 18), {},
                 "SUSPEND_QP WQE", true);
}

// Resume also hands over the QP's current queue-set handle, so a handle changed while the QP was
// suspended takes effect with this request.
int32_t fqw_sc_resume_qp(fqw_sc_cqp* cqp, fqw_sc_qp* qp, uint64_t scratch) {
    return Build(cqp, scratch, FQW_CQP_OP_RESUME_QP, fqw_field(qp->qp_uk.qp_id, 0, 18),
                 {{16, qp->qs_handle}}, "RESUME_QP WQE", true);
}

// ---- Memory registration -------------------------------------------------------------------

int32_t fqw_sc_alloc_stag(fqw_sc_dev* dev, fqw_allocate_stag_info* info, uint64_t scratch,
                          bool post_sq) {
    // Bit 43 separates this from fqw_sc_mw_alloc, which sends the same opcode with that bit clear.
    // The stag index goes to bits 8 to 31 and the low 8 bits, where registration puts the key,
    // stay zero.
    return Build(dev->cqp, scratch, FQW_CQP_OP_ALLOC_STAG,
                 fqw_field(1, 43, 1) | fqw_field(info->chunk_size, 44, 2) |
                     fqw_field(info->bit46, 46, 1) | fqw_field(info->access_rights, 48, 5) |
                     fqw_field(info->bit53, 53, 1) | fqw_field(info->bit60, 60, 1) |
                     fqw_field(info->bit61, 61, 1),
                 {{8, fqw_field(info->total_len, 0, 46) | fqw_field(info->pd_id, 48, 15)},
                  {16, fqw_field(info->stag_idx, 8, 24)},
                  {40, fqw_field(info->hmc_fcn_index, 0, 6)}},
                 "ALLOC_STAG WQE", post_sq);
}

// Registers a memory region of its own, described either by one physical address or by a page
// list. A nonzero chunk_size selects the page list.
int32_t fqw_sc_mr_reg_non_shared(fqw_sc_dev* dev, fqw_reg_ns_stag_info* info, uint64_t scratch,
                                 bool post_sq) {
    const bool page_list = info->chunk_size != 0;
    // The index is checked just for page lists, because it is not sent otherwise. Valid indexes
    // run from 0 to the device's count minus one.
    if (page_list && info->first_pm_pbl_index >= fqw_pble_count(dev)) return FQW_ERR_PBL_INDEX;
    // Address type 1 means the region is addressed by offset: word 0 then holds the sign-extended
    // fbo in place of the virtual address, and header bit 59 tells the engine which of the two it
    // is. Header bit 53 is derived from access_rights: set if bit 2 or 3 is set, so 0x5 sets it
    // and 0x3 does not. Offsets 32 and 48 exclude each other, the unused one being zero. A stag
    // index of 0x12 with key 0x34 becomes 0x1234.
    const bool offset = info->addr_type == 1;
    return Build(dev->cqp, scratch, FQW_CQP_OP_REG_MR,
                 fqw_field(1, 43, 1) | fqw_field(info->chunk_size, 44, 2) |
                     fqw_field(info->bit46, 46, 1) | fqw_field(info->access_rights, 48, 5) |
                     fqw_field((info->access_rights & 0xC) != 0, 53, 1) | fqw_field(offset, 59, 1) |
                     fqw_field(info->bit60, 60, 1) | fqw_field(info->bit61, 61, 1),
                 {{0, offset ? SignExtend32(info->fbo) : info->va},
                  {8, fqw_field(info->total_len, 0, 46) | fqw_field(info->pd_id, 48, 15)},
                  {16, fqw_field(info->stag_key, 0, 8) | fqw_field(info->stag_idx, 8, 24)},
                  {32, page_list ? 0 : info->reg_addr_pa},
                  {40, fqw_field(info->hmc_fcn_index, 0, 6)},
                  {48, page_list ? info->first_pm_pbl_index : 0}},
                 "MR_REG_NS WQE", post_sq);
}

// Registers a new stag over the memory of an existing one. No length or page address is sent; the
// parent's index, in bits 32 to 55 of the word at 16, stands for them.
int32_t fqw_sc_mr_reg_shared(fqw_sc_dev* dev, fqw_register_shared_stag* info, uint64_t scratch,
                             bool post_sq) {
    const bool offset = info->addr_type == 1;
    // For a region addressed virtually, just the offset within a 4 KB page is sent: 0x12345
    // becomes 0x345. With address type 1 the whole fbo is sign-extended, as in
    // fqw_sc_mr_reg_non_shared.
    return Build(dev->cqp, scratch, FQW_CQP_OP_REG_SMR,
                 fqw_field(1, 43, 1) | fqw_field(info->access_rights, 48, 5) |
                     fqw_field((info->access_rights & 0xC) != 0, 53, 1) | fqw_field(offset, 59, 1),
                 {{0, offset ? SignExtend32(info->fbo) : info->fbo & 0xFFF},
                  {8, fqw_field(info->pd_id, 48, 15)},
                  {16, fqw_field(info->new_stag_key, 0, 8) | fqw_field(info->new_stag_idx, 8, 24) |
                           fqw_field(info->parent_stag_idx, 32, 24)}},
                 "MR_REG_SHARED WQE", post_sq);
}

// Releases stags of both kinds. Bit 43 follows info->mr and mirrors the bit that fqw_sc_alloc_stag
// sets and fqw_sc_mw_alloc leaves clear, so the caller must pass the kind that was allocated.
int32_t fqw_sc_dealloc_stag(fqw_sc_dev* dev, fqw_dealloc_stag_info* info, uint64_t scratch,
                            bool post_sq) {
    return Build(dev->cqp, scratch, FQW_CQP_OP_DEALLOC_STAG, fqw_field(info->mr, 43, 1),
                 {{8, fqw_field(info->pd_id, 48, 15)}, {16, fqw_field(info->stag_idx, 8, 24)}},
                 "DEALLOC_STAG WQE", post_sq);
}

// The index is shifted to bits 8 to 31 as in the other stag requests, so callers pass the bare
// index without the key: 0x12 goes out as 0x1200.
int32_t fqw_sc_query_stag(fqw_sc_dev* dev, uint64_t scratch, uint32_t stag_index, bool post_sq) {
    return Build(dev->cqp, scratch, FQW_CQP_OP_QUERY_STAG, 0, {{16, fqw_field(stag_index, 8, 24)}},
                 "QUERY_STAG WQE", post_sq);
}

// Allocates a memory window: the ALLOC_STAG opcode with bit 43 clear. No length, access rights or
// page details are sent.
int32_t fqw_sc_mw_alloc(fqw_sc_dev* dev, fqw_mw_alloc_info* info, uint64_t scratch, bool post_sq) {
    return Build(dev->cqp, scratch, FQW_CQP_OP_ALLOC_STAG, 0,
                 {{8, fqw_field(info->pd_id, 48, 15)}, {16, fqw_field(info->mw_stag_index, 8, 24)}},
                 "MW_ALLOC WQE", post_sq);
}

// ---- Data CQs --------------------------------------------------------------------------------

namespace {

// Header bits common to create, destroy and modify. Bit 46 and the resize bit 43 are left out on
// purpose, since they depend on the request and the callers add them. The event queue's id is
// included just when it is valid, so an unset id does not leak into the header.
uint64_t CqFlags(const fqw_sc_cq* cq) {
    return fqw_field(cq->cq_uk.cq_id, 0, 17) |
           (cq->ceq_id_valid ? fqw_field(cq->ceq_id, 24, 7) : 0) |
           fqw_field(cq->pbl_chunk_size, 44, 2) | fqw_field(cq->virtual_map, 47, 1) |
           fqw_field(cq->bit48, 48, 1) | fqw_field(cq->ceq_id_valid, 49, 1) |
           fqw_field(cq->bit60, 60, 1) | fqw_field(cq->cq_uk.avoid_mem_cflct, 61, 1);
}

// The words of CQ_CREATE, CCQ_CREATE and CQ_MODIFY.
std::array<Word, 7> CqWords(const fqw_sc_cq* cq) {
    // The CQ's own address, halved, is the context at offset 8. The object is aligned to at least
    // two bytes, so doubling the value gives the address back without loss. It follows that the
    // object must not move while the engine knows the queue. A virtually mapped queue sends its
    // first page-list index at 48 and zero at 32; a contiguous one sends its physical address at
    // 32 and zero at 48.
    return {{{0, cq->cq_uk.cq_size},
             {8, reinterpret_cast<uintptr_t>(cq) >> 1},
             {16, fqw_field(cq->shadow_read_threshold, 0, 18)},
             {32, cq->virtual_map ? 0 : cq->cq_pa},
             {40, cq->shadow_area_pa},
             {48, cq->virtual_map ? cq->first_pm_pbl_idx : 0},
             {56, cq->word7}}};
}

}  // namespace

// Has external linkage and takes the label, so that the CCQ's creation can share it. It checks no
// ids; a caller that needs checks makes them first, as fqw_sc_cq_create does.
int32_t fqw_build_cq_create(fqw_sc_cq* cq, uint64_t scratch, bool bit46, bool post_sq,
                            const char* label) {
    // Build copies the words into the slot before it returns, so a local array is enough.
    const std::array<Word, 7> words = CqWords(cq);
    return Build(cq->dev->cqp, scratch, FQW_CQP_OP_CREATE_CQ, CqFlags(cq) | fqw_field(bit46, 46, 1),
                 words.data(), words.size(), label, post_sq);
}

// The id limit 0x1FFFF is the largest value the 17-bit field in CqFlags can hold. The event
// queue's id is checked even when ceq_id_valid is clear.
int32_t fqw_sc_cq_create(fqw_sc_cq* cq, uint64_t scratch, bool bit46, bool post_sq) {
    if (cq->cq_uk.cq_id > 0x1FFFF) return FQW_ERR_CQ_ID;
    if (cq->ceq_id > FQW_MAX_CEQS) return FQW_ERR_CEQ_ID;
    // Kept in the object because fqw_sc_cq_modify sends the bit again from there when it is not
    // asked to change it.
    cq->bit46 = bit46;
    return fqw_build_cq_create(cq, scratch, bit46, post_sq, "CQ_CREATE WQE");
}

// Identifies the queue by the same flags, size and context as its creation, but leaves out the
// read threshold, the queue's physical address and the word at 56.
int32_t fqw_sc_cq_destroy(fqw_sc_cq* cq, uint64_t scratch, bool post_sq) {
    return Build(cq->dev->cqp, scratch, FQW_CQP_OP_DESTROY_CQ, CqFlags(cq),
                 {{0, cq->cq_uk.cq_size},
                  {8, reinterpret_cast<uintptr_t>(cq) >> 1},
                  {40, cq->shadow_area_pa},
                  {48, cq->virtual_map ? cq->first_pm_pbl_idx : 0}},
                 "CQ_DESTROY WQE", post_sq);
}

int32_t fqw_sc_cq_modify(fqw_sc_cq* cq, fqw_modify_cq_info* info, uint64_t scratch, bool post_sq) {
    // Both checks come before the first assignment, so a refused request leaves the CQ object as
    // it was. The page-list index matters just for a resize to a virtually mapped queue.
    if (info->ceq_change && info->ceq_id > FQW_MAX_CEQS) return FQW_ERR_CEQ_ID;
    if (info->cq_resize && info->virtual_map && info->first_pm_pbl_idx >= fqw_pble_count(cq->dev))
        return FQW_ERR_PBL_INDEX;
    // These three are taken whether or not a resize is asked for, so the caller must fill them in
    // even for a change of event queue alone. The read threshold below is treated the same way.
    cq->cq_pa = info->cq_pa;
    cq->cq_uk.cqe_base = info->cq_base;
    cq->pbl_list = info->pbl_list;
    if (info->cq_resize) {
        cq->cq_uk.cq_size = info->cq_size;
        cq->virtual_map = info->virtual_map;
        // A contiguous queue has no page list; clearing both fields keeps old list values out of
        // the flags and words built below.
        cq->pbl_chunk_size = info->virtual_map ? info->pbl_chunk_size : 0;
        cq->first_pm_pbl_idx = info->virtual_map ? info->first_pm_pbl_idx : 0;
    }
    if (info->ceq_change) {
        cq->ceq_id = info->ceq_id;
        // Once an event queue is given, the id counts as valid from then on; there is no way here
        // to detach it.
        cq->ceq_id_valid = 1;
    }
    if (info->bit46_change) cq->bit46 = info->bit46;
    cq->shadow_read_threshold = info->shadow_read_threshold;
    // CqWords and CqFlags read the object and not info, which is why the new values had to be
    // stored first. The engine receives a complete description, including the values that did not
    // change.
    const std::array<Word, 7> words = CqWords(cq);
    return Build(cq->dev->cqp, scratch, FQW_CQP_OP_MODIFY_CQ,
                 CqFlags(cq) | fqw_field(info->cq_resize, 43, 1) | fqw_field(cq->bit46, 46, 1),
                 words.data(), words.size(), "CQ_MODIFY WQE", post_sq);
}

// ---- Data QPs ------------------------------------------------------------------------------

int32_t fqw_sc_qp_create(fqw_sc_qp* qp, fqw_create_qp_info* info, uint64_t scratch, bool post_sq) {
    const uint32_t id = qp->qp_uk.qp_id;
    // Id 0 is refused, and 0x3FFFF is the largest 18-bit value, so valid ids run from 1 to 262143.
    if (id == 0 || id > 0x3FFFF) return FQW_ERR_QP_ID;
    // The byte fields of info are reduced to 0 or 1 before they are placed, so a value such as 2
    // still sets its one bit and does not spill into the next. The hardware context at
    // hw_host_ctx_pa is passed by address, so it must be filled in before the request is posted.
    return Build(qp->dev->cqp, scratch, FQW_CQP_OP_CREATE_QP,
                 fqw_field(id, 0, 32) | fqw_field(info->byte1 != 0, 42, 1) |
                     fqw_field(info->byte2 != 0, 43, 1) | fqw_field(qp->virtual_map, 45, 1) |
                     fqw_field(info->byte3 != 0, 47, 1) | fqw_field(qp->qp_type, 48, 2) |
                     fqw_field(info->byte4 != 0, 53, 1) | fqw_field(info->byte5 != 0, 59, 1) |
                     fqw_field(info->next_iwarp_state, 60, 3),
                 {{16, qp->hw_host_ctx_pa}, {40, qp->shadow_area_pa}}, "QP_CREATE WQE", post_sq);
}

int32_t fqw_sc_qp_modify(fqw_sc_qp* qp, fqw_modify_qp_info* info, uint64_t scratch, bool post_sq) {
    // Numbers the flags from 1 and reduces each to 0 or 1: f(1) reads flag[0]. The shifts below
    // rely on this, because a larger value would run into neighbouring header bits.
    auto f = [&](int n) -> uint64_t { return info->flag[n - 1] != 0; };
    uint64_t header = fqw_field(qp->qp_uk.qp_id, 0, 32) | f(1) << 42 | f(2) << 43 | f(10) << 44 |
                      fqw_field(qp->virtual_map, 45, 1) | f(12) << 46 | f(3) << 47 |
                      fqw_field(qp->qp_type, 48, 2) | f(11) << 52 | f(4) << 53 | f(7) << 55 |
                      f(6) << 58 | f(5) << 59 | fqw_field(info->next_iwarp_state, 60, 3);
    // Flags 8 and 9 count just on a move to state 5; for other target states they are ignored even
    // if the caller has set them.
    if (info->next_iwarp_state == 5) header |= f(8) << 57 | f(9) << 56;
    return Build(qp->dev->cqp, scratch, FQW_CQP_OP_MODIFY_QP, header,
                 {{8, fqw_field(info->value14, 32, 14) | fqw_field(info->value4, 48, 4)},
                  {16, qp->hw_host_ctx_pa},
                  {40, qp->shadow_area_pa}},
                 "QP_MODIFY WQE", post_sq);
}

// The two flags sit in reverse order: flag_second is bit 54 and flag_first bit 55. Swapping the
// arguments would still compile, both being bool.
int32_t fqw_sc_qp_destroy(fqw_sc_qp* qp, uint64_t scratch, bool flag_first, bool flag_second,
                          bool post_sq) {
    return Build(qp->dev->cqp, scratch, FQW_CQP_OP_DESTROY_QP,
                 fqw_field(qp->qp_uk.qp_id, 0, 32) | fqw_field(qp->qp_type, 48, 2) |
                     fqw_field(flag_second, 54, 1) | fqw_field(flag_first, 55, 1),
                 {{16, qp->hw_host_ctx_pa}, {40, qp->shadow_area_pa}}, "QP_DESTROY WQE", post_sq);
}

// Flushes the send queue, the receive queue or both, and remembers in the QP which have been done.
// If both are asked for and the send queue was flushed before, just the receive bit, 61, is set
// and bit 62 stays clear.
int32_t fqw_sc_qp_flush_wqes(fqw_sc_qp* qp, fqw_qp_flush_info* info, uint64_t scratch,
                             bool post_sq) {
    // A queue is flushed once.
    const bool rq = info->rq && !qp->flush_rq;
    const bool sq = info->sq && !qp->flush_sq;
    if (rq) qp->flush_rq = 1;
    if (sq) qp->flush_sq = 1;
    // With no queue left to flush, no entry is sent and the call succeeds. An asynchronous event
    // asked for in the same call is then not generated either, since it travels in the flush
    // request.
    if (!rq && !sq) return FQW_SUCCESS;
    const uint64_t w1 =
        info->generate_ae ? fqw_field(info->ae_code, 0, 16) | fqw_field(info->ae_source, 16, 4) : 0;
    // The caller's codes take 16 bits each: send minor, send major, receive minor, receive major
    // from the bottom up. Without userflushcode the word is zero and bit 60 is clear.
    const uint64_t w2 = info->userflushcode ? fqw_field(info->sq_minor_code, 0, 16) |
                                                  fqw_field(info->sq_major_code, 16, 16) |
                                                  fqw_field(info->rq_minor_code, 32, 16) |
                                                  fqw_field(info->rq_major_code, 48, 16)
                                            : 0;
    return Build(qp->dev->cqp, scratch, FQW_CQP_OP_FLUSH_WQES,
                 fqw_field(qp->qp_uk.qp_id, 0, 32) | fqw_field(info->generate_ae, 59, 1) |
                     fqw_field(info->userflushcode, 60, 1) | fqw_field(rq, 61, 1) |
                     fqw_field(sq, 62, 1),
                 {{8, w1}, {16, w2}}, "QP_FLUSH WQE", post_sq);
}

// Works from a QP number and type in info, so no QP object is needed. The engine writes the
// context to buf_pa, and the buffer has to stay allocated until the request completes.
int32_t fqw_sc_qp_upload_context(fqw_sc_dev* dev, fqw_upload_context_info* info, uint64_t scratch,
                                 bool post_sq) {
    return Build(dev->cqp, scratch, FQW_CQP_OP_UPLOAD_CONTEXT,
                 fqw_field(info->qp_id, 0, 18) | fqw_field(info->qp_type, 48, 4) |
                     fqw_field(info->flag_second, 61, 1) | fqw_field(info->flag_first, 62, 1),
                 {{16, info->buf_pa}}, "QP_UPLOAD_CTX WQE", post_sq);
}

// ---- Requests on a data QP's send queue ------------------------------------------------------

void fqw_sc_send_lsmm(fqw_sc_qp* qp, void* lsmm_buf, uint32_t size, uint32_t stag) {
    // Writes straight to the first slot of the send queue, without taking it from the ring. An
    // entry already there would be overwritten, so this belongs before ordinary sends. No doorbell
    // is rung and no wr_id is recorded.
    uint8_t* wqe = qp->qp_uk.sq_base;
    fqw_set_64bit_val(wqe, 0, reinterpret_cast<uintptr_t>(lsmm_buf));
    // Length in the low half, stag in the high half: size 0x20 with stag 0x1234 gives
    // 0x0000123400000020.
    fqw_set_64bit_val(wqe, 8, uint64_t{size} | uint64_t{stag} << 32);
    fqw_set_64bit_val(wqe, 16, 0);
    fqw_set_wqe_header(wqe, fqw_field(FQW_OP_SEND, 32, 6) | fqw_field(1, 58, 1) |
                                fqw_field(1, 59, 1) | fqw_field(qp->qp_uk.swqe_polarity, 63, 1));
    fqw_debug_buf(qp->dev, FQW_DEBUG_ENGINE, "SEND_LSMM WQE", wqe, 32);
}

// Same entry as fqw_sc_send_lsmm, in the same first slot, except that the stag half of the word at
// 8 is zero.
void fqw_sc_send_lsmm_nostag(fqw_sc_qp* qp, void* lsmm_buf, uint32_t size) {
    uint8_t* wqe = qp->qp_uk.sq_base;
    fqw_set_64bit_val(wqe, 0, reinterpret_cast<uintptr_t>(lsmm_buf));
    fqw_set_64bit_val(wqe, 8, size);
    fqw_set_64bit_val(wqe, 16, 0);
    fqw_set_wqe_header(wqe, fqw_field(FQW_OP_SEND, 32, 6) | fqw_field(1, 58, 1) |
                                fqw_field(1, 59, 1) | fqw_field(qp->qp_uk.swqe_polarity, 63, 1));
    fqw_debug_buf(qp->dev, FQW_DEBUG_ENGINE, "SEND_LSMM_NOSTAG WQE", wqe, 32);
}

// Puts the ready-to-receive message in the first slot, under the same conditions as
// fqw_sc_send_lsmm. It is either an RDMA read or, with read false, an entry whose data words and
// opcode field are zero, leaving just the polarity bit.
void fqw_sc_send_rtr(fqw_sc_qp* qp, bool read) {
    uint8_t* wqe = qp->qp_uk.sq_base;
    fqw_set_64bit_val(wqe, 0, 0);
    fqw_set_64bit_val(wqe, 8, read ? uint64_t{0xABCD} << 32 : 0);
    fqw_set_64bit_val(wqe, 16, 0);
    const uint64_t header = read ? 0x1234 | fqw_field(FQW_OP_RDMA_READ, 32, 6) : 0;
    fqw_set_wqe_header(wqe, header | fqw_field(qp->qp_uk.swqe_polarity, 63, 1));
    fqw_debug_buf(qp->dev, FQW_DEBUG_ENGINE, "RTR WQE", wqe, 32);
}

// Registers memory through the QP's own send queue, so it keeps its place among the QP's other
// work. In contrast to the LSMM and RTR entries it takes a regular slot and fails with
// FQW_ERR_NO_FREE_WQE when the ring has none.
int32_t fqw_sc_mr_fast_register(fqw_sc_qp* qp, fqw_fast_reg_stag_info* info, bool post_sq) {
    uint32_t index = 0;
    uint8_t* wqe = fqw_qp_take_sq_wqe(&qp->qp_uk, &index, FQW_QP_WQE_MIN_SIZE);
    if (wqe == nullptr) return FQW_ERR_NO_FREE_WQE;
    // Stored under the slot's index, so that the wr_id can be found again from the entry's
    // position when it completes.
    qp->qp_uk.sq_wrtrk_array[index] = info->wr_id;
    fqw_debug_print(qp->dev, FQW_DEBUG_ENGINE, "%s: wr_id[%llxh] wqe_idx[%04d] location[%p]\n",
                    "fqw_sc_mr_fast_register", static_cast<unsigned long long>(info->wr_id), index,
                    static_cast<void*>(wqe));
    const bool offset = info->addr_type == 1;
    fqw_set_64bit_val(wqe, 0, offset ? SignExtend32(info->fbo) : info->va);
    // The page-list index is split over two words. Its low 16 bits go to the top of the word at
    // 16, and the next 12 bits go to the bottom of this one, in the space freed by masking the
    // address to a 4 KB boundary. Index 0x2ABCD gives 0xABCD there and 0x2 here.
    fqw_set_64bit_val(
        wqe, 8,
        (info->reg_addr_pa & ~uint64_t{0xFFF}) | fqw_get_field(info->first_pm_pbl_index, 16, 12));
    fqw_set_64bit_val(
        wqe, 16, fqw_field(info->total_len, 0, 48) | fqw_field(info->first_pm_pbl_index, 48, 16));
    // Close to the header of fqw_sc_mr_reg_non_shared but not equal to it: the offset flag is bit
    // 53 here and bit 59 there, so the two cannot share code. It is written after the data words,
    // since its polarity bit hands the entry to the engine.
    fqw_set_wqe_header(wqe, fqw_field(info->stag_key, 0, 8) | fqw_field(info->stag_idx, 8, 24) |
                                fqw_field(9, 32, 6) | fqw_field(info->chunk_size, 44, 2) |
                                fqw_field(info->value2, 46, 2) |
                                fqw_field(info->access_rights, 48, 5) | fqw_field(offset, 53, 1) |
                                fqw_field(info->bit60, 60, 1) | fqw_field(info->bit61, 61, 1) |
                                fqw_field(info->bit62, 62, 1) |
                                fqw_field(qp->qp_uk.swqe_polarity, 63, 1));
    fqw_debug_buf(qp->dev, FQW_DEBUG_ENGINE, "FAST_REG WQE", wqe, 32);
    // Without the doorbell the entry waits in the queue, so a caller can add the work that uses
    // the registration and ring once for both.
    if (post_sq) fqw_qp_ring_sq_doorbell(&qp->qp_uk);
    return FQW_SUCCESS;
}

// ---- The manage-VF-PBLE request ------------------------------------------------------------

int32_t fqw_sc_manage_vf_pble_bp(fqw_sc_cqp* cqp, fqw_manage_vf_pble_info* info, uint64_t scratch,
                                 bool post_sq) {
    // The low three bits of the list's address are cleared, giving an 8-byte boundary: 0x1007 is
    // sent as 0x1000. The count, first index and segment index share the word at 16, with 10, 9
    // and 12 bits.
    return Build(cqp, scratch, FQW_CQP_OP_MANAGE_VF_PBLE_BP, fqw_field(info->inv_pd_ent, 62, 1),
                 {{16, fqw_field(info->pd_entry_cnt, 0, 10) | fqw_field(info->first_index, 16, 9) |
                           fqw_field(info->sd_index, 32, 12)},
                  {32, info->pd_pl_pa & ~uint64_t{7}}},
                 "MANAGE VF_PBLE_BP WQE", post_sq);
}

// ---- Tables ----------------------------------------------------------------------------------

const fqw_cqp_misc_ops fqw_cqp_misc_ops_table = {
    fqw_sc_manage_push_page,
    fqw_sc_manage_hmc_pm_func_table,
    fqw_sc_hmc_resource_request,
    fqw_sc_commit_fpm_values,
    fqw_sc_query_fpm_values,
    fqw_sc_static_hmc_pages_allocated,
    fqw_sc_add_arp_cache_entry,
    fqw_sc_del_arp_cache_entry,
    fqw_sc_query_arp_cache_entry,
    fqw_sc_manage_apbvt_entry,
    fqw_sc_manage_qhash_table_entry,
    fqw_sc_alloc_local_mac_ipaddr_entry,
    fqw_sc_add_local_mac_ipaddr_entry,
    fqw_sc_del_local_mac_ipaddr_entry,
    fqw_sc_cqp_nop,
    fqw_sc_commit_fpm_values_done,
    fqw_sc_query_fpm_values_done,
    fqw_sc_manage_hmc_pm_func_table_done,
    fqw_sc_suspend_qp,
    fqw_sc_resume_qp,
};
// These tables are filled by position, so the order must follow the members of the struct.
// Swapping two functions with the same signature would compile and call the wrong one.
const fqw_mr_ops fqw_mr_ops_table = {
    fqw_sc_alloc_stag,   fqw_sc_mr_reg_non_shared, fqw_sc_mr_reg_shared,
    fqw_sc_dealloc_stag, fqw_sc_query_stag,        fqw_sc_mw_alloc,
};
// Pairs the builders above with fqw_sc_cq_init, which has to set up the CQ object before its
// fields can be sent by create.
const fqw_priv_cq_ops fqw_priv_cq_ops_table = {
    fqw_sc_cq_init,
    fqw_sc_cq_create,
    fqw_sc_cq_destroy,
    fqw_sc_cq_modify,
};
// Mixes two kinds of function: those that go through the device's control QP, and the last four,
// which write to the data QP's own send queue.
const fqw_priv_qp_ops fqw_priv_qp_ops_table = {
    fqw_sc_qp_init,          fqw_sc_qp_create,         fqw_sc_qp_modify,        fqw_sc_qp_destroy,
    fqw_sc_qp_flush_wqes,    fqw_sc_qp_upload_context, fqw_sc_qp_setctx,        fqw_sc_send_lsmm,
    fqw_sc_send_lsmm_nostag, fqw_sc_send_rtr,          fqw_sc_mr_fast_register,
};
const fqw_pd_ops fqw_pd_ops_table = {fqw_sc_pd_init};
// Holds the page-list request on its own, apart from the general control-QP table above.
const fqw_vf_cqp_ops fqw_vf_cqp_ops_table = {fqw_sc_manage_vf_pble_bp};
