// Bus and address helpers of the generic MAC that the EEPROM, PHY and link code rely on: the
// port number, the MSI-X vector count, the device capabilities word, the permanent address,
// the MAC address check and the link control register.
#include "chipcode/tenx/tenx_api.h"
#include "chipcode/tenx/tenx_common.h"
#include "chipcode/tenx/tenx_devids.h"
#include "chipcode/tenx/tenx_osdep.h"

namespace {

constexpr uint32_t kStatusLanIdMask = 0xC;
constexpr unsigned kStatusLanIdShift = 2;
constexpr uint32_t kFactpsLfs = 0x40000000;
constexpr uint16_t kInstanceWord = 0x45;
constexpr uint16_t kInstanceBit = 0x10;
constexpr uint16_t kDeviceCapsWord = 0x2C;
constexpr uint32_t kPcieMsixTarkaCapability = 0x62;
constexpr uint32_t kPcieMsixCapability = 0x72;
constexpr uint16_t kPcieMsixTableMask = 0x7FF;
constexpr uint16_t kMaxMsixTarka = 19;
constexpr uint16_t kMaxMsix = 64;
constexpr uint32_t kRal0 = 0x05400;
constexpr uint32_t kRah0 = 0x05404;
constexpr uint32_t kAutoc = 0x042A0;

}  // namespace

void tenx_set_lan_id_multi_port_pcie(tenx_hw* hw) {
    const uint32_t status = tenx_read_reg(hw, TENX_STATUS);
    hw->bus.func = static_cast<uint16_t>((status & kStatusLanIdMask) >> kStatusLanIdShift);
    hw->bus.lan_id = static_cast<uint8_t>(hw->bus.func);
    if (tenx_read_reg(hw, TENX_MVALS(hw, TENX_MVALS_FACTPS)) & kFactpsLfs) hw->bus.func ^= 1;
    const tenx_device_id_row* row = tenx_find_device_id(hw->device_id);
    if (row != nullptr && (row->flags & TENX_DEVF_INSTANCE_ID)) {
        uint16_t word = 0;
        hw->eeprom.ops.read(hw, kInstanceWord, &word);
        hw->bus.instance_id = word & kInstanceBit;
    }
}

uint16_t tenx_get_pcie_msix_count_generic(tenx_hw* hw) {
    uint32_t offset;
    uint16_t maximum;
    switch (hw->mac.type) {
        case TENX_MAC_TARKA:
            offset = kPcieMsixTarkaCapability;
            maximum = kMaxMsixTarka;
            break;
        case TENX_MAC_TARKE:
        case TENX_MAC_YIMDA:
        case TENX_MAC_YORVA:
        case TENX_MAC_YORVAEM_X:
        case TENX_MAC_YORVAEM_A:
            offset = kPcieMsixCapability;
            maximum = kMaxMsix;
            break;
        default: return 1;
    }
    uint16_t count = static_cast<uint16_t>((tenx_read_pci_cfg_word(hw, offset) & kPcieMsixTableMask) + 1);
    return count > maximum ? maximum : count;
}

int32_t tenx_get_device_caps_generic(tenx_hw* hw, uint16_t* caps) {
    hw->eeprom.ops.read(hw, kDeviceCapsWord, caps);
    return TENX_SUCCESS;
}

int32_t tenx_get_mac_addr_generic(tenx_hw* hw, uint8_t* mac) {
    const uint32_t low = tenx_read_reg(hw, kRal0);
    const uint32_t high = tenx_read_reg(hw, kRah0);
    for (int i = 0; i < 4; ++i) mac[i] = static_cast<uint8_t>(low >> (8 * i));
    for (int i = 0; i < 2; ++i) mac[4 + i] = static_cast<uint8_t>(high >> (8 * i));
    return TENX_SUCCESS;
}

