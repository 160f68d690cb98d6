// The adapter list: building it from the PCI enumeration (or from an adapter's virtual devices),
// sorting it by location, walking and freeing it, the device-id filter, and single records added
// by location.
#include "dgn/src/dgnlist.h"

#include <cstring>

#include "dgn/src/dgnstatus.h"
#include "pax/src/paxadapter.h"
#include "pax/src/paxdebug.h"
#include "pax/src/paxinit.h"
#include "pax/src/paxmodule.h"
#include "pax/src/paxos.h"
#include "pax/src/paxslots.h"

namespace {

// The process-wide device-id filter; the table belongs to the caller.
const DGN_DEVICE_ID_FILTER* DeviceIdFilterTable = nullptr;
uint32_t DeviceIdFilterCount = 0;

constexpr uint32_t kNetworkControllerClass = 2;

bool IsTakenByKind(uint32_t kind, const PaxDeviceLocation* location, const PAX_DEVICE& device) {
    switch (kind) {
        case DGN_FILTER_ALL:
            return true;
        case DGN_FILTER_NETWORK_CLASS:
            return device.BaseClass == kNetworkControllerClass;
        case DGN_FILTER_SUPPORTED:
            return PaxIsSupportedDevice(location);
        case DGN_FILTER_SCAN_CLASS:
            return PaxModuleIsDeviceInScanClass(location);
        default:
            return false;
    }
}

bool IdMatches(uint16_t row, uint16_t id) {
    return row == DGN_FILTER_ANY_ID || row == id;
}

// True when no filter is installed or a row matches the device's ids.
bool IsKeptByIdFilter(const PAX_DEVICE& device) {
    if (DeviceIdFilterTable == nullptr || DeviceIdFilterCount == 0) return true;
    for (uint32_t i = 0; i < DeviceIdFilterCount; ++i) {
        const DGN_DEVICE_ID_FILTER& row = DeviceIdFilterTable[i];
        if (IdMatches(row.VendorId, device.VendorId) && IdMatches(row.DeviceId, device.DeviceId) &&
            IdMatches(row.SubsystemVendorId, device.SubsystemVendorId) &&
            IdMatches(row.SubsystemId, device.SubsystemId))
            return true;
    }
    return false;
}

DGN_ADAPTER_NODE* AllocateScratch() {
    return static_cast<DGN_ADAPTER_NODE*>(
        PaxAllocateMemory(sizeof(DGN_ADAPTER_NODE), __FILE__, __LINE__));
}

// Links a copy of a filled scratch record and frees the scratch record. The core keeps the
// address of the record that opened an adapter; the scratch record is about to be freed, so the
// adapter is told the element's address instead. When no element could be made, an adapter the
// scratch record opened is released rather than left open with nobody holding it.
DGN_ADAPTER_LIST_ELEMENT* LinkScratch(DGN_ADAPTER_NODE* scratch, DGN_ADAPTER_LIST_ELEMENT** head) {
    DGN_ADAPTER_LIST_ELEMENT* element = _DgnAppendAdapterCopy(scratch, head);
    if (element != nullptr) {
        if (element->Node.AdapterHandle != nullptr)
            PaxSetAdapterDiagnosticsContext(element->Node.AdapterHandle, &element->Node);
    } else if (scratch->AdapterHandle != nullptr) {
        DgnReleaseAdapter(scratch);
    }
    PaxFreeAllocatedMemory(scratch, __FILE__, __LINE__);
    return element;
}

void _DgnScanBusForAdapters(uint32_t kind, uint8_t open, DGN_ADAPTER_LIST_ELEMENT** head) {
    uint32_t count = PaxGetDeviceCount();
    if (count == 0) return;
    auto* locations = static_cast<PaxDeviceLocation*>(PaxAllocateMemory(
        count * static_cast<uint32_t>(sizeof(PaxDeviceLocation)), __FILE__, __LINE__));
    if (locations == nullptr) {
        PaxPrintDebugMessage(PAX_DEBUG_BUS_SCAN,
                             "Unable to allocate memory for scanning the bus\n");
        return;
    }
    if (PaxScanForDevices(locations, &count) != PAX_SUCCESS) {
        PaxPrintDebugMessage(PAX_DEBUG_BUS_SCAN, "Unable to scan the bus\n");
        PaxFreeAllocatedMemory(locations, __FILE__, __LINE__);
        return;
    }
    // Each record goes after the last one linked: the list's end is kept, not searched for
    // again, so that a machine of many functions is listed in time linear in them.
    DGN_ADAPTER_LIST_ELEMENT** tail = head;
    while (*tail != nullptr) tail = &(*tail)->Next;
    for (uint32_t i = 0; i < count; ++i) {
        PAX_DEVICE device;
        std::memset(&device, 0, sizeof device);
        PaxStatus status = PaxGetDeviceInformation(locations[i], &device);
        if (status != PAX_SUCCESS) {
            PaxPrintDebugMessage(PAX_DEBUG_BUS_SCAN, "PaxGetDeviceInformation failed %x!\n",
                                 status);
            continue;
        }
        if (!IsTakenByKind(kind, &locations[i], device) || !IsKeptByIdFilter(device)) continue;
        DGN_ADAPTER_NODE* scratch = AllocateScratch();
        if (scratch == nullptr) continue;
        _DgnInitializeAdapterNode(locations[i], &device, open, 0, scratch);
        if (DGN_ADAPTER_LIST_ELEMENT* element = LinkScratch(scratch, tail)) tail = &element->Next;
    }
    PaxFreeAllocatedMemory(locations, __FILE__, __LINE__);
}

void _DgnScanAdaptersOfController(PaxAdapterHandle handle, DGN_ADAPTER_LIST_ELEMENT** head) {
    uint32_t count = 0;
    PaxDeviceLocation* locations = nullptr;
    PaxStatus status = PaxGetVirtualDevices(handle, nullptr, &count);
    // The count query answers "Not enough space" with the count, as a buffer too small would.
    if (status == PAX_NOT_ENOUGH_SPACE) status = PAX_SUCCESS;
    if (status == PAX_SUCCESS && count != 0) {
        locations = static_cast<PaxDeviceLocation*>(PaxAllocateMemory(
            count * static_cast<uint32_t>(sizeof(PaxDeviceLocation)), __FILE__, __LINE__));
        status = locations != nullptr ? PaxGetVirtualDevices(handle, locations, &count)
                                      : PAX_RESOURCE_ALLOCATION_FAILED;
    }
    if (status != PAX_SUCCESS) {
        PaxPrintDebugMessage(PAX_DEBUG_BUS_SCAN, "Unable to scan the bus\n");
        count = 0;
    }
    for (uint32_t i = 0; i < count; ++i) {
        PAX_DEVICE device;
        std::memset(&device, 0, sizeof device);
        status = PaxGetDeviceInformation(locations[i], &device);
        if (status != PAX_SUCCESS) {
            PaxPrintDebugMessage(PAX_DEBUG_BUS_SCAN, "PaxGetDeviceInformation failed %x!\n",
                                 status);
            continue;
        }
        DGN_ADAPTER_NODE* scratch = AllocateScratch();
        if (scratch == nullptr) break;
        // Every virtual function of the list is opened.
        _DgnInitializeAdapterNode(locations[i], &device, 1, 0, scratch);
        LinkScratch(scratch, head);
    }
    if (locations != nullptr) PaxFreeAllocatedMemory(locations, __FILE__, __LINE__);
}

}  // namespace

