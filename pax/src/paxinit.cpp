// Opening and releasing adapters, start, stop and resets with the user event callbacks, the
// device-level queries, and the adapter's interrupts and DMA memory.
#include "pax/src/paxinit.h"

#include <bit>
#include <cstring>

#include "pax/src/paxadapter.h"
#include "pax/src/paxdebug.h"
#include "pax/src/paxmodule.h"
#include "pax/src/paxos.h"
#include "pax/src/paxstatus.h"
#include "pax/src/winnt_wdm/library/paxadapteros.h"

namespace {

constexpr uint32_t kLinkSettingsSize = 32;
constexpr uint32_t kLinkDefault = 0xFFFF;

void SetDefaultLinkSettings(PaxLinkSettings* settings) {
    std::memset(settings, 0, sizeof *settings);
    settings->Size = kLinkSettingsSize;
    settings->AutoNegEnabled = 0;
    settings->AutoNegAdvertisedSpeedDuplex = kLinkDefault;
    settings->AutoNegAdvertisedFlowControl = 0;
    settings->ForcedSpeedDuplex = kLinkDefault;
    settings->LoopbackMode = kLinkDefault;
    settings->WaitForLink = 0;
}

PaxStatus Returning(PaxStatus result) {
    PaxPrintDebugMessage(PAX_DEBUG_INITIALIZATION, "PaxInitializeAdapter returning %x\n", result);
    return result;
}

void CallEvent(PaxAdapterStructure* adapter, uint32_t event) {
    const PaxEventRegistration& registration = adapter->Events[event];
    if (registration.Callback != nullptr) registration.Callback(registration.Context);
}

}  // namespace

PaxStatus PaxInitializeAdapter(PaxDeviceLocation location, const void* device,
                               PaxAdapterHandle* handle, uint32_t flags) {
    PaxPrintDebugMessage(PAX_DEBUG_SDK_FUNCTION | PAX_DEBUG_INITIALIZATION,
                         "Entering PaxInitializeAdapter\n");
    if (handle == nullptr) {
        PaxPrintDebugMessage(PAX_DEBUG_INITIALIZATION, "Returning early, parameter invalid\n");
        return Returning(PAX_INVALID_PARAMETER);
    }
    if ((flags & PAX_INIT_TRANSMIT_RECEIVE) != 0 && PaxIsDriverlessMode()) {
        PaxPrintDebugMessage(
            PAX_DEBUG_INITIALIZATION,
            "Adapter cannot be initialized in Driverless Mode and with TX/RX enabled.\n");
        return Returning(PAX_DRIVER_CONNECTION_FAILED);
    }

    // A bare location is completed from the enumeration; one that names no present function is
    // not opened with an unfilled record.
    PaxDeviceLocation full = location;
    if (!PaxIsOsDeviceRecord(&location)) {
        PaxStatus resolved = PaxResolveDeviceLocation(&location, &full);
        if (resolved != PAX_SUCCESS) return Returning(resolved);
    }

    PAX_DEVICE record{};
    if (device != nullptr && PaxIsOsDeviceInfoRecord(device)) {
        PaxPrintDebugMessage(PAX_DEBUG_INITIALIZATION, "PAX_DEVICE detected\n");
        std::memcpy(&record, device, sizeof record);
    } else {
        PaxPrintDebugMessage(PAX_DEBUG_INITIALIZATION,
                             device == nullptr
                                 ? "DeviceInfo was NULL - read device from location.\n"
                                 : "PCI_DEVICE detected\n");
        PaxStatus read = PaxGetDeviceInformation(full, &record);
        if (read != PAX_SUCCESS) return Returning(read);
    }

    if (!PaxIsSupportedDevice(&full)) {
        PaxPrintDebugMessage(
            PAX_DEBUG_INITIALIZATION,
            "Returning Early. Device is not supported; returns PAX_WRONG_MODULE_FOR_DEVICE\n");
        return Returning(PAX_WRONG_MODULE_FOR_DEVICE);
    }

    PaxAdapterStructure* adapter = nullptr;
    PaxStatus result = _PaxAllocateAdapterStructure(full, &adapter);
    if (result == PAX_NO_SLOT_AVAILABLE) {
        PaxPrintDebugMessage(
            PAX_DEBUG_INITIALIZATION,
            "Internal memory structures full, returning early code PAX_NO_SLOT_AVAILABLE\n");
        return Returning(result);
    }
    if (result != PAX_SUCCESS) return Returning(result);
    *handle = adapter;

    adapter->ResetDelayMs = 0;
    adapter->InitFlags = flags;
    PaxPrintDebugMessage(PAX_DEBUG_INITIALIZATION, "InitFlags: 0x%08x\n", flags);
    adapter->MacType = 0;
    adapter->RegisterAddress = nullptr;
    adapter->RegisterPhysicalAddress = 0;
    adapter->IoPortBase = 0;
    adapter->FamilyByte = 0;
    adapter->Started = 0;
    adapter->OsBlock = nullptr;
    std::memset(&adapter->Flash, 0, sizeof adapter->Flash);
    adapter->VendorId = record.VendorId;
    adapter->DeviceId = record.DeviceId;
    adapter->SubsystemVendorId = record.SubsystemVendorId;
    adapter->SubsystemId = record.SubsystemId;
    adapter->RevisionId = record.RevisionId;
    SetDefaultLinkSettings(&adapter->LinkSettings);
    _PaxClearDispatchSlots(adapter);

    // A virtual function has no network driver of its own to stop.
    uint32_t familyFlags = flags;
    if (_PaxIsVirtualFunctionLocation(&full)) familyFlags &= ~PAX_INIT_STOP_OS_DRIVER;

    adapter->QueueArray = nullptr;
    adapter->QueueCount = 0;
    adapter->QueueScratch[0] = adapter->QueueScratch[1] = 0;
    std::memset(&adapter->Lock, 0, sizeof adapter->Lock);
    PaxInitializeSpinLock(&adapter->Lock);

    // The OS step releases what it allocated itself when it fails.
    result = _PaxInitializeAdapterOs(full, &record, adapter, familyFlags);
    if (result == PAX_SUCCESS) {
        uint32_t index = 0;
        if (!PaxModuleFindForLocation(&full, &index))
            result = PAX_WRONG_MODULE_FOR_DEVICE;
        else
            result = PaxModuleInitializeAdapter(full, &record, handle, familyFlags, index);
        if (result == PAX_SUCCESS) return Returning(_PaxPostInitializeAdapterOs(adapter));
        _PaxReleaseAdapterOs(adapter);
    }

    PaxDeleteSpinLock(&adapter->Lock);
    _PaxFreeAdapterStructure(adapter);
    *handle = nullptr;
    return Returning(result);
}

