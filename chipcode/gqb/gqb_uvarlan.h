// The LAN-on-motherboard family (MAC types 19-25: Uvar, Uvat, Uvaz, Wendal, Wendix, KOSP, KOSR).
// These MACs sit in the platform's chipset: their NVM is the GbE region of the platform's SPI
// flash, reached one cycle at a time through the chipset's flash-sequencer registers, and kept
// twice (two banks, one marked valid by its signature) so that an update is never written over
// the image in use. Writes collect in a shadow RAM in the record and are committed by copying the
// whole image into the other bank and moving the valid signature over (bank switch). The PHY is a
// separate device on the platform, arbitrated with the platform firmware by the software flag,
// and talks to the MAC over the Tamsin interconnect with its K1 low-power state.
#pragma once

#include <cstdint>

#include "chipcode/gqb/gqb_hw.h"

// Registers of the flash-sequencer window (offsets from flash_address).
constexpr uint32_t GQB_FLASH_GFPREG = 0x00;  // GbE region: first and last 4-KB sector
constexpr uint32_t GQB_FLASH_HSFSTS = 0x04;  // status word (KOSR: with the control word above)
constexpr uint32_t GQB_FLASH_HSFCTL = 0x06;  // control word
constexpr uint32_t GQB_FLASH_FADDR = 0x08;   // linear flash address
constexpr uint32_t GQB_FLASH_FDATA0 = 0x10;  // data, least significant byte first
constexpr uint32_t GQB_FLASH_WINDOW_KOSR = 0xE000;  // KOSR: the window inside the register BAR
// Status word
constexpr uint16_t GQB_HSFSTS_DONE = 0x0001;
constexpr uint16_t GQB_HSFSTS_ERROR = 0x0002;
constexpr uint16_t GQB_HSFSTS_ACCESS_ERROR = 0x0004;
constexpr uint16_t GQB_HSFSTS_ERASE_SIZE = 0x0018;
constexpr uint16_t GQB_HSFSTS_IN_PROGRESS = 0x0020;
constexpr uint16_t GQB_HSFSTS_DESCRIPTOR_VALID = 0x4000;
// Control word
constexpr uint16_t GQB_HSFCTL_GO = 0x0001;
constexpr uint16_t GQB_HSFCTL_CYCLE_MASK = 0x0006;
constexpr uint16_t GQB_HSFCTL_CYCLE_READ = 0x0000;
constexpr uint16_t GQB_HSFCTL_CYCLE_WRITE = 0x0004;
constexpr uint16_t GQB_HSFCTL_CYCLE_ERASE = 0x0006;
constexpr uint16_t GQB_HSFCTL_COUNT_MASK = 0x0300;

// NVM words of these parts.
constexpr uint16_t GQB_NVM_BANK_SIGNATURE_WORD = 0x13;  // bits 15-14: 1, 0 = valid bank
constexpr uint16_t GQB_NVM_BANK_SIGNATURE_MASK = 0xC000;
constexpr uint16_t GQB_NVM_BANK_SIGNATURE_VALID = 0x8000;
constexpr uint16_t GQB_NVM_CHECKSUM_VALID_WORD = 0x19;       // bit 6 on MAC types 19-23
constexpr uint16_t GQB_NVM_CHECKSUM_VALID_WORD_KOSP = 0x03;  // bit 0 on MAC types 24, 25
constexpr uint16_t GQB_NVM_K1_CONFIG = 0x1B;                 // bit 0: K1 allowed (Wendal)
constexpr uint16_t GQB_ID_LED_DEFAULT_UVARLAN = 0x1981;
constexpr uint32_t GQB_MAX_FRAME_SIZE_DEFAULT = 1522;  // a full frame with its VLAN tag

// ---- Flash cycles, bank erase and valid-bank detection ------------------------------------------

