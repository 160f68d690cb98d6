// The frames of the offload tests, built on the header stack with what the adapter's enabled
// offloads need: checksum, segmentation, IP security, tag offloads, tunnels, five-tuple and
// Steerwell filters and receive-side scaling; the software segmentation that gives the segments
// the adapter should send for a large TCP frame; and the offload-settings record every frame
// built from the stack hands to the adapter.
#include <cstring>

#include "dgn/src/dgnpacketkinds.h"
#include "dgn/src/dgnstatus.h"
#include "pax/src/paxadapter.h"
#include "pax/src/paxconfig.h"
#include "pax/src/paxdebug.h"
#include "pax/src/paxipsec.h"
#include "pax/src/paxslots.h"

namespace {

constexpr uint32_t kTrailerBytes = 18;
constexpr uint32_t kIpv4TotalLengthAt = 16;  // in a frame behind an Ethernet II header

uint32_t Features(DGN_ADAPTER_NODE* node) {
    return node->AdapterHandle != nullptr ? PaxGetEnabledFeatures(node->AdapterHandle) : 0;
}

bool IsLinkLayer(uint32_t type) {
    return type == DGN_HEADER_ETHERNET || type == DGN_HEADER_VLAN || type == DGN_HEADER_RAW_L2 ||
           type == DGN_HEADER_LLC || type == DGN_HEADER_SNAP || type == DGN_HEADER_VLAN_SNAP ||
           type == DGN_HEADER_SIA || type == DGN_HEADER_CTSL2;
}

DGN_PACKET_HEADER* Push(DGN_ADAPTER_NODE* node, uint32_t type) {
    return _DgnAddPacketHeader(node, type);
}

// The link-layer header, with the adapter's own address as destination when asked; the tags
// carry the adapter's address also as their second address.
void PushLink(DGN_ADAPTER_NODE* node, uint32_t type, const uint8_t* destination, bool own) {
    DGN_PACKET_HEADER* r = Push(node, type);
    if (r == nullptr) return;
    const uint8_t* to = own ? node->MacAddress : destination;
    if (type == DGN_HEADER_SIA || type == DGN_HEADER_CTSL2) to = node->MacAddress;
    if (to != nullptr)
        std::memcpy(r->Header + (type == DGN_HEADER_SIA || type == DGN_HEADER_CTSL2 ? 6 : 0), to,
                    6);
}

void OffloadIpv4(DGN_PACKET_HEADER* ip, bool switchOn) {
    if (ip == nullptr) return;
    DgnPut16(ip->Header + 6, 0x4000);       // don't fragment
    DgnPut32(ip->Header + 12, 0xC0440001);  // 192.68.0.1
    DgnPut32(ip->Header + 16, 0xC0440002);  // 192.68.0.2
    ip->Ipv4.HeaderChecksumEnabled = switchOn ? 1 : 0;
}

void OffloadTcp(DGN_PACKET_HEADER* tcp, uint32_t mode) {
    if (tcp == nullptr) return;
    DgnPut16(tcp->Header, 1025);
    DgnPut16(tcp->Header + 2, 23);
    DgnPut32(tcp->Header + 4, 1);
    DgnPut32(tcp->Header + 8, 1);
    DgnPut16(tcp->Header + 12, static_cast<uint16_t>((DgnGet16(tcp->Header + 12) & 0xF000) | 0x10));
    DgnPut16(tcp->Header + 14, 0x8000);
    tcp->Tcp.ChecksumMode = mode;
    tcp->Tcp.TrackSequence = 1;
}

// The tunnel and outer headers of formats 13 to 18, above the inner IPv4 header.
void PushTunnel(DGN_ADAPTER_NODE* node, bool vxlan, uint32_t features, bool outerSwitchOn,
                bool outerOffload) {
    PushLink(node, DGN_HEADER_VLAN, nullptr, true);
    if (vxlan) {
        Push(node, DGN_HEADER_VXLAN);
        DGN_PACKET_HEADER* udp = Push(node, DGN_HEADER_UDP);
        if (udp != nullptr) udp->Udp.FullChecksum = (features & DGN_FEATURE_UDP_CHECKSUM) ? 1 : 0;
    } else {
        Push(node, DGN_HEADER_NVGRE);
    }
    DGN_PACKET_HEADER* outer = Push(node, DGN_HEADER_IPV4);
    if (outerOffload) OffloadIpv4(outer, true);
    if (outer != nullptr) outer->Ipv4.HeaderChecksumEnabled = outerSwitchOn ? 1 : 0;
    PushLink(node, DGN_HEADER_VLAN, nullptr, true);
}

// Appends the software trailer (pad, then 18 bytes) of the CTSL3 and ESP frames: the frame
// grows, the IPv4 total length with it, and the header checksum follows the new length, on the
// CTSL3 frames too: a total length grown under an unchanged checksum would make a frame that
// every receiver drops as corrupt, whatever the adapter did with it.
// L3Length grows by l3Extra, or by the trailer itself when trailerInL3 is set.
uint32_t AppendTrailer(DGN_ADAPTER_NODE* node, uint8_t* frame, uint32_t length, uint32_t frameSize,
                       uint32_t covered, uint8_t padValueBase, bool padCounting, uint8_t second,
                       uint32_t l3Extra, bool trailerInL3) {
    const uint32_t pad = (4 - (length - covered) % 4) % 4;
    if (length + pad + kTrailerBytes > frameSize) return 0;
    for (uint32_t i = 0; i < pad; ++i)
        frame[length + i] = padCounting ? static_cast<uint8_t>(i) : padValueBase;
    uint8_t* trailer = frame + length + pad;
    std::memset(trailer, 0, kTrailerBytes);
    trailer[0] = static_cast<uint8_t>(pad);
    trailer[1] = second;
    PaxOffloadSettings settings{};
    if (node->AdapterHandle != nullptr) PaxGetOffloadSettings(node->AdapterHandle, &settings);
    settings.TrailerLength = static_cast<uint8_t>(pad + kTrailerBytes);
    settings.L3Length =
        static_cast<uint16_t>(settings.L3Length + (trailerInL3 ? pad + kTrailerBytes : l3Extra));
    if (node->AdapterHandle != nullptr) PaxSetOffloadSettings(node->AdapterHandle, &settings);
    const uint32_t ip = 14;
    DgnPutBe16(frame + kIpv4TotalLengthAt,
               static_cast<uint16_t>(DgnGetBe16(frame + kIpv4TotalLengthAt) + pad + kTrailerBytes));
    const uint32_t ihl = (frame[ip] & 0xF) * 4;
    frame[ip + 10] = frame[ip + 11] = 0;
    const uint16_t sum =
        static_cast<uint16_t>(~_DgnFoldSum(_DgnSumNetworkBytes(frame + ip, ihl, 0)));
    DgnPutBe16(frame + ip + 10, sum);
    return length + pad + kTrailerBytes;
}

}  // namespace

