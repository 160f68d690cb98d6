// Virtual functions: the operation table, the reset through the mailbox (which also tells the
// VF its permanent address and multicast filter type), the requests a VF makes of its PF, the
// link check that also hears whether the PF still talks, and the VF register translator.
#include "chipcode/tenx/tenx_vf.h"

#include <cstring>

#include "chipcode/tenx/tenx_api.h"
#include "chipcode/tenx/tenx_common.h"
#include "chipcode/tenx/tenx_mbx.h"
#include "chipcode/tenx/tenx_osdep.h"

namespace {

constexpr uint32_t kCtrlRst = 0x4000000;
constexpr uint32_t kResetPolls = 200;
constexpr uint32_t kPostedTimeout = 2000;
constexpr uint32_t kTxdctlSwflush = 0x4000000;
constexpr uint32_t kRxdctlEnable = 0x2000000;
constexpr uint32_t kLinksUp = 0x40000000;
constexpr uint32_t kLinksSpeedMask = 0x30000000;
constexpr uint32_t kVfQueuesCleared = 7;
// The link check's answer that the PF refused or that the mailbox is not set up.
constexpr int32_t kPfNotTalking = -1;

}  // namespace

int32_t tenx_init_ops_vf(tenx_hw* hw) {
    TENX_TRACE();
    tenx_mac_operations& mac = hw->mac.ops;
    mac.init_hw = tenx_init_hw_vf;
    mac.reset_hw = tenx_reset_hw_vf;
    mac.start_hw = tenx_start_hw_vf;
    mac.clear_hw_cntrs = nullptr;
    mac.get_media_type = nullptr;
    mac.get_mac_addr = tenx_get_mac_addr_vf;
    mac.stop_adapter = tenx_stop_adapter_vf;
    mac.get_bus_info = nullptr;
    mac.setup_link = tenx_setup_mac_link_vf;
    mac.check_link = tenx_check_mac_link_vf;
    mac.get_link_capabilities = nullptr;
    mac.set_rar = tenx_set_rar_vf;
    mac.set_uc_addr = tenx_set_uc_addr_vf;
    mac.init_rx_addrs = nullptr;
    mac.update_mc_addr_list = tenx_update_mc_addr_list_vf;
    mac.enable_mc = nullptr;
    mac.disable_mc = nullptr;
    mac.clear_vfta = nullptr;
    mac.set_vfta = tenx_set_vfta_vf;
    hw->mbx.ops.init_params = tenx_init_mbx_params_vf;
    hw->mbx.ops.init_params(hw);
    hw->mac.max_tx_queues = 1;
    hw->mac.max_rx_queues = 1;
    hw->mac.fpga_platform = 1;
    // Nothing is known of the link yet: the first check must look at it.
    hw->mac.get_link_status = 1;
    return TENX_SUCCESS;
}

int32_t tenx_start_hw_vf(tenx_hw* hw) {
    hw->adapter_stopped = 0;
    return TENX_SUCCESS;
}

int32_t tenx_init_hw_vf(tenx_hw* hw) {
    const int32_t status = hw->mac.ops.start_hw(hw);
    hw->mac.ops.get_mac_addr(hw, hw->mac.addr);
    return status;
}

namespace {

// The VF's own registers back to their reset values.
void ClearVfRegisters(tenx_hw* hw) {
    tenx_write_reg(hw, TENX_VFPSRTYPE, 0);
    for (uint32_t q = 0; q < kVfQueuesCleared; ++q) {
        const uint32_t r = 64 * q;
        tenx_write_reg(hw, 0x1010 + r, 0);
        tenx_write_reg(hw, 0x1018 + r, 0);
        tenx_write_reg(hw, 0x1028 + r, 0);
        tenx_write_reg(hw, 0x1014 + r, 0x402);
        tenx_write_reg(hw, 0x2010 + r, 0);
        tenx_write_reg(hw, 0x2018 + r, 0);
        tenx_write_reg(hw, 0x2028 + r, 0);
        tenx_write_reg(hw, 0x203C + r, 0);
        tenx_write_reg(hw, 0x2038 + r, 0);
        tenx_write_reg(hw, 0x100C + r, 0xA200);
        tenx_write_reg(hw, 0x200C + r, 0x2A00);
    }
    tenx_write_flush(hw);
}

int32_t WritePosted(tenx_hw* hw, uint32_t* msg, uint16_t size) {
    return hw->mbx.ops.write_posted != nullptr ? hw->mbx.ops.write_posted(hw, msg, size, 0)
                                               : TENX_ERR_MBX;
}

int32_t ReadPosted(tenx_hw* hw, uint32_t* msg, uint16_t size) {
    return hw->mbx.ops.read_posted != nullptr ? hw->mbx.ops.read_posted(hw, msg, size, 0)
                                              : TENX_ERR_MBX;
}

}  // namespace

