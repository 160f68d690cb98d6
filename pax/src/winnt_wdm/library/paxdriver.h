// The kernel driver's control protocol: the four control codes, the request block and one
// routine per function id. Each routine fills a block of its own, sends it when the driver is
// open and returns the answers; with the driver closed no request is made and the preset values
// come back.
#pragma once

#include <cstdint>

#include "pax/src/paxtypes.h"

constexpr uint32_t PAX_DRIVER_CONTROL_CODE(uint32_t function) {
    // device type, access 0 (any), function, transfer method 3 (neither)
    return (static_cast<uint32_t>(PAX_VENDOR_ID) << 16) | (0u << 14) | (function << 2) | 3u;
}
constexpr uint32_t PAX_IOCTL_OS_SERVICES = PAX_DRIVER_CONTROL_CODE(0x801);
constexpr uint32_t PAX_IOCTL_PCI = PAX_DRIVER_CONTROL_CODE(0x802);
constexpr uint32_t PAX_IOCTL_INTERRUPT = PAX_DRIVER_CONTROL_CODE(0x803);
constexpr uint32_t PAX_IOCTL_ADAPTER = PAX_DRIVER_CONTROL_CODE(0x804);

// Function ids of the operating-system services.
constexpr uint32_t PAX_OS_PORT_READ8 = 1;
constexpr uint32_t PAX_OS_PORT_READ16 = 2;
constexpr uint32_t PAX_OS_PORT_READ32 = 3;
constexpr uint32_t PAX_OS_PORT_WRITE8 = 7;
constexpr uint32_t PAX_OS_PORT_WRITE16 = 8;
constexpr uint32_t PAX_OS_PORT_WRITE32 = 9;
constexpr uint32_t PAX_OS_MEMORY_READ8 = 13;
constexpr uint32_t PAX_OS_MEMORY_READ16 = 14;
constexpr uint32_t PAX_OS_MEMORY_READ32 = 15;
constexpr uint32_t PAX_OS_MEMORY_WRITE8 = 19;
constexpr uint32_t PAX_OS_MEMORY_WRITE16 = 20;
constexpr uint32_t PAX_OS_MEMORY_WRITE32 = 21;
constexpr uint32_t PAX_OS_MAP = 25;
constexpr uint32_t PAX_OS_UNMAP = 26;
constexpr uint32_t PAX_OS_DELAY = 36;
constexpr uint32_t PAX_OS_PHYSICAL_ADDRESS = 37;
constexpr uint32_t PAX_OS_ALLOCATE = 38;
constexpr uint32_t PAX_OS_FREE = 39;
constexpr uint32_t PAX_OS_FILL = 48;
constexpr uint32_t PAX_OS_COPY_FROM_DRIVER_MEMORY = 49;
constexpr uint32_t PAX_OS_COPY_DRIVER_TO_DRIVER_MEMORY = 50;
constexpr uint32_t PAX_OS_COPY_TO_DRIVER_MEMORY = 51;
constexpr uint32_t PAX_OS_DRIVER_DEBUG_OUTPUT = 54;
constexpr uint32_t PAX_OS_USER_ALLOCATE = 55;
constexpr uint32_t PAX_OS_USER_FREE = 56;
constexpr uint32_t PAX_OS_USER_MAP = 57;
constexpr uint32_t PAX_OS_USER_UNMAP = 58;
constexpr uint32_t PAX_OS_USER_PHYSICAL_ADDRESS = 59;
// Defined by the protocol but issued by no operation of the library: their layouts are fixed,
// their meaning is the driver's.
constexpr uint32_t PAX_OS_QUERY64 = 27;
constexpr uint32_t PAX_OS_QUERY_A = 40;
constexpr uint32_t PAX_OS_QUERY_B = 41;
constexpr uint32_t PAX_OS_QUERY3 = 42;
constexpr uint32_t PAX_OS_DEBUG_TEXT = 47;
// PCI configuration.
constexpr uint32_t PAX_PCI_FUNCTION_COUNT = 1;  // issued by no operation
constexpr uint32_t PAX_PCI_ENUMERATE = 2;       // issued by no operation
constexpr uint32_t PAX_PCI_READ_HEADER = 3;     // issued by no operation
constexpr uint32_t PAX_PCI_READ_CONFIG_DWORD = 4;
constexpr uint32_t PAX_PCI_WRITE_CONFIG_DWORD = 5;
constexpr uint32_t PAX_PCI_CONFIG_REQUEST6 = 6;  // issued by no operation
// Interrupt hook.
constexpr uint32_t PAX_INTERRUPT_HOOK = 1;
constexpr uint32_t PAX_INTERRUPT_FIRED = 2;
constexpr uint32_t PAX_INTERRUPT_UNHOOK = 3;
// Adapter ownership.
constexpr uint32_t PAX_ADAPTER_BIND_LOCATION = 1;
constexpr uint32_t PAX_ADAPTER_DEVICE_NAME = 2;
constexpr uint32_t PAX_ADAPTER_NEW_CONTEXT = 3;
constexpr uint32_t PAX_ADAPTER_FREE_CONTEXT = 4;
constexpr uint32_t PAX_ADAPTER_USER_COUNT = 6;
constexpr uint32_t PAX_ADAPTER_MARK_LOCATION = 7;
constexpr uint32_t PAX_ADAPTER_LOCATION_IN_USE = 8;

