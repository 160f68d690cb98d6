// The test-frame builder on a record of its own: every packet format builds and parses back to
// where its payload starts; the checksums and CRCs a frame carries agree with independent
// computations written here; segmentation, trailers, the stack's limits and the bounds of every
// length field; the received-frame parsers at the edges of each link layer and IP header; payload
// patterns, the byte-order pass, the packet dump and the packet-file reader.
#include "dgn/src/dgnpacket.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include "dgn/src/dgn.h"
#include "dgn/src/dgnpacketkinds.h"
#include "pax/src/paxdebug.h"
#include "pax/src/paxos.h"
#include "platform/win/debugout.h"

namespace {

using Bytes = std::vector<uint8_t>;

const uint8_t kMac[6] = {0x02, 0x7A, 0x5C, 0x11, 0x22, 0x33};
const uint8_t kPeer[6] = {0x02, 0x7A, 0x5C, 0x44, 0x55, 0x66};

// ---- Independent computations ---------------------------------------------------------------

uint16_t Be16(const uint8_t* p) {
    return static_cast<uint16_t>(p[0] << 8 | p[1]);
}
uint32_t Be32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) << 24 | p[1] << 16 | p[2] << 8 | p[3];
}

// RFC 1071 over network-order bytes, with an optional starting sum.
uint16_t InternetSum(const uint8_t* data, size_t length, uint32_t sum = 0) {
    for (size_t i = 0; i + 1 < length; i += 2) sum += Be16(data + i);
    if (length & 1) sum += data[length - 1] << 8;
    while (sum >> 16) sum = (sum & 0xFFFF) + (sum >> 16);
    return static_cast<uint16_t>(sum);
}
bool Ipv4HeaderValid(const uint8_t* ip) {
    return InternetSum(ip, (ip[0] & 0xF) * 4) == 0xFFFF;
}
// The transport checksum over the IPv4 pseudo-header verifies to all ones.
bool TransportValid(const uint8_t* ip, uint8_t protocol) {
    const size_t ihl = (ip[0] & 0xF) * 4;
    const size_t length = Be16(ip + 2) - ihl;
    uint32_t pseudo = Be16(ip + 12) + Be16(ip + 14) + Be16(ip + 16) + Be16(ip + 18);
    pseudo += protocol + static_cast<uint32_t>(length);
    return InternetSum(ip + ihl, length, pseudo) == 0xFFFF;
}
uint32_t Crc32cBitwise(const uint8_t* data, size_t length) {
    uint32_t crc = 0xFFFFFFFF;
    for (size_t i = 0; i < length; ++i) {
        crc ^= data[i];
        for (int k = 0; k < 8; ++k) crc = (crc & 1) ? (crc >> 1) ^ 0x82F63B78 : crc >> 1;
    }
    return ~crc;
}

// ---- A record with a stack ------------------------------------------------------------------

class Packets : public ::testing::Test {
  protected:
    void SetUp() override {
        node_ = std::make_unique<DGN_ADAPTER_NODE>();
        std::memset(node_.get(), 0, sizeof(DGN_ADAPTER_NODE));
        std::memcpy(node_->MacAddress, kMac, 6);
        for (uint32_t i = 0; i < 256; ++i) node_->ShuffleTable[i] = static_cast<uint8_t>(i);
        ASSERT_EQ(_DgnAllocatePacketHeaders(node_.get()), PAX_SUCCESS);
        params_ = DgnAllocateTxrxParameters(1);
        ASSERT_NE(params_, nullptr);
        frame_.assign(DGN_MAX_FRAME_SIZE, 0xEE);
    }
    void TearDown() override {
        PaxFreeAllocatedMemory(params_, __FILE__, __LINE__);
        PaxFreeAllocatedMemory(node_->HeaderStack, __FILE__, __LINE__);
    }
    // One frame of a format with the incrementing payload.
    uint16_t Build(uint32_t format, uint32_t size, uint32_t pattern = DGN_PATTERN_INCREMENTING) {
        params_->PacketFormat = 0xFF000000u | format << 16 | pattern;
        params_->PacketSize = size;
        return DgnBuildTestPacket(node_.get(), params_, kPeer, 0, nullptr, frame_.data());
    }
    DGN_HEADER_STACK* stack() { return node_->HeaderStack; }

    std::unique_ptr<DGN_ADAPTER_NODE> node_;
    DGN_TXRX_PARAMETERS* params_ = nullptr;
    Bytes frame_;
};

TEST(DiagnosticsCrcs, CheckValuesOfTheStandardString) {
    const char* check = "123456789";
    EXPECT_EQ(_DgnComputeCrc32(check, 9), 0xCBF43926u);
    EXPECT_EQ(_DgnComputeCrc32Bitwise(check, 9), 0xCBF43926u);
    // Returned byte-swapped, as the SCTP field takes it.
    EXPECT_EQ(_DgnComputeCrc32c(check, 9), 0x839206E3u);
    EXPECT_EQ(~_DgnUpdateCrc32(0xFFFFFFFF, check, 9), 0xCBF43926u);
    for (uint32_t crc : {_DgnComputeCrc32(check, 0), _DgnComputeCrc32Bitwise(check, 0),
                         _DgnComputeCrc32c(check, 0)})
        EXPECT_EQ(crc, 0u);
}

TEST_F(Packets, TheShuffledTableIsAPermutation) {
    ASSERT_EQ(_DgnShuffleByteTable(node_.get(), 1), PAX_SUCCESS);
    std::vector<int> seen(256, 0);
    for (uint8_t b : node_->ShuffleTable) ++seen[b];
    for (int n : seen) EXPECT_EQ(n, 1);
}

// Where the payload of each format starts, as a receiver finds it (the SCTP part counts its
// chunks), and the link-layer/IP/transport chain it reports.
struct FormatCase {
    uint32_t format;
    uint32_t size;
    uint16_t payloadAt;  // 0: the whole frame
    uint64_t chain;
};

