// The records of the 40 GbE adapter's RDMA engine: its status numbers, the engine device record
// `fqw_sc_dev` with the control queue pair (CQP), the control completion queue (CCQ), the event
// queues, the host memory cache (HMC) bookkeeping, the page-list (PBLE) chunks, the data QP and
// CQ objects, and the operation tables through which every part of the engine reaches the
// others.
//
// The 40 GbE adapter's open allocates the device record and the engine's hardware record,
// zeroed, and keeps them in the family private block; the protocol-engine routines of the
// adapter module (pax/adapters/module5/fty_iwarp.h) fill and clear them. Every engine record
// begins with a 32-bit signature. Records are kept by whole pointers: a record's address goes
// to the hardware in 64-bit words and comes back in completions as it went.
#pragma once

#include <cstdint>

#include "chipcode/fqw/fqw_uk.h"
#include "chipcode/fty/fty_hmc.h"
#include "chipcode/fty/fty_type.h"

// ---- Status numbers ------------------------------------------------------------------------
enum fqw_status : int32_t {
    FQW_SUCCESS = 0,
    FQW_ERR_PARAM = -5,
    FQW_ERR_NO_VF_RECORD = -9,
    FQW_ERR_BAD_PTR = -10,  // no record, or its signature is wrong
    FQW_ERR_QP_ID = -12,
    FQW_ERR_CQ_ID = -13,
    FQW_ERR_CEQ_ID = -14,
    FQW_ERR_SIZE = -16,  // bad ring or chunk size; HMC objects that do not fit
    FQW_ERR_ARP_INDEX = -17,
    FQW_ERR_NO_MEMORY = -18,
    FQW_ERR_MSG_TOO_LONG = -19,
    FQW_ERR_NO_FREE_WQE = -20,
    FQW_ERR_FRAGMENT_COUNT = -21,
    FQW_ERR_QUEUE_EMPTY = -22,
    FQW_ERR_PUSH_PAGE_INDEX = -25,
    FQW_ERR_INLINE_DATA = -26,
    FQW_ERR_TIMEOUT = -27,
    FQW_ERR_CQP_COMPL_ERROR = -29,
    FQW_ERR_VF_INDEX = -30,
    FQW_ERR_HMC_FN_ID = -31,
    FQW_ERR_PBLE_COUNT = -32,  // chunk count mismatch, chunk not backed
    FQW_ERR_NO_PBLE_CHUNK = -33,
    FQW_ERR_PBL_INDEX = -34,
    FQW_ERR_SD_INDEX = -35,
    FQW_ERR_PD_INDEX = -36,
    FQW_ERR_SD_TYPE = -37,
    FQW_ERR_OBJ_INDEX = -39,
    FQW_ERR_OBJ_COUNT = -40,
    FQW_ERR_QP_CONTEXT = -44,
    FQW_ERR_OPCODE = -46,
    FQW_ERR_DOORBELL = -47,  // the PE doorbell is not enabled
    FQW_ERR_IN_USE = -48,    // still referenced; no virtual-channel transport
    FQW_ERR_CQP_CODE = -49,
    FQW_ERR_RING_FULL = -51,
    FQW_ERR_NOT_AVAILABLE = -60,  // a statistics counter the hardware does not have
    FQW_ERR_NO_REMOTE_STAG = -66,
};

// Signatures (the ring records' are in fqw_uk.h).
constexpr uint32_t FQW_CEQ_SIGNATURE = 0x43455347;   // "GSEC"
constexpr uint32_t FQW_AEQ_SIGNATURE = 0x41515347;   // "GSQA"
constexpr uint32_t FQW_PD_SIGNATURE = 0x50445347;    // "GSDP"
constexpr uint32_t FQW_HMC_SIGNATURE = 0x484D5347;   // "GSMH"
constexpr uint32_t FQW_PBLE_SIGNATURE = 0x50495347;  // "GSIP"

// Debug masks of the core's debug print that the engine uses.
constexpr uint32_t FQW_DEBUG_ENGINE = 0x40;
constexpr uint32_t FQW_DEBUG_ENTRY = 0x10000;
constexpr uint32_t FQW_DEBUG_FAILURE = 0x2000000;
constexpr uint32_t FQW_DEBUG_BRINGUP = 0x2000200;

// Polls of 10 microseconds.
constexpr uint32_t FQW_POLL_US = 10;
constexpr uint32_t FQW_CQP_TIMEOUT_POLLS = 100000;
constexpr uint32_t FQW_CCQ_DESTROY_POLLS = 1000;
constexpr uint32_t FQW_SHMC_POLLS = 1000;
constexpr uint32_t FQW_HMC_RESOURCE_POLLS = 1000000;

constexpr uint32_t FQW_MAX_VF_PER_PF = 32;
constexpr uint32_t FQW_MAX_CEQS = 256;
constexpr uint32_t FQW_HMC_IW_MAX = 15;  // object types
constexpr uint32_t FQW_FIRST_VF_FPM_ID = 16;
constexpr uint32_t FQW_MAX_HMC_FN_ID = 47;  // ids from here on are refused
constexpr uint32_t FQW_SD_BUF_SIZE = 128;
constexpr uint32_t FQW_SD_BUF_ALIGNMENT = 256;
constexpr uint32_t FQW_FPM_BUF_SIZE = 128;
constexpr uint32_t FQW_CQP_WQE_SIZE = 64;
constexpr uint32_t FQW_CQP_HOST_CTX_SIZE = 64;
constexpr uint32_t FQW_QP_HOST_CTX_SIZE = 248;
constexpr uint32_t FQW_CQP_MAX_CMD = 30;
constexpr uint32_t FQW_MAX_SD_ENTRIES_PER_WQE = 3;
constexpr uint32_t FQW_MAX_SD_ENTRIES = 11;  // one update request: 3 in the WQE, 8 in the buffer

// HMC object types.
enum fqw_hmc_rsrc_type : uint32_t {
    FQW_HMC_IW_QP = 0,
    FQW_HMC_IW_CQ = 1,
    FQW_HMC_IW_HTE = 3,
    FQW_HMC_IW_TYPE5 = 5,
    FQW_HMC_IW_MR = 6,
    FQW_HMC_IW_TYPE7 = 7,
    FQW_HMC_IW_TYPE8 = 8,
    FQW_HMC_IW_TYPE9 = 9,
    FQW_HMC_IW_TYPE10 = 10,
    FQW_HMC_IW_TYPE11 = 11,
    FQW_HMC_IW_PBLE = 14,
};

