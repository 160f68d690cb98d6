// The 40 GbE chip code's per-adapter record `fty_hw` and the records inside it, the status
// numbers every chip-code routine returns, and the memory and lock records of the glue.
//
// `fty_hw` heads the family's private block: the adapter module allocates that block zero-filled
// when it opens an adapter, fills the identity, the admin-queue sizes and the mode flags, and
// then calls fty_init_shared_code. Every chip-code routine takes the record first and reaches
// the hardware only through the adapter handle kept in it.
#pragma once

#include <cstdint>

#include "chipcode/fty/fty_adminq_cmd.h"
#include "chipcode/fty/fty_devids.h"

// ---- Status numbers ------------------------------------------------------------------------
enum fty_status : int32_t {
    FTY_SUCCESS = 0,
    FTY_ERR_GENERAL = -1,  // refused before sending, auto-load failed, bad PBA flag
    FTY_ERR_NVM_CHECKSUM = -2,
    FTY_ERR_CONFIG = -4,  // sizes not configured, argument outside the accepted set
    FTY_ERR_PARAM = -5,
    FTY_ERR_PHY_ABILITIES = -7,  // the PHY-abilities query answered code 5
    FTY_ERR_INVALID_MAC_ADDR = -10,
    FTY_ERR_DEVICE_NOT_SUPPORTED = -11,
    FTY_ERR_RESET_FAILED = -15,
    FTY_ERR_NO_MEMORY = -18,
    FTY_ERR_BAD_HMC_RECORD = -19,
    FTY_ERR_INVALID_SIZE = -26,
    FTY_ERR_QUEUE_NOT_SET_UP = -32,  // also: the head pointer is beyond the ring
    FTY_ERR_TIMEOUT = -37,           // a hardware done bit never came
    FTY_ERR_HMC_SD_INDEX = -45,
    FTY_ERR_HMC_PAGE_INDEX = -46,
    FTY_ERR_HMC_SD_TYPE = -47,
    FTY_ERR_HMC_OBJECT_INDEX = -49,
    FTY_ERR_HMC_OBJECT_COUNT = -50,
    FTY_ERR_AQ_ERROR = -53,    // firmware return code, error event, read-back mismatch
    FTY_ERR_AQ_TIMEOUT = -54,  // the firmware did not consume the command in time
    FTY_ERR_PROTECTED_TABLE_FULL = -55,
    FTY_ERR_AQ_FULL = -56,
    FTY_ERR_AQ_NO_WORK = -57,  // no event pending
    FTY_ERR_BLANK_MODE = -59,
    FTY_ERR_NOT_IMPLEMENTED = -60,  // the post-update command is not implemented
    FTY_ERR_SELF_TEST = -62,
    FTY_ERR_WRONG_STATE = -63,
    FTY_ERR_HMC_PAGE_REMOVAL = -64,
    FTY_ERR_API_VERSION = -65,
};

// ---- Glue records --------------------------------------------------------------------------

// DMA memory: what the program sees, the device's (bus) address and the byte count.
struct fty_dma_mem {
    void* va;
    uint64_t pa;
    uint64_t size;
};
// Plain memory.
struct fty_virt_mem {
    void* va;
    uint32_t size;
};
// A lock placeholder: the chip code is used from one thread per adapter.
struct fty_lock {
    uint32_t unused;
};

// Copy directions and fill kinds of the glue.
enum fty_copy_direction : uint32_t {
    FTY_COPY_PLAIN = 0,
    FTY_COPY_TO_DMA = 1,
    FTY_COPY_DMA_TO_DMA = 2,
    FTY_COPY_FROM_DMA = 3,
};
enum fty_fill_kind : uint32_t {
    FTY_FILL_PLAIN = 0,
    FTY_FILL_DMA = 1,
};

struct fty_hw;

// ---- Admin queue records -------------------------------------------------------------------

