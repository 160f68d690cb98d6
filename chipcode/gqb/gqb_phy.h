// The generic PHY routines of the gigabit chip code: the register transports (MDIC, I2CCMD, the
// SFP bytes, the Tamsin window, the mPHY window), the paged register access of each PHY family,
// identification, reset and power, copper autonegotiation, forced speed and duplex, polarity,
// downshift, low-power link-up, cable length and PHY information.
#pragma once

#include <cstdint>

#include "chipcode/gqb/gqb_hw.h"

// PHY identifiers the routines test by value.
constexpr uint32_t GQB_M88E_ID_C00 = 0x01410C00;
constexpr uint32_t GQB_M88E_ID_C20 = 0x01410C20;
constexpr uint32_t GQB_M88E_ID_C90 = 0x01410C90;
constexpr uint32_t GQB_M88E_ID_CB1 = 0x01410CB1;
constexpr uint32_t GQB_M88E_ID_CC0 = 0x01410CC0;
constexpr uint32_t GQB_M88E_ID_CD0 = 0x01410CD0;
constexpr uint32_t GQB_M88E_ID_DC0 = 0x01410DC0;
constexpr uint32_t GQB_M88E_ID_DD0 = 0x01410DD0;
constexpr uint32_t GQB_M88E_ID_DF0 = 0x01410DF0;
constexpr uint32_t GQB_M88E_ID_EA0 = 0x01410EA0;
constexpr uint32_t GQB_PHY_ID_NO_ANSWER = 0xFFFFFFF0;

// The PHY identifiers and the kind each names; any other identifier is gqb_phy_unknown.
struct gqb_phy_id_entry {
    uint32_t id;
    uint32_t type;
};
extern const gqb_phy_id_entry gqb_phy_ids[];
extern const uint32_t gqb_phy_id_count;

// Special pages of the QM and VZK register spaces.
constexpr uint32_t GQB_PHY_PORT_CTRL_PAGE = 769;
constexpr uint32_t GQB_PHY_WAKEUP_PAGE = 800;
constexpr uint32_t GQB_PHY_PAGE_AT_ADDRESS_1 = 768;
// An extended register offset of the QM and VZK routines: page in bits 20:5, register in 4:0.
constexpr uint32_t gqb_phy_page_reg(uint32_t page, uint32_t reg) {
    return page << 5 | (reg & 0x1F);
}

// ---- Table defaults and null routines -----------------------------------------------------------

void gqb_init_phy_ops_generic(gqb_hw* hw);
int32_t gqb_null_set_page(gqb_hw* hw, uint16_t page);
int32_t gqb_null_read_reg(gqb_hw* hw, uint32_t offset, uint16_t* data);
void gqb_null_phy_generic(gqb_hw* hw);
int32_t gqb_null_lplu_state(gqb_hw* hw, bool active);
int32_t gqb_null_write_reg(gqb_hw* hw, uint32_t offset, uint16_t data);
int32_t gqb_read_i2c_byte_null(gqb_hw* hw, uint8_t byte_offset, uint8_t dev_addr, uint8_t* data);
int32_t gqb_write_i2c_byte_null(gqb_hw* hw, uint8_t byte_offset, uint8_t dev_addr, uint8_t data);

// ---- Transports ---------------------------------------------------------------------------------

