// The 10 GbE controller model's packet engine: transmit rings processed when software moves a
// tail, frames sent to the wire or turned back by a loopback into a receive ring, descriptors
// written back in the format the queue was given, and the counters that count them (the
// opening comment of tenx_model.h says what is and is not modelled).
#include <cstring>

#include "chipcode/tenx/tenx_devids.h"
#include "platform/sim/devices/tenx/tenx_model.h"

namespace sim::dev::tenx {

namespace {

constexpr uint32_t kTxQueues = 128;
constexpr uint32_t kRxQueues = 128;
constexpr uint32_t kTxBlock = 0x6000;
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

uint16_t FrameEthertype(const std::vector<uint8_t>& frame) {
    return frame.size() < 14 ? 0 : static_cast<uint16_t>(frame[12] << 8 | frame[13]);
}

uint32_t RxBlock(uint32_t q) {
    return q < 64 ? 0x1000 + 0x40 * q : 0xD000 + 0x40 * (q - 64);
}
uint32_t RxBufferControl(uint32_t q) {
    if (q <= 15) return 0x2100 + 4 * q;
    return q < 64 ? 0x1014 + 0x40 * q : 0xD014 + 0x40 * (q - 64);
}

uint64_t Address(uint32_t low, uint32_t high) {
    return uint64_t{high} << 32 | low;
}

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
    const uint64_t value = (high ? uint64_t{regs.Get(high)} << 32 : 0) | regs.Get(offset);
    const uint64_t sum = value + amount;
    regs.Set(offset, static_cast<uint32_t>(sum));
    if (high) regs.Set(high, static_cast<uint32_t>(sum >> 32));
}
}  // namespace

void TenxController::Transmit(uint32_t q) {
    const uint32_t block = kTxBlock + 0x40 * q;
    if (host_ == nullptr || !(PlainRead(block + 0x28, 4) & kQueueEnable)) return;
    if (profile_.macType != TENX_MAC_TARKA && !(PlainRead(kDmaTxCtl, 4) & 1)) return;
    const uint32_t count = PlainRead(block + 0x08, 4) / 16;
    if (count == 0) return;
    const uint64_t ring = Address(PlainRead(block, 4), PlainRead(block + 4, 4));
    const uint32_t tail = regs_.Get(block + 0x18) % count;
    uint32_t head = PlainRead(block + 0x10, 4) % count;
    std::vector<uint8_t> frame;
    uint32_t options = 0;
    TxOffloadContext context;
    while (head != tail) {
        uint32_t d[4] = {};
        if (!host_->DmaRead(ring + 16 * head, d, sizeof d)) break;
        if (complementedRings_) Complement(d, 4);
        if ((d[2] & kKindMask) == kKindContext) txContexts_[q] = TxOffloadContext{d[0], d[2]};
        if ((d[2] & kKindMask) == kKindAdvanced) {
            options |= d[3] & kChecksumOptions;
            context = txContexts_[q];
            // The SCTP CRC came with the later MACs.
            if (profile_.macType == TENX_MAC_TARKA && ((context.command >> 11) & 3) == 2)
                options &= ~kL4Option;
        }
        if ((d[2] & kKindMask) != kKindContext) {
            const uint32_t length = d[2] & 0xFFFF;
            const size_t at = frame.size();
            if (at + length <= kMaxFrame) {
                frame.resize(at + length);
                host_->DmaRead(Address(d[0], d[1]), frame.data() + at, length);
            }
            if (d[2] & kReportStatus) {
                uint32_t back = d[3] | kDone;
                if (complementedRings_) back = ~back;
                host_->DmaWrite(ring + 16 * head + 12, &back, 4);
            }
            if ((d[2] & kEop) && (d[2] & 0x20000000) == 0 && (d[2] & kTxVlan) &&
                frame.size() >= 12) {
                const uint16_t ethertype = static_cast<uint16_t>(PlainRead(kVlanControl, 4));
                const uint8_t tag[4] = {
                    static_cast<uint8_t>(ethertype >> 8), static_cast<uint8_t>(ethertype),
                    static_cast<uint8_t>(d[3] >> 24), static_cast<uint8_t>(d[3] >> 16)};
                frame.insert(frame.begin() + 12, tag, tag + 4);
            }
            if ((d[2] & kEop) && options != 0 && !frameFaults_.noChecksumInsert())
                InsertOffloadChecksums(&frame, context, options);
            if (d[2] & kEop) {
                options = 0;
                ++packets_.transmitted;
                Count(regs_, kGoodTx, 1);
                Count(regs_, kGoodTxOctetsLow, frame.size(), kGoodTxOctetsHigh);
                if (q < kCountedQueues) Count(regs_, kQueueTxPackets + 0x40 * q, 1);
                StampFrame(frame, true);
                if (Looped()) {
                    ++packets_.looped;
                    Receive(frame);
                } else if (LinkUp()) {
                    cable_.Transmit(frame, LinkMbps(), host_);
                }
                frame.clear();
            }
        }
        head = (head + 1) % count;
    }
    PlainWrite(block + 0x10, 4, head);
    const uint32_t writeBack = PlainRead(block + 0x38, 4);
    if (writeBack & 1)
        host_->DmaWrite(Address(writeBack & ~3u, PlainRead(block + 0x3C, 4)), &head, 4);
}