// The location record travels whole (264 bytes) in the PCI and ownership requests.
constexpr uint32_t PAX_DRIVER_LOCATION_SIZE = 264;
constexpr uint32_t PAX_DRIVER_DEVICE_NAME_SIZE = 260;
constexpr uint32_t PAX_DRIVER_DEBUG_TEXT_SIZE = 200;  // 199 characters and the terminator
constexpr uint32_t PAX_DRIVER_HEADER_DWORDS = 64;

#pragma pack(push, 1)

// The 16-byte header in front of every request's parameters.
struct PaxDriverRequestHeader {
    uint32_t FunctionId;
    uint32_t Zero;
    uint32_t ParameterSize;
    uint32_t NotSet;
};
static_assert(sizeof(PaxDriverRequestHeader) == 16);

// Parameters, offsets counted from the start of the block (header included).
struct PaxPortReadParameters {  // ids 1-3
    uint32_t Value;             // 16 out
    uint32_t Unused0;
    uint32_t Port;  // 24 in
    uint32_t Unused1;
};
struct PaxPortWriteParameters {  // ids 7-9
    uint8_t Result;              // 16 out
    uint8_t Unused0[3];
    uint32_t Port;   // 20 in
    uint32_t Value;  // 24 in
    uint32_t Unused1;
};
struct PaxMemoryReadParameters {  // ids 13-15
    uint32_t Value;               // 16 out
    uint32_t Unused0;
    uint32_t Address;  // 24 in
    uint32_t Unused1;
};
struct PaxMemoryWriteParameters {  // ids 19-21
    uint8_t Result;                // 16 out
    uint8_t Unused0[3];
    uint32_t Address;  // 20 in
    uint32_t Value;    // 24 in
    uint32_t Unused1;
};
struct PaxMapParameters {      // ids 25, 26, 57, 58
    uint32_t Status;           // 16 in 1, out
    uint32_t VirtualAddress;   // 20
    uint64_t PhysicalAddress;  // 24
    uint32_t Length;           // 32
    uint32_t ProcessId;        // 36 (57, 58)
};
struct PaxDelayParameters {  // id 36
    uint32_t Microseconds;   // 16
};
struct PaxPhysicalAddressParameters {  // ids 37, 59
    uint64_t PhysicalAddress;          // 16 out
    uint32_t VirtualAddress;           // 24 in
    uint32_t Zero;                     // 28
};
struct PaxAllocateParameters {  // ids 38, 55
    uint32_t VirtualAddress;    // 16 out
    uint32_t Size;              // 20 in
    uint32_t Alignment;         // 24 in
    uint32_t Unused0;
    uint64_t PhysicalAddress;  // 32 out
    uint32_t ProcessId;        // 40 in (55)
    uint32_t Unused1;
};
struct PaxFreeParameters {    // ids 39, 56
    uint32_t VirtualAddress;  // 16
    uint32_t ProcessId;       // 20 (56)
};
struct PaxFillParameters {  // id 48
    uint32_t Value;         // 16
    uint32_t Destination;   // 20
    uint32_t Count;         // 24
};
struct PaxCopyParameters {  // ids 49-51
    uint32_t Source;        // 16
    uint32_t Destination;   // 20
    uint32_t Count;         // 24
};
struct PaxDebugOutputParameters {  // id 54
    uint8_t On;                    // 16
};
struct PaxQuery64Parameters {  // id 27
    uint64_t Value;            // 16 out
};
struct PaxQueryParameters {  // ids 40, 41
    uint32_t Value;          // 16 out
    uint32_t Argument;       // 20 in
};
struct PaxQuery3Parameters {  // id 42
    uint32_t Value;           // 16 out
    uint32_t Arguments[3];    // 20, 24, 28 in
};
struct PaxDebugTextParameters {             // id 47
    uint32_t Status;                        // 16 in 0xC86A800B, out
    char Text[PAX_DRIVER_DEBUG_TEXT_SIZE];  // 20 in
};
struct PaxPciCountParameters {  // PCI id 1
    uint16_t Count;             // 16 out
};
// PCI id 2: this head, then room for capacity + 1 location records from offset 24.
struct PaxPciEnumerateHead {
    uint32_t Status;    // 16 in 0, out
    uint16_t Capacity;  // 20 in
    uint16_t Unused0;
};
struct PaxPciHeaderParameters {  // PCI id 3
    uint32_t Status;             // 16 in 0, out
    uint32_t Unused0;
    uint8_t Location[PAX_DRIVER_LOCATION_SIZE];  // 24
    uint32_t Argument;                           // 288 in
    uint32_t Dwords[PAX_DRIVER_HEADER_DWORDS];   // 292 out
    uint32_t Unused1;
};
struct PaxPciRequest6Parameters {  // PCI id 6
    uint32_t Status;               // 16 in 0, out
    uint32_t Unused0;
    uint8_t Location[PAX_DRIVER_LOCATION_SIZE];  // 24
    uint32_t Index;                              // 288 in
    uint8_t Value8;                              // 292 in
    uint8_t Unused1[3];
    uint32_t Value;  // 296 in
    uint32_t Unused2;
};
struct PaxPciConfigParameters {  // PCI ids 4, 5
    uint32_t Status;             // 16 in 0, out
    uint32_t Unused0;
    uint8_t Location[PAX_DRIVER_LOCATION_SIZE];  // 24
    uint32_t Index;                              // 288 dword index 0..1023
    uint32_t Value;                              // 292
};
struct PaxInterruptParameters {  // interrupt ids 1-3
    uint32_t Status;             // 16 in 1, out (1, 3)
    uint8_t Fired;               // 20 in 0, out (2)
    uint8_t Unused0[3];
    uint32_t ContextId;  // 24
};
struct PaxContextParameters {  // adapter ids 3, 4
    uint32_t ContextId;        // 16
};
struct PaxBindParameters {  // adapter id 1
    uint32_t ContextId;     // 16
    uint32_t Unused0;
    uint8_t Location[PAX_DRIVER_LOCATION_SIZE];  // 24, only the location word is filled
};
struct PaxDeviceNameParameters {             // adapter id 2
    uint32_t ContextId;                      // 16
    char Name[PAX_DRIVER_DEVICE_NAME_SIZE];  // 20 out
};
struct PaxUserCountParameters {  // adapter id 6
    uint32_t Count;              // 16 out
};
struct PaxLocationMarkParameters {               // adapter ids 7, 8
    uint8_t Location[PAX_DRIVER_LOCATION_SIZE];  // 16
    uint8_t Result;                              // 280 in 0, out
    uint8_t MarkInUse;                           // 281 (7)
    uint8_t Unused0[6];
};

