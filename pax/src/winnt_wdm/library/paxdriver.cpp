// The requests to the kernel driver: one routine per function id, each with its block layout,
// its preset values and the answers it takes back.
#include "pax/src/winnt_wdm/library/paxdriver.h"

#include <cstring>

#include "pax/src/paxos.h"
#include "pax/src/paxstatus.h"
#include "platform/driver/driver.h"
#include "platform/win/files.h"
#include "platform/win/handle.h"

static_assert(PAX_VENDOR_ID == pdrv::kDeviceType,
              "the control codes' device type is the vendor id");
static_assert(PAX_IOCTL_OS_SERVICES == pdrv::ControlCode(pdrv::kFunctionOsServices));
static_assert(PAX_IOCTL_PCI == pdrv::ControlCode(pdrv::kFunctionPci));
static_assert(PAX_IOCTL_INTERRUPT == pdrv::ControlCode(pdrv::kFunctionInterrupt));
static_assert(PAX_IOCTL_ADAPTER == pdrv::ControlCode(pdrv::kFunctionAdapter));

namespace {

constexpr const char* kDevicePath = "\\\\.\\PAX";

win::Handle g_driver = win::INVALID_HANDLE_VALUE;
uint32_t g_processId = 0;

// One request block: the header, then the parameters, in memory of the caller's own. The block
// starts zeroed, so every field the table leaves unset reads 0.
template <typename Parameters>
struct Request {
    PaxDriverRequestHeader Header;
    Parameters Parameters_;
};

template <typename Parameters>
Request<Parameters> NewRequest() {
    Request<Parameters> request;
    request.Header = PaxDriverRequestHeader{};
    std::memset(&request.Parameters_, 0, sizeof request.Parameters_);
    return request;
}

// One request on the driver's handle; inline in the routines below, which a pass calls millions
// of times (delays, register accesses): a delay is then answered without a call.
// The answer is in the block; the call's own result tells nothing more. This is
// win::DeviceIoControl with the look at the handle the thread used last first: that is never the
// closed connection's, whose test then waits for a miss.
[[gnu::always_inline]] inline bool SendMade(uint32_t code, void* block, uint32_t parameterSize,
                                            bool full) {
    const win::Handle driver = g_driver;
    const uint32_t length = full ? 16 + parameterSize : parameterSize;
    const bool delay = pdrv::IsDelay(code, block, length);
    if (pdrv::Session* session = win::detail::KeptDriverSession(driver)) {
        win::detail::DriverControl(session, code, block, length, nullptr, delay);
        return true;
    }
    if (driver == win::INVALID_HANDLE_VALUE) return false;
    win::detail::DeviceIoControlLookingUp(driver, code, block, length, nullptr, 0, nullptr);
    return true;
}

[[gnu::always_inline]] inline bool SendBlock(uint32_t code, uint32_t functionId, void* block,
                                             uint32_t parameterSize, bool full) {
    auto* header = static_cast<PaxDriverRequestHeader*>(block);
    header->FunctionId = functionId;
    header->Zero = 0;
    header->ParameterSize = parameterSize;
    return SendMade(code, block, parameterSize, full);
}

// A block of NewRequest's has its last header field zero already: the header is written whole,
// which the compiler makes two stores.
template <typename Parameters>
[[gnu::always_inline]] inline bool Send(uint32_t code, uint32_t functionId,
                                        Request<Parameters>& request, bool full) {
    static_assert(sizeof(Request<Parameters>) == 16 + sizeof(Parameters));
    request.Header = PaxDriverRequestHeader{functionId, 0, sizeof(Parameters), 0};
    return SendMade(code, &request, sizeof(Parameters), full);
}

constexpr bool kFull = true;
constexpr bool kShort = false;

}  // namespace

// ---- the connection ----

bool _PaxIsDriverOpen() {
    return g_driver != win::INVALID_HANDLE_VALUE;
}

bool _PaxOpenDriverDevice() {
    win::Handle handle = win::CreateFile(kDevicePath, 0, win::FILE_SHARE_READ, win::OPEN_EXISTING,
                                         win::FILE_ATTRIBUTE_READONLY);
    if (handle == win::INVALID_HANDLE_VALUE) return false;
    g_driver = handle;
    return true;
}

bool _PaxCloseDriverDevice() {
    if (g_driver == win::INVALID_HANDLE_VALUE) return false;
    if (!win::CloseHandle(g_driver)) return false;
    g_driver = win::INVALID_HANDLE_VALUE;
    return true;
}

void _PaxSetDriverProcessId(uint32_t processId) {
    g_processId = processId;
}
uint32_t _PaxGetDriverProcessId() {
    return g_processId;
}