// ---- Building ---------------------------------------------------------------------------------

PaxStatus DgnGenerateAdapterList(uint32_t filterKind, uint8_t open,
                                 DGN_ADAPTER_LIST_ELEMENT** head) {
    // Composed before the scan so that its text is registered in any case.
    PaxStatus result = _DgnMakeStatus(DGN_ADAPTER_LIST_NOT_GENERATED);
    if (head == nullptr) return PAX_INVALID_PARAMETER;
    DgnFreeAdapterList(head);
    _DgnScanBusForAdapters(filterKind, open, head);
    if (*head == nullptr) return result;
    _DgnSortAdapterList(head, _DgnComparePciLocation);
    return PAX_SUCCESS;
}

PaxStatus DgnGenerateAdapterListForController(PaxAdapterHandle handle,
                                              DGN_ADAPTER_LIST_ELEMENT** head) {
    PaxStatus result = _DgnMakeStatus(DGN_ADAPTER_LIST_NOT_GENERATED);
    if (head == nullptr) return PAX_INVALID_PARAMETER;
    DgnFreeAdapterList(head);
    _DgnScanAdaptersOfController(handle, head);
    return *head != nullptr ? PAX_SUCCESS : result;
}

DGN_ADAPTER_LIST_ELEMENT* DgnInitializeVfAdapters(DGN_ADAPTER_NODE* node, uint32_t count) {
    DGN_ADAPTER_LIST_ELEMENT* head = nullptr;
    if (node == nullptr ||
        DgnGenerateAdapterListForController(node->AdapterHandle, &head) != PAX_SUCCESS)
        return nullptr;
    uint32_t listed = DgnGetAdapterCount(head);
    uint32_t toOpen = count < listed ? count : listed;
    for (uint32_t i = 0; i < toOpen; ++i) {
        DGN_ADAPTER_NODE* vf = DgnGetNthAdapter(head, static_cast<int32_t>(i));
        uint32_t word = vf->Location.LocationWord;
        PaxPrintDebugMessage(PAX_DEBUG_DIAGNOSTIC, " Found VF #%d at %d/%d.%d\n", i, word & 0xFFu,
                             (word >> 8) & 0x7Fu, (word >> 15) & 0x1u);
        PaxStatus status = DgnInitializeAdapter(0xFF000000u, vf);
        if (status != PAX_SUCCESS) {
            const char* text = PaxGetStatusCodeText(status);
            PaxPrintDebugMessage(PAX_DEBUG_DIAGNOSTIC,
                                 " Couldn't init VF adapter #%d. Failed code 0x%08x, %s", i, status,
                                 text != nullptr ? text : "");
        }
    }
    return head;
}

