// The switch host's chip-code record swq_hw, its operation tables and its result codes. The
// adapter module embeds the record at the head of its private block.
#pragma once

#include <cstdint>

#include "pax/src/paxadaptertypes.h"

// Chip-code results: 0 or a small negative number, never a core status word.
constexpr int32_t SWQ_SUCCESS = 0;
constexpr int32_t SWQ_ERR_PARAM = -1;  // unsupported vendor or device id, unknown MAC type
constexpr int32_t SWQ_ERR_INVALID_ARGUMENT = -2;
constexpr int32_t SWQ_ERR_NO_RESOURCES = -3;
constexpr int32_t SWQ_ERR_REQUESTS_PENDING = -4;
constexpr int32_t SWQ_ERR_RESET_REQUESTED = -5;
constexpr int32_t SWQ_ERR_DMA_PENDING = -6;
constexpr int32_t SWQ_ERR_RESET_FAILED = -7;
constexpr int32_t SWQ_ERR_INVALID_MAC_ADDR = -8;
constexpr int32_t SWQ_ERR_INVALID_VALUE = -9;
constexpr int32_t SWQ_NOT_IMPLEMENTED = 0x7FFFFFFF;
// Mailbox results.
constexpr int32_t SWQ_MBX_ERR_NO_MBX = -511;    // closed, disconnecting, or no such mailbox
constexpr int32_t SWQ_MBX_ERR_NO_SPACE = -509;  // FIFO full, or no buffer
constexpr int32_t SWQ_MBX_ERR_TAIL = -507;
constexpr int32_t SWQ_MBX_ERR_HEAD = -506;
constexpr int32_t SWQ_MBX_ERR_SRC = -504;  // bad version of a switch-manager header
constexpr int32_t SWQ_MBX_ERR_TYPE = -503;
constexpr int32_t SWQ_MBX_ERR_SIZE = -501;
constexpr int32_t SWQ_MBX_ERR_BUSY = -500;
constexpr int32_t SWQ_MBX_ERR_RSVD0 = -498;
constexpr int32_t SWQ_MBX_ERR_CRC = -497;

// Register whose nonzero value says the switch manager is emulated by the chip code itself.
constexpr uint32_t SWQ_REG_SM_EMULATED = 0x1886A;

// Records the operations pass; each is defined with the operations that use it.
struct swq_hw;
struct swq_hw_stats;
struct swq_hw_stats_q;
struct swq_dglort_cfg;
struct swq_fault;
struct swq_vf_info;

struct swq_mac_ops {
    int32_t (*reset_hw)(swq_hw*);
    int32_t (*init_hw)(swq_hw*);
    int32_t (*start_hw)(swq_hw*);
    int32_t (*stop_hw)(swq_hw*);
    int32_t (*get_bus_info)(swq_hw*);
    int32_t (*get_host_state)(swq_hw*, bool* host_ready);
    int32_t (*request_lport_map)(swq_hw*);
    bool (*is_slot_appropriate)(swq_hw*);
    int32_t (*update_vlan)(swq_hw*, uint32_t vid, uint8_t vsi, bool set);
    int32_t (*read_mac_addr)(swq_hw*);
    int32_t (*update_uc_addr)(swq_hw*, uint16_t glort, const uint8_t* mac, uint16_t vid, bool add,
                              uint8_t flags);
    int32_t (*update_mc_addr)(swq_hw*, uint16_t glort, const uint8_t* mac, uint16_t vid, bool add);
    int32_t (*update_xcast_mode)(swq_hw*, uint16_t glort, uint8_t mode);
    void (*update_int_moderator)(swq_hw*);
    int32_t (*update_lport_state)(swq_hw*, uint16_t glort, uint16_t count, bool enable);
    void (*update_hw_stats)(swq_hw*, swq_hw_stats* stats);
    void (*rebind_hw_stats)(swq_hw*, swq_hw_stats* stats);
    int32_t (*configure_dglort_map)(swq_hw*, swq_dglort_cfg* cfg);
    void (*set_dma_mask)(swq_hw*, uint64_t mask);
    int32_t (*get_fault)(swq_hw*, int32_t type, swq_fault* fault);
};

