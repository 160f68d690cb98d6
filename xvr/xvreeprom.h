// EEPROM words for the option-ROM helpers, on the adapter or inside an EEPROM image in memory,
// the library-wide switch that decides whether a setting written to the adapter is followed by
// an EEPROM checksum update, and the EEPROM settings: boot capability and per-port boot words,
// the iSCSI boot block's place, MAC addresses, identity words, the flash-size code and single
// flags. Every operation returns a status word (xvrstatus.h, or the core's passed through).
//
// Image mode: with an image (16-bit words; the writers take a pointer to the image pointer) the
// index is bounded by the image size in words and the word is read from or stored into the
// image, never followed by a checksum update; without one the bound is the adapter's EEPROM
// size and the word goes through the adapter.
#pragma once

#include <cstdint>

#include "pax/src/paxadaptertypes.h"
#include "xvr/xvrimagetype.h"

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

// ---- Boot configuration -------------------------------------------------------------------------

// Bits of word 0x33 (and of a component mask) that describe boot components.
constexpr uint16_t XVR_COMPONENT_PXE = 0x3;
constexpr uint16_t XVR_COMPONENT_EFI = 0x8;
constexpr uint16_t XVR_COMPONENT_ISCSI = 0x10;
constexpr uint16_t XVR_COMPONENT_FCOE = 0x20;
constexpr uint16_t XVR_COMPONENT_EFI64 = 0x400;
constexpr uint16_t XVR_COMPONENT_EFI32 = 0x200;
constexpr uint16_t XVR_COMPONENT_BOOT_BITS = 0x3B;  // what word 0x33 takes of a mask
constexpr uint16_t XVR_SETUP_DEFAULT = 0x100;       // PXE with bit 8: a setup word of 0 or 0xFFFF
constexpr uint16_t XVR_CONFIG_DEFAULT = 0x4000;
constexpr uint32_t XVR_DEFAULT_ISCSI_BLOCK_WORD = 0x400;
constexpr uint32_t XVR_BOOT_SELECTOR_KEEP = 0xFFFF;
constexpr uint32_t XVR_BOOT_SELECTOR_CHOOSE = 7;

// The word index in the low 16 bits, 0 for none (also when the port cannot be told).
uint32_t XvrGetBootSetupWordOffset(PaxAdapterHandle adapter);
uint32_t XvrGetBootConfigWordOffset(PaxAdapterHandle adapter);

// Brings word 0x33, every function's setup word and the iSCSI block in line with the boot
// components of an option ROM (component mask; EFI for other machines counts as EFI).
PaxStatus XvrUpdateBootConfiguration(PaxAdapterHandle adapter, uint32_t mask);
// Word 0x33 and this port's setup word: selector 0xFFFF keeps the protocol, 7 chooses it from
// the mask, 0 to 6 set it.
PaxStatus XvrSetBootConfiguration(PaxAdapterHandle adapter, uint32_t mask, uint32_t selector);
bool XvrIsBootProtocolSupported(PaxAdapterHandle adapter, uint32_t mask, uint16_t capability);
// The iSCSI block of the adapter: its word index (0xFFFF when there is none) and its length in
// bytes.
PaxStatus XvrGetIscsiBootConfiguration(PaxAdapterHandle adapter, uint16_t* index, uint16_t* length);
// The 36 words of this port's FCoE target table in the iSCSI block.
PaxStatus XvrReadIscsiPortBlock(PaxAdapterHandle adapter, uint16_t words[36]);
PaxStatus XvrWriteIscsiPortBlock(PaxAdapterHandle adapter, const uint16_t words[36]);

// After a new option ROM has been written: the boot configuration brought in line with the
// boot components of its type list (the component mask of xvroprom.h).
PaxStatus XvrUpdateEpromPrebootWordsFromCombi(PaxAdapterHandle adapter,
                                              const XVR_IMAGE_TYPE_LIST* types);
// The pre-boot versions: the combined-image version of a multi-image option ROM (0xFFFFFFFF
// for any other) into the iSCSI block, the iSCSI and PXE versions into words 0x36 and 0x32
// where they differ, then the checksum.
PaxStatus XvrUpdatePrebootVersionInNvm(PaxAdapterHandle adapter, const XVR_OROM_VERSIONS* versions,
                                       const void* image, uint32_t length,
                                       const XVR_IMAGE_TYPE_LIST* types);
// Keeps this port's protocol when the list still offers it, else lets XvrSetBootConfiguration
// choose one.
PaxStatus XvrSetBootProtocolFromTypeList(PaxAdapterHandle adapter,
                                         const XVR_IMAGE_TYPE_LIST* types);
constexpr uint32_t XVR_WORD_PREBOOT_PXE = 0x32;
constexpr uint32_t XVR_WORD_PREBOOT_ISCSI = 0x36;