DGN_ADAPTER_LIST_ELEMENT* _DgnAppendAdapterCopy(const DGN_ADAPTER_NODE* scratch,
                                                DGN_ADAPTER_LIST_ELEMENT** head) {
    if (scratch == nullptr || head == nullptr) return nullptr;
    auto* element = static_cast<DGN_ADAPTER_LIST_ELEMENT*>(
        PaxAllocateMemory(sizeof(DGN_ADAPTER_LIST_ELEMENT), __FILE__, __LINE__));
    if (element == nullptr) return nullptr;
    std::memcpy(&element->Node, scratch, sizeof element->Node);
    element->Next = nullptr;
    DGN_ADAPTER_LIST_ELEMENT** link = head;
    while (*link != nullptr) link = &(*link)->Next;
    *link = element;
    return element;
}

DGN_ADAPTER_LIST_ELEMENT* _DgnAddAdapterByLocation(DGN_ADAPTER_LIST_ELEMENT** head,
                                                   PaxDeviceLocation location,
                                                   const void* configImage, uint8_t open,
                                                   uint32_t initFlags) {
    if (head == nullptr) return nullptr;
    DGN_ADAPTER_NODE* scratch = AllocateScratch();
    if (scratch == nullptr) return nullptr;
    uint32_t header[PAX_PCI_CONFIG_DWORDS];
    if (configImage == nullptr) {
        std::memset(header, 0, sizeof header);
        PaxReadPciConfigHeader(location, header, PAX_PCI_CONFIG_DWORDS);
        configImage = header;
    }
    _DgnInitializeAdapterNode(location, configImage, open, initFlags, scratch);
    std::memcpy(&scratch->PciConfigImage, configImage, sizeof scratch->PciConfigImage);
    return LinkScratch(scratch, head);
}

DGN_ADAPTER_LIST_ELEMENT* _DgnAddAdapterByLocationEx(DGN_ADAPTER_LIST_ELEMENT** head,
                                                     PaxDeviceLocation location,
                                                     const PAX_DEVICE* device, uint8_t open,
                                                     uint32_t initFlags) {
    if (head == nullptr) return nullptr;
    DGN_ADAPTER_NODE* scratch = AllocateScratch();
    if (scratch == nullptr) return nullptr;
    PAX_DEVICE read;
    if (device == nullptr) {
        std::memset(&read, 0, sizeof read);
        PaxGetDeviceInformation(location, &read);
        device = &read;
    }
    _DgnInitializeAdapterNode(location, device, open, initFlags, scratch);
    PaxOsDeviceInfoToPciConfigHeader(device, &scratch->PciConfigImage);
    std::memcpy(&scratch->OsDeviceRecord, device, sizeof scratch->OsDeviceRecord);
    return LinkScratch(scratch, head);
}

// ---- Order ------------------------------------------------------------------------------------

uint32_t _DgnComparePciLocation(const DGN_ADAPTER_NODE* a, const DGN_ADAPTER_NODE* b) {
    uint32_t wa = a->Location.LocationWord;
    uint32_t wb = b->Location.LocationWord;
    const uint32_t fields[4][2] = {
        {PaxLocationSegment(wa), PaxLocationSegment(wb)},
        {PaxLocationBus(wa), PaxLocationBus(wb)},
        {PaxLocationDevice(wa), PaxLocationDevice(wb)},
        {PaxLocationFunction(wa), PaxLocationFunction(wb)},
    };
    for (const auto& f : fields) {
        if (f[0] > f[1]) return 2;
        if (f[0] < f[1]) return 1;
    }
    return 0;
}

