// The RDMA engine's data QP and CQ objects and the 248-byte QP host context (fqw_ctrl.h).
#include <initializer_list>

#include "chipcode/fqw/fqw_ctrl.h"
#include "chipcode/fqw/fqw_osdep.h"

namespace {

uint32_t* RegisterAt(const fqw_sc_dev* dev, uint32_t pf, uint32_t vf) {
    if (dev->hw == nullptr || dev->hw->hw_addr == nullptr) return nullptr;
    return reinterpret_cast<uint32_t*>(dev->hw->hw_addr + (dev->is_pf ? pf : vf));
}

}  // namespace

void fqw_sc_pd_init(fqw_sc_dev* dev, fqw_sc_pd* pd, uint16_t pd_id) {
    pd->signature = FQW_PD_SIGNATURE;
    pd->size = sizeof(fqw_sc_pd);
    pd->dev = dev;
    pd->pd_id = pd_id;
}

int32_t fqw_sc_qp_init(fqw_sc_qp* qp, fqw_qp_init_info* info) {
    fqw_sc_dev* dev = info->pd->dev;
    qp->dev = dev;
    qp->sq_pa = info->sq_pa;
    qp->rq_pa = info->rq_pa;
    qp->hw_host_ctx_pa = info->host_ctx_pa;
    qp->shadow_area_pa = info->shadow_area_pa;
    qp->q2_pa = info->q2_pa;
    qp->q2_buf = info->q2;
    qp->hw_host_ctx = info->host_ctx;
    qp->pd = info->pd;
    info->qp_uk_init_info.wqe_alloc_reg = RegisterAt(dev, FQW_QP_DOORBELL_PF, FQW_QP_DOORBELL_VF);
    int32_t status = fqw_qp_ring_init(&qp->qp_uk, &info->qp_uk_init_info);
    if (status != FQW_SUCCESS) return status;
    qp->virtual_map = info->virtual_map;
    if (qp->virtual_map) {
        // The ring "addresses" are page-list indexes then.
        const uint32_t pbles = fqw_pble_count(dev);
        for (uint64_t index : {info->sq_pa, info->rq_pa})
            if ((index >> 32) != 0 || static_cast<uint32_t>(index) >= pbles)
                return FQW_ERR_PBL_INDEX;
    }
    qp->qp_type = info->type != 0 ? info->type : 1;
    qp->hw_sq_size = static_cast<uint8_t>(fqw_log2(qp->qp_uk.sq_ring.size / 4));
    fqw_debug_print(dev, FQW_DEBUG_ENGINE, "%s: hw_sq_size[%04d] sq_ring.size[%04d]\n",
                    "fqw_sc_qp_init", qp->hw_sq_size, qp->qp_uk.sq_ring.size);
    uint32_t wqe_size = 0;
    status = fqw_rq_wqe_size_for_frags(qp->qp_uk.max_rq_frag_cnt, &wqe_size);
    if (status != FQW_SUCCESS) return status;
    qp->hw_rq_size = static_cast<uint8_t>(fqw_log2(wqe_size / 32 * qp->qp_uk.rq_size / 4));
    fqw_debug_print(dev, FQW_DEBUG_ENGINE,
                    "%s: hw_rq_size[%04d] qp_uk.rq_size[%04d] wqe_size[%04d]\n", "fqw_sc_qp_init",
                    qp->hw_rq_size, qp->qp_uk.rq_size, wqe_size);
    qp->value1 = info->value1;
    qp->value2 = info->value2;
    qp->flag1 = info->flag1;
    qp->flag2 = info->flag2;
    qp->flag3 = info->flag3;
    qp->flag4 = info->flag4;
    qp->qs_handle = dev->qs_handle;
    qp->second_queue = dev->second_queue;
    return FQW_SUCCESS;
}

int32_t fqw_sc_cq_init(fqw_sc_cq* cq, fqw_cq_init_info* info) {
    fqw_sc_dev* dev = info->dev;
    if (info->virtual_map && info->first_pm_pbl_idx >= fqw_pble_count(dev))
        return FQW_ERR_PBL_INDEX;
    info->cq_uk_init_info.cqe_alloc_reg = RegisterAt(dev, FQW_CQ_DOORBELL_PF, FQW_CQ_DOORBELL_VF);
    int32_t status = fqw_cq_ring_init(&cq->cq_uk, &info->cq_uk_init_info);
    if (status != FQW_SUCCESS) return status;
    cq->cq_pa = info->cq_base_pa;
    cq->shadow_area_pa = info->shadow_area_pa;
    cq->dev = dev;
    cq->ceq_id = info->ceq_id;
    cq->shadow_read_threshold = info->shadow_read_threshold;
    cq->virtual_map = info->virtual_map;
    cq->bit48 = info->bit48;
    cq->pbl_chunk_size = info->pbl_chunk_size;
    cq->first_pm_pbl_idx = info->first_pm_pbl_idx;
    cq->ceq_id_valid = info->ceq_id_valid;
    cq->bit60 = info->bit60;
    cq->word7 = info->word7;
    cq->cq_type = info->type != 0 ? info->type : 1;
    cq->pbl_list = nullptr;
    return FQW_SUCCESS;
}