struct swq_iov_ops {
    int32_t (*assign_resources)(swq_hw*, uint16_t num_vfs, uint16_t num_pools);
    int32_t (*configure_rate)(swq_hw*, uint16_t vf_idx, int32_t rate);
    int32_t (*assign_int_moderator)(swq_hw*, uint16_t vf_idx);
    int32_t (*assign_default_mac_vlan)(swq_hw*, swq_vf_info* vf);
    int32_t (*reset_resources)(swq_hw*, swq_vf_info* vf);
    int32_t (*set_lport)(swq_hw*, swq_vf_info* vf, uint16_t lport_idx, uint8_t flags);
    int32_t (*reset_lport)(swq_hw*, swq_vf_info* vf);
    void (*update_stats)(swq_hw*, swq_hw_stats_q* q, uint16_t vf_idx);
};

struct swq_mac_info {
    swq_mac_ops ops;
    uint32_t type;  // 0 unknown, 1 PF, 2 VF
    uint8_t addr[6];
    uint8_t perm_addr[6];
    uint16_t default_vid;
    uint16_t max_msix_vectors;
    uint16_t max_queues;
    bool vlan_override;
    bool host_state_stale;
    bool tx_ready;
    uint32_t dglort_map;  // 0xFFFF: none
    uint8_t throttle_scale;
    uint64_t pending_disable_resets;
};

struct swq_bus_info {
    uint32_t speed;    // 2500, 5000, 8000 or 0
    uint32_t width;    // lanes 1, 2, 4, 8 or 0
    uint32_t payload;  // 1 = 128, 2 = 256, 3 = 512 bytes, 0 unknown
};

struct swq_iov_info {
    swq_iov_ops ops;
    uint16_t total_vfs;
    uint16_t num_vfs;
    uint16_t num_pools;
};

// One statistics counter: the accumulated total and the chip value at the last update (low and
// high word of a 48-bit counter; a 32-bit counter uses base_low and keeps an owner index in
// base_high).
struct swq_hw_stat {
    uint64_t count;
    uint32_t base_low;
    uint32_t base_high;
};

// One queue pair's counters.
struct swq_hw_stats_q {
    swq_hw_stat tx_bytes;
    swq_hw_stat tx_packets;
    swq_hw_stat rx_bytes;
    swq_hw_stat rx_packets;
    swq_hw_stat rx_drops;
};

constexpr uint32_t SWQ_GLOBAL_STATS = 8;  // registers 0x3800 to 0x3807
constexpr uint32_t SWQ_STATS_QUEUES = 128;

// The adapter module's statistics block, handed to callers byte for byte.
struct swq_hw_stats {
    swq_hw_stat global[SWQ_GLOBAL_STATS];
    swq_hw_stats_q q[SWQ_STATS_QUEUES];
};
static_assert(sizeof(swq_hw_stats) == 10368);

// The logical-port map slot a PF programs (configure_dglort_map).
struct swq_dglort_cfg {
    uint16_t glort;
    uint16_t queue_base;
    uint8_t vsi_base;
    uint8_t idx;  // map slot 0-7
    uint8_t rss_bits;
    uint8_t pc_bits;
    uint8_t vsi_bits;
    uint8_t queue_bits;
    uint8_t shared_bits;
    uint8_t inner_rss;
};

// A fault the chip recorded in one of its fault blocks (get_fault).
struct swq_fault {
    uint64_t address;
    uint32_t detail;
    uint8_t type;
    uint8_t func;  // 0 the PF, 1 + n VF n
};

// ---- TLV messages and the mailbox ---------------------------------------------------------

struct swq_mbx_info;

// One row of an attribute description table; a table ends with id 0xFFFFFFFF.
struct swq_tlv_attr {
    uint32_t id;
    uint32_t type;  // SWQ_TLV_* below
    uint16_t len;
};

constexpr uint32_t SWQ_TLV_NULL_STRING = 0;
constexpr uint32_t SWQ_TLV_MAC_ADDR = 1;
constexpr uint32_t SWQ_TLV_BOOL = 2;
constexpr uint32_t SWQ_TLV_UNSIGNED = 3;
constexpr uint32_t SWQ_TLV_SIGNED = 4;
constexpr uint32_t SWQ_TLV_LE_STRUCT = 5;
constexpr uint32_t SWQ_TLV_NESTED = 6;
constexpr uint32_t SWQ_TLV_MAX_ATTR = 32;  // attribute ids a message can carry

// A message handler: the attributes by id (null where absent), and the mailbox it came on.
typedef int32_t (*swq_msg_handler_fn)(swq_hw* hw, uint32_t** results, swq_mbx_info* mbx);