int32_t tenx_write_msg_read_ack_vf(tenx_hw* hw, uint32_t* msg, uint16_t size) {
    int32_t status = WritePosted(hw, msg, size);
    if (status == TENX_SUCCESS) status = ReadPosted(hw, msg, size);
    return status;
}

// The VF's registers are named by their own offsets: the adapter's register slots take them to
// wherever the VF's registers are reached (its own window, or its parent's through the
// translator), once. Translating them here too, as for VF 0, would reset and stop VF 0's
// registers (or a register of no VF at all) whichever VF this is.
int32_t tenx_reset_hw_vf(tenx_hw* hw) {
    TENX_TRACE();
    uint32_t budget = kResetPolls;
    hw->mac.ops.stop_adapter(hw);
    TENX_DEBUG("%s: Issuing a function level reset to MAC\n");
    if (!hw->mac.fpga_platform) {
        tenx_write_reg(hw, TENX_VFCTRL, kCtrlRst);
        tenx_write_flush(hw);
    }
    tenx_msec_delay(50);
    while (budget != 0 && hw->mbx.ops.check_for_rst(hw, 0) == TENX_SUCCESS) {
        --budget;
        tenx_usec_delay(5);
    }
    if (budget == 0) return TENX_ERR_RESET_FAILED;

    ClearVfRegisters(hw);
    hw->mbx.timeout = kPostedTimeout;
    uint32_t msg[TENX_VF_PERMADDR_MSG_LEN] = {TENX_VF_RESET, 0, 0, 0};
    WritePosted(hw, msg, 1);
    tenx_msec_delay(10);
    const int32_t status = ReadPosted(hw, msg, TENX_VF_PERMADDR_MSG_LEN);
    if (status != TENX_SUCCESS) return status;
    if (msg[0] != (TENX_VF_RESET | TENX_VT_MSGTYPE_ACK) &&
        msg[0] != (TENX_VF_RESET | TENX_VT_MSGTYPE_NACK))
        return TENX_ERR_INVALID_MAC_ADDR;
    if (msg[0] == (TENX_VF_RESET | TENX_VT_MSGTYPE_ACK)) std::memcpy(hw->mac.perm_addr, &msg[1], 6);
    hw->mac.mc_filter_type = msg[3];
    // The reset indication that would have asked for it was consumed above.
    hw->mac.get_link_status = 1;
    return TENX_SUCCESS;
}

int32_t tenx_stop_adapter_vf(tenx_hw* hw) {
    hw->adapter_stopped = 1;
    tenx_write_reg(hw, TENX_VFEIMC, 0x7);
    tenx_read_reg(hw, TENX_VFEICR);
    for (uint32_t q = 0; q < hw->mac.max_tx_queues && q < TENX_VF_QUEUES; ++q)
        tenx_write_reg(hw, TENX_VFTXDCTL0 + 64 * q, kTxdctlSwflush);
    for (uint32_t q = 0; q < hw->mac.max_rx_queues && q < TENX_VF_QUEUES; ++q) {
        const uint32_t reg = TENX_VFRXDCTL0 + 64 * q;
        tenx_write_reg(hw, reg, tenx_read_reg(hw, reg) & ~kRxdctlEnable);
    }
    tenx_write_reg(hw, TENX_VFPSRTYPE, 0);
    tenx_write_flush(hw);
    tenx_msec_delay(2);
    return TENX_SUCCESS;
}

int32_t tenx_get_mac_addr_vf(tenx_hw* hw, uint8_t* mac) {
    std::memcpy(mac, hw->mac.perm_addr, 6);
    return TENX_SUCCESS;
}

int32_t tenx_set_rar_vf(tenx_hw* hw, uint32_t /*index*/, uint8_t* addr, uint32_t /*pool*/,
                        uint32_t /*enable*/) {
    uint32_t msg[3] = {TENX_VF_SET_MAC_ADDR, 0, 0};
    std::memcpy(&msg[1], addr, 6);
    const int32_t status = tenx_write_msg_read_ack_vf(hw, msg, 3);
    msg[0] &= ~TENX_VT_MSGTYPE_CTS;
    if (status == TENX_SUCCESS && msg[0] == (TENX_VF_SET_MAC_ADDR | TENX_VT_MSGTYPE_NACK)) {
        // The PF refused: the VF keeps its permanent address.
        std::memcpy(hw->mac.addr, hw->mac.perm_addr, 6);
        return TENX_ERR_MBX;
    }
    return status;
}

