// The RDMA engine's queue-pair and completion-queue rings (fqw_uk.h).
#include "chipcode/fqw/fqw_uk.h"

#include <cstring>

#include "chipcode/fqw/fqw_osdep.h"
#include "chipcode/fqw/fqw_type.h"
#include "pax/src/paxos.h"

namespace {

// Lays out work requests as WQEs in a queue pair's send and receive rings and turns the entries of
// a completion ring back into results. A post function takes ring space, stores the wr_id beside
// the ring, fills the data words and writes the header last, then may ring a doorbell. Polling
// reads the CQE at the head, finds the QP or SRQ record from its context word, recovers the wr_id
// and moves that ring's tail, which frees the space for new posts. Polarity bits that flip on each
// lap tell new entries from those of the lap before. The initialisers must run first, since
// polling checks the signatures they set.
constexpr uint64_t kValid = uint64_t{1} << 63;

// Header fields of a send-queue WQE.
uint64_t Header(uint32_t low, uint8_t opcode, const fqw_post_info* info, uint8_t polarity) {
    // The low word depends on the opcode: the remote STag for writes and reads, the STag to
    // invalidate for sends, 0 for invalidate and bind. Bit 63 carries the polarity that makes the
    // WQE valid for this lap, so the word built here has to reach the ring after the WQE's other
    // words.
    return uint64_t{low} | fqw_field(opcode, 32, 6) | fqw_field(info->read_fence, 60, 1) |
           fqw_field(info->local_fence, 61, 1) | fqw_field(info->signaled, 62, 1) |
           fqw_field(polarity, 63, 1);
}

// The header counts only the fragments beyond the first, so 0 and 1 both give 0, and 7 gives 6,
// which fits the 3-bit field.
uint32_t AdditionalFragments(uint32_t count) {
    return count > 1 ? count - 1 : 0;
}

uint8_t* Quantum(fqw_qp_ring* qp, uint32_t index) {
    return qp->sq_base + uint64_t{index} * FQW_QP_WQE_MIN_SIZE;
}

// The quanta of the SQ WQE whose header this is.
uint32_t QuantaOf(uint64_t header) {
    // Stays at one quantum if a size function refuses the value, so a caller stepping through the
    // ring by this result moves forward by at least one.
    uint32_t size = FQW_QP_WQE_MIN_SIZE;
    // Bit 57 marks inline data, whose length is in bits 48..54; otherwise bits 38..40 hold the
    // additional fragments. A field of 3 means 4 fragments, 96 bytes, 3 quanta.
    if (fqw_get_field(header, 57, 1) != 0)
        fqw_wqe_size_for_inline(static_cast<uint32_t>(fqw_get_field(header, 48, 7)), &size);
    else
        fqw_sq_wqe_size_for_frags(static_cast<uint32_t>(fqw_get_field(header, 38, 3)) + 1, &size);
    return size / FQW_QP_WQE_MIN_SIZE;
}

void WriteFragments(uint8_t* wqe, const fqw_sge* list, uint32_t count) {
    // The first fragment sits at offset 0; offsets 16 and 24 belong to the extra word and the
    // header, so the others start at 32. Fragment 2 goes to 48 and fragment 6 to 112, which ends
    // exactly at 128.
    for (uint32_t i = 0; i < count; ++i)
        fqw_wqe_set_fragment(wqe, i == 0 ? 0 : 16 + 16 * i, &list[i]);
}

// The padding NOPs are counted process-wide; their header carries the count.
uint32_t g_padNops = 0;

}  // namespace

int32_t fqw_ring_move_head(fqw_ring* r) {
    // One slot is left empty so that head == tail can only mean an empty ring. With size 8 and
    // tail 0, the ring is full at head 7.
    if (fqw_ring_full(*r)) return FQW_ERR_RING_FULL;
    r->head = (r->head + 1) % r->size;
    return FQW_SUCCESS;
}

void fqw_ring_move_tail(fqw_ring* r) {
    // There is no check for an empty ring: the caller must know that a slot is in use, or the ring
    // would then look nearly full.
    r->tail = (r->tail + 1) % r->size;
}

void fqw_write_doorbell_register(uint32_t* reg, uint32_t value) {
    // A null register makes the doorbell a no-op.
    if (reg == nullptr) return;
    auto* aligned = reinterpret_cast<uint32_t*>(reinterpret_cast<uintptr_t>(reg) & ~uintptr_t{3});
    PaxCopyToKernelMemory(aligned, &value, sizeof value);
}

// ---- Sizes ---------------------------------------------------------------------------------

int32_t fqw_sq_wqe_size_for_frags(uint32_t frag_cnt, uint32_t* wqe_size) {
    // Each fragment takes 16 bytes, plus 16 for the extra word and header, rounded up to whole
    // quanta: 4 fragments need 80 bytes and get 96. On an error *wqe_size is left untouched.
    if (frag_cnt > FQW_MAX_WQ_FRAGMENT_COUNT) return FQW_ERR_FRAGMENT_COUNT;
    *wqe_size = frag_cnt <= 1 ? 32 : frag_cnt <= 3 ? 64 : frag_cnt <= 5 ? 96 : 128;
    return FQW_SUCCESS;
}