// Options of one command, kept per send slot.
struct fty_asq_cmd_details {
    void (*callback)(fty_hw* hw, fty_aq_desc* desc);  // called when the slot is reclaimed
    uint64_t cookie;       // non-zero: high half to cookie high, low half to cookie low
    uint16_t flags_on;     // ORed into the descriptor flags
    uint16_t flags_off;    // cleared from them first
    uint8_t async;         // do not wait for completion
    uint8_t postpone;      // do not ring the doorbell
    fty_aq_desc* wb_desc;  // receives the descriptor after the command
};
static_assert(sizeof(fty_asq_cmd_details) == 32);

// One event taken from the receive queue.
struct fty_arq_event_info {
    fty_aq_desc desc;
    uint16_t msg_len;  // bytes copied into msg_buf
    uint16_t buf_len;  // capacity of msg_buf, set by the caller
    uint8_t* msg_buf;  // may be null
};

// One ring (send or receive).
struct fty_adminq_ring {
    fty_virt_mem dma_head;  // the array of per-slot buffer records
    fty_dma_mem desc_buf;   // the descriptor ring
    fty_virt_mem cmd_buf;   // per-slot command details (send ring)
    fty_dma_mem* bufs;      // first per-slot buffer record
    uint16_t count;         // slots in use; 0: the queue is not set up
    uint16_t next_to_use;
    uint16_t next_to_clean;
    uint32_t head, tail, len, bah, bal;  // register offsets
};

struct fty_adminq_info {
    fty_adminq_ring arq;
    fty_adminq_ring asq;
    uint32_t asq_timeout_ms;  // 1 ms polls a send waits
    uint16_t arq_entries;
    uint16_t asq_entries;
    uint16_t arq_buf_size;
    uint16_t asq_buf_size;
    uint16_t fw_major;
    uint16_t fw_minor;
    uint32_t fw_build;
    uint16_t api_major;
    uint16_t api_minor;
    fty_lock asq_lock;
    fty_lock arq_lock;
    uint32_t asq_last_status;  // firmware return code of the last command (low 8 bits)
    uint32_t arq_last_status;  // return code of the last event received with the error flag
    uint8_t use_tools_queue;
    uint8_t allow_newer_api;
};

// ---- Link, capabilities, NVM, bus and host-memory-cache records -----------------------------

struct fty_link_status {
    uint32_t phy_type;
    uint32_t link_speed;  // speed code of the firmware reply
    uint8_t link_info;    // bit 0 link up, bit 0x40 the module type may be read
    uint8_t an_info;      // bits 0x20 and 0x40 give fc_current
    uint8_t ext_info;
    uint8_t loopback;
    uint8_t lse_enable;
    uint16_t max_frame;
    uint8_t config_bit2;
    uint8_t pacing;
    uint8_t module_type[3];
};
static_assert(sizeof(fty_link_status) == 24);

constexpr uint32_t FTY_CAPABILITY_PIN_COUNT = 30;

struct fty_hw_capabilities {
    uint32_t switch_mode;
    uint32_t management_mode;
    uint32_t npar_enable;
    uint32_t os2bmc;
    uint32_t valid_functions;  // bitmap of enabled PCI functions
    uint8_t sr_iov;
    uint8_t qsplit;
    uint8_t evb_qbg;
    uint8_t evb_qbh;
    uint8_t dcb;
    uint8_t fcoe;
    uint8_t iscsi;
    uint8_t mfp_mode_a;
    uint8_t mfp_mode_b;
    uint32_t weave10_mode;
    uint32_t weave10_status;
    uint8_t cap80_bit0;  // 1: the firmware does not check security revisions
    uint8_t cap80_bit1;
    uint8_t cem;
    uint8_t ieee_1588;
    uint8_t iwarp;
    uint8_t steerwell;
    uint32_t steer_guaranteed;
    uint32_t steer_best_effort;
    uint8_t rss;
    uint32_t rss_table_size;
    uint32_t rss_table_width;
    uint8_t led_pins[FTY_CAPABILITY_PIN_COUNT];
    uint8_t sdp_pins[FTY_CAPABILITY_PIN_COUNT];
    uint32_t vf_count;
    uint32_t vf_base_id;
    uint32_t vsi_count;
    uint32_t rx_qp;
    uint32_t tx_qp;
    uint32_t base_queue;
    uint32_t msix_count;
    uint32_t msix_vf_count;
    uint32_t mdio_port_num;
    uint32_t mdio_port_mode;
    uint32_t tc_mapping;
    uint32_t tc_max;
    uint64_t wr_csr_prot;
    uint8_t wol_proxy_a;
    uint32_t wol_proxy_b;
    uint8_t wol_proxy_c;
};

