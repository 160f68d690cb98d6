// PCI functions of the machine: the location record that names one, the device-information
// record that describes one, the packed location word, and the operations that enumerate and
// look them up.
//
// The location record and the device record are the currency of the whole core; their byte
// layout is fixed (the kernel driver receives the location record whole).
#pragma once

#include <cstddef>
#include <cstdint>

#include "pax/src/paxtypes.h"

// ---- Packed location word ----------------------------------------------------------------
//
// bits 7-0 bus, 12-8 device, 15-13 function, 23-16 not used here (left as they were),
// 31-24 PCI segment.

constexpr uint32_t PAX_LOCATION_BUS_MASK = 0x000000FFu;
constexpr uint32_t PAX_LOCATION_DEVICE_MASK = 0x00001F00u;
constexpr uint32_t PAX_LOCATION_FUNCTION_MASK = 0x0000E000u;
constexpr uint32_t PAX_LOCATION_SEGMENT_MASK = 0xFF000000u;
// The bits that name a function: bus, device, function and segment.
constexpr uint32_t PAX_LOCATION_NAME_MASK = PAX_LOCATION_BUS_MASK | PAX_LOCATION_DEVICE_MASK |
                                            PAX_LOCATION_FUNCTION_MASK | PAX_LOCATION_SEGMENT_MASK;

constexpr uint32_t PaxLocationBus(uint32_t word) {
    return word & 0xFFu;
}
constexpr uint32_t PaxLocationDevice(uint32_t word) {
    return (word >> 8) & 0x1Fu;
}
constexpr uint32_t PaxLocationFunction(uint32_t word) {
    return (word >> 13) & 0x7u;
}
constexpr uint32_t PaxLocationSegment(uint32_t word) {
    return (word >> 24) & 0xFFu;
}

constexpr uint32_t PaxMakeLocationWord(uint32_t segment, uint32_t bus, uint32_t device,
                                       uint32_t function) {
    return ((segment & 0xFFu) << 24) | ((function & 0x7u) << 13) | ((device & 0x1Fu) << 8) |
           (bus & 0xFFu);
}

// Replaces the bus, device, function and segment of a word, keeping bits 23-16.
constexpr uint32_t PaxSetLocationWord(uint32_t word, uint32_t segment, uint32_t bus,
                                      uint32_t device, uint32_t function) {
    return (word & ~PAX_LOCATION_NAME_MASK) | PaxMakeLocationWord(segment, bus, device, function);
}

// True when two words name the same function (bits 23-16 do not count).
constexpr bool PaxIsSameLocation(uint32_t a, uint32_t b) {
    return (a & PAX_LOCATION_NAME_MASK) == (b & PAX_LOCATION_NAME_MASK);
}

// The key the adapter list sorts by: segment, then bus, device and function.
constexpr uint32_t PaxLocationSortKey(uint32_t word) {
    return (PaxLocationSegment(word) << 16) | (PaxLocationBus(word) << 8) |
           (PaxLocationDevice(word) << 3) | PaxLocationFunction(word);
}

// ---- Records -----------------------------------------------------------------------------

// Marks a location record made by the enumeration (or a virtual-function record) and a device
// record; a device record without it is a configuration-header image instead.
constexpr uint32_t PAX_DEVICE_RECORD_MARKER = 0xA55A5AA5u;

constexpr uint32_t PAX_DEVICE_INSTANCE_ID_SIZE = 256;
constexpr uint32_t PAX_DEVICE_MAX_RESOURCES = 6;
constexpr uint32_t PAX_DEVICE_OVERRIDE_ENTRIES = 128;

// Resource types of a device record.
constexpr uint32_t PAX_RESOURCE_NONE = 0;
constexpr uint32_t PAX_RESOURCE_IO = 1;
constexpr uint32_t PAX_RESOURCE_MEMORY = 2;

// Vendor of the iWARP cluster adapters, whose vendor id a device-id override keeps: the vendor
// id module 4 claims its adapters by (wrp_i.h), defined once here.
constexpr uint16_t PAX_IWARP_VENDOR_ID = 0x7A5E;

