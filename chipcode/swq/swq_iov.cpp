// The switch host PF's virtual-function management. VFs take the top of the PF's 256 queues and
// the interrupt vectors from 256 on, in pools whose size follows the number of pools.
#include "chipcode/swq/swq_iov.h"

#include "chipcode/swq/swq_api.h"
#include "chipcode/swq/swq_common.h"
#include "chipcode/swq/swq_io.h"
#include "chipcode/swq/swq_pf.h"
#include "chipcode/swq/swq_regs.h"
#include "chipcode/swq/swq_tlv.h"
#include "chipcode/swq/swq_vf.h"
#include "pax/src/paxdebug.h"
#include "pax/src/paxgenericpci.h"
#include "pax/src/paxos.h"
#include "pax/src/paxslots.h"

namespace {

// Splits queues, interrupt vectors and queue-map entries among the VFs and answers the requests
// they send by mailbox. swq_iov_assign_resources_pf stores num_vfs and num_pools, from which the
// index helpers derive each VF's share, so it must run before the per-VF functions. In vf_flags
// the low four bits say which modes a VF may use and the high four which one is on; setting an
// lport fills the low half, and the lport-state message moves the high half together with the
// switch. Message handlers find their VF through the mailbox embedded in it.
constexpr uint32_t kEntryMask = 0x10000;
constexpr uint32_t kPfQueues = 256;
constexpr uint32_t kFirstVfVector = 256;
constexpr uint32_t kLastVector = 767;
constexpr uint32_t kRegCredit = 0x2000;  // + vf
constexpr uint32_t kRegMaxCredit = 0x2040;
constexpr uint32_t kRegRate = 0x2080;
constexpr uint32_t kRegMailboxMemory = 0x18000;
constexpr uint32_t kRegResetEvents = 0x18846;
constexpr uint32_t kRegMsixControl = 0x11003;
constexpr uint32_t kRegModeratorChain = 0x12800;
constexpr uint32_t kRegTxMap = 0x2800;
constexpr uint32_t kRegRxMap = 0x3000;
// Covers both layouts exactly: 8 VFs of 256 entries or 64 VFs of 32.
constexpr uint32_t kMapEntries = 2048;
constexpr uint32_t kRegRssKey = 0x800;
constexpr uint32_t kRegRssTable = 0x1000;
constexpr uint32_t kRegRssControl = 0x2100;
constexpr uint32_t kVlanWordsPerVsi = 128;
constexpr uint32_t kVfQueueControlBits = 0x40;
constexpr uint32_t kRxVfQueue = 0x100;
constexpr uint32_t kRxVfDescriptorControl = 0x201;
constexpr uint8_t kPortEnabled = 0x10;  // any of bits 4-7
// Bit 3 is also the permission bit for mode 3, so a VF with a granted port has at least that mode.
constexpr uint8_t kLportGranted = 0x08;
constexpr uint8_t kModeDisabled = 4;

using swqio::Read;
using swqio::Write;

uint32_t Stride(const swq_hw* hw) {
    // Map entries reserved per VF, more than the queues it owns; the surplus entries repeat its
    // first queue.
    return hw->iov.num_vfs <= 8 ? 256 : 32;
}

// The VF's queue control word: VLAN, the VF's number twice and the VF-queue mark.
uint32_t VfQueueControl(uint32_t vlan, uint32_t vf) {
    // VF numbers stay below 64, so the copies in bits 0 to 5 and 10 to 15 do not touch the mark in
    // bit 6. VLAN 1 and VF 3 give 0x10C43.
    return vlan << 16 | vf << 10 | kVfQueueControlBits | vf;
}

// The MAC address as a VF's first queue's base registers carry it; both 0 for an address that
// is not a valid unicast one.
void MacWords(const uint8_t* mac, uint32_t* low, uint32_t* high) {
    // The bytes 02 11 22 33 44 55 become low 0x33445500 and high 0xFF021122.
    if (!swq_is_valid_unicast(mac)) {
        *low = *high = 0;
        return;
    }
    *low = uint32_t{mac[3]} << 24 | uint32_t{mac[4]} << 16 | uint32_t{mac[5]} << 8;
    *high = 0xFFu << 24 | uint32_t{mac[0]} << 16 | uint32_t{mac[1]} << 8 | mac[2];
}

// The entry of the moderator chain that leads into VF `vf`'s vectors.
uint32_t ChainEntry(const swq_hw* hw, uint16_t vf) {
    // Each VF is entered from the first vector of the VF after it, and the last VF from entry 0.
    // With 32 vectors per pool and 4 VFs, VF 1 is entered from entry 320 and VF 3 from entry 0.
    if (vf + 1 == hw->iov.num_vfs) return kRegModeratorChain;
    return kRegModeratorChain + 2 * (swq_vf_vector_index(hw, vf) + swq_vectors_per_pool(hw));
}

swq_vf_info* VfOf(swq_mbx_info* mbx) {
    // Valid only while mbx is the first member of swq_vf_info and the mailbox handed in is one
    // embedded in such a record, not the PF's own.
    return reinterpret_cast<swq_vf_info*>(mbx);
}

int32_t Send(swq_hw* hw, swq_vf_info* vf, const uint32_t* msg) {
    // A mailbox with no enqueue function counts as success and the message is dropped.
    return vf->mbx.ops.enqueue_tx != nullptr ? vf->mbx.ops.enqueue_tx(hw, &vf->mbx, msg)
                                             : SWQ_SUCCESS;
}

}  // namespace

