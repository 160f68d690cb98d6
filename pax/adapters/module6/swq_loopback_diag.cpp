// The switch host's loopback tests, register test and small hooks: the loopback core of slot 3
// with its retries, the loopback in one mode (the switch loopback of slot 23), the pattern test
// of the queue registers, the list of test types the function supports, its default link
// settings, and the statistics and counter hooks read from the per-queue counters.
#include <cstring>

#include "chipcode/swq/swq_type.h"
#include "dgn/src/dgnengine.h"
#include "dgn/src/dgnfamilytests.h"
#include "dgn/src/dgnpacket.h"
#include "dgn/src/dgnrecordservices.h"
#include "dgn/src/dgnregisters.h"
#include "dgn/src/dgntestservices.h"
#include "dgn/src/dgnteststatus.h"
#include "pax/adapters/module6/swq_diag_tests.h"
#include "pax/adapters/module6/swq_i.h"
#include "pax/src/paxadapter.h"
#include "pax/src/paxdebug.h"
#include "pax/src/paxos.h"
#include "pax/src/paxslots.h"
#include "pax/src/paxstatus.h"

namespace {

constexpr uint32_t kEntry = 0x110000;

// The family's private block; null for a handle the switch-host module did not open.
const PaxSwqPrivateBlock* SwitchHostBlock(PaxAdapterHandle h) {
    const PaxAdapterStructure* adapter = PaxGetAdapterStructure(h);
    if (adapter == nullptr || adapter->Slots.ReleaseAdapter != _PaxSwqReleaseAdapter)
        return nullptr;
    return _PaxSwqPrivateOf(h);
}

// The per-queue counters of the module's statistics record, for the queue given.
const swq_hw_stats_q* QueueCounters(PaxAdapterHandle h, uint32_t queue) {
    const PaxSwqPrivateBlock* p = SwitchHostBlock(h);
    if (p == nullptr || queue >= SWQ_STATS_QUEUES) return nullptr;
    return &p->Statistics.q[queue];
}

// The test types in the order the family lists them; the flash test only where the function
// reaches the flash through its global register window.
constexpr uint32_t kSupportedTests[] = {DGN_TEST_TYPE_REGISTER,
                                        DGN_TEST_TYPE_TX_CHECKSUM_OFFLOAD,
                                        DGN_TEST_TYPE_RX_CHECKSUM_OFFLOAD,
                                        DGN_TEST_TYPE_TSO,
                                        DGN_TEST_TYPE_LOOPBACK,
                                        DGN_TEST_TYPE_SWITCH_LOOPBACK,
                                        DGN_TEST_TYPE_MSIX_INTERRUPTS,
                                        DGN_TEST_TYPE_RSS,
                                        DGN_TEST_TYPE_VLAN,
                                        DGN_TEST_TYPE_PUSH_MODE_TX,
                                        DGN_TEST_TYPE_LINK};

// The queue registers of the pattern test, with the bits each one keeps.
struct PatternRegister {
    uint32_t Offset;
    uint32_t Mask;
};
constexpr PatternRegister kPatternRegisters[] = {
    {0x8001, 0xFFFFFFFF}, {0x8000, 0xFFFFFF80}, {0x8002, 0x000FFF80}, {0x4001, 0xFFFFFFFF},
    {0x4000, 0xFFFFFF80}, {0x4002, 0x000FFF80}, {0x400E, 0x0000FFFF}, {0x800D, 0x0000FFFF},
};
constexpr uint32_t kPatterns[] = {0xAAAAAAAA, 0x55555555};
constexpr uint32_t kQueueCount = 256, kQueueStride = 64;

}  // namespace

// ---- Loopback core and the modes ------------------------------------------------------------

PaxStatus _DgnSwqLoopback(DGN_ADAPTER_NODE* node, DGN_TXRX_PARAMETERS* params,
                          PaxLinkSettings* link, uint16_t length, void* buffer, uint32_t* cancel) {
    PaxPrintDebugMessage(kEntry, "Entering %s\n", "_DgnSwqLoopback");
    return _DgnRetryingLoopback(node, params, link, length, buffer, cancel,
                                {"_DgnSwqLoopback", nullptr, sizeof(swq_hw_stats), false});
}

PaxStatus _DgnSwqTestLoopback(DGN_ADAPTER_NODE* node, DGN_TXRX_PARAMETERS* params,
                              PaxLinkSettings* link, uint16_t length, void* buffer,
                              uint32_t* cancel, uint32_t mode) {
    PaxPrintDebugMessage(kEntry, "Entering %s\n", "_DgnSwqTestLoopback");
    return _DgnLoopbackInMode(node, params, link, length, buffer, cancel, mode, _DgnSwqLoopback);
}