int32_t fqw_rq_wqe_size_for_frags(uint32_t frag_cnt, uint32_t* wqe_size) {
    // Unlike the send queue there is no 96-byte step, because receive WQEs lie at a fixed
    // power-of-two stride: 4 fragments take 128 bytes.
    if (frag_cnt > FQW_MAX_WQ_FRAGMENT_COUNT) return FQW_ERR_FRAGMENT_COUNT;
    *wqe_size = frag_cnt <= 1 ? 32 : frag_cnt <= 3 ? 64 : 128;
    return FQW_SUCCESS;
}

int32_t fqw_wqe_size_for_inline(uint32_t data_size, uint32_t* wqe_size) {
    // 16 bytes of data fit in the first quantum beside the extra word and header, and each further
    // quantum adds 32. So 48 bytes still take 64, while 49 take 96.
    if (data_size > FQW_MAX_INLINE_DATA_SIZE) return FQW_ERR_INLINE_DATA;
    *wqe_size = data_size <= 16 ? 32 : data_size <= 48 ? 64 : data_size <= 80 ? 96 : 128;
    return FQW_SUCCESS;
}

int32_t fqw_qp_wqe_shift(uint32_t ring_size, uint32_t frag_cnt, uint8_t* shift) {
    // The shift is log2 of the quanta reserved per entry: 1, 2 or 4 for up to 1, 3 or more
    // fragments.
    const uint8_t s = frag_cnt <= 1 ? 0 : frag_cnt <= 3 ? 1 : 2;
    // The product is formed in 64 bits so that a large ring_size cannot wrap past the limit. The
    // limit of 16384 quanta matches the 14-bit index fields in the shadow area and the CQE. For
    // example, 4096 entries with shift 2 are just accepted, 8192 are refused.
    if (ring_size < 4 || (ring_size & (ring_size - 1)) != 0 ||
        (uint64_t{ring_size} << s) > FQW_MAX_RING_QUANTA)
        return FQW_ERR_SIZE;
    *shift = s;
    return FQW_SUCCESS;
}

void fqw_wqe_set_fragment(uint8_t* wqe, uint32_t offset, const fqw_sge* sge) {
    // A fragment is two words: the tagged offset, then the length in the low half and the STag in
    // the high half.
    fqw_set_64bit_val(wqe, offset, sge->tag_off);
    fqw_set_64bit_val(wqe, offset + 8, uint64_t{sge->len} | uint64_t{sge->stag} << 32);
}

// ---- Initialisation ------------------------------------------------------------------------

int32_t fqw_qp_ring_init(fqw_qp_ring* qp, fqw_qp_ring_init_info* info) {
    // All checks come before the first write to the record, so a refused init leaves *qp as it
    // was. use_srq is read from the record and not from info, so the caller has to set it
    // beforehand.
    if (info->max_sq_frag_cnt > FQW_MAX_WQ_FRAGMENT_COUNT ||
        info->max_rq_frag_cnt > FQW_MAX_WQ_FRAGMENT_COUNT)
        return FQW_ERR_FRAGMENT_COUNT;
    uint8_t sq_shift = 0, rq_shift = 0;
    int32_t status = fqw_qp_wqe_shift(info->sq_size, info->max_sq_frag_cnt, &sq_shift);
    if (status != FQW_SUCCESS) return status;
    // A QP that takes its receives from a shared queue has no receive ring of its own to size:
    // its receive size may be 0, which would refuse the QP.
    if (!qp->use_srq) {
        status = fqw_qp_wqe_shift(info->rq_size, info->max_rq_frag_cnt, &rq_shift);
        if (status != FQW_SUCCESS) return status;
    }
    qp->signature = FQW_QP_SIGNATURE;
    qp->sq_base = info->sq;
    qp->rq_base = info->rq;
    qp->wqe_alloc_reg = info->wqe_alloc_reg;
    qp->shadow_area = info->shadow_area;
    qp->sq_wrtrk_array = info->sq_wrtrk_array;
    qp->rq_wrid_array = info->rq_wrid_array;
    qp->push_db = info->push_db;
    qp->push_wqe = info->push_wqe;
    qp->qp_id = info->qp_id;
    qp->sq_size = info->sq_size;
    qp->max_sq_frag_cnt = info->max_sq_frag_cnt;
    // The send ring is counted in quanta, not in work requests: 512 entries with up to 3 fragments
    // give 1024 quanta. sq_wrtrk_array is indexed by quantum too and needs that many entries.
    const uint32_t quanta = info->sq_size << sq_shift;
    qp->sq_ring = {0, 0, quanta};
    qp->initial_ring = {0, 0, quanta};
    // Quantum 0 is never used: the first WQE goes to quantum 1.
    fqw_ring_move_head(&qp->sq_ring);
    fqw_ring_move_tail(&qp->sq_ring);
    // Starts level with the send ring's head, as nothing has been announced to the engine yet.
    status = fqw_ring_move_head(&qp->initial_ring);
    qp->ops = {fqw_qp_ring_sq_doorbell, fqw_qp_ring_push_doorbell,
               fqw_qp_post_rdma_write,  fqw_qp_post_rdma_read,
               fqw_qp_post_send,        fqw_qp_post_inline_rdma_write,
               fqw_qp_post_inline_send, fqw_qp_post_local_invalidate,
               fqw_qp_post_mw_bind,     fqw_qp_post_receive,
               fqw_qp_post_nop};
    // The two start values differ because the rings start at different slots. The send ring begins
    // at quantum 1 and does not flip until it wraps to 0, so its first lap uses 1. The receive
    // ring begins at slot 0, where the first take flips 0 to 1, so its first lap uses 1 as well.
    qp->swqe_polarity = 1;
    qp->rwqe_polarity = 0;
    if (!qp->use_srq) {
        qp->rq_size = info->rq_size;
        qp->max_rq_frag_cnt = info->max_rq_frag_cnt;
        qp->rq_wqe_size = rq_shift;
        // Counted in WQEs, unlike the send ring; the multiplier turns a slot number into an
        // address.
        qp->rq_ring = {0, 0, info->rq_size};
        qp->rq_wqe_size_multiplier = static_cast<uint8_t>(4 << rq_shift);
    } else {
        qp->rq_size = 0;
        qp->rq_wqe_size = 0;
        qp->rq_wqe_size_multiplier = 0;
    }
    return status;
}