int32_t tenx_validate_mac_addr(const uint8_t* addr) {
    if (addr[0] & 0x01) {
        TENX_DEBUG("%s: MAC address is multicast\n");
        return TENX_ERR_INVALID_MAC_ADDR;
    }
    if ((addr[0] | addr[1] | addr[2] | addr[3] | addr[4] | addr[5]) == 0) {
        TENX_DEBUG("%s: MAC address is all zeros\n");
        return TENX_ERR_INVALID_MAC_ADDR;
    }
    return TENX_SUCCESS;
}

int32_t tenx_read_link_control_generic(tenx_hw* hw, bool* locked, uint32_t* value) {
    *locked = false;
    *value = tenx_read_reg(hw, kAutoc);
    return TENX_SUCCESS;
}

int32_t tenx_write_link_control_generic(tenx_hw* hw, uint32_t value, bool /*locked*/) {
    tenx_write_reg(hw, kAutoc, value);
    return TENX_SUCCESS;
}

uint32_t tenx_pcie_timeout_poll(tenx_hw* hw) {
    switch (tenx_read_pci_cfg_word(hw, 0xC8) & 0xF) {
        case 6: return 1430;
        case 9: return 5720;
        case 10: return 22000;
        case 13: return 88000;
        case 14: return 37400;
        default: return 880;
    }
}

void tenx_clear_tx_pending(tenx_hw* hw) {
    if (!(hw->mac.flags & TENX_FLAGS_DOUBLE_RESET_REQUIRED)) return;
    constexpr uint32_t kGcrExt = 0x04240;
    constexpr uint32_t kGcrExtBuffersClear = 0x8000;
    constexpr uint32_t kHlreg0 = 0x11050;
    constexpr uint32_t kHlreg0Loopback = 0x40000000;
    constexpr uint32_t kPcieDeviceStatus = 0xAA;
    constexpr uint16_t kTransactionPending = 0x20;
    // Let the buffers drain the requests that are still pending, then loop back what is left.
    const uint32_t gcr = tenx_read_reg(hw, kGcrExt);
    tenx_write_reg(hw, kGcrExt, gcr | kGcrExtBuffersClear);
    tenx_write_flush(hw);
    tenx_msec_delay(3);
    const uint32_t polls = tenx_pcie_timeout_poll(hw);
    for (uint32_t i = 0; i < polls; ++i) {
        tenx_usec_delay(100);
        if (!(tenx_read_pci_cfg_word(hw, kPcieDeviceStatus) & kTransactionPending)) break;
    }
    const uint32_t hlreg = tenx_read_reg(hw, kHlreg0);
    tenx_write_reg(hw, kHlreg0, hlreg | kHlreg0Loopback);
    tenx_write_flush(hw);
    tenx_usec_delay(20);
    tenx_write_reg(hw, kHlreg0, hlreg);
    tenx_write_reg(hw, kGcrExt, gcr);
}

// ---- Stop and the receive path -------------------------------------------------------------

namespace {

constexpr uint32_t kRxctrl = 0x03000;
constexpr uint32_t kRxctrlEnable = 0x1;
constexpr uint32_t kLoopbackControl = 0x08220;
constexpr uint32_t kLoopbackEnable = 0x1;
constexpr uint32_t kEimc = 0x00888;
constexpr uint32_t kEicr = 0x00800;
constexpr uint32_t kCtrlMasterDisable = 0x4;
constexpr uint32_t kStatusGioMaster = 0x80000;
constexpr uint32_t kTxdctlSwflush = 0x4000000;
constexpr uint32_t kRxdctlEnable = 0x2000000;
constexpr uint32_t kRxdctlSwflush = 0x4000000;
constexpr uint16_t kSanMacPointer = 0x28;
constexpr uint16_t kAltSanPointer = 0x27;
constexpr uint16_t kFcoeFlags = 0x33;
constexpr uint16_t kFcoeBlockPointer = 0x17;

uint32_t RxdctlOf(uint32_t queue) {
    return queue < 64 ? 0x1028 + 64 * queue : 0xD028 + 64 * (queue - 64);
}

}  // namespace

