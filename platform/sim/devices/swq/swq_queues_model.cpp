// The DMA engine of the switch host function model: transmit rings with descriptor write-back,
// the switch's loopback, the receive rings, the VLAN table and the counters the frames feed.
#include <cstring>

#include "platform/sim/devices/frame_checksums.h"
#include "platform/sim/devices/frame_segmentation.h"
#include "platform/sim/devices/swq/swq_host.h"

namespace sim::dev::swq {

namespace {

// The rate of the switch's ports, at which a frame that leaves the host occupies the cable.
constexpr uint32_t kFabricMbps = 10000;

constexpr uint32_t kQueueStride = 64;
constexpr uint32_t kRxFirst = 0x4000;
constexpr uint32_t kTxFirst = 0x8000;
constexpr uint32_t kBaseLow = 0, kBaseHigh = 1, kLength = 2, kHead = 4, kTail = 5;
constexpr uint32_t kTxDescCtrl = 6;
constexpr uint32_t kRxQueueCtrl = 6;
constexpr uint32_t kRxBufferCtrl = 9;
constexpr uint32_t kTxPackets = 9, kTxBytes = 0xA;
constexpr uint32_t kRxPackets = 0xA, kRxDrops = 0xB, kRxBytes = 0xC;
constexpr uint32_t kTxEnable = 0x4000;
constexpr uint32_t kTxPush = 0x10000000;
constexpr uint32_t kRxEnable = 0x1;
constexpr uint32_t kRegLoopback = 0x1;
constexpr uint32_t kLoopbackBit = 0x4;
constexpr uint32_t kRegDmaCtrl = 0x20C3;
constexpr uint32_t kTxUnit = 0x1;
constexpr uint32_t kRxUnit = 0x10;
constexpr uint32_t kRegVlanTable = 0x14000;
constexpr uint32_t kPushWindow = 0x40000;
constexpr uint32_t kTxDescriptorBytes = 16;
constexpr uint32_t kRxDescriptorBytes = 32;
constexpr uint8_t kTxDone = 0x80;
constexpr uint8_t kTxChecksum = 0x4;  // byte 15: fill in the IPv4 header and TCP/UDP checksums
constexpr uint8_t kTxSegment = 0x8;   // byte 15: cut the TCP frame at the MSS of bytes 12-13
constexpr uint16_t kRxDone = 0x1;
constexpr uint16_t kRxEndOfPacket = 0x2;
constexpr uint16_t kRxIpChecked = 0x8;   // the IPv4 header checksum was checked
constexpr uint16_t kRxIpError = 0x8000;  // and was bad (the bit a damaged frame sets too)
constexpr uint16_t kRxCrcError = 0x8000;
constexpr uint32_t kMaxFrame = 16384;
constexpr size_t kKeptFrames = 256;
constexpr uint32_t kFaultBlockPca = 8;
constexpr uint32_t kFaultDmaRead = 1;
constexpr uint32_t kFaultDmaWrite = 2;

uint64_t Get64(const uint8_t* b) {
    uint64_t v = 0;
    std::memcpy(&v, b, 8);
    return v;
}

uint16_t Get16(const uint8_t* b) {
    return static_cast<uint16_t>(b[0] | b[1] << 8);
}

void Put16(uint8_t* b, uint16_t v) {
    b[0] = static_cast<uint8_t>(v);
    b[1] = static_cast<uint8_t>(v >> 8);
}

}  // namespace

bool SwqHost::QueueCounterRead(uint32_t index, uint32_t* value) const {
    if (index >= kTxFirst && index < kTxFirst + kQueueStride * kQueues) {
        const QueueCounters& c = counters_[(index - kTxFirst) / kQueueStride];
        switch ((index - kTxFirst) % kQueueStride) {
            case kTxPackets:
                *value = c.txPackets;
                return true;
            case kTxBytes:
                *value = static_cast<uint32_t>(c.txBytes);
                return true;
            case kTxBytes + 1:
                *value = static_cast<uint32_t>(c.txBytes >> 32) & 0xFFFF;
                return true;
            default:
                return false;
        }
    }
    if (index >= kRxFirst && index < kRxFirst + kQueueStride * kQueues) {
        const QueueCounters& c = counters_[(index - kRxFirst) / kQueueStride];
        switch ((index - kRxFirst) % kQueueStride) {
            case kRxPackets:
                *value = c.rxPackets;
                return true;
            case kRxDrops:
                *value = c.rxDrops;
                return true;
            case kRxBytes:
                *value = static_cast<uint32_t>(c.rxBytes);
                return true;
            case kRxBytes + 1:
                *value = static_cast<uint32_t>(c.rxBytes >> 32) & 0xFFFF;
                return true;
            default:
                return false;
        }
    }
    return false;
}

// Pull mode: every descriptor from the head to the tail, at once, while the unit and the queue
// are on.
void SwqHost::RunTransmit(uint32_t queue) {
    if (host_ == nullptr || (regs_[kRegDmaCtrl] & kTxUnit) == 0) return;
    uint32_t* r = &regs_[kTxFirst + kQueueStride * queue];
    if ((r[kTxDescCtrl] & kTxEnable) == 0 || (r[kTxDescCtrl] & kTxPush) != 0) return;
    const uint32_t count = r[kLength] / kTxDescriptorBytes;
    if (count == 0 || r[kHead] >= count || r[kTail] >= count) return;
    const uint64_t base = uint64_t{r[kBaseHigh]} << 32 | r[kBaseLow];
    while (r[kHead] != r[kTail]) {
        TransmitDescriptor(queue, base + uint64_t{r[kHead]} * kTxDescriptorBytes, nullptr);
        r[kHead] = (r[kHead] + 1) % count;
    }
}

// Push mode: the fourth word of descriptor `index` in the queue's window hands it over; its done
// bit goes to the ring's copy of it.
void SwqHost::PushDescriptor(uint32_t queue, uint32_t index) {
    if (host_ == nullptr || queue >= kQueues || (regs_[kRegDmaCtrl] & kTxUnit) == 0) return;
    uint32_t* r = &regs_[kTxFirst + kQueueStride * queue];
    if ((r[kTxDescCtrl] & kTxEnable) == 0 || (r[kTxDescCtrl] & kTxPush) == 0) return;
    const uint32_t count = r[kLength] / kTxDescriptorBytes;
    if (index >= count) return;
    const uint64_t base = uint64_t{r[kBaseHigh]} << 32 | r[kBaseLow];
    TransmitDescriptor(queue, base + uint64_t{index} * kTxDescriptorBytes,
                       &regs_[kPushWindow + 1024 * queue + 4 * index]);
    r[kHead] = (index + 1) % count;
}

// One descriptor, one frame: bytes 0-7 the buffer, 8-9 the length, 10-11 a VLAN to tag the
// frame with. The done bit goes back into the descriptor at `at` (the ring's copy in push mode).
void SwqHost::TransmitDescriptor(uint32_t queue, uint64_t at, const uint32_t* pushed) {
    uint8_t d[kTxDescriptorBytes] = {};
    if (pushed != nullptr) {
        std::memcpy(d, pushed, sizeof d);
    } else if (!host_->DmaRead(at, d, sizeof d)) {
        ++stats_[kDmaFaults];
        RecordFault(kFaultBlockPca, at, queue, kFaultDmaRead, queue);
        return;
    }
    const uint64_t buffer = Get64(d);
    const uint32_t length = Get16(d + 8);
    const uint16_t vlan = Get16(d + 10);
    std::vector<uint8_t> frame(length);
    const bool read =
        length != 0 && length <= kMaxFrame && host_->DmaRead(buffer, frame.data(), frame.size());
    d[15] |= kTxDone;
    if (!host_->DmaWrite(at, d, sizeof d))
        RecordFault(kFaultBlockPca, at, queue, kFaultDmaWrite, queue);
    if (!read) {
        ++stats_[kDmaFaults];
        RecordFault(kFaultBlockPca, buffer, queue, kFaultDmaRead, queue);
        return;
    }
    // What leaves: the segments of a frame cut at its MSS (each with its checksums), or the
    // frame with its checksums filled in when the descriptor asks for either.
    std::vector<std::vector<uint8_t>> out;
    const uint32_t mss = Get16(d + 12);
    if ((d[15] & kTxSegment) != 0 && mss != 0 && !frameFaults_.noChecksumInsert()) {
        out = SegmentTcpFrame(frame, mss);
    } else {
        if ((d[15] & kTxChecksum) != 0 && !frameFaults_.noChecksumInsert()) FillChecksums(&frame);
        out.push_back(std::move(frame));
    }
    for (std::vector<uint8_t>& f : out) {
        QueueCounters& c = counters_[queue];
        ++c.txPackets;
        c.txBytes = (c.txBytes + f.size()) & 0xFFFFFFFFFFFFull;
        ++stats_[kFramesSent];
        sent_.push_back(f);
        if (sent_.size() > kKeptFrames) sent_.erase(sent_.begin());
        Route(queue, std::move(f), vlan);
    }
}

// The checksums of an IPv4 frame (behind its Ethernet header and at most one VLAN tag): the
// header's, and the TCP or UDP checksum over the pseudo-header sum the driver left in its field.
void SwqHost::FillChecksums(std::vector<uint8_t>* frame) {
    const std::vector<uint8_t>& f = *frame;
    size_t ip = 14;
    if (f.size() > 18 && f[12] == 0x81 && f[13] == 0x00) ip = 18;
    if (f.size() < ip + 20 || f[ip - 2] != 0x08 || f[ip - 1] != 0x00 || (f[ip] >> 4) != 4) return;
    const size_t ihl = size_t{f[ip] & 0xFu} * 4;
    if (!InsertIpv4HeaderChecksum(frame, ip, ihl)) return;
    const uint8_t protocol = (*frame)[ip + 9];
    if (protocol == 6 || protocol == 17) InsertTransportChecksum(frame, ip + ihl, protocol == 17);
}

// The switch sends a frame back to the receive queue of the same number while the loopback is
// on; otherwise it goes on to the switch's ports (the cable of "peer", when there is one).
bool SwqHost::Looped(uint32_t queue) const {
    const int32_t vf = OwnerVf(queue);
    if (vf >= 0 && vfLoopback_[vf]) return true;
    return (regs_[kRegLoopback] & kLoopbackBit) != 0;
}

void SwqHost::Route(uint32_t queue, std::vector<uint8_t> frame, uint16_t vlan) {
    if (Looped(queue)) {
        ++stats_[kFramesLooped];
        wire_.Loop(frame, kFabricMbps);
        Receive(queue, std::move(frame), vlan);
        return;
    }
    ++stats_[kFramesToSwitch];
    // The switch's ports run at its fabric's rate; the faults were applied here already.
    if (wire_.Carry(&frame)) wire_.Transmit(std::move(frame), kFabricMbps, host_, false);
}

void SwqHost::Deliver(const std::vector<uint8_t>& frame) {
    std::lock_guard<ModelLock> lock(mutex_);
    Receive(0, frame, 0);
}

void SwqHost::Receive(uint32_t queue, std::vector<uint8_t> frame, uint16_t vlan) {
    const FrameFaults::Fate fate = frameFaults_.Next(&frame);
    if (fate.foreignBefore) ReceiveOne(queue, FrameFaults::Foreign(frame), 0, false);
    if (!fate.deliver) {
        ++stats_[kFramesLost];
        return;
    }
    ReceiveOne(queue, frame, vlan, fate.crcError);
}

bool SwqHost::VlanAccepted(uint16_t vlan) const {
    const uint32_t v = vlan & 0xFFF;
    return frameFaults_.vlanLeak() || ((regs_[kRegVlanTable + v / 32] >> (v % 32)) & 1) != 0;
}

// The frame fills the descriptor at the head while the head has not reached the tail; the
// write-back holds the status (done, end of packet, CRC error), the length and the VLAN tag.
void SwqHost::ReceiveOne(uint32_t queue, const std::vector<uint8_t>& untagged, uint16_t vlan,
                         bool crcError) {
    if (vlan != 0 && !VlanAccepted(vlan)) {
        ++stats_[kVlanRefused];
        return;
    }
    // The tag goes to the write-back, out of the frame; frames.no-vlan-strip leaves it in the
    // frame, and the write-back reports none.
    std::vector<uint8_t> tagged;
    if (vlan != 0 && frameFaults_.noVlanStrip() && untagged.size() >= 12) {
        tagged.assign(untagged.begin(), untagged.begin() + 12);
        const uint8_t tag[4] = {0x81, 0x00, static_cast<uint8_t>(vlan >> 8),
                                static_cast<uint8_t>(vlan & 0xFF)};
        tagged.insert(tagged.end(), tag, tag + 4);
        tagged.insert(tagged.end(), untagged.begin() + 12, untagged.end());
        vlan = 0;
    }
    const std::vector<uint8_t>& frame = tagged.empty() ? untagged : tagged;
    const RssVerdict rss = SpreadReceive(queue, frame);
    if (rss.spread) queue = rss.queue;
    QueueCounters& c = counters_[queue];
    uint32_t* r = &regs_[kRxFirst + kQueueStride * queue];
    const uint32_t count = r[kLength] / kRxDescriptorBytes;
    const uint32_t size = (r[kRxBufferCtrl] & 0xFF) << 8;
    const bool open = (regs_[kRegDmaCtrl] & kRxUnit) != 0 && (r[kRxQueueCtrl] & kRxEnable) != 0;
    if (!open || count == 0 || r[kHead] >= count || r[kHead] == r[kTail] ||
        frame.size() > (size == 0 ? 2048 : size)) {
        ++c.rxDrops;
        ++stats_[kReceiveDrops];
        return;
    }
    const uint64_t at =
        (uint64_t{r[kBaseHigh]} << 32 | r[kBaseLow]) + uint64_t{r[kHead]} * kRxDescriptorBytes;
    uint8_t d[16] = {};
    if (!host_->DmaRead(at, d, sizeof d) ||
        !host_->DmaWrite(Get64(d), frame.data(), frame.size())) {
        ++stats_[kDmaFaults];
        RecordFault(kFaultBlockPca, at, queue, kFaultDmaWrite, queue);
        return;
    }
    // An IPv4 frame's header checksum is checked on the way in.
    const bool ipv4 = IsIpv4Frame(frame);
    const bool badHeader = ipv4 && !Ipv4HeaderChecksumGood(frame) && !frameFaults_.checksumBlind();
    std::memset(d, 0, sizeof d);
    Put16(d + 8,
          static_cast<uint16_t>(kRxDone | kRxEndOfPacket | (ipv4 ? kRxIpChecked : 0) |
                                (badHeader ? kRxIpError : 0) | (crcError ? kRxCrcError : 0)));
    Put16(d + 12, static_cast<uint16_t>(frame.size()));
    Put16(d + 14, vlan);
    if (rss.spread) {
        d[0] = rss.type;
        std::memcpy(d + 4, &rss.hash, 4);
    }
    host_->DmaWrite(at, d, sizeof d);
    r[kHead] = (r[kHead] + 1) % count;
    ++c.rxPackets;
    c.rxBytes = (c.rxBytes + frame.size()) & 0xFFFFFFFFFFFFull;
    ++stats_[kFramesReceived];
}

}  // namespace sim::dev::swq
