// The control queue pair, the control completion queue, the event queues and the command queue
// of the RDMA engine (fqw_ctrl.h).
#include "chipcode/fqw/fqw_ctrl.h"

#include <cstring>

#include "chipcode/fqw/fqw_osdep.h"

namespace {

constexpr uint64_t kValidBit = uint64_t{1} << 63;

uint32_t Reg(const fqw_sc_dev* dev, uint32_t pf, uint32_t vf) {
    return dev->is_pf ? pf : vf;
}

uint64_t Header(const fqw_sc_cqp* cqp, uint8_t opcode, uint64_t low_and_flags) {
    return low_and_flags | fqw_field(opcode, 32, 6) | fqw_field(cqp->polarity, 63, 1);
}

}  // namespace

uint32_t fqw_pble_count(const fqw_sc_dev* dev) {
    if (dev == nullptr || dev->hmc_info == nullptr || dev->hmc_info->hmc_obj == nullptr) return 0;
    return dev->hmc_info->hmc_obj[FQW_HMC_IW_PBLE].cnt;
}

uint64_t fqw_mac_word(const uint8_t* mac) {
    uint64_t v = 0;
    for (int i = 0; i < 6; ++i) v = v << 8 | mac[i];
    return v;
}

// ---- The CQP -------------------------------------------------------------------------------

int32_t fqw_sc_cqp_init(fqw_sc_cqp* cqp, fqw_cqp_init_info* info) {
    const uint32_t size = info->sq_size;
    if (size < 4 || size > 2048 || (size & (size - 1)) != 0) return FQW_ERR_SIZE;
    cqp->signature = FQW_QP_SIGNATURE;
    cqp->size = sizeof(fqw_sc_cqp);
    cqp->sq_pa = info->sq_pa;
    cqp->host_ctx_pa = info->host_ctx_pa;
    cqp->dev = info->dev;
    cqp->sdbuf = {};
    cqp->sq_base = info->sq;
    cqp->host_ctx = info->host_ctx;
    cqp->scratch_array = info->scratch_array;
    cqp->sq_size = size;
    cqp->hw_sq_size = static_cast<uint8_t>(fqw_log2(size) - 1);
    cqp->struct_ver = info->struct_ver;
    cqp->byte2 = info->byte2;
    cqp->byte3 = info->byte3;
    cqp->byte4 = info->byte4;
    cqp->polarity = 0;
    cqp->sq_ring = {0, 0, size};
    cqp->process_cqp_sds = nullptr;
    info->dev->cqp = cqp;
    fqw_debug_print(cqp->dev, FQW_DEBUG_ENGINE,
                    "%s: sq_size[%04d] hw_sq_size[%04d] sq_base[%p] sq_pa[%llxh] cqp[%p] "
                    "polarity[x%04X]\n",
                    "fqw_sc_cqp_init", size, cqp->hw_sq_size, static_cast<void*>(cqp->sq_base),
                    static_cast<unsigned long long>(cqp->sq_pa), static_cast<void*>(cqp),
                    cqp->polarity);
    return FQW_SUCCESS;
}

int32_t fqw_sc_cqp_create(fqw_sc_cqp* cqp, bool disable_pfpdus, uint16_t* maj_err,
                          uint16_t* min_err) {
    fqw_sc_dev* dev = cqp->dev;
    int32_t status =
        fqw_allocate_dma_mem(dev->hw, &cqp->sdbuf, FQW_SD_BUF_SIZE, FQW_SD_BUF_ALIGNMENT);
    if (status != FQW_SUCCESS) return status;
    uint64_t* ctx = cqp->host_ctx;
    fqw_set_64bit_val(ctx, 0,
                      fqw_field(disable_pfpdus, 1, 1) | fqw_field(cqp->hw_sq_size, 8, 4) |
                          fqw_field(cqp->struct_ver, 24, 8));
    fqw_set_64bit_val(ctx, 8, cqp->sq_pa);
    fqw_set_64bit_val(ctx, 16, fqw_field(cqp->byte3, 0, 3) | fqw_field(cqp->byte4, 32, 6));
    // The whole address of the record: it comes back in every CCQ completion.
    fqw_set_64bit_val(ctx, 24, reinterpret_cast<uintptr_t>(cqp));
    for (uint32_t offset = 32; offset < FQW_CQP_HOST_CTX_SIZE; offset += 8)
        fqw_set_64bit_val(ctx, offset, 0);
    fqw_debug_buf(dev, FQW_DEBUG_ENGINE, "CQP_HOST_CTX", ctx, FQW_CQP_HOST_CTX_SIZE);
    fqw_wr32(dev->hw, Reg(dev, FQW_PFPE_CCQPHIGH, FQW_VFPE_CCQPHIGH),
             static_cast<uint32_t>(cqp->host_ctx_pa >> 32));
    fqw_wr32(dev->hw, Reg(dev, FQW_PFPE_CCQPLOW, FQW_VFPE_CCQPLOW),
             static_cast<uint32_t>(cqp->host_ctx_pa));
    for (uint32_t polls = 0;; ++polls) {
        if (polls >= FQW_CQP_TIMEOUT_POLLS) {
            fqw_free_dma_mem(dev->hw, &cqp->sdbuf);
            const uint32_t codes =
                fqw_rd32(dev->hw, Reg(dev, FQW_PFPE_CQPERRCODES, FQW_VFPE_CQPERRCODES));
            if (maj_err != nullptr) *maj_err = static_cast<uint16_t>(codes >> 16);
            if (min_err != nullptr) *min_err = static_cast<uint16_t>(codes);
            return FQW_ERR_TIMEOUT;
        }
        fqw_usec_delay(FQW_POLL_US);
        if (fqw_rd32(dev->hw, Reg(dev, FQW_PFPE_CCQPSTATUS, FQW_VFPE_CCQPSTATUS)) != 0) break;
    }
    cqp->process_cqp_sds = fqw_sc_update_pe_sds_noccq;
    return FQW_SUCCESS;
}