int32_t tenx_set_uc_addr_vf(tenx_hw* hw, uint32_t index, uint8_t* addr) {
    uint32_t msg[3] = {(index << TENX_VT_MSGINFO_SHIFT) | TENX_VF_SET_MACVLAN, 0, 0};
    const uint32_t sent = msg[0];
    if (addr != nullptr) std::memcpy(&msg[1], addr, 6);
    const int32_t status = tenx_write_msg_read_ack_vf(hw, msg, 3);
    if (status == TENX_SUCCESS && (msg[0] & ~TENX_VT_MSGTYPE_CTS) == (sent | TENX_VT_MSGTYPE_NACK))
        return TENX_ERR_PF_REFUSED;
    return status;
}

int32_t tenx_update_mc_addr_list_vf(tenx_hw* hw, uint8_t* list, uint32_t count,
                                    tenx_mc_addr_itr next, bool /*clear*/) {
    uint32_t msg[TENX_VFMAILBOX_SIZE] = {};
    TENX_DEBUG("%s: MC Addr Count = %d\n", count);
    const uint32_t hashes = count < TENX_VF_MAX_MC_HASHES ? count : TENX_VF_MAX_MC_HASHES;
    msg[0] = TENX_VF_SET_MULTICAST | (hashes << TENX_VT_MSGINFO_SHIFT);
    uint8_t* cursor = list;
    for (uint32_t i = 0; i < hashes; ++i) {
        uint32_t pool = 0;
        const uint32_t vector = tenx_mta_vector(hw, next(hw, &cursor, &pool));
        TENX_DEBUG("%s: Hash value = 0x%03X\n", vector);
        // Two 16-bit hash values to a word, from word 1 on.
        const uint32_t word = 1 + i / 2;
        msg[word] |= (vector & 0xFFFF) << (16 * (i % 2));
    }
    return WritePosted(hw, msg, TENX_VFMAILBOX_SIZE);
}

int32_t tenx_set_vfta_vf(tenx_hw* hw, uint32_t vlan, uint32_t /*pool*/, bool on, bool /*bypass*/) {
    uint32_t msg[2] = {TENX_VF_SET_VLAN | (uint32_t{on} << TENX_VT_MSGINFO_SHIFT), vlan};
    const int32_t status = tenx_write_msg_read_ack_vf(hw, msg, 2);
    if (status == TENX_SUCCESS && (msg[0] & TENX_VT_MSGTYPE_ACK)) return TENX_SUCCESS;
    return static_cast<int32_t>(msg[0] & TENX_VT_MSGTYPE_NACK) | status;
}

int32_t tenx_setup_mac_link_vf(tenx_hw* /*hw*/, uint32_t /*speed*/, bool /*wait*/) {
    return TENX_SUCCESS;
}

int32_t tenx_check_mac_link_vf(tenx_hw* hw, uint32_t* speed, bool* up, bool /*wait*/) {
    int32_t status = TENX_SUCCESS;
    // A reset of the PF, or a mailbox that never worked, asks for a fresh look.
    if (hw->mbx.ops.check_for_rst(hw, 0) == TENX_SUCCESS || hw->mbx.timeout == 0)
        hw->mac.get_link_status = 1;
    for (;;) {
        if (!hw->mac.get_link_status) break;
        uint32_t links = tenx_read_reg(hw, TENX_VFLINKS);
        if (!(links & kLinksUp)) break;
        if (hw->mac.type == TENX_MAC_TARKE_VF) {
            // The first silicon reports a link shortly before it is stable.
            bool lost = false;
            for (int i = 0; i < 5 && !lost; ++i) {
                tenx_usec_delay(100);
                links = tenx_read_reg(hw, TENX_VFLINKS);
                lost = !(links & kLinksUp);
            }
            if (lost) break;
        }
        switch (links & kLinksSpeedMask) {
            case 0x10000000:
                *speed = TENX_LINK_SPEED_100_FULL;
                break;
            case 0x20000000:
                *speed = TENX_LINK_SPEED_1GB_FULL;
                break;
            case 0x30000000:
                *speed = TENX_LINK_SPEED_10GB_FULL;
                break;
            default:
                break;
        }
        uint32_t message = 0;
        // A failed read may be a collision with the PF: no error, look again next time.
        if (hw->mbx.ops.read(hw, &message, 1, 0) != TENX_SUCCESS) break;
        if (!(message & TENX_VT_MSGTYPE_CTS)) {
            if (message & TENX_VT_MSGTYPE_NACK) status = kPfNotTalking;
            break;
        }
        if (hw->mbx.timeout == 0) {
            status = kPfNotTalking;
            break;
        }
        hw->mac.get_link_status = 0;
        break;
    }
    *up = !hw->mac.get_link_status;
    return status;
}

