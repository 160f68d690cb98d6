// The Yorva models: their Shadow RAM, read and written only through host-interface commands to
// the firmware and copied to flash by one more command; its checksum over the first 0x42 words
// and the sections the pointer words name; the start-ups of the three Yorva MAC types with their
// MAC services; the PHYs of the two embedded types; and their link set-up and flow control.
#pragma once

#include <cstdint>

#include "chipcode/tenx/tenx_type.h"

// Host-interface commands of the Shadow RAM.
constexpr uint8_t TENX_HI_SHADOW_RAM_READ = 0x31;
constexpr uint8_t TENX_HI_SHADOW_RAM_WRITE = 0x33;
constexpr uint8_t TENX_HI_SHADOW_RAM_DUMP = 0x36;  // Shadow RAM to flash
constexpr uint32_t TENX_HI_SHADOW_RAM_DATA = 0x1580C;
constexpr uint16_t TENX_HI_MAX_READ_WORDS = 512;

// The bound is part of the declaration, so the definition must keep to 17 entries as well, and
// code that includes this header can take the table's size with sizeof.
extern const tenx_protected_block tenx_protected_blocks_Yorva[17];

int32_t tenx_init_eeprom_params_Yorva(tenx_hw* hw);
int32_t tenx_read_ee_hostif_data_Yorva(tenx_hw* hw, uint16_t offset, uint16_t* data);
int32_t tenx_read_ee_hostif_Yorva(tenx_hw* hw, uint16_t offset, uint16_t* data);
// The count is in 16-bit words, not bytes, so the caller's buffer needs 2 * words bytes: 512 words
// take 1024.
int32_t tenx_read_ee_hostif_buffer_Yorva(tenx_hw* hw, uint16_t offset, uint16_t words,
                                         uint16_t* data);
int32_t tenx_write_ee_hostif_data_Yorva(tenx_hw* hw, uint16_t offset, uint16_t data);
int32_t tenx_write_ee_hostif_Yorva(tenx_hw* hw, uint16_t offset, uint16_t data);
int32_t tenx_write_ee_hostif_buffer_Yorva(tenx_hw* hw, uint16_t offset, uint16_t words,
                                          uint16_t* data);
int32_t tenx_checksum_ptr_yorva(tenx_hw* hw, uint16_t pointer, uint16_t size, uint16_t* checksum,
                                const uint16_t* image, uint32_t image_words);
// Checksum of the device's Shadow RAM (image null) or of an image in memory: 0..0xFFFF, or a
// negative status.
int32_t tenx_calc_checksum_Yorva(tenx_hw* hw, const uint16_t* image, uint32_t image_words);
int32_t tenx_calc_eeprom_checksum_Yorva_op(tenx_hw* hw);
int32_t tenx_validate_eeprom_checksum_Yorva(tenx_hw* hw, uint16_t* checksum);
int32_t tenx_update_eeprom_checksum_Yorva(tenx_hw* hw);
int32_t tenx_update_flash_Yorva(tenx_hw* hw);
int32_t tenx_get_protected_blocks_Yorva(tenx_hw* hw, tenx_protected_block* blocks, uint16_t* count,
                                        uint32_t mask, const uint16_t* image, uint32_t image_words);

// ---- Operation tables and MAC services -----------------------------------------------------

// The I2C address of the CS4227 retimer of a YorvaEM_x fibre port.
constexpr uint8_t TENX_CS4227_I2C_ADDRESS = 0xBE;

int32_t tenx_get_bus_info_Yorvaem(tenx_hw* hw);
int32_t tenx_reset_hw_Yorvaem(tenx_hw* hw);
int32_t tenx_dmac_config_Yorva(tenx_hw* hw);
int32_t tenx_dmac_config_tcs_Yorva(tenx_hw* hw);
int32_t tenx_dmac_update_tcs_Yorva(tenx_hw* hw);
int32_t tenx_enable_eee_Yorva(tenx_hw* hw);
int32_t tenx_disable_eee_Yorva(tenx_hw* hw);
int32_t tenx_setup_eee_Yorva(tenx_hw* hw, bool enable);
void tenx_set_source_address_pruning_Yorva(tenx_hw* hw, bool enable, uint32_t pool);
void tenx_set_ethertype_anti_spoofing_Yorva(tenx_hw* hw, bool enable, uint32_t vf);
void tenx_disable_mdd_Yorva(tenx_hw* hw);
void tenx_enable_mdd_Yorva(tenx_hw* hw);
void tenx_mdd_event_Yorva(tenx_hw* hw, uint32_t* vf_bitmap);
void tenx_restore_mdd_vf_Yorva(tenx_hw* hw, uint32_t vf);
void tenx_disable_rx_yorva(tenx_hw* hw);
int32_t tenx_xfab_wait(tenx_hw* hw, uint32_t* control);
// The link set-up code passes the same address, type and value arguments to tenx_read_xfab_sb_reg:
// type 0 for the internal-link registers, whose address already includes the port's offset, and
// type 2 for the backplane register that both ports share.
int32_t tenx_read_xfab_sb_reg_yorva(tenx_hw* hw, uint32_t address, uint32_t type, uint32_t* value);
int32_t tenx_write_xfab_sb_reg_yorva(tenx_hw* hw, uint32_t address, uint32_t type, uint32_t value);
int32_t tenx_read_xfab_sb_reg_hostif_Yorvaa(tenx_hw* hw, uint32_t address, uint32_t type,
                                            uint32_t* value);