bool _PaxSendDriverRequest(uint32_t code, uint32_t functionId, void* block, uint32_t parameterSize,
                           bool full) {
    return SendBlock(code, functionId, block, parameterSize, full);
}

// ---- operating-system services ----

uint32_t _PaxDriverPortRead(uint32_t functionId, uint32_t port) {
    auto request = NewRequest<PaxPortReadParameters>();
    request.Parameters_.Value = 0;
    request.Parameters_.Port = port;
    Send(PAX_IOCTL_OS_SERVICES, functionId, request, kFull);
    uint32_t value = request.Parameters_.Value;
    if (functionId == PAX_OS_PORT_READ8) return value & 0xFF;
    if (functionId == PAX_OS_PORT_READ16) return value & 0xFFFF;
    return value;
}

uint8_t _PaxDriverPortWrite(uint32_t functionId, uint32_t port, uint32_t value) {
    auto request = NewRequest<PaxPortWriteParameters>();
    request.Parameters_.Result = 0;
    request.Parameters_.Port = port;
    if (functionId == PAX_OS_PORT_WRITE8) value &= 0xFF;
    if (functionId == PAX_OS_PORT_WRITE16) value &= 0xFFFF;
    request.Parameters_.Value = value;
    Send(PAX_IOCTL_OS_SERVICES, functionId, request, kFull);
    return request.Parameters_.Result;
}

uint32_t _PaxDriverMemoryRead(uint32_t functionId, uint32_t address) {
    auto request = NewRequest<PaxMemoryReadParameters>();
    request.Parameters_.Value = 0;
    request.Parameters_.Address = address;
    Send(PAX_IOCTL_OS_SERVICES, functionId, request, kFull);
    uint32_t value = request.Parameters_.Value;
    if (functionId == PAX_OS_MEMORY_READ8) return value & 0xFF;
    if (functionId == PAX_OS_MEMORY_READ16) return value & 0xFFFF;
    return value;
}

uint8_t _PaxDriverMemoryWrite(uint32_t functionId, uint32_t address, uint32_t value) {
    auto request = NewRequest<PaxMemoryWriteParameters>();
    request.Parameters_.Result = 0;
    request.Parameters_.Address = address;
    if (functionId == PAX_OS_MEMORY_WRITE8) value &= 0xFF;
    if (functionId == PAX_OS_MEMORY_WRITE16) value &= 0xFFFF;
    request.Parameters_.Value = value;
    Send(PAX_IOCTL_OS_SERVICES, functionId, request, kFull);
    return request.Parameters_.Result;
}

PaxStatus _PaxDriverMapPhysical(bool toUser, uint64_t physicalAddress, uint32_t length,
                                uint32_t* virtualAddress, uint32_t* mappedLength) {
    auto request = NewRequest<PaxMapParameters>();
    request.Parameters_.Status = 1;
    request.Parameters_.PhysicalAddress = physicalAddress;
    request.Parameters_.Length = length;
    if (toUser) request.Parameters_.ProcessId = g_processId;
    Send(PAX_IOCTL_OS_SERVICES, toUser ? PAX_OS_USER_MAP : PAX_OS_MAP, request, kShort);
    if (virtualAddress != nullptr) *virtualAddress = request.Parameters_.VirtualAddress;
    if (mappedLength != nullptr) *mappedLength = request.Parameters_.Length;
    return request.Parameters_.Status;
}

PaxStatus _PaxDriverUnmapPhysical(bool toUser, uint32_t virtualAddress, uint64_t physicalAddress,
                                  uint32_t length) {
    auto request = NewRequest<PaxMapParameters>();
    request.Parameters_.Status = 1;
    request.Parameters_.VirtualAddress = virtualAddress;
    request.Parameters_.PhysicalAddress = physicalAddress;
    request.Parameters_.Length = length;
    if (toUser) request.Parameters_.ProcessId = g_processId;
    Send(PAX_IOCTL_OS_SERVICES, toUser ? PAX_OS_USER_UNMAP : PAX_OS_UNMAP, request, kShort);
    return request.Parameters_.Status;
}

void _PaxDriverDelay(uint32_t microseconds) {
    auto request = NewRequest<PaxDelayParameters>();
    request.Parameters_.Microseconds = microseconds;
    Send(PAX_IOCTL_OS_SERVICES, PAX_OS_DELAY, request, kShort);
}

