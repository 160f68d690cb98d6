// The lowest layer of the 40 GbE adapter's RDMA engine: the host side of a queue pair's send
// and receive rings and of a completion queue's ring, the work-queue entries (WQEs) the host
// writes there, the completion entries (CQEs) the engine writes back, the doorbells and the
// polling of completions. Every word the hardware reads or writes lies in DMA memory the caller
// gave and is reached through the engine's 64-bit little-endian accessors.
//
// The QP and CQ objects of the engine (fqw_ctrl.h) allocate the memory, fill the init records
// and call the two initialisers; posting and polling go through the operation tables they
// install.
#pragma once

#include <cstdint>

// Signatures of the ring records, stored little-endian so the bytes read as text.
constexpr uint32_t FQW_QP_SIGNATURE = 0x51505347;   // "GSPQ"
constexpr uint32_t FQW_CQ_SIGNATURE = 0x43515347;   // "GSQC"
constexpr uint32_t FQW_DEV_SIGNATURE = 0x44565347;  // "GSVD"
constexpr uint32_t FQW_SRQ_SIGNATURE = 0x53525347;  // "GSRS"

constexpr uint32_t FQW_QP_WQE_MIN_SIZE = 32;  // one quantum
constexpr uint32_t FQW_QP_WQE_MAX_SIZE = 128;
constexpr uint32_t FQW_MAX_WQ_FRAGMENT_COUNT = 7;
constexpr uint32_t FQW_MAX_INLINE_DATA_SIZE = 112;
constexpr uint32_t FQW_MAX_OUTBOUND_MESSAGE_SIZE = 0x7FC00000;
constexpr uint32_t FQW_MAX_RING_QUANTA = 16384;
constexpr uint32_t FQW_MAX_CQ_SIZE = 0xFFFFF;

// Send-queue opcodes of the WQE header (bits 32..37).
enum fqw_sq_opcode : uint8_t {
    FQW_OP_RDMA_WRITE = 0,
    FQW_OP_RDMA_READ = 1,
    FQW_OP_SEND = 3,
    FQW_OP_BIND_MW = 8,
    FQW_OP_LOCAL_INVALIDATE = 10,
    FQW_OP_RDMA_READ_INV_STAG = 11,
    FQW_OP_NOP = 12,
    FQW_OP_RECEIVE = 7,  // op type of a receive completion
};

// Completion status of fqw_cq_poll_info.
enum fqw_cmpl_status : uint32_t {
    FQW_COMPL_STATUS_SUCCESS = 0,
    FQW_COMPL_STATUS_FLUSHED = 1,
};

// head = next slot to use (or to read, for a CQ), tail = oldest slot still owned.
struct fqw_ring {
    uint32_t head;
    uint32_t tail;
    uint32_t size;
};

// One fragment: the tagged offset, the length and the STag (index << 8 | key).
struct fqw_sge {
    uint64_t tag_off;
    uint32_t len;
    uint32_t stag;
};

struct fqw_qp_ring;
struct fqw_cq_ring;
struct fqw_cq_poll_info;

// Work-request records.
struct fqw_rdma_write_info {
    fqw_sge* sg_list;
    uint32_t num_sges;
    fqw_sge rem_addr;
};
struct fqw_rdma_read_info {
    fqw_sge lo_addr;
    fqw_sge rem_addr;
};
struct fqw_inline_info {
    void* data;
    uint32_t len;
    fqw_sge rem_addr;
};
struct fqw_local_inv_info {
    uint32_t target_stag;
};
struct fqw_bind_window_info {
    uint32_t mr_stag;
    uint64_t va;
    uint32_t bind_len;
    uint32_t addressing_type;  // 1: zero-based
    uint8_t enable_reads;
    uint8_t enable_writes;
    uint32_t mw_stag;
};
struct fqw_post_info {
    uint64_t wr_id;
    uint8_t op_type;
    uint8_t signaled;
    uint8_t read_fence;
    uint8_t local_fence;
    union {
        fqw_rdma_write_info rdma_write;  // also send
        fqw_rdma_read_info rdma_read;
        fqw_inline_info inline_rdma;  // inline write and inline send
        fqw_local_inv_info inv_local;
        fqw_bind_window_info bind_window;
    } op;
};
struct fqw_post_rq_info {
    uint64_t wr_id;
    fqw_sge* sg_list;
    uint32_t num_sges;
};

struct fqw_cq_poll_info {
    uint64_t wr_id;
    fqw_qp_ring* qp_handle;
    uint32_t bytes_xfered;
    uint32_t extra;  // CQE word 0 bits 32..39
    uint32_t qp_id;
    uint32_t inv_stag;
    uint32_t comp_status;
    uint16_t major_err;
    uint16_t minor_err;
    uint8_t op_type;
    uint8_t stag_invalid_set;
    uint8_t bit51;
    uint8_t error;
    uint8_t is_srq;
    uint8_t solicited_event;
};