uint16_t swq_queues_per_pool(const swq_hw* hw) {
    const uint16_t pools = hw->iov.num_pools;
    // Pools times queues never exceeds 128 for up to 64 pools, so the VFs do not reach below queue
    // 128.
    return pools > 32 ? 2 : pools > 16 ? 4 : pools > 8 ? 8 : 16;
}

uint16_t swq_vf_queue_index(const swq_hw* hw, uint16_t vf_idx) {
    // VFs are packed against the top: 4 VFs with 16 queues each start at 192, 208, 224 and 240.
    return static_cast<uint16_t>(kPfQueues - swq_queues_per_pool(hw) * (hw->iov.num_vfs - vf_idx));
}

uint16_t swq_vectors_per_pool(const swq_hw* hw) {
    const uint16_t pools = hw->iov.num_pools;
    // Pools times vectors stays within 512, which fits vectors 256 to kLastVector.
    return pools > 32 ? 8 : pools > 16 ? 16 : 32;
}

uint16_t swq_vf_vector_index(const swq_hw* hw, uint16_t vf_idx) {
    return static_cast<uint16_t>(kFirstVfVector + swq_vectors_per_pool(hw) * vf_idx);
}

int32_t swq_iov_assign_resources_pf(swq_hw* hw, uint16_t num_vfs, uint16_t num_pools) {
    PaxPrintDebugMessage(kEntryMask, "Entering %s\n", "swq_iov_assign_resources_pf");
    // All limits are checked before anything is stored or written, so a refused request leaves the
    // previous split in force.
    if (num_pools > 64 || num_vfs > num_pools || num_vfs > hw->iov.total_vfs)
        return SWQ_ERR_INVALID_ARGUMENT;
    hw->iov.num_vfs = num_vfs;
    hw->iov.num_pools = num_pools;
    for (uint32_t v = 0; v < num_vfs; ++v) {
        Write(hw, kRegMaxCredit + v, 0);
        Write(hw, kRegRate + v, 0);
        Write(hw, kRegCredit + v, 0x1FFFFF);
    }
    for (uint32_t r = 0; r < 16u * num_vfs; ++r) Write(hw, kRegMailboxMemory + r, 0);
    Write(hw, kRegResetEvents, 0xFFFFFFFF);
    Write(hw, kRegResetEvents + 1, 0xFFFFFFFF);
    // The queues between the PF's 128 and the first VF's stay the PF's.
    const uint32_t firstVfQueue = swq_vf_queue_index(hw, 0);
    // Without VFs the first VF queue computes as 256, and the loop then returns all of 128 to 255
    // to the PF.
    for (uint32_t q = 128; q < firstVfQueue; ++q) {
        Write(hw, SwqQueueRegister(SWQ_REG_TX_DESC_CTRL, q), 0);
        Write(hw, SwqQueueRegister(SWQ_REG_TX_QUEUE_CTRL, q),
              uint32_t{hw->mac.default_vid} << 16 | 0x1000003F);
        Write(hw, SwqQueueRegister(SWQ_REG_RX_QUEUE_CTRL, q), 0xFC);
    }
    const uint32_t vectors = swq_vectors_per_pool(hw);
    // Builds a chain running downwards: inside a pool each vector points to the one before it,
    // while a pool's first vector skips to the first of the pool below. With 32 per pool, 289
    // leads to 288 and 288 to 256.
    for (uint32_t i = kFirstVfVector + 1; i <= kLastVector; ++i)
        Write(hw, kRegModeratorChain + 2 * i, i % vectors == 0 ? i - vectors : i - 1);
    // Entry 0 is the way into the chain and starts at the last VF. With no VFs, num_vfs - 1 would
    // name no VF, so the entry is left as it is.
    if (num_vfs != 0)
        Write(hw, kRegModeratorChain, swq_vf_vector_index(hw, static_cast<uint16_t>(num_vfs - 1)));
    const uint32_t queues = swq_queues_per_pool(hw);
    const uint32_t stride = Stride(hw);
    for (uint32_t v = 0; v < num_vfs; ++v) {
        const uint32_t first = swq_vf_queue_index(hw, static_cast<uint16_t>(v));
        const uint32_t m = stride * v;
        for (uint32_t i = 0; i < stride; ++i) {
            // Entries past the pool's own queues fall back to its first queue: with 16 queues and
            // a stride of 256, entries 16 to 255 repeat it, so no index leads to another VF's
            // queue.
            const uint32_t q = i < queues ? first + i : first;
            if (i < queues) {
                Write(hw, SwqQueueRegister(SWQ_REG_TX_DESC_CTRL, q), 0);
                Write(hw, SwqQueueRegister(SWQ_REG_TX_QUEUE_CTRL, q),
                      VfQueueControl(hw->mac.default_vid, v));
                Write(hw, SwqQueueRegister(SWQ_REG_RX_DESC_CTRL, q), kRxVfDescriptorControl);
                Write(hw, SwqQueueRegister(SWQ_REG_RX_QUEUE_CTRL, q), v << 2 | kRxVfQueue);
            }
            Write(hw, kRegTxMap + m + i, q);
            Write(hw, kRegRxMap + m + i, q);
        }
    }
    // Clears what a previous split with more VFs may have left behind.
    for (uint32_t e = stride * num_vfs; e < kMapEntries; ++e) {
        Write(hw, kRegTxMap + e, 0);
        Write(hw, kRegRxMap + e, 0);
    }
    return SWQ_SUCCESS;
}

