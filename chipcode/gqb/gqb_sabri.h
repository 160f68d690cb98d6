// The Sabri family (MAC types 31 and 32): parts whose NVM is a flash behind the device's shadow
// RAM, or only a one-time-programmable store (iNVM). The set-up passes through the felko
// family's and then puts the family's own NVM table, hardware initialisation and
// software/firmware semaphore over it.
#pragma once

#include <cstdint>

#include "chipcode/gqb/gqb_hw.h"

// The positive answer of the shadow-RAM routines when the NVM could not be taken.
constexpr int32_t GQB_SABRI_NVM_NOT_ACQUIRED = -GQB_ERR_SWFW_SYNC;

// Registers of the family that the adapter module and the simulated controller share with the
// chip code.
constexpr uint32_t GQB_SABRI_SRWR = 0x12018;       // shadow-RAM write
constexpr uint32_t GQB_SABRI_INVM_DATA = 0x12120;  // iNVM / OTP data, 64 dwords
constexpr uint32_t GQB_SABRI_INVM_DWORDS = 64;
constexpr uint32_t GQB_SABRI_OTP_LOCK = 0x12220;  // lock registers, one per two dwords
constexpr uint32_t GQB_SABRI_OTP_CONTROL = 0x12324;
constexpr uint32_t GQB_SABRI_OTP_PROTECTION = 0x12114;
// The value the OTP control register must hold while a dword or lock bit is programmed (fixed by
// the hardware; the adapter module writes it before and 0 after).
constexpr uint32_t GQB_SABRI_OTP_UNLOCK = 0x5AB10C4E;
constexpr uint16_t GQB_SABRI_MAX_WORDS_PER_REQUEST = 512;

// iNVM record types (bits 0-2 of a record's first dword).
constexpr uint32_t GQB_INVM_EMPTY = 0;
constexpr uint32_t GQB_INVM_WORD_AUTOLOAD = 1;      // bits 9-15 word address, bits 16-31 value
constexpr uint32_t GQB_INVM_REGISTER_AUTOLOAD = 2;  // two dwords: a register and its value
constexpr uint32_t GQB_INVM_PHY_AUTOLOAD = 3;       // one dword
constexpr uint32_t GQB_INVM_KEY_BLOCK = 4;          // nine dwords
constexpr uint32_t GQB_INVM_INVALIDATED = 7;        // one dword

// ---- Set-up -------------------------------------------------------------------------------------

void gqb_init_function_pointers_sabri(gqb_hw* hw);
// The felko family's MAC parameters, then the family's hardware initialisation and semaphore pair.
int32_t gqb_init_mac_params_sabri(gqb_hw* hw);
// The felko family's NVM parameters, then the NVM table by flash presence (flash behind the shadow
// RAM, or the iNVM); the felko step's result.
int32_t gqb_init_nvm_params_sabri(gqb_hw* hw);

// ---- NVM ownership ------------------------------------------------------------------------------

int32_t gqb_acquire_nvm_sabri(gqb_hw* hw);
void gqb_release_nvm_sabri(gqb_hw* hw);
// 0, or GQB_ERR_SWFW_SYNC when the hardware semaphore or the resource cannot be had.
int32_t gqb_acquire_swfw_sync_sabri(gqb_hw* hw, uint16_t mask);
// Bounded: when the hardware semaphore cannot be had the resource bits stay set and an error is
// logged.
void gqb_release_swfw_sync_sabri(gqb_hw* hw, uint16_t mask);
// The hardware semaphore (SMBI, then SWESMBI); clears a stale SMBI once per set-up.
int32_t gqb_get_hw_semaphore_sabri(gqb_hw* hw);

// ---- Shadow RAM, checksum and flash update ------------------------------------------------------

// In pieces of at most 512 words, the NVM taken and given back around each piece.
int32_t gqb_read_nvm_srrd_sabri(gqb_hw* hw, uint16_t offset, uint16_t words, uint16_t* data);
int32_t gqb_write_nvm_srwr_sabri(gqb_hw* hw, uint16_t offset, uint16_t words, uint16_t* data);
// Shadow-RAM words through the write register; the caller holds the NVM.
int32_t gqb_write_nvm_srwr(gqb_hw* hw, uint16_t offset, uint16_t words, uint16_t* data);
int32_t gqb_validate_nvm_checksum_sabri(gqb_hw* hw);
// Stores the checksum word and commits the shadow RAM to the flash.
int32_t gqb_update_nvm_checksum_sabri(gqb_hw* hw);
// True when the device detected a flash (EEPROM control bit 19).
bool gqb_get_flash_presence_sabri(gqb_hw* hw);
// Commits the shadow RAM to the flash and waits for it.
int32_t gqb_update_flash_sabri(gqb_hw* hw);
int32_t gqb_pool_flash_update_done_sabri(gqb_hw* hw);
int32_t gqb_valid_led_default_sabri(gqb_hw* hw, uint16_t* data);

// ---- iNVM ---------------------------------------------------------------------------------------

// The word of a word-autoload record, or GQB_ERR_INVM_VALUE_NOT_FOUND.
int32_t gqb_read_invm_word_sabri(gqb_hw* hw, uint8_t address, uint16_t* data);
// The NVM read entry of parts without flash: one word by offset (three for offset 0, the MAC
// address), with defaults for the mapped words; the count is not used.
int32_t gqb_read_invm_sabri(gqb_hw* hw, uint16_t offset, uint16_t words, uint16_t* data);
// The iNVM version record (major, minor, image type) into the version record's iNVM fields,
// other fields untouched; 0 when a version or an image type was found, else -20.
int32_t gqb_read_invm_version(gqb_hw* hw, gqb_version_info* info);

// ---- Start-up -----------------------------------------------------------------------------------

// Resets the PHY of a part without flash until its PLL answers (at most five times).
int32_t gqb_phy_reset_workaround_sabri(gqb_hw* hw);
int32_t gqb_init_hw_sabri(gqb_hw* hw);
// Waits for the manageability configuration cycle; always 0.
int32_t gqb_get_cfg_done_sabri(gqb_hw* hw);

// Indirect (clause-45 MMD) PHY register access through PHY registers 13 and 14, over the PHY
// table's register entries.
int32_t __gqb_access_xmdio_reg(gqb_hw* hw, uint16_t address, uint8_t device, uint16_t* data,
                               bool read);
int32_t gqb_read_xmdio_reg(gqb_hw* hw, uint16_t address, uint8_t device, uint16_t* data);
int32_t gqb_write_xmdio_reg(gqb_hw* hw, uint16_t address, uint8_t device, uint16_t data);