namespace {

// The words of the context, written through the engine's accessors: words not named keep what
// the buffer held.
struct Context {
    uint64_t* base;
    void set(uint32_t word, uint64_t v) const { fqw_set_64bit_val(base, 8 * word, v); }
};

}  // namespace

int32_t fqw_sc_qp_setctx(fqw_sc_qp* qp, uint64_t* qp_ctx, fqw_qp_host_ctx_info* info) {
    const Context c{qp_ctx};
    const fqw_tcp_offload_info* t = info->tcp_info_valid ? info->tcp_info : nullptr;
    const fqw_iwarp_offload_info* w = info->iwarp_info_valid ? info->iwarp_info : nullptr;

    uint64_t w0 = fqw_field(qp->qp_uk.rq_wqe_size, 8, 2) | fqw_field(qp->flag3, 28, 1) |
                  fqw_field(qp->flag4, 29, 1) | fqw_field(qp->flag2, 30, 1) |
                  fqw_field(qp->flag1, 31, 1) | fqw_field(info->value10, 32, 10) |
                  fqw_field(info->flag, 47, 1);
    if (w != nullptr) w0 |= fqw_field(w->f4, 0, 2) | fqw_field(w->f5, 62, 2);
    if (t != nullptr)
        w0 |= fqw_field(t->f1, 3, 1) | fqw_field(t->f2, 4, 1) | fqw_field(t->f3, 5, 1) |
              fqw_field(t->f4, 7, 1) | fqw_field(t->f5, 12, 2) | fqw_field(t->f6, 15, 1) |
              fqw_field(t->f7, 16, 3);
    c.set(0, w0);
    c.set(1, qp->sq_pa);
    c.set(2, qp->rq_pa);

    uint64_t w3 = fqw_field(qp->hw_rq_size, 8, 4) | fqw_field(qp->hw_sq_size, 12, 4);
    uint64_t w7 = 0;
    if (t != nullptr) {
        w3 |= fqw_field(t->f8, 0, 8) | fqw_field(t->f9, 16, 7) | fqw_field(t->f10, 23, 1) |
              fqw_field(t->f11, 24, 8) | fqw_field(t->f12_src_port, 32, 16) |
              fqw_field(t->f13_dst_port, 48, 16);
        c.set(4, uint64_t{t->f17_dest_ip3} | uint64_t{t->f16_dest_ip2} << 32);
        c.set(5, uint64_t{t->f15_dest_ip1} | uint64_t{t->f14_dest_ip0} << 32);
        c.set(6, fqw_field(t->f18, 16, 14) | fqw_field(t->f19, 32, 16) |
                     fqw_field(t->f20_arp_idx, 48, 12));
        w7 |= fqw_field(t->f21, 0, 20) | fqw_field(t->f22, 20, 1) | fqw_field(t->f46, 22, 1) |
              fqw_field(t->f47, 23, 1) | fqw_field(t->f23, 28, 4) | fqw_field(t->f25, 32, 4) |
              fqw_field(t->f24, 40, 4);
        for (uint32_t k = 0; k < 7; ++k)
            c.set(9 + k, uint64_t{t->f26_40[2 * k]} | uint64_t{t->f26_40[2 * k + 1]} << 32);
        c.set(16, uint64_t{t->f26_40[40 - 26]} | fqw_field(t->f41, 48, 6));
        c.set(23, uint64_t{t->f45} | uint64_t{t->f44} << 32);
        c.set(24, uint64_t{t->f43} | uint64_t{t->f42} << 32);
    }
    c.set(3, w3);
    if (w != nullptr) w7 |= fqw_field(w->f3_pd_id, 48, 15);
    c.set(7, w7);
    c.set(17, fqw_field(info->send_cq_num, 0, 17) | fqw_field(info->rcv_cq_num, 32, 17));
    if (w != nullptr) {
        c.set(18, qp->q2_pa);
        c.set(19, w->f18);
        c.set(20, fqw_field(w->f6, 0, 7) | fqw_field(w->f7, 16, 2) | fqw_field(w->f8, 20, 1) |
                      fqw_field(w->f9, 21, 1) | fqw_field(w->f10, 22, 1) |
                      fqw_field(w->f12, 23, 1) | fqw_field(w->f13, 24, 1) |
                      fqw_field(w->f14, 25, 1) | fqw_field(w->f15, 28, 1) |
                      fqw_field(w->f11, 29, 1) | fqw_field(w->f16, 30, 1) |
                      fqw_field(w->f17, 31, 1) | fqw_field(w->f1, 33, 9) | fqw_field(w->f2, 48, 9));
    }
    c.set(21, info->qp_compl_ctx);
    c.set(22, fqw_field(qp->value1, 0, 8) | fqw_field(qp->value2, 8, 8) |
                  fqw_field(qp->qs_handle, 16, 10) | fqw_field(qp->second_queue, 32, 12));
    fqw_debug_buf(qp->dev, FQW_DEBUG_ENGINE, "QP_HOST)CTX WQE", qp_ctx, FQW_QP_HOST_CTX_SIZE);
    return FQW_SUCCESS;
}
