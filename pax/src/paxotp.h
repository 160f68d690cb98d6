// One-time-programmable memory (OTP) and the firmware's alternate RAM.
//
// The public OTP and alternate-RAM functions are rows of the slot table; they guard the memories
// before the family is called: OTP bits only go from 0 to 1 and a set lock bit stays set, and
// alternate-RAM accesses must lie inside the size the family reports. The generic functions
// below give byte-level OTP access on top of a family's 32-bit word and lock-bit operations
// (the 1 GbE family puts them into its slots GetOtpSize, ReadOtp, WriteOtp and
// GetAvailableOtpSize), and copy an EEPROM image into a buffer.
//
// A byte image of the OTP is little-endian per word; every lock bit covers one lock block of
// words per lock bit words. The OTP functions take byte offsets, also for lock bits (the lock
// bit of the block that holds the byte).
#pragma once

#include <cstdint>

#include "pax/src/paxadaptertypes.h"
#include "pax/src/paxtypes.h"

// The bytes at the end of the OTP that a write never covers and the free-space scan never counts.
constexpr uint32_t PAX_OTP_WRITE_RESERVED_BYTES = 8;
constexpr uint32_t PAX_OTP_SCAN_RESERVED_BYTES = 16;
constexpr uint32_t PAX_OTP_WORD_BYTES = 4;

// A copy of the adapter's OTP geometry when it has an OTP (left untouched when it has none).
PaxStatus PaxGetOtpInfoStructure(PaxAdapterHandle handle, PaxOtpInfo* info);

// Slot GetOtpSize: word count x word size; PAX_FEATURE_NOT_ENABLED_IN_HW without an OTP.
PaxStatus _PaxGetOtpSize(PaxAdapterHandle handle, uint32_t* size);
// Slot ReadOtp: the whole OTP into data, and with lockFlags one byte per lock block.
// *bytesDone and *lockCount (may be null) tell how far the walk went.
PaxStatus _PaxReadOtp(PaxAdapterHandle handle, uint8_t* data, uint32_t* bytesDone,
                      uint8_t* lockFlags, uint32_t* lockCount);
// Slot WriteOtp: programs the first *bytesDone bytes of data (at most the OTP's size; the rest
// of a last partial word keeps what the OTP holds) word by word, and sets the lock bit of each
// block whose flag byte is set once the block's last word is written. On return *bytesDone and
// *lockCount (may be null) tell how far the walk went.
PaxStatus _PaxWriteOtp(PaxAdapterHandle handle, const uint8_t* data, uint32_t* bytesDone,
                       const uint8_t* lockFlags, uint32_t* lockCount);
// Slot GetAvailableOtpSize: the free bytes after what is written (never the last 16).
PaxStatus _PaxGetAvailableOtpSize(PaxAdapterHandle handle, uint32_t* freeBytes);

// Slot WriteShadowRamImageToBuffer: copies the first min(imageWords, bufferWords) words of an
// EEPROM image into a buffer, from word 3 on unless includeMac (words 0 to 2 are the MAC
// address), after the family brought the image's size word up to date.
PaxStatus PaxGenericWriteEepromImageToBuffer(PaxAdapterHandle handle, uint16_t* image,
                                             uint32_t imageWords, uint8_t includeMac,
                                             uint16_t* buffer, uint32_t bufferWords);
