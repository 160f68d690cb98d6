// The 10 GbE family's EEPROM (on Yimda and the Yorva types: the Shadow RAM kept in flash) as the
// core's EEPROM slots reach it: words and buffers with range checks, checksums and the eTrack id;
// the EEPROM kind, address width and size, with detection by trial; whole images written with
// the device's own addresses and pointer words carried over (and, on request, its protected
// configuration); the section CRC-8 bytes; MAC addresses of every kind, the LAN function number
// and the NVM version text.
//
// Every word access goes through the core's public functions, never straight to the chip code,
// so that the range checks and the result translation below apply to the family's own callers
// too. Chip-code results: 0 success, TENX_NOT_IMPLEMENTED (no such operation for the MAC type),
// anything else a failure.
#pragma once

#include <cstdint>

#include "pax/src/paxadaptertypes.h"
#include "pax/src/paxtypes.h"

// EEPROM words of the family's layout.
constexpr uint16_t PAX_TENX_WORD_CONTROL = 0;
constexpr uint16_t PAX_TENX_WORD_YORVA_SWAP = 1;
constexpr uint16_t PAX_TENX_WORD_PHY_FIRMWARE_POINTER = 4;
constexpr uint16_t PAX_TENX_WORD_OPTION_ROM_POINTER = 5;
constexpr uint16_t PAX_TENX_WORD_PCIE_POINTER = 6;
constexpr uint16_t PAX_TENX_WORD_LAN0_POINTER = 9;
constexpr uint16_t PAX_TENX_WORD_LAN1_POINTER = 10;
constexpr uint16_t PAX_TENX_WORD_SECTION_TABLE = 15;  // Yimda: firmware module pointer
constexpr uint16_t PAX_TENX_WORD_VERSION_YIMDA = 24;
constexpr uint16_t PAX_TENX_WORD_PHY_VERSION = 25;
constexpr uint16_t PAX_TENX_WORD_SAN_POINTER = 39;
constexpr uint16_t PAX_TENX_WORD_CARRIED_SECTION = 40;
constexpr uint16_t PAX_TENX_WORD_VERSION_LOW = 41;
constexpr uint16_t PAX_TENX_WORD_VERSION_HIGH = 42;
constexpr uint16_t PAX_TENX_WORD_ETRACK_LOW = 45;
constexpr uint16_t PAX_TENX_WORD_ETRACK_HIGH = 46;
constexpr uint16_t PAX_TENX_WORD_ALTERNATE_MAC = 55;
constexpr uint16_t PAX_TENX_WORD_FIRMWARE_POINTER_YORVA = 58;
constexpr uint16_t PAX_TENX_WORD_FREE_AREA_YIMDA = 62;
constexpr uint16_t PAX_TENX_WORD_CHECKSUM = 63;
constexpr uint16_t PAX_TENX_WORD_FREE_AREA_YORVA = 64;
constexpr uint16_t PAX_TENX_WORD_FREE_AREA_SIZE = 65;

// MAC-address kinds.
constexpr uint32_t PAX_TENX_MAC_LAN = 0;
constexpr uint32_t PAX_TENX_MAC_SAN = 1;
constexpr uint32_t PAX_TENX_MAC_PCIE_SERIAL = 5;
constexpr uint32_t PAX_TENX_MAC_ALTERNATE = 6;

// ---- Word access, checksums and eTrack id ---------------------------------------------------

PaxStatus _PaxTenxReadEeprom16(PaxAdapterHandle handle, uint32_t offset, uint16_t* value);
PaxStatus _PaxTenxReadEepromBuffer16(PaxAdapterHandle handle, uint32_t first, uint32_t count,
                                     uint16_t* buffer);
PaxStatus _PaxTenxWriteEeprom16(PaxAdapterHandle handle, uint32_t offset, uint16_t value);
PaxStatus _PaxTenxWriteEepromBuffer16(PaxAdapterHandle handle, uint32_t first, uint32_t count,
                                      const uint16_t* buffer);
PaxStatus _PaxTenxUpdateEepromChecksum(PaxAdapterHandle handle);
PaxStatus _PaxTenxCalculateEepromChecksum(PaxAdapterHandle handle, uint16_t* checksum);
PaxStatus _PaxTenxValidateEepromChecksum(PaxAdapterHandle handle);
bool _PaxTenxIsEepromChecksumValid(PaxAdapterHandle handle);
uint32_t _PaxTenxGetEepromCrcType(PaxAdapterHandle handle, uint32_t section, uint32_t flags);
PaxStatus _PaxTenxReadETrackId(PaxAdapterHandle handle, uint32_t* id);
PaxStatus _PaxTenxWriteETrackId(PaxAdapterHandle handle, uint32_t id);
bool _PaxTenxIsModuleIdSupported(PaxAdapterHandle handle, uint32_t id);
PaxStatus _PaxTenxPrivateEepromEntry(uint32_t* value);
// The section CRCs, then the checksum (which commits a Shadow RAM to flash): the checksum's
// failure, else the CRC repair's (a CRC that could not be repaired is a failed write too).
PaxStatus _PaxTenxUpdateChecksumAndCrc(PaxAdapterHandle handle);