void fqw_sc_cqp_post_sq(fqw_sc_cqp* cqp) {
    fqw_wr32(cqp->dev->hw, Reg(cqp->dev, FQW_PFPE_CQPDB, FQW_VFPE_CQPDB), cqp->sq_ring.head);
    fqw_debug_print(cqp->dev, FQW_DEBUG_ENGINE, "%s: HEAD_TAIL[%04d,%04d,%04d]\n",
                    "fqw_sc_cqp_post_sq", cqp->sq_ring.head, cqp->sq_ring.tail, cqp->sq_ring.size);
}

bool fqw_sc_cqp_ring_full(fqw_sc_cqp* cqp) {
    return fqw_ring_full(cqp->sq_ring);
}

uint8_t* fqw_sc_cqp_get_next_send_wqe(fqw_sc_cqp* cqp, uint64_t scratch) {
    if (fqw_sc_cqp_ring_full(cqp)) {
        fqw_debug_print(cqp->dev, FQW_DEBUG_ENGINE, "%s: ring is full head %x tail %x size %x\n",
                        "fqw_sc_cqp_get_next_send_wqe", cqp->sq_ring.head, cqp->sq_ring.tail,
                        cqp->sq_ring.size);
        return nullptr;
    }
    const uint32_t index = cqp->sq_ring.head;
    cqp->sq_ring.head = (index + 1) % cqp->sq_ring.size;
    if (index == 0) cqp->polarity = !cqp->polarity;
    cqp->scratch_array[index] = scratch;
    uint8_t* wqe = cqp->sq_base + uint64_t{index} * FQW_CQP_WQE_SIZE;
    for (uint32_t offset = 0; offset < FQW_CQP_WQE_SIZE; offset += 8)
        fqw_set_64bit_val(wqe, offset, 0);
    return wqe;
}

int32_t fqw_sc_cqp_destroy(fqw_sc_cqp* cqp) {
    fqw_sc_dev* dev = cqp->dev;
    fqw_wr32(dev->hw, Reg(dev, FQW_PFPE_CCQPHIGH, FQW_VFPE_CCQPHIGH), 0);
    fqw_wr32(dev->hw, Reg(dev, FQW_PFPE_CCQPLOW, FQW_VFPE_CCQPLOW), 0);
    int32_t status = FQW_SUCCESS;
    for (uint32_t polls = 0;; ++polls) {
        if (polls >= FQW_CQP_TIMEOUT_POLLS) {
            status = FQW_ERR_TIMEOUT;
            break;
        }
        fqw_usec_delay(FQW_POLL_US);
        if (fqw_rd32(dev->hw, Reg(dev, FQW_PFPE_CCQPSTATUS, FQW_VFPE_CCQPSTATUS)) == 0) break;
    }
    fqw_free_dma_mem(dev->hw, &cqp->sdbuf);
    return status;
}

void fqw_sc_cqp_read_tail(fqw_sc_cqp* cqp, uint32_t* tail, uint32_t* error) {
    const uint32_t v = fqw_rd32(cqp->dev->hw, Reg(cqp->dev, FQW_PFPE_CQPTAIL, FQW_VFPE_CQPTAIL));
    *tail = v & 0x7FF;
    *error = v >> 31;
}

int32_t fqw_sc_cqp_wait_tail(fqw_sc_cqp* cqp, uint32_t old_tail, uint32_t count) {
    for (uint32_t i = 0; i < count; ++i) {
        uint32_t tail = 0, error = 0;
        fqw_sc_cqp_read_tail(cqp, &tail, &error);
        if (error != 0) {
            const uint32_t codes =
                fqw_rd32(cqp->dev->hw, Reg(cqp->dev, FQW_PFPE_CQPERRCODES, FQW_VFPE_CQPERRCODES));
            fqw_debug_print(cqp->dev, FQW_DEBUG_ENGINE, "%s: CQP error codes 0x%08x\n",
                            "fqw_sc_cqp_wait_tail", codes);
            return FQW_ERR_CQP_COMPL_ERROR;
        }
        if (tail != old_tail) {
            fqw_ring_move_tail(&cqp->sq_ring);
            return FQW_SUCCESS;
        }
        fqw_usec_delay(FQW_POLL_US);
    }
    return FQW_ERR_TIMEOUT;
}

int32_t fqw_sc_poll_for_cqp_op_done(fqw_sc_cqp* cqp, uint8_t opcode, fqw_ccq_cqe_info* info) {
    fqw_sc_cq* ccq = cqp->dev->ccq;
    if (ccq == nullptr) return FQW_ERR_BAD_PTR;
    fqw_ccq_cqe_info got{};
    for (uint32_t attempts = 0;; ++attempts) {
        if (attempts > FQW_CQP_TIMEOUT_POLLS) return FQW_ERR_TIMEOUT;
        if (fqw_sc_ccq_get_cqe_info(ccq, &got) != FQW_SUCCESS) {
            fqw_usec_delay(FQW_POLL_US);
            continue;
        }
        if (got.error) {
            if (info != nullptr) *info = got;
            return FQW_ERR_CQP_COMPL_ERROR;
        }
        if (got.op_code != opcode) {
            fqw_debug_print(cqp->dev, FQW_DEBUG_ENGINE,
                            "%s: opcode mismatch for my op code 0x%x, returned opcode %x\n",
                            "fqw_sc_poll_for_cqp_op_done", opcode, got.op_code);
            continue;
        }
        if (info != nullptr) *info = got;
        return FQW_SUCCESS;
    }
}