TEST_F(Packets, EveryFormatParsesBackToItsPayload) {
    const FormatCase cases[] = {
        {DGN_FORMAT_8023_LENGTH, 100, 14, 0x01},
        {DGN_FORMAT_DIAGNOSTIC, 100, 48, 0x02},
        {DGN_HEADER_ETHERNET, 100, 14, 0x03},
        {DGN_HEADER_SNAP, 100, 22, 0x04},
        {DGN_FORMAT_TCP_IPV6, 200, 74, 0x032024},
        {DGN_FORMAT_TCP_IPV4, 200, 54, 0x031F24},
        {DGN_FORMAT_TCP_IPV4_SNAP, 200, 62, 0x041F24},
        {DGN_FORMAT_UDP_IPV4, 200, 42, 0x031F25},
        {DGN_FORMAT_UDP_IPV4_SNAP, 200, 50, 0x041F25},
        {DGN_FORMAT_SCTP_IPV4, 200, 0, 0x031F26},
        {DGN_FORMAT_UDP_IPV6, 200, 62, 0x032025},
        {DGN_HEADER_VLAN, 100, 18, 0x19},
        {DGN_HEADER_VLAN_SNAP, 100, 26, 0x1A},
        {DGN_HEADER_PTP, 100, 48, 0x1B},
        {DGN_HEADER_RAW_L2, 100, 14, 0x01},
        {DGN_HEADER_IPV4, 100, 34, 0x031F},
        {DGN_HEADER_IPV6, 100, 54, 0x0320},
        {DGN_HEADER_TCP, 1514, 54, 0x031F24},
        {DGN_HEADER_UDP, 1514, 42, 0x031F25},
        {DGN_HEADER_RPC_CALL, 300, 74, 0x031F2527},
        {DGN_HEADER_RPC_REPLY, 300, 58, 0x031F2528},
    };
    for (const FormatCase& c : cases) {
        SCOPED_TRACE(c.format);
        const uint16_t length = Build(c.format, c.size);
        ASSERT_GT(length, 0u);
        EXPECT_EQ(std::memcmp(frame_.data(), kPeer, 6), 0);  // the destination goes outermost
        const Bytes before(frame_.begin(), frame_.begin() + length);
        uint64_t chain = 0;
        const uint16_t at = _DgnParseReceivedHeaders(frame_.data(), length, &chain);
        EXPECT_EQ(at, c.payloadAt != 0 ? c.payloadAt : length);
        EXPECT_EQ(chain, c.chain);
        EXPECT_EQ(Bytes(frame_.begin(), frame_.begin() + length), before);  // read only
    }
}

// The checksums every kind of frame carries, checked against the computations above.
struct ChecksumCase {
    uint32_t format;
    uint32_t ipAt;     // the IPv4 header whose checksums are checked
    uint8_t protocol;  // of the transport header it carries
};

TEST_F(Packets, ChecksumsAgreeWithIndependentComputations) {
    const ChecksumCase cases[] = {
        {DGN_FORMAT_TCP_IPV4, 14, 6},
        {DGN_FORMAT_UDP_IPV4, 14, 17},
        {DGN_FORMAT_TCP_IPV4_SNAP, 22, 6},
        {DGN_FORMAT_UDP_IPV4_SNAP, 22, 17},
        {DGN_HEADER_RPC_CALL, 14, 17},
        {DGN_FORMAT_TCP_NVGRE, 18 + 20 + 8 + 18, 6},       // the inner frame
        {DGN_FORMAT_UDP_VXLAN, 18, 17},                    // the outer UDP covers the inner frame
        {DGN_FORMAT_UDP_VXLAN, 18 + 20 + 8 + 8 + 18, 17},  // and the inner one
    };
    for (const ChecksumCase& c : cases) {
        SCOPED_TRACE(c.format);
        for (uint32_t pattern : {DGN_PATTERN_INCREMENTING, DGN_PATTERN_RANDOM}) {
            const uint16_t length = Build(c.format, 333, pattern);
            ASSERT_GT(length, c.ipAt + 20);
            const uint8_t* ip = frame_.data() + c.ipAt;
            ASSERT_EQ(ip[0], 0x45);
            EXPECT_TRUE(Ipv4HeaderValid(ip));
            EXPECT_EQ(ip[9], c.protocol);
            EXPECT_TRUE(TransportValid(ip, c.protocol));
        }
    }
    // SCTP: the CRC-32C of the common header and chunks, least-significant byte first.
    // The chunk carries PacketSize - 62 bytes behind its 4-byte header.
    const uint16_t length = Build(DGN_FORMAT_SCTP_IPV4, 200);
    ASSERT_EQ(length, 190u);
    Bytes sctp(frame_.begin() + 34, frame_.begin() + length);
    const uint32_t stored =
        sctp[8] | sctp[9] << 8 | sctp[10] << 16 | static_cast<uint32_t>(sctp[11]) << 24;
    std::memset(sctp.data() + 8, 0, 4);
    EXPECT_EQ(stored, Crc32cBitwise(sctp.data(), sctp.size()));
    EXPECT_TRUE(Ipv4HeaderValid(frame_.data() + 14));
    // One chunk per frame, also in the next one.
    EXPECT_EQ(Build(DGN_FORMAT_SCTP_IPV4, 200), 190u);
    EXPECT_EQ(frame_[34 + 12], 7);
    EXPECT_EQ(Be16(frame_.data() + 34 + 12 + 2), 142u);
}

TEST_F(Packets, HeaderFieldsOnTheWire) {
    // Format 8: Ethernet II 0x0800, IPv4 192.168.0.1 to broadcast, UDP 1021 to 1022 of the
    // right length, TTL 255.
    ASSERT_EQ(Build(DGN_FORMAT_UDP_IPV4, 100), 100u);
    const uint8_t* f = frame_.data();
    EXPECT_EQ(std::memcmp(f + 6, kMac, 6), 0);
    EXPECT_EQ(Be16(f + 12), 0x0800);
    EXPECT_EQ(Be16(f + 16), 86);
    EXPECT_EQ(f[22], 255);
    EXPECT_EQ(Be32(f + 26), 0xC0A80001u);
    EXPECT_EQ(Be32(f + 30), 0xFFFFFFFFu);
    EXPECT_EQ(Be16(f + 34), 1021);
    EXPECT_EQ(Be16(f + 36), 1022);
    EXPECT_EQ(Be16(f + 38), 66);
    // Format 39: the RPC call's port.
    ASSERT_GT(Build(DGN_HEADER_RPC_CALL, 100), 0u);
    EXPECT_EQ(Be16(f + 36), 2049);
    // Format 2: type, signature, length, sequence; the next frame counts on.
    ASSERT_EQ(Build(DGN_FORMAT_DIAGNOSTIC, 64), 64u);
    EXPECT_EQ(Be16(f + 12), DGN_DIAGNOSTIC_ETHERTYPE);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(f + 18), 18), "ADAPTER DIAGNOSTIC");
    EXPECT_EQ(Be32(f + 36), 50u);
    const uint32_t first = Be32(f + 40);
    ASSERT_EQ(Build(DGN_FORMAT_DIAGNOSTIC, 64), 64u);
    EXPECT_EQ(Be32(f + 40), first + 1);
    // Format 12: VLAN-free SCTP with ports 1022 to 1021.
    ASSERT_GT(Build(DGN_FORMAT_SCTP_IPV4, 100), 0u);
    EXPECT_EQ(Be16(f + 34), 1022);
    EXPECT_EQ(Be16(f + 36), 1021);
}

