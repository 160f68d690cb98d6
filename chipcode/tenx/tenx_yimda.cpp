#include "chipcode/tenx/tenx_yimda.h"

#include <cstring>

#include "chipcode/tenx/tenx_api.h"
#include "chipcode/tenx/tenx_common.h"
#include "chipcode/tenx/tenx_devids.h"
#include "chipcode/tenx/tenx_mbx.h"
#include "chipcode/tenx/tenx_osdep.h"
#include "chipcode/tenx/tenx_phy.h"

const tenx_protected_block tenx_protected_blocks_Yimda[20] = {
    {0x7, 0x8, 1, 1, 1, 0x0100, nullptr},     {0x8, 0x8, 1, 1, 1, 0x0100, nullptr},
    {0x9, 0x1, 1, 1, 3, 0xFFFF, nullptr},     {0xA, 0x1, 1, 1, 3, 0xFFFF, nullptr},
    {0x9, 0x200, 1, 0, 0, 0xFFFF, nullptr},   {0xA, 0x200, 1, 0, 0, 0xFFFF, nullptr},
    {0x17, 0x80, 1, 0, 0, 0xFFFF, nullptr},   {0x28, 0x800, 1, 0, 6, 0xFFFF, nullptr},
    {0x27, 0x400, 1, 0, 8, 0xFFFF, nullptr},  {0x30, 0x40, 0, 0, 2, 0xFFFF, nullptr},
    {0x33, 0x40, 0, 0, 3, 0xFFFF, nullptr},   {0x37, 0x2, 1, 0, 6, 0xFFFF, nullptr},
    {0x38, 0x20, 0, 0, 1, 0x0003, nullptr},   {0x6, 0x100, 1, 7, 1, 0x2000, nullptr},
    {0x0, 0x100, 0, 0, 1, 0x0700, nullptr},   {0x4, 0x10, 0, 0, 1, 0xFFFF, nullptr},
    {0xF, 0x10, 0, 0, 1, 0xFFFF, nullptr},    {0x5, 0x10, 0, 0, 1, 0xFFFF, nullptr},
    {0x6, 0x20, 1, 0x11, 3, 0xFFFF, nullptr}, {0x20, 0x1000, 1, 0, 0, 0xFFFF, nullptr},
};

namespace {

constexpr uint32_t kCtrlRst = 0x4000000;
constexpr uint32_t kCtrlLnkRst = 0x8;
constexpr uint32_t kRxpbsizeDefault = 0x60000;
constexpr uint32_t kFwsmThermalEnabled = 0x1;
constexpr uint32_t kFwsmModeMask = 0xE;
constexpr uint32_t kStatusLanId1 = 0x4;
constexpr uint32_t kMaccForceLink = 0x70001;
constexpr uint32_t kLedModeMask = 0xF;
constexpr uint32_t kLedBlink = 0x80;
constexpr uint32_t kLedLinkActive = 0x4;
constexpr uint32_t kSemaphoreTries = 2000;
constexpr uint32_t kSemaphoreIntervalUs = 50;
constexpr uint32_t kSyncTries = 200;
constexpr uint32_t kSyncIntervalMs = 5;
constexpr uint32_t kFlashPollTries = 20000;
constexpr uint16_t kChecksumWord = 0x3F;
constexpr uint16_t kChecksumSum = 0xBABA;
constexpr uint32_t kSwOnly = TENX_GSSR_SW_MNG_SM;
constexpr uint16_t kThermalTempRegister = 0xC820;
constexpr uint16_t kThermalCautionRegister = 0xC421;
constexpr uint16_t kThermalMaxRegister = 0xC423;

uint32_t SwfwSync(tenx_hw* hw) {
    return TENX_MVALS(hw, TENX_MVALS_SWFW_SYNC);
}

uint32_t Eec(tenx_hw* hw) {
    return TENX_MVALS(hw, TENX_MVALS_EEC);
}

// Software, firmware and hardware bits of a resource mask.
uint32_t SoftwareBits(uint32_t mask) {
    return (mask & TENX_GSSR_NVM_PHY_MASK) | (mask & TENX_GSSR_SW_MNG_SM) |
           (mask & TENX_GSSR_I2C_MASK);
}
uint32_t FirmwareBits(uint32_t mask) {
    return ((mask & TENX_GSSR_NVM_PHY_MASK) << 5) | ((mask & TENX_GSSR_I2C_MASK) << 2);
}
uint32_t HardwareBits(uint32_t mask) {
    return (mask & TENX_GSSR_EEP_SM) ? 0x10 : 0;
}

// Sums `count` Shadow RAM words from `first` with the unlocked register read.
int32_t SumWords(tenx_hw* hw, uint32_t first, uint32_t count, uint16_t* sum) {
    uint16_t chunk[256];
    while (count > 0) {
        const uint16_t n = static_cast<uint16_t>(count < 256 ? count : 256);
        if (tenx_read_eerd_buffer_generic(hw, static_cast<uint16_t>(first), n, chunk) !=
            TENX_SUCCESS)
            return TENX_ERR_EEPROM;
        for (uint16_t i = 0; i < n; ++i) *sum = static_cast<uint16_t>(*sum + chunk[i]);
        first += n;
        count -= n;
    }
    return TENX_SUCCESS;
}

bool ThermalServedHere(tenx_hw* hw) {
    return hw->mac.type >= TENX_MAC_YIMDA && !(tenx_read_reg(hw, TENX_STATUS) & kStatusLanId1);
}

}  // namespace

