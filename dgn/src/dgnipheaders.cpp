// The network, transport and tunnel header kinds of the stack: IPv4 with options, IPv6 with
// extension headers, AH and ESP, TCP, UDP, SCTP with its chunks, the RPC call and reply of the
// file-service test, NVGRE and VXLAN.
//
// The RPC headers are laid out as five (a call: six) 32-bit words, then their counted fields,
// each a 32-bit length and that many bytes padded to a multiple of 4; behind TCP a 4-byte record
// mark of zeros precedes them. Their words stay in host order on the wire, and the receive side
// reads them so.
#include <cstring>

#include "dgn/src/dgnpacketkinds.h"
#include "dgn/src/dgnstatus.h"
#include "pax/src/paxadapter.h"
#include "pax/src/paxconfig.h"
#include "pax/src/paxdebug.h"

namespace {

constexpr uint32_t kRpcCallWords = 6;
constexpr uint32_t kRpcReplyWords = 3;
constexpr uint16_t kRpcPort = 2049;

uint32_t Round4(uint32_t n) {
    return (n + 3) & ~3u;
}

uint32_t Features(DGN_ADAPTER_NODE* node) {
    return node->AdapterHandle != nullptr ? PaxGetEnabledFeatures(node->AdapterHandle) : 0;
}

bool TagOffloads(DGN_ADAPTER_NODE* node) {
    return (Features(node) & (DGN_FEATURE_CTSL3 | DGN_FEATURE_SIA)) != 0;
}

uint64_t Random64() {
    const uint64_t low = _DgnRandom();
    const uint64_t high = _DgnRandom();
    return low | high << 32;
}

// Ports of a transport header for what it carries: the given pair with nothing below, the RPC
// port toward an RPC header, 0 for anything else.
void TransportPorts(const DGN_HEADER_STACK* stack, uint32_t index, uint16_t source,
                    uint16_t destination, uint8_t* h) {
    const uint32_t below = _DgnTypeBelow(stack, index);
    if (below == DGN_HEADER_RPC_REPLY) {
        source = kRpcPort;
    } else if (below == DGN_HEADER_RPC_CALL) {
        destination = kRpcPort;
    } else if (below == DGN_HEADER_VXLAN) {
        destination = 1023;
    } else if (below != 0) {
        source = 0;
        destination = 0;
    }
    DgnPut16(h, source);
    DgnPut16(h + 2, destination);
}

// The counted field of an RPC header at `at`: its length, at most the largest valid one.
uint32_t CountedLength(const uint8_t* at) {
    const uint32_t n = DgnGet32(at);
    return n > DGN_RPC_FIELD_MAXIMUM ? DGN_RPC_FIELD_MAXIMUM : n;
}

uint32_t RpcFieldBytes(const DGN_PACKET_HEADER& r) {
    if (r.Type == DGN_HEADER_RPC_CALL) {
        const uint8_t* at = r.Header + 4 * kRpcCallWords;
        const uint32_t first = CountedLength(at);
        const uint32_t second = CountedLength(at + 4 + Round4(first));
        return 4 + Round4(first) + 4 + Round4(second);
    }
    return 4 + Round4(CountedLength(r.Header + 4 * kRpcReplyWords));
}

// ---- Fillers --------------------------------------------------------------------------------

void FillIpv4(DGN_ADAPTER_NODE*, DGN_HEADER_STACK* stack, DGN_PACKET_HEADER* r, uint32_t index) {
    uint8_t* h = r->Header;
    DgnPut16(h, 0x4500);
    DgnPut16(h + 8, static_cast<uint16_t>(255 << 8 | _DgnGetIpProtocolForInner(stack, index)));
    DgnPut32(h + 12, 0xC0A80001);  // 192.168.0.1
    DgnPut32(h + 16, 0xFFFFFFFF);
    r->Ipv4.HeaderChecksumEnabled = 1;
    r->Length = 20;
}

void FillIpv6(DGN_ADAPTER_NODE*, DGN_HEADER_STACK* stack, DGN_PACKET_HEADER* r, uint32_t index) {
    uint8_t* h = r->Header;
    DgnPut32(h, 0x60000000);
    h[6] = _DgnGetIpv6NextHeaderForInner(stack, index);
    h[7] = 64;
    DgnPut16(h + 8, 0x2001);
    std::memset(h + 24, 0xFF, 16);
    r->Length = 40;
}

void FillAh(DGN_ADAPTER_NODE*, DGN_HEADER_STACK* stack, DGN_PACKET_HEADER* r, uint32_t index) {
    uint8_t* h = r->Header;
    const uint32_t below = _DgnTypeBelow(stack, index);
    h[0] = below == DGN_HEADER_TCP   ? DGN_IP_TCP
           : below == DGN_HEADER_UDP ? DGN_IP_UDP
           : index == 0              ? DGN_IP_EXPERIMENT_1
                                     : DGN_IP_HOP_BY_HOP;
    DgnPut32(h + 4, 1);
    DgnPut32(h + 8, stack->PacketSequence);
    DgnPut64(h + 12, Random64());
    h[36] = 0;
    h[37] = 1;
    h[38] = 2;
    h[39] = 3;
    r->Length = 40;
}

void FillEsp(DGN_ADAPTER_NODE*, DGN_HEADER_STACK* stack, DGN_PACKET_HEADER* r, uint32_t) {
    DgnPut32(r->Header, 1);
    DgnPut32(r->Header + 4, stack->PacketSequence);
    DgnPut64(r->Header + 8, Random64());
    r->Length = 16;
}

void FillTcp(DGN_ADAPTER_NODE* node, DGN_HEADER_STACK* stack, DGN_PACKET_HEADER* r,
             uint32_t index) {
    uint8_t* h = r->Header;
    TransportPorts(stack, index, 1021, 1022, h);
    DgnPut32(h + 4, stack->NextTcpSequence);
    DgnPut16(h + 12, 0x5000);
    DgnPut16(h + 14, 0xFFFF);
    uint32_t segment = 0;
    if ((Features(node) & DGN_FEATURE_TSO_SEGMENT_600) != 0)
        segment = 600;
    else if (node->AdapterHandle != nullptr)
        PaxGetAdapterConfigWord(node->AdapterHandle, &segment);
    r->Tcp.SegmentSize = segment;
    r->Length = 20;
}

void FillUdp(DGN_ADAPTER_NODE*, DGN_HEADER_STACK* stack, DGN_PACKET_HEADER* r, uint32_t index) {
    TransportPorts(stack, index, 1021, 1022, r->Header);
    DgnPut16(r->Header + 4, 8);
    r->Udp.FullChecksum = 1;
    r->Length = 8;
}

void FillSctp(DGN_ADAPTER_NODE*, DGN_HEADER_STACK* stack, DGN_PACKET_HEADER* r, uint32_t index) {
    TransportPorts(stack, index, 1022, 1021, r->Header);
    _DgnSeedRandom();
    DgnPut32(r->Header + 4, _DgnRandom());
    r->Length = 12;
}

void FillRpcCall(DGN_ADAPTER_NODE*, DGN_HEADER_STACK*, DGN_PACKET_HEADER* r, uint32_t) {
    const uint32_t words[kRpcCallWords] = {0, 2, 100963, 4, 38, 0};
    for (uint32_t i = 0; i < kRpcCallWords; ++i) DgnPut32(r->Header + 4 * i, words[i]);
    r->Length = 4 * kRpcCallWords + RpcFieldBytes(*r);
}

void FillRpcReply(DGN_ADAPTER_NODE*, DGN_HEADER_STACK*, DGN_PACKET_HEADER* r, uint32_t) {
    const uint32_t words[kRpcReplyWords] = {0, 1, 0};
    for (uint32_t i = 0; i < kRpcReplyWords; ++i) DgnPut32(r->Header + 4 * i, words[i]);
    r->Length = 4 * kRpcReplyWords + RpcFieldBytes(*r);
}

void FillNvgre(DGN_ADAPTER_NODE*, DGN_HEADER_STACK*, DGN_PACKET_HEADER* r, uint32_t) {
    DgnPut16(r->Header, 0x2000);
    DgnPut16(r->Header + 2, 0x6558);
    r->Header[6] = 0x01;  // virtual subnet 1
    r->Length = 8;
}

void FillVxlan(DGN_ADAPTER_NODE*, DGN_HEADER_STACK*, DGN_PACKET_HEADER* r, uint32_t) {
    r->Header[0] = 0x08;
    r->Header[6] = 0x01;  // network 1
    r->Length = 8;
}

// ---- Lengths ------------------------------------------------------------------------------------

uint32_t OptionsBytes(const uint8_t* options) {
    uint32_t count = 0, pad = 0;
    return _DgnGetOptionsLength(options, DGN_OPTIONS_MAXIMUM, &count, &pad);
}

uint32_t LengthIpv4(DGN_ADAPTER_NODE* node, DGN_HEADER_STACK* stack, uint32_t index) {
    return 20 + (TagOffloads(node) ? 0 : OptionsBytes(stack->Headers[index].Header + 20));
}

uint32_t LengthIpv6(DGN_ADAPTER_NODE* node, DGN_HEADER_STACK* stack, uint32_t index) {
    const DGN_PACKET_HEADER& r = stack->Headers[index];
    const bool extensions = r.Ipv6.ExtensionPresent && !TagOffloads(node) &&
                            r.Ipv6.ExtensionBytes <= DGN_IPV6_EXTENSION_AREA;
    return 40 + (extensions ? r.Ipv6.ExtensionBytes : 0);
}

uint32_t LengthAh(DGN_ADAPTER_NODE*, DGN_HEADER_STACK* stack, uint32_t index) {
    return _DgnTypeAbove(stack, index) == DGN_HEADER_IPV4 ? 36 : 40;
}

uint32_t LengthEsp(DGN_ADAPTER_NODE*, DGN_HEADER_STACK*, uint32_t) {
    return 16;
}

uint32_t LengthTcp(DGN_ADAPTER_NODE*, DGN_HEADER_STACK* stack, uint32_t index) {
    return 20 + OptionsBytes(stack->Headers[index].Header + 20);
}

uint32_t LengthUdp(DGN_ADAPTER_NODE*, DGN_HEADER_STACK*, uint32_t) {
    return 8;
}

uint32_t LengthSctp(DGN_ADAPTER_NODE*, DGN_HEADER_STACK* stack, uint32_t index) {
    return 12 + stack->Headers[index].Sctp.TotalChunkLength;
}

uint32_t LengthRpc(DGN_ADAPTER_NODE* node, DGN_HEADER_STACK* stack, uint32_t index) {
    const uint32_t words =
        stack->Headers[index].Type == DGN_HEADER_RPC_CALL ? kRpcCallWords : kRpcReplyWords;
    return 4 * words + _DgnGetRpcHeaderLength(node, index);
}

uint32_t LengthTunnel(DGN_ADAPTER_NODE*, DGN_HEADER_STACK*, uint32_t) {
    return 8;
}

// ---- Placement checks -------------------------------------------------------------------------

bool TransportCarrier(uint32_t type, bool tagAllowed) {
    return type == DGN_HEADER_IPV4 || type == DGN_HEADER_IPV6 || type == DGN_HEADER_AH ||
           type == DGN_HEADER_ESP || (tagAllowed && type == DGN_HEADER_CTSL3);
}

// The header above the lowest record of this record's type.
uint32_t AboveFirstOfType(DgnPlacement& p, uint32_t type) {
    for (uint32_t i = 0; i < p.Count; ++i)
        if (p.Stack->Headers[i].Type == type) return _DgnTypeAbove(p.Stack, i);
    return 0;
}

PaxStatus PlaceIpv4(DgnPlacement& p, DGN_PACKET_HEADER* r) {
    const uint8_t* h = r->Header;
    const uint16_t first = DgnGet16(h);
    const uint16_t total = DgnGet16(h + 2);
    const uint8_t protocol = static_cast<uint8_t>(DgnGet16(h + 8));
    const uint32_t ihl = (first >> 8) & 0xF;
    const bool options = r->Length > 20;
    bool ok = total >= 20 && DgnGet16(h + 10) == 0 &&
              protocol == _DgnGetIpProtocolForInner(p.Stack, p.Index);
    switch (protocol) {
        case DGN_IP_ICMP:
        case DGN_IP_IN_IP:
        case DGN_IP_TCP:
        case DGN_IP_UDP:
        case DGN_IP_IPV6:
        case DGN_IP_GRE:
        case DGN_IP_ESP:
        case DGN_IP_AH:
        case DGN_IP_SCTP:
        case DGN_IP_EXPERIMENT_1:
            break;
        default:
            ok = false;
    }
    if (options)
        ok = ok && ihl > 5 && total > 20 && ihl * 4 == r->Length;
    else
        ok = ok && first == 0x4500;
    if (!ok) return _DgnPlacementFailed("IPv4");
    if (options) {
        uint32_t count = 0, pad = 0;
        _DgnGetOptionsLength(h + 20, DGN_OPTIONS_MAXIMUM, &count, &pad);
        std::memset(r->Header + 20 + count, 0, pad);
    }
    return _DgnPlaceRecord(p, r);
}

PaxStatus PlaceIpv6(DgnPlacement& p, DGN_PACKET_HEADER* r) {
    const uint8_t next = r->Header[6];
    bool ok = (DgnGet32(r->Header) >> 28) == 6;
    switch (next) {
        case DGN_IP_ICMP:
        case DGN_IP_IN_IP:
        case DGN_IP_TCP:
        case DGN_IP_UDP:
        case DGN_IP_IPV6:
        case DGN_IP_ESP:
        case DGN_IP_AH:
        case DGN_IP_NO_NEXT_HEADER:
        case DGN_IP_SCTP:
        case DGN_IP_EXPERIMENT_2:
            break;
        default:
            ok = ok && _DgnIsIpv6ExtensionHeader(next);
    }
    if (!ok) return _DgnPlacementFailed("IPv6");
    PaxStatus status = _DgnPlaceBytes(p, r->Header, 40);
    if (status == PAX_SUCCESS && r->Length > 40) {
        DgnPlacement rest = p;
        rest.Offset += 40;
        status = _DgnPlaceBytes(rest, r->Ipv6.ExtensionArea, r->Length - 40);
    }
    return status;
}

PaxStatus PlaceIpsec(DgnPlacement& p, DGN_PACKET_HEADER* r) {
    if (p.IpVersion != 4 && p.IpVersion != 6) return PAX_INVALID_PARAMETER;
    return _DgnPlaceRecord(p, r);
}

PaxStatus PlaceTcp(DgnPlacement& p, DGN_PACKET_HEADER* r) {
    const uint8_t* h = r->Header;
    const uint16_t word = DgnGet16(h + 12);
    const uint32_t offset = word >> 12;
    bool ok = (p.Count < 2 || TransportCarrier(AboveFirstOfType(p, DGN_HEADER_TCP), true)) &&
              (word & 0x0FC0) == 0 && (word & 0x03) != 0x03 && DgnGet16(h + 16) == 0;
    if (r->Length > 20)
        ok = ok && offset > 5 && offset * 4 == r->Length;
    else
        ok = ok && offset <= 5;
    if (!ok) return _DgnPlacementFailed("TCP");
    if (r->Tcp.TrackSequence) {
        uint32_t following = p.PayloadLength;
        for (uint32_t i = 0; i < p.Index; ++i) following += p.Stack->Headers[i].Length;
        p.Stack->NextTcpSequence = DgnGet32(h + 4) + following;
    }
    return _DgnPlaceRecord(p, r);
}

PaxStatus PlaceUdp(DgnPlacement& p, DGN_PACKET_HEADER* r) {
    const bool ok = (p.Count < 2 || TransportCarrier(AboveFirstOfType(p, DGN_HEADER_UDP), true)) &&
                    DgnGet16(r->Header + 6) == 0;
    if (!ok) return _DgnPlacementFailed("UDP");
    return _DgnPlaceRecord(p, r);
}

PaxStatus PlaceSctp(DgnPlacement& p, DGN_PACKET_HEADER* r) {
    if (p.Count >= 2 && !TransportCarrier(AboveFirstOfType(p, DGN_HEADER_SCTP), false)) {
        PaxPrintDebugMessage(PAX_DEBUG_TXRX_LOOP, "Sctp packet header build error\n");
        return _DgnMakeStatus(DGN_PACKET_FAILED_VALIDATION);
    }
    PaxStatus status = _DgnPlaceBytes(p, r->Header, 12);
    if (status == PAX_SUCCESS && r->Sctp.ChunkCount != 0) {
        DgnPlacement chunks = p;
        chunks.Offset += 12;
        status = _DgnPlaceBytes(chunks, r->Sctp.ChunkArea, r->Sctp.TotalChunkLength);
    }
    // Every frame adds its chunks again.
    r->Length = 12 + (r->Sctp.ChunkCount != 0 ? r->Sctp.TotalChunkLength : 0);
    std::memset(r->Sctp.ChunkArea, 0, r->Sctp.TotalChunkLength);
    r->Sctp.TotalChunkLength = 0;
    r->Sctp.ChunkCount = 0;
    r->Sctp.NetworkOrder = 0;
    return status;
}

PaxStatus PlaceRpc(DgnPlacement& p, DGN_PACKET_HEADER* r) {
    uint32_t mark = 0;
    if (_DgnTypeAbove(p.Stack, p.Index) == DGN_HEADER_TCP) {
        const uint8_t zeros[4] = {};
        const PaxStatus status = _DgnPlaceBytes(p, zeros, 4);
        if (status != PAX_SUCCESS) return status;
        mark = 4;
    }
    DgnPlacement rest = p;
    rest.Offset += mark;
    return _DgnPlaceBytes(rest, r->Header, r->Length - mark);
}

PaxStatus PlaceNvgre(DgnPlacement& p, DGN_PACKET_HEADER* r) {
    if (DgnGet16(r->Header) != 0x2000 && DgnGet16(r->Header + 2) != 0x6558)
        return _DgnPlacementFailed("NVGRE");
    return _DgnPlaceRecord(p, r);
}

PaxStatus PlaceVxlan(DgnPlacement& p, DGN_PACKET_HEADER* r) {
    if (r->Header[0] != 0x08) return _DgnPlacementFailed("VXLAN");
    return _DgnPlaceRecord(p, r);
}

// ---- Byte order -----------------------------------------------------------------------------

void SwapIpv4(DGN_ADAPTER_NODE*, DGN_PACKET_HEADER*, uint8_t* h) {
    _DgnSwapIpv4Header(h);
}
void SwapIpv6(DGN_ADAPTER_NODE*, DGN_PACKET_HEADER*, uint8_t* h) {
    _DgnSwapIpv6Header(h);
}
void SwapAh(DGN_ADAPTER_NODE*, DGN_PACKET_HEADER*, uint8_t* h) {
    _DgnSwapAhHeader(h);
}
void SwapEsp(DGN_ADAPTER_NODE*, DGN_PACKET_HEADER*, uint8_t* h) {
    _DgnSwapEspHeader(h);
}
void SwapTcp(DGN_ADAPTER_NODE*, DGN_PACKET_HEADER*, uint8_t* h) {
    _DgnSwapTcpHeader(h);
}
void SwapUdp(DGN_ADAPTER_NODE*, DGN_PACKET_HEADER*, uint8_t* h) {
    _DgnSwapUdpHeader(h);
}
void SwapNvgre(DGN_ADAPTER_NODE*, DGN_PACKET_HEADER*, uint8_t* h) {
    _DgnSwapNvgreHeader(h);
}
// The record remembers which order its laid-out chunks are in, so the chunk walk reads each
// length in host order whichever way it converts.
void SwapSctp(DGN_ADAPTER_NODE*, DGN_PACKET_HEADER* r, uint8_t* h) {
    const bool toNetwork = r->Sctp.NetworkOrder == 0;
    _DgnSwapSctpHeader(h, r->Length, toNetwork);
    r->Sctp.NetworkOrder = toNetwork ? 1 : 0;
}

// Converts one chunk; `length` its length as read in host order.
void SwapChunk(uint8_t* c, uint32_t length) {
    auto fits = [&](uint32_t end) { return end <= length; };
    const uint8_t type = c[0];
    switch (type) {
        case 0:
            if (fits(16)) {
                DgnSwap32At(c + 4);
                DgnSwap16At(c + 8);
                DgnSwap32At(c + 12);
            }
            break;
        case 1:
        case 2:
            if (fits(20)) {
                DgnSwap32At(c + 4);
                DgnSwap32At(c + 8);
                DgnSwap16At(c + 12);
                DgnSwap16At(c + 14);
                DgnSwap32At(c + 16);
            }
            break;
        case 3:
            if (fits(32)) {
                DgnSwap32At(c + 4);
                DgnSwap32At(c + 8);
                DgnSwap16At(c + 12);
                DgnSwap16At(c + 14);
                for (int i = 0; i < 4; ++i) DgnSwap16At(c + 16 + 2 * i);
                DgnSwap32At(c + 24);
                DgnSwap32At(c + 28);
            }
            break;
        case 4:
        case 5:
            if (fits(40)) {
                DgnSwap16At(c + 4);
                DgnSwap16At(c + 6);
                for (int i = 0; i < 8; ++i) DgnSwap32At(c + 8 + 4 * i);
            }
            break;
        case 6:
        case 9:
            for (uint32_t cause = 0; cause < 2 && fits(4 + 36 * (cause + 1)); ++cause) {
                uint8_t* at = c + 4 + 36 * cause;
                DgnSwap16At(at);
                DgnSwap16At(at + 2);
                for (int i = 0; i < 8; ++i) DgnSwap32At(at + 4 + 4 * i);
            }
            break;
        case 7:
            if (fits(8)) DgnSwap32At(c + 4);
            break;
        case 10:
            if (fits(36))
                for (int i = 0; i < 8; ++i) DgnSwap32At(c + 4 + 4 * i);
            break;
        default:
            break;
    }
}

bool ChunkLengthConverted(uint8_t type) {
    return type <= 11 || type == 14 || type == 16 || type == 17;
}

}  // namespace

