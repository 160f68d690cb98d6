// The iWARP cluster adapter's external loopback through a plug in the port, its supported-test
// list, its statistics hooks and the check that the link's lanes are aligned.
#include <cstring>

#include "dgn/src/dgnentry.h"
#include "dgn/src/dgnfamilytests.h"
#include "dgn/src/dgnteststatus.h"
#include "pax/adapters/module4/wrp_diag.h"
#include "pax/adapters/module4/wrp_i.h"
#include "pax/adapters/module4/wrp_queues.h"
#include "pax/src/paxadapter.h"
#include "pax/src/paxdebug.h"
#include "pax/src/paxflashinfo.h"
#include "pax/src/paxslots.h"
#include "pax/src/paxstatus.h"

namespace {

constexpr uint32_t kLine = PAX_DEBUG_DIAGNOSTIC;
constexpr uint32_t kFailure = PAX_DEBUG_DIAGNOSTIC | PAX_DEBUG_DIAGNOSTIC_FAILURE;

// Places of the family's statistics: all frames sent, and the sent and received octets.
constexpr uint32_t kTransmittedPackets = 12, kTransmittedOctets = 14, kReceivedOctets = 2;
// The lane and link status of port 0's bank; the second port's bank lies 0x200 above.
constexpr uint32_t kLinkStatus = 0x2800, kLaneStatus = 0x280C, kSecondBank = 0x200;
constexpr uint32_t kAlignedLanes = 0x0F0F0000;
constexpr uint32_t kForcedAny = 0x8000;

const PaxWrpPrivateBlock* Block(const DGN_ADAPTER_NODE* node) {
    return node != nullptr ? _PaxWrpPrivateOf(node->AdapterHandle) : nullptr;
}

}  // namespace

PaxStatus _DgnWrpExternalLoopbackAtSpeed(DGN_ADAPTER_NODE* node, uint32_t mbps, uint32_t count,
                                         char* text, uint32_t* cancel) {
    DGN_EXTERNAL_SPEED speed{};
    speed.Mbps = mbps;
    speed.SpeedBits = kForcedAny;
    speed.PacketFormat = 0xFF020000;
    speed.Broadcast = 1;
    return _DgnExternalLoopbackAtSpeed(node, speed, count, text, cancel);
}

PaxStatus _DgnWrpTestExternalLoopback(DGN_ADAPTER_NODE* node, DGN_TXRX_PARAMETERS* counts,
                                      char* text, uint32_t* cancel) {
    _DgnMakeStatus(DGN_LOOPBACK_FAILED);
    if (node == nullptr || counts == nullptr) return PAX_INVALID_PARAMETER;
    // The 10 Gbit/s run takes the record's third count.
    uint32_t n[3];
    std::memcpy(n, counts, sizeof n);
    if (n[2] == 0) {
        PaxPrintDebugMessage(PAX_DEBUG_DIAGNOSTIC_FAILURE | PAX_DEBUG_SDK_FUNCTION,
                             "Incorrect number of packets set for all supported speeds");
        return PAX_INVALID_PARAMETER;
    }
    _DgnClearResultText(text);
    PaxPrintDebugMessage(kLine, "External loopback at 10Gig running.\n");
    const PaxStatus result = _DgnWrpExternalLoopbackAtSpeed(node, 1000, n[2], text, cancel);
    if (result != PAX_SUCCESS)
        PaxPrintDebugMessage(kFailure, "External loopback at 10Gig failed. Quitting\n");
    return result;
}

// The PHYs whose firmware loops frames back take the PHY loopback; the first PHY type takes the
// plug's external loopback.
PaxStatus _DgnWrpGetSupportedTests(DGN_ADAPTER_NODE* node, uint32_t* count, uint32_t* codes) {
    const PaxWrpPrivateBlock* block = Block(node);
    if (block == nullptr || count == nullptr) return PAX_INVALID_PARAMETER;
    DgnTestTypeList list{codes, *count, 0};
    if (block->FirmwarePhy != 0) {
        list.Add(DGN_TEST_TYPE_PHY_LOOPBACK);
        list.Add(DGN_TEST_TYPE_LOOPBACK);
    }
    if (block->PhyType == 1) list.Add(DGN_TEST_TYPE_EXTERNAL_LOOPBACK);
    // The flash test reads a flash the adapter maps in a memory BAR; this adapter's flash sits
    // behind its flash controller, so the test says "not supported" for it and is not offered.
    FlashInfo flash{};
    if (PaxGetFlashInfo(node->AdapterHandle, &flash) == PAX_SUCCESS && flash.FlashSize != 0 &&
        flash.FlashBarAddress != 0)
        list.Add(DGN_TEST_TYPE_FLASH);
    list.Add(DGN_TEST_TYPE_EEPROM);
    list.Add(DGN_TEST_TYPE_NETWORK);
    *count = list.Count;
    return PAX_SUCCESS;
}

PaxStatus _DgnWrpUpdateStatistics(DGN_ADAPTER_NODE* node, DGN_TXRX_PARAMETERS* /*params*/) {
    const PaxWrpPrivateBlock* block = Block(node);
    if (block == nullptr) return PAX_INVALID_PARAMETER;
    PaxUpdatePacketCounts(node->AdapterHandle, 1, 0);
    node->Statistics.PacketsSent = block->Statistics[kTransmittedPackets];
    return PAX_SUCCESS;
}

PaxStatus _DgnWrpGet64BitTxCounter(DGN_ADAPTER_NODE* node, uint64_t* counter) {
    const PaxWrpPrivateBlock* block = Block(node);
    if (block == nullptr || counter == nullptr) return PAX_INVALID_PARAMETER;
    *counter = block->Statistics[kTransmittedOctets];
    return PAX_SUCCESS;
}

PaxStatus _DgnWrpGet64BitRxCounter(DGN_ADAPTER_NODE* node, uint64_t* counter) {
    const PaxWrpPrivateBlock* block = Block(node);
    if (block == nullptr || counter == nullptr) return PAX_INVALID_PARAMETER;
    *counter = block->Statistics[kReceivedOctets];
    return PAX_SUCCESS;
}

bool _DgnWrpIsLinkAligned(DGN_ADAPTER_NODE* node) {
    const PaxWrpPrivateBlock* block = Block(node);
    if (block == nullptr) return false;
    const PaxAdapterHandle h = node->AdapterHandle;
    const uint32_t bank = block->Port != 0 ? kSecondBank : 0;
    uint32_t value = 0;
    PaxReadMacRegister32(h, 48, &value);
    _PaxWrpReadIndirectRegister(h, kLaneStatus + bank, &value);
    if ((value & 0xF) != 0xF) return false;
    _PaxWrpReadIndirectRegister(h, kLinkStatus + bank, &value);
    return (value & kAlignedLanes) == kAlignedLanes;
}
