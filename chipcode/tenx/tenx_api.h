// The 10 GbE chip code's start-up and its public API: the MAC type from the PCI ids, the
// operation tables filled per MAC type, and one wrapper per operation that calls the slot when
// it is filled and otherwise answers the operation's fixed fallback. Callers outside the chip
// code use only these wrappers, the start-up entry points and the few direct entry points the
// other headers name.
#pragma once

#include <cstdint>

#include "chipcode/tenx/tenx_type.h"

// The register maps of the MAC types (map 1: tarka and tarke, 2: Yimda, 3: Yorva, 4: YorvaEM_x,
// 5: YorvaEM_a).
extern const uint32_t tenx_mvals_map1[TENX_MVALS_COUNT];
extern const uint32_t tenx_mvals_map2[TENX_MVALS_COUNT];
extern const uint32_t tenx_mvals_map3[TENX_MVALS_COUNT];
extern const uint32_t tenx_mvals_map4[TENX_MVALS_COUNT];
extern const uint32_t tenx_mvals_map5[TENX_MVALS_COUNT];
// The map of a MAC type (map 1 for the tarka and tarke types and for unknown types).
const uint32_t* tenx_mvals_of(uint32_t mac_type);

// ---- Start-up ------------------------------------------------------------------------------
int32_t tenx_set_mac_type(tenx_hw* hw);
int32_t tenx_init_shared_code(tenx_hw* hw);
int32_t tenx_init_ops_generic(tenx_hw* hw);

// Model start-ups (each fills the tables for its MAC types).
int32_t tenx_init_ops_tarka(tenx_hw* hw);
int32_t tenx_init_ops_tarke(tenx_hw* hw);
int32_t tenx_init_ops_Yimda(tenx_hw* hw);
int32_t tenx_init_ops_Yorva(tenx_hw* hw);
int32_t tenx_init_ops_YorvaEM(tenx_hw* hw);
int32_t tenx_init_ops_YorvaEM_x(tenx_hw* hw);
int32_t tenx_init_ops_YorvaEM_a(tenx_hw* hw);
int32_t tenx_init_ops_vf(tenx_hw* hw);
uint32_t tenx_get_media_type_tarka(tenx_hw* hw);
uint32_t tenx_get_media_type_tarke(tenx_hw* hw);
uint32_t tenx_get_media_type_Yorvaem(tenx_hw* hw);

// ---- MAC wrappers --------------------------------------------------------------------------
int32_t tenx_init_hw(tenx_hw* hw);
int32_t tenx_reset_hw(tenx_hw* hw);
int32_t tenx_start_hw(tenx_hw* hw);
int32_t tenx_clear_hw_cntrs(tenx_hw* hw);
void tenx_enable_relaxed_ordering(tenx_hw* hw);
uint32_t tenx_get_media_type(tenx_hw* hw);
uint32_t tenx_get_supported_physical_layer(tenx_hw* hw);
int32_t tenx_get_mac_addr(tenx_hw* hw, uint8_t* mac);
int32_t tenx_get_san_mac_addr(tenx_hw* hw, uint8_t* mac);
int32_t tenx_set_san_mac_addr(tenx_hw* hw, uint8_t* mac);
int32_t tenx_get_device_caps(tenx_hw* hw, uint16_t* caps);
int32_t tenx_get_wwn_prefix(tenx_hw* hw, uint16_t* wwnn, uint16_t* wwpn);
int32_t tenx_get_fcoe_boot_status(tenx_hw* hw, uint16_t* status);
int32_t tenx_get_bus_info(tenx_hw* hw);
int32_t tenx_stop_adapter(tenx_hw* hw);
int32_t tenx_read_analog_reg8(tenx_hw* hw, uint32_t reg, uint8_t* value);
int32_t tenx_write_analog_reg8(tenx_hw* hw, uint32_t reg, uint8_t value);
int32_t tenx_enable_rx_dma(tenx_hw* hw, uint32_t value);
int32_t tenx_disable_sec_rx_path(tenx_hw* hw);
int32_t tenx_enable_sec_rx_path(tenx_hw* hw);
int32_t tenx_acquire_swfw_semaphore(tenx_hw* hw, uint32_t mask);
void tenx_release_swfw_semaphore(tenx_hw* hw, uint32_t mask);
void tenx_init_swfw_semaphore(tenx_hw* hw);
void tenx_disable_tx_laser(tenx_hw* hw);
void tenx_enable_tx_laser(tenx_hw* hw);
void tenx_flap_tx_laser(tenx_hw* hw);
int32_t tenx_setup_link(tenx_hw* hw, uint32_t speed, bool wait);
int32_t tenx_setup_mac_link(tenx_hw* hw, uint32_t speed, bool wait);
int32_t tenx_check_link(tenx_hw* hw, uint32_t* speed, bool* up, bool wait);
int32_t tenx_get_link_capabilities(tenx_hw* hw, uint32_t* speed, bool* autoneg);
void tenx_set_rate_select_speed(tenx_hw* hw, uint32_t speed);
int32_t tenx_led_on(tenx_hw* hw, uint32_t index);
int32_t tenx_led_off(tenx_hw* hw, uint32_t index);
int32_t tenx_blink_led_start(tenx_hw* hw, uint32_t index);
int32_t tenx_blink_led_stop(tenx_hw* hw, uint32_t index);
int32_t tenx_set_rar(tenx_hw* hw, uint32_t index, uint8_t* addr, uint32_t pool, uint32_t enable);
int32_t tenx_clear_rar(tenx_hw* hw, uint32_t index);
int32_t tenx_insert_mac_addr(tenx_hw* hw, uint8_t* addr, uint32_t pool);
int32_t tenx_set_qsplit(tenx_hw* hw, uint32_t index, uint32_t pool);
int32_t tenx_set_qsplit_san_mac(tenx_hw* hw, uint32_t pool);
int32_t tenx_clear_qsplit(tenx_hw* hw, uint32_t index, uint32_t pool);
int32_t tenx_init_rx_addrs(tenx_hw* hw);
int32_t tenx_update_uc_addr_list(tenx_hw* hw, uint8_t* list, uint32_t count, tenx_mc_addr_itr next);
int32_t tenx_update_mc_addr_list(tenx_hw* hw, uint8_t* list, uint32_t count, tenx_mc_addr_itr next,
                                 bool clear);
