// Adapter family classification, the support context through which the boot-configuration
// helpers reach an adapter, the list of all adapters whose settings must agree, the boot
// protocol kept in each port's setup word, the 40 GbE family's option-ROM flags and a share
// normaliser.
//
// The support-level operations answer small result values (XVR_SUPPORT_*), not status words,
// and print nothing.
#pragma once

#include <cstdint>

#include "dgn/src/dgnlist.h"
#include "pax/src/paxadaptertypes.h"

// ---- Family codes: groups of like parts ----------------------------------------------------

constexpr int32_t XVR_FAMILY_NONE = -1;
constexpr int32_t XVR_FAMILY_FAST_ETHERNET = 1;  // the 10/100 family
constexpr int32_t XVR_FAMILY_DORPA = 2;
constexpr int32_t XVR_FAMILY_DORNU = 3;
constexpr int32_t XVR_FAMILY_EARLY_GIGABIT = 4;  // early gigabit parts the chip code does not type
constexpr int32_t XVR_FAMILY_DORPE = 5;
constexpr int32_t XVR_FAMILY_DORMA = 6;  // dorma and dorpi
constexpr int32_t XVR_FAMILY_DORNE = 7;  // dorne and dorpu
constexpr int32_t XVR_FAMILY_FELKA = 8;
constexpr int32_t XVR_FAMILY_FELKE = 9;  // felke and felki
constexpr int32_t XVR_FAMILY_GRAVLAN = 10;
constexpr int32_t XVR_FAMILY_FIRST_10G = 11;  // the first-generation 10 GbE family
constexpr int32_t XVR_FAMILY_UVAR_LOM = 12;
constexpr int32_t XVR_FAMILY_LATER_LOM = 13;  // later Uva and the Wendal LAN-on-motherboard parts
constexpr int32_t XVR_FAMILY_FELKO = 14;      // felko and felku
constexpr int32_t XVR_FAMILY_10G = 15;
constexpr int32_t XVR_FAMILY_FELME = 16;  // felme, Telva, Telvo and Sabri
constexpr int32_t XVR_FAMILY_40G = 17;

// One rule of the classification; the first rule that fits decides. A module of -1, a MAC-type
// range of 0..0 and no device list each match anything.
struct XvrFamilyRule {
    int32_t Module;
    PaxMacType MacTypeFirst;
    PaxMacType MacTypeLast;
    const uint16_t* DeviceRanges;  // pairs of first and last device id
    uint32_t DeviceRangeCount;
    int32_t Family;
};
constexpr uint32_t XVR_FAMILY_RULE_COUNT = 21;
extern const XvrFamilyRule XvrFamilyRules[XVR_FAMILY_RULE_COUNT];

// The family code of an adapter, or XVR_FAMILY_NONE (also for a missing adapter, which is
// reported as "Bad parameter", and when its location or identity cannot be read).
int32_t XvrGetAdapterFamily(PaxAdapterHandle adapter);
// The same rules on the identity the classification reads.
int32_t XvrClassifyFamily(int32_t module, PaxMacType macType, uint16_t deviceId);

// ---- Support context -------------------------------------------------------------------------

enum : uint32_t {
    XVR_SUPPORT_OK = 0,
    XVR_SUPPORT_BAD_ARGUMENT = 1,   // missing argument, value not allowed, capability missing
    XVR_SUPPORT_ACCESS_FAILED = 2,  // EEPROM or register access failed
    XVR_SUPPORT_TOO_MANY = 3,       // more adapters than the list may hold
    XVR_SUPPORT_ABSENT = 4,         // setting area absent
    XVR_SUPPORT_BLANK = 5,          // setting blank
    XVR_SUPPORT_UNUSABLE = 6,       // adapter identity or kind not usable
};

// Context kinds, by family module.
enum : uint32_t {
    XVR_KIND_FAST_ETHERNET = 0,  // module 1
    XVR_KIND_GIGABIT = 1,        // module 0
    XVR_KIND_10G = 2,            // module 3
    XVR_KIND_40G = 3,            // module 5
};

struct XVR_SUPPORT_CONTEXT {
    uint32_t Kind;
    uint8_t Port;  // the PCI function; 0 for the gigabit MAC type 57
    PaxAdapterHandle Adapter;
};

uint32_t XvrInitSupportContext(PaxAdapterHandle adapter, XVR_SUPPORT_CONTEXT* context);

uint32_t XvrReadSupportWord(const XVR_SUPPORT_CONTEXT* context, uint32_t word, uint16_t* value);
uint32_t XvrWriteSupportWord(const XVR_SUPPORT_CONTEXT* context, uint32_t word, uint16_t value);
uint32_t XvrReadSupportRegister(const XVR_SUPPORT_CONTEXT* context, uint32_t offset,
                                uint32_t* value);
// Several words: one buffer operation on the MAC types that offer it (falling back to single
// words when it answers "Not Implemented"), else word by word up to the first failure. 6 on
// failure.
uint32_t XvrReadSupportWords(const XVR_SUPPORT_CONTEXT* context, uint32_t first, uint32_t count,
                             uint16_t* words);
uint32_t XvrWriteSupportWords(const XVR_SUPPORT_CONTEXT* context, uint32_t first, uint32_t count,
                              const uint16_t* words);
// 6 when the checksum update fails.
uint32_t XvrUpdateSupportChecksum(const XVR_SUPPORT_CONTEXT* context);
// The core's status words.
PaxStatus XvrGetSupportEepromSize(const XVR_SUPPORT_CONTEXT* context, uint32_t* words);
PaxStatus XvrGetSupportFlashSize(const XVR_SUPPORT_CONTEXT* context, uint32_t* bytes);
// A byte of the option-ROM area, counted from its start (xvrflash.h).
PaxStatus XvrReadSupportOptionRomByte(const XVR_SUPPORT_CONTEXT* context, uint32_t offset,
                                      uint8_t* value);

