// The 40 GbE family's offload and VLAN hooks: the receive descriptor's checksum and SCTP CRC
// verdicts, and the port VLAN test, in which the switch gives every frame the port's VLAN tag
// and its MAC/VLAN filter lets only frames of that tag through.
#include <cstring>

#include "dgn/src/dgnbuffer.h"
#include "dgn/src/dgnchecksum.h"
#include "dgn/src/dgnengine.h"
#include "dgn/src/dgnpacket.h"
#include "dgn/src/dgnstatus.h"
#include "dgn/src/dgnteststatus.h"
#include "pax/adapters/module5/fty_diag_tests.h"
#include "pax/adapters/module5/fty_port.h"
#include "pax/adapters/module5/fty_txrx.h"
#include "pax/src/paxadapter.h"
#include "pax/src/paxdebug.h"
#include "pax/src/paxqueue.h"
#include "pax/src/paxslots.h"

namespace {

// Judges received frames by the bits of the receive descriptor and tests VLAN filtering with
// frames that the port sends to itself. The two descriptor hooks work on one frame and leave the
// final SCTP verdict to shared helpers. The VLAN test sets the port up once, then for each ID adds
// a filter, sends a frame, checks the tag that comes back and removes the filter. For some IDs it
// also changes the port's tag and expects silence. Both round trips go through the same send and
// receive helper, and the port is shut down at the end even after a failure.
constexpr uint32_t kLine = PAX_DEBUG_DIAGNOSTIC;
constexpr uint32_t kFailure = PAX_DEBUG_DIAGNOSTIC | PAX_DEBUG_DIAGNOSTIC_FAILURE;
constexpr uint32_t kPlainFormat = 0xFF030001;
constexpr uint32_t kSwitchLoopback = 6;
constexpr uint32_t kNegativeEvery = 50;  // IDs that also check a frame of another tag is refused

// Keeps the low 12 bits and replaces 0 by 1, so the result lies in 1 to 4095: 4095 stays, 4096
// becomes 1.
uint16_t PortVlanId(uint32_t n) {
    const uint16_t v = static_cast<uint16_t>(n & 0xFFF);
    return v == 0 ? 1 : v;
}

PaxStatus SendAndReceive(DGN_ADAPTER_NODE* node, DGN_TXRX_PARAMETERS* params, uint32_t* cancel,
                         const DgnBuffer& transmit, uint16_t length, DgnBuffer* receive) {
    const PaxAdapterHandle h = node->AdapterHandle;
    _DgnSendOnePacket(node, params, PaxGetCurrentTransmitQueue(h), transmit.get(), length, nullptr);
    // Emptied before the poll, so that the frame of an earlier round cannot be mistaken for this
    // one.
    receive->Clear();
    uint32_t got = DGN_PACKET_BUFFER_SIZE, descriptor = 0;
    return _DgnPollForAndReceivePacket(node, params, PaxGetCurrentReceiveQueue(h), receive->get(),
                                       &got, cancel, &descriptor);
}

// One frame there and back; its tag must be the port's.
PaxStatus TaggedRoundTrip(DGN_ADAPTER_NODE* node, DGN_TXRX_PARAMETERS* params, uint32_t* cancel,
                          const DgnBuffer& transmit, uint16_t length, DgnBuffer* receive,
                          uint16_t v) {
    const PaxStatus status = SendAndReceive(node, params, cancel, transmit, length, receive);
    if (status != PAX_SUCCESS) {
        PaxPrintDebugMessage(kFailure, "Error in VLAN Filtering.  Packet not received.\n");
        return status;
    }
    // Two addresses of 6 bytes, the 4-byte VLAN tag and the 2-byte type. The swap works on this
    // copy and leaves the received frame as it came.
    uint8_t header[18];
    std::memcpy(header, receive->get(), sizeof header);
    _DgnSwapVlanEthernetHeader(header);
    uint16_t tag = 0;
    std::memcpy(&tag, header + 14, sizeof tag);
    // Compares all 16 bits of the tag control field, so nonzero priority bits would fail the test
    // as well as a wrong ID.
    if (tag != v) {
        PaxPrintDebugMessage(kFailure, "Error in VLAN Filtering. VLAN tag is incorrect.\n");
        return _DgnMakeStatus(DGN_PACKET_FAILED_VLAN);
    }
    return PAX_SUCCESS;
}

// The port takes another tag; the same frame, now tagged with it, must not pass the filter.
PaxStatus RefusedRoundTrip(DGN_ADAPTER_NODE* node, DGN_TXRX_PARAMETERS* params, uint32_t* cancel,
                           const DgnBuffer& transmit, uint16_t length, DgnBuffer* receive,
                           uint16_t v) {
    // The filter still admits only v while the port now tags with the next ID: for v = 50 the
    // frame carries 51.
    if (_PaxFtyChangeVlanTag(node->AdapterHandle, PortVlanId(uint32_t{v} + 1)) != PAX_SUCCESS) {
        PaxPrintDebugMessage(kFailure, "Error, can't change VLAN tag for negative test case.\n");
        return _DgnMakeStatus(DGN_HW_CONFIGURATION_FAILURE);
    }
    const PaxStatus status = SendAndReceive(node, params, cancel, transmit, length, receive);
    // Only the answer that no packet arrived counts as a pass. A received frame fails the test,
    // and so does any other error from the poll.
    if (status != DGN_EXPECTED_PACKET_NOT_RECEIVED) {
        PaxPrintDebugMessage(
            kFailure, "Error in VLAN Filtering. Received packet that shouldn't be received.\n");
        return _DgnMakeStatus(DGN_UNEXPECTED_PACKET);
    }
    return PAX_SUCCESS;
}

}  // namespace