struct fqw_qp_ops {
    void (*qp_ring_sq_doorbell)(fqw_qp_ring* qp);
    void (*qp_ring_push_db)(fqw_qp_ring* qp, uint32_t wqe_index);
    int32_t (*qp_post_rdma_write)(fqw_qp_ring* qp, fqw_post_info* info, bool post_sq);
    int32_t (*qp_post_rdma_read)(fqw_qp_ring* qp, fqw_post_info* info, bool inv_stag, bool post_sq);
    int32_t (*qp_post_send)(fqw_qp_ring* qp, fqw_post_info* info, uint32_t stag_to_inv,
                            bool post_sq);
    int32_t (*qp_post_inline_rdma_write)(fqw_qp_ring* qp, fqw_post_info* info, bool post_sq);
    int32_t (*qp_post_inline_send)(fqw_qp_ring* qp, fqw_post_info* info, uint32_t stag_to_inv,
                                   bool post_sq);
    int32_t (*qp_post_local_invalidate)(fqw_qp_ring* qp, fqw_post_info* info, bool post_sq);
    int32_t (*qp_post_mw_bind)(fqw_qp_ring* qp, fqw_post_info* info, bool post_sq);
    int32_t (*qp_post_receive)(fqw_qp_ring* qp, fqw_post_rq_info* info);
    int32_t (*qp_post_nop)(fqw_qp_ring* qp, uint64_t wr_id, bool signaled, bool post_sq);
};

struct fqw_qp_ring {
    uint32_t signature;
    uint8_t* sq_base;  // 32-byte quanta
    uint8_t* rq_base;
    uint32_t* wqe_alloc_reg;  // the WQE-allocate doorbell
    uint64_t* sq_wrtrk_array;
    uint64_t* rq_wrid_array;
    uint64_t* shadow_area;
    uint32_t* push_db;  // null: no push mode
    uint8_t* push_wqe;  // 4 slots of 32 bytes
    fqw_ring sq_ring;
    fqw_ring rq_ring;
    fqw_ring initial_ring;  // SQ head at the last doorbell
    uint32_t qp_id;
    uint32_t sq_size;
    uint32_t rq_size;
    fqw_qp_ops ops;
    uint8_t use_srq;
    uint8_t swqe_polarity;
    uint8_t rwqe_polarity;
    uint8_t rq_wqe_size;             // 0, 1 or 2
    uint8_t rq_wqe_size_multiplier;  // 4 << rq_wqe_size: an RQ WQE is this many 8-byte words
    uint8_t max_sq_frag_cnt;
    uint8_t max_rq_frag_cnt;
};

struct fqw_qp_ring_init_info {
    uint8_t* sq;
    uint8_t* rq;
    uint32_t* wqe_alloc_reg;
    uint64_t* shadow_area;
    uint64_t* sq_wrtrk_array;
    uint64_t* rq_wrid_array;
    uint32_t* push_db;
    uint8_t* push_wqe;
    uint32_t qp_id;
    uint32_t sq_size;
    uint32_t rq_size;
    uint8_t max_sq_frag_cnt;
    uint8_t max_rq_frag_cnt;
};

struct fqw_cq_ops {
    int32_t (*cq_request_notification)(fqw_cq_ring* cq, uint32_t type);
    int32_t (*cq_poll_completion)(fqw_cq_ring* cq, fqw_cq_poll_info* info, bool post_cq);
    int32_t (*cq_advance)(fqw_cq_ring* cq, uint32_t count);
    int32_t (*cq_purge_qp_entries)(fqw_cq_ring* cq, fqw_qp_ring* qp);
};

struct fqw_cq_ring {
    uint32_t signature;
    uint8_t* cqe_base;
    uint32_t* cqe_alloc_reg;  // the CQE-allocate doorbell
    uint64_t* shadow_area;
    uint32_t cq_id;
    uint32_t cq_size;
    fqw_ring cq_ring;  // head: the next CQE to read
    uint8_t polarity;
    uint8_t avoid_mem_cflct;  // 64-byte CQEs
    fqw_cq_ops ops;
};

struct fqw_cq_ring_init_info {
    uint32_t* cqe_alloc_reg;
    uint8_t* cq_base;
    uint64_t* shadow_area;
    uint32_t cq_size;
    uint32_t cq_id;
    uint8_t avoid_mem_cflct;
};

