#include "dgn/src/dgnmsi.h"

#include <algorithm>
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

bool DgnMsixDelivered(const DGN_MSIX_VECTOR& v) {
    return (*static_cast<volatile uint32_t*>(v.MessageWord) | v.VectorBit) == 0xFFFFFFFF;
}

uint32_t DgnEnabledMsixVectors(DGN_ADAPTER_NODE* node) {
    uint32_t control = 0;
    PaxReadPciConfig32(node->Location, node->MsixTableSize / 4, &control);
    const uint32_t size = ((control >> 16) & 0x7FF) + 1;
    return std::min({size, node->MsixVectorCount, DGN_MSIX_SAVE_WORDS / 4});
}

DgnMsixRun::DgnMsixRun(DGN_ADAPTER_NODE* node) : node_(node) {
    save_ = static_cast<uint32_t*>(
        PaxAllocateMemory(DGN_MSIX_SAVE_WORDS * sizeof(uint32_t), __FILE__, __LINE__));
    if (save_ == nullptr)
        Trace("Could not allocate memory to save current MSI-X table\n");
    else
        _DgnSetMsiMode(node_, 0, 1, &savedMsi_, &savedMsix_);
}

DgnMsixRun::~DgnMsixRun() {
    RestoreTable();
    if (save_ != nullptr) PaxFreeAllocatedMemory(save_, __FILE__, __LINE__);
}

void DgnMsixRun::Program(uint32_t vectors) {
    const uint32_t all = node_->MsixVectorCount;
    programmed_ = std::min({vectors, all, DGN_MSIX_SAVE_WORDS / 4});
    node_->MsixVectorCount = programmed_;
    _DgnProgramMsixTable(node_, save_, 1);
    node_->MsixVectorCount = all;
}

void DgnMsixRun::RestoreMode() {
    _DgnSetMsiMode(node_, 0, 0, &savedMsi_, &savedMsix_);
}

void DgnMsixRun::RestoreTable() {
    if (programmed_ == 0) return;
    const uint32_t all = node_->MsixVectorCount;
    node_->MsixVectorCount = programmed_;
    _DgnProgramMsixTable(node_, save_, 0);
    node_->MsixVectorCount = all;
    programmed_ = 0;
}

namespace {

constexpr uint32_t kFill = 0x55555555;

void MsixDump(DGN_ADAPTER_NODE* node, const DgnMsixMaskedTest& t, uint32_t v) {
    PaxAdapterHandle h = node->AdapterHandle;
    uint32_t value = 0;
    PaxReadPciConfig32(node->Location, node->MsixTableSize / 4, &value);
    Trace(" MSI-X PCI-E message control word 0x%08x\n", value);
    for (uint32_t j = 0; j < 4; ++j) {
        PaxReadMsixBar32(h, 4 * v + j, &value);
        Trace(" MSIx Table[%d] DWORD%d = 0x%08x\n", v, j, value);
    }
    PaxReadMacRegister32(h, t.pending, &value);
    Trace(" PBACL (0x5b68) = 0x%08x\n", value);
}

}  // namespace