TEST_F(Packets, TheDataCrcOfAStampedFrameVerifiesAndACorruptionDoesNot) {
    params_->CalculatePacketDataCrc = 1;
    const uint16_t length = Build(DGN_FORMAT_DIAGNOSTIC, 600, DGN_PATTERN_RANDOM);
    ASSERT_EQ(length, 600u);
    EXPECT_NE(Be32(frame_.data() + 44), 0u);
    EXPECT_TRUE(_DgnDiagnosticDataCrcMatches(frame_.data(), length));
    // A delivered FCS behind the frame does not disturb the check.
    EXPECT_TRUE(_DgnDiagnosticDataCrcMatches(frame_.data(), length + 4));
    for (uint32_t at : {0u, 20u, 44u, 48u, 599u}) {
        SCOPED_TRACE(at);
        Bytes bad(frame_.begin(), frame_.begin() + length);
        bad[at] ^= 0x10;
        EXPECT_FALSE(_DgnDiagnosticDataCrcMatches(bad.data(), length));
    }
    // A frame shorter than its length field says.
    EXPECT_FALSE(_DgnDiagnosticDataCrcMatches(frame_.data(), length - 1));
}

TEST_F(Packets, SizingRaisesShortFramesAndRandomSizes) {
    // The sizing length wins over a smaller PacketSize; the stacked path leaves PacketSize.
    EXPECT_EQ(Build(DGN_FORMAT_TCP_IPV4, 40), 54u);
    EXPECT_EQ(params_->PacketSize, 40u);
    // A direct format raises PacketSize itself.
    EXPECT_EQ(Build(DGN_FORMAT_8023_LENGTH, 10), 14u);
    EXPECT_EQ(params_->PacketSize, 14u);
    // Random sizes below the sizing length are moved above it.
    params_->GenerateRandomPacketSize = 1;
    params_->MinRandomPacketSize = 0;
    params_->MaxRandomPacketSize = 10;
    for (int i = 0; i < 20; ++i) {
        params_->MinRandomPacketSize = 0;
        const uint16_t length = Build(DGN_FORMAT_TCP_IPV4, 0);
        EXPECT_GE(length, 54u);
        EXPECT_LE(length, 64u);
        EXPECT_EQ(params_->MinRandomPacketSize, 54);
    }
}

TEST_F(Packets, AFabricTagGoesInFrontAndCounts) {
    const uint16_t plain = Build(DGN_FORMAT_TCP_IPV4, 100);
    params_->AddFabricTag = 1;
    const uint16_t tagged = Build(DGN_FORMAT_TCP_IPV4, 100);
    EXPECT_EQ(tagged, plain + 8);
    EXPECT_EQ(Bytes(frame_.begin(), frame_.begin() + 8), Bytes(8, 0));
    EXPECT_EQ(std::memcmp(frame_.data() + 8, kPeer, 6), 0);
}

// Lengths beyond what a frame or a field holds are refused and write nothing past the frame.
TEST_F(Packets, OversizedFramesAreRefused) {
    struct Case {
        uint32_t format;
        uint32_t size;
        uint8_t tag;
        bool builds;
    } cases[] = {
        {DGN_FORMAT_TCP_IPV4, 16384, 0, true},   {DGN_FORMAT_TCP_IPV4, 16385, 0, false},
        {DGN_FORMAT_TCP_IPV4, 16377, 1, false},  {DGN_FORMAT_TCP_IPV4, 16376, 1, true},
        {DGN_FORMAT_DIAGNOSTIC, 16384, 0, true}, {DGN_FORMAT_DIAGNOSTIC, 70000, 0, false},
        {DGN_HEADER_FCOE_64, 16384, 0, true},    {DGN_HEADER_FCOE_64, 16385, 0, false},
        {DGN_FORMAT_SCTP_IPV4, 16384, 0, true},  {DGN_FORMAT_SCTP_IPV4, 16400, 0, false},
        {DGN_FORMAT_SCTP_IPV4, 61, 0, false},  // no room for a chunk: not wrapped to 65000
        {DGN_FORMAT_SCTP_IPV4, 62, 0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.format) + "/" + std::to_string(c.size));
        params_->AddFabricTag = c.tag;
        Bytes big(DGN_MAX_FRAME_SIZE + 64, 0xEE);
        params_->PacketFormat = 0xFF000000u | c.format << 16;
        params_->PacketSize = c.size;
        const uint16_t length =
            DgnBuildTestPacket(node_.get(), params_, nullptr, 0, nullptr, big.data());
        EXPECT_EQ(length != 0, c.builds);
        EXPECT_LE(length, DGN_MAX_FRAME_SIZE);
        for (size_t i = DGN_MAX_FRAME_SIZE; i < big.size(); ++i) ASSERT_EQ(big[i], 0xEE);
    }
}

