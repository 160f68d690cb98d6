/*
 * Raises each tested interrupt cause by software and checks that the adapter signals it, once for
 * MSI and once for MSI-X. The MSI entry resets the adapter, hands a per-bit cause map to the
 * generic MSI test, then releases the vectors and stops the adapter. The MSI-X entry sets the mode
 * bits in GPIE, picks one of two vector tests by MAC type, and clears those bits again afterwards.
 * Both vector tests use the same EICS, EIMS, EICR and EIAC registers: one drives them directly,
 * the other passes their offsets to a shared test as a table.
 */
#include "pax/adapters/module3/tenx_interrupt_diag.h"

#include <algorithm>
#include <cstdint>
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
constexpr uint32_t kVectorRegisters = 0x900;  // one per vector, cleared after the vector test
// Bit 30 is used alone around the MSI test and is also part of kGpieMsix below.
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
    .pendingJudged = true,
};

void Trace(const char* format, auto... args) {
    PaxPrintDebugMessage(DGN_INTERRUPT_DEBUG, format, args...);
}

}  // namespace

// Masking comes first so that no new cause is signalled during the wait. The EICR value is
// dropped, because the read itself is what matters here.
void _DgnTenxMaskAllInterrupts(PaxAdapterHandle handle) {
    uint32_t eicr = 0;
    PaxWriteMacRegister32(handle, kEimc, 0xFFFFFFFF);
    PaxSleepMilliseconds(10);
    PaxReadMacRegister32(handle, kEicr, &eicr);
}

// Marks bits 0 to 19 and bit 30, which makes 21 causes, and bit 31 as a 22nd on
// PAX_MAC_TENX_TARKA. The other entries stay 0.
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
        // The bit is set after the reset above, on top of the other GPIE bits. Afterwards GPIE is
        // read afresh and only this bit is cleared, so other bits changed during the test stay as
        // they are.
        PaxWriteMacRegister32(h, kGpie, gpie | kGpieEiame);
        status = _DgnGenericTestMsiInterrupt(node, kEicr, kEics, kEimc, kEims, bits);
        PaxReadMacRegister32(h, kGpie, &gpie);
        PaxWriteMacRegister32(h, kGpie, gpie & ~kGpieEiame);
    } else {
        // Nothing was tested: that is no pass.
        Trace("MSI test is unsupported.\n");
        status = _DgnMakeStatus(DGN_INTERRUPT_TEST_FAILED);
    }
    // Both branches meet here, so the vectors are released and the adapter is stopped whatever the
    // outcome.
    DgnReleaseMsiXTestVectors(node);
    PaxStopAdapter(h);
    return status;
}

