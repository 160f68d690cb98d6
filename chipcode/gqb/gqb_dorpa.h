// The dorpa MAC family (MAC type 2 dorpa, 3 dorpe): m88 copper PHY at address 1, reached on dorpa
// through software-driven MDIO on the device control register's pins, fiber ports by device id
// with the TBI link logic, and dorpa's TBI compatibility mode.
#pragma once

#include <cstdint>

#include "chipcode/gqb/gqb_hw.h"

constexpr uint32_t GQB_M88_PHY_ID_DORPA = 0x01410C50;
constexpr uint32_t GQB_M88_PHY_ID_DORPE = 0x01410C30;

// The counters gqb_tbi_count_adjust_dorpa corrects (64-bit, as a statistics record keeps them).
struct gqb_tbi_stats {
    uint64_t crcerrs;
    uint64_t gprc;
    uint64_t gorc;
    uint64_t bprc;
    uint64_t mprc;
    uint64_t roc;
    uint64_t prc64;
    uint64_t prc127;
    uint64_t prc255;
    uint64_t prc511;
    uint64_t prc1023;
    uint64_t prc1522;
};

void gqb_init_function_pointers_dorpa(gqb_hw* hw);
int32_t gqb_init_mac_params_dorpa(gqb_hw* hw);
int32_t gqb_init_nvm_params_dorpa(gqb_hw* hw);
int32_t gqb_init_phy_params_dorpa(gqb_hw* hw);
int32_t gqb_read_phy_reg_dorpa(gqb_hw* hw, uint32_t offset, uint16_t* data);
int32_t gqb_write_phy_reg_dorpa(gqb_hw* hw, uint32_t offset, uint16_t data);
void gqb_mdio_clock_high_dorpa(gqb_hw* hw, uint32_t* ctrl);
void gqb_mdio_clock_low_dorpa(gqb_hw* hw, uint32_t* ctrl);
void gqb_mdio_send_bits_dorpa(gqb_hw* hw, uint32_t data, uint32_t count);
uint16_t gqb_mdio_receive_bits_dorpa(gqb_hw* hw);
int32_t gqb_phy_hw_reset_dorpa(gqb_hw* hw);
int32_t gqb_phy_force_speed_duplex_dorpa(gqb_hw* hw);
int32_t gqb_link_polarity_fix_dorpa(gqb_hw* hw);
int32_t gqb_reset_hw_dorpa(gqb_hw* hw);
int32_t gqb_init_hw_dorpa(gqb_hw* hw);
int32_t gqb_setup_link_dorpa(gqb_hw* hw);
int32_t gqb_setup_copper_link_dorpa(gqb_hw* hw);
int32_t gqb_setup_fiber_link_dorpa(gqb_hw* hw);
int32_t gqb_check_for_copper_link_dorpa(gqb_hw* hw);
int32_t gqb_check_for_fiber_link_dorpa(gqb_hw* hw);
int32_t gqb_config_mac_to_phy_dorpa(gqb_hw* hw);
int32_t gqb_led_on_dorpa(gqb_hw* hw);
int32_t gqb_led_off_dorpa(gqb_hw* hw);
void gqb_write_vfta_dorpa(gqb_hw* hw, uint32_t offset, uint32_t value);
void gqb_clear_hw_cntrs_dorpa(gqb_hw* hw);
bool gqb_tbi_compatibility_enabled_dorpa(gqb_hw* hw);
void gqb_set_tbi_compatibility_dorpa(gqb_hw* hw, bool on);
bool gqb_tbi_sbp_enabled_dorpa(gqb_hw* hw);
void gqb_set_tbi_sbp_dorpa(gqb_hw* hw, bool on);
bool gqb_init_phy_disabled_dorpa(gqb_hw* hw);
void gqb_disable_init_phy_dorpa(gqb_hw* hw, bool on);
void gqb_tbi_count_adjust_dorpa(gqb_hw* hw, gqb_tbi_stats* stats, uint32_t frame_length,
                                uint8_t* address, uint32_t max_frame_size);
