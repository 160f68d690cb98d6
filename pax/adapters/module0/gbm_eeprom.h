// The 1 GbE family's EEPROM: detection of the EEPROM's kind, addressing and size, word and
// buffer access, the EEPROM-size field some parts keep in the EEPROM itself, the checksum and the
// manageability CRCs, whole-image writes that keep the device's own words, and the facts kept in
// the EEPROM (MAC addresses, port number, NVM version text, eTrack id, internal-NVM version).
//
// The adapter's EEPROM information record (the core's PaxEepromInfo) carries, for this family:
// the size in words, the kind (Kind: 0 Microwire, 1 SPI, 2 emulated in flash, 3 none), the
// address width (SizeWordValue) and the detected mark (Flag1). Every word operation is bounded
// by the size the GetEepromSize slot reports.
#pragma once

#include <cstdint>

#include "pax/src/paxadapter.h"
#include "pax/src/paxadaptertypes.h"
#include "pax/src/paxtypes.h"

// ---- The EEPROM information record as the family reads it -------------------------------------

constexpr uint32_t PAX_GBM_EEPROM_MICROWIRE = 0;
constexpr uint32_t PAX_GBM_EEPROM_SPI = 1;
constexpr uint32_t PAX_GBM_EEPROM_EMULATED = 2;
constexpr uint32_t PAX_GBM_EEPROM_NONE = 3;

inline uint32_t& _PaxGbmEepromType(PaxAdapterStructure* adapter) {
    return adapter->EepromInfo.Kind;
}
inline uint16_t& _PaxGbmEepromAddressBits(PaxAdapterStructure* adapter) {
    return adapter->EepromInfo.SizeWordValue;
}
inline uint8_t& _PaxGbmEepromDetected(PaxAdapterStructure* adapter) {
    return adapter->EepromInfo.Flag1;
}

// EEPROM words with a meaning to this unit.
constexpr uint16_t PAX_GBM_WORD_CHECKSUM = 0x3F;
constexpr uint16_t PAX_GBM_WORD_SIZE = 0x12;
constexpr uint16_t PAX_GBM_WORD_SIZE_LINDOW = 0x0F;  // MAC types 30 and 31
constexpr uint16_t PAX_GBM_WORD_ALT_MAC_POINTER = 0x37;
constexpr uint16_t PAX_GBM_CHECKSUM_SUM = 0xBABA;

// The firmware program that rewrites a locked size word (MAC type 20): written to words 0x200 on,
// run through the pointer in word 0xF8; the word after it carries the value to store.
constexpr uint16_t PAX_GBM_PATCH_FIRST_WORD = 0x200;
constexpr uint32_t PAX_GBM_PATCH_WORDS = 68;
constexpr uint16_t PAX_GBM_PATCH_VALUE_WORD = PAX_GBM_PATCH_FIRST_WORD + PAX_GBM_PATCH_WORDS;
constexpr uint16_t PAX_GBM_PATCH_POINTER_WORD = 0xF8;
extern const uint16_t PaxGbmSizeWordPatch[PAX_GBM_PATCH_WORDS];

// The first words of the MAC-address groups, one per LAN function.
constexpr uint16_t PAX_GBM_MAC_GROUPS[4] = {0x000, 0x080, 0x0C0, 0x100};
uint32_t _PaxGbmMacAddressGroupCount(uint32_t macType);

// ---- Detection and sizing -----------------------------------------------------------------------

PaxStatus _PaxGbmGetEepromSize(PaxAdapterHandle handle, uint32_t* sizeInWords);
PaxStatus _PaxGbmManuallyDetectEeprom(PaxAdapterHandle handle);
void _PaxGbmDetectAndIdEeprom(PaxAdapterStructure* adapter, bool skipStored);
void _PaxGbmDetermineEepromType(PaxAdapterStructure* adapter);
bool _PaxGbmAreStoredSettingsWorkable(PaxAdapterStructure* adapter);
bool _PaxGbmDoesEepromAccessWork(PaxAdapterStructure* adapter);
void _PaxGbmSetEepromAddressing(PaxAdapterStructure* adapter, uint32_t kind, uint16_t addressBits);
void _PaxGbmUpdateEecdEepromType(PaxAdapterStructure* adapter);
void _PaxGbmDetectSpiEepromSize(PaxAdapterStructure* adapter);
void _PaxGbmCopyNvmParamsToEepromInfo(PaxAdapterStructure* adapter);
bool _PaxGbmIsEepromChecksumValid(PaxAdapterStructure* adapter);
void _PaxGbmReinitNvmParams(PaxAdapterStructure* adapter);
uint32_t _PaxGbmIsEepromInFlash(PaxAdapterHandle handle);
// The size-word slots of the MAC types that keep no size word: nothing done, 0.
PaxStatus _PaxGbmCalculateEepromSizeWord(PaxAdapterHandle handle, uint16_t* sizeWord);
PaxStatus _PaxGbmUpdateEepromSizeWord(PaxAdapterHandle handle, uint16_t* image, uint32_t imageWords,
                                      uint8_t* changed);
PaxStatus _PaxGbmVerifyEepromSizeWord(PaxAdapterHandle handle);

// ---- Words, buffers, reload and the size word ---------------------------------------------------

// A failed read is PAX_EEPROM_READ_FAILED; a word that does not read back as written is
// PAX_EEPROM_WRITE_FAILURE.
PaxStatus _PaxGbmReadEeprom16(PaxAdapterHandle handle, uint32_t index, uint16_t* value);
PaxStatus _PaxGbmReadEepromBuffer16(PaxAdapterHandle handle, uint32_t first, uint32_t count,
                                    uint16_t* buffer);
