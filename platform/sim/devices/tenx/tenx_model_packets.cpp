// The 10 GbE controller model's packet engine: transmit rings processed when software moves a
// tail, frames sent to the wire or turned back by a loopback into a receive ring, descriptors
// written back in the format the queue was given, and the counters that count them (the
// opening comment of tenx_model.h says what is and is not modelled).
#include <cstring>

#include "platform/sim/devices/tenx/tenx_device_ids.h"
#include "platform/sim/devices/tenx/tenx_model.h"

namespace sim::dev::tenx {

namespace {

constexpr uint32_t kTxQueues = 128;
constexpr uint32_t kRxQueues = 128;
constexpr uint32_t kTxBlock = 0x6000;
// Bit 25 of the control word at block + 0x28, which transmit and receive rings share; later chips
// also keep the receive strip bit (kQueueVlanStrip) in that word.
constexpr uint32_t kQueueEnable = 0x02000000;
constexpr uint32_t kDmaTxCtl = 0x4A80;
constexpr uint32_t kRxCtrl = 0x3000;
constexpr uint32_t kMacLoopback = 0x4240;
constexpr uint32_t kMacLoopbackEnable = 0x8000;
constexpr uint32_t kMissed = 0x3FA0;
constexpr uint32_t kGoodRx = 0x4074, kGoodRxOctetsLow = 0x4088, kGoodRxOctetsHigh = 0x408C;
constexpr uint32_t kGoodTx = 0x4080, kGoodTxOctetsLow = 0x4090, kGoodTxOctetsHigh = 0x4094;
constexpr uint32_t kQueueTxPackets = 0x6030, kQueueRxPackets = 0x1030;
constexpr uint32_t kCountedQueues = 16;  // the queues whose packet counters the statistics read

// Descriptor words.
constexpr uint32_t kEop = 0x01000000;
constexpr uint32_t kReportStatus = 0x08000000;
// Covers bit 29 and the type bits 20-23. A legacy descriptor has bit 29 clear, so it equals
// neither kind below and is handled as plain data without checksum options.
constexpr uint32_t kKindMask = 0x20F00000;
constexpr uint32_t kKindContext = 0x20200000;
constexpr uint32_t kKindAdvanced = 0x20300000;
constexpr uint32_t kChecksumOptions = 0x300,
                   kL4Option = 0x200;  // w3 of an advanced data descriptor
constexpr uint32_t kDone = 0x1;
constexpr uint32_t kMaxFrame = 16384;
constexpr uint32_t kTxVlan = 0x40000000;   // legacy transmit: insert dword 3's tag
constexpr uint32_t kRxVlanPacket = 0x8;    // receive status: the tag was stripped
constexpr uint32_t kVlanControl = 0x5088;  // low half the VLAN ethertype, bit 30 filter on
constexpr uint32_t kVlanFilterOn = 0x40000000;
constexpr uint32_t kVlanStripTarka = 0x80000000;  // tarka strips for every queue
constexpr uint32_t kQueueVlanStrip = 0x40000000;  // later chips: per receive queue
constexpr uint32_t kVlanTable = 0xA000;
// The custom tag headers' registers: the first holds the tag's layout, the second its enable
// bit (31) and ethertype (bits 0-15).
constexpr uint32_t kCtsl2Layout = 0x5B80, kCtsl2Type = 0x5B84;
constexpr uint32_t kSiaLayout = 0x5B00, kSiaType = 0x5B04;
constexpr uint32_t kTagEnable = 0x80000000;

// Reads the big-endian type at bytes 12-13, so 08 00 gives 0x0800. A frame shorter than an
// Ethernet header gives 0, which the callers cannot mistake for a VLAN tag because they require a
// nonzero VLAN ethertype.
uint16_t FrameEthertype(const std::vector<uint8_t>& frame) {
    return frame.size() < 14 ? 0 : static_cast<uint16_t>(frame[12] << 8 | frame[13]);
}

// The receive rings lie in two ranges of 64: queue 63 is at 0x1FC0, queue 64 at 0xD000 and queue
// 65 at 0xD040.
uint32_t RxBlock(uint32_t q) {
    return q < 64 ? 0x1000 + 0x40 * q : 0xD000 + 0x40 * (q - 64);
}
// The first 16 queues use a compact array and the rest a word inside their own ring block: queue
// 15 is at 0x213C, queue 16 at 0x1414, queue 64 at 0xD014.
uint32_t RxBufferControl(uint32_t q) {
    if (q <= 15) return 0x2100 + 4 * q;
    return q < 64 ? 0x1014 + 0x40 * q : 0xD014 + 0x40 * (q - 64);
}

uint64_t Address(uint32_t low, uint32_t high) {
    return uint64_t{high} << 32 | low;
}

// Inverting twice gives the original back, so the same call decodes a descriptor read from a
// complemented ring and encodes one about to be written there.
void Complement(uint32_t* words, size_t count) {
    for (size_t k = 0; k < count; ++k) words[k] = ~words[k];
}

}  // namespace

void TenxController::AddPacketRegisters() {
    for (uint32_t q = 0; q < kTxQueues; ++q) {
        regs_.Add({.offset = kTxBlock + 0x40 * q + 0x18,
                   .name = "TDT",
                   .onWrite = [this, q](const RegisterWrite&, uint32_t*) { Transmit(q); }});
    }
    // The check for an existing register matters because AddFamilyRegisters adds some of the same
    // offsets (0x4074, 0x4080, 0x1030). Both sides test first, so the two methods may run in
    // either order.
    const auto counter = [this](uint32_t offset) {
        if (!regs_.Has(offset)) regs_.Add({.offset = offset, .name = "STAT", .readClear = ~0u});
    };
    for (uint32_t reg : {kGoodRx, kGoodRxOctetsLow, kGoodRxOctetsHigh, kGoodTx, kGoodTxOctetsLow,
                         kGoodTxOctetsHigh, kMissed})
        counter(reg);
    for (uint32_t q = 0; q < kCountedQueues; ++q) {
        counter(kQueueTxPackets + 0x40 * q);
        counter(kQueueRxPackets + 0x40 * q);
    }
}

namespace {
// Adds to a clear-on-read counter; a 64-bit counter keeps its high half in the next register.
void Count(RegisterFile& regs, uint32_t offset, uint64_t amount, uint32_t high = 0) {
    // With a high register the carry moves up: a low half of 0xFFFFFFC0 plus 0x80 leaves 0x40 and
    // adds one to the high half. Without one the count wraps at 32 bits. A high offset of 0 means
    // there is none.
    const uint64_t value = (high ? uint64_t{regs.Get(high)} << 32 : 0) | regs.Get(offset);
    const uint64_t sum = value + amount;
    regs.Set(offset, static_cast<uint32_t>(sum));
    if (high) regs.Set(high, static_cast<uint32_t>(sum >> 32));
}
}  // namespace

// Consumes descriptors from head to tail in one go, under the model's lock taken by the register
// write. The frame, its options and the engine words are locals, so the descriptors of a frame
// must be covered by a single tail move. Context descriptors are kept per queue in the object and
// carry over to later calls.
void TenxController::Transmit(uint32_t q) {
    const uint32_t block = kTxBlock + 0x40 * q;
    if (host_ == nullptr || txNeverDone_ || !(PlainRead(block + 0x28, 4) & kQueueEnable)) return;
    // Chips other than tarka have a global transmit DMA enable besides the queue's own. With it
    // off the head stays put, and a later tail write picks the descriptors up.
    if (profile_.macType != kMacTarka && !(PlainRead(kDmaTxCtl, 4) & 1)) return;
    // The length register holds bytes and a descriptor takes 16, so 4096 means 256 entries. A
    // length below 16 gives 0 and must return here, since the head and tail are reduced modulo
    // count below.
    const uint32_t count = PlainRead(block + 0x08, 4) / 16;
    if (count == 0) return;
    const uint64_t ring = Address(PlainRead(block, 4), PlainRead(block + 4, 4));
    const uint32_t tail = regs_.Get(block + 0x18) % count;
    uint32_t head = PlainRead(block + 0x10, 4) % count;
    std::vector<uint8_t> frame;
    uint32_t options = 0;
    TxOffloadContext context;
    TxFrame engines;
    while (head != tail) {
        uint32_t d[4] = {};
        // A failed read ends the walk with head still on this descriptor, so the head stored after
        // the loop makes the next tail write start from it again.
        if (!host_->DmaRead(ring + 16 * head, d, sizeof d)) break;
        if (complementedRings_) Complement(d, 4);
        // A context descriptor takes up a ring slot but adds no bytes to the frame and gets no
        // done bit. It replaces the queue's previous context, which the advanced data descriptors
        // that follow will use.
        if ((d[2] & kKindMask) == kKindContext) {
            txContexts_[q] = TxOffloadContext{d[0], d[2]};
            txContextWords_[q] = {d[0], d[1], d[2], d[3]};
        }
        if ((d[2] & kKindMask) == kKindAdvanced) {
            // Options are gathered with OR over the frame's descriptors, so a checksum request on
            // one of them applies to the whole frame. The end of the frame resets them.
            options |= d[3] & kChecksumOptions;
            context = txContexts_[q];
            engines.command |= d[2];
            engines.options |= d[3];
            engines.context = txContextWords_[q];
            // The SCTP CRC came with the later MACs.
            if (profile_.macType == kMacTarka && ((context.command >> 11) & 3) == 2)
                options &= ~kL4Option;
        }
        if ((d[2] & kKindMask) != kKindContext) {
            const uint32_t length = d[2] & 0xFFFF;
            const size_t at = frame.size();
            // A buffer that would take the frame beyond 16384 bytes is left out, yet its
            // descriptor still completes and the head moves on.
            if (at + length <= kMaxFrame) {
                frame.resize(at + length);
                host_->DmaRead(Address(d[0], d[1]), frame.data() + at, length);
            }
            // Just dword 3 is written back, at byte 12, with its other bits kept. On a
            // complemented ring the done bit shows as a zero: a dword of 0 becomes 1 and is stored
            // as 0xFFFFFFFE.
            if (d[2] & kReportStatus) {
                uint32_t back = d[3] | kDone;
                if (complementedRings_) back = ~back;
                host_->DmaWrite(ring + 16 * head + 12, &back, 4);
            }
            // The tag goes in on the last descriptor, once the frame is complete, between the MAC
            // addresses and the original ethertype. Its two value bytes are the high half of dword
            // 3: 0x00640000 inserts 00 64, VLAN 100.
            if ((d[2] & kEop) && (d[2] & 0x20000000) == 0 && (d[2] & kTxVlan) &&
                frame.size() >= 12) {
                const uint16_t ethertype = static_cast<uint16_t>(PlainRead(kVlanControl, 4));
                const uint8_t tag[4] = {
                    static_cast<uint8_t>(ethertype >> 8), static_cast<uint8_t>(ethertype),
                    static_cast<uint8_t>(d[3] >> 24), static_cast<uint8_t>(d[3] >> 16)};
                frame.insert(frame.begin() + 12, tag, tag + 4);
            }
            // The tunnel variant is tried first, and the plain insertion runs when it returns
            // false. The fault switch is tested before both, so with it set the frame leaves with
            // the checksum fields as software wrote them.
            if ((d[2] & kEop) && options != 0 && !frameFaults_.noChecksumInsert() &&
                !FillTunnelChecksums(&frame, engines.command, options))
                InsertOffloadChecksums(&frame, context, options);
            if (d[2] & kEop) InsertCmTag(&frame, q);
            if (d[2] & kEop) {
                options = 0;
                // One frame from the ring may come back as several, and the packet and octet
                // counters below count what comes out: three results raise kGoodTx by three.
                for (const std::vector<uint8_t>& out : TransmitEngines(std::move(frame), engines)) {
                    ++packets_.transmitted;
                    Count(regs_, kGoodTx, 1);
                    Count(regs_, kGoodTxOctetsLow, out.size(), kGoodTxOctetsHigh);
                    if (q < kCountedQueues) Count(regs_, kQueueTxPackets + 0x40 * q, 1);
                    StampFrame(out, true);
                    // The first matching path takes the frame: another pool, then a loopback, then
                    // the cable. Loopback is tested before the link, so it works with the link
                    // down. A frame that fits none of them is dropped here although it has been
                    // counted as sent.
                    if (SwitchedToAnotherPool(q, out)) {
                        Receive(out);
                    } else if (Looped()) {
                        ++packets_.looped;
                        cable_.Loop(out, LinkMbps());
                        Receive(out);
                    } else if (LinkUp()) {
                        cable_.Transmit(out, LinkMbps(), host_);
                    }
                }
                // State belonging to one frame must be reset before the next descriptor. The frame
                // was moved from, so clear() is what makes it empty again for sure.
                securedInFlight_ = false;
                engines = TxFrame{};
                frame.clear();
            }
        }
        head = (head + 1) % count;
    }
    PlainWrite(block + 0x10, 4, head);
    // Bit 0 enables reporting the new head to host memory, and the low two bits are not part of
    // the address: 0x1001 reports to 0x1000. This comes after the loop, so software sees one
    // update per tail write.
    const uint32_t writeBack = PlainRead(block + 0x38, 4);
    if (writeBack & 1)
        host_->DmaWrite(Address(writeBack & ~3u, PlainRead(block + 0x3C, 4)), &head, 4);
}

// Runs under the model's lock (from a tail write): the state is read directly.
bool TenxController::Looped() {
    if (PlainRead(kMacLoopback, 4) & kMacLoopbackEnable) return true;
    if (PhyLooped()) return true;
    if (PlugLinked()) return true;
    if (profile_.macType == kMacTarke) return (analog_[0x86] & 0x2) != 0;
    if (profile_.macType == kMacTarka) return (analog_[0x24] & 0x1) != 0;
    // The two reads differ in sideband type: the first key has type 0, the second type 1 in bits
    // 28-31, the packing SidebandKey uses.
    if (profile_.yorvaI2c) {
        // Either internal link's lane loopback, on port 0's registers or port 1's.
        for (uint32_t high : {0u, 0x4000u}) {
            if (SidebandRead(0x4E08 + high) & 0x20000) return true;
            if (SidebandRead(1u << 28 | (0x4000 + high)) & 0x20) return true;
        }
    }
    return false;
}

// Speed codes 0 to 3 map to 10, 100, 1000 and 10000. With the non-standard flag set and the
// current code equal to linkSpeedCode_, code 3 means 2500 and another code 5000.
uint32_t TenxController::LinkMbps() const {
    static constexpr uint32_t kStandard[] = {10, 100, 1000, 10000};
    const uint32_t code = SpeedCode();
    if (linkNonStandard_ && code == linkSpeedCode_) return linkSpeedCode_ == 3 ? 2500 : 5000;
    return kStandard[code & 3];
}

// Entry point for frames from outside, which is why it takes the lock. Transmit already runs under
// the lock and calls Receive directly for looped and switched frames. With the link down the frame
// is dropped uncounted.
void TenxController::FromCable(const std::vector<uint8_t>& frame, uint64_t) {
    std::lock_guard<ModelLock> lock(mutex_);
    if (LinkUp()) Receive(frame);
}

// Works on a copy because the fault stage gets a pointer to the frame and may alter it. One frame
// can lead to none, one or two deliveries, and an injected foreign frame goes ahead of the real
// one.
void TenxController::Receive(const std::vector<uint8_t>& received) {
    std::vector<uint8_t> frame = received;
    const FrameFaults::Fate fate = frameFaults_.Next(&frame);
    if (fate.foreignBefore) ReceiveOne(FrameFaults::Foreign(frame), false);
    if (fate.deliver) ReceiveOne(frame, fate.crcError);
}

// Returns where the IP header starts and sets *type to 0x0800 or 0x86DD; anything else gives 0 for
// both. Here at points to the current ethertype, not to a header: an untagged frame returns 14,
// one with a single VLAN tag 18. Offset 0 is free to mean none because the MAC addresses lie
// there.
size_t TenxController::L3HeaderOffset(const std::vector<uint8_t>& frame, uint16_t* type) {
    const auto typeAt = [&](size_t at) -> uint16_t {
        return at + 2 <= frame.size() ? static_cast<uint16_t>(frame[at] << 8 | frame[at + 1]) : 0;
    };
    // What follows a header without a next ethertype: the IP version says.
    const auto byVersion = [&](size_t at) -> size_t {
        const uint8_t version = at < frame.size() ? frame[at] >> 4 : 0;
        *type = version == 4 ? 0x0800 : version == 6 ? 0x86DD : 0;
        return *type != 0 ? at : 0;
    };
    const uint32_t vlanType = PlainRead(kVlanControl, 4) & 0xFFFF;
    size_t at = 12;
    *type = typeAt(at);
    for (int tags = 0; tags < 2 && (*type == vlanType || *type == 0x8100); ++tags) {
        at += 4;
        *type = typeAt(at);
    }
    const uint32_t ctsl2 = PlainRead(kCtsl2Type, 4), sia = PlainRead(kSiaType, 4);
    if ((ctsl2 & kTagEnable) && *type == (ctsl2 & 0xFFFF)) {
        // Bits 18-22 of the layout give the tag's size in 2-byte units after its ethertype. A
        // value of 3 at offset 12 moves to 12 + 2 + 6 = 20, where the next ethertype is read.
        at += 2 + 2 * ((PlainRead(kCtsl2Layout, 4) >> 18) & 0x1F);
        *type = typeAt(at);
    } else if ((sia & kTagEnable) && *type == (sia & 0xFFFF)) {
        const uint32_t layout = PlainRead(kSiaLayout, 4);
        size_t skip = at + 2;
        bool tagged = true;
        if (layout & 0x10000) {
            // The copy of the outer IP header and the GRE header that names the reserve
            // protocol; without it this is a plain frame of that ethertype.
            skip += (*type == 0x86DD ? 40 : 20);
            // The protocol is the second half of the 4-byte GRE header. For an IPv4 outer header
            // with the ethertype at 12, skip goes from 14 to 34, the protocol is read at 36 and
            // the tag starts at 38.
            tagged = typeAt(skip + 2) == (layout & 0xFFFF);
            skip += 4;
        }
        // When the protocol does not match, at and *type stay as they were, so the frame is still
        // recognised below as an ordinary IP frame.
        if (tagged) {
            skip += 2 * ((layout >> 18) & 0x1F);
            if (layout & 0x20000) return byVersion(skip);
            at = skip;
            *type = typeAt(at);
        }
    }
    if (*type != 0x0800 && *type != 0x86DD) {
        *type = 0;
        return 0;
    }
    return at + 2;
}

size_t TenxController::IpHeaderOffset(const std::vector<uint8_t>& frame) {
    uint16_t type = 0;
    const size_t at = L3HeaderOffset(frame, &type);
    return type == 0x0800 ? at : 0;
}

// The tunnel check gets the first say; otherwise the plain check runs for IPv4 frames. The error
// bits are kept in an 8-bit layout, which Deliver shifts by 24 for an advanced descriptor and by 8
// for a legacy one.
TenxController::ChecksumBits TenxController::Checksums(const std::vector<uint8_t>& frame) {
    ChecksumBits bits;
    if (TunnelChecksums(frame, &bits)) return bits;
    const size_t ip = IpHeaderOffset(frame);
    const ChecksumVerdict v = ip != 0 ? CheckChecksums(frame, ip) : ChecksumVerdict{};
    const bool sctp = v.sctp && profile_.macType != kMacTarka;
    // With this fault on, the status bits still claim that the checksums were examined, but a bad
    // one raises no error bit.
    const bool blind = frameFaults_.checksumBlind();
    if (v.ipv4) {
        bits.packetType |= 1u << 4;
        bits.status |= 0x40;                           // IPCS
        if (v.ipv4Bad && !blind) bits.errors |= 0x80;  // IPE
    }
    if (v.tcp) bits.packetType |= 1u << 8;
    if (v.udp) bits.packetType |= 1u << 9;
    if (sctp) bits.packetType |= 1u << 10;
    if (v.tcp || v.udp || sctp) {
        bits.status |= 0x20;                                                  // L4CS
        if ((v.l4Bad || (sctp && v.sctpBad)) && !blind) bits.errors |= 0x40;  // TCPE
    }
    return bits;
}

// Takes a frame through wake-up, filters, queue choice and coalescing to Deliver. Wake-up comes
// before the receive enable test, so a frame can wake the port while reception is off.
void TenxController::ReceiveOne(const std::vector<uint8_t>& received, bool crcError) {
    WakeUpOnFrame(received);
    if (!(PlainRead(kRxCtrl, 4) & 1)) return;
    // A frame with the VLAN ethertype: through the filter table when filtering is on.
    const uint32_t vlanControl = PlainRead(kVlanControl, 4);
    const bool tagged = received.size() >= 18 && (vlanControl & 0xFFFF) != 0 &&
                        FrameEthertype(received) == (vlanControl & 0xFFFF);
    const uint32_t tag = tagged ? uint32_t{received[14]} << 8 | received[15] : 0;
    if (tagged && (vlanControl & kVlanFilterOn) && !frameFaults_.vlanLeak()) {
        const uint32_t id = tag & 0xFFF;
        // The table has one bit per VLAN id, 32 to a word: id 100 is bit 4 of word 3, at 0xA00C.
        if (!(PlainRead(kVlanTable + 4 * (id >> 5), 4) >> (id & 31) & 1)) {
            ++packets_.filtered;
            return;
        }
    }
    if (!AddressAccepted(received)) {
        ++packets_.filtered;
        return;
    }
    // A filter's queue first: FCoE redirection, an ethertype filter, a five-tuple filter; then
    // RSS, the pool or traffic class the frame is for; otherwise the first enabled queue of the
    // VF pool it is for, or of the port. A picked queue that is off loses the frame (missed).
    uint32_t rssType = 0, rssHash = 0;
    int32_t chosen = FcoeQueue(received);
    // SteeredQueue is asked this early when an ethertype filter matches. For other frames it is
    // asked further down, after SteerReceive has picked no queue.
    if (chosen < 0 && EthertypeFilter(received) >= 0) chosen = SteeredQueue(received);
    if (chosen < 0) {
        const RxSteering steering = SteerReceive(received);
        if (steering.picked) chosen = static_cast<int32_t>(steering.queue);
        // The hash is reported even if steering picked no queue. A frame already placed by a
        // filter above skips this block and carries a hash type and value of 0.
        if (steering.rssType != 0 && steering.rssReported) {
            rssType = steering.rssType;
            rssHash = steering.rssHash;
        }
    }
    if (chosen < 0) chosen = SteeredQueue(received);
    if (chosen < 0) {
        uint32_t first = 0, end = kRxQueues;
        PoolQueues(received, &first, &end);
        for (uint32_t q = first; chosen < 0 && q < end; ++q)
            if (PlainRead(RxBlock(q) + 0x28, 4) & kQueueEnable) chosen = static_cast<int32_t>(q);
    }
    // With no enabled queue in the range the frame vanishes without raising the missed counter,
    // unlike a picked queue that is off, which Deliver counts.
    if (chosen < 0) return;
    const uint32_t q = static_cast<uint32_t>(chosen);
    // A frame with a CRC error is kept out of coalescing and goes to its own descriptor, where the
    // error bit can be reported.
    if (!crcError && Coalesce(q, received)) return;
    ReceiveExtra extra = SecurityChecks(received);
    extra.rssType = rssType;
    extra.rssHash = rssHash;
    Deliver(q, received, crcError, extra);
}

// Puts the frame into the single descriptor at head, then advances head. The frame data is written
// before the descriptor, so software that sees the done bit finds the buffer filled.
void TenxController::Deliver(uint32_t q, const std::vector<uint8_t>& received, bool crcError,
                             const ReceiveExtra& extra) {
    const uint32_t vlanControl = PlainRead(kVlanControl, 4);
    const bool tagged = received.size() >= 18 && (vlanControl & 0xFFFF) != 0 &&
                        FrameEthertype(received) == (vlanControl & 0xFFFF);
    const uint32_t tag = tagged ? uint32_t{received[14]} << 8 | received[15] : 0;
    const uint32_t block = RxBlock(q);
    if (!(PlainRead(block + 0x28, 4) & kQueueEnable)) {
        ++packets_.missed;
        Count(regs_, kMissed, 1);
        return;
    }
    const uint32_t count = PlainRead(block + 0x08, 4) / 16;
    const uint32_t head = count ? PlainRead(block + 0x10, 4) % count : 0;
    const uint32_t tail = count ? PlainRead(block + 0x18, 4) % count : 0;
    // Equal head and tail mean that software has given no free descriptor, so the frame is counted
    // as missed. A zero length is caught here too, before count is used as a divisor below.
    if (count == 0 || head == tail) {
        ++packets_.missed;
        Count(regs_, kMissed, 1);
        return;
    }
    const bool strip =
        tagged && !frameFaults_.noVlanStrip() &&
        (profile_.macType == kMacTarka ? (vlanControl & kVlanStripTarka) != 0
                                       : (PlainRead(block + 0x28, 4) & kQueueVlanStrip) != 0);
    std::vector<uint8_t> frame = received;
    if (strip && frame.size() >= 16) frame.erase(frame.begin() + 12, frame.begin() + 16);
    const uint32_t vlan = strip ? kRxVlanPacket : 0, vlanTag = strip ? tag << 16 : 0;
    const uint64_t slot = Address(PlainRead(block, 4), PlainRead(block + 4, 4)) + 16 * head;
    uint32_t d[4] = {};
    host_->DmaRead(slot, d, sizeof d);
    if (complementedRings_) Complement(d, 4);
    const uint32_t control = PlainRead(RxBufferControl(q), 4);
    // The size field counts kilobytes and 0 stands for 2: a field of 0 gives 2048 bytes, 4 gives
    // 4096. A longer frame is cut to one buffer rather than continued in the next.
    const uint32_t bufferBytes = (control & 0x3F ? control & 0x3F : 2) * 1024;
    const uint32_t length =
        static_cast<uint32_t>(frame.size() < bufferBytes ? frame.size() : bufferBytes);
    host_->DmaWrite(Address(d[0], d[1]), frame.data(), length);
    // The checks look at the frame as received, with a stripped tag still in place; L3HeaderOffset
    // steps over it.
    const ChecksumBits sums = Checksums(received);
    // Type 1 in bits 25-27 selects the advanced format, which overwrites all 16 bytes including
    // the buffer addresses. Other types get the legacy format, which touches just the last 8
    // bytes.
    if (((control >> 25) & 0x7) == 1) {
        // The count has four bits at 17-20, so it stops at 15: 20 merged frames are reported as 15
        // instead of spilling into bit 21.
        const uint32_t coalesced = (extra.coalesced < 16 ? extra.coalesced : 15) << 17;
        uint32_t back[4] = {sums.packetType | extra.packetType | coalesced | extra.rssType |
                                EthertypeFilterBits(received) | NfsPacketType(received),
                            extra.rssHash,
                            kDone | 0x2 | vlan | sums.status | extra.status | sums.errors << 24 |
                                (crcError ? 1u << 24 : 0),
                            length | vlanTag};
        if (complementedRings_) Complement(back, 4);
        host_->DmaWrite(slot, back, sizeof back);
    } else {
        uint32_t back[2] = {length, kDone | 0x2 | vlan | sums.status | sums.errors << 8 |
                                        (crcError ? 1u << 8 : 0) | vlanTag};
        if (complementedRings_) Complement(back, 2);
        host_->DmaWrite(slot + 8, back, sizeof back);
    }
    PlainWrite(block + 0x10, 4, (head + 1) % count);
    StampFrame(frame, false);
    ++packets_.received;
    Count(regs_, kGoodRx, 1);
    // Octets are counted from what was stored, after tag stripping and cutting, so the figure can
    // be lower than the size on the wire.
    Count(regs_, kGoodRxOctetsLow, length, kGoodRxOctetsHigh);
    if (q < kCountedQueues) Count(regs_, kQueueRxPackets + 0x40 * q, 1);
}
}  // namespace sim::dev::tenx