const DgnHeaderKind kDgnIpHeaderKinds[] = {
    {DGN_HEADER_IPV4, FillIpv4, LengthIpv4, PlaceIpv4, SwapIpv4},
    {DGN_HEADER_IPV6, FillIpv6, LengthIpv6, PlaceIpv6, SwapIpv6},
    {DGN_HEADER_AH, FillAh, LengthAh, PlaceIpsec, SwapAh},
    {DGN_HEADER_ESP, FillEsp, LengthEsp, PlaceIpsec, SwapEsp},
    {DGN_HEADER_TCP, FillTcp, LengthTcp, PlaceTcp, SwapTcp},
    {DGN_HEADER_UDP, FillUdp, LengthUdp, PlaceUdp, SwapUdp},
    {DGN_HEADER_SCTP, FillSctp, LengthSctp, PlaceSctp, SwapSctp},
    {DGN_HEADER_RPC_CALL, FillRpcCall, LengthRpc, PlaceRpc, nullptr},
    {DGN_HEADER_RPC_REPLY, FillRpcReply, LengthRpc, PlaceRpc, nullptr},
    {DGN_HEADER_NVGRE, FillNvgre, LengthTunnel, PlaceNvgre, SwapNvgre},
    {DGN_HEADER_VXLAN, FillVxlan, LengthTunnel, PlaceVxlan, nullptr},
    {0, nullptr, nullptr, nullptr, nullptr},
};

