#include "pax/adapters/module5/fty_interrupt_diag.h"

#include <algorithm>

#include "dgn/src/dgnmsi.h"
#include "dgn/src/dgnteststatus.h"
#include "pax/src/paxdebug.h"
#include "pax/src/paxinit.h"
#include "pax/src/paxos.h"
#include "pax/src/paxpci.h"
#include "pax/src/paxslots.h"
#include "pax/src/paxstatus.h"

namespace {

constexpr uint32_t kLine = PAX_DEBUG_DIAGNOSTIC;
constexpr uint32_t kFailure = PAX_DEBUG_DIAGNOSTIC | PAX_DEBUG_DIAGNOSTIC_FAILURE;
constexpr uint32_t kDynCtl0 = 0x38480;
constexpr uint32_t kIcr0 = 0x38780;
constexpr uint32_t kIcr0Enable = 0x38800;
constexpr uint32_t kLinkList0 = 0x38400;
constexpr uint32_t kDynCtlN = 0x34800;  // + 4 * (vector - 1)
constexpr uint32_t kIntEnable = 0x1;
constexpr uint32_t kTrigger = 0x5;  // enable and software trigger
constexpr uint32_t kIcr0Event = 1u << 0;
constexpr uint32_t kIcr0Software = 1u << 31;
constexpr uint16_t kMsiData = 0xBEEF;
constexpr uint32_t kSaveWords = 2048 / 4;

// The dynamic control register of a vector: vector 0 has its own, the others follow in a
// block.
uint32_t DynCtl(uint32_t vector) {
    return vector == 0 ? kDynCtl0 : kDynCtlN + 4 * (vector - 1);
}

bool Received(const DGN_MSIX_VECTOR& v) {
    return (*static_cast<volatile uint32_t*>(v.MessageWord) | v.VectorBit) == 0xFFFFFFFF;
}

}  // namespace

PaxStatus _DgnFtyTestAdapterInterrupt(DGN_ADAPTER_NODE* node) {
    PaxAdapterHandle h = node->AdapterHandle;
    PaxStatus result = _DgnMakeStatus(DGN_INTERRUPT_TEST_FAILED);
    PaxPrintDebugMessage(kLine, "Entering %s\n", "_DgnFtyTestAdapterInterrupt");
    uint32_t value = 0;
    PaxReadMacRegister32(h, kIcr0, &value);
    PaxPrintDebugMessage(kLine, "Resetting Adapter to put into known state.\n");
    PaxResetAdapter(h);
    DgnSetupMsiXTestVectors(node);
    node->MsixTableSize = 0;  // the mode switch leaves MSI-X alone
    if (node->MsiCapability == 0 || node->MsiMessagePage == nullptr) {
        PaxPrintDebugMessage(kFailure, "MSI test is unsupported.\n");
    } else {
        uint32_t savedMsi = 0, savedMsix = 0;
        _DgnSetMsiMode(node, 1, 1, &savedMsi, &savedMsix);
        const uint32_t base = node->MsiCapability / 4;
        uint32_t saved[3] = {};
        const uint32_t message[3] = {static_cast<uint32_t>(node->MsiMessagePhysical),
                                     static_cast<uint32_t>(node->MsiMessagePhysical >> 32),
                                     kMsiData};
        for (uint32_t k = 0; k < 3; ++k) {
            PaxReadPciConfig32(node->Location, base + 1 + k, &saved[k]);
            PaxWritePciConfig32(node->Location, base + 1 + k, message[k]);
        }
        auto* word = static_cast<volatile uint16_t*>(node->MsiMessagePage);
        *word = 0;
        PaxWriteMacRegister32(h, kDynCtl0, kIntEnable);
        PaxWriteMacRegister32(h, kIcr0Enable, 0);
        PaxWriteMacRegister32(h, kLinkList0, 0);
        PaxSleepMilliseconds(10);
        PaxWriteMacRegister32(h, kDynCtl0, kTrigger);
        PaxSleepMilliseconds(10);

        PaxReadMacRegister32(h, kDynCtl0, &value);
        uint32_t icr = 0;
        if (value != 0) {
            PaxPrintDebugMessage(
                kFailure,
                "MSI Interrupt Test: Failed. PFINT_DYN_CTL0 register should be cleared by HW.\n");
        } else if (PaxReadMacRegister32(h, kIcr0, &icr), !(icr & kIcr0Event)) {
            PaxPrintDebugMessage(kFailure, "MSI Interrupt Test: Failed. No interrupt was fired.\n");
        } else if (!(icr & kIcr0Software)) {
            PaxPrintDebugMessage(kFailure,
                                 "MSI Interrupt Test: Failed. Unknown interrupt cause.\n");
        } else if (PaxReadMacRegister32(h, kIcr0, &icr), icr != 0) {
            PaxPrintDebugMessage(
                kFailure,
                "MSI Interrupt Test: Failed. PFINT_ICR0 register should be cleared after read.\n");
        } else if (*word != kMsiData) {
            // The causes alone do not show that the interrupt left the adapter: its message must
            // have arrived too.
            PaxPrintDebugMessage(kFailure,
                                 "MSI Interrupt Test: Failed. Message Received/Expected "
                                 "%4.4X/%4.4X\n",
                                 static_cast<uint32_t>(*word), static_cast<uint32_t>(kMsiData));
        } else {
            result = PAX_SUCCESS;
        }
        _DgnSetMsiMode(node, 1, 0, &savedMsi, &savedMsix);
        for (uint32_t k = 0; k < 3; ++k)
            PaxWritePciConfig32(node->Location, base + 1 + k, saved[k]);
    }
    DgnReleaseMsiXTestVectors(node);
    PaxStopAdapter(h);
    return result;
}