uint64_t _PaxDriverPhysicalAddress(bool toUser, uint32_t virtualAddress) {
    auto request = NewRequest<PaxPhysicalAddressParameters>();
    request.Parameters_.PhysicalAddress = 0;
    request.Parameters_.VirtualAddress = virtualAddress;
    request.Parameters_.Zero = 0;
    Send(PAX_IOCTL_OS_SERVICES, toUser ? PAX_OS_USER_PHYSICAL_ADDRESS : PAX_OS_PHYSICAL_ADDRESS,
         request, kShort);
    return request.Parameters_.PhysicalAddress;
}

uint32_t _PaxDriverAllocateMemory(bool toUser, uint32_t size, uint32_t alignment,
                                  uint64_t* physicalAddress) {
    auto request = NewRequest<PaxAllocateParameters>();
    request.Parameters_.VirtualAddress = 0;
    request.Parameters_.Size = size;
    request.Parameters_.Alignment = alignment;
    request.Parameters_.PhysicalAddress = 0;
    if (toUser) request.Parameters_.ProcessId = g_processId;
    Send(PAX_IOCTL_OS_SERVICES, toUser ? PAX_OS_USER_ALLOCATE : PAX_OS_ALLOCATE, request, kShort);
    if (physicalAddress != nullptr) *physicalAddress = request.Parameters_.PhysicalAddress;
    return request.Parameters_.VirtualAddress;
}

void _PaxDriverFreeMemory(bool toUser, uint32_t virtualAddress) {
    auto request = NewRequest<PaxFreeParameters>();
    request.Parameters_.VirtualAddress = virtualAddress;
    if (toUser) request.Parameters_.ProcessId = g_processId;
    Send(PAX_IOCTL_OS_SERVICES, toUser ? PAX_OS_USER_FREE : PAX_OS_FREE, request, kShort);
}

void _PaxDriverFillMemory(uint32_t value, uint32_t destination, uint32_t count) {
    auto request = NewRequest<PaxFillParameters>();
    request.Parameters_.Value = value;
    request.Parameters_.Destination = destination;
    request.Parameters_.Count = count;
    Send(PAX_IOCTL_OS_SERVICES, PAX_OS_FILL, request, kShort);
}

void _PaxDriverCopyMemory(uint32_t functionId, uint32_t source, uint32_t destination,
                          uint32_t count) {
    auto request = NewRequest<PaxCopyParameters>();
    request.Parameters_.Source = source;
    request.Parameters_.Destination = destination;
    request.Parameters_.Count = count;
    Send(PAX_IOCTL_OS_SERVICES, functionId, request, kShort);
}

void _PaxDriverDebugOutput(uint8_t on) {
    auto request = NewRequest<PaxDebugOutputParameters>();
    request.Parameters_.On = on;
    Send(PAX_IOCTL_OS_SERVICES, PAX_OS_DRIVER_DEBUG_OUTPUT, request, kFull);
}

// ---- requests no operation issues ----

uint64_t _PaxDriverQuery64() {
    auto request = NewRequest<PaxQuery64Parameters>();
    Send(PAX_IOCTL_OS_SERVICES, PAX_OS_QUERY64, request, kShort);
    return request.Parameters_.Value;
}

uint32_t _PaxDriverQuery(uint32_t functionId, uint32_t argument) {
    auto request = NewRequest<PaxQueryParameters>();
    request.Parameters_.Argument = argument;
    Send(PAX_IOCTL_OS_SERVICES, functionId, request, kShort);
    return request.Parameters_.Value;
}

uint32_t _PaxDriverQuery3(uint32_t first, uint32_t second, uint32_t third) {
    auto request = NewRequest<PaxQuery3Parameters>();
    request.Parameters_.Arguments[0] = first;
    request.Parameters_.Arguments[1] = second;
    request.Parameters_.Arguments[2] = third;
    Send(PAX_IOCTL_OS_SERVICES, PAX_OS_QUERY3, request, kShort);
    return request.Parameters_.Value;
}

PaxStatus _PaxDriverDebugText(const char* text) {
    auto request = NewRequest<PaxDebugTextParameters>();
    request.Parameters_.Status = PAX_DEBUG_PRINT_FAILED;
    if (text != nullptr) {
        size_t length = strnlen(text, PAX_DRIVER_DEBUG_TEXT_SIZE - 1);
        std::memcpy(request.Parameters_.Text, text, length);
    }
    Send(PAX_IOCTL_OS_SERVICES, PAX_OS_DEBUG_TEXT, request, kFull);
    return request.Parameters_.Status;
}

// ---- PCI configuration ----

uint16_t _PaxDriverPciFunctionCount() {
    auto request = NewRequest<PaxPciCountParameters>();
    Send(PAX_IOCTL_PCI, PAX_PCI_FUNCTION_COUNT, request, kFull);
    return request.Parameters_.Count;
}

