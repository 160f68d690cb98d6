// The dorne MAC family (MAC types 9-12: dorne and dorpu, each with a later revision): copper
// controllers with a first-generation rimb PHY at address 1 and an SPI or Microwire EEPROM, with
// their PHY workarounds (DSP and FFE adjustment, fused-trim correction, register script) and the
// dorpu transmit-FIFO and link-time workarounds.
#pragma once

#include <cstdint>

#include "chipcode/gqb/gqb_hw.h"

constexpr uint32_t GQB_RIMB_PHY_ID_DORNE = 0x02A80380;

void gqb_init_function_pointers_dorne(gqb_hw* hw);
int32_t gqb_init_mac_params_dorne(gqb_hw* hw);
int32_t gqb_init_nvm_params_dorne(gqb_hw* hw);
int32_t gqb_init_phy_params_dorne(gqb_hw* hw);
int32_t gqb_reset_hw_dorne(gqb_hw* hw);
int32_t gqb_init_hw_dorne(gqb_hw* hw);
int32_t gqb_setup_copper_link_dorne(gqb_hw* hw);
int32_t gqb_check_for_link_dorne(gqb_hw* hw);
int32_t gqb_get_link_up_info_dorne(gqb_hw* hw, uint16_t* speed, uint16_t* duplex);
int32_t gqb_config_dsp_after_link_change_dorne(gqb_hw* hw, bool link_up);
int32_t gqb_phy_hw_reset_dorne(gqb_hw* hw);
int32_t gqb_set_d3_lplu_state_dorne(gqb_hw* hw, bool active);
int32_t gqb_phy_init_script_dorne(gqb_hw* hw);
int32_t gqb_setup_led_dorne(gqb_hw* hw);
int32_t gqb_cleanup_led_dorne(gqb_hw* hw);
void gqb_phy_power_down_dorne(gqb_hw* hw);
void gqb_clear_hw_cntrs_dorne(gqb_hw* hw);
// Switches of the workarounds; only for the first-generation rimb PHY (the others log and leave
// everything as it is).
void gqb_init_script_state_dorne(gqb_hw* hw, bool on);
void gqb_get_ffe_config_dorne(gqb_hw* hw, uint32_t* value);
void gqb_get_dsp_config_dorne(gqb_hw* hw, uint32_t* value);
void gqb_set_ffe_config_dorne(gqb_hw* hw, uint32_t value);
void gqb_set_dsp_config_dorne(gqb_hw* hw, uint32_t value);
void gqb_set_ttl_workaround_state_dorne(gqb_hw* hw, bool on);
bool gqb_ttl_workaround_enabled_dorne(gqb_hw* hw);
int32_t gqb_fifo_workaround_dorpu(gqb_hw* hw, uint32_t length);
void gqb_update_tx_fifo_head_dorpu(gqb_hw* hw, uint32_t length);
int32_t gqb_rimb_ttl_workaround_dorpu(gqb_hw* hw);