// ---- SD updates ------------------------------------------------------------------------------

int32_t fqw_sc_update_pe_sds(fqw_sc_dev* dev, fqw_update_sds_info* info, uint64_t scratch) {
    // The header's count field admits more entries than the request record and the CQP's
    // 128-byte SD buffer hold (3 in the WQE + 8 in the buffer): a larger count would read past
    // the record and write past the buffer, so it is refused before a slot is taken.
    if (info->cnt > FQW_MAX_SD_ENTRIES) return FQW_ERR_PARAM;
    fqw_sc_cqp* cqp = dev->cqp;
    uint8_t* wqe = fqw_sc_cqp_get_next_send_wqe(cqp, scratch);
    if (wqe == nullptr) return FQW_ERR_RING_FULL;
    const uint32_t in_wqe =
        info->cnt < FQW_MAX_SD_ENTRIES_PER_WQE ? info->cnt : FQW_MAX_SD_ENTRIES_PER_WQE;
    if (in_wqe > 0) {
        fqw_set_64bit_val(wqe, 0, info->entry[0].cmd);
        fqw_set_64bit_val(wqe, 8, info->entry[0].data);
    }
    if (in_wqe > 1) {
        fqw_set_64bit_val(wqe, 32, info->entry[1].cmd | kValidBit);
        fqw_set_64bit_val(wqe, 40, info->entry[1].data);
    }
    if (in_wqe > 2) {
        fqw_set_64bit_val(wqe, 48, info->entry[2].cmd | kValidBit);
        fqw_set_64bit_val(wqe, 56, info->entry[2].data);
    }
    uint64_t word2 = fqw_field(info->hmc_fn_id, 0, 6);
    if (info->cnt > in_wqe) {
        const uint32_t rest = info->cnt - in_wqe;
        for (uint32_t i = 0; i < rest; ++i) {
            const fqw_update_sd_entry& e = info->entry[in_wqe + i];
            fqw_set_64bit_val(cqp->sdbuf.va, 16 * i, e.cmd);
            fqw_set_64bit_val(cqp->sdbuf.va, 16 * i + 8, e.data);
        }
        word2 |= cqp->sdbuf.pa;
    }
    fqw_set_64bit_val(wqe, 16, word2);
    fqw_set_wqe_header(wqe,
                       Header(cqp, FQW_CQP_OP_UPDATE_PE_SDS, fqw_field(info->cnt - in_wqe, 0, 4)));
    fqw_debug_buf(dev, FQW_DEBUG_ENGINE, "UPDATE_PE_SDS WQE", wqe, FQW_CQP_WQE_SIZE);
    return FQW_SUCCESS;
}

int32_t fqw_update_pe_sds(fqw_sc_dev* dev, fqw_update_sds_info* info, uint64_t scratch) {
    int32_t status = fqw_sc_update_pe_sds(dev, info, scratch);
    if (status == FQW_SUCCESS) fqw_sc_cqp_post_sq(dev->cqp);
    return status;
}

int32_t fqw_sc_update_pe_sds_noccq(fqw_sc_dev* dev, fqw_update_sds_info* info) {
    int32_t status = fqw_sc_update_pe_sds(dev, info, 0);
    if (status != FQW_SUCCESS) return status;
    uint32_t tail = 0, error = 0;
    fqw_sc_cqp_read_tail(dev->cqp, &tail, &error);
    if (error != 0) return FQW_ERR_CQP_COMPL_ERROR;
    fqw_sc_cqp_post_sq(dev->cqp);
    return fqw_sc_cqp_wait_tail(dev->cqp, tail, FQW_CQP_TIMEOUT_POLLS);
}

// While the CCQ exists the engine reports every CQP operation there, so SD programming waits for
// its completion on the CCQ: a segment the engine no longer holds is never one whose pages are
// still reachable, and the CQP ring stays in step with the CCQ.
int32_t fqw_sc_update_pe_sds_ccq(fqw_sc_dev* dev, fqw_update_sds_info* info) {
    int32_t status = fqw_update_pe_sds(dev, info, 0);
    if (status != FQW_SUCCESS) return status;
    return fqw_sc_poll_for_cqp_op_done(dev->cqp, FQW_CQP_OP_UPDATE_PE_SDS, nullptr);
}

// ---- The CCQ -------------------------------------------------------------------------------

namespace {

uint64_t CqHeaderFlags(const fqw_sc_cq* cq) {
    return fqw_field(cq->cq_uk.cq_id, 0, 17) |
           (cq->ceq_id_valid ? fqw_field(cq->ceq_id, 24, 7) : 0) | fqw_field(cq->bit48, 48, 1) |
           fqw_field(cq->ceq_id_valid, 49, 1) | fqw_field(cq->bit60, 60, 1) |
           fqw_field(cq->cq_uk.avoid_mem_cflct, 61, 1);
}

}  // namespace

