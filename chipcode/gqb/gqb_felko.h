// The felko family (MAC types 26-30: felko, felku, felme, Telva, Telvo), whose set-up the Sabri
// types 31 and 32 also pass through: set-up and media detection, NVM ownership through the
// software/firmware semaphore, per-port checksums and protected blocks, reset and hardware
// initialisation, PHY access over MDIO, SGMII and I2C, copper, SerDes and PCS links,
// energy-efficient Ethernet, and the bit-banged I2C master with the thermal sensors on it.
#pragma once

#include <cstdint>

#include "chipcode/gqb/gqb_hw.h"

// Resources of the software/firmware semaphore.
constexpr uint16_t GQB_SWFW_EEP_SM = 0x0001;
constexpr uint16_t GQB_SWFW_PHY0_SM = 0x0002;  // also the I2C bus
constexpr uint16_t GQB_SWFW_PHY1_SM = 0x0004;
constexpr uint16_t GQB_SWFW_PHY2_SM = 0x0020;
constexpr uint16_t GQB_SWFW_PHY3_SM = 0x0040;

// The checksummed section of a LAN port: 64 words, the last one the checksum.
constexpr uint16_t gqb_nvm_lan_section(uint16_t port) {
    return port == 0 ? 0 : static_cast<uint16_t>(0x40 * (port + 1));
}
constexpr uint16_t GQB_NVM_COMPAT = 0x03;  // bit 15: every port section is checksummed
constexpr uint16_t GQB_NVM_COMPAT_PORTS = 0x8000;
constexpr uint16_t GQB_NVM_ETS_CFG = 0x3E;  // thermal-sensor configuration pointer
constexpr uint32_t GQB_FELKO_PROTECTED_ROWS = 11;
// The statistics registers the felko, gravlan and felka families read to clear them.
constexpr uint32_t GQB_SHARED_STATISTICS = 30;
extern const uint32_t gqb_shared_statistics[GQB_SHARED_STATISTICS];
constexpr uint32_t GQB_FELME_PROTECTED_ROWS = 14;

// ---- Set-up and media detection ---------------------------------------------------------------

void gqb_init_function_pointers_felko(gqb_hw* hw);
int32_t gqb_init_mac_params_felko(gqb_hw* hw);
int32_t gqb_init_nvm_params_felko(gqb_hw* hw);
int32_t gqb_init_phy_params_felko(gqb_hw* hw);
int32_t gqb_get_media_type_felko(gqb_hw* hw);
int32_t gqb_set_sfp_media_type_felko(gqb_hw* hw);
bool gqb_sgmii_active_felko(gqb_hw* hw);
bool gqb_sgmii_uses_mdio_felko(gqb_hw* hw);

// ---- NVM ownership, checksums, protected blocks -------------------------------------------------

int32_t gqb_acquire_swfw_sync_felko(gqb_hw* hw, uint16_t mask);
// The same with the number of attempts (5 ms apart) a family allows.
int32_t gqb_acquire_swfw_sync_attempts(gqb_hw* hw, uint16_t mask, uint32_t attempts);
// Bounded: when the hardware semaphore cannot be had the bits stay set and an error is logged.
void gqb_release_swfw_sync_felko(gqb_hw* hw, uint16_t mask);
int32_t gqb_acquire_nvm_felko(gqb_hw* hw);
void gqb_release_nvm_felko(gqb_hw* hw);
int32_t gqb_validate_nvm_checksum_with_offset(gqb_hw* hw, uint16_t offset);
int32_t gqb_update_nvm_checksum_with_offset(gqb_hw* hw, uint16_t offset);
int32_t gqb_validate_nvm_checksum_felme(gqb_hw* hw);
int32_t gqb_update_nvm_checksum_felme(gqb_hw* hw);
int32_t gqb_validate_nvm_checksum_telva(gqb_hw* hw);
int32_t gqb_update_nvm_checksum_telva(gqb_hw* hw);
int32_t gqb_valid_led_default_felko(gqb_hw* hw, uint16_t* data);
int32_t gqb_get_protected_blocks_felku(gqb_hw* hw, gqb_protected_block* entries, uint16_t* count,
                                       uint32_t selection, uint16_t* image, uint32_t image_words);
int32_t gqb_get_protected_blocks_felme(gqb_hw* hw, gqb_protected_block* entries, uint16_t* count,
                                       uint32_t selection, uint16_t* image, uint32_t image_words);
// The two tables (felku; felme, Telva and Telvo), as the routines above hand them on.
extern const gqb_protected_block gqb_protected_blocks_felku[GQB_FELKO_PROTECTED_ROWS];
extern const gqb_protected_block gqb_protected_blocks_felme[GQB_FELME_PROTECTED_ROWS];

// ---- Reset, hardware initialisation, MAC helpers ------------------------------------------------