PaxStatus _DgnSetOffloadSettingsFromHeaders(DGN_ADAPTER_NODE* node, PaxOffloadSettings* record,
                                            uint32_t frameLength, uint32_t count) {
    if (node == nullptr || record == nullptr || count == 0 || count > DGN_HEADER_STACK_DEPTH ||
        node->HeaderStack == nullptr)
        return PAX_INVALID_PARAMETER;
    const DGN_HEADER_STACK* stack = node->HeaderStack;
    std::memset(record, 0, sizeof *record);
    record->Reserved10 = 10;
    // TcpOffset counts the link-layer, IP, AH, ESP, PTP and tag headers before the TCP header;
    // the tunnel headers are told apart in TunnelLength.
    uint32_t counted = 0;
    uint32_t notPayload = 0;
    bool tunnel = false;
    bool ipSeen = false;
    for (uint32_t i = count; i-- > 0;) {
        const DGN_PACKET_HEADER& r = stack->Headers[i];
        const uint16_t length = static_cast<uint16_t>(r.Length);
        switch (r.Type) {
            case DGN_HEADER_IPV4:
                if (!ipSeen) record->OuterIpLength = static_cast<uint8_t>(length);
                ipSeen = true;
                record->L3Length = length;
                record->IsIpv4 = 1;
                record->HeaderFlags |= 0x2;
                counted += length;
                notPayload += length;
                break;
            case DGN_HEADER_IPV6:
                ipSeen = true;
                record->L3Length = length;
                record->IsIpv4 = 0;
                record->HeaderFlags |= 0x4;
                counted += length;
                notPayload += length;
                break;
            case DGN_HEADER_AH:
            case DGN_HEADER_ESP:
                record->L3Length = static_cast<uint16_t>(record->L3Length + length);
                counted += length;
                notPayload += length;
                break;
            case DGN_HEADER_PTP:
                record->L3Length = static_cast<uint16_t>(record->L3Length + length);
                counted += 2 * length;
                notPayload += length;
                break;
            case DGN_HEADER_TCP:
                record->L4Length = length;
                record->L4Type = 1;
                record->TcpOffset = static_cast<uint16_t>(counted);
                record->TcpChecksumOffset = static_cast<uint16_t>(counted + 16);
                record->SegmentSize = r.Tcp.SegmentSize;
                record->HeaderFlags |= 0x10;
                notPayload += length;
                break;
            case DGN_HEADER_UDP:
                record->L4Length = length;
                record->L4Type = 0;
                record->HeaderFlags |= 0x20;
                break;
            case DGN_HEADER_SCTP:
                record->L4Length = length;
                record->L4Type = 2;
                record->HeaderFlags |= 0x30;
                break;
            case DGN_HEADER_CTSL3:
                record->HeaderFlags |= 0x200;
                counted += length;
                notPayload += length;
                break;
            case DGN_HEADER_NVGRE:
                record->TunnelLength = static_cast<uint8_t>(record->TunnelLength + length);
                record->HeaderFlags |= 0x800;
                tunnel = true;
                notPayload += length;
                break;
            case DGN_HEADER_VXLAN:
                // With the UDP header that carries it.
                record->TunnelLength =
                    static_cast<uint8_t>(record->TunnelLength + length +
                                         (i + 1 < count ? stack->Headers[i + 1].Length : 0));
                record->HeaderFlags |= 0x1000;
                tunnel = true;
                notPayload += length;
                break;
            default:
                if (IsLinkLayer(r.Type)) {
                    record->L2Length = length;
                    if (r.Type == DGN_HEADER_SNAP || r.Type == DGN_HEADER_VLAN_SNAP)
                        record->IsSnap = 1;
                    if (r.Type == DGN_HEADER_ETHERNET) record->HeaderFlags |= 0x40;
                    if (r.Type == DGN_HEADER_CTSL2) record->HeaderFlags |= 0x100;
                    if (r.Type == DGN_HEADER_SIA) record->HeaderFlags |= 0x400;
                    if (tunnel)
                        record->TunnelLength = static_cast<uint8_t>(record->TunnelLength + length);
                    counted += length;
                    notPayload += length;
                }
                break;
        }
    }
    record->PayloadLength =
        static_cast<uint16_t>(frameLength > notPayload ? frameLength - notPayload : 0);
    if (node->AdapterHandle != nullptr) PaxSetOffloadSettings(node->AdapterHandle, record);
    return PAX_SUCCESS;
}

