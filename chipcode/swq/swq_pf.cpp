// The switch host's physical-function operations.
#include "chipcode/swq/swq_pf.h"

#include "chipcode/swq/swq_common.h"
#include "chipcode/swq/swq_io.h"
#include "chipcode/swq/swq_iov.h"
#include "chipcode/swq/swq_mbx.h"
#include "chipcode/swq/swq_regs.h"
#include "chipcode/swq/swq_tlv.h"
#include "chipcode/swq/swq_vf.h"
#include "pax/src/paxdebug.h"
#include "pax/src/paxgenericpci.h"
#include "pax/src/paxos.h"
#include "pax/src/paxslots.h"

namespace {

constexpr uint32_t kEntryMask = 0x10000;

// Function word of a fault block: bit 15 valid, bit 14 the PF, bits 8-13 the VF, bits 0-7 the
// fault's type. Writing the valid bit frees the block for the next fault.
constexpr uint32_t kFaultValid = 0x8000;
constexpr uint32_t kFaultPf = 0x4000;

// The upper half is the mask and the lower half the first glort. 0xFF00 over 0x7000 gives the PF
// glorts 0x7000 to 0x70FF and passes the checks of swq_msg_lport_map_pf.
constexpr uint32_t kEmulatedLportMap = 0xFF007000;

// The 28 bytes are the seven words that swq_msg_err_pf unpacks: a status and three pairs of used
// and available counts. Both sizes must change together.
const swq_tlv_attr kErrorAttributes[] = {
    {SWQ_PF_ATTR_ID_ERR, SWQ_TLV_LE_STRUCT, 28},
    {SWQ_TLV_TABLE_END, 0, 0},
};
const swq_tlv_attr kLportMapAttributes[] = {
    {SWQ_PF_ATTR_ID_ERR, SWQ_TLV_LE_STRUCT, 28},
    {SWQ_PF_ATTR_ID_LPORT_MAP, SWQ_TLV_UNSIGNED, 4},
    {SWQ_TLV_TABLE_END, 0, 0},
};
const swq_tlv_attr kPvidAttributes[] = {
    {SWQ_PF_ATTR_ID_UPDATE_PVID, SWQ_TLV_UNSIGNED, 4},
    {SWQ_TLV_TABLE_END, 0, 0},
};

// Registers of the PF's own operations (indexes).
constexpr uint32_t kRegMsixControl = 0x11003;  // + 4i: 0 while vector i is in use
constexpr uint32_t kRegModeratorControl = 0x12000;
constexpr uint32_t kRegModeratorChain = 0x12800;  // + 2i
// Equals kRegModeratorChain + 2 * 256, the slot just past the PF's vectors 0 to 255.
constexpr uint32_t kRegModeratorAfterPf = 0x12A00;
constexpr uint32_t kRegResetDone = 0x13000;
constexpr uint32_t kResetDoneBit = 0x100;
constexpr uint32_t kRegTxMap = 0x2800;
constexpr uint32_t kRegRxMap = 0x3000;
constexpr uint32_t kMapEntries = 2048;
constexpr uint32_t kRegTxCache = 0x800C;
constexpr uint32_t kRegRxSourceGlort = 0x400E;
constexpr uint32_t kRegTxSourceGlort = 0x800D;
constexpr uint32_t kPfQueues = 256;
// One bit per VLAN: 128 words of 32 bits cover VLANs 0 to 4095.
constexpr uint32_t kVlanWordsPerVsi = 128;
constexpr uint32_t kVsis = 64;
constexpr uint32_t kAriCapability = 0x190;

using swqio::Read;
using swqio::Write;

}  // namespace

