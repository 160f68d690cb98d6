// The switch host's virtual-function operations and the handlers of its PF's messages.
#include "chipcode/swq/swq_vf.h"

#include "chipcode/swq/swq_common.h"
#include "chipcode/swq/swq_io.h"
#include "chipcode/swq/swq_pf.h"
#include "chipcode/swq/swq_regs.h"
#include "chipcode/swq/swq_tlv.h"
#include "pax/src/paxdebug.h"
#include "pax/src/paxgenericpci.h"
#include "pax/src/paxos.h"
#include "pax/src/paxslots.h"

namespace {

constexpr uint32_t kEntryMask = 0x10000;
constexpr uint32_t kVfReset = 0x8;
constexpr uint32_t kVfQueues = 16;

using swqio::Read;
using swqio::Write;

int32_t Send(swq_hw* hw, const uint32_t* msg) {
    return hw->mbx.ops.enqueue_tx(hw, &hw->mbx, msg);
}

}  // namespace

const swq_tlv_attr swq_mac_vlan_attr[] = {
    {SWQ_MAC_VLAN_ATTR_VLAN, SWQ_TLV_UNSIGNED, 4},
    {SWQ_MAC_VLAN_ATTR_SET, SWQ_TLV_BOOL, 0},
    {SWQ_MAC_VLAN_ATTR_MAC, SWQ_TLV_MAC_ADDR, 6},
    {SWQ_MAC_VLAN_ATTR_DEFAULT_MAC, SWQ_TLV_MAC_ADDR, 6},
    {SWQ_MAC_VLAN_ATTR_MULTICAST, SWQ_TLV_MAC_ADDR, 6},
    {SWQ_TLV_TABLE_END, 0, 0},
};

const swq_tlv_attr swq_lport_state_attr[] = {
    {SWQ_LPORT_STATE_ATTR_DISABLE, SWQ_TLV_BOOL, 0},
    {SWQ_LPORT_STATE_ATTR_XCAST_MODE, SWQ_TLV_UNSIGNED, 1},
    {SWQ_LPORT_STATE_ATTR_READY, SWQ_TLV_BOOL, 0},
    {SWQ_TLV_TABLE_END, 0, 0},
};

const swq_msg_handler swq_vf_msg_table[] = {
    {SWQ_TLV_MSG_ID_TEST, swq_tlv_msg_test_attr, swq_tlv_msg_test},
    {SWQ_VF_MSG_ID_MAC_VLAN, swq_mac_vlan_attr, swq_msg_mac_vlan_vf},
    {SWQ_VF_MSG_ID_LPORT_STATE, swq_lport_state_attr, swq_msg_lport_state_vf},
    {SWQ_TLV_TABLE_END, nullptr, swq_tlv_msg_error},
};

// The PF's default MAC address and VLAN for this VF.
int32_t swq_msg_mac_vlan_vf(swq_hw* hw, uint32_t** results, swq_mbx_info* /*mbx*/) {
    uint8_t mac[6] = {};
    uint16_t vlan = 0;
    const int32_t err =
        swq_tlv_attr_get_mac_vlan(results[SWQ_MAC_VLAN_ATTR_DEFAULT_MAC], mac, &vlan);
    if (err != 0) return err;
    for (int i = 0; i < 6; ++i) hw->mac.perm_addr[i] = mac[i];
    hw->mac.default_vid = vlan & 0xFFF;
    hw->mac.vlan_override = (vlan & 0x8000) != 0;
    return SWQ_SUCCESS;
}

// Ready (attribute 2) gives the VF a logical port; anything else takes it away again.
int32_t swq_msg_lport_state_vf(swq_hw* hw, uint32_t** results, swq_mbx_info* /*mbx*/) {
    hw->mac.dglort_map = results[SWQ_LPORT_STATE_ATTR_READY] != nullptr ? 0xFFFF0000 : 0xFFFF;
    return SWQ_SUCCESS;
}

// ---- MAC operations -----------------------------------------------------------------------------

