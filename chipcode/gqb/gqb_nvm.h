// The generic NVM routines of the gigabit chip code: the NVM table's defaults, the bit-level
// EEPROM protocol on the EEPROM control register (SPI and Microwire, with the request/grant
// handshake), the EEPROM read register, and on top of any read and write entry the rules that give
// NVM words their meaning: the checksum of words 0x00-0x3F, the reload, the part number, the
// version words and the protected blocks.
#pragma once

#include <cstdint>

#include "chipcode/gqb/gqb_hw.h"

// NVM words.
constexpr uint16_t GQB_NVM_CHECKSUM_REG = 0x3F;
constexpr uint16_t GQB_NVM_SUM = 0xBABA;
constexpr uint16_t GQB_NVM_VERSION = 0x05;
constexpr uint16_t GQB_NVM_PBA_OFFSET_0 = 0x08;
constexpr uint16_t GQB_NVM_PBA_OFFSET_1 = 0x09;
constexpr uint16_t GQB_NVM_PBA_PTR_GUARD = 0xFAFA;
constexpr uint16_t GQB_NVM_COMB_VER_PTR = 0x3D;
constexpr uint16_t GQB_NVM_ETRACK_LOW = 0x42;
constexpr uint16_t GQB_NVM_ETRACK_HIGH = 0x43;
constexpr uint16_t GQB_NVM_PBA_STRING_LENGTH = 11;  // numeric part number as text, with its zero

// ---- Table defaults -----------------------------------------------------------------------------

void gqb_init_nvm_ops_generic(gqb_hw* hw);
int32_t gqb_null_read_nvm(gqb_hw* hw, uint16_t offset, uint16_t words, uint16_t* data);
void gqb_null_nvm_generic(gqb_hw* hw);
int32_t gqb_null_led_default(gqb_hw* hw, uint16_t* data);
int32_t gqb_null_write_nvm(gqb_hw* hw, uint16_t offset, uint16_t words, uint16_t* data);

// ---- Bit-banged EEPROM and the EEPROM read register ---------------------------------------------

void gqb_raise_eec_clock(gqb_hw* hw, uint32_t* eecd);
void gqb_lower_eec_clock(gqb_hw* hw, uint32_t* eecd);
void gqb_shift_out_eec_bits(gqb_hw* hw, uint16_t data, uint16_t count);
uint16_t gqb_shift_in_eec_bits(gqb_hw* hw, uint16_t count);
constexpr int GQB_NVM_POLL_READ = 0;
constexpr int GQB_NVM_POLL_WRITE = 1;
int32_t gqb_poll_eerd_eewr_done(gqb_hw* hw, int which);
int32_t gqb_acquire_nvm_generic(gqb_hw* hw);
void gqb_standby_nvm(gqb_hw* hw);
void gqb_stop_nvm(gqb_hw* hw);
void gqb_release_nvm_generic(gqb_hw* hw);
int32_t gqb_ready_nvm_eeprom(gqb_hw* hw);
int32_t gqb_read_nvm_spi(gqb_hw* hw, uint16_t offset, uint16_t words, uint16_t* data);
int32_t gqb_read_nvm_microwire(gqb_hw* hw, uint16_t offset, uint16_t words, uint16_t* data);
int32_t gqb_read_nvm_eerd(gqb_hw* hw, uint16_t offset, uint16_t words, uint16_t* data);
int32_t gqb_write_nvm_spi(gqb_hw* hw, uint16_t offset, uint16_t words, uint16_t* data);
int32_t gqb_write_nvm_microwire(gqb_hw* hw, uint16_t offset, uint16_t words, uint16_t* data);

// ---- Checksum, reload, part number, versions ----------------------------------------------------

int32_t gqb_validate_nvm_checksum_generic(gqb_hw* hw);
int32_t gqb_update_nvm_checksum_generic(gqb_hw* hw);
void gqb_reload_nvm_generic(gqb_hw* hw);
int32_t gqb_read_pba_string_generic(gqb_hw* hw, uint8_t* buffer, uint32_t size);
int32_t gqb_read_pba_length_generic(gqb_hw* hw, uint32_t* length);
int32_t gqb_read_pba_num_generic(gqb_hw* hw, uint32_t* number);
int32_t gqb_get_pba_block_size(gqb_hw* hw, uint16_t* image, uint32_t image_words, uint16_t* size);
int32_t gqb_read_pba_block(gqb_hw* hw, uint16_t* image, uint32_t image_words, uint16_t max_words,
                           gqb_pba* pba);
int32_t gqb_write_pba_block(gqb_hw* hw, uint16_t* image, uint32_t image_words, gqb_pba* pba);
void gqb_get_fw_version(gqb_hw* hw, gqb_version_info* info);

// ---- Protected blocks ---------------------------------------------------------------------------

int32_t gqb_get_protected_block_size_generic(gqb_hw* hw, gqb_protected_block* entry,
                                             uint16_t* image, uint32_t image_words);
int32_t gqb_read_protected_block_generic(gqb_hw* hw, gqb_protected_block* entry, uint16_t* image,
                                         uint32_t image_words);
int32_t gqb_read_protected_blocks_generic(gqb_hw* hw, gqb_protected_block* table, uint16_t count,
                                          uint16_t* image, uint32_t image_words);
int32_t gqb_write_protected_block_generic(gqb_hw* hw, gqb_protected_block* entry, uint16_t* image,
                                          uint32_t image_words);
int32_t gqb_write_protected_blocks_generic(gqb_hw* hw, gqb_protected_block* table, uint16_t count,
                                           uint16_t* image, uint32_t image_words);
int32_t gqb_get_protected_blocks_from_table(gqb_hw* hw, const gqb_protected_block* family_table,
                                            uint16_t table_count, gqb_protected_block* entries,
                                            uint16_t* count, uint32_t selection, uint16_t* image,
                                            uint32_t image_words);