PaxStatus PaxReleaseAdapter(PaxAdapterHandle handle) {
    if (!PAX_VALID_HANDLE(handle)) return PAX_INVALID_ADAPTER_HANDLE;
    PaxAdapterStructure* adapter = PaxGetAdapterStructure(handle);
    if (adapter->Slots.ReleaseAdapter != nullptr) adapter->Slots.ReleaseAdapter(handle);
    PaxPrintDebugMessage(PAX_DEBUG_ADAPTER_RELEASE, "Starting _PaxReleaseAdapterOs\n");
    _PaxReleaseAdapterOs(adapter);
    PaxDeleteSpinLock(&adapter->Lock);
    _PaxFreeAdapterStructure(adapter);
    return PAX_SUCCESS;
}

PaxStatus PaxStartAdapter(PaxAdapterHandle handle) {
    if (!PAX_VALID_HANDLE(handle)) return PAX_INVALID_ADAPTER_HANDLE;
    PaxAdapterStructure* adapter = PaxGetAdapterStructure(handle);
    if (adapter->Slots.StartAdapter == nullptr) return PAX_NOT_IMPLEMENTED;
    PaxStatus result = adapter->Slots.StartAdapter(handle);
    if (result == PAX_SUCCESS && adapter->Events[PAX_EVENT_START].Callback != nullptr) {
        PaxPrintDebugMessage(PAX_DEBUG_SDK_FUNCTION | PAX_DEBUG_ADAPTER_RESET,
                             "Calling user-registered start event callback.\n");
        CallEvent(adapter, PAX_EVENT_START);
    }
    return result;
}

PaxStatus PaxResetAdapter(PaxAdapterHandle handle) {
    PaxPrintDebugMessage(PAX_DEBUG_SDK_FUNCTION | PAX_DEBUG_ADAPTER_RESET,
                         "Entering PaxResetAdapter\n");
    if (!PAX_VALID_HANDLE(handle)) return PAX_INVALID_ADAPTER_HANDLE;
    PaxAdapterStructure* adapter = PaxGetAdapterStructure(handle);
    PaxStatus result = PAX_NOT_IMPLEMENTED;
    if (adapter->Slots.ResetAdapter != nullptr) {
        result = adapter->Slots.ResetAdapter(handle);
        if (result == PAX_SUCCESS && adapter->Events[PAX_EVENT_RESET].Callback != nullptr) {
            PaxPrintDebugMessage(PAX_DEBUG_SDK_FUNCTION | PAX_DEBUG_ADAPTER_RESET,
                                 "Calling user-registered reset event callback.\n");
            CallEvent(adapter, PAX_EVENT_RESET);
        }
    }
    PaxSleepMilliseconds(adapter->ResetDelayMs);
    PaxPrintDebugMessage(PAX_DEBUG_SDK_FUNCTION | PAX_DEBUG_ADAPTER_RESET,
                         "PaxResetAdapter completed\n");
    return result;
}

