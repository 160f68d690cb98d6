// The iWARP family's EEPROM: the controller in the register window, the five-section layout
// found from word 0 and the section headers, section 2's software checksum and the sections'
// two-letter signatures, and the MAC address words of section 2.
#pragma once

#include <cstdint>

#include "pax/src/pax.h"

constexpr uint32_t PAX_WRP_EEPROM_COMMAND = 0x20;
constexpr uint32_t PAX_WRP_EEPROM_DATA = 0x24;
constexpr uint32_t PAX_WRP_EEPROM_READ = 1u << 16;
constexpr uint32_t PAX_WRP_EEPROM_WRITE = 1u << 17;
constexpr uint32_t PAX_WRP_EEPROM_POLLS = 100000;
constexpr uint32_t PAX_WRP_EEPROM_POLL_US = 10;
constexpr uint16_t PAX_WRP_EEPROM_WORDS = 1024;
// Section 2: the MAC address words and the checksum word, from the section's start.
constexpr uint16_t PAX_WRP_MAC_WORD = 5;
constexpr uint16_t PAX_WRP_CHECKSUM_WORD = 63;
constexpr uint16_t PAX_WRP_SIGNATURE_WORD = 2;
constexpr uint32_t PAX_WRP_MAC_SECTION = 2;
// The tags of sections 1..5, first letter in the high byte.
constexpr uint16_t PAX_WRP_SECTION_TAGS[5] = {0x5746, 0x5753, 0x414D, 0x4F52, 0x464E};

PaxStatus _PaxWrpReadEepromLayout(PaxAdapterHandle handle);
uint16_t _PaxWrpGetEepromSectionStartOffset(PaxAdapterHandle handle, uint32_t section);
PaxStatus _PaxWrpGetEepromSize(PaxAdapterHandle handle, uint32_t* words);
PaxStatus _PaxWrpReadEeprom16(PaxAdapterHandle handle, uint32_t word, uint16_t* value);
PaxStatus _PaxWrpWriteEeprom16(PaxAdapterHandle handle, uint32_t word, uint16_t value);
PaxStatus _PaxWrpCalculateEepromSwChecksum(PaxAdapterHandle handle, uint16_t* checksum);
PaxStatus _PaxWrpUpdateEepromSwSignature(PaxAdapterHandle handle);
PaxStatus _PaxWrpUpdateEepromSwChecksum(PaxAdapterHandle handle);
PaxStatus _PaxWrpVerifyEepromChecksum(PaxAdapterHandle handle);
PaxStatus _PaxWrpVerifyEepromSignature(PaxAdapterHandle handle, uint32_t section);
PaxStatus _PaxWrpWriteMacAddressToEeprom(PaxAdapterHandle handle, uint32_t selector,
                                         const uint8_t* mac);
// The device's MAC words (section 2, words 5..7) put at the same indexes of `image`.
PaxStatus _PaxWrpWriteMacAddressToImage(PaxAdapterHandle handle, uint16_t* image);
PaxStatus _PaxWrpWriteEepromImage(PaxAdapterHandle handle, const uint16_t* image, uint32_t words,
                                  uint8_t writeMac, const uint16_t* previous);
PaxStatus _PaxWrpWriteEepromImageToBuffer(PaxAdapterHandle handle, uint16_t* image, uint32_t words,
                                          uint8_t writeMac, uint16_t* buffer, uint32_t bufferWords);
PaxStatus _PaxWrpReadAdapterMacAddress(PaxAdapterHandle handle, uint8_t* mac);