// CQP opcodes (header bits 32..37).
enum fqw_cqp_opcode : uint8_t {
    FQW_CQP_OP_CREATE_QP = 0,
    FQW_CQP_OP_MODIFY_QP = 1,
    FQW_CQP_OP_DESTROY_QP = 2,
    FQW_CQP_OP_CREATE_CQ = 3,
    FQW_CQP_OP_MODIFY_CQ = 4,
    FQW_CQP_OP_DESTROY_CQ = 5,
    FQW_CQP_OP_ALLOC_STAG = 9,
    FQW_CQP_OP_REG_MR = 10,
    FQW_CQP_OP_QUERY_STAG = 11,
    FQW_CQP_OP_REG_SMR = 12,
    FQW_CQP_OP_DEALLOC_STAG = 13,
    FQW_CQP_OP_MANAGE_LOC_MAC_IP_TABLE = 14,
    FQW_CQP_OP_MANAGE_ARP = 15,
    FQW_CQP_OP_MANAGE_VF_PBLE_BP = 16,
    FQW_CQP_OP_MANAGE_PUSH_PAGES = 17,
    FQW_CQP_OP_UPLOAD_CONTEXT = 19,
    FQW_CQP_OP_ALLOCATE_LOC_MAC_IP_TABLE_ENTRY = 20,
    FQW_CQP_OP_MANAGE_HMC_PM_FUNC_TABLE = 21,
    FQW_CQP_OP_CREATE_CEQ = 22,
    FQW_CQP_OP_DESTROY_CEQ = 24,
    FQW_CQP_OP_CREATE_AEQ = 25,
    FQW_CQP_OP_DESTROY_AEQ = 27,
    FQW_CQP_OP_UPDATE_PE_SDS = 31,
    FQW_CQP_OP_QUERY_FPM_VALUES = 32,
    FQW_CQP_OP_COMMIT_FPM_VALUES = 33,
    FQW_CQP_OP_FLUSH_WQES = 34,
    FQW_CQP_OP_MANAGE_APBVT = 35,
    FQW_CQP_OP_NOP = 36,
    FQW_CQP_OP_MANAGE_QUAD_HASH_TABLE_ENTRY = 37,
    FQW_CQP_OP_SUSPEND_QP = 41,
    FQW_CQP_OP_RESUME_QP = 42,
    FQW_CQP_OP_SHMC_PAGES_ALLOCATED = 43,
    FQW_CQP_OP_REQUEST_HMC_RESOURCE = 45,
};

// Registers (PF / VF).
constexpr uint32_t FQW_PFPE_CQPTAIL = 0x8080;
constexpr uint32_t FQW_VFPE_CQPTAIL = 0xA000;
constexpr uint32_t FQW_PFPE_CQPDB = 0x8000;
constexpr uint32_t FQW_VFPE_CQPDB = 0xBC00;
constexpr uint32_t FQW_PFPE_CCQPSTATUS = 0x8100;
constexpr uint32_t FQW_VFPE_CCQPSTATUS = 0xB800;
constexpr uint32_t FQW_PFPE_CCQPHIGH = 0x8200;
constexpr uint32_t FQW_VFPE_CCQPHIGH = 0x9800;
constexpr uint32_t FQW_PFPE_CCQPLOW = 0x8180;
constexpr uint32_t FQW_VFPE_CCQPLOW = 0xAC00;
constexpr uint32_t FQW_PFPE_CQPERRCODES = 0x8880;
constexpr uint32_t FQW_VFPE_CQPERRCODES = 0x9C00;
constexpr uint32_t FQW_PFPE_CQARM = 0x131080;
constexpr uint32_t FQW_VFPE_CQARM = 0xB400;
constexpr uint32_t FQW_PFPE_CQACK = 0x131100;
constexpr uint32_t FQW_VFPE_CQACK = 0xB000;
constexpr uint32_t FQW_PFPE_AEQALLOC = 0x131180;
constexpr uint32_t FQW_VFPE_AEQALLOC = 0xA400;
constexpr uint32_t FQW_PFHMC_PDINV = 0xC0300;
constexpr uint32_t FQW_GLHMC_VFPDINV = 0xC82C0;   // + 4 x HMC function id
constexpr uint32_t FQW_GLPCI_LBARCTRL = 0xBE484;  // bits 4..5: the PE doorbell
constexpr uint32_t FQW_PE_DOORBELL_PF = 0x3F0000;
constexpr uint32_t FQW_PE_DOORBELL_VF = 0x10000;
constexpr uint32_t FQW_QP_DOORBELL_PF = 0x4E3000;
constexpr uint32_t FQW_QP_DOORBELL_VF = 0x30000;
constexpr uint32_t FQW_CQ_DOORBELL_PF = 0x4C4200;
constexpr uint32_t FQW_CQ_DOORBELL_VF = 0x2D000;

// ---- Glue records --------------------------------------------------------------------------
using fqw_dma_mem = fty_dma_mem;
using fqw_virt_mem = fty_virt_mem;
using fqw_lock = fty_lock;

struct fqw_list_head {
    fqw_list_head* next;
    fqw_list_head* prev;
};

// The engine's hardware record: the mapped register base, the adapter that owns the engine and
// an HMC function id byte.
struct fqw_hw {
    uint8_t* hw_addr;
    void* back_dev;  // the adapter handle
    uint8_t hmc_fn_id;
};

struct fqw_sc_dev;
struct fqw_sc_cqp;
struct fqw_sc_cq;
struct fqw_sc_ceq;
struct fqw_sc_aeq;
struct fqw_sc_qp;
struct fqw_sc_pd;
struct fqw_vf_device;

// ---- Control QP --------------------------------------------------------------------------

