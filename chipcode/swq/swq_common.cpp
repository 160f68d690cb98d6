// The switch host's shared chip-code operations: PCIe link and MSI-X count from configuration
// space, queue start and stop, and the statistics engine. Counter consistency against the
// running chip comes from re-reading (the high word of a 48-bit counter, a queue's owner id),
// not from locks; the caller serialises use of one record.
#include "chipcode/swq/swq_common.h"

#include "chipcode/swq/swq_io.h"
#include "chipcode/swq/swq_regs.h"
#include "pax/src/paxdebug.h"
#include "pax/src/paxgenericpci.h"
#include "pax/src/paxos.h"
#include "pax/src/paxslots.h"

namespace {

// Turns configuration words and chip registers into the link, readiness and counter state kept in
// the caller's records. Start and disable set mac.tx_ready, which the host-state check uses to
// tell a queue 0 stopped on purpose from one that went off by itself. Statistics follow one path:
// read deltas against stored bases, add them to the totals if the owner id matches the stored one,
// then advance the bases and store the id. The id sits in base_high of a 32-bit counter, which has
// no high word; zeroing it makes the next update seed the bases without counting.
constexpr uint32_t kEntryMask = 0x10000;

// PCIe capability words of the function's configuration space.
constexpr uint32_t kDeviceCapabilities = 0x74;
constexpr uint32_t kDeviceControl = 0x78;
constexpr uint32_t kLinkCapabilities = 0x7C;
constexpr uint32_t kLinkStatus = 0x82;
constexpr uint32_t kMsixControl = 0xB2;
constexpr uint16_t kMaxMsixVectors = 256;

constexpr uint32_t kOwnerValid = 0x80000000;
constexpr uint32_t kDisableBudget = 1000;

using swqio::Read;
using swqio::Write;

uint32_t LinkWidth(uint16_t word) {
    // Bits 4 to 9 hold the lane count itself, so the word 0x83 masks to 0x80 and gives 8. A value
    // not listed reports 0.
    switch (word & 0x3F0) {
        case 0x10:
            return 1;
        case 0x20:
            return 2;
        case 0x40:
            return 4;
        case 0x80:
            return 8;
        default:
            return 0;
    }
}

uint32_t LinkSpeed(uint16_t word) {
    // The low four bits are a speed code and the result is in megatransfers per second, so 0x83
    // gives 8000. An unlisted code reports 0.
    switch (word & 0xF) {
        case 1:
            return 2500;
        case 2:
            return 5000;
        case 3:
            return 8000;
        default:
            return 0;
    }
}

// The payload codes: 1 = 128 bytes, 2 = 256, 3 = 512, 0 unknown.
uint32_t Payload(uint32_t code) {
    // Valid codes move up by one so that 0 is free to mean unknown: 2 becomes 3, while 3 to 7
    // become 0.
    return code <= 2 ? code + 1 : 0;
}

}  // namespace

int32_t swq_get_bus_info_generic(swq_hw* hw) {
    PaxPrintDebugMessage(kEntryMask, "Entering %s\n", "swq_get_bus_info_generic");
    // bus_caps receives what the function can do, bus what the link runs at now.
    // swq_iov_configure_rate_pf picks its interval from bus.speed, so this has to run before VF
    // rates are set.
    const uint16_t caps = PaxReadPciExConfig16(hw->back, kLinkCapabilities);
    hw->bus_caps.width = LinkWidth(caps);
    hw->bus_caps.speed = LinkSpeed(caps);
    hw->bus_caps.payload = Payload(PaxReadPciExConfig16(hw->back, kDeviceCapabilities) & 0x7);
    const uint16_t status = PaxReadPciExConfig16(hw->back, kLinkStatus);
    hw->bus.width = LinkWidth(status);
    hw->bus.speed = LinkSpeed(status);
    // Device control carries the payload code in bits 5 to 7, the capability word in bits 0 to 2,
    // hence the shift: 0x40 gives code 2 and payload 3.
    hw->bus.payload = Payload((PaxReadPciExConfig16(hw->back, kDeviceControl) & 0xE0) >> 5);
    return SWQ_SUCCESS;
}