// ---- Start-up ------------------------------------------------------------------------------

int32_t tenx_init_ops_Yimda(tenx_hw* hw) {
    TENX_TRACE();
    tenx_init_phy_ops_generic(hw);
    const int32_t status = tenx_init_ops_generic(hw);
    const tenx_device_id_row* row = tenx_find_device_id(hw->device_id);
    if (row != nullptr && row->mac_type == TENX_MAC_YIMDA && row->variant == TENX_VARIANT_FPGA)
        hw->mac.fpga_platform = 1;

    tenx_eeprom_operations& eeprom = hw->eeprom.ops;
    eeprom.init_params = tenx_init_eeprom_params_Yimda;
    eeprom.read = tenx_read_eerd_Yimda;
    eeprom.read_buffer = tenx_read_eerd_buffer_Yimda;
    eeprom.write = tenx_write_eewr_Yimda;
    eeprom.write_buffer = tenx_write_eewr_buffer_Yimda;
    eeprom.validate_checksum = tenx_validate_eeprom_checksum_Yimda;
    eeprom.update_checksum = tenx_update_eeprom_checksum_Yimda;
    eeprom.calc_checksum = tenx_calc_eeprom_checksum_Yimda;
    eeprom.get_protected_blocks = tenx_get_protected_blocks_Yimda;

    tenx_phy_operations& phy = hw->phy.ops;
    phy.init = tenx_init_phy_ops_generic;
    phy.reset = nullptr;
    phy.set_phy_power = tenx_set_copper_phy_power;

    tenx_mac_operations& mac = hw->mac.ops;
    mac.reset_hw = tenx_reset_hw_Yimda;
    mac.start_hw = tenx_start_hw_Yimda;
    mac.enable_relaxed_ordering = tenx_enable_relaxed_ordering_gen2;
    mac.get_media_type = tenx_get_media_type_Yimda;
    mac.get_supported_physical_layer = tenx_get_supported_physical_layer_Yimda;
    mac.read_analog_reg8 = nullptr;
    mac.write_analog_reg8 = nullptr;
    mac.get_device_caps = tenx_get_device_caps_generic;
    mac.get_san_mac_addr = tenx_get_san_mac_addr_generic;
    mac.set_san_mac_addr = tenx_set_san_mac_addr_generic;
    mac.get_wwn_prefix = tenx_get_wwn_prefix_generic;
    mac.get_fcoe_boot_status = tenx_get_fcoe_boot_status_generic;
    mac.acquire_swfw_sync = tenx_acquire_swfw_sync_Yimda;
    mac.release_swfw_sync = tenx_release_swfw_sync_Yimda;
    mac.init_swfw_sync = tenx_init_swfw_sync_Yimda;
    mac.disable_sec_rx_path = tenx_disable_sec_rx_path_generic;
    mac.enable_sec_rx_path = tenx_enable_sec_rx_path_generic;
    mac.set_qsplit = tenx_set_qsplit_generic;
    mac.set_qsplit_san_mac = tenx_set_qsplit_san_mac_generic;
    mac.clear_qsplit = tenx_clear_qsplit_generic;
    mac.insert_mac_addr = tenx_insert_mac_addr_generic;
    mac.set_vfta = tenx_set_vfta_generic;
    mac.set_vlvf = tenx_set_vlvf_generic;
    mac.clear_vfta = tenx_clear_vfta_generic;
    mac.init_uta_tables = tenx_init_uta_tables_generic;
    mac.set_mac_anti_spoofing = tenx_set_mac_anti_spoofing;
    mac.set_vlan_anti_spoofing = tenx_set_vlan_anti_spoofing;
    mac.setup_rxpba = tenx_set_rxpba_generic;
    mac.set_fw_drv_ver = tenx_set_fw_drv_ver_generic;
    mac.get_rtrup2tc = tenx_dcb_get_rtrup2tc_generic;
    mac.bypass_rw = tenx_bypass_rw_generic;
    mac.bypass_valid_rd = tenx_bypass_valid_rd_generic;
    mac.bypass_set = tenx_bypass_set_generic;
    mac.bypass_rd_eep = tenx_bypass_rd_eep_generic;
    mac.get_link_capabilities = tenx_get_link_capabilities_Yimda;
    mac.setup_link = hw->mac.fpga_platform ? nullptr : tenx_setup_mac_link_Yimda;
    mac.check_link = tenx_check_mac_link_generic;
    mac.blink_led_start = tenx_blink_led_start_Yimda;
    mac.blink_led_stop = tenx_blink_led_stop_Yimda;
    mac.get_thermal_sensor_data = tenx_get_thermal_sensor_data_Yimda;
    mac.init_thermal_sensor_thresh = tenx_init_thermal_sensor_thresh_Yimda;
    hw->mbx.ops.init_params = tenx_init_mbx_params_pf;

    hw->mac.mcft_size = 128;
    hw->mac.vft_size = 128;
    hw->mac.num_rar_entries = 128;
    hw->mac.rx_pb_size = 384;
    hw->mac.max_tx_queues = 128;
    hw->mac.max_rx_queues = 128;
    hw->mac.rar_highwater = 1;
    hw->mac.max_msix_vectors = tenx_get_pcie_msix_count_generic(hw);
    hw->mac.arc_subsystem_valid =
        (tenx_read_reg(hw, TENX_MVALS(hw, TENX_MVALS_FWSM)) & kFwsmModeMask) != 0;
    return status;
}

