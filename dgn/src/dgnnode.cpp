// Filling, opening and releasing a diagnostics adapter record, its accessors, the progress
// callback registration and the statistics reset.
#include "dgn/src/dgnnode.h"

#include <cstring>

#include "dgn/src/dgnfunctiontable.h"
#include "dgn/src/dgnrecordservices.h"
#include "dgn/src/dgnstatus.h"
#include "pax/src/paxadapter.h"
#include "pax/src/paxdebug.h"
#include "pax/src/paxinit.h"
#include "pax/src/paxos.h"
#include "pax/src/paxslots.h"

namespace {

// Frees a block the record owns and forgets it.
template <typename T>
void FreeOwned(T** block) {
    if (*block != nullptr) {
        PaxFreeAllocatedMemory(*block, __FILE__, __LINE__);
        *block = nullptr;
    }
}

}  // namespace

PaxStatus DgnInitializeAdapter(uint32_t initFlags, DGN_ADAPTER_NODE* node) {
    if (node == nullptr) return PAX_INVALID_PARAMETER;
    return _DgnInitializeAdapterNode(node->Location, nullptr, 1, initFlags, node);
}

PaxStatus _DgnInitializeAdapterNode(PaxDeviceLocation location, const void* device, uint8_t open,
                                    uint32_t initFlags, DGN_ADAPTER_NODE* node) {
    if (node == nullptr) return PAX_INVALID_PARAMETER;
    node->InitFlags = initFlags;

    // A location whose word and first instance-id word are both zero names nothing: the stored
    // location stays (DgnInitializeAdapter passes the stored one anyway).
    uint32_t words[2];
    std::memcpy(words, &location, sizeof words);
    if (words[0] != 0 || words[1] != 0) node->Location = location;

    bool osEnumerated;
    if (device != nullptr && PaxIsOsDeviceInfoRecord(device)) {
        std::memcpy(&node->OsDeviceRecord, device, sizeof node->OsDeviceRecord);
        PaxOsDeviceInfoToPciConfigHeader(&node->OsDeviceRecord, &node->PciConfigImage);
        osEnumerated = true;
    } else if (device != nullptr) {
        std::memcpy(&node->PciConfigImage, device, sizeof node->PciConfigImage);
        osEnumerated = false;
    } else {
        osEnumerated = PaxIsOsDeviceRecord(&node->Location);
    }

    if (open != 1) return PAX_SUCCESS;

    PaxPrintDebugMessage(PAX_DEBUG_INITIALIZATION, "DGN Initializing adapter\n");
    if (node->AdapterHandle != nullptr) {
        // The family block belongs to the adapter being released (the slot-9 hook of the new
        // opening makes its own), so it goes with it instead of being lost.
        PaxPrintDebugMessage(PAX_DEBUG_INITIALIZATION, "Adapter needs to be released first\n");
        FreeOwned(&node->FamilyScratch);
        PaxReleaseAdapter(node->AdapterHandle);
        node->AdapterHandle = nullptr;
    }

    const void* deviceInformation = osEnumerated ? static_cast<const void*>(&node->OsDeviceRecord)
                                                 : static_cast<const void*>(&node->PciConfigImage);
    PaxAdapterHandle handle = nullptr;
    PaxStatus status = PaxInitializeAdapter(node->Location, deviceInformation, &handle, initFlags);
    PaxPrintDebugMessage(PAX_DEBUG_INITIALIZATION, "PaxInitializeAdapter returns %x\n", status);
    if (status != PAX_SUCCESS) {
        node->AdapterHandle = nullptr;
        return status;
    }
    node->AdapterHandle = handle;
    PaxSetAdapterDiagnosticsContext(handle, node);

    // A device no family fills the slots for opens all the same, with every slot null.
    _DgnInitFunctionTable(&node->Location, node);
    if (node->TestFunctions.DgnFuncInitializeHook != nullptr)
        node->TestFunctions.DgnFuncInitializeHook(node);

    if ((initFlags & (DGN_INIT_READ_MAC_ADDRESS | DGN_INIT_TEST_RESOURCES)) != 0) {
        PaxPrintDebugMessage(PAX_DEBUG_INITIALIZATION, "Reading MAC address\n");
        PaxReadAdapterMacAddress(handle, node->MacAddress);
    }

    DgnUnregisterTxRxCallback(node);
    std::memset(&node->Miscompare, 0, sizeof node->Miscompare);

    if ((initFlags & DGN_INIT_TEST_RESOURCES) != 0) {
        // A record opened again replaces the header stack and the counters of its last opening.
        FreeOwned(&node->HeaderStack);
        FreeOwned(&node->QueueCounters);
        _DgnShuffleByteTable(node, 1);
        _DgnAllocatePacketHeaders(node);
        uint32_t queues = PaxGetReceiveQueueCount(handle);
        if (queues != 0)
            node->QueueCounters = static_cast<DGN_QUEUE_COUNTER*>(PaxAllocateMemory(
                queues * static_cast<uint32_t>(sizeof(DGN_QUEUE_COUNTER)), __FILE__, __LINE__));
    }

    std::memset(&node->LinkState, 0, sizeof node->LinkState);

    if (node->TestFunctions.DgnFuncPostInitializeHook != nullptr)
        return node->TestFunctions.DgnFuncPostInitializeHook(node, initFlags);
    return PAX_SUCCESS;
}

