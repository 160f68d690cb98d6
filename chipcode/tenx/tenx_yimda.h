// The Yimda controller: its Shadow RAM, reached through the EEPROM read and write registers
// under the software/firmware semaphore and committed to flash on request; the semaphore
// protocol that the later models reuse; reset, LEDs, thermal sensor and protected blocks.
#pragma once

#include <cstdint>

#include "chipcode/tenx/tenx_type.h"

// The Shadow RAM records that keep device data across an image write.
extern const tenx_protected_block tenx_protected_blocks_Yimda[20];

int32_t tenx_reset_hw_Yimda(tenx_hw* hw);
int32_t tenx_start_hw_Yimda(tenx_hw* hw);
uint32_t tenx_get_media_type_Yimda(tenx_hw* hw);
uint32_t tenx_get_supported_physical_layer_Yimda(tenx_hw* hw);
int32_t tenx_get_link_capabilities_Yimda(tenx_hw* hw, uint32_t* speed, bool* autoneg);
int32_t tenx_setup_mac_link_Yimda(tenx_hw* hw, uint32_t speed, bool wait);
int32_t tenx_init_eeprom_params_Yimda(tenx_hw* hw);
int32_t tenx_read_eerd_Yimda(tenx_hw* hw, uint16_t offset, uint16_t* data);
int32_t tenx_read_eerd_buffer_Yimda(tenx_hw* hw, uint16_t offset, uint16_t words, uint16_t* data);
int32_t tenx_write_eewr_Yimda(tenx_hw* hw, uint16_t offset, uint16_t data);
int32_t tenx_write_eewr_buffer_Yimda(tenx_hw* hw, uint16_t offset, uint16_t words, uint16_t* data);
int32_t tenx_calc_eeprom_checksum_Yimda(tenx_hw* hw);
int32_t tenx_validate_eeprom_checksum_Yimda(tenx_hw* hw, uint16_t* checksum);
int32_t tenx_update_eeprom_checksum_Yimda(tenx_hw* hw);
int32_t tenx_update_flash_Yimda(tenx_hw* hw);
int32_t tenx_poll_flash_update_done_Yimda(tenx_hw* hw);
int32_t tenx_acquire_swfw_sync_Yimda(tenx_hw* hw, uint32_t mask);
void tenx_release_swfw_sync_Yimda(tenx_hw* hw, uint32_t mask);
int32_t tenx_get_swfw_sync_semaphore(tenx_hw* hw);
void tenx_release_swfw_sync_semaphore(tenx_hw* hw);
void tenx_init_swfw_sync_Yimda(tenx_hw* hw);
int32_t tenx_blink_led_start_Yimda(tenx_hw* hw, uint32_t index);
int32_t tenx_blink_led_stop_Yimda(tenx_hw* hw, uint32_t index);
int32_t tenx_get_thermal_sensor_data_Yimda(tenx_hw* hw);
int32_t tenx_init_thermal_sensor_thresh_Yimda(tenx_hw* hw);
int32_t tenx_get_protected_blocks_Yimda(tenx_hw* hw, tenx_protected_block* blocks, uint16_t* count,
                                        uint32_t mask, const uint16_t* image, uint32_t image_words);
