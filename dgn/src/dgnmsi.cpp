#include "dgn/src/dgnmsi.h"

#include <bit>

#include "dgn/src/dgnteststatus.h"
#include "pax/src/paxdebug.h"
#include "pax/src/paxinit.h"
#include "pax/src/paxos.h"
#include "pax/src/paxpci.h"
#include "pax/src/paxslots.h"

namespace {

constexpr uint32_t kMsiEnable = 1u << 16;
constexpr uint32_t kMsixEnable = 1u << 31;
constexpr uint16_t kMsiData = 0xBEEF;
constexpr uint32_t kPage = 4096;

void Trace(const char* format, auto... args) {
    PaxPrintDebugMessage(DGN_INTERRUPT_DEBUG, format, args...);
}

// A configuration dword written and read back, up to five tries in all.
void WriteVerified(DGN_ADAPTER_NODE* node, uint32_t offset, uint32_t value, int line) {
    for (int attempt = 1; attempt <= 5; ++attempt) {
        PaxWritePciConfig32(node->Location, offset / 4, value);
        uint32_t back = ~value;
        PaxReadPciConfig32(node->Location, offset / 4, &back);
        if (back == value) return;
        Trace(" MsgControl word didnt write line %d attempt %d, trying again\n", line, attempt);
        PaxSleepMilliseconds(10);
    }
}

// Reads the capability's first dword, keeps it where asked, and writes it with `set` set and
// `clear` cleared.
void Switch(DGN_ADAPTER_NODE* node, uint32_t offset, uint32_t* saved, uint32_t set, uint32_t clear,
            int line) {
    uint32_t dword = 0;
    PaxReadPciConfig32(node->Location, offset / 4, &dword);
    if (saved != nullptr) *saved = dword;
    WriteVerified(node, offset, (dword | set) & ~clear, line);
}

}  // namespace

PaxStatus DgnSetupMsiXTestVectors(DGN_ADAPTER_NODE* node) {
    if (node == nullptr) return PAX_INVALID_PARAMETER;
    node->MsixVectorCount = 0;
    uint32_t mask = 0;
    uint8_t found = 0;
    const PaxStatus table =
        PaxGetMsixTableAddress(node->AdapterHandle, &node->MsixTableAddress, &node->MsixTableOffset,
                               &mask, &node->MsixTableSize, &found);
    // The usable-vector mask is only meaningful from a query that succeeded.
    if (table == PAX_SUCCESS && found != 0 && mask != 0) {
        const uint32_t count = static_cast<uint32_t>(std::popcount(mask));
        node->MsixVectors = static_cast<DGN_MSIX_VECTOR*>(
            PaxAllocateMemory(count * sizeof(DGN_MSIX_VECTOR), __FILE__, __LINE__));
        uint64_t physical = 0;
        if (node->MsixVectors != nullptr)
            node->MsixMessagePage = PaxAllocateDmaMemory(node->AdapterHandle, kPage, kPage,
                                                         &physical, __FILE__, __LINE__);
        if (node->MsixMessagePage == nullptr) {
            PaxFreeAllocatedMemory(node->MsixVectors, __FILE__, __LINE__);
            node->MsixVectors = nullptr;
        } else {
            auto* words = static_cast<uint32_t*>(node->MsixMessagePage);
            uint32_t j = 0;
            for (uint32_t b = 0; b < 32; ++b) {
                const uint32_t bit = 1u << b;
                if (!(mask & bit)) continue;
                node->MsixVectors[j] = {physical + 4ull * j, words + j, ~bit, bit};
                ++j;
            }
            node->MsixVectorCount = count;
        }
    }
    uint8_t msi = 0;
    const PaxStatus capable = PaxIsMsiCapable(node->AdapterHandle, &node->MsiCapability, &msi);
    if (capable == PAX_SUCCESS && msi != 0)
        node->MsiMessagePage = PaxAllocateDmaMemory(node->AdapterHandle, kPage, kPage,
                                                    &node->MsiMessagePhysical, __FILE__, __LINE__);
    return table == PAX_NOT_IMPLEMENTED ? PAX_SUCCESS : table;
}