// An SD update request: count entries of 16 bytes for one HMC function.
struct fqw_update_sd_entry {
    uint32_t cmd;
    uint32_t reserved;
    uint64_t data;
};
struct fqw_update_sds_info {
    uint32_t cnt;
    uint8_t hmc_fn_id;
    fqw_update_sd_entry entry[FQW_MAX_SD_ENTRIES];
};
static_assert(sizeof(fqw_update_sd_entry) == 16);

using fqw_sds_routine = int32_t (*)(fqw_sc_dev* dev, fqw_update_sds_info* info);

struct fqw_sc_cqp {
    uint32_t signature;
    uint32_t size;
    uint64_t sq_pa;
    uint64_t host_ctx_pa;
    fqw_sc_dev* dev;
    fqw_dma_mem sdbuf;
    fqw_ring sq_ring;
    uint8_t* sq_base;
    uint64_t* host_ctx;
    uint64_t* scratch_array;
    uint32_t sq_size;
    uint8_t hw_sq_size;
    uint8_t struct_ver;  // init-record byte 1
    uint8_t polarity;
    uint8_t byte2;
    uint8_t byte3;
    uint8_t byte4;
    fqw_sds_routine process_cqp_sds;
};

struct fqw_cqp_init_info {
    uint64_t host_ctx_pa;
    uint64_t sq_pa;
    fqw_sc_dev* dev;
    uint8_t* sq;
    uint64_t* host_ctx;
    uint64_t* scratch_array;
    uint32_t sq_size;
    uint8_t struct_ver;
    uint8_t byte2;
    uint8_t byte3;
    uint8_t byte4;
};

// What a CCQ completion tells of a CQP operation.
struct fqw_ccq_cqe_info {
    fqw_sc_cqp* cqp;
    uint64_t scratch;
    uint32_t op_ret_val;
    uint16_t maj_err_code;
    uint16_t min_err_code;
    uint8_t op_code;
    uint8_t error;
};

// ---- Completion queues (the CCQ and data CQs) ----------------------------------------------

struct fqw_sc_cq {
    fqw_cq_ring cq_uk;  // first: the ring layer's record
    uint64_t cq_pa;
    uint64_t shadow_area_pa;
    fqw_sc_dev* dev;
    void* pbl_list;
    uint32_t ceq_id;
    uint32_t shadow_read_threshold;
    uint8_t bit48;
    uint8_t virtual_map;
    uint8_t pbl_chunk_size;
    uint8_t cq_type;  // 4 for the CCQ
    uint8_t ceq_id_valid;
    uint8_t bit60;
    uint8_t word7;
    uint32_t first_pm_pbl_idx;
    uint8_t bit46;
};

struct fqw_ccq_init_info {
    uint64_t cq_pa;
    uint64_t shadow_area_pa;
    fqw_sc_dev* dev;
    uint8_t* cq_base;
    uint64_t* shadow_area;
    void* pbl_list;
    uint32_t num_elem;
    uint32_t ceq_id;
    uint32_t shadow_read_threshold;
    uint8_t bit48;
    uint8_t ceq_id_valid;
    uint8_t bit60;
    uint8_t word7;
    uint8_t avoid_mem_cflct;
    uint8_t virtual_map;
    uint8_t pbl_chunk_size;
    uint32_t first_pm_pbl_idx;
};

struct fqw_cq_init_info {
    fqw_sc_dev* dev;
    uint64_t cq_base_pa;
    uint64_t shadow_area_pa;
    uint32_t ceq_id;
    uint32_t shadow_read_threshold;
    uint8_t virtual_map;
    uint8_t bit48;
    uint8_t pbl_chunk_size;
    uint32_t first_pm_pbl_idx;
    uint8_t ceq_id_valid;
    uint8_t bit60;
    uint8_t word7;
    uint8_t type;
    fqw_cq_ring_init_info cq_uk_init_info;
};

struct fqw_modify_cq_info {
    uint64_t cq_pa;
    uint8_t* cq_base;
    void* pbl_list;
    uint32_t ceq_id;
    uint32_t cq_size;
    uint32_t shadow_read_threshold;
    uint8_t virtual_map;
    uint8_t pbl_chunk_size;
    uint8_t bit46;
    uint8_t cq_resize;
    uint8_t ceq_change;
    uint8_t bit46_change;
    uint32_t first_pm_pbl_idx;
    uint8_t ceq_valid;
};

// ---- Event queues --------------------------------------------------------------------------

struct fqw_sc_ceq {
    uint32_t signature;
    uint32_t size;
    uint64_t ceq_elem_pa;
    fqw_sc_dev* dev;
    uint8_t* ceqe_base;
    void* pbl_list;
    uint32_t ceq_id;
    uint32_t elem_cnt;
    fqw_ring ceq_ring;
    uint8_t virtual_map;
    uint8_t pbl_chunk_size;
    uint8_t bit60;
    uint8_t word7;
    uint32_t first_pm_pbl_idx;
    uint8_t polarity;
};

struct fqw_ceq_init_info {
    uint64_t ceqe_pa;
    fqw_sc_dev* dev;
    uint8_t* ceqe_base;
    void* pbl_list;
    uint32_t elem_cnt;
    uint32_t ceq_id;
    uint8_t virtual_map;
    uint8_t pbl_chunk_size;
    uint8_t bit60;
    uint8_t word7;
    uint32_t first_pm_pbl_idx;
};

struct fqw_sc_aeq {
    uint32_t signature;
    uint32_t size;
    uint64_t aeq_elem_pa;
    fqw_sc_dev* dev;
    uint8_t* aeqe_base;
    void* pbl_list;
    uint32_t elem_cnt;
    fqw_ring aeq_ring;
    uint8_t virtual_map;
    uint8_t pbl_chunk_size;
    uint32_t first_pm_pbl_idx;
    uint8_t polarity;
};

struct fqw_aeq_init_info {
    uint64_t aeq_elem_pa;
    fqw_sc_dev* dev;
    uint8_t* aeqe_base;
    void* pbl_list;
    uint32_t elem_cnt;
    uint8_t virtual_map;
    uint8_t pbl_chunk_size;
    uint32_t first_pm_pbl_idx;
};

struct fqw_aeqe_info {
    uint64_t compl_ctx;
    uint32_t qp_cq_id;
    uint16_t wqe_idx;
    uint16_t ae_id;
    uint8_t field4;
    uint8_t field3;
    uint8_t qp;
    uint8_t cq;
    uint8_t src57;
    uint8_t src911;
    uint8_t src1315;
    uint8_t field2;
    uint8_t bit33;
};