int32_t swq_get_fault_pf(swq_hw* hw, int32_t type, swq_fault* fault) {
    PaxPrintDebugMessage(kEntryMask, "Entering %s\n", "swq_get_fault_pf");
    // The type doubles as the register index of the fault block, so anything but these three
    // values would read and write unrelated registers.
    if (type != SWQ_FAULT_BLOCK_PCA && type != SWQ_FAULT_BLOCK_THI && type != SWQ_FAULT_BLOCK_FUM)
        return SWQ_ERR_INVALID_ARGUMENT;
    const uint32_t block = static_cast<uint32_t>(type);
    const uint32_t function = Read(hw, block + 3);
    // An idle block gives the same error as a bad type, and the caller's fault structure is left
    // untouched.
    if ((function & kFaultValid) == 0) return SWQ_ERR_INVALID_ARGUMENT;
    fault->address = static_cast<uint64_t>(Read(hw, block + 1)) << 32 | Read(hw, block);
    fault->detail = Read(hw, block + 2);
    // Must come after the address and detail are read, since the freed block may be overwritten by
    // the next fault.
    Write(hw, block + 3, kFaultValid);
    // The PF is reported as function 0 and VF n as n + 1. For example, a function word of 0x8512
    // has the PF bit clear and 5 in the VF bits, so func becomes 6 and type 0x12.
    fault->func =
        (function & kFaultPf) != 0 ? 0 : static_cast<uint8_t>(1 + ((function >> 8) & 0x3F));
    fault->type = static_cast<uint8_t>(function);
    return SWQ_SUCCESS;
}

// ---- Reset and initialisation -------------------------------------------------------------------

int32_t swq_reset_hw_pf(swq_hw* hw) {
    PaxPrintDebugMessage(kEntryMask, "Entering %s\n", "swq_reset_hw_pf");
    Write(hw, SWQ_REG_RESET_PATTERN, 0x55555555);
    Write(hw, kRegModeratorChain, 0);
    Write(hw, kRegModeratorControl, 0);
    // Clear both queue maps before the queues are disabled and the data path is reset.
    for (uint32_t i = 0; i < kMapEntries; ++i) {
        Write(hw, kRegTxMap + i, 0);
        Write(hw, kRegRxMap + i, 0);
    }
    // There are three outcomes. Requests still pending are counted and the reset continues; any
    // other failure returns before the reset; and a clean stop still requires the DMA engine to be
    // idle, or the caller gets SWQ_ERR_DMA_PENDING.
    const int32_t disabled = swq_disable_queues_generic(hw, kPfQueues);
    if (disabled == SWQ_ERR_REQUESTS_PENDING) {
        ++hw->mac.pending_disable_resets;  // the data-path reset goes ahead
    } else if (disabled != SWQ_SUCCESS) {
        return disabled;
    } else if ((Read(hw, SWQ_REG_DMA_CTRL) & SWQ_DMA_CTRL_BUSY) != 0) {
        return SWQ_ERR_DMA_PENDING;
    }
    Write(hw, SWQ_REG_DMA_CTRL, SWQ_DMA_CTRL_DATA_PATH_RESET);
    // The value is discarded: the read pushes the posted reset write out to the device, so that
    // the wait below starts after the reset has been issued.
    Read(hw, SWQ_REG_CTRL);
    PaxSleepMicroseconds(1000);
    Write(hw, SWQ_SM_MBX_CTRL, 0x600);
    return (Read(hw, kRegResetDone) & kResetDoneBit) != 0 ? SWQ_SUCCESS : SWQ_ERR_RESET_FAILED;
}