void _DgnSwapIpv4Header(uint8_t* h) {
    for (uint32_t at = 0; at <= 10; at += 2) DgnSwap16At(h + at);
    DgnSwap32At(h + 12);
    DgnSwap32At(h + 16);
}

void _DgnSwapIpv6Header(uint8_t* h) {
    DgnSwap32At(h);
    DgnSwap16At(h + 4);
    for (uint32_t at = 8; at < 40; at += 2) DgnSwap16At(h + at);
}

void _DgnSwapAhHeader(uint8_t* h) {
    DgnSwap16At(h + 2);
    DgnSwap32At(h + 4);
    DgnSwap32At(h + 8);
    DgnSwap64At(h + 12);
    for (uint32_t at = 20; at <= 32; at += 4) DgnSwap32At(h + at);
}

void _DgnSwapEspHeader(uint8_t* h) {
    DgnSwap32At(h);
    DgnSwap32At(h + 4);
    DgnSwap64At(h + 8);
}

void _DgnSwapTcpHeader(uint8_t* h) {
    DgnSwap16At(h);
    DgnSwap16At(h + 2);
    DgnSwap32At(h + 4);
    DgnSwap32At(h + 8);
    for (uint32_t at = 12; at <= 18; at += 2) DgnSwap16At(h + at);
}