// Stops the queues and hands the PF's address and throttle scale back to the queue registers
// for the next start.
int32_t swq_stop_hw_vf(swq_hw* hw) {
    PaxPrintDebugMessage(kEntryMask, "Entering %s\n", "swq_stop_hw_vf");
    const int32_t stopped = swq_stop_hw_generic(hw);
    if (stopped != SWQ_SUCCESS && stopped != SWQ_ERR_REQUESTS_PENDING) return stopped;
    uint32_t low = 0, high = 0;
    const uint8_t* a = hw->mac.perm_addr;
    if (swq_is_valid_unicast(a)) {
        low = uint32_t{a[3]} << 24 | uint32_t{a[4]} << 16 | uint32_t{a[5]} << 8;
        high = 0xFFu << 24 | uint32_t{a[0]} << 16 | uint32_t{a[1]} << 8 | a[2];
    }
    for (uint32_t q = 0; q < hw->mac.max_queues; ++q) {
        Write(hw, SwqQueueRegister(SWQ_REG_TX_BASE_LOW, q), low);
        Write(hw, SwqQueueRegister(SWQ_REG_TX_BASE_HIGH, q), high);
        Write(hw, SwqQueueRegister(SWQ_REG_RX_BASE_LOW, q), low);
        Write(hw, SwqQueueRegister(SWQ_REG_RX_BASE_HIGH, q), high);
        Write(hw, SwqQueueRegister(SWQ_REG_TX_LENGTH, q), uint32_t{hw->mac.throttle_scale} << 9);
    }
    return stopped;
}

int32_t swq_reset_hw_vf(swq_hw* hw) {
    PaxPrintDebugMessage(kEntryMask, "Entering %s\n", "swq_reset_hw_vf");
    const int32_t stopped = swq_stop_hw_vf(hw);
    if (stopped == SWQ_ERR_REQUESTS_PENDING)
        ++hw->mac.pending_disable_resets;
    else if (stopped != SWQ_SUCCESS)
        return stopped;
    Write(hw, SWQ_REG_CTRL, kVfReset);
    Read(hw, SWQ_REG_CTRL);
    PaxSleepMicroseconds(1000);
    Write(hw, SWQ_REG_CTRL, 0);
    return (Read(hw, SWQ_REG_CTRL) & kVfReset) != 0 ? SWQ_ERR_RESET_FAILED : SWQ_SUCCESS;
}

// The VF's queues are those its PF mapped to it: queue i is the VF's while its registers answer
// and its descriptor cache is not queue 0's.
int32_t swq_init_hw_vf(swq_hw* hw) {
    PaxPrintDebugMessage(kEntryMask, "Entering %s\n", "swq_init_hw_vf");
    const uint32_t cache = Read(hw, SWQ_REG_TX_CACHE);
    if (Read(hw, SWQ_REG_TX_QUEUE_CTRL) == 0xFFFFFFFF ||
        Read(hw, SWQ_REG_RX_QUEUE_CTRL) == 0xFFFFFFFF) {
        hw->mac.max_queues = 0;
        return SWQ_ERR_NO_RESOURCES;
    }
    uint32_t i = 1;
    for (; cache != 0xFFFFFFFF && i < kVfQueues; ++i) {
        const uint32_t other = Read(hw, SwqQueueRegister(SWQ_REG_TX_CACHE, i));
        if (other == 0xFFFFFFFF || other == cache ||
            Read(hw, SwqQueueRegister(SWQ_REG_TX_QUEUE_CTRL, i)) == 0xFFFFFFFF ||
            Read(hw, SwqQueueRegister(SWQ_REG_RX_QUEUE_CTRL, i)) == 0xFFFFFFFF)
            break;
    }
    const int32_t disabled = swq_disable_queues_generic(hw, static_cast<uint16_t>(i));
    if (disabled != SWQ_SUCCESS) {
        hw->mac.max_queues = 0;
        return disabled;
    }
    hw->mac.max_queues = static_cast<uint16_t>(i);
    hw->mac.default_vid = static_cast<uint16_t>((Read(hw, SWQ_REG_TX_QUEUE_CTRL) >> 16) & 0xFFF);
    hw->mac.throttle_scale = static_cast<uint8_t>((Read(hw, SWQ_REG_TX_LENGTH) >> 9) & 0x7);
    return SWQ_SUCCESS;
}

bool swq_is_slot_appropriate_vf(swq_hw* /*hw*/) {
    return true;
}

int32_t swq_update_vlan_vf(swq_hw* hw, uint32_t vid, uint8_t vsi, bool set) {
    PaxPrintDebugMessage(kEntryMask, "Entering %s\n", "swq_update_vlan_vf");
    if (vsi != 0) return SWQ_ERR_INVALID_ARGUMENT;
    if ((((vid << 16) | vid) >> 28) != 0) return SWQ_ERR_INVALID_ARGUMENT;
    if (!set) vid |= 0x8000;
    uint32_t msg[3] = {};
    swq_tlv_msg_init(msg, SWQ_VF_MSG_ID_MAC_VLAN);
    swq_tlv_attr_put_value(msg, SWQ_MAC_VLAN_ATTR_VLAN, vid, 4);
    return Send(hw, msg);
}