// ---- The HMC -------------------------------------------------------------------------------

using fqw_hmc_obj_info = fty_hmc_obj_info;
using fqw_hmc_sd_entry = fty_hmc_sd_entry;
using fqw_hmc_pd_entry = fty_hmc_pd_entry;
constexpr uint32_t FQW_SD_TYPE_PAGED = FTY_SD_TYPE_PAGED;
constexpr uint32_t FQW_SD_TYPE_DIRECT = FTY_SD_TYPE_DIRECT;
constexpr uint64_t FQW_HMC_DIRECT_BP_SIZE = FTY_HMC_DIRECT_BP_SIZE;
constexpr uint32_t FQW_HMC_PAGED_BP_SIZE = FTY_HMC_PAGED_BP_SIZE;
constexpr uint32_t FQW_HMC_PD_CNT_IN_SD = FTY_HMC_PD_CNT_IN_SD;
constexpr uint32_t FQW_HMC_SD_WORK_LIST = 4096;

struct fqw_hmc_sd_table {
    fqw_virt_mem addr;
    uint32_t sd_cnt;
    uint32_t ref_cnt;
    fqw_hmc_sd_entry* sd_entry;
};

struct fqw_hmc_info {
    uint32_t signature;
    uint8_t hmc_fn_id;
    uint16_t first_sd_index;
    fqw_hmc_obj_info* hmc_obj;
    fqw_virt_mem hmc_obj_virt_mem;
    fqw_hmc_sd_table sd_table;
    uint16_t sd_indexes[FQW_HMC_SD_WORK_LIST];
};

struct fqw_hmc_fpm_misc {
    uint32_t signature;
    uint32_t max_ceqs;
    uint32_t max_sds;
    uint32_t xf_block_size;  // type 8
    uint32_t q1_block_size;  // type 10
    uint32_t ht_multiplier;
    uint32_t timer_bucket;  // type-11 multiplier
};

// A range of HMC objects to back or to let go.
struct fqw_hmc_create_obj_info {
    fqw_hmc_info* hmc_info;
    uint32_t rsrc_type;
    uint32_t start_idx;
    uint32_t count;
    uint32_t entry_type;
    uint8_t is_pf;
    uint32_t add_sd_cnt;
};
struct fqw_hmc_del_obj_info {
    fqw_hmc_info* hmc_info;
    uint32_t rsrc_type;
    uint32_t start_idx;
    uint32_t count;
    uint8_t is_pf;
    uint32_t del_sd_cnt;
};

// ---- PBLE chunks ---------------------------------------------------------------------------

struct fqw_chunk {
    uint64_t va;
    uint32_t first_pble_idx;
    uint8_t in_use;
    uint8_t backed;
};
static_assert(sizeof(fqw_chunk) == 16);

struct fqw_chunk_type_info {
    uint32_t first_fpm_idx;
    uint32_t max_chunk_cnt;
    uint32_t next_avail;
    int32_t last_added_chunk;
    uint32_t chunk_size;  // PBLEs
    fqw_chunk* chunks;
};
constexpr uint32_t FQW_PBLE_CHUNK_TYPES = 3;
constexpr uint32_t FQW_CHUNK_256 = 0;
constexpr uint32_t FQW_CHUNK_4K = 1;

struct fqw_pble_info {
    uint32_t signature;
    fqw_chunk_type_info type_info[FQW_PBLE_CHUNK_TYPES];
};

// ---- PD, QP --------------------------------------------------------------------------------

struct fqw_sc_pd {
    uint32_t signature;
    uint32_t size;
    fqw_sc_dev* dev;
    uint16_t pd_id;
};

// The TCP and iWARP context records that the QP host context takes field by field.
struct fqw_tcp_offload_info {
    uint8_t f1, f2, f3, f4, f5, f6, f7, f8, f9, f10, f11;
    uint16_t f12_src_port;
    uint16_t f13_dst_port;
    uint32_t f14_dest_ip0, f15_dest_ip1, f16_dest_ip2, f17_dest_ip3;  // f17: the remote IPv4
    uint32_t f18;
    uint16_t f19;
    uint16_t f20_arp_idx;
    uint32_t f21;
    uint8_t f22, f23, f24, f25;
    uint32_t f26_40[15];  // fields 26 to 40: f26_40[n - 26]
    uint8_t f41;
    uint32_t f42, f43, f44, f45;
    uint8_t f46, f47;
};
struct fqw_iwarp_offload_info {
    uint16_t f1, f2, f3_pd_id;
    uint8_t f4, f5, f6, f7, f8, f9, f10, f11, f12, f13, f14, f15, f16, f17, f18;
};

// The input of the set-context operation.
struct fqw_qp_host_ctx_info {
    uint64_t qp_compl_ctx;  // comes back in the QP's completions
    fqw_tcp_offload_info* tcp_info;
    fqw_iwarp_offload_info* iwarp_info;
    uint32_t send_cq_num;
    uint32_t rcv_cq_num;
    uint16_t value10;
    uint8_t flag;
    uint8_t tcp_info_valid;
    uint8_t iwarp_info_valid;
};

struct fqw_sc_qp {
    fqw_qp_ring qp_uk;  // first: the ring layer's record
    uint64_t sq_pa;
    uint64_t rq_pa;
    uint64_t hw_host_ctx_pa;
    uint64_t shadow_area_pa;
    uint64_t q2_pa;
    fqw_sc_dev* dev;
    fqw_sc_pd* pd;
    uint64_t* hw_host_ctx;
    void* q2_buf;
    uint16_t qs_handle;
    uint16_t second_queue;
    uint8_t value1;
    uint8_t value2;
    uint8_t qp_type;
    uint8_t hw_sq_size;
    uint8_t hw_rq_size;
    uint8_t flag1, flag2, flag3, flag4;
    uint8_t virtual_map;
    uint8_t flush_rq;
    uint8_t flush_sq;
};