TEST_F(Packets, TheStackHoldsEightAndValidatesWhatIsStacked) {
    for (int i = 0; i < 8; ++i)
        ASSERT_NE(_DgnAddPacketHeader(node_.get(), DGN_HEADER_UDP), nullptr);
    EXPECT_EQ(_DgnGetPacketHeaderCount(stack()), 8u);
    EXPECT_EQ(_DgnAddPacketHeader(node_.get(), DGN_HEADER_UDP), nullptr);
    EXPECT_EQ(stack()->Headers[7].Type, DGN_HEADER_UDP);
    // An empty stack builds nothing.
    _DgnClearPacketHeaders(node_.get());
    EXPECT_EQ(_DgnBuildPacketFromHeaders(node_.get(), params_, nullptr, 0, frame_.data()), 0u);

    // Ethernet alone builds (0x8888); over UDP it gets 0x8888 too and fails validation.
    params_->PacketSize = 100;
    params_->PacketFormat = 0xFF000000u;
    ASSERT_NE(_DgnAddPacketHeader(node_.get(), DGN_HEADER_ETHERNET), nullptr);
    EXPECT_EQ(_DgnBuildPacketFromHeaders(node_.get(), params_, nullptr, 0, frame_.data()), 100u);
    _DgnClearPacketHeaders(node_.get());
    _DgnAddPacketHeader(node_.get(), DGN_HEADER_UDP);
    _DgnAddPacketHeader(node_.get(), DGN_HEADER_ETHERNET);
    EXPECT_EQ(_DgnBuildPacketFromHeaders(node_.get(), params_, nullptr, 0, frame_.data()), 0u);

    // VLAN ids 0 and 4095 fail, 1 and 4094 pass; SYN with FIN fails; protocol 2 fails.
    struct Case {
        uint32_t type;
        uint32_t at;
        uint16_t value;
        bool builds;
    } cases[] = {
        {DGN_HEADER_VLAN, 14, 0x0000, false}, {DGN_HEADER_VLAN, 14, 0x0FFF, false},
        {DGN_HEADER_VLAN, 14, 0x0001, true},  {DGN_HEADER_VLAN, 14, 0x0FFE, true},
        {DGN_HEADER_TCP, 12, 0x5003, false},  {DGN_HEADER_TCP, 12, 0x5002, true},
        {DGN_HEADER_IPV4, 8, 0xFF02, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type * 100000 + c.value);
        _DgnClearPacketHeaders(node_.get());
        _DgnAddPacketHeader(node_.get(), DGN_HEADER_TCP);
        _DgnAddPacketHeader(node_.get(), DGN_HEADER_IPV4);
        _DgnAddPacketHeader(node_.get(), DGN_HEADER_VLAN);
        DGN_PACKET_HEADER* r = nullptr;
        for (DGN_PACKET_HEADER& h : stack()->Headers)
            if (h.Type == c.type) r = &h;
        ASSERT_NE(r, nullptr);
        DgnPut16(r->Header + c.at, c.value);
        EXPECT_EQ(_DgnBuildPacketFromHeaders(node_.get(), params_, nullptr, 0, frame_.data()) != 0,
                  c.builds);
    }
}

TEST_F(Packets, OptionsArePaddedAndCounted) {
    struct Case {
        Bytes options;
        uint32_t headerLength;
    } cases[] = {
        {{0x94, 0x04, 0x00}, 24},
        {{0x01, 0x01, 0x01, 0x00}, 24},
        {{0x00, 0x44}, 20},
        {Bytes(60, 0x01), 60},  // no end byte: cut at the largest header
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.headerLength);
        params_->EnableCustomProtocolInfo = 1;
        _DgnClearPacketHeaders(node_.get());
        _DgnAddPacketHeader(node_.get(), DGN_HEADER_UDP);
        DGN_PACKET_HEADER* ip = _DgnAddPacketHeader(node_.get(), DGN_HEADER_IPV4);
        std::memcpy(ip->Header + 20, c.options.data(),
                    c.options.size() < 40 ? c.options.size() : 40);
        _DgnAddPacketHeader(node_.get(), DGN_HEADER_ETHERNET);
        params_->PacketFormat = 0xFF000000u | DGN_FORMAT_PAYLOAD_ONLY_B << 16;
        params_->PacketSize = 200;
        ASSERT_EQ(_DgnBuildPacketFromHeaders(node_.get(), params_, nullptr, 0, frame_.data()),
                  200u);
        EXPECT_EQ((frame_[14] & 0xF) * 4u, c.headerLength);
        EXPECT_TRUE(Ipv4HeaderValid(frame_.data() + 14));
        EXPECT_TRUE(TransportValid(frame_.data() + 14, 17));
    }
}

TEST_F(Packets, SegmentationCutsALargeFrameIntoMssSegments) {
    ASSERT_EQ(Build(DGN_FORMAT_TCP_IPV4, 3054, DGN_PATTERN_RANDOM), 3054u);
    DGN_PACKET_HEADER* tcp = &stack()->Headers[0];
    ASSERT_EQ(tcp->Type, DGN_HEADER_TCP);
    Bytes segments(18252);
    uint16_t lengths[64] = {};
    uint32_t count = 0;
    tcp->Tcp.SegmentSize = 600;
    ASSERT_EQ(_DgnSegmentPacketForTso(node_.get(), frame_.data(), 3054, segments.data(),
                                      static_cast<uint32_t>(segments.size()), lengths, 64, &count),
              PAX_SUCCESS);
    ASSERT_EQ(count, 5u);
    const uint32_t sequence = Be32(frame_.data() + 38);
    const uint16_t id = Be16(frame_.data() + 18);
    for (uint32_t i = 0; i < count; ++i) {
        SCOPED_TRACE(i);
        const uint8_t* s = segments.data() + i * 654;
        EXPECT_EQ(lengths[i], 654u);
        EXPECT_EQ(Be32(s + 38), sequence + 600 * i);
        EXPECT_EQ(Be16(s + 18), id + i);
        EXPECT_EQ(Be16(s + 16), 640u);
        EXPECT_TRUE(Ipv4HeaderValid(s + 14));
        EXPECT_TRUE(TransportValid(s + 14, 6));
        EXPECT_EQ(std::memcmp(s + 54, frame_.data() + 54 + 600 * i, 600), 0);
    }
    // A segment size of 0, and more segments than the caller has room for, are refused.
    tcp->Tcp.SegmentSize = 0;
    EXPECT_EQ(_DgnSegmentPacketForTso(node_.get(), frame_.data(), 3054, segments.data(),
                                      static_cast<uint32_t>(segments.size()), lengths, 64, &count),
              PAX_INVALID_PARAMETER);
    tcp->Tcp.SegmentSize = 1;
    EXPECT_EQ(_DgnSegmentPacketForTso(node_.get(), frame_.data(), 3054, segments.data(),
                                      static_cast<uint32_t>(segments.size()), lengths, 64, &count),
              PAX_INVALID_PARAMETER);
}

TEST_F(Packets, ATrailerGrowsTheIpv4LengthAndItsChecksumFollows) {
    params_->PacketFormat = 0xFF000000u | DGN_FORMAT_TCP_CTSL3 << 16;
    params_->PacketSize = 101;
    params_->MaxRandomPacketSize = 16384;
    const uint16_t length =
        _DgnBuildOffloadTestPacket(node_.get(), params_, kPeer, 0, nullptr, frame_.data());
    // 101 bytes, 3 pad bytes of 0x0F to a multiple of 4 behind the tag, 18 trailer bytes.
    ASSERT_EQ(length, 122u);
    EXPECT_EQ(Bytes(frame_.begin() + 101, frame_.begin() + 104), Bytes(3, 0x0F));
    EXPECT_EQ(frame_[104], 3);
    const uint8_t* ip = frame_.data() + 14;
    EXPECT_EQ(Be16(ip + 2), length - 14u);
    EXPECT_TRUE(Ipv4HeaderValid(ip));
}