int32_t fqw_sc_ccq_init(fqw_sc_cq* ccq, fqw_ccq_init_info* info) {
    if (info->num_elem < 1 || info->num_elem > FQW_MAX_CQ_SIZE) return FQW_ERR_SIZE;
    if (info->ceq_id > FQW_MAX_CEQS) return FQW_ERR_CEQ_ID;
    if (info->virtual_map && info->first_pm_pbl_idx >= fqw_pble_count(info->dev))
        return FQW_ERR_PBL_INDEX;
    ccq->cq_uk = {};
    ccq->cq_uk.signature = FQW_CQ_SIGNATURE;
    ccq->cq_uk.cqe_base = info->cq_base;
    ccq->cq_uk.shadow_area = info->shadow_area;
    ccq->cq_uk.cq_id = 0;
    ccq->cq_uk.cq_size = info->num_elem;
    ccq->cq_uk.cq_ring = {0, 0, info->num_elem};
    ccq->cq_uk.polarity = 1;
    ccq->cq_uk.avoid_mem_cflct = info->avoid_mem_cflct;
    ccq->cq_pa = info->cq_pa;
    ccq->shadow_area_pa = info->shadow_area_pa;
    ccq->dev = info->dev;
    ccq->pbl_list = info->pbl_list;
    ccq->ceq_id = info->ceq_id;
    ccq->shadow_read_threshold = info->shadow_read_threshold;
    ccq->bit48 = info->bit48;
    ccq->ceq_id_valid = info->ceq_id_valid;
    ccq->bit60 = info->bit60;
    ccq->word7 = info->word7;
    ccq->virtual_map = info->virtual_map;
    ccq->pbl_chunk_size = info->pbl_chunk_size;
    ccq->first_pm_pbl_idx = info->first_pm_pbl_idx;
    ccq->cq_type = 4;
    info->dev->ccq = ccq;
    return FQW_SUCCESS;
}

int32_t fqw_sc_ccq_create(fqw_sc_cq* ccq, uint64_t scratch, bool bit46, bool post_sq) {
    int32_t status = fqw_build_cq_create(ccq, scratch, bit46, post_sq, "CCQ_CREATE WQE");
    if (status != FQW_SUCCESS || !post_sq) return status;
    status = fqw_sc_ccq_create_done(ccq);
    if (status != FQW_SUCCESS) return status;
    ccq->dev->cqp->process_cqp_sds = fqw_sc_update_pe_sds_ccq;
    return FQW_SUCCESS;
}

int32_t fqw_sc_ccq_destroy(fqw_sc_cq* ccq, uint64_t scratch, bool post_sq) {
    fqw_sc_cqp* cqp = ccq->dev->cqp;
    uint8_t* wqe = fqw_sc_cqp_get_next_send_wqe(cqp, scratch);
    if (wqe == nullptr) return FQW_ERR_RING_FULL;
    fqw_set_64bit_val(wqe, 0, ccq->cq_uk.cq_size);
    fqw_set_64bit_val(wqe, 8, reinterpret_cast<uintptr_t>(ccq) >> 1);
    fqw_set_64bit_val(wqe, 40, ccq->shadow_area_pa);
    fqw_set_wqe_header(wqe, Header(cqp, FQW_CQP_OP_DESTROY_CQ, CqHeaderFlags(ccq)));
    fqw_debug_buf(ccq->dev, FQW_DEBUG_ENGINE, "CCQ_DESTROY WQE", wqe, FQW_CQP_WQE_SIZE);
    uint32_t tail = 0, error = 0;
    fqw_sc_cqp_read_tail(cqp, &tail, &error);
    if (error != 0) return FQW_ERR_CQP_COMPL_ERROR;
    if (!post_sq) return FQW_SUCCESS;
    fqw_sc_cqp_post_sq(cqp);
    const int32_t status = fqw_sc_cqp_wait_tail(cqp, tail, FQW_CCQ_DESTROY_POLLS);
    // Without the CCQ the SD programming waits on the tail again.
    if (status == FQW_SUCCESS) cqp->process_cqp_sds = fqw_sc_update_pe_sds_noccq;
    return status;
}

int32_t fqw_sc_ccq_create_done(fqw_sc_cq* ccq) {
    return fqw_sc_poll_for_cqp_op_done(ccq->dev->cqp, FQW_CQP_OP_CREATE_CQ, nullptr);
}

int32_t fqw_sc_ccq_get_cqe_info(fqw_sc_cq* ccq, fqw_ccq_cqe_info* info) {
    fqw_cq_ring& ring = ccq->cq_uk;
    uint8_t* cqe = ring.cqe_base + uint64_t{ring.cq_ring.head} * (ring.avoid_mem_cflct ? 64 : 32);
    uint64_t q3 = 0;
    fqw_get_64bit_val(cqe, 24, &q3);
    if (fqw_get_field(q3, 63, 1) != ring.polarity) return FQW_ERR_QUEUE_EMPTY;
    uint64_t q1 = 0, q2 = 0;
    fqw_get_64bit_val(cqe, 8, &q1);
    fqw_get_64bit_val(cqe, 16, &q2);
    // The completion names the device's own CQP record (by its whole address) or nothing.
    fqw_sc_dev* dev = ccq->dev;
    auto* cqp = reinterpret_cast<fqw_sc_cqp*>(static_cast<uintptr_t>(q1));
    if (cqp == nullptr || cqp != dev->cqp || cqp->signature != FQW_QP_SIGNATURE ||
        cqp->sq_base == nullptr || cqp->dev == nullptr ||
        cqp->dev->dev_uk.signature != FQW_DEV_SIGNATURE)
        return FQW_ERR_BAD_PTR;
    *info = {};
    info->cqp = cqp;
    info->error = static_cast<uint8_t>(fqw_get_field(q3, 55, 1));
    info->min_err_code = static_cast<uint16_t>(fqw_get_field(q3, 0, 16));
    if (info->error) info->maj_err_code = static_cast<uint16_t>(fqw_get_field(q3, 16, 16));
    const uint32_t index = static_cast<uint32_t>(fqw_get_field(q3, 32, 14)) % cqp->sq_ring.size;
    info->scratch = cqp->scratch_array[index];
    info->op_ret_val = static_cast<uint32_t>(q2);
    uint64_t header = 0;
    fqw_get_64bit_val(cqp->sq_base + uint64_t{index} * FQW_CQP_WQE_SIZE, 24, &header);
    info->op_code = static_cast<uint8_t>(fqw_get_field(header, 32, 6));
    if (fqw_ring_move_head(&ring.cq_ring) != FQW_SUCCESS) return FQW_ERR_RING_FULL;
    if (ring.cq_ring.head == 0) ring.polarity = !ring.polarity;
    fqw_ring_move_tail(&ring.cq_ring);
    fqw_set_64bit_val(ring.shadow_area, 0, ring.cq_ring.head);
    fqw_ring_move_tail(&cqp->sq_ring);
    return FQW_SUCCESS;
}