void DgnReleaseMsiXTestVectors(DGN_ADAPTER_NODE* node) {
    if (node == nullptr) return;
    if (node->MsixMessagePage != nullptr)
        PaxReleaseDmaMemory(node->AdapterHandle, node->MsixMessagePage, __FILE__, __LINE__);
    if (node->MsiMessagePage != nullptr)
        PaxReleaseDmaMemory(node->AdapterHandle, node->MsiMessagePage, __FILE__, __LINE__);
    if (node->MsixVectors != nullptr) PaxFreeAllocatedMemory(node->MsixVectors, __FILE__, __LINE__);
    node->MsixMessagePage = nullptr;
    node->MsiMessagePage = nullptr;
    node->MsixVectors = nullptr;
    node->MsixVectorCount = 0;
}

PaxStatus _DgnSetMsiMode(DGN_ADAPTER_NODE* node, uint8_t msi, uint8_t enable, uint32_t* savedMsi,
                         uint32_t* savedMsix) {
    const uint32_t msiAt = node->MsiCapability;
    const uint32_t msixAt = node->MsixTableSize;
    if (enable != 0 && msi != 0) {
        if (msixAt != 0) {
            Switch(node, msixAt, savedMsix, 0, kMsixEnable, __LINE__);
            Trace(" Disabled MSIx in PCI Express\n");
        }
        if (msiAt != 0) {
            Switch(node, msiAt, savedMsi, kMsiEnable, 0, __LINE__);
            Trace(" Enabled MSI in PCI Express\n");
        }
    } else if (enable != 0) {
        if (msiAt != 0) {
            Switch(node, msiAt, savedMsi, 0, kMsiEnable, __LINE__);
            Trace(" Disabled MSI in PCI Express\n");
        }
        if (msixAt != 0) {
            Switch(node, msixAt, savedMsix, kMsixEnable, 0, __LINE__);
            Trace(" Enabled MSIx in PCI Express\n");
        }
    } else {
        if (msixAt != 0 && savedMsix != nullptr) {
            WriteVerified(node, msixAt, *savedMsix, __LINE__);
            Trace(" Restored original MSIx in PCI Express\n");
        }
        if (msiAt != 0 && savedMsi != nullptr) {
            WriteVerified(node, msiAt, *savedMsi, __LINE__);
            Trace(" Restored original MSI in PCI Express\n");
        }
    }
    return PAX_SUCCESS;
}

