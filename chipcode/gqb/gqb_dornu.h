// The dornu MAC family (MAC type 1): the first gigabit controller, fiber only, with a Microwire
// EEPROM and a register map that keeps about twenty registers at older offsets (the chip code's
// register helpers translate every offset for it, gqb_osdep.h).
#pragma once

#include <cstdint>

#include "chipcode/gqb/gqb_hw.h"

void gqb_init_function_pointers_dornu(gqb_hw* hw);
int32_t gqb_init_mac_params_dornu(gqb_hw* hw);
int32_t gqb_init_nvm_params_dornu(gqb_hw* hw);
int32_t gqb_init_phy_params_dornu(gqb_hw* hw);
int32_t gqb_get_bus_info_dornu(gqb_hw* hw);
int32_t gqb_reset_hw_dornu(gqb_hw* hw);
int32_t gqb_init_hw_dornu(gqb_hw* hw);
int32_t gqb_setup_link_dornu(gqb_hw* hw);
int32_t gqb_led_on_dornu(gqb_hw* hw);
int32_t gqb_led_off_dornu(gqb_hw* hw);
int32_t gqb_rar_set_dornu(gqb_hw* hw, uint8_t* address, uint32_t index);
int32_t gqb_read_mac_addr_dornu(gqb_hw* hw);
void gqb_clear_hw_cntrs_dornu(gqb_hw* hw);