uint16_t swq_get_pcie_msix_count_generic(swq_hw* hw) {
    PaxPrintDebugMessage(kEntryMask, "Entering %s\n", "swq_get_pcie_msix_count_generic");
    // The register field holds the table size minus one, so 0xFF means 256 vectors; larger tables
    // are capped at kMaxMsixVectors.
    const uint16_t count =
        static_cast<uint16_t>((PaxReadPciExConfig16(hw->back, kMsixControl) & 0x7FF) + 1);
    return count > kMaxMsixVectors ? kMaxMsixVectors : count;
}

int32_t swq_start_hw_generic(swq_hw* hw) {
    PaxPrintDebugMessage(kEntryMask, "Entering %s\n", "swq_start_hw_generic");
    // No register is written here. The flag records that queue 0 is expected to be enabled, so
    // swq_get_host_state_generic asks for a reset when it finds that queue off.
    hw->mac.tx_ready = true;
    return SWQ_SUCCESS;
}

int32_t swq_disable_queues_generic(swq_hw* hw, uint16_t count) {
    PaxPrintDebugMessage(kEntryMask, "Entering %s\n", "swq_disable_queues_generic");
    // Cleared before the queues go off, so that the host-state check does not take the stopped
    // queue 0 for a fault.
    hw->mac.tx_ready = false;
    // Without a register mapping there is nothing to stop, and that counts as success.
    if (hw->hw_addr == nullptr) return SWQ_SUCCESS;
    for (uint32_t q = 0; q < count; ++q) {
        const uint32_t tx = SwqQueueRegister(SWQ_REG_TX_DESC_CTRL, q);
        Write(hw, tx, Read(hw, tx) & ~SWQ_TX_DESC_ENABLE);
        const uint32_t rx = SwqQueueRegister(SWQ_REG_RX_QUEUE_CTRL, q);
        Write(hw, rx, Read(hw, rx) & ~SWQ_RX_QUEUE_ENABLE);
    }
    // The value is dropped; a read makes the posted writes above reach the device before the wait
    // starts.
    Read(hw, SWQ_REG_CTRL);
    PaxSleepMicroseconds(1);
    // Queues that a gone device reads as all ones count as stopped.
    uint32_t budget = kDisableBudget;
    uint32_t q = 0;
    // Checks the queues in order and stays on one until both its directions are off. The budget is
    // shared by all queues and only an unfinished check uses it up, so a long list of stopped
    // queues costs nothing and a count of 0 succeeds at once.
    while (budget != 0) {
        if (q == count) return SWQ_SUCCESS;
        const uint32_t tx = Read(hw, SwqQueueRegister(SWQ_REG_TX_DESC_CTRL, q));
        const uint32_t rx = Read(hw, SwqQueueRegister(SWQ_REG_RX_QUEUE_CTRL, q));
        const bool txOff = tx == 0xFFFFFFFF || (tx & SWQ_TX_DESC_ENABLE) == 0;
        const bool rxOff = rx == 0xFFFFFFFF || (rx & SWQ_RX_QUEUE_ENABLE) == 0;
        if (txOff && rxOff) {
            ++q;
            continue;
        }
        if (--budget != 0) PaxSleepMicroseconds(1);
    }
    // Some queue was still enabled after the last check, so its DMA may still be running and its
    // memory must not be released on this result.
    return SWQ_ERR_REQUESTS_PENDING;
}

int32_t swq_stop_hw_generic(swq_hw* hw) {
    PaxPrintDebugMessage(kEntryMask, "Entering %s\n", "swq_stop_hw_generic");
    return swq_disable_queues_generic(hw, hw->mac.max_queues);
}

// ---- Host state ---------------------------------------------------------------------------------