// ---- MAC -----------------------------------------------------------------------------------

int32_t tenx_reset_hw_Yimda(tenx_hw* hw) {
    TENX_TRACE();
    int32_t status = tenx_stop_adapter(hw);
    if (status != TENX_SUCCESS) return status;
    tenx_clear_tx_pending(hw);
    int32_t result = TENX_SUCCESS;
    for (;;) {
        tenx_write_reg(hw, TENX_CTRL, tenx_read_reg(hw, TENX_CTRL) | kCtrlRst);
        tenx_write_flush(hw);
        uint32_t ctrl = 0;
        for (int i = 0; i < 10; ++i) {
            tenx_usec_delay(1);
            ctrl = tenx_read_reg(hw, TENX_CTRL);
            if (!(ctrl & (kCtrlRst | kCtrlLnkRst))) break;
        }
        if (hw->mac.fpga_platform) tenx_msec_delay(1000);
        if (ctrl & (kCtrlRst | kCtrlLnkRst)) {
            TENX_DEBUG("%s: Reset polling failed to complete.\n\n");
            result = TENX_ERR_RESET_FAILED;
        }
        tenx_msec_delay(100);
        if (!(hw->mac.flags & TENX_FLAGS_DOUBLE_RESET_REQUIRED)) break;
        hw->mac.flags &= ~TENX_FLAGS_DOUBLE_RESET_REQUIRED;
    }
    tenx_write_reg(hw, TENX_RXPBSIZE0, kRxpbsizeDefault);
    tenx_restore_addresses_after_reset(hw);
    if (tenx_read_reg(hw, TENX_MVALS(hw, TENX_MVALS_FWSM)) & kFwsmThermalEnabled)
        hw->mac.thermal_sensor_enabled = 1;
    return result;
}

