// The process-wide table of the adapters that the multi-adapter engines drive together.
#include <cstring>

#include "dgn/src/dgnlist.h"
#include "dgn/src/dgnstatus.h"

namespace {

DGN_MULTI_ADAPTER_ENTRY MultiAdapterTable[DGN_MULTI_ADAPTER_MAX];
uint32_t MultiAdapterCount = 0;

}  // namespace

PaxStatus _DgnAddMultiAdapterEntry(DGN_ADAPTER_NODE* node, const uint8_t* macAddress,
                                   uint32_t role) {
    if (node == nullptr || macAddress == nullptr) return PAX_INVALID_PARAMETER;
    if (MultiAdapterCount >= DGN_MULTI_ADAPTER_MAX)
        return _DgnMakeStatus(DGN_MULTI_ADAPTER_LIST_FULL);
    DGN_MULTI_ADAPTER_ENTRY& entry = MultiAdapterTable[MultiAdapterCount++];
    entry.Node = node;
    std::memcpy(entry.MacAddress, macAddress, sizeof entry.MacAddress);
    entry.Role = role;
    entry.NoLink = 0;
    return PAX_SUCCESS;
}

PaxStatus _DgnClearMultiAdapterList() {
    std::memset(MultiAdapterTable, 0, sizeof MultiAdapterTable);
    MultiAdapterCount = 0;
    return PAX_SUCCESS;
}

DGN_MULTI_ADAPTER_ENTRY* _DgnGetMultiAdapterList() {
    return MultiAdapterTable;
}

uint32_t _DgnGetMultiAdapterCount() {
    return MultiAdapterCount;
}
