// The receive side of the test frames: what a received frame carries (control frames, the link
// layer, IP and transport headers, the file-service RPC headers) and where its payload starts;
// the debug dump of a frame and the reader of packet files.
//
// Received frames are in network order and are only read. Every walk is bounded by the frame's
// length: a header that does not fit ends it where it stands.
#include <cctype>
#include <cstdio>
#include <cstring>

#include "dgn/src/dgnpacketkinds.h"
#include "pax/src/paxdebug.h"

const uint8_t DGN_COMMAND_FRAME_TAG[DGN_COMMAND_TAG_LENGTH] = {'D', 'G', 'N', ' ', 'C', 'O',
                                                               'M', 'M', 'A', 'N', 'D', 0};

namespace {

constexpr uint16_t kRpcPort = 2049;

// Bytes beyond the frame read as zero.
uint8_t At(const uint8_t* frame, uint32_t length, uint32_t offset) {
    return offset < length ? frame[offset] : 0;
}
uint16_t Be16(const uint8_t* frame, uint32_t length, uint32_t offset) {
    return static_cast<uint16_t>(At(frame, length, offset) << 8 | At(frame, length, offset + 1));
}
uint32_t Host32(const uint8_t* frame, uint32_t length, uint32_t offset) {
    if (offset + 4 > length) return 0;
    return DgnGet32(frame + offset);
}

uint32_t Round4(uint32_t n) {
    return (n + 3) & ~3u;
}

uint32_t Clamp(uint32_t offset, uint32_t length) {
    return offset < length ? offset : length;
}

void Add(uint64_t* chain, uint32_t code) {
    if (chain != nullptr) *chain = *chain << 8 | (code & 0xFF);
}

// Walks IP headers from an IPv4 (v4) or IPv6 header at `at` to the transport header.
uint32_t WalkIp(const uint8_t* frame, uint32_t length, uint32_t at, bool v4, uint32_t* type,
                uint64_t* chain) {
    for (int hops = 0; hops < 16; ++hops) {
        uint8_t protocol;
        if (v4) {
            if (at + 20 > length) return Clamp(at, length);
            const uint32_t ihl = (frame[at] & 0xF) * 4;
            if (ihl < 20) return at;
            protocol = frame[at + 9];
            at += ihl;
        } else {
            const uint32_t span = _DgnSkipIpv6ExtensionHeaders(frame, length, at, &protocol);
            if (span == 0) return Clamp(at, length);
            at += span;
        }
        switch (protocol) {
            case 4:
                v4 = true;
                Add(chain, DGN_HEADER_IPV4);
                continue;
            case 41:
                v4 = false;
                Add(chain, DGN_HEADER_IPV6);
                continue;
            case 6:
                *type = DGN_HEADER_TCP;
                Add(chain, DGN_HEADER_TCP);
                return Clamp(at, length);
            case 17:
                *type = DGN_HEADER_UDP;
                Add(chain, DGN_HEADER_UDP);
                return Clamp(at, length);
            case 132:
                *type = DGN_HEADER_SCTP;
                Add(chain, DGN_HEADER_SCTP);
                return Clamp(at, length);
            case 50:
                *type = DGN_HEADER_TCP;
                return Clamp(at + 16, length);
            case 51:
                *type = DGN_HEADER_TCP;
                return Clamp(at + 36, length);
            case 59:
            case 253:
            case 254:
                *type = 0;
                return Clamp(at, length);
            default:
                return Clamp(at, length);
        }
    }
    return Clamp(at, length);
}

}  // namespace

uint32_t _DgnGetPacketCommand(const uint8_t* frame, uint32_t length) {
    if (frame == nullptr || length < DGN_COMMAND_TAG_OFFSET + DGN_COMMAND_TAG_LENGTH + 4) return 0;
    if (std::memcmp(frame + DGN_COMMAND_TAG_OFFSET, DGN_COMMAND_FRAME_TAG,
                    DGN_COMMAND_TAG_LENGTH) != 0)
        return 0;
    return DgnGet32(frame + DGN_COMMAND_TAG_OFFSET + DGN_COMMAND_TAG_LENGTH);
}