int32_t tenx_start_hw_Yimda(tenx_hw* hw) {
    int32_t status = tenx_start_hw_generic(hw);
    if (status == TENX_SUCCESS) status = tenx_start_hw_gen2(hw);
    return status;
}

uint32_t tenx_get_media_type_Yimda(tenx_hw* /*hw*/) {
    return tenx_media_type_copper;
}

uint32_t tenx_get_supported_physical_layer_Yimda(tenx_hw* hw) {
    uint16_t ability = 0;
    if (tenx_read_phy_reg(hw, 0xB, TENX_MDIO_PMA_PMD_DEV_TYPE, &ability) != TENX_SUCCESS)
        ability = 0;
    uint32_t layers = 0;
    if (ability & 0x4) layers |= TENX_PHYSICAL_LAYER_10GBASE_T;
    if (ability & 0x20) layers |= TENX_PHYSICAL_LAYER_1000BASE_T;
    if (ability & 0x80) layers |= TENX_PHYSICAL_LAYER_100BASE_TX;
    return layers;
}

int32_t tenx_get_link_capabilities_Yimda(tenx_hw* hw, uint32_t* speed, bool* autoneg) {
    if (hw->mac.fpga_platform) {
        *speed = TENX_LINK_SPEED_1GB_FULL;
        *autoneg = false;
        return TENX_SUCCESS;
    }
    return tenx_get_copper_link_capabilities_generic(hw, speed, autoneg);
}

int32_t tenx_setup_mac_link_Yimda(tenx_hw* hw, uint32_t speed, bool wait) {
    return tenx_setup_phy_link_speed(hw, speed, wait);
}

int32_t tenx_blink_led_start_Yimda(tenx_hw* hw, uint32_t index) {
    if (index > 3) return TENX_ERR_PARAM;
    uint32_t speed = 0;
    bool up = false;
    if (tenx_check_link(hw, &speed, &up, false) != TENX_SUCCESS) up = false;
    if (!up) tenx_write_reg(hw, TENX_MACC, tenx_read_reg(hw, TENX_MACC) | kMaccForceLink);
    uint32_t led = tenx_read_reg(hw, TENX_LEDCTL);
    led &= ~(kLedModeMask << (8 * index));
    led |= kLedBlink << (8 * index);
    tenx_write_reg(hw, TENX_LEDCTL, led);
    tenx_write_flush(hw);
    return TENX_SUCCESS;
}

int32_t tenx_blink_led_stop_Yimda(tenx_hw* hw, uint32_t index) {
    if (index > 3) return TENX_ERR_PARAM;
    uint32_t led = tenx_read_reg(hw, TENX_LEDCTL);
    led &= ~((kLedModeMask | kLedBlink) << (8 * index));
    led |= kLedLinkActive << (8 * index);
    tenx_write_reg(hw, TENX_LEDCTL, led);
    tenx_write_reg(hw, TENX_MACC, tenx_read_reg(hw, TENX_MACC) & ~kMaccForceLink);
    tenx_write_flush(hw);
    return TENX_SUCCESS;
}

// ---- Shadow RAM ----------------------------------------------------------------------------

