// The generic routines of the 10 GbE chip code that the start-ups install into the operation
// tables or that other routines call directly: EEPROM access, checksum, part number, NVM version
// and protected blocks; the software and software/firmware semaphores, the host-interface
// command channel and the thermal sensor; the link check and flow control; the bus, address,
// start, counter, receive-path and LED operations; the receive filters; and the bypass
// controller's serial interface.
#pragma once

#include <cstdint>

#include "chipcode/tenx/tenx_type.h"

// ---- EEPROM --------------------------------------------------------------------------------
int32_t tenx_init_eeprom_params_generic(tenx_hw* hw);
int32_t tenx_read_eerd_generic(tenx_hw* hw, uint16_t offset, uint16_t* data);
int32_t tenx_read_eerd_buffer_generic(tenx_hw* hw, uint16_t offset, uint16_t words, uint16_t* data);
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
int32_t tenx_write_pba_raw(tenx_hw* hw, uint16_t* image, uint32_t image_words, const tenx_pba* pba);
void tenx_get_nvm_version(tenx_hw* hw, tenx_nvm_version* version);

int32_t tenx_get_protected_block_size_generic(tenx_hw* hw, tenx_protected_block* block,
                                              const uint16_t* image, uint32_t image_words);
int32_t tenx_read_protected_blocks_generic(tenx_hw* hw, tenx_protected_block* blocks,
                                           uint16_t count, const uint16_t* image,
                                           uint32_t image_words);
int32_t tenx_write_protected_blocks_generic(tenx_hw* hw, tenx_protected_block* blocks,
                                            uint16_t count, uint16_t* image, uint32_t image_words);
int32_t tenx_get_protected_blocks_from_table(tenx_hw* hw, const tenx_protected_block* table,
                                             uint16_t table_length, tenx_protected_block* blocks,
                                             uint16_t* count, uint32_t mask, const uint16_t* image,
                                             uint32_t image_words);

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
// The MAC reset through CTRL that Tarke and Yorva share: the link-reset bit, the reset bit
// instead while the link is up (unless force_full_reset is set), polled up to 10 us, then 50 ms;
// once more when the part asks for a double reset. TENX_ERR_RESET_FAILED when a reset did not
// complete (its debug line names the caller).
int32_t tenx_reset_mac_ctrl(tenx_hw* hw, const char* caller);
void tenx_disable_rx_generic(tenx_hw* hw);
void tenx_enable_rx_generic(tenx_hw* hw);
int32_t tenx_disable_pcie_master(tenx_hw* hw);
int32_t tenx_stop_adapter_generic(tenx_hw* hw);
int32_t tenx_get_san_mac_addr_offset(tenx_hw* hw, uint16_t* offset);
int32_t tenx_get_san_mac_addr_generic(tenx_hw* hw, uint8_t* addr);
int32_t tenx_set_san_mac_addr_generic(tenx_hw* hw, uint8_t* addr);
int32_t tenx_get_wwn_prefix_generic(tenx_hw* hw, uint16_t* wwnn, uint16_t* wwpn);
int32_t tenx_get_fcoe_boot_status_generic(tenx_hw* hw, uint16_t* status);
// After a reset: the permanent address, the receive addresses from entry 0 on, the SAN address
// in the last entry, the world-wide names.
void tenx_restore_addresses_after_reset(tenx_hw* hw);

// ---- Receive filters -----------------------------------------------------------------------
// Registers of receive-address entry i and of its pool bits.
uint32_t tenx_ral(uint32_t index);
uint32_t tenx_rah(uint32_t index);
uint32_t tenx_mpsar_lo(uint32_t index);
uint32_t tenx_mpsar_hi(uint32_t index);
int32_t tenx_set_rar_generic(tenx_hw* hw, uint32_t index, uint8_t* addr, uint32_t pool,
                             uint32_t enable);