// The boot words of this port (checksum update by the switch).
PaxStatus XvrSetBootConfigBit0(PaxAdapterHandle adapter, uint8_t flag);  // 1 clears the bit
PaxStatus XvrSetBootConfigBit1(PaxAdapterHandle adapter, uint8_t flag);
PaxStatus XvrSetBootConfigBit2(PaxAdapterHandle adapter, uint8_t flag);
PaxStatus XvrSetBootConfigBit3(PaxAdapterHandle adapter, uint8_t flag);
PaxStatus XvrSetBootConfigBit11(PaxAdapterHandle adapter, uint8_t flag);  // 1 sets the bit
PaxStatus XvrResetBootWords(PaxAdapterHandle adapter);
// Bits 10 to 12 of the setup word from a code (1, 2, 4, 8; others clear them); copper ports only.
PaxStatus XvrSetBootSetupField(PaxAdapterHandle adapter, uint32_t code);
// The 10/100 family's words 0x30 (bit 9, set by 1) and 0x31 (bit 4, cleared by 1).
PaxStatus XvrSetLegacyBootBit9(PaxAdapterHandle adapter, uint8_t flag);
PaxStatus XvrSetLegacyBootBit4(PaxAdapterHandle adapter, uint8_t flag);
// Writes the word only when it differs.
PaxStatus XvrWriteEepromWordIfChanged(PaxAdapterHandle adapter, uint32_t index, uint16_t value);

// ---- MAC addresses ------------------------------------------------------------------------------

// Words 0 to 2 when the EEPROM is marked present (bit 0 of the last byte flipped on LAN function
// 1), else the family's address; family code 15 through XvrGetMacAddress10G.
PaxStatus XvrGetMacAddress(PaxAdapterHandle adapter, uint8_t mac[6]);
PaxStatus XvrGetMacAddress10G(PaxAdapterHandle adapter, uint8_t mac[6]);
// On LAN function 1 bit 0 of the caller's last byte is flipped first, in the caller's buffer, so
// that the buffer holds what was stored. Checksum update after every adapter write.
PaxStatus XvrSetMacAddress(PaxAdapterHandle adapter, uint8_t mac[6]);
PaxStatus XvrSetMacAddressEx(PaxAdapterHandle adapter, uint8_t mac[6], uint16_t** image,
                             uint32_t imageWords);
PaxStatus XvrGetSecondMacAddress(PaxAdapterHandle adapter, uint8_t mac[6]);
// Up to two addresses; *count grows by the number read (stopping at the first failing read).
PaxStatus XvrGetSecondMacAddresses(PaxAdapterHandle adapter, uint8_t macs[2][6], uint32_t* count);
PaxStatus XvrSetSecondMacAddresses(PaxAdapterHandle adapter, const uint8_t (*macs)[6],
                                   uint32_t count);
PaxStatus XvrSetSecondMacAddress(PaxAdapterHandle adapter, const uint8_t mac[6]);
PaxStatus XvrSetSecondMacAddressEx(PaxAdapterHandle adapter, const uint8_t mac[6], uint16_t** image,
                                   uint32_t imageWords);

// ---- Identity and other words -------------------------------------------------------------------

PaxStatus XvrGetEepromVendorId(PaxAdapterHandle adapter, uint16_t* id);
PaxStatus XvrGetEepromVendorIdEx(PaxAdapterHandle adapter, uint16_t* id, const uint16_t* image,
                                 uint32_t imageWords);
PaxStatus XvrSetEepromVendorId(PaxAdapterHandle adapter, uint16_t id);
PaxStatus XvrSetEepromDeviceId(PaxAdapterHandle adapter, uint16_t id);
// The EEPROM (or, for the gigabit option-ROM parts, the option-ROM) version as text, from the
// adapter or from an EEPROM image; the text needs XVR_EEPROM_VERSION_TEXT_SIZE bytes.
constexpr uint32_t XVR_EEPROM_VERSION_TEXT_SIZE = 16;
PaxStatus XvrGetEepromVersionText(PaxAdapterHandle adapter, char* text, uint32_t size);
PaxStatus XvrGetEepromVersionTextEx(PaxAdapterHandle adapter, char* text, uint32_t size,
                                    const uint16_t* image, uint32_t imageWords);
// The part number as text: the family's text, or its number as "%X-%03X".
PaxStatus XvrGetPartNumberString(PaxAdapterHandle adapter, char* text, uint32_t size);
PaxStatus XvrGetMaxFlashSizeCode(PaxAdapterHandle adapter, uint32_t* code);
PaxStatus XvrGetFlashSizeCode(PaxAdapterHandle adapter, uint32_t* code);
PaxStatus XvrSetFlashSizeCode(PaxAdapterHandle adapter, uint32_t code);
bool XvrIsEepromFlagSupported(PaxAdapterHandle adapter);
bool XvrGetEepromFlag(PaxAdapterHandle adapter);
PaxStatus XvrSetEepromFlag(PaxAdapterHandle adapter, uint8_t flag);
bool XvrIsEepromBitPairSupported(PaxAdapterHandle adapter);
// Flag 1 sets the first bit of the pair and clears the second, any other flag the reverse.
PaxStatus XvrSetEepromBitPair(PaxAdapterHandle adapter, uint8_t flag);