// Tunnel frames on an adapter that offloads nothing: the outer IPv4 header carries a checksum
// of its own in every format, and the offload record counts only link-layer, IP and tag bytes
// before the TCP header, the tunnel's bytes going to TunnelLength.
TEST_F(Packets, TunnelFramesKeepTheirOuterChecksumAndCountTheTunnelApart) {
    const struct {
        uint32_t format;
        uint32_t tunnel;  // bytes of tunnel headers: NVGRE 8, VXLAN 8 and its UDP header 8
        bool tcp;
    } kCases[] = {
        {DGN_FORMAT_TCP_NVGRE, 8, true},  {DGN_FORMAT_UDP_NVGRE, 8, false},
        {DGN_FORMAT_TCP_VXLAN, 16, true}, {DGN_FORMAT_UDP_VXLAN, 16, false},
        {DGN_FORMAT_TCP_IPV4, 0, true},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.format);
        params_->PacketFormat = 0xFF000000u | c.format << 16 | DGN_PATTERN_INCREMENTING;
        params_->PacketSize = 200;
        const uint16_t length =
            _DgnBuildOffloadTestPacket(node_.get(), params_, kPeer, 0, nullptr, frame_.data());
        ASSERT_EQ(length, 200u);
        const uint32_t count = _DgnGetPacketHeaderCount(stack());
        const DGN_PACKET_HEADER& outerLink = stack()->Headers[count - 1];
        EXPECT_TRUE(Ipv4HeaderValid(frame_.data() + outerLink.Length));
        // Where the innermost header starts in the frame.
        uint32_t transportAt = 0;
        for (uint32_t i = 1; i < count; ++i) transportAt += stack()->Headers[i].Length;
        PaxOffloadSettings record{};
        ASSERT_EQ(_DgnSetOffloadSettingsFromHeaders(node_.get(), &record, length, count),
                  PAX_SUCCESS);
        EXPECT_EQ(record.TunnelLength, c.tunnel + (c.tunnel != 0 ? 18u : 0u));  // + inner VLAN
        if (c.tcp) {
            EXPECT_EQ(record.TcpOffset, transportAt - c.tunnel);
            EXPECT_EQ(record.TcpChecksumOffset, transportAt - c.tunnel + 16);
        } else {
            EXPECT_EQ(record.TcpOffset, 0u);
        }
    }
}

TEST_F(Packets, FcoeFramesAreSizedPaddedAndCarryTheirCrc) {
    struct Case {
        uint32_t size, length;
    } cases[] = {{64, 64}, {66, 68}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.size);
        const uint16_t length = Build(DGN_HEADER_FCOE_64, c.size);
        ASSERT_EQ(length, c.length);
        const uint8_t* f = frame_.data();
        EXPECT_EQ(Be16(f + 12), 0x8100);
        EXPECT_EQ(Be16(f + 16), 0x8906);
        EXPECT_EQ(f[31], 0x0E);
        EXPECT_EQ(f[length - 4], 0x42);
        const uint32_t stored = f[length - 8] | f[length - 7] << 8 | f[length - 6] << 16 |
                                static_cast<uint32_t>(f[length - 5]) << 24;
        EXPECT_EQ(stored, _DgnComputeCrc32(f + 32, length - 40));
    }
}

TEST_F(Packets, MacControlFrames) {
    uint8_t frame[60];
    ASSERT_EQ(
        _DgnBuildMacControlFrame(node_.get(), nullptr, DGN_MAC_CONTROL_CONGESTION, nullptr, frame),
        60u);
    EXPECT_EQ(Be16(frame + 12), 0x8100);
    EXPECT_EQ(Be16(frame + 16), 0x8886);
    EXPECT_EQ(Be32(frame + 32), 0x88860000u);
    ASSERT_EQ(_DgnBuildMacControlFrame(node_.get(), kPeer, DGN_MAC_CONTROL_PRIORITY_PAUSE, nullptr,
                                       frame),
              60u);
    EXPECT_EQ(Be16(frame + 12), 0x8808);
    EXPECT_EQ(Be16(frame + 14), 0x0101);
    EXPECT_EQ(Bytes(frame + 16, frame + 60), Bytes(44, 0));
}

