// The test-frame machinery of the diagnostics: the header stack each adapter record owns, the
// header kinds and packet formats, the frame builders, the payload patterns, checksums and the
// byte-order pass, the received-frame parsers, the offload frames and the CRCs.
//
// A frame is described as a stack of header records. Index 0 holds the innermost header (the one
// in front of the payload), the last record pushed the outermost (normally the link layer). Each
// record holds its header as on the wire except that every 16-, 32- and 64-bit field is kept in
// host byte order; the builder lays the headers out outermost first, sets every length and
// next-protocol field from what lies inside, appends the payload, computes the checksums on the
// frame in that host-order state, and a byte-order pass turns every header into network order.
//
// Frames are caller-owned buffers of at most DGN_MAX_FRAME_SIZE bytes; a build that would not
// fit, like any other failed build, gives the length 0 and writes nothing past the frame. Short
// frames are not padded: the outermost link-layer header carries the pad-to-minimum flag, and
// the adapters pad what is short on the wire.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "dgn/src/dgnnode.h"
#include "dgn/src/dgntxrx.h"
#include "pax/src/paxadaptertypes.h"
#include "pax/src/paxstatus.h"
#include "pax/src/paxtypes.h"

// The largest frame a caller hands the builders, and the engines' buffers.
constexpr uint32_t DGN_MAX_FRAME_SIZE = DGN_PACKET_BUFFER_SIZE;
constexpr uint32_t DGN_HEADER_STACK_DEPTH = 8;

// IP protocol numbers, as an IPv4 header's protocol and an IPv6 header's next header carry them.
constexpr uint8_t DGN_IP_HOP_BY_HOP = 0;
constexpr uint8_t DGN_IP_ICMP = 1;
constexpr uint8_t DGN_IP_IN_IP = 4;
constexpr uint8_t DGN_IP_TCP = 6;
constexpr uint8_t DGN_IP_UDP = 17;
constexpr uint8_t DGN_IP_IPV6 = 41;
constexpr uint8_t DGN_IP_ROUTING = 43;
constexpr uint8_t DGN_IP_FRAGMENT = 44;
constexpr uint8_t DGN_IP_GRE = 47;
constexpr uint8_t DGN_IP_ESP = 50;
constexpr uint8_t DGN_IP_AH = 51;
constexpr uint8_t DGN_IP_NO_NEXT_HEADER = 59;
constexpr uint8_t DGN_IP_DESTINATION_OPTIONS = 60;
constexpr uint8_t DGN_IP_SCTP = 132;
constexpr uint8_t DGN_IP_EXPERIMENT_1 = 253;  // the stack's "nothing named below"
constexpr uint8_t DGN_IP_EXPERIMENT_2 = 254;

// ---- Header types and packet formats (one numbering) --------------------------------------