int32_t tenx_init_eeprom_params_Yimda(tenx_hw* hw) {
    if (hw->eeprom.type != tenx_eeprom_uninitialized) return TENX_SUCCESS;
    hw->eeprom.semaphore_delay = 10;
    hw->eeprom.type = tenx_flash;
    const uint32_t eec = tenx_read_reg(hw, Eec(hw));
    hw->eeprom.word_size = 1u << (((eec & TENX_EEC_SIZE_MASK) >> TENX_EEC_SIZE_SHIFT) + 6);
    TENX_DEBUG("%s: Eeprom params: type = %d, size = %d\n", hw->eeprom.type, hw->eeprom.word_size);
    return TENX_SUCCESS;
}

int32_t tenx_read_eerd_Yimda(tenx_hw* hw, uint16_t offset, uint16_t* data) {
    if (hw->mac.ops.acquire_swfw_sync(hw, TENX_GSSR_EEP_SM) != TENX_SUCCESS)
        return TENX_ERR_SWFW_SYNC;
    const int32_t status = tenx_read_eerd_generic(hw, offset, data);
    hw->mac.ops.release_swfw_sync(hw, TENX_GSSR_EEP_SM);
    return status;
}

int32_t tenx_read_eerd_buffer_Yimda(tenx_hw* hw, uint16_t offset, uint16_t words, uint16_t* data) {
    if (hw->mac.ops.acquire_swfw_sync(hw, TENX_GSSR_EEP_SM) != TENX_SUCCESS)
        return TENX_ERR_SWFW_SYNC;
    const int32_t status = tenx_read_eerd_buffer_generic(hw, offset, words, data);
    hw->mac.ops.release_swfw_sync(hw, TENX_GSSR_EEP_SM);
    return status;
}

int32_t tenx_write_eewr_Yimda(tenx_hw* hw, uint16_t offset, uint16_t data) {
    if (hw->mac.ops.acquire_swfw_sync(hw, TENX_GSSR_EEP_SM) != TENX_SUCCESS)
        return TENX_ERR_SWFW_SYNC;
    const int32_t status = tenx_write_eewr_generic(hw, offset, data);
    hw->mac.ops.release_swfw_sync(hw, TENX_GSSR_EEP_SM);
    return status;
}

int32_t tenx_write_eewr_buffer_Yimda(tenx_hw* hw, uint16_t offset, uint16_t words, uint16_t* data) {
    if (hw->mac.ops.acquire_swfw_sync(hw, TENX_GSSR_EEP_SM) != TENX_SUCCESS)
        return TENX_ERR_SWFW_SYNC;
    const int32_t status = tenx_write_eewr_buffer_generic(hw, offset, words, data);
    hw->mac.ops.release_swfw_sync(hw, TENX_GSSR_EEP_SM);
    return status;
}

int32_t tenx_calc_eeprom_checksum_Yimda(tenx_hw* hw) {
    TENX_TRACE();
    hw->eeprom.ops.init_params(hw);
    uint16_t sum = 0;
    uint16_t head[0x40];
    if (tenx_read_eerd_buffer_generic(hw, 0, 0x40, head) != TENX_SUCCESS) {
        TENX_DEBUG("%s: EEPROM read failed\n");
        return TENX_ERR_EEPROM;
    }
    for (uint16_t i = 0; i < 0x40; ++i)
        if (i != kChecksumWord) sum = static_cast<uint16_t>(sum + head[i]);
    const uint32_t words = hw->eeprom.word_size;
    for (uint16_t i = 0x03; i <= 0x0E; ++i) {
        if (i == 0x04 || i == 0x05) continue;  // flash pointers, not sections
        const uint16_t pointer = head[i];
        if (pointer == 0xFFFF || pointer == 0 || pointer >= words) continue;
        uint16_t length = 0;
        if (tenx_read_eerd_generic(hw, pointer, &length) != TENX_SUCCESS) {
            TENX_DEBUG("%s: EEPROM read failed\n");
            return TENX_ERR_EEPROM;
        }
        if (length == 0xFFFF || length == 0 || uint32_t{pointer} + length >= words) continue;
        if (SumWords(hw, uint32_t{pointer} + 1, length, &sum) != TENX_SUCCESS) {
            TENX_DEBUG("%s: EEPROM read failed\n");
            return TENX_ERR_EEPROM;
        }
    }
    return static_cast<uint16_t>(kChecksumSum - sum);
}

