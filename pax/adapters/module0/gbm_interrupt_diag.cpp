/*
 * Raises interrupt causes by software on a 1 GbE MAC and checks that they arrive, first in ICR,
 * then as MSI or MSI-X messages. The interrupt test resets the adapter, walks a per-MAC cause map
 * through ICS and ICR, and hands the same map to the generic MSI test once the causes have passed.
 * The MSI-X entry gives a shared runner a callback that picks one of three variants by MAC id. A
 * separate check raises one cause with the system interrupt hooked up. The tests depend on order:
 * mask, empty ICR by reading it, raise, wait, read.
 */
#include "pax/adapters/module0/gbm_interrupt_diag.h"

#include <algorithm>
#include <cstring>
#include <initializer_list>

#include "chipcode/gqb/gqb_ids.h"
#include "dgn/src/dgnmsi.h"
#include "dgn/src/dgnteststatus.h"
#include "pax/src/paxadapter.h"
#include "pax/src/paxdebug.h"
#include "pax/src/paxinit.h"
#include "pax/src/paxos.h"
#include "pax/src/paxpci.h"
#include "pax/src/paxslots.h"
#include "pax/src/paxstatus.h"

namespace {

// IMS and IMC act on the bits written as 1, so a single cause can be unmasked or masked without
// reading the current mask first.
constexpr uint32_t kIcr = 0xC0;
constexpr uint32_t kIcs = 0xC8;
constexpr uint32_t kIms = 0xD0;
constexpr uint32_t kImc = 0xD8;
constexpr uint32_t kGpie = 0x1514;

void Trace(const char* format, auto... args) {
    PaxPrintDebugMessage(DGN_INTERRUPT_DEBUG, format, args...);
}

// The bits index the map directly, so they must stay below 32. A value of 0 takes a cause back out
// after the common set has put it in.
void Mark(uint8_t map[32], std::initializer_list<uint32_t> bits, uint8_t value = 1) {
    for (uint32_t b : bits) map[b] = value;
}

}  // namespace

// The order matters: masking first stops further delivery, the wait lets what is under way settle,
// and the ICR read comes last for its side effect of emptying the register. Its value is dropped.
void _DgnGbmMaskAllInterrupts(PaxAdapterHandle handle) {
    uint32_t icr = 0;
    PaxWriteMacRegister32(handle, kImc, 0xFFFFFFFF);
    PaxSleepMilliseconds(10);
    PaxReadMacRegister32(handle, kIcr, &icr);
}

