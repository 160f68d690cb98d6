// Every kind of frame the diagnostics' builder makes, read back by tshark: one capture file of
// them all (written through the platform's pcap writer), one tshark run with the checksums it
// knows verified. A frame fails when tshark finds it malformed or a checksum or CRC bad, when
// it decodes a field otherwise than the builder meant (ethertype, VLAN ID and priority, IP and
// UDP lengths, ports, VNI, PTP message type and length, FC fields) or does not recognise the
// kind of frame (the protocol chain it reports).
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "dgn/src/dgn.h"
#include "dgn/src/dgnpacket.h"
#include "pax/src/paxos.h"
#include "platform/sim/capture.h"
#include "tests/dgn/dgntshark.h"
#include "tests/support/temp_root.h"

namespace {

using Bytes = std::vector<uint8_t>;
using Fields = std::map<std::string, std::string>;

// Builds a list of frames, writes them to one capture file and compares tshark's decoding of each
// with the protocol chain and fields its case expects. The fixture owns one adapter node and one
// parameter block, which the cases share and change in turn, so a case must set up what it relies
// on. Frames come either from a format number or from headers the case stacks itself. The list's
// order ties everything together: frame i of the capture is judged by case i, so the frames are
// written and read back in that order.
const uint8_t kMac[6] = {0x02, 0x7A, 0x5C, 0x11, 0x22, 0x33};
const uint8_t kPeer[6] = {0x02, 0x7A, 0x5C, 0x44, 0x55, 0x66};

class BuilderFrames : public ::testing::Test {
  protected:
    void SetUp() override {
        node_ = std::make_unique<DGN_ADAPTER_NODE>();
        // Zeroes the whole node, so that fields the fixture does not set have a known value before
        // the header stack is allocated.
        std::memset(node_.get(), 0, sizeof(DGN_ADAPTER_NODE));
        std::memcpy(node_->MacAddress, kMac, 6);
        // An identity table: entry i holds i, so a lookup through it changes nothing.
        for (uint32_t i = 0; i < 256; ++i) node_->ShuffleTable[i] = static_cast<uint8_t>(i);
        ASSERT_EQ(_DgnAllocatePacketHeaders(node_.get()), PAX_SUCCESS);
        // The fixture owns this block until TearDown; the cases only overwrite its fields.
        params_ = DgnAllocateTxrxParameters(1);
        ASSERT_NE(params_, nullptr);
        // The custom tags draw their VLAN tags: a known sequence gives known frames.
        _DgnSeedRandom();
        // The fixed seed comes last, so it is the one in force when the cases draw. The cases run
        // in list order on one sequence, so a new case that draws numbers changes what later ones
        // get.
        _DgnSeedRandomWith(7);
    }
    // The header stack hangs off the node by a plain pointer, so it is released here, while the
    // node still exists; the node itself goes with its unique_ptr.
    void TearDown() override {
        PaxFreeAllocatedMemory(params_, __FILE__, __LINE__);
        PaxFreeAllocatedMemory(node_->HeaderStack, __FILE__, __LINE__);
    }
    // A frame of a packet format with the incrementing payload.
    Bytes Format(uint32_t format, uint32_t size) {
        // Stacked leaves this flag at 1, so it has to be cleared before a frame is built from its
        // format number.
        params_->EnableCustomProtocolInfo = 0;
        // The format goes into bits 16 to 23, below a top byte of ones: a format of 0x12 would
        // give 0xFF120000. A value above 0xFF would be lost in that top byte.
        params_->PacketFormat = 0xFF000000u | format << 16;
        params_->PacketSize = size;
        // The buffer has the maximum size because a frame can outgrow the size asked for: SCTP in
        // NVGRE asks for 300 bytes, but its outer IP length of 322 plus 18 bytes of Ethernet and
        // VLAN header makes 340.
        Bytes frame(DGN_MAX_FRAME_SIZE);
        const uint16_t length =
            DgnBuildTestPacket(node_.get(), params_, kPeer, 0, nullptr, frame.data());
        // Cuts the buffer to what was really built. A returned length of 0 leaves an empty frame,
        // which the test reports as not built.
        frame.resize(length);
        return frame;
    }
    // The headers a test stacked itself (index 0 innermost), built from the stack.
    Bytes Stacked(uint32_t size) {
        // Makes the builder use the stacked headers. They must already be in place, and Clear must
        // have come before them, or headers of an earlier case would still be on the stack.
        params_->EnableCustomProtocolInfo = 1;
        params_->PacketFormat = 0xFF000000u | DGN_FORMAT_PAYLOAD_ONLY_B << 16;
        params_->PacketSize = size;
        Bytes frame(DGN_MAX_FRAME_SIZE);
        const uint16_t length =
            _DgnBuildPacketFromHeaders(node_.get(), params_, nullptr, 0, frame.data());
        frame.resize(length);
        return frame;
    }
    // Headers are pushed from the innermost outwards. The returned header can still be edited
    // before Stacked builds the frame.
    DGN_PACKET_HEADER* Push(uint32_t type) { return _DgnAddPacketHeader(node_.get(), type); }
    void Clear() { _DgnClearPacketHeaders(node_.get()); }

