// Generic EEPROM helpers that several families share: the size of an EEPROM found by a test
// pattern, one 16-bit word of the adapter's EEPROM or of an image in memory, and the CRC-8 and
// 16-bit checksums of the manageability sections.
//
// "Image or EEPROM": with an image (an array of `count` words) the word comes from or goes to
// the array, otherwise from or to the adapter's EEPROM through PaxReadEeprom16/PaxWriteEeprom16.
// The size limit is then the adapter's EEPROM size in words (PaxGetEepromSize), else `count`.
// Bytes of a word are taken low byte first. The CRC-8 is polynomial 0x07, initial value 0, not
// reflected, no final XOR.
#pragma once

#include <cstdint>

#include "pax/src/paxadapter.h"
#include "pax/src/paxadaptertypes.h"
#include "pax/src/paxtypes.h"

// The CRC-8 of a byte sequence, continuing from `crc`.
uint8_t _PaxGenericCrc8(uint8_t crc, const uint8_t* bytes, uint32_t count);

// Finds the EEPROM size by aliasing: a pattern written to the last word of a candidate size
// shows up at every probe at or above the real size. Leaves every word as it found it and the
// result in the EepromInfo size field. 1 for a null structure or out pointer.
PaxStatus _PaxGenericDetectEepromSize(PaxAdapterStructure* adapter, uint32_t* sizeInWords);

PaxStatus _PaxGenericReadImageOrEeprom16(PaxAdapterHandle handle, uint32_t index,
                                         const uint16_t* image, uint32_t count, uint16_t* value);
PaxStatus _PaxGenericWriteImageOrEeprom16(PaxAdapterHandle handle, uint32_t index, uint16_t* image,
                                          uint32_t count, uint16_t value);

// 367 bytes from a start byte offset.
PaxStatus _PaxGenericCalculateRangeCrc8(PaxAdapterHandle handle, const uint16_t* image,
                                        uint32_t count, uint32_t startByte, uint8_t* crc);
// The range CRC in the high byte of a given word (its low byte kept).
PaxStatus _PaxGenericVerifyOrUpdateWordCrc8(PaxAdapterHandle handle, uint16_t* image,
                                            uint32_t count, uint16_t word, uint32_t startByte,
                                            uint8_t update);

// A section at the pointer word's target P: words P to P + L - 1, L the low byte of word P
// (whose high byte counts as 0); the CRC in the high byte of word P.
PaxStatus _PaxGenericCalculateSectionCrc8(PaxAdapterHandle handle, const uint16_t* image,
                                          uint32_t count, uint32_t pointer, uint8_t* crc,
                                          uint16_t* sectionStart);
PaxStatus _PaxGenericVerifyOrUpdateSectionCrc8(PaxAdapterHandle handle, uint16_t* image,
                                               uint32_t count, uint32_t pointer, uint8_t update);

// A section at P with its length in word P: words P + 2 on; the CRC as the whole word P + 1.
PaxStatus _PaxGenericCalculateLengthSectionCrc8(PaxAdapterHandle handle, const uint16_t* image,
                                                uint32_t count, uint32_t pointer, uint8_t* crc,
                                                uint16_t* sectionStart);
PaxStatus _PaxGenericVerifyOrUpdateLengthSectionCrc8(PaxAdapterHandle handle, uint16_t* image,
                                                     uint32_t count, uint16_t pointer,
                                                     uint8_t update);

// Words S to S + L - 1, L = word S; the CRC in the high byte of word S + L.
PaxStatus _PaxGenericCalculateTrailingCrc8(PaxAdapterHandle handle, const uint16_t* image,
                                           uint32_t count, uint16_t start, uint8_t* crc,
                                           uint16_t* end);
PaxStatus _PaxGenericVerifyOrUpdateTrailingCrc8(PaxAdapterHandle handle, uint16_t* image,
                                                uint32_t count, uint16_t start, uint8_t update);

// Words 256 to 400 and 92 words from the section start, each byte-swapped; the negated sum.
PaxStatus _PaxGenericCalculateSectionChecksum16(PaxAdapterHandle handle, const uint16_t* image,
                                                uint32_t count, uint32_t sectionStart,
                                                uint16_t* checksum);
// The section is found through the byte-swapped pointer word 0xF8; the checksum, byte-swapped,
// is word P + 92. The two middle arguments are not used.
PaxStatus _PaxGenericVerifyOrUpdateSectionChecksum16(PaxAdapterHandle handle, uint16_t* image,
                                                     uint32_t count, uint32_t unused1,
                                                     uint32_t unused2, uint8_t update);