void _DgnSwapUdpHeader(uint8_t* h) {
    for (uint32_t at = 0; at <= 6; at += 2) DgnSwap16At(h + at);
}

void _DgnSwapNvgreHeader(uint8_t* h) {
    DgnSwap16At(h);
    DgnSwap16At(h + 2);
}

void _DgnSwapSctpHeader(uint8_t* h, uint32_t length, bool toNetwork) {
    DgnSwap16At(h);
    DgnSwap16At(h + 2);
    DgnSwap32At(h + 4);
    DgnSwap32At(h + 8);
    uint32_t at = 12;
    while (at + 4 <= length) {
        uint8_t* c = h + at;
        const bool converted = ChunkLengthConverted(c[0]);
        // A chunk's length is read in host order: before its conversion toward the network,
        // after it on the way back; a chunk of a type that is not converted keeps its bytes.
        const uint32_t chunk = converted && !toNetwork ? DgnGetBe16(c + 2) : DgnGet16(c + 2);
        if (chunk < 4) break;
        if (converted) {
            const uint32_t room = length - at;
            SwapChunk(c, chunk < room ? chunk : room);
            DgnSwap16At(c + 2);
        }
        at += (chunk + 3) & ~3u;
    }
}

uint32_t _DgnGetOptionsLength(const uint8_t* options, uint32_t maximum, uint32_t* count,
                              uint32_t* pad) {
    uint32_t n = 0;
    if (options != nullptr && maximum != 0 && options[0] != 0) {
        while (n < maximum && options[n] != 0) ++n;
        if (n < maximum) ++n;  // the end-of-options byte
    }
    const uint32_t p = (4 - n % 4) % 4;
    if (count != nullptr) *count = n;
    if (pad != nullptr) *pad = p;
    return n + p;
}