int32_t tenx_set_max_frame_vf(tenx_hw* hw, uint16_t size) {
    uint32_t msg[2] = {TENX_VF_SET_LPE, size};
    const int32_t status = tenx_write_msg_read_ack_vf(hw, msg, 2);
    if (status != TENX_SUCCESS) return status;
    if ((msg[0] & TENX_VF_SET_LPE) && (msg[0] & TENX_VT_MSGTYPE_NACK)) return TENX_ERR_MBX;
    return TENX_SUCCESS;
}

int32_t tenx_negotiate_api_version_vf(tenx_hw* hw, uint32_t api) {
    uint32_t msg[3] = {TENX_VF_API_NEGOTIATE, api, 0};
    const int32_t status = tenx_write_msg_read_ack_vf(hw, msg, 3);
    if (status != TENX_SUCCESS) return status;
    if ((msg[0] & ~TENX_VT_MSGTYPE_CTS) == (TENX_VF_API_NEGOTIATE | TENX_VT_MSGTYPE_ACK)) {
        hw->api_version = api;
        return TENX_SUCCESS;
    }
    return TENX_ERR_INVALID_ARGUMENT;
}

// ---- Register translator -------------------------------------------------------------------

namespace {

struct VfRegisterRow {
    uint32_t vf_offset;
    uint32_t pf_base;
    uint32_t per_vf;  // bytes between two VFs' registers; 0 = shared
};

// Registers at fixed VF offsets; the first match wins.
constexpr VfRegisterRow kFixed[] = {
    {0x0000, 0x0300, 4},  {0x0008, 0x0008, 0},  {0x0010, 0x42A4, 0},  {0x0048, 0x0048, 0},
    {0x02FC, 0x4C00, 4},  {0x3190, 0x3190, 0},  {0x0100, 0x0B00, 4},  {0x0104, 0x0C00, 4},
    {0x0108, 0x0D00, 4},  {0x010C, 0x0E00, 4},  {0x0110, 0x0F00, 4},  {0x0114, 0x4D00, 4},
    {0x0140, 0x4E00, 4},  {0x0300, 0xEA00, 4},  {0x101C, 0x101C, 64}, {0x201C, 0x8300, 4},
    {0x1020, 0x1020, 64}, {0x1024, 0xD020, 64}, {0x2020, 0x8400, 8},  {0x2024, 0x8404, 8},
    {0x1034, 0xD01C, 64},
};

constexpr uint32_t kRxRingOffsets[] = {0x0, 0x4, 0x8, 0xC, 0x10, 0x14, 0x18, 0x28};
constexpr uint32_t kTxRingOffsets[] = {0x0, 0x4, 0x8, 0xC, 0x10, 0x18, 0x28, 0x38, 0x3C};

template <size_t N>
bool Listed(const uint32_t (&offsets)[N], uint32_t value) {
    for (uint32_t o : offsets)
        if (o == value) return true;
    return false;
}

}  // namespace

uint32_t _PaxTenxVirtTranslateVfRegister(uint32_t vf_offset, uint32_t vf) {
    for (const VfRegisterRow& row : kFixed)
        if (row.vf_offset == vf_offset) return row.pf_base + row.per_vf * vf;
    // The whole message buffer of the VF's mailbox, all 16 words.
    if (vf_offset >= TENX_VFMBMEM && vf_offset < TENX_VFMBMEM + 4 * TENX_VFMAILBOX_SIZE)
        return TENX_PFMBMEM_BASE + 64 * vf + (vf_offset - TENX_VFMBMEM);
    if (vf_offset >= 0x1000 && vf_offset < 0x1000 + 64 * TENX_VF_QUEUES &&
        Listed(kRxRingOffsets, vf_offset % 64)) {
        const uint32_t queue = 4 * vf + (vf_offset - 0x1000) / 64;
        const uint32_t low = vf_offset % 64;
        return queue < 64 ? 0x1000 + 64 * queue + low : 0xD000 + 64 * (queue - 64) + low;
    }
    if (vf_offset >= 0x2000 && vf_offset < 0x2000 + 64 * TENX_VF_QUEUES &&
        Listed(kTxRingOffsets, vf_offset % 64)) {
        const uint32_t queue = 4 * vf + (vf_offset - 0x2000) / 64;
        return 0x6000 + 64 * queue + vf_offset % 64;
    }
    return vf_offset;
}