int32_t fqw_cq_ring_init(fqw_cq_ring* cq, fqw_cq_ring_init_info* info) {
    // The size need not be a power of two, since the index wraps by modulo.
    if (info->cq_size == 0 || info->cq_size > FQW_MAX_CQ_SIZE) return FQW_ERR_SIZE;
    cq->signature = FQW_CQ_SIGNATURE;
    cq->cqe_base = info->cq_base;
    cq->cqe_alloc_reg = info->cqe_alloc_reg;
    cq->shadow_area = info->shadow_area;
    cq->cq_id = info->cq_id;
    cq->cq_size = info->cq_size;
    cq->avoid_mem_cflct = info->avoid_mem_cflct;
    cq->cq_ring = {0, 0, info->cq_size};
    // The first lap expects bit 63 set, so the CQE memory must start with that bit clear, or
    // polling would take an old entry for a completion.
    cq->polarity = 1;
    cq->ops = {fqw_cq_request_notification, iw_cq_poll_completion, fqw_cq_advance,
               fqw_cq_purge_qp_entries};
    return FQW_SUCCESS;
}

void fqw_device_ops_init(fqw_dev_uk* dev) {
    dev->signature = FQW_DEV_SIGNATURE;
    dev->cq_init = fqw_cq_ring_init;
    dev->qp_init = fqw_qp_ring_init;
}

// ---- Taking ring space ---------------------------------------------------------------------

int32_t fqw_qp_write_pad_nop(fqw_qp_ring* qp) {
    const uint32_t head = qp->sq_ring.head;
    // Padding fills the rest of a block, and quantum 0 starts one, so a pad is not expected there.
    if (head == 0) return FQW_ERR_PARAM;
    const uint32_t next = (head + 1) % qp->sq_ring.size;
    // The following quantum must look stale until it is filled. Normally that is the opposite
    // polarity, but if the pad is the ring's last quantum, the next one belongs to the next lap,
    // whose valid value is the opposite, so the current polarity is the stale one.
    const uint8_t marker = next == 0 ? qp->swqe_polarity : !qp->swqe_polarity;
    // The marker goes in before the pad's own header, so the engine cannot run past the pad into
    // an old entry.
    fqw_set_wqe_header(Quantum(qp, next), fqw_field(marker, 63, 1));
    uint8_t* wqe = Quantum(qp, head);
    fqw_set_64bit_val(wqe, 0, 0);
    fqw_set_64bit_val(wqe, 8, 0);
    fqw_set_64bit_val(wqe, 16, 0);
    fqw_set_wqe_header(wqe, uint64_t{g_padNops++} | fqw_field(FQW_OP_NOP, 32, 6) |
                                fqw_field(qp->swqe_polarity, 63, 1));
    return FQW_SUCCESS;
}

uint8_t* fqw_qp_take_sq_wqe(fqw_qp_ring* qp, uint32_t* wqe_index, uint32_t wqe_size) {
    uint32_t index = qp->sq_ring.head;
    // Starting at quantum 0 begins a new lap, so the polarity flips before any header of this lap
    // is built.
    if (index == 0) qp->swqe_polarity = !qp->swqe_polarity;
    // A WQE never crosses a 128-byte block of the ring: pad to the next block first.
    const uint32_t within = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(Quantum(qp, index)) %
                                                  FQW_QP_WQE_MAX_SIZE);
    // With 96 bytes of the block used, a 64-byte WQE would end at 160, so one pad NOP is written
    // and the WQE starts the next block.
    if (within + wqe_size > FQW_QP_WQE_MAX_SIZE) {
        for (uint32_t n = (FQW_QP_WQE_MAX_SIZE - within) / FQW_QP_WQE_MIN_SIZE; n > 0; --n) {
            if (fqw_qp_write_pad_nop(qp) != FQW_SUCCESS) return nullptr;
            if (fqw_ring_move_head(&qp->sq_ring) != FQW_SUCCESS) return nullptr;
        }
        index = qp->sq_ring.head;
        // Padding may have run to the end of the ring. This cannot flip twice in one call: a start
        // at quantum 0 of a block-aligned ring needs no padding.
        if (index == 0) qp->swqe_polarity = !qp->swqe_polarity;
    }
    for (uint32_t n = 0; n < wqe_size / FQW_QP_WQE_MIN_SIZE; ++n)
        if (fqw_ring_move_head(&qp->sq_ring) != FQW_SUCCESS) return nullptr;
    // Inside a block the quantum after the WQE is marked not valid for the engine.
    if (qp->sq_ring.head % 4 != 0)
        fqw_set_wqe_header(Quantum(qp, qp->sq_ring.head), fqw_field(!qp->swqe_polarity, 63, 1));
    *wqe_index = index;
    // The space is already reserved and the caller must still write the header, using
    // qp->swqe_polarity as it stands after this call.
    return Quantum(qp, index);
}