int32_t gqb_flash_cycle_init_uvarlan(gqb_hw* hw);
int32_t gqb_flash_cycle_uvarlan(gqb_hw* hw, uint32_t timeout);
int32_t gqb_read_flash_data_uvarlan(gqb_hw* hw, uint32_t offset, uint8_t size, uint16_t* data);
int32_t gqb_read_flash_data32_uvarlan(gqb_hw* hw, uint32_t offset, uint32_t* data);
int32_t gqb_write_flash_data_uvarlan(gqb_hw* hw, uint32_t offset, uint8_t size, uint16_t data);
int32_t gqb_write_flash_data32_uvarlan(gqb_hw* hw, uint32_t offset, uint32_t data);
int32_t gqb_read_flash_byte_uvarlan(gqb_hw* hw, uint32_t offset, uint8_t* data);
int32_t gqb_read_flash_word_uvarlan(gqb_hw* hw, uint32_t offset, uint16_t* data);
int32_t gqb_read_flash_dword_uvarlan(gqb_hw* hw, uint32_t offset, uint32_t* data);
int32_t gqb_write_flash_byte_uvarlan(gqb_hw* hw, uint32_t offset, uint8_t data);
int32_t gqb_write_flash_word_uvarlan(gqb_hw* hw, uint32_t offset, uint16_t data);
int32_t gqb_retry_write_flash_byte_uvarlan(gqb_hw* hw, uint32_t offset, uint8_t byte);
int32_t gqb_retry_write_flash_dword_uvarlan(gqb_hw* hw, uint32_t offset, uint32_t dword);
// Erases bank 0 or 1 in erase blocks of the size the sequencer reports. Refuses (-1, nothing
// erased) when such a block would reach beyond the bank: a bank is erased only within itself.
int32_t gqb_erase_flash_bank_uvarlan(gqb_hw* hw, uint32_t bank);
int32_t gqb_valid_nvm_bank_detect_uvarlan(gqb_hw* hw, uint32_t* bank);

// ---- NVM: shadow RAM, bank-switch commit and checksum -------------------------------------------

int32_t gqb_init_nvm_params_uvarlan(gqb_hw* hw);
int32_t gqb_acquire_nvm_uvarlan(gqb_hw* hw);
void gqb_release_nvm_uvarlan(gqb_hw* hw);
int32_t gqb_read_nvm_uvarlan(gqb_hw* hw, uint16_t offset, uint16_t words, uint16_t* data);
int32_t gqb_read_nvm_kosr(gqb_hw* hw, uint16_t offset, uint16_t words, uint16_t* data);
int32_t gqb_write_nvm_uvarlan(gqb_hw* hw, uint16_t offset, uint16_t words, uint16_t* data);
// The checksum into the shadow RAM, then the whole image into the other bank, read back, and the
// valid signature moved over only when the new bank holds exactly that image.
int32_t gqb_update_nvm_checksum_uvarlan(gqb_hw* hw);
int32_t gqb_update_nvm_checksum_kosr(gqb_hw* hw);
// Checks the sum only: a validation never writes the flash or switches banks.
int32_t gqb_validate_nvm_checksum_uvarlan(gqb_hw* hw);
int32_t gqb_valid_led_default_uvarlan(gqb_hw* hw, uint16_t* data);

// ---- Set-up, software flag and receive addresses ------------------------------------------------

void gqb_init_function_pointers_uvarlan(gqb_hw* hw);
int32_t gqb_init_mac_params_uvarlan(gqb_hw* hw);
int32_t gqb_init_phy_params_uvarlan(gqb_hw* hw);
int32_t gqb_init_phy_params_wendallan(gqb_hw* hw);
int32_t gqb_acquire_swflag_uvarlan(gqb_hw* hw);
void gqb_release_swflag_uvarlan(gqb_hw* hw);
bool gqb_check_mng_mode_uvarlan(gqb_hw* hw);
bool gqb_check_mng_mode_wendallan(gqb_hw* hw);
int32_t gqb_check_reset_block_uvarlan(gqb_hw* hw);
int32_t gqb_rar_set_wendixlan(gqb_hw* hw, uint8_t* address, uint32_t index);
int32_t gqb_rar_set_wendal_kosp(gqb_hw* hw, uint8_t* address, uint32_t index);
void gqb_update_mc_addr_list_wendixlan(gqb_hw* hw, uint8_t* addresses, uint32_t count);
int32_t gqb_get_bus_info_uvarlan(gqb_hw* hw);
void gqb_power_down_phy_copper_uvarlan(gqb_hw* hw);
bool gqb_get_tmsn_lock_loss_workaround_uvarlan(gqb_hw* hw);
void gqb_set_tmsn_lock_loss_workaround_uvarlan(gqb_hw* hw, bool state);

// ---- PHY bring-up, reset and configuration load -------------------------------------------------

