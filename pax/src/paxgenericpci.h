// Family-independent operations that several slot fillers put into an adapter's slots, and
// small public helpers of the chip code: PHY access by page, the MSI and MSI-X capabilities and
// the MSI-X table, the mapped MSI-X BAR, 16-bit configuration access, and register access
// through the PCI configuration window.
#pragma once

#include <cstdint>

#include "pax/src/paxadaptertypes.h"
#include "pax/src/paxtypes.h"

// The configuration window the 40 GbE, 10 GbE and 1 GbE families use when registers are reached
// through configuration space: the address dword, the data dword and the enable bit that the
// families put into the adapter structure's ConfigWindow fields.
constexpr uint32_t PAX_CONFIG_WINDOW_ADDRESS_DWORD = 0x26;
constexpr uint32_t PAX_CONFIG_WINDOW_DATA_DWORD = 0x27;
constexpr uint32_t PAX_CONFIG_WINDOW_ENABLE = 0x80000000u;

constexpr uint8_t PAX_PCI_CAPABILITY_MSI = 0x05;
constexpr uint8_t PAX_PCI_CAPABILITY_MSIX = 0x11;

// The register number of a page and a register: page (11 bits) << 5 | register (5 bits).
constexpr uint16_t PaxPagedPhyRegister(uint32_t page, uint32_t reg) {
    return static_cast<uint16_t>(((page & 0x7FF) << 5) | (reg & 0x1F));
}

// Slots ReadPhyRegister16Ex and WritePhyRegister16Ex of the 10/100 and first-generation 10 GbE
// families: the paged register through PaxReadPhyRegister16 / PaxWritePhyRegister16.
PaxStatus PaxReadPagedPhyRegister16(PaxAdapterHandle handle, uint32_t page, uint32_t reg,
                                    uint16_t* value);
PaxStatus PaxWritePagedPhyRegister16(PaxAdapterHandle handle, uint32_t page, uint32_t reg,
                                     uint16_t value);

// Slot IsMsiCapable: the MSI capability's offset and whether it is there. Always 0.
PaxStatus PaxGenericIsMsiCapable(PaxAdapterHandle handle, uint32_t* capabilityOffset,
                                 uint8_t* found);
// Slot GetMsixTableAddress, in the slot's order: the address of the BAR that holds the MSI-X
// table (its flag bits cleared; 64 bits for a 64-bit BAR), the table's offset in it, the
// family's interrupt-cause mask, the capability's offset and whether it is there. Without the
// capability every output is 0. Always 0.
PaxStatus PaxGenericGetMsixTableAddress(PaxAdapterHandle handle, uint64_t* barAddress,
                                        uint32_t* tableOffset, uint32_t* interruptCauseMask,
                                        uint32_t* capabilityOffset, uint8_t* found);
// Slots ReadMsixBar32 and WriteMsixBar32: dword `index` of the mapped MSI-X BAR;
// PAX_FEATURE_NOT_ENABLED_IN_HW when it is not mapped.
PaxStatus PaxGenericReadMsixBar32(PaxAdapterHandle handle, uint32_t index, uint32_t* value);
PaxStatus PaxGenericWriteMsixBar32(PaxAdapterHandle handle, uint32_t index, uint32_t value);

// Two bytes of the adapter's configuration space (little-endian); 0 when they cannot be read.
uint16_t PaxReadPciExConfig16(PaxAdapterHandle handle, uint32_t offset);
PaxStatus PaxWritePciExConfig16(PaxAdapterHandle handle, uint32_t offset, uint16_t value);

// Slots ReadMacRegister32 and WriteMacRegister32 when registers go through the configuration
// window: the address dword takes offset | enable, the data dword the value, then the enable is
// cleared again, all under the adapter's lock. 1 when the window is not configured.
PaxStatus _PaxGenericReadCsrViaConfigSpace(PaxAdapterHandle handle, uint32_t offset,
                                           uint32_t* value);
PaxStatus _PaxGenericWriteCsrViaConfigSpace(PaxAdapterHandle handle, uint32_t offset,
                                            uint32_t value);

// The register's value; 0 when it cannot be read.
uint32_t PaxGetMacRegister32(PaxAdapterHandle handle, uint32_t offset);
// The registers at offset (low half) and offset + 4 (high half).
uint64_t PaxGetMacRegister64(PaxAdapterHandle handle, uint32_t offset);

// Upper-cases 'a' to 'z' in place; nothing for null.
void PaxStringToUpper(char* text);
