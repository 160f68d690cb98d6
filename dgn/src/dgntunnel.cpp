// The NVGRE and VXLAN tests. Both kinds share one filtering and one offload routine; what
// differs is the frame formats, the lines they print and, for VXLAN, the UDP tunnel the adapter
// must know before it can tell a VXLAN frame from any other UDP datagram.
#include "dgn/src/dgntunnel.h"

#include <cstring>

#include "dgn/src/dgnbuffer.h"
#include "dgn/src/dgnengine.h"
#include "dgn/src/dgnentry.h"
#include "dgn/src/dgngeneric.h"
#include "dgn/src/dgnpacket.h"
#include "dgn/src/dgnpacketkinds.h"
#include "dgn/src/dgnstatus.h"
#include "dgn/src/dgnstream.h"
#include "dgn/src/dgnteststatus.h"
#include "pax/src/paxdebug.h"
#include "pax/src/paxslots.h"

namespace {

constexpr uint32_t kLine = PAX_DEBUG_DIAGNOSTIC;
constexpr uint32_t kFailure = PAX_DEBUG_DIAGNOSTIC | PAX_DEBUG_DIAGNOSTIC_FAILURE;
constexpr uint32_t kFilteringFrames = 500;
constexpr uint32_t kOffloadFrames = 100;
constexpr uint32_t kRxIpChecksumError = 0x40, kRxL4ChecksumError = 0x20;
constexpr uint32_t kTunnelKindUdp = 0;

struct TunnelKind {
    const char* Name;
    bool Vxlan;
    uint8_t Formats[4];  // tunnelled TCP, UDP, SCTP; plain TCP
};
constexpr TunnelKind kNvgre = {"NVGRE", false, {0x0D, 0x0E, 0x0F, 0x06}};
constexpr TunnelKind kVxlan = {"VXLAN", true, {0x10, 0x11, 0x12, 0x06}};

const char* Text(PaxStatus status) {
    const char* text = PaxGetStatusCodeText(status);
    return text != nullptr ? text : "";
}

void SetFormat(DGN_TXRX_PARAMETERS* params, uint8_t format) {
    params->PacketFormat = 0xFF000000u | uint32_t{format} << 16 | (params->PacketFormat & 0xFFFF);
}

// The tests' frame buffers and receive buffer: 0, or PAX_NOT_ENOUGH_SPACE when one is missing.
PaxStatus BuffersMade(const DgnBuffer* frames, uint32_t count, const DgnBuffer& received) {
    bool made = static_cast<bool>(received);
    for (uint32_t f = 0; f < count; ++f) made = made && static_cast<bool>(frames[f]);
    if (made) return PAX_SUCCESS;
    PaxPrintDebugMessage(kFailure, "Failed to allocate memory for received packets filters.\n");
    return PAX_NOT_ENOUGH_SPACE;
}

// The UDP tunnel of the VXLAN tests and the VXLAN port; a family that has neither call answers
// "Not Implemented", which leaves it to recognise VXLAN on its own.
PaxStatus AddVxlanTunnel(PaxAdapterHandle h, uint32_t* index, bool* added) {
    *added = false;
    PaxStatus status = PaxAddUdpTunnel(h, DGN_VXLAN_TEST_PORT, kTunnelKindUdp, index);
    if (status == PAX_SUCCESS) *added = true;
    if (status != PAX_SUCCESS && status != PAX_NOT_IMPLEMENTED) {
        PaxPrintDebugMessage(kFailure, " PaxAddUdpTunnel: Failed to configure UDP tunnel");
        return _DgnMakeStatus(DGN_HW_CONFIGURATION_FAILURE);
    }
    status = PaxSetVxlanUdpPort(h, DGN_VXLAN_TEST_PORT);
    if (status != PAX_SUCCESS && status != PAX_NOT_IMPLEMENTED) {
        PaxPrintDebugMessage(
            kFailure, " _PaxConfigureVxlanUdpPortHandle: Failed to configure UDP port for VXLAN");
        return _DgnMakeStatus(DGN_HW_CONFIGURATION_FAILURE);
    }
    return PAX_SUCCESS;
}

PaxStatus DeleteVxlanTunnel(PaxAdapterHandle h, uint32_t index) {
    const PaxStatus status = PaxDelUdpTunnel(h, index);
    if (status != PAX_SUCCESS && status != PAX_NOT_IMPLEMENTED)
        return _DgnMakeStatus(DGN_HW_CONFIGURATION_FAILURE);
    return PAX_SUCCESS;
}

// Queues 0 and the filter's given back, no offloads, stopped.
void RestoreQueues(PaxAdapterHandle h, uint32_t queues) {
    for (uint32_t q = 0; q < queues; ++q) {
        PaxFreeReceiveResourcesPerQueue(h, q);
        PaxDisableRxQueue(h, q);
    }
    PaxSetEnabledFeatures(h, 0);
}

// The frame of the filtering pattern: A every 7th, B every 5th of the rest, D where the index
// is not a multiple of 3, C on the multiples of 3 left; the tunnelled ones to the filter's queue.
uint32_t FilteringFrame(uint32_t i, uint32_t* queue) {
    *queue = DGN_TUNNEL_FILTER_QUEUE;
    if (i % 7 == 0) return 0;
    if (i % 5 == 0) return 1;
    if (i % 3 != 0) {
        *queue = 0;
        return 3;
    }
    return 2;
}

// The traffic of the filtering test once the adapter, the link and the filters are ready.
PaxStatus FilteringTraffic(DGN_ADAPTER_NODE* node, DGN_TXRX_PARAMETERS* params, uint32_t* cancel,
                           const TunnelKind& kind, DgnBuffer* frames, const uint16_t* lengths,
                           uint8_t* received) {
    const PaxAdapterHandle h = node->AdapterHandle;
    PaxPrintDebugMessage(kLine, "Starting %s filtering test\n", kind.Name);
    node->TestState = DGN_TEST_STATE_RUNNING;
    const uint32_t transmit = PaxGetCurrentTransmitQueue(h);
    // A cancel ends the traffic at the next frame.
    for (uint32_t i = 0; i < kFilteringFrames && !_DgnIsCancelled(cancel); ++i) {
        uint32_t queue = 0;
        const uint32_t f = FilteringFrame(i, &queue);
        params->RxQueueNumber = queue;
        PaxSetCurrentRxQueue(h, queue);
        uint32_t option = 1;
        if (_DgnSendOnePacket(node, params, transmit, frames[f].get(), lengths[f], &option) !=
            PAX_SUCCESS) {
            PaxPrintDebugMessage(kFailure, "Failed to send packet.\n");
            return _DgnMakeStatus(DGN_PACKET_NOT_SENT);
        }
        uint32_t got = DGN_PACKET_BUFFER_SIZE, word = 0;
        PaxStatus status =
            _DgnPollForAndReceivePacket(node, params, queue, received, &got, cancel, &word);
        if (status == PAX_SUCCESS) {
            PaxPrintDebugMessage(kLine, "Packet received in queue %d\n", queue);
            continue;
        }
        if (status == DGN_EXPECTED_PACKET_NOT_RECEIVED) {
            PaxPrintDebugMessage(kFailure, "No packet received in %s filtering test.\n", kind.Name);
            got = DGN_PACKET_BUFFER_SIZE;
            status = _DgnPollForAndReceivePacket(node, params, 0, received, &got, cancel, &word);
            if (status == PAX_SUCCESS) {
                PaxPrintDebugMessage(kFailure, "Received in default queue instead.\n");
                status = DGN_EXPECTED_PACKET_NOT_RECEIVED;
            }
        }
        return _DgnMakeStatus(status);
    }
    return PAX_SUCCESS;
}

PaxStatus Filtering(DGN_ADAPTER_NODE* node, DGN_TXRX_PARAMETERS* params, PaxLinkSettings* link,
                    uint32_t* cancel, const TunnelKind& kind) {
    if (node == nullptr || params == nullptr) return PAX_INVALID_PARAMETER;
    const PaxAdapterHandle h = node->AdapterHandle;
    DgnBuffer frames[4], received;
    PaxStatus status = BuffersMade(frames, 4, received);
    uint8_t queue = DGN_TUNNEL_FILTER_QUEUE;
    // Each add that took is matched by a remove, whatever ends the test.
    uint32_t filtersAdded = 0;
    if (status == PAX_SUCCESS) {
        status = DgnAddCloudFilters(node, &queue, params);
        if (status != PAX_SUCCESS)
            PaxPrintDebugMessage(kFailure, "Failed to configure filters.\n");
        else
            ++filtersAdded;
    }
    // Each frame goes out with its own length: a tunnelled frame cut to the plain one's length
    // would lose its inner headers.
    uint16_t lengths[4] = {};
    for (uint32_t f = 0; f < 4 && status == PAX_SUCCESS && !_DgnIsCancelled(cancel); ++f) {
        SetFormat(params, kind.Formats[f]);
        lengths[f] =
            DgnBuildTestPacket(node, params, node->MacAddress, 0, nullptr, frames[f].get());
    }
    bool tunnelAdded = false, restore = filtersAdded != 0;
    uint32_t tunnel = 0;
    if (status == PAX_SUCCESS) {
        PaxSetTxDescriptorType(h, 1);
        PaxSetRxDescriptorType(h, 1);
        PaxSetCurrentTxQueue(h, 0);
        PaxSetCurrentRxQueue(h, 0);
        status = _DgnStartAdapterForTest(node, params, link, 1);
        if (status != PAX_SUCCESS) {
            PaxPrintDebugMessage(kFailure, "Failed to start adapter for test.\n");
        } else if ((status = _DgnResetLinkForTest(node, link)) != PAX_SUCCESS) {
            PaxPrintDebugMessage(
                kFailure, " _DgnGenericTestIov: Could not setup loopback mode code 0x%08x - %s\n",
                status, Text(status));
        } else {
            node->TestState = DGN_TEST_STATE_LOOKING_FOR_LINK;
            if (!_DgnPollForLink(node, cancel, 0, params->IgnoreLinkStatus)) {
                PaxPrintDebugMessage(kFailure, "Failed to get link\n");
                status = PAX_ADAPTER_NO_LINK;
            } else if ((status = DgnAddCloudFilters(node, &queue, params)) != PAX_SUCCESS) {
                PaxPrintDebugMessage(kFailure, "Failed to configure filters.\n");
            } else {
                ++filtersAdded;
                if (kind.Vxlan) status = AddVxlanTunnel(h, &tunnel, &tunnelAdded);
                if (status == PAX_SUCCESS)
                    status = FilteringTraffic(node, params, cancel, kind, frames, lengths,
                                              received.get());
            }
        }
    }
    for (; filtersAdded != 0; --filtersAdded) DgnRemoveCloudFilters(node, &queue, params);
    if (tunnelAdded) {
        const PaxStatus deleted = DeleteVxlanTunnel(h, tunnel);
        if (deleted != PAX_SUCCESS) {
            // The adapter is left as it is for a look at what refused the tunnel's removal.
            if (status == PAX_SUCCESS) status = deleted;
            restore = false;
        }
    }
    if (restore) {
        RestoreQueues(h, DGN_TUNNEL_FILTER_QUEUE + 1);
        PaxStopAdapter(h);
    }
    PaxPrintDebugMessage(kLine, "Exiting %s filtering test with status %d.\n", kind.Name, status);
    node->TestState = DGN_TEST_STATE_IDLE;
    return status;
}

// The frames of the offload rounds: A with the IPv4 and TCP checksums every 5th, C with the IPv4
// checksum and the SCTP CRC where the index is not a multiple of 3, B with the IPv4 and UDP
// checksums on the rest.
uint32_t OffloadFrame(uint32_t i, uint32_t* features) {
    if (i % 5 == 0) {
        *features = DGN_FEATURE_IPV4_CHECKSUM | DGN_FEATURE_TCP_CHECKSUM;
        return 0;
    }
    if (i % 3 != 0) {
        *features = DGN_FEATURE_IPV4_CHECKSUM | DGN_FEATURE_SCTP;
        return 2;
    }
    *features = DGN_FEATURE_IPV4_CHECKSUM | DGN_FEATURE_UDP_CHECKSUM;
    return 1;
}

// Where the offload rounds look into a tunnelled frame as built (network order): the outer UDP
// header of a VXLAN frame, the inner IPv4 header and the transport behind it, and where the inner
// datagram ends.
struct InnerFrame {
    uint32_t OuterIp = 0, OuterUdp = 0;  // OuterUdp 0: none (NVGRE)
    uint32_t Ip = 0, L4 = 0, End = 0;
    uint8_t Protocol = 0;
};

bool FindInnerFrame(const uint8_t* frame, uint16_t length, bool vxlan, InnerFrame* t) {
    const auto l2 = [&](uint32_t at) {
        return frame[at + 12] == 0x81 && frame[at + 13] == 0 ? 18u : 14u;
    };
    if (length < 18) return false;
    t->OuterIp = l2(0);
    if (t->OuterIp + 20 > length) return false;
    const uint32_t after = t->OuterIp + (frame[t->OuterIp] & 0xFu) * 4;
    if (vxlan && frame[t->OuterIp + 9] == 17) t->OuterUdp = after;
    const uint32_t inner = after + (frame[t->OuterIp + 9] == 47 ? 8 : 16);
    if (inner + 18 > length) return false;
    t->Ip = inner + l2(inner);
    if (t->Ip + 20 > length || (frame[t->Ip] >> 4) != 4) return false;
    t->L4 = t->Ip + (frame[t->Ip] & 0xFu) * 4;
    t->End = t->Ip + DgnGetBe16(frame + t->Ip + 2);
    if (t->End > length) t->End = length;
    t->Protocol = frame[t->Ip + 9];
    return t->L4 + 8 <= t->End;
}

// The pseudo-header of a transport segment behind the IPv4 header at `ip`.
uint32_t PseudoHeaderSum(const uint8_t* frame, uint32_t ip, uint8_t protocol, uint32_t length) {
    return _DgnSumNetworkBytes(frame + ip + 12, 8, 0) + protocol + length;
}

bool Ipv4ChecksumRight(const uint8_t* frame, uint32_t ip) {
    return _DgnFoldSum(_DgnSumNetworkBytes(frame + ip, (frame[ip] & 0xFu) * 4, 0)) == 0xFFFF;
}

bool TransportChecksumRight(const uint8_t* frame, const InnerFrame& t) {
    const uint32_t length = t.End - t.L4;
    const uint32_t pseudo = PseudoHeaderSum(frame, t.Ip, t.Protocol, length);
    return _DgnFoldSum(_DgnSumNetworkBytes(frame + t.L4, length, pseudo)) == 0xFFFF;
}

// A ones'-complement checksum known to be wrong in place of one that is right: one off, and not
// the 0 by which a UDP header says it carries none.
void SpoilChecksum(uint8_t* field) {
    uint16_t value = static_cast<uint16_t>(DgnGetBe16(field) ^ 1);
    if (value == 0) value = 2;
    DgnPutBe16(field, value);
}

// The frame as a round sends it. The builder completes the inner SCTP CRC of frame C, and a
// complete CRC comes back good whether or not the adapter was asked to insert it: it is cleared
// for the adapter to fill in, as the inner IPv4 and TCP or UDP checksums of frames A and B are
// left to it. In round 0, where no one fills them in, a checksum left so that happens to be the
// right one for the frame's random contents (about one in 65,536) is made wrong: every frame of
// the round must come back flagged bad. A VXLAN frame's outer UDP checksum is then made over the
// frame as it goes out (the builder leaves it to the adapter unless the UDP offload is on), so
// that only the inner checksums are at fault.
void PrepareFrame(uint8_t* frame, uint16_t length, bool vxlan, uint32_t round) {
    InnerFrame t;
    if (!FindInnerFrame(frame, length, vxlan, &t)) return;
    const bool sctp = t.Protocol == 132 && t.L4 + 12 <= t.End;
    if (sctp) std::memset(frame + t.L4 + 8, 0, 4);
    if (round == 0) {
        if (Ipv4ChecksumRight(frame, t.Ip)) SpoilChecksum(frame + t.Ip + 10);
        if (sctp && _DgnComputeCrc32c(frame + t.L4, t.End - t.L4) == 0) frame[t.L4 + 8] = 1;
        const uint32_t field = t.Protocol == 6 ? 16 : 6;
        if ((t.Protocol == 6 || t.Protocol == 17) && t.L4 + field + 2 <= t.End &&
            TransportChecksumRight(frame, t))
            SpoilChecksum(frame + t.L4 + field);
    }
    if (t.OuterUdp == 0 || t.OuterUdp + 8 > length) return;
    uint8_t* checksum = frame + t.OuterUdp + 6;
    if (DgnGetBe16(checksum) == 0) return;  // none carried
    uint32_t udpLength = DgnGetBe16(frame + t.OuterUdp + 4);
    if (udpLength < 8 || t.OuterUdp + udpLength > length) udpLength = length - t.OuterUdp;
    DgnPutBe16(checksum, 0);
    const uint32_t sum = _DgnSumNetworkBytes(frame + t.OuterUdp, udpLength,
                                             PseudoHeaderSum(frame, t.OuterIp, 17, udpLength));
    const uint16_t value = static_cast<uint16_t>(~_DgnFoldSum(sum));
    DgnPutBe16(checksum, value == 0 ? 0xFFFF : value);
}

}  // namespace

