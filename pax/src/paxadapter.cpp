// The adapter table, handle validation and the accessors of single adapter fields.
#include "pax/src/paxadapter.h"

#include <cstddef>
#include <cstring>

#include "pax/src/paxdebug.h"
#include "pax/src/paxos.h"
#include "pax/src/paxstatus.h"
#include "pax/src/winnt_wdm/library/paxadapteros.h"

namespace {

// Not locked: opens and releases come from the caller's thread, one export call at a time.
PaxAdapterStructure* g_adapterTable[PAX_ADAPTER_TABLE_SIZE];
}  // namespace

// The handle found in the table last: every register access checks its handle, and a pass
// works on one adapter for thousands of accesses, so the table is searched only when the
// handle changes. Cleared whenever that entry leaves the table.
const void* g_paxLastValidHandle = nullptr;

void _PaxClearAdapterTable() {
    for (auto& entry : g_adapterTable) entry = nullptr;
    g_paxLastValidHandle = nullptr;
}

uint32_t _PaxCountOpenAdapters() {
    uint32_t count = 0;
    for (auto* entry : g_adapterTable)
        if (entry != nullptr) ++count;
    return count;
}

PaxStatus _PaxAllocateAdapterStructure(PaxDeviceLocation location, PaxAdapterStructure** adapter) {
    if (adapter == nullptr) return PAX_INVALID_PARAMETER;
    *adapter = nullptr;
    uint32_t entry = 0;
    while (entry < PAX_ADAPTER_TABLE_SIZE && g_adapterTable[entry] != nullptr) ++entry;
    if (entry == PAX_ADAPTER_TABLE_SIZE) return PAX_NO_SLOT_AVAILABLE;

    auto* structure = static_cast<PaxAdapterStructure*>(
        PaxAllocateMemory(sizeof(PaxAdapterStructure), __FILE__, __LINE__));
    if (structure == nullptr) return PAX_RESOURCE_ALLOCATION_FAILED;
    std::memset(structure, 0, sizeof *structure);
    auto* privateTable = static_cast<PaxDevicePrivateTable*>(
        PaxAllocateMemory(sizeof(PaxDevicePrivateTable), __FILE__, __LINE__));
    if (privateTable == nullptr) {
        PaxFreeAllocatedMemory(structure, __FILE__, __LINE__);
        return PAX_RESOURCE_ALLOCATION_FAILED;
    }
    std::memset(privateTable, 0, sizeof *privateTable);
    structure->PrivateTable = privateTable;
    structure->Location = location;
    g_adapterTable[entry] = structure;
    *adapter = structure;
    return PAX_SUCCESS;
}

void _PaxFreeAdapterStructure(PaxAdapterStructure* adapter) {
    if (adapter == nullptr) return;
    for (auto& entry : g_adapterTable)
        if (entry == adapter) entry = nullptr;
    if (g_paxLastValidHandle == adapter) g_paxLastValidHandle = nullptr;
    if (adapter->PrivateTable != nullptr)
        PaxFreeAllocatedMemory(adapter->PrivateTable, __FILE__, __LINE__);
    PaxFreeAllocatedMemory(adapter, __FILE__, __LINE__);
}

bool _PaxValidateAdapterHandleInTable(PaxAdapterHandle handle) {
    if (handle == nullptr) return false;
    for (auto* entry : g_adapterTable) {
        if (entry == handle) {
            g_paxLastValidHandle = handle;
            return true;
        }
    }
    return false;
}

PaxDevicePrivateTable* _PaxGetPrivateTable(PaxAdapterHandle handle) {
    return PaxGetAdapterStructure(handle)->PrivateTable;
}

void _PaxClearDispatchSlots(void* adapter) {
    if (adapter == nullptr) return;
    std::memset(&static_cast<PaxAdapterStructure*>(adapter)->Slots, 0, sizeof(PaxDispatchSlots));
}

PaxMacType PaxGetAdapterMacType(PaxAdapterHandle handle) {
    if (!PAX_VALID_HANDLE(handle)) return 0;
    return PaxGetAdapterStructure(handle)->MacType;
}