int32_t swq_get_host_state_generic(swq_hw* hw, bool* host_ready) {
    PaxPrintDebugMessage(kEntryMask, "Entering %s\n", "swq_get_host_state_generic");
    swq_mbx_info* mbx = &hw->mbx;
    const uint32_t control = Read(hw, SwqQueueRegister(SWQ_REG_TX_DESC_CTRL, 0));
    if (mbx->ops.process != nullptr) mbx->ops.process(hw, mbx);
    // Queue 0 stands for the whole interface: if it is off or unreadable, the earlier ready answer
    // no longer holds and has to be earned again below.
    if (control == 0xFFFFFFFF || (control & SWQ_TX_DESC_ENABLE) == 0)
        hw->mac.host_state_stale = true;
    int32_t result = SWQ_SUCCESS;
    // An all-ones read skips the recovery steps, so a device that is gone yields success with
    // host_ready false, not a reset request.
    if (hw->mac.host_state_stale && control != 0xFFFFFFFF) {
        if (hw->mac.tx_ready && (control & SWQ_TX_DESC_ENABLE) == 0) {
            result = SWQ_ERR_RESET_REQUESTED;
        } else if (mbx->timeout == 0) {
            result = SWQ_ERR_RESET_REQUESTED;
        } else if (mbx->ops.tx_ready != nullptr && mbx->ops.tx_ready(mbx, 7)) {
            // While there is no port map the state stays stale even when the request succeeds; a
            // later call sees the map and only then reports ready.
            if (hw->mac.dglort_map == 0xFFFF) {
                if (hw->mac.ops.request_lport_map != nullptr)
                    result = hw->mac.ops.request_lport_map(hw);
            } else {
                hw->mac.host_state_stale = false;
            }
        }
    }
    *host_ready = !hw->mac.host_state_stale;
    return result;
}

int32_t swq_get_host_state_pf(swq_hw* hw, bool* host_ready) {
    PaxPrintDebugMessage(kEntryMask, "Entering %s\n", "swq_get_host_state_pf");
    // This early return leaves host_ready unwritten, so the caller must set it before the call.
    if ((Read(hw, SWQ_REG_HOST_STATE) & SWQ_HOST_STATE_SWITCH_READY) == 0) return SWQ_SUCCESS;
    return swq_get_host_state_generic(hw, host_ready);
}

// ---- Counters -------------------------------------------------------------------------------

uint32_t swq_read_hw_stats_32b(swq_hw* hw, uint32_t reg, swq_hw_stat* stat) {
    // Unsigned subtraction survives one wrap: base 0xFFFFFFF0 and reading 0x10 give 0x20. Updates
    // must come before a counter advances by a full 2^32.
    const uint32_t delta = Read(hw, reg) - stat->base_low;
    // Where base_high holds an owner id, zeroing it makes the comparison in the update functions
    // fail, so values read without a mapping are not added to the totals.
    if (hw->hw_addr == nullptr) stat->base_high = 0;
    return delta;
}

uint64_t swq_read_hw_stats_48b(swq_hw* hw, uint32_t reg, swq_hw_stat* stat) {
    // The high word is read on both sides of the low one. If the low word rolls over in between,
    // the two high reads differ and the loop tries again.
    uint32_t high = Read(hw, reg + 1);
    uint32_t low = 0;
    uint32_t again = 0;
    do {
        again = high;
        low = Read(hw, reg);
        high = Read(hw, reg + 1);
    } while (high != again);
    // The mask handles the 48-bit wrap: base 0xFFFF:FFFFFFFF and a counter back at 0 give a delta
    // of 1.
    const uint64_t delta = (static_cast<uint64_t>(high - stat->base_high) << 32) +
                           static_cast<uint64_t>(low) - stat->base_low;
    return delta & 0xFFFFFFFFFFFFull;
}