uint16_t _DgnClassifyLinkHeader(const uint8_t* frame, uint32_t length, uint32_t* type) {
    uint32_t kind = 0;
    uint16_t size = 0;
    if (frame != nullptr && length >= 14) {
        const uint16_t ethertype = Be16(frame, length, 12);
        const uint16_t inner = Be16(frame, length, 16);
        const bool llc = At(frame, length, 14) == 0xAA && At(frame, length, 15) == 0xAA &&
                         At(frame, length, 16) == 0x03;
        if (ethertype <= 1500) {
            kind = llc ? DGN_HEADER_SNAP : DGN_FORMAT_8023_LENGTH;
            size = llc ? 22 : 14;
        } else if (ethertype == 0x0800 || ethertype == 0x86DD || ethertype == 0x8888) {
            // 0x8888 is what the builder's Ethernet header carries with nothing known inside:
            // taken as a tag, as other unknown types are, such a frame would have its payload
            // looked for four bytes late and every compare of it would fail.
            kind = DGN_HEADER_ETHERNET;
            size = 14;
        } else if (ethertype == DGN_DIAGNOSTIC_ETHERTYPE) {
            kind = DGN_FORMAT_DIAGNOSTIC;
            size = 48;
        } else if (ethertype == 0x88F7) {
            kind = DGN_HEADER_PTP;
            size = 48;
        } else if (inner == 0x88F7) {
            kind = DGN_HEADER_VLAN_PTP;
            size = 52;
        } else if (inner == 0x8906) {
            kind = DGN_HEADER_FCOE_128;
            size = 64;
        } else if (inner > 1500) {
            kind = DGN_HEADER_VLAN;
            size = 18;
        } else if (At(frame, length, 18) == 0xAA) {
            kind = DGN_HEADER_VLAN_SNAP;
            size = 26;
        } else {
            kind = DGN_HEADER_VLAN;
            size = 18;
        }
    }
    if (type != nullptr) *type = kind;
    return size;
}

uint16_t _DgnLocatePtpMessage(const uint8_t* frame, uint32_t length, uint32_t* type) {
    uint32_t kind = 0;
    _DgnClassifyLinkHeader(frame, length, &kind);
    if (type != nullptr) *type = kind;
    switch (kind) {
        case DGN_HEADER_PTP:
            return 14;
        case DGN_HEADER_VLAN_PTP:
            return 18;
        case DGN_HEADER_VLAN_SNAP:
        case DGN_HEADER_VLAN:
            return Be16(frame, length, 16) > 1500 || kind == DGN_HEADER_VLAN_SNAP ? 4 : 0;
        default:
            return 0;
    }
}

bool _DgnFindL3Header(const uint8_t* frame, uint32_t length, uint16_t* l2Length, uint8_t* protocol,
                      uint16_t* l3Offset, uint16_t* l3Length, uint32_t* l2Type, uint32_t* l3Type) {
    uint32_t kind = 0;
    const uint16_t l2 = _DgnClassifyLinkHeader(frame, length, &kind);
    if (l2Length != nullptr) *l2Length = l2;
    if (l2Type != nullptr) *l2Type = kind;
    if (l3Type != nullptr) *l3Type = 0;
    if (frame == nullptr || l2 == 0 || l2 >= length) return false;
    const uint16_t ethertype = Be16(frame, length, 12);
    if (kind == DGN_FORMAT_DIAGNOSTIC || kind == DGN_HEADER_FCOE_128 || ethertype == 0x8888)
        return false;
    if (kind == DGN_HEADER_SNAP) {
        const uint16_t inner = Be16(frame, length, 20);
        if (inner != 0x0800 && inner != 0x86DD) return false;
    }
    const uint8_t version = frame[l2] >> 4;
    uint8_t next = 0;
    uint16_t size = 0;
    uint32_t found = 0;
    if (version == 6) {
        size = _DgnSkipIpv6ExtensionHeaders(frame, length, l2, &next);
        found = size != 0 ? DGN_HEADER_IPV6 : 0;
    } else if (version == 4 && l2 + 20u <= length) {
        size = static_cast<uint16_t>((frame[l2] & 0xF) * 4);
        next = frame[l2 + 9];
        found = size >= 20 && l2 + size <= length ? DGN_HEADER_IPV4 : 0;
    }
    if (found == 0) return false;
    if (protocol != nullptr) *protocol = next;
    if (l3Offset != nullptr) *l3Offset = l2;
    if (l3Length != nullptr) *l3Length = size;
    if (l3Type != nullptr) *l3Type = found;
    return true;
}