int32_t swq_init_hw_pf(swq_hw* hw) {
    PaxPrintDebugMessage(kEntryMask, "Entering %s\n", "swq_init_hw_pf");
    // Map slot 0 open to any glort, the others closed.
    Write(hw, SWQ_REG_DGLORT_DEC, 0);
    Write(hw, SWQ_REG_DGLORT_MAP, 0);
    // A slot of 0xFFFF has an empty mask and a first glort of 0xFFFF. A glort masked with 0 is 0,
    // which never equals 0xFFFF, so nothing matches.
    for (uint32_t i = 1; i < 8; ++i) Write(hw, SWQ_REG_DGLORT_MAP + i, 0xFFFF);
    Write(hw, kRegModeratorChain, 0);
    Write(hw, kRegModeratorAfterPf, 0);
    // Link each vector to the one below it, so a walk begun at any vector runs down to 0. The
    // moderator is switched on only once the chain is complete.
    for (uint32_t i = 1; i < 256; ++i) Write(hw, kRegModeratorChain + 2 * i, i - 1);
    Write(hw, kRegModeratorControl, 0x400);
    for (uint32_t q = 0; q < kPfQueues; ++q) {
        Write(hw, SwqQueueRegister(kRegTxCache, q), (q << 3) | 0x50000);
        // The default VLAN goes into the upper half of each queue's control register.
        // swq_msg_update_pvid_pf only stores a new value and does not rewrite these registers.
        Write(hw, SwqQueueRegister(SWQ_REG_TX_QUEUE_CTRL, q),
              uint32_t{hw->mac.default_vid} << 16 | 0x1000003F);
        Write(hw, SwqQueueRegister(SWQ_REG_TX_3, q), 0x2A20);
        Write(hw, SwqQueueRegister(SWQ_REG_RX_3, q), 0xA220);
    }
    uint32_t interval = 0;
    // Slower links get a larger throttle scale and a smaller interval field. An unlisted speed is
    // not an error: it leaves both at 0.
    switch (hw->bus.speed) {
        case 2500:
            hw->mac.throttle_scale = 2;
            interval = 0x03800000;
            break;
        case 5000:
            hw->mac.throttle_scale = 1;
            interval = 0x04000000;
            break;
        case 8000:
            hw->mac.throttle_scale = 0;
            interval = 0x04800000;
            break;
        default:
            hw->mac.throttle_scale = 0;
            interval = 0;
            break;
    }
    Write(hw, 0x20C5, 0x00300FF6);
    Write(hw, 0x20C6, 0x39);
    // Written after the queue and interrupt setup above. The interval occupies high bits that do
    // not overlap 0x8111, so the OR keeps both parts intact.
    Write(hw, SWQ_REG_DMA_CTRL, interval | 0x8111);
    hw->mac.max_queues = 128;
    // Without ARI a PCI device has eight function numbers, which leaves seven for VFs beside the
    // PF.
    hw->iov.total_vfs = swq_is_ari_hierarchy_pf(hw) ? 64 : 7;
    return SWQ_SUCCESS;
}

bool swq_is_ari_hierarchy_pf(swq_hw* hw) {
    return (PaxReadPciExConfig16(hw->back, kAriCapability) & 0x10) != 0;
}

// Both speed and width must equal the device's capability; a link that trained lower in either one
// fails the test.
bool swq_is_slot_appropriate_pf(swq_hw* hw) {
    return hw->bus.speed == hw->bus_caps.speed && hw->bus.width == hw->bus_caps.width;
}

// ---- VLANs and addresses ------------------------------------------------------------------------