int32_t gqb_read_phy_reg_mdic(gqb_hw* hw, uint32_t offset, uint16_t* data);
int32_t gqb_write_phy_reg_mdic(gqb_hw* hw, uint32_t offset, uint16_t data);
int32_t gqb_read_phy_reg_i2c(gqb_hw* hw, uint32_t offset, uint16_t* data);
int32_t gqb_write_phy_reg_i2c(gqb_hw* hw, uint32_t offset, uint16_t data);
int32_t gqb_read_sfp_data_byte(gqb_hw* hw, uint16_t offset, uint8_t* data);
int32_t gqb_write_sfp_data_byte(gqb_hw* hw, uint16_t offset, uint8_t data);
int32_t __gqb_read_tmsn_reg(gqb_hw* hw, uint32_t offset, uint16_t* data, bool held);
int32_t __gqb_write_tmsn_reg(gqb_hw* hw, uint32_t offset, uint16_t data, bool held);
int32_t gqb_read_tmsn_reg_acquire(gqb_hw* hw, uint32_t offset, uint16_t* data);
int32_t gqb_write_tmsn_reg_acquire(gqb_hw* hw, uint32_t offset, uint16_t data);
int32_t gqb_read_tmsn_reg_held(gqb_hw* hw, uint32_t offset, uint16_t* data);
int32_t gqb_write_tmsn_reg_held(gqb_hw* hw, uint32_t offset, uint16_t data);
bool gqb_is_mphy_ready(gqb_hw* hw);
int32_t gqb_read_phy_reg_mphy(gqb_hw* hw, uint32_t address, uint32_t* data);
int32_t gqb_write_phy_reg_mphy(gqb_hw* hw, uint32_t address, uint32_t data, bool line_override);

// ---- Paged access by PHY family -----------------------------------------------------------------

int32_t gqb_read_phy_reg_m88(gqb_hw* hw, uint32_t offset, uint16_t* data);
int32_t gqb_write_phy_reg_m88(gqb_hw* hw, uint32_t offset, uint16_t data);
int32_t gqb_set_page_rimb(gqb_hw* hw, uint16_t page);
int32_t __gqb_read_phy_reg_rimb(gqb_hw* hw, uint32_t offset, uint16_t* data, bool held);
int32_t __gqb_write_phy_reg_rimb(gqb_hw* hw, uint32_t offset, uint16_t data, bool held);
int32_t gqb_read_phy_reg_rimb(gqb_hw* hw, uint32_t offset, uint16_t* data);
int32_t gqb_write_phy_reg_rimb(gqb_hw* hw, uint32_t offset, uint16_t data);
int32_t gqb_read_phy_reg_rimb_held(gqb_hw* hw, uint32_t offset, uint16_t* data);
int32_t gqb_write_phy_reg_rimb_held(gqb_hw* hw, uint32_t offset, uint16_t data);
uint32_t gqb_qm_page_phy_addr(uint32_t page, uint32_t reg);
int32_t gqb_read_phy_reg_qm(gqb_hw* hw, uint32_t offset, uint16_t* data);
int32_t gqb_write_phy_reg_qm(gqb_hw* hw, uint32_t offset, uint16_t data);
int32_t gqb_read_phy_reg_qm2(gqb_hw* hw, uint32_t offset, uint16_t* data);
int32_t gqb_write_phy_reg_qm2(gqb_hw* hw, uint32_t offset, uint16_t data);
int32_t gqb_enable_phy_wakeup_reg_access_qm(gqb_hw* hw, uint16_t* saved);
int32_t gqb_disable_phy_wakeup_reg_access_qm(gqb_hw* hw, uint16_t* saved);
int32_t gqb_access_phy_wakeup_reg_qm(gqb_hw* hw, uint32_t offset, uint16_t* data, bool read,
                                     bool page_set);
uint32_t gqb_vzk_page_phy_addr(uint32_t page);
int32_t gqb_access_phy_debug_regs_vzk(gqb_hw* hw, uint32_t offset, uint16_t* data, bool read);
int32_t __gqb_read_phy_reg_vzk(gqb_hw* hw, uint32_t offset, uint16_t* data, bool held,
                               bool page_set);
int32_t __gqb_write_phy_reg_vzk(gqb_hw* hw, uint32_t offset, uint16_t data, bool held,
                                bool page_set);
int32_t gqb_read_phy_reg_vzk(gqb_hw* hw, uint32_t offset, uint16_t* data);
int32_t gqb_write_phy_reg_vzk(gqb_hw* hw, uint32_t offset, uint16_t data);
int32_t gqb_read_phy_reg_vzk_held(gqb_hw* hw, uint32_t offset, uint16_t* data);
int32_t gqb_write_phy_reg_vzk_held(gqb_hw* hw, uint32_t offset, uint16_t data);
int32_t gqb_read_phy_reg_page_vzk(gqb_hw* hw, uint32_t offset, uint16_t* data);
int32_t gqb_write_phy_reg_page_vzk(gqb_hw* hw, uint32_t offset, uint16_t data);
int32_t gqb_read_phy_reg_qtk(gqb_hw* hw, uint32_t offset, uint16_t* data);
int32_t gqb_write_phy_reg_qtk(gqb_hw* hw, uint32_t offset, uint16_t data);