PaxStatus _DgnFtyCheckRxChecksumDescriptor(DGN_ADAPTER_NODE* node, DGN_TXRX_PARAMETERS* params,
                                           void*, uint8_t* passed) {
    // The return value says whether there is a verdict, and *passed carries the verdict itself. It
    // is written only when the function succeeds, so callers must look at the status first.
    if (node == nullptr || params == nullptr || passed == nullptr) return PAX_INVALID_PARAMETER;
    uint8_t descriptor[32] = {};
    const PaxStatus got = _DgnReceiveChecksumTestFrame(node, params, descriptor);
    if (got != PAX_SUCCESS) return got;
    uint32_t low = 0;
    // Bytes 8 to 11 are the low half of the descriptor's second quadword, the same word that the
    // SCTP check gets as word2.
    std::memcpy(&low, descriptor + 8, sizeof low);
    constexpr uint32_t kDoneOrEnd = 0x3, kChecksumErrors = 0x7u << 22;
    // Either of the two status bits is enough here, whereas the SCTP check wants both.
    if ((low & kDoneOrEnd) == 0) {
        PaxPrintDebugMessage(kFailure, "IPv4 checksum test failed to set IPCS in RX descriptor.\n");
        return _DgnMakeStatus(DGN_PACKET_FAILED_VALIDATION);
    }
    *passed = (low & kChecksumErrors) != 0 ? 0 : 1;
    return PAX_SUCCESS;
}

PaxStatus _DgnFtySctpCrcCheck(DGN_ADAPTER_NODE* node, uint32_t, uint32_t, uint32_t word2,
                              uint32_t word3, uint32_t expected, void* frame, uint32_t pass) {
    // The caller passes the descriptor already split into words. A frame that is not recognized or
    // not complete fails before its error bits are looked at, because they would say nothing about
    // the CRC.
    if (node == nullptr || frame == nullptr) return PAX_INVALID_PARAMETER;
    // The write-back's second quadword: status in bits 0-18, errors in 19-26, the packet type
    // in 30-37 (across the two halves).
    constexpr uint32_t kDoneAndEnd = 0x3, kL4Errors = 0x7u << 22;
    constexpr uint32_t kSctpTxFeature = 0x200000;
    // The top two bits of word2 become the low bits of the type, and the low six bits of word3 go
    // above them: word2 0x40000003 with word3 0x5 gives 1 | 20 = 21.
    const uint32_t ptype = (word2 >> 30 | word3 << 2) & 0xFF;
    const uint32_t protocol = fty_ptype_lookup[ptype] >> FTY_PTYPE_INNER_PROTOCOL_SHIFT & 0x3;
    if (protocol == 0 || (word2 & kDoneAndEnd) != kDoneAndEnd) {
        PaxPrintDebugMessage(kLine, "SCTP packet is not recognized.\n");
        return _DgnMakeStatus(DGN_PACKET_FAILED_VALIDATION);
    }
    const bool crcError = (word2 & kL4Errors) != 0;
    // With this feature on, the bytes of the frame itself are judged against the expected value
    // too; otherwise the error bit is weighed against pass alone.
    if ((PaxGetEnabledFeatures(node->AdapterHandle) & kSctpTxFeature) != 0)
        return _DgnJudgeSctpTxCrc(static_cast<const uint8_t*>(frame) + 42, expected, crcError);
    return _DgnJudgeSctpCrcErrorBit(pass, crcError);
}