// The 32-bit vid carries the first VLAN in bits 0-11 and the count of further VLANs in bits
// 16-31. A range must lie within the VSI's own table: VLANs 0 to 4095 of VSIs 0 to 63 (a VF's
// request could otherwise reach another VSI's table).
int32_t swq_update_vlan_pf(swq_hw* hw, uint32_t vid, uint8_t vsi, bool set) {
    PaxPrintDebugMessage(kEntryMask, "Entering %s\n", "swq_update_vlan_pf");
    if (vsi >= kVsis) return SWQ_ERR_INVALID_ARGUMENT;
    uint32_t len = vid >> 16;
    // Bit 15 of the VLAN field is dropped here, whereas bits 12 to 14 survive and make the range
    // check fail.
    const uint32_t start = vid & 0x7FFF;
    // As len counts the VLANs after the first, the last one is start + len. Start 4095 with len 0
    // passes; start 4000 with len 96 would reach 4096 and is refused. The largest possible sum is
    // far below 32-bit overflow.
    if (len >= 4096 || start >= 4096 || start + len >= 4096) return SWQ_ERR_INVALID_ARGUMENT;
    uint32_t reg = SWQ_REG_VLAN_TABLE + kVlanWordsPerVsi * vsi + start / 32;
    uint32_t bit = start % 32;
    // Each pass handles one table word. For VLANs 30 to 35 (start 30, len 5) the first mask is
    // 0xC0000000 and len falls to 3; the second is 0xF for VLANs 32 to 35, and len wraps to a huge
    // value that ends the loop. This depends on len being unsigned.
    while (len < 4096) {
        const uint32_t word = Read(hw, reg);
        uint32_t mask = (0xFFFFFFFFu >> (len < 31 ? 31 - len : 0)) << bit;
        // When setting, keep the bits now 0; when clearing, those now 1. The XOR below then flips
        // exactly these, and a word that is already right is not written.
        mask &= set ? ~word : word;  // only the bits that change
        if (mask != 0) Write(hw, reg, word ^ mask);
        len -= 32 - bit;  // wraps past 4095 once the last VLAN is done
        ++reg;
        bit = 0;
    }
    return SWQ_SUCCESS;
}

// The low bit of the first byte marks group addresses, so multicast and broadcast both fail, as
// does all zeros. The pointer is not checked here; swq_update_uc_addr_pf tests it for null first.
bool swq_is_valid_unicast(const uint8_t* mac) {
    bool zero = true;
    for (int i = 0; i < 6; ++i) zero = zero && mac[i] == 0;
    return !zero && (mac[0] & 1) == 0;
}

int32_t swq_read_mac_addr_pf(swq_hw* hw) {
    PaxPrintDebugMessage(kEntryMask, "Entering %s\n", "swq_read_mac_addr_pf");
    // Under emulation, plant an address in the layout checked below: 0xFF in the low byte of the
    // high register and in the top byte of the low one, with three address bytes in each.
    if (hw->sm_emulated != 0) {
        Write(hw, SWQ_REG_MAC_HIGH, 0x00DEADFF);
        Write(hw, SWQ_REG_MAC_LOW, 0xFFBEEFFF);
    }
    uint8_t mac[6] = {};
    const uint32_t high = Read(hw, SWQ_REG_MAC_HIGH);
    if ((high & 0xFF) != 0xFF) return SWQ_ERR_INVALID_MAC_ADDR;
    mac[0] = static_cast<uint8_t>(high >> 24);
    mac[1] = static_cast<uint8_t>(high >> 16);
    mac[2] = static_cast<uint8_t>(high >> 8);
    const uint32_t low = Read(hw, SWQ_REG_MAC_LOW);
    if ((low >> 24) != 0xFF) return SWQ_ERR_INVALID_MAC_ADDR;
    mac[3] = static_cast<uint8_t>(low >> 16);
    mac[4] = static_cast<uint8_t>(low >> 8);
    mac[5] = static_cast<uint8_t>(low);
    // Reached only after both markers have passed, so a failed read leaves the previous permanent
    // and current addresses as they were.
    for (int i = 0; i < 6; ++i) hw->mac.perm_addr[i] = hw->mac.addr[i] = mac[i];
    return SWQ_SUCCESS;
}