void fqw_sc_ccq_arm(fqw_sc_cq* ccq) {
    uint64_t arm = 0;
    fqw_get_64bit_val(ccq->cq_uk.shadow_area, 32, &arm);
    const uint64_t sequence = (fqw_get_field(arm, 16, 2) + 1) & 3;
    arm = fqw_get_field(arm, 0, 14) | (arm & fqw_field(1, 15, 1)) | fqw_field(sequence, 16, 2) |
          fqw_field(1, 14, 1);
    fqw_set_64bit_val(ccq->cq_uk.shadow_area, 32, arm);
    fqw_wr32(ccq->dev->hw, Reg(ccq->dev, FQW_PFPE_CQARM, FQW_VFPE_CQARM), ccq->cq_uk.cq_id);
}

// ---- CEQs ----------------------------------------------------------------------------------

int32_t fqw_sc_ceq_init(fqw_sc_ceq* ceq, fqw_ceq_init_info* info) {
    if (info->elem_cnt < 1 || info->elem_cnt > 0x1FFFF) return FQW_ERR_SIZE;
    if (info->ceq_id >= FQW_MAX_CEQS) return FQW_ERR_CEQ_ID;
    if (info->virtual_map && info->first_pm_pbl_idx >= fqw_pble_count(info->dev))
        return FQW_ERR_PBL_INDEX;
    ceq->signature = FQW_CEQ_SIGNATURE;
    ceq->size = sizeof(fqw_sc_ceq);
    ceq->ceq_elem_pa = info->ceqe_pa;
    ceq->dev = info->dev;
    ceq->ceqe_base = info->ceqe_base;
    ceq->ceq_id = info->ceq_id;
    ceq->elem_cnt = info->elem_cnt;
    ceq->ceq_ring = {0, 0, info->elem_cnt};
    ceq->virtual_map = info->virtual_map;
    ceq->pbl_list = info->virtual_map ? info->pbl_list : nullptr;
    ceq->pbl_chunk_size = info->virtual_map ? info->pbl_chunk_size : 0;
    ceq->first_pm_pbl_idx = info->virtual_map ? info->first_pm_pbl_idx : 0;
    ceq->bit60 = info->bit60;
    ceq->word7 = info->word7;
    ceq->polarity = 1;
    info->dev->ceq[info->ceq_id] = ceq;
    return FQW_SUCCESS;
}

namespace {

int32_t BuildCeq(fqw_sc_ceq* ceq, uint64_t scratch, bool post_sq, bool create) {
    fqw_sc_cqp* cqp = ceq->dev->cqp;
    uint8_t* wqe = fqw_sc_cqp_get_next_send_wqe(cqp, scratch);
    if (wqe == nullptr) return FQW_ERR_RING_FULL;
    fqw_set_64bit_val(wqe, 16, ceq->elem_cnt);
    if (create) {
        fqw_set_64bit_val(wqe, 32, ceq->virtual_map ? 0 : ceq->ceq_elem_pa);
        fqw_set_64bit_val(wqe, 56, ceq->word7);
    }
    fqw_set_64bit_val(wqe, 48, ceq->virtual_map ? ceq->first_pm_pbl_idx : 0);
    fqw_set_wqe_header(
        wqe, Header(cqp, create ? FQW_CQP_OP_CREATE_CEQ : FQW_CQP_OP_DESTROY_CEQ,
                    fqw_field(ceq->ceq_id, 0, 32) | fqw_field(ceq->pbl_chunk_size, 44, 2) |
                        fqw_field(ceq->virtual_map, 47, 1) | fqw_field(ceq->bit60, 60, 1)));
    fqw_debug_buf(ceq->dev, FQW_DEBUG_ENGINE, create ? "CEQ_CREATE WQE" : "CEQ_DESTROY WQE", wqe,
                  FQW_CQP_WQE_SIZE);
    if (post_sq) fqw_sc_cqp_post_sq(cqp);
    return FQW_SUCCESS;
}

}  // namespace

int32_t fqw_sc_ceq_create(fqw_sc_ceq* ceq, uint64_t scratch, bool post_sq) {
    return BuildCeq(ceq, scratch, post_sq, true);
}

int32_t fqw_sc_ceq_destroy(fqw_sc_ceq* ceq, uint64_t scratch, bool post_sq) {
    return BuildCeq(ceq, scratch, post_sq, false);
}

int32_t fqw_sc_cceq_create_done(fqw_sc_ceq* ceq) {
    return fqw_sc_poll_for_cqp_op_done(ceq->dev->cqp, FQW_CQP_OP_CREATE_CEQ, nullptr);
}

int32_t fqw_sc_cceq_destroy_done(fqw_sc_ceq* ceq) {
    ceq->dev->cqp->process_cqp_sds = fqw_sc_update_pe_sds_noccq;
    return fqw_sc_poll_for_cqp_op_done(ceq->dev->cqp, FQW_CQP_OP_DESTROY_CEQ, nullptr);
}