PaxStatus _PaxDriverEnumeratePci(void* records, uint16_t capacity) {
    // The block has room for one record more than asked for, in memory of its own.
    uint32_t parameterSize = static_cast<uint32_t>(sizeof(PaxPciEnumerateHead)) +
                             PAX_DRIVER_LOCATION_SIZE * (uint32_t{capacity} + 1);
    auto* block = static_cast<uint8_t*>(
        PaxAllocateMemory(sizeof(PaxDriverRequestHeader) + parameterSize, __FILE__, __LINE__));
    if (block == nullptr) return PAX_NOT_ENOUGH_SPACE;
    auto* head = reinterpret_cast<PaxPciEnumerateHead*>(block + sizeof(PaxDriverRequestHeader));
    head->Status = 0;
    head->Capacity = capacity;
    _PaxSendDriverRequest(PAX_IOCTL_PCI, PAX_PCI_ENUMERATE, block, parameterSize, kFull);
    PaxStatus status = head->Status;
    if (status == PAX_SUCCESS && records != nullptr) {
        std::memcpy(records, block + sizeof(PaxDriverRequestHeader) + sizeof(PaxPciEnumerateHead),
                    size_t{PAX_DRIVER_LOCATION_SIZE} * capacity);
    }
    PaxFreeAllocatedMemory(block, __FILE__, __LINE__);
    return status;
}

PaxStatus _PaxDriverReadPciHeader(const void* location, uint32_t argument, uint32_t* dwords) {
    auto request = NewRequest<PaxPciHeaderParameters>();
    if (location != nullptr)
        std::memcpy(request.Parameters_.Location, location, PAX_DRIVER_LOCATION_SIZE);
    request.Parameters_.Argument = argument;
    Send(PAX_IOCTL_PCI, PAX_PCI_READ_HEADER, request, kFull);
    PaxStatus status = request.Parameters_.Status;
    if (status == PAX_SUCCESS && dwords != nullptr)
        std::memcpy(dwords, request.Parameters_.Dwords, sizeof request.Parameters_.Dwords);
    return status;
}

PaxStatus _PaxDriverPciRequest6(const void* location, uint32_t index, uint8_t value8,
                                uint32_t value) {
    auto request = NewRequest<PaxPciRequest6Parameters>();
    if (location != nullptr)
        std::memcpy(request.Parameters_.Location, location, PAX_DRIVER_LOCATION_SIZE);
    request.Parameters_.Index = index;
    request.Parameters_.Value8 = value8;
    request.Parameters_.Value = value;
    Send(PAX_IOCTL_PCI, PAX_PCI_CONFIG_REQUEST6, request, kFull);
    return request.Parameters_.Status;
}

PaxStatus _PaxDriverReadConfigDword(const void* location, uint32_t index, uint32_t* value) {
    auto request = NewRequest<PaxPciConfigParameters>();
    request.Parameters_.Status = 0;
    if (location != nullptr)
        std::memcpy(request.Parameters_.Location, location, PAX_DRIVER_LOCATION_SIZE);
    request.Parameters_.Index = index;
    request.Parameters_.Value = 0;
    Send(PAX_IOCTL_PCI, PAX_PCI_READ_CONFIG_DWORD, request, kFull);
    PaxStatus status = request.Parameters_.Status;
    if (value != nullptr) *value = status == PAX_SUCCESS ? request.Parameters_.Value : 0xFFFFFFFFu;
    return status;
}

PaxStatus _PaxDriverWriteConfigDword(const void* location, uint32_t index, uint32_t value) {
    auto request = NewRequest<PaxPciConfigParameters>();
    request.Parameters_.Status = 0;
    if (location != nullptr)
        std::memcpy(request.Parameters_.Location, location, PAX_DRIVER_LOCATION_SIZE);
    request.Parameters_.Index = index;
    request.Parameters_.Value = value;
    Send(PAX_IOCTL_PCI, PAX_PCI_WRITE_CONFIG_DWORD, request, kFull);
    return request.Parameters_.Status;
}

// ---- interrupt hook ----

PaxStatus _PaxDriverHookInterrupt(uint32_t contextId) {
    auto request = NewRequest<PaxInterruptParameters>();
    request.Parameters_.Status = 1;
    request.Parameters_.ContextId = contextId;
    Send(PAX_IOCTL_INTERRUPT, PAX_INTERRUPT_HOOK, request, kShort);
    return request.Parameters_.Status;
}

uint8_t _PaxDriverInterruptFired(uint32_t contextId) {
    auto request = NewRequest<PaxInterruptParameters>();
    request.Parameters_.Fired = 0;
    request.Parameters_.ContextId = contextId;
    Send(PAX_IOCTL_INTERRUPT, PAX_INTERRUPT_FIRED, request, kShort);
    return request.Parameters_.Fired;
}