uint16_t _DgnBuildOffloadTestPacket(DGN_ADAPTER_NODE* node, DGN_TXRX_PARAMETERS* params,
                                    const uint8_t* destination, uint16_t payloadLength,
                                    const void* payloadBuffer, uint8_t* frame) {
    if (node == nullptr || params == nullptr || frame == nullptr || node->HeaderStack == nullptr)
        return 0;
    const uint32_t f = DgnFormatOf(params->PacketFormat);
    const uint32_t features = Features(node);
    const bool tcpOffload =
        (features & (DGN_FEATURE_TSO | DGN_FEATURE_TCP_CHECKSUM | DGN_FEATURE_TSO_SEGMENT_600)) !=
        0;
    const bool segmentation = (features & (DGN_FEATURE_TSO | DGN_FEATURE_TSO_SEGMENT_600)) != 0;
    const bool ipOffload =
        (features & (DGN_FEATURE_TSO | DGN_FEATURE_IPV4_CHECKSUM | DGN_FEATURE_TSO_SEGMENT_600)) !=
        0;
    const bool tcpFormat = f == 6 || f == 7 || f == 13 || f == 16 || f == 19 || f == 20 || f == 21;
    const bool udpFormat = f == 8 || f == 9 || f == 14 || f == 17 || f == 48 || f == 50 || f == 51;
    const bool sctpFormat = f == 15 || f == 18;
    if (!tcpFormat && !udpFormat && !sctpFormat)
        return _DgnBuildTestPacket(node, params, destination, payloadLength, payloadBuffer, frame);
    _DgnClearPacketHeaders(node);
    if (tcpFormat) {
        DGN_PACKET_HEADER* tcp = Push(node, DGN_HEADER_TCP);
        if (tcpOffload)
            OffloadTcp(tcp,
                       segmentation ? DGN_TCP_CHECKSUM_PSEUDO_NO_LEN : DGN_TCP_CHECKSUM_PSEUDO);
        if (f == 20) Push(node, DGN_HEADER_CTSL3);
        DGN_PACKET_HEADER* ip = Push(node, DGN_HEADER_IPV4);
        if (ipOffload) OffloadIpv4(ip, false);
    } else if (udpFormat) {
        DGN_PACKET_HEADER* udp = Push(node, DGN_HEADER_UDP);
        if (udp != nullptr && (features & DGN_FEATURE_UDP_CHECKSUM)) udp->Udp.FullChecksum = 0;
        if (f == 50) Push(node, DGN_HEADER_CTSL3);
        DGN_PACKET_HEADER* ip = Push(node, DGN_HEADER_IPV4);
        if (ip != nullptr && (features & DGN_FEATURE_IPV4_CHECKSUM))
            ip->Ipv4.HeaderChecksumEnabled = 0;
    } else {
        DGN_PACKET_HEADER* sctp = Push(node, DGN_HEADER_SCTP);
        if (sctp != nullptr && (features & DGN_FEATURE_SCTP)) {
            DgnPut16(sctp->Header, 1025);
            DgnPut16(sctp->Header + 2, 23);
        }
        if (_DgnAddSctpChunk(node, params, 0, 7, nullptr, 0) != PAX_SUCCESS) return 0;
        DGN_PACKET_HEADER* ip = Push(node, DGN_HEADER_IPV4);
        if (features & DGN_FEATURE_IPV4_CHECKSUM) OffloadIpv4(ip, false);
    }
    switch (f) {
        case 7:
        case 9:
            PushLink(node, DGN_HEADER_SNAP, destination, false);
            break;
        case 6:
        case 20:
        case 8:
        case 50:
            PushLink(node, DGN_HEADER_ETHERNET, destination, true);
            break;
        case 19:
        case 48:
            PushLink(node, DGN_HEADER_CTSL2, destination, false);
            break;
        case 21:
        case 51:
            PushLink(node, DGN_HEADER_SIA, destination, false);
            break;
        case 13:
        case 16:
            PushTunnel(node, f == 16, features, true, ipOffload);
            break;
        case 14:
        case 17:
            // The outer header checksum stays the frame's own: on, whether the adapter offloads
            // IPv4 checksums or not.
            PushTunnel(node, f == 17, features, true, false);
            break;
        case 15:
        case 18:
            PushTunnel(node, f == 18, features, true, ipOffload);
            break;
        default:
            break;
    }
    const uint32_t saved = params->PacketFormat;
    uint16_t length = _DgnBuildPacketFromHeaders(node, params, payloadBuffer, payloadLength, frame);
    params->PacketFormat = saved;
    if ((f == 20 || f == 50) && length != 0) {
        const DGN_PACKET_HEADER* tag = _DgnFirstRecordOfType(node->HeaderStack, DGN_HEADER_CTSL3);
        const uint32_t t = tag != nullptr ? tag->Length : 0;
        length = static_cast<uint16_t>(
            AppendTrailer(node, frame, length, DGN_MAX_FRAME_SIZE, t, 0x0F, false,
                          tag != nullptr ? tag->Tag.PortByte : 0, t, false));
    }
    return length;
}