int32_t fqw_sc_cceq_create(fqw_sc_ceq* ceq, uint64_t scratch) {
    int32_t status = fqw_sc_ceq_create(ceq, scratch, true);
    return status != FQW_SUCCESS ? status : fqw_sc_cceq_create_done(ceq);
}

void* fqw_sc_process_ceq(fqw_sc_dev* dev, fqw_sc_ceq* ceq) {
    uint64_t entry = 0;
    fqw_get_64bit_val(ceq->ceqe_base, 8 * ceq->ceq_ring.tail, &entry);
    if (fqw_get_field(entry, 63, 1) != ceq->polarity) return nullptr;
    auto* cq =
        reinterpret_cast<fqw_sc_cq*>(static_cast<uintptr_t>(fqw_get_field(entry, 0, 63) << 1));
    if (cq == nullptr || cq->cq_uk.signature != FQW_CQ_SIGNATURE || cq->dev == nullptr ||
        cq->dev->dev_uk.signature != FQW_DEV_SIGNATURE || dev->cqp == nullptr ||
        dev->cqp->signature != FQW_QP_SIGNATURE || dev->cqp->sq_base == nullptr ||
        dev->cqp->dev == nullptr)
        return nullptr;
    fqw_ring_move_tail(&ceq->ceq_ring);
    if (ceq->ceq_ring.tail == 0) ceq->polarity = !ceq->polarity;
    fqw_wr32(dev->hw, Reg(dev, FQW_PFPE_CQACK, FQW_VFPE_CQACK), cq->cq_uk.cq_id);
    return cq;
}

// ---- The AEQ ---------------------------------------------------------------------------------

int32_t fqw_sc_aeq_init(fqw_sc_aeq* aeq, fqw_aeq_init_info* info) {
    if (info->elem_cnt < 1 || info->elem_cnt > 0x7FFFF) return FQW_ERR_SIZE;
    if (info->virtual_map && info->first_pm_pbl_idx >= fqw_pble_count(info->dev))
        return FQW_ERR_PBL_INDEX;
    aeq->signature = FQW_AEQ_SIGNATURE;
    aeq->size = sizeof(fqw_sc_aeq);
    aeq->aeq_elem_pa = info->aeq_elem_pa;
    aeq->dev = info->dev;
    aeq->aeqe_base = info->aeqe_base;
    aeq->elem_cnt = info->elem_cnt;
    aeq->aeq_ring = {0, 0, info->elem_cnt};
    aeq->virtual_map = info->virtual_map;
    aeq->pbl_list = info->virtual_map ? info->pbl_list : nullptr;
    aeq->pbl_chunk_size = info->virtual_map ? info->pbl_chunk_size : 0;
    aeq->first_pm_pbl_idx = info->virtual_map ? info->first_pm_pbl_idx : 0;
    aeq->polarity = 1;
    info->dev->aeq = aeq;
    return FQW_SUCCESS;
}

namespace {

int32_t BuildAeq(fqw_sc_aeq* aeq, uint64_t scratch, bool post_sq, bool create) {
    fqw_sc_cqp* cqp = aeq->dev->cqp;
    uint8_t* wqe = fqw_sc_cqp_get_next_send_wqe(cqp, scratch);
    if (wqe == nullptr) return FQW_ERR_RING_FULL;
    fqw_set_64bit_val(wqe, 16, aeq->elem_cnt);
    if (create) fqw_set_64bit_val(wqe, 32, aeq->virtual_map ? 0 : aeq->aeq_elem_pa);
    fqw_set_64bit_val(wqe, 48, aeq->virtual_map ? aeq->first_pm_pbl_idx : 0);
    fqw_set_wqe_header(
        wqe, Header(cqp, create ? FQW_CQP_OP_CREATE_AEQ : FQW_CQP_OP_DESTROY_AEQ,
                    fqw_field(aeq->pbl_chunk_size, 44, 2) | fqw_field(aeq->virtual_map, 47, 1)));
    fqw_debug_buf(aeq->dev, FQW_DEBUG_ENGINE, create ? "AEQ_CREATE WQE" : "AEQ_DESTROY WQE", wqe,
                  FQW_CQP_WQE_SIZE);
    if (post_sq) fqw_sc_cqp_post_sq(cqp);
    return FQW_SUCCESS;
}

}  // namespace

int32_t fqw_sc_aeq_create(fqw_sc_aeq* aeq, uint64_t scratch, bool post_sq) {
    return BuildAeq(aeq, scratch, post_sq, true);
}

int32_t fqw_sc_aeq_destroy(fqw_sc_aeq* aeq, uint64_t scratch, bool post_sq) {
    return BuildAeq(aeq, scratch, post_sq, false);
}