// One row of a message table; a table ends with a row of id 0xFFFFFFFF whose handler takes every
// unknown message.
struct swq_msg_handler {
    uint32_t id;
    const swq_tlv_attr* attr;
    swq_msg_handler_fn func;
};

// A FIFO of 32-bit words; head and tail run freely modulo 2^16, size is a power of two.
struct swq_mbx_fifo {
    uint32_t* buffer;
    uint16_t head;
    uint16_t tail;
    uint16_t size;
};

struct swq_mbx_ops {
    int32_t (*connect)(swq_hw*, swq_mbx_info*);
    void (*disconnect)(swq_hw*, swq_mbx_info*);
    bool (*rx_ready)(swq_mbx_info*);
    bool (*tx_ready)(swq_mbx_info*, uint16_t size);
    bool (*tx_complete)(swq_mbx_info*);
    int32_t (*enqueue_tx)(swq_hw*, swq_mbx_info*, const uint32_t* msg);
    int32_t (*process)(swq_hw*, swq_mbx_info*);
    int32_t (*register_handlers)(swq_mbx_info*, const swq_msg_handler* table);
};

constexpr uint32_t SWQ_MBX_STATE_CLOSED = 0;
constexpr uint32_t SWQ_MBX_STATE_CONNECT = 1;
constexpr uint32_t SWQ_MBX_STATE_OPEN = 2;
constexpr uint32_t SWQ_MBX_STATE_DISCONNECT = 3;
constexpr uint32_t SWQ_MBX_TX_WORDS = 512;
constexpr uint32_t SWQ_MBX_RX_WORDS = 128;

// One function's mailbox: to its PF (a VF), or to the switch manager (a PF).
struct swq_mbx_info {
    swq_mbx_ops ops;
    const swq_msg_handler* msg_table;
    swq_mbx_fifo rx;
    swq_mbx_fifo tx;
    uint32_t timeout;      // retry budget of enqueue_tx; 0 = timed out
    uint32_t retry_delay;  // microseconds per retry
    uint32_t ctrl_reg;
    uint32_t window_reg;
    uint32_t ctrl_bits;  // control bits to write with the next header
    uint32_t hdr_word;   // header last read, or next to write; 0 = none pending
    uint16_t max_size;
    uint16_t window_len;
    uint16_t tail;
    uint16_t tx_in_flight;
    uint16_t tx_acked;
    uint16_t head;
    uint16_t rx_last_len;
    uint16_t rx_partial;
    uint16_t local;
    uint16_t remote;
    uint32_t state;
    int32_t test_result;
    uint64_t tx_busy;
    uint64_t tx_dropped;
    uint64_t tx_messages;
    uint64_t tx_dwords;
    uint64_t tx_window_words;
    uint64_t rx_messages;
    uint64_t rx_dwords;
    uint64_t rx_window_words;
    uint64_t rx_parse_errors;
    uint32_t buffer[SWQ_MBX_TX_WORDS + SWQ_MBX_RX_WORDS];
};

// The switch manager's last error report.
struct swq_sm_table_usage {
    uint32_t used;
    uint32_t avail;
};
struct swq_sm_error_info {
    int32_t status;
    swq_sm_table_usage tables[3];
};

// The PF's record of one of its VFs; its mailbox comes first, so the handlers of the VF's
// messages, which get the mailbox, find the record.
struct swq_vf_info {
    swq_mbx_info mbx;
    int32_t rate;  // rate limit, 0 none
    uint16_t glort;
    uint16_t software_vid;
    uint16_t forced_vid;  // 0 none
    uint8_t mac[6];       // all zero: none
    uint8_t vsi;
    uint8_t vf_idx;
    uint8_t vf_flags;  // bits 0-3 modes the VF may use, bits 4-7 the mode in force
};

struct swq_hw {
    void* hw_addr;  // mapped register base; null once the device is gone
    PaxAdapterHandle back;
    swq_mac_info mac;
    swq_bus_info bus;
    swq_bus_info bus_caps;
    swq_iov_info iov;
    swq_mbx_info mbx;
    swq_sm_error_info sm_error;
    uint16_t device_id;
    uint16_t vendor_id;
    uint16_t subsystem_device_id;
    uint16_t subsystem_vendor_id;
    uint8_t revision_id;
    uint8_t sm_emulated;
};