constexpr uint32_t DGN_FORMAT_PAYLOAD_ONLY = 0;
constexpr uint32_t DGN_FORMAT_8023_LENGTH = 1;
constexpr uint32_t DGN_FORMAT_DIAGNOSTIC = 2;
constexpr uint32_t DGN_HEADER_ETHERNET = 3;
constexpr uint32_t DGN_HEADER_SNAP = 4;
constexpr uint32_t DGN_FORMAT_TCP_IPV6 = 5;
constexpr uint32_t DGN_FORMAT_TCP_IPV4 = 6;
constexpr uint32_t DGN_FORMAT_TCP_IPV4_SNAP = 7;
constexpr uint32_t DGN_FORMAT_UDP_IPV4 = 8;
constexpr uint32_t DGN_FORMAT_UDP_IPV4_SNAP = 9;
constexpr uint32_t DGN_HEADER_FCOE_128 = 10;
constexpr uint32_t DGN_HEADER_FCOE_64 = 11;
constexpr uint32_t DGN_FORMAT_SCTP_IPV4 = 12;
constexpr uint32_t DGN_FORMAT_TCP_NVGRE = 13;
constexpr uint32_t DGN_FORMAT_UDP_NVGRE = 14;
constexpr uint32_t DGN_FORMAT_SCTP_NVGRE = 15;
constexpr uint32_t DGN_FORMAT_TCP_VXLAN = 16;
constexpr uint32_t DGN_FORMAT_UDP_VXLAN = 17;
constexpr uint32_t DGN_FORMAT_SCTP_VXLAN = 18;
constexpr uint32_t DGN_FORMAT_TCP_CTSL2 = 19;
constexpr uint32_t DGN_FORMAT_TCP_CTSL3 = 20;
constexpr uint32_t DGN_FORMAT_TCP_SIA = 21;
constexpr uint32_t DGN_HEADER_FCOE_128_B = 22;
constexpr uint32_t DGN_HEADER_FCOE_64_B = 23;
constexpr uint32_t DGN_FORMAT_UDP_IPV6 = 24;
constexpr uint32_t DGN_HEADER_VLAN = 25;
constexpr uint32_t DGN_HEADER_VLAN_SNAP = 26;
constexpr uint32_t DGN_HEADER_PTP = 27;
constexpr uint32_t DGN_HEADER_VLAN_PTP = 28;
constexpr uint32_t DGN_HEADER_RAW_L2 = 29;
constexpr uint32_t DGN_HEADER_LLC = 30;
constexpr uint32_t DGN_HEADER_IPV4 = 31;
constexpr uint32_t DGN_HEADER_IPV6 = 32;
constexpr uint32_t DGN_HEADER_AH = 33;
constexpr uint32_t DGN_HEADER_ESP = 34;
constexpr uint32_t DGN_HEADER_ICMP = 35;
constexpr uint32_t DGN_HEADER_TCP = 36;
constexpr uint32_t DGN_HEADER_UDP = 37;
constexpr uint32_t DGN_HEADER_SCTP = 38;
constexpr uint32_t DGN_HEADER_RPC_CALL = 39;
constexpr uint32_t DGN_HEADER_RPC_REPLY = 40;
constexpr uint32_t DGN_HEADER_SIA = 41;
constexpr uint32_t DGN_HEADER_CTSL2 = 42;
constexpr uint32_t DGN_HEADER_CTSL3 = 43;
constexpr uint32_t DGN_FORMAT_IPV4_CTSL2 = 45;
constexpr uint32_t DGN_FORMAT_IPV4_CTSL3 = 46;
constexpr uint32_t DGN_FORMAT_IPV4_SIA = 47;
constexpr uint32_t DGN_FORMAT_UDP_CTSL2 = 48;
constexpr uint32_t DGN_FORMAT_SCTP_CTSL2 = 49;
constexpr uint32_t DGN_FORMAT_UDP_CTSL3 = 50;
constexpr uint32_t DGN_FORMAT_UDP_SIA = 51;
constexpr uint32_t DGN_FORMAT_SCTP_SIA = 52;
constexpr uint32_t DGN_HEADER_NVGRE = 53;
constexpr uint32_t DGN_HEADER_VXLAN = 54;
constexpr uint32_t DGN_FORMAT_PAYLOAD_ONLY_B = 55;

// PacketFormat: bits 16-23 the layout, bits 0-15 the payload pattern.
constexpr uint32_t DgnFormatOf(uint32_t packetFormat) {
    return (packetFormat >> 16) & 0xFF;
}
constexpr uint32_t DgnPatternOf(uint32_t packetFormat) {
    return packetFormat & 0xFFFF;
}

// Payload patterns.
constexpr uint32_t DGN_PATTERN_INCREMENTING = 0;
constexpr uint32_t DGN_PATTERN_RANDOM = 1;
constexpr uint32_t DGN_PATTERN_RANDOM_RING = 2;
constexpr uint32_t DGN_PATTERN_BUFFER = 3;
constexpr uint32_t DGN_PATTERN_ONES = 5;
constexpr uint32_t DGN_PATTERN_AA = 6;
constexpr uint32_t DGN_PATTERN_5A = 7;
constexpr uint32_t DGN_PATTERN_FIVE_BYTES = 8;
constexpr uint32_t DGN_PATTERN_LENGTH = 9;
constexpr uint32_t DGN_PATTERN_THREE_BYTES = 10;
constexpr uint32_t DGN_PATTERN_55 = 11;
constexpr uint32_t DGN_PATTERN_MAC = 14;

// Enabled-feature bits the builders read.
constexpr uint32_t DGN_FEATURE_IPV4_CHECKSUM = 0x1;
constexpr uint32_t DGN_FEATURE_TCP_CHECKSUM = 0x4;
constexpr uint32_t DGN_FEATURE_UDP_CHECKSUM = 0x8;
constexpr uint32_t DGN_FEATURE_TSO = 0x2000;
constexpr uint32_t DGN_FEATURE_IPSEC = 0x8000;
constexpr uint32_t DGN_FEATURE_TSO_SEGMENT_600 = 0x20000;
constexpr uint32_t DGN_FEATURE_SCTP = 0x200000;
constexpr uint32_t DGN_FEATURE_RSS = 0x1000000;
constexpr uint32_t DGN_FEATURE_STEERWELL = 0x2000000;
constexpr uint32_t DGN_FEATURE_FIVE_TUPLE = 0x4000000;
constexpr uint32_t DGN_FEATURE_CTSL2 = 0x10000000;
constexpr uint32_t DGN_FEATURE_CTSL3 = 0x20000000;
constexpr uint32_t DGN_FEATURE_SIA = 0x40000000;