int32_t swq_read_mac_addr_vf(swq_hw* hw) {
    PaxPrintDebugMessage(kEntryMask, "Entering %s\n", "swq_read_mac_addr_vf");
    uint8_t mac[6] = {};
    const uint32_t low = Read(hw, SWQ_REG_TX_BASE_LOW);
    if ((low & 0xFF) != 0) return SWQ_ERR_INVALID_MAC_ADDR;
    mac[3] = static_cast<uint8_t>(low >> 24);
    mac[4] = static_cast<uint8_t>(low >> 16);
    mac[5] = static_cast<uint8_t>(low >> 8);
    const uint32_t high = Read(hw, SWQ_REG_TX_BASE_HIGH);
    if ((high >> 24) != 0xFF) return SWQ_ERR_INVALID_MAC_ADDR;
    mac[0] = static_cast<uint8_t>(high >> 16);
    mac[1] = static_cast<uint8_t>(high >> 8);
    mac[2] = static_cast<uint8_t>(high);
    for (int i = 0; i < 6; ++i) hw->mac.perm_addr[i] = hw->mac.addr[i] = mac[i];
    return SWQ_SUCCESS;
}

int32_t swq_update_uc_addr_vf(swq_hw* hw, uint16_t /*glort*/, const uint8_t* mac, uint16_t vid,
                              bool add, uint8_t /*flags*/) {
    PaxPrintDebugMessage(kEntryMask, "Entering %s\n", "swq_update_uc_addr_vf");
    if (mac == nullptr || vid >= 4096 || !swq_is_valid_unicast(mac))
        return SWQ_ERR_INVALID_ARGUMENT;
    if (swq_is_valid_unicast(hw->mac.perm_addr))
        for (int i = 0; i < 6; ++i)
            if (mac[i] != hw->mac.perm_addr[i]) return SWQ_ERR_INVALID_ARGUMENT;
    uint32_t msg[4] = {};
    swq_tlv_msg_init(msg, SWQ_VF_MSG_ID_MAC_VLAN);
    swq_tlv_attr_put_mac_vlan(msg, SWQ_MAC_VLAN_ATTR_MAC, mac,
                              static_cast<uint16_t>(add ? vid : vid | 0x8000));
    return Send(hw, msg);
}

int32_t swq_update_mc_addr_vf(swq_hw* hw, uint16_t /*glort*/, const uint8_t* mac, uint16_t vid,
                              bool add) {
    PaxPrintDebugMessage(kEntryMask, "Entering %s\n", "swq_update_mc_addr_vf");
    if (mac == nullptr || vid >= 4096 || (mac[0] & 1) == 0) return SWQ_ERR_INVALID_ARGUMENT;
    uint32_t msg[4] = {};
    swq_tlv_msg_init(msg, SWQ_VF_MSG_ID_MAC_VLAN);
    swq_tlv_attr_put_mac_vlan(msg, SWQ_MAC_VLAN_ATTR_MULTICAST, mac,
                              static_cast<uint16_t>(add ? vid : vid | 0x8000));
    return Send(hw, msg);
}

void swq_update_int_moderator_vf(swq_hw* hw) {
    uint32_t msg[1] = {};
    swq_tlv_msg_init(msg, SWQ_VF_MSG_ID_MSIX);
    Send(hw, msg);
}

int32_t swq_update_lport_state_vf(swq_hw* hw, uint16_t /*glort*/, uint16_t /*count*/, bool enable) {
    PaxPrintDebugMessage(kEntryMask, "Entering %s\n", "swq_update_lport_state_vf");
    hw->mac.dglort_map = 0xFFFF;  // not ready until the PF answers
    uint32_t msg[2] = {};
    swq_tlv_msg_init(msg, SWQ_VF_MSG_ID_LPORT_STATE);
    if (!enable) swq_tlv_attr_put_bool(msg, SWQ_LPORT_STATE_ATTR_DISABLE);
    return Send(hw, msg);
}

int32_t swq_update_xcast_mode_vf(swq_hw* hw, uint16_t /*glort*/, uint8_t mode) {
    if (mode > 3) return SWQ_ERR_INVALID_ARGUMENT;
    uint32_t msg[3] = {};
    swq_tlv_msg_init(msg, SWQ_VF_MSG_ID_LPORT_STATE);
    swq_tlv_attr_put_value(msg, SWQ_LPORT_STATE_ATTR_XCAST_MODE, mode, 1);
    return Send(hw, msg);
}

int32_t swq_configure_dglort_map_vf(swq_hw* /*hw*/, swq_dglort_cfg* cfg) {
    return cfg == nullptr ? SWQ_ERR_INVALID_ARGUMENT : SWQ_SUCCESS;
}