uint16_t _DgnBuildIpsecTestPacket(DGN_ADAPTER_NODE* node, DGN_TXRX_PARAMETERS* params,
                                  const uint8_t* destination, uint16_t payloadLength,
                                  const void* payloadBuffer, uint32_t protocol, uint8_t* frame) {
    return _DgnBuildIpsecTestPacketInto(node, params, destination, payloadLength, payloadBuffer,
                                        protocol, frame, DGN_MAX_FRAME_SIZE);
}

uint16_t _DgnBuildIpsecTestPacketInto(DGN_ADAPTER_NODE* node, DGN_TXRX_PARAMETERS* params,
                                      const uint8_t* destination, uint16_t payloadLength,
                                      const void* payloadBuffer, uint32_t protocol, uint8_t* frame,
                                      uint32_t frameSize) {
    if (node == nullptr || params == nullptr || frame == nullptr || node->HeaderStack == nullptr)
        return 0;
    _DgnClearPacketHeaders(node);
    PaxIpSecSaEntry entry{};
    uint8_t index = 0;
    PaxIpSecSaEntry* table = nullptr;
    if (node->AdapterHandle != nullptr && PAX_VALID_HANDLE(node->AdapterHandle)) {
        index = PaxGetCurrentIpSecSa(node->AdapterHandle, &entry);
        table = static_cast<PaxIpSecSaEntry*>(
            PaxGetAdapterStructure(node->AdapterHandle)->IpSecConfiguration.SaTable);
    }
    const uint32_t sequence = entry.PacketSequenceNumber + 1;
    if (table != nullptr) table[index].PacketSequenceNumber = sequence;
    const uint32_t features = Features(node);
    DGN_PACKET_HEADER* tcp = Push(node, DGN_HEADER_TCP);
    if (tcp != nullptr) {
        DgnPut32(tcp->Header + 4, entry.TcpSequenceNumber);
        DgnPut16(tcp->Header, 1025);
        DgnPut16(tcp->Header + 2, 23);
        DgnPut32(tcp->Header + 8, 45);
        if (features & DGN_FEATURE_TSO) tcp->Tcp.ChecksumMode = DGN_TCP_CHECKSUM_PSEUDO_NO_LEN;
    }
    DGN_PACKET_HEADER* sec = Push(node, entry.Mode == 0 ? DGN_HEADER_AH : DGN_HEADER_ESP);
    if (sec != nullptr) {
        const uint32_t at = entry.Mode == 0 ? 4 : 0;
        DgnPut32(sec->Header + at, entry.Spi);
        DgnPut32(sec->Header + at + 4, sequence);
    }
    DGN_PACKET_HEADER* ip = Push(node, DGN_HEADER_IPV4);
    if (ip != nullptr) {
        DgnPut32(ip->Header + 16, DgnGetBe32(entry.IpAddress + 12));
        if (features & DGN_FEATURE_TSO) {
            DgnPut32(ip->Header + 12, 0xC0440001);
            ip->Ipv4.HeaderChecksumEnabled = 0;
        }
    }
    DGN_PACKET_HEADER* eth = Push(node, DGN_HEADER_ETHERNET);
    if (eth != nullptr && destination != nullptr) std::memcpy(eth->Header, destination, 6);
    uint32_t headers = 0;
    _DgnSumHeaderLengths(node, &headers);
    if (params->GenerateRandomPacketSize) {
        if (params->MinRandomPacketSize < static_cast<int32_t>(headers))
            params->MinRandomPacketSize = static_cast<int32_t>(headers);
    } else if (params->PacketSize < headers) {
        params->PacketSize = headers;
    }
    const uint32_t room = frameSize > kTrailerBytes + 3 ? frameSize - kTrailerBytes - 3 : 0;
    uint16_t length =
        _DgnBuildPacketFromHeadersInto(node, params, payloadBuffer, payloadLength, frame, room);
    if (length == 0) return 0;
    if (table != nullptr && tcp != nullptr)
        table[index].TcpSequenceNumber = DgnGet32(tcp->Header + 4);
    // Only the ESP modes 1 and 2 have their trailer made in software.
    if ((entry.Mode == 1 || entry.Mode == 2) && (features & DGN_FEATURE_TSO) == 0) {
        const uint8_t next = protocol == DGN_HEADER_TCP ? 6 : protocol == DGN_HEADER_UDP ? 17 : 253;
        length = static_cast<uint16_t>(
            AppendTrailer(node, frame, length, frameSize, 32, 0, true, next, 0, true));
    }
    return length;
}

