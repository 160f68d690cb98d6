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

constexpr uint32_t kEics = 0x1520;
constexpr uint32_t kEims = 0x1524;
constexpr uint32_t kEimc = 0x1528;
constexpr uint32_t kEiac = 0x152C;
constexpr uint32_t kEicr = 0x1580;
constexpr uint32_t kPbacl = 0x5B68;
constexpr uint32_t kSaveWords = 2048 / 4;  // 128 table entries
constexpr uint32_t kFill = 0x55555555;

bool Delivered(const DGN_MSIX_VECTOR& v) {
    return (*static_cast<volatile uint32_t*>(v.MessageWord) | v.VectorBit) == 0xFFFFFFFF;
}

// The vectors the function's MSI-X capability enables, no more than the node built.
uint32_t EnabledVectors(DGN_ADAPTER_NODE* node) {
    uint32_t control = 0;
    PaxReadPciConfig32(node->Location, node->MsixTableSize / 4, &control);
    const uint32_t size = ((control >> 16) & 0x7FF) + 1;
    return std::min({size, node->MsixVectorCount, kSaveWords / 4});
}

void MsixDump(DGN_ADAPTER_NODE* node, uint32_t v) {
    PaxAdapterHandle h = node->AdapterHandle;
    uint32_t value = 0;
    PaxReadPciConfig32(node->Location, node->MsixTableSize / 4, &value);
    Trace(" MSI-X PCI-E message control word 0x%08x\n", value);
    for (uint32_t j = 0; j < 4; ++j) {
        PaxReadMsixBar32(h, 4 * v + j, &value);
        Trace(" MSIx Table[%d] DWORD%d = 0x%08x\n", v, j, value);
    }
    PaxReadMacRegister32(h, kPbacl, &value);
    Trace(" PBACL (0x5b68) = 0x%08x\n", value);
}

