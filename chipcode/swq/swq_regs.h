// Register indexes of the switch host interface as its chip code uses them. An index is a 32-bit
// register number; the adapter module's register access turns it into the byte offset 4 x index.
// Per-queue registers repeat 64 indexes apart.
#pragma once

#include <cstdint>

constexpr uint32_t SWQ_QUEUE_STRIDE = 64;

constexpr uint32_t SWQ_REG_CTRL = 0x0000;             // PF: flush reads; VF: control (bit 3 reset)
constexpr uint32_t SWQ_REG_SWITCH_LOOPBACK = 0x0001;  // bit 2: the switch sends frames back
constexpr uint32_t SWQ_REG_RESET_PATTERN = 0x0007;
constexpr uint32_t SWQ_REG_MAC_LOW = 0x0028;  // MAC address words the switch manager leaves
constexpr uint32_t SWQ_REG_MAC_HIGH = 0x0029;
constexpr uint32_t SWQ_REG_DGLORT_MAP = 0x0030;  // + i, i 0-7: logical-port map slot i
constexpr uint32_t SWQ_REG_DGLORT_DEC = 0x0038;  // + i: its decoder

constexpr uint32_t SWQ_REG_DMA_CTRL = 0x20C3;
constexpr uint32_t SWQ_DMA_CTRL_TX_ENABLE = 0x1;
constexpr uint32_t SWQ_DMA_CTRL_RX_ENABLE = 0x10;
constexpr uint32_t SWQ_DMA_CTRL_BUSY = 0x88;  // bits 3 and 7: DMA still pending
constexpr uint32_t SWQ_DMA_CTRL_DATA_PATH_RESET = 0x20000000;
constexpr uint32_t SWQ_REG_HOST_STATE = 0x20C4;  // bit 13: the switch is ready for the host
constexpr uint32_t SWQ_HOST_STATE_SWITCH_READY = 0x2000;

constexpr uint32_t SWQ_REG_GLOBAL_STATS = 0x3800;  // eight 32-bit counters
constexpr uint32_t SWQ_REG_DMA_MASK_HIGH = 0x381C;

// Receive queue q.
constexpr uint32_t SWQ_REG_RX_BASE_LOW = 0x4000;
constexpr uint32_t SWQ_REG_RX_BASE_HIGH = 0x4001;
constexpr uint32_t SWQ_REG_RX_LENGTH = 0x4002;
constexpr uint32_t SWQ_REG_RX_3 = 0x4003;
constexpr uint32_t SWQ_REG_RX_HEAD = 0x4004;
constexpr uint32_t SWQ_REG_RX_TAIL = 0x4005;
constexpr uint32_t SWQ_REG_RX_QUEUE_CTRL = 0x4006;  // bit 0 enable; bits 2-8 owner id
constexpr uint32_t SWQ_RX_QUEUE_ENABLE = 0x1;
constexpr uint32_t SWQ_RX_OWNER_MASK = 0x1FC;
constexpr uint32_t SWQ_REG_RX_DESC_CTRL = 0x4007;
constexpr uint32_t SWQ_REG_RX_BUFFER_CTRL = 0x4009;
constexpr uint32_t SWQ_REG_RX_PACKETS = 0x400A;
constexpr uint32_t SWQ_REG_RX_DROPS = 0x400B;
constexpr uint32_t SWQ_REG_RX_BYTES = 0x400C;  // low word; the high word follows

// Transmit queue q.
constexpr uint32_t SWQ_REG_TX_BASE_LOW = 0x8000;
constexpr uint32_t SWQ_REG_TX_BASE_HIGH = 0x8001;
constexpr uint32_t SWQ_REG_TX_LENGTH = 0x8002;
constexpr uint32_t SWQ_REG_TX_3 = 0x8003;
constexpr uint32_t SWQ_REG_TX_HEAD = 0x8004;
constexpr uint32_t SWQ_REG_TX_TAIL = 0x8005;
constexpr uint32_t SWQ_REG_TX_DESC_CTRL = 0x8006;  // bit 14 enable; bit 28 push mode
constexpr uint32_t SWQ_TX_DESC_ENABLE = 0x4000;
constexpr uint32_t SWQ_TX_DESC_PUSH = 0x10000000;
constexpr uint32_t SWQ_REG_TX_QUEUE_CTRL = 0x8007;  // bits 0-6 owner id
constexpr uint32_t SWQ_TX_OWNER_MASK = 0x7F;
constexpr uint32_t SWQ_REG_TX_PACKETS = 0x8009;
constexpr uint32_t SWQ_REG_TX_BYTES = 0x800A;  // low word; the high word follows
constexpr uint32_t SWQ_REG_TX_CACHE = 0x800C;
constexpr uint32_t SWQ_REG_TX_E = 0x800E;

constexpr uint32_t SWQ_REG_VLAN_TABLE = 0x14000;  // + 128 x vsi + word

// The register of queue q.
constexpr uint32_t SwqQueueRegister(uint32_t reg, uint32_t queue) {
    return reg + SWQ_QUEUE_STRIDE * queue;
}