int32_t tenx_enable_mc(tenx_hw* hw);
int32_t tenx_disable_mc(tenx_hw* hw);
int32_t tenx_clear_vfta(tenx_hw* hw);
int32_t tenx_set_vfta(tenx_hw* hw, uint32_t vlan, uint32_t pool, bool on, bool bypass);
int32_t tenx_set_vlvf(tenx_hw* hw, uint32_t vlan, uint32_t pool, bool on, uint32_t* delta,
                      uint32_t word, bool bypass);
int32_t tenx_init_uta_tables(tenx_hw* hw);
int32_t tenx_fc_enable(tenx_hw* hw);
int32_t tenx_setup_fc(tenx_hw* hw);
int32_t tenx_set_fw_drv_ver(tenx_hw* hw, uint8_t maj, uint8_t min, uint8_t build, uint8_t sub);
int32_t tenx_get_thermal_sensor_data(tenx_hw* hw);
int32_t tenx_init_thermal_sensor_thresh(tenx_hw* hw);
int32_t tenx_bypass_rw(tenx_hw* hw, uint32_t cmd, uint32_t* status);
bool tenx_bypass_valid_rd(tenx_hw* hw, uint32_t in, uint32_t out);
int32_t tenx_bypass_set(tenx_hw* hw, uint32_t cmd, uint32_t event, uint32_t action);
int32_t tenx_bypass_rd_eep(tenx_hw* hw, uint32_t address, uint8_t* value);
void tenx_dcb_get_rtrup2tc(tenx_hw* hw, uint8_t* map);
void tenx_disable_rx(tenx_hw* hw);
void tenx_enable_rx(tenx_hw* hw);
void tenx_set_source_address_pruning(tenx_hw* hw, bool enable, uint32_t pool);
void tenx_set_ethertype_anti_spoofing(tenx_hw* hw, bool enable, uint32_t vf);
int32_t tenx_dmac_config(tenx_hw* hw);
int32_t tenx_dmac_update_tcs(tenx_hw* hw);
int32_t tenx_dmac_config_tcs(tenx_hw* hw);
int32_t tenx_setup_eee(tenx_hw* hw, bool enable);
int32_t tenx_read_xfab_sb_reg(tenx_hw* hw, uint32_t address, uint32_t target, uint32_t* value);
int32_t tenx_write_xfab_sb_reg(tenx_hw* hw, uint32_t address, uint32_t target, uint32_t value);
void tenx_disable_mdd(tenx_hw* hw);
void tenx_enable_mdd(tenx_hw* hw);
void tenx_mdd_event(tenx_hw* hw, uint32_t* vf_bitmap);
void tenx_restore_mdd_vf(tenx_hw* hw, uint32_t vf);

