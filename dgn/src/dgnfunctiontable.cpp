// The test-slot set-up of a record: the family selectors, tried in order.
#include "dgn/src/dgnfunctiontable.h"

#include <cstring>

#include "dgn/src/dgnstatus.h"
#include "pax/src/paxmodule.h"
#include "pax/src/paxstatus.h"

namespace {

// The support test goes through the module registry, so a module put in for tests is asked as
// the built-in one would be.
PaxStatus SelectFamily(uint32_t module, DgnFamilyInitialization initialize,
                       const PaxDeviceLocation* location, DGN_ADAPTER_NODE* node) {
    if (!PaxModuleIsDeviceSupported(location, module)) return PAX_WRONG_MODULE_FOR_DEVICE;
    return initialize(node);
}

}  // namespace

PaxStatus _DgnModule0InitFunctionTable(const PaxDeviceLocation* location, DGN_ADAPTER_NODE* node) {
    return SelectFamily(0, _DgnGbmInitializeFunctionTable, location, node);
}
PaxStatus _DgnModule1InitFunctionTable(const PaxDeviceLocation* location, DGN_ADAPTER_NODE* node) {
    return SelectFamily(1, _DgnFqmInitializeFunctionTable, location, node);
}
PaxStatus _DgnModule2InitFunctionTable(const PaxDeviceLocation* location, DGN_ADAPTER_NODE* node) {
    return SelectFamily(2, _DgnTqmInitializeFunctionTable, location, node);
}
PaxStatus _DgnModule3InitFunctionTable(const PaxDeviceLocation* location, DGN_ADAPTER_NODE* node) {
    return SelectFamily(3, _DgnTenxInitializeFunctionTable, location, node);
}
PaxStatus _DgnModule4InitFunctionTable(const PaxDeviceLocation* location, DGN_ADAPTER_NODE* node) {
    return SelectFamily(4, _DgnWrpInitializeFunctionTable, location, node);
}
PaxStatus _DgnModule5InitFunctionTable(const PaxDeviceLocation* location, DGN_ADAPTER_NODE* node) {
    return SelectFamily(5, _DgnFtyInitializeFunctionTable, location, node);
}
PaxStatus _DgnModule6InitFunctionTable(const PaxDeviceLocation* location, DGN_ADAPTER_NODE* node) {
    return SelectFamily(6, _DgnSwqInitializeFunctionTable, location, node);
}

const DGN_FAMILY_SELECTOR_ROW DgnFamilySelectors[DGN_FAMILY_SELECTOR_COUNT] = {
    {_DgnModule0InitFunctionTable, 0}, {_DgnModule1InitFunctionTable, 1},
    {_DgnModule2InitFunctionTable, 2}, {_DgnModule3InitFunctionTable, 3},
    {_DgnModule4InitFunctionTable, 4}, {_DgnModule5InitFunctionTable, 5},
    {_DgnModule6InitFunctionTable, 6},
};

void _DgnClearFunctionTable(DGN_ADAPTER_NODE* node) {
    if (node != nullptr) std::memset(&node->TestFunctions, 0, sizeof node->TestFunctions);
}

PaxStatus _DgnInitFunctionTable(const PaxDeviceLocation* location, DGN_ADAPTER_NODE* node) {
    if (node == nullptr) return PAX_INVALID_PARAMETER;
    _DgnClearFunctionTable(node);
    // A module that claims the device but whose family set-up fails lets the later selectors
    // run; their modules normally do not claim it.
    PaxStatus status = PAX_WRONG_MODULE_FOR_DEVICE;
    for (const DGN_FAMILY_SELECTOR_ROW& row : DgnFamilySelectors) {
        status = row.Selector(location, node);
        if (status == PAX_SUCCESS) return PAX_SUCCESS;
    }
    return _DgnMakeStatus(DGN_FUNCTION_TABLE_INIT_FAILURE);
}