PaxStatus _DgnSegmentPacketForTso(DGN_ADAPTER_NODE* node, const uint8_t* frame,
                                  uint32_t frameLength, uint8_t* segments, uint32_t segmentsSize,
                                  uint16_t* segmentLengths, uint32_t maximumSegments,
                                  uint32_t* segmentCount) {
    if (node == nullptr || node->HeaderStack == nullptr || frame == nullptr ||
        segments == nullptr || segmentLengths == nullptr || segmentCount == nullptr)
        return PAX_INVALID_PARAMETER;
    DGN_HEADER_STACK* stack = node->HeaderStack;
    const uint32_t count = _DgnGetPacketHeaderCount(stack);
    uint32_t k = count;
    for (uint32_t i = 0; i < count; ++i)
        if (stack->Headers[i].Type == DGN_HEADER_TCP) {
            k = i;
            break;
        }
    if (k >= count) return PAX_INVALID_PARAMETER;
    uint32_t ipIndex = k + 1;
    const uint32_t security = ipIndex < count ? stack->Headers[ipIndex].Type : 0;
    if ((Features(node) & DGN_FEATURE_IPSEC) &&
        (security == DGN_HEADER_AH || security == DGN_HEADER_ESP))
        ++ipIndex;
    if (ipIndex >= count || stack->Headers[ipIndex].Type != DGN_HEADER_IPV4)
        return PAX_INVALID_PARAMETER;
    const uint32_t mss = stack->Headers[k].Tcp.SegmentSize;
    if (mss == 0) {
        PaxPrintDebugMessage(PAX_DEBUG_DIAGNOSTIC_FAILURE, "TSO segment size is 0\n");
        return PAX_INVALID_PARAMETER;
    }
    uint32_t headers = 0;
    for (uint32_t i = k; i < count; ++i) headers += stack->Headers[i].Length;
    if (frameLength < headers) return PAX_INVALID_PARAMETER;
    const uint32_t payload = frameLength - headers;
    const uint32_t n = payload == 0 ? 1 : (payload + mss - 1) / mss;
    if (n > maximumSegments || static_cast<uint64_t>(n) * (headers + mss) > segmentsSize) {
        PaxPrintDebugMessage(PAX_DEBUG_DIAGNOSTIC_FAILURE,
                             "TSO of %u payload bytes at MSS %u needs %u segments, room for %u\n",
                             payload, mss, n, maximumSegments);
        return PAX_INVALID_PARAMETER;
    }
    // Offsets of the IP and TCP headers in the frame.
    uint32_t ipAt = 0, tcpAt = 0;
    for (uint32_t i = count; i-- > 0;) {
        if (i == ipIndex) ipAt = tcpAt;
        if (i == k) break;
        tcpAt += stack->Headers[i].Length;
    }
    const uint32_t ipLength = (frame[ipAt] & 0xF) * 4;
    const uint32_t tcpLength = (frame[tcpAt + 12] >> 4) * 4;
    const uint32_t securityAt = ipAt + ipLength;
    const uint32_t firstSequence = DgnGetBe32(frame + tcpAt + 4);
    const uint8_t firstFlags = frame[tcpAt + 13];
    for (uint32_t i = 0; i < n; ++i) {
        uint8_t* s = segments + i * (headers + mss);
        const uint32_t part = i + 1 < n ? mss : payload - (n - 1) * mss;
        std::memcpy(s, frame, headers);
        std::memcpy(s + headers, frame + headers + i * mss, part);
        segmentLengths[i] = static_cast<uint16_t>(headers + part);
        DgnPutBe32(s + tcpAt + 4, firstSequence + i * mss);
        DgnPutBe16(s + ipAt + 2, static_cast<uint16_t>(headers - ipAt + part));
        DgnPutBe16(s + ipAt + 4, static_cast<uint16_t>(DgnGetBe16(frame + ipAt + 4) + i));
        // SYN and PSH belong to the last segment only, the middle ones included in the clearing:
        // an adapter that segments leaves them on the last segment, and expected segments that
        // kept them in between would fail a sound adapter.
        uint8_t flags = firstFlags;
        if (firstFlags & 0x0A)
            flags = i + 1 == n ? firstFlags : static_cast<uint8_t>(firstFlags & ~0x0A);
        s[tcpAt + 13] = flags;
        if (security == DGN_HEADER_AH && ipIndex == k + 2) {
            DgnPutBe32(s + securityAt + 8, DgnGetBe32(frame + securityAt + 8) + i);
            const uint64_t value = static_cast<uint64_t>(DgnGetBe32(frame + securityAt + 12))
                                       << 32 |
                                   DgnGetBe32(frame + securityAt + 16);
            DgnPutBe32(s + securityAt + 12, static_cast<uint32_t>((value + i) >> 32));
            DgnPutBe32(s + securityAt + 16, static_cast<uint32_t>(value + i));
        } else if (security == DGN_HEADER_ESP && ipIndex == k + 2 && i + 1 < n) {
            DgnPutBe32(s + securityAt + 4, DgnGetBe32(frame + securityAt + 4) + i);
            const uint64_t iv = static_cast<uint64_t>(DgnGetBe32(frame + securityAt + 8)) << 32 |
                                DgnGetBe32(frame + securityAt + 12);
            DgnPutBe32(s + securityAt + 8, static_cast<uint32_t>((iv + i) >> 32));
            DgnPutBe32(s + securityAt + 12, static_cast<uint32_t>(iv + i));
        }
        // The 802.3 length of a SNAP header follows the segment's own length.
        if (ipAt >= 22 && s[14] == 0xAA)
            DgnPutBe16(s + 12, static_cast<uint16_t>(headers + part - 14));
        // Checksums over the segment as it goes out.
        s[ipAt + 10] = s[ipAt + 11] = 0;
        DgnPutBe16(s + ipAt + 10,
                   static_cast<uint16_t>(~_DgnFoldSum(_DgnSumNetworkBytes(s + ipAt, ipLength, 0))));
        s[tcpAt + 16] = s[tcpAt + 17] = 0;
        const uint32_t tcpBytes = tcpLength + part;
        uint32_t sum = _DgnSumNetworkBytes(s + tcpAt, tcpBytes, 0);
        sum = _DgnSumNetworkBytes(s + ipAt + 12, 8, sum);
        sum += 6 + tcpBytes;
        DgnPutBe16(s + tcpAt + 16, static_cast<uint16_t>(~_DgnFoldSum(sum)));
    }
    *segmentCount = n;
    return PAX_SUCCESS;
}

