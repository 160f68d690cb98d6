// Branding texts of devices, the names of flash parts and the text of an adapter's physical
// layers.
//
// Every text function copies into a caller's buffer whose size travels in an in/out length: the
// buffer's first byte is cleared, at most length bytes of the text are copied, the buffer's last
// byte is set to 0, and the length receives the text's length (without terminator). A buffer
// that cannot hold the text and its terminator gives PAX_NOT_ENOUGH_SPACE with the text cut.
#pragma once

#include <cstdint>

#include "pax/src/paxadaptertypes.h"
#include "pax/src/paxpci.h"
#include "pax/src/paxtypes.h"

// One row of a branding table. 0xFFFF subsystem ids and a 0xFF revision match any value.
struct PaxBrandingEntry {
    uint16_t VendorId;
    uint16_t DeviceId;
    uint16_t SubsystemVendorId;
    uint16_t SubsystemId;
    uint8_t RevisionId;
    const char* BrandingText;
};

// The text of the default row that ends every branding table.
constexpr const char* PAX_UNKNOWN_DEVICE_TEXT = "Unknown Device";

// The branding table of the core, for devices that no module supports: five of the chip
// maker's non-network functions, then the default row.
constexpr uint32_t PAX_CORE_BRANDING_ROWS = 6;
extern const PaxBrandingEntry PaxCoreBrandingTable[PAX_CORE_BRANDING_ROWS];

// The dual-port variant of a gigabit server adapter whose text depends on EEPROM word 3, and its
// own product name.
constexpr PaxPciIdRecord PAX_DUAL_PORT_VARIANT_IDS = {PAX_VENDOR_ID, 0x10A4, PAX_VENDOR_ID, 0x11BC,
                                                      0xFF};
constexpr const char* PAX_DUAL_PORT_VARIANT_TEXT = "Korvash Gigabit Dual Port Server Adapter";

// Copies a text by the rule above. 1 for a null buffer or length, or a length of 0.
PaxStatus _PaxCopyBrandingText(const char* text, char* buffer, uint32_t* length);

// The text of the first row matching the ids (the last row's text when none matches or the row
// has none); its length in *textLength (may be null). Null for a null table or no rows.
const char* PaxFindBrandingEntry(const PaxPciIdRecord* ids, uint32_t* textLength,
                                 const PaxBrandingEntry* table, uint32_t rows);
// The text of a location's device from a table: the device record of an enumerated location,
// else the configuration header. 1 for an absent argument.
PaxStatus _PaxGetBrandingStringFromTable(const PaxDeviceLocation* location, char* buffer,
                                         uint32_t* length, const PaxBrandingEntry* table,
                                         uint32_t rows);
// From the supporting module's table, else from the core's.
PaxStatus PaxGetDeviceBrandingString(const PaxDeviceLocation* location, char* buffer,
                                     uint32_t* length);
PaxStatus PaxGetDeviceBrandingStringByIds(const PaxPciIdRecord* ids, char* buffer,
                                          uint32_t* length);
// For the first enumerated device with the ids and revision of a header image.
PaxStatus PaxGetPciDeviceBrandingString(const PCI_DEVICE* header, char* buffer, uint32_t* length);
// For an open adapter (1 for a bad handle).
PaxStatus PaxGetAdapterBrandingString(PaxAdapterHandle handle, char* buffer, uint32_t* length);

// PAX_FLASH_DOES_NOT_EXIST for the ids that mean that no flash answered; otherwise 0 and the
// part's name (from the flash-part table) in *name when given.
PaxStatus PaxGetFlashIdInfo(uint16_t flashId, const char** name);

// The text of the adapter's supported-physical-layer mask ("None" for a combination without a
// text), at most length bytes with its terminator. Always 0 (1 for a null buffer or length 0).
PaxStatus PaxGetPhysicalLayerString(PaxAdapterHandle handle, char* buffer, uint32_t length);