#pragma pack(push, 1)

// The location record, 264 bytes, passed by value and copied whole.
//
// A bare location carries only the word (the rest zero). A record made by the enumeration
// holds the instance id below the system's "Enum\PCI" key (VEN_vvvv&DEV_dddd&SUBSYS_ssssssss&
// REV_rr, a backslash and the instance part) and the marker. The 1 GbE and 10 GbE families make
// virtual-function records in the second form of the same bytes.
struct PaxDeviceLocation {
    uint32_t LocationWord;  // 0
    union {
        char InstanceId[PAX_DEVICE_INSTANCE_ID_SIZE];  // 4, zero-terminated
        struct {
            uint32_t Unused;                // 4
            uint32_t PhysicalFunctionWord;  // 8, location word of the physical function
            uint16_t ModuleIndex;           // 12, family module that made it (0 or 3)
            uint8_t VirtualFunctionMark;    // 14, 1
            uint8_t Reserved[245];
        } VirtualFunction;
    };
    uint32_t Marker;  // 260, PAX_DEVICE_RECORD_MARKER for enumerated and virtual-function records
};
static_assert(sizeof(PaxDeviceLocation) == 264);
static_assert(offsetof(PaxDeviceLocation, InstanceId) == 4);
static_assert(offsetof(PaxDeviceLocation, Marker) == 260);

// One address resource of a device record.
struct PaxDeviceResource {
    uint32_t Type;   // PAX_RESOURCE_IO, PAX_RESOURCE_MEMORY or PAX_RESOURCE_NONE
    uint64_t Start;  // start address
};
static_assert(sizeof(PaxDeviceResource) == 12);

// The device-information record of one location, 388 bytes.
struct PAX_DEVICE {
    uint32_t Marker;                                        // 0, PAX_DEVICE_RECORD_MARKER
    uint16_t VendorId;                                      // 4
    uint16_t DeviceId;                                      // 6
    uint16_t SubsystemId;                                   // 8
    uint16_t SubsystemVendorId;                             // 10
    uint8_t RevisionId;                                     // 12
    uint32_t BaseClass;                                     // 13, low byte used
    uint8_t SubClass;                                       // 17
    uint32_t ResourceCount;                                 // 18, 0..6
    PaxDeviceResource Resources[PAX_DEVICE_MAX_RESOURCES];  // 22
    uint8_t InterruptKnown;                                 // 94, 1 when an interrupt is known
    // 95: the vector from the resource list, or the interrupt line when filled from the
    // configuration space; its low byte is the interrupt line of a header image.
    uint32_t InterruptVector;
    uint32_t InterruptVectorCopy;  // 99, second copy (0 when filled from configuration space)
    uint32_t InterruptLevel;       // 103
    uint32_t InterruptAffinity;    // 107
    uint32_t Reserved[3];          // 111, 0
    PaxDeviceLocation Location;    // 123
    uint8_t FromAllocConfig;       // 387, 1 when the resources came from "AllocConfig"
};
static_assert(sizeof(PAX_DEVICE) == 388);
static_assert(offsetof(PAX_DEVICE, Resources) == 22);
static_assert(offsetof(PAX_DEVICE, InterruptKnown) == 94);
static_assert(offsetof(PAX_DEVICE, Location) == 123);
static_assert(offsetof(PAX_DEVICE, FromAllocConfig) == 387);