PaxStatus _PaxGbmWriteEeprom16(PaxAdapterHandle handle, uint32_t index, uint16_t value);
PaxStatus _PaxGbmReloadEeprom(PaxAdapterStructure* adapter);
PaxStatus _PaxGbmBuildEepromSizeWord(PaxAdapterStructure* adapter, uint16_t* value,
                                     const uint16_t* image, uint32_t imageWords);
PaxStatus _PaxGbmGetEepromSizeWordValue(PaxAdapterHandle handle, uint16_t* sizeWord);
PaxStatus _PaxGbmSetEepromSizeWord(PaxAdapterHandle handle, uint16_t* image, uint32_t imageWords,
                                   uint8_t* changed);
PaxStatus _PaxGbmCheckEepromSizeWord(PaxAdapterHandle handle);
PaxStatus _PaxGbmPatchEepromSizeWord(PaxAdapterStructure* adapter, uint16_t value,
                                     uint32_t eepromWords);
PaxStatus _PaxGbmEraseEeprom(PaxAdapterHandle handle);

// ---- Checksum and manageability CRCs ------------------------------------------------------------

PaxStatus _PaxGbmUpdateEepromChecksum(PaxAdapterHandle handle);
PaxStatus _PaxGbmValidateEepromChecksum(PaxAdapterHandle handle);
PaxStatus _PaxGbmCalculateEepromSwChecksum(PaxAdapterHandle handle, uint16_t* checksum);
PaxStatus _PaxGbmUpdateEepromCrc(PaxAdapterHandle handle, void* image, uint32_t imageWords,
                                 bool update);
uint32_t _PaxGbmGetEepromCrcType(PaxAdapterHandle handle, uint32_t section, uint32_t flags);
PaxStatus _PaxGbmUpdateEepromCrcType11(PaxAdapterHandle handle, uint16_t* image, uint32_t count,
                                       uint8_t update);
PaxStatus _PaxGbmUpdateEepromCrcType20(PaxAdapterHandle handle, uint16_t* image, uint32_t count,
                                       uint8_t update);
PaxStatus _PaxGbmUpdateEepromCrcType30(PaxAdapterHandle handle, uint16_t* image, uint32_t count,
                                       uint8_t update);
PaxStatus _PaxGbmUpdateEepromCrcType40(PaxAdapterHandle handle, uint16_t* image, uint32_t count,
                                       uint8_t update);
PaxStatus _PaxGbmUpdateEepromCrcType60(PaxAdapterHandle handle, uint16_t* image, uint32_t count,
                                       uint8_t update);
PaxStatus _PaxGbmUpdateEepromCrcType64(PaxAdapterHandle handle, uint16_t* image, uint32_t count,
                                       uint8_t update);
PaxStatus _PaxGbmUpdateEepromCrcType65(PaxAdapterHandle handle, uint16_t* image, uint32_t count,
                                       uint8_t update);

// ---- Image writes -------------------------------------------------------------------------------

// Keep flag 1 writes every word of the image, 0 keeps the device's MAC-address words; with the
// current contents only differing words are written. The caller's image is never changed.
PaxStatus _PaxGbmWriteEepromImage(PaxAdapterHandle handle, const uint16_t* image, uint32_t words,
                                  uint8_t keep, const uint16_t* current);
PaxStatus _PaxGbmWriteEepromImageWordByWord(PaxAdapterHandle handle, const uint16_t* image,
                                            uint32_t words, uint8_t keep, const uint16_t* current);
void _PaxGbmKeepMacAddressWords(PaxAdapterStructure* adapter, uint16_t* image, uint32_t words);
// Merges the device's protected blocks (selected by the type mask, or the caller's list of
// gqb_protected_block records) into the image; with write flag 1 the merged image is written
// to the device from a copy, with 0 it is left in the caller's image.
PaxStatus _PaxGbmWriteEepromImageKeepConfig(PaxAdapterHandle handle, uint16_t* image,
                                            uint32_t words, uint8_t write, const uint16_t* current,
                                            uint32_t selection, void* blocks, uint16_t blockCount);
PaxStatus _PaxGbmWriteEepromImageToBuffer(PaxAdapterHandle handle, uint16_t* image, uint32_t words,
                                          uint8_t keep, uint16_t* buffer, uint32_t bufferWords);

// ---- Addresses, port number and versions --------------------------------------------------------

// Address types of the MAC-address slots.
constexpr uint32_t PAX_GBM_ADDRESS_LAN = 0;
constexpr uint32_t PAX_GBM_ADDRESS_SECOND = 2;
constexpr uint32_t PAX_GBM_ADDRESS_ALTERNATE = 6;

uint32_t _PaxGbmGetLanFunctionNumber(PaxAdapterHandle handle);
PaxStatus _PaxGbmReadMacAddressFromEeprom(PaxAdapterHandle handle, uint32_t type, uint8_t* address);
PaxStatus _PaxGbmWriteMacAddressToEeprom(PaxAdapterHandle handle, uint32_t type,
                                         const uint8_t* address);
PaxStatus _PaxGbmReadPortMacAddressFromEeprom(PaxAdapterHandle handle, uint32_t type,
                                              uint8_t* address);
PaxStatus _PaxGbmWritePortMacAddressToEeprom(PaxAdapterHandle handle, uint32_t type,
                                             const uint8_t* address);
PaxStatus _PaxGbmGetNvmVersionString(PaxAdapterHandle handle, char* buffer);
PaxStatus _PaxGbmReadETrackId(PaxAdapterHandle handle, uint32_t* eTrackId);
PaxStatus _PaxGbmWriteETrackId(PaxAdapterHandle handle, uint32_t eTrackId);
PaxStatus _PaxSabriGetFirmwareVersionString(PaxAdapterHandle handle, char* buffer);