// Runs under the model's lock (from a tail write): the state is read directly.
bool TenxController::Looped() {
    if (PlainRead(kMacLoopback, 4) & kMacLoopbackEnable) return true;
    if (phy_ != nullptr) {
        if (phy_->Register(3, 0x0) & 0x4000) return true;
        if (phy_->Register(30, 0xC47A) & 0x800) return true;
    }
    if (PlugLinked()) return true;
    if (profile_.macType == TENX_MAC_TARKE) return (analog_[0x86] & 0x2) != 0;
    if (profile_.macType == TENX_MAC_TARKA) return (analog_[0x24] & 0x1) != 0;
    if (profile_.yorvaI2c) {
        // Either internal link's lane loopback, on port 0's registers or port 1's.
        for (uint32_t high : {0u, 0x4000u}) {
            if (SidebandRead(0x4E08 + high) & 0x20000) return true;
            if (SidebandRead(1u << 28 | (0x4000 + high)) & 0x20) return true;
        }
    }
    return false;
}

uint32_t TenxController::LinkMbps() const {
    static constexpr uint32_t kStandard[] = {10, 100, 1000, 10000};
    if (linkNonStandard_) return linkSpeedCode_ == 3 ? 2500 : 5000;
    return kStandard[linkSpeedCode_ & 3];
}

void TenxController::FromCable(const std::vector<uint8_t>& frame, uint64_t) {
    std::lock_guard<ModelLock> lock(mutex_);
    if (LinkUp()) Receive(frame);
}

void TenxController::Receive(const std::vector<uint8_t>& received) {
    std::vector<uint8_t> frame = received;
    const FrameFaults::Fate fate = frameFaults_.Next(&frame);
    if (fate.foreignBefore) ReceiveOne(FrameFaults::Foreign(frame), false);
    if (fate.deliver) ReceiveOne(frame, fate.crcError);
}

TenxController::ChecksumBits TenxController::Checksums(const std::vector<uint8_t>& frame) const {
    ChecksumBits bits;
    const ChecksumVerdict v = CheckChecksums(frame);
    const bool sctp = v.sctp && profile_.macType != TENX_MAC_TARKA;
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
        if (!(PlainRead(kVlanTable + 4 * (id >> 5), 4) >> (id & 31) & 1)) {
            ++packets_.filtered;
            return;
        }
    }
    if (!AddressAccepted(received)) {
        ++packets_.filtered;
        return;
    }
    const RxSteering steering = SteerReceive(received);
    for (uint32_t q = steering.picked ? steering.queue : 0; q < kRxQueues; ++q) {
        const uint32_t block = RxBlock(q);
        if (!(PlainRead(block + 0x28, 4) & kQueueEnable)) {
            // A frame steered to a queue that is off is lost.
            if (!steering.picked) continue;
            ++packets_.missed;
            Count(regs_, kMissed, 1);
            return;
        }
        const uint32_t count = PlainRead(block + 0x08, 4) / 16;
        const uint32_t head = count ? PlainRead(block + 0x10, 4) % count : 0;
        const uint32_t tail = count ? PlainRead(block + 0x18, 4) % count : 0;
        if (count == 0 || head == tail) {
            ++packets_.missed;
            Count(regs_, kMissed, 1);
            return;
        }
        const bool strip = tagged && !frameFaults_.noVlanStrip() &&
                           (profile_.macType == TENX_MAC_TARKA
                                ? (vlanControl & kVlanStripTarka) != 0
                                : (PlainRead(block + 0x28, 4) & kQueueVlanStrip) != 0);
        std::vector<uint8_t> frame = received;
        if (strip && frame.size() >= 16) frame.erase(frame.begin() + 12, frame.begin() + 16);
        const uint32_t vlan = strip ? kRxVlanPacket : 0, vlanTag = strip ? tag << 16 : 0;
        const uint64_t slot = Address(PlainRead(block, 4), PlainRead(block + 4, 4)) + 16 * head;
        uint32_t d[4] = {};
        host_->DmaRead(slot, d, sizeof d);
        if (complementedRings_) Complement(d, 4);
        const uint32_t control = PlainRead(RxBufferControl(q), 4);
        const uint32_t bufferBytes = (control & 0x3F ? control & 0x3F : 2) * 1024;
        const uint32_t length =
            static_cast<uint32_t>(frame.size() < bufferBytes ? frame.size() : bufferBytes);
        host_->DmaWrite(Address(d[0], d[1]), frame.data(), length);
        const ChecksumBits sums = Checksums(received);
        if (((control >> 25) & 0x7) == 1) {
            const bool hash = steering.rssType != 0 && steering.rssReported;
            uint32_t back[4] = {
                sums.packetType | (hash ? steering.rssType : 0), hash ? steering.rssHash : 0,
                kDone | 0x2 | vlan | sums.status | sums.errors << 24 | (crcError ? 1u << 24 : 0),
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
        Count(regs_, kGoodRxOctetsLow, length, kGoodRxOctetsHigh);
        if (q < kCountedQueues) Count(regs_, kQueueRxPackets + 0x40 * q, 1);
        return;
    }
}

}  // namespace sim::dev::tenx