// MAC ids 62 and above: each vector is masked, triggered (its message held pending), unmasked
// (the message goes out) and auto-cleared from EICR.
PaxStatus FelkuMsixTest(DGN_ADAPTER_NODE* node) {
    PaxAdapterHandle h = node->AdapterHandle;
    Trace("Entering felku MSI-X Interrupt Test\n");
    auto* save = static_cast<uint32_t*>(
        PaxAllocateMemory(kSaveWords * sizeof(uint32_t), __FILE__, __LINE__));
    if (save == nullptr) {
        Trace("Could not allocate memory to save current MSI-X table\n");
        return _DgnMakeStatus(DGN_INTERRUPT_TEST_FAILED);
    }
    uint32_t savedMsi = 0, savedMsix = 0;
    _DgnSetMsiMode(node, 0, 1, &savedMsi, &savedMsix);
    const uint32_t n = EnabledVectors(node);
    Trace("%d MSIx vectors enabled by PCI-E 0x72 (EEPROM word 0x16)\n", n);
    uint32_t value = 0;
    for (uint32_t reg : {kEims, kEimc, kEiac}) {
        PaxWriteMacRegister32(h, reg, 0);
        PaxSleepMicroseconds(1);
    }
    PaxReadMacRegister32(h, kEicr, &value);
    PaxSleepMicroseconds(1);
    PaxWriteMacRegister32(h, kGpie, 0xC0000010);
    const uint32_t all = node->MsixVectorCount;
    node->MsixVectorCount = n;
    _DgnProgramMsixTable(node, save, 1);

    uint32_t mask = 0;
    for (uint32_t v = 0; v < n; ++v) mask |= node->MsixVectors[v].VectorBit;
    PaxWriteMacRegister32(h, kEims, mask);
    Trace("Starting MSIx auto-clear test\n");
    for (uint32_t v = 0; v < n; ++v) *node->MsixVectors[v].MessageWord = kFill;
    PaxWriteMacRegister32(h, kEiac, mask);

    uint32_t passed = 0;
    for (uint32_t v = 0; v < n; ++v) {
        const DGN_MSIX_VECTOR& r = node->MsixVectors[v];
        const uint32_t control = (16 * v + 12) / 4;
        Trace(" Setting bit 0=1 in MSIx Vector control for DWORD %d\n", control);
        PaxWriteMsixBar32(h, control, 1);
        PaxReadMsixBar32(h, control, &value);
        Trace(" Reading vector control DWORD %d = 0x%08x\n", control, value);
        Trace(" Triggering interrupt vector by writing 0x%08x to EICS (0x%08x)\n", r.VectorBit,
              kEics);
        PaxWriteMacRegister32(h, kEics, r.VectorBit);
        PaxSleepMicroseconds(500);
        PaxReadMacRegister32(h, kPbacl, &value);
        Trace(" Reading PBACL (0x5b68) = 0x%08x\n", value);
        Trace(" Setting bit 0=0 in MSIx Vector control for DWORD %d\n", control);
        PaxWriteMsixBar32(h, control, 0);
        PaxSleepMilliseconds(10);
        const uint32_t word = *static_cast<volatile uint32_t*>(r.MessageWord);
        if (!Delivered(r)) {
            Trace(" MSI-X Interrupt Test: Failed. Message Received/Expected %8.8X/%8.8X\n", word,
                  r.ClearMask);
            MsixDump(node, v);
            break;
        }
        Trace(" MSI-X Interrupt Test: OK. Message Received/Expected %8.8X/%8.8X\n", word,
              r.ClearMask);
        ++passed;
    }
    uint32_t eicr = 0;
    PaxReadMacRegister32(h, kEicr, &eicr);
    PaxStatus status = PAX_SUCCESS;
    if ((eicr & 0xFFFF) != 0 || passed != n) {
        Trace("MSI-X Interrupt Test:  Failed Auto-Clear test.\n");
        Trace("Vectors test %d out of %d. InterruptRegister = 0x%08x (should be 0).\n", passed, n,
              eicr);
        status = _DgnMakeStatus(DGN_INTERRUPT_TEST_FAILED);
    }
    _DgnGbmMaskAllInterrupts(h);
    _DgnSetMsiMode(node, 0, 0, &savedMsi, &savedMsix);
    PaxWriteMacRegister32(h, kIms, 0);
    PaxWriteMacRegister32(h, kImc, 0);
    PaxReadMacRegister32(h, kIcr, &value);
    _DgnProgramMsixTable(node, save, 0);
    node->MsixVectorCount = all;
    PaxFreeAllocatedMemory(save, __FILE__, __LINE__);
    return status;
}

}  // namespace

PaxStatus _DgnGbmRunMsixTest(DGN_ADAPTER_NODE* node) {
    const uint32_t mac = PaxGetAdapterMacType(node->AdapterHandle);
    if (mac >= 62) return FelkuMsixTest(node);
    Trace("No MSI-X test for MAC id %d\n", mac);
    return PAX_FEATURE_NOT_SUPPORTED;
}

PaxStatus _DgnGbmTestMsiXInterrupts(DGN_ADAPTER_NODE* node) {
    PaxAdapterHandle h = node->AdapterHandle;
    PaxResetAdapter(h);
    const PaxStatus query = DgnSetupMsiXTestVectors(node);
    PaxStatus status = PAX_SUCCESS;
    if (query != PAX_SUCCESS) {
        // Without the vector mask nothing can be tested: that is a failure, not a pass.
        Trace("Could not read the MSI-X capability (0x%08X)\n", query);
        status = _DgnMakeStatus(DGN_INTERRUPT_TEST_FAILED);
    } else if (node->MsixVectorCount == 0 || node->MsixTableSize == 0) {
        Trace("No MSIx vectors defined in PCIe config space\n");
        status = PAX_FEATURE_NOT_SUPPORTED;
    } else {
        status = _DgnGbmRunMsixTest(node);
    }
    DgnReleaseMsiXTestVectors(node);
    PaxStopAdapter(h);
    return status;
}
