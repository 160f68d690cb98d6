// The queues of the 40 GbE model: the PF's host memory cache as the controller sees it, and the
// transmit and receive rings whose contexts live there.
//
// What it models:
// - The cache: the object sizes and limits of the capability registers, the segment table
//   programmed through the SD data and command registers (direct 2 MB segments and paged ones
//   whose PD page names 4 KB pages), and the per-function base registers; a queue's context is
//   found there when the queue is enabled and whenever its tail moves.
// - Transmit: the enable register's status bit follows its request bit; a tail write sends the
//   descriptors from the head to the new tail at once: a data descriptor (type 0) is one frame
//   of its buffer length, a context descriptor (type 1) marks the next frame for the switch's
//   loopback or, with bit 4, for segmentation at the MSS of its bits 50-63 (each segment with
//   its IP and TCP checksums, frame_segmentation.h). Every descriptor taken is written back with
//   type 0xF, the head register moves and, when the context asks for it, the head is written to the
//   write-back address.
// - Where a frame goes: with the MAC loopback bit of this port's MAC control register, a
//   loopback the firmware set, the VSI's loopback flag or a switch-loopback context descriptor
//   it comes back to the receive queue of the same number (queue 0 when that one is not
//   enabled); otherwise it leaves on the link (kept for the tests) while the link is up, on the
//   cable to the peer (wire.h) with its wire time; a loopback plug in the cage returns it the
//   same way.
// - Receive: a frame goes into the buffer of the descriptor at the receive head while the head
//   has not reached the tail, cut to the context's buffer size, and the descriptor is written
//   back (done, end of packet, the packet type with a valid checksum status for IPv4, the
//   length); without a free descriptor the frame is dropped and counted. The packet type is 27
//   (IPv4/SCTP) for an SCTP frame, 23 (IPv4) for any other IPv4 frame and 1 otherwise.
// - The port's and the VSI's byte and packet counters of both directions and the discards.
// - VLAN tags: a data descriptor with the insert command (bit 7 of its second word) has the tag
//   of bits 48-63 inserted behind the addresses with ethertype 0x8100; an untagged frame gets
//   the port VLAN (the VSI's bytes 0x18-0x19) when the VSI's VLAN mode byte (0x1C) has bit 2,
//   which then also asks for no stripping (bits 3-4 set). A received frame with
//   that ethertype and a non-zero ID is discarded (counted) when the VSI has MAC/VLAN filters
//   and none of them names its ID; its tag is stripped into the write-back (status bit 2, the
//   tag in bits 16-31 of the first word) when the VSI's VLAN mode byte (0x1C) accepts tagged
//   frames (bits 0-1) and asks for stripping (bits 3-4 clear). frames.no-vlan-strip and
//   frames.vlan-leak break them.
// - The IPv4 header checksum of a received IPv4 frame: a wrong one sets error bit 3 (bit 22) of
//   the write-back; a wrong SCTP CRC-32C sets error bit 4 (bit 23); frames.checksum-blind
//   reports every one good.
// - Checksum insertion by a data descriptor's offload bits: the IP type (bits 9-10) 3 fills in
//   the IPv4 header checksum, the L4 type (bits 12-13) 1 the TCP and 3 the UDP checksum and 2
//   the SCTP CRC-32C, the
//   headers placed by the MAC length (bits 16-22, in 2-byte words) and the IP length (bits
//   23-29, in 4-byte words); the transport checksum field holds the pseudo-header sum and the
//   segment runs to the frame's end. It happens before a VLAN tag is inserted.
//   frames.no-checksum-insert sends the frames as they are.
//
// - Receive steering by address and wake-up: fty_rx_pools.cpp.
// - Addresses: once software has given a VSI MAC/VLAN filters, a frame is taken only when it
//   is a broadcast, its destination is one of the filters' addresses, or the VSI's promiscuous
//   flags (bit 0 unicast, bit 1 multicast) take its kind; frames.accept-all takes every frame.
//
// - Receive-side scaling: with bit 31 of the receive control register 0x245900 (the chip code
//   writes it directly or through the firmware), an IPv4 or IPv6 frame is hashed (rss_hash.h,
//   TCP ports for TCP, the addresses otherwise) under the 40-byte key of the words at 0x244800
//   + 128 i, and goes to the queue of the lookup table at 0x240000 + 128 i (four one-byte
//   entries a word; 512 entries with bit 16 of the filter control 0x1C0AC0, else 128) unless an
//   address or cloud filter steers it; the write-back holds the hash in the first word's upper
//   half, the filter status (bits 12-13) 3 and the packet type of its hash (26 IPv4 with TCP,
//   23 IPv4, 92 IPv6 with TCP, 89 IPv6). frames.rss-wrong-queue places it on the next queue.
//
// What it does not model: the broadcast promiscuous flag (broadcasts are
// always taken), interrupts, or the queues' state across a reset (software sets the queues up
// again after one).
#include <algorithm>
#include <array>
#include <cstring>