uint8_t* fqw_qp_take_rq_wqe(fqw_qp_ring* qp, uint32_t* wqe_index) {
    if (fqw_ring_full(qp->rq_ring)) return nullptr;
    const uint32_t index = qp->rq_ring.head;
    fqw_ring_move_head(&qp->rq_ring);
    // Slot 0 starts a new lap; the header the caller writes takes the flipped value.
    if (index == 0) qp->rwqe_polarity = !qp->rwqe_polarity;
    *wqe_index = index;
    // The multiplier counts 8-byte words: multiplier 8 and index 3 give byte offset 192, the
    // fourth 64-byte WQE.
    return qp->rq_base + uint64_t{qp->rq_wqe_size_multiplier} * index * 8;
}

// ---- Doorbells -----------------------------------------------------------------------------

void fqw_qp_ring_sq_doorbell(fqw_qp_ring* qp) {
    uint64_t shadow = 0;
    fqw_get_64bit_val(qp->shadow_area, 0, &shadow);
    const uint32_t hw_tail = static_cast<uint32_t>(fqw_get_field(shadow, 0, 14));
    const uint32_t head = qp->sq_ring.head;
    const uint32_t initial = qp->initial_ring.head;
    // Equal values mean the engine has already consumed everything posted, so there is nothing to
    // announce.
    if (hw_tail != head) {
        // The engine is told only when it has caught up with what it was told last time.
        const bool ring = head > initial ? (initial <= hw_tail && hw_tail < head)
                                         : (hw_tail >= initial || hw_tail < head);
        if (ring) fqw_write_doorbell_register(qp->wqe_alloc_reg, qp->qp_id);
    }
    // Updated even when the register was not written: the next call compares the engine's position
    // with the head seen here.
    qp->initial_ring.head = head;
}

void fqw_qp_ring_push_doorbell(fqw_qp_ring* qp, uint32_t wqe_index) {
    // The push doorbell names the 128-byte block, not the quantum: index 9 is in block 2, which
    // gives 2 << 20 combined with the QP number.
    fqw_write_doorbell_register(qp->push_db, ((wqe_index & 0xFFFF) / 4) << 20 | qp->qp_id);
}

// ---- Posting -------------------------------------------------------------------------------

namespace {

// A slot of `size` bytes for the work request, its wr_id kept by the slot's first quantum.
uint8_t* Take(fqw_qp_ring* qp, uint32_t size, uint64_t wr_id, uint32_t* index) {
    uint8_t* wqe = fqw_qp_take_sq_wqe(qp, index, size);
    // Only the first quantum's entry is set; the completion paths look the wr_id up by the index
    // where the WQE starts.
    if (wqe != nullptr) qp->sq_wrtrk_array[*index] = wr_id;
    return wqe;
}

// The slot of a WQE that carries a fragment list.
int32_t TakeForFragments(fqw_qp_ring* qp, const fqw_post_info* info, uint8_t** wqe) {
    // Sends use the rdma_write member of the union as well, so the count is valid for both
    // callers.
    const uint32_t count = info->op.rdma_write.num_sges;
    // The QP's own limit was used to size the ring and can be lower than the general maximum
    // checked next.
    if (count > qp->max_sq_frag_cnt) return FQW_ERR_FRAGMENT_COUNT;
    uint32_t size = 0;
    const int32_t status = fqw_sq_wqe_size_for_frags(count, &size);
    if (status != FQW_SUCCESS) return status;
    uint32_t index = 0;
    *wqe = Take(qp, size, info->wr_id, &index);
    return *wqe == nullptr ? FQW_ERR_NO_FREE_WQE : FQW_SUCCESS;
}

}  // namespace

int32_t fqw_qp_post_rdma_write(fqw_qp_ring* qp, fqw_post_info* info, bool post_sq) {
    const fqw_rdma_write_info& op = info->op.rdma_write;
    if (op.num_sges > qp->max_sq_frag_cnt) return FQW_ERR_FRAGMENT_COUNT;
    uint64_t total = 0;
    // The count is checked first, which bounds the walk over the list, and the sum is 64 bits wide
    // so that several 32-bit lengths cannot wrap below the limit.
    for (uint32_t i = 0; i < op.num_sges; ++i) total += op.sg_list[i].len;
    if (total > FQW_MAX_OUTBOUND_MESSAGE_SIZE) return FQW_ERR_MSG_TOO_LONG;
    uint8_t* wqe = nullptr;
    const int32_t status = TakeForFragments(qp, info, &wqe);
    if (status != FQW_SUCCESS) return status;
    fqw_set_64bit_val(wqe, 16, op.rem_addr.tag_off);
    if (op.rem_addr.stag == 0) return FQW_ERR_NO_REMOTE_STAG;
    WriteFragments(wqe, op.sg_list, op.num_sges);
    // Written after the address and fragments, because its polarity bit hands the WQE to the
    // engine.
    fqw_set_wqe_header(wqe, Header(op.rem_addr.stag, FQW_OP_RDMA_WRITE, info, qp->swqe_polarity) |
                                fqw_field(AdditionalFragments(op.num_sges), 38, 3));
    if (post_sq) fqw_qp_ring_sq_doorbell(qp);
    return FQW_SUCCESS;
}