// The stamped diagnostic frame.
constexpr uint16_t DGN_DIAGNOSTIC_ETHERTYPE = 0x8887;
constexpr const char DGN_DIAGNOSTIC_SIGNATURE[] = "ADAPTER DIAGNOSTIC";  // 18 characters
constexpr uint32_t DGN_DIAGNOSTIC_HEADER_LENGTH = 48;
constexpr uint32_t DGN_DIAGNOSTIC_LENGTH_OFFSET = 36;
constexpr uint32_t DGN_DIAGNOSTIC_SEQUENCE_OFFSET = 40;
constexpr uint32_t DGN_DIAGNOSTIC_CRC_OFFSET = 44;

// ---- The records ----------------------------------------------------------------------------

// Bytes of a record's header (every kind but the SCTP chunks and the IPv6 extension area).
constexpr uint32_t DGN_HEADER_BYTES = 1024;
constexpr uint32_t DGN_OPTIONS_MAXIMUM = 40;  // IPv4 and TCP options
constexpr uint32_t DGN_IPV6_EXTENSION_AREA = 2048;
constexpr uint32_t DGN_SCTP_CHUNK_AREA = 65536;
constexpr uint32_t DGN_RPC_FIELD_MAXIMUM = 399;  // bytes of an RPC header's counted field

struct DGN_LINK_FIELDS {
    uint8_t PadToMinimum;  // 1 for Ethernet II
};
struct DGN_IPV4_FIELDS {
    uint32_t HeaderChecksumEnabled;  // 1: the builder computes the header checksum
};
// The areas come last so that clearing a record needs to touch only what was written of them.
struct DGN_IPV6_FIELDS {
    uint32_t ExtensionBytes;
    uint32_t ExtensionCount;
    uint8_t ExtensionPresent;
    uint8_t ExtensionArea[DGN_IPV6_EXTENSION_AREA];
};
// ChecksumMode of a TCP record.
constexpr uint32_t DGN_TCP_CHECKSUM_FULL = 0;
constexpr uint32_t DGN_TCP_CHECKSUM_PSEUDO = 1;         // pseudo-header sum with the length
constexpr uint32_t DGN_TCP_CHECKSUM_PSEUDO_NO_LEN = 2;  // pseudo-header sum without it (TSO)
struct DGN_TCP_FIELDS {
    uint32_t SegmentSize;
    uint32_t ChecksumMode;
    uint8_t TrackSequence;  // laying it out moves NextTcpSequence past its payload
};
struct DGN_UDP_FIELDS {
    uint8_t FullChecksum;  // 0: the pseudo-header sum, for the adapter to complete
};
struct DGN_SCTP_FIELDS {
    uint8_t ChunkCount;
    uint16_t TotalChunkLength;
    uint8_t PadChunk;
    uint8_t NetworkOrder;  // the laid-out chunks are in network order (the byte-order pass ran)
    uint8_t ChunkArea[DGN_SCTP_CHUNK_AREA];
};
struct DGN_RPC_FIELDS {
    uint32_t DataLength;  // bytes that follow the header, set by the builder
};
struct DGN_FCOE_FIELDS {
    uint8_t ComputeFcCrc;
    uint8_t DeviceHeader;  // the 64-byte device header follows the FC header
};
// The custom tags read their sizes from the adapter's offload registers when they are filled.
struct DGN_TAG_FIELDS {
    uint32_t VlanCount;   // SIA, CTSL2: 0 to 2 VLAN tags
    uint32_t FieldCount;  // n: CTSL2 words, CTSL3 words, SIA skip words
    uint16_t TagType;     // CTSL2: the tag ethertype; SIA: the type field
    uint8_t ReserveIp;    // SIA
    uint8_t NoNextProtocol;
    uint8_t PortByte;       // CTSL3
    uint32_t FirstWord;     // CTSL3: the first register
    uint16_t NextProtocol;  // from the header below
};

