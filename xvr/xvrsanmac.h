// MAC-address and world-wide-name texts, and the SAN MAC area that adapters with the FCoE boot
// capability keep in their EEPROM: the active SAN MAC address of each port, the address saved
// before its first change, and the two world-wide-name prefixes.
//
// EEPROM words: 0x28 points at the active addresses (port 1 at +3, every other port at +0),
// 0x27 at the saved block (port 1's address at +4, every other port's at +1, WWN B's prefix at
// +7, WWN A's at +8). A MAC address is three words, its first byte in the low byte of the first
// word; a prefix word holds the first WWN byte in its high byte. The writers update no checksum.
//
// The area operations answer the support results (xvrsupport.h): 0, 1 missing argument or value
// not allowed, 2 EEPROM access failed, 4 area absent, 5 value blank. The text parsers and
// formatters answer 0 or "Bad parameter".
#pragma once

#include <cstdint>

#include "pax/src/paxtypes.h"
#include "xvr/xvrsupport.h"

constexpr uint32_t XVR_WWN_TEXT_LENGTH = 23;  // eight bytes, two digits each, ':' between
constexpr uint32_t XVR_MAC_TEXT_SIZE = 18;    // 17 characters and the zero

constexpr uint32_t XVR_WORD_SAN_MAC_POINTER = 0x28;
constexpr uint32_t XVR_WORD_SAN_SAVED_POINTER = 0x27;
constexpr uint16_t XVR_BOOT_CAPABILITY_FCOE_BIT = 0x20;

// ---- Texts --------------------------------------------------------------------------------------

bool XvrHexDigitValue(char c, uint8_t* value);
// Exactly 23 characters "HH:HH:HH:HH:HH:HH:HH:HH", digits in either case.
PaxStatus XvrParseWwnText(const char* text, uint8_t wwn[8]);
// Upper-case digits; the text needs 24 bytes.
PaxStatus XvrFormatWwnText(const uint8_t wwn[8], char* text);
// 1 when the text does not parse.
uint32_t XvrSplitWwnText(const char* text, uint8_t prefix[2], uint8_t mac[6]);
bool XvrIsWwnText(const char* text);
// The prefix then the MAC; a prefix of 0xFF 0xFF becomes 0x10 0x00 for WWN B, 0x20 0x00 for A.
uint32_t XvrComposeWwn(const uint8_t prefix[2], const uint8_t mac[6], bool wwnB, uint8_t wwn[8]);
// Twelve hexadecimal digits, without separators or with one ':' or '-' after each of the first
// five bytes. On success *position moves past the last digit; on failure it stays.
PaxStatus XvrParseMacText(const char** position, uint8_t mac[6]);
// 12 characters, or 17 with ':' between the bytes; the text needs XVR_MAC_TEXT_SIZE bytes.
PaxStatus XvrFormatMacText(const uint8_t mac[6], char* text, bool separators);
void XvrCopyMacAddress(const uint8_t* source, uint8_t* destination);
// Pairs of hex digits into bytes, passing over '-', '.', ':', ',' and '"', up to `maximum`
// bytes; the number of bytes, and in *stop the character the walk stopped at.
uint32_t XvrParseHexBytes(const char* text, uint8_t* bytes, uint32_t maximum, char* stop);

// ---- The SAN MAC area ---------------------------------------------------------------------------

uint32_t XvrGetSanMacAddress(const XVR_SUPPORT_CONTEXT* context, uint8_t mac[6]);
// 1 without the FCoE capability; 4 without the area (the caller's bytes become 0xFF).
uint32_t XvrSetSanMacAddress(const XVR_SUPPORT_CONTEXT* context, uint8_t mac[6]);
uint32_t XvrGetSavedSanMacAddress(const XVR_SUPPORT_CONTEXT* context, uint8_t mac[6]);
uint32_t XvrSetSavedSanMacAddress(const XVR_SUPPORT_CONTEXT* context, uint8_t mac[6]);
// The saved address when there is one, else the active one.
uint32_t XvrGetBaseSanMacAddress(const XVR_SUPPORT_CONTEXT* context, uint8_t mac[6]);
// The active address in `mac`: 5 when it equals the saved one, 0 when it differs; a saved
// address that cannot be read gives its result and six 0xFF bytes.
uint32_t XvrCompareSanMacAddresses(const XVR_SUPPORT_CONTEXT* context, uint8_t mac[6]);
// Sets the active address, first saving the address in use when nothing is saved yet.
uint32_t XvrChangeSanMacAddress(const XVR_SUPPORT_CONTEXT* context, const uint8_t mac[6]);
// Puts the saved address back and blanks the saved slot; nothing to do without one.
uint32_t XvrRestoreSanMacAddress(const XVR_SUPPORT_CONTEXT* context);

uint32_t XvrGetWwnAPrefix(const XVR_SUPPORT_CONTEXT* context, uint8_t prefix[2]);
uint32_t XvrGetWwnBPrefix(const XVR_SUPPORT_CONTEXT* context, uint8_t prefix[2]);
uint32_t XvrSetWwnAPrefix(const XVR_SUPPORT_CONTEXT* context, const uint8_t prefix[2]);
uint32_t XvrSetWwnBPrefix(const XVR_SUPPORT_CONTEXT* context, const uint8_t prefix[2]);
// The WWN of the default prefix and the base SAN MAC address; the text needs 24 bytes.
uint32_t XvrGetDefaultWwnA(const XVR_SUPPORT_CONTEXT* context, char* text);
uint32_t XvrGetDefaultWwnB(const XVR_SUPPORT_CONTEXT* context, char* text);
// The stored prefix and the active address; without a stored prefix the default one, and only
// when the address was changed (5 otherwise).
uint32_t XvrGetWwnA(const XVR_SUPPORT_CONTEXT* context, char* text);
uint32_t XvrGetWwnB(const XVR_SUPPORT_CONTEXT* context, char* text);
// Stores the text's prefix when its MAC part is the active SAN MAC address (1 otherwise).
uint32_t XvrSetWwnA(const XVR_SUPPORT_CONTEXT* context, const char* text);
uint32_t XvrSetWwnB(const XVR_SUPPORT_CONTEXT* context, const char* text);
uint32_t XvrClearWwnA(const XVR_SUPPORT_CONTEXT* context);
uint32_t XvrClearWwnB(const XVR_SUPPORT_CONTEXT* context);
