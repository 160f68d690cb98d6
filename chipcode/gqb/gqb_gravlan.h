// The gravlan family (MAC type 18): a dual-port controller whose copper PHY, the GORLU, hangs off
// the Tamsin MAC-PHY interconnect (one device id is a SerDes port). The two ports and the
// firmware share the NVM, the PHYs and the Tamsin access register through the
// software/firmware semaphore.
#pragma once

#include <cstdint>

#include "chipcode/gqb/gqb_hw.h"

constexpr uint32_t GQB_GORLU_PHY_ID = 0x01410CA0;
constexpr uint16_t GQB_GRAVLAN_SERDES_DEVICE = 0x1098;
// Resources of the software/firmware semaphore beyond the NVM and the two PHYs.
constexpr uint16_t GQB_SWFW_MAC_CSR_SM = 0x0008;

// ---- Set-up, semaphores, NVM write, reset and initialisation ------------------------------------

void gqb_init_function_pointers_gravlan(gqb_hw* hw);
int32_t gqb_init_mac_params_gravlan(gqb_hw* hw);
int32_t gqb_init_nvm_params_gravlan(gqb_hw* hw);
int32_t gqb_init_phy_params_gravlan(gqb_hw* hw);
int32_t gqb_acquire_swfw_sync_gravlan(gqb_hw* hw, uint16_t mask);
// Bounded: when the hardware semaphore cannot be had the bits stay set and an error is logged.
void gqb_release_swfw_sync_gravlan(gqb_hw* hw, uint16_t mask);
int32_t gqb_acquire_phy_gravlan(gqb_hw* hw);
void gqb_release_phy_gravlan(gqb_hw* hw);
int32_t gqb_acquire_mac_csr_gravlan(gqb_hw* hw);
void gqb_release_mac_csr_gravlan(gqb_hw* hw);
int32_t gqb_acquire_nvm_gravlan(gqb_hw* hw);
void gqb_release_nvm_gravlan(gqb_hw* hw);
int32_t gqb_write_nvm_gravlan(gqb_hw* hw, uint16_t offset, uint16_t words, uint16_t* data);
void gqb_validate_nvm_bits_gravlan(gqb_hw* hw, uint16_t offset, uint16_t words, uint16_t* data);
int32_t gqb_reset_hw_gravlan(gqb_hw* hw);
int32_t gqb_init_hw_gravlan(gqb_hw* hw);
void gqb_initialize_hw_bits_gravlan(gqb_hw* hw);
int32_t gqb_read_mac_addr_gravlan(gqb_hw* hw);
void gqb_clear_hw_cntrs_gravlan(gqb_hw* hw);

// ---- GORLU PHY access, Tamsin interface and copper link configuration ---------------------------

int32_t gqb_read_phy_reg_gorlu_gravlan(gqb_hw* hw, uint32_t offset, uint16_t* data);
int32_t gqb_write_phy_reg_gorlu_gravlan(gqb_hw* hw, uint32_t offset, uint16_t data);
int32_t gqb_read_tmsn_reg_gravlan(gqb_hw* hw, uint32_t offset, uint16_t* data);
int32_t gqb_write_tmsn_reg_gravlan(gqb_hw* hw, uint32_t offset, uint16_t data);
int32_t gqb_copper_link_setup_gorlu_gravlan(gqb_hw* hw);
int32_t gqb_setup_copper_link_gravlan(gqb_hw* hw);
int32_t gqb_cfg_on_link_up_gravlan(gqb_hw* hw);
int32_t gqb_cfg_tmsn_10_100_gravlan(gqb_hw* hw, uint16_t duplex);
int32_t gqb_cfg_tmsn_1000_gravlan(gqb_hw* hw);
int32_t gqb_phy_force_speed_duplex_gravlan(gqb_hw* hw);
int32_t gqb_get_cable_length_gravlan(gqb_hw* hw);
int32_t gqb_get_cfg_done_gravlan(gqb_hw* hw);
int32_t gqb_get_link_up_info_gravlan(gqb_hw* hw, uint16_t* speed, uint16_t* duplex);
void gqb_power_down_phy_copper_gravlan(gqb_hw* hw);