int32_t gqb_reset_hw_felko(gqb_hw* hw);
int32_t gqb_reset_hw_felme(gqb_hw* hw);
int32_t gqb_set_pcie_completion_timeout_felko(gqb_hw* hw);
int32_t gqb_reset_init_script_felko(gqb_hw* hw);
int32_t gqb_reset_mdicnfg_felme(gqb_hw* hw);
int32_t gqb_init_hw_felko(gqb_hw* hw);
int32_t gqb_read_mac_addr_felko(gqb_hw* hw);
void gqb_config_collision_dist_felko(gqb_hw* hw);
void gqb_clear_hw_cntrs_felko(gqb_hw* hw);
void gqb_clear_vfta_telva(gqb_hw* hw);
void gqb_write_vfta_telva(gqb_hw* hw, uint32_t offset, uint32_t value);
void gqb_rx_fifo_flush_felko(gqb_hw* hw);
void gqb_set_pool_mask_pf(gqb_hw* hw, bool enable, uint32_t function);
void gqb_set_pool_switch_bit31_pf(gqb_hw* hw, bool enable);
void gqb_set_pool_ctrl_bit30_pf(gqb_hw* hw, bool enable);
uint32_t gqb_size_code_felme(uint32_t code);

// ---- PHY access and PHY set-up ------------------------------------------------------------------

int32_t gqb_acquire_phy_felko(gqb_hw* hw);
void gqb_release_phy_felko(gqb_hw* hw);
int32_t gqb_read_phy_reg_sgmii_felko(gqb_hw* hw, uint32_t offset, uint16_t* data);
int32_t gqb_write_phy_reg_sgmii_felko(gqb_hw* hw, uint32_t offset, uint16_t data);
int32_t gqb_read_phy_reg_felme(gqb_hw* hw, uint32_t offset, uint16_t* data);
int32_t gqb_write_phy_reg_felme(gqb_hw* hw, uint32_t offset, uint16_t data);
int32_t gqb_get_phy_id_felko(gqb_hw* hw);
int32_t gqb_phy_hw_reset_sgmii_felko(gqb_hw* hw);
int32_t gqb_set_d0_lplu_state_felko(gqb_hw* hw, bool active);
int32_t gqb_set_d0_lplu_state_felme(gqb_hw* hw, bool active);
int32_t gqb_set_d3_lplu_state_felme(gqb_hw* hw, bool active);
void gqb_power_down_phy_copper_felko(gqb_hw* hw);
int32_t __gqb_access_emi_reg(gqb_hw* hw, uint16_t address, uint16_t* data, bool read);
int32_t gqb_read_emi_reg(gqb_hw* hw, uint16_t address, uint16_t* data);
int32_t gqb_initialize_M88E1512_phy(gqb_hw* hw);
int32_t gqb_initialize_M88E1543_phy(gqb_hw* hw);

// ---- Link set-up, SerDes/PCS link, energy-efficient Ethernet ------------------------------------

int32_t gqb_get_cfg_done_felko(gqb_hw* hw);
int32_t gqb_get_link_up_info_felko(gqb_hw* hw, uint16_t* speed, uint16_t* duplex);
int32_t gqb_get_pcs_speed_and_duplex_felko(gqb_hw* hw, uint16_t* speed, uint16_t* duplex);
int32_t gqb_check_for_link_felko(gqb_hw* hw);
int32_t gqb_check_for_link_media_swap(gqb_hw* hw);
void gqb_power_up_serdes_link_felko(gqb_hw* hw);
void gqb_shutdown_serdes_link_felko(gqb_hw* hw);
int32_t gqb_setup_copper_link_felko(gqb_hw* hw);
int32_t gqb_setup_serdes_link_felko(gqb_hw* hw);
int32_t gqb_set_eee_telva(gqb_hw* hw, bool adv1g, bool adv100m);
int32_t gqb_set_eee_telvo(gqb_hw* hw, bool adv1g, bool adv100m);
int32_t gqb_get_eee_status_telvo(gqb_hw* hw, bool* status);
constexpr uint16_t GQB_SPEED_2500 = 2500;

// ---- Bit-banged I2C and thermal sensors ---------------------------------------------------------

int32_t gqb_set_i2c_bb(gqb_hw* hw);
int32_t gqb_read_i2c_byte_generic(gqb_hw* hw, uint8_t byte_offset, uint8_t dev_addr, uint8_t* data);
int32_t gqb_write_i2c_byte_generic(gqb_hw* hw, uint8_t byte_offset, uint8_t dev_addr, uint8_t data);
void gqb_i2c_start(gqb_hw* hw);
void gqb_i2c_stop(gqb_hw* hw);
void gqb_i2c_bus_clear(gqb_hw* hw);
int32_t gqb_clock_in_i2c_byte(gqb_hw* hw, uint8_t* data);
int32_t gqb_clock_out_i2c_byte(gqb_hw* hw, uint8_t data);
int32_t gqb_get_i2c_ack(gqb_hw* hw);
int32_t gqb_clock_in_i2c_bit(gqb_hw* hw, bool* data);
int32_t gqb_clock_out_i2c_bit(gqb_hw* hw, bool data);
void gqb_raise_i2c_clk(gqb_hw* hw, uint32_t* i2cctl);
void gqb_lower_i2c_clk(gqb_hw* hw, uint32_t* i2cctl);
int32_t gqb_set_i2c_data(gqb_hw* hw, uint32_t* i2cctl, bool data);
bool gqb_get_i2c_data(uint32_t* i2cctl);
int32_t gqb_get_thermal_sensor_data_generic(gqb_hw* hw);
int32_t gqb_init_thermal_sensor_thresh_generic(gqb_hw* hw);
constexpr uint8_t GQB_I2C_THERMAL_SENSOR_ADDR = 0xF8;