int32_t swq_iov_configure_rate_pf(swq_hw* hw, uint16_t vf_idx, int32_t rate) {
    PaxPrintDebugMessage(kEntryMask, "Entering %s\n", "swq_iov_configure_rate_pf");
    if (vf_idx >= hw->iov.num_vfs) return SWQ_ERR_INVALID_ARGUMENT;
    // A bus.speed not listed here, including 0 before the bus information is read, gets the last
    // interval.
    uint32_t interval = hw->bus.speed == 2500 ? 0x20000 : hw->bus.speed == 5000 ? 0x40000 : 0x80000;
    // A rate of 0 keeps this largest credit, in effect no configured limit.
    int32_t credit = 0xFFFF;
    if (rate != 0) {
        if (rate < 1 || rate > 100000) return SWQ_ERR_INVALID_ARGUMENT;
        // Rate 10000 becomes 10240, then 5120 after halving. Rate 1000 becomes 1024 and keeps it
        // but doubles the interval, so small rates lose less to rounding.
        credit = rate * 128 / 125;
        if (rate < 4000) {
            interval <<= 1;
            if (hw->sm_emulated != 0) credit *= 5;
        } else {
            credit /= 2;
        }
    }
    // The credit stays below 0x10000 (rate 100000 gives 51200) and the interval begins at bit 17,
    // so the two fields do not overlap.
    Write(hw, kRegRate + vf_idx, static_cast<uint32_t>(credit) | interval);
    Write(hw, kRegMaxCredit + vf_idx, 0x10000);
    Write(hw, kRegCredit + vf_idx, 0x10000);
    return SWQ_SUCCESS;
}

