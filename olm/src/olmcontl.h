// Console and utility library: the screens that work on adapters. They take their adapters from
// the adapter list and reach them only through the adapter access core; the caller keeps an
// adapter it hands in open while a screen runs.
#pragma once

#include <cstdint>

#include "pax/src/pax.h"

// ---- Device selection -------------------------------------------------------------------------

// Chooses an adapter of the adapter list built with the filter kind (DGN_FILTER_*); the out
// record is zeroed first. 0 with its location record; OLM_STATUS_USER_EXIT when the user left or
// no adapter was found; OLM_STATUS_ALLOCATION_FAILED when the chosen entry cannot be had.
// inUse: an adapter to mark as the one in use (or null).
PaxStatus OlmSelectDevice(uint32_t filterKind, const PaxDeviceLocation* inUse,
                          PaxDeviceLocation* out);
PaxStatus OlmSelectDeviceSimple(uint32_t filterKind, PaxDeviceLocation* out);
// 0 with the chosen virtual function, OLM_STATUS_USER_EXIT when the user left, 1 when the
// adapter has none.
PaxStatus OlmSelectVirtualFunction(PaxAdapterHandle handle, PaxDeviceLocation* out);
// With it set a list of one adapter is asked about too (default: taken without asking).
void OlmSetAlwaysSelectDevice(uint8_t flag);
// The hot key that makes a location report another device id.
void OlmEnableImpersonation(uint8_t flag);
uint32_t OlmCountDevices(uint32_t filterKind);
// The name of a PCI base class; the buffer must hold 80 bytes (else nothing is written, 1).
PaxStatus OlmGetPciClassName(uint32_t baseClass, char* buffer, uint32_t* length);
void OlmPrintToolVersion(const char* version);

// ---- Register screens -------------------------------------------------------------------------

// Register kinds: the kind of a screen, and in a mixed list the kind of each item.
enum : uint32_t {
    OLM_REG_MAC = 0,           // 32-bit MAC registers
    OLM_REG_PHY = 1,           // 16-bit PHY registers (a list of them has the PHY panel)
    OLM_REG_MPHY = 2,          // mPHY registers
    OLM_REG_PCI = 3,           // 32-bit PCI configuration dwords
    OLM_REG_ANALOG = 4,        // 8-bit analog registers
    OLM_REG_INDIRECT = 6,      // 32-bit indirect registers
    OLM_REG_EEPROM = 7,        // 16-bit EEPROM words
    OLM_REG_PCIE = 8,          // 32-bit PCI Express (extended) configuration dwords
    OLM_REG_MIXED = 9,         // a screen's kind only: each item has its own kind and page
    OLM_REG_MAC_FLAGGED = 10,  // 32-bit MAC registers whose offset carries a flag in bit 31
    OLM_REG_SIDEBAND = 11,     // 32-bit on-chip sideband registers
    OLM_REG_I2C = 13,          // 16-bit I2C combined registers (single-register screen only)
};

// One register of a list, as the caller describes it.
#pragma pack(push, 1)
struct OlmRegisterItem {
    uint32_t Offset;  // register offset, dword index (PCI kinds) or EEPROM word
    uint32_t Page;    // PHY page, analog page or sideband port: only in a mixed list
    uint8_t StartBit;
    uint8_t BitCount;  // 0: the whole register
    uint8_t Reserved[2];
    uint32_t Kind;
    char Description[80];
};
#pragma pack(pop)
static_assert(sizeof(OlmRegisterItem) == 96);

// A caller's extra key of a register screen or of the memory editor.
struct OlmHotKey;
typedef void (*OlmHotKeyCallback)(OlmHotKey* record);
struct OlmHotKey {
    OlmHotKeyCallback Callback;
    uint32_t KeyCode;     // a read-only list's scan code; the memory editor's key result
    uint32_t ActionCode;  // the action code that runs the callback
    char KeyLabel[80];
    char KeyDescription[80];
    uint8_t ExitFlag;  // 1: the screen ends after the callback
};