int32_t fqw_sc_get_next_aeqe(fqw_sc_aeq* aeq, fqw_aeqe_info* info) {
    uint8_t* entry = aeq->aeqe_base + uint64_t{aeq->aeq_ring.tail} * 16;
    uint64_t w0 = 0, w1 = 0;
    fqw_get_64bit_val(entry, 8, &w1);
    if (fqw_get_field(w1, 63, 1) != aeq->polarity) return FQW_ERR_QUEUE_EMPTY;
    fqw_get_64bit_val(entry, 0, &w0);
    *info = {};
    info->compl_ctx = w0;
    info->qp_cq_id = static_cast<uint32_t>(fqw_get_field(w1, 0, 18));
    info->wqe_idx = static_cast<uint16_t>(fqw_get_field(w1, 18, 14));
    info->bit33 = static_cast<uint8_t>(fqw_get_field(w1, 33, 1));
    info->ae_id = static_cast<uint16_t>(fqw_get_field(w1, 34, 16));
    const uint32_t source = static_cast<uint32_t>(fqw_get_field(w1, 50, 4));
    info->field3 = static_cast<uint8_t>(fqw_get_field(w1, 54, 3));
    info->field4 = static_cast<uint8_t>(fqw_get_field(w1, 57, 4));
    info->field2 = static_cast<uint8_t>(fqw_get_field(w1, 61, 2));
    switch (source) {
        case 1:
        case 3:
            info->qp = 1;
            break;
        case 5:
        case 7:
            info->qp = 1;
            info->src57 = 1;
            break;
        case 9:
        case 11:
            info->qp = 1;
            info->src911 = 1;
            info->wqe_idx = 0;
            break;
        case 13:
        case 15:
            info->qp = 1;
            info->src1315 = 1;
            info->wqe_idx = 0;
            break;
        case 2:
        case 6:
        case 10:
        case 14:
            info->cq = 1;
            info->compl_ctx = w0 << 1;
            info->wqe_idx = 0;
            break;
        default:
            info->compl_ctx = 0;
            info->wqe_idx = 0;
            break;
    }
    fqw_ring_move_tail(&aeq->aeq_ring);
    if (aeq->aeq_ring.tail == 0) aeq->polarity = !aeq->polarity;
    return FQW_SUCCESS;
}

int32_t fqw_sc_repost_aeq_entries(fqw_sc_dev* dev, uint32_t count) {
    if (count >= 256) return FQW_ERR_SIZE;
    fqw_wr32(dev->hw, Reg(dev, FQW_PFPE_AEQALLOC, FQW_VFPE_AEQALLOC), count);
    return FQW_SUCCESS;
}

int32_t fqw_sc_aeq_create_done(fqw_sc_aeq* aeq) {
    return fqw_sc_poll_for_cqp_op_done(aeq->dev->cqp, FQW_CQP_OP_CREATE_AEQ, nullptr);
}

int32_t fqw_sc_aeq_destroy_done(fqw_sc_aeq* aeq) {
    return fqw_sc_poll_for_cqp_op_done(aeq->dev->cqp, FQW_CQP_OP_DESTROY_AEQ, nullptr);
}

// ---- The command queue ----------------------------------------------------------------------

int32_t fqw_process_cqp_cmd(fqw_sc_dev* dev, fqw_cqp_request* r) {
    if (r->cqp_cmd < 1 || r->cqp_cmd > FQW_CQP_MAX_CMD) return FQW_ERR_CQP_CODE;
    ++dev->cqp_cmd_stats[r->cqp_cmd];
    fqw_sc_cqp* cqp = dev->cqp;
    const bool post = r->post_sq != 0;
    const uint64_t s = r->scratch;
    switch (r->cqp_cmd) {
        case FQW_OP_DELETE_LOCAL_MAC_IPADDR_ENTRY:
            return fqw_sc_del_local_mac_ipaddr_entry(cqp, s, static_cast<uint8_t>(r->arg0),
                                                     static_cast<uint8_t>(r->arg1), post);
        case FQW_OP_CEQ_DESTROY:
            return fqw_sc_ceq_destroy(static_cast<fqw_sc_ceq*>(r->object), s, post);
        case FQW_OP_AEQ_DESTROY:
            return fqw_sc_aeq_destroy(static_cast<fqw_sc_aeq*>(r->object), s, post);
        case FQW_OP_DELETE_ARP_CACHE_ENTRY:
            return fqw_sc_del_arp_cache_entry(cqp, s, static_cast<uint16_t>(r->arg0), post);
        case FQW_OP_MANAGE_APBVT_ENTRY:
            return fqw_sc_manage_apbvt_entry(cqp, static_cast<fqw_apbvt_info*>(r->info), s, post);
        case FQW_OP_CEQ_CREATE:
            return fqw_sc_ceq_create(static_cast<fqw_sc_ceq*>(r->object), s, post);
        case FQW_OP_AEQ_CREATE:
            return fqw_sc_aeq_create(static_cast<fqw_sc_aeq*>(r->object), s, post);
        case FQW_OP_ALLOC_LOCAL_MAC_IPADDR_ENTRY:
            return fqw_sc_alloc_local_mac_ipaddr_entry(cqp, s, post);
        case FQW_OP_ADD_LOCAL_MAC_IPADDR_ENTRY:
            return fqw_sc_add_local_mac_ipaddr_entry(
                cqp, static_cast<fqw_local_mac_ipaddr_entry_info*>(r->info), s, post);
        case FQW_OP_MANAGE_QHASH_TABLE_ENTRY:
            return fqw_sc_manage_qhash_table_entry(cqp, static_cast<fqw_qhash_table_info*>(r->info),
                                                   s, post);
        case FQW_OP_QP_MODIFY:
            return fqw_sc_qp_modify(static_cast<fqw_sc_qp*>(r->object),
                                    static_cast<fqw_modify_qp_info*>(r->info), s, post);
        case FQW_OP_QP_UPLOAD_CONTEXT:
            return fqw_sc_qp_upload_context(dev, static_cast<fqw_upload_context_info*>(r->info), s,
                                            post);
        case FQW_OP_CQ_CREATE:
            return fqw_sc_cq_create(static_cast<fqw_sc_cq*>(r->object), s, r->arg0 != 0, post);
        case FQW_OP_CQ_DESTROY:
            return fqw_sc_cq_destroy(static_cast<fqw_sc_cq*>(r->object), s, post);
        case FQW_OP_QP_CREATE:
            return fqw_sc_qp_create(static_cast<fqw_sc_qp*>(r->object),
                                    static_cast<fqw_create_qp_info*>(r->info), s, post);
        case FQW_OP_QP_DESTROY:
            return fqw_sc_qp_destroy(static_cast<fqw_sc_qp*>(r->object), s, r->arg0 != 0,
                                     r->arg1 != 0, post);
        case FQW_OP_ALLOC_STAG:
            return fqw_sc_alloc_stag(dev, static_cast<fqw_allocate_stag_info*>(r->info), s, post);
        case FQW_OP_MR_REG_NON_SHARED:
            return fqw_sc_mr_reg_non_shared(dev, static_cast<fqw_reg_ns_stag_info*>(r->info), s,
                                            post);
        case FQW_OP_DEALLOC_STAG:
            return fqw_sc_dealloc_stag(dev, static_cast<fqw_dealloc_stag_info*>(r->info), s, post);
        case FQW_OP_MW_ALLOC:
            return fqw_sc_mw_alloc(dev, static_cast<fqw_mw_alloc_info*>(r->info), s, post);
        case FQW_OP_QP_FLUSH_WQES:
            return fqw_sc_qp_flush_wqes(static_cast<fqw_sc_qp*>(r->object),
                                        static_cast<fqw_qp_flush_info*>(r->info), s, post);
        case FQW_OP_ADD_ARP_CACHE_ENTRY:
            return fqw_sc_add_arp_cache_entry(
                cqp, static_cast<fqw_add_arp_cache_entry_info*>(r->info), s, post);
        case FQW_OP_MANAGE_PUSH_PAGE:
            return fqw_sc_manage_push_page(cqp, static_cast<fqw_manage_push_page_info*>(r->info), s,
                                           post);
        case FQW_OP_UPDATE_PE_SDS:
            return fqw_update_pe_sds(dev, static_cast<fqw_update_sds_info*>(r->info), s);
        case FQW_OP_MANAGE_HMC_PM_FUNC_TABLE:
            return fqw_sc_manage_hmc_pm_func_table(cqp, s, static_cast<uint8_t>(r->arg0),
                                                   r->arg1 != 0, true);
        case FQW_OP_SUSPEND:
            return fqw_sc_suspend_qp(cqp, static_cast<fqw_sc_qp*>(r->object), s);
        case FQW_OP_RESUME:
            return fqw_sc_resume_qp(cqp, static_cast<fqw_sc_qp*>(r->object), s);
        case FQW_OP_MANAGE_VF_PBLE_BP:
            return fqw_sc_manage_vf_pble_bp(cqp, static_cast<fqw_manage_vf_pble_info*>(r->info), s,
                                            post);
        case FQW_OP_QUERY_FPM_VALUES:
            return fqw_sc_query_fpm_values(cqp, s, static_cast<uint8_t>(r->arg0),
                                           static_cast<fqw_dma_mem*>(r->info), post, 3);
        case FQW_OP_COMMIT_FPM_VALUES:
            return fqw_sc_commit_fpm_values(cqp, s, static_cast<uint8_t>(r->arg0),
                                            static_cast<fqw_dma_mem*>(r->info), post, 3);
        default:
            return FQW_ERR_CQP_CODE;
    }
}