    std::unique_ptr<DGN_ADAPTER_NODE> node_;
    DGN_TXRX_PARAMETERS* params_ = nullptr;
};

// One kind of frame: how it is built, the protocol chain tshark must find and the fields it
// must decode. `unread` says what of the frame tshark has no dissector for (its verdicts on what
// follows are not held against the frame).
struct FrameCase {
    std::string name;
    // Runs only when the frames are written, not when the list is made, so it sees the fixture as
    // the cases before it left it.
    std::function<Bytes()> build;
    // An empty chain means that the chain is not compared.
    std::string protocols;
    // An empty value demands that tshark does not report the field; a value ending in a comma and
    // three dots fixes only its first occurrences.
    Fields fields;
    // Null when tshark can read the whole frame. Otherwise the text goes into the failure trace,
    // and together with an empty chain it turns the verdict check off.
    const char* unread = nullptr;
};

// What the UDP over IPv4 cases have in common; they add their lengths and replace what differs.
const Fields kIpv4Udp = {{"eth.type", "0x0800"},      {"ip.proto", "17"},
                         {"ip.checksum.status", "1"}, {"udp.srcport", "1021"},
                         {"udp.dstport", "1022"},     {"udp.checksum.status", "1"}};

// Entries of `more` win over those of `base`. The SNAP case uses this to turn the EtherType 0x0800
// into an expected absence, and the RPC cases to replace a port with 2049. The base is a copy, so
// the shared set stays as it is.
Fields With(Fields base, const Fields& more) {
    for (const auto& [k, v] : more) base[k] = v;
    return base;
}

TEST_F(BuilderFrames, TsharkReadsEveryKindAsBuilt) {
    // Declares `tshark` and leaves the test here when the program cannot run, before any frame is
    // built.
    DGN_TSHARK_OR_SKIP(tshark);
    // The expected lengths follow from the requested size. TCP/IPv4 at 200 bytes leaves 200 - 14 =
    // 186 for IP and 186 - 20 - 20 = 146 for TCP data; SNAP takes 8 more, giving 178 and 138. IPv6
    // does not count its own 40-byte header, so its payload length is 146 and the TCP data 126.
    // Tunnel frames list the outer value first.
    const std::vector<FrameCase> cases = {
        {"802.3 length",
         [&] { return Format(DGN_FORMAT_8023_LENGTH, 100); },
         "eth:llc:data",
         {{"eth.len", "86"}, {"eth.dst", "02:7a:5c:44:55:66"}},
         "the payload pattern behind the length field, which tshark reads as LLC"},
        {"stamped diagnostic",
         [&] { return Format(DGN_FORMAT_DIAGNOSTIC, 100); },
         "eth:ethertype:data",
         {{"eth.type", "0x8887"}},
         "the diagnostics' own ethertype 0x8887"},
        {"Ethernet II",
         [&] { return Format(DGN_HEADER_ETHERNET, 100); },
         "eth:ethertype:data",
         {{"eth.type", "0x8888"}},
         "the ethertype 0x8888 of a frame that carries no known protocol"},
        // The SNAP type names what follows, as an Ethernet II type does.
        {"SNAP",
         [&] { return Format(DGN_HEADER_SNAP, 100); },
         "eth:llc:data",
         {{"eth.len", "86"}, {"llc.type", "0x8888"}}},
        {"raw L2",
         [&] { return Format(DGN_HEADER_RAW_L2, 100); },
         "eth:llc:data",
         {{"eth.len", "86"}},
         "the payload pattern behind the length field, which tshark reads as LLC"},
        {"VLAN",
         [&] { return Format(DGN_HEADER_VLAN, 100); },
         "eth:ethertype:vlan:ethertype:data",
         {{"eth.type", "0x8100"},
          {"vlan.id", "1"},
          {"vlan.priority", "0"},
          {"vlan.etype", "0x8888"}}},
        {"VLAN SNAP",
         [&] { return Format(DGN_HEADER_VLAN_SNAP, 100); },
         "eth:ethertype:vlan:llc:data",
         {{"vlan.id", "1"}, {"llc.type", "0x8888"}}},
        {"VLAN priority",
         [&] {
             // No Ethernet header is pushed in this case: the VLAN header brings the two addresses
             // itself.
             Clear();
             Push(DGN_HEADER_UDP);
             Push(DGN_HEADER_IPV4);
             DGN_PACKET_HEADER* vlan = Push(DGN_HEADER_VLAN);
             // Offset 14 lies behind two 6-byte addresses and the 2-byte type 0x8100. The value is
             // 0xA123: priority 5 in the top three bits and VLAN ID 0x123, which is 291, in the
             // low twelve.
             DgnPut16(vlan->Header + 14, 5 << 13 | 0x123);
             return Stacked(120);
         },
         "eth:ethertype:vlan:ethertype:ip:udp:data",
         With(kIpv4Udp, {{"eth.type", "0x8100"},
                         {"vlan.id", "291"},
                         {"vlan.priority", "5"},
                         {"vlan.etype", "0x0800"},
                         {"ip.len", "102"},
                         {"udp.length", "82"}})},
        {"TCP/IPv4",
         [&] { return Format(DGN_FORMAT_TCP_IPV4, 200); },
         "eth:ethertype:ip:tcp:data",
         {{"eth.type", "0x0800"},
          {"ip.len", "186"},
          {"ip.proto", "6"},
          {"ip.checksum.status", "1"},
          {"tcp.srcport", "1021"},
          {"tcp.dstport", "1022"},
          {"tcp.hdr_len", "20"},
          {"tcp.len", "146"},
          {"tcp.checksum.status", "1"}}},
        {"TCP/IPv4/SNAP",
         [&] { return Format(DGN_FORMAT_TCP_IPV4_SNAP, 200); },
         "eth:llc:ip:tcp:data",
         {{"eth.len", "186"},
          {"llc.type", "0x0800"},
          {"ip.len", "178"},
          {"ip.checksum.status", "1"},
          {"tcp.len", "138"},
          {"tcp.checksum.status", "1"}}},
        {"UDP/IPv4", [&] { return Format(DGN_FORMAT_UDP_IPV4, 200); }, "eth:ethertype:ip:udp:data",
         With(kIpv4Udp, {{"ip.len", "186"}, {"udp.length", "166"}})},
        {"UDP/IPv4/SNAP", [&] { return Format(DGN_FORMAT_UDP_IPV4_SNAP, 200); },
         "eth:llc:ip:udp:data",
         With(
             kIpv4Udp,
             {{"eth.type", ""}, {"llc.type", "0x0800"}, {"ip.len", "178"}, {"udp.length", "158"}})},
        {"TCP/IPv6",
         [&] { return Format(DGN_FORMAT_TCP_IPV6, 200); },
         "eth:ethertype:ipv6:tcp:data",
         {{"eth.type", "0x86dd"},
          {"ipv6.plen", "146"},
          {"ipv6.nxt", "6"},
          {"tcp.len", "126"},
          {"tcp.checksum.status", "1"}}},
        {"UDP/IPv6",
         [&] { return Format(DGN_FORMAT_UDP_IPV6, 200); },
         "eth:ethertype:ipv6:udp:data",
         {{"ipv6.plen", "146"},
          {"ipv6.nxt", "17"},
          {"udp.length", "146"},
          {"udp.checksum.status", "1"}}},
        {"IPv6 with extension headers",
         [&] {
             // The 300 bytes leave 300 - 14 - 40 = 246 for the IPv6 payload. The extension headers
             // take 8 + 8 + 8 + 24 = 48 of it, which leaves the expected 198 for UDP.
             Clear();
             Push(DGN_HEADER_UDP);
             DGN_PACKET_HEADER* ip = Push(DGN_HEADER_IPV6);
             // One option of type 0x1E with 4 data bytes fills the 6 bytes; with the 2 bytes in
             // front of them the header is 8 bytes long and needs no padding.
             const uint8_t option[6] = {0x1E, 0x04, 0xAA, 0xBB, 0xCC, 0xDD};
             const uint8_t routing[6] = {253, 0, 0, 0, 0, 0};  // the experimental type
             // The zero after the type means that no segments are left, so the destination address
             // is the final one.
             const uint8_t fragment[6] = {0, 0, 0, 0, 0x12, 0x34};
             // A zero offset without the more-fragments bit describes a whole datagram, so tshark
             // goes on to decode the UDP behind it; 0x1234 is its identification.
             const uint8_t longer[20] = {0x1E, 0x12};
             // Unlike the stacked headers, extension headers are added in the order they have on
             // the wire. The hop-by-hop header comes first because IPv6 allows it only directly
             // behind the fixed header.
             _DgnAddIpv6ExtensionHeader(ip, 6, option, 0);
             _DgnAddIpv6ExtensionHeader(ip, 6, routing, 2);
             _DgnAddIpv6ExtensionHeader(ip, 6, fragment, 5);
             // 2 + 20 = 22 bytes are padded to 24. The length byte counts units of 8 bytes beyond
             // the first.
             _DgnAddIpv6ExtensionHeader(ip, 20, longer, 1);  // 24 bytes: length byte 2
             Push(DGN_HEADER_ETHERNET);
             return Stacked(300);
         },
         "eth:ethertype:ipv6:ipv6.hopopts:ipv6.routing:ipv6.fraghdr:ipv6.dstopts:udp:data",
         {{"ipv6.nxt", "0"},
          {"ipv6.plen", "246"},
          {"udp.length", "198"},
          {"udp.checksum.status", "1"}}},
        {"IPv4 alone",
         [&] { return Format(DGN_HEADER_IPV4, 100); },
         "eth:ethertype:ip:data",
         {{"ip.len", "86"}, {"ip.proto", "253"}, {"ip.checksum.status", "1"}},
         "IP protocol 253, kept for experiments"},
        {"IPv6 alone",
         [&] { return Format(DGN_HEADER_IPV6, 100); },
         "eth:ethertype:ipv6:data",
         {{"ipv6.plen", "46"}, {"ipv6.nxt", "59"}}},
        {"SCTP/IPv4",
         [&] { return Format(DGN_FORMAT_SCTP_IPV4, 200); },
         "eth:ethertype:ip:sctp",
         {{"ip.len", "176"},
          {"ip.proto", "132"},
          {"sctp.srcport", "1022"},
          {"sctp.dstport", "1021"},
          {"sctp.chunk_type", "7"},
          {"sctp.chunk_length", "142"},
          {"sctp.checksum.status", "1"}}},
        {"SCTP DATA and COOKIE ACK chunks",
         [&] {
             Clear();
             Push(DGN_HEADER_SCTP);
             Push(DGN_HEADER_IPV4);
             Push(DGN_HEADER_ETHERNET);
             const uint8_t data[10] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
             // Stacked sets this flag too, but only after the chunks have been added, and the SCTP
             // case before this one left it at 0.
             params_->EnableCustomProtocolInfo = 1;
             // A DATA chunk has 16 bytes of header, so 10 bytes of data give length 26, padded to
             // 28 in the packet. With the COOKIE ACK's 4, 12 bytes of SCTP header and 20 of IP
             // this makes the expected 64, although 100 bytes are asked for.
             _DgnAddSctpChunk(node_.get(), params_, 3, 0, data, sizeof data);
             _DgnAddSctpChunk(node_.get(), params_, 0, 11, nullptr, 0);
             return Stacked(100);
         },
         "eth:ethertype:ip:sctp:data",
         {{"ip.len", "64"},
          {"sctp.chunk_type", "0,11"},
          {"sctp.chunk_length", "26,4"},
          {"sctp.checksum.status", "1"}}},
        {"TCP over AH",
         [&] { return Format(DGN_HEADER_AH, 200); },
         "eth:ethertype:ip:ah:tcp:data",
         {{"ip.proto", "51"},
          {"ip.len", "165"},
          {"ip.checksum.status", "1"},
          {"tcp.srcport", "1025"},
          {"tcp.dstport", "23"},
          {"tcp.checksum.status", "1"}}},
        {"ESP",
         [&] {
             // TCP is stacked inside ESP, but the expected chain ends at ESP, because a reader
             // without the keys cannot look further.
             Clear();
             Push(DGN_HEADER_TCP);
             Push(DGN_HEADER_ESP);
             Push(DGN_HEADER_IPV4);
             Push(DGN_HEADER_ETHERNET);
             return Stacked(200);
         },
         "eth:ethertype:ip:esp",
         {{"ip.proto", "50"}, {"ip.len", "186"}, {"esp.spi", "0x00000001"}},
         "what ESP carries (ciphertext to any reader without its keys)"},
        {"RPC call", [&] { return Format(DGN_HEADER_RPC_CALL, 300); }, "eth:ethertype:ip:udp:data",
         With(kIpv4Udp, {{"udp.dstport", "2049"}, {"udp.length", "266"}}),
         "the file-service test's RPC call, whose words are its own (no transaction id, no "
         "credential flavours): tshark does not take it for RPC"},
        {"RPC reply", [&] { return Format(DGN_HEADER_RPC_REPLY, 300); },
         "eth:ethertype:ip:udp:data",
         With(kIpv4Udp, {{"udp.srcport", "2049"}, {"udp.length", "266"}}),
         "the file-service test's RPC reply, which answers no call tshark saw"},
        // The library gives the adapter UDP port 1023 for VXLAN; tshark is told so.
        {"TCP NVGRE",
         [&] { return Format(DGN_FORMAT_TCP_NVGRE, 300); },
         "eth:ethertype:vlan:ethertype:ip:gre:eth:ethertype:vlan:ethertype:ip:tcp:data",
         {{"vlan.id", "1,1"},
          {"ip.len", "282,236"},
          {"ip.proto", "47,6"},
          {"ip.checksum.status", "1,1"},
          {"gre.proto", "0x6558"},
          {"gre.key", "0x00000100"},
          {"tcp.len", "196"},
          {"tcp.checksum.status", "1"}}},
        {"UDP NVGRE",
         [&] { return Format(DGN_FORMAT_UDP_NVGRE, 300); },
         "eth:ethertype:vlan:ethertype:ip:gre:eth:ethertype:vlan:ethertype:ip:udp:data",
         {{"ip.len", "282,236"},
          {"gre.key", "0x00000100"},
          {"udp.length", "216"},
          {"udp.checksum.status", "1"}}},
        {"SCTP NVGRE",
         [&] { return Format(DGN_FORMAT_SCTP_NVGRE, 300); },
         "eth:ethertype:vlan:ethertype:ip:gre:eth:ethertype:vlan:ethertype:ip:sctp",
         {{"ip.len", "322,276"}, {"sctp.chunk_length", "242"}, {"sctp.checksum.status", "1"}}},
        {"TCP VXLAN",
         [&] { return Format(DGN_FORMAT_TCP_VXLAN, 300); },
         "eth:ethertype:vlan:ethertype:ip:udp:vxlan:eth:ethertype:vlan:ethertype:ip:tcp:data",
         {{"ip.len", "282,228"},
          {"udp.dstport", "1023"},
          {"udp.length", "262"},
          {"udp.checksum.status", "1"},
          {"vxlan.vni", "1"},
          {"tcp.len", "188"},
          {"tcp.checksum.status", "1"}}},
        {"UDP VXLAN",
         [&] { return Format(DGN_FORMAT_UDP_VXLAN, 300); },
         "eth:ethertype:vlan:ethertype:ip:udp:vxlan:eth:ethertype:vlan:ethertype:ip:udp:data",
         {{"ip.len", "282,228"},
          {"udp.dstport", "1023,1022"},
          {"udp.length", "262,208"},
          {"udp.checksum.status", "1,1"},
          {"vxlan.vni", "1"}}},
        {"SCTP VXLAN",
         [&] { return Format(DGN_FORMAT_SCTP_VXLAN, 300); },
         "eth:ethertype:vlan:ethertype:ip:udp:vxlan:eth:ethertype:vlan:ethertype:ip:sctp",
         {{"ip.len", "330,276"},
          {"udp.length", "310"},
          {"vxlan.vni", "1"},
          {"sctp.checksum.status", "1"}}},
        {"PTP",
         [&] { return Format(DGN_HEADER_PTP, 100); },
         "eth:ethertype:ptp",
         {{"eth.type", "0x88f7"},
          {"ptp.v2.versionptp", "2"},
          {"ptp.v2.messagetype", "0x01"},
          {"ptp.v2.messagelength", "86"}}},
        {"PTP follow-up",
         [&] {
             Clear();
             // Type 8 is the follow-up message. Its 34-byte PTP header and 10-byte timestamp make
             // 44 bytes, which is the requested 58 less the Ethernet header.
             _DgnAddPtpHeader(node_.get(), 8, 0x0102);
             Push(DGN_HEADER_ETHERNET);
             return Stacked(58);
         },
         "eth:ethertype:ptp",
         {{"ptp.v2.messagetype", "0x08"}, {"ptp.v2.messagelength", "44"}}},
        {"FCoE with device header",
         [&] { return Format(DGN_HEADER_FCOE_128, 200); },
         "eth:ethertype:vlan:ethertype:fcoe:fc:data",
         {{"vlan.id", "1"},
          {"vlan.etype", "0x8906"},
          {"fcoe.sof", "0x0e"},
          {"fcoe.eof", "0x42"},
          {"fcoe.crc.status", "1"},
          {"fc.r_ctl", "0x06"},
          {"fc.d_id", "00.00.22"},
          {"fc.s_id", "00.00.11"}}},
        {"FCoE",
         [&] { return Format(DGN_HEADER_FCOE_64, 200); },
         "eth:ethertype:vlan:ethertype:fcoe:fc:data",
         {{"fcoe.sof", "0x0e"}, {"fcoe.crc.status", "1"}}},
        {"FCoE, other start of frame",
         [&] { return Format(DGN_HEADER_FCOE_128_B, 200); },
         "eth:ethertype:vlan:ethertype:fcoe:fc:data",
         {{"fcoe.sof", "0x0d"}, {"fcoe.crc.status", "1"}}},
        {"FCoE without device header, other start of frame",
         [&] { return Format(DGN_HEADER_FCOE_64_B, 200); },
         "eth:ethertype:vlan:ethertype:fcoe:fc:data",
         {{"fcoe.sof", "0x0d"}, {"fcoe.crc.status", "1"}}},
        {"pause",
         [&] {
             // 60 bytes is the shortest Ethernet frame without its FCS. The builder writes into
             // this buffer and returns the length, to which the frame is then cut.
             Bytes f(60);
             // Only the first word matters to a plain pause: 0x1234 is the pause time, 4660 in
             // decimal.
             const uint16_t v[9] = {0x1234};
             f.resize(_DgnBuildMacControlFrame(node_.get(), nullptr, DGN_MAC_CONTROL_PAUSE, v,
                                               f.data()));
             return f;
         },
         "eth:ethertype:macc",
         {{"eth.type", "0x8808"}, {"macc.opcode", "0x0001"}, {"macc.pause_time", "4660"}}},
        {"priority pause",
         [&] {
             Bytes f(60);
             // The first word enables the classes: 0x0081 sets bits 0 and 7. The eight words after
             // it are the pause times of classes 0 to 7.
             const uint16_t v[9] = {0x0081, 1, 2, 3, 4, 5, 6, 7, 8};
             f.resize(_DgnBuildMacControlFrame(node_.get(), nullptr, DGN_MAC_CONTROL_PRIORITY_PAUSE,
                                               v, f.data()));
             return f;
         },
         "eth:ethertype:macc",
         {{"eth.type", "0x8808"}, {"macc.opcode", "0x0101"}, {"macc.cbfc.enbv", "0x0081"}}},
        {"congestion notification",
         [&] {
             Bytes f(60);
             // This kind of frame is built without any value words, so null is passed for them.
             f.resize(_DgnBuildMacControlFrame(node_.get(), nullptr, DGN_MAC_CONTROL_CONGESTION,
                                               nullptr, f.data()));
             return f;
         },
         "eth:ethertype:vlan:ethertype:data",
         {{"vlan.id", "0"}, {"vlan.etype", "0x8886"}},
         "the congestion notification behind its ethertype 0x8886"},
        // The custom tags: what lies in front of them is read, they themselves are not.
        {"TCP behind CTSL2",
         [&] { return Format(DGN_FORMAT_TCP_CTSL2, 200); },
         "",
         {{"eth.dst", "02:7a:5c:11:22:33,..."}, {"eth.type", "0x8100,..."}},
         "the CTSL2 tag behind the adapter's address and its VLAN tags"},
        {"TCP behind CTSL3",
         [&] { return Format(DGN_FORMAT_TCP_CTSL3, 200); },
         "eth:ethertype:ip:esp",
         {{"ip.proto", "50"}, {"ip.len", "165"}, {"ip.checksum.status", "1"}},
         "the CTSL3 tag, which the IPv4 header names by protocol 50 and tshark reads as ESP"},
        {"TCP behind SIA",
         [&] { return Format(DGN_FORMAT_TCP_SIA, 200); },
         "",
         {{"eth.dst", "02:7a:5c:11:22:33,..."}, {"eth.type", "0x8100,..."}},
         "the SIA tag behind the adapter's address and its VLAN tags"},
    };
    // Has to stay in scope until tshark has read the capture stored in it.
    testsupport::TempDir dir;
    const std::string file = dir.file("builder.pcap");
    sim::PcapWriter writer;
    std::string error;
    ASSERT_TRUE(writer.Open(file, &error)) << error;
    for (size_t i = 0; i < cases.size(); ++i) {
        const Bytes frame = cases[i].build();
        // An empty frame fails without ending the test, so the other cases are still built.
        EXPECT_FALSE(frame.empty()) << cases[i].name << " did not build";
        // The time stamps rise with the index, which keeps the capture in list order.
        ASSERT_TRUE(writer.Write(frame.data(), frame.size(), 1000 * (i + 1)));
    }
    // The capture must be complete on disk before tshark opens it by name.
    writer.Close();
    std::vector<dgntshark::Decoded> frames;
    // The rule matches UDP ports only, and no other case uses UDP port 1023, so it touches just
    // the VXLAN frames.
    ASSERT_TRUE(dgntshark::Decode(tshark, file, {"udp.port==1023,vxlan"}, &frames, &error))
        << error;
    // Must hold before the loop, which uses one index for both lists; with a frame missing, cases
    // would be compared with their neighbours' frames or read past the end.
    ASSERT_EQ(frames.size(), cases.size());
    for (size_t i = 0; i < cases.size(); ++i) {
        const FrameCase& c = cases[i];
        SCOPED_TRACE(c.name + (c.unread
                                   ? std::string(" (tshark has no dissector for ") + c.unread + ")"
                                   : ""));
        if (!c.protocols.empty()) {
            EXPECT_EQ(frames[i]["frame.protocols"], c.protocols);
        }
        // Comparing the text with an empty string prints every differing field at once when the
        // case fails.
        EXPECT_EQ(dgntshark::Mismatches(frames[i], c.fields), "");
        // Only a frame that is partly unreadable and has no expected chain skips the verdicts, as
        // with CTSL2 and SIA. An unread part alone does not excuse an error: the ESP frame is
        // still checked.
        if (c.unread == nullptr || !c.protocols.empty()) {
            EXPECT_EQ(dgntshark::Verdicts(frames[i]), "");
        }
    }
}

}  // namespace