void tenx_disable_rx_generic(tenx_hw* hw) {
    const uint32_t rxctrl = tenx_read_reg(hw, kRxctrl);
    if (!(rxctrl & kRxctrlEnable)) return;
    if (hw->mac.type != TENX_MAC_TARKA) {
        const uint32_t loopback = tenx_read_reg(hw, kLoopbackControl);
        hw->mac.set_lben = (loopback & kLoopbackEnable) ? 1 : 0;
        if (hw->mac.set_lben) tenx_write_reg(hw, kLoopbackControl, loopback & ~kLoopbackEnable);
    }
    tenx_write_reg(hw, kRxctrl, rxctrl & ~kRxctrlEnable);
}

void tenx_enable_rx_generic(tenx_hw* hw) {
    tenx_write_reg(hw, kRxctrl, tenx_read_reg(hw, kRxctrl) | kRxctrlEnable);
    if (hw->mac.type != TENX_MAC_TARKA && hw->mac.set_lben) {
        tenx_write_reg(hw, kLoopbackControl, tenx_read_reg(hw, kLoopbackControl) | kLoopbackEnable);
        hw->mac.set_lben = 0;
    }
}

int32_t tenx_disable_pcie_master(tenx_hw* hw) {
    tenx_write_reg(hw, TENX_CTRL, kCtrlMasterDisable);
    if (!(tenx_read_reg(hw, TENX_STATUS) & kStatusGioMaster)) return TENX_SUCCESS;
    for (int i = 0; i < 800; ++i) {
        tenx_usec_delay(100);
        if (!(tenx_read_reg(hw, TENX_STATUS) & kStatusGioMaster)) return TENX_SUCCESS;
    }
    TENX_DEBUG("%s: GIO Master Disable bit didn't clear - requesting resets\n");
    hw->mac.flags |= TENX_FLAGS_DOUBLE_RESET_REQUIRED;
    if (hw->mac.type > TENX_MAC_YIMDA_VF) return TENX_SUCCESS;
    const uint32_t polls = tenx_pcie_timeout_poll(hw);
    for (uint32_t i = 0; i < polls; ++i) {
        tenx_usec_delay(100);
        if (!(tenx_read_pci_cfg_word(hw, 0xAA) & 0x20)) return TENX_SUCCESS;
    }
    TENX_DEBUG("%s: PCIe transaction pending bit also did not clear.\n\n");
    return TENX_ERR_MASTER_REQUESTS_PENDING;
}

int32_t tenx_stop_adapter_generic(tenx_hw* hw) {
    TENX_TRACE();
    hw->adapter_stopped = 1;
    tenx_disable_rx(hw);
    tenx_write_reg(hw, kEimc, 0xFFFFFFFF);
    tenx_read_reg(hw, kEicr);
    for (uint32_t q = 0; q < hw->mac.max_tx_queues && q < 0x10000; ++q)
        tenx_write_reg(hw, 0x6028 + 64 * q, kTxdctlSwflush);
    for (uint32_t q = 0; q < hw->mac.max_rx_queues && q < 0x10000; ++q) {
        const uint32_t reg = RxdctlOf(q);
        uint32_t value = tenx_read_reg(hw, reg);
        value &= ~kRxdctlEnable;
        value |= kRxdctlSwflush;
        tenx_write_reg(hw, reg, value);
    }
    tenx_write_flush(hw);
    tenx_msec_delay(2);
    return tenx_disable_pcie_master(hw);
}

// ---- SAN MAC address, world-wide names, FCoE boot status -----------------------------------

int32_t tenx_get_san_mac_addr_offset(tenx_hw* hw, uint16_t* offset) {
    const int32_t status = hw->eeprom.ops.read(hw, kSanMacPointer, offset);
    if (status != TENX_SUCCESS) TENX_DEBUG("%s: eeprom at offset %d failed\n", kSanMacPointer);
    return status;
}