int32_t swq_iov_assign_int_moderator_pf(swq_hw* hw, uint16_t vf_idx) {
    PaxPrintDebugMessage(kEntryMask, "Entering %s\n", "swq_iov_assign_int_moderator_pf");
    if (vf_idx >= hw->iov.num_vfs) return SWQ_ERR_INVALID_ARGUMENT;
    const uint32_t first = swq_vf_vector_index(hw, vf_idx);
    const uint32_t count = swq_vectors_per_pool(hw);
    uint32_t last = first;
    // Searches from the top for the highest vector whose control word is 0, meaning unmasked. The
    // first vector is not tested: it is the fallback when the others are all masked.
    for (uint32_t j = first + count - 1; j > first; --j) {
        if (Read(hw, kRegMsixControl + 4 * j) == 0) {
            last = j;
            break;
        }
    }
    // Points the entry that leads into this VF at that vector, so the chain skips the masked ones
    // above it. It has to run again whenever the VF's masks change.
    Write(hw, ChainEntry(hw, vf_idx), last);
    return SWQ_SUCCESS;
}

int32_t swq_iov_assign_default_mac_vlan_pf(swq_hw* hw, swq_vf_info* vf) {
    PaxPrintDebugMessage(kEntryMask, "Entering %s\n", "swq_iov_assign_default_mac_vlan_pf");
    if (vf == nullptr || vf->vf_idx >= hw->iov.num_vfs) return SWQ_ERR_INVALID_ARGUMENT;
    const uint32_t q = swq_vf_queue_index(hw, vf->vf_idx);
    const uint32_t m = Stride(hw) * vf->vf_idx;
    // The PF takes the VF's first queue while it primes it.
    Write(hw, kRegTxMap + m, 0);
    Write(hw, SwqQueueRegister(SWQ_REG_TX_DESC_CTRL, q), 0);
    // Bit 15 marks a VLAN the PF imposes; the mark travels in the message only and is masked off
    // before the queue control word is written below.
    const uint16_t vlan =
        vf->forced_vid != 0 ? static_cast<uint16_t>(vf->forced_vid | 0x8000) : vf->software_vid;
    uint32_t msg[4] = {};
    swq_tlv_msg_init(msg, SWQ_VF_MSG_ID_MAC_VLAN);
    swq_tlv_attr_put_mac_vlan(msg, SWQ_MAC_VLAN_ATTR_DEFAULT_MAC, vf->mac, vlan);
    // Queued before the registers are primed, so the VF's mailbox carries the address and VLAN
    // even if the queue fails to stop.
    Send(hw, vf, msg);
    int32_t err = SWQ_SUCCESS;
    const uint32_t control = SwqQueueRegister(SWQ_REG_TX_DESC_CTRL, q);
    // Waits at most ten times 100 microseconds. The base registers must not change while the queue
    // is still enabled.
    for (uint32_t waits = 0; (Read(hw, control) & SWQ_TX_DESC_ENABLE) != 0; ++waits) {
        if (waits == 10) {
            err = SWQ_ERR_DMA_PENDING;
            break;
        }
        PaxSleepMicroseconds(100);
    }
    if (err == SWQ_SUCCESS) {
        uint32_t low = 0, high = 0;
        MacWords(vf->mac, &low, &high);
        Write(hw, SwqQueueRegister(SWQ_REG_TX_BASE_LOW, q), low);
        Write(hw, SwqQueueRegister(SWQ_REG_TX_BASE_HIGH, q), high);
        Write(hw, SwqQueueRegister(SWQ_REG_TX_LENGTH, q), uint32_t{hw->mac.throttle_scale} << 9);
    }
    // Runs after a timeout too: the queues go back to the VF either way, and only the base
    // registers and length are left unprimed.
    for (uint32_t i = 0; i < swq_queues_per_pool(hw); ++i)
        Write(hw, SwqQueueRegister(SWQ_REG_TX_QUEUE_CTRL, q + i),
              ((uint32_t{vlan} << 16) & 0x0FFF0000) | uint32_t{vf->vf_idx} << 10 |
                  kVfQueueControlBits | vf->vf_idx);
    // Comes last, so the VF reaches its first queue again only after the control words are in
    // place.
    Write(hw, kRegTxMap + m, q);
    return err;
}

