// The iWARP cluster adapter's same-packet engine: one packet fills the send ring and the adapter
// is told to send the ring again and again; every frame that comes back confirms one send
// completion on the NIC queue pair before it is taken.
#include <cstring>
#include <optional>

#include "dgn/src/dgnbuffer.h"
#include "dgn/src/dgnengine.h"
#include "dgn/src/dgnpacket.h"
#include "dgn/src/dgnstatus.h"
#include "dgn/src/dgnstream.h"
#include "pax/adapters/module4/wrp_diag.h"
#include "pax/adapters/module4/wrp_queues.h"
#include "pax/adapters/module4/wrp_txrx.h"
#include "pax/src/paxadapter.h"
#include "pax/src/paxdebug.h"
#include "pax/src/paxslots.h"
#include "pax/src/paxstatus.h"

namespace {

constexpr uint32_t kLine = PAX_DEBUG_TX_SETUP | PAX_DEBUG_RX_SETUP;
constexpr uint32_t kFailure = PAX_DEBUG_DIAGNOSTIC | PAX_DEBUG_DIAGNOSTIC_FAILURE;
constexpr uint32_t kSamePacketFormat = 0xFF060001;
const uint8_t kBroadcast[6] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};

// The packets the general engine must build one by one: random sizes or data, descriptors of
// another kind, offloads.
bool NeedsGeneralEngine(PaxAdapterHandle h, const DGN_TXRX_PARAMETERS* p) {
    return p->GenerateRandomPacketSize || DgnPatternOf(p->PacketFormat) == DGN_PATTERN_RANDOM ||
           PaxGetTxDescriptorType(h) != 0 || p->TxDescriptorTemplate.UseTxDescriptorTemplate ||
           p->EnableOffloads != 0;
}

}  // namespace

PaxStatus _DgnWrpTransmitAndReceiveSamePacket(DGN_ADAPTER_NODE* node, DGN_TXRX_PARAMETERS* p,
                                              const uint8_t* destination, uint16_t length,
                                              void* buffer, uint32_t* cancel) {
    if (node == nullptr || p == nullptr) return PAX_INVALID_PARAMETER;
    const PaxAdapterHandle h = node->AdapterHandle;
    PaxPrintDebugMessage(kLine,
                         "Entering _DgnWrpTransmitAndReceiveSamePacket before clearing stats\n");
    DgnClearStatistics(node);
    PaxPrintDebugMessage(kLine,
                         "Entering _DgnWrpTransmitAndReceiveSamePacket after clearing stats\n");
    if (NeedsGeneralEngine(h, p)) {
        PaxPrintDebugMessage(kLine,
                             "Entering _DgnWrpTransmitAndReceive instead of bulk transmit\n");
        return _DgnGenericTransmitAndReceive(node, p, destination, length, buffer, cancel);
    }
    _DgnPrintSamePacketBanner("Entering _DgnWrpTransmitAndReceiveSamePacket\n");
    p->TxQueueNumber = 0;
    p->RxQueueNumber = 0;
    _DgnSelectTestQueue(node, p, true);
    if (!_DgnStreamWaitForLink(node, p, cancel)) {
        PaxPrintDebugMessage(kFailure, "_DgnTransmitAndReceive: Quitting because no link.\n");
        return PAX_ADAPTER_NO_LINK;
    }
    p->PacketFormat = kSamePacketFormat;
    DgnBuffer packet;
    if (!packet) return PAX_NOT_ENOUGH_SPACE;
    const uint16_t built = DgnBuildTestPacket(node, p, kBroadcast, length, buffer, packet.get());
    // The receive and compare buffers only when what comes back is compared.
    std::optional<DgnBuffer> received, expected;
    if (p->VerifyReceiveData) {
        received.emplace();
        expected.emplace();
        if (!*received || !*expected) return PAX_NOT_ENOUGH_SPACE;
        std::memcpy(expected->get(), packet.get(), built);
    }
    uint32_t ring = 0;
    PaxGetTransmitRingSize(h, &ring);
    const bool limited = p->PacketsToSend != DGN_NO_PACKET_LIMIT;
    uint32_t load = p->PacketsToSend < ring ? static_cast<uint32_t>(p->PacketsToSend) : 0xFFFFFFFFu;
    uint64_t remaining = p->PacketsToSend;
    const uint32_t queue = PaxGetCurrentTransmitQueue(h);
    PaxLoadPackets(h, queue, packet.get(), built, built, &load);
    PaxPrintDebugMessage(kLine, "PaxLoadPackets added %d packets\n", static_cast<int>(load));
    _DgnDetermineAndRunTxRxCallback(node);
    const uint32_t nic = _PaxWrpNicQueuePairId(_PaxWrpBlock(h));
    DGN_ADAPTER_STATISTICS& s = node->Statistics;
    const uint64_t startReceived = s.PacketsReceived;
    while (!_DgnIsCancelled(cancel)) {
        uint32_t count = limited && remaining < load ? static_cast<uint32_t>(remaining) : load;
        PaxTransmitPackets(h, queue, nullptr, 0, 0, &count);
        if (limited) remaining -= count <= remaining ? count : remaining;
        if (p->UseDgnHardwareStats)
            _DgnCountTransmittedPacket(node, p);
        else
            s.PacketsSent += count;
        if (p->PacketPacingMicrosecondValue != 0)
            PaxSleepMicroseconds(p->PacketPacingMicrosecondValue);
        uint32_t pending = 0;
        PaxGetReceiveResourceCount(h, &pending);
        for (; pending != 0; --pending) {
            _PaxWrpWaitForCqe(h, nic, 1);
            uint32_t got = DGN_PACKET_BUFFER_SIZE, status = 0;
            if (!p->VerifyReceiveData) {
                if (PaxReceiveDataOnQueue(h, 0, nullptr, &got, &status) == PAX_SUCCESS)
                    ++s.PacketsReceived;
                continue;
            }
            if (PaxReceiveDataOnQueue(h, 0, received->get(), &got, &status) != PAX_SUCCESS)
                continue;
            if (!_DgnProcessReceivedPacket(node, p, received->get(), got, expected->get(), built) &&
                !p->ContinueAfterVerifyError)
                return _DgnMakeStatus(DGN_PACKET_FAILED_VALIDATION);
        }
        if (limited && s.PacketsSent >= p->PacketsToSend) break;
        _DgnDetermineAndRunTxRxCallback(node);
    }
    // A run in which nothing came back did not test the receive side: it fails.
    if (s.PacketsReceived == startReceived && !_DgnIsCancelled(cancel))
        return _DgnNothingCameBack();
    return PAX_SUCCESS;
}
