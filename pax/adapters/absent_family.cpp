// The stand-in of a family that a program is built without: its module's place in the core's
// module table, empty, and the family's entry points that the core, the diagnostics library and
// the other families name. Built once per family (PAX_ABSENT_MODULE gives its module index) for
// programs that drive only some families, such as one family's unit tests; the deliverables carry
// every family and never link it.
//
// The table operations answer as the family's own module answers a device it does not support:
// the same support test's reads of the configuration header, no device claimed, the unknown
// device's branding, the family's build-consistency key. Every other entry point is reached only
// for a device or port of the family itself, so reaching one means the program was built without
// a family it drives: it says so and stops rather than answer in the family's place.
#include <cstdio>
#include <cstdlib>

#include "dgn/src/dgnfunctiontable.h"
#include "dgn/src/dgnieee.h"
#include "pax/src/paxbranding.h"
#include "pax/src/paxmodule.h"
#include "pax/src/paxpci.h"
#include "pax/src/paxstatus.h"

#ifndef PAX_ABSENT_MODULE
#error "PAX_ABSENT_MODULE names the module index of the family this file stands in for"
#endif

namespace {

[[noreturn, maybe_unused]] void Absent(const char* entry) {
    std::fprintf(stderr, "%s: module %d's family is not built into this program\n", entry,
                 PAX_ABSENT_MODULE);
    std::abort();
}

bool NoDevice(const PCI_DEVICE*) {
    return false;
}

PaxMacType NoMacType(const PCI_DEVICE*) {
    return 0;
}

const PaxBrandingEntry kUnknownDevice[] = {
    {0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFF, PAX_UNKNOWN_DEVICE_TEXT}};

}  // namespace

#define PAX_ABSENT_NAME2(n, operation) PaxModule##n##operation
#define PAX_ABSENT_NAME(n, operation) PAX_ABSENT_NAME2(n, operation)
#define PAX_ABSENT(operation) PAX_ABSENT_NAME(PAX_ABSENT_MODULE, operation)
#define PAX_ABSENT_KEY2(n) PAX_MODULE_KEY_##n
#define PAX_ABSENT_KEY(n) PAX_ABSENT_KEY2(n)

bool PAX_ABSENT(IsDeviceSupported)(const PaxDeviceLocation* location) {
#if PAX_ABSENT_MODULE == 0
    // The 1 GbE module claims the virtual-function records it made without reading them.
    if (_PaxIsVirtualFunctionLocation(location)) {
        if (location->VirtualFunction.ModuleIndex == 0) Absent(__func__);
        return false;
    }
#endif
    return _PaxModuleLocationPasses(location, NoDevice);
}

bool PAX_ABSENT(IsDeviceSupportedByIds)(const PaxPciIdRecord* ids) {
    return _PaxModuleIdsPass(ids, NoDevice);
}

PaxStatus PAX_ABSENT(GetMacType)(const PaxDeviceLocation* location, PaxMacType* macType) {
    return _PaxModuleMacTypeOfLocation(location, macType, NoMacType);
}

PaxStatus PAX_ABSENT(InitializeAdapter)(PaxDeviceLocation location, const PAX_DEVICE*,
                                        PaxAdapterHandle*, uint32_t) {
    PAX_ABSENT(IsDeviceSupported)(&location);
    return PAX_WRONG_MODULE_FOR_DEVICE;
}

PaxStatus PAX_ABSENT(GetBrandingString)(const PaxDeviceLocation* location, char*, uint32_t*) {
    PAX_ABSENT(IsDeviceSupported)(location);
    return PAX_WRONG_MODULE_FOR_DEVICE;
}

PaxStatus PAX_ABSENT(GetBrandingStringByIds)(const PaxPciIdRecord* ids, char* buffer,
                                             uint32_t* length) {
    return _PaxCopyBrandingText(PaxFindBrandingEntry(ids, nullptr, kUnknownDevice, 1), buffer,
                                length);
}

bool PAX_ABSENT(IsModuleEnabled)() {
    return true;
}

uint32_t PAX_ABSENT(GetModuleKey)() {
    return PAX_ABSENT_KEY(PAX_ABSENT_MODULE);
}