TEST(PayloadPatterns, EachPatternFillsAsDefined) {
    const uint8_t source[3] = {7, 8, 9};
    struct Case {
        uint32_t pattern;
        uint32_t length;
        Bytes expected;
    } cases[] = {
        {DGN_PATTERN_LENGTH, 0x0102, {0x02, 0x01, 0x02, 0x01}},
        {DGN_PATTERN_FIVE_BYTES, 7, {0x0A, 0x0C, 0x0E, 0x05, 0x03, 0x0A, 0x0C}},
        {DGN_PATTERN_MAC, 4, {0xFF, 0xFF, 0xFF, 0xFF}},
        {DGN_PATTERN_BUFFER, 8, {7, 8, 9, 7, 8, 9, 7, 8}},
        {DGN_PATTERN_THREE_BYTES, 4, {0x00, 0x08, 0x80, 0x00}},
        {DGN_PATTERN_INCREMENTING, 3, {0, 1, 2}},
        {12, 3, {0, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pattern);
        Bytes buffer(c.length, 0xEE);
        EXPECT_EQ(_DgnFillPacketPayload(nullptr, c.pattern, buffer.data(), c.length, source, 3),
                  c.length);
        EXPECT_EQ(Bytes(buffer.begin(), buffer.begin() + c.expected.size()), c.expected);
    }
    Bytes buffer(4, 0xEE);
    EXPECT_EQ(_DgnFillPacketPayload(nullptr, DGN_PATTERN_BUFFER, buffer.data(), 4, nullptr, 0), 0u);
    EXPECT_EQ(buffer, Bytes(4, 0xEE));
}

// Over a jumbo frame's payload each repeating pattern keeps its period from the first byte on,
// and the address pattern its six 0xFF bytes before the adapter's address.
TEST_F(Packets, EveryRepeatingPatternKeepsItsPeriodOverAJumboPayload) {
    const uint8_t source[7] = {7, 8, 9, 10, 11, 12, 13};
    Bytes incrementing(256);
    for (uint32_t i = 0; i < 256; ++i) incrementing[i] = static_cast<uint8_t>(i);
    const uint32_t length = 9001;
    const struct {
        uint32_t pattern;
        Bytes head;    // the bytes before the period starts
        Bytes period;  // from there on, over and over
    } cases[] = {
        {DGN_PATTERN_INCREMENTING, {}, incrementing},
        {DGN_PATTERN_BUFFER, {}, Bytes(source, source + 7)},
        {DGN_PATTERN_FIVE_BYTES, {}, {0x0A, 0x0C, 0x0E, 0x05, 0x03}},
        {DGN_PATTERN_THREE_BYTES, {}, {0x00, 0x08, 0x80}},
        {DGN_PATTERN_LENGTH, {}, {length & 0xFF, length >> 8}},
        {DGN_PATTERN_MAC, Bytes(6, 0xFF), Bytes(kMac, kMac + 6)},
        {DGN_PATTERN_AA, {}, {0xAA}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pattern);
        Bytes buffer(length + 1, 0xEE);
        ASSERT_EQ(_DgnFillPacketPayload(node_.get(), c.pattern, buffer.data(), length, source, 7),
                  length);
        Bytes expected = c.head;
        while (expected.size() < length)
            expected.push_back(c.period[(expected.size() - c.head.size()) % c.period.size()]);
        expected.push_back(0xEE);  // nothing past the length
        EXPECT_EQ(buffer, expected);
    }
}

// A seed gives the random payloads the bytes it gave before (a run replayed with the seed an
// earlier run printed sends the same frames): a walk through the shuffled table with a new
// step every 250 bytes, and without an adapter record the generator's own bytes. The seed's
// steps include every kind: a drawn 0 (taken as 1), one of 251 (the walk stays on its entry)
// and ones above it.
TEST_F(Packets, ASeedFillsTheRandomPayloadsItFilledBefore) {
    _DgnSetRandomSeed(20261232);
    ASSERT_EQ(_DgnShuffleByteTable(node_.get(), 1), PAX_SUCCESS);
    const struct {
        DGN_ADAPTER_NODE* node;
        uint32_t crc;  // of the payloads of the lengths below, one after another
    } cases[] = {{node_.get(), 0xE4305E59u}, {nullptr, 0xF3F07577u}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.node != nullptr ? "with the adapter's table" : "without an adapter");
        Bytes all;
        for (const uint32_t length : {0u, 1u, 249u, 250u, 251u, 500u, 1517u, 9018u, 65535u}) {
            Bytes buffer(length);
            ASSERT_EQ(_DgnFillPacketPayload(c.node, DGN_PATTERN_RANDOM, buffer.data(), length,
                                            nullptr, 0),
                      length);
            all.insert(all.end(), buffer.begin(), buffer.end());
        }
        EXPECT_EQ(_DgnComputeCrc32(all.data(), static_cast<uint32_t>(all.size())), c.crc);
    }
    // The same draws through the table shuffled again walk the same places of it.
    Bytes first(2000), second(2000);
    const Bytes table(node_->ShuffleTable, node_->ShuffleTable + 256);
    _DgnSeedRandomWith(99);
    _DgnFillPacketPayload(node_.get(), DGN_PATTERN_RANDOM, first.data(), 2000, nullptr, 0);
    ASSERT_EQ(_DgnShuffleByteTable(node_.get(), 0), PAX_SUCCESS);
    _DgnSeedRandomWith(99);
    _DgnFillPacketPayload(node_.get(), DGN_PATTERN_RANDOM, second.data(), 2000, nullptr, 0);
    Bytes place(256);
    for (uint32_t i = 0; i < 256; ++i) place[table[i]] = static_cast<uint8_t>(i);
    Bytes expected(2000);
    for (size_t i = 0; i < first.size(); ++i) expected[i] = node_->ShuffleTable[place[first[i]]];
    EXPECT_EQ(second, expected);
}

// The checksums' sum of network-order byte pairs (an odd last byte as a high byte) over runs of
// all-ones bytes (the largest words) and of other bytes, from even and odd offsets, short and
// long, with a sum carried in that wraps past 2^32: as the pairs added one at a time.
TEST(ChecksumSums, TheNetworkByteSumIsTheSumOfTheBytePairs) {
    Bytes other(70000);
    for (size_t i = 0; i < other.size(); ++i) other[i] = static_cast<uint8_t>(i * 131 + i / 7);
    const Bytes ones(70000, 0xFF);
    const Bytes* const runs[] = {&ones, &other};
    for (const Bytes* bytes : runs)
        for (const uint32_t offset : {0u, 1u, 3u})
            for (const uint32_t length : {0u, 1u, 7u, 8u, 9u, 2047u, 2048u, 2049u, 4103u, 69990u})
                for (const uint32_t carried : {0u, 0xFFFFFF00u}) {
                    SCOPED_TRACE(testing::Message() << offset << ", " << length << " bytes");
                    const uint8_t* p = bytes->data() + offset;
                    uint32_t pairs = carried;
                    for (uint32_t i = 0; i + 1 < length; i += 2) pairs += p[i] << 8 | p[i + 1];
                    if (length % 2) pairs += p[length - 1] << 8;
                    EXPECT_EQ(_DgnSumNetworkBytes(p, length, carried), pairs);
                }
}

TEST_F(Packets, TheByteOrderPassIsItsOwnInverse) {
    for (uint32_t format : {DGN_FORMAT_TCP_IPV6, DGN_FORMAT_SCTP_IPV4, DGN_FORMAT_TCP_NVGRE}) {
        SCOPED_TRACE(format);
        const uint16_t length = Build(format, 200);
        ASSERT_GT(length, 0u);
        const Bytes wire(frame_.begin(), frame_.begin() + length);
        const uint32_t count = _DgnGetPacketHeaderCount(stack());
        ASSERT_EQ(_DgnSwapPacketHeaderByteOrder(node_.get(), count, frame_.data()), PAX_SUCCESS);
        EXPECT_NE(Bytes(frame_.begin(), frame_.begin() + length), wire);
        ASSERT_EQ(_DgnSwapPacketHeaderByteOrder(node_.get(), count, frame_.data()), PAX_SUCCESS);
        EXPECT_EQ(Bytes(frame_.begin(), frame_.begin() + length), wire);
    }
    EXPECT_EQ(_DgnSwapPacketHeaderByteOrder(node_.get(), 0, frame_.data()), PAX_INVALID_PARAMETER);
    EXPECT_EQ(_DgnSwapPacketHeaderByteOrder(node_.get(), 9, frame_.data()), PAX_INVALID_PARAMETER);
}