int32_t tenx_write_xfab_sb_reg_hostif_Yorvaa(tenx_hw* hw, uint32_t address, uint32_t type,
                                             uint32_t value);
void tenx_set_bus_select_Yorvaem(tenx_hw* hw, bool take);
int32_t tenx_acquire_swfw_sync_Yorvaem(tenx_hw* hw, uint32_t mask);
void tenx_release_swfw_sync_Yorvaem(tenx_hw* hw, uint32_t mask);
int32_t tenx_acquire_swfw_sync_Yorvaa(tenx_hw* hw, uint32_t mask);
void tenx_release_swfw_sync_Yorvaa(tenx_hw* hw, uint32_t mask);
int32_t tenx_get_phy_token(tenx_hw* hw);
int32_t tenx_put_phy_token(tenx_hw* hw);

// ---- PHYs of the embedded types ------------------------------------------------------------
int32_t tenx_init_phy_ops_Yorvaem(tenx_hw* hw);
int32_t tenx_identify_phy_Yorvaem(tenx_hw* hw);
int32_t tenx_read_mng_if_sel_yorvaem(tenx_hw* hw);
int32_t tenx_read_phy_reg_mdi_22(tenx_hw* hw, uint32_t reg, uint32_t device, uint16_t* value);
int32_t tenx_write_phy_reg_mdi_22(tenx_hw* hw, uint32_t reg, uint32_t device, uint16_t value);
int32_t tenx_read_phy_reg_yorvaa(tenx_hw* hw, uint32_t reg, uint32_t device, uint16_t* value);
int32_t tenx_write_phy_reg_yorvaa(tenx_hw* hw, uint32_t reg, uint32_t device, uint16_t value);
int32_t tenx_read_phy_reg_none_Yorvaem(tenx_hw* hw, uint32_t reg, uint32_t device, uint16_t* value);
int32_t tenx_write_phy_reg_none_Yorvaem(tenx_hw* hw, uint32_t reg, uint32_t device, uint16_t value);
int32_t tenx_read_link_Yorvaem(tenx_hw* hw, uint8_t address, uint16_t reg, uint16_t* value);
int32_t tenx_read_link_unlocked_Yorvaem(tenx_hw* hw, uint8_t address, uint16_t reg,
                                        uint16_t* value);
int32_t tenx_write_link_Yorvaem(tenx_hw* hw, uint8_t address, uint16_t reg, uint16_t value);
int32_t tenx_write_link_unlocked_Yorvaem(tenx_hw* hw, uint8_t address, uint16_t reg,
                                         uint16_t value);
int32_t tenx_read_cs4227(tenx_hw* hw, uint16_t reg, uint16_t* value);
int32_t tenx_write_cs4227(tenx_hw* hw, uint16_t reg, uint16_t value);
int32_t tenx_read_pe(tenx_hw* hw, uint8_t reg, uint8_t* value);
int32_t tenx_write_pe(tenx_hw* hw, uint8_t reg, uint8_t value);
int32_t tenx_reset_cs4227(tenx_hw* hw);
void tenx_check_cs4227(tenx_hw* hw);
void tenx_setup_pin_control_Yorvaem(tenx_hw* hw);
// The fibre set-ups call this before they touch a register. They turn TENX_ERR_SFP_NOT_PRESENT
// into success and pass on other failures; linear then chooses between the two EDC modes of the
// retimer or PHY.
int32_t tenx_supported_sfp_modules_Yorvaem(tenx_hw* hw, bool* linear);
int32_t tenx_identify_sfp_module_Yorvaem(tenx_hw* hw);
int32_t tenx_setup_sfp_modules_Yorvaem(tenx_hw* hw);
uint32_t tenx_get_supported_physical_layer_Yorvaem(tenx_hw* hw);
int32_t tenx_check_phy_alarms_Yorvaem(tenx_hw* hw, bool* lsc);
int32_t tenx_enable_phy_alarms_Yorvaem(tenx_hw* hw);
int32_t tenx_reset_phy_t_Yorvaem(tenx_hw* hw);
int32_t tenx_handle_phy_alarm_t_Yorvaem(tenx_hw* hw);
// The result has two parts: the status says whether the PHY could be asked, and up is meaningful
// only on success.
int32_t tenx_get_ext_phy_link_Yorvaem(tenx_hw* hw, bool* up);
int32_t tenx_enter_low_power_link_t_Yorvaem(tenx_hw* hw);
int32_t tenx_get_lcd_speed_t_Yorvaem(tenx_hw* hw, uint32_t* speed);
int32_t tenx_reset_phy_1g_id1_Yorvaem(tenx_hw* hw);
int32_t tenx_reset_phy_1g_id2_Yorvaem(tenx_hw* hw);
int32_t tenx_reset_phy_1g_t_Yorvaem(tenx_hw* hw);
int32_t tenx_setup_phy_link_1g_t_Yorvaem(tenx_hw* hw);
int32_t tenx_led_on_t_Yorvaem(tenx_hw* hw, uint32_t index);
int32_t tenx_led_off_t_Yorvaem(tenx_hw* hw, uint32_t index);

