// The receive coalescing and FCoE tests.
#include "dgn/src/dgnflowtests.h"

#include <cstring>

#include "dgn/src/dgnbuffer.h"
#include "dgn/src/dgnengine.h"
#include "dgn/src/dgngeneric.h"
#include "dgn/src/dgnpacket.h"
#include "dgn/src/dgnservices.h"
#include "dgn/src/dgnstatus.h"
#include "dgn/src/dgnteststatus.h"
#include "pax/src/paxadapter.h"
#include "pax/src/paxdebug.h"
#include "pax/src/paxmactypes.h"
#include "pax/src/paxos.h"
#include "pax/src/paxslots.h"

namespace {

constexpr uint32_t kLine = PAX_DEBUG_DIAGNOSTIC;
constexpr uint32_t kFailure = PAX_DEBUG_DIAGNOSTIC | PAX_DEBUG_DIAGNOSTIC_FAILURE;

PaxStatus ValidationFailed() {
    return _DgnMakeStatus(DGN_PACKET_FAILED_VALIDATION);
}

// ---- Receive coalescing ---------------------------------------------------------------------

constexpr uint32_t kFlows = 3;
constexpr uint32_t kSegmentBufferSize = 18252;
constexpr uint32_t kSegmentLengthBytes = 128;
constexpr uint32_t kCoalescedCount = 0x1E0000;  // first write-back word: segments coalesced
constexpr uint32_t kFirstReceiveLength = 12272;
constexpr uint32_t kCompareFrom = 55;
constexpr uint32_t kFlowByte = 29;  // the last byte of the IPv4 source address

struct RscFlow {
    RscFlow()
        : frame(DGN_PACKET_BUFFER_SIZE),
          segments(kSegmentBufferSize),
          lengthList(kSegmentLengthBytes) {}
    bool Ready() const { return frame && segments && lengthList; }
    const uint16_t* Lengths() const { return reinterpret_cast<const uint16_t*>(lengthList.get()); }
    DgnBuffer frame, segments, lengthList;
    uint16_t length = 0;
    uint32_t count = 0;
    uint32_t offset = 0;  // of the next segment in the segment buffer
};

// The flows' large frames, each cut into its segments; 0 or PAX_NOT_ENOUGH_SPACE.
PaxStatus BuildFlows(DGN_ADAPTER_NODE* node, DGN_TXRX_PARAMETERS* params, RscFlow* flows) {
    for (uint32_t f = 0; f < kFlows; ++f) {
        RscFlow& flow = flows[f];
        if (!flow.Ready()) return PAX_NOT_ENOUGH_SPACE;
        flow.length = _DgnBuildOffloadTestPacket(node, params, node->MacAddress, 0, nullptr,
                                                 flow.frame.get());
        if (flow.length > kFlowByte) flow.frame.get()[kFlowByte] = static_cast<uint8_t>(f + 2);
        auto* lengths = reinterpret_cast<uint16_t*>(flow.lengthList.get());
        if (_DgnSegmentPacketForTso(
                node, flow.frame.get(), flow.length, flow.segments.get(), kSegmentBufferSize,
                lengths, kSegmentLengthBytes / sizeof *lengths, &flow.count) != PAX_SUCCESS)
            flow.count = 0;
    }
    return PAX_SUCCESS;
}

// Segment s of every flow in turn, as many rounds as flow 0 has segments.
PaxStatus SendSegments(DGN_ADAPTER_NODE* node, DGN_TXRX_PARAMETERS* params, RscFlow* flows) {
    const PaxAdapterHandle h = node->AdapterHandle;
    for (uint32_t s = 0; s < flows[0].count; ++s) {
        node->TestState = DGN_TEST_STATE_TRANSMITTING;
        for (uint32_t f = 0; f < kFlows; ++f) {
            RscFlow& flow = flows[f];
            if (s >= flow.count) continue;  // a shorter flow has no segment s
            if (s > 0) flow.offset += flow.Lengths()[s - 1];
            const PaxStatus sent =
                _DgnSendOnePacket(node, params, PaxGetCurrentTransmitQueue(h),
                                  flow.segments.get() + flow.offset, flow.Lengths()[s], nullptr);
            if (sent != PAX_SUCCESS) {
                PaxPrintDebugMessage(kFailure, "RSC Offload: Transmit failed, exiting.\n");
                return sent;
            }
        }
    }
    return PAX_SUCCESS;
}

// The verdict on one frame that came back: coalesced and one flow's frame (0), not coalesced,
// or coalesced but no flow's.
PaxStatus JudgeCoalesced(DGN_ADAPTER_NODE* node, const uint8_t* frame, uint32_t length,
                         uint32_t firstWord, RscFlow* flows) {
    if ((firstWord & kCoalescedCount) == 0) {
        PaxPrintDebugMessage(kFailure, "RSC Offload: Packet received was not an RSC packet.\n");
        return DGN_RSC_NOT_RECEIVED;
    }
    for (uint32_t f = 0; f < kFlows; ++f) {
        if (_DgnComparePacketFromOffset(node, frame, length, flows[f].frame.get(), flows[f].length,
                                        kCompareFrom)) {
            PaxPrintDebugMessage(
                kLine, "RSC Offload: Received RSC packet validated against source. PASS!\n");
            return PAX_SUCCESS;
        }
    }
    PaxPrintDebugMessage(kFailure,
                         "RSC Offload: Received RSC packet did not match source packet as "
                         "expected.\n");
    return ValidationFailed();
}

// Every ready frame judged; the first failure stands, so a later good frame cannot hide a frame
// that was not coalesced.
PaxStatus ReceiveCoalesced(DGN_ADAPTER_NODE* node, RscFlow* flows) {
    const PaxAdapterHandle h = node->AdapterHandle;
    PaxSetInterruptThrottling(h, 0, 5);
    PaxSleepMilliseconds(1000);
    DgnBuffer rx;
    uint32_t ready = 0;
    PaxGetReceiveResourceCount(h, &ready);
    if (ready == 0 || !rx) {
        PaxPrintDebugMessage(kFailure,
                             "RSC Offload: No Packets Received or memory not allocated for "
                             "receive buffer.\n");
        return DGN_EXPECTED_PACKET_NOT_RECEIVED;
    }
    PaxPrintDebugMessage(kLine, "RSC Offload: Transmit complete, receiving packets.\n");
    node->TestState = DGN_TEST_STATE_RECEIVING;
    PaxStatus status = PAX_SUCCESS;
    for (uint32_t n = 0; n < ready; ++n) {
        // Each frame gets the whole buffer: the length a short frame left would cut off the
        // coalesced frame after it.
        uint32_t length = kFirstReceiveLength, descriptor[8] = {}, word = 0;
        const PaxStatus received = PaxReceiveDataAndDescriptorOnQueue(
            h, PaxGetCurrentReceiveQueue(h), rx.get(), &length, descriptor, &word);
        PaxPrintDebugMessage(kLine, "Descriptor value: %08X'%08X\n", descriptor[1], descriptor[0]);
        if (received != PAX_SUCCESS) continue;
        const PaxStatus verdict = JudgeCoalesced(node, rx.get(), length, descriptor[0], flows);
        if (status == PAX_SUCCESS) status = verdict;
        if (verdict == ValidationFailed()) break;
    }
    return status;
}

// ---- FCoE -------------------------------------------------------------------------------------

constexpr uint32_t kFcoeFrames = 1000;
constexpr uint32_t kFcoeQueues = 8;
constexpr uint32_t kFcoeSelectors = 7;
constexpr uint32_t kFcoeKinds[] = {DGN_HEADER_FCOE_64_B, DGN_HEADER_FCOE_64};
constexpr uint32_t kFcoeTrailer = 8;           // the FC CRC and the end-of-frame word
constexpr uint16_t kFcoeTransmitFlags = 0x80;  // the family's FCoE transmit path reads it
constexpr uint32_t kFcoeFctlAt = 40, kFcoeOxIdAt = 48, kFcoeRxIdAt = 50;
constexpr uint32_t kExchangeContext = 0x800000;  // F_CTL: the frame is the responder's
constexpr PaxMacType kFcoeModeMac =
    TENX_CORE_MAC_TYPE_YIMDA;  // the MAC type that switches FCoE modes

// A family that lists the tests it supports and leaves this one out has no FC CRC offload to
// test (the 40 GbE family's transmit descriptors carry no FCoE fields): its frames would come
// back without the CRC and the run would report a fault the port does not have.
bool FcoeOffloadListed(DGN_ADAPTER_NODE* node) {
    return node->TestFunctions.DgnFuncGetSupportedLinkModes == nullptr ||
           DgnIsLinkModeSupported(node, DGN_TEST_TYPE_FCOE) != 0;
}

// The first frame for this adapter on the queue, with its descriptor: 0, or "Expected packet
// was not received" when none came in time or a receive failed.
PaxStatus ReceiveFcoe(DGN_ADAPTER_NODE* node, DGN_TXRX_PARAMETERS* params, uint32_t queue,
                      uint8_t* rx) {
    const PaxAdapterHandle h = node->AdapterHandle;
    if (_DgnWaitForReceivedPacket(node, queue, DGN_RECEIVE_WAIT_MS) == 0)
        return DGN_EXPECTED_PACKET_NOT_RECEIVED;
    for (;;) {
        std::memset(rx, 0, DGN_PACKET_BUFFER_SIZE);
        uint32_t length = DGN_PACKET_BUFFER_SIZE, descriptor[8] = {}, word = 0;
        if (PaxReceiveDataAndDescriptorOnQueue(h, queue, rx, &length, descriptor, &word) !=
            PAX_SUCCESS)
            return DGN_EXPECTED_PACKET_NOT_RECEIVED;
        if (_DgnIsPacketDestinedForAdapter(node, rx, params, queue)) return PAX_SUCCESS;
    }
}

// One round of a mode: both frame kinds, 1000 frames each, until the first failure.
PaxStatus FcoeRound(DGN_ADAPTER_NODE* node, DGN_TXRX_PARAMETERS* params, uint32_t mode,
                    DgnBuffer& tx, DgnBuffer& rx, DgnBuffer& build) {
    const PaxAdapterHandle h = node->AdapterHandle;
    node->TestState = DGN_TEST_STATE_TRANSMITTING_AND_RECEIVING;
    for (uint32_t l = 0; l < 2; ++l) {
        for (uint32_t k = 0; k < kFcoeFrames; ++k) {
            const uint16_t q = static_cast<uint16_t>(k % kFcoeSelectors);
            const bool responder = l == 0;
            if (_DgnSetupFcoeTestHeader(node, params, kFcoeKinds[l], responder, q,
                                        !responder && mode == 0) == nullptr)
                return ValidationFailed();
            uint32_t expected = 0;
            build.Clear();
            const uint16_t length = _DgnBuildFcoePacket(node, params, &expected, build.get());
            PaxGetAdapterStructure(h)->OffloadSettings.HeaderFlags = kFcoeTransmitFlags;
            if (length <= kFcoeTrailer) return ValidationFailed();
            const uint16_t sent = static_cast<uint16_t>(length - kFcoeTrailer);
            std::memcpy(tx.get(), build.get(), sent);
            uint32_t flags = 1;
            _DgnSendOnePacket(node, params, PaxGetCurrentTransmitQueue(h), tx.get(), sent, &flags);
            if (ReceiveFcoe(node, params, q, rx.get()) != PAX_SUCCESS) {
                PaxPrintDebugMessage(
                    kFailure,
                    "_DgnGenericTestFcoeTxRxFeatures: No packet received in FCoE Rx Filter "
                    "Test.\n FCoE Redirector did not forward to correct queue, or packet went to "
                    "wrong queue.\n");
                return DGN_EXPECTED_PACKET_NOT_RECEIVED;
            }
            const PaxStatus crc =
                _DgnCheckFcoeCrc(rx.get(), sent, expected,
                                 "\n_DgnGenericTestFcoeTxRxFeatures: Fcoe Crc does not match.\n");
            if (crc != PAX_SUCCESS) return crc;
        }
    }
    return PAX_SUCCESS;
}

}  // namespace