PaxStatus _DgnGenericTestMsixMaskedVectors(DGN_ADAPTER_NODE* node, const DgnMsixMaskedTest& t) {
    PaxAdapterHandle h = node->AdapterHandle;
    Trace("%s", t.title);
    DgnMsixRun run(node);
    if (!run.Ready()) return _DgnMakeStatus(DGN_INTERRUPT_TEST_FAILED);
    const uint32_t n = DgnEnabledMsixVectors(node);
    Trace("%d MSIx vectors enabled by PCI-E 0x72 (EEPROM word 0x16)\n", n);
    uint32_t value = 0;
    for (uint32_t reg : {t.maskSet, t.maskClear, t.autoClear}) {
        PaxWriteMacRegister32(h, reg, 0);
        PaxSleepMicroseconds(1);
    }
    PaxReadMacRegister32(h, t.cause, &value);
    PaxSleepMicroseconds(1);
    PaxWriteMacRegister32(h, t.gpie, 0xC0000010);
    run.Program(n);

    uint32_t mask = 0;
    for (uint32_t v = 0; v < n; ++v) mask |= node->MsixVectors[v].VectorBit;
    PaxWriteMacRegister32(h, t.maskSet, mask);
    Trace("Starting MSIx auto-clear test\n");
    for (uint32_t v = 0; v < n; ++v) *node->MsixVectors[v].MessageWord = kFill;
    PaxWriteMacRegister32(h, t.autoClear, mask);

    uint32_t passed = 0;
    for (uint32_t v = 0; v < n; ++v) {
        const DGN_MSIX_VECTOR& r = node->MsixVectors[v];
        const uint32_t control = (16 * v + 12) / 4;
        Trace(" Setting bit 0=1 in MSIx Vector control for DWORD %d\n", control);
        PaxWriteMsixBar32(h, control, 1);
        PaxReadMsixBar32(h, control, &value);
        Trace(" Reading vector control DWORD %d = 0x%08x\n", control, value);
        Trace(" Triggering interrupt vector by writing 0x%08x to EICS (0x%08x)\n", r.VectorBit,
              t.causeSet);
        PaxWriteMacRegister32(h, t.causeSet, r.VectorBit);
        PaxSleepMicroseconds(500);
        PaxReadMacRegister32(h, t.pending, &value);
        Trace(" Reading %s = 0x%08x\n", t.pendingName, value);
        const bool pending = !t.pendingJudged || v >= 32 || (value & (1u << v)) != 0;
        Trace(" Setting bit 0=0 in MSIx Vector control for DWORD %d\n", control);
        PaxWriteMsixBar32(h, control, 0);
        PaxSleepMilliseconds(10);
        const uint32_t word = *static_cast<volatile uint32_t*>(r.MessageWord);
        if (!DgnMsixDelivered(r)) {
            Trace(" MSI-X Interrupt Test: Failed. Message Received/Expected %8.8X/%8.8X\n", word,
                  r.ClearMask);
            MsixDump(node, t, v);
            break;
        }
        if (!pending) {
            Trace(" MSI-X Interrupt Test: Failed. Vector %d was masked but not pending\n", v);
            MsixDump(node, t, v);
            break;
        }
        Trace(" MSI-X Interrupt Test: OK. Message Received/Expected %8.8X/%8.8X\n", word,
              r.ClearMask);
        ++passed;
    }
    uint32_t cause = 0;
    PaxReadMacRegister32(h, t.cause, &cause);
    PaxStatus status = PAX_SUCCESS;
    if ((cause & 0xFFFF) != 0 || passed != n) {
        Trace("MSI-X Interrupt Test:  Failed Auto-Clear test.\n");
        Trace("Vectors test %d out of %d. InterruptRegister = 0x%08x (should be 0).\n", passed, n,
              cause);
        status = _DgnMakeStatus(DGN_INTERRUPT_TEST_FAILED);
    }
    PaxWriteMacRegister32(h, t.cleanupMaskClear, 0xFFFFFFFF);
    PaxSleepMilliseconds(10);
    PaxReadMacRegister32(h, t.cleanupCause, &value);
    run.RestoreMode();
    PaxWriteMacRegister32(h, t.cleanupMaskSet, 0);
    PaxWriteMacRegister32(h, t.cleanupMaskClear, 0);
    PaxReadMacRegister32(h, t.cleanupCause, &value);
    run.RestoreTable();
    return status;
}

PaxStatus DgnRunMsixTest(DGN_ADAPTER_NODE* node, PaxStatus (*test)(DGN_ADAPTER_NODE* node)) {
    PaxAdapterHandle h = node->AdapterHandle;
    PaxResetAdapter(h);
    const PaxStatus query = DgnSetupMsiXTestVectors(node);
    PaxStatus status = PAX_FEATURE_NOT_SUPPORTED;
    if (query != PAX_SUCCESS) {
        Trace("Could not read the MSI-X capability (0x%08X)\n", query);
        status = _DgnMakeStatus(DGN_INTERRUPT_TEST_FAILED);
    } else if (node->MsixVectorCount == 0 || node->MsixTableSize == 0) {
        Trace("No MSIx vectors defined in PCIe config space\n");
    } else {
        status = test(node);
    }
    DgnReleaseMsiXTestVectors(node);
    PaxStopAdapter(h);
    return status;
}