void swq_update_hw_base_48b(swq_hw_stat* stat, uint64_t delta) {
    if (delta == 0) return;
    // Carries into the high word: base_low 0xFFFFFFF0 plus 0x20 leaves 0x10 and adds 1 to
    // base_high. base_high may grow past 16 bits, which the mask in swq_read_hw_stats_48b makes
    // harmless.
    const uint64_t t = delta + stat->base_low;
    stat->base_low = static_cast<uint32_t>(t);
    stat->base_high += static_cast<uint32_t>(t >> 32);
}

namespace {

void UpdateBase32(swq_hw_stat* stat, uint32_t delta) {
    stat->base_low += delta;
}

}  // namespace

void swq_update_hw_stats_tx_q(swq_hw* hw, swq_hw_stats_q* q, uint32_t idx) {
    const uint32_t control = SwqQueueRegister(SWQ_REG_TX_QUEUE_CTRL, idx);
    uint32_t id = Read(hw, control);
    uint32_t before = 0;
    uint32_t packets = 0;
    uint64_t bytes = 0;
    // Repeats until the owner is the same before and after the reads, so the deltas are not split
    // between two owners.
    do {
        before = id;
        packets =
            swq_read_hw_stats_32b(hw, SwqQueueRegister(SWQ_REG_TX_PACKETS, idx), &q->tx_packets);
        // With no new packets the byte counter is not read and its base stays put, so bytes that
        // show up early are picked up with a later packet.
        bytes = packets == 0 ? 0
                             : swq_read_hw_stats_48b(hw, SwqQueueRegister(SWQ_REG_TX_BYTES, idx),
                                                     &q->tx_bytes);
        id = Read(hw, control);
    } while (((id ^ before) & SWQ_TX_OWNER_MASK) != 0);
    // The added top bit keeps a real id from being 0, the value that unbinding stores, so a first
    // update after it cannot match.
    id = (id & SWQ_TX_OWNER_MASK) | kOwnerValid;
    // A queue whose owner changed since the last update counts nothing for that interval.
    if (q->tx_packets.base_high == id) {
        q->tx_packets.count += packets;
        q->tx_bytes.count += bytes;
    }
    // The bases move even when nothing was counted, so a new owner's totals start from here.
    // Adding the delta, not reading again, keeps traffic that arrived meanwhile for the next
    // update.
    UpdateBase32(&q->tx_packets, packets);
    swq_update_hw_base_48b(&q->tx_bytes, bytes);
    q->tx_packets.base_high = id;
}

void swq_update_hw_stats_rx_q(swq_hw* hw, swq_hw_stats_q* q, uint32_t idx) {
    const uint32_t control = SwqQueueRegister(SWQ_REG_RX_QUEUE_CTRL, idx);
    uint32_t id = Read(hw, control);
    uint32_t before = 0;
    uint32_t drops = 0;
    uint32_t packets = 0;
    uint64_t bytes = 0;
    do {
        before = id;
        drops = swq_read_hw_stats_32b(hw, SwqQueueRegister(SWQ_REG_RX_DROPS, idx), &q->rx_drops);
        packets =
            swq_read_hw_stats_32b(hw, SwqQueueRegister(SWQ_REG_RX_PACKETS, idx), &q->rx_packets);
        bytes = packets == 0 ? 0
                             : swq_read_hw_stats_48b(hw, SwqQueueRegister(SWQ_REG_RX_BYTES, idx),
                                                     &q->rx_bytes);
        id = Read(hw, control);
    } while (((id ^ before) & SWQ_RX_OWNER_MASK) != 0);
    id = (id & SWQ_RX_OWNER_MASK) | kOwnerValid;
    // One id, kept in rx_packets.base_high, decides for drops, packets and bytes together.
    if (q->rx_packets.base_high == id) {
        q->rx_drops.count += drops;
        q->rx_packets.count += packets;
        q->rx_bytes.count += bytes;
    }
    UpdateBase32(&q->rx_drops, drops);
    UpdateBase32(&q->rx_packets, packets);
    swq_update_hw_base_48b(&q->rx_bytes, bytes);
    q->rx_packets.base_high = id;
}