struct fqw_qp_init_info {
    fqw_qp_ring_init_info qp_uk_init_info;
    fqw_sc_pd* pd;
    uint64_t* host_ctx;
    void* q2;
    uint64_t sq_pa;
    uint64_t rq_pa;
    uint64_t host_ctx_pa;
    uint64_t q2_pa;
    uint64_t shadow_area_pa;
    uint8_t value1;
    uint8_t value2;
    uint8_t type;
    uint8_t flag1, flag2, flag3, flag4;
    uint8_t virtual_map;
};

// ---- Request records of the CQP builders ---------------------------------------------------

struct fqw_create_qp_info {
    uint8_t next_iwarp_state;                   // 3 bits
    uint8_t byte1, byte2, byte3, byte4, byte5;  // header bits 42, 43, 47, 53, 59
};
struct fqw_modify_qp_info {
    uint8_t unread[16];
    uint16_t value14;
    uint8_t next_iwarp_state;
    uint8_t value4;
    uint8_t flag[12];  // flags 1 to 12
};
struct fqw_qp_flush_info {
    uint16_t rq_minor_code, rq_major_code;
    uint16_t sq_minor_code, sq_major_code;
    uint16_t ae_code;
    uint8_t ae_source;
    uint8_t rq;
    uint8_t sq;
    uint8_t userflushcode;
    uint8_t generate_ae;
};
struct fqw_upload_context_info {
    uint64_t buf_pa;
    uint32_t qp_id;
    uint8_t qp_type;
    uint8_t flag_first;   // header bit 62
    uint8_t flag_second;  // header bit 61
};
struct fqw_allocate_stag_info {
    uint64_t total_len;
    uint32_t chunk_size;
    uint32_t stag_idx;
    uint32_t bit46;
    uint16_t pd_id;
    uint16_t access_rights;
    uint8_t bit53;
    uint8_t bit60;
    uint8_t hmc_fcn_index;
    uint8_t bit61;
};
struct fqw_reg_ns_stag_info {
    uint64_t reg_addr_pa;
    uint64_t va;
    uint32_t fbo;
    uint64_t total_len;
    uint32_t bit46;
    uint32_t chunk_size;
    uint32_t first_pm_pbl_index;
    uint32_t addr_type;  // 1: offset-addressed
    uint32_t stag_idx;
    uint16_t access_rights;
    uint16_t pd_id;
    uint8_t stag_key;
    uint8_t bit60;
    uint8_t hmc_fcn_index;
    uint8_t bit61;
};
struct fqw_register_shared_stag {
    uint32_t fbo;
    uint32_t addr_type;
    uint32_t new_stag_idx;
    uint32_t parent_stag_idx;
    uint32_t access_rights;
    uint16_t pd_id;
    uint8_t new_stag_key;
};
struct fqw_dealloc_stag_info {
    uint32_t stag_idx;
    uint16_t pd_id;
    uint8_t mr;
};
struct fqw_mw_alloc_info {
    uint32_t mw_stag_index;
    uint16_t pd_id;
};
struct fqw_fast_reg_stag_info {
    uint64_t wr_id;
    uint64_t reg_addr_pa;
    uint64_t va;
    uint32_t fbo;
    uint64_t total_len;
    uint32_t value2;
    uint32_t chunk_size;
    uint32_t first_pm_pbl_index;
    uint32_t addr_type;
    uint32_t stag_idx;
    uint32_t access_rights;
    uint8_t stag_key;
    uint8_t bit61;
    uint8_t bit60;
    uint8_t bit62;
};
struct fqw_manage_push_page_info {
    uint32_t push_idx;
    uint16_t value;
    uint8_t flag;
};
struct fqw_add_arp_cache_entry_info {
    uint8_t mac_addr[6];
    uint32_t reach_max;
    uint16_t arp_index;
    uint8_t permanent;
};
struct fqw_apbvt_info {
    uint16_t port;
    uint8_t add;
};
struct fqw_local_mac_ipaddr_entry_info {
    uint8_t mac_addr[6];
    uint8_t entry_idx;
};
struct fqw_qhash_table_info {
    uint32_t entry_type;  // 2 bits
    uint32_t manage;      // 3 bits; FQW_QHASH_MANAGE_ADD carries the second port and address
    uint8_t vlan_valid;
    uint8_t ipv4_valid;
    uint8_t mac_addr[6];
    uint16_t vlan_id;
    uint32_t qp_num;
    uint32_t dest_ip[4];  // the first address: the local one
    uint32_t src_ip[4];   // the second: the remote one
    uint32_t dest_port;
    uint32_t src_port;
};
constexpr uint32_t FQW_QHASH_MANAGE_DELETE = 0;
constexpr uint32_t FQW_QHASH_MANAGE_ADD = 1;
struct fqw_manage_vf_pble_info {
    uint32_t sd_index;      // 12 bits
    uint16_t first_index;   // 9 bits
    uint16_t pd_entry_cnt;  // 10 bits
    uint8_t inv_pd_ent;
    uint64_t pd_pl_pa;
};

// ---- The command queue ----------------------------------------------------------------------

// One CQP request waiting for a free ring slot: the command code, the post flag, the object the
// builder works on, its info record and its scalar arguments.
struct fqw_cqp_request {
    fqw_list_head list;
    uint8_t cqp_cmd;
    uint8_t post_sq;
    void* object;
    void* info;
    uint32_t arg0;
    uint32_t arg1;
    uint64_t scratch;
};