PaxStatus PaxResetPhy(PaxAdapterHandle handle) {
    PaxPrintDebugMessage(PAX_DEBUG_SDK_FUNCTION | PAX_DEBUG_ADAPTER_RESET,
                         "Entering PaxResetPhy\n");
    if (!PAX_VALID_HANDLE(handle)) return PAX_INVALID_ADAPTER_HANDLE;
    PaxAdapterStructure* adapter = PaxGetAdapterStructure(handle);
    if (adapter->Slots.ResetPhy == nullptr) return PAX_NOT_IMPLEMENTED;
    PaxStatus result = adapter->Slots.ResetPhy(handle);
    if (result == PAX_SUCCESS) {
        PaxSleepMilliseconds(adapter->ResetDelayMs);
        PaxPrintDebugMessage(PAX_DEBUG_SDK_FUNCTION | PAX_DEBUG_ADAPTER_RESET,
                             "PaxResetPhy completed\n");
    }
    return result;
}

PaxStatus PaxResetLink(PaxAdapterHandle handle, PaxLinkSettings* settings,
                       PaxLinkState* linkState) {
    PaxPrintDebugMessage(PAX_DEBUG_SDK_FUNCTION | PAX_DEBUG_LINK_RESET, "Entering PaxResetLink\n");
    if (!PAX_VALID_HANDLE(handle)) return PAX_INVALID_ADAPTER_HANDLE;
    PaxAdapterStructure* adapter = PaxGetAdapterStructure(handle);
    PaxStatus result = adapter->Slots.ResetLink != nullptr
                           ? adapter->Slots.ResetLink(handle, settings, linkState)
                           : PAX_NOT_IMPLEMENTED;
    if (adapter->ResetDelayMs != 0) {
        PaxPrintDebugMessage(PAX_DEBUG_LINK_RESET,
                             "Delaying %d milliseconds requested by PaxSetResetDelay\n",
                             static_cast<int>(adapter->ResetDelayMs));
        PaxSleepMilliseconds(adapter->ResetDelayMs);
    }
    return result;
}

PaxStatus PaxSetTransmitUnit(PaxAdapterHandle handle, bool enable) {
    if (!PAX_VALID_HANDLE(handle)) return PAX_INVALID_ADAPTER_HANDLE;
    PaxAdapterStructure* adapter = PaxGetAdapterStructure(handle);
    if (adapter->Slots.SetTransmitUnit == nullptr) return PAX_NOT_IMPLEMENTED;
    PaxStatus result = adapter->Slots.SetTransmitUnit(handle, enable);
    if (result == PAX_SUCCESS) CallEvent(adapter, PAX_EVENT_TRANSMIT_UNIT);
    return result;
}

PaxStatus PaxSetReceiveUnit(PaxAdapterHandle handle, bool enable) {
    if (!PAX_VALID_HANDLE(handle)) return PAX_INVALID_ADAPTER_HANDLE;
    PaxAdapterStructure* adapter = PaxGetAdapterStructure(handle);
    if (adapter->Slots.SetReceiveUnit == nullptr) return PAX_NOT_IMPLEMENTED;
    PaxStatus result = adapter->Slots.SetReceiveUnit(handle, enable);
    if (result == PAX_SUCCESS) CallEvent(adapter, PAX_EVENT_RECEIVE_UNIT);
    return result;
}

// ---- Device-level queries -----------------------------------------------------------------

bool PaxIsSupportedDevice(const PaxDeviceLocation* location) {
    if (location == nullptr) return false;
    return PaxModuleFindForLocation(location, nullptr);
}

int32_t PaxGetDeviceModuleNumber(const PaxDeviceLocation* location) {
    uint32_t index = 0;
    if (location == nullptr || !PaxModuleFindForLocation(location, &index)) return -1;
    return static_cast<int32_t>(index);
}

bool PaxIsSupportedDeviceInfo(const PCI_DEVICE* header) {
    if (header == nullptr) return false;
    auto* location = static_cast<PaxDeviceLocation*>(
        PaxAllocateMemory(sizeof(PaxDeviceLocation), __FILE__, __LINE__));
    if (location == nullptr) return false;
    bool supported = PaxFindDeviceLocationByIds(header, location) == PAX_SUCCESS &&
                     PaxIsSupportedDevice(location);
    PaxFreeAllocatedMemory(location, __FILE__, __LINE__);
    return supported;
}

bool PaxIsSpecialDeviceId(const PCI_DEVICE* header) {
    if (header == nullptr) return false;
    for (uint16_t id : PAX_SPECIAL_DEVICE_IDS)
        if (header->DeviceId == id) return true;
    return false;
}

