// The dorma MAC family (MAC types 4-8: dorma and the dorpi/dorpo controllers with their later
// revisions): m88 copper PHY at address 1, fiber or internal-SerDes ports by device id, Microwire
// EEPROM; the later revisions adjust the SerDes amplitude and VCO and take a PHY mode from the
// EEPROM.
#pragma once

#include <cstdint>

#include "chipcode/gqb/gqb_hw.h"

constexpr uint32_t GQB_M88_PHY_ID_DORMA = 0x01410C20;

void gqb_init_function_pointers_dorma(gqb_hw* hw);
int32_t gqb_init_mac_params_dorma(gqb_hw* hw);
int32_t gqb_init_nvm_params_dorma(gqb_hw* hw);
int32_t gqb_init_phy_params_dorma(gqb_hw* hw);
int32_t gqb_reset_hw_dorma(gqb_hw* hw);
int32_t gqb_init_hw_dorma(gqb_hw* hw);
int32_t gqb_setup_copper_link_dorma(gqb_hw* hw);
int32_t gqb_setup_fiber_serdes_link_dorma(gqb_hw* hw);
int32_t gqb_adjust_serdes_amplitude_dorma(gqb_hw* hw);
int32_t gqb_set_vco_speed_dorma(gqb_hw* hw);
int32_t gqb_set_phy_mode_dorma(gqb_hw* hw);
int32_t gqb_read_mac_addr_dorma(gqb_hw* hw);
void gqb_phy_power_down_dorma(gqb_hw* hw);
void gqb_clear_hw_cntrs_dorma(gqb_hw* hw);