// Starts from the causes common to the family and then adds or removes per MAC id. For
// GQB_LIB_FELKE that gives bits 0, 1, 2, 4, 6, 7, 9 and 15 to 18: bit 3 from the common set is
// taken out again. The interrupt test uses the map twice, for the ICR loop and for the MSI test.
void _DgnGbmGetInterruptCauseMap(uint32_t macId, uint8_t map[32]) {
    std::memset(map, 0, 32);
    Mark(map, {0, 1, 2, 3, 4, 6, 7});
    switch (macId) {
        case 0:
            break;
        case GQB_LIB_DORNU:
            Mark(map, {5, 8});
            break;
        case 2:
        case 4:
        case 5:
            break;
        case GQB_LIB_DORPA:
        case GQB_LIB_DORPE:
            Mark(map, {9, 10});
            break;
        case GQB_LIB_FELKE:
        case GQB_LIB_FELKI:
            Mark(map, {9, 15, 16, 17, 18});
            Mark(map, {3}, 0);
            break;
        case GQB_LIB_UVARLAN:
        case GQB_LIB_UVATLAN:
        case GQB_LIB_UVAZLAN:
            Mark(map, {5, 9, 12, 15, 16, 17, 18, 19, 20, 21});
            break;
        case GQB_LIB_FELKO:
            Mark(map, {9, 10, 11, 12, 13, 14, 18, 20, 21, 22, 23, 24, 25, 26, 28});
            break;
        case GQB_LIB_FELKU:
            Mark(map, {5, 8, 9, 11, 12, 13, 14, 15, 18, 20, 22, 23, 24, 25, 26, 28, 30});
            Mark(map, {1}, 0);
            break;
        default:  // 7, 8, 11, 13, 20 and every later MAC id not named above
            // An id without a case of its own is still tested, with twelve causes: the seven
            // common ones and these five.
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
    // The loop ends at the first cause that does not respond, so the trace stops at the one to
    // look at.
    for (uint32_t b = 0; b < 32 && passed; ++b) {
        if (map[b] == 0) continue;
        const uint32_t mask = 1u << b;
        // Masking and emptying ICR before each cause keeps a bit left by the previous round from
        // being taken for this one's.
        _DgnGbmMaskAllInterrupts(h);
        Trace(" Pass %d, Setting ICS for bit %x\n", b, mask);
        PaxWriteMacRegister32(h, kIcs, mask);
        PaxSleepMilliseconds(10);
        uint32_t icr = 0;
        PaxReadMacRegister32(h, kIcr, &icr);
        Trace(" Pass %d, Read ICR: %x\n", b, icr);
        // Just the raised bit is looked at, so another cause that happens to be set at the same
        // time does not fail the test.
        if (icr & mask) {
            ++tested;
            PaxSleepMilliseconds(10);
        } else {
            Trace(" Failed. The ICR did not respond to the ICS trigger for bit %d\n", mask);
            passed = false;
        }
    }
    // Runs after a failure too, so the adapter is left with its causes masked either way.
    _DgnGbmMaskAllInterrupts(h);
    return passed && tested != 0;
}

// The causes are tested first and decide whether the MSI part runs at all; a failed cause keeps
// its status through the rest of the function.
PaxStatus _DgnGbmTestInterrupt(DGN_ADAPTER_NODE* node) {
    PaxAdapterHandle h = node->AdapterHandle;
    const uint32_t mac = PaxGetAdapterMacType(h);
    _DgnGbmMaskAllInterrupts(h);
    Trace("Resetting Adapter to put into known state.\n");
    PaxResetAdapter(h);
    const PaxAdapterStructure* adapter = PaxGetAdapterStructure(h);
    // Done after the reset, so that the reset cannot undo it. The read-modify-write drops bit 4
    // and keeps the other GPIE bits.
    if (mac >= GQB_LIB_SABRI && adapter != nullptr && adapter->RevisionId == 0) {
        uint32_t gpie = 0;
        PaxReadMacRegister32(h, kGpie, &gpie);
        PaxWriteMacRegister32(h, kGpie, gpie & ~0x10u);
    }
    const bool causes = _DgnGbmTestInterruptCauses(node);
    PaxStatus status = causes ? PAX_SUCCESS : _DgnMakeStatus(DGN_INTERRUPT_TEST_FAILED);
    // These two MAC ids end with the result of the causes, before the test vectors are set up, so
    // there is nothing to release.
    if (mac == GQB_LIB_WENDALLAN || mac == GQB_LIB_WENDIXLAN) return status;

    DgnSetupMsiXTestVectors(node);
    node->MsixTableSize = 0;  // the MSI test leaves MSI-X alone
    // Without a message page the MSI part is skipped and the result of the causes stands.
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

constexpr uint32_t kIvar = 0xE4;
constexpr uint32_t kCtrlExt = 0x18;
constexpr uint32_t kEics = 0x1520;
constexpr uint32_t kEims = 0x1524;
constexpr uint32_t kEimc = 0x1528;
constexpr uint32_t kEiac = 0x152C;
constexpr uint32_t kEicr = 0x1580;
// First of a row of 32-bit registers, one per vector: vector v is at 0x1600 + 4 * v, so vector 3
// is at 0x160C.
constexpr uint32_t kMsixbm = 0x1600;
constexpr uint32_t kOtherVector = 0x80000000;  // felko: the vector of the legacy causes
constexpr uint32_t kOtherCause = 0x4000000;    // an ICR cause that reaches it

void WriteEach(PaxAdapterHandle h, std::initializer_list<uint32_t> registers, uint32_t value) {
    for (uint32_t reg : registers) {
        PaxWriteMacRegister32(h, reg, value);
        PaxSleepMicroseconds(1);
    }
}

}  // namespace

// Tests each enabled vector as the target of the routed causes. A cause passes when its ICR bit is
// set and the vector's message word was written; the first miss ends the test.
PaxStatus _DgnGbmFelkiMsixTest(DGN_ADAPTER_NODE* node) {
    PaxAdapterHandle h = node->AdapterHandle;
    Trace("Entering felki MSI-X Interrupt Test\n");
    uint32_t value = 0;
    PaxReadMacRegister32(h, kCtrlExt, &value);
    PaxWriteMacRegister32(h, kCtrlExt, value | 0x80000000);
    DgnMsixRun run(node);
    if (!run.Ready()) return _DgnMakeStatus(DGN_INTERRUPT_TEST_FAILED);
    const uint32_t n = DgnEnabledMsixVectors(node);
    Trace("%d MSIx vectors enabled by word 0x1B in EEPROM\n", n);
    WriteEach(h, {kIms, kImc}, 0);
    PaxReadMacRegister32(h, kIcr, &value);
    run.Program(node->MsixVectorCount);

    // Every cause the routing register has a field for (ICR bits 20 up, one per vector the node
    // built, no further than bit 31) must arrive as the vector IVAR sends it to.
    const uint32_t lastCause = std::min(20 + node->MsixVectorCount, 32u);
    uint32_t completed = 0;
    bool failed = false;
    for (uint32_t v = 0; v < n && !failed; ++v) {
        const DGN_MSIX_VECTOR& r = node->MsixVectors[v];
        // IVAR takes five four-bit fields, here filled alike: the vector number in the low bits
        // and 0x8 to mark the field in use. Vector 2 gives 0x22222 | 0x88888 = 0xAAAAA.
        const uint32_t ivar = v | v << 4 | v << 8 | v << 12 | v << 16 | 0x88888;
        PaxWriteMacRegister32(h, kIvar, ivar);
        Trace("Testing MSIx for vector %d. Wrote 0x%08x to IVAR\n", v, ivar);
        // With five vectors built lastCause is 25, so bits 20 to 24 are raised; from twelve
        // vectors on the range ends at bit 31.
        for (uint32_t b = 20; b < lastCause && !failed; ++b) {
            const uint32_t bit = 1u << b;
            // Masked before the message word is zeroed, so a late message of the previous cause
            // does not land in the cleared word.
            _DgnGbmMaskAllInterrupts(h);
            *static_cast<volatile uint32_t*>(r.MessageWord) = 0;
            Trace(" Bit %d, Setting IMS for bit %x\n", b, bit);
            PaxWriteMacRegister32(h, kIms, bit);
            Trace(" Bit %d, Setting ICS for bit %x\n", b, bit);
            PaxWriteMacRegister32(h, kIcs, bit);
            PaxSleepMilliseconds(10);
            uint32_t icr = 0;
            PaxReadMacRegister32(h, kIcr, &icr);
            Trace(" Bit %d, Read ICR: %x\n", b, icr);
            // Read through volatile because the device stores this word, which the compiler cannot
            // see.
            const uint32_t word = *static_cast<volatile uint32_t*>(r.MessageWord);
            if (!(icr & bit)) {
                Trace(" Failed. The ICR did not respond to the ICS trigger for bit %d\n", bit);
                failed = true;
            } else if (!DgnMsixDelivered(r)) {
                Trace(" MSI-X Interrupt Test: Failed. Message Received/Expected %8.8X/%8.8X\n",
                      word, r.ClearMask);
                failed = true;
            } else {
                Trace(" Bit %d, Received MSIx message buffer of 0x%08x correctly\n", b, word);
                Trace(" Pass %d, Clearing IMC for bit %x\n", b, bit);
                PaxWriteMacRegister32(h, kImc, bit);
                PaxSleepMilliseconds(10);
            }
        }
        // A vector counts when its whole range of causes passed, so completed reaches n just when
        // nothing failed.
        if (!failed) ++completed;
    }
    _DgnGbmMaskAllInterrupts(h);
    run.RestoreMode();
    return completed == n && n != 0 ? PAX_SUCCESS : _DgnMakeStatus(DGN_INTERRUPT_TEST_FAILED);
}

// Runs two rounds: one that checks the message and the exact EICR value, and one with auto-clear
// on that checks that EICR is empty afterwards.
PaxStatus _DgnGbmFelkoMsixTest(DGN_ADAPTER_NODE* node) {
    PaxAdapterHandle h = node->AdapterHandle;
    Trace("Entering felko MSI-X Interrupt Test\n");
    DgnMsixRun run(node);
    if (!run.Ready()) return _DgnMakeStatus(DGN_INTERRUPT_TEST_FAILED);
    // The list's backing array lives as long as this variable, so the same registers can be zeroed
    // again at the end.
    const auto all = {kEicr, kEims, kEimc, kEiac, kIcr, kIms, kImc};
    WriteEach(h, all, 0);
    run.Program(node->MsixVectorCount);
    const uint32_t n = node->MsixVectorCount;
    uint32_t mask = 0;
    for (uint32_t v = 0; v < n; ++v) {
        PaxWriteMacRegister32(h, kMsixbm + 4 * v, node->MsixVectors[v].VectorBit);
        mask |= node->MsixVectors[v].VectorBit;
    }
    for (uint32_t v = 0; v < n; ++v) PaxSetKernelMemory(node->MsixVectors[v].MessageWord, 0, 4);
    PaxWriteMacRegister32(h, kEims, mask);

    // Vector v's cause raised; true when its message came. With exact, EICR must hold that cause
    // alone.
    auto trigger = [&](uint32_t v, bool exact) {
        const DGN_MSIX_VECTOR& r = node->MsixVectors[v];
        // The legacy vector is not raised through EICS but by a legacy cause, unmasked in IMS and
        // then set in ICS.
        if (r.VectorBit == kOtherVector) {
            PaxWriteMacRegister32(h, kIms, kOtherCause);
            PaxWriteMacRegister32(h, kIcs, kOtherCause);
        } else {
            PaxWriteMacRegister32(h, kEics, r.VectorBit);
        }
        Trace(" MSI-X Interrupt Test: Pass %d, Setting EICS for bit %x\n", v, r.VectorBit);
        PaxSleepMicroseconds(50);
        if (exact) {
            uint32_t eicr = 0;
            PaxReadMacRegister32(h, kEicr, &eicr);
            Trace(" MSI-X Interrupt Test: Pass %d, Read EICR: %x\n", v, eicr);
            // An exact match is required, so a bit still standing from an earlier vector fails
            // this one as well.
            if (eicr != r.VectorBit) return false;
        }
        if (DgnMsixDelivered(r)) return true;
        Trace(" MSI-X Interrupt Test: Failed. Message Received/Expected %8.8X/%8.8X\n",
              *static_cast<volatile uint32_t*>(r.MessageWord), r.ClearMask);
        return false;
    };
    uint32_t triggered = 0;
    while (triggered < n && trigger(triggered, true)) ++triggered;

    PaxStatus status = _DgnMakeStatus(DGN_INTERRUPT_TEST_FAILED);
    if (n != 0 && triggered == n) {
        // Auto-clear: every vector but the last (the legacy causes') leaves EICR as it is sent.
        for (uint32_t v = 0; v < n; ++v) PaxSetKernelMemory(node->MsixVectors[v].MessageWord, 0, 4);
        PaxWriteMacRegister32(h, kEiac, mask);
        // The last vector is left out: with four vectors, 0 to 2 are raised and cleared must end
        // at 3.
        uint32_t cleared = 0;
        while (cleared + 1 < n && trigger(cleared, false)) ++cleared;
        uint32_t eicr = 0;
        PaxReadMacRegister32(h, kEicr, &eicr);
        // Bit 31, the legacy vector, is ignored here; a different bit left in EICR means
        // auto-clear did not work.
        if ((eicr & ~kOtherVector) == 0 && cleared + 1 == n) status = PAX_SUCCESS;
    }
    run.RestoreMode();
    WriteEach(h, all, 0);
    for (uint32_t v = 0; v < n; ++v) PaxWriteMacRegister32(h, kMsixbm + 4 * v, 0);
    return status;
}

PaxStatus _DgnGbmFelkuMsixTest(DGN_ADAPTER_NODE* node) {
    return _DgnGenericTestMsixMaskedVectors(node, kFelku);
}

// The two exact ids are compared before the open-ended range, which takes GQB_LIB_FELKU and
// everything above it.
PaxStatus _DgnGbmRunMsixTest(DGN_ADAPTER_NODE* node) {
    const uint32_t mac = PaxGetAdapterMacType(node->AdapterHandle);
    if (mac == GQB_LIB_FELKI) return _DgnGbmFelkiMsixTest(node);
    if (mac == GQB_LIB_FELKO) return _DgnGbmFelkoMsixTest(node);
    if (mac >= GQB_LIB_FELKU) return _DgnGbmFelkuMsixTest(node);
    Trace("No MSI-X test for MAC id %d\n", mac);
    return PAX_FEATURE_NOT_SUPPORTED;
}

PaxStatus _DgnGbmTestMsiXInterrupts(DGN_ADAPTER_NODE* node) {
    return DgnRunMsixTest(node, _DgnGbmRunMsixTest);
}

// The verdict comes from PaxHasInterruptOccurred, not from the ICR value read on the way. The
// system interrupt must be hooked up before the cause is raised.
bool _DgnGbmTestInterruptPropagation(DGN_ADAPTER_NODE* node) {
    if (node == nullptr || node->AdapterHandle == nullptr) return false;
    const PaxAdapterHandle h = node->AdapterHandle;
    Trace("Initializing Interrupts\n");
    if (PaxInitializeInterrupts(h) != PAX_SUCCESS) return false;
    Trace("Beginning Interrupt Propogation Test\n");
    uint32_t icr = 0;
    PaxWriteMacRegister32(h, kImc, 0xFFFFFFFF);
    PaxReadMacRegister32(h, kIcr, &icr);
    Trace("Setting 1 Interrupt\n");
    PaxWriteMacRegister32(h, kIms, 1);
    Trace("Causing 1 interrupt\n");
    PaxWriteMacRegister32(h, kIcs, 1);
    Trace("Delaying, then checking interrupt.\n");
    PaxSleepMilliseconds(10);
    Trace("Reading ICR one more time.\n");
    PaxReadMacRegister32(h, kIcr, &icr);
    Trace("Masking off all interrupts on the adapter\n");
    // The causes are masked before the system interrupt is taken down, so that none can fire
    // without a handler.
    _DgnGbmMaskAllInterrupts(h);
    const bool propagated = PaxHasInterruptOccurred(h);
    Trace(propagated ? "Interrupt HAS been propagated to the system\n"
                     : "Interrupt has not been propagated to the system\n");
    PaxUninitializeInterrupts(h);
    return propagated;
}