int32_t swq_iov_reset_resources_pf(swq_hw* hw, swq_vf_info* vf) {
    PaxPrintDebugMessage(kEntryMask, "Entering %s\n", "swq_iov_reset_resources_pf");
    if (vf == nullptr || vf->vf_idx >= hw->iov.num_vfs) return SWQ_ERR_INVALID_ARGUMENT;
    const uint16_t idx = vf->vf_idx;
    // One bit per VF across two words: VF 37 is bit 5 of the second.
    Write(hw, kRegResetEvents + idx / 32, 1u << (idx % 32));
    vf->mbx.timeout = 0;
    if (vf->mbx.ops.disconnect != nullptr) vf->mbx.ops.disconnect(hw, &vf->mbx);
    const uint32_t stride = Stride(hw);
    const uint32_t m = stride * idx;
    // Points every map entry of the VF at queue 0 while its own queues are rebuilt; the loops at
    // the end restore them.
    for (uint32_t i = 0; i < stride; ++i) {
        Write(hw, kRegTxMap + m + i, 0);
        Write(hw, kRegRxMap + m + i, 0);
    }
    const uint32_t q = swq_vf_queue_index(hw, idx);
    const uint32_t queues = swq_queues_per_pool(hw);
    const uint32_t vlan = vf->forced_vid != 0 ? vf->forced_vid : vf->software_vid;
    for (uint32_t i = 0; i < queues; ++i) {
        Write(hw, SwqQueueRegister(SWQ_REG_TX_DESC_CTRL, q + i), 0);
        Write(hw, SwqQueueRegister(SWQ_REG_TX_QUEUE_CTRL, q + i), VfQueueControl(vlan, idx));
        Write(hw, SwqQueueRegister(SWQ_REG_RX_DESC_CTRL, q + i), kRxVfDescriptorControl);
        Write(hw, SwqQueueRegister(SWQ_REG_RX_QUEUE_CTRL, q + i), uint32_t{idx} << 2 | kRxVfQueue);
    }
    // The same values as at assignment. A configured rate is lost here and comes back when the VF
    // enables its port, which calls swq_iov_configure_rate_pf.
    Write(hw, kRegMaxCredit + idx, 0);
    Write(hw, kRegRate + idx, 0);
    Write(hw, kRegCredit + idx, 0x1FFFFF);
    // The vectors before the VF's chain into its predecessor again, then its own chain.
    if (idx > 0)
        swq_iov_assign_int_moderator_pf(hw, static_cast<uint16_t>(idx - 1));
    else
        swq_update_int_moderator_pf(hw);
    // Relinks the VF's vectors as swq_iov_assign_resources_pf did, but enters at the first one,
    // since none of the others can be assumed unmasked after a reset.
    const uint32_t f = swq_vf_vector_index(hw, idx);
    const uint32_t n = swq_vectors_per_pool(hw);
    Write(hw, ChainEntry(hw, idx), f);
    for (uint32_t j = f + 1; j < f + n; ++j) Write(hw, kRegModeratorChain + 2 * j, j - 1);
    for (uint32_t w = 0; w < 16; ++w) Write(hw, kRegMailboxMemory + 16u * idx + w, 0);
    // The VLAN and RSS tables are indexed by vsi, unlike the mailbox memory and queues, which go
    // by the VF number. Mixing the two would wipe another function's entries.
    const uint32_t vsi = vf->vsi;
    for (uint32_t w = 0; w < kVlanWordsPerVsi; ++w)
        Write(hw, SWQ_REG_VLAN_TABLE + kVlanWordsPerVsi * vsi + w, 0);
    for (uint32_t w = 0; w < 32; ++w) Write(hw, kRegRssTable + 32 * vsi + w, 0);
    // Ten words are cleared although the keys lie 16 words apart.
    for (uint32_t w = 0; w < 10; ++w) Write(hw, kRegRssKey + 16 * vsi + w, 0);
    Write(hw, kRegRssControl + vsi, 0);
    uint32_t low = 0, high = 0;
    MacWords(vf->mac, &low, &high);
    // The test comes before the decrement, so the unsigned index stops at 0, and the VF's first
    // queue is mapped last.
    for (uint32_t i = queues; i-- > 0;) {
        const uint32_t queue = q + i;
        Write(hw, SwqQueueRegister(SWQ_REG_TX_BASE_LOW, queue), low);
        Write(hw, SwqQueueRegister(SWQ_REG_TX_BASE_HIGH, queue), high);
        Write(hw, SwqQueueRegister(SWQ_REG_TX_LENGTH, queue),
              uint32_t{hw->mac.throttle_scale} << 9);
        Write(hw, kRegTxMap + m + i, queue);
        Write(hw, kRegRxMap + m + i, queue);
    }
    for (uint32_t i = queues; i < stride; ++i) {
        Write(hw, kRegTxMap + m + i, q);
        Write(hw, kRegRxMap + m + i, q);
    }
    return SWQ_SUCCESS;
}