#pragma pack(pop)

static_assert(sizeof(PaxPortReadParameters) == 16);
static_assert(sizeof(PaxPortWriteParameters) == 16);
static_assert(sizeof(PaxMemoryReadParameters) == 16);
static_assert(sizeof(PaxMemoryWriteParameters) == 16);
static_assert(sizeof(PaxMapParameters) == 24);
static_assert(sizeof(PaxDelayParameters) == 4);
static_assert(sizeof(PaxPhysicalAddressParameters) == 16);
static_assert(sizeof(PaxAllocateParameters) == 32);
static_assert(sizeof(PaxFreeParameters) == 8);
static_assert(sizeof(PaxFillParameters) == 12);
static_assert(sizeof(PaxCopyParameters) == 12);
static_assert(sizeof(PaxDebugOutputParameters) == 1);
static_assert(sizeof(PaxQuery64Parameters) == 8);
static_assert(sizeof(PaxQueryParameters) == 8);
static_assert(sizeof(PaxQuery3Parameters) == 16);
static_assert(sizeof(PaxDebugTextParameters) == 204);
static_assert(sizeof(PaxPciCountParameters) == 2);
static_assert(sizeof(PaxPciEnumerateHead) + PAX_DRIVER_LOCATION_SIZE == 272);
static_assert(sizeof(PaxPciHeaderParameters) == 536);
static_assert(sizeof(PaxPciRequest6Parameters) == 288);
static_assert(sizeof(PaxPciConfigParameters) == 280);
static_assert(sizeof(PaxInterruptParameters) == 12);
static_assert(sizeof(PaxContextParameters) == 4);
static_assert(sizeof(PaxBindParameters) == 272);
static_assert(sizeof(PaxDeviceNameParameters) == 264);
static_assert(sizeof(PaxUserCountParameters) == 4);
static_assert(sizeof(PaxLocationMarkParameters) == 272);

// ---- The driver connection ---------------------------------------------------------------

bool _PaxIsDriverOpen();
// Opens "\\.\PAX"; false when the device cannot be opened.
bool _PaxOpenDriverDevice();
// Closes the device; false when the handle could not be closed.
bool _PaxCloseDriverDevice();
// The process id that the map-to-user requests carry (stored at start-up).
void _PaxSetDriverProcessId(uint32_t processId);
uint32_t _PaxGetDriverProcessId();

