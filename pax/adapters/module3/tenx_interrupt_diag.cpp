#include "pax/adapters/module3/tenx_interrupt_diag.h"

#include <cstring>

#include "dgn/src/dgnmsi.h"
#include "dgn/src/dgnteststatus.h"
#include "pax/adapters/module3/tenx_i.h"
#include "pax/src/paxadapter.h"
#include "pax/src/paxdebug.h"
#include "pax/src/paxos.h"
#include "pax/src/paxslots.h"

namespace {

constexpr uint32_t kEicr = 0x800;
constexpr uint32_t kEics = 0x808;
constexpr uint32_t kEims = 0x880;
constexpr uint32_t kEimc = 0x888;
constexpr uint32_t kGpie = 0x898;
constexpr uint32_t kEiac = 0x810;
constexpr uint32_t kPbacl = 0x11068;
constexpr uint32_t kGpieEiame = 1u << 30;
// MSI-X mode, with auto-mask and the PBA support the MSI-X test needs.
constexpr uint32_t kGpieMsix = (1u << 31) | kGpieEiame | (1u << 4);

constexpr DgnMsixMaskedTest kAutoClear = {
    .title = "Entering 10 Gigabit MSI-X Interrupt Test\n",
    .pendingName = "PBACL",
    .causeSet = kEics,
    .maskSet = kEims,
    .maskClear = kEimc,
    .autoClear = kEiac,
    .cause = kEicr,
    .gpie = kGpie,
    .pending = kPbacl,
    .cleanupMaskSet = kEims,
    .cleanupMaskClear = kEimc,
    .cleanupCause = kEicr,
};

void Trace(const char* format, auto... args) {
    PaxPrintDebugMessage(DGN_INTERRUPT_DEBUG, format, args...);
}

}  // namespace

void _DgnTenxMaskAllInterrupts(PaxAdapterHandle handle) {
    uint32_t eicr = 0;
    PaxWriteMacRegister32(handle, kEimc, 0xFFFFFFFF);
    PaxSleepMilliseconds(10);
    PaxReadMacRegister32(handle, kEicr, &eicr);
}

void _DgnTenxGetInterruptTestBits(DGN_ADAPTER_NODE* node, uint8_t bits[32]) {
    std::memset(bits, 0, 32);
    for (uint32_t b = 0; b < 20; ++b) bits[b] = 1;
    bits[30] = 1;
    if (PaxGetAdapterMacType(node->AdapterHandle) == PAX_MAC_TENX_TARKA) bits[31] = 1;
}

PaxStatus _DgnTenxTestInterrupt(DGN_ADAPTER_NODE* node) {
    PaxAdapterHandle h = node->AdapterHandle;
    _DgnTenxMaskAllInterrupts(h);
    Trace("Resetting Adapter to put into known state.\n");
    PaxResetAdapter(h);
    DgnSetupMsiXTestVectors(node);
    node->MsixTableSize = 0;  // the MSI test leaves MSI-X alone
    PaxStatus status = PAX_SUCCESS;
    if (node->MsiMessagePage != nullptr) {
        uint8_t bits[32];
        _DgnTenxGetInterruptTestBits(node, bits);
        uint32_t gpie = 0;
        PaxReadMacRegister32(h, kGpie, &gpie);
        PaxWriteMacRegister32(h, kGpie, gpie | kGpieEiame);
        status = _DgnGenericTestMsiInterrupt(node, kEicr, kEics, kEimc, kEims, bits);
        PaxReadMacRegister32(h, kGpie, &gpie);
        PaxWriteMacRegister32(h, kGpie, gpie & ~kGpieEiame);
    } else {
        // Nothing was tested: that is no pass.
        Trace("MSI test is unsupported.\n");
        status = _DgnMakeStatus(DGN_INTERRUPT_TEST_FAILED);
    }
    DgnReleaseMsiXTestVectors(node);
    PaxStopAdapter(h);
    return status;
}

PaxStatus _DgnTenxTestMsiXInterrupts(DGN_ADAPTER_NODE* node) {
    return DgnRunMsixTest(node, [](DGN_ADAPTER_NODE* n) {
        PaxAdapterHandle h = n->AdapterHandle;
        if (PaxGetAdapterMacType(h) == PAX_MAC_TENX_TARKA) {
            Trace("No MSI-X test for this MAC type\n");
            return PaxStatus{PAX_FEATURE_NOT_SUPPORTED};
        }
        uint32_t gpie = 0;
        PaxReadMacRegister32(h, kGpie, &gpie);
        PaxWriteMacRegister32(h, kGpie, gpie | kGpieMsix);
        const PaxStatus status = _DgnGenericTestMsixMaskedVectors(n, kAutoClear);
        PaxReadMacRegister32(h, kGpie, &gpie);
        PaxWriteMacRegister32(h, kGpie, gpie & ~kGpieMsix);
        return status;
    });
}
