// The first-generation 10 GbE tests: the loopback core and the MAC loopback, the interrupt-cause
// and interrupt propagation tests, the pattern test of the register rows, the EEPROM test, and
// the hooks for the default link, the supported tests and the statistics.
#include <cstring>

#include "dgn/src/dgnengine.h"
#include "dgn/src/dgnfamilytests.h"
#include "dgn/src/dgnregisters.h"
#include "dgn/src/dgnteststatus.h"
#include "pax/adapters/module2/tqm_diag.h"
#include "pax/adapters/module2/tqm_i.h"
#include "pax/src/paxadapter.h"
#include "pax/src/paxdebug.h"
#include "pax/src/paxflashinfo.h"
#include "pax/src/paxinit.h"
#include "pax/src/paxos.h"
#include "pax/src/paxslots.h"
#include "pax/src/paxstatus.h"

namespace {

constexpr uint32_t kLine = PAX_DEBUG_DIAGNOSTIC;
constexpr uint32_t kFailure = PAX_DEBUG_DIAGNOSTIC | PAX_DEBUG_DIAGNOSTIC_FAILURE;

constexpr uint32_t kCauseRead = 0x80, kCauseSet = 0x88, kMaskSet = 0x90, kMaskClear = 0x98;

// The register rows: offset, the bits compared, the bits written, how many registers in a row.
struct RegisterRow {
    uint32_t Offset;
    uint32_t CompareMask;
    uint32_t WriteMask;
    uint32_t Count;
};
constexpr RegisterRow kRegisterRows[] = {
    {0x138, 0x0000FFFF, 0xFFFFFFFF, 1},   {0x118, 0xFFFFFFF0, 0xFFFFFFFF, 1},
    {0x11C, 0xFFFFFFFF, 0xFFFFFFFF, 1},   {0x120, 0x000FFF80, 0x000FFFFF, 1},
    {0x128, 0x0000FFFF, 0x0000FFFF, 1},   {0x130, 0x0000FFFF, 0x0000FFFF, 1},
    {0x200, 0xFFFFFFFF, 0xFFFFFFFF, 128}, {0x400, 0xFFFFFFFF, 0xFFFFFFFF, 128},
    {0x110, 0x0000FFF8, 0x0000FFF8, 1},   {0x108, 0x8000FFF8, 0x8000FFF8, 1},
    {0x608, 0xFFFFFFF0, 0xFFFFFFFF, 1},   {0x60C, 0xFFFFFFFF, 0xFFFFFFFF, 1},
    {0x610, 0x000FFF80, 0x000FFFFF, 1},   {0x618, 0x0000FFFF, 0x0000FFFF, 1},
    {0x620, 0x0000FFFF, 0x0000FFFF, 1},   {0x628, 0x0000FFFF, 0x0000FFFF, 1},
    {0x640, 0x0000FFFF, 0x0000FFFF, 1},
};

// Places of the family's statistics record (64-bit entries) the hooks read, counted from 1 as
// the gigabit family's hooks count theirs: the receive and transmit counters are the ninth pair
// of the receive and of the transmit block.
constexpr uint32_t kReceivedPlace = 9, kTransmittedPlace = 26;
constexpr uint32_t kIeeePlaces[] = {3, 23, 26};
constexpr uint32_t Entry(uint32_t place) {
    return place - 1;
}

void _DgnTqmMaskAndClearInterrupts(PaxAdapterHandle h) {
    PaxWriteMacRegister32(h, kMaskClear, 0xFFFFFFFF);
    PaxSleepMilliseconds(10);
    uint32_t cause = 0;
    PaxReadMacRegister32(h, kCauseRead, &cause);
}

// The cause bits the test sets: 0 to 7 except 5, and 9 on the part that has it.
void _DgnTqmSetInterruptBits(uint32_t macType, uint8_t bits[32]) {
    std::memset(bits, 0, 32);
    for (uint32_t b = 0; b < 8; ++b) bits[b] = b != 5;
    if (macType == PAX_MAC_TQB) bits[9] = 1;
}

bool _DgnTqmTestInterruptCauses(DGN_ADAPTER_NODE* node) {
    const PaxAdapterHandle h = node->AdapterHandle;
    uint8_t bits[32];
    _DgnTqmSetInterruptBits(PaxGetAdapterMacType(h), bits);
    bool passed = true;
    for (uint32_t b = 0; b < 32 && passed; ++b) {
        if (bits[b] == 0) continue;
        _DgnTqmMaskAndClearInterrupts(h);
        PaxPrintDebugMessage(kLine, "Pass %d, Setting ICS for bit %x\n", b, 1u << b);
        PaxWriteMacRegister32(h, kCauseSet, 1u << b);
        PaxSleepMilliseconds(10);
        uint32_t cause = 0;
        PaxReadMacRegister32(h, kCauseRead, &cause);
        PaxPrintDebugMessage(kLine, "Pass %d, Read ICR: %x\n", b, cause);
        if ((cause & (1u << b)) != 0) {
            PaxSleepMilliseconds(10);
        } else {
            // The count of passes alone does not say which cause failed, nor what was read.
            PaxPrintDebugMessage(
                kFailure, "Failed. The ICR read 0x%x, without bit %d that ICS set\n", cause, b);
            passed = false;
        }
    }
    _DgnTqmMaskAndClearInterrupts(h);
    return passed;
}

const uint64_t* StatisticsRecord(const DGN_ADAPTER_NODE* node) {
    return static_cast<const uint64_t*>(node->FamilyScratch);
}

}  // namespace