// Command codes of fqw_process_cqp_cmd.
enum fqw_cqp_cmd : uint8_t {
    FQW_OP_DELETE_LOCAL_MAC_IPADDR_ENTRY = 1,
    FQW_OP_CEQ_DESTROY = 2,
    FQW_OP_AEQ_DESTROY = 3,
    FQW_OP_DELETE_ARP_CACHE_ENTRY = 4,
    FQW_OP_MANAGE_APBVT_ENTRY = 5,
    FQW_OP_CEQ_CREATE = 6,
    FQW_OP_AEQ_CREATE = 7,
    FQW_OP_ALLOC_LOCAL_MAC_IPADDR_ENTRY = 8,
    FQW_OP_ADD_LOCAL_MAC_IPADDR_ENTRY = 9,
    FQW_OP_MANAGE_QHASH_TABLE_ENTRY = 10,
    FQW_OP_QP_MODIFY = 11,
    FQW_OP_QP_UPLOAD_CONTEXT = 12,
    FQW_OP_CQ_CREATE = 13,
    FQW_OP_CQ_DESTROY = 14,
    FQW_OP_QP_CREATE = 15,
    FQW_OP_QP_DESTROY = 16,
    FQW_OP_ALLOC_STAG = 17,
    FQW_OP_MR_REG_NON_SHARED = 18,
    FQW_OP_DEALLOC_STAG = 19,
    FQW_OP_MW_ALLOC = 20,
    FQW_OP_QP_FLUSH_WQES = 21,
    FQW_OP_ADD_ARP_CACHE_ENTRY = 22,
    FQW_OP_MANAGE_PUSH_PAGE = 23,
    FQW_OP_UPDATE_PE_SDS = 24,
    FQW_OP_MANAGE_HMC_PM_FUNC_TABLE = 25,
    FQW_OP_SUSPEND = 26,
    FQW_OP_RESUME = 27,
    FQW_OP_MANAGE_VF_PBLE_BP = 28,
    FQW_OP_QUERY_FPM_VALUES = 29,
    FQW_OP_COMMIT_FPM_VALUES = 30,
};

// ---- Operation tables ----------------------------------------------------------------------

struct fqw_cqp_ops {
    int32_t (*cqp_init)(fqw_sc_cqp* cqp, fqw_cqp_init_info* info);
    int32_t (*cqp_create)(fqw_sc_cqp* cqp, bool disable_pfpdus, uint16_t* maj_err,
                          uint16_t* min_err);
    void (*cqp_post_sq)(fqw_sc_cqp* cqp);
    uint8_t* (*cqp_get_next_send_wqe)(fqw_sc_cqp* cqp, uint64_t scratch);
    int32_t (*cqp_destroy)(fqw_sc_cqp* cqp);
    int32_t (*poll_for_cqp_op_done)(fqw_sc_cqp* cqp, uint8_t opcode, fqw_ccq_cqe_info* info);
};

struct fqw_ccq_ops {
    int32_t (*ccq_init)(fqw_sc_cq* ccq, fqw_ccq_init_info* info);
    int32_t (*ccq_create)(fqw_sc_cq* ccq, uint64_t scratch, bool bit46, bool post_sq);
    int32_t (*ccq_destroy)(fqw_sc_cq* ccq, uint64_t scratch, bool post_sq);
    int32_t (*ccq_create_done)(fqw_sc_cq* ccq);
    int32_t (*ccq_get_cqe_info)(fqw_sc_cq* ccq, fqw_ccq_cqe_info* info);
    void (*ccq_arm)(fqw_sc_cq* ccq);
};

struct fqw_ceq_ops {
    int32_t (*ceq_init)(fqw_sc_ceq* ceq, fqw_ceq_init_info* info);
    int32_t (*ceq_create)(fqw_sc_ceq* ceq, uint64_t scratch, bool post_sq);
    int32_t (*cceq_create_done)(fqw_sc_ceq* ceq);
    int32_t (*cceq_destroy_done)(fqw_sc_ceq* ceq);
    int32_t (*cceq_create)(fqw_sc_ceq* ceq, uint64_t scratch);
    int32_t (*ceq_destroy)(fqw_sc_ceq* ceq, uint64_t scratch, bool post_sq);
    void* (*process_ceq)(fqw_sc_dev* dev, fqw_sc_ceq* ceq);
};

struct fqw_aeq_ops {
    int32_t (*aeq_init)(fqw_sc_aeq* aeq, fqw_aeq_init_info* info);
    int32_t (*aeq_create)(fqw_sc_aeq* aeq, uint64_t scratch, bool post_sq);
    int32_t (*aeq_destroy)(fqw_sc_aeq* aeq, uint64_t scratch, bool post_sq);
    int32_t (*get_next_aeqe)(fqw_sc_aeq* aeq, fqw_aeqe_info* info);
    int32_t (*repost_aeq_entries)(fqw_sc_dev* dev, uint32_t count);
    int32_t (*aeq_create_done)(fqw_sc_aeq* aeq);
    int32_t (*aeq_destroy_done)(fqw_sc_aeq* aeq);
};

struct fqw_pd_ops {
    void (*pd_init)(fqw_sc_dev* dev, fqw_sc_pd* pd, uint16_t pd_id);
};

struct fqw_priv_qp_ops {
    int32_t (*qp_init)(fqw_sc_qp* qp, fqw_qp_init_info* info);
    int32_t (*qp_create)(fqw_sc_qp* qp, fqw_create_qp_info* info, uint64_t scratch, bool post_sq);
    int32_t (*qp_modify)(fqw_sc_qp* qp, fqw_modify_qp_info* info, uint64_t scratch, bool post_sq);
    int32_t (*qp_destroy)(fqw_sc_qp* qp, uint64_t scratch, bool flag_first, bool flag_second,
                          bool post_sq);
    int32_t (*qp_flush_wqes)(fqw_sc_qp* qp, fqw_qp_flush_info* info, uint64_t scratch,
                             bool post_sq);
    int32_t (*qp_upload_context)(fqw_sc_dev* dev, fqw_upload_context_info* info, uint64_t scratch,
                                 bool post_sq);
    int32_t (*qp_setctx)(fqw_sc_qp* qp, uint64_t* qp_ctx, fqw_qp_host_ctx_info* info);
    void (*qp_send_lsmm)(fqw_sc_qp* qp, void* lsmm_buf, uint32_t size, uint32_t stag);
    void (*qp_send_lsmm_nostag)(fqw_sc_qp* qp, void* lsmm_buf, uint32_t size);
    void (*qp_send_rtr)(fqw_sc_qp* qp, bool read);
    int32_t (*iw_mr_fast_register)(fqw_sc_qp* qp, fqw_fast_reg_stag_info* info, bool post_sq);
};

struct fqw_priv_cq_ops {
    int32_t (*cq_init)(fqw_sc_cq* cq, fqw_cq_init_info* info);
    int32_t (*cq_create)(fqw_sc_cq* cq, uint64_t scratch, bool bit46, bool post_sq);
    int32_t (*cq_destroy)(fqw_sc_cq* cq, uint64_t scratch, bool post_sq);
    int32_t (*cq_modify)(fqw_sc_cq* cq, fqw_modify_cq_info* info, uint64_t scratch, bool post_sq);
};

