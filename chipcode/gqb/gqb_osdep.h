// How the gigabit chip code reaches the machine: device registers, delays and the debug log
// through the adapter access core, PCI configuration space through the adapter's location, the
// I/O-port register window through two hooks of the 1 GbE adapter module, the flash register
// window, and the software flag of the LAN-on-motherboard parts. Everything takes `back` of the
// record as the adapter handle; nothing here keeps state.
#pragma once

#include <cstdint>

#include "chipcode/gqb/gqb_hw.h"
#include "pax/src/paxdebug.h"
#include "pax/src/paxos.h"

// Every routine announces itself under the function-entry class and prints its other lines,
// beginning with its own name, under the chip-code class.
#define GQB_ENTER() PaxPrintDebugMessage(PAX_DEBUG_SDK_FUNCTION, "Entering %s\n", __func__)
#define GQB_DEBUG(format, ...) \
    PaxPrintDebugMessage(PAX_DEBUG_SHARED_CODE, "%s: " format, __func__ __VA_OPT__(, ) __VA_ARGS__)

// ---- Registers ----------------------------------------------------------------------------------

// Device register offsets used by more than one unit.
constexpr uint32_t GQB_CTRL = 0x0000;
constexpr uint32_t GQB_STATUS = 0x0008;
constexpr uint32_t GQB_EECD = 0x0010;
constexpr uint32_t GQB_EERD = 0x0014;
constexpr uint32_t GQB_CTRL_EXT = 0x0018;
constexpr uint32_t GQB_MDIC = 0x0020;
constexpr uint32_t GQB_MPHY_ADDR_CTRL = 0x0024;
constexpr uint32_t GQB_FCAL = 0x0028;
constexpr uint32_t GQB_FCAH = 0x002C;
constexpr uint32_t GQB_FCT = 0x0030;
constexpr uint32_t GQB_TMSN_CTRL = 0x0034;
constexpr uint32_t GQB_IMC = 0x00D8;
constexpr uint32_t GQB_FCTTV = 0x0170;
constexpr uint32_t GQB_TXCW = 0x0178;
constexpr uint32_t GQB_RXCW = 0x0180;
constexpr uint32_t GQB_TCTL = 0x0400;
constexpr uint32_t GQB_AIT = 0x0458;
constexpr uint32_t GQB_LEDCTL = 0x0E00;
constexpr uint32_t GQB_MPHY_DATA = 0x0E10;
constexpr uint32_t GQB_EXTCNF_CTRL = 0x0F00;
constexpr uint32_t GQB_I2CCMD = 0x1028;
constexpr uint32_t GQB_EEWR = 0x102C;
constexpr uint32_t GQB_FCRTL = 0x2160;
constexpr uint32_t GQB_FCRTH = 0x2168;
constexpr uint32_t GQB_PCS_LCTL = 0x4208;
constexpr uint32_t GQB_PCS_LSTAT = 0x420C;
constexpr uint32_t GQB_PCS_ANADV = 0x4218;
constexpr uint32_t GQB_PCS_LPAB = 0x421C;
constexpr uint32_t GQB_MTA = 0x5200;
constexpr uint32_t GQB_RA = 0x5400;
constexpr uint32_t GQB_RA2 = 0x54E0;  // entries 16 and up (0x5460 + 8 x index)
constexpr uint32_t GQB_VFTA = 0x5600;
constexpr uint32_t GQB_MANC = 0x5820;
constexpr uint32_t GQB_GCR = 0x5B00;
constexpr uint32_t GQB_SWSM = 0x5B50;

// Reads and writes a device register of the port through the core. Below MAC type 2 (the dornu
// controller) the offset goes through that controller's register map first.
uint32_t gqb_read_reg(gqb_hw* hw, uint32_t reg);
void gqb_write_reg(gqb_hw* hw, uint32_t reg, uint32_t value);
// Element `index` of a register array (the base is translated, the element offset added).
uint32_t gqb_read_reg_array(gqb_hw* hw, uint32_t reg, uint32_t index);
void gqb_write_reg_array(gqb_hw* hw, uint32_t reg, uint32_t index, uint32_t value);
// Reads the status register so that posted writes reach the device.
void gqb_write_flush(gqb_hw* hw);

// The dornu controller's old offsets (gqb_dornu.cpp); other offsets come back unchanged.
uint32_t gqb_translate_register_dornu(uint32_t reg);

// Delays through the core's sleep services (the virtual clock on this port).
void gqb_usec_delay(uint32_t microseconds);
void gqb_msec_delay(uint32_t milliseconds);

// ---- PCI configuration space --------------------------------------------------------------------

// The 16-bit configuration word at a byte offset; an offset above 0x100 (or a failed read) leaves
// *value as it was.
void gqb_read_pci_cfg(gqb_hw* hw, uint32_t reg, uint16_t* value);
// Writes the 16-bit configuration word at a byte offset; the core's status.
int32_t gqb_write_pci_cfg(gqb_hw* hw, uint32_t reg, uint16_t* value);
// PCI Express capability registers are not available to the chip code: always 1.
int32_t gqb_read_pcie_cap_reg(gqb_hw* hw, uint32_t reg, uint16_t* value);
// Memory-write-invalidate in the command register, only for an adapter opened with the flag that
// sets up the PCI command register (else nothing is written and 0 returned).
int32_t gqb_pci_set_mwi(gqb_hw* hw);
int32_t gqb_pci_clear_mwi(gqb_hw* hw);

// ---- I/O ports and the flash register window ----------------------------------------------------

// A register through the I/O-port window (the adapter module's hooks); the handle is `back`.
uint32_t gqb_read_reg_io(void* handle, uint32_t reg);
int32_t gqb_write_reg_io(void* handle, uint32_t reg, uint32_t value);
// A plain I/O port.
uint32_t gqb_read_io_port32(gqb_hw* hw, uint32_t port);
int32_t gqb_write_io_port32(gqb_hw* hw, uint32_t port, uint32_t value);

// Memory-mapped access at base + offset (callers pass flash_address).
uint32_t gqb_read_flash_reg32(gqb_hw* hw, void* base, uint32_t offset);
uint16_t gqb_read_flash_reg16(gqb_hw* hw, void* base, uint32_t offset);
uint8_t gqb_read_flash_reg8(gqb_hw* hw, void* base, uint32_t offset);
int32_t gqb_write_flash_reg32(gqb_hw* hw, void* base, uint32_t offset, uint32_t value);
int32_t gqb_write_flash_reg16(gqb_hw* hw, void* base, uint32_t offset, uint16_t value);
int32_t gqb_write_flash_reg8(gqb_hw* hw, void* base, uint32_t offset, uint8_t value);

// ---- The software flag of the LAN-on-motherboard parts ------------------------------------------

// Takes the flag (bit 5 of the extended configuration control register). Never fails: after
// 100 ms of a foreign owner it returns 0 without touching the flag.
int32_t gqb_acquire_swflag_uvarlan_kzd(gqb_hw* hw);
void gqb_release_swflag_uvarlan_kzd(gqb_hw* hw);
