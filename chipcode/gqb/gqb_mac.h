// The MAC routines that all gigabit controllers share apart from a few offsets: the MAC table's
// defaults and null routines, bus information and LAN function, receive addresses and multicast
// and VLAN filters, LEDs, bus mastering, the hardware semaphore, adaptive IFS; and the common
// link set-up with flow control for copper, fiber and serdes ports. The families install these
// in the MAC table or call them from their own routines.
#pragma once

#include <cstdint>

#include "chipcode/gqb/gqb_hw.h"

// ---- Table defaults and null routines -----------------------------------------------------------

void gqb_init_mac_ops_generic(gqb_hw* hw);
// The null routine of every table: prints its entry line, answers 0.
int32_t gqb_null_ops_generic(gqb_hw* hw);
void gqb_null_mac_generic(gqb_hw* hw);
int32_t gqb_null_link_info(gqb_hw* hw, uint16_t* speed, uint16_t* duplex);
bool gqb_null_mng_mode(gqb_hw* hw);
void gqb_null_update_mc(gqb_hw* hw, uint8_t* addresses, uint32_t count);
void gqb_null_write_vfta(gqb_hw* hw, uint32_t offset, uint32_t value);
int32_t gqb_null_rar_set(gqb_hw* hw, uint8_t* address, uint32_t index);
int32_t gqb_null_set_obff_timer(gqb_hw* hw, uint32_t timer);
void gqb_null_mac_addr(gqb_hw* hw, uint8_t* address);

// ---- Adapter, bus and LAN function --------------------------------------------------------------

void gqb_stop_adapter(gqb_hw* hw, bool* stopped);
int32_t gqb_get_bus_info_pci_generic(gqb_hw* hw);
int32_t gqb_get_bus_info_pcie_generic(gqb_hw* hw);
void gqb_set_lan_id_multi_port_pcie(gqb_hw* hw);
void gqb_set_lan_id_multi_port_pci(gqb_hw* hw);
void gqb_set_lan_id_single_port(gqb_hw* hw);
void gqb_pcix_mmrbc_workaround_generic(gqb_hw* hw);
void gqb_set_pcie_no_snoop_generic(gqb_hw* hw, uint32_t no_snoop);
int32_t gqb_enable_pcie_master_generic(gqb_hw* hw);
int32_t gqb_disable_pcie_master_generic(gqb_hw* hw);

// ---- Addresses and filters ----------------------------------------------------------------------

void gqb_clear_vfta_generic(gqb_hw* hw);
void gqb_write_vfta_generic(gqb_hw* hw, uint32_t offset, uint32_t value);
void gqb_init_rx_addrs_generic(gqb_hw* hw, uint16_t rar_count);
int32_t gqb_check_alt_mac_addr_generic(gqb_hw* hw);
int32_t gqb_rar_set_generic(gqb_hw* hw, uint8_t* address, uint32_t index);
uint32_t gqb_hash_mc_addr_generic(gqb_hw* hw, uint8_t* address);
void gqb_update_mc_addr_list_generic(gqb_hw* hw, uint8_t* addresses, uint32_t count);
void gqb_get_mac_addr_generic(gqb_hw* hw, uint8_t* address);
int32_t gqb_read_mac_addr_generic(gqb_hw* hw);
void gqb_clear_hw_cntrs_base_generic(gqb_hw* hw);

// ---- Semaphore, auto-read, LEDs, misc -----------------------------------------------------------

int32_t gqb_get_hw_semaphore_generic(gqb_hw* hw);
void gqb_put_hw_semaphore_generic(gqb_hw* hw);
int32_t gqb_get_auto_rd_done_generic(gqb_hw* hw);
int32_t gqb_valid_led_default_generic(gqb_hw* hw, uint16_t* data);
int32_t gqb_id_led_init_generic(gqb_hw* hw);
int32_t gqb_setup_led_generic(gqb_hw* hw);
int32_t gqb_cleanup_led_generic(gqb_hw* hw);
int32_t gqb_blink_led_generic(gqb_hw* hw);
int32_t gqb_led_on_generic(gqb_hw* hw);
int32_t gqb_led_off_generic(gqb_hw* hw);
void gqb_reset_adaptive_generic(gqb_hw* hw);
void gqb_update_adaptive_generic(gqb_hw* hw);
int32_t gqb_validate_mdi_setting_generic(gqb_hw* hw);
int32_t gqb_validate_mdi_setting_crossover_generic(gqb_hw* hw);
int32_t gqb_write_8bit_ctrl_reg_generic(gqb_hw* hw, uint32_t reg, uint32_t offset, uint8_t data);

// ---- Link set-up and flow control ---------------------------------------------------------------

int32_t gqb_setup_link_generic(gqb_hw* hw);
int32_t gqb_set_default_fc_generic(gqb_hw* hw);
int32_t gqb_commit_fc_settings_generic(gqb_hw* hw);
int32_t gqb_set_fc_watermarks_generic(gqb_hw* hw);
int32_t gqb_force_mac_fc_generic(gqb_hw* hw);
int32_t gqb_config_fc_after_link_up_generic(gqb_hw* hw);
int32_t gqb_check_for_copper_link_generic(gqb_hw* hw);
int32_t gqb_check_for_fiber_link_generic(gqb_hw* hw);
int32_t gqb_check_for_serdes_link_generic(gqb_hw* hw);
int32_t gqb_setup_fiber_serdes_link_generic(gqb_hw* hw);
int32_t gqb_poll_fiber_serdes_link_generic(gqb_hw* hw);
void gqb_config_collision_dist_generic(gqb_hw* hw);
int32_t gqb_get_speed_and_duplex_copper_generic(gqb_hw* hw, uint16_t* speed, uint16_t* duplex);
// The copper answer from the status register, its lines printed under the caller's name.
int32_t gqb_speed_and_duplex_from_status(gqb_hw* hw, uint16_t* speed, uint16_t* duplex,
                                         const char* caller);
int32_t gqb_get_speed_and_duplex_fiber_serdes_generic(gqb_hw* hw, uint16_t* speed,
                                                      uint16_t* duplex);