int32_t tenx_validate_eeprom_checksum_Yimda(tenx_hw* hw, uint16_t* checksum) {
    TENX_TRACE();
    uint16_t word = 0;
    int32_t status = hw->eeprom.ops.read(hw, 0, &word);
    if (status != TENX_SUCCESS) {
        TENX_DEBUG("%s: EEPROM read failed\n");
        return status;
    }
    if (hw->mac.ops.acquire_swfw_sync(hw, TENX_GSSR_EEP_SM) != TENX_SUCCESS)
        return TENX_ERR_SWFW_SYNC;
    const int32_t computed = hw->eeprom.ops.calc_checksum(hw);
    if (computed < 0) {
        hw->mac.ops.release_swfw_sync(hw, TENX_GSSR_EEP_SM);
        return computed;
    }
    uint16_t stored = 0;
    status = tenx_read_eerd_generic(hw, kChecksumWord, &stored);
    if (status == TENX_SUCCESS) {
        if (stored != static_cast<uint16_t>(computed)) {
            TENX_DEBUG("%s: Invalid EEPROM checksum\n");
            status = TENX_ERR_EEPROM_CHECKSUM;
        }
        if (checksum != nullptr) *checksum = static_cast<uint16_t>(computed);
    }
    hw->mac.ops.release_swfw_sync(hw, TENX_GSSR_EEP_SM);
    return status;
}

int32_t tenx_update_eeprom_checksum_Yimda(tenx_hw* hw) {
    TENX_TRACE();
    uint16_t word = 0;
    int32_t status = hw->eeprom.ops.read(hw, 0, &word);
    if (status != TENX_SUCCESS) {
        TENX_DEBUG("%s: EEPROM read failed\n");
        return status;
    }
    if (hw->mac.ops.acquire_swfw_sync(hw, TENX_GSSR_EEP_SM) != TENX_SUCCESS)
        return TENX_ERR_SWFW_SYNC;
    status = hw->eeprom.ops.calc_checksum(hw);
    if (status >= 0) {
        status = tenx_write_eewr_generic(hw, kChecksumWord, static_cast<uint16_t>(status));
        if (status == TENX_SUCCESS) status = tenx_update_flash_Yimda(hw);
    }
    hw->mac.ops.release_swfw_sync(hw, TENX_GSSR_EEP_SM);
    return status;
}

int32_t tenx_poll_flash_update_done_Yimda(tenx_hw* hw) {
    for (uint32_t i = 0; i < kFlashPollTries; ++i) {
        if (tenx_read_reg(hw, Eec(hw)) & TENX_EEC_FLUDONE) return TENX_SUCCESS;
        tenx_msec_delay(hw->mac.fpga_platform ? 150 : 5);
    }
    TENX_DEBUG("%s: Flash update status polling timed out\n");
    return TENX_ERR_EEPROM;
}

int32_t tenx_update_flash_Yimda(tenx_hw* hw) {
    TENX_TRACE();
    // Never request a commit while the previous one is still running.
    if (tenx_poll_flash_update_done_Yimda(hw) != TENX_SUCCESS) {
        TENX_DEBUG("%s: Flash update time out\n");
        return TENX_ERR_EEPROM;
    }
    tenx_write_reg(hw, Eec(hw), tenx_read_reg(hw, Eec(hw)) | TENX_EEC_FLUP);
    int32_t status = tenx_poll_flash_update_done_Yimda(hw);
    if (status == TENX_SUCCESS)
        TENX_DEBUG("%s: Flash update complete\n");
    else
        TENX_DEBUG("%s: Flash update time out\n");
    if (hw->mac.type == TENX_MAC_YIMDA && hw->revision_id == 0) {
        const uint32_t eec = tenx_read_reg(hw, Eec(hw));
        if (eec & TENX_EEC_SEC1VAL) tenx_write_reg(hw, Eec(hw), eec | TENX_EEC_FLUP);
        status = tenx_poll_flash_update_done_Yimda(hw);
        if (status == TENX_SUCCESS)
            TENX_DEBUG("%s: Flash update complete\n");
        else
            TENX_DEBUG("%s: Flash update time out\n");
    }
    return status;
}

