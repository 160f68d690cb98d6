// iSCSI and FCoE boot settings in the EEPROM: the iSCSI boot block (initiator name, pre-boot
// version, one 604-byte block of settings per port), the FCoE boot-target tables, and the text
// and number helpers of these settings.
//
// The iSCSI block is found through pointer word 0x3D (1 GbE) or 0x17 (10 and 40 GbE): it starts
// with 0x5369 and its length in bytes, 900 (port 0 only), 1504 (ports 0 and 1) or 2712. Port p's
// block is 302 words at 148 + 302 p. Text fields whose first byte is 0xFF read as empty; the name
// set is '-', '.', ':', digits and letters.
//
// The port blocks hold the CHAP secrets in the clear, as the boot code reads them: they are read
// and written with the EEPROM class of the debug print off (it would show every word), and no
// operation here prints. The last port block read is kept for the getters; setters always read
// the EEPROM afresh, so that no change is made to stale settings, and every write empties it.
//
// The operations answer the support results (xvrsupport.h): 0, 1 missing argument, value not
// allowed or capability missing, 2 EEPROM access failed or block not usable, 6 block or kind not
// usable for the version writer.
#pragma once

#include <cstdint>

#include "xvr/xvrsupport.h"

constexpr uint16_t XVR_ISCSI_SIGNATURE = 0x5369;
constexpr uint32_t XVR_WORD_ISCSI_POINTER_1G = 0x3D;
constexpr uint32_t XVR_WORD_ISCSI_POINTER_10G = 0x17;
constexpr uint32_t XVR_ISCSI_HEADER_WORDS = 148;
constexpr uint32_t XVR_ISCSI_PORT_WORDS = 302;
constexpr uint32_t XVR_ISCSI_PORT_BYTES = 604;
constexpr uint32_t XVR_ISCSI_NAME_BYTES = 224;
constexpr uint32_t XVR_ISCSI_USER_BYTES = 128;
constexpr uint32_t XVR_ISCSI_SECRET_BYTES = 17;
constexpr uint32_t XVR_IPV4_TEXT_SIZE = 16;
constexpr uint32_t XVR_FCOE_TABLE_WORDS = 36;
constexpr uint16_t XVR_BOOT_CAPABILITY_ISCSI_BIT = 0x10;

// Byte offsets inside a port block.
enum : uint32_t {
    XVR_ISCSI_FLAGS = 0,
    XVR_ISCSI_INITIATOR_ADDRESS = 2,
    XVR_ISCSI_SUBNET_MASK = 6,
    XVR_ISCSI_GATEWAY = 10,
    XVR_ISCSI_BYTE_VALUE = 14,
    XVR_ISCSI_TARGET_ADDRESS = 16,
    XVR_ISCSI_TARGET_PORT = 20,
    XVR_ISCSI_TARGET_NAME = 22,
    XVR_ISCSI_FIRST_SECRET = 278,
    XVR_ISCSI_USER_NAME = 296,
    XVR_ISCSI_WORD_VALUE = 424,
    XVR_ISCSI_SECOND_SECRET = 426,
};

// ---- Block access -------------------------------------------------------------------------------

bool XvrIsIscsiBlockValid(const XVR_SUPPORT_CONTEXT* context);
uint32_t XvrGetIscsiBlockBase(const XVR_SUPPORT_CONTEXT* context, uint16_t* base);
uint32_t XvrGetIscsiPortBlockAddress(const XVR_SUPPORT_CONTEXT* context, uint16_t* address);
uint32_t XvrReadIscsiHeader(const XVR_SUPPORT_CONTEXT* context, uint16_t header[148]);
uint32_t XvrReadIscsiPortSettings(const XVR_SUPPORT_CONTEXT* context, uint8_t block[604]);
// Writes the 302 words and updates the EEPROM checksum.
uint32_t XvrWriteIscsiPortSettings(const XVR_SUPPORT_CONTEXT* context, const uint8_t block[604]);
// Forgets the kept port block.
void XvrForgetIscsiPortSettings();
uint32_t XvrReadFcoeTargetTable(const XVR_SUPPORT_CONTEXT* context, uint16_t table[36]);
uint32_t XvrWriteFcoeTargetTable(const XVR_SUPPORT_CONTEXT* context, const uint16_t table[36]);
// Words 131 and 132 of the block: the version's high and low 16 bits (no checksum update).
uint32_t XvrSetPrebootVersion(const XVR_SUPPORT_CONTEXT* context, uint32_t version);