PaxStatus _DgnInitializeAdapterNodeFromLocation(const PaxDeviceLocation* location,
                                                DGN_ADAPTER_NODE* node) {
    if (location == nullptr || node == nullptr) return PAX_INVALID_PARAMETER;
    std::memset(node, 0, sizeof *node);
    auto* device =
        static_cast<PAX_DEVICE*>(PaxAllocateMemory(sizeof(PAX_DEVICE), __FILE__, __LINE__));
    auto* header =
        static_cast<uint32_t*>(PaxAllocateMemory(sizeof(PCI_DEVICE), __FILE__, __LINE__));
    PaxStatus status = PAX_INVALID_PARAMETER;
    if (device != nullptr && header != nullptr) {
        const void* record;
        if (!PaxIsOsDeviceRecord(location)) {
            PaxReadPciConfigHeader(*location, header, PAX_PCI_CONFIG_DWORDS);
            record = header;
        } else {
            PaxGetDeviceInformation(*location, device);
            record = device;
        }
        status = _DgnInitializeAdapterNode(*location, record, 0, 0, node);
    }
    if (device != nullptr) PaxFreeAllocatedMemory(device, __FILE__, __LINE__);
    if (header != nullptr) PaxFreeAllocatedMemory(header, __FILE__, __LINE__);
    return status;
}

PaxStatus DgnReleaseAdapter(DGN_ADAPTER_NODE* node) {
    if (node == nullptr) return PAX_INVALID_PARAMETER;
    FreeOwned(&node->FamilyScratch);
    // The core refuses a null handle; the record is cleaned all the same.
    bool released = PaxReleaseAdapter(node->AdapterHandle) == PAX_SUCCESS;
    node->AdapterHandle = nullptr;
    FreeOwned(&node->HeaderStack);
    _DgnFreeRegisterScript(node);
    FreeOwned(&node->QueueCounters);
    return released ? PAX_SUCCESS : PAX_INVALID_PARAMETER;
}

// ---- Accessors --------------------------------------------------------------------------------

PaxAdapterHandle _DgnGetAdapterHandle(DGN_ADAPTER_NODE* node) {
    return node != nullptr ? node->AdapterHandle : nullptr;
}

uint8_t* _DgnGetMacAddressPointer(DGN_ADAPTER_NODE* node) {
    return node != nullptr ? node->MacAddress : nullptr;
}

DGN_ADAPTER_STATISTICS* DgnGetAdapterStatistics(DGN_ADAPTER_NODE* node) {
    return node != nullptr ? &node->Statistics : nullptr;
}

void* _DgnGetFamilyScratch(DGN_ADAPTER_NODE* node) {
    return node != nullptr ? node->FamilyScratch : nullptr;
}

PaxDeviceLocation* DgnGetAdapterPciLocation(DGN_ADAPTER_NODE* node) {
    return node != nullptr ? &node->Location : nullptr;
}

PCI_DEVICE* DgnGetAdapterDeviceInfo(DGN_ADAPTER_NODE* node) {
    return node != nullptr ? &node->PciConfigImage : nullptr;
}

uint32_t _DgnGetAdapterInitFlags(DGN_ADAPTER_NODE* node) {
    return node != nullptr ? node->InitFlags : 0;
}

int32_t _DgnGetTestState(DGN_ADAPTER_NODE* node) {
    return node != nullptr ? node->TestState : 0;
}

DGN_MISCOMPARE_RECORD* DgnGetMiscompareRecord(DGN_ADAPTER_NODE* node) {
    if (node == nullptr || node->Miscompare.LastCompareFailed != 1) return nullptr;
    return &node->Miscompare;
}

DGN_LINK_STATE* _DgnGetLinkStateRecord(DGN_ADAPTER_NODE* node) {
    return &node->LinkState;
}

// ---- Progress callback and statistics ---------------------------------------------------------

PaxStatus DgnRegisterTxRxCallback(DGN_ADAPTER_NODE* node, DgnTxRxCallbackFunction function,
                                  uint32_t intervalMs, void* userData) {
    if (node == nullptr || function == nullptr || intervalMs == 0) return PAX_INVALID_PARAMETER;
    if (node->TxRxCallback.CallbackInterval != 0)
        return _DgnMakeStatus(DGN_CALLBACK_NOT_REGISTERED);
    node->TxRxCallback.CallbackUserData = userData;
    node->TxRxCallback.CallbackFunction = function;
    node->TxRxCallback.CallbackInterval = intervalMs;
    node->TxRxCallback.CallbackLastTime = 0;
    return PAX_SUCCESS;
}

PaxStatus DgnUnregisterTxRxCallback(DGN_ADAPTER_NODE* node) {
    if (node == nullptr) return PAX_INVALID_PARAMETER;
    bool registered =
        node->TxRxCallback.CallbackInterval != 0 && node->TxRxCallback.CallbackFunction != nullptr;
    std::memset(&node->TxRxCallback, 0, sizeof node->TxRxCallback);
    return registered ? PAX_SUCCESS : _DgnMakeStatus(DGN_CALLBACK_NOT_REGISTERED);
}

PaxStatus DgnClearStatistics(DGN_ADAPTER_NODE* node) {
    if (node == nullptr) return PAX_INVALID_PARAMETER;
    std::memset(&node->Statistics, 0, sizeof node->Statistics);
    PaxClearAdapterStatistics(node->AdapterHandle);
    _DgnClearQueueCounters(node);
    return PAX_SUCCESS;
}