PaxStatus _DgnSetupFiveTupleTestHeaders(DGN_ADAPTER_NODE* node, DGN_TXRX_PARAMETERS* params,
                                        uint32_t index) {
    if (node == nullptr || params == nullptr || node->AdapterHandle == nullptr) return PAX_SUCCESS;
    if ((Features(node) & DGN_FEATURE_FIVE_TUPLE) == 0) return PAX_SUCCESS;
    PaxTupleFilterConfiguration config{};
    if (PaxGetTupleFilterConfiguration(node->AdapterHandle, &config) != PAX_SUCCESS)
        return PAX_SUCCESS;
    PaxTupleFilterConfiguration& stored =
        PaxGetAdapterStructure(node->AdapterHandle)->TupleFilterConfiguration;
    if (stored.Table == nullptr) return PAX_SUCCESS;
    uint32_t n = PaxGetFilterCount(node->AdapterHandle, PAX_FILTER_KIND_TUPLE);
    if (n == 0) n = 1;
    index %= n;
    stored.SelectionIndex = static_cast<uint8_t>(index);
    const auto* table = static_cast<const PaxTupleFilterPair*>(stored.Table);
    const uint32_t allowed = stored.AllowedProtocols;
    PaxTupleFilterPair pick{};
    if (stored.SelectionMode == 0) {
        if (_DgnGetPacketHeaderCount(node->HeaderStack) != 0) return PAX_SUCCESS;
        bool found = false;
        for (uint32_t step = 0; step < n && !found; ++step) {
            const PaxTupleFilterPair& e = table[(index + step) % n];
            if (e.Selector < 3 && (allowed & (1u << e.Selector)) != 0) {
                pick = e;
                found = true;
            }
        }
        if (!found) return PAX_SUCCESS;
    } else {
        if (stored.SelectionMode == 1) {
            pick = stored.Generated[index % PAX_MAX_IPSEC_TUPLE_PAIRS];
        } else {
            _DgnSeedRandom();
            pick.SourceValue = static_cast<uint32_t>(_DgnRandom()) << 16 | _DgnRandom();
            pick.DestinationValue = static_cast<uint32_t>(_DgnRandom()) << 16 | _DgnRandom();
            pick.SourcePort = _DgnRandom();
            pick.DestinationPort = _DgnRandom();
            pick.Selector = static_cast<uint8_t>((index % n) % 3);
        }
        uint32_t p = pick.Selector % 3;
        if ((allowed & (1u << p)) == 0) p = (p + 1) % 3;
        if ((allowed & (1u << p)) == 0) p = (p + 1) % 3;
        pick.Selector = static_cast<uint8_t>(p);
    }
    params->PacketFormat = (params->PacketFormat & 0xFF00FFFFu) | DGN_FORMAT_PAYLOAD_ONLY_B << 16;
    _DgnClearPacketHeaders(node);
    static const uint32_t kTransport[3] = {DGN_HEADER_TCP, DGN_HEADER_UDP, DGN_HEADER_SCTP};
    DGN_PACKET_HEADER* t = Push(node, kTransport[pick.Selector % 3]);
    if (t != nullptr) {
        DgnPut16(t->Header, pick.SourcePort);
        DgnPut16(t->Header + 2, pick.DestinationPort);
        if (t->Type == DGN_HEADER_SCTP) _DgnAddSctpChunk(node, params, 0, 7, nullptr, 0);
    }
    DGN_PACKET_HEADER* ip = Push(node, DGN_HEADER_IPV4);
    if (ip != nullptr) {
        DgnPut32(ip->Header + 12, pick.SourceValue);
        DgnPut32(ip->Header + 16, pick.DestinationValue);
    }
    PushLink(node, DGN_HEADER_ETHERNET, nullptr, true);
    return PAX_SUCCESS;
}