int32_t swq_iov_set_lport_pf(swq_hw* hw, swq_vf_info* vf, uint16_t lport_idx, uint8_t flags) {
    PaxPrintDebugMessage(kEntryMask, "Entering %s\n", "swq_iov_set_lport_pf");
    // The sum is cut to 16 bits, so the validity check sees the wrapped value; on refusal the VF's
    // record stays unchanged.
    const uint16_t glort = static_cast<uint16_t>(hw->mac.dglort_map + lport_idx);
    if (!swq_glort_valid_pf(hw, glort)) return SWQ_ERR_INVALID_ARGUMENT;
    // Replaces the whole byte, dropping earlier permissions, and always adds the granted bit.
    vf->vf_flags = static_cast<uint8_t>(flags | kLportGranted);
    vf->glort = glort;
    return SWQ_SUCCESS;
}

int32_t swq_iov_reset_lport_pf(swq_hw* hw, swq_vf_info* vf) {
    PaxPrintDebugMessage(kEntryMask, "Entering %s\n", "swq_iov_reset_lport_pf");
    // Switch and VF are told only if the port was on, and before the glort that names it is
    // cleared.
    if (vf->vf_flags >= kPortEnabled) {
        swq_update_lport_state_pf(hw, vf->glort, 1, false);
        uint32_t msg[1] = {};
        swq_tlv_msg_init(msg, SWQ_VF_MSG_ID_LPORT_STATE);
        Send(hw, vf, msg);
    }
    // Without the granted bit further lport-state requests are refused until swq_iov_set_lport_pf
    // runs again.
    vf->vf_flags = 0;
    vf->glort = 0;
    return SWQ_SUCCESS;
}

void swq_iov_update_stats_pf(swq_hw* hw, swq_hw_stats_q* q, uint16_t vf_idx) {
    const uint16_t queues = swq_queues_per_pool(hw);
    // q holds this VF's queues from index 0, while the chip index starts at the VF's first queue.
    swq_update_hw_stats_q(hw, q, swq_vf_queue_index(hw, vf_idx), queues);
}

int32_t swq_iov_select_vid(const swq_vf_info* vf, uint16_t vid) {
    // VID 0 asks for the default, and a forced VID wins over the software one. With VID 100
    // forced, 0 and 100 both give 100 and any other is refused. Errors are negative, so callers
    // test the sign before using the result as a VID.
    if (vid == 0) return vf->forced_vid != 0 ? vf->forced_vid : vf->software_vid;
    if (vf->forced_vid != 0 && vid != vf->forced_vid) return SWQ_ERR_INVALID_ARGUMENT;
    return vid;
}

