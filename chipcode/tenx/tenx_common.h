// The generic routines of the 10 GbE chip code that the start-ups install into the operation
// tables or that other routines call directly: EEPROM access, checksum, part number, NVM version
// and protected blocks; the software and software/firmware semaphores, the host-interface
// command channel and the thermal sensor; the link check and flow control; and the bus and
// address helpers those need.
#pragma once

#include <cstdint>

#include "chipcode/tenx/tenx_type.h"

// ---- EEPROM --------------------------------------------------------------------------------
int32_t tenx_init_eeprom_params_generic(tenx_hw* hw);
int32_t tenx_read_eerd_generic(tenx_hw* hw, uint16_t offset, uint16_t* data);
int32_t tenx_read_eerd_buffer_generic(tenx_hw* hw, uint16_t offset, uint16_t words,
                                      uint16_t* data);
int32_t tenx_write_eewr_generic(tenx_hw* hw, uint16_t offset, uint16_t data);
int32_t tenx_write_eewr_buffer_generic(tenx_hw* hw, uint16_t offset, uint16_t words,
                                       uint16_t* data);
int32_t tenx_read_eeprom_bit_bang_generic(tenx_hw* hw, uint16_t offset, uint16_t* data);
int32_t tenx_read_eeprom_buffer_bit_bang_generic(tenx_hw* hw, uint16_t offset, uint16_t words,
                                                 uint16_t* data);
int32_t tenx_write_eeprom_generic(tenx_hw* hw, uint16_t offset, uint16_t data);
int32_t tenx_write_eeprom_buffer_bit_bang_generic(tenx_hw* hw, uint16_t offset, uint16_t words,
                                                  uint16_t* data);
int32_t tenx_detect_eeprom_page_size_generic(tenx_hw* hw, uint16_t offset);
int32_t tenx_poll_eerd_eewr_done(tenx_hw* hw, uint32_t reg);
int32_t tenx_calc_eeprom_checksum_generic(tenx_hw* hw);
int32_t tenx_validate_eeprom_checksum_generic(tenx_hw* hw, uint16_t* checksum);
int32_t tenx_update_eeprom_checksum_generic(tenx_hw* hw);

int32_t tenx_read_pba_string_generic(tenx_hw* hw, uint8_t* buffer, uint32_t size);
int32_t tenx_read_pba_num_generic(tenx_hw* hw, uint32_t* pba);
int32_t tenx_get_pba_block_size(tenx_hw* hw, const uint16_t* image, uint32_t image_words,
                                uint16_t* size);

// The part number as the raw EEPROM keeps it: words 0x15 and 0x16 and, in the string format,
// the block they point to (its first word is its length).
struct tenx_pba {
    uint16_t word[2];
    uint16_t* pba_block;
};
int32_t tenx_read_pba_raw(tenx_hw* hw, const uint16_t* image, uint32_t image_words,
                          uint16_t max_block_words, tenx_pba* pba);
int32_t tenx_write_pba_raw(tenx_hw* hw, uint16_t* image, uint32_t image_words,
                           const tenx_pba* pba);
void tenx_get_nvm_version(tenx_hw* hw, tenx_nvm_version* version);

int32_t tenx_get_protected_block_size_generic(tenx_hw* hw, tenx_protected_block* block,
                                              const uint16_t* image, uint32_t image_words);
int32_t tenx_read_protected_blocks_generic(tenx_hw* hw, tenx_protected_block* blocks,
                                           uint16_t count, const uint16_t* image,
                                           uint32_t image_words);
int32_t tenx_write_protected_blocks_generic(tenx_hw* hw, tenx_protected_block* blocks,
                                            uint16_t count, uint16_t* image,
                                            uint32_t image_words);
int32_t tenx_get_protected_blocks_from_table(tenx_hw* hw, const tenx_protected_block* table,
                                             uint16_t table_length, tenx_protected_block* blocks,
                                             uint16_t* count, uint32_t mask,
                                             const uint16_t* image, uint32_t image_words);