uint16_t _DgnGetRpcHeaderLength(DGN_ADAPTER_NODE* node, uint32_t index) {
    if (node == nullptr || node->HeaderStack == nullptr || index > 6) return 0;
    const DGN_PACKET_HEADER& r = node->HeaderStack->Headers[index];
    uint32_t length = RpcFieldBytes(r);
    if (_DgnTypeAbove(node->HeaderStack, index) == DGN_HEADER_TCP) length += 4;
    return static_cast<uint16_t>(length);
}

uint8_t _DgnMapSctpChunkType(uint32_t code) {
    if (code <= 14) return static_cast<uint8_t>(code);
    if (code == 15) return 132;
    if (code == 16) return 254;
    return 255;
}

PaxStatus _DgnAddSctpChunk(DGN_ADAPTER_NODE* node, DGN_TXRX_PARAMETERS* params, uint8_t flags,
                           uint32_t chunkType, const void* data, uint16_t dataLength) {
    if (node == nullptr || params == nullptr) return PAX_INVALID_PARAMETER;
    DGN_PACKET_HEADER* r = _DgnFirstRecordOfType(node->HeaderStack, DGN_HEADER_SCTP);
    if (r == nullptr) return PAX_SUCCESS;
    uint32_t b;
    if (data != nullptr) {
        b = dataLength;
    } else if (params->GenerateRandomPacketSize) {
        b = _DgnGetRandomPacketSize(params);
    } else if (params->PacketSize < 62) {
        // The room behind an Ethernet, IPv4 and SCTP header and a DATA chunk header.
        PaxPrintDebugMessage(PAX_DEBUG_DIAGNOSTIC_FAILURE,
                             "Packet size %u leaves no room for an SCTP chunk\n",
                             params->PacketSize);
        return PAX_INVALID_PARAMETER;
    } else {
        b = params->PacketSize - 62;
    }
    if (b < 2) b = 2;
    if (b > DGN_MAX_FRAME_SIZE) return PAX_INVALID_PARAMETER;
    const uint32_t p = (4 - (16 + b) % 4) % 4;
    const bool shortChunk = chunkType == 11 || chunkType == 8 || chunkType == 14;
    const uint32_t size = chunkType == 0 ? 16 + b + p : shortChunk ? 4 : (b + 4 + 3) & ~3u;
    // The chunks must fit a frame behind the smallest set of headers that carries them (Ethernet,
    // IPv4 and the SCTP common header); the builder checks the frame that results.
    if (r->Sctp.TotalChunkLength + size + 46 > DGN_MAX_FRAME_SIZE) {
        PaxPrintDebugMessage(PAX_DEBUG_DIAGNOSTIC_FAILURE, "SCTP chunk of %u bytes does not fit\n",
                             size);
        return PAX_INVALID_PARAMETER;
    }
    uint8_t* chunk = r->Sctp.ChunkArea + r->Sctp.TotalChunkLength;
    std::memset(chunk, 0, size);
    chunk[1] = flags;
    const uint32_t pattern = DgnPatternOf(params->PacketFormat);
    if (chunkType == 0) {
        // The length covers the chunk's header and data, never its padding: a receiver hands
        // that many bytes to its user.
        DgnPut16(chunk + 2, static_cast<uint16_t>(16 + b));
        if (data != nullptr)
            std::memcpy(chunk + 16, data, b);
        else
            _DgnFillPacketPayload(node, pattern, chunk + 16, b, nullptr, 0);
        PaxPrintDebugMessage(PAX_DEBUG_TXRX_LOOP,
                             "ChunkOffset = %d, SctpFeatures->TotalChunkLength = %d\n",
                             static_cast<int>(12 + r->Sctp.TotalChunkLength),
                             static_cast<int>(r->Sctp.TotalChunkLength));
        PaxPrintDebugMessage(PAX_DEBUG_DIAGNOSTIC | PAX_DEBUG_TXRX_LOOP, "Padding bytes = %d\n",
                             static_cast<int>(p));
    } else if (shortChunk) {
        chunk[0] = static_cast<uint8_t>(chunkType);
        DgnPut16(chunk + 2, 4);
    } else {
        chunk[0] = _DgnMapSctpChunkType(chunkType);
        DgnPut16(chunk + 2, static_cast<uint16_t>(b + 4));
        if (data != nullptr)
            std::memcpy(chunk + 4, data, b);
        else
            _DgnFillPacketPayload(node, pattern, chunk + 4, b, nullptr, 0);
    }
    r->Sctp.TotalChunkLength = static_cast<uint16_t>(r->Sctp.TotalChunkLength + size);
    ++r->Sctp.ChunkCount;
    r->Length += size;
    return PAX_SUCCESS;
}