int32_t fqw_handle_cqp_op(fqw_sc_dev* dev, fqw_cqp_request* request) {
    fqw_acquire_lock(&dev->cqp_lock);
    int32_t status = FQW_SUCCESS;
    if (fqw_sc_cqp_ring_full(dev->cqp) || !fqw_list_empty(&dev->cqp_cmd_head))
        fqw_list_add_tail(&request->list, &dev->cqp_cmd_head);
    else
        status = fqw_process_cqp_cmd(dev, request);
    fqw_release_lock(&dev->cqp_lock);
    return status;
}

int32_t fqw_process_bh(fqw_sc_dev* dev) {
    fqw_acquire_lock(&dev->cqp_lock);
    int32_t status = FQW_SUCCESS;
    while (status == FQW_SUCCESS && !fqw_list_empty(&dev->cqp_cmd_head) &&
           !fqw_sc_cqp_ring_full(dev->cqp)) {
        auto* request =
            reinterpret_cast<fqw_cqp_request*>(fqw_list_remove_head(&dev->cqp_cmd_head));
        status = fqw_process_cqp_cmd(dev, request);
    }
    fqw_release_lock(&dev->cqp_lock);
    return status;
}

const fqw_cqp_ops fqw_cqp_ops_table = {
    fqw_sc_cqp_init,    fqw_sc_cqp_create,
    fqw_sc_cqp_post_sq, fqw_sc_cqp_get_next_send_wqe,
    fqw_sc_cqp_destroy, fqw_sc_poll_for_cqp_op_done,
};
const fqw_ccq_ops fqw_ccq_ops_table = {
    fqw_sc_ccq_init,        fqw_sc_ccq_create,       fqw_sc_ccq_destroy,
    fqw_sc_ccq_create_done, fqw_sc_ccq_get_cqe_info, fqw_sc_ccq_arm,
};
const fqw_ceq_ops fqw_ceq_ops_table = {
    fqw_sc_ceq_init,    fqw_sc_ceq_create,  fqw_sc_cceq_create_done, fqw_sc_cceq_destroy_done,
    fqw_sc_cceq_create, fqw_sc_ceq_destroy, fqw_sc_process_ceq,
};
const fqw_aeq_ops fqw_aeq_ops_table = {
    fqw_sc_aeq_init,         fqw_sc_aeq_create,         fqw_sc_aeq_destroy,
    fqw_sc_get_next_aeqe,    fqw_sc_repost_aeq_entries, fqw_sc_aeq_create_done,
    fqw_sc_aeq_destroy_done,
};