PaxStatus _DgnCheckFcoeCrc(const uint8_t* received, uint32_t length, uint32_t expected,
                           const char* line) {
    bool same = true;
    for (uint32_t i = 0; i < 4; ++i)
        if (received[length + i] != static_cast<uint8_t>(expected >> (24 - 8 * i))) same = false;
    if (same) return PAX_SUCCESS;
    PaxPrintDebugMessage(kFailure, "%s", line);
    for (uint32_t i = 0; i < 4; ++i)
        PaxPrintDebugMessage(kFailure, "FcCrcExpected[%d]=%02X, RxBuffer[%d+%d]=%02X\n", i,
                             static_cast<uint8_t>(expected >> (24 - 8 * i)), length, i,
                             received[length + i]);
    return ValidationFailed();
}

DGN_PACKET_HEADER* _DgnSetupFcoeTestHeader(DGN_ADAPTER_NODE* node, DGN_TXRX_PARAMETERS* params,
                                           uint32_t type, bool responder, uint16_t selector,
                                           bool intoRxId) {
    params->PacketFormat = 0xFF000001u | type << 16;
    _DgnClearPacketHeaders(node);
    DGN_PACKET_HEADER* record = _DgnAddPacketHeader(node, type);
    if (record == nullptr) return nullptr;
    // The port inserts the FC CRC: the builder leaves it out.
    record->Fcoe.ComputeFcCrc = 0;
    uint8_t* h = record->Header;
    const uint32_t fctl = DgnGet32(h + kFcoeFctlAt);
    DgnPut32(h + kFcoeFctlAt, responder ? fctl | kExchangeContext : fctl & ~kExchangeContext);
    uint8_t* id = h + (intoRxId ? kFcoeRxIdAt : kFcoeOxIdAt);
    DgnPut16(id, static_cast<uint16_t>(DgnGet16(id) | selector));
    return record;
}

