// The supported test-type list of an adapter and the query on it.
#include "dgn/src/dgnservices.h"

#include "pax/src/paxinit.h"
#include "pax/src/paxmodule.h"
#include "pax/src/paxos.h"
#include "pax/src/paxstatus.h"

namespace {

constexpr uint32_t kFortyGigabitModule = 5;
constexpr uint32_t kInitFlagBit28 = 0x10000000;

// Without the driver the framework knows the types itself: the 40 GbE family has none of the
// external ones unless it was opened with bit 28.
PaxStatus DriverlessTypes(DGN_ADAPTER_NODE* node, uint32_t count, uint32_t* types) {
    const bool fortyGigabit = PaxModuleIsDeviceSupported(&node->Location, kFortyGigabitModule);
    uint32_t at = 0;
    auto add = [&](uint32_t type) {
        if (at < count) types[at] = type;
        ++at;
    };
    if (!fortyGigabit || (node->InitFlags & kInitFlagBit28) != 0) {
        add(DGN_TEST_TYPE_EEPROM);
        add(DGN_TEST_TYPE_REGISTER);
    }
    if (!fortyGigabit) add(DGN_TEST_TYPE_FIFO);
    return PAX_INVALID_PARAMETER;
}

}  // namespace

PaxStatus DgnGetSupportedLinkModes(DGN_ADAPTER_NODE* node, uint32_t* count, uint32_t* types) {
    if (node == nullptr || count == nullptr) return PAX_INVALID_PARAMETER;
    if (types == nullptr) {
        *count = DGN_MAX_SUPPORTED_TEST_TYPES;
        return PAX_NOT_ENOUGH_SPACE;
    }
    if (PaxIsDriverlessMode()) return DriverlessTypes(node, *count, types);
    if (node->TestFunctions.DgnFuncGetSupportedLinkModes == nullptr) return PAX_NOT_IMPLEMENTED;
    PaxStatus status = node->TestFunctions.DgnFuncGetSupportedLinkModes(node, count, types);
    if (status != PAX_SUCCESS || *count >= DGN_MAX_SUPPORTED_TEST_TYPES) return status;
    for (uint32_t i = 0; i < *count; ++i) {
        if (types[i] == DGN_TEST_TYPE_MAC_LOOPBACK || types[i] == DGN_TEST_TYPE_PHY_LOOPBACK) {
            types[(*count)++] = DGN_TEST_TYPE_LOOPBACK;
            break;
        }
    }
    return status;
}

uint8_t DgnIsLinkModeSupported(DGN_ADAPTER_NODE* node, uint32_t type) {
    uint32_t types[DGN_MAX_SUPPORTED_TEST_TYPES] = {};
    uint32_t count = DGN_MAX_SUPPORTED_TEST_TYPES;
    DgnGetSupportedLinkModes(node, &count, types);
    // A family that answers more entries than it was given room for is read no further.
    if (count > DGN_MAX_SUPPORTED_TEST_TYPES) count = DGN_MAX_SUPPORTED_TEST_TYPES;
    for (uint32_t i = 0; i < count; ++i)
        if (types[i] == type) return 1;
    return 0;
}

PaxStatus _DgnReplaceFamilyScratch(DGN_ADAPTER_NODE* node, uint32_t size) {
    if (node == nullptr) return PAX_INVALID_PARAMETER;
    if (node->FamilyScratch != nullptr)
        PaxFreeAllocatedMemory(node->FamilyScratch, __FILE__, __LINE__);
    node->FamilyScratch = PaxAllocateMemory(size, __FILE__, __LINE__);
    return PAX_SUCCESS;
}