#include "platform/sim/clock.h"
#include "platform/sim/devices/frame_checksums.h"
#include "platform/sim/devices/frame_segmentation.h"
#include "platform/sim/devices/fty/fty_model.h"
#include "platform/sim/devices/rss_hash.h"

namespace sim::dev {

namespace {

constexpr uint32_t kTxEnable = 0x100000;
constexpr uint32_t kRxEnable = 0x120000;
constexpr uint32_t kTxTail = 0x108000;
constexpr uint32_t kTxHead = 0xE4000;
constexpr uint32_t kRxTail = 0x128000;
constexpr uint32_t kQueueRegisters = 1536;
constexpr uint32_t kQueueStatus = 0x4;
constexpr uint32_t kTxContextBytes = 128;
constexpr uint32_t kRxContextBytes = 32;
constexpr uint16_t kVsiSeidBase = 512;
constexpr uint64_t kTxInsertTag = 0x80;
constexpr uint16_t kVlanEthertype = 0x8100;
constexpr size_t kVsiVlanMode = 0x1C;
constexpr size_t kVsiPortVlan = 0x18;
constexpr uint8_t kInsertPortVlan = 0x4;
constexpr uint64_t kRxTagStripped = 0x4;
constexpr uint64_t kRxIpHeaderError = uint64_t{1} << 22;
constexpr uint64_t kRxL4Error = uint64_t{1} << 23;
constexpr uint64_t kRxOuterIpError = uint64_t{1} << 24;
// A UDP datagram sent without a checksum (0): its checksum is not checked, but it is UDP.
bool UdpWithoutChecksum(const std::vector<uint8_t>& frame) {
    constexpr size_t kIp = 14;
    if (frame.size() < kIp + 20 || frame[kIp + 9] != 17) return false;
    const size_t at = kIp + size_t{frame[kIp] & 0xFu} * 4;
    const bool later = ((frame[kIp + 6] << 8 | frame[kIp + 7]) & 0x1FFF) != 0;
    return !later && at + 8 <= frame.size() && frame[at + 6] == 0 && frame[at + 7] == 0;
}

// Receive packet types of the family's table: layer 2 only, and IPv4 plain, UDP, TCP, SCTP;
// IPv6 plain and TCP.
constexpr uint64_t kPtypeL2 = 1, kPtypeIpv4 = 23, kPtypeIpv4Udp = 24, kPtypeIpv4Tcp = 26,
                   kPtypeIpv4Sctp = 27, kPtypeIpv6 = 89, kPtypeIpv6Tcp = 92;

// Receive-side scaling's registers and the hash's packet types by RSS type (rss_hash.h).
constexpr uint32_t kRssControl = 0x245900;
constexpr uint32_t kRssOn = 0x80000000;
constexpr uint32_t kRssKey = 0x244800;
constexpr uint32_t kRssTable = 0x240000;
constexpr uint32_t kFilterControl = 0x1C0AC0;
constexpr uint32_t kFilterLut512 = 0x10000;
constexpr uint32_t kRssRegisterStride = 128;
constexpr uint32_t kRssQueues = 64;  // the queues a PF's lookup table can name
// The fields the hash covers: IPv4 with TCP, IPv4, IPv6, IPv6 with TCP (rss_hash.h).
constexpr uint32_t kRssAllFields = 0x330000;
uint64_t RssPacketType(uint32_t type) {
    switch (type) {
        case 1:
            return kPtypeIpv4Tcp;
        case 2:
            return kPtypeIpv4;
        case 3:
            return kPtypeIpv6Tcp;
        default:
            return kPtypeIpv6;
    }
}

// Port and VSI counters (low register; the high one follows for the 64-bit ones).
constexpr uint32_t kRxBytes = 0x300000;
constexpr uint32_t kRxPackets = 0x3005A0;
constexpr uint32_t kRxDiscards = 0x300080;
constexpr uint32_t kTxBytes = 0x300680;
constexpr uint32_t kTxPackets = 0x3009C0;
constexpr uint32_t kVsiRxBytes = 0x358000;
constexpr uint32_t kVsiRxPackets = 0x36C000;
constexpr uint32_t kVsiTxBytes = 0x328000;
constexpr uint32_t kVsiTxPackets = 0x33C000;

uint64_t Bits(const uint8_t* bytes, unsigned lsb, unsigned width) {
    uint64_t value = 0;
    for (unsigned i = 0; i < width; ++i) {
        const unsigned bit = lsb + i;
        if ((bytes[bit / 8] >> (bit % 8)) & 1) value |= uint64_t{1} << i;
    }
    return value;
}

uint64_t Get64(const uint8_t* b) {
    uint64_t v = 0;
    std::memcpy(&v, b, 8);
    return v;
}

void Put64(uint8_t* b, uint64_t v) {
    std::memcpy(b, &v, 8);
}

}  // namespace

void FtyAdapter::AddQueueEngineRegisters() {
    auto constant = [this](uint32_t offset, const char* name, uint32_t value) {
        regs_.Add({.offset = offset, .name = name, .reset = value, .readOnly = ~0u});
    };
    constant(fty::kRegHmcTxMax, "HMC_QUEUE_MAX", kQueueRegisters);
    constant(fty::kRegHmcTxSize, "HMC_TX_SIZE", 7);
    constant(fty::kRegHmcRxSize, "HMC_RX_SIZE", 5);
    constant(fty::kRegHmcFcoeMax, "HMC_FCOE_MAX", 0x1000);
    constant(fty::kRegHmcFcoeSize, "HMC_FCOE_SIZE", 6);
    constant(fty::kRegHmcFilterMax, "HMC_FILTER_MAX", 0x1000);
    constant(fty::kRegHmcFilterSize, "HMC_FILTER_SIZE", 6);
    regs_.Add({.offset = fty::kRegSdCommand,
               .name = "SD_COMMAND",
               .onWrite = [this](const RegisterWrite&, uint32_t* stored) {
                   if ((*stored & 0x80000000u) == 0) return;
                   const uint32_t low = RegRead(fty::kRegSdDataLow);
                   HmcSegment& sd = segments_[*stored & 0xFFF];
                   sd.valid = (low & 1) != 0;
                   sd.direct = (low & 2) != 0;
                   sd.pa = uint64_t{RegRead(fty::kRegSdDataHigh)} << 32 | (low & ~0xFFFu);
                   *stored &= ~0x80000000u;
               }});
    for (uint32_t q = 0; q < kQueueRegisters; ++q) {
        for (bool tx : {true, false}) {
            regs_.Add({.offset = (tx ? kTxEnable : kRxEnable) + 4 * q,
                       .name = tx ? "TX_ENABLE" : "RX_ENABLE",
                       .readOnly = kQueueStatus,
                       .onWrite = [this, q, tx](const RegisterWrite&, uint32_t* stored) {
                           const bool on = (*stored & 1) != 0;
                           *stored = on ? *stored | kQueueStatus : *stored & ~kQueueStatus;
                           if (tx) {
                               // A queue switched on starts from the start of the ring its
                               // context names, as its tail does once software set it up.
                               if (on != txQueues_[q].enabled) txQueues_[q].head = 0;
                               txQueues_[q].enabled = on;
                           } else {
                               rxQueues_[q].enabled = on;
                               if (!on) rxQueues_[q].head = 0;
                           }
                       }});
        }
        regs_.Add({.offset = kTxTail + 4 * q,
                   .name = "TX_TAIL",
                   .onWrite = [this, q](const RegisterWrite&, uint32_t* stored) {
                       Transmit(q, *stored);
                   }});
        regs_.Add({.offset = kTxHead + 4 * q,
                   .name = "TX_HEAD",
                   .onRead = [this, q](uint32_t) { return txQueues_[q].head; },
                   .onWrite = [this, q](const RegisterWrite&,
                                        uint32_t* stored) { txQueues_[q].head = *stored; }});
        regs_.Add({.offset = kRxTail + 4 * q,
                   .name = "RX_TAIL",
                   .onWrite = [this, q](const RegisterWrite&, uint32_t* stored) {
                       rxQueues_[q].tail = *stored;
                   }});
    }
}

bool FtyAdapter::ContextAddress(uint32_t kind, uint32_t queue, uint64_t* pa) {
    const uint32_t function = pf_;
    const uint32_t base = RegRead(fty::kRegHmcBase + 0x200 * (kind - 1) + 4 * function) * 512;
    const uint32_t count = RegRead(fty::kRegHmcCount + 0x200 * (kind - 1) + 4 * function);
    if (queue >= count) return false;
    const uint64_t size = kind == 1 ? kTxContextBytes : kRxContextBytes;
    const uint64_t address = base + size * queue;
    auto it = segments_.find(static_cast<uint32_t>(address >> 21));
    if (it == segments_.end() || !it->second.valid) return false;
    const HmcSegment& sd = it->second;
    if (sd.direct) {
        *pa = sd.pa + (address & 0x1FFFFF);
        return true;
    }
    uint64_t slot = 0;
    if (!host_->DmaRead(sd.pa + ((address >> 12) & 511) * 8, &slot, 8) || (slot & 1) == 0)
        return false;
    *pa = (slot & ~uint64_t{0xFFF}) + (address & 0xFFF);
    return true;
}

bool FtyAdapter::ReadContext(uint32_t kind, uint32_t queue, uint8_t* bytes, uint32_t size) {
    uint64_t pa = 0;
    return ContextAddress(kind, queue, &pa) && host_->DmaRead(pa, bytes, size);
}

bool FtyAdapter::InLoopback() {
    const uint32_t port = layout_->ports == 0 ? 0 : pf_ % layout_->ports;
    if ((RegRead(0x1E2000 + 4 * port) & 0x8000) != 0) return true;
    if ((RegRead(0x1E3050 + 4 * port) & 0x1) != 0) return true;
    if (loopback_ != 0) return true;
    auto vsi = vsis_.find(static_cast<uint16_t>(kVsiSeidBase + pf_));
    return vsi != vsis_.end() && vsi->second.size() > 3 && (vsi->second[3] & 0x40) != 0;
}

void FtyAdapter::Count(uint32_t low, uint64_t add) {
    const uint64_t value = (uint64_t{RegRead(low + 4)} << 32 | RegRead(low)) + add;
    plain_[low] = static_cast<uint32_t>(value);
    plain_[low + 4] = static_cast<uint32_t>(value >> 32);
}

void FtyAdapter::Transmit(uint32_t queue, uint32_t tail) {
    TxQueueState& q = txQueues_[queue];
    if (!q.enabled) return;
    uint8_t context[kTxContextBytes] = {};
    if (!ReadContext(1, queue, context, sizeof context)) return;
    const uint64_t ring = Bits(context, 32, 57) * 128;
    const uint32_t length = static_cast<uint32_t>(Bits(context, 161, 13));
    if (length == 0 || tail >= length) return;
    const uint32_t port = layout_->ports == 0 ? 0 : pf_ % layout_->ports;
    bool switchLoopback = false;
    uint64_t tunnelContext = 0;  // the first quad of the context descriptor before the data
    uint32_t mss = 0;            // a segmentation context's MSS for the next frame
    while (q.head != tail) {
        uint8_t d[16];
        const uint64_t at = ring + uint64_t{q.head} * 16;
        if (!host_->DmaRead(at, d, sizeof d)) break;
        uint64_t q1 = Get64(d + 8);
        const uint64_t type = q1 & 0xF;
        if (type == 1) {
            switchLoopback = (q1 & 0x300) != 0;
            tunnelContext = Get64(d);
            // A segmentation context: the MSS in bits 50-63.
            if ((q1 & 0x10) != 0) mss = static_cast<uint32_t>(q1 >> 50);
        } else if (type == 0) {
            const uint32_t bytes = static_cast<uint32_t>((q1 >> 34) & 0x3FFF);
            std::vector<uint8_t> whole(bytes);
            if (bytes != 0 && host_->DmaRead(Get64(d), whole.data(), bytes)) {
                // Cut at the context's MSS, each segment with its own IP and TCP checksums.
                // A frame other than TCP over IPv4 is not cut, and gets the checksums its data
                // descriptor asks for.
                const bool cut = mss != 0 && LayoutTcpFrame(whole).ok;
                std::vector<std::vector<uint8_t>> frames;
                if (cut)
                    frames = SegmentTcpFrame(whole, mss);
                else
                    frames.push_back(std::move(whole));
                for (std::vector<uint8_t>& frame : frames) {
                    if (!cut && !InsertTunnelOffloads(&frame, q1, tunnelContext))
                        InsertChecksums(&frame, q1);
                    InsertVlanTag(&frame, q1);
                    Count(kTxBytes + 8 * port, frame.size());
                    Count(kTxPackets + 8 * port, 1);
                    Count(kVsiTxBytes + 8 * pf_, frame.size());
                    Count(kVsiTxPackets + 8 * pf_, 1);
                    if (SwitchInVeb(queue, frame)) {
                        // switched between two VSIs of a VEB: it never reaches the port
                    } else if (switchLoopback || InLoopback() || (loopbackPlug_ && linkUp_)) {
                        cable_.Loop(frame, LinkMbps());
                        StampTransmitted(frame, Clock::NowNs());
                        Deliver(queue, frame);
                    } else if (LinkUp()) {
                        wire_.push_back(frame);
                        StampTransmitted(frame, cable_.Transmit(frame, LinkMbps(), host_));
                    }
                }
            }
            switchLoopback = false;
            tunnelContext = 0;
            mss = 0;
        }
        q1 = (q1 & ~uint64_t{0xF}) | 0xF;
        Put64(d + 8, q1);
        host_->DmaWrite(at, d, sizeof d);
        q.head = (q.head + 1) % length;
    }
    if (Bits(context, 160, 1) != 0) {
        const uint32_t head = q.head;
        host_->DmaWrite(Bits(context, 192, 64), &head, sizeof head);
    }
}

void FtyAdapter::Deliver(uint32_t txQueue, const std::vector<uint8_t>& received,
                         const VsiTarget* to) {
    std::vector<uint8_t> frame = received;
    const FrameFaults::Fate fate = frameFaults_.Next(&frame);
    if (fate.foreignBefore) DeliverOne(txQueue, FrameFaults::Foreign(frame), false, to);
    if (fate.deliver) DeliverOne(txQueue, frame, fate.crcError, to);
}

void FtyAdapter::InsertVlanTag(std::vector<uint8_t>* frame, uint64_t q1) {
    if (frame->size() < 14) return;
    auto vsi = vsis_.find(static_cast<uint16_t>(kVsiSeidBase + pf_));
    const bool portTag = vsi != vsis_.end() && vsi->second.size() > kVsiVlanMode &&
                         (vsi->second[kVsiVlanMode] & kInsertPortVlan) != 0;
    uint16_t tag = 0;
    if ((q1 & kTxInsertTag) != 0)
        tag = static_cast<uint16_t>(q1 >> 48);
    else if (portTag &&
             !((*frame)[12] == (kVlanEthertype >> 8) && (*frame)[13] == (kVlanEthertype & 0xFF)))
        tag = static_cast<uint16_t>(vsi->second[kVsiPortVlan] | vsi->second[kVsiPortVlan + 1] << 8);
    else
        return;
    const uint8_t bytes[4] = {kVlanEthertype >> 8, kVlanEthertype & 0xFF,
                              static_cast<uint8_t>(tag >> 8), static_cast<uint8_t>(tag)};
    frame->insert(frame->begin() + 12, bytes, bytes + 4);
}

void FtyAdapter::InsertChecksums(std::vector<uint8_t>* frame, uint64_t q1) const {
    if (frameFaults_.noChecksumInsert()) return;
    const uint64_t ipType = (q1 >> 9) & 0x3, l4Type = (q1 >> 12) & 0x3;
    const size_t mac = size_t{(q1 >> 16) & 0x7F} * 2, ip = size_t{(q1 >> 23) & 0x7F} * 4;
    if (ipType == 3) InsertIpv4HeaderChecksum(frame, mac, ip);
    if (l4Type == 1 || l4Type == 3) InsertTransportChecksum(frame, mac + ip, l4Type == 3);
    if (l4Type == 2) InsertSctpCrc(frame, mac + ip);
}

void FtyAdapter::MacVlanFilters(bool add, uint16_t seid, const std::vector<uint8_t>& entries,
                                uint16_t count) {
    constexpr uint16_t kIgnoreVlan = 0x4;
    QueueFilters(add, seid, entries, count);
    VebFilters(add, seid, entries, count);
    std::set<uint16_t>& ids = vlanFilters_[seid];
    std::set<std::array<uint8_t, 6>>& addresses = macFilters_[seid];
    for (size_t at = 0; at + 16 <= entries.size() && at / 16 < count; at += 16) {
        const uint16_t id = static_cast<uint16_t>((entries[at + 6] | entries[at + 7] << 8) & 0xFFF);
        const uint16_t flags = static_cast<uint16_t>(entries[at + 8] | entries[at + 9] << 8);
        std::array<uint8_t, 6> mac;
        std::copy(entries.begin() + at, entries.begin() + at + 6, mac.begin());
        if (!add) {
            ids.erase(id);
            addresses.erase(mac);
        } else {
            if ((flags & kIgnoreVlan) == 0) ids.insert(id);
            addresses.insert(mac);
        }
    }
}

bool FtyAdapter::AddressAccepted(uint16_t seid, const std::vector<uint8_t>& frame) const {
    constexpr uint16_t kUnicastPromiscuous = 0x1, kMulticastPromiscuous = 0x2;
    if (frame.size() < 14 || frameFaults_.acceptAll()) return true;
    auto filters = macFilters_.find(seid);
    if (filters == macFilters_.end() || filters->second.empty()) return true;
    const bool broadcast =
        std::all_of(frame.begin(), frame.begin() + 6, [](uint8_t b) { return b == 0xFF; });
    if (broadcast) return true;
    auto promiscuous = promiscuous_.find(seid);
    const uint16_t flags = promiscuous == promiscuous_.end() ? 0 : promiscuous->second;
    const bool multicast = (frame[0] & 1) != 0;
    if (flags & (multicast ? kMulticastPromiscuous : kUnicastPromiscuous)) return true;
    std::array<uint8_t, 6> to;
    std::copy(frame.begin(), frame.begin() + 6, to.begin());
    return filters->second.count(to) != 0;
}

void FtyAdapter::DeliverOne(uint32_t txQueue, const std::vector<uint8_t>& received, bool crcError,
                            const VsiTarget* to) {
    WakeUpOnFrame(received);
    const uint32_t port = layout_->ports == 0 ? 0 : pf_ % layout_->ports;
    const uint16_t seid = to != nullptr ? to->seid : static_cast<uint16_t>(kVsiSeidBase + pf_);
    const bool tagged = received.size() >= 18 && received[12] == (kVlanEthertype >> 8) &&
                        received[13] == (kVlanEthertype & 0xFF);
    const uint16_t tag = tagged ? static_cast<uint16_t>(received[14] << 8 | received[15]) : 0;
    if (!AddressAccepted(seid, received)) {
        Count(kRxDiscards + 8 * port, 1);
        return;
    }
    if (to == nullptr) StampReceived(received);
    if (tagged && (tag & 0xFFF) != 0 && !frameFaults_.vlanLeak()) {
        auto filters = vlanFilters_.find(seid);
        if (filters != vlanFilters_.end() && !filters->second.empty() &&
            filters->second.count(tag & 0xFFF) == 0) {
            Count(kRxDiscards + 8 * port, 1);
            return;
        }
    }
    auto vsi = vsis_.find(seid);
    const uint8_t mode =
        vsi != vsis_.end() && vsi->second.size() > kVsiVlanMode ? vsi->second[kVsiVlanMode] : 0;
    const bool strip =
        tagged && (mode & 0x3) != 0 && (mode & 0x18) == 0 && !frameFaults_.noVlanStrip();
    std::vector<uint8_t> frame = received;
    if (strip && frame.size() >= 16) frame.erase(frame.begin() + 12, frame.begin() + 16);
    RssResult rss;
    const bool hashed = to == nullptr && Rss(frame, &rss);
    uint32_t unsteered = rxQueues_[txQueue].enabled ? txQueue : 0;
    if (hashed) unsteered = RssQueue(rss.hash);
    uint32_t queue =
        to != nullptr ? to->queue : CloudQueue(seid, frame, SteeredQueue(seid, frame, unsteered));
    RxQueueState& q = rxQueues_[queue];
    uint8_t context[kRxContextBytes] = {};
    if (!q.enabled || !ReadContext(2, queue, context, sizeof context)) {
        Count(kRxDiscards + 8 * port, 1);
        return;
    }
    const uint64_t ring = Bits(context, 32, 57) * 128;
    const uint32_t count = static_cast<uint32_t>(Bits(context, 89, 13));
    const uint32_t buffer = static_cast<uint32_t>(Bits(context, 102, 7)) * 128;
    const uint32_t stride = Bits(context, 116, 1) != 0 ? 32 : 16;
    if (count == 0 || q.head == q.tail % count) {
        Count(kRxDiscards + 8 * port, 1);
        return;
    }
    uint8_t d[32] = {};
    const uint64_t at = ring + uint64_t{q.head} * stride;
    if (!host_->DmaRead(at, d, stride)) return;
    const uint32_t n = std::min<uint32_t>(static_cast<uint32_t>(frame.size()), buffer);
    host_->DmaWrite(Get64(d), frame.data(), n);
    const bool ipv4 = IsIpv4Frame(frame);
    const bool blind = frameFaults_.checksumBlind();
    bool badHeader = ipv4 && !Ipv4HeaderChecksumGood(frame) && !blind;
    const ChecksumVerdict verdict = ipv4 ? CheckChecksums(frame) : ChecksumVerdict{};
    const uint64_t ptype = hashed                                     ? RssPacketType(rss.type)
                           : !ipv4                                    ? kPtypeL2
                           : verdict.sctp                             ? kPtypeIpv4Sctp
                           : verdict.tcp                              ? kPtypeIpv4Tcp
                           : verdict.udp || UdpWithoutChecksum(frame) ? kPtypeIpv4Udp
                                                                      : kPtypeIpv4;
    bool l4Bad = (verdict.sctpBad || verdict.l4Bad) && !blind;
    bool outerBad = false;
    if (TunnelVerdicts(frame, &badHeader, &l4Bad, &outerBad) && blind)
        badHeader = l4Bad = outerBad = false;
    std::memset(d, 0, sizeof d);
    const uint64_t q1 = 0x3 | (ipv4 || hashed ? uint64_t{0x3000} : 0) | ptype << 30 |
                        uint64_t{n} << 38 | (crcError ? uint64_t{1} << 19 : 0) |
                        (badHeader ? kRxIpHeaderError : 0) | (l4Bad ? kRxL4Error : 0) |
                        (outerBad ? kRxOuterIpError : 0) | (strip ? kRxTagStripped : 0);
    Put64(d, (strip ? uint64_t{tag} << 16 : 0) | (hashed ? uint64_t{rss.hash} << 32 : 0));
    Put64(d + 8, q1);
    host_->DmaWrite(at, d, stride);
    q.head = (q.head + 1) % count;
    Count(kRxBytes + 8 * port, frame.size());
    Count(kRxPackets + 8 * port, 1);
    Count(kVsiRxBytes + 8 * pf_, frame.size());
    Count(kVsiRxPackets + 8 * pf_, 1);
}

bool FtyAdapter::Rss(const std::vector<uint8_t>& frame, RssResult* result) {
    if ((RegRead(kRssControl) & kRssOn) == 0 || frame.size() < 14) return false;
    uint8_t key[40];
    for (uint32_t i = 0; i < 10; ++i) {
        const uint32_t word = RegRead(kRssKey + kRssRegisterStride * i);
        for (uint32_t b = 0; b < 4; ++b) key[4 * i + b] = static_cast<uint8_t>(word >> (8 * b));
    }
    size_t at = 12;
    if (frame[12] == (kVlanEthertype >> 8) && frame[13] == (kVlanEthertype & 0xFF)) at = 16;
    if (frame.size() < at + 2) return false;
    const uint16_t ethertype = static_cast<uint16_t>(frame[at] << 8 | frame[at + 1]);
    return FrameRss(frame, at + 2, ethertype, kRssAllFields, key, result);
}

uint32_t FtyAdapter::RssQueue(uint32_t hash) {
    const uint32_t mask = (RegRead(kFilterControl) & kFilterLut512) != 0 ? 511 : 127;
    const uint32_t entry = hash & mask;
    const uint32_t word = RegRead(kRssTable + kRssRegisterStride * (entry >> 2));
    uint32_t queue = (word >> (8 * (entry & 3))) & 0xFF;
    if (frameFaults_.rssWrongQueue()) queue += 1;
    return queue % kRssQueues;
}

uint32_t FtyAdapter::LinkMbps() const {
    switch (fty::LinkSpeedOfPhyType(phyType_)) {
        case fty::kLinkSpeed100mb:
            return 100;
        case fty::kLinkSpeed1gb:
            return 1000;
        case fty::kLinkSpeed10gb:
            return 10000;
        case fty::kLinkSpeed20gb:
            return 20000;
        case fty::kLinkSpeed25gb:
            return 25000;
        default:
            return 40000;
    }
}

void FtyAdapter::FromCable(const std::vector<uint8_t>& frame, uint64_t arrivalNs) {
    std::lock_guard<ModelLock> lock(mutex_);
    rxArrivalNs_ = arrivalNs;
    if (LinkUp()) Deliver(0, frame);
    rxArrivalNs_ = 0;
}

std::vector<std::vector<uint8_t>> FtyAdapter::WireFrames() {
    std::lock_guard<ModelLock> lock(mutex_);
    return wire_;
}

}  // namespace sim::dev
