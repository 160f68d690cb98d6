// The adapter list: the way the rest of the system finds, opens and releases adapters. A list is
// a chain of elements, each one DGN_ADAPTER_NODE followed by the link to the next, one per PCI
// function that passes a filter, sorted by PCI location (segment, bus, device, function).
//
// The caller owns the head (null for an empty list). Building a list frees the one the head
// names first. Building opens no adapter unless asked; callers open the records they keep with
// DgnInitializeAdapter, and DgnFreeAdapterList releases whatever is still open.
//
// Also here: the process-wide device-id filter applied to every later list, and the table of up
// to 16 adapters that the multi-adapter engines drive together. Both are unlocked: one list
// operation at a time per process.
#pragma once

#include <cstdint>

#include "dgn/src/dgnnode.h"
#include "pax/src/paxadaptertypes.h"
#include "pax/src/paxpci.h"
#include "pax/src/paxtypes.h"

struct DGN_ADAPTER_LIST_ELEMENT {
    DGN_ADAPTER_NODE Node;  // first: an element's address is its record's address
    DGN_ADAPTER_LIST_ELEMENT* Next;
};

// Filter kinds of DgnGenerateAdapterList; any other kind takes no function.
constexpr uint32_t DGN_FILTER_ALL = 1;
constexpr uint32_t DGN_FILTER_NETWORK_CLASS = 2;  // base class 2 (network controller)
constexpr uint32_t DGN_FILTER_SUPPORTED = 3;      // some family module supports it
constexpr uint32_t DGN_FILTER_SCAN_CLASS = 10;    // the supporting module's device class

// Matches any value of an id in a filter row.
constexpr uint16_t DGN_FILTER_ANY_ID = 0xFFFF;

#pragma pack(push, 1)
// One row of the device-id filter.
struct DGN_DEVICE_ID_FILTER {
    uint16_t VendorId;
    uint16_t DeviceId;
    uint16_t SubsystemVendorId;
    uint16_t SubsystemId;
};
#pragma pack(pop)
static_assert(sizeof(DGN_DEVICE_ID_FILTER) == 8);

// ---- Lists ----------------------------------------------------------------------------------

// Frees the list *head names, then lists the PCI functions that the kind (and the device-id
// filter) takes, sorted by location; open 1 opens each record while building (InitFlags 0).
// 0 when the list holds a record; DGN_ADAPTER_LIST_NOT_GENERATED (head null) when none; 1 for a
// null head pointer.
PaxStatus DgnGenerateAdapterList(uint32_t filterKind, uint8_t open,
                                 DGN_ADAPTER_LIST_ELEMENT** head);
// The list of the virtual devices of an open adapter, every record opened, in the order the
// adapter reports them. 0 or DGN_ADAPTER_LIST_NOT_GENERATED as above.
PaxStatus DgnGenerateAdapterListForController(PaxAdapterHandle handle,
                                              DGN_ADAPTER_LIST_ELEMENT** head);
// Opens up to `count` virtual functions of an open physical adapter's record (InitFlags
// 0xFF000000); the head of the list of all its virtual functions, null when it has none. The
// caller frees it with DgnFreeAdapterList.
DGN_ADAPTER_LIST_ELEMENT* DgnInitializeVfAdapters(DGN_ADAPTER_NODE* node, uint32_t count);

// The record at a position from 0; null past the end, for a negative index or a null head.
DGN_ADAPTER_NODE* DgnGetNthAdapter(DGN_ADAPTER_LIST_ELEMENT* head, int32_t index);
// The number of records (0 for a null head).
uint32_t DgnGetAdapterCount(const DGN_ADAPTER_LIST_ELEMENT* head);
// Releases every record that holds a handle, frees every element and sets *head to null.
// 1 for a null head pointer.
PaxStatus DgnFreeAdapterList(DGN_ADAPTER_LIST_ELEMENT** head);
// The first record whose adapter handle equals `handle`, null when none does.
DGN_ADAPTER_NODE* _DgnFindNodeByHandle(PaxAdapterHandle handle, DGN_ADAPTER_LIST_ELEMENT* head);

// Appends a record for one location: configImage is a 256-byte header image (null: read from
// the device); device a PAX_DEVICE (null: read from the enumeration). The new element, null when
// memory ran out.
DGN_ADAPTER_LIST_ELEMENT* _DgnAddAdapterByLocation(DGN_ADAPTER_LIST_ELEMENT** head,
                                                   PaxDeviceLocation location,
                                                   const void* configImage, uint8_t open,
                                                   uint32_t initFlags);
DGN_ADAPTER_LIST_ELEMENT* _DgnAddAdapterByLocationEx(DGN_ADAPTER_LIST_ELEMENT** head,
                                                     PaxDeviceLocation location,
                                                     const PAX_DEVICE* device, uint8_t open,
                                                     uint32_t initFlags);

// ---- Device-id filter -----------------------------------------------------------------------

// Installs a caller-owned table of rows (never copied or freed). 1, with nothing changed, for a
// null table or when both the table and the count equal the installed ones; else 0.
PaxStatus DgnSetAdapterFilter(const DGN_DEVICE_ID_FILTER* table, uint32_t count);
// Removes the table; 0.
PaxStatus DgnClearAdapterFilter();

// ---- Multi-adapter table --------------------------------------------------------------------

constexpr uint32_t DGN_MULTI_ADAPTER_MAX = 16;

// Roles of a multi-adapter entry; any non-zero role waits for link first.
constexpr uint32_t DGN_MULTI_ROLE_NONE = 0;
constexpr uint32_t DGN_MULTI_ROLE_TRANSMIT_RECEIVE = 1;
constexpr uint32_t DGN_MULTI_ROLE_TRANSMIT = 2;
constexpr uint32_t DGN_MULTI_ROLE_RECEIVE = 3;

struct DGN_MULTI_ADAPTER_ENTRY {
    DGN_ADAPTER_NODE* Node;  // not owned; the caller keeps the record alive
    uint8_t MacAddress[6];   // copied when the entry is added
    uint32_t Role;           // DGN_MULTI_ROLE_*
    uint32_t NoLink;         // set by the lock-step engine when the adapter has no link
};

// 0; 1 for a null record or address; DGN_MULTI_ADAPTER_LIST_FULL when 16 entries are in use.
PaxStatus _DgnAddMultiAdapterEntry(DGN_ADAPTER_NODE* node, const uint8_t* macAddress,
                                   uint32_t role);
PaxStatus _DgnClearMultiAdapterList();
DGN_MULTI_ADAPTER_ENTRY* _DgnGetMultiAdapterList();
uint32_t _DgnGetMultiAdapterCount();

// ---- Steps of the builders ------------------------------------------------------------------

// Allocates an element, copies the whole scratch record into it and links it at the end. The
// element, or null when the allocation failed (nothing linked).
DGN_ADAPTER_LIST_ELEMENT* _DgnAppendAdapterCopy(const DGN_ADAPTER_NODE* scratch,
                                                DGN_ADAPTER_LIST_ELEMENT** head);
// 1 when a's location is lower, 2 when higher, 0 when equal.
typedef uint32_t (*DgnNodeComparison)(const DGN_ADAPTER_NODE* a, const DGN_ADAPTER_NODE* b);
// Compares segment, bus, device and function of the packed location words, in that order.
uint32_t _DgnComparePciLocation(const DGN_ADAPTER_NODE* a, const DGN_ADAPTER_NODE* b);
// Stable insertion sort of the list in ascending order of the comparison.
void _DgnSortAdapterList(DGN_ADAPTER_LIST_ELEMENT** head, DgnNodeComparison compare);