// ---- All adapters of the system --------------------------------------------------------------

struct XVR_ADAPTER_ENTRY {
    XVR_SUPPORT_CONTEXT Context;
    DGN_ADAPTER_LIST_ELEMENT* List;  // the list the entry's adapter was opened from
};
constexpr uint32_t XVR_SYSTEM_LIST_CAPACITY = 128;
constexpr uint32_t XVR_LIST_OPEN_FLAGS = 0x60000000;  // EEPROM and flash access

// Opens every supported adapter: 1 missing argument, 3 more adapters than the capacity, 6 when
// the list cannot be built or no adapter of it opens. The entries share one list, freed with
// XvrFreeAdapterList.
uint32_t XvrGetAdapterList(uint32_t capacity, XVR_ADAPTER_ENTRY* entries, uint32_t* count);
void XvrFreeAdapterList(uint32_t count, XVR_ADAPTER_ENTRY* entries);

// ---- Boot protocol -----------------------------------------------------------------------------

// EEPROM words of the boot configuration.
constexpr uint32_t XVR_WORD_SETUP_PORT0 = 0x30;  // kind 3: pointer to the setup words
constexpr uint32_t XVR_WORD_SETUP_PORT1 = 0x34;
constexpr uint32_t XVR_WORD_SETUP_PORT2 = 0x38;
constexpr uint32_t XVR_WORD_SETUP_PORT3 = 0x3A;
constexpr uint32_t XVR_WORD_BOOT_CAPABILITY = 0x33;
constexpr uint32_t XVR_WORD_OPTION_ROM_FLAG_POINTER = 0x48;  // kind 3

constexpr uint16_t XVR_BOOT_CAPABILITY_MARK = 0x4000;  // part of every capability test
constexpr uint16_t XVR_BOOT_CAPABILITY_PXE = 0x4003;
constexpr uint16_t XVR_BOOT_CAPABILITY_ISCSI = 0x4010;
constexpr uint16_t XVR_BOOT_CAPABILITY_FCOE = 0x4020;

// Bits 0 to 2 of a setup word.
enum : uint16_t {
    XVR_SETUP_PXE = 0,
    XVR_SETUP_DISABLED = 1,
    XVR_SETUP_ISCSI_PRIMARY = 2,
    XVR_SETUP_ISCSI_SECONDARY = 3,
    XVR_SETUP_FCOE = 4,
};
constexpr uint16_t XVR_SETUP_PROTOCOL_MASK = 0x7;

// Boot protocol codes of the interface.
enum : uint32_t {
    XVR_BOOT_NONE = 0,
    XVR_BOOT_ISCSI_PRIMARY = 1,
    XVR_BOOT_ISCSI_SECONDARY = 2,
    XVR_BOOT_PXE = 3,
    XVR_BOOT_FCOE = 4,
};

uint32_t XvrGetSetupWordOffset(const XVR_SUPPORT_CONTEXT* context, uint16_t* word);
// All false when word 0x33 cannot be read; any output may be null.
void XvrGetBootCapabilities(const XVR_SUPPORT_CONTEXT* context, bool* pxe, bool* iscsi, bool* fcoe);
uint32_t XvrGetBootProtocol(const XVR_SUPPORT_CONTEXT* context, uint32_t* protocol);
// Sets this port's protocol, keeping the system's iSCSI roles consistent: one primary, a
// secondary only beside a primary on another adapter. A request the adapter cannot serve is
// refused with 1 before anything is changed.
uint32_t XvrSetBootProtocol(const XVR_SUPPORT_CONTEXT* context, uint32_t protocol);
// Disables the protocol (1 or 2) on every listed adapter that has it.
uint32_t XvrClearBootProtocol(uint32_t protocol, uint32_t count, const XVR_ADAPTER_ENTRY* entries);
uint32_t XvrCountIscsiPrimary(uint32_t count, const XVR_ADAPTER_ENTRY* entries, uint32_t* number);
uint32_t XvrCountIscsiSecondary(uint32_t count, const XVR_ADAPTER_ENTRY* entries, uint32_t* number);
uint32_t XvrCountSystemIscsiPrimary(uint32_t* number);
uint32_t XvrCountSystemIscsiSecondary(uint32_t* number);

// ---- Option-ROM flags of the 40 GbE family -------------------------------------------------

constexpr uint32_t XVR_REGISTER_OPTION_ROM_FLAG = 0xBE000;

// 1 when the flag word (at word 0x48's value + 3) has bit 0 or 2 set, else 0.
uint32_t XvrReadEepromOptionRomFlag(const XVR_SUPPORT_CONTEXT* context);
// Bit 3 of register 0xBE000 (0 when it cannot be read).
uint32_t XvrReadRegisterOptionRomFlag(const XVR_SUPPORT_CONTEXT* context);
// 0 when both flags are 1, else 1.
uint32_t XvrCheckOptionRomFlags(const XVR_SUPPORT_CONTEXT* context);

// ---- Shares ----------------------------------------------------------------------------------

constexpr uint32_t XVR_MAX_SHARES = 100;

// Brings `count` shares (at most 100) to a total of 100, each at least 1, and raises each to its
// floor in `values`. 1 for a missing argument or a count of 0 or above 100.
uint32_t XvrNormalizeShares(uint32_t count, const uint8_t* shares, uint8_t* normalized,
                            const uint8_t* floors, uint8_t* values);