int32_t tenx_get_san_mac_addr_generic(tenx_hw* hw, uint8_t* addr) {
    uint16_t offset = 0;
    bool valid = tenx_get_san_mac_addr_offset(hw, &offset) == TENX_SUCCESS && offset != 0 &&
                 offset != 0xFFFF;
    if (valid) {
        if (hw->mac.ops.set_lan_id != nullptr) hw->mac.ops.set_lan_id(hw);
        if (hw->bus.func) offset = static_cast<uint16_t>(offset + 3);
        for (uint16_t i = 0; i < 3 && valid; ++i) {
            uint16_t word = 0;
            if (hw->eeprom.ops.read(hw, static_cast<uint16_t>(offset + i), &word) != TENX_SUCCESS) {
                TENX_DEBUG("%s: eeprom read at offset %d failed\n", offset + i);
                valid = false;
                break;
            }
            addr[2 * i] = static_cast<uint8_t>(word);
            addr[2 * i + 1] = static_cast<uint8_t>(word >> 8);
        }
    }
    if (!valid)
        for (int i = 0; i < 6; ++i) addr[i] = 0xFF;
    return TENX_SUCCESS;
}

int32_t tenx_set_san_mac_addr_generic(tenx_hw* hw, uint8_t* addr) {
    uint16_t offset = 0;
    if (tenx_get_san_mac_addr_offset(hw, &offset) != TENX_SUCCESS || offset == 0 ||
        offset == 0xFFFF)
        return TENX_ERR_NO_SAN_ADDR_PTR;
    if (hw->mac.ops.set_lan_id != nullptr) hw->mac.ops.set_lan_id(hw);
    if (hw->bus.func) offset = static_cast<uint16_t>(offset + 3);
    for (uint16_t i = 0; i < 3; ++i)
        hw->eeprom.ops.write(hw, static_cast<uint16_t>(offset + i),
                             static_cast<uint16_t>(addr[2 * i] | (addr[2 * i + 1] << 8)));
    return TENX_SUCCESS;
}

int32_t tenx_get_wwn_prefix_generic(tenx_hw* hw, uint16_t* wwnn, uint16_t* wwpn) {
    *wwnn = 0xFFFF;
    *wwpn = 0xFFFF;
    auto read = [hw](uint16_t offset, uint16_t* word) {
        if (hw->eeprom.ops.read(hw, offset, word) == TENX_SUCCESS) return true;
        TENX_DEBUG("%s: eeprom read at offset %d failed\n", offset);
        return false;
    };
    uint16_t block = 0;
    if (!read(kAltSanPointer, &block) || block == 0 || block == 0xFFFF) return TENX_SUCCESS;
    uint16_t caps = 0;
    if (!read(block, &caps) || !(caps & 0x1)) return TENX_SUCCESS;
    read(static_cast<uint16_t>(block + 7), wwnn);
    read(static_cast<uint16_t>(block + 8), wwpn);
    return TENX_SUCCESS;
}

int32_t tenx_get_fcoe_boot_status_generic(tenx_hw* hw, uint16_t* status) {
    *status = 0xFFFF;
    uint16_t flags = 0;
    int32_t result = hw->eeprom.ops.read(hw, kFcoeFlags, &flags);
    if (result != TENX_SUCCESS || !(flags & 0x20)) return result;
    uint16_t block = 0;
    result = hw->eeprom.ops.read(hw, kFcoeBlockPointer, &block);
    if (result != TENX_SUCCESS) return result;
    if (block == 0 || block == 0xFFFF) return TENX_SUCCESS;
    uint16_t word = 0;
    result = hw->eeprom.ops.read(hw, block, &word);
    if (result == TENX_SUCCESS) *status = (word & 0x1) ? 1 : 0;
    return result;
}