struct fqw_mr_ops {
    int32_t (*alloc_stag)(fqw_sc_dev* dev, fqw_allocate_stag_info* info, uint64_t scratch,
                          bool post_sq);
    int32_t (*mr_reg_non_shared)(fqw_sc_dev* dev, fqw_reg_ns_stag_info* info, uint64_t scratch,
                                 bool post_sq);
    int32_t (*mr_reg_shared)(fqw_sc_dev* dev, fqw_register_shared_stag* info, uint64_t scratch,
                             bool post_sq);
    int32_t (*dealloc_stag)(fqw_sc_dev* dev, fqw_dealloc_stag_info* info, uint64_t scratch,
                            bool post_sq);
    int32_t (*query_stag)(fqw_sc_dev* dev, uint64_t scratch, uint32_t stag_index, bool post_sq);
    int32_t (*mw_alloc)(fqw_sc_dev* dev, fqw_mw_alloc_info* info, uint64_t scratch, bool post_sq);
};

struct fqw_cqp_misc_ops {
    int32_t (*manage_push_page)(fqw_sc_cqp* cqp, fqw_manage_push_page_info* info, uint64_t scratch,
                                bool post_sq);
    int32_t (*manage_hmc_pm_func_table)(fqw_sc_cqp* cqp, uint64_t scratch, uint8_t vf_index,
                                        bool flag, bool post_sq);
    int32_t (*hmc_resource_request)(fqw_sc_cqp* cqp, uint64_t scratch, uint8_t value3,
                                    uint8_t count6, bool tail_wait, bool post_sq);
    int32_t (*commit_fpm_values)(fqw_sc_cqp* cqp, uint64_t scratch, uint8_t hmc_fn_id,
                                 fqw_dma_mem* commit_fpm_mem, bool post_sq, uint8_t wait_type);
    int32_t (*query_fpm_values)(fqw_sc_cqp* cqp, uint64_t scratch, uint8_t hmc_fn_id,
                                fqw_dma_mem* query_fpm_mem, bool post_sq, uint8_t wait_type);
    int32_t (*static_hmc_pages_allocated)(fqw_sc_cqp* cqp, uint64_t scratch, uint8_t hmc_fn_id,
                                          bool post_sq, bool poll_registers);
    int32_t (*add_arp_cache_entry)(fqw_sc_cqp* cqp, fqw_add_arp_cache_entry_info* info,
                                   uint64_t scratch, bool post_sq);
    int32_t (*del_arp_cache_entry)(fqw_sc_cqp* cqp, uint64_t scratch, uint16_t arp_index,
                                   bool post_sq);
    int32_t (*query_arp_cache_entry)(fqw_sc_cqp* cqp, uint64_t scratch, uint16_t arp_index,
                                     bool post_sq);
    int32_t (*manage_apbvt_entry)(fqw_sc_cqp* cqp, fqw_apbvt_info* info, uint64_t scratch,
                                  bool post_sq);
    int32_t (*manage_qhash_table_entry)(fqw_sc_cqp* cqp, fqw_qhash_table_info* info,
                                        uint64_t scratch, bool post_sq);
    int32_t (*alloc_local_mac_ipaddr_table_entry)(fqw_sc_cqp* cqp, uint64_t scratch, bool post_sq);
    int32_t (*add_local_mac_ipaddr_entry)(fqw_sc_cqp* cqp, fqw_local_mac_ipaddr_entry_info* info,
                                          uint64_t scratch, bool post_sq);
    int32_t (*del_local_mac_ipaddr_entry)(fqw_sc_cqp* cqp, uint64_t scratch, uint8_t entry_idx,
                                          uint8_t ignore_ref_count, bool post_sq);
    int32_t (*cqp_nop)(fqw_sc_cqp* cqp, uint64_t scratch, bool post_sq);
    int32_t (*commit_fpm_values_done)(fqw_sc_cqp* cqp);
    int32_t (*query_fpm_values_done)(fqw_sc_cqp* cqp);
    int32_t (*manage_hmc_pm_func_table_done)(fqw_sc_cqp* cqp);
    int32_t (*suspend_qp)(fqw_sc_cqp* cqp, fqw_sc_qp* qp, uint64_t scratch);
    int32_t (*resume_qp)(fqw_sc_cqp* cqp, fqw_sc_qp* qp, uint64_t scratch);
};

struct fqw_hmc_ops {
    int32_t (*init_iw_hmc)(fqw_sc_dev* dev, uint8_t hmc_fn_id);
    int32_t (*parse_fpm_query_buf)(uint64_t* buf, fqw_hmc_info* info,
                                   fqw_hmc_fpm_misc* hmc_fpm_misc);
    int32_t (*configure_iw_fpm)(fqw_sc_dev* dev, uint8_t hmc_fn_id);
    int32_t (*parse_fpm_commit_buf)(uint64_t* buf, fqw_hmc_obj_info* info);
    int32_t (*pf_init_pble)(fqw_sc_dev* dev);
    int32_t (*pf_alloc_pble)(fqw_sc_dev* dev, uint32_t type, uint32_t* index);
    int32_t (*pfvf_free_pble)(fqw_sc_dev* dev, uint32_t type, uint32_t index);
    int32_t (*pf_del_pble_objects)(fqw_sc_dev* dev, uint8_t hmc_fn_id);
    int32_t (*pf_pble_get_va)(fqw_sc_dev* dev, uint32_t type, uint32_t index, uint64_t* va);
    int32_t (*pf_pble_get_first_fpm_idx)(fqw_sc_dev* dev, uint32_t type, uint32_t index,
                                         uint32_t* idx);
    int32_t (*create_hmc_object)(fqw_sc_dev* dev, fqw_hmc_create_obj_info* info);
    int32_t (*del_hmc_object)(fqw_sc_dev* dev, fqw_hmc_del_obj_info* info);
    void* slot13;
    void* slot14;
};

struct fqw_vf_cqp_ops {
    int32_t (*manage_vf_pble_bp)(fqw_sc_cqp* cqp, fqw_manage_vf_pble_info* info, uint64_t scratch,
                                 bool post_sq);
};