PaxStatus _DgnFtyTestPortVlan(DGN_ADAPTER_NODE* node, DGN_TXRX_PARAMETERS* params, PaxLinkSettings*,
                              uint32_t* cancel) {
    PaxPrintDebugMessage(PAX_DEBUG_SDK_FUNCTION, "Entering: %s\n", "_DgnFtyTestPortVlan");
    // Walks the VLAN IDs one by one over the switch loopback and stops at the first failure or at
    // a cancel.
    if (node == nullptr || params == nullptr) return PAX_INVALID_PARAMETER;
    const PaxAdapterHandle h = node->AdapterHandle;
    if (!params->DontResetAdapter) {
        PaxResetAdapter(h);
        // Written to the caller's structure, along with the packet and VLAN settings below, and
        // not put back at the end.
        params->DontResetAdapter = 1;
    }
    PaxSetTxDescriptorType(h, 0);
    PaxSetRxDescriptorType(h, 0);
    params->PacketFormat = kPlainFormat;
    // IDs 1 to 4095, and then 1 once more, since PortVlanId(4096) is 1.
    params->PacketsToSend = 4096;
    params->VlanFilteringEnabled = 1;
    // The tag has to stay in the received frame, as TaggedRoundTrip reads it from there.
    params->VlanStrippingEnabled = 0;
    PaxPrintDebugMessage(kLine, "Running VLAN test with disabled VIDs\n");
    PaxResetAdapter(h);
    _PaxFtySetLoopbackMode(h, kSwitchLoopback);
    _DgnPollForLink(node, cancel, 0, params->IgnoreLinkStatus);
    PaxReadAdapterMacAddress(h, node->MacAddress);
    PaxSetTransmitUnit(h, true);
    PaxSetReceiveUnit(h, true);
    // The port goes back to the promiscuous modes it had, not to all of them.
    const PaxFtyAdapter* block = _DgnFtyBlock(h);
    const uint32_t promiscuous = block != nullptr ? block->PromiscuousFlags : 0;
    // Promiscuous reception could let frames past the filter, and the refused case would then
    // prove nothing.
    _PaxFtySetPromiscueousMode(h, 0);
    PaxStatus status = PAX_SUCCESS;
    {
        DgnBuffer transmit, receive;
        // Without both buffers the loop is skipped, but the port is still brought back below.
        if (!transmit || !receive) {
            status = _DgnMakeStatus(DGN_NO_TRANSMIT_RESOURCE);
        } else {
            node->TestState = DGN_TEST_STATE_TRANSMITTING_AND_RECEIVING;
            // A cancel ends the run before the next VLAN ID.
            for (uint32_t n = 0;
                 n < params->PacketsToSend && status == PAX_SUCCESS &&
                 (cancel == nullptr || __atomic_load_n(cancel, __ATOMIC_ACQUIRE) != 1);
                 ++n) {
                // Built anew for each ID and without a tag of its own choosing here; the switch
                // adds the port's tag.
                const uint16_t length =
                    _DgnBuildTestPacket(node, params, node->MacAddress, 0, nullptr, transmit.get());
                const uint16_t v = PortVlanId(n + 1);
                status = _PaxFtySetupVlanFilteringEx(h, true, true, v);
                if (status != PAX_SUCCESS) {
                    PaxPrintDebugMessage(kFailure, "Error, can't configure VLAN filtering.\n");
                    // This ID's filter was not set up, so the release at the end of the loop body
                    // is skipped.
                    break;
                }
                status = TaggedRoundTrip(node, params, cancel, transmit, length, &receive, v);
                // True for v = 50, 100 and so on up to 4050, and only after the normal frame came
                // back correctly.
                if (status == PAX_SUCCESS && v % kNegativeEvery == 0)
                    status = RefusedRoundTrip(node, params, cancel, transmit, length, &receive, v);
                // The filter of this ID goes on every path.
                const PaxStatus released = _PaxFtySetupVlanFilteringEx(h, false, true, v);
                if (released != PAX_SUCCESS) {
                    PaxPrintDebugMessage(kFailure, "Error, can't release VLAN configuration.\n");
                    // A failed release becomes the result only if the round trips had passed, so
                    // the first error is the one reported.
                    if (status == PAX_SUCCESS) status = released;
                }
            }
        }
    }
    // Reached from the normal end, a cancel and a failure alike, because nothing after the setup
    // returns early.
    PaxSetTransmitUnit(h, false);
    PaxSetReceiveUnit(h, false);
    _PaxFtySetLoopbackMode(h, 0);
    _PaxFtySetPromiscueousMode(h, promiscuous);
    PaxStopAdapter(h);
    node->TestState = DGN_TEST_STATE_IDLE;
    return status;
}