// ---- Software/firmware semaphore -----------------------------------------------------------

int32_t tenx_get_swfw_sync_semaphore(tenx_hw* hw) {
    TENX_TRACE();
    if (!hw->mac.skip_semaphores) {
        bool taken = false;
        for (uint32_t i = 0; i < kSemaphoreTries && !taken; ++i) {
            taken = !(tenx_read_reg(hw, TENX_MVALS(hw, TENX_MVALS_SWSM)) & TENX_SWSM_SMBI);
            if (!taken) tenx_usec_delay(kSemaphoreIntervalUs);
        }
        if (!taken) {
            TENX_DEBUG("%s: Software semaphore SMBI between device drivers not granted.\n\n");
            return TENX_ERR_EEPROM;
        }
    }
    for (uint32_t i = 0; i < kSemaphoreTries; ++i) {
        // A read that finds REGSMP clear sets it: the register semaphore is ours.
        if (!(tenx_read_reg(hw, SwfwSync(hw)) & TENX_SWFW_REGSMP)) return TENX_SUCCESS;
        tenx_usec_delay(kSemaphoreIntervalUs);
    }
    TENX_DEBUG("%s: REGSMP Software NVM semaphore not granted.\n\n");
    tenx_release_swfw_sync_semaphore(hw);
    return TENX_ERR_EEPROM;
}

void tenx_release_swfw_sync_semaphore(tenx_hw* hw) {
    TENX_TRACE();
    tenx_write_reg(hw, SwfwSync(hw), tenx_read_reg(hw, SwfwSync(hw)) & ~TENX_SWFW_REGSMP);
    if (!hw->mac.skip_semaphores) {
        const uint32_t swsm = TENX_MVALS(hw, TENX_MVALS_SWSM);
        tenx_write_reg(hw, swsm, tenx_read_reg(hw, swsm) & ~TENX_SWSM_SMBI);
    }
    tenx_write_flush(hw);
}

void tenx_init_swfw_sync_Yimda(tenx_hw* hw) {
    if (tenx_get_swfw_sync_semaphore(hw) == TENX_SUCCESS) tenx_release_swfw_sync_semaphore(hw);
}

int32_t tenx_acquire_swfw_sync_Yimda(tenx_hw* hw, uint32_t mask) {
    TENX_TRACE();
    const uint32_t sw = SoftwareBits(mask);
    const uint32_t fw = FirmwareBits(mask);
    const uint32_t hwbits = HardwareBits(mask);
    for (uint32_t i = 0; i < kSyncTries; ++i) {
        if (tenx_get_swfw_sync_semaphore(hw) != TENX_SUCCESS) return TENX_ERR_SWFW_SYNC;
        const uint32_t sync = tenx_read_reg(hw, SwfwSync(hw));
        if (!(sync & (sw | fw | hwbits))) {
            tenx_write_reg(hw, SwfwSync(hw), sync | sw);
            tenx_release_swfw_sync_semaphore(hw);
            return TENX_SUCCESS;
        }
        tenx_release_swfw_sync_semaphore(hw);
        tenx_msec_delay(kSyncIntervalMs);
    }
    if (sw == kSwOnly) {
        TENX_DEBUG("%s: Failed to get SW only semaphore\n");
        return TENX_ERR_SWFW_SYNC;
    }
    if (tenx_get_swfw_sync_semaphore(hw) != TENX_SUCCESS) return TENX_ERR_SWFW_SYNC;
    uint32_t sync = tenx_read_reg(hw, SwfwSync(hw));
    if (sync & (fw | hwbits)) {
        // Firmware bits still set after every round are stuck (a firmware that stopped while it
        // held the resource): taking the resource over is how the device recovers from that,
        // else the EEPROM would stay unusable for good. The acquire answers success, so this
        // warning is the only report that an owner which may still be alive lost its resource.
        TENX_DEBUG(
            "%s: Warning: firmware or hardware did not release resource 0x%x after %d "
            "tries; taking it over\n",
            mask, kSyncTries);
        tenx_write_reg(hw, SwfwSync(hw), sync | sw);
        tenx_release_swfw_sync_semaphore(hw);
        tenx_msec_delay(kSyncIntervalMs);
        return TENX_SUCCESS;
    }
    if (sync & sw) {
        // A software owner that never gave the resource back: free it for the next acquire.
        uint32_t stale = TENX_GSSR_NVM_PHY_MASK;
        if (mask & TENX_GSSR_I2C_MASK) stale |= TENX_GSSR_I2C_MASK;
        tenx_write_reg(hw, SwfwSync(hw), sync & ~stale);
    }
    tenx_release_swfw_sync_semaphore(hw);
    return TENX_ERR_SWFW_SYNC;
}