// ---- Settings of a port -------------------------------------------------------------------------

// The getters of the flags answer the bit (0 when the block cannot be read; 1 for no context).
uint32_t XvrGetIscsiFlagA(const XVR_SUPPORT_CONTEXT* context);
uint32_t XvrSetIscsiFlagA(const XVR_SUPPORT_CONTEXT* context, bool flag);
uint32_t XvrGetIscsiFlagB(const XVR_SUPPORT_CONTEXT* context);
uint32_t XvrSetIscsiFlagB(const XVR_SUPPORT_CONTEXT* context, bool flag);
// Dotted texts under 16 characters; the getters need 16 bytes.
uint32_t XvrGetInitiatorAddress(const XVR_SUPPORT_CONTEXT* context, char* text);
uint32_t XvrSetInitiatorAddress(const XVR_SUPPORT_CONTEXT* context, const char* text);
uint32_t XvrGetSubnetMask(const XVR_SUPPORT_CONTEXT* context, char* text);
uint32_t XvrSetSubnetMask(const XVR_SUPPORT_CONTEXT* context, const char* text);
uint32_t XvrGetGatewayAddress(const XVR_SUPPORT_CONTEXT* context, char* text);
uint32_t XvrSetGatewayAddress(const XVR_SUPPORT_CONTEXT* context, const char* text);
uint32_t XvrGetTargetAddress(const XVR_SUPPORT_CONTEXT* context, char* text);
uint32_t XvrSetTargetAddress(const XVR_SUPPORT_CONTEXT* context, const char* text);
uint32_t XvrGetIscsiByteValue(const XVR_SUPPORT_CONTEXT* context, uint8_t* value);
uint32_t XvrSetIscsiByteValue(const XVR_SUPPORT_CONTEXT* context, uint32_t value);
uint32_t XvrGetTargetPort(const XVR_SUPPORT_CONTEXT* context, uint16_t* port);
// At least 1024.
uint32_t XvrSetTargetPort(const XVR_SUPPORT_CONTEXT* context, uint16_t port);
// Texts: the getters need room for the text and its zero; the setters take texts of the name
// set under the field's width (secrets: 12 to 16 characters, or empty to clear the field).
uint32_t XvrGetTargetName(const XVR_SUPPORT_CONTEXT* context, char* text, uint32_t size);
uint32_t XvrSetTargetName(const XVR_SUPPORT_CONTEXT* context, const char* text);
uint32_t XvrGetFirstSecret(const XVR_SUPPORT_CONTEXT* context, char* text, uint32_t size);
uint32_t XvrSetFirstSecret(const XVR_SUPPORT_CONTEXT* context, const char* text);
uint32_t XvrGetUserName(const XVR_SUPPORT_CONTEXT* context, char* text, uint32_t size);
uint32_t XvrSetUserName(const XVR_SUPPORT_CONTEXT* context, const char* text);
uint32_t XvrGetSecondSecret(const XVR_SUPPORT_CONTEXT* context, char* text, uint32_t size);
uint32_t XvrSetSecondSecret(const XVR_SUPPORT_CONTEXT* context, const char* text);
uint32_t XvrGetIscsiWord(const XVR_SUPPORT_CONTEXT* context, uint16_t* value);
uint32_t XvrSetIscsiWord(const XVR_SUPPORT_CONTEXT* context, uint16_t value);
uint32_t XvrClearIscsiWord(const XVR_SUPPORT_CONTEXT* context);
bool XvrIsIscsiWordSet(const XVR_SUPPORT_CONTEXT* context);
// Block words 3 to 114 (through the block base); the setter updates the EEPROM checksum.
uint32_t XvrGetInitiatorName(const XVR_SUPPORT_CONTEXT* context, char* text, uint32_t size);
uint32_t XvrSetInitiatorName(const XVR_SUPPORT_CONTEXT* context, const char* text);
// Authentication mode, bits 2 and 3 of the flag word: 0 none, 1 one-way, 2 mutual.
uint32_t XvrEnableIscsiAuthentication(const XVR_SUPPORT_CONTEXT* context, bool enable);
bool XvrIsIscsiAuthenticationEnabled(const XVR_SUPPORT_CONTEXT* context);
uint32_t XvrSetIscsiMutualAuthentication(const XVR_SUPPORT_CONTEXT* context, bool mutual);
bool XvrIsIscsiMutualAuthentication(const XVR_SUPPORT_CONTEXT* context);
uint32_t XvrSetIscsiAuthenticationMode(const XVR_SUPPORT_CONTEXT* context, uint32_t mode);
// True clears bits 4 and 5, false sets both.
uint32_t XvrSetIscsiOptionPair(const XVR_SUPPORT_CONTEXT* context, bool clear);
// Bits 10 to 15 take the value, bits 8 and 9 become 01.
uint32_t XvrSetIscsiTimeValue(const XVR_SUPPORT_CONTEXT* context, uint32_t value);