// ---- Loopback -----------------------------------------------------------------------------------

PaxStatus _DgnTqmLoopback(DGN_ADAPTER_NODE* node, DGN_TXRX_PARAMETERS* params,
                          PaxLinkSettings* link, uint16_t length, void* buffer, uint32_t* cancel) {
    if (node == nullptr || params == nullptr) return PAX_INVALID_PARAMETER;
    const PaxAdapterHandle h = node->AdapterHandle;
    PaxLinkSettings current{};
    if (link == nullptr) {
        current.Size = sizeof current;
        PaxGetLinkSettings(h, &current);
        link = &current;
    }
    PaxLinkState state{};
    state.Size = sizeof state;
    PaxResetLink(h, link, &state);
    DgnClearStatistics(node);
    if (state.LoopbackMode != link->LoopbackMode) return _DgnMakeStatus(DGN_LOOPBACK_FAILED);
    return _DgnLockStepWithUnits(node, params, length, buffer, cancel, "_DgnTqmLoopback");
}

PaxStatus _DgnTqmTestMacLoopback(DGN_ADAPTER_NODE* node, DGN_TXRX_PARAMETERS* params,
                                 PaxLinkSettings* link, uint16_t length, void* buffer,
                                 uint32_t* cancel) {
    return _DgnLoopbackInMode(node, params, link, length, buffer, cancel, PAX_LOOPBACK_MODE_MAC,
                              _DgnTqmLoopback);
}

// ---- Interrupt, register and EEPROM tests -------------------------------------------------------

PaxStatus _DgnTqmTestInterrupt(DGN_ADAPTER_NODE* node) {
    if (node == nullptr || node->AdapterHandle == nullptr) return PAX_INVALID_PARAMETER;
    const PaxAdapterHandle h = node->AdapterHandle;
    _DgnTqmMaskAndClearInterrupts(h);
    PaxPrintDebugMessage(kLine, "Resetting Adapter\n");
    PaxResetAdapter(h);
    const bool passed = _DgnTqmTestInterruptCauses(node);
    PaxStopAdapter(h);
    return passed ? PAX_SUCCESS : _DgnMakeStatus(DGN_INTERRUPT_TEST_FAILED);
}

bool _DgnTqmTestInterruptPropagation(DGN_ADAPTER_NODE* node) {
    if (node == nullptr || node->AdapterHandle == nullptr) return false;
    const PaxAdapterHandle h = node->AdapterHandle;
    PaxPrintDebugMessage(kLine, "Initializing Interrupts\n");
    if (PaxInitializeInterrupts(h) != PAX_SUCCESS) return false;
    PaxPrintDebugMessage(kLine, "Beginning Interrupt Propogation Test\n");
    PaxWriteMacRegister32(h, kMaskClear, 0xFFFFFFFF);
    PaxPrintDebugMessage(kLine, "Setting 1 Interrupt\n");
    PaxWriteMacRegister32(h, kMaskSet, 1);
    PaxPrintDebugMessage(kLine, "Causing 1 interrupt\n");
    PaxWriteMacRegister32(h, kCauseSet, 1);
    PaxSleepMilliseconds(10);
    uint32_t cause = 0;
    PaxReadMacRegister32(h, kCauseRead, &cause);
    const bool propagated = PaxHasInterruptOccurred(h);
    if (propagated)
        PaxPrintDebugMessage(kLine, "Interrupt HAS been propagated to the system\n");
    else
        PaxPrintDebugMessage(kFailure, "Interrupt has not been propagated to the system\n");
    PaxUninitializeInterrupts(h);
    PaxPrintDebugMessage(kLine, "Masking off all interrupts on the adapter\n");
    _DgnTqmMaskAndClearInterrupts(h);
    return propagated;
}