struct DGN_PACKET_HEADER {
    uint32_t Length;  // bytes the header occupies in the frame
    uint32_t Type;    // DGN_HEADER_*; 0: free
    uint8_t Header[DGN_HEADER_BYTES];
    union {
        DGN_LINK_FIELDS Link;
        DGN_IPV4_FIELDS Ipv4;
        DGN_IPV6_FIELDS Ipv6;
        DGN_TCP_FIELDS Tcp;
        DGN_UDP_FIELDS Udp;
        DGN_SCTP_FIELDS Sctp;
        DGN_RPC_FIELDS Rpc;
        DGN_FCOE_FIELDS Fcoe;
        DGN_TAG_FIELDS Tag;
    };
};

struct DGN_HEADER_STACK {
    DGN_PACKET_HEADER Headers[DGN_HEADER_STACK_DEPTH];
    uint32_t FabricTag[2];     // written in front of a frame with AddFabricTag
    uint32_t NextTcpSequence;  // the next TCP header's sequence number
    uint32_t PacketSequence;   // 1 after allocation; +1 per frame built
};

// ---- Statuses of the builder ----------------------------------------------------------------

// 0x486B701A "Packet failed validation" and 0xC86B6013 "Header Type Invalid" (dgnstatus.h).

// ---- Host-order field access of a header or a host-order frame ------------------------------

inline uint16_t DgnGet16(const uint8_t* p) {
    return static_cast<uint16_t>(p[0] | p[1] << 8);
}
inline uint32_t DgnGet32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24);
}
inline void DgnPut16(uint8_t* p, uint16_t v) {
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
}
inline void DgnPut32(uint8_t* p, uint32_t v) {
    DgnPut16(p, static_cast<uint16_t>(v));
    DgnPut16(p + 2, static_cast<uint16_t>(v >> 16));
}
inline void DgnPut64(uint8_t* p, uint64_t v) {
    DgnPut32(p, static_cast<uint32_t>(v));
    DgnPut32(p + 4, static_cast<uint32_t>(v >> 32));
}
inline uint64_t DgnGet64(const uint8_t* p) {
    return DgnGet32(p) | static_cast<uint64_t>(DgnGet32(p + 4)) << 32;
}
// Network order.
inline uint16_t DgnGetBe16(const uint8_t* p) {
    return static_cast<uint16_t>(p[0] << 8 | p[1]);
}
inline uint32_t DgnGetBe32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) << 24 | p[1] << 16 | p[2] << 8 | p[3];
}
inline void DgnPutBe16(uint8_t* p, uint16_t v) {
    p[0] = static_cast<uint8_t>(v >> 8);
    p[1] = static_cast<uint8_t>(v);
}
inline void DgnPutBe32(uint8_t* p, uint32_t v) {
    DgnPutBe16(p, static_cast<uint16_t>(v >> 16));
    DgnPutBe16(p + 2, static_cast<uint16_t>(v));
}
// Swaps the bytes of a field in place (the byte-order pass on one field).
void DgnSwap16At(uint8_t* p);
void DgnSwap32At(uint8_t* p);
void DgnSwap64At(uint8_t* p);

// ---- Random draws, byte table, CRCs ---------------------------------------------------------

constexpr uint32_t DGN_CRC32_POLYNOMIAL = 0xEDB88320u;  // reflected IEEE 802.3
constexpr uint32_t DGN_CRC32C_POLYNOMIAL = 0x1EDC6F41u;

constexpr uint32_t _DgnReflect32(uint32_t v) {
    uint32_t r = 0;
    for (int i = 0; i < 32; ++i) r |= ((v >> i) & 1u) << (31 - i);
    return r;
}
constexpr uint32_t _DgnCrc32cTableEntry(uint32_t i) {
    uint32_t c = _DgnReflect32(i);
    for (int k = 0; k < 8; ++k) c = (c & 0x80000000u) ? (c << 1) ^ DGN_CRC32C_POLYNOMIAL : c << 1;
    return _DgnReflect32(c);
}