int32_t swq_update_xc_addr_pf(swq_hw* hw, uint16_t glort, const uint8_t* mac, uint16_t vid,
                              bool add, uint8_t flags) {
    PaxPrintDebugMessage(kEntryMask, "Entering %s\n", "swq_update_xc_addr_pf");
    vid &= 0x7FFF;
    if (!swq_glort_valid_pf(hw, glort) || vid >= 4096) return SWQ_ERR_INVALID_ARGUMENT;
    // Word 0 holds the last four address bytes and word 1 the first two, with the VLAN above them.
    // Word 2 has the glort, the flags from bit 16, and an action in bit 24: 0 adds, 1 deletes.
    const uint32_t update[3] = {
        uint32_t{mac[2]} << 24 | uint32_t{mac[3]} << 16 | uint32_t{mac[4]} << 8 | mac[5],
        uint32_t{mac[0]} << 8 | mac[1] | uint32_t{vid} << 16,
        glort | uint32_t{flags} << 16 | (add ? 0u : 1u) << 24,
    };
    // Five words: the message header, the attribute header and the three words of the update.
    uint32_t msg[5] = {};
    swq_tlv_msg_init(msg, SWQ_PF_MSG_ID_MAC_UPDATE);
    swq_tlv_attr_put_le_struct(msg, SWQ_PF_ATTR_ID_MAC_UPDATE, update, sizeof update);
    // The returned status is that of queuing. The switch manager's verdict arrives separately,
    // under the same message ID, and swq_msg_err_pf records it.
    return hw->mbx.ops.enqueue_tx(hw, &hw->mbx, msg);
}

int32_t swq_update_uc_addr_pf(swq_hw* hw, uint16_t glort, const uint8_t* mac, uint16_t vid,
                              bool add, uint8_t flags) {
    if (mac == nullptr || !swq_is_valid_unicast(mac)) return SWQ_ERR_INVALID_ARGUMENT;
    return swq_update_xc_addr_pf(hw, glort, mac, vid, add, flags);
}

int32_t swq_update_mc_addr_pf(swq_hw* hw, uint16_t glort, const uint8_t* mac, uint16_t vid,
                              bool add) {
    // Only the group bit is required, so the broadcast address is accepted here as well.
    if (mac == nullptr || (mac[0] & 1) == 0) return SWQ_ERR_INVALID_ARGUMENT;
    return swq_update_xc_addr_pf(hw, glort, mac, vid, add, 0);
}

int32_t swq_update_xcast_mode_pf(swq_hw* hw, uint16_t glort, uint8_t mode) {
    PaxPrintDebugMessage(kEntryMask, "Entering %s\n", "swq_update_xcast_mode_pf");
    if (mode > 3 || !swq_glort_valid_pf(hw, glort)) return SWQ_ERR_INVALID_ARGUMENT;
    uint32_t msg[3] = {};
    swq_tlv_msg_init(msg, SWQ_PF_MSG_ID_XCAST_MODES);
    swq_tlv_attr_put_value(msg, SWQ_PF_ATTR_ID_XCAST_MODE, uint32_t{mode} << 16 | glort, 4);
    return hw->mbx.ops.enqueue_tx(hw, &hw->mbx, msg);
}

int32_t swq_update_lport_state_pf(swq_hw* hw, uint16_t glort, uint16_t count, bool enable) {
    PaxPrintDebugMessage(kEntryMask, "Entering %s\n", "swq_update_lport_state_pf");
    // Tested before the glort, so a request for no ports succeeds without a valid map and sends
    // nothing.
    if (count == 0) return SWQ_SUCCESS;
    if (!swq_glort_valid_pf(hw, glort)) return SWQ_ERR_INVALID_ARGUMENT;
    // A disabled logical port is given the mode that takes no traffic first.
    if (!enable) swq_update_xcast_mode_pf(hw, glort, 3);
    uint32_t msg[3] = {};
    swq_tlv_msg_init(msg, enable ? SWQ_PF_MSG_ID_LPORT_CREATE : SWQ_PF_MSG_ID_LPORT_DELETE);
    // The count sits above the first glort: 4 ports from 0x7000 are sent as 0x00047000.
    swq_tlv_attr_put_value(msg, SWQ_PF_ATTR_ID_PORT, uint32_t{count} << 16 | glort, 4);
    return hw->mbx.ops.enqueue_tx(hw, &hw->mbx, msg);
}

