// The 100 GbE chip code's records: the 32-byte admin-queue descriptor, the DMA-memory, ring and
// control-queue records, the send details and the per-adapter hardware record hqd_hw. The chip
// code returns 0 or one of the small negative status values below; the adapter module turns
// them into PaxStatus words.
#pragma once

#include <cstddef>
#include <cstdint>

#include "pax/src/paxadaptertypes.h"
#include "pax/src/paxtypes.h"

// Chip-code status values.
constexpr int32_t HQD_SUCCESS = 0;
constexpr int32_t HQD_ERR_PARAM = -1;
constexpr int32_t HQD_ERR_NOT_READY = -3;
constexpr int32_t HQD_ERR_NOT_IMPLEMENTED = -4;
constexpr int32_t HQD_ERR_BAD_PTR = -5;
constexpr int32_t HQD_ERR_INVALID_SIZE = -6;
constexpr int32_t HQD_ERR_DEVICE_NOT_SUPPORTED = -8;
constexpr int32_t HQD_ERR_RESET_FAILED = -9;
constexpr int32_t HQD_ERR_FIRMWARE_API_VERSION = -10;
constexpr int32_t HQD_ERR_NO_MEMORY = -11;
constexpr int32_t HQD_ERR_CONFIG = -12;
constexpr int32_t HQD_ERR_UNKNOWN_RESET = -13;
constexpr int32_t HQD_ERR_NVM = -50;
constexpr int32_t HQD_ERR_NVM_CHECKSUM = -51;
constexpr int32_t HQD_ERR_NVM_BLANK_MODE = -53;
constexpr int32_t HQD_ERR_ADMIN_QUEUE_ERROR = -100;
constexpr int32_t HQD_ERR_ADMIN_QUEUE_TIMEOUT = -101;
constexpr int32_t HQD_ERR_ADMIN_QUEUE_FULL = -102;
constexpr int32_t HQD_ERR_ADMIN_QUEUE_NO_WORK = -103;
constexpr int32_t HQD_ERR_QUEUE_EMPTY = -104;

// Descriptor flag bits.
constexpr uint16_t HQD_AQ_FLAG_ERR = 0x0004;
constexpr uint16_t HQD_AQ_FLAG_LB = 0x0200;   // buffer larger than 512 bytes
constexpr uint16_t HQD_AQ_FLAG_RD = 0x0400;   // the buffer carries data to the firmware
constexpr uint16_t HQD_AQ_FLAG_BUF = 0x1000;  // a buffer is attached
constexpr uint16_t HQD_AQ_FLAG_SI = 0x2000;   // set on every command
constexpr uint16_t HQD_AQ_LARGE_BUFFER = 512;

// Admin-queue opcodes this system sends.
constexpr uint16_t HQD_AQC_GET_VERSION = 0x0001;
constexpr uint16_t HQD_AQC_REQUEST_RESOURCE = 0x0008;
constexpr uint16_t HQD_AQC_RELEASE_RESOURCE = 0x0009;
constexpr uint16_t HQD_AQC_NVM_READ = 0x0701;
constexpr uint16_t HQD_AQC_NVM_ERASE = 0x0702;
constexpr uint16_t HQD_AQC_NVM_UPDATE = 0x0703;

// The firmware's resource lock of the NVM and its answer while another owner holds it.
constexpr uint16_t HQD_NVM_RESOURCE_ID = 1;
constexpr uint16_t HQD_RESOURCE_READ = 1;
constexpr uint16_t HQD_RESOURCE_WRITE = 2;
constexpr uint32_t HQD_AQ_RC_EBUSY = 12;

// The hardware descriptor, little-endian.
#pragma pack(push, 1)
struct hqd_aq_desc {
    uint16_t flags;
    uint16_t opcode;
    uint16_t datalen;
    uint16_t retval;
    uint32_t cookie_high;
    uint32_t cookie_low;
    uint32_t param0;
    uint32_t param1;
    uint32_t addr_high;
    uint32_t addr_low;
};
#pragma pack(pop)
static_assert(sizeof(hqd_aq_desc) == 32);

// The parameter bytes of a descriptor (byte 16 on), for the commands' byte layouts.
uint8_t* hqd_desc_params(hqd_aq_desc* desc);
const uint8_t* hqd_desc_params(const hqd_aq_desc* desc);

struct hqd_dma_mem {
    void* va;
    uint64_t pa;
    uint32_t size;
    uint32_t flags;
};

struct hqd_hw;
using hqd_completion_routine = void (*)(hqd_hw* hw, hqd_aq_desc* desc);

// One record per send descriptor, copied whole into the ring's details array.
struct hqd_sq_cmd_details {
    hqd_completion_routine routine;
    uint8_t flag_a;
    uint8_t flag_b;
    uint8_t reserved[6];
    hqd_aq_desc* wb_desc;
    uint8_t pad[8];
};
static_assert(sizeof(hqd_sq_cmd_details) == 32);

struct hqd_ctl_q_ring {
    hqd_dma_mem* dma_head;  // the buffer-record array
    hqd_dma_mem desc_buf;   // the descriptor ring
    hqd_sq_cmd_details* details;
    hqd_dma_mem* bufs;  // the same array as dma_head
    uint16_t count;     // 0 while the ring is not started
    uint16_t next_to_use;
    uint16_t next_to_clean;
    uint32_t head;
    uint32_t tail;
    uint32_t len;
    uint32_t bah;
    uint32_t bal;
    uint32_t len_mask;
    uint32_t len_ena_mask;
    uint32_t head_mask;
};