PaxStatus _DgnSwqTestSwitchLoopback(DGN_ADAPTER_NODE* node, DGN_TXRX_PARAMETERS* params,
                                    PaxLinkSettings* link, uint16_t length, void* buffer,
                                    uint32_t* cancel) {
    return _DgnSwqTestLoopback(node, params, link, length, buffer, cancel,
                               PAX_LOOPBACK_MODE_SWITCH);
}

// ---- Register test ----------------------------------------------------------------------------

PaxStatus _DgnSwqTestAdapterRegisters(DGN_ADAPTER_NODE* node, uint32_t* line,
                                      uint32_t* /*cancel*/) {
    PaxPrintDebugMessage(kEntry, "Entering %s.\n", "_DgnSwqTestAdapterRegisters");
    if (node == nullptr || node->AdapterHandle == nullptr) return PAX_INVALID_PARAMETER;
    const PaxAdapterHandle h = node->AdapterHandle;
    PaxStartAdapter(h);
    // The patterns as a register script: per register a write and a compare under its mask
    // for each pattern, the lines numbered in that order.
    _DgnFreeRegisterScript(node);
    PaxStatus result = PAX_SUCCESS;
    int32_t number = 0;
    for (uint32_t q = 0; q < kQueueCount && result == PAX_SUCCESS; ++q)
        for (const PatternRegister& r : kPatternRegisters)
            for (const uint32_t pattern : kPatterns) {
                const uint32_t reg = kQueueStride * q + r.Offset;
                if (result == PAX_SUCCESS)
                    result = _DgnAddRegisterScriptLine(node, DGN_SCRIPT_WRITE, DGN_SCRIPT_CSR, reg,
                                                       pattern, DGN_SCRIPT_NO_MASK, ++number);
                if (result == PAX_SUCCESS)
                    result = _DgnAddRegisterScriptLine(node, DGN_SCRIPT_COMPARE, DGN_SCRIPT_CSR,
                                                       reg, pattern, r.Mask, ++number);
            }
    uint32_t failing = 0;
    if (result == PAX_SUCCESS) {
        uint32_t offset = 0, value = 0;
        result = DgnRunRegisterScript(node, &offset, &value, &failing);
    }
    if (line != nullptr) *line = failing;
    _DgnFreeRegisterScript(node);
    PaxResetAdapter(h);
    return result;
}

// ---- Supported tests and hooks ------------------------------------------------------------------

PaxStatus _DgnSwqGetSupportedTests(DGN_ADAPTER_NODE* node, uint32_t* count, uint32_t* codes) {
    if (node == nullptr || count == nullptr) return PAX_INVALID_PARAMETER;
    DgnTestTypeList list{codes, *count, 0};
    for (const uint32_t code : kSupportedTests) list.Add(code);
    const PaxSwqPrivateBlock* p = SwitchHostBlock(node->AdapterHandle);
    if (p != nullptr && p->Bar4Enabled != 0) list.Add(DGN_TEST_TYPE_FLASH);
    return list.Finish(count);
}

PaxStatus _DgnSwqGetDefaultLinkSettings(DGN_ADAPTER_NODE* node, PaxLinkSettings* link) {
    if (node == nullptr || link == nullptr) return PAX_INVALID_PARAMETER;
    _PaxSwqGetLinkSettings(node->AdapterHandle, link);
    return PAX_SUCCESS;
}

PaxStatus _DgnSwqUpdateStatistics(DGN_ADAPTER_NODE* node, DGN_TXRX_PARAMETERS* /*params*/) {
    if (node == nullptr) return PAX_INVALID_PARAMETER;
    const PaxAdapterHandle h = node->AdapterHandle;
    PaxUpdatePacketCounts(h, 1, 0);
    const swq_hw_stats_q* q = QueueCounters(h, PaxGetCurrentTransmitQueue(h));
    if (q != nullptr) node->Statistics.PacketsSent = q->tx_packets.count;
    return PAX_SUCCESS;
}

PaxStatus _DgnSwqGet64BitTxCounter(DGN_ADAPTER_NODE* node, uint64_t* counter) {
    if (node == nullptr || counter == nullptr) return PAX_INVALID_PARAMETER;
    const PaxAdapterHandle h = node->AdapterHandle;
    PaxUpdatePacketCounts(h, 1, 0);
    const swq_hw_stats_q* q = QueueCounters(h, PaxGetCurrentTransmitQueue(h));
    *counter = q != nullptr ? q->tx_bytes.count : 0;
    return PAX_SUCCESS;
}

PaxStatus _DgnSwqGet64BitRxCounter(DGN_ADAPTER_NODE* node, uint64_t* counter) {
    if (node == nullptr || counter == nullptr) return PAX_INVALID_PARAMETER;
    const PaxAdapterHandle h = node->AdapterHandle;
    PaxUpdatePacketCounts(h, 0, 1);
    const swq_hw_stats_q* q = QueueCounters(h, PaxGetCurrentReceiveQueue(h));
    *counter = q != nullptr ? q->rx_bytes.count : 0;
    return PAX_SUCCESS;
}