// A type-0 PCI configuration-header image (256 bytes); its first dword holds vendor and device
// id, never the device-record marker.
struct PCI_DEVICE {
    uint16_t VendorId;            // 0
    uint16_t DeviceId;            // 2
    uint16_t Command;             // 4
    uint16_t Status;              // 6
    uint8_t RevisionId;           // 8
    uint8_t ProgIf;               // 9
    uint8_t SubClass;             // 10
    uint8_t BaseClass;            // 11
    uint8_t CacheLineSize;        // 12
    uint8_t LatencyTimer;         // 13
    uint8_t HeaderType;           // 14
    uint8_t Bist;                 // 15
    uint32_t BaseAddress[6];      // 16
    uint32_t CardBusCis;          // 40
    uint16_t SubsystemVendorId;   // 44
    uint16_t SubsystemId;         // 46
    uint32_t RomBaseAddress;      // 48
    uint8_t CapabilitiesPointer;  // 52
    uint8_t Reserved[7];
    uint8_t InterruptLine;  // 60
    uint8_t InterruptPin;   // 61
    uint8_t MinGrant;       // 62
    uint8_t MaxLatency;     // 63
    uint8_t DeviceSpecific[192];
};
static_assert(sizeof(PCI_DEVICE) == 256);

#pragma pack(pop)

// ---- Enumeration and records -------------------------------------------------------------

// Scans the machine's PCI functions into locations (null: count only). *count is the capacity
// on entry and the records written (or functions counted) on return. An array too small for all
// functions still gives 0 when records were written. 1 for a null count.
PaxStatus PaxScanForDevices(PaxDeviceLocation* locations, uint32_t* count);
// The number of PCI functions the enumeration reports; 0 when the count fails.
uint32_t PaxGetDeviceCount();
// Fills the device record of a location (a virtual-function record through its family module).
PaxStatus PaxGetDeviceInformation(PaxDeviceLocation location, PAX_DEVICE* device);
// Converts a device record into a zeroed 256-byte type-0 header image.
PaxStatus PaxOsDeviceInfoToPciConfigHeader(const PAX_DEVICE* device, PCI_DEVICE* header);
// True when the record's first dword is the marker (a PAX_DEVICE, not a header image).
bool PaxIsOsDeviceInfoRecord(const void* record);
// True when the location record carries the marker.
bool PaxIsOsDeviceRecord(const PaxDeviceLocation* location);
// Completes a bare location from the enumeration (a marked record is copied unchanged).
PaxStatus PaxResolveDeviceLocation(const PaxDeviceLocation* location, PaxDeviceLocation* out);
// The first enumerated function whose ids and revision equal those of a header image.
PaxStatus PaxFindDeviceLocationByIds(const PCI_DEVICE* header, PaxDeviceLocation* out);
// The first enumerated function with the bus, device and function of a word (any segment).
PaxStatus PaxGetDeviceLocationFromPciExpressSlot(uint32_t locationWord, PaxDeviceLocation* out);
// The location copy of a device record.
PaxStatus PaxGetLocationFromDeviceInfo(const PAX_DEVICE* device, PaxDeviceLocation* out);
// Makes a location report another device id from now on; record (a PAX_DEVICE or a header
// image, may be null) gets the new ids at once.
PaxStatus PaxImpersonateDeviceId(const PaxDeviceLocation* location, uint16_t deviceId,
                                 void* record);
// The overriding device id of a location; PAX_NOT_VALID_PCI_SLOT when there is none.
PaxStatus _PaxGetImpersonatedDeviceId(const PaxDeviceLocation* location, uint16_t* deviceId);
// Clears the override table (start-up).
void _PaxClearImpersonatedDeviceIds();
// The start address of the n-th resource (from 0) of a type; 0 when there is none.
uint64_t PaxGetBarAddress(const PAX_DEVICE* device, uint32_t n, uint32_t type);
// Compares two 64-bit values given as their 32-bit halves: -1, 0 or 1 as a is below, equal to
// or above b. Nothing calls it.
int32_t _PaxCompareSplit64(uint32_t aLow, uint32_t aHigh, uint32_t bLow, uint32_t bHigh);

// The operations of the family modules that build a virtual function's device record.
PaxStatus PaxModule0GetVirtualDeviceInformation(PaxDeviceLocation location, PAX_DEVICE* device);
PaxStatus PaxModule3GetVirtualDeviceInformation(PaxDeviceLocation location, PAX_DEVICE* device);

// ---- Discovery through the operating system ----------------------------------------------