struct fty_nvm_info {
    uint64_t owner_deadline;    // timer value until which this program holds NVM ownership
    uint32_t owner_timeout_ms;  // 18000
    // Shadow RAM size in words. 32 bits: the largest size code gives 65536 words, which a
    // 16-bit count would hold as 0.
    uint32_t sr_words;
    uint8_t blank_mode;  // 1: the NVM is in blank mode
};

enum fty_bus_type : uint32_t { FTY_BUS_TYPE_UNKNOWN = 0, FTY_BUS_TYPE_PCI_EXPRESS = 3 };

struct fty_bus_info {
    uint32_t speed;  // MT/s: 2500, 5000, 8000 or 0
    uint32_t width;  // lanes: 1, 2, 4, 8 or 0
    uint32_t type;
    uint16_t func;
    uint16_t device;
};

// The LAN host memory cache: object records and segment entries belong to its own code.
struct fty_hmc_obj_info;
struct fty_hmc_sd_entry;
struct fty_hmc_info {
    uint32_t signature;  // set once initialised
    uint8_t hmc_fn_id;
    fty_hmc_obj_info* hmc_obj;
    fty_virt_mem hmc_obj_virt_mem;
    fty_virt_mem sd_table_mem;
    uint32_t sd_cnt;
    uint32_t sd_valid_cnt;
    fty_hmc_sd_entry* sd_entry;
};

// Feature flags of fty_hw.flags.
constexpr uint64_t FTY_HW_FLAG_AQ_SRCTL_ACCESS = 0x1;  // Shadow RAM reads through the admin queue

// ---- The record ----------------------------------------------------------------------------

struct fty_hw {
    void* reg_base;  // mapped register window
    void* adapter;   // adapter handle of the core
    fty_link_status link;
    fty_link_status link_old;
    uint8_t link_stale;   // 1: refresh the link record before use
    uint32_t media_type;  // 0 unknown, 1 fibre, 2 copper, 3 backplane, 4 fibre, 5 direct attach
    uint64_t phy_types;   // low 32 bits PHY-type mask, bits 32-39 the extended byte
    uint32_t mac_type;    // fty_mac_type
    uint8_t slow_platform;
    fty_bus_info bus;
    fty_nvm_info nvm;
    uint16_t nvm_version;  // Shadow RAM word 0x18
    uint32_t etrack_id;
    uint32_t oem_version;
    uint32_t fc_current;  // 0 none, 1 rx, 2 tx, 3 both
    uint32_t fc_requested;
    uint16_t device_id;
    uint16_t vendor_id;
    uint16_t subsystem_device_id;
    uint16_t subsystem_vendor_id;
    uint8_t revision_id;
    uint8_t port;
    uint8_t adapter_stopped;
    fty_hw_capabilities dev_caps;
    fty_hw_capabilities func_caps;
    uint8_t pf_id;
    uint16_t partition_id;
    uint16_t num_partitions;
    uint16_t num_ports;
    fty_adminq_info aq;
    fty_aq_desc nvm_wb_desc;
    fty_hmc_info hmc;
    uint16_t wol_proxy_filters;
    uint16_t wol_proxy_id;
    uint64_t flags;
    uint32_t debug_mask;
};

// Media types.
enum fty_media_type : uint32_t {
    FTY_MEDIA_UNKNOWN = 0,
    FTY_MEDIA_FIBER = 1,
    FTY_MEDIA_COPPER = 2,
    FTY_MEDIA_BACKPLANE = 3,
    FTY_MEDIA_FIBER_ALT = 4,
    FTY_MEDIA_DA = 5,
};

// Debug masks of the chip code's messages.
constexpr uint32_t FTY_DEBUG_ENTRY = 0x10000;
constexpr uint32_t FTY_DEBUG_STATUS = 0x40;
constexpr uint32_t FTY_DEBUG_AQ_DUMP = 0x6000000;
