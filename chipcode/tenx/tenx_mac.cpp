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