uint16_t _DgnParsePacketHeaders(const uint8_t* frame, uint32_t length, uint32_t* type,
                                uint64_t* chain) {
    uint32_t t = type != nullptr ? *type : 0;
    const uint32_t l2 = _DgnClassifyLinkHeader(frame, length, nullptr);
    const uint32_t at = l2 != 0 ? WalkIp(frame, length, l2, true, &t, chain) : 0;
    if (type != nullptr) *type = t;
    return static_cast<uint16_t>(at);
}

uint16_t _DgnParseIpv6Headers(const uint8_t* frame, uint32_t length, uint32_t* type,
                              uint64_t* chain) {
    uint32_t t = type != nullptr ? *type : 0;
    const uint32_t l2 = _DgnClassifyLinkHeader(frame, length, nullptr);
    const uint32_t at = l2 != 0 ? WalkIp(frame, length, l2, false, &t, chain) : 0;
    if (type != nullptr) *type = t;
    return static_cast<uint16_t>(at);
}

uint16_t _DgnParseRpcHeader(const uint8_t* frame, uint32_t length, uint32_t offset,
                            uint32_t transport, uint32_t* rpcType) {
    if (rpcType != nullptr) *rpcType = 0;
    uint32_t at = offset + (transport == DGN_HEADER_TCP ? 4 : 0);
    const uint32_t kind = Host32(frame, length, at + 4);
    auto field = [&](uint32_t where) {
        uint32_t n = Host32(frame, length, where);
        if (n > DGN_RPC_FIELD_MAXIMUM) n = DGN_RPC_FIELD_MAXIMUM;
        return 4 + Round4(n);
    };
    if (kind == 1) {
        if (rpcType != nullptr) *rpcType = DGN_HEADER_RPC_REPLY;
        at += 12;
        at += field(at);
    } else if (kind == 2) {
        if (rpcType != nullptr) *rpcType = DGN_HEADER_RPC_CALL;
        at += 24;
        at += field(at);
        at += field(at);
    } else {
        return static_cast<uint16_t>(Clamp(offset, length));
    }
    return static_cast<uint16_t>(Clamp(at, length));
}

uint16_t _DgnGetSctpHeaderLength(const uint8_t* frame, uint32_t length, uint32_t offset) {
    uint32_t at = offset + 12;
    bool first = true;
    while (at + 4 <= length) {
        const uint8_t type = frame[at];
        if (!first && !(type <= 15 || type >= 254)) break;
        const uint32_t chunk = Be16(frame, length, at + 2);
        if (chunk < 4) break;
        at += Round4(chunk);
        first = false;
    }
    return static_cast<uint16_t>(Clamp(at, length) - Clamp(offset, length));
}

uint16_t _DgnParseReceivedHeaders(const uint8_t* frame, uint32_t length, uint64_t* chain) {
    if (chain != nullptr) *chain = 0;
    if (frame == nullptr) return 0;
    uint16_t l2 = 0, l3Offset = 0, l3Length = 0;
    uint8_t protocol = 0;
    uint32_t l2Type = 0, l3Type = 0;
    const bool found =
        _DgnFindL3Header(frame, length, &l2, &protocol, &l3Offset, &l3Length, &l2Type, &l3Type);
    if (chain != nullptr) *chain = l2Type;
    if (!found) return static_cast<uint16_t>(Clamp(l2, length));
    Add(chain, l3Type);
    if (protocol == 253 || protocol == 254)
        return static_cast<uint16_t>(Clamp(l3Offset + l3Length, length));
    uint32_t type = 0;
    uint32_t at = WalkIp(frame, length, l3Offset, l3Type == DGN_HEADER_IPV4, &type, chain);
    if (at >= length) return static_cast<uint16_t>(Clamp(at, length));
    uint16_t sourcePort = 0, destinationPort = 0;
    if (type == DGN_HEADER_TCP || type == DGN_HEADER_UDP) {
        sourcePort = Be16(frame, length, at);
        destinationPort = Be16(frame, length, at + 2);
    }
    if (type == DGN_HEADER_TCP) {
        at += (At(frame, length, at + 12) >> 4) * 4;
    } else if (type == DGN_HEADER_UDP) {
        at += 8;
    } else if (type == DGN_HEADER_SCTP) {
        at += _DgnGetSctpHeaderLength(frame, length, at);
    }
    if ((type == DGN_HEADER_TCP || type == DGN_HEADER_UDP) &&
        (sourcePort == kRpcPort || destinationPort == kRpcPort) && at < length) {
        uint32_t rpc = 0;
        at = _DgnParseRpcHeader(frame, length, at, type, &rpc);
        if (rpc != 0) Add(chain, rpc);
    }
    return static_cast<uint16_t>(Clamp(at, length));
}