// One draw of the generator: 0 to 32767. Its state is per thread.
uint16_t _DgnRandom();
// Seeds the generator once per process with the time; later calls do nothing.
void _DgnSeedRandom();
// Seeds the generator as _DgnSeedRandom does, with the seed given (a run replayed with the seed
// an earlier one printed); _DgnSeedRandom keeps it. The seed is printed either way.
void _DgnSetRandomSeed(uint32_t seed);
// The seed the process was seeded with; false when it has not been seeded yet.
bool _DgnGetRandomSeed(uint32_t* seed);
// Seeds this thread's generator (tests that need a known sequence).
void _DgnSeedRandomWith(uint32_t seed);
// 1024 swaps of the record's byte table, after resetting it to 0..255 when reset is 1.
PaxStatus _DgnShuffleByteTable(DGN_ADAPTER_NODE* node, uint8_t reset);
// CRC-32 of IEEE 802.3 (0 for no bytes), table-driven and bit by bit.
uint32_t _DgnComputeCrc32(const void* data, uint32_t length);
uint32_t _DgnComputeCrc32Bitwise(const void* data, uint32_t length);
// The table-driven step from the caller's crc, neither initial value nor final complement.
uint32_t _DgnUpdateCrc32(uint32_t crc, const void* data, uint32_t length);
// CRC-32C, returned byte-swapped: stored in host order in an SCTP record it lies in the frame,
// after the byte-order pass, least-significant byte first as SCTP wants.
uint32_t _DgnComputeCrc32c(const void* data, uint32_t length);
// True when a stamped diagnostic frame (as received, network order) carries the data CRC the
// builder stores: the CRC-32 of the bytes its length field covers, taken with the CRC word zero,
// held most significant byte first at byte 44.
bool _DgnDiagnosticDataCrcMatches(const uint8_t* frame, uint32_t length);

// ---- The stack --------------------------------------------------------------------------------

// Allocates the record's zero-filled stack (PacketSequence 1). 0 for a null record (nothing
// done); PAX_NOT_ENOUGH_SPACE when memory ran out.
PaxStatus _DgnAllocatePacketHeaders(DGN_ADAPTER_NODE* node);
// Zero-fills the eight records (the sequence numbers and the fabric tag stay); 1 for a null
// record.
PaxStatus _DgnClearPacketHeaders(DGN_ADAPTER_NODE* node);
uint16_t _DgnGetPacketHeaderCount(const DGN_HEADER_STACK* stack);
// Pushes a header of the type with its defaults: the record, or null when the stack is full or
// the record has no stack. A type without a filler gets the free record back, left free.
DGN_PACKET_HEADER* _DgnAddPacketHeader(DGN_ADAPTER_NODE* node, uint32_t type);
DGN_PACKET_HEADER* _DgnAddPtpHeader(DGN_ADAPTER_NODE* node, uint8_t messageType,
                                    uint16_t sequenceId);
// Clears the stack (unless EnableCustomProtocolInfo) and pushes the headers of the parameters'
// format; the destination, when given, goes into the outermost header.
// 0, or the reason nothing was stacked (an SCTP chunk that cannot be made).
PaxStatus _DgnSetupHeadersForFormat(DGN_ADAPTER_NODE* node, DGN_TXRX_PARAMETERS* params,
                                    const uint8_t* destination);
uint16_t _DgnGetFormatHeaderLength(DGN_ADAPTER_NODE* node, uint32_t format);
// Whether the builders know the frame layout (bits 16-23 of PacketFormat).
bool _DgnIsKnownPacketFormat(uint32_t format);
PaxStatus _DgnSumHeaderLengths(DGN_ADAPTER_NODE* node, uint32_t* total);
PaxStatus _DgnSetHeaderLengths(DGN_ADAPTER_NODE* node, uint32_t* total);
uint16_t _DgnGetRandomPacketSize(DGN_TXRX_PARAMETERS* params);
bool _DgnHasSctpHeader(const DGN_HEADER_STACK* stack);
bool _DgnFindTunnelHeader(const DGN_HEADER_STACK* stack, uint32_t count, uint32_t* type);

// Next-protocol choices of a header at `index` for what lies below it (index - 1).
uint16_t _DgnGetEthertypeForInner(const DGN_HEADER_STACK* stack, uint32_t index);
uint8_t _DgnGetIpProtocolForInner(const DGN_HEADER_STACK* stack, uint32_t index);
uint8_t _DgnGetIpv6NextHeaderForInner(const DGN_HEADER_STACK* stack, uint32_t index);
uint16_t _DgnGetTagNextProtocol(const DGN_HEADER_STACK* stack, uint32_t index);

// ---- The builders ---------------------------------------------------------------------------

// The frame of whatever is stacked: its length, 0 on failure.
uint16_t _DgnBuildPacketFromHeaders(DGN_ADAPTER_NODE* node, DGN_TXRX_PARAMETERS* params,
                                    const void* payloadBuffer, uint16_t payloadLength,
                                    uint8_t* frame);
// The next test frame by the parameters' format code: its length, 0 on failure.
uint16_t _DgnBuildTestPacket(DGN_ADAPTER_NODE* node, DGN_TXRX_PARAMETERS* params,
                             const uint8_t* destination, uint16_t payloadLength,
                             const void* payloadBuffer, uint8_t* frame);