struct hqd_lock {
    uint8_t unused;
};

struct hqd_ctl_q_info {
    uint32_t queue_type;
    hqd_ctl_q_ring receive_ring;
    hqd_ctl_q_ring send_ring;
    uint32_t send_timeout;
    uint16_t receive_entries;
    uint16_t send_entries;
    uint16_t receive_buffer_size;
    uint16_t send_buffer_size;
    hqd_lock send_lock;
    hqd_lock receive_lock;
    uint32_t send_last_retval;
    uint32_t receive_last_retval;
};

// The capability records; filled only by capability discovery (one record for the device's
// list, one for the function's).
struct hqd_hw_capabilities {
    uint32_t switch_mode;
    uint32_t management_mode;
    uint32_t mng_protocols;
    uint32_t os2bmc;
    uint32_t valid_functions;
    uint32_t wol_proxy_filters;
    uint32_t wol_proxy_element;
    bool wol_proxy_flags[3];
    bool sr_iov;
    uint32_t num_vfs;  // exposed (device) or allocated (function)
    uint32_t vf_base_id;
    bool qsplit;
    bool evb_802_1_qbg;
    bool evb_802_1_qbh;
    uint32_t num_vsis;
    bool dcb;
    uint32_t enabled_tc_map;
    uint32_t max_tc;
    bool iscsi;
    uint32_t rss_table_size;
    uint32_t rss_table_width;
    uint32_t num_rx_qp;
    uint32_t base_rx_queue;
    uint32_t num_tx_qp;
    uint32_t base_tx_queue;
    uint32_t num_msix_vectors;
    uint32_t num_msix_vectors_vf;
    uint32_t fd_filters;  // the device's, or the function's guaranteed ones
    uint32_t fd_filters_best_effort;
    bool ieee_1588;
    uint32_t maxmtu;
    bool iwarp;
    bool led_pins[12];
    bool sdp_pins[8];
    uint32_t mdio_port_mode;
    uint32_t mdio_port_num;
    uint64_t wr_csr_prot;
    bool egress_inline_ipsec;
    uint32_t egress_target;
    bool ingress_inline_ipsec;
    uint32_t ingress_target;
    bool cem;
};

// One entry of the port table that the indexed query fills.
struct hqd_port_entry {
    uint32_t value;
    uint8_t byte;
};
constexpr uint32_t HQD_PORT_ENTRIES = 4;

// The version record the version report sends: four numbers and a text.
struct hqd_driver_version {
    uint8_t major;
    uint8_t minor;
    uint8_t build;
    uint8_t subbuild;
    uint8_t text[32];
};

// The record of the element-context commands.
struct hqd_element_ctx {
    uint16_t element;
    uint8_t unallocated;  // 0: the element number names an allocated element (bit 0x8000)
    uint8_t type;         // passed at byte 20 of an add
    uint16_t parent;      // passed at byte 22 of an add
    uint16_t used;        // reply counts (bytes 20 and 22)
    uint16_t free;
    uint8_t context[128];
};

// The source record of the hardware-context packer, its fields in table order.
struct hqd_hw_ctx {
    uint16_t head;
    uint16_t next;
    uint64_t base;
    uint16_t qlen;
    uint16_t rdylist;
    uint16_t tphrdesc;
    uint8_t tphwdesc;
    uint8_t tphdata;
    uint8_t tphhead;
    uint8_t head_wb;
    uint8_t fc_ena;
    uint8_t timesync;
    uint8_t alt_vlan;
    uint8_t crc;
    uint32_t head_wb_addr;
    uint8_t flag_a;
    uint8_t flag_b;
    uint8_t flag_c;
    uint8_t flag_d;
    uint8_t flag_e;
    uint16_t prio;
};

// One event taken from the receive ring.
struct hqd_rq_event_info {
    hqd_aq_desc desc;
    uint16_t msg_len;
    uint16_t buf_len;
    uint8_t* msg_buf;
};

struct hqd_hw {
    PaxAdapterHandle adapter;
    hqd_lock lock;
    uint32_t mac_type;
    uint8_t mac_addr_a[6];
    uint8_t mac_addr_b[6];
    uint8_t mac_addr_c[6];
    uint8_t identifier_a;
    uint16_t pci_device;
    uint8_t pci_function;
    uint64_t nvm_deadline;
    uint32_t nvm_timeout;
    uint16_t sr_words;
    uint8_t nvm_blank;
    hqd_hw_capabilities dev_caps;
    hqd_hw_capabilities func_caps;
    hqd_ctl_q_info adminq;
    hqd_ctl_q_info second_q;
    hqd_ctl_q_info third_q;
    uint8_t api_major;
    uint8_t api_minor;
    uint8_t fw_major;
    uint8_t fw_minor;
    uint32_t fw_build;
    uint16_t device_id;
    uint16_t vendor_id;
    uint16_t subsystem_device_id;
    uint16_t subsystem_vendor_id;
    uint8_t revision_id;
    uint8_t identifier_b;
    uint64_t debug_mask;
    uint8_t slow_device;
    uint8_t is_vf;
    uint8_t skip_api_check;
    hqd_port_entry ports[HQD_PORT_ENTRIES];
    hqd_driver_version reported_version;
};

// Device ids the chip code knows; the module claims only the first.
constexpr uint16_t HQD_DEV_ID_EARLY = 0xF0A5;
constexpr uint16_t HQD_DEV_ID_EARLY_B = 0xF0A6;
constexpr uint32_t HQD_MAC_EARLY = 1;
constexpr uint32_t HQD_MAC_GENERIC = 3;