// The virtual channel's transport: the caller of device init supplies the send routine.
using fqw_vchnl_send_routine = int32_t (*)(fqw_sc_dev* dev, uint32_t vf_id, uint8_t* msg,
                                           uint16_t len);
using fqw_vchnl_recv_routine = int32_t (*)(fqw_sc_dev* dev, uint32_t vf_id, uint8_t* msg,
                                           uint16_t len);
constexpr uint32_t FQW_VCHNL_MAX_MSG_SIZE = 512;

// ---- PE statistics -------------------------------------------------------------------------

constexpr uint32_t FQW_HW_STAT_32_COUNT = 9;
constexpr uint32_t FQW_HW_STAT_64_COUNT = 26;
constexpr uint32_t FQW_HW_STAT_COUNT = FQW_HW_STAT_32_COUNT + FQW_HW_STAT_64_COUNT;
constexpr uint32_t FQW_HW_STAT_NO_REGISTER = 0xFFFFFFFF;  // the counter has no register

struct fqw_dev_pestat;
struct fqw_pestat_ops {
    void (*iw_hw_stat_init)(fqw_dev_pestat* stats, uint8_t index, fqw_hw* hw, bool is_pf);
    int32_t (*iw_hw_stat_read_32)(fqw_dev_pestat* stats, uint32_t index, uint64_t* value);
    int32_t (*iw_hw_stat_read_64)(fqw_dev_pestat* stats, uint32_t index, uint64_t* value);
    void (*iw_hw_stat_read_all)(fqw_dev_pestat* stats, uint64_t* values);
    void (*iw_hw_stat_refresh_all)(fqw_dev_pestat* stats);
};
struct fqw_dev_pestat {
    uint32_t signature;
    fqw_hw* hw;
    fqw_pestat_ops ops;
    uint64_t stat_value[FQW_HW_STAT_COUNT];
    uint64_t last_read[FQW_HW_STAT_COUNT];
    uint32_t stat_offset[FQW_HW_STAT_COUNT];
    fqw_lock stats_lock;
};

// ---- The virtual channel -------------------------------------------------------------------

constexpr uint32_t FQW_VCHNL_STATS_VALUES = 70;

// The PF's record of one VF it serves.
struct fqw_vf_device {
    fqw_sc_dev* pf_dev;
    fqw_dev_pestat pestat;
    uint32_t pestat_area[FQW_VCHNL_STATS_VALUES];
    fqw_hmc_info hmc_info;
    fqw_hmc_obj_info hmc_obj[FQW_HMC_IW_MAX];
    uint8_t vf_msg_buffer[FQW_VCHNL_MAX_MSG_SIZE];
    uint16_t vf_msg_len;
    uint32_t vf_id;
    uint32_t msg_count;
    uint8_t pf_hmc_initialized;
    uint16_t pmf_index;  // the VF's HMC function id
    uint16_t iw_vf_idx;  // its slot
    uint8_t stats_initialized;
    uint8_t valid;
    // The VF's FPM query buffer once it has one.
    uint64_t* fpm_query_buf;
    uint64_t fpm_query_buf_pa;
};

// A VF's request waiting for its answer.
struct fqw_vchnl_pending {
    fqw_sc_dev* dev;
    uint8_t* msg_buffer;
    void* data_dest;
    uint16_t expected_size;
    int16_t result;
};

// ---- The device record ---------------------------------------------------------------------

struct fqw_sc_dev {
    fqw_list_head cqp_cmd_head;
    fqw_lock cqp_lock;
    fqw_dev_uk dev_uk;
    fqw_dev_pestat dev_pestat;
    fqw_dma_mem vf_fpm_query_buf[FQW_MAX_VF_PER_PF];
    uint64_t fpm_query_buf_pa;
    uint64_t fpm_commit_buf_pa;
    uint64_t* fpm_query_buf;
    uint64_t* fpm_commit_buf;
    fqw_hw* hw;
    uint8_t* db_addr;
    fqw_hmc_info* hmc_info;
    fqw_pble_info* pble_info;
    fqw_vf_device* vf_dev[FQW_MAX_VF_PER_PF];
    fqw_sc_cqp* cqp;
    fqw_sc_aeq* aeq;
    fqw_sc_ceq* ceq[FQW_MAX_CEQS];
    fqw_sc_cq* ccq;
    const fqw_cqp_ops* cqp_ops;
    const fqw_ccq_ops* ccq_ops;
    const fqw_ceq_ops* ceq_ops;
    const fqw_aeq_ops* aeq_ops;
    const fqw_pd_ops* iw_pd_ops;
    const fqw_priv_qp_ops* iw_priv_qp_ops;
    const fqw_priv_cq_ops* iw_priv_cq_ops;
    const fqw_mr_ops* mr_ops;
    const fqw_cqp_misc_ops* cqp_misc_ops;
    const fqw_hmc_ops* hmc_ops;
    fqw_vchnl_recv_routine vchnl_recv;
    fqw_vchnl_send_routine vchnl_send;
    const fqw_vf_cqp_ops* iw_vf_cqp_ops;
    fqw_hmc_fpm_misc hmc_fpm_misc;
    uint16_t qs_handle;
    uint32_t debug_mask;
    uint16_t second_queue;
    uint8_t hmc_fn_id;
    uint8_t is_pf;
    uint64_t cqp_cmd_stats[FQW_CQP_MAX_CMD + 1];
    // The VF side of the virtual channel: its request buffer and the request in flight, the
    // only one whose answer it takes.
    uint8_t vchnl_msg[FQW_VCHNL_MAX_MSG_SIZE];
    fqw_vchnl_pending* vchnl_pending;
};

struct fqw_device_init_info {
    uint64_t fpm_query_buf_pa;
    uint64_t fpm_commit_buf_pa;
    uint64_t* fpm_query_buf;
    uint64_t* fpm_commit_buf;
    fqw_hw* hw;
    uint8_t* bar0;
    fqw_vchnl_send_routine vchnl_send;
    uint16_t qs_handle;
    uint16_t second_queue;
    uint8_t hmc_fn_id;
    uint8_t is_pf;
    uint32_t debug_mask;
};