int32_t fqw_qp_post_rdma_read(fqw_qp_ring* qp, fqw_post_info* info, bool inv_stag, bool post_sq) {
    const fqw_rdma_read_info& op = info->op.rdma_read;
    uint32_t index = 0;
    // A read has exactly one local fragment, so one quantum is enough and no fragment count goes
    // into the header.
    uint8_t* wqe = Take(qp, FQW_QP_WQE_MIN_SIZE, info->wr_id, &index);
    if (wqe == nullptr) return FQW_ERR_NO_FREE_WQE;
    fqw_set_64bit_val(wqe, 16, op.rem_addr.tag_off);
    fqw_wqe_set_fragment(wqe, 0, &op.lo_addr);
    fqw_set_wqe_header(
        wqe, Header(op.rem_addr.stag, inv_stag ? FQW_OP_RDMA_READ_INV_STAG : FQW_OP_RDMA_READ, info,
                    qp->swqe_polarity));
    if (post_sq) fqw_qp_ring_sq_doorbell(qp);
    return FQW_SUCCESS;
}

int32_t fqw_qp_post_send(fqw_qp_ring* qp, fqw_post_info* info, uint32_t stag_to_inv, bool post_sq) {
    const fqw_rdma_write_info& op = info->op.rdma_write;
    uint8_t* wqe = nullptr;
    const int32_t status = TakeForFragments(qp, info, &wqe);
    if (status != FQW_SUCCESS) return status;
    fqw_set_64bit_val(wqe, 16, 0);
    WriteFragments(wqe, op.sg_list, op.num_sges);
    // The opcode comes from the caller's op_type, and the low word carries the STag to invalidate.
    fqw_set_wqe_header(wqe, Header(stag_to_inv, info->op_type, info, qp->swqe_polarity) |
                                fqw_field(AdditionalFragments(op.num_sges), 38, 3));
    if (post_sq) fqw_qp_ring_sq_doorbell(qp);
    return FQW_SUCCESS;
}

namespace {

int32_t PostInline(fqw_qp_ring* qp, fqw_post_info* info, uint32_t low, uint8_t opcode,
                   uint64_t word16, bool post_sq) {
    const fqw_inline_info& op = info->op.inline_rdma;
    uint32_t size = 0;
    int32_t status = fqw_wqe_size_for_inline(op.len, &size);
    if (status != FQW_SUCCESS) return status;
    uint32_t index = 0;
    uint8_t* wqe = Take(qp, size, info->wr_id, &index);
    if (wqe == nullptr) return FQW_ERR_NO_FREE_WQE;
    fqw_set_64bit_val(wqe, 16, word16);
    // Up to 16 bytes at offset 0, the rest from offset 32 on.
    const auto* data = static_cast<const uint8_t*>(op.data);
    // The data skips offsets 16..31, which hold word16 and the header. For 40 bytes, 16 go to
    // offset 0 and 24 to offset 32.
    const uint32_t first = op.len < 16 ? op.len : 16;
    if (first != 0) PaxCopyToKernelMemory(wqe, data, first);
    if (op.len > 16) PaxCopyToKernelMemory(wqe + 32, data + 16, op.len - 16);
    const bool push = qp->push_db != nullptr;
    // Bit 57 and the length are also read back by QuantaOf when the completion frees the space.
    fqw_set_wqe_header(wqe, Header(low, opcode, info, qp->swqe_polarity) |
                                fqw_field(op.len, 48, 7) | fqw_field(push, 56, 1) |
                                fqw_field(1, 57, 1));
    if (push) {
        // The push page holds 4 slots of 32 bytes: a longer WQE goes no further than its end.
        const uint32_t slot = (index % 4) * FQW_QP_WQE_MIN_SIZE;
        // The used part of the WQE is the data plus the 16 bytes of extra word and header: 40
        // bytes of data make 56 to copy. Up to 16 bytes of data the whole first quantum is copied.
        uint32_t bytes = op.len > 16 ? op.len + 16 : FQW_QP_WQE_MIN_SIZE;
        if (bytes > FQW_QP_WQE_MAX_SIZE - slot) bytes = FQW_QP_WQE_MAX_SIZE - slot;
        // The copy is taken from the finished WQE, so it must follow the header write; the push
        // page then includes the valid header.
        PaxCopyKernelToKernelMemory(qp->push_wqe + slot, wqe, bytes);
        if (post_sq) fqw_qp_ring_push_doorbell(qp, index);
    } else if (post_sq) {
        fqw_qp_ring_sq_doorbell(qp);
    }
    return FQW_SUCCESS;
}

}  // namespace