PaxStatus _DgnGenericTestMsiInterrupt(DGN_ADAPTER_NODE* node, uint32_t causeRead, uint32_t causeSet,
                                      uint32_t maskClear, uint32_t maskSet,
                                      const uint8_t causeTable[32]) {
    PaxAdapterHandle h = node->AdapterHandle;
    Trace("Entering Generic PCI-E MSI Interrupt Test\n");
    if (node->MsiCapability == 0 || node->MsiMessagePage == nullptr) {
        Trace(" MSI Interrupt Test: Failed. The adapter has no MSI capability\n");
        return _DgnMakeStatus(DGN_INTERRUPT_TEST_FAILED);
    }
    uint32_t savedMsi = 0, savedMsix = 0;
    _DgnSetMsiMode(node, 1, 1, &savedMsi, &savedMsix);
    const uint32_t base = node->MsiCapability / 4;
    uint32_t saved[3] = {};
    for (uint32_t j = 0; j < 3; ++j) PaxReadPciConfig32(node->Location, base + 1 + j, &saved[j]);
    PaxWritePciConfig32(node->Location, base + 1, static_cast<uint32_t>(node->MsiMessagePhysical));
    PaxWritePciConfig32(node->Location, base + 2,
                        static_cast<uint32_t>(node->MsiMessagePhysical >> 32));
    PaxWritePciConfig32(node->Location, base + 3, kMsiData);
    auto* word = static_cast<volatile uint16_t*>(node->MsiMessagePage);

    // A table that tests no cause proves nothing: it fails rather than passes.
    uint32_t tested = 0;
    bool failed = false;
    for (uint32_t b = 0; b < 32 && !failed; ++b) {
        if (causeTable[b] == 0) continue;
        *word = 0;
        const uint32_t mask = 1u << b;
        uint32_t icr = 0;
        PaxWriteMacRegister32(h, maskClear, 0xFFFFFFFF);
        PaxSleepMilliseconds(10);
        PaxReadMacRegister32(h, causeRead, &icr);
        PaxWriteMacRegister32(h, maskSet, mask);
        PaxSleepMicroseconds(1);
        Trace(" MSI Interrupt Test: Pass %d, Setting ICS for bit %x\n", b, mask);
        PaxWriteMacRegister32(h, causeSet, mask);
        PaxSleepMilliseconds(10);
        icr = 0;
        PaxReadMacRegister32(h, causeRead, &icr);
        Trace(" MSI Interrupt Test: Pass %d, Read ICR: %x\n", b, icr);
        if (!(icr & mask)) {
            Trace(
                " MSI Interrupt Test: Failed. The ICR did not respond to the ICS trigger for bit "
                "%d\n",
                mask);
            failed = true;
        } else if (*word != kMsiData) {
            PaxWriteMacRegister32(h, maskClear, mask);
            Trace(" MSI Interrupt Test: Failed. Message Received/Expected %4.4X/%4.4X\n",
                  static_cast<uint32_t>(*word), static_cast<uint32_t>(kMsiData));
            failed = true;
        } else {
            PaxWriteMacRegister32(h, maskClear, mask);
            PaxSleepMilliseconds(10);
            ++tested;
        }
    }
    if (tested == 0 && !failed) Trace(" MSI Interrupt Test: Failed. No interrupt cause to test\n");

    _DgnSetMsiMode(node, 1, 0, &savedMsi, &savedMsix);
    for (uint32_t j = 0; j < 3; ++j) PaxWritePciConfig32(node->Location, base + 1 + j, saved[j]);
    return failed || tested == 0 ? _DgnMakeStatus(DGN_INTERRUPT_TEST_FAILED) : PAX_SUCCESS;
}

void _DgnProgramMsixTable(DGN_ADAPTER_NODE* node, uint32_t* save, uint8_t program) {
    PaxAdapterHandle h = node->AdapterHandle;
    const uint32_t n = node->MsixVectorCount;
    if (program != 0) {
        for (uint32_t v = 0; v < n; ++v)
            for (uint32_t j = 0; j < 4; ++j) {
                PaxReadMsixBar32(h, 4 * v + j, &save[4 * v + j]);
                PaxSleepMicroseconds(1);
            }
        for (uint32_t v = 0; v < n; ++v) {
            const DGN_MSIX_VECTOR& r = node->MsixVectors[v];
            const uint32_t entry[4] = {static_cast<uint32_t>(r.MessageAddress),
                                       static_cast<uint32_t>(r.MessageAddress >> 32), r.ClearMask,
                                       0};
            for (uint32_t j = 0; j < 4; ++j) {
                PaxWriteMsixBar32(h, 4 * v + j, entry[j]);
                PaxSleepMicroseconds(1);
            }
        }
        for (uint32_t v = 0; v < n; ++v) PaxSetKernelMemory(node->MsixVectors[v].MessageWord, 0, 4);
        return;
    }
    for (uint32_t v = 0; v < n; ++v)
        for (uint32_t j : {3u, 0u, 1u, 2u}) {
            PaxWriteMsixBar32(h, 4 * v + j, save[4 * v + j]);
            PaxSleepMicroseconds(1);
        }
}
