// The chip code's EEPROM routines: the serial EEPROM driven wire by wire through TQB_EECD
// (start bit and opcode, 6 address bits, 16 data bits, most significant bit first), the shadow of
// all 64 words in tqb_hw, and the checksum rule (words 0-63 sum to 0xBABA).
//
// The shadow counts as loaded exactly when its signature word has the signature; a failed load
// and every word write clear that word, so the next user reloads it. Direct reads always go to
// the EEPROM.
#pragma once

#include <cstdint>

#include "chipcode/tqb/tqb_hw.h"

uint16_t tqb_read_eeprom(tqb_hw* hw, uint16_t word);
// False when the part did not report ready after the programming cycle.
bool tqb_write_eeprom(tqb_hw* hw, uint16_t word, uint16_t data);
bool tqb_validate_eeprom_checksum(tqb_hw* hw);
// False when the checksum word's write did not complete.
bool tqb_update_eeprom_checksum(tqb_hw* hw);
bool tqb_get_eeprom_data(tqb_hw* hw);
bool tqb_ee_ensure_shadow(tqb_hw* hw);
uint16_t tqb_get_eeprom_word(tqb_hw* hw, uint16_t word);
void tqb_get_ee_mac_addr(tqb_hw* hw, uint8_t* mac);
uint16_t tqb_get_ee_device_id(tqb_hw* hw);
// Single fields of the shadow; 0 when the shadow cannot be loaded.
uint16_t tqb_get_ee_word3(tqb_hw* hw);
uint16_t tqb_get_ee_word10(tqb_hw* hw);
uint16_t tqb_get_ee_word11(tqb_hw* hw);
uint16_t tqb_get_ee_word12(tqb_hw* hw);
uint16_t tqb_get_ee_word14(tqb_hw* hw);
uint16_t tqb_get_ee_word15(tqb_hw* hw);
uint16_t tqb_get_ee_word32(tqb_hw* hw);
uint32_t tqb_get_ee_words8_9(tqb_hw* hw);  // word 8 in the low half
uint8_t tqb_get_ee_word34_low(tqb_hw* hw);
uint8_t tqb_get_ee_word34_high(tqb_hw* hw);

// Bit level.
void tqb_ee_select(tqb_hw* hw);
void tqb_ee_send_bits(tqb_hw* hw, uint16_t value, uint16_t count);
uint16_t tqb_ee_receive_bits(tqb_hw* hw);
void tqb_ee_clock_high(tqb_hw* hw, uint32_t* eecd);
void tqb_ee_clock_low(tqb_hw* hw, uint32_t* eecd);
void tqb_ee_standby(tqb_hw* hw);
void tqb_ee_release(tqb_hw* hw);
void tqb_ee_pulse_clock(tqb_hw* hw);
bool tqb_ee_wait_ready(tqb_hw* hw);