// ---- Identification, reset and power ------------------------------------------------------------

int32_t gqb_get_phy_id(gqb_hw* hw);
uint32_t gqb_phy_type_for_id(uint32_t id);
int32_t gqb_scan_phy_address(gqb_hw* hw);
int32_t gqb_check_reset_block_generic(gqb_hw* hw);
int32_t gqb_get_cfg_done_generic(gqb_hw* hw);
int32_t gqb_phy_reset_dsp_generic(gqb_hw* hw);
int32_t gqb_phy_sw_reset_generic(gqb_hw* hw);
int32_t gqb_phy_hw_reset_generic(gqb_hw* hw);
void gqb_phy_copper_power_up(gqb_hw* hw);
void gqb_phy_copper_power_down(gqb_hw* hw);
int32_t gqb_phy_init_script_rimb3(gqb_hw* hw);
int32_t gqb_link_stall_workaround_vzk(gqb_hw* hw);

// ---- Copper link set-up and autonegotiation -----------------------------------------------------

int32_t gqb_copper_link_setup_m88(gqb_hw* hw);
int32_t gqb_copper_link_setup_m88_gen2(gqb_hw* hw);
int32_t gqb_copper_link_setup_rimb(gqb_hw* hw);
int32_t gqb_copper_link_setup_felma(gqb_hw* hw);
int32_t gqb_apply_master_slave(gqb_hw* hw);
int32_t gqb_phy_setup_autoneg(gqb_hw* hw);
int32_t gqb_copper_link_autoneg(gqb_hw* hw);
int32_t gqb_setup_copper_link_generic(gqb_hw* hw);
int32_t gqb_wait_autoneg(gqb_hw* hw);
int32_t gqb_phy_has_link_generic(gqb_hw* hw, uint32_t iterations, uint32_t usec_interval,
                                 bool* success);

// ---- Forced speed and duplex, polarity, downshift, LPLU -----------------------------------------

void gqb_phy_force_speed_duplex_setup(gqb_hw* hw, uint16_t* phy_ctrl);
int32_t gqb_phy_force_speed_duplex_m88(gqb_hw* hw);
int32_t gqb_phy_force_speed_duplex_rimb(gqb_hw* hw);
int32_t gqb_phy_force_speed_duplex_palq(gqb_hw* hw);
int32_t gqb_phy_force_speed_duplex_felma(gqb_hw* hw);
int32_t gqb_check_polarity_m88(gqb_hw* hw);
int32_t gqb_check_polarity_rimb(gqb_hw* hw);
int32_t gqb_check_polarity_palq(gqb_hw* hw);
int32_t gqb_check_polarity_felma(gqb_hw* hw);
int32_t gqb_check_downshift_generic(gqb_hw* hw);
int32_t gqb_set_d3_lplu_state_generic(gqb_hw* hw, bool active);

// ---- Cable length and PHY information -----------------------------------------------------------

int32_t gqb_get_cable_length_m88(gqb_hw* hw);
int32_t gqb_get_cable_length_m88_gen2(gqb_hw* hw);
int32_t gqb_get_cable_length_rimb_2(gqb_hw* hw);
int32_t gqb_get_cable_length_rimb_dorne(gqb_hw* hw);
int32_t gqb_get_cable_length_felma(gqb_hw* hw);
int32_t gqb_get_phy_info_m88(gqb_hw* hw);
int32_t gqb_get_phy_info_rimb(gqb_hw* hw);
int32_t gqb_get_phy_info_palq(gqb_hw* hw);
int32_t gqb_get_phy_info_felma(gqb_hw* hw);