int32_t fqw_qp_post_inline_rdma_write(fqw_qp_ring* qp, fqw_post_info* info, bool post_sq) {
    const fqw_inline_info& op = info->op.inline_rdma;
    // Same opcode as the fragment form; the inline bit in the header tells the two apart.
    return PostInline(qp, info, op.rem_addr.stag, FQW_OP_RDMA_WRITE, op.rem_addr.tag_off, post_sq);
}

int32_t fqw_qp_post_inline_send(fqw_qp_ring* qp, fqw_post_info* info, uint32_t stag_to_inv,
                                bool post_sq) {
    return PostInline(qp, info, stag_to_inv, info->op_type, 0, post_sq);
}

int32_t fqw_qp_post_local_invalidate(fqw_qp_ring* qp, fqw_post_info* info, bool post_sq) {
    uint32_t index = 0;
    uint8_t* wqe = Take(qp, FQW_QP_WQE_MIN_SIZE, info->wr_id, &index);
    if (wqe == nullptr) return FQW_ERR_NO_FREE_WQE;
    fqw_set_64bit_val(wqe, 0, 0);
    // The STag sits in the high half of word 8, the same place as in a fragment.
    fqw_set_64bit_val(wqe, 8, uint64_t{info->op.inv_local.target_stag} << 32);
    fqw_set_64bit_val(wqe, 16, 0);
    fqw_set_wqe_header(wqe, Header(0, FQW_OP_LOCAL_INVALIDATE, info, qp->swqe_polarity));
    if (post_sq) fqw_qp_ring_sq_doorbell(qp);
    return FQW_SUCCESS;
}

int32_t fqw_qp_post_mw_bind(fqw_qp_ring* qp, fqw_post_info* info, bool post_sq) {
    const fqw_bind_window_info& op = info->op.bind_window;
    uint32_t index = 0;
    uint8_t* wqe = Take(qp, FQW_QP_WQE_MIN_SIZE, info->wr_id, &index);
    if (wqe == nullptr) return FQW_ERR_NO_FREE_WQE;
    fqw_set_64bit_val(
        wqe, 0, static_cast<uint64_t>(static_cast<int64_t>(static_cast<int32_t>(op.bind_len))));
    // The region's STag goes in the low half and the window's in the high half.
    fqw_set_64bit_val(wqe, 8, uint64_t{op.mr_stag} | uint64_t{op.mw_stag} << 32);
    fqw_set_64bit_val(wqe, 16, op.va);
    fqw_set_wqe_header(wqe, Header(0, FQW_OP_BIND_MW, info, qp->swqe_polarity) |
                                fqw_field(op.enable_reads, 50, 1) |
                                fqw_field(op.enable_writes, 51, 1) |
                                fqw_field(op.addressing_type == 1, 53, 1));
    if (post_sq) fqw_qp_ring_sq_doorbell(qp);
    return FQW_SUCCESS;
}

int32_t fqw_qp_post_nop(fqw_qp_ring* qp, uint64_t wr_id, bool signaled, bool post_sq) {
    uint32_t index = 0;
    uint8_t* wqe = Take(qp, FQW_QP_WQE_MIN_SIZE, wr_id, &index);
    if (wqe == nullptr) return FQW_ERR_NO_FREE_WQE;
    fqw_set_64bit_val(wqe, 0, 0);
    fqw_set_64bit_val(wqe, 8, 0);
    fqw_set_64bit_val(wqe, 16, 0);
    // Built without Header() because there is no fqw_post_info to take fences from.
    fqw_set_wqe_header(wqe, fqw_field(FQW_OP_NOP, 32, 6) | fqw_field(signaled, 62, 1) |
                                fqw_field(qp->swqe_polarity, 63, 1));
    if (post_sq) fqw_qp_ring_sq_doorbell(qp);
    return FQW_SUCCESS;
}

int32_t fqw_qp_post_receive(fqw_qp_ring* qp, fqw_post_rq_info* info) {
    if (info->num_sges > qp->max_rq_frag_cnt) return FQW_ERR_FRAGMENT_COUNT;
    uint32_t index = 0;
    uint8_t* wqe = fqw_qp_take_rq_wqe(qp, &index);
    if (wqe == nullptr) return FQW_ERR_NO_FREE_WQE;
    // Indexed by receive slot, not by quantum. Polling converts the CQE's index to a slot before
    // it reads this entry.
    qp->rq_wrid_array[index] = info->wr_id;
    WriteFragments(wqe, info->sg_list, info->num_sges);
    fqw_set_64bit_val(wqe, 16, 0);
    // Receive WQEs carry no opcode, and no doorbell is rung here; the polarity alone marks the
    // entry as new.
    fqw_set_wqe_header(wqe, fqw_field(AdditionalFragments(info->num_sges), 38, 3) |
                                fqw_field(qp->rwqe_polarity, 63, 1));
    return FQW_SUCCESS;
}

// ---- Completions ---------------------------------------------------------------------------

namespace {

bool CqOk(const fqw_cq_ring* cq) {
    return cq != nullptr && cq->signature == FQW_CQ_SIGNATURE && cq->cqe_base != nullptr;
}

uint8_t* Cqe(fqw_cq_ring* cq, uint32_t index) {
    // The stride is 64 bytes when avoid_mem_cflct is set, so the CQ memory must hold cq_size
    // entries of that size.
    return cq->cqe_base + uint64_t{index} * (cq->avoid_mem_cflct ? 64 : 32);
}

}  // namespace