PaxStatus _PaxDriverUnhookInterrupt(uint32_t contextId) {
    auto request = NewRequest<PaxInterruptParameters>();
    request.Parameters_.Status = 1;
    request.Parameters_.ContextId = contextId;
    Send(PAX_IOCTL_INTERRUPT, PAX_INTERRUPT_UNHOOK, request, kShort);
    return request.Parameters_.Status;
}

// ---- adapter ownership ----

uint32_t _PaxDriverNewDeviceContext() {
    auto request = NewRequest<PaxContextParameters>();
    Send(PAX_IOCTL_ADAPTER, PAX_ADAPTER_NEW_CONTEXT, request, kFull);
    return request.Parameters_.ContextId;
}

void _PaxDriverBindLocation(uint32_t contextId, uint32_t locationWord) {
    auto request = NewRequest<PaxBindParameters>();
    request.Parameters_.ContextId = contextId;
    std::memcpy(request.Parameters_.Location, &locationWord, sizeof locationWord);
    Send(PAX_IOCTL_ADAPTER, PAX_ADAPTER_BIND_LOCATION, request, kFull);
}

void _PaxDriverGetDeviceName(uint32_t contextId, char* buffer, uint32_t bufferSize) {
    auto request = NewRequest<PaxDeviceNameParameters>();
    request.Parameters_.ContextId = contextId;
    Send(PAX_IOCTL_ADAPTER, PAX_ADAPTER_DEVICE_NAME, request, kFull);
    if (buffer == nullptr || bufferSize == 0) return;
    const char* name = request.Parameters_.Name;
    uint32_t length = 0;
    while (length < PAX_DRIVER_DEVICE_NAME_SIZE && name[length] != '\0') ++length;
    if (length > bufferSize - 1) length = bufferSize - 1;
    std::memcpy(buffer, name, length);
    buffer[length] = '\0';
}

void _PaxDriverFreeDeviceContext(uint32_t contextId) {
    auto request = NewRequest<PaxContextParameters>();
    request.Parameters_.ContextId = contextId;
    Send(PAX_IOCTL_ADAPTER, PAX_ADAPTER_FREE_CONTEXT, request, kFull);
}

uint32_t _PaxDriverUserCount() {
    auto request = NewRequest<PaxUserCountParameters>();
    Send(PAX_IOCTL_ADAPTER, PAX_ADAPTER_USER_COUNT, request, kShort);
    return request.Parameters_.Count;
}

uint8_t _PaxDriverMarkLocation(const void* location, bool inUse) {
    auto request = NewRequest<PaxLocationMarkParameters>();
    if (location != nullptr)
        std::memcpy(request.Parameters_.Location, location, PAX_DRIVER_LOCATION_SIZE);
    request.Parameters_.Result = 0;
    request.Parameters_.MarkInUse = inUse ? 1 : 0;
    Send(PAX_IOCTL_ADAPTER, PAX_ADAPTER_MARK_LOCATION, request, kShort);
    return request.Parameters_.Result;
}

uint8_t _PaxDriverIsLocationInUse(const void* location) {
    auto request = NewRequest<PaxLocationMarkParameters>();
    if (location != nullptr)
        std::memcpy(request.Parameters_.Location, location, PAX_DRIVER_LOCATION_SIZE);
    request.Parameters_.Result = 0;
    Send(PAX_IOCTL_ADAPTER, PAX_ADAPTER_LOCATION_IN_USE, request, kShort);
    return request.Parameters_.Result;
}

// ---- request state ----

uint32_t PaxMapRequestState(uint32_t type, uint8_t* toggle) {
    uint8_t b = toggle != nullptr ? *toggle : 0;
    if (b == 1 && type == 0)
        type = 1;
    else if (b == 0 && type == 1)
        type = 0;
    else if (b == 0 && type == 2)
        type = 3;
    else if (b == 1 && (type == 3 || type == 5))
        type = 7;
    uint32_t code;
    switch (type) {
        case 0:
            code = 0x100;
            b = 1;
            break;
        case 1:
            code = 0;
            break;
        case 2:
            code = 0x200;
            b = 0;
            break;
        case 3:
            code = 0x300;
            b = 0;
            break;
        case 4:
            code = 0xA00;
            b = 0;
            break;
        case 5:
            code = 0x400;
            break;
        case 6:
            code = 0xF00;
            break;
        default:
            code = 0xFFFFFFFFu;
            break;
    }
    if (toggle != nullptr) *toggle = b;
    return code;
}
