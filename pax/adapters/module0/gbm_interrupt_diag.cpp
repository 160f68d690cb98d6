#include "pax/adapters/module0/gbm_interrupt_diag.h"

#include <algorithm>
#include <cstring>
#include <initializer_list>

#include "dgn/src/dgnmsi.h"
#include "dgn/src/dgnteststatus.h"
#include "pax/src/paxadapter.h"
#include "pax/src/paxdebug.h"
#include "pax/src/paxos.h"
#include "pax/src/paxpci.h"
#include "pax/src/paxslots.h"
#include "pax/src/paxstatus.h"

namespace {

constexpr uint32_t kIcr = 0xC0;
constexpr uint32_t kIcs = 0xC8;
constexpr uint32_t kIms = 0xD0;
constexpr uint32_t kImc = 0xD8;
constexpr uint32_t kGpie = 0x1514;

void Trace(const char* format, auto... args) {
    PaxPrintDebugMessage(DGN_INTERRUPT_DEBUG, format, args...);
}

void Mark(uint8_t map[32], std::initializer_list<uint32_t> bits, uint8_t value = 1) {
    for (uint32_t b : bits) map[b] = value;
}

}  // namespace

void _DgnGbmMaskAllInterrupts(PaxAdapterHandle handle) {
    uint32_t icr = 0;
    PaxWriteMacRegister32(handle, kImc, 0xFFFFFFFF);
    PaxSleepMilliseconds(10);
    PaxReadMacRegister32(handle, kIcr, &icr);
}

void _DgnGbmGetInterruptCauseMap(uint32_t macId, uint8_t map[32]) {
    std::memset(map, 0, 32);
    Mark(map, {0, 1, 2, 3, 4, 6, 7});
    switch (macId) {
        case 0:
            break;
        case 1:
            Mark(map, {5, 8});
            break;
        case 2:
        case 4:
        case 5:
            break;
        case 3:
        case 6:
            Mark(map, {9, 10});
            break;
        case 30:
        case 31:
            Mark(map, {9, 15, 16, 17, 18});
            Mark(map, {3}, 0);
            break;
        case 50:
        case 51:
        case 52:
            Mark(map, {5, 9, 12, 15, 16, 17, 18, 19, 20, 21});
            break;
        case 60:
            Mark(map, {9, 10, 11, 12, 13, 14, 18, 20, 21, 22, 23, 24, 25, 26, 28});
            break;
        case 62:
            Mark(map, {5, 8, 9, 11, 12, 13, 14, 15, 18, 20, 22, 23, 24, 25, 26, 28, 30});
            Mark(map, {1}, 0);
            break;
        default:  // 7, 8, 11, 13, 20 and every later MAC id not named above
            Mark(map, {9, 10, 12, 15, 16});
            break;
    }
}

bool _DgnGbmTestInterruptCauses(DGN_ADAPTER_NODE* node) {
    PaxAdapterHandle h = node->AdapterHandle;
    uint8_t map[32];
    _DgnGbmGetInterruptCauseMap(PaxGetAdapterMacType(h), map);
    bool passed = true;
    uint32_t tested = 0;
    for (uint32_t b = 0; b < 32 && passed; ++b) {
        if (map[b] == 0) continue;
        const uint32_t mask = 1u << b;
        _DgnGbmMaskAllInterrupts(h);
        Trace(" Pass %d, Setting ICS for bit %x\n", b, mask);
        PaxWriteMacRegister32(h, kIcs, mask);
        PaxSleepMilliseconds(10);
        uint32_t icr = 0;
        PaxReadMacRegister32(h, kIcr, &icr);
        Trace(" Pass %d, Read ICR: %x\n", b, icr);
        if (icr & mask) {
            ++tested;
            PaxSleepMilliseconds(10);
        } else {
            Trace(" Failed. The ICR did not respond to the ICS trigger for bit %d\n", mask);
            passed = false;
        }
    }
    _DgnGbmMaskAllInterrupts(h);
    return passed && tested != 0;
}

PaxStatus _DgnGbmTestInterrupt(DGN_ADAPTER_NODE* node) {
    PaxAdapterHandle h = node->AdapterHandle;
    const uint32_t mac = PaxGetAdapterMacType(h);
    _DgnGbmMaskAllInterrupts(h);
    Trace("Resetting Adapter to put into known state.\n");
    PaxResetAdapter(h);
    const PaxAdapterStructure* adapter = PaxGetAdapterStructure(h);
    if (mac >= 68 && adapter != nullptr && adapter->RevisionId == 0) {
        uint32_t gpie = 0;
        PaxReadMacRegister32(h, kGpie, &gpie);
        PaxWriteMacRegister32(h, kGpie, gpie & ~0x10u);
    }
    const bool causes = _DgnGbmTestInterruptCauses(node);
    PaxStatus status = causes ? PAX_SUCCESS : _DgnMakeStatus(DGN_INTERRUPT_TEST_FAILED);
    if (mac == 53 || mac == 54) return status;

    DgnSetupMsiXTestVectors(node);
    node->MsixTableSize = 0;  // the MSI test leaves MSI-X alone
    if (causes && node->MsiMessagePage != nullptr) {
        uint8_t map[32];
        _DgnGbmGetInterruptCauseMap(mac, map);
        status = _DgnGenericTestMsiInterrupt(node, kIcr, kIcs, kImc, kIms, map);
    }
    DgnReleaseMsiXTestVectors(node);
    PaxStopAdapter(h);
    return status;
}

namespace {

// MAC ids 62 and above.
constexpr DgnMsixMaskedTest kFelku = {
    .title = "Entering felku MSI-X Interrupt Test\n",
    .pendingName = "PBACL (0x5b68)",
    .causeSet = 0x1520,
    .maskSet = 0x1524,
    .maskClear = 0x1528,
    .autoClear = 0x152C,
    .cause = 0x1580,
    .gpie = kGpie,
    .pending = 0x5B68,
    .cleanupMaskSet = kIms,
    .cleanupMaskClear = kImc,
    .cleanupCause = kIcr,
};

}  // namespace

PaxStatus _DgnGbmRunMsixTest(DGN_ADAPTER_NODE* node) {
    const uint32_t mac = PaxGetAdapterMacType(node->AdapterHandle);
    if (mac >= 62) return _DgnGenericTestMsixMaskedVectors(node, kFelku);
    Trace("No MSI-X test for MAC id %d\n", mac);
    return PAX_FEATURE_NOT_SUPPORTED;
}

PaxStatus _DgnGbmTestMsiXInterrupts(DGN_ADAPTER_NODE* node) {
    return DgnRunMsixTest(node, _DgnGbmRunMsixTest);
}
