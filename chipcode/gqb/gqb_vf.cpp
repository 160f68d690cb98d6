// The gigabit virtual function: its set-up and the MAC operations that speak the mailbox
// protocol with the physical function.
#include "chipcode/gqb/gqb_vf.h"

#include <cstring>

#include "chipcode/gqb/gqb_mac.h"
#include "chipcode/gqb/gqb_mbx.h"
#include "chipcode/gqb/gqb_osdep.h"

namespace {

constexpr uint32_t kCtrlReset = 0x4000000;
constexpr uint32_t kStatusLinkUp = 0x2;
constexpr uint32_t kResetPolls = 200;
constexpr uint32_t kResetMailboxTimeout = 2000;
constexpr uint16_t kReplyWords = 16;

void UpdateMcAddrListEntry(gqb_hw* hw, uint8_t* addresses, uint32_t count) {
    (void)gqb_update_mc_addr_list_vf(hw, addresses, count);
}

}  // namespace

void gqb_init_function_pointers_vf(gqb_hw* hw) {
    GQB_ENTER();
    hw->mac.ops.init_params = gqb_init_mac_params_vf;
    hw->nvm.ops.init_params = gqb_init_nvm_params_vf;
    hw->phy.ops.init_params = gqb_init_phy_params_vf;
    hw->mbx.ops.init_params = gqb_init_mbx_params_vf;
}

int32_t gqb_init_phy_params_vf(gqb_hw* hw) {
    GQB_ENTER();
    hw->phy.type = gqb_phy_vf;
    hw->phy.ops.acquire = gqb_acquire_vf;
    hw->phy.ops.release = gqb_release_vf;
    return GQB_SUCCESS;
}

int32_t gqb_init_nvm_params_vf(gqb_hw* hw) {
    GQB_ENTER();
    hw->nvm.type = GQB_NVM_NONE;
    hw->nvm.ops.acquire = gqb_acquire_vf;
    hw->nvm.ops.release = gqb_release_vf;
    return GQB_SUCCESS;
}

int32_t gqb_init_mac_params_vf(gqb_hw* hw) {
    GQB_ENTER();
    gqb_mac_info& mac = hw->mac;
    hw->phy.media_type = GQB_MEDIA_UNKNOWN;
    mac.asf_firmware_present = false;
    mac.arc_subsystem_valid = false;
    mac.adaptive_ifs = false;
    mac.mta_reg_count = 128;
    mac.rar_entry_count = 1;
    mac.ops.setup_link = gqb_setup_link_vf;
    mac.ops.get_bus_info = gqb_get_bus_info_pcie_vf;
    mac.ops.reset_hw = gqb_reset_hw_vf;
    mac.ops.init_hw = gqb_init_hw_vf;
    mac.ops.check_for_link = gqb_check_for_link_vf;
    mac.ops.get_link_up_info = gqb_get_link_up_info_vf;
    mac.ops.update_mc_addr_list = UpdateMcAddrListEntry;
    mac.ops.rar_set = gqb_set_station_address_vf;
    mac.ops.read_mac_addr = gqb_copy_perm_addr_vf;
    return GQB_SUCCESS;
}

int32_t gqb_acquire_vf(gqb_hw* hw) {
    (void)hw;
    GQB_ENTER();
    return GQB_ERR_PHY;
}

void gqb_release_vf(gqb_hw* hw) {
    (void)hw;
    GQB_ENTER();
}

int32_t gqb_setup_link_vf(gqb_hw* hw) {
    (void)hw;
    GQB_ENTER();
    GQB_DEBUG("Link is set up by the physical function\n");
    return GQB_SUCCESS;
}

int32_t gqb_get_bus_info_pcie_vf(gqb_hw* hw) {
    GQB_ENTER();
    hw->bus.type = GQB_BUS_TYPE_RESERVED;
    hw->bus.speed = GQB_BUS_SPEED_2500;
    return GQB_SUCCESS;
}

int32_t gqb_get_link_up_info_vf(gqb_hw* hw, uint16_t* speed, uint16_t* duplex) {
    GQB_ENTER();
    return gqb_speed_and_duplex_from_status(hw, speed, duplex, __func__);
}

int32_t gqb_reset_hw_vf(gqb_hw* hw) {
    GQB_ENTER();
    GQB_DEBUG("Issuing a function level reset to MAC\n");
    gqb_write_reg(hw, GQB_CTRL, gqb_read_reg(hw, GQB_CTRL) | kCtrlReset);
    uint32_t poll = 0;
    for (; poll < kResetPolls; ++poll) {
        if (hw->mbx.ops.check_for_rst(hw, 0) != GQB_SUCCESS) break;
        gqb_usec_delay(5);
    }
    if (poll == kResetPolls) return GQB_ERR_MAC_INIT;

    hw->mbx.timeout = kResetMailboxTimeout;
    uint32_t message[3] = {GQB_VF_RESET, 0, 0};
    (void)hw->mbx.ops.write_posted(hw, message, 1, 0);
    gqb_msec_delay(10);
    int32_t ret = hw->mbx.ops.read_posted(hw, message, 3, 0);
    if (ret != GQB_SUCCESS) return ret;
    if (message[0] != (GQB_VF_RESET | GQB_VT_MSGTYPE_ACK)) return GQB_ERR_MAC_INIT;
    std::memcpy(hw->mac.perm_addr, &message[1], GQB_ETH_ADDR_LEN);
    return GQB_SUCCESS;
}