void swq_update_int_moderator_pf(swq_hw* hw) {
    PaxPrintDebugMessage(kEntryMask, "Entering %s\n", "swq_update_int_moderator_pf");
    // Keep the moderator off while its starting point moves; it is enabled again as the last step.
    Write(hw, kRegModeratorControl, 0);
    uint32_t last = 0;
    // Search downwards for the highest vector in use. Vector 0 is not examined, because last is
    // already 0 if no higher one is found.
    for (uint32_t i = 255; i >= 1; --i) {
        if (Read(hw, kRegMsixControl + 4 * i) == 0) {
            last = i;
            break;
        }
    }
    Write(hw, kRegModeratorAfterPf, last);
    // Vector 0's link is redirected to the highest PF vector only while there are no VFs;
    // otherwise it stays as it is.
    if (hw->iov.num_vfs == 0) Write(hw, kRegModeratorChain, last);
    Write(hw, kRegModeratorControl, 0x400);
}

int32_t swq_configure_dglort_map_pf(swq_hw* hw, swq_dglort_cfg* cfg) {
    PaxPrintDebugMessage(kEntryMask, "Entering %s\n", "swq_configure_dglort_map_pf");
    // These limits also keep each value inside its field of the decoder word: queue bits in 0-3,
    // VSI bits in 4-6, VSI base in 7-13 (64 needs all seven), class bits in 14-15, queue base in
    // 16-23 and RSS bits in 24-26.
    if (cfg == nullptr || cfg->idx > 7 || cfg->rss_bits > 7 || cfg->pc_bits > 3 ||
        cfg->vsi_bits > 6 || cfg->vsi_base > 64 || cfg->queue_bits > 8 || cfg->queue_base >= 256)
        return SWQ_ERR_INVALID_ARGUMENT;
    // Source glorts: one per VSI, on the queues of that VSI.
    uint32_t q = cfg->queue_base;
    uint32_t glort = cfg->glort;
    const uint32_t vsis = 1u << (cfg->vsi_bits + cfg->queue_bits);
    const uint32_t perVsi = 1u << (cfg->rss_bits + cfg->pc_bits);
    // With one VSI bit, one queue bit, one RSS bit, no class bits and glort 0x7000 from queue 0,
    // four glorts take two queues each: queues 0-1 get 0x7000 and queues 6-7 get 0x7003. Both
    // loops also stop at queue 256, as the exponents can ask for far more.
    for (uint32_t v = 0; v < vsis && q < kPfQueues; ++v) {
        for (uint32_t i = 0; i < perVsi && q < kPfQueues; ++i, ++q) {
            Write(hw, SwqQueueRegister(kRegTxSourceGlort, q), glort);
            Write(hw, SwqQueueRegister(kRegRxSourceGlort, q), glort);
        }
        glort = (glort + 1) & 0xFFFF;
    }
    // Priority classes.
    const uint32_t classes = 1u << cfg->pc_bits;
    const uint32_t span = 1u << (cfg->queue_bits + cfg->rss_bits + cfg->vsi_bits);
    // Classes are interleaved over the queues: with one class bit, even offsets from the base get
    // class 0 and odd ones class 1.
    for (uint32_t pc = 0; pc < classes; ++pc) {
        uint32_t n = 0;
        for (uint32_t queue = cfg->queue_base + pc; n < span && queue < kPfQueues;
             queue += classes, ++n) {
            const uint32_t reg = SwqQueueRegister(SWQ_REG_TX_QUEUE_CTRL, queue);
            // Replace only bits 7-9, so the default VLAN and the other settings from
            // swq_init_hw_pf survive.
            Write(hw, reg, (Read(hw, reg) & ~0x380u) | pc << 7);
        }
    }
    uint32_t decoder = uint32_t{cfg->rss_bits} << 24 | uint32_t{cfg->queue_base} << 16 |
                       uint32_t{cfg->pc_bits} << 14 | uint32_t{cfg->vsi_base} << 7 |
                       uint32_t{cfg->vsi_bits} << 4 | cfg->queue_bits;
    if (cfg->inner_rss != 0) decoder |= 0x08000000;
    Write(hw, SWQ_REG_DGLORT_DEC + cfg->idx, decoder);
    // The map's fixed glort bits (a shift of 32 or more leaves none).
    const uint32_t shift = uint32_t{cfg->vsi_bits} + cfg->queue_bits + cfg->shared_bits;
    // With two VSI bits, two queue bits and four shared bits the shift is 8, the mask part becomes
    // 0xFF000000, and glort 0x7000 yields 0xFF007000. The test for 32 is needed because C++ leaves
    // such a shift undefined. Slot 0 gets no fixed bits.
    const uint32_t fixed =
        cfg->idx == 0 || shift >= 32 ? 0u : static_cast<uint32_t>(0xFFFF0000u << shift);
    Write(hw, SWQ_REG_DGLORT_MAP + cfg->idx, fixed | cfg->glort);
    return SWQ_SUCCESS;
}