// Lists the PCI functions of the device enumeration (null array: count only). *count is the
// capacity on entry. PAX_NOT_ENOUGH_SPACE when counting and when the array is full; 1 when
// nothing was written or counted.
PaxStatus _PaxScanForDevices(PaxDeviceLocation* locations, uint32_t* count);
// The device record of a location from the registry (configuration space without a resource
// list there). PAX_IO_FAILURE when the device key is missing.
PaxStatus _PaxFillDeviceStructure(PaxDeviceLocation location, PAX_DEVICE* device);
// The device record from the first 16 configuration dwords (segment 0 only).
PaxStatus _PaxFillDeviceStructureFromConfigSpace(PaxDeviceLocation location, PAX_DEVICE* device);
// True when a device's raw and translated resources differ in the system's resource map.
bool PaxUsesTranslatedResources();
// The location word a location-information text gives ("PCI bus 3, device 0, function 1"),
// built on `word` (bits 23-16 stay).
uint32_t _PaxLocationWordFromText(const char* text, uint32_t word);
// Helpers of the discovery that nothing calls. The high bytes of a zero-ended array of 16-bit
// values as a text of at most size - 1 characters (terminated; a high byte of 0 ends it).
void _PaxCopyHighBytesToText(const uint16_t* values, char* text, uint32_t size);
// The first count characters of a text of decimal digits read as hexadecimal nibbles ("0312"
// gives 0x312); the reading stops at the text's end or at a character that is no digit, and
// only the last eight nibbles stay.
uint32_t _PaxDecimalDigitsAsNibbles(const char* digits, uint32_t count);

// ---- Configuration space by mechanism #1 (standard 256 bytes, segment 0) ------------------

constexpr uint32_t PAX_PCI_CONFIG_DWORDS = 64;
constexpr uint8_t PAX_PCI_CAPABILITY_PCIX = 0x07;
constexpr uint8_t PAX_PCI_CAPABILITY_PCI_EXPRESS = 0x10;

// The primitives: check nothing, always 0.
PaxStatus _PaxReadPciConfigDword(PaxDeviceLocation location, uint32_t index, uint32_t* value);
PaxStatus _PaxWritePciConfigDword(PaxDeviceLocation location, uint32_t index, uint32_t value);
// Writes the bytes whose bit is set in the 4-bit mask (0xF dword, 3 low word, 0xC high word,
// otherwise byte by byte).
PaxStatus _PaxWritePciConfigDwordBytes(PaxDeviceLocation location, uint32_t index, uint8_t mask,
                                       uint32_t value);

// Reads count (1..64) dwords and applies the device-id override.
PaxStatus PaxReadPciConfigHeader(PaxDeviceLocation location, uint32_t* buffer, uint32_t count);
PaxStatus _PaxReadPciConfigSpace(PaxDeviceLocation location, uint32_t* buffer, uint32_t count);
PaxStatus PaxReadPciConfig32(PaxDeviceLocation location, uint32_t index, uint32_t* value);
// *value = the dword with the bytes not enabled by the mask cleared.
PaxStatus PaxReadPciConfigBytes(PaxDeviceLocation location, uint32_t index, uint8_t mask,
                                uint32_t* value);
PaxStatus PaxWritePciConfig32(PaxDeviceLocation location, uint32_t index, uint32_t value);
PaxStatus PaxWritePciConfigBytes(PaxDeviceLocation location, uint32_t index, uint8_t mask,
                                 uint32_t value);