bool gqb_phy_is_accessible_wendallan(gqb_hw* hw);
void gqb_toggle_lanphypc_wendal_kosp(gqb_hw* hw);
int32_t gqb_init_phy_workarounds_wendallan(gqb_hw* hw);
void gqb_gate_hw_phy_config_uvarlan(gqb_hw* hw, bool gate);
int32_t gqb_set_mdio_slow_mode_vzk(gqb_hw* hw);
int32_t gqb_phy_hw_reset_uvarlan(gqb_hw* hw);
int32_t gqb_post_phy_reset_uvarlan(gqb_hw* hw);
int32_t gqb_vzk_phy_workarounds_uvarlan(gqb_hw* hw);
int32_t gqb_zq_phy_workarounds_uvarlan(gqb_hw* hw);
int32_t gqb_vzk_phy_tuning_workaround_uvarlan(gqb_hw* hw);
int32_t gqb_sw_lcd_config_uvarlan(gqb_hw* hw);
int32_t gqb_write_smbus_addr(gqb_hw* hw);
int32_t gqb_oem_bits_config_uvarlan(gqb_hw* hw, bool d0_state);
void gqb_lan_init_done_uvarlan(gqb_hw* hw);
int32_t gqb_get_cfg_done_uvarlan(gqb_hw* hw);
int32_t __gqb_access_emi_reg_locked(gqb_hw* hw, uint16_t address, uint16_t* data, bool read);
int32_t gqb_read_emi_reg_locked(gqb_hw* hw, uint16_t address, uint16_t* data);
int32_t gqb_write_emi_reg_locked(gqb_hw* hw, uint16_t address, uint16_t data);

// ---- K1 power state, EEE and jumbo-frame mode ---------------------------------------------------

int32_t gqb_configure_k1_uvarlan(gqb_hw* hw, bool k1_enable);
int32_t gqb_k1_gig_workaround_vzk(gqb_hw* hw, bool link);
int32_t gqb_k1_workaround_zq(gqb_hw* hw);
int32_t gqb_k1_workaround_kosp_lp(gqb_hw* hw, bool link);
int32_t gqb_set_eee_wendallan(gqb_hw* hw);
int32_t gqb_zq_jumbo_workaround_uvarlan(gqb_hw* hw, bool enable);
void gqb_copy_rx_addrs_to_phy_uvarlan(gqb_hw* hw);
uint32_t gqb_calc_rx_da_crc(const uint8_t* address);

// ---- MAC reset, initialisation, counters and LEDs -----------------------------------------------

int32_t gqb_reset_hw_uvarlan(gqb_hw* hw);
int32_t gqb_init_hw_uvarlan(gqb_hw* hw);
void gqb_initialize_hw_bits_uvarlan(gqb_hw* hw);
void gqb_clear_hw_cntrs_uvarlan(gqb_hw* hw);
int32_t gqb_id_led_init_wendallan(gqb_hw* hw);
int32_t gqb_cleanup_led_uvarlan(gqb_hw* hw);
int32_t gqb_led_on_uvarlan(gqb_hw* hw);
int32_t gqb_led_off_uvarlan(gqb_hw* hw);
int32_t gqb_setup_led_wendallan(gqb_hw* hw);
int32_t gqb_cleanup_led_wendallan(gqb_hw* hw);
int32_t gqb_led_on_wendallan(gqb_hw* hw);
int32_t gqb_led_off_wendallan(gqb_hw* hw);

// ---- Link set-up, link check and power states ---------------------------------------------------

int32_t gqb_setup_link_uvarlan(gqb_hw* hw);
int32_t gqb_setup_copper_link_uvarlan(gqb_hw* hw);
int32_t gqb_setup_copper_link_wendal_kosp(gqb_hw* hw);
int32_t gqb_check_for_copper_link_uvarlan(gqb_hw* hw);
int32_t gqb_get_link_up_info_uvarlan(gqb_hw* hw, uint16_t* speed, uint16_t* duplex);
int32_t gqb_tmsn_lock_loss_workaround_uvarlan(gqb_hw* hw);
void gqb_gig_downshift_workaround_uvarlan(gqb_hw* hw);
int32_t gqb_platform_pm_wendal_kosp(gqb_hw* hw, bool link);
uint64_t gqb_ltr2ns(uint16_t ltr);
int32_t gqb_set_obff_timer_wendal_kosp(gqb_hw* hw, uint32_t itr);
int32_t gqb_set_lplu_state_wendallan(gqb_hw* hw, bool active);
int32_t gqb_set_d0_lplu_state_uvarlan(gqb_hw* hw, bool active);
int32_t gqb_set_d3_lplu_state_uvarlan(gqb_hw* hw, bool active);