int32_t fqw_cq_request_notification(fqw_cq_ring* cq, uint32_t type) {
    if (!CqOk(cq)) return FQW_ERR_BAD_PTR;
    uint64_t arm = 0;
    fqw_get_64bit_val(cq->shadow_area, 32, &arm);
    // The two-bit sequence number changes on each request and wraps from 3 to 0. Bits 0..13 are
    // carried over unchanged.
    const uint64_t sequence = (fqw_get_field(arm, 16, 2) + 1) & 3;
    arm = fqw_get_field(arm, 0, 14) | fqw_field(sequence, 16, 2) | fqw_field(1, 15, 1) |
          fqw_field(type == 0, 14, 1);
    fqw_set_64bit_val(cq->shadow_area, 32, arm);
    // The arm word must be in the shadow area before the doorbell makes the engine look at it.
    fqw_write_doorbell_register(cq->cqe_alloc_reg, cq->cq_id);
    return FQW_SUCCESS;
}

int32_t fqw_cq_advance(fqw_cq_ring* cq, uint32_t count) {
    if (!CqOk(cq)) return FQW_ERR_BAD_PTR;
    // For entries polled with post_cq false, which moved the head but not the tail; count should
    // be the number of those.
    cq->cq_ring.tail = (cq->cq_ring.tail + count) % cq->cq_ring.size;
    fqw_set_64bit_val(cq->shadow_area, 0, cq->cq_ring.head);
    return FQW_SUCCESS;
}