uint8_t swq_iov_supported_xcast_mode_pf(const swq_vf_info* vf, uint8_t mode) {
    // Fallback order, each mode's permission being the bit of its own number. With flags 0x0A a
    // request for mode 2 finds bits 2 and 0 clear and settles on 1.
    static const uint8_t kOrder[] = {2, 0, 1, 3};
    uint32_t from = 0;
    switch (mode) {
        case 2:
            from = 0;
            break;
        case 0:
            from = 1;
            break;
        case 1:
            from = 2;
            break;
        case 3:
            from = 3;
            break;
        default:
            return kModeDisabled;
    }
    for (uint32_t i = from; i < 4; ++i)
        if ((vf->vf_flags & (1u << kOrder[i])) != 0) return kOrder[i];
    return kModeDisabled;
}

// ---- A VF's messages --------------------------------------------------------------------------

int32_t swq_iov_msg_msix_pf(swq_hw* hw, uint32_t** /*results*/, swq_mbx_info* mbx) {
    // The message only signals that the VF's vector masks changed; the state itself is read from
    // the registers.
    return swq_iov_assign_int_moderator_pf(hw, VfOf(mbx)->vf_idx);
}

namespace {

// A VLAN of a MAC/VLAN attribute: bit 15 asks to clear; the rest through the VF's VLAN rules.
int32_t VfVlan(const swq_vf_info* vf, uint16_t vlan, bool* set, uint16_t* out) {
    *set = (vlan & 0x8000) == 0;
    // Bit 15 is stripped first, otherwise a clear request for the forced VID would compare unequal
    // and be refused.
    const int32_t selected = swq_iov_select_vid(vf, static_cast<uint16_t>(vlan & 0x7FFF));
    if (selected < 0) return selected;
    *out = static_cast<uint16_t>(selected);
    return SWQ_SUCCESS;
}

}  // namespace

int32_t swq_iov_msg_mac_vlan_pf(swq_hw* hw, uint32_t** results, swq_mbx_info* mbx) {
    swq_vf_info* vf = VfOf(mbx);
    // Filters may change only while the port is on. The attributes then run in turn: a failure
    // stops the later ones, but updates already made stay.
    if (vf->vf_flags < kPortEnabled) return SWQ_ERR_INVALID_ARGUMENT;
    int32_t err = SWQ_SUCCESS;
    if (results[SWQ_MAC_VLAN_ATTR_VLAN] != nullptr) {
        uint32_t value = 0;
        err = swq_tlv_attr_get_value(results[SWQ_MAC_VLAN_ATTR_VLAN], &value, 4);
        const bool set = (value & 0x8000) == 0;
        value &= ~0x8000u;
        if (err == SWQ_SUCCESS) {
            // Nonzero upper bits mean a range, which cannot be matched against a single forced
            // VID, so a VF with one may not send ranges.
            if ((value >> 16) != 0) {
                if (vf->forced_vid != 0) err = SWQ_ERR_INVALID_ARGUMENT;  // a range: whole
            } else {
                const int32_t selected = swq_iov_select_vid(vf, static_cast<uint16_t>(value));
                if (selected < 0)
                    err = selected;
                else
                    value = static_cast<uint32_t>(selected);
            }
        }
        if (err == SWQ_SUCCESS) err = swq_update_vlan(hw, value, vf->vsi, set);
    }
    if (err == SWQ_SUCCESS && results[SWQ_MAC_VLAN_ATTR_MAC] != nullptr) {
        uint8_t mac[6] = {};
        uint16_t vlan = 0;
        err = swq_tlv_attr_get_mac_vlan(results[SWQ_MAC_VLAN_ATTR_MAC], mac, &vlan);
        // Once the PF has given the VF a valid unicast address, the VF may add or remove only that
        // one; without it any address goes on to the switch update.
        if (err == SWQ_SUCCESS && swq_is_valid_unicast(vf->mac))
            for (int i = 0; i < 6; ++i)
                if (mac[i] != vf->mac[i]) err = SWQ_ERR_INVALID_ARGUMENT;
        bool set = false;
        if (err == SWQ_SUCCESS) err = VfVlan(vf, vlan, &set, &vlan);
        if (err == SWQ_SUCCESS) err = swq_update_uc_addr(hw, vf->glort, mac, vlan, set, 0);
    }
    if (err == SWQ_SUCCESS && results[SWQ_MAC_VLAN_ATTR_MULTICAST] != nullptr) {
        uint8_t mac[6] = {};
        uint16_t vlan = 0;
        // Needs mode 0, 1 or 2 to be on (bits 4 to 6); mode 3 alone, the state right after
        // enabling, does not admit multicast filters.
        if ((vf->vf_flags & 0x70) == 0) return SWQ_ERR_INVALID_ARGUMENT;
        err = swq_tlv_attr_get_mac_vlan(results[SWQ_MAC_VLAN_ATTR_MULTICAST], mac, &vlan);
        bool set = false;
        if (err == SWQ_SUCCESS) err = VfVlan(vf, vlan, &set, &vlan);
        if (err == SWQ_SUCCESS) err = swq_update_mc_addr(hw, vf->glort, mac, vlan, set);
    }
    return err;
}

