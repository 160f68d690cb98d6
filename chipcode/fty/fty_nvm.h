// The 40 GbE chip code's NVM layer: the Shadow RAM size and NVM mode found at start-up, NVM
// ownership taken from and given back to the firmware, Shadow RAM words read through the
// Shadow RAM control register or through admin-queue reads, words written through admin-queue
// updates, and the software checksum (word 0x3F).
#pragma once

#include <cstdint>

#include "chipcode/fty/fty_type.h"

// ---- Shadow RAM layout facts ---------------------------------------------------------------
constexpr uint16_t FTY_SR_CONTROL_WORD = 0x00;
constexpr uint16_t FTY_SR_PBA_FLAGS = 0x15;
constexpr uint16_t FTY_SR_PBA_BLOCK_PTR = 0x16;
constexpr uint16_t FTY_SR_OEM_SECTION = 0x17;
constexpr uint16_t FTY_SR_NVM_VERSION = 0x18;
constexpr uint16_t FTY_SR_ETRACK_LOW = 0x2D;
constexpr uint16_t FTY_SR_ETRACK_HIGH = 0x2E;
constexpr uint16_t FTY_SR_VPD_PTR = 0x2F;                 // 512 words left out of the checksum
constexpr uint16_t FTY_SR_PCIE_ALT_AUTO_LOAD_PTR = 0x3E;  // 512 words left out as well
constexpr uint16_t FTY_SR_SW_CHECKSUM_WORD = 0x3F;
constexpr uint16_t FTY_SR_OEM_VERSION_HIGH = 0x83;  // inside the OEM section
constexpr uint16_t FTY_SR_OEM_VERSION_LOW = 0x84;
constexpr uint32_t FTY_SR_EXCLUDED_WORDS = 512;
constexpr uint32_t FTY_SR_SECTOR_WORDS = 2048;  // 4 KB: no admin-queue access crosses one
constexpr uint16_t FTY_SR_CHECKSUM_BASE = 0xBABA;
constexpr uint16_t FTY_PBA_FLAG_VALUE = 0xFAFA;
constexpr uint32_t FTY_SR_WORDS_MIN = 512;  // 512 << size code

// ---- Ownership and timing ------------------------------------------------------------------
constexpr uint32_t FTY_NVM_OWNER_TIMEOUT_MS = 18000;
constexpr uint32_t FTY_NVM_ACQUIRE_RETRY_MS = 10;
constexpr uint32_t FTY_SRCTL_POLLS = 100000;
constexpr uint32_t FTY_SRCTL_POLL_US = 5;

int32_t fty_init_nvm(fty_hw* hw);
// access: FTY_RESOURCE_READ or FTY_RESOURCE_WRITE.
int32_t fty_acquire_nvm(fty_hw* hw, uint16_t access);
void fty_release_nvm(fty_hw* hw);

int32_t fty_read_nvm_word(fty_hw* hw, uint16_t offset, uint16_t* data);
int32_t __fty_read_nvm_word(fty_hw* hw, uint16_t offset, uint16_t* data);
int32_t fty_read_nvm_buffer(fty_hw* hw, uint16_t offset, uint16_t* words, uint16_t* data);
int32_t __fty_read_nvm_buffer(fty_hw* hw, uint16_t offset, uint16_t* words, uint16_t* data);
int32_t fty_read_nvm_word_srctl(fty_hw* hw, uint16_t offset, uint16_t* data);
int32_t fty_read_nvm_buffer_srctl(fty_hw* hw, uint16_t offset, uint16_t* words, uint16_t* data);
int32_t fty_read_nvm_word_aq(fty_hw* hw, uint16_t offset, uint16_t* data);
int32_t fty_read_nvm_buffer_aq(fty_hw* hw, uint16_t offset, uint16_t* words, uint16_t* data);
int32_t fty_poll_sr_srctl_done_bit(fty_hw* hw);
// One admin-queue read or update of at most one 4 KB sector of the Shadow RAM; -1 when it
// reaches beyond the Shadow RAM, is longer than 2048 words or crosses a sector.
int32_t fty_read_nvm_aq(fty_hw* hw, uint8_t module_pointer, uint32_t offset, uint16_t words,
                        void* data, bool last_command);
int32_t fty_write_nvm_aq(fty_hw* hw, uint8_t module_pointer, uint32_t offset, uint16_t words,
                         void* data, bool last_command);
int32_t __fty_write_nvm_word(fty_hw* hw, uint32_t offset, void* data);
int32_t __fty_write_nvm_buffer(fty_hw* hw, uint8_t module_pointer, uint32_t offset, uint16_t words,
                               void* data);

int32_t fty_calc_nvm_checksum(fty_hw* hw, uint16_t* checksum);
int32_t fty_update_nvm_checksum(fty_hw* hw);
int32_t fty_validate_nvm_checksum(fty_hw* hw, uint16_t* checksum);