// ---- Semaphores, host interface, manageability, thermal sensor ----------------------------
int32_t tenx_get_eeprom_semaphore(tenx_hw* hw);
void tenx_release_eeprom_semaphore(tenx_hw* hw);
int32_t tenx_acquire_swfw_sync(tenx_hw* hw, uint32_t mask);
void tenx_release_swfw_sync(tenx_hw* hw, uint32_t mask);
int32_t tenx_host_interface_command(tenx_hw* hw, uint32_t* buffer, uint32_t length,
                                    uint32_t timeout, bool return_data);
int32_t tenx_get_hi_status(tenx_hw* hw, uint8_t* status);
uint8_t tenx_calculate_checksum(const uint8_t* buffer, uint32_t length);
int32_t tenx_set_fw_drv_ver_generic(tenx_hw* hw, uint8_t maj, uint8_t min, uint8_t build,
                                    uint8_t sub);
bool tenx_mng_present(tenx_hw* hw);
bool tenx_mng_enabled(tenx_hw* hw);
int32_t tenx_get_thermal_sensor_data_generic(tenx_hw* hw);
int32_t tenx_init_thermal_sensor_thresh_generic(tenx_hw* hw);

// ---- Link and flow control -----------------------------------------------------------------
int32_t tenx_check_mac_link_generic(tenx_hw* hw, uint32_t* speed, bool* up, bool wait);
bool tenx_need_crosstalk_check(tenx_hw* hw);
bool tenx_device_supports_autoneg_fc(tenx_hw* hw);
int32_t tenx_setup_fc_generic(tenx_hw* hw);
int32_t tenx_fc_enable_generic(tenx_hw* hw);
void tenx_fc_autoneg(tenx_hw* hw);
int32_t tenx_fc_autoneg_fiber(tenx_hw* hw);
int32_t tenx_fc_autoneg_backplane(tenx_hw* hw);
int32_t tenx_fc_autoneg_copper(tenx_hw* hw);
int32_t tenx_negotiate_fc(tenx_hw* hw, uint32_t adv, uint32_t partner, uint32_t adv_sym,
                          uint32_t adv_asm, uint32_t partner_sym, uint32_t partner_asm);
int32_t tenx_setup_mac_link_multispeed_fiber(tenx_hw* hw, uint32_t speed, bool wait);
void tenx_set_soft_rate_select_speed(tenx_hw* hw, uint32_t speed);

// ---- Bus, addresses and link control -------------------------------------------------------
void tenx_set_lan_id_multi_port_pcie(tenx_hw* hw);
uint16_t tenx_get_pcie_msix_count_generic(tenx_hw* hw);
int32_t tenx_get_device_caps_generic(tenx_hw* hw, uint16_t* caps);
int32_t tenx_validate_mac_addr(const uint8_t* addr);
int32_t tenx_read_link_control_generic(tenx_hw* hw, bool* locked, uint32_t* value);
int32_t tenx_write_link_control_generic(tenx_hw* hw, uint32_t value, bool locked);
int32_t tenx_get_mac_addr_generic(tenx_hw* hw, uint8_t* mac);
uint32_t tenx_pcie_timeout_poll(tenx_hw* hw);
void tenx_clear_tx_pending(tenx_hw* hw);
void tenx_disable_rx_generic(tenx_hw* hw);
void tenx_enable_rx_generic(tenx_hw* hw);
int32_t tenx_disable_pcie_master(tenx_hw* hw);
int32_t tenx_stop_adapter_generic(tenx_hw* hw);
int32_t tenx_get_san_mac_addr_offset(tenx_hw* hw, uint16_t* offset);
int32_t tenx_get_san_mac_addr_generic(tenx_hw* hw, uint8_t* addr);
int32_t tenx_set_san_mac_addr_generic(tenx_hw* hw, uint8_t* addr);
int32_t tenx_get_wwn_prefix_generic(tenx_hw* hw, uint16_t* wwnn, uint16_t* wwpn);
int32_t tenx_get_fcoe_boot_status_generic(tenx_hw* hw, uint16_t* status);