// Action codes of the register screens: a function key Fn on a value field gives
// OLM_ACTION_FUNCTION_KEY(n); Home, End, Page Down and Page Up 0xFB00 to 0xFE00.
constexpr uint16_t OLM_ACTION_FUNCTION_KEY(uint32_t n) {
    return static_cast<uint16_t>(0xF000 + n * 0x100);
}

// 0 when the user left; 3 when the screen cannot be had; OLM_STATUS_SCREEN_TOO_WIDE when the
// list does not fit the screen's width (said in an error box); 1 for an empty list.
PaxStatus OlmShowRegisterList(PaxAdapterHandle handle, OlmRegisterItem* items, uint32_t count,
                              const char* title, uint32_t kind, OlmHotKey* hotKey,
                              uint8_t readOnly);
PaxStatus OlmShowRegisterListType9(PaxAdapterHandle handle, OlmRegisterItem* items, uint32_t count,
                                   OlmHotKey* hotKey, const char* title);
PaxStatus OlmShowRegisterListType0(PaxAdapterHandle handle, OlmRegisterItem* items, uint32_t count,
                                   const char* title);
PaxStatus OlmShowRegisterListType10(PaxAdapterHandle handle, OlmRegisterItem* items, uint32_t count,
                                    const char* title);
PaxStatus OlmShowRegisterListType6(PaxAdapterHandle handle, OlmRegisterItem* items, uint32_t count,
                                   const char* title);
PaxStatus OlmViewRegisterListType0(PaxAdapterHandle handle, OlmRegisterItem* items, uint32_t count,
                                   const char* title);
PaxStatus OlmViewRegisterListType6(PaxAdapterHandle handle, OlmRegisterItem* items, uint32_t count,
                                   const char* title);
PaxStatus OlmShowPhyRegisterList(PaxAdapterHandle handle, const uint32_t* offsets, uint32_t count,
                                 const char* title);
PaxStatus OlmViewPhyRegisterList(PaxAdapterHandle handle, const uint32_t* offsets, uint32_t count,
                                 const char* title);
PaxStatus OlmShowMphyControlRegisters(PaxAdapterHandle handle, uint32_t ignored, uint32_t count,
                                      const char* title);

// Single-register screens: 0 when left with Escape, OLM_STATUS_ALLOCATION_FAILED when their
// fields cannot be had.
PaxStatus OlmShowPhyRegister(PaxAdapterHandle handle);
PaxStatus OlmShowSidebandRegister(PaxAdapterHandle handle);
PaxStatus OlmShowMphyRegister(PaxAdapterHandle handle);
PaxStatus OlmShowAnalogRegister(PaxAdapterHandle handle);
PaxStatus OlmShowI2CCombinedRegister(PaxAdapterHandle handle);
PaxStatus OlmShowMphyConfigurationMenu(PaxAdapterHandle handle);

// The register-screen state the screens share: it keeps its values from screen to screen.
struct OlmRegisterScreenState {
    uint16_t PhyPage;
    uint16_t PhyAddress;
    uint16_t OffsetBase;  // added to every offset of a list
    uint32_t SidebandPort;
    uint32_t I2cAddress;
};
OlmRegisterScreenState* OlmGetRegisterScreenState();

// ---- Memory buffer editor and PCI configuration displays --------------------------------------

// Flags of the memory editor.
constexpr uint32_t OLM_MEM_ADDRESS_DIGITS(uint32_t digits) {  // 0 = 8
    return digits & 0x1F;
}
constexpr uint32_t OLM_MEM_UNIT_BYTES = 0 << 5;     // addresses count bytes
constexpr uint32_t OLM_MEM_UNIT_ELEMENTS = 1 << 5;  // addresses count elements
constexpr uint32_t OLM_MEM_UNIT_HALF_ROWS = 2 << 5;
constexpr uint32_t OLM_MEM_CELL_ADDRESSES = 0x80;        // 32-bit elements: each cell its address
constexpr uint32_t OLM_MEM_PER_ROW(uint32_t elements) {  // 0 = 16, 8, 4, 4 by width
    return (elements & 0x1F) << 8;
}
constexpr uint32_t OLM_MEM_CENTRED = 0x2000;
constexpr uint32_t OLM_MEM_ASCII = 0x4000;  // 8-bit elements: a column of characters