TEST(ReceivedFrames, WalksStopAtTheFrameEnd) {
    // An IPv6 header whose chain of hop-by-hop headers (next header 0) runs on past the frame.
    Bytes frame(14 + 40 + 64, 0);
    frame[12] = 0x86;
    frame[13] = 0xDD;
    frame[14] = 0x60;
    uint8_t next = 0xAA;
    const uint16_t span =
        _DgnSkipIpv6ExtensionHeaders(frame.data(), static_cast<uint32_t>(frame.size()), 14, &next);
    EXPECT_LE(14u + span, frame.size());
    EXPECT_EQ(span, 40u + 64u);
    uint64_t chain = 0;
    EXPECT_LE(_DgnParseReceivedHeaders(frame.data(), static_cast<uint32_t>(frame.size()), &chain),
              frame.size());
    // A control frame needs all of its tag.
    Bytes command(30, 0);
    std::memcpy(command.data() + 14, DGN_COMMAND_FRAME_TAG, 12);
    command[26] = 5;
    EXPECT_EQ(_DgnGetPacketCommand(command.data(), 30), 5u);
    EXPECT_EQ(_DgnGetPacketCommand(command.data(), 29), 0u);
    command[25] = 1;
    EXPECT_EQ(_DgnGetPacketCommand(command.data(), 30), 0u);
    // A tagged frame of type 0x8906 is FCoE.
    Bytes fcoe(64, 0);
    fcoe[12] = 0x81;
    fcoe[16] = 0x89;
    fcoe[17] = 0x06;
    uint32_t type = 0;
    EXPECT_EQ(_DgnClassifyLinkHeader(fcoe.data(), 64, &type), 64u);
    EXPECT_EQ(type, DGN_HEADER_FCOE_128);
}

// ---- Received-frame boundaries --------------------------------------------------------------

// A received frame: a link layer of a kind, then the bytes of its payload, cut to `length` bytes.
enum class Link { kEthernet, kSnap, kVlan, kVlanSnap };
Bytes Received(Link link, uint16_t type, const Bytes& payload, size_t length) {
    Bytes frame(12, 0x02);
    auto be16 = [&](uint16_t v) {
        frame.push_back(static_cast<uint8_t>(v >> 8));
        frame.push_back(static_cast<uint8_t>(v));
    };
    const Bytes snap = {0xAA, 0xAA, 0x03, 0x00, 0x00, 0x00};
    switch (link) {
        case Link::kEthernet:
            be16(type);
            break;
        case Link::kSnap:
            be16(100);  // a length field
            frame.insert(frame.end(), snap.begin(), snap.end());
            be16(type);
            break;
        case Link::kVlan:
            be16(0x8100);
            be16(0x0005);
            be16(type);
            break;
        case Link::kVlanSnap:
            be16(0x8100);
            be16(0x0005);
            be16(100);
            frame.insert(frame.end(), snap.begin(), snap.end());
            be16(type);
            break;
    }
    frame.insert(frame.end(), payload.begin(), payload.end());
    frame.resize(length, 0);
    return frame;
}
// An IPv4 header of `ihl` 32-bit words carrying `protocol`, zero options.
Bytes Ipv4(uint8_t ihl, uint8_t protocol) {
    Bytes h(ihl * 4u < 20 ? 20 : ihl * 4u, 0);
    h[0] = static_cast<uint8_t>(0x40 | ihl);
    h[9] = protocol;
    return h;
}
// An IPv6 header, then extension headers (type, bytes: a multiple of 8), then `last` as the final
// next header. An extension's length byte counts its 8-byte units after the first.
Bytes Ipv6(const std::vector<std::pair<uint8_t, uint8_t>>& extensions, uint8_t last) {
    Bytes h(40, 0);
    h[0] = 0x60;
    h[6] = extensions.empty() ? last : extensions[0].first;
    for (size_t i = 0; i < extensions.size(); ++i) {
        Bytes e(extensions[i].second, 0);
        e[0] = i + 1 < extensions.size() ? extensions[i + 1].first : last;
        e[1] = static_cast<uint8_t>(extensions[i].second / 8 - 1);
        h.insert(h.end(), e.begin(), e.end());
    }
    return h;
}

