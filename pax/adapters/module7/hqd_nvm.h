// The 100 GbE chip code's NVM access: the Shadow RAM size and blank mode, ownership of the NVM
// through the firmware's resource lock, word and buffer reads split at 4 KB sectors, writes,
// and the Shadow RAM software checksum. Offsets and lengths are in 16-bit words.
#pragma once

#include <cstdint>

#include "pax/adapters/module7/hqd_type.h"

constexpr uint32_t HQD_REG_NVM_SIZE = 0xB6100;    // bits 5-7: Shadow RAM size code
constexpr uint32_t HQD_REG_NVM_STATUS = 0xB6108;  // bit 6: the NVM is valid
constexpr uint32_t HQD_REG_USEC_TIMER = 0xB8214;
constexpr uint32_t HQD_NVM_VALID = 0x40;
constexpr uint32_t HQD_NVM_TIMEOUT_MS = 18000;
constexpr uint32_t HQD_SR_SECTOR_WORDS = 2048;
constexpr uint32_t HQD_SR_CHECKSUM_WORD = 0x3F;
constexpr uint32_t HQD_SR_AREA_POINTER_A = 0x2F;
constexpr uint32_t HQD_SR_AREA_POINTER_B = 0x3E;
constexpr uint32_t HQD_SR_AREA_WORDS = 0x200;
constexpr uint16_t HQD_SR_CHECKSUM_BASE = 0xBABA;
constexpr uint32_t HQD_SR_PBA_FLAGS_WORD = 0x15;
constexpr uint32_t HQD_SR_PBA_POINTER_WORD = 0x16;
constexpr uint16_t HQD_SR_PBA_PRESENT = 0xFAFA;
constexpr uint32_t HQD_SR_NVM_VERSION_WORD = 0x18;
constexpr uint32_t HQD_SR_MAP_VERSION_WORD = 0x29;
constexpr uint32_t HQD_SR_ETRACK_LOW_WORD = 0x2D;
constexpr uint32_t HQD_SR_ETRACK_HIGH_WORD = 0x2E;
// The modules behind pointer words, with their sizes in 4 KB units in the word after each.
constexpr uint32_t HQD_SR_MODULE_13_POINTER = 0x42;
constexpr uint32_t HQD_SR_MODULE_13_SIZE = 0x43;
constexpr uint32_t HQD_SR_MODULE_7_POINTER = 0x44;
constexpr uint32_t HQD_SR_MODULE_7_SIZE = 0x45;

int32_t hqd_init_nvm(hqd_hw* hw);
int32_t hqd_acquire_nvm(hqd_hw* hw, uint16_t access);
void hqd_release_nvm(hqd_hw* hw);
int32_t hqd_read_nvm_aq(hqd_hw* hw, uint8_t module_pointer, uint32_t offset, uint16_t words,
                        void* data, bool last_command);
int32_t hqd_write_nvm_aq(hqd_hw* hw, uint8_t module_pointer, uint32_t offset, uint16_t words,
                         void* data, bool last_command);
int32_t hqd_read_nvm_word_aq(hqd_hw* hw, uint32_t offset, uint16_t* data);
int32_t hqd_read_nvm_buffer_aq(hqd_hw* hw, uint32_t offset, uint16_t* words, uint16_t* data);
int32_t hqd_read_nvm_word(hqd_hw* hw, uint32_t offset, uint16_t* data);
int32_t hqd_read_nvm_word_unlocked(hqd_hw* hw, uint32_t offset, uint16_t* data);
int32_t hqd_read_nvm_buffer(hqd_hw* hw, uint32_t offset, uint16_t* words, uint16_t* data);
int32_t hqd_read_nvm_buffer_unlocked(hqd_hw* hw, uint32_t offset, uint16_t* words, uint16_t* data);
int32_t __hqd_write_nvm_word(hqd_hw* hw, uint32_t offset, void* data);
int32_t __hqd_write_nvm_buffer(hqd_hw* hw, uint8_t module_pointer, uint32_t offset, uint16_t words,
                               void* data);
int32_t hqd_read_pba_string(hqd_hw* hw, uint8_t* buffer, uint32_t size);
int32_t hqd_calc_nvm_checksum(hqd_hw* hw, uint16_t* checksum);
int32_t hqd_update_nvm_checksum(hqd_hw* hw);
int32_t hqd_validate_nvm_checksum(hqd_hw* hw, uint16_t* checksum);