// The SRQ record an SRQ WQE's word 16 names: signature, base of its WQEs, WQE size in bytes,
// its wr_id array and its ring.
struct fqw_srq_ring {
    uint32_t signature;
    uint8_t* srq_base;
    uint32_t wqe_size;
    uint64_t* srq_wrid_array;
    fqw_ring srq_ring;
};

// The ring layer's part of the engine device record.
struct fqw_dev_uk {
    uint32_t signature;
    int32_t (*cq_init)(fqw_cq_ring* cq, fqw_cq_ring_init_info* info);
    int32_t (*qp_init)(fqw_qp_ring* qp, fqw_qp_ring_init_info* info);
};

// ---- Rings -------------------------------------------------------------------------------
inline uint32_t fqw_ring_used(const fqw_ring& r) {
    return r.size == 0 ? 0 : (r.head + r.size - r.tail) % r.size;
}
inline bool fqw_ring_full(const fqw_ring& r) {
    return fqw_ring_used(r) == r.size - 1;
}
// -51 when the ring is full, else the head moves.
int32_t fqw_ring_move_head(fqw_ring* r);
void fqw_ring_move_tail(fqw_ring* r);

// ---- Device operations -------------------------------------------------------------------
int32_t fqw_cq_ring_init(fqw_cq_ring* cq, fqw_cq_ring_init_info* info);
int32_t fqw_qp_ring_init(fqw_qp_ring* qp, fqw_qp_ring_init_info* info);
void fqw_device_ops_init(fqw_dev_uk* dev);

// ---- QP operations -----------------------------------------------------------------------
void fqw_qp_ring_sq_doorbell(fqw_qp_ring* qp);
void fqw_qp_ring_push_doorbell(fqw_qp_ring* qp, uint32_t wqe_index);
int32_t fqw_qp_post_rdma_write(fqw_qp_ring* qp, fqw_post_info* info, bool post_sq);
int32_t fqw_qp_post_rdma_read(fqw_qp_ring* qp, fqw_post_info* info, bool inv_stag, bool post_sq);
int32_t fqw_qp_post_send(fqw_qp_ring* qp, fqw_post_info* info, uint32_t stag_to_inv, bool post_sq);
int32_t fqw_qp_post_inline_rdma_write(fqw_qp_ring* qp, fqw_post_info* info, bool post_sq);
int32_t fqw_qp_post_inline_send(fqw_qp_ring* qp, fqw_post_info* info, uint32_t stag_to_inv,
                                bool post_sq);
int32_t fqw_qp_post_local_invalidate(fqw_qp_ring* qp, fqw_post_info* info, bool post_sq);
int32_t fqw_qp_post_mw_bind(fqw_qp_ring* qp, fqw_post_info* info, bool post_sq);
int32_t fqw_qp_post_receive(fqw_qp_ring* qp, fqw_post_rq_info* info);
int32_t fqw_qp_post_nop(fqw_qp_ring* qp, uint64_t wr_id, bool signaled, bool post_sq);

// ---- CQ operations -----------------------------------------------------------------------
int32_t fqw_cq_request_notification(fqw_cq_ring* cq, uint32_t type);
int32_t iw_cq_poll_completion(fqw_cq_ring* cq, fqw_cq_poll_info* info, bool post_cq);
int32_t fqw_cq_advance(fqw_cq_ring* cq, uint32_t count);
int32_t fqw_cq_purge_qp_entries(fqw_cq_ring* cq, fqw_qp_ring* qp);

// ---- Helpers -----------------------------------------------------------------------------
// The address of the first quantum of a WQE of wqe_size bytes, or null (ring full).
uint8_t* fqw_qp_take_sq_wqe(fqw_qp_ring* qp, uint32_t* wqe_index, uint32_t wqe_size);
uint8_t* fqw_qp_take_rq_wqe(fqw_qp_ring* qp, uint32_t* wqe_index);
int32_t fqw_qp_write_pad_nop(fqw_qp_ring* qp);
void fqw_wqe_set_fragment(uint8_t* wqe, uint32_t offset, const fqw_sge* sge);
int32_t fqw_sq_wqe_size_for_frags(uint32_t frag_cnt, uint32_t* wqe_size);
int32_t fqw_rq_wqe_size_for_frags(uint32_t frag_cnt, uint32_t* wqe_size);
int32_t fqw_wqe_size_for_inline(uint32_t data_size, uint32_t* wqe_size);
int32_t fqw_qp_wqe_shift(uint32_t ring_size, uint32_t frag_cnt, uint8_t* shift);
// The doorbell write: one 32-bit value at the register address (rounded down to 4).
void fqw_write_doorbell_register(uint32_t* reg, uint32_t value);