PaxStatus PaxGetInitFlags(PaxAdapterHandle handle, uint32_t* flags) {
    if (!PAX_VALID_HANDLE(handle)) return PAX_INVALID_PARAMETER;
    if (flags == nullptr) return PAX_INVALID_PARAMETER;
    *flags = PaxGetAdapterStructure(handle)->InitFlags;
    return PAX_SUCCESS;
}

void* PaxGetAdapterPrivateData(PaxAdapterHandle handle) {
    if (!PAX_VALID_HANDLE(handle)) return nullptr;
    return PaxGetAdapterStructure(handle)->PrivateData;
}

PaxStatus PaxGetAdapterLocation(PaxAdapterHandle handle, PaxDeviceLocation* location) {
    if (!PAX_VALID_HANDLE(handle)) return PAX_INVALID_ADAPTER_HANDLE;
    if (location == nullptr) return PAX_INVALID_PARAMETER;
    *location = PaxGetAdapterStructure(handle)->Location;
    return PAX_SUCCESS;
}

PaxStatus PaxGetVendorInformation(PaxAdapterHandle handle, PaxPciIdRecord* ids) {
    if (!PAX_VALID_HANDLE(handle)) return PAX_INVALID_ADAPTER_HANDLE;
    if (ids == nullptr) return PAX_INVALID_PARAMETER;
    const PaxAdapterStructure* adapter = PaxGetAdapterStructure(handle);
    ids->VendorId = adapter->VendorId;
    ids->DeviceId = adapter->DeviceId;
    ids->SubsystemVendorId = adapter->SubsystemVendorId;
    ids->SubsystemId = adapter->SubsystemId;
    ids->RevisionId = adapter->RevisionId;
    return PAX_SUCCESS;
}

PaxStatus PaxSetResetDelay(PaxAdapterHandle handle, uint32_t milliseconds) {
    if (!PAX_VALID_HANDLE(handle)) return PAX_INVALID_PARAMETER;
    PaxGetAdapterStructure(handle)->ResetDelayMs = milliseconds;
    return PAX_SUCCESS;
}

PaxStatus PaxRegisterEventCallback(PaxAdapterHandle handle, PaxEventCallback callback,
                                   uint32_t event, void* context) {
    if (!PAX_VALID_HANDLE(handle)) return PAX_INVALID_ADAPTER_HANDLE;
    if (callback == nullptr || event >= PAX_EVENT_COUNT) return PAX_INVALID_PARAMETER;
    PaxGetAdapterStructure(handle)->Events[event] = {callback, context};
    return PAX_SUCCESS;
}

PaxStatus PaxUnregisterEventCallback(PaxAdapterHandle handle, uint32_t event) {
    if (!PAX_VALID_HANDLE(handle)) return PAX_INVALID_ADAPTER_HANDLE;
    if (event >= PAX_EVENT_COUNT) return PAX_INVALID_PARAMETER;
    PaxGetAdapterStructure(handle)->Events[event] = {nullptr, nullptr};
    return PAX_SUCCESS;
}

void PaxSetAdapterDiagnosticsContext(PaxAdapterHandle handle, void* context) {
    if (!PAX_VALID_HANDLE(handle)) return;
    PaxGetAdapterStructure(handle)->DiagnosticsContext = context;
}

void* PaxGetAdapterDiagnosticsContext(PaxAdapterHandle handle) {
    if (!PAX_VALID_HANDLE(handle)) return nullptr;
    return PaxGetAdapterStructure(handle)->DiagnosticsContext;
}

PaxStatus PaxSetAdapterOsFlag(PaxAdapterHandle handle, uint32_t value) {
    // Checked like every public function: a stale handle must not write into freed memory.
    if (!PAX_VALID_HANDLE(handle)) return PAX_INVALID_ADAPTER_HANDLE;
    PaxGetAdapterStructure(handle)->OsFlagWord = value;
    return PAX_SUCCESS;
}

uint32_t PaxGetResourceCountMethod(PaxAdapterHandle handle, bool transmit) {
    if (!PAX_VALID_HANDLE(handle)) return 0;
    const PaxAdapterStructure* adapter = PaxGetAdapterStructure(handle);
    return transmit ? adapter->TransmitCalculationMethod : adapter->ReceiveCalculationMethod;
}