void swq_set_dma_mask_pf(swq_hw* hw, uint64_t mask) {
    // Only the upper 32 bits of the mask are used.
    Write(hw, SWQ_REG_DMA_MASK_HIGH, static_cast<uint32_t>(mask >> 32));
}

// ---- Logical ports ------------------------------------------------------------------------------

// A glort is the PF's when its fixed bits (the map's mask) are those of the map's first glort;
// without a map (0xFFFF) none is.
bool swq_glort_valid_pf(swq_hw* hw, uint16_t glort) {
    const uint32_t map = hw->mac.dglort_map;
    const uint16_t mask = static_cast<uint16_t>(map >> 16);
    // With map 0xFF007000, glort 0x7012 masks to 0x7000 and is accepted, while 0x7112 masks to
    // 0x7100 and is not.
    return (glort & mask) == (map & 0xFFFF);
}

int32_t swq_request_lport_map_pf(swq_hw* hw) {
    PaxPrintDebugMessage(kEntryMask, "Entering %s\n", "swq_request_lport_map_pf");
    if (hw->sm_emulated != 0) {
        // Where no switch manager answers, the PF plants the answer in its window.
        const uint32_t peer = Read(hw, SWQ_SM_MBX_PEER);
        // The reply is planted only if the low 12 bits of the header are 1; the request below is
        // queued either way.
        if ((peer & 0xFFF) == 1) {
            uint32_t reply[3] = {};
            swq_tlv_msg_init(reply, SWQ_PF_MSG_ID_LPORT_MAP);
            swq_tlv_attr_put_value(reply, SWQ_PF_ATTR_ID_LPORT_MAP, kEmulatedLportMap, 4);
            for (uint32_t i = 0; i < 3; ++i) Write(hw, SWQ_SM_MBX_PEER + 1 + i, reply[i]);
            // Advance the header by the three words just written, taking the field from 1 to 4. It
            // follows the words so that the header never announces data that is not there yet.
            Write(hw, SWQ_SM_MBX_PEER, peer + 3);
        }
    }
    uint32_t msg[1] = {};
    swq_tlv_msg_init(msg, SWQ_PF_MSG_ID_LPORT_MAP);
    return hw->mbx.ops.enqueue_tx(hw, &hw->mbx, msg);
}

// ---- Messages of the switch manager --------------------------------------------------------

int32_t swq_msg_lport_map_pf(swq_hw* hw, uint32_t** results, swq_mbx_info* /*mbx*/) {
    uint32_t map = 0;
    const int32_t err = swq_tlv_attr_get_value(results[SWQ_PF_ATTR_ID_LPORT_MAP], &map, 4);
    if (err != 0) return err;
    const uint16_t glort = static_cast<uint16_t>(map);
    // Adding a mask's lowest set bit to it carries out of 16 bits only for an unbroken run up to
    // bit 15: 0xFF00 + 0x0100 truncates to 0, whereas 0xF0F0 + 0x0010 gives 0xF100 and is refused.
    const uint16_t mask = static_cast<uint16_t>(map >> 16);
    // The mask must be a run of ones ending at bit 15 that leaves the first glort's free bits 0.
    if (mask == 0 || (glort & ~mask) != 0 || static_cast<uint16_t>((mask & -mask) + mask) != 0)
        return SWQ_ERR_INVALID_ARGUMENT;
    // Stored only once validated, because swq_glort_valid_pf judges later requests against this
    // value.
    hw->mac.dglort_map = map;
    return SWQ_SUCCESS;
}