uint16_t _DgnBuildTunnelOffloadFrame(DGN_ADAPTER_NODE* node, DGN_TXRX_PARAMETERS* params,
                                     bool vxlan, uint32_t round, uint32_t i, uint8_t* frame) {
    if (node == nullptr || params == nullptr || frame == nullptr) return 0;
    const PaxAdapterHandle h = node->AdapterHandle;
    const TunnelKind& kind = vxlan ? kVxlan : kNvgre;
    uint32_t features = 0;
    const uint32_t f = OffloadFrame(i, &features);
    PaxSetEnabledFeatures(h, features);
    SetFormat(params, kind.Formats[f]);
    const uint16_t length =
        _DgnBuildOffloadTestPacket(node, params, node->MacAddress, 0, nullptr, frame);
    PrepareFrame(frame, length, vxlan, round);
    if (round == 0) PaxSetEnabledFeatures(h, 0);
    return length;
}

namespace {

// One round's frames: round 0 sends them with the offloads off, so that their inner checksums
// must come back flagged bad; round 1 with them on, so that none may.
PaxStatus OffloadFrames(DGN_ADAPTER_NODE* node, DGN_TXRX_PARAMETERS* params, uint32_t* cancel,
                        const TunnelKind& kind, uint32_t round, DgnBuffer* frames,
                        uint8_t* received) {
    const PaxAdapterHandle h = node->AdapterHandle;
    // A cancel ends the round at the next frame.
    for (uint32_t i = 0; i < kOffloadFrames && !_DgnIsCancelled(cancel); ++i) {
        uint32_t features = 0;
        const uint32_t f = OffloadFrame(i, &features);
        const uint16_t length =
            _DgnBuildTunnelOffloadFrame(node, params, kind.Vxlan, round, i, frames[f].get());
        uint32_t option = 1;
        if (_DgnSendOnePacket(node, params, PaxGetCurrentTransmitQueue(h), frames[f].get(), length,
                              &option) != PAX_SUCCESS) {
            PaxPrintDebugMessage(kFailure, "Failed to send packet.\n");
            return _DgnMakeStatus(DGN_PACKET_NOT_SENT);
        }
        uint32_t got = DGN_PACKET_BUFFER_SIZE, word = 0;
        const PaxStatus status = _DgnPollForAndReceivePacket(
            node, params, PaxGetCurrentReceiveQueue(h), received, &got, cancel, &word);
        if (status != PAX_SUCCESS) {
            PaxPrintDebugMessage(kFailure, "No packet received in %s offload test.\n", kind.Name);
            return _DgnMakeStatus(status);
        }
        const uint32_t errors = word & (kRxIpChecksumError | kRxL4ChecksumError);
        if (round == 0 && errors != (kRxIpChecksumError | kRxL4ChecksumError)) {
            PaxPrintDebugMessage(kFailure,
                                 "Rx offload failed - no checksum corruption detected.\n");
            return _DgnMakeStatus(DGN_PACKET_FAILED_VALIDATION);
        }
        if (round == 1 && errors != 0) {
            PaxPrintDebugMessage(kFailure, "Tx offload failed - checksum corruption detected.\n");
            return _DgnMakeStatus(DGN_PACKET_FAILED_VALIDATION);
        }
    }
    return PAX_SUCCESS;
}

// One round: the adapter started in loopback with its link, the VXLAN tunnel where it takes
// one, the frames, and the round's queue and offloads given back.
PaxStatus OffloadRound(DGN_ADAPTER_NODE* node, DGN_TXRX_PARAMETERS* params, PaxLinkSettings* link,
                       uint32_t* cancel, const TunnelKind& kind, uint32_t round, DgnBuffer* frames,
                       uint8_t* received) {
    const PaxAdapterHandle h = node->AdapterHandle;
    PaxSetTxDescriptorType(h, 1);
    PaxSetRxDescriptorType(h, 1);
    PaxSetCurrentTxQueue(h, 0);
    PaxSetCurrentRxQueue(h, 0);
    _DgnStartAdapterForTest(node, params, link, 1);
    PaxStatus status = _DgnResetLinkForTest(node, link);
    if (status != PAX_SUCCESS) {
        PaxPrintDebugMessage(
            kFailure, " _DgnGenericTestIov: Could not setup loopback mode code 0x%08x - %s\n",
            status, Text(status));
        return status;
    }
    node->TestState = DGN_TEST_STATE_LOOKING_FOR_LINK;
    if (!_DgnPollForLink(node, cancel, 0, params->IgnoreLinkStatus)) {
        PaxPrintDebugMessage(kFailure, "Failed to get link\n");
        return PAX_ADAPTER_NO_LINK;
    }
    PaxReadAdapterMacAddress(h, node->MacAddress);
    node->TestState = DGN_TEST_STATE_RUNNING;
    uint32_t tunnel = 0;
    bool tunnelAdded = false;
    if (kind.Vxlan) status = AddVxlanTunnel(h, &tunnel, &tunnelAdded);
    if (status == PAX_SUCCESS)
        status = OffloadFrames(node, params, cancel, kind, round, frames, received);
    node->TestState = DGN_TEST_STATE_IDLE;
    RestoreQueues(h, 1);
    // A tunnel the round added goes again, whatever the round found.
    if (tunnelAdded) {
        const PaxStatus deleted = DeleteVxlanTunnel(h, tunnel);
        if (status == PAX_SUCCESS) status = deleted;
    }
    return status;
}

PaxStatus Offload(DGN_ADAPTER_NODE* node, DGN_TXRX_PARAMETERS* params, PaxLinkSettings* link,
                  uint32_t* cancel, const TunnelKind& kind) {
    if (node == nullptr || params == nullptr) return PAX_INVALID_PARAMETER;
    const PaxAdapterHandle h = node->AdapterHandle;
    DgnBuffer frames[3], received;
    PaxStatus status = BuffersMade(frames, 3, received);
    for (uint32_t round = 0; round < 2 && status == PAX_SUCCESS && !_DgnIsCancelled(cancel);
         ++round)
        status = OffloadRound(node, params, link, cancel, kind, round, frames, received.get());
    PaxStopAdapter(h);
    PaxPrintDebugMessage(kLine, "Exiting %s offload test with status %d.\n", kind.Name, status);
    node->TestState = DGN_TEST_STATE_IDLE;
    return status;
}

}  // namespace

PaxStatus _DgnGenericTestIovNvgreFiltering(DGN_ADAPTER_NODE* node, DGN_TXRX_PARAMETERS* params,
                                           PaxLinkSettings* link, uint32_t* cancel) {
    return Filtering(node, params, link, cancel, kNvgre);
}

PaxStatus _DgnGenericTestIovVxlanFiltering(DGN_ADAPTER_NODE* node, DGN_TXRX_PARAMETERS* params,
                                           PaxLinkSettings* link, uint32_t* cancel) {
    return Filtering(node, params, link, cancel, kVxlan);
}

PaxStatus _DgnGenericTestIovNvgreOffload(DGN_ADAPTER_NODE* node, DGN_TXRX_PARAMETERS* params,
                                         PaxLinkSettings* link, uint32_t* cancel) {
    return Offload(node, params, link, cancel, kNvgre);
}

PaxStatus _DgnGenericTestIovVxlanOffload(DGN_ADAPTER_NODE* node, DGN_TXRX_PARAMETERS* params,
                                         PaxLinkSettings* link, uint32_t* cancel) {
    return Offload(node, params, link, cancel, kVxlan);
}