void* PaxGetQueueInfoEntry(PaxAdapterHandle handle, uint32_t index) {
    if (!PAX_VALID_HANDLE(handle)) return nullptr;
    PaxAdapterStructure* adapter = PaxGetAdapterStructure(handle);
    if (adapter->QueueArray == nullptr || index >= adapter->QueueCount) return nullptr;
    // The queue records are the family's; the array holds the address of each.
    return static_cast<void**>(adapter->QueueArray)[index];
}

void* PaxGetQueueInfoArray(PaxAdapterHandle handle) {
    if (!PAX_VALID_HANDLE(handle)) return nullptr;
    return &PaxGetAdapterStructure(handle)->QueueArray;
}

bool PaxIsXfabAccessSupported(PaxAdapterHandle handle) {
    if (!PAX_VALID_HANDLE(handle)) return false;
    return PaxGetAdapterStructure(handle)->SidebandAccess != 0;
}

uint32_t PaxGetPhyNvmType(PaxAdapterHandle handle) {
    if (!PAX_VALID_HANDLE(handle)) return 0;
    return PaxGetAdapterStructure(handle)->PhyNvmType;
}

PaxEepromInfo* PaxGetEepromInfo(PaxAdapterHandle handle) {
    if (!PAX_VALID_HANDLE(handle)) return nullptr;
    PaxAdapterStructure* adapter = PaxGetAdapterStructure(handle);
    if (adapter->EepromInfo.SizeInWords == 0) {
        uint32_t words = 0;
        PaxGetEepromSize(handle, &words);
    }
    return &adapter->EepromInfo;
}

uint32_t PaxGetSupportedFeatures(PaxAdapterHandle handle) {
    if (!PAX_VALID_HANDLE(handle)) return 0;
    return PaxGetAdapterStructure(handle)->SupportedFeatures;
}

uint32_t PaxGetEnabledFeatures(PaxAdapterHandle handle) {
    if (!PAX_VALID_HANDLE(handle)) return 0;
    return PaxGetAdapterStructure(handle)->EnabledFeatures;
}

bool PaxIsFeatureSupported(PaxAdapterHandle handle, uint32_t mask) {
    if (!PAX_VALID_HANDLE(handle)) return false;
    return (PaxGetAdapterStructure(handle)->SupportedFeatures & mask) == mask;
}

bool PaxIsEnabledFeature(PaxAdapterHandle handle, uint32_t mask) {
    if (!PAX_VALID_HANDLE(handle)) return false;
    return (PaxGetAdapterStructure(handle)->EnabledFeatures & mask) == mask;
}

PaxStatus PaxMarkAdapter(PaxAdapterHandle handle) {
    if (!PAX_VALID_HANDLE(handle)) {
        PaxPrintDebugText("Invalid Adapter Handle - Couldnt mark adapter");
        return PAX_INVALID_ADAPTER_HANDLE;
    }
    PaxAdapterStructure* adapter = PaxGetAdapterStructure(handle);
    if (_PaxMarkAdapterInUseOs(adapter, adapter->Location, 0) == 0)
        return PAX_ADAPTER_ALREADY_IN_USE;
    return PAX_SUCCESS;
}

void PaxKeepOffloadSettings(PaxAdapterHandle handle, const PaxOffloadSettings& record) {
    PaxAdapterStructure* adapter = PaxGetAdapterStructure(handle);
    if (adapter == nullptr) return;
    uint8_t kept[sizeof(PaxOffloadSettings)], fresh[sizeof(PaxOffloadSettings)];
    std::memcpy(kept, &adapter->OffloadSettings, sizeof kept);
    std::memcpy(fresh, &record, sizeof fresh);
    for (size_t i :
         {offsetof(PaxOffloadSettings, HeaderFlags), offsetof(PaxOffloadSettings, HeaderFlags) + 1,
          offsetof(PaxOffloadSettings, PayloadLength),
          offsetof(PaxOffloadSettings, PayloadLength) + 1, offsetof(PaxOffloadSettings, Changed)})
        kept[i] = fresh[i];
    const bool changed = std::memcmp(kept, fresh, sizeof kept) != 0;
    adapter->OffloadSettings = record;
    if (changed) adapter->OffloadSettings.Changed = 1;
}