PaxStatus _DgnSetupSteerwellTestHeaders(DGN_ADAPTER_NODE* node, DGN_TXRX_PARAMETERS* params,
                                        uint32_t index) {
    if (node == nullptr || params == nullptr || node->AdapterHandle == nullptr) return PAX_SUCCESS;
    if ((Features(node) & DGN_FEATURE_STEERWELL) == 0) return PAX_SUCCESS;
    const PaxSteerwellConfiguration& stored =
        PaxGetAdapterStructure(node->AdapterHandle)->SteerwellConfiguration;
    if (stored.Table == nullptr || _DgnGetPacketHeaderCount(node->HeaderStack) != 0)
        return PAX_SUCCESS;
    uint32_t n = PaxGetFilterCount(node->AdapterHandle, PAX_FILTER_KIND_STEERWELL);
    if (n == 0) n = 1;
    // The pair selector picks the spare tuple of the pair, which no filter matches.
    const uint8_t* entry =
        stored.PairSelector == 1
            ? reinterpret_cast<const uint8_t*>(&stored.Generated[index % PAX_MAX_IPSEC_TUPLE_PAIRS])
            : static_cast<const uint8_t*>(stored.Table) + 64 * (index % n);
    // The entry's flow code (byte 42: 0 TCP, 1 UDP, 2 SCTP) decides the protocol, as it decides
    // the flow type of the filter the family programs from the same entry. Byte 43 is the
    // filter's queue: a protocol taken from it would give a frame that its own filter does not
    // match, and the test would fail a sound adapter.
    const uint32_t selector = entry[42] & 3;
    params->PacketFormat = (params->PacketFormat & 0xFF00FFFFu) | DGN_FORMAT_PAYLOAD_ONLY_B << 16;
    _DgnClearPacketHeaders(node);
    static const uint32_t kTransport[4] = {DGN_HEADER_TCP, DGN_HEADER_UDP, DGN_HEADER_SCTP,
                                           DGN_HEADER_TCP};
    DGN_PACKET_HEADER* t = Push(node, kTransport[selector]);
    if (t != nullptr) {
        DgnPut16(t->Header, DgnGet16(entry + 36));
        DgnPut16(t->Header + 2, DgnGet16(entry + 38));
        if (t->Type == DGN_HEADER_SCTP) _DgnAddSctpChunk(node, params, 0, 7, nullptr, 0);
    }
    DGN_PACKET_HEADER* ip = Push(node, DGN_HEADER_IPV4);
    if (ip != nullptr) {
        DgnPut32(ip->Header + 12, DgnGet32(entry + 16));
        DgnPut32(ip->Header + 16, DgnGet32(entry + 32));
    }
    PushLink(node, DGN_HEADER_ETHERNET, nullptr, true);
    return PAX_SUCCESS;
}