// ---- EEPROM size word and detection ---------------------------------------------------------

PaxStatus _PaxTenxGetEepromSize(PaxAdapterHandle handle, uint32_t* words);
void _PaxTenxFillEepromInfo(PaxAdapterHandle handle);
PaxStatus _PaxTenxInitializeEepromSettings(PaxAdapterHandle handle);
PaxStatus _PaxTenxManuallyDetectEeprom(PaxAdapterHandle handle);
void _PaxTenxDetermineEepromType(PaxAdapterHandle handle);
bool _PaxTenxAreStoredSettingsWorkable(PaxAdapterHandle handle);
void _PaxTenxSetEepromMode(PaxAdapterHandle handle, uint16_t addressBits);
bool _PaxTenxDoesEepromAccessWork(PaxAdapterHandle handle);
PaxStatus _PaxTenxCalculateEepromSizeField(PaxAdapterHandle handle, uint16_t* word,
                                           const uint16_t* image, uint32_t imageWords);
PaxStatus _PaxTenxCalculateEepromSizeWord(PaxAdapterHandle handle, uint16_t* word);
PaxStatus _PaxTenxUpdateEepromSizeWord(PaxAdapterHandle handle, uint16_t* image,
                                       uint32_t imageWords, uint8_t* changed);
PaxStatus _PaxTenxVerifyEepromSizeWord(PaxAdapterHandle handle);

// ---- Image writing ----------------------------------------------------------------------------

PaxStatus _PaxTenxWriteEepromImage(PaxAdapterHandle handle, const uint16_t* image, uint32_t words,
                                   uint8_t keepAddresses, const uint16_t* current);
PaxStatus _PaxTenxWriteSharedEepromImage(PaxAdapterHandle handle, uint16_t* image, uint32_t words,
                                         uint8_t keepAddresses, uint8_t keepPointers,
                                         const uint16_t* current);
// The same on a copy of the image: the caller's image stays as given (the slot's form).
PaxStatus _PaxTenxWriteSharedEepromImageCopy(PaxAdapterHandle handle, const uint16_t* image,
                                             uint32_t words, uint8_t keepAddresses,
                                             uint8_t keepPointers, const uint16_t* current);
PaxStatus PaxTenxWriteEepromImageKeepConfig(PaxAdapterHandle handle, uint16_t* image,
                                            uint32_t words, uint8_t write, const uint16_t* current,
                                            uint32_t selector, void* blocks, uint16_t blockCount);
PaxStatus _PaxTenxWriteEepromImageToBuffer(PaxAdapterHandle handle, uint16_t* image, uint32_t words,
                                           uint8_t keepAddresses, uint16_t* destination,
                                           uint32_t capacity);
void _PaxTenxPreserveDeviceMacAddresses(PaxAdapterHandle handle, uint16_t* image, uint32_t words);
void _PaxTenxPreservePointerWords(PaxAdapterHandle handle, uint16_t* image, uint32_t words);

// ---- Section CRC-8 ---------------------------------------------------------------------------

PaxStatus _PaxTenxFixSectionChecksums(PaxAdapterHandle handle, void* image, uint32_t words,
                                      bool update);
PaxStatus _PaxTenxVerifyOrUpdateSectionCrc8(PaxAdapterHandle handle, uint16_t* image,
                                            uint32_t words, uint16_t* section, uint32_t pointer,
                                            uint8_t update);
PaxStatus _PaxTenxCalculateSectionCrc8(PaxAdapterHandle handle, const uint16_t* image,
                                       uint32_t words, const uint16_t* section, uint32_t pointer,
                                       uint8_t* crc, uint16_t* start);

// ---- MAC addresses, LAN function number and version text -------------------------------------

PaxStatus _PaxTenxReadMacAddressFromEeprom(PaxAdapterHandle handle, uint32_t kind, uint8_t* mac);
PaxStatus _PaxTenxWriteMacAddressToEeprom(PaxAdapterHandle handle, uint32_t kind,
                                          const uint8_t* mac);
PaxStatus _PaxTenxReadMacAddressFromEepromByIndex(PaxAdapterHandle handle, uint32_t kind,
                                                  uint8_t* mac, uint32_t index);
// *offset is left alone (and the result is 0) when the device or image has no PCIe section.
PaxStatus _PaxTenxGetPcieSerialMacOffset(PaxAdapterHandle handle, const uint16_t* image,
                                         uint32_t words, uint16_t* offset, bool* found);
PaxStatus _PaxTenxReadPcieSerialMac(PaxAdapterHandle handle, uint8_t* mac);
PaxStatus _PaxTenxWritePcieSerialMac(PaxAdapterHandle handle, uint16_t* image, uint32_t words,
                                     const uint8_t* mac);
bool _PaxTenxIsLanFunctionSwapped(PaxAdapterHandle handle);
uint32_t _PaxTenxGetLanFunctionNumber(PaxAdapterHandle handle);
// The caller's buffer holds at least 10 characters.
PaxStatus _PaxTenxGetEepromVersionString(PaxAdapterHandle handle, char* text);