uint16_t _DgnBuildPacketOfFormat(DGN_ADAPTER_NODE* node, const uint8_t* destination,
                                 uint32_t format, uint32_t pattern, uint32_t size,
                                 const void* payloadBuffer, uint16_t payloadLength, uint8_t* frame);
// Fills the current transmit queue's ring with ring size + 1 built frames; 0, or 1 for a
// missing argument or buffer.
PaxStatus _DgnLoadTransmitRing(DGN_ADAPTER_NODE* node, DGN_TXRX_PARAMETERS* params,
                               const uint8_t* destination);
// Sets the length and next-protocol fields that depend on what lies inside each of the first
// count records; running enters as the payload length and leaves as the frame length.
PaxStatus _DgnSetLengthFields(DGN_ADAPTER_NODE* node, uint32_t count, uint32_t* running);
// Lays the stacked records out, outermost first, each after its placement check: the bytes laid
// out (the offset where the first failed check stopped, its status in *status). frameSize
// bounds the frame; payloadLength is what follows the innermost header.
uint16_t _DgnCopyHeadersToFrame(DGN_ADAPTER_NODE* node, uint8_t* frame, uint32_t frameSize,
                                uint32_t payloadLength, PaxStatus* status);
// The builders with the room of the frame they write (a frame behind a fabric tag has 8 bytes
// less).
uint16_t _DgnBuildPacketFromHeadersInto(DGN_ADAPTER_NODE* node, DGN_TXRX_PARAMETERS* params,
                                        const void* payloadBuffer, uint16_t payloadLength,
                                        uint8_t* frame, uint32_t frameSize);
uint16_t _DgnBuildFcoePacketInto(DGN_ADAPTER_NODE* node, DGN_TXRX_PARAMETERS* params, uint32_t* crc,
                                 uint8_t* frame, uint32_t frameSize);
uint16_t _DgnBuildIpsecTestPacketInto(DGN_ADAPTER_NODE* node, DGN_TXRX_PARAMETERS* params,
                                      const uint8_t* destination, uint16_t payloadLength,
                                      const void* payloadBuffer, uint32_t protocol, uint8_t* frame,
                                      uint32_t frameSize);

// Link-layer frames built outside the stack.
uint16_t _DgnBuildFcoePacket(DGN_ADAPTER_NODE* node, DGN_TXRX_PARAMETERS* params, uint32_t* crc,
                             uint8_t* frame);
constexpr uint32_t DGN_MAC_CONTROL_PAUSE = 0;
constexpr uint32_t DGN_MAC_CONTROL_PRIORITY_PAUSE = 1;
constexpr uint32_t DGN_MAC_CONTROL_CONGESTION = 2;
constexpr uint32_t DGN_MAC_CONTROL_FRAME_SIZE = 60;
// A 60-byte pause, per-priority pause or congestion-notification frame; 0 for a null frame.
uint16_t _DgnBuildMacControlFrame(DGN_ADAPTER_NODE* node, const uint8_t* destination, uint32_t kind,
                                  const uint16_t* values, uint8_t* frame);

// ---- Header helpers -----------------------------------------------------------------------

// Options up to and including the first zero byte (at most `maximum` bytes), padded to 4.
uint32_t _DgnGetOptionsLength(const uint8_t* options, uint32_t maximum, uint32_t* count,
                              uint32_t* pad);
uint8_t _DgnMapSctpChunkType(uint32_t code);
// Appends a chunk to the stack's SCTP record (none: nothing happens, 0). Without data the chunk
// carries PacketSize - 62 pattern bytes (a random size with GenerateRandomPacketSize), at least
// 2. PAX_INVALID_PARAMETER, nothing added, when PacketSize is below 62 or the chunk would not
// fit the frame.
PaxStatus _DgnAddSctpChunk(DGN_ADAPTER_NODE* node, DGN_TXRX_PARAMETERS* params, uint8_t flags,
                           uint32_t chunkType, const void* data, uint16_t dataLength);
// Appends one extension header to an IPv6 record; false when it does not fit the area.
bool _DgnAddIpv6ExtensionHeader(DGN_PACKET_HEADER* record, uint32_t length, const uint8_t* data,
                                uint32_t kind);
bool _DgnIsIpv6ExtensionHeader(uint32_t type);
bool _DgnIsIpv6Terminal(uint32_t type);
// The IPv6 header at offset and the extension headers after it: their length (40 and up) with
// the final next header. The walk never passes `length`, the frame's end.
uint16_t _DgnSkipIpv6ExtensionHeaders(const uint8_t* frame, uint32_t length, uint32_t offset,
                                      uint8_t* next);