namespace {

// Merges two sorted lists; of equal elements the first list's come first.
DGN_ADAPTER_LIST_ELEMENT* Merge(DGN_ADAPTER_LIST_ELEMENT* a, DGN_ADAPTER_LIST_ELEMENT* b,
                                DgnNodeComparison compare) {
    DGN_ADAPTER_LIST_ELEMENT* head = nullptr;
    DGN_ADAPTER_LIST_ELEMENT** link = &head;
    while (a != nullptr && b != nullptr) {
        DGN_ADAPTER_LIST_ELEMENT** lower = compare(&b->Node, &a->Node) == 1 ? &b : &a;
        *link = *lower;
        link = &(*lower)->Next;
        *lower = (*lower)->Next;
    }
    *link = a != nullptr ? a : b;
    return head;
}

}  // namespace

void _DgnSortAdapterList(DGN_ADAPTER_LIST_ELEMENT** head, DgnNodeComparison compare) {
    if (head == nullptr || *head == nullptr || compare == nullptr) return;
    // A stable merge sort: each element ends after the elements it is not lower than that came
    // before it, as an insertion sort leaves them, in n log n comparisons rather than n * n (a
    // list the scan made is in order already, which an insertion from the head walks whole).
    uint32_t count = DgnGetAdapterCount(*head);
    for (uint32_t width = 1; width < count; width *= 2) {
        DGN_ADAPTER_LIST_ELEMENT* rest = *head;
        DGN_ADAPTER_LIST_ELEMENT** link = head;
        while (rest != nullptr) {
            DGN_ADAPTER_LIST_ELEMENT* left = rest;
            DGN_ADAPTER_LIST_ELEMENT* cut = left;
            for (uint32_t i = 1; i < width && cut->Next != nullptr; ++i) cut = cut->Next;
            DGN_ADAPTER_LIST_ELEMENT* right = cut->Next;
            cut->Next = nullptr;
            cut = right;
            for (uint32_t i = 1; i < width && cut != nullptr && cut->Next != nullptr; ++i)
                cut = cut->Next;
            rest = cut != nullptr ? cut->Next : nullptr;
            if (cut != nullptr) cut->Next = nullptr;
            *link = Merge(left, right, compare);
            while (*link != nullptr) link = &(*link)->Next;
        }
    }
}

// ---- Walking and freeing ----------------------------------------------------------------------

DGN_ADAPTER_NODE* DgnGetNthAdapter(DGN_ADAPTER_LIST_ELEMENT* head, int32_t index) {
    if (index < 0) return nullptr;
    for (DGN_ADAPTER_LIST_ELEMENT* e = head; e != nullptr; e = e->Next, --index)
        if (index == 0) return &e->Node;
    return nullptr;
}

uint32_t DgnGetAdapterCount(const DGN_ADAPTER_LIST_ELEMENT* head) {
    uint32_t count = 0;
    for (const DGN_ADAPTER_LIST_ELEMENT* e = head; e != nullptr; e = e->Next) ++count;
    return count;
}

PaxStatus DgnFreeAdapterList(DGN_ADAPTER_LIST_ELEMENT** head) {
    if (head == nullptr) return PAX_INVALID_PARAMETER;
    DGN_ADAPTER_LIST_ELEMENT* e = *head;
    while (e != nullptr) {
        DGN_ADAPTER_LIST_ELEMENT* next = e->Next;
        if (e->Node.AdapterHandle != nullptr) DgnReleaseAdapter(&e->Node);
        PaxFreeAllocatedMemory(e, __FILE__, __LINE__);
        e = next;
    }
    *head = nullptr;
    return PAX_SUCCESS;
}

DGN_ADAPTER_NODE* _DgnFindNodeByHandle(PaxAdapterHandle handle, DGN_ADAPTER_LIST_ELEMENT* head) {
    for (DGN_ADAPTER_LIST_ELEMENT* e = head; e != nullptr; e = e->Next)
        if (e->Node.AdapterHandle == handle) return &e->Node;
    return nullptr;
}

// ---- Device-id filter -------------------------------------------------------------------------

PaxStatus DgnSetAdapterFilter(const DGN_DEVICE_ID_FILTER* table, uint32_t count) {
    // Refused, with the installed table kept, when either the table or the row count is the
    // installed one: a replacement differs in both, or follows a clear.
    if (table == nullptr || table == DeviceIdFilterTable || count == DeviceIdFilterCount)
        return PAX_INVALID_PARAMETER;
    DeviceIdFilterTable = table;
    DeviceIdFilterCount = count;
    return PAX_SUCCESS;
}

PaxStatus DgnClearAdapterFilter() {
    DeviceIdFilterTable = nullptr;
    DeviceIdFilterCount = 0;
    return PAX_SUCCESS;
}