// Edits the caller's buffer in place (Escape and F5 undo everything); *modified 1 when the user
// committed with F6 and the buffer differs from what it was. 0; 1 for a width other than 8, 16,
// 32 or 64 or a grid too wide; OLM_STATUS_ALLOCATION_FAILED.
PaxStatus OlmEditMemoryBuffer(void* buffer, uint32_t count, uint32_t base, uint32_t first,
                              OlmHotKey* hotKey, uint32_t rows, uint8_t readOnly, const char* title,
                              uint32_t width, uint32_t flags, uint8_t* modified);
PaxStatus OlmEditBuffer8(void* buffer, uint32_t count, uint32_t first, uint32_t rows,
                         uint8_t readOnly, const char* title, const uint32_t* flags,
                         uint8_t* modified);
PaxStatus OlmEditBuffer16(void* buffer, uint32_t count, uint32_t first, uint32_t rows,
                          uint8_t readOnly, const char* title, const uint32_t* flags,
                          uint8_t* modified);
PaxStatus OlmEditBuffer32(void* buffer, uint32_t count, uint32_t first, uint32_t rows,
                          uint8_t readOnly, const char* title, const uint32_t* flags,
                          uint8_t* modified);
PaxStatus OlmEditBuffer64(void* buffer, uint32_t count, uint32_t first, uint32_t rows,
                          uint8_t readOnly, const char* title, const uint32_t* flags,
                          uint8_t* modified);
PaxStatus OlmEditBuffer8WithBase(void* buffer, uint32_t count, uint32_t base, uint32_t first,
                                 uint32_t rows, uint8_t readOnly, const char* title,
                                 const uint32_t* flags, uint8_t* modified);
PaxStatus OlmEditBuffer8WithHotKey(void* buffer, uint32_t count, uint32_t first, OlmHotKey* hotKey,
                                   uint32_t rows, uint8_t readOnly, const char* title,
                                   const uint32_t* flags, uint8_t* modified);
PaxStatus OlmEditBuffer16WithHotKey(void* buffer, uint32_t count, uint32_t first, OlmHotKey* hotKey,
                                    uint32_t rows, uint8_t readOnly, const char* title,
                                    const uint32_t* flags, uint8_t* modified);
PaxStatus OlmEditBuffer32WithHotKey(void* buffer, uint32_t count, uint32_t first, OlmHotKey* hotKey,
                                    uint32_t rows, uint8_t readOnly, const char* title,
                                    const uint32_t* flags, uint8_t* modified);
PaxStatus OlmEditBuffer64WithHotKey(void* buffer, uint32_t count, uint32_t first, OlmHotKey* hotKey,
                                    uint32_t rows, uint8_t readOnly, const char* title,
                                    const uint32_t* flags, uint8_t* modified);

// The 64-dword configuration header and the 4096-byte configuration space of a function, shown
// and edited; the changed dwords are written back.
void OlmShowPciConfigRegisters(const PaxDeviceLocation* location, uint8_t readOnly);
void OlmShowPciExpressConfigRegisters(const PaxDeviceLocation* location, uint8_t readOnly);

// ---- Debug-print options ----------------------------------------------------------------------

struct OLM_DEBUG_OPTION {
    const char* Name;
    uint32_t Mask;
};

// The message classes of the core's debug print switched on and off, and its output chosen
// (debugger, file or system log). fileMode in: start in file mode; out: 1 when the screen left
// file mode in force (the log file stays open). Returns 0.
PaxStatus OlmShowDebugPrintOptions(const char* logPath, uint8_t* fileMode,
                                   const OLM_DEBUG_OPTION* options, uint32_t count);
PaxStatus OlmDebugPrintOptions(const char* logPath, uint8_t* fileMode);