uint16_t _DgnBuildRssTestPacket(DGN_ADAPTER_NODE* node, DGN_TXRX_PARAMETERS* params,
                                const uint8_t* rows, uint32_t index, const uint8_t* destination,
                                uint8_t* frame) {
    if (node == nullptr || params == nullptr || frame == nullptr || rows == nullptr ||
        node->HeaderStack == nullptr || (Features(node) & DGN_FEATURE_RSS) == 0)
        return 0;
    const uint8_t* row = rows + 44 * index;
    const uint8_t kind = row[40];
    const bool v6 = kind == 3 || kind == 4 || kind == 5;
    const bool noTcp = kind == 2 || kind == 4 || kind == 5;
    const uint32_t features = Features(node);
    _DgnClearPacketHeaders(node);
    if (!noTcp) {
        DGN_PACKET_HEADER* tcp = Push(node, DGN_HEADER_TCP);
        OffloadTcp(tcp, DGN_TCP_CHECKSUM_FULL);
        if (tcp != nullptr) {
            DgnPut16(tcp->Header, DgnGet16(row + 32));
            DgnPut16(tcp->Header + 2, DgnGet16(row + 34));
        }
    }
    if (features & DGN_FEATURE_CTSL3) Push(node, DGN_HEADER_CTSL3);
    if (v6) {
        DGN_PACKET_HEADER* ip = Push(node, DGN_HEADER_IPV6);
        if (ip != nullptr)
            for (uint32_t w = 0; w < 8; ++w) {
                const uint32_t word = DgnGet32(row + 4 * w);
                DgnPut16(ip->Header + 8 + 4 * w, static_cast<uint16_t>(word));
                DgnPut16(ip->Header + 10 + 4 * w, static_cast<uint16_t>(word >> 16));
            }
    } else {
        DGN_PACKET_HEADER* ip = Push(node, DGN_HEADER_IPV4);
        if (ip != nullptr) {
            DgnPut16(ip->Header + 6, 0x4000);
            DgnPut32(ip->Header + 12, DgnGet32(row + 12));
            DgnPut32(ip->Header + 16, DgnGet32(row + 28));
        }
    }
    const uint8_t* to = destination != nullptr ? destination : node->MacAddress;
    if (features & (DGN_FEATURE_CTSL2 | DGN_FEATURE_SIA)) {
        DGN_PACKET_HEADER* tag =
            Push(node, (features & DGN_FEATURE_CTSL2) ? DGN_HEADER_CTSL2 : DGN_HEADER_SIA);
        if (tag != nullptr) std::memcpy(tag->Header + 6, to, 6);
    } else {
        DGN_PACKET_HEADER* eth = Push(node, DGN_HEADER_ETHERNET);
        if (eth != nullptr) std::memcpy(eth->Header, to, 6);
    }
    const uint32_t saved = params->PacketFormat;
    params->PacketFormat = 0xFF000000u | DGN_FORMAT_PAYLOAD_ONLY_B << 16 | DGN_PATTERN_RANDOM;
    const uint16_t length = _DgnBuildPacketFromHeaders(node, params, nullptr, 0, frame);
    params->PacketFormat = saved;
    return length;
}
