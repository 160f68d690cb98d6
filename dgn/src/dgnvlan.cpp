// The VLAN tests and the per-frame VLAN helpers of the lock-step engines.
#include "dgn/src/dgnvlan.h"

#include "dgn/src/dgnbuffer.h"
#include "dgn/src/dgnengine.h"
#include "dgn/src/dgnentry.h"
#include "dgn/src/dgngeneric.h"
#include "dgn/src/dgnpacket.h"
#include "dgn/src/dgnstatus.h"
#include "dgn/src/dgnteststatus.h"
#include "pax/src/paxdebug.h"
#include "pax/src/paxos.h"
#include "pax/src/paxslots.h"

namespace {

constexpr uint32_t kLine = PAX_DEBUG_DIAGNOSTIC;
constexpr uint32_t kFailure = PAX_DEBUG_DIAGNOSTIC | PAX_DEBUG_DIAGNOSTIC_FAILURE;
constexpr uint32_t kStripped = PAX_DEBUG_DIAGNOSTIC | PAX_DEBUG_TXRX_LOOP;
constexpr uint32_t kInsertTag = 0x4;
constexpr uint32_t kVlanIds = 4096;
constexpr uint32_t kTaggedFormat = 0xFF190001;  // a frame with an 802.1Q header
constexpr uint32_t kPlainFormat = 0xFF030001;

uint16_t NextId(uint16_t id) {
    return id == kVlanIds - 1 ? 0 : static_cast<uint16_t>(id + 1);
}

// The reset the loopback engine would otherwise do again.
void ResetOnce(DGN_ADAPTER_NODE* node, DGN_TXRX_PARAMETERS* params) {
    if (params->DontResetAdapter) return;
    PaxResetAdapter(node->AdapterHandle);
    params->DontResetAdapter = 1;
}

PaxStatus RunLoopback(DGN_ADAPTER_NODE* node, DGN_TXRX_PARAMETERS* params, uint32_t* cancel) {
    PaxPrintDebugMessage(kLine, "Running VLAN test with enabled VIDs\n");
    const PaxStatus status = DgnTestLoopback(node, *params, nullptr, 0, nullptr, cancel);
    PaxPrintDebugMessage(kLine, "VLAN Loopback function testing enabled VIDs returned %08x\n",
                         status);
    return status;
}

// One frame for every ID the filter refuses; none may come back.
PaxStatus DisabledIds(DGN_ADAPTER_NODE* node, DGN_TXRX_PARAMETERS* params, PaxLinkSettings* link,
                      uint32_t* cancel) {
    PaxAdapterHandle h = node->AdapterHandle;
    PaxPrintDebugMessage(kLine, "Running VLAN test with disabled VIDs\n");
    PaxResetAdapter(h);
    _DgnResetLinkForTest(node, link);
    _DgnPollForLink(node, cancel, 0, params->IgnoreLinkStatus);
    PaxSetVlanFiltering(h, true);
    PaxReadAdapterMacAddress(h, node->MacAddress);
    PaxSetTransmitUnit(h, true);
    PaxSetReceiveUnit(h, true);
    DgnBuffer transmit, receive;
    if (!transmit || !receive) {
        PaxPrintDebugMessage(kFailure, "Can't allocade buffer for Tx or Rx packet.\n");
        return _DgnMakeStatus(DGN_NO_TRANSMIT_RESOURCE);
    }
    const uint16_t length =
        _DgnBuildTestPacket(node, params, node->MacAddress, 0, nullptr, transmit.get());
    const uint32_t txQueue = PaxGetCurrentTransmitQueue(h);
    uint32_t sent = 0;
    for (uint32_t id = 0; id < kVlanIds; ++id) {
        if (PaxIsVlanEnabled(h, static_cast<uint16_t>(id))) continue;
        uint32_t flags = id << 16 | 0x5;
        _DgnSendOnePacket(node, params, txQueue, transmit.get(), length, &flags);
        ++sent;
    }
    PaxPrintDebugMessage(kLine, "Sent %u frames with disabled VLAN IDs\n", sent);
    uint32_t rxLength = DGN_PACKET_BUFFER_SIZE, descriptor = 0;
    const PaxStatus got = _DgnPollForAndReceivePacket(
        node, params, PaxGetCurrentReceiveQueue(h), receive.get(), &rxLength, cancel, &descriptor);
    PaxStatus status = PAX_SUCCESS;
    if (got != DGN_EXPECTED_PACKET_NOT_RECEIVED) {
        PaxPrintDebugMessage(
            kFailure, "Error in VLAN Filtering.  Packet received with a disabled VLAD ID.\n");
        status = _DgnMakeStatus(DGN_PACKET_FAILED_VALIDATION);
    }
    PaxSetTransmitUnit(h, false);
    PaxSetReceiveUnit(h, false);
    PaxStopAdapter(h);
    return status;
}

}  // namespace