// Writes the two bytes at offset and offset + 1 (offset 0..0xFE).
PaxStatus PaxWritePciConfig16(PaxDeviceLocation location, uint32_t offset, uint16_t value);
bool PaxIsPciXDevice(const PaxDeviceLocation* location);
// True (and *offset, may be null) when the function's header lists the capability.
bool _PaxGetPciCapabilityOffset(const PaxDeviceLocation* location, uint8_t id, uint32_t* offset);
// The capability inside a 256-byte header image, or null. At most 48 capabilities are walked.
uint8_t* _PaxFindPciCapability(void* header, uint8_t id, uint32_t* offset);
// Bus scan: null array counts (*count, PAX_NOT_ENOUGH_SPACE); otherwise fills up to the low 16
// bits of *count location words (segment 0). Up to five passes while nothing is found.
PaxStatus PaxScanPciBus(PaxDeviceLocation* locations, uint32_t* count);
// The highest function number present at the location's segment, bus and device.
PaxStatus PaxGetPciMaxFunction(const PaxDeviceLocation* location, uint32_t* maxFunction);
uint16_t _PaxCountPciFunctions();
PaxStatus _PaxFillPciLocations(PaxDeviceLocation* locations, uint16_t* capacity);

// ---- PCI Express extended configuration space (4 KB) --------------------------------------

constexpr uint32_t PAX_PCIE_CONFIG_DWORDS = 1024;
constexpr uint32_t PAX_PCIE_CONFIG_SIZE = 0x1000;

// One dword by the driver's PCI request, through the configuration window when that fails.
PaxStatus _PaxReadPciExConfigDword(PaxDeviceLocation location, uint32_t index, uint32_t* value);
PaxStatus _PaxWritePciExConfigDword(PaxDeviceLocation location, uint32_t index, uint32_t value);
PaxStatus _PaxReadPciExDword(PaxDeviceLocation location, uint32_t index, uint32_t* value);
PaxStatus _PaxWritePciExDword(PaxDeviceLocation location, uint32_t index, uint32_t value);
// Through the configuration window only.
PaxStatus PaxReadPciExConfig32(PaxDeviceLocation location, uint32_t index, uint32_t* value);
PaxStatus PaxWritePciExConfig32(PaxDeviceLocation location, uint32_t index, uint32_t value);
PaxStatus PaxReadPciExConfigspace(PaxDeviceLocation location, uint32_t offset, uint32_t length,
                                  void* buffer);
PaxStatus PaxWritePCiExConfigSpace(PaxDeviceLocation location, uint32_t offset, uint32_t length,
                                   const void* buffer);
PaxStatus _PaxReadPciExConfigRange(PaxDeviceLocation location, uint32_t offset, uint32_t length,
                                   void* buffer);
PaxStatus _PaxWritePciExConfigRange(PaxDeviceLocation location, uint32_t offset, uint32_t length,
                                    const void* buffer);
PaxStatus _PaxWritePciExConfig16(PaxDeviceLocation location, uint32_t offset, uint16_t value);
PaxStatus _PaxWritePciExConfig8(PaxDeviceLocation location, uint32_t offset, uint8_t value);
// Reads count (1..1024) dwords one by one and applies the device-id override.
PaxStatus _PaxReadPciExConfigSpace(PaxDeviceLocation location, uint32_t* buffer, uint32_t count);
PaxStatus PaxReadPciExConfigBytes(PaxDeviceLocation location, uint32_t index, uint8_t mask,
                                  uint32_t* value);
PaxStatus PaxWritePciExConfigBytes(PaxDeviceLocation location, uint32_t index, uint8_t mask,
                                   uint32_t value);
// Walks the standard capability list through extended reads; PAX_PCI_CAPABILITY_NOT_FOUND at
// its end (or after 256 capabilities, a list that loops).
PaxStatus _PaxFindPciExCapability(const PaxDeviceLocation* location, uint32_t id, uint32_t* offset);
// 0 when the function has the PCI Express capability, PAX_PCI_CAPABILITY_NOT_FOUND when not.
PaxStatus PaxIsPciExpressDevice(const PaxDeviceLocation* location);