uint32_t swq_update_hw_stats_q(swq_hw* hw, swq_hw_stats_q* q, uint32_t idx, uint32_t count) {
    for (uint32_t i = 0; i < count; ++i) {
        // q is the record of queue idx, not the start of a table indexed by chip queue: only the
        // register side adds idx.
        swq_update_hw_stats_tx_q(hw, q + i, idx + i);
        swq_update_hw_stats_rx_q(hw, q + i, idx + i);
    }
    return count;
}

void swq_unbind_hw_stats_q(swq_hw_stats_q* q, uint32_t /*idx*/, uint32_t count) {
    for (uint32_t i = 0; i < count; ++i) {
        // Totals and bases stay; only the ids go, so the next update moves the bases without
        // counting.
        q[i].tx_packets.base_high = 0;
        q[i].rx_packets.base_high = 0;
    }
}

namespace {

// The queues the record holds (the chip has more than the adapter module keeps).
uint32_t QueuesOf(const swq_hw* hw) {
    return hw->mac.max_queues < SWQ_STATS_QUEUES ? hw->mac.max_queues : SWQ_STATS_QUEUES;
}

}  // namespace

void swq_update_hw_stats_pf(swq_hw* hw, swq_hw_stats* stats) {
    PaxPrintDebugMessage(kEntryMask, "Entering %s\n", "swq_update_hw_stats_pf");
    // The global counters have no owner of their own; they borrow that of TX queue 0, and
    // global[0].base_high stores it for the whole set.
    const uint32_t control = SwqQueueRegister(SWQ_REG_TX_QUEUE_CTRL, 0);
    uint32_t id = Read(hw, control);
    uint32_t before = 0;
    uint32_t deltas[SWQ_GLOBAL_STATS] = {};
    do {
        before = id;
        for (uint32_t i = 0; i < SWQ_GLOBAL_STATS; ++i)
            deltas[i] = swq_read_hw_stats_32b(hw, SWQ_REG_GLOBAL_STATS + i, &stats->global[i]);
        id = Read(hw, control);
    } while (((id ^ before) & SWQ_TX_OWNER_MASK) != 0);
    id = (id & SWQ_TX_OWNER_MASK) | kOwnerValid;
    if (stats->global[0].base_high == id)
        for (uint32_t i = 0; i < SWQ_GLOBAL_STATS; ++i) stats->global[i].count += deltas[i];
    for (uint32_t i = 0; i < SWQ_GLOBAL_STATS; ++i) UpdateBase32(&stats->global[i], deltas[i]);
    stats->global[0].base_high = id;
    swq_update_hw_stats_q(hw, stats->q, 0, QueuesOf(hw));
}

void swq_rebind_hw_stats_pf(swq_hw* hw, swq_hw_stats* stats) {
    PaxPrintDebugMessage(kEntryMask, "Entering %s\n", "swq_rebind_hw_stats_pf");
    // Clearing must precede the update, which then finds no matching id, takes the current
    // readings as bases and leaves the totals as they were.
    for (uint32_t i = 0; i < SWQ_GLOBAL_STATS; ++i) stats->global[i].base_high = 0;
    swq_unbind_hw_stats_q(stats->q, 0, QueuesOf(hw));
    swq_update_hw_stats_pf(hw, stats);
}

void swq_update_hw_stats_vf(swq_hw* hw, swq_hw_stats* stats) {
    PaxPrintDebugMessage(kEntryMask, "Entering %s\n", "swq_update_hw_stats_vf");
    // A VF record updates its queues only; the global counters are left alone.
    swq_update_hw_stats_q(hw, stats->q, 0, QueuesOf(hw));
}

void swq_rebind_hw_stats_vf(swq_hw* hw, swq_hw_stats* stats) {
    PaxPrintDebugMessage(kEntryMask, "Entering %s\n", "swq_rebind_hw_stats_vf");
    swq_unbind_hw_stats_q(stats->q, 0, QueuesOf(hw));
    swq_update_hw_stats_vf(hw, stats);
}
