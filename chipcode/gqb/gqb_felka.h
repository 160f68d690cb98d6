// The felka family (MAC types 13-17: felka, its second variant, felke, felki, felmo): set-up and
// PHY identification, the three hardware semaphores of the family (SMBI/SWESMBI, the MDIO
// software-ownership bit and its felki wrapper), the NVM in a SPI EEPROM or, on felke, felki and
// felmo, in a flash behind EEWR committed by a flash-update cycle, reset, initialisation, the
// SerDes link state machine and the MAC helpers.
#pragma once

#include <cstdint>

#include "chipcode/gqb/gqb_hw.h"

// mac.serdes_link_state
constexpr uint32_t GQB_SERDES_LINK_DOWN = 0;
constexpr uint32_t GQB_SERDES_LINK_AUTONEG_PROGRESS = 1;
constexpr uint32_t GQB_SERDES_LINK_AUTONEG_COMPLETE = 2;
constexpr uint32_t GQB_SERDES_LINK_FORCED_UP = 3;

constexpr uint32_t GQB_FELKA_PHY_ID = 0x02A80380;
constexpr uint32_t GQB_FELKE_PHY_ID = 0x01410CC0;
constexpr uint32_t GQB_FELKI_PHY_ID = 0x01410CB1;
constexpr uint32_t GQB_FELKI_PHY_ID_B = 0x01410CD0;

// ---- Set-up, hardware semaphores and PHY operations ---------------------------------------------

void gqb_init_function_pointers_felka(gqb_hw* hw);
int32_t gqb_init_mac_params_felka(gqb_hw* hw);
int32_t gqb_init_nvm_params_felka(gqb_hw* hw);
int32_t gqb_init_phy_params_felka(gqb_hw* hw);
int32_t gqb_get_phy_id_felka(gqb_hw* hw);
// SMBI, then SWESMBI. SMBI is given back (and cleared) only when this code took it.
int32_t gqb_get_hw_semaphore_felka(gqb_hw* hw);
void gqb_put_hw_semaphore_felka(gqb_hw* hw);
int32_t gqb_get_hw_semaphore_felke(gqb_hw* hw);
void gqb_put_hw_semaphore_felke(gqb_hw* hw);
int32_t gqb_get_hw_semaphore_felki(gqb_hw* hw);
void gqb_put_hw_semaphore_felki(gqb_hw* hw);
int32_t gqb_get_cfg_done_felka(gqb_hw* hw);
int32_t gqb_set_d0_lplu_state_felka(gqb_hw* hw, bool active);
int32_t gqb_set_d0_lplu_state_felki(gqb_hw* hw, bool active);
int32_t gqb_set_d3_lplu_state_felki(gqb_hw* hw, bool active);
void gqb_power_down_phy_copper_felka(gqb_hw* hw);

// ---- NVM write, checksum and flash commit -------------------------------------------------------

int32_t gqb_acquire_nvm_felka(gqb_hw* hw);
void gqb_release_nvm_felka(gqb_hw* hw);
int32_t gqb_write_nvm_felka(gqb_hw* hw, uint16_t offset, uint16_t words, uint16_t* data);
int32_t gqb_write_nvm_eewr_felka(gqb_hw* hw, uint16_t offset, uint16_t words, uint16_t* data);
void gqb_validate_nvm_bits_felka(gqb_hw* hw, uint16_t offset, uint16_t words, uint16_t* data);
int32_t gqb_update_nvm_checksum_felka(gqb_hw* hw);
int32_t gqb_validate_nvm_checksum_felka(gqb_hw* hw);
int32_t gqb_fix_nvm_checksum_felka(gqb_hw* hw);
int32_t gqb_valid_led_default_felka(gqb_hw* hw, uint16_t* data);

// ---- Reset, initialisation, SerDes link state machine and MAC helpers ---------------------------

int32_t gqb_reset_hw_felka(gqb_hw* hw);
int32_t gqb_init_hw_felka(gqb_hw* hw);
void gqb_initialize_hw_bits_felka(gqb_hw* hw);
void gqb_clear_vfta_felka(gqb_hw* hw);
int32_t gqb_setup_link_felka(gqb_hw* hw);
int32_t gqb_setup_copper_link_felka(gqb_hw* hw);
int32_t gqb_setup_fiber_serdes_link_felka(gqb_hw* hw);
int32_t gqb_check_for_serdes_link_felka(gqb_hw* hw);
bool gqb_check_mng_mode_felki(gqb_hw* hw);
int32_t gqb_led_on_felki(gqb_hw* hw);
bool gqb_check_phy_felki(gqb_hw* hw);
bool gqb_get_laa_state_felka(gqb_hw* hw);
void gqb_set_laa_state_felka(gqb_hw* hw, bool state);
int32_t gqb_read_mac_addr_felka(gqb_hw* hw);
void gqb_clear_hw_cntrs_felka(gqb_hw* hw);