uint32_t _DgnGetIpVersion(const uint8_t* frame, uint32_t length, bool hostOrder) {
    if (frame == nullptr || length < 14) return 0;
    if (hostOrder) return _DgnHostIpVersionAt(frame, length, _DgnGetL2HeaderLength(frame));
    const uint32_t l2 = _DgnClassifyLinkHeader(frame, length, nullptr);
    const uint8_t version = At(frame, length, l2) >> 4;
    return version == 4 || version == 6 ? version : 0;
}

void _DgnCopyMacAddress(const uint8_t* source, uint8_t* destination) {
    if (source != nullptr && destination != nullptr) std::memcpy(destination, source, 6);
}

// Each row of sixteen bytes starts on a new line: the line break comes before its first byte.
void _DgnPrintPacket(const uint8_t* frame, uint32_t length) {
    PaxPrintDebugMessage(PAX_DEBUG_TXRX_LOOP, "\nPacketLength = %d\n", static_cast<int>(length));
    if (frame == nullptr) return;
    for (uint32_t line = 0; line < length; line += 16) {
        char text[16 * 3 + 1] = {};
        uint32_t at = 0;
        for (uint32_t i = line; i < length && i < line + 16; ++i, at += 3)
            std::snprintf(text + at, sizeof text - at, "%02X ", frame[i]);
        PaxPrintDebugMessage(PAX_DEBUG_TXRX_LOOP, "\n%s", text);
    }
}

uint32_t _DgnReadHexBytes(std::FILE* stream, uint8_t* buffer, uint32_t maximum) {
    if (stream == nullptr || buffer == nullptr || maximum == 0) return 0;
    uint32_t count = 0;
    int high = -1;
    const uint64_t limit = 10ull * maximum;
    for (uint64_t characters = 0; characters < limit && count < maximum; ++characters) {
        const int c = std::fgetc(stream);
        if (c == EOF) {
            std::rewind(stream);
            continue;
        }
        if (c == ';') break;
        if (!std::isxdigit(c)) continue;
        const int nibble = std::isdigit(c) ? c - '0' : std::tolower(c) - 'a' + 10;
        if (high < 0) {
            high = nibble;
        } else {
            buffer[count++] = static_cast<uint8_t>(high << 4 | nibble);
            high = -1;
        }
    }
    return count;
}

uint32_t _DgnParseIpv4Address(const char* text) {
    if (text == nullptr) return 0;
    uint32_t address = 0;
    int numbers = 0;
    const char* p = text;
    while (numbers < 4 && *p != 0) {
        if (!std::isdigit(static_cast<unsigned char>(*p))) {
            ++p;
            continue;
        }
        uint32_t value = 0;
        while (std::isdigit(static_cast<unsigned char>(*p))) {
            value = value * 10 + static_cast<uint32_t>(*p - '0');
            if (value > 255) return 0;
            ++p;
        }
        address = address << 8 | value;
        ++numbers;
    }
    return numbers == 0 ? 0 : address << (8 * (4 - numbers));
}

bool _DgnHasEspHeader(const DGN_PACKET_HEADER* records, uint32_t count) {
    if (records == nullptr) return false;
    for (uint32_t i = 0; i < count && i < DGN_HEADER_STACK_DEPTH; ++i)
        if (records[i].Type == DGN_HEADER_ESP) return true;
    return false;
}
