// The gigabit chip code's entry: MAC-type recognition, the set-up of the four operation tables,
// and the dispatch routines through which the adapter module and the families reach the
// operation tables (each tests its entry first and answers its own empty value).
#pragma once

#include <cstdint>

#include "chipcode/gqb/gqb_hw.h"

// ---- MAC type and set-up ------------------------------------------------------------------------

// mac.type from device_id alone (no register access); -5 with mac.type untouched for an id that
// is not in the table.
int32_t gqb_set_mac_type(gqb_hw* hw);
// The MAC type, then (registers mapped) the generic defaults of the four tables and the family
// set-up of the MAC type; with init_device also the four parameter steps. 0 or the first failure.
int32_t gqb_setup_init_funcs(gqb_hw* hw, bool init_device);
int32_t gqb_init_mac_params(gqb_hw* hw);
int32_t gqb_init_nvm_params(gqb_hw* hw);
int32_t gqb_init_phy_params(gqb_hw* hw);
int32_t gqb_init_mbx_params(gqb_hw* hw);

// The family set-up that gqb_setup_init_funcs calls for a family; null outside the families (an
// unknown MAC type, which is then refused as not supported).
typedef void (*gqb_family_setup)(gqb_hw* hw);
gqb_family_setup gqb_family_setup_of(gqb_family family);

// ---- Dispatch: MAC ------------------------------------------------------------------------------

int32_t gqb_get_bus_info(gqb_hw* hw);
void gqb_clear_vfta(gqb_hw* hw);
void gqb_write_vfta(gqb_hw* hw, uint32_t offset, uint32_t value);
void gqb_update_mc_addr_list(gqb_hw* hw, uint8_t* addresses, uint32_t count);
int32_t gqb_force_mac_fc(gqb_hw* hw);
int32_t gqb_check_for_link(gqb_hw* hw);
bool gqb_check_mng_mode(gqb_hw* hw);
int32_t gqb_reset_hw(gqb_hw* hw);
int32_t gqb_init_hw(gqb_hw* hw);
int32_t gqb_setup_link(gqb_hw* hw);
int32_t gqb_get_speed_and_duplex(gqb_hw* hw, uint16_t* speed, uint16_t* duplex);
int32_t gqb_setup_led(gqb_hw* hw);
int32_t gqb_cleanup_led(gqb_hw* hw);
int32_t gqb_blink_led(gqb_hw* hw);
int32_t gqb_id_led_init(gqb_hw* hw);
int32_t gqb_led_on(gqb_hw* hw);
int32_t gqb_led_off(gqb_hw* hw);
void gqb_reset_adaptive(gqb_hw* hw);
void gqb_update_adaptive(gqb_hw* hw);
int32_t gqb_disable_pcie_master(gqb_hw* hw);
void gqb_config_collision_dist(gqb_hw* hw);
int32_t gqb_rar_set(gqb_hw* hw, uint8_t* address, uint32_t index);
int32_t gqb_validate_mdi_setting(gqb_hw* hw);
uint32_t gqb_hash_mc_addr(gqb_hw* hw, uint8_t* address);
void gqb_get_mac_addr(gqb_hw* hw, uint8_t* address);
void gqb_clear_hw_cntrs(gqb_hw* hw);
int32_t gqb_set_obff_timer(gqb_hw* hw, uint32_t timer);
int32_t gqb_read_mac_addr(gqb_hw* hw);
int32_t gqb_write_8bit_ctrl_reg(gqb_hw* hw, uint32_t reg, uint32_t offset, uint8_t data);
void gqb_power_up_fiber_serdes_link(gqb_hw* hw);
void gqb_shutdown_fiber_serdes_link(gqb_hw* hw);
int32_t gqb_get_thermal_sensor_data(gqb_hw* hw);
// The manageability host interface (gqb_manage.h), the same for every MAC type.
struct gqb_host_mng_command_header;
int32_t gqb_mng_write_dhcp_info(gqb_hw* hw, const uint8_t* buffer, uint16_t length);
bool gqb_enable_tx_pkt_filtering(gqb_hw* hw);
int32_t gqb_mng_host_if_write(gqb_hw* hw, const uint8_t* buffer, uint16_t length, uint16_t offset,
                              uint8_t* sum);
int32_t gqb_mng_write_cmd_header(gqb_hw* hw, gqb_host_mng_command_header* header);
int32_t gqb_mng_enable_host_if(gqb_hw* hw);
int32_t gqb_init_thermal_sensor_thresh(gqb_hw* hw);

// ---- Dispatch: PHY ------------------------------------------------------------------------------

int32_t gqb_check_downshift(gqb_hw* hw);
int32_t gqb_check_polarity(gqb_hw* hw);
int32_t gqb_check_reset_block(gqb_hw* hw);
int32_t gqb_read_phy_reg(gqb_hw* hw, uint32_t offset, uint16_t* data);
int32_t gqb_write_phy_reg(gqb_hw* hw, uint32_t offset, uint16_t data);
void gqb_release_phy(gqb_hw* hw);
int32_t gqb_acquire_phy(gqb_hw* hw);
int32_t gqb_cfg_on_link_up(gqb_hw* hw);
int32_t gqb_read_tmsn_reg(gqb_hw* hw, uint32_t offset, uint16_t* data);
int32_t gqb_write_tmsn_reg(gqb_hw* hw, uint32_t offset, uint16_t data);
int32_t gqb_get_cable_length(gqb_hw* hw);
int32_t gqb_get_phy_info(gqb_hw* hw);
int32_t gqb_phy_hw_reset(gqb_hw* hw);
int32_t gqb_phy_commit(gqb_hw* hw);
int32_t gqb_set_d0_lplu_state(gqb_hw* hw, bool active);
int32_t gqb_set_d3_lplu_state(gqb_hw* hw, bool active);
// PHY power_up when set, then always gqb_setup_link, whose result it answers.
int32_t gqb_power_up_phy(gqb_hw* hw);
void gqb_power_down_phy(gqb_hw* hw);

// ---- Dispatch: NVM ------------------------------------------------------------------------------

int32_t gqb_read_pba_string(gqb_hw* hw, uint8_t* buffer, uint32_t size);
int32_t gqb_read_pba_length(gqb_hw* hw, uint32_t* length);
int32_t gqb_read_pba_num(gqb_hw* hw, uint32_t* number);
int32_t gqb_validate_nvm_checksum(gqb_hw* hw);
int32_t gqb_update_nvm_checksum(gqb_hw* hw);
void gqb_reload_nvm(gqb_hw* hw);
// -3 without a read entry; a device without a write entry accepts writes silently (0).
int32_t gqb_read_nvm(gqb_hw* hw, uint16_t offset, uint16_t words, uint16_t* data);
int32_t gqb_write_nvm(gqb_hw* hw, uint16_t offset, uint16_t words, uint16_t* data);
int32_t gqb_get_protected_block_size(gqb_hw* hw, gqb_protected_block* entry, uint16_t* image,
                                     uint32_t image_words);
int32_t gqb_get_protected_blocks(gqb_hw* hw, gqb_protected_block* entries, uint16_t* count,
                                 uint32_t selection, uint16_t* image, uint32_t image_words);
int32_t gqb_read_protected_blocks(gqb_hw* hw, gqb_protected_block* table, uint16_t count,
                                  uint16_t* image, uint32_t image_words);
int32_t gqb_write_protected_blocks(gqb_hw* hw, gqb_protected_block* table, uint16_t count,
                                   uint16_t* image, uint32_t image_words);