PaxStatus _DgnTqmTestAdapterRegisters(DGN_ADAPTER_NODE* node, uint32_t* failing, uint32_t* cancel) {
    if (node == nullptr || node->AdapterHandle == nullptr) return PAX_INVALID_PARAMETER;
    const PaxAdapterHandle h = node->AdapterHandle;
    PaxStopAdapter(h);
    PaxStatus result = PAX_SUCCESS;
    uint32_t failed = 0xFFFFFFFF;
    for (uint32_t i = 0; i < sizeof kRegisterRows / sizeof kRegisterRows[0]; ++i) {
        const RegisterRow& r = kRegisterRows[i];
        if (_DgnRunBlockMemoryPatterns(node, r.Offset, r.CompareMask, r.WriteMask, r.Count,
                                       cancel) != 0) {
            failed = r.Offset;
            PaxPrintDebugMessage(
                kFailure, "Register Test Failing, Loop index: %d, Register: %08X\n", i, r.Offset);
            result = _DgnMakeStatus(DGN_REGISTER_TEST_FAILED);
            break;
        }
    }
    if (failing != nullptr) *failing = failed;
    PaxResetAdapter(h);
    return result;
}

PaxStatus _DgnTqmTestEeprom(DGN_ADAPTER_NODE* node) {
    return _DgnGenericTestEeprom(node, 0x3F);
}

// ---- Hooks --------------------------------------------------------------------------------------

PaxStatus _DgnTqmGetDefaultLinkSettings(DGN_ADAPTER_NODE* node, PaxLinkSettings* link) {
    if (node == nullptr || link == nullptr) return PAX_INVALID_PARAMETER;
    link->AutoNegEnabled = 1;
    link->AutoNegAdvertisedSpeedDuplex = 128;  // 10 Gb/s
    link->AutoNegAdvertisedFlowControl = 1;
    link->ForcedSpeedDuplex = 0;
    link->LoopbackMode = PAX_LOOPBACK_MODE_NONE;
    return PAX_SUCCESS;
}

PaxStatus _DgnTqmGetSupportedTests(DGN_ADAPTER_NODE* node, uint32_t* count, uint32_t* codes) {
    if (node == nullptr || count == nullptr) return PAX_INVALID_PARAMETER;
    DgnTestTypeList list{codes, *count, 0};
    for (const uint32_t code :
         {DGN_TEST_TYPE_EEPROM, DGN_TEST_TYPE_REGISTER, DGN_TEST_TYPE_INTERRUPT,
          DGN_TEST_TYPE_NETWORK, DGN_TEST_TYPE_MAC_LOOPBACK, DGN_TEST_TYPE_LINK})
        list.Add(code);
    FlashInfo flash{};
    if (PaxGetFlashInfo(node->AdapterHandle, &flash) == PAX_SUCCESS && flash.FlashBarAddress != 0)
        list.Add(DGN_TEST_TYPE_FLASH);
    return list.Finish(count);
}

PaxStatus _DgnTqmUpdateStatistics(DGN_ADAPTER_NODE* node, DGN_TXRX_PARAMETERS* /*params*/) {
    if (node == nullptr) return PAX_INVALID_PARAMETER;
    PaxUpdatePacketCounts(node->AdapterHandle, 1, 0);
    node->Statistics.PacketsSent = _PaxTqmGetTransmittedPackets(node->AdapterHandle);
    return PAX_SUCCESS;
}

PaxStatus _DgnTqmGetIeeeStatistics(DGN_ADAPTER_NODE* node, DGN_IEEE_STATISTICS* statistics) {
    if (node == nullptr || statistics == nullptr) return PAX_INVALID_PARAMETER;
    auto* record =
        static_cast<uint64_t*>(PaxAllocateMemory(PAX_TQM_STATISTICS_BYTES, __FILE__, __LINE__));
    if (record == nullptr) return PAX_RESOURCE_ALLOCATION_FAILED;
    const PaxStatus status =
        PaxGetAdapterStatistics(node->AdapterHandle, record, PAX_TQM_STATISTICS_BYTES);
    statistics->GoodPacketsReceived = record[Entry(kIeeePlaces[0])];
    statistics->CrcErrors = record[Entry(kIeeePlaces[1])];
    statistics->MissedPackets = record[Entry(kIeeePlaces[2])];
    PaxFreeAllocatedMemory(record, __FILE__, __LINE__);
    return status;
}

PaxStatus _DgnTqmGet64BitTxCounter(DGN_ADAPTER_NODE* node, uint64_t* counter) {
    if (node == nullptr || counter == nullptr) return PAX_INVALID_PARAMETER;
    const uint64_t* record = StatisticsRecord(node);
    *counter = record != nullptr ? record[Entry(kTransmittedPlace)] : 0;
    return PAX_SUCCESS;
}

PaxStatus _DgnTqmGet64BitRxCounter(DGN_ADAPTER_NODE* node, uint64_t* counter) {
    if (node == nullptr || counter == nullptr) return PAX_INVALID_PARAMETER;
    const uint64_t* record = StatisticsRecord(node);
    *counter = record != nullptr ? record[Entry(kReceivedPlace)] : 0;
    return PAX_SUCCESS;
}