bool _DgnIsIpv6ExtensionHeader(uint32_t type) {
    return type == DGN_IP_HOP_BY_HOP || type == DGN_IP_ROUTING || type == DGN_IP_FRAGMENT ||
           type == DGN_IP_ESP || type == DGN_IP_AH || type == DGN_IP_DESTINATION_OPTIONS;
}

bool _DgnIsIpv6Terminal(uint32_t type) {
    return type == DGN_IP_TCP || type == DGN_IP_UDP || type == DGN_IP_NO_NEXT_HEADER ||
           type == DGN_IP_SCTP || type == DGN_IP_EXPERIMENT_2;
}

namespace {

// The bytes an IPv6 extension header of a type occupies by its length byte: a fragment header
// 8, an authentication header 4-byte units beyond the first two, the others 8-byte units beyond
// the first.
uint32_t Ipv6ExtensionSize(uint8_t type, uint8_t lengthByte) {
    if (type == DGN_IP_FRAGMENT) return 8;
    if (type == DGN_IP_AH) return (lengthByte + 2u) * 4;
    return (lengthByte + 1u) * 8;
}
uint8_t Ipv6ExtensionLengthByte(uint8_t type, uint32_t size) {
    if (type == DGN_IP_FRAGMENT) return 0;  // reserved
    if (type == DGN_IP_AH) return static_cast<uint8_t>(size / 4 - 2);
    return static_cast<uint8_t>(size / 8 - 1);
}

}  // namespace