// ---- Link set-up and flow control of the embedded types ------------------------------------
void tenx_init_mac_link_ops_Yorvaem(tenx_hw* hw);
// Both outputs are written on each path and the return is TENX_SUCCESS; speed receives a mask,
// which can hold several speeds at once.
int32_t tenx_get_link_capabilities_Yorvaem(tenx_hw* hw, uint32_t* speed, bool* autoneg);
// Restarts negotiation with whatever the registers hold, so a set-up routine calls it after its
// last write.
int32_t tenx_restart_an_internal_phy_yorvaem(tenx_hw* hw);
// Takes a mask in which the 10 Gb/s and 1 Gb/s bits count; other speed bits have no effect on the
// advertisement.
int32_t tenx_setup_internal_link_an_Yorvaem(tenx_hw* hw, uint32_t speeds);
// Takes exactly one speed, 1 or 10 Gb/s. A mask of both matches neither and gives
// TENX_ERR_LINK_SETUP. The pointed-to value is read and not changed.
int32_t tenx_setup_internal_link_speed_Yorvaem(tenx_hw* hw, uint32_t* speed);
int32_t tenx_setup_internal_link_x_Yorvaem(tenx_hw* hw);
// Forces 10 Gb/s but does not restart the internal PHY, unlike
// tenx_setup_internal_link_speed_Yorvaem.
int32_t tenx_setup_internal_link_10g_Yorvaem(tenx_hw* hw);
// Does its work for YorvaEM_x; for another MAC type it returns success and writes nothing.
int32_t tenx_setup_link_backplane_a_Yorvaem(tenx_hw* hw);
int32_t tenx_setup_link_backplane_b_Yorvaem(tenx_hw* hw);
int32_t tenx_setup_mac_link_t_Yorvaem(tenx_hw* hw, uint32_t speed, bool wait);
// Meant to be run again when the external PHY's link changes: without the autoneg bit in
// nw_mng_if_sel it copies that PHY's current speed to the internal link, and while that link is
// down it returns success and changes nothing.
int32_t tenx_setup_internal_link_t_Yorvaem(tenx_hw* hw);
// Reports a link when both the MAC's internal link and the external PHY's are up, and returns
// TENX_ERR_CONFIG for media other than copper.
int32_t tenx_check_link_t_Yorvaem(tenx_hw* hw, uint32_t* speed, bool* up, bool wait);
int32_t tenx_setup_link_1g_backplane_Yorvaa(tenx_hw* hw, uint32_t speed, bool wait);
int32_t tenx_setup_link_1g_copper_Yorvaa(tenx_hw* hw, uint32_t speed, bool wait);
// Has the signature of the setup_mac_link slot, but the wait argument is ignored: it returns once
// the registers are written, without polling for a link.
int32_t tenx_setup_mac_link_sfp_Yorvaem(tenx_hw* hw, uint32_t speed, bool wait);
// Takes one speed, as the internal-link speed routine does, but selects it in the PMD control
// register and leaves the link control register's speed field alone.
int32_t tenx_setup_sfp_speed_Yorvaa(tenx_hw* hw, uint32_t* speed);
int32_t tenx_setup_mac_link_sfp_yorvaa(tenx_hw* hw, uint32_t speed, bool wait);
// May change fc.requested_mode: tenx_fc_default becomes tenx_fc_full, which later code then sees
// as the request. The backplane and SGMII set-ups share this step.
int32_t tenx_setup_fc_Yorvaem(tenx_hw* hw);
int32_t tenx_setup_fc_backplane_yorvaem_a(tenx_hw* hw);
int32_t tenx_setup_fc_sgmii_yorvaem_a(tenx_hw* hw);
// Writes no register; it sets fc.disable_fc_autoneg, so that the requested mode is later used as
// it stands.
int32_t tenx_setup_fc_fiber_yorvaem_a(tenx_hw* hw);
// The three negotiation routines return nothing. The outcome is in hw->fc: fc_was_autonegged tells
// whether negotiation gave a result, and if it did not, current_mode is a copy of requested_mode.
void tenx_fc_autoneg_backplane_yorvaem_a(tenx_hw* hw);
void tenx_fc_autoneg_fiber_yorvaem_a(tenx_hw* hw);
void tenx_fc_autoneg_sgmii_yorvaem_a(tenx_hw* hw);
