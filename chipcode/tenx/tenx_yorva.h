// The Yorva models: their Shadow RAM, read and written only through host-interface commands to
// the firmware and copied to flash by one more command; its checksum over the first 0x42 words
// and the sections the pointer words name; and the start-ups of the three Yorva MAC types.
#pragma once

#include <cstdint>

#include "chipcode/tenx/tenx_type.h"

// Host-interface commands of the Shadow RAM.
constexpr uint8_t TENX_HI_SHADOW_RAM_READ = 0x31;
constexpr uint8_t TENX_HI_SHADOW_RAM_WRITE = 0x33;
constexpr uint8_t TENX_HI_SHADOW_RAM_DUMP = 0x36;  // Shadow RAM to flash
constexpr uint32_t TENX_HI_SHADOW_RAM_DATA = 0x1580C;
constexpr uint16_t TENX_HI_MAX_READ_WORDS = 512;

extern const tenx_protected_block tenx_protected_blocks_Yorva[17];

int32_t tenx_init_eeprom_params_Yorva(tenx_hw* hw);
int32_t tenx_read_ee_hostif_data_Yorva(tenx_hw* hw, uint16_t offset, uint16_t* data);
int32_t tenx_read_ee_hostif_Yorva(tenx_hw* hw, uint16_t offset, uint16_t* data);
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
int32_t tenx_get_protected_blocks_Yorva(tenx_hw* hw, tenx_protected_block* blocks,
                                        uint16_t* count, uint32_t mask, const uint16_t* image,
                                        uint32_t image_words);