PaxStatus _DgnTenxTestMsiXVectors(DGN_ADAPTER_NODE* node) {
    PaxAdapterHandle h = node->AdapterHandle;
    Trace("Entering 10 Gigabit MSI-X Interrupt Test\n");
    DgnMsixRun run(node);
    // This exit comes before any register is written, so there is nothing to undo in the adapter.
    if (!run.Ready()) return _DgnMakeStatus(DGN_INTERRUPT_TEST_FAILED);
    for (uint32_t reg : {kEicr, kEims, kEimc, kEiac}) {
        PaxWriteMacRegister32(h, reg, 0);
        PaxSleepMicroseconds(1);
    }
    // No more vectors than the save area holds.
    const uint32_t n = std::min(node->MsixVectorCount, DGN_MSIX_SAVE_WORDS / 4);
    // An MSI-X table entry is four 32-bit words, hence the division by 4 in the limit on n.
    run.Program(n);
    // The union of the vector bits serves twice, as the enable mask here and as the auto-clear
    // mask later. Bits 0x1, 0x2 and 0x4 would give 0x7.
    uint32_t mask = 0;
    for (uint32_t v = 0; v < n; ++v) mask |= node->MsixVectors[v].VectorBit;
    PaxWriteMacRegister32(h, kEims, mask);

    auto received = [&](uint32_t v) {
        const DGN_MSIX_VECTOR& r = node->MsixVectors[v];
        // The volatile read fetches the word from memory each time, since the device and not this
        // code changes it.
        const uint32_t word = *static_cast<volatile uint32_t*>(r.MessageWord);
        const bool ok = DgnMsixDelivered(r);
        Trace(ok ? " MSI-X Interrupt Test: OK. Message Received/Expected %8.8X/%8.8X\n"
                 : " MSI-X Interrupt Test: Failed. Message Received/Expected %8.8X/%8.8X\n",
              word, r.ClearMask);
        return ok;
    };
    // Every vector is tried, so one run names each that does not signal.
    bool failed = n == 0;
    for (uint32_t v = 0; v < n; ++v) {
        const DGN_MSIX_VECTOR& r = node->MsixVectors[v];
        Trace("Entry %d VirtAddr = 0x%08x, PHYS = 0x%08x\n", v,
              static_cast<uint32_t>(reinterpret_cast<uintptr_t>(r.MessageWord)),
              static_cast<uint32_t>(r.MessageAddress));
        // The cause must first show in EICR. Only then is the message word examined, so the trace
        // separates a cause that was never raised from a message that never arrived.
        PaxWriteMacRegister32(h, kEics, r.VectorBit);
        Trace(" MSI-X Interrupt Test: Pass %d, Setting EICS for bit %x\n", v, r.VectorBit);
        PaxSleepMicroseconds(50);
        uint32_t eicr = 0;
        PaxReadMacRegister32(h, kEicr, &eicr);
        Trace(" MSI-X Interrupt Test: Pass %d, Read EICR: 0x%x = 0x%x\n", v, kEicr, eicr);
        if (!(eicr & r.VectorBit)) {
            Trace(" MSI-X Interrupt Test: Failed. EICR is %8.8X but Expected %8.8X\n", eicr,
                  r.VectorBit);
            failed = true;
        } else if (!received(v)) {
            failed = true;
        }
    }
    // Failure is the starting value, and only a complete auto-clear pass replaces it. With n equal
    // to 0, failed is already true and that pass is skipped.
    PaxStatus status = _DgnMakeStatus(DGN_INTERRUPT_TEST_FAILED);
    if (!failed) {
        // Auto-clear: each cause must leave EICR as its message goes out.
        Trace("Starting auto-clear test\n");
        // The first pass left its messages in these words. Without zeroing them an old message
        // would count as a new delivery.
        for (uint32_t v = 0; v < n; ++v) PaxSetKernelMemory(node->MsixVectors[v].MessageWord, 0, 4);
        PaxWriteMacRegister32(h, kEiac, mask);
        uint32_t passed = 0;
        for (uint32_t v = 0; v < n; ++v) {
            PaxWriteMacRegister32(h, kEics, node->MsixVectors[v].VectorBit);
            PaxSleepMicroseconds(50);
            // Unlike the first pass, this one stops at the first silent vector, which leaves
            // passed below n and fails the check below.
            if (!received(v)) break;
            ++passed;
        }
        uint32_t eicr = 0;
        PaxReadMacRegister32(h, kEicr, &eicr);
        // Only the low 16 causes are judged: a leftover 0x00000004 fails, while 0x00100000 is
        // ignored.
        if ((eicr & 0xFFFF) != 0 || passed != n)
            Trace("MSI-X Interrupt Test:  Failed Auto-Clear test.\n");
        else
            status = PAX_SUCCESS;
    }
    // Interrupts go off before the mode, the per-vector registers and the table are put back, so
    // no vector fires through a half-restored setup. Vector 3's register is 0x900 + 12 = 0x90C.
    PaxSetInterrupts(h, 0);
    PaxSleepMicroseconds(1000);
    run.RestoreMode();
    for (uint32_t v = 0; v < n; ++v) PaxWriteMacRegister32(h, kVectorRegisters + 4 * v, 0);
    run.RestoreTable();
    return status;
}

PaxStatus _DgnTenxTestMsiXAutoClear(DGN_ADAPTER_NODE* node) {
    return _DgnGenericTestMsixMaskedVectors(node, kAutoClear);
}

PaxStatus _DgnTenxTestMsiXInterrupts(DGN_ADAPTER_NODE* node) {
    return DgnRunMsixTest(node, [](DGN_ADAPTER_NODE* n) {
        PaxAdapterHandle h = n->AdapterHandle;
        uint32_t gpie = 0;
        PaxReadMacRegister32(h, kGpie, &gpie);
        PaxWriteMacRegister32(h, kGpie, gpie | kGpieMsix);
        const PaxStatus status = PaxGetAdapterMacType(h) == PAX_MAC_TENX_TARKA
                                     ? _DgnTenxTestMsiXVectors(n)
                                     : _DgnTenxTestMsiXAutoClear(n);
        PaxReadMacRegister32(h, kGpie, &gpie);
        // All three mode bits end up clear, even if one was set before the test.
        PaxWriteMacRegister32(h, kGpie, gpie & ~kGpieMsix);
        return status;
    });
}