// The length of an RPC header's counted fields for the record at index (4 more behind TCP).
uint16_t _DgnGetRpcHeaderLength(DGN_ADAPTER_NODE* node, uint32_t index);
uint16_t _DgnGetCustomHeaderLength(DGN_ADAPTER_NODE* node, uint32_t flags);
// The SIA registers with the reserve word, the VLAN id and the type set; the status of
// PaxSetSiaOffloadRegisters.
PaxStatus _DgnSetSiaRegisters(PaxAdapterHandle handle, uint16_t vlanId, uint16_t type,
                              uint16_t reserve);

// ---- Payload, checksums and byte order ------------------------------------------------------

uint32_t _DgnFillPacketPayload(DGN_ADAPTER_NODE* node, uint32_t pattern, uint8_t* buffer,
                               uint32_t length, const void* source, uint32_t sourceLength);
// Whether the payload filler knows the pattern (any other fills zeros).
bool _DgnIsKnownPayloadPattern(uint32_t pattern);
// Checksums of the stacked records start to end - 1, innermost first, into the host-order frame
// of `length` bytes and into the records.
PaxStatus _DgnComputePacketChecksums(DGN_ADAPTER_NODE* node, uint32_t end, uint32_t start,
                                     uint8_t* frame, uint32_t* length);
uint16_t _DgnComputeIpv4HeaderChecksum(DGN_ADAPTER_NODE* node, const uint8_t* frame,
                                       uint32_t length, uint32_t* position);
uint16_t _DgnComputeTcpChecksum(DGN_ADAPTER_NODE* node, const uint8_t* frame, uint32_t* position,
                                uint32_t mode, uint32_t length);
uint16_t _DgnComputeUdpChecksum(DGN_ADAPTER_NODE* node, const uint8_t* frame, uint32_t* position,
                                uint32_t length, uint8_t partial);
uint32_t _DgnComputeSctpChecksum(DGN_ADAPTER_NODE* node, uint8_t* frame, uint32_t* position,
                                 uint32_t length, uint8_t enable);
uint16_t _DgnGetL2HeaderLength(const uint8_t* frame);
uint16_t _DgnGetLinkHeaderLength(DGN_ADAPTER_NODE* node, const uint8_t* frame);
// Offset of the transport header of a host-order frame (0 when none is found within length).
uint16_t _DgnFindIpv4Payload(DGN_ADAPTER_NODE* node, const uint8_t* frame, uint32_t length,
                             uint32_t* type);
uint16_t _DgnFindIpv6Payload(DGN_ADAPTER_NODE* node, const uint8_t* frame, uint32_t length,
                             uint32_t* type);
uint16_t _DgnGetInnerFrameOffset(const uint8_t* frame, uint32_t length);
// Converts the first count stacked headers laid out in the frame between host and network
// order (its own inverse); 1 when count is 0 or above 8 or the record is null.
PaxStatus _DgnSwapPacketHeaderByteOrder(DGN_ADAPTER_NODE* node, uint32_t count, uint8_t* frame);
void _DgnSwapPacketHeaders(DGN_ADAPTER_NODE* node, uint32_t count, uint8_t* frame);
// The converters of single headers in a frame.
void _DgnSwapEthernetHeader(uint8_t* header);
void _DgnSwapSnapHeader(uint8_t* header);
void _DgnSwapVlanEthernetHeader(uint8_t* header);
void _DgnSwapVlanSnapHeader(uint8_t* header);
void _DgnSwapPtpHeader(uint8_t* header);
void _DgnSwapIpv4Header(uint8_t* header);
void _DgnSwapIpv6Header(uint8_t* header);
void _DgnSwapAhHeader(uint8_t* header);
void _DgnSwapEspHeader(uint8_t* header);
void _DgnSwapTcpHeader(uint8_t* header);
void _DgnSwapUdpHeader(uint8_t* header);
void _DgnSwapNvgreHeader(uint8_t* header);
// The common header and its chunks up to `length` bytes; toNetwork tells how to read the chunk
// lengths (before or after their conversion).
void _DgnSwapSctpHeader(uint8_t* header, uint32_t length, bool toNetwork);
void _DgnSwapCtsl3Header(DGN_ADAPTER_NODE* node, uint8_t* header);

// ---- Received frames (network order; none of these changes the frame) ----------------------