// Where each link layer ends, at the edges of the length field and the tag's inner type.
TEST(ReceivedFrames, TheLinkLayerKindsAtTheirEdges) {
    struct Case {
        const char* what;
        Bytes frame;
        uint32_t type;
        uint16_t length;
    } cases[] = {
        {"length field 1500", Received(Link::kEthernet, 1500, {}, 64), DGN_FORMAT_8023_LENGTH, 14},
        {"length field 1500 with SNAP", Received(Link::kSnap, 0x0800, {}, 64), DGN_HEADER_SNAP, 22},
        {"type 1501: a tag is assumed", Received(Link::kEthernet, 1501, {0x05, 0xDD}, 64),
         DGN_HEADER_VLAN, 18},
        {"tagged IPv4", Received(Link::kVlan, 0x0800, {}, 64), DGN_HEADER_VLAN, 18},
        {"tag, inner length 1500, SNAP", Received(Link::kVlanSnap, 0x0800, {}, 64),
         DGN_HEADER_VLAN_SNAP, 26},
        {"tag, inner 1500, no SNAP", Received(Link::kVlan, 1500, {}, 64), DGN_HEADER_VLAN, 18},
        {"tag, inner 1501", Received(Link::kVlan, 1501, {0xAA}, 64), DGN_HEADER_VLAN, 18},
        {"tagged PTP", Received(Link::kVlan, 0x88F7, {}, 64), DGN_HEADER_VLAN_PTP, 52},
        {"13 bytes: nothing", Received(Link::kEthernet, 0x0800, {}, 13), 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        uint32_t type = 0xFF;
        EXPECT_EQ(_DgnClassifyLinkHeader(c.frame.data(), uint32_t(c.frame.size()), &type),
                  c.length);
        EXPECT_EQ(type, c.type);
    }
}

// The IP header behind each link layer is found only when all of it lies inside the frame: a
// header that exactly fits is found, one a byte short is not, an IPv4 header length below 5 is
// none; IPv6 extension headers count while they end inside the frame.
TEST(ReceivedFrames, AnIpHeaderIsFoundOnlyWhenItEndsInsideTheFrame) {
    struct Case {
        const char* what;
        Bytes frame;
        bool found;
        uint16_t l3Offset = 0, l3Length = 0;
        uint8_t protocol = 0;
        uint32_t l3Type = 0;
    } cases[] = {
        {"IPv4 exactly fits", Received(Link::kEthernet, 0x0800, Ipv4(5, 17), 34), true, 14, 20, 17,
         DGN_HEADER_IPV4},
        {"IPv4 a byte short", Received(Link::kEthernet, 0x0800, Ipv4(5, 17), 33), false},
        {"IPv4 options exactly fit", Received(Link::kEthernet, 0x0800, Ipv4(6, 6), 38), true, 14,
         24, 6, DGN_HEADER_IPV4},
        {"IPv4 options a byte short", Received(Link::kEthernet, 0x0800, Ipv4(6, 6), 37), false},
        {"IPv4 of 60 bytes exactly fits", Received(Link::kEthernet, 0x0800, Ipv4(15, 6), 74), true,
         14, 60, 6, DGN_HEADER_IPV4},
        {"IPv4 of 60 bytes a byte short", Received(Link::kEthernet, 0x0800, Ipv4(15, 6), 73),
         false},
        {"IHL 4", Received(Link::kEthernet, 0x0800, Ipv4(4, 17), 64), false},
        {"IHL 0", Received(Link::kEthernet, 0x0800, Ipv4(0, 17), 64), false},
        {"SNAP, IPv4 exactly fits", Received(Link::kSnap, 0x0800, Ipv4(5, 17), 42), true, 22, 20,
         17, DGN_HEADER_IPV4},
        {"SNAP, IPv4 a byte short", Received(Link::kSnap, 0x0800, Ipv4(5, 17), 41), false},
        {"SNAP, IPv6 inside", Received(Link::kSnap, 0x86DD, Ipv6({}, 6), 62), true, 22, 40, 6,
         DGN_HEADER_IPV6},
        {"SNAP, ARP inside", Received(Link::kSnap, 0x0806, Ipv4(5, 17), 64), false},
        {"tagged IPv4 exactly fits", Received(Link::kVlan, 0x0800, Ipv4(5, 6), 38), true, 18, 20, 6,
         DGN_HEADER_IPV4},
        {"tagged IPv4 a byte short", Received(Link::kVlan, 0x0800, Ipv4(5, 6), 37), false},
        {"tagged IPv6 exactly fits", Received(Link::kVlan, 0x86DD, Ipv6({}, 17), 58), true, 18, 40,
         17, DGN_HEADER_IPV6},
        {"tag and SNAP, IPv4 exactly fits", Received(Link::kVlanSnap, 0x0800, Ipv4(5, 17), 46),
         true, 26, 20, 17, DGN_HEADER_IPV4},
        {"tag and SNAP, IPv4 a byte short", Received(Link::kVlanSnap, 0x0800, Ipv4(5, 17), 45),
         false},
        {"IPv6 exactly fits", Received(Link::kEthernet, 0x86DD, Ipv6({}, 6), 54), true, 14, 40, 6,
         DGN_HEADER_IPV6},
        {"IPv6 a byte short", Received(Link::kEthernet, 0x86DD, Ipv6({}, 6), 53), false},
        {"IPv6, two extensions ending at the frame's end",
         Received(Link::kEthernet, 0x86DD, Ipv6({{0, 8}, {43, 16}}, 17), 14 + 40 + 8 + 16), true,
         14, 64, 17, DGN_HEADER_IPV6},
        // The second extension would end a byte past the frame: the walk stops in front of it.
        {"IPv6, the second extension a byte short",
         Received(Link::kEthernet, 0x86DD, Ipv6({{0, 8}, {43, 16}}, 17), 14 + 40 + 8 + 15), true,
         14, 48, 43, DGN_HEADER_IPV6},
        {"IPv6, the first extension a byte short",
         Received(Link::kEthernet, 0x86DD, Ipv6({{0, 8}}, 17), 14 + 40 + 7), true, 14, 40, 0,
         DGN_HEADER_IPV6},
        {"type 0x8888", Received(Link::kEthernet, 0x8888, Ipv4(5, 17), 64), false},
        {"a diagnostic frame", Received(Link::kEthernet, DGN_DIAGNOSTIC_ETHERTYPE, Ipv4(5, 17), 64),
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const uint32_t length = uint32_t(c.frame.size());
        uint16_t l2 = 0, l3Offset = 0xEEEE, l3Length = 0xEEEE;
        uint8_t protocol = 0xEE;
        uint32_t l2Type = 0, l3Type = 0xEE;
        EXPECT_EQ(_DgnFindL3Header(c.frame.data(), length, &l2, &protocol, &l3Offset, &l3Length,
                                   &l2Type, &l3Type),
                  c.found);
        if (c.found) {
            EXPECT_EQ(l3Offset, c.l3Offset);
            EXPECT_EQ(l3Length, c.l3Length);
            EXPECT_LE(uint32_t{l3Offset} + l3Length, length);
            EXPECT_EQ(protocol, c.protocol);
            EXPECT_EQ(l3Type, c.l3Type);
        } else {
            EXPECT_EQ(l3Type, 0u);
        }
        // The walks behind it stay inside the frame too.
        uint64_t chain = 0;
        EXPECT_LE(_DgnParseReceivedHeaders(c.frame.data(), length, &chain), length);
        uint32_t type = 0;
        EXPECT_LE(_DgnParsePacketHeaders(c.frame.data(), length, &type, &chain), length);
        EXPECT_LE(_DgnParseIpv6Headers(c.frame.data(), length, &type, &chain), length);
    }
}

TEST(PacketDump, EachRowOfSixteenBytesStartsOnANewLine) {
    Bytes frame(20);
    for (size_t i = 0; i < frame.size(); ++i) frame[i] = static_cast<uint8_t>(i + 1);
    win::DebugOutputCapture capture;
    PaxSetDebugMask(PAX_DEBUG_TXRX_LOOP);
    _DgnPrintPacket(frame.data(), static_cast<uint32_t>(frame.size()));
    PaxSetDebugMask(0);
    // Without the debug print's prefix of each message.
    const std::string text =
        std::regex_replace(capture.Text(), std::regex("[0-9a-f]{8}(:[0-9]{5})?: "), "");
    EXPECT_EQ(text,
              "\nPacketLength = 20\n"
              "\n01 02 03 04 05 06 07 08 09 0A 0B 0C 0D 0E 0F 10 "
              "\n11 12 13 14 ");
}

TEST(PacketFiles, HexPairsUpToTheSemicolonRewindingAtTheEnd) {
    std::FILE* f = std::tmpfile();
    ASSERT_NE(f, nullptr);
    std::fputs("01 02;03", f);
    std::rewind(f);
    uint8_t buffer[8] = {};
    ASSERT_EQ(_DgnReadHexBytes(f, buffer, 8), 2u);
    EXPECT_EQ(buffer[0], 0x01);
    EXPECT_EQ(buffer[1], 0x02);
    ASSERT_EQ(_DgnReadHexBytes(f, buffer, 8), 3u);
    EXPECT_EQ(Bytes(buffer, buffer + 3), (Bytes{0x03, 0x01, 0x02}));
    std::fclose(f);
    // An empty file ends the read after its bound.
    std::FILE* empty = std::tmpfile();
    EXPECT_EQ(_DgnReadHexBytes(empty, buffer, 8), 0u);
    std::fclose(empty);
}

}  // namespace