PaxStatus _DgnGenericTestRsc(DGN_ADAPTER_NODE* node, DGN_TXRX_PARAMETERS* params,
                             PaxLinkSettings* link, uint32_t*) {
    PaxPrintDebugMessage(PAX_DEBUG_SDK_FUNCTION, "Entering: %s\n", "_DgnGenericTestRsc");
    if (node == nullptr || params == nullptr) return PAX_INVALID_PARAMETER;
    const PaxAdapterHandle h = node->AdapterHandle;
    PaxPrintDebugMessage(kLine, "Starting RSC Offload Test.\n");
    node->TestState = DGN_TEST_STATE_RUNNING;
    PaxReadAdapterMacAddress(h, node->MacAddress);
    PaxSetTxDescriptorType(h, 0);
    PaxSetRxDescriptorType(h, 1);
    PaxStatus status = _DgnStartAdapterForTest(node, params, link, 1);
    if (status == PAX_SUCCESS) {
        RscFlow flows[kFlows];
        status = BuildFlows(node, params, flows);
        if (status == PAX_SUCCESS) {
            PaxPrintDebugMessage(kLine,
                                 "RSC Offload: Sending packet segments. %d Segments created\n",
                                 flows[0].count + flows[1].count + flows[2].count);
            status = SendSegments(node, params, flows);
            if (status != PAX_SUCCESS)
                PaxPrintDebugMessage(kFailure, "RSC Offload: Unable to transmit.\n");
            else
                status = ReceiveCoalesced(node, flows);
        }
    }
    PaxSetEnabledFeatures(h, 0);
    PaxSetInterruptThrottling(h, 0, 0);
    PaxStopAdapter(h);
    node->TestState = DGN_TEST_STATE_IDLE;
    PaxPrintDebugMessage(kLine, "Exiting RSC Offload test with status %d.\n", status);
    return status;
}