// ---- PHY wrappers --------------------------------------------------------------------------
int32_t tenx_identify_phy(tenx_hw* hw);
int32_t tenx_reset_phy(tenx_hw* hw);
int32_t tenx_read_phy_reg(tenx_hw* hw, uint32_t reg, uint32_t device, uint16_t* value);
int32_t tenx_write_phy_reg(tenx_hw* hw, uint32_t reg, uint32_t device, uint16_t value);
int32_t tenx_setup_phy_link(tenx_hw* hw);
int32_t tenx_setup_internal_phy_link(tenx_hw* hw);
int32_t tenx_setup_phy_link_speed(tenx_hw* hw, uint32_t speed, bool wait);
int32_t tenx_check_phy_link(tenx_hw* hw, uint32_t* speed, bool* up);
int32_t tenx_get_phy_firmware_version(tenx_hw* hw, uint16_t* version);
int32_t tenx_set_phy_power(tenx_hw* hw, bool on);
int32_t tenx_enter_low_power_link(tenx_hw* hw);
int32_t tenx_handle_phy_alarm(tenx_hw* hw);
int32_t tenx_read_i2c_byte(tenx_hw* hw, uint8_t offset, uint8_t address, uint8_t* value);
int32_t tenx_write_i2c_byte(tenx_hw* hw, uint8_t offset, uint8_t address, uint8_t value);
int32_t tenx_read_i2c_byte_unlocked(tenx_hw* hw, uint8_t offset, uint8_t address, uint8_t* value);
int32_t tenx_write_i2c_byte_unlocked(tenx_hw* hw, uint8_t offset, uint8_t address, uint8_t value);
int32_t tenx_read_i2c_eeprom(tenx_hw* hw, uint8_t offset, uint8_t* value);
int32_t tenx_write_i2c_eeprom(tenx_hw* hw, uint8_t offset, uint8_t value);

// ---- Link wrappers -------------------------------------------------------------------------
int32_t tenx_read_i2c_combined(tenx_hw* hw, uint8_t address, uint16_t reg, uint16_t* value);
int32_t tenx_read_i2c_combined_unlocked(tenx_hw* hw, uint8_t address, uint16_t reg,
                                        uint16_t* value);
int32_t tenx_write_i2c_combined(tenx_hw* hw, uint8_t address, uint16_t reg, uint16_t value);
int32_t tenx_write_i2c_combined_unlocked(tenx_hw* hw, uint8_t address, uint16_t reg,
                                         uint16_t value);

// ---- EEPROM wrappers -----------------------------------------------------------------------
int32_t tenx_init_eeprom_params(tenx_hw* hw);
int32_t tenx_read_eeprom(tenx_hw* hw, uint16_t offset, uint16_t* data);
int32_t tenx_read_eeprom_buffer(tenx_hw* hw, uint16_t offset, uint16_t words, uint16_t* data);
int32_t tenx_write_eeprom(tenx_hw* hw, uint16_t offset, uint16_t data);
int32_t tenx_write_eeprom_buffer(tenx_hw* hw, uint16_t offset, uint16_t words, uint16_t* data);
int32_t tenx_validate_eeprom_checksum(tenx_hw* hw, uint16_t* checksum);
int32_t tenx_update_eeprom_checksum(tenx_hw* hw);
int32_t tenx_get_protected_block_size(tenx_hw* hw, tenx_protected_block* block,
                                      const uint16_t* image, uint32_t image_words);
int32_t tenx_get_protected_blocks(tenx_hw* hw, tenx_protected_block* blocks, uint16_t* count,
                                  uint32_t mask, const uint16_t* image, uint32_t image_words);
int32_t tenx_read_protected_blocks(tenx_hw* hw, tenx_protected_block* blocks, uint16_t count,
                                   const uint16_t* image, uint32_t image_words);
int32_t tenx_write_protected_blocks(tenx_hw* hw, tenx_protected_block* blocks, uint16_t count,
                                    uint16_t* image, uint32_t image_words);

// ---- Plain entry points --------------------------------------------------------------------
uint32_t tenx_get_tx_queue_count(tenx_hw* hw);
uint32_t tenx_get_rx_queue_count(tenx_hw* hw);
uint32_t tenx_get_rar_entry_count(tenx_hw* hw);
int32_t tenx_read_pba_string(tenx_hw* hw, uint8_t* buffer, uint32_t size);
int32_t tenx_read_pba_num(tenx_hw* hw, uint32_t* pba);