int32_t tenx_clear_rar_generic(tenx_hw* hw, uint32_t index);
int32_t tenx_init_rx_addrs_generic(tenx_hw* hw);
void tenx_add_uc_addr(tenx_hw* hw, uint8_t* addr, uint32_t pool);
int32_t tenx_update_uc_addr_list_generic(tenx_hw* hw, uint8_t* list, uint32_t count,
                                         tenx_mc_addr_itr next);
uint32_t tenx_mta_vector(tenx_hw* hw, const uint8_t* addr);
void tenx_set_mta(tenx_hw* hw, const uint8_t* addr);
int32_t tenx_update_mc_addr_list_generic(tenx_hw* hw, uint8_t* list, uint32_t count,
                                         tenx_mc_addr_itr next, bool clear);
int32_t tenx_enable_mc_generic(tenx_hw* hw);
int32_t tenx_disable_mc_generic(tenx_hw* hw);
int32_t tenx_insert_mac_addr_generic(tenx_hw* hw, uint8_t* addr, uint32_t pool);
int32_t tenx_set_qsplit_generic(tenx_hw* hw, uint32_t rar, uint32_t pool);
int32_t tenx_clear_qsplit_generic(tenx_hw* hw, uint32_t rar, uint32_t pool);
int32_t tenx_set_qsplit_san_mac_generic(tenx_hw* hw, uint32_t pool);
int32_t tenx_init_uta_tables_generic(tenx_hw* hw);
int32_t tenx_find_vlvf_slot(tenx_hw* hw, uint32_t vlan, bool bypass);
int32_t tenx_set_vfta_generic(tenx_hw* hw, uint32_t vlan, uint32_t pool, bool on, bool bypass);
int32_t tenx_set_vlvf_generic(tenx_hw* hw, uint32_t vlan, uint32_t pool, bool on, uint32_t* delta,
                              uint32_t word, bool bypass);
int32_t tenx_clear_vfta_generic(tenx_hw* hw);
void tenx_set_mac_anti_spoofing(tenx_hw* hw, bool enable, uint32_t pool);
void tenx_set_vlan_anti_spoofing(tenx_hw* hw, bool enable, uint32_t pool);

// ---- Start, counters, receive path, packet buffers, bus and LEDs ---------------------------
int32_t tenx_init_hw_generic(tenx_hw* hw);
int32_t tenx_start_hw_generic(tenx_hw* hw);
int32_t tenx_start_hw_gen2(tenx_hw* hw);
void tenx_enable_relaxed_ordering_gen2(tenx_hw* hw);
int32_t tenx_clear_hw_cntrs_generic(tenx_hw* hw);
int32_t tenx_disable_sec_rx_path_generic(tenx_hw* hw);
int32_t tenx_enable_sec_rx_path_generic(tenx_hw* hw);
int32_t tenx_enable_rx_dma_generic(tenx_hw* hw, uint32_t value);
void tenx_set_rxpba_generic(tenx_hw* hw, uint32_t count, uint32_t headroom, uint32_t strategy);
void tenx_dcb_get_rtrup2tc_generic(tenx_hw* hw, uint8_t* map);
void tenx_decode_pcie_link_status(tenx_hw* hw, uint16_t link_status);
int32_t tenx_get_bus_info_generic(tenx_hw* hw);
int32_t tenx_led_on_generic(tenx_hw* hw, uint32_t index);
int32_t tenx_led_off_generic(tenx_hw* hw, uint32_t index);
int32_t tenx_blink_led_start_generic(tenx_hw* hw, uint32_t index);
int32_t tenx_blink_led_stop_generic(tenx_hw* hw, uint32_t index);

// ---- Bypass controller ---------------------------------------------------------------------
int32_t tenx_bypass_rw_generic(tenx_hw* hw, uint32_t cmd, uint32_t* status);
bool tenx_bypass_valid_rd_generic(tenx_hw* hw, uint32_t in, uint32_t out);
int32_t tenx_bypass_set_generic(tenx_hw* hw, uint32_t cmd, uint32_t event, uint32_t action);
int32_t tenx_bypass_rd_eep_generic(tenx_hw* hw, uint32_t address, uint8_t* value);
