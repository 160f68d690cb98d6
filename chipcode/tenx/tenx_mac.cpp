// The generic MAC operations that are not filters, EEPROM or link: initialise, start and the
// second-generation start, the statistics clear, stop with its PCIe master disable and the
// clean-up of pending transactions, the receive path, the packet-buffer split, the bus and port
// number, the MSI-X vector count, the permanent, SAN and world-wide-name addresses, the link
// control register and the LEDs.
#include <initializer_list>

#include "chipcode/tenx/tenx_api.h"
#include "chipcode/tenx/tenx_common.h"
#include "chipcode/tenx/tenx_devids.h"
#include "chipcode/tenx/tenx_osdep.h"
#include "chipcode/tenx/tenx_phy.h"
#include "pax/src/paxpci.h"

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
        default:
            return 1;
    }
    uint16_t count =
        static_cast<uint16_t>((tenx_read_pci_cfg_word(hw, offset) & kPcieMsixTableMask) + 1);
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
        case 6:
            return 1430;
        case 9:
            return 5720;
        case 10:
            return 22000;
        case 13:
            return 88000;
        case 14:
            return 37400;
        default:
            return 880;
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

int32_t tenx_reset_mac_ctrl(tenx_hw* hw, const char* caller) {
    constexpr uint32_t kCtrlLnkRst = 0x8;
    constexpr uint32_t kCtrlRst = 0x4000000;
    constexpr uint32_t kCtrlRstMask = kCtrlLnkRst | kCtrlRst;
    int32_t status = TENX_SUCCESS;
    for (;;) {
        uint32_t bits = kCtrlLnkRst;
        if (!hw->force_full_reset) {
            uint32_t speed = 0;
            bool up = false;
            tenx_check_link(hw, &speed, &up, false);
            if (up) bits = kCtrlRst;
        }
        tenx_write_reg(hw, TENX_CTRL, tenx_read_reg(hw, TENX_CTRL) | bits);
        tenx_write_flush(hw);
        uint32_t ctrl = 0;
        for (int i = 0; i < 10; ++i) {
            tenx_usec_delay(1);
            ctrl = tenx_read_reg(hw, TENX_CTRL);
            if (!(ctrl & kCtrlRstMask)) break;
        }
        if (ctrl & kCtrlRstMask) {
            tenx_debug("%s: Reset polling failed to complete.\n", caller);
            status = TENX_ERR_RESET_FAILED;
        }
        tenx_msec_delay(50);
        if (!(hw->mac.flags & TENX_FLAGS_DOUBLE_RESET_REQUIRED)) break;
        hw->mac.flags &= ~TENX_FLAGS_DOUBLE_RESET_REQUIRED;
    }
    return status;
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

void tenx_restore_addresses_after_reset(tenx_hw* hw) {
    constexpr uint32_t kAddressValid = 0x80000000;
    tenx_get_mac_addr(hw, hw->mac.perm_addr);
    hw->mac.num_rar_entries = 128;
    tenx_init_rx_addrs(hw);
    // The SAN address takes the last entry, which is then no longer offered to callers.
    tenx_get_san_mac_addr(hw, hw->mac.san_addr);
    if (tenx_validate_mac_addr(hw->mac.san_addr) == TENX_SUCCESS) {
        hw->mac.san_mac_rar_index = static_cast<uint8_t>(hw->mac.num_rar_entries - 1);
        tenx_set_rar(hw, hw->mac.san_mac_rar_index, hw->mac.san_addr, 0, kAddressValid);
        tenx_clear_qsplit(hw, hw->mac.san_mac_rar_index, 0xFFFFFFFF);
        --hw->mac.num_rar_entries;
    }
    tenx_get_wwn_prefix(hw, &hw->mac.wwnn_prefix, &hw->mac.wwpn_prefix);
}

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

// ---- Initialise and start ------------------------------------------------------------------

namespace {

constexpr uint32_t kCtrlExtNsDis = 0x10000;
constexpr uint16_t kDeviceCapsNoCrosstalkFix = 0x80;
constexpr uint32_t kRttdqsel = 0x04904;
constexpr uint32_t kRttbcnrc = 0x04984;
constexpr uint32_t kDcaTxctrlDescWroEn = 0x800;
constexpr uint32_t kDcaRxctrlRelaxedOrdering = 0xA000;
constexpr uint32_t kSecrxctrl = 0x08D00;
constexpr uint32_t kSecrxctrlRxDis = 0x2;
constexpr uint32_t kSecrxstat = 0x08D04;
constexpr uint32_t kSecrxstatSecrxRdy = 0x1;
constexpr uint32_t kTxpbsize = 0x0CC00;
constexpr uint32_t kTxpbthresh = 0x04950;
constexpr uint32_t kTxpbsizeTotal = 0x28000;
constexpr uint32_t kTxpktsizeMarginKb = 10;
constexpr uint32_t kRtrup2tc = 0x03020;
constexpr uint32_t kPcieLinkStatus = 0xB2;
constexpr uint32_t kLedModeMask = 0xF;
constexpr uint32_t kLedOn = 0xE;
constexpr uint32_t kLedOff = 0xF;
constexpr uint32_t kLedLinkActive = 0x4;
constexpr uint32_t kLedBlink = 0x80;
constexpr uint32_t kAutocFlu = 0x1;
constexpr uint32_t kAutocAnRestart = 0x1000;
constexpr uint32_t kPacketBuffers = 8;

uint32_t DcaTxctrl(uint32_t queue) {
    return 0x0600C + 64 * queue;
}

uint32_t DcaRxctrl(uint32_t queue) {
    if (queue <= 15) return 0x02200 + 4 * queue;
    if (queue < 64) return 0x0100C + 64 * queue;
    return 0x0D00C + 64 * (queue - 64);
}

void SetRelaxedOrdering(tenx_hw* hw, bool on) {
    for (uint32_t q = 0; q < hw->mac.max_tx_queues; ++q) {
        uint32_t v = tenx_read_reg(hw, DcaTxctrl(q));
        v = on ? (v | kDcaTxctrlDescWroEn) : (v & ~kDcaTxctrlDescWroEn);
        tenx_write_reg(hw, DcaTxctrl(q), v);
    }
    for (uint32_t q = 0; q < hw->mac.max_rx_queues; ++q) {
        uint32_t v = tenx_read_reg(hw, DcaRxctrl(q));
        v = on ? (v | kDcaRxctrlRelaxedOrdering) : (v & ~kDcaRxctrlRelaxedOrdering);
        tenx_write_reg(hw, DcaRxctrl(q), v);
    }
}

// Reads the statistics registers from `first` to `last` (inclusive), 4 bytes apart.
void ReadRange(tenx_hw* hw, uint32_t first, uint32_t last) {
    for (uint32_t reg = first; reg <= last; reg += 4) tenx_read_reg(hw, reg);
}

}  // namespace

int32_t tenx_init_hw_generic(tenx_hw* hw) {
    TENX_TRACE();
    int32_t status = tenx_reset_hw(hw);
    if (status == TENX_SUCCESS) status = tenx_start_hw(hw);
    return status;
}

int32_t tenx_start_hw_generic(tenx_hw* hw) {
    TENX_TRACE();
    hw->phy.media_type = tenx_get_media_type(hw);
    tenx_clear_vfta(hw);
    tenx_clear_hw_cntrs(hw);
    tenx_write_reg(hw, TENX_CTRL_EXT, tenx_read_reg(hw, TENX_CTRL_EXT) | kCtrlExtNsDis);
    tenx_write_flush(hw);
    const int32_t status = tenx_setup_fc(hw);
    if (status != TENX_SUCCESS) return status;
    switch (hw->mac.type) {
        case TENX_MAC_TARKE:
        case TENX_MAC_YORVAEM_X:
        case TENX_MAC_YORVAEM_A: {
            uint16_t caps = 0;
            tenx_get_device_caps(hw, &caps);
            hw->need_crosstalk_fix = (caps & kDeviceCapsNoCrosstalkFix) ? 0 : 1;
            break;
        }
        default:
            hw->need_crosstalk_fix = 0;
            break;
    }
    hw->adapter_stopped = 0;
    return TENX_SUCCESS;
}

int32_t tenx_start_hw_gen2(tenx_hw* hw) {
    for (uint32_t q = 0; q < hw->mac.max_tx_queues; ++q) {
        tenx_write_reg(hw, kRttdqsel, q);
        tenx_write_reg(hw, kRttbcnrc, 0);
    }
    tenx_write_flush(hw);
    // Relaxed ordering stays off until the caller asks for it.
    SetRelaxedOrdering(hw, false);
    return TENX_SUCCESS;
}

void tenx_enable_relaxed_ordering_gen2(tenx_hw* hw) {
    SetRelaxedOrdering(hw, true);
}

int32_t tenx_clear_hw_cntrs_generic(tenx_hw* hw) {
    TENX_TRACE();
    const bool tarka = hw->mac.type == TENX_MAC_TARKA;
    ReadRange(hw, 0x4000, 0x4008);
    tenx_read_reg(hw, 0x4010);
    for (uint32_t i = 0; i < 8; ++i) tenx_read_reg(hw, 0x3FA0 + 4 * i);
    tenx_read_reg(hw, 0x4034);
    tenx_read_reg(hw, 0x4038);
    tenx_read_reg(hw, 0x4040);
    tenx_read_reg(hw, 0x3F60);
    tenx_read_reg(hw, 0x3F68);
    tenx_read_reg(hw, tarka ? 0xCF60 : 0x41A4);
    tenx_read_reg(hw, tarka ? 0xCF68 : 0x41A8);
    for (uint32_t i = 0; i < 8; ++i) {
        tenx_read_reg(hw, 0x3F00 + 4 * i);
        tenx_read_reg(hw, 0x3F20 + 4 * i);
        tenx_read_reg(hw, (tarka ? 0xCF00 : 0x4140) + 4 * i);
        tenx_read_reg(hw, (tarka ? 0xCF20 : 0x4160) + 4 * i);
    }
    if (!tarka)
        for (uint32_t i = 0; i < 8; ++i) tenx_read_reg(hw, 0x3240 + 4 * i);
    ReadRange(hw, 0x405C, 0x4080);
    ReadRange(hw, 0x4088, 0x4094);
    if (tarka)
        for (uint32_t i = 0; i < 8; ++i) tenx_read_reg(hw, 0x3FC0 + 4 * i);
    ReadRange(hw, 0x40A4, 0x40B8);
    tenx_read_reg(hw, 0xCF90);
    tenx_read_reg(hw, 0x40C0);
    tenx_read_reg(hw, 0x40C4);
    ReadRange(hw, 0x40D0, 0x40F4);
    for (uint32_t i = 0; i < 16; ++i) {
        tenx_read_reg(hw, 0x1030 + 64 * i);
        tenx_read_reg(hw, 0x6030 + 64 * i);
        if (tarka) {
            tenx_read_reg(hw, 0x1034 + 64 * i);
            tenx_read_reg(hw, 0x6034 + 64 * i);
        } else {
            tenx_read_reg(hw, 0x1034 + 64 * i);
            tenx_read_reg(hw, 0x1038 + 64 * i);
            tenx_read_reg(hw, 0x8700 + 8 * i);
            tenx_read_reg(hw, 0x8704 + 8 * i);
            tenx_read_reg(hw, 0x1430 + 64 * i);
        }
    }
    if ((hw->mac.type == TENX_MAC_YIMDA || hw->mac.type == TENX_MAC_YORVA) &&
        !hw->mac.fpga_platform) {
        if (hw->phy.id == 0) tenx_identify_phy(hw);
        uint16_t value = 0;
        for (uint32_t reg : {0xE810u, 0xE811u, 0xE820u, 0xE821u})
            if (hw->phy.ops.read_reg != nullptr)
                hw->phy.ops.read_reg(hw, reg, TENX_MDIO_PCS_DEV_TYPE, &value);
    }
    return TENX_SUCCESS;
}

// ---- Receive path --------------------------------------------------------------------------

int32_t tenx_disable_sec_rx_path_generic(tenx_hw* hw) {
    TENX_TRACE();
    tenx_write_reg(hw, kSecrxctrl, tenx_read_reg(hw, kSecrxctrl) | kSecrxctrlRxDis);
    for (int i = 0; i < 40; ++i) {
        if (tenx_read_reg(hw, kSecrxstat) & kSecrxstatSecrxRdy) return TENX_SUCCESS;
        tenx_usec_delay(1000);
    }
    TENX_DEBUG(
        "%s: Rx unit being enabled before security path fully disabled.  Continuing with "
        "init.\n");
    return TENX_SUCCESS;
}

int32_t tenx_enable_sec_rx_path_generic(tenx_hw* hw) {
    TENX_TRACE();
    tenx_write_reg(hw, kSecrxctrl, tenx_read_reg(hw, kSecrxctrl) & ~kSecrxctrlRxDis);
    tenx_write_flush(hw);
    return TENX_SUCCESS;
}

int32_t tenx_enable_rx_dma_generic(tenx_hw* hw, uint32_t value) {
    TENX_TRACE();
    if (value & kRxctrlEnable)
        tenx_enable_rx(hw);
    else
        tenx_disable_rx(hw);
    return TENX_SUCCESS;
}

void tenx_set_rxpba_generic(tenx_hw* hw, uint32_t count, uint32_t headroom, uint32_t strategy) {
    // There are eight packet buffers: a larger count would write the registers behind them, and
    // a headroom above the buffer space would wrap the space to a huge one.
    uint32_t n = count == 0 ? 1 : count;
    if (n > kPacketBuffers) n = kPacketBuffers;
    uint32_t space = hw->mac.rx_pb_size > headroom ? hw->mac.rx_pb_size - headroom : 0;
    switch (strategy) {
        case 1: {
            // The first half of the buffers get a quarter more than an equal share.
            const uint32_t half = n / 2;
            const uint32_t weighted = (space * 5) / (n * 4);
            for (uint32_t i = 0; i < half; ++i)
                tenx_write_reg(hw, TENX_RXPBSIZE0 + 4 * i, weighted << 10);
            space -= weighted * half;
            const uint32_t rest = space / (n - half);
            for (uint32_t i = half; i < n; ++i)
                tenx_write_reg(hw, TENX_RXPBSIZE0 + 4 * i, rest << 10);
            break;
        }
        case 0: {
            const uint32_t equal = space / n;
            for (uint32_t i = 0; i < n; ++i)
                tenx_write_reg(hw, TENX_RXPBSIZE0 + 4 * i, equal << 10);
            break;
        }
        default:
            break;
    }
    const uint32_t tx = kTxpbsizeTotal / n;
    const uint32_t threshold = (tx >> 10) - kTxpktsizeMarginKb;
    for (uint32_t i = 0; i < n; ++i) {
        tenx_write_reg(hw, kTxpbsize + 4 * i, tx);
        tenx_write_reg(hw, kTxpbthresh + 4 * i, threshold);
    }
    for (uint32_t i = n; i < kPacketBuffers; ++i) {
        tenx_write_reg(hw, TENX_RXPBSIZE0 + 4 * i, 0);
        tenx_write_reg(hw, kTxpbsize + 4 * i, 0);
        tenx_write_reg(hw, kTxpbthresh + 4 * i, 0);
    }
}

void tenx_dcb_get_rtrup2tc_generic(tenx_hw* hw, uint8_t* map) {
    const uint32_t reg = tenx_read_reg(hw, kRtrup2tc);
    for (uint32_t i = 0; i < TENX_DCB_MAX_TRAFFIC_CLASS; ++i)
        map[i] = static_cast<uint8_t>((reg >> (3 * i)) & 0x7);
}

// ---- Bus -----------------------------------------------------------------------------------

void tenx_decode_pcie_link_status(tenx_hw* hw, uint16_t link_status) {
    if (hw->bus.type == 0) hw->bus.type = tenx_bus_type_pci_express;
    const PaxPcieLink link = PaxDecodePcieLinkStatus(link_status);
    hw->bus.width = link.Width;
    hw->bus.speed = link.Speed;
    hw->mac.ops.set_lan_id(hw);
}

int32_t tenx_get_bus_info_generic(tenx_hw* hw) {
    TENX_TRACE();
    tenx_decode_pcie_link_status(hw, tenx_read_pci_cfg_word(hw, kPcieLinkStatus));
    return TENX_SUCCESS;
}

// ---- LEDs ----------------------------------------------------------------------------------

namespace {

int32_t SetLedMode(tenx_hw* hw, uint32_t index, uint32_t mode) {
    if (index > 3) return TENX_ERR_PARAM;
    uint32_t led = tenx_read_reg(hw, TENX_LEDCTL);
    led &= ~(kLedModeMask << (8 * index));
    led |= mode << (8 * index);
    tenx_write_reg(hw, TENX_LEDCTL, led);
    tenx_write_flush(hw);
    return TENX_SUCCESS;
}

}  // namespace

int32_t tenx_led_on_generic(tenx_hw* hw, uint32_t index) {
    TENX_TRACE();
    return SetLedMode(hw, index, kLedOn);
}

int32_t tenx_led_off_generic(tenx_hw* hw, uint32_t index) {
    TENX_TRACE();
    return SetLedMode(hw, index, kLedOff);
}

int32_t tenx_blink_led_start_generic(tenx_hw* hw, uint32_t index) {
    TENX_TRACE();
    if (index > 3) return TENX_ERR_PARAM;
    uint32_t speed = 0;
    bool up = false;
    if (hw->mac.ops.check_link == nullptr ||
        hw->mac.ops.check_link(hw, &speed, &up, false) != TENX_SUCCESS)
        up = false;
    if (!up) {
        // Blinking needs a link: force one while the LED blinks.
        bool locked = false;
        uint32_t autoc = 0;
        int32_t status = hw->mac.ops.read_link_control(hw, &locked, &autoc);
        if (status != TENX_SUCCESS) return status;
        autoc |= kAutocAnRestart | kAutocFlu;
        status = hw->mac.ops.write_link_control(hw, autoc, locked);
        if (status != TENX_SUCCESS) return status;
        tenx_write_flush(hw);
        tenx_msec_delay(10);
    }
    uint32_t led = tenx_read_reg(hw, TENX_LEDCTL);
    led &= ~(kLedModeMask << (8 * index));
    led |= kLedBlink << (8 * index);
    tenx_write_reg(hw, TENX_LEDCTL, led);
    tenx_write_flush(hw);
    return TENX_SUCCESS;
}

int32_t tenx_blink_led_stop_generic(tenx_hw* hw, uint32_t index) {
    TENX_TRACE();
    if (index > 3) return TENX_ERR_PARAM;
    bool locked = false;
    uint32_t autoc = 0;
    int32_t status = hw->mac.ops.read_link_control(hw, &locked, &autoc);
    if (status != TENX_SUCCESS) return status;
    autoc &= ~kAutocFlu;
    autoc |= kAutocAnRestart;
    status = hw->mac.ops.write_link_control(hw, autoc, locked);
    if (status != TENX_SUCCESS) return status;
    uint32_t led = tenx_read_reg(hw, TENX_LEDCTL);
    led &= ~((kLedModeMask | kLedBlink) << (8 * index));
    led |= kLedLinkActive << (8 * index);
    tenx_write_reg(hw, TENX_LEDCTL, led);
    tenx_write_flush(hw);
    return TENX_SUCCESS;
}