PaxStatus PAX_ABSENT(NotifyModule)(uint32_t, uint32_t) {
    return PAX_SUCCESS;
}

PaxStatus PAX_ABSENT(GetVirtualDeviceInformation)(PaxDeviceLocation, PAX_DEVICE*) {
#if PAX_ABSENT_MODULE == 0 || PAX_ABSENT_MODULE == 3
    // Only the family's own virtual-function records lead here.
    Absent(__func__);
#else
    return PAX_SUCCESS;
#endif
}

bool PAX_ABSENT(IsDeviceInScanClass)(const PaxDeviceLocation*) {
    return false;
}

// ---- The family's diagnostics -------------------------------------------------------------

#if PAX_ABSENT_MODULE == 0
PaxStatus _DgnGbmInitializeFunctionTable(DGN_ADAPTER_NODE*) {
    Absent(__func__);
}
PaxStatus IeeeSetupGbmTest(DGN_ADAPTER_NODE*, uint32_t, IeeeTestSetup*) {
    Absent(__func__);
}
PaxStatus IeeeStopGbmTest(DGN_ADAPTER_NODE*) {
    Absent(__func__);
}
#elif PAX_ABSENT_MODULE == 1
PaxStatus _DgnFqmInitializeFunctionTable(DGN_ADAPTER_NODE*) {
    Absent(__func__);
}
PaxStatus IeeeSetupFqmTest(DGN_ADAPTER_NODE*, uint32_t, IeeeTestSetup*) {
    Absent(__func__);
}
#elif PAX_ABSENT_MODULE == 2
PaxStatus _DgnTqmInitializeFunctionTable(DGN_ADAPTER_NODE*) {
    Absent(__func__);
}
#elif PAX_ABSENT_MODULE == 3
PaxStatus _DgnTenxInitializeFunctionTable(DGN_ADAPTER_NODE*) {
    Absent(__func__);
}
PaxStatus IeeeSetupTenxTest(DGN_ADAPTER_NODE*, uint32_t, IeeeTestSetup*) {
    Absent(__func__);
}
PaxStatus IeeeStopTenxTest(DGN_ADAPTER_NODE*) {
    Absent(__func__);
}
PaxStatus IeeeStopXfabTest(DGN_ADAPTER_NODE*) {
    Absent(__func__);
}
PaxStatus IeeeFindExternalPhy(DGN_ADAPTER_NODE*, uint8_t*) {
    Absent(__func__);
}
PaxStatus IeeeSetupExternalPhyTest(DGN_ADAPTER_NODE*, uint32_t, IeeeTestSetup*) {
    Absent(__func__);
}
PaxStatus IeeeStopExternalPhyTest(DGN_ADAPTER_NODE*) {
    Absent(__func__);
}
PaxStatus IeeeSetupSidebandKrTest(DGN_ADAPTER_NODE*, uint32_t, IeeeTestSetup*) {
    Absent(__func__);
}
// The 40 GbE IEEE programs leave the 10 GbE PHY test mode through this family's routine.
void LeaveTenGigabitTestMode(PaxAdapterHandle) {
    Absent(__func__);
}
#elif PAX_ABSENT_MODULE == 4
PaxStatus _DgnWrpInitializeFunctionTable(DGN_ADAPTER_NODE*) {
    Absent(__func__);
}
#elif PAX_ABSENT_MODULE == 5
PaxStatus _DgnFtyInitializeFunctionTable(DGN_ADAPTER_NODE*) {
    Absent(__func__);
}
PaxStatus IeeeSetupFtyTest(DGN_ADAPTER_NODE*, uint32_t, IeeeTestSetup*) {
    Absent(__func__);
}
PaxStatus IeeeStopFtyTest(DGN_ADAPTER_NODE*) {
    Absent(__func__);
}
// The 10 GbE external-PHY programs put a 40 GbE port's PHY in debug mode through this family.
PaxStatus IeeeSetFtyPhyDebugMode(PaxAdapterHandle, uint32_t) {
    Absent(__func__);
}
#elif PAX_ABSENT_MODULE == 6
PaxStatus _DgnSwqInitializeFunctionTable(DGN_ADAPTER_NODE*) {
    Absent(__func__);
}
#endif