PaxStatus _DgnGenericTestVlan(DGN_ADAPTER_NODE* node, DGN_TXRX_PARAMETERS* params,
                              PaxLinkSettings* link, uint32_t* cancel) {
    PaxPrintDebugMessage(PAX_DEBUG_SDK_FUNCTION, "Entering: %s\n", "_DgnGenericTestVlan");
    if (node == nullptr || params == nullptr) return PAX_INVALID_PARAMETER;
    PaxAdapterHandle h = node->AdapterHandle;
    ResetOnce(node, params);
    PaxSetTxDescriptorType(h, 0);
    PaxSetRxDescriptorType(h, 0);
    params->PacketFormat = kTaggedFormat;
    PaxSetVlanFiltering(h, true);
    params->PacketsToSend = kVlanIds;
    params->VlanFilteringEnabled = 1;
    params->VlanStrippingEnabled = 1;
    PaxStatus status = RunLoopback(node, params, cancel);
    if (status == PAX_SUCCESS) status = DisabledIds(node, params, link, cancel);
    PaxSetVlanFiltering(h, false);
    return status;
}

PaxStatus _DgnGenericTestVlanStripping(DGN_ADAPTER_NODE* node, DGN_TXRX_PARAMETERS* params,
                                       PaxLinkSettings*, uint32_t* cancel) {
    PaxPrintDebugMessage(PAX_DEBUG_SDK_FUNCTION, "Entering: %s\n", "_DgnGenericTestVlanStripping");
    if (node == nullptr || params == nullptr) return PAX_INVALID_PARAMETER;
    PaxAdapterHandle h = node->AdapterHandle;
    ResetOnce(node, params);
    PaxSetVlanFiltering(h, true);
    PaxSetTxDescriptorType(h, 0);
    PaxSetRxDescriptorType(h, 0);
    params->PacketFormat = kPlainFormat;
    params->PacketsToSend = 10;
    params->VlanFilteringEnabled = 0;
    params->VlanStrippingEnabled = 1;
    const PaxStatus status = RunLoopback(node, params, cancel);
    PaxSetVlanFiltering(h, false);
    return status;
}

PaxStatus _DgnSetNextVlanTag(DGN_ADAPTER_NODE* node, DGN_TXRX_PARAMETERS* params, uint32_t* flags,
                             uint16_t* vlanId) {
    if (node == nullptr || params == nullptr || flags == nullptr || vlanId == nullptr)
        return PAX_SUCCESS;
    if (params->VlanFilteringEnabled != 0) {
        bool found = false;
        for (uint32_t probe = 0; probe < kVlanIds && !found; ++probe) {
            *vlanId = NextId(*vlanId);
            found = PaxIsVlanEnabled(node->AdapterHandle, *vlanId);
        }
        if (!found) *vlanId = 0;
    } else if (params->VlanStrippingEnabled == 1) {
        *vlanId = NextId(*vlanId);
    } else {
        return PAX_SUCCESS;
    }
    *flags = uint32_t{*vlanId} << 16 | (*flags & 0xFFFF) | kInsertTag;
    return PAX_SUCCESS;
}

PaxStatus _DgnCheckReceivedVlanTag(DGN_ADAPTER_NODE* node, DGN_TXRX_PARAMETERS* params,
                                   uint32_t flags, uint32_t descriptorStatus, uint16_t vlanId,
                                   PaxStatus receive) {
    if (node == nullptr || params == nullptr) return receive;
    bool accepted = true;
    if (params->VlanFilteringEnabled != 0) {
        accepted = PaxIsVlanEnabled(node->AdapterHandle, vlanId);
        if (!accepted && receive == PAX_SUCCESS) {
            PaxPrintDebugMessage(kFailure, "Received VLAN packet with disabled VLAN ID\n");
            return _DgnMakeStatus(DGN_PACKET_FAILED_VLAN);
        }
        if (!accepted && receive == DGN_EXPECTED_PACKET_NOT_RECEIVED) return PAX_SUCCESS;
    }
    // The stripped tag is compared only for a frame that came back: a frame that went missing
    // leaves no tag in the status word, and comparing it would report the lost frame as a tag the
    // port stripped wrongly instead of as the missing frame it is.
    if (params->VlanStrippingEnabled != 0 && accepted && receive == PAX_SUCCESS) {
        const uint32_t sent = flags >> 16, got = descriptorStatus >> 16;
        if (sent != got) {
            PaxPrintDebugMessage(
                kFailure,
                "Error in expected VLAN tag in received packet.  Expected = 0x%04X, Received = "
                "0x%04X\n",
                sent, got);
            return _DgnMakeStatus(DGN_PACKET_FAILED_VLAN);
        }
        PaxPrintDebugMessage(kStripped, "Received packet and stripped VLAN tag: 0x%04X\n", got);
    }
    return receive;
}
