// EEPROM words for the option-ROM helpers, on the adapter or inside an EEPROM image in memory,
// and the library-wide switch that decides whether a setting written to the adapter is followed
// by an EEPROM checksum update.
//
// Image mode: with an image (16-bit words; the writers take a pointer to the image pointer) the
// index is bounded by the image size in words and the word is read from or stored into the
// image, never followed by a checksum update; without one the bound is the adapter's EEPROM
// size and the word goes through the adapter.
#pragma once

#include <cstdint>

#include "pax/src/paxadaptertypes.h"

PaxStatus XvrReadEepromWord(PaxAdapterHandle adapter, uint32_t index, uint16_t* value,
                            const uint16_t* image, uint32_t imageWords);
PaxStatus XvrReadEepromWords(PaxAdapterHandle adapter, uint32_t first, uint32_t count,
                             uint16_t* words, const uint16_t* image, uint32_t imageWords);
PaxStatus XvrWriteEepromWord(PaxAdapterHandle adapter, uint32_t index, uint16_t value,
                             uint16_t** image, uint32_t imageWords);

// On for 1, off for any other value; on at start.
void XvrSetEepromChecksumUpdate(uint8_t flag);
bool XvrIsEepromChecksumUpdateOn();

// After a setting's successful write: nothing in image mode; on the adapter the checksum update
// when `always` is set or the switch is on. "EEPROM write failed" when that update fails.
PaxStatus _XvrFinishSettingWrite(PaxAdapterHandle adapter, bool imageMode, bool always);