int32_t gqb_init_hw_vf(gqb_hw* hw) {
    GQB_ENTER();
    (void)gqb_set_station_address_vf(hw, hw->mac.addr, 0);
    return GQB_SUCCESS;
}

int32_t gqb_set_station_address_vf(gqb_hw* hw, uint8_t* address, uint32_t index) {
    (void)index;
    GQB_ENTER();
    uint32_t message[3] = {GQB_VF_SET_MAC_ADDR, 0, 0};
    std::memcpy(&message[1], address, GQB_ETH_ADDR_LEN);
    if (hw->mbx.ops.write_posted(hw, message, 3, 0) != GQB_SUCCESS) return GQB_SUCCESS;
    if (hw->mbx.ops.read_posted(hw, message, 3, 0) != GQB_SUCCESS) return GQB_SUCCESS;
    if ((message[0] & ~GQB_VT_MSGTYPE_CTS) == (GQB_VF_SET_MAC_ADDR | GQB_VT_MSGTYPE_NACK))
        (void)gqb_copy_perm_addr_vf(hw);
    return GQB_SUCCESS;
}

int32_t gqb_copy_perm_addr_vf(gqb_hw* hw) {
    GQB_ENTER();
    std::memcpy(hw->mac.addr, hw->mac.perm_addr, GQB_ETH_ADDR_LEN);
    return GQB_SUCCESS;
}

uint32_t gqb_hash_mc_addr_vf(gqb_hw* hw, uint8_t* address) {
    GQB_ENTER();
    // The generic hash without a filter-type shift.
    const uint32_t filter_type = hw->mac.mc_filter_type;
    hw->mac.mc_filter_type = 0;
    const uint32_t hash = gqb_hash_mc_addr_generic(hw, address);
    hw->mac.mc_filter_type = filter_type;
    return hash;
}

int32_t gqb_update_mc_addr_list_vf(gqb_hw* hw, uint8_t* addresses, uint32_t count) {
    GQB_ENTER();
    GQB_DEBUG("MC Addr Count = %d\n", static_cast<int>(count));
    uint32_t message[kReplyWords] = {};
    uint32_t cnt = count;
    message[0] = GQB_VF_SET_MULTICAST;
    if (cnt > GQB_VF_MAX_MULTICAST) {
        cnt = GQB_VF_MAX_MULTICAST;
        message[0] |= GQB_VF_MULTICAST_OVERFLOW;
    }
    message[0] |= cnt << GQB_VF_MULTICAST_COUNT_SHIFT;
    for (uint32_t i = 0; i < cnt; ++i) {
        const uint32_t hash = gqb_hash_mc_addr_vf(hw, addresses + GQB_ETH_ADDR_LEN * i) & 0xFFF;
        GQB_DEBUG("Hash value = 0x%03X\n", hash);
        message[1 + i / 2] |= hash << (16 * (i % 2));
    }
    return gqb_send_request_vf(hw, message, kReplyWords);
}

int32_t gqb_send_request_vf(gqb_hw* hw, uint32_t* message, uint16_t words) {
    GQB_ENTER();
    int32_t ret = hw->mbx.ops.write_posted(hw, message, words, 0);
    if (ret != GQB_SUCCESS) return ret;
    uint32_t reply[kReplyWords];
    return hw->mbx.ops.read_posted(hw, reply, kReplyWords, 0);
}

int32_t gqb_set_vlan_vf(gqb_hw* hw, uint16_t vid, bool add) {
    GQB_ENTER();
    uint32_t message[2] = {GQB_VF_SET_VLAN | (add ? GQB_VF_SET_VLAN_ADD : 0), vid};
    return gqb_send_request_vf(hw, message, 2);
}

int32_t gqb_set_max_frame_size_vf(gqb_hw* hw, uint16_t max_frame_size) {
    GQB_ENTER();
    uint32_t message[2] = {GQB_VF_SET_LPE, max_frame_size};
    return gqb_send_request_vf(hw, message, 2);
}

int32_t gqb_set_promiscuous_vf(gqb_hw* hw, uint32_t mode) {
    GQB_ENTER();
    if (mode > 3) return GQB_ERR_MAC_INIT;
    uint32_t message = GQB_VF_SET_PROMISC | mode << 16;
    int32_t ret = hw->mbx.ops.write_posted(hw, &message, 1, 0);
    if (ret == GQB_SUCCESS) ret = hw->mbx.ops.read_posted(hw, &message, 1, 0);
    if (ret != GQB_SUCCESS) return ret;
    return (message & GQB_VT_MSGTYPE_ACK) ? GQB_SUCCESS : GQB_ERR_MAC_INIT;
}

int32_t gqb_check_for_link_vf(gqb_hw* hw) {
    GQB_ENTER();
    gqb_mac_info& mac = hw->mac;
    if (hw->mbx.ops.check_for_rst(hw, 0) == GQB_SUCCESS || hw->mbx.timeout == 0)
        mac.get_link_status = true;
    if (!mac.get_link_status) return GQB_SUCCESS;
    if ((gqb_read_reg(hw, GQB_STATUS) & kStatusLinkUp) == 0) return GQB_SUCCESS;
    uint32_t word = 0;
    if (hw->mbx.ops.read(hw, &word, 1, 0) != GQB_SUCCESS) return GQB_SUCCESS;
    if (word & GQB_VT_MSGTYPE_CTS) {
        if (hw->mbx.timeout == 0) return GQB_ERR_MAC_INIT;
        mac.get_link_status = false;
    } else if (word & GQB_VT_MSGTYPE_NACK) {
        return GQB_ERR_MAC_INIT;
    }
    return GQB_SUCCESS;
}
