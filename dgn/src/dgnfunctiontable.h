// Filling the test slots of a record: one selector per family module, tried in a fixed order;
// the first whose module claims the device lets that family's diagnostics code fill the slots.
// A device no selector claims keeps every slot null (every test then answers "Not
// Implemented").
#pragma once

#include <cstdint>

#include "dgn/src/dgnnode.h"
#include "pax/src/paxpci.h"
#include "pax/src/paxtypes.h"

// 1 for a null record; zeroes slots 3 to 108, then runs the selectors until one answers 0.
// 0 when a family's initialisation succeeded, else DGN_FUNCTION_TABLE_INIT_FAILURE (slots that
// a failing family already filled stay filled).
PaxStatus _DgnInitFunctionTable(const PaxDeviceLocation* location, DGN_ADAPTER_NODE* node);
// Zeroes slots 3 to 108.
void _DgnClearFunctionTable(DGN_ADAPTER_NODE* node);

// The selectors: PAX_WRONG_MODULE_FOR_DEVICE when their module does not support the device,
// else the result of their family's initialisation. There is none for module 7 (100 GbE).
typedef PaxStatus (*DgnFamilySelector)(const PaxDeviceLocation* location, DGN_ADAPTER_NODE* node);
PaxStatus _DgnModule0InitFunctionTable(const PaxDeviceLocation* location, DGN_ADAPTER_NODE* node);
PaxStatus _DgnModule1InitFunctionTable(const PaxDeviceLocation* location, DGN_ADAPTER_NODE* node);
PaxStatus _DgnModule2InitFunctionTable(const PaxDeviceLocation* location, DGN_ADAPTER_NODE* node);
PaxStatus _DgnModule3InitFunctionTable(const PaxDeviceLocation* location, DGN_ADAPTER_NODE* node);
PaxStatus _DgnModule4InitFunctionTable(const PaxDeviceLocation* location, DGN_ADAPTER_NODE* node);
PaxStatus _DgnModule5InitFunctionTable(const PaxDeviceLocation* location, DGN_ADAPTER_NODE* node);
PaxStatus _DgnModule6InitFunctionTable(const PaxDeviceLocation* location, DGN_ADAPTER_NODE* node);

struct DGN_FAMILY_SELECTOR_ROW {
    DgnFamilySelector Selector;
    uint32_t ModuleIndex;  // the core module whose support test it asks
};
constexpr uint32_t DGN_FAMILY_SELECTOR_COUNT = 7;
// The selectors in the order they are tried.
extern const DGN_FAMILY_SELECTOR_ROW DgnFamilySelectors[DGN_FAMILY_SELECTOR_COUNT];

// The families' diagnostics initialisations (each fills the slots of a record whose device its
// module claims and returns 0).
typedef PaxStatus (*DgnFamilyInitialization)(DGN_ADAPTER_NODE* node);
PaxStatus _DgnGbmInitializeFunctionTable(DGN_ADAPTER_NODE* node);   // module 0, 1 GbE
PaxStatus _DgnFqmInitializeFunctionTable(DGN_ADAPTER_NODE* node);   // module 1, 10/100
PaxStatus _DgnTqmInitializeFunctionTable(DGN_ADAPTER_NODE* node);   // module 2, first 10 GbE
PaxStatus _DgnTenxInitializeFunctionTable(DGN_ADAPTER_NODE* node);  // module 3, 10 GbE
PaxStatus _DgnWrpInitializeFunctionTable(DGN_ADAPTER_NODE* node);   // module 4, iWARP
PaxStatus _DgnFtyInitializeFunctionTable(DGN_ADAPTER_NODE* node);   // module 5, 40 GbE
PaxStatus _DgnSwqInitializeFunctionTable(DGN_ADAPTER_NODE* node);   // module 6, switch host