int32_t swq_iov_msg_lport_state_pf(swq_hw* hw, uint32_t** results, swq_mbx_info* mbx) {
    swq_vf_info* vf = VfOf(mbx);
    if ((vf->vf_flags & kLportGranted) == 0) return SWQ_ERR_INVALID_ARGUMENT;
    int32_t err = SWQ_SUCCESS;
    // The new bits have the width of vf_flags. Mode 4 (none the VF may use) has no bit in it;
    // the switch takes no such mode, so that answer fails and the port and vf_flags stay as
    // they were, in agreement.
    uint8_t bits = 0;
    if (results[SWQ_LPORT_STATE_ATTR_XCAST_MODE] != nullptr) {
        uint8_t mode = 0;
        if (swq_tlv_attr_get_value(results[SWQ_LPORT_STATE_ATTR_XCAST_MODE], &mode, 1) != 0)
            return SWQ_ERR_INVALID_ARGUMENT;
        // The granted bit is required above, so modes 0 to 3 always find an answer here; only a
        // request beyond 3 yields kModeDisabled.
        mode = swq_iov_supported_xcast_mode_pf(vf, mode);
        bits = static_cast<uint8_t>(0x10u << mode);
        // The bit for a mode that is on lies four above its permission bit. The switch is asked
        // only if the mode is not already on.
        if ((vf->vf_flags & bits) == 0) err = swq_update_xcast_mode_pf(hw, vf->glort, mode);
    } else if (results[SWQ_LPORT_STATE_ATTR_DISABLE] == nullptr) {
        // Enable: the port starts over, at the VF's rate, and the VF hears it is ready.
        if (vf->vf_flags >= kPortEnabled) {
            err = swq_update_lport_state_pf(hw, vf->glort, 1, false);
            // Dropping the high bits makes the comparison below see a port that is off, so it is
            // switched on again.
            if (err == SWQ_SUCCESS) vf->vf_flags &= 0x0F;
        }
        swq_iov_configure_rate_pf(hw, vf->vf_idx, vf->rate);
        // This is the bit for mode 3, so a newly enabled port starts there until the VF asks for
        // another mode.
        bits = 0x80;
        uint32_t reply[2] = {};
        swq_tlv_msg_init(reply, SWQ_VF_MSG_ID_LPORT_STATE);
        swq_tlv_attr_put_bool(reply, SWQ_LPORT_STATE_ATTR_READY);
        Send(hw, vf, reply);
    }
    // Taken after the enable branch, which may have cleared the bits. A change from mode 1 to 2
    // leaves the port on and needs no state update; a disable request keeps bits at 0 and turns it
    // off.
    const bool enabled = vf->vf_flags >= kPortEnabled;
    if (err == SWQ_SUCCESS && enabled != (bits != 0))
        err = swq_update_lport_state_pf(hw, vf->glort, 1, bits != 0);
    // The record follows only when the switch accepted the change, and the permission bits are
    // carried over untouched.
    if (err == SWQ_SUCCESS)
        vf->vf_flags = static_cast<uint8_t>((bits & 0xF0) | (vf->vf_flags & 0x0F));
    return err;
}