// The negotiated link of a PCI Express link status register, as the families' bus records keep
// it: the width in lanes (1, 2, 4 or 8; 0 for any other width field) and the speed in MT/s
// (2500, 5000 or 8000; 0 for any other speed field).
struct PaxPcieLink {
    uint32_t Width;
    uint32_t Speed;
};
constexpr PaxPcieLink PaxDecodePcieLinkStatus(uint16_t linkStatus) {
    PaxPcieLink link{0, 0};
    switch (linkStatus & 0x3F0) {
        case 0x10:
            link.Width = 1;
            break;
        case 0x20:
            link.Width = 2;
            break;
        case 0x40:
            link.Width = 4;
            break;
        case 0x80:
            link.Width = 8;
            break;
        default:
            break;
    }
    switch (linkStatus & 0xF) {
        case 1:
            link.Speed = 2500;
            break;
        case 2:
            link.Speed = 5000;
            break;
        case 3:
            link.Speed = 8000;
            break;
        default:
            break;
    }
    return link;
}
// The window address of segment 0, bus 0, device 0, function 0.
PaxStatus PaxGetPciExBaseAddress(uint64_t* address);
PaxStatus PaxScanPciExBus(PaxDeviceLocation* locations, uint32_t* count);
// Whether dword accesses still try the driver first (false after its first
// PAX_IO_DRIVER_CALL_FAILED, for the rest of the process).
bool _PaxIsPciExDriverPathEnabled();
void _PaxResetPciExDriverPathForTests();

// ---- Firmware tables ----------------------------------------------------------------------

// The first five letters of the iSCSI boot table's OEM ID that mark the chip maker's table.
constexpr const char* PAX_IBFT_OEM_ID = "KORVA";
constexpr uint32_t PAX_IBFT_READ_SIZE = 470;
constexpr uint32_t PAX_SMBIOS_ENTRY_POINT_SIZE = 31;

// One configuration-space allocation of the MCFG table.
struct PaxMcfgAllocation {
    uint64_t BaseAddress;
    uint16_t Segment;
    uint8_t StartBus;
    uint8_t EndBus;
};

// The physical address of a function's 4 KB configuration page, from the MCFG allocation that
// covers its segment and bus (found once per process). PAX_ACPI_TABLE_NOT_FOUND without an
// MCFG table; PAX_NOT_VALID_PCI_SLOT for a location no allocation covers.
PaxStatus _PaxGetPciExConfigAddress(PaxDeviceLocation location, uint64_t* address);
// The base address of the MCFG table's first allocation; 0 when not found.
uint64_t _PaxBiosLocateMcfgBase(uint64_t searchStart);
// Up to `capacity` allocations of the MCFG table into `allocations`; the number found.
uint32_t _PaxBiosLocateMcfgAllocations(uint64_t searchStart, PaxMcfgAllocation* allocations,
                                       uint32_t capacity);
// The physical address of the ASF! table (0 when not found); *length its length.
uint32_t _PaxBiosLocateAsfTable(uint32_t* length, uint64_t searchStart);
// The ACPI root pointer in the 128 KB from searchStart; 0 when not found.
uint64_t _PaxBiosLocateRsdp(uint64_t searchStart);
uint32_t _PaxBiosReadMappedDword(const void* mapped);
PaxStatus PaxBiosIsMcfgTablePresent();
PaxStatus PaxBiosIsAsfTablePresent();
uint64_t _PaxBiosLocateSmbiosEntryPoint();
// entryPoint: 31 bytes; table may be null to ask for the size.
PaxStatus PaxBiosReadSmbiosTable(void* entryPoint, void* table, uint32_t* size);
// The $PIR table inside a mapped 128 KB window, or null.
void* _PaxBiosLocateIrqRoutingTable(void* window);
PaxStatus PaxBiosReadIrqRoutingTable(void* buffer, uint32_t* size);
uint64_t _PaxBiosLocateIscsiBootTable();
uint64_t _PaxBiosScanChunkForIbft(uint64_t chunkAddress, uint32_t chunkSize);
// True when one of the iSCSI boot table's NICs is the location's bus, device and function.
bool PaxIsIscsiBootAdapter(const PaxDeviceLocation* location);
// Forgets the MCFG allocations found (tests that change the firmware of the machine).
void _PaxResetMcfgCacheForTests();