// ---- FCoE boot targets (entries 1 to 4 of the port's table) -------------------------------------

uint32_t XvrGetFcoeTargetName(const XVR_SUPPORT_CONTEXT* context, uint32_t entry, char* text,
                              uint32_t size);
uint32_t XvrSetFcoeTargetName(const XVR_SUPPORT_CONTEXT* context, uint32_t entry, const char* text);
uint32_t XvrGetFcoeTargetValue(const XVR_SUPPORT_CONTEXT* context, uint32_t entry, uint16_t* value);
uint32_t XvrSetFcoeTargetValue(const XVR_SUPPORT_CONTEXT* context, uint32_t entry, uint16_t value);
uint32_t XvrGetFcoeTargetVlan(const XVR_SUPPORT_CONTEXT* context, uint32_t entry, uint16_t* vlan);
// 1 to 4093.
uint32_t XvrSetFcoeTargetVlan(const XVR_SUPPORT_CONTEXT* context, uint32_t entry, uint16_t vlan);
uint32_t XvrGetFcoeTargetBootOrder(const XVR_SUPPORT_CONTEXT* context, uint32_t entry,
                                   uint8_t* order);
// 0 to 4; a non-zero order is taken from every other FCoE target of the system that has it.
uint32_t XvrSetFcoeTargetBootOrder(const XVR_SUPPORT_CONTEXT* context, uint32_t entry,
                                   uint8_t order);

// ---- Text and number helpers --------------------------------------------------------------------

// Bounded by the destination's capacity (bytes, the zero included); the result is always
// zero-ended. Nothing for a missing argument or no capacity.
void XvrAppendText(char* destination, uint32_t capacity, const char* text);
void XvrCopyText(char* destination, uint32_t capacity, const char* text);
const char* XvrFindCharacter(const char* text, char c);
// In base 2 to 16 ("0" for zero); the number of characters written, 0 when it does not fit or
// the base is wrong.
uint32_t XvrNumberToText(uint32_t value, uint32_t base, char* text, uint32_t capacity);
uint32_t XvrNumberToText2(uint32_t value, uint32_t base, char* text, uint32_t capacity);
// The leading decimal digits: their count, the value modulo 65536.
uint32_t XvrParseDecimal(const char* text, uint16_t* value);
uint32_t XvrTextLength(const char* text);
// Copies at most n characters and fills the rest of the n bytes with zeros (not zero-ended when
// the text has n characters or more).
void XvrCopyTextPadded(char* destination, const char* text, uint32_t n);
// Appends at most n characters and a zero.
void XvrAppendTextN(char* destination, const char* text, uint32_t n);
const char* XvrFindText(const char* text, const char* part);
// Copies at most n characters (stopping after the zero), 'A'-'Z' turned into 'a'-'z'.
void XvrLowerText(char* destination, const char* text, uint32_t n);
// Dotted text of an address whose first number is the top byte; the text needs 16 bytes.
void XvrIpv4ToText(uint32_t address, char* text);
// Four decimal numbers separated by '.', an optional leading '[', each modulo 256; 0 for fewer.
uint32_t XvrTextToIpv4(const char* text);
bool XvrIsIpv4Text(const char* text);
bool XvrIsSubnetMaskText(const char* text);
bool XvrIsNameText(const char* text);
bool XvrIsBelow4095(uint16_t value);
bool XvrIsFrom5To60(uint16_t value);