PaxStatus _DgnFtyTestAdapterMsiXInterrupts(DGN_ADAPTER_NODE* node) {
    PaxAdapterHandle h = node->AdapterHandle;
    PaxPrintDebugMessage(kLine, "Entering %s\n", "_DgnFtyTestAdapterMsiXInterrupts");
    PaxPrintDebugMessage(kLine, "Resetting Adapter to put into known state.\n");
    PaxResetAdapter(h);
    auto* save = static_cast<uint32_t*>(
        PaxAllocateMemory(kSaveWords * sizeof(uint32_t), __FILE__, __LINE__));
    if (save == nullptr) {
        PaxPrintDebugMessage(kFailure, "Could not allocate memory to save current MSI-X table\n");
        return _DgnMakeStatus(DGN_INTERRUPT_TEST_FAILED);
    }
    const PaxStatus query = DgnSetupMsiXTestVectors(node);
    // A vector that fails is an interrupt test that failed, not a feature the adapter lacks:
    // only an adapter without vectors is answered "does not support this feature".
    PaxStatus result = _DgnMakeStatus(DGN_INTERRUPT_TEST_FAILED);
    if (query != PAX_SUCCESS) {
        PaxPrintDebugMessage(kFailure, "Could not read the MSI-X capability (0x%08X)\n", query);
    } else if (node->MsixVectorCount == 0 || node->MsixTableSize == 0) {
        PaxPrintDebugMessage(kFailure, "No MSIx vectors defined in PCIe config space\n");
        result = PAX_FEATURE_NOT_SUPPORTED;
    } else {
        uint32_t savedMsi = 0, savedMsix = 0;
        _DgnSetMsiMode(node, 0, 1, &savedMsi, &savedMsix);
        uint32_t control = 0;
        PaxReadPciConfig32(node->Location, node->MsixTableSize / 4, &control);
        const uint32_t tableSize = ((control >> 16) & 0x7FF) + 1;
        // The save area holds 128 entries.
        const uint32_t vectors = std::min({tableSize, node->MsixVectorCount, kSaveWords / 4});
        PaxPrintDebugMessage(kLine, "%d MSIx vectors enabled by PCI-E 0x72 (EEPROM word 0x16)\n",
                             vectors);
        const uint32_t all = node->MsixVectorCount;
        node->MsixVectorCount = vectors;
        _DgnProgramMsixTable(node, save, 1);
        PaxWriteMacRegister32(h, kIcr0Enable, 0);
        PaxWriteMacRegister32(h, kLinkList0, 0);
        for (uint32_t v = 0; v < tableSize; ++v) PaxWriteMacRegister32(h, DynCtl(v), 0);
        PaxSleepMilliseconds(10);

        // Each vector must stay silent while it is disabled, then deliver its message when it
        // is enabled with a software trigger. A check that writes 0 to the control register
        // triggers nothing, and one that skips a vector whose word is still clear, or fails one
        // whose message came, passes an adapter that delivers no interrupt at all.
        uint32_t passed = 0;
        for (uint32_t v = 0; v < vectors; ++v) {
            const DGN_MSIX_VECTOR& r = node->MsixVectors[v];
            auto* word = static_cast<volatile uint32_t*>(r.MessageWord);
            if (*word != 0) {
                PaxPrintDebugMessage(kFailure,
                                     " MSI-X Interrupt Test: Failed. Message received while "
                                     "interrupts disabled (%8.8X)\n",
                                     static_cast<uint32_t>(*word));
                break;
            }
            PaxWriteMacRegister32(h, DynCtl(v), kTrigger);
            PaxSleepMilliseconds(10);
            if (!Received(r)) {
                PaxPrintDebugMessage(
                    kFailure, " MSI-X Interrupt Test: Failed. Interrupt %d not received.\n", v);
                PaxPrintDebugMessage(kFailure,
                                     " MSI-X Interrupt Test: Failed. Message Received/Expected "
                                     "%8.8X/%8.8X\n",
                                     static_cast<uint32_t>(*word), r.ClearMask);
                break;
            }
            PaxPrintDebugMessage(kLine,
                                 " MSI-X Interrupt Test: OK. Message Received/Expected "
                                 "%8.8X/%8.8X\n",
                                 static_cast<uint32_t>(*word), r.ClearMask);
            ++passed;
        }
        if (passed == vectors) result = PAX_SUCCESS;
        _DgnProgramMsixTable(node, save, 0);
        _DgnSetMsiMode(node, 0, 0, &savedMsi, &savedMsix);
        node->MsixVectorCount = all;
    }
    PaxFreeAllocatedMemory(save, __FILE__, __LINE__);
    DgnReleaseMsiXTestVectors(node);
    return result;
}