PaxStatus _DgnGenericTestFcoeTxRxFeatures(DGN_ADAPTER_NODE* node, DGN_TXRX_PARAMETERS* params,
                                          PaxLinkSettings* link, uint32_t* cancel) {
    PaxPrintDebugMessage(PAX_DEBUG_SDK_FUNCTION, "Entering: %s\n",
                         "_DgnGenericTestFcoeTxRxFeatures");
    if (node == nullptr || params == nullptr) return PAX_INVALID_PARAMETER;
    if (!FcoeOffloadListed(node)) {
        PaxPrintDebugMessage(kFailure,
                             "_DgnGenericTestFcoeTxRxFeatures: the adapter has no FCoE offload.\n");
        return _DgnMakeStatus(DGN_NOT_SUPPORTED);
    }
    const PaxAdapterHandle h = node->AdapterHandle;
    node->TestState = DGN_TEST_STATE_RUNNING;
    PaxSetTxDescriptorType(h, 1);
    PaxSetRxDescriptorType(h, 0);
    _DgnStartAdapterForTest(node, params, link, 1);
    _DgnResetLinkForTest(node, link);
    _DgnPollForLink(node, cancel, 0, params->IgnoreLinkStatus);
    PaxPrintDebugMessage(kLine, "Starting FCoE test\n");
    for (uint32_t q = 0; q < kFcoeQueues; ++q) PaxSetCurrentRxQueue(h, q);
    PaxStatus status = PaxEnableRxFcoeFiltering(h, true);
    DgnBuffer tx, rx, build;
    // No family marks the legacy FCoE mode as supported, so the MAC type that could switch
    // modes runs the one round of the mode it is in.
    const PaxMacType mac = PaxGetAdapterStructure(h)->MacType;
    const bool legacySupported = false;
    uint32_t modes[2] = {0, 1}, first = 0, last = 1;
    if (mac == kFcoeModeMac && legacySupported)
        last = 2;
    else if (mac > kFcoeModeMac)
        first = 1, last = 2;
    for (uint32_t m = first; m < last && status == PAX_SUCCESS && tx && rx && build; ++m) {
        if (mac == kFcoeModeMac && legacySupported) {
            PaxSetFcoeMode(h, modes[m] == 0 ? 1 : 0);
            PaxPrintDebugMessage(kLine, modes[m] == 0 ? "Testing FCoE in LEGACY mode."
                                                      : "Testing FCoE in default mode.");
        }
        status = FcoeRound(node, params, modes[m], tx, rx, build);
    }
    node->TestState = DGN_TEST_STATE_IDLE;
    for (uint32_t q = 1; q < kFcoeQueues; ++q) {
        PaxFreeReceiveResourcesPerQueue(h, q);
        PaxDisableRxQueue(h, q);
    }
    PaxEnableRxFcoeFiltering(h, false);
    return status;
}