// Sends one block (header and parameters) when the driver is open; `full` passes the header's
// 16 bytes in the length as well. Returns whether a request was made.
bool _PaxSendDriverRequest(uint32_t code, uint32_t functionId, void* block, uint32_t parameterSize,
                           bool full);

// ---- Operating-system services -----------------------------------------------------------

uint32_t _PaxDriverPortRead(uint32_t functionId, uint32_t port);                       // 1-3
uint8_t _PaxDriverPortWrite(uint32_t functionId, uint32_t port, uint32_t value);       // 7-9
uint32_t _PaxDriverMemoryRead(uint32_t functionId, uint32_t address);                  // 13-15
uint8_t _PaxDriverMemoryWrite(uint32_t functionId, uint32_t address, uint32_t value);  // 19-21
// 25, or 57 with the process id; *mappedLength (may be null) is the length the driver mapped.
PaxStatus _PaxDriverMapPhysical(bool toUser, uint64_t physicalAddress, uint32_t length,
                                uint32_t* virtualAddress, uint32_t* mappedLength);
// 26 or 58.
PaxStatus _PaxDriverUnmapPhysical(bool toUser, uint32_t virtualAddress, uint64_t physicalAddress,
                                  uint32_t length);
void _PaxDriverDelay(uint32_t microseconds);                               // 36
uint64_t _PaxDriverPhysicalAddress(bool toUser, uint32_t virtualAddress);  // 37, 59
uint32_t _PaxDriverAllocateMemory(bool toUser, uint32_t size, uint32_t alignment,
                                  uint64_t* physicalAddress);                     // 38, 55
void _PaxDriverFreeMemory(bool toUser, uint32_t virtualAddress);                  // 39, 56
void _PaxDriverFillMemory(uint32_t value, uint32_t destination, uint32_t count);  // 48
// 49, 50 or 51.
void _PaxDriverCopyMemory(uint32_t functionId, uint32_t source, uint32_t destination,
                          uint32_t count);
void _PaxDriverDebugOutput(uint8_t on);  // 54
// The requests no operation issues: the driver's answers (0 without the driver).
uint64_t _PaxDriverQuery64();                                                // 27
uint32_t _PaxDriverQuery(uint32_t functionId, uint32_t argument);            // 40, 41
uint32_t _PaxDriverQuery3(uint32_t first, uint32_t second, uint32_t third);  // 42
// 47: the driver's debug output of a text (cut to 199 characters); the driver's status,
// 0xC86A800B "Debug Print Failed" when it did not take the text.
PaxStatus _PaxDriverDebugText(const char* text);

// ---- PCI configuration -------------------------------------------------------------------

// The driver's status; *value is 0xFFFFFFFF unless the status is 0.
PaxStatus _PaxDriverReadConfigDword(const void* location, uint32_t index, uint32_t* value);
PaxStatus _PaxDriverWriteConfigDword(const void* location, uint32_t index, uint32_t value);
// The requests no operation issues. 1: the number of PCI functions the driver knows (0 without
// the driver).
uint16_t _PaxDriverPciFunctionCount();
// 2: up to capacity location records of 264 bytes into records (room for capacity records);
// they are copied only when the driver's status is 0, which is the result.
PaxStatus _PaxDriverEnumeratePci(void* records, uint16_t capacity);
// 3: 64 configuration dwords of a location (with the request's 32-bit argument); they are copied
// only when the driver's status is 0, which is the result.
PaxStatus _PaxDriverReadPciHeader(const void* location, uint32_t argument, uint32_t* dwords);
// 6: the driver's status.
PaxStatus _PaxDriverPciRequest6(const void* location, uint32_t index, uint8_t value8,
                                uint32_t value);

// ---- Interrupt hook ----------------------------------------------------------------------

PaxStatus _PaxDriverHookInterrupt(uint32_t contextId);
uint8_t _PaxDriverInterruptFired(uint32_t contextId);
PaxStatus _PaxDriverUnhookInterrupt(uint32_t contextId);

// ---- Adapter ownership -------------------------------------------------------------------

uint32_t _PaxDriverNewDeviceContext();
void _PaxDriverBindLocation(uint32_t contextId, uint32_t locationWord);
// Copies the context's device name into buffer (cut to bufferSize - 1 characters).
void _PaxDriverGetDeviceName(uint32_t contextId, char* buffer, uint32_t bufferSize);
void _PaxDriverFreeDeviceContext(uint32_t contextId);
uint32_t _PaxDriverUserCount();
// Non-zero when done.
uint8_t _PaxDriverMarkLocation(const void* location, bool inUse);
// 1 when another user holds the location.
uint8_t _PaxDriverIsLocationInUse(const void* location);

// Maps a request type and a toggle byte to a request code.
uint32_t PaxMapRequestState(uint32_t type, uint8_t* toggle);