void tenx_release_swfw_sync_Yimda(tenx_hw* hw, uint32_t mask) {
    TENX_TRACE();
    tenx_get_swfw_sync_semaphore(hw);
    const uint32_t bits =
        (mask & (TENX_GSSR_NVM_PHY_MASK | TENX_GSSR_SW_MNG_SM)) | (mask & TENX_GSSR_I2C_MASK);
    tenx_write_reg(hw, SwfwSync(hw), tenx_read_reg(hw, SwfwSync(hw)) & ~bits);
    tenx_release_swfw_sync_semaphore(hw);
}

// ---- Thermal sensor ------------------------------------------------------------------------

int32_t tenx_get_thermal_sensor_data_Yimda(tenx_hw* hw) {
    if (!ThermalServedHere(hw)) return TENX_NOT_IMPLEMENTED;
    if (!hw->mac.thermal_sensor_enabled) return TENX_ERR_NO_THERMAL_SENSOR;
    uint16_t value = 0;
    const int32_t status =
        tenx_read_phy_reg(hw, kThermalTempRegister, TENX_MDIO_VENDOR_SPECIFIC_1_DEV_TYPE, &value);
    if (status != TENX_SUCCESS) return status;
    hw->mac.thermal_sensor_data[0].temp = static_cast<uint8_t>(value >> 8);
    return TENX_SUCCESS;
}

int32_t tenx_init_thermal_sensor_thresh_Yimda(tenx_hw* hw) {
    if (!ThermalServedHere(hw)) return TENX_NOT_IMPLEMENTED;
    if (!hw->mac.thermal_sensor_enabled) return TENX_ERR_NO_THERMAL_SENSOR;
    std::memset(hw->mac.thermal_sensor_data, 0, sizeof hw->mac.thermal_sensor_data);
    uint16_t caution = 0;
    uint16_t maximum = 0;
    int32_t status = tenx_read_phy_reg(hw, kThermalCautionRegister,
                                       TENX_MDIO_VENDOR_SPECIFIC_1_DEV_TYPE, &caution);
    if (status == TENX_SUCCESS)
        status = tenx_read_phy_reg(hw, kThermalMaxRegister, TENX_MDIO_VENDOR_SPECIFIC_1_DEV_TYPE,
                                   &maximum);
    if (status != TENX_SUCCESS) return status;
    tenx_thermal_diode_data& entry = hw->mac.thermal_sensor_data[0];
    entry.location = 1;
    entry.caution_thresh = static_cast<uint8_t>(caution >> 8);
    entry.max_op_thresh = static_cast<uint8_t>(maximum >> 8);
    return TENX_SUCCESS;
}

// ---- Protected blocks ----------------------------------------------------------------------

int32_t tenx_get_protected_blocks_Yimda(tenx_hw* hw, tenx_protected_block* blocks, uint16_t* count,
                                        uint32_t mask, const uint16_t* image,
                                        uint32_t image_words) {
    if (count == nullptr) return TENX_ERR_INVALID_ARGUMENT;
    return tenx_get_protected_blocks_from_table(hw, tenx_protected_blocks_Yimda, 20, blocks, count,
                                                mask, image, image_words);
}