int32_t iw_cq_poll_completion(fqw_cq_ring* cq, fqw_cq_poll_info* info, bool post_cq) {
    if (!CqOk(cq) || info == nullptr) return FQW_ERR_BAD_PTR;
    uint8_t* cqe = Cqe(cq, cq->cq_ring.head);
    uint64_t q0 = 0, q1 = 0, q2 = 0, q3 = 0;
    fqw_get_64bit_val(cqe, 24, &q3);
    // The polarity is tested before the other words are read, because until it matches they may
    // still belong to the previous lap. On an empty queue *info is left untouched.
    if (fqw_get_field(q3, 63, 1) != cq->polarity) return FQW_ERR_QUEUE_EMPTY;
    fqw_get_64bit_val(cqe, 0, &q0);
    fqw_get_64bit_val(cqe, 8, &q1);
    fqw_get_64bit_val(cqe, 16, &q2);

    *info = {};
    info->error = static_cast<uint8_t>(fqw_get_field(q3, 55, 1));
    info->bit51 = static_cast<uint8_t>(fqw_get_field(q3, 51, 1));
    if (info->error) {
        info->comp_status = FQW_COMPL_STATUS_FLUSHED;
        info->major_err = static_cast<uint16_t>(fqw_get_field(q3, 16, 8));
        info->minor_err = static_cast<uint16_t>(fqw_get_field(q3, 0, 8));
    }
    info->extra = static_cast<uint32_t>(fqw_get_field(q0, 32, 8));
    info->qp_id = static_cast<uint32_t>(fqw_get_field(q2, 32, 18));
    info->solicited_event = static_cast<uint8_t>(fqw_get_field(q3, 54, 1));
    info->is_srq = static_cast<uint8_t>(fqw_get_field(q3, 52, 1));
    const uint32_t wqe_idx = static_cast<uint32_t>(fqw_get_field(q3, 32, 14));
    const bool flushed = info->comp_status == FQW_COMPL_STATUS_FLUSHED;
    const bool stag_inv = fqw_get_field(q3, 53, 1) != 0;

    int32_t status = FQW_SUCCESS;
    bool keep = false;  // a flushed completion stays for the next outstanding WQE
    if (!info->is_srq) {
        auto* qp = reinterpret_cast<fqw_qp_ring*>(static_cast<uintptr_t>(q1));
        // fqw_cq_purge_qp_entries zeroes this word, so a purged completion ends up here: it
        // reports an error but is still consumed below.
        if (qp == nullptr || qp->signature != FQW_QP_SIGNATURE) {
            status = FQW_ERR_QP_CONTEXT;
        } else {
            info->qp_handle = qp;
            fqw_ring* ring = nullptr;
            if (fqw_get_field(q3, 62, 1) == 0) {
                ring = &qp->rq_ring;
                // A QP without a receive ring of its own has multiplier 0: a receive completion
                // naming it is taken at multiplier 4 rather than divided by zero.
                uint32_t index = wqe_idx * 4 /
                                 (qp->rq_wqe_size_multiplier == 0 ? 4 : qp->rq_wqe_size_multiplier);
                // A flush completion stands for all outstanding receives, so they are reported
                // from the oldest on, whatever index the CQE holds.
                if (flushed) index = qp->rq_ring.tail;
                info->wr_id = qp->rq_wrid_array[index];
                info->op_type = FQW_OP_RECEIVE;
                info->stag_invalid_set = stag_inv;
                if (stag_inv) info->inv_stag = static_cast<uint32_t>(q2);
                info->bytes_xfered = static_cast<uint32_t>(q0);
                // Takes the tail just past the completed slot, which also frees any earlier ones.
                qp->rq_ring.tail = (index + 1) % qp->rq_ring.size;
            } else {
                ring = &qp->sq_ring;
                if (!flushed) {
                    info->wr_id = qp->sq_wrtrk_array[wqe_idx];
                    info->op_type = static_cast<uint8_t>(fqw_get_field(q3, 56, 6));
                    uint64_t header = 0;
                    fqw_get_64bit_val(Quantum(qp, wqe_idx), 24, &header);
                    // Moves past the whole WQE, freeing earlier unsignaled ones and padding with
                    // it: a 3-quantum WQE at 8 puts the tail at 11. The size comes from the header
                    // in the ring, which is why it must stay intact until completion.
                    qp->sq_ring.tail = (wqe_idx + QuantaOf(header)) % qp->sq_ring.size;
                } else {
                    while (qp->sq_ring.tail != qp->sq_ring.head) {
                        const uint32_t at = qp->sq_ring.tail;
                        uint64_t header = 0;
                        fqw_get_64bit_val(Quantum(qp, at), 24, &header);
                        const auto opcode = static_cast<uint8_t>(fqw_get_field(header, 32, 6));
                        qp->sq_ring.tail = (at + QuantaOf(header)) % qp->sq_ring.size;
                        // Padding NOPs have no wr_id of their own, so NOPs are stepped over until
                        // a real request is found.
                        if (opcode == FQW_OP_NOP) continue;
                        info->wr_id = qp->sq_wrtrk_array[at];
                        info->op_type = opcode;
                        break;
                    }
                }
            }
            // Requests are still outstanding, so the same CQE is left in place, now with the new
            // tail as its index. Its valid bit is kept, so the next poll finds it again and
            // reports the next request.
            if (flushed && fqw_ring_used(*ring) != 0) {
                fqw_set_64bit_val(
                    cqe, 24, (q3 & ~fqw_field(0x3FFF, 32, 14)) | fqw_field(ring->tail, 32, 14));
                keep = true;
            }
        }
    } else {
        // The context is the SRQ WQE; its word 16 names the SRQ record.
        uint64_t srq_word = 0;
        const auto* srq_wqe = reinterpret_cast<uint8_t*>(static_cast<uintptr_t>(q1));
        if (srq_wqe != nullptr) fqw_get_64bit_val(srq_wqe, 16, &srq_word);
        auto* srq = reinterpret_cast<fqw_srq_ring*>(static_cast<uintptr_t>(srq_word));
        if (srq == nullptr || srq->signature != FQW_SRQ_SIGNATURE || srq->wqe_size == 0) {
            status = FQW_ERR_QP_CONTEXT;
        } else {
            // The byte offset divided by the WQE size gives the slot: offset 192 with 64-byte WQEs
            // is slot 3.
            const uint32_t index = static_cast<uint32_t>((srq_wqe - srq->srq_base) / srq->wqe_size);
            info->wr_id = srq->srq_wrid_array[index];
            srq->srq_wrid_array[index] = 0;
            info->op_type = FQW_OP_RECEIVE;
            info->stag_invalid_set = stag_inv;
            if (stag_inv) info->inv_stag = static_cast<uint32_t>(q2);
            info->bytes_xfered = static_cast<uint32_t>(q0);
            fqw_ring_move_tail(&srq->srq_ring);
            if (flushed && fqw_ring_used(srq->srq_ring) != 0) keep = true;
        }
    }
    // Returning before the head moves is what keeps a flushed completion for the next poll.
    if (status == FQW_SUCCESS && keep) return FQW_SUCCESS;

    // Reached on a context error too, so a bad or purged CQE is not read again.
    const int32_t moved = fqw_ring_move_head(&cq->cq_ring);
    if (moved != FQW_SUCCESS) {
        if (status == FQW_SUCCESS) status = moved;
    } else {
        // Wrapping to 0 starts a new lap, in which the engine writes the opposite polarity.
        if (cq->cq_ring.head == 0) cq->polarity = !cq->polarity;
        if (post_cq) {
            fqw_ring_move_tail(&cq->cq_ring);
            fqw_set_64bit_val(cq->shadow_area, 0, cq->cq_ring.head);
        }
    }
    return status;
}

int32_t fqw_cq_purge_qp_entries(fqw_cq_ring* cq, fqw_qp_ring* qp) {
    if (!CqOk(cq)) return FQW_ERR_BAD_PTR;
    uint32_t index = cq->cq_ring.head;
    uint8_t polarity = cq->polarity;
    // Walks the unread completions from copies of head and polarity, so the CQ's own position does
    // not change. It stops at the first entry not yet written, and after one full lap at the
    // latest.
    for (uint32_t n = 0; n < cq->cq_ring.size; ++n) {
        uint8_t* cqe = Cqe(cq, index);
        uint64_t q3 = 0, q1 = 0;
        fqw_get_64bit_val(cqe, 24, &q3);
        if (fqw_get_field(q3, 63, 1) != polarity) break;
        fqw_get_64bit_val(cqe, 8, &q1);
        // The entry is kept and only loses its context, so later polls still pass over it in order
        // without touching the QP record.
        if (q1 == reinterpret_cast<uintptr_t>(qp)) fqw_set_64bit_val(cqe, 8, 0);
        index = (index + 1) % cq->cq_ring.size;
        if (index == 0) polarity = !polarity;
    }
    return FQW_SUCCESS;
}