int32_t swq_msg_update_pvid_pf(swq_hw* hw, uint32_t** results, swq_mbx_info* /*mbx*/) {
    if (results[SWQ_PF_ATTR_ID_UPDATE_PVID] == nullptr) return SWQ_ERR_INVALID_ARGUMENT;
    uint32_t value = 0;
    const int32_t err = swq_tlv_attr_get_value(results[SWQ_PF_ATTR_ID_UPDATE_PVID], &value, 4);
    if (err != 0) return err;
    const uint16_t glort = static_cast<uint16_t>(value);
    const uint16_t pvid = static_cast<uint16_t>(value >> 16);
    // The glort must belong to the current map, so a map has to be accepted before a default VLAN
    // can be.
    if (!swq_glort_valid_pf(hw, glort) || pvid >= 4096) return SWQ_ERR_INVALID_ARGUMENT;
    hw->mac.default_vid = pvid;
    return SWQ_SUCCESS;
}

int32_t swq_msg_err_pf(swq_hw* hw, uint32_t** results, swq_mbx_info* /*mbx*/) {
    uint32_t words[7] = {};
    const int32_t err =
        swq_tlv_attr_get_le_struct(results[SWQ_PF_ATTR_ID_ERR], words, sizeof words);
    if (err != 0) return err;
    hw->sm_error.status = static_cast<int32_t>(words[0]);
    // Pairs follow the status word: table 0 takes words 1 and 2, table 1 words 3 and 4, table 2
    // words 5 and 6.
    for (uint32_t i = 0; i < 3; ++i) {
        hw->sm_error.tables[i].used = words[1 + 2 * i];
        hw->sm_error.tables[i].avail = words[2 + 2 * i];
    }
    return SWQ_SUCCESS;
}

// Answers carry the ID of the request they belong to, so four of the requests share
// swq_msg_err_pf. The terminator must stay last; it also names the handler swq_tlv_msg_error.
const swq_msg_handler swq_pf_msg_table[] = {
    {SWQ_PF_MSG_ID_XCAST_MODES, kErrorAttributes, swq_msg_err_pf},
    {SWQ_PF_MSG_ID_MAC_UPDATE, kErrorAttributes, swq_msg_err_pf},
    {SWQ_PF_MSG_ID_LPORT_MAP, kLportMapAttributes, swq_msg_lport_map_pf},
    {SWQ_PF_MSG_ID_LPORT_CREATE, kErrorAttributes, swq_msg_err_pf},
    {SWQ_PF_MSG_ID_LPORT_DELETE, kErrorAttributes, swq_msg_err_pf},
    {SWQ_PF_MSG_ID_UPDATE_PVID, kPvidAttributes, swq_msg_update_pvid_pf},
    {SWQ_TLV_TABLE_END, nullptr, swq_tlv_msg_error},
};

// Messages from VFs have their own table, whose VF requests go to the swq_iov handlers. The MSI-X
// request has no attribute list.
const swq_msg_handler swq_pf_vf_msg_table[] = {
    {SWQ_TLV_MSG_ID_TEST, swq_tlv_msg_test_attr, swq_tlv_msg_test},
    {SWQ_VF_MSG_ID_MSIX, nullptr, swq_iov_msg_msix_pf},
    {SWQ_VF_MSG_ID_MAC_VLAN, swq_mac_vlan_attr, swq_iov_msg_mac_vlan_pf},
    {SWQ_VF_MSG_ID_LPORT_STATE, swq_lport_state_attr, swq_iov_msg_lport_state_pf},
    {SWQ_TLV_TABLE_END, nullptr, swq_tlv_msg_error},
};