bool _DgnAddIpv6ExtensionHeader(DGN_PACKET_HEADER* record, uint32_t length, const uint8_t* data,
                                uint32_t kind) {
    if (record == nullptr || record->Type != DGN_HEADER_IPV6) return false;
    static const uint8_t kKinds[] = {DGN_IP_HOP_BY_HOP, DGN_IP_DESTINATION_OPTIONS,
                                     DGN_IP_ROUTING,    DGN_IP_AH,
                                     DGN_IP_ESP,        DGN_IP_FRAGMENT};
    const uint8_t type = kind < sizeof kKinds ? kKinds[kind] : DGN_IP_EXPERIMENT_2;
    DGN_IPV6_FIELDS& f = record->Ipv6;
    // A fragment header is 8 bytes whatever it carries; the others a multiple of 8.
    if (type == DGN_IP_FRAGMENT && length > 6) return false;
    const uint32_t size = (length + 2 + 7) & ~7u;
    if (f.ExtensionBytes + size > DGN_IPV6_EXTENSION_AREA || size / 8 - 1 > 255) return false;
    // The new header goes last: it takes over what the chain named so far and is named instead.
    uint8_t* nextField = &record->Header[6];
    for (uint32_t walk = 0; walk + 2 <= f.ExtensionBytes;) {
        const uint8_t walked = *nextField;
        nextField = &f.ExtensionArea[walk];
        walk += Ipv6ExtensionSize(walked, f.ExtensionArea[walk + 1]);
    }
    uint8_t* at = f.ExtensionArea + f.ExtensionBytes;
    std::memset(at, 0, size);
    at[0] = *nextField;
    at[1] = Ipv6ExtensionLengthByte(type, size);
    if (data != nullptr) std::memcpy(at + 2, data, length);
    const uint32_t padding = size - 2 - length;
    if (padding >= 2) {
        at[2 + length] = 1;  // PadN; a single byte of padding is Pad1, a zero
        at[3 + length] = static_cast<uint8_t>(padding - 2);
    }
    *nextField = type;
    f.ExtensionBytes += size;
    ++f.ExtensionCount;
    f.ExtensionPresent = 1;
    record->Length += size;
    return true;
}

uint16_t _DgnSkipIpv6ExtensionHeaders(const uint8_t* frame, uint32_t length, uint32_t offset,
                                      uint8_t* next) {
    if (frame == nullptr || offset + 40 > length) {
        if (next != nullptr) *next = DGN_IP_NO_NEXT_HEADER;
        return 0;
    }
    uint8_t n = frame[offset + 6];
    uint32_t at = offset + 40;
    // An ESP header ends what can be read: all behind it is its payload.
    while (_DgnIsIpv6ExtensionHeader(n) && n != DGN_IP_ESP && at + 2 <= length) {
        const uint32_t size = Ipv6ExtensionSize(n, frame[at + 1]);
        if (at + size > length) break;
        n = frame[at];
        at += size;
    }
    if (next != nullptr) *next = n;
    return static_cast<uint16_t>(at - offset);
}