PaxStatus PaxOverrideDeviceIds(PCI_DEVICE* header, const PaxPciIdRecord* ids) {
    if (header == nullptr || ids == nullptr) return PAX_INVALID_PARAMETER;
    if (ids->VendorId != 0xFFFF) header->VendorId = ids->VendorId;
    if (ids->DeviceId != 0xFFFF) header->DeviceId = ids->DeviceId;
    if (ids->SubsystemVendorId != 0xFFFF) header->SubsystemVendorId = ids->SubsystemVendorId;
    if (ids->SubsystemId != 0xFFFF) header->SubsystemId = ids->SubsystemId;
    if (ids->RevisionId != 0xFF) header->RevisionId = ids->RevisionId;
    return PAX_SUCCESS;
}

bool PaxAlwaysFalse() {
    return false;
}

PaxStatus PaxEnablePciDevice(const PaxDeviceLocation* location, bool enableIo) {
    if (location == nullptr) return PAX_INVALID_PARAMETER;
    uint32_t dword = 0;
    PaxReadPciConfig32(*location, 1, &dword);
    uint16_t command = static_cast<uint16_t>(dword & 0xFFFF);
    uint16_t wanted = static_cast<uint16_t>(command | 0x6 | (enableIo ? 0x1 : 0x0));
    if (wanted != command) {
        PaxPrintDebugMessage(PAX_DEBUG_BUS_SCAN | PAX_DEBUG_INITIALIZATION,
                             "Updating PCI command register to %04X.\n", wanted);
        PaxWritePciConfig16(*location, 4, wanted);
    }
    return PAX_SUCCESS;
}

bool PaxIsDriverlessMode() {
    return _PaxIsDriverlessModeOs();
}

// ---- Interrupts and DMA memory ------------------------------------------------------------

PaxStatus PaxInitializeInterrupts(PaxAdapterHandle handle) {
    if (!PAX_VALID_HANDLE(handle)) return PAX_INVALID_PARAMETER;
    return _PaxInitializeInterruptsOs(handle);
}

PaxStatus PaxUninitializeInterrupts(PaxAdapterHandle handle) {
    if (!PAX_VALID_HANDLE(handle)) return PAX_INVALID_PARAMETER;
    return _PaxUninitializeInterruptsOs(handle);
}

bool PaxHasInterruptOccurred(PaxAdapterHandle handle) {
    if (!PAX_VALID_HANDLE(handle)) return false;
    return _PaxHasInterruptOccurredOs(handle);
}

namespace {
// Only suppresses repeated debug lines; not locked.
uint32_t g_lastDmaLine = 0;
}  // namespace

void* PaxAllocateDmaMemory(PaxAdapterHandle handle, uint32_t bytes, uint32_t alignment,
                           uint64_t* physicalAddress, const char* file, uint32_t line) {
    // Checked against the adapter table like every public function: DMA memory belongs to an
    // open adapter.
    if (!PAX_VALID_HANDLE(handle)) return nullptr;
    uint64_t localPhysical = 0;
    if (physicalAddress == nullptr) physicalAddress = &localPhysical;
    if (line != g_lastDmaLine) {
        g_lastDmaLine = line;
        PaxPrintDebugMessage(PAX_DEBUG_MEMORY,
                             "Device DMA memory allocation called from file %s line %d\n",
                             file != nullptr ? file : "", static_cast<int>(line));
    }
    // An alignment that is not a power of two is taken as the next power of two above it: the
    // memory is then aligned to at least what was asked.
    if ((alignment & (alignment - 1)) != 0 && alignment <= 0x80000000u)
        alignment = std::bit_ceil(alignment);
    void* address = _PaxAllocateDmaMemoryOs(handle, bytes, alignment, physicalAddress);
    if (address != nullptr)
        PaxPrintDebugMessage(
            PAX_DEBUG_MEMORY, "Physical: 0x%08x'%08x, Virtual: 0x%p, bytes: %d, Alignment: %d\n",
            static_cast<uint32_t>(*physicalAddress >> 32), static_cast<uint32_t>(*physicalAddress),
            address, static_cast<int>(bytes), static_cast<int>(alignment));
    else
        PaxPrintDebugMessage(PAX_DEBUG_MEMORY, "Allocation failed\n");
    return address;
}

void PaxReleaseDmaMemory(PaxAdapterHandle handle, void* virtualAddress, const char* file,
                         uint32_t line) {
    // Checked against the adapter table as the allocation is: the OS layer frees through the
    // adapter's own records, which a released handle no longer has.
    if (virtualAddress == nullptr || !PAX_VALID_HANDLE(handle)) return;
    PaxPrintDebugMessage(PAX_DEBUG_MEMORY, "File %s, Line %d, Freeing virtual address %p\n",
                         file != nullptr ? file : "", static_cast<int>(line), virtualAddress);
    _PaxFreeDmaMemoryOs(handle, virtualAddress);
}