constexpr uint32_t DGN_COMMAND_TAG_OFFSET = 14;
constexpr uint32_t DGN_COMMAND_TAG_LENGTH = 12;
// The responder's control-frame tag, bytes 14 to 25 of its frames.
extern const uint8_t DGN_COMMAND_FRAME_TAG[DGN_COMMAND_TAG_LENGTH];

// The command of a control frame (bytes 26-29 as stored), 0 for any other frame; frames
// shorter than 30 bytes are no control frames.
uint32_t _DgnGetPacketCommand(const uint8_t* frame, uint32_t length);
uint16_t _DgnClassifyLinkHeader(const uint8_t* frame, uint32_t length, uint32_t* type);
uint16_t _DgnLocatePtpMessage(const uint8_t* frame, uint32_t length, uint32_t* type);
bool _DgnFindL3Header(const uint8_t* frame, uint32_t length, uint16_t* l2Length, uint8_t* protocol,
                      uint16_t* l3Offset, uint16_t* l3Length, uint32_t* l2Type, uint32_t* l3Type);
uint16_t _DgnParsePacketHeaders(const uint8_t* frame, uint32_t length, uint32_t* type,
                                uint64_t* chain);
uint16_t _DgnParseIpv6Headers(const uint8_t* frame, uint32_t length, uint32_t* type,
                              uint64_t* chain);
// The length of every recognised header of a received frame: where its payload starts (never
// beyond length).
uint16_t _DgnParseReceivedHeaders(const uint8_t* frame, uint32_t length, uint64_t* chain);
uint16_t _DgnParseRpcHeader(const uint8_t* frame, uint32_t length, uint32_t offset,
                            uint32_t transport, uint32_t* rpcType);
uint16_t _DgnGetSctpHeaderLength(const uint8_t* frame, uint32_t length, uint32_t offset);
uint32_t _DgnGetIpVersion(const uint8_t* frame, uint32_t length, bool hostOrder);
void _DgnCopyMacAddress(const uint8_t* source, uint8_t* destination);
void _DgnPrintPacket(const uint8_t* frame, uint32_t length);
// Hexadecimal byte pairs of a packet file up to ";" (rewound at its end); the bytes read.
uint32_t _DgnReadHexBytes(std::FILE* stream, uint8_t* buffer, uint32_t maximum);
uint32_t _DgnParseIpv4Address(const char* text);
bool _DgnHasEspHeader(const DGN_PACKET_HEADER* records, uint32_t count);

// ---- Offload frames ---------------------------------------------------------------------------

PaxStatus _DgnSetOffloadSettingsFromHeaders(DGN_ADAPTER_NODE* node, PaxOffloadSettings* record,
                                            uint32_t frameLength, uint32_t count);
uint16_t _DgnBuildOffloadTestPacket(DGN_ADAPTER_NODE* node, DGN_TXRX_PARAMETERS* params,
                                    const uint8_t* destination, uint16_t payloadLength,
                                    const void* payloadBuffer, uint8_t* frame);
uint16_t _DgnBuildIpsecTestPacket(DGN_ADAPTER_NODE* node, DGN_TXRX_PARAMETERS* params,
                                  const uint8_t* destination, uint16_t payloadLength,
                                  const void* payloadBuffer, uint32_t protocol, uint8_t* frame);
// Cuts a built TCP-over-IPv4 frame into the segments the adapter should send: segment i at
// segments + i * (headers + MSS), its length in segmentLengths[i]. 0 on success; 1 when no
// TCP-over-IPv4 pair is stacked, the segment size is 0, or the segments would not fit
// `segmentsSize` bytes or `maximumSegments` lengths.
PaxStatus _DgnSegmentPacketForTso(DGN_ADAPTER_NODE* node, const uint8_t* frame,
                                  uint32_t frameLength, uint8_t* segments, uint32_t segmentsSize,
                                  uint16_t* segmentLengths, uint32_t maximumSegments,
                                  uint32_t* segmentCount);
PaxStatus _DgnSetupFiveTupleTestHeaders(DGN_ADAPTER_NODE* node, DGN_TXRX_PARAMETERS* params,
                                        uint32_t index);
PaxStatus _DgnSetupSteerwellTestHeaders(DGN_ADAPTER_NODE* node, DGN_TXRX_PARAMETERS* params,
                                        uint32_t index);
uint16_t _DgnBuildRssTestPacket(DGN_ADAPTER_NODE* node, DGN_TXRX_PARAMETERS* params,
                                const uint8_t* rows, uint32_t index, const uint8_t* destination,
                                uint8_t* frame);
