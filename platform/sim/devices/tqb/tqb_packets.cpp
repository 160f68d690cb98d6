// The packet engine of model "tqb" (see tqb_model.h): the transmit ring, MAC loopback, the
// receive filters and ring, the counters and the FIFO.
#include <algorithm>
#include <cstring>

#include "platform/sim/devices/tqb/tqb_model.h"

namespace sim::dev {

namespace {

constexpr uint32_t kLinkMbps = 10000;
constexpr uint32_t kCtrlMacLoopback = 1u << 5;
constexpr uint32_t kLoopbackControlMac = 1u << 10;
constexpr uint32_t kRctlEnable = 1u << 1;
constexpr uint32_t kRctlUnicastPromiscuous = 1u << 3;
constexpr uint32_t kRctlMulticastPromiscuous = 1u << 4;
constexpr uint32_t kRctlBroadcast = 1u << 15;
constexpr uint32_t kTctlEnable = 1u << 1;
constexpr uint32_t kIcrTransmitDone = 1u << 0;
constexpr uint32_t kIcrReceive = 1u << 7;
constexpr uint32_t kRahValid = 1u << 31;

constexpr uint32_t kTxDataBits = 0x00F00000;
constexpr uint32_t kTxEndOfPacket = 1u << 24;
constexpr uint32_t kTxReportStatus = 1u << 27;
constexpr uint32_t kDone = 1u << 0;
constexpr uint32_t kRxEndOfPacket = 1u << 1;
constexpr uint32_t kDescriptorBytes = 16;
// Caps the bytes taken from one descriptor, not the length of a frame gathered from several.
constexpr uint32_t kLargestFrame = 0x4000;
constexpr uint32_t kCrcBytes = 4;

// Counters, by their low register.
constexpr uint32_t kGoodReceived = 0x2000, kOctetsReceived = 0x2008;
constexpr uint32_t kBroadcastsReceived = 0x2010, kMulticastsReceived = 0x2018;
constexpr uint32_t kMissed = 0x2048;
constexpr uint32_t kGoodSent = 0x2100, kOctetsSent = 0x2108;
constexpr uint32_t kBroadcastsSent = 0x2110, kMulticastsSent = 0x2118;

bool Broadcast(const std::vector<uint8_t>& frame) {
    return frame.size() >= 6 &&
           std::all_of(frame.begin(), frame.begin() + 6, [](uint8_t b) { return b == 0xFF; });
}

// Broadcast frames also have the group bit set; excluding them here keeps a frame from counting
// under both kinds and lets Accepts apply a separate rule to each.
bool Multicast(const std::vector<uint8_t>& frame) {
    return !frame.empty() && (frame[0] & 1) != 0 && !Broadcast(frame);
}

// The 4-byte blocks at 0x2000 and 0x2100 hold (low, high) pairs of 64-bit counters.
bool PairedBlock(uint32_t offset) {
    // The ranges take in the high halves, so 0x2044 is the partner of 0x2040. kMissed at 0x2048
    // lies just past them and is read as a single 32-bit counter.
    return (offset >= 0x2000 && offset <= 0x2044) || (offset >= 0x2100 && offset <= 0x2144);
}

}  // namespace

// Both registers must agree: the loopback bit in ctrl_ and the one in the loopback control
// register. A register not yet in the map counts as zero.
bool TqbAdapter::MacLoopback() const {
    auto it = regs_.find(tqb::kLoopbackControl);
    const uint32_t lanes = it == regs_.end() ? 0 : it->second;
    return (ctrl_ & kCtrlMacLoopback) && (lanes & kLoopbackControlMac);
}

void TqbAdapter::Count(uint32_t counter, uint64_t amount) {
    counters_[counter] += amount;
}

// Reading clears. The low half takes the whole 64-bit count and parks the upper bits under offset
// + 4, so the low half has to be read first. With 0x100000005 octets at 0x2008, that read gives 5,
// the next read of 0x200C gives 1, and another read of either gives 0.
uint32_t TqbAdapter::ReadCounter(uint32_t offset) {
    if (PairedBlock(offset) && (offset & 4) != 0) {
        // The high half of a pair: what the read of its low half left.
        const uint32_t value = latchedHigh_[offset];
        latchedHigh_[offset] = 0;
        return value;
    }
    auto it = counters_.find(offset);
    if (it == counters_.end()) return 0;
    const uint64_t value = it->second;
    counters_.erase(it);
    if (PairedBlock(offset)) {
        latchedHigh_[offset + 4] = static_cast<uint32_t>(value >> 32);
        return static_cast<uint32_t>(value);
    }
    // An unpaired counter has no register for its upper bits, so it sticks at the 32-bit maximum
    // instead of wrapping.
    return static_cast<uint32_t>(std::min<uint64_t>(value, 0xFFFFFFFFu));
}

// One array holds both FIFOs, the receive part first and the transmit part behind it, each a ring
// with its own write position. Old bytes are overwritten without a check.
void TqbAdapter::WriteFifo(bool transmit, const std::vector<uint8_t>& frame) {
    const uint32_t base = transmit ? tqb::kRxFifoBytes : 0;
    const uint32_t size = transmit ? tqb::kTxFifoBytes : tqb::kRxFifoBytes;
    uint32_t& next = transmit ? txFifoNext_ : rxFifoNext_;
    for (uint8_t byte : frame) {
        fifo_[base + next] = byte;
        next = (next + 1) % size;
    }
    next = (next + 3) & ~3u;  // every frame starts on a dword
    // Rounding up can land exactly on the size, which has to become 0 again before the next write
    // indexes the array.
    next %= size;
}

// Assembles a little-endian dword, wrapping byte by byte within the chosen part. It leaves the
// write positions alone.
uint32_t TqbAdapter::ReadFifo(bool transmit, uint32_t offset) const {
    const uint32_t base = transmit ? tqb::kRxFifoBytes : 0;
    const uint32_t size = transmit ? tqb::kTxFifoBytes : tqb::kRxFifoBytes;
    uint32_t value = 0;
    for (uint32_t i = 0; i < 4; ++i)
        value |= uint32_t{fifo_[base + (offset + i) % size]} << (8 * i);
    return value;
}

// Works through the descriptors from head up to the tail as it stood on entry; equal values mean
// an empty ring. The flag turns away a nested call, which would otherwise process the same
// descriptors again while this one is still on them.
void TqbAdapter::RunTransmit() {
    if (transmitting_ || host_ == nullptr) return;
    if ((regs_[tqb::kTctl] & kTctlEnable) == 0) return;
    const uint32_t count = regs_[tqb::kTdlen] / kDescriptorBytes;
    if (count == 0) return;
    transmitting_ = true;
    const uint64_t ring = uint64_t{regs_[tqb::kTdbah]} << 32 | regs_[tqb::kTdbal];
    std::vector<uint8_t> frame;
    uint32_t head = regs_[tqb::kTdh] % count;
    const uint32_t tail = regs_[tqb::kTdt] % count;
    while (head != tail) {
        const uint64_t at = ring + uint64_t{head} * kDescriptorBytes;
        uint32_t d[4] = {};
        // Head still points at the descriptor that could not be read, so a later run starts with
        // it again.
        if (!host_->DmaRead(at, d, sizeof d)) break;
        const uint32_t command = d[2];
        // A descriptor without these bits adds no bytes to the frame, but it can still ask for
        // status and it still moves the head.
        if (command & kTxDataBits) {
            const uint32_t length = std::min(command & 0xFFFF, kLargestFrame);
            const uint64_t buffer = uint64_t{d[1]} << 32 | d[0];
            // A frame may span descriptors: its bytes are appended here until one carries the
            // end-of-packet bit.
            const size_t start = frame.size();
            frame.resize(start + length);
            if (!host_->DmaRead(buffer, frame.data() + start, length)) frame.resize(start);
            if (command & kTxEndOfPacket) {
                Send(std::move(frame));
                frame.clear();
            }
        }
        if (command & kTxReportStatus) {
            d[3] |= kDone;
            // Writes back the status dword alone. Send has already run for a frame that ends here,
            // so a looped frame has been through Receive before its transmit descriptor shows
            // done.
            host_->DmaWrite(at + 12, &d[3], 4);
            icr_ |= kIcrTransmitDone;
        }
        head = (head + 1) % count;
        regs_[tqb::kTdh] = head;
    }
    transmitting_ = false;
}

// Counters and FIFO come before the wire's faults, so a frame the wire drops still counts as sent
// and the FIFO holds its bytes uncorrupted.
void TqbAdapter::Send(std::vector<uint8_t> frame) {
    ++stats_.framesSent;
    Count(kGoodSent, 1);
    Count(kOctetsSent, frame.size() + kCrcBytes);
    if (Broadcast(frame)) Count(kBroadcastsSent, 1);
    if (Multicast(frame)) Count(kMulticastsSent, 1);
    WriteFifo(true, frame);
    // Faults are applied ahead of the loopback branch so that looped frames suffer them too.
    if (!wire_.Carry(&frame)) {
        ++stats_.framesDropped;
        return;
    }
    if (MacLoopback()) {
        ++stats_.framesLooped;
        wire_.Loop(frame, kLinkMbps);
        Receive(frame);
        return;
    }
    // The last argument tells the wire that the faults are done. Applying them again would invert
    // the corrupted byte a second time and restore it.
    if (LinkUp()) wire_.Transmit(std::move(frame), kLinkMbps, host_, false);
}

bool TqbAdapter::Accepts(const std::vector<uint8_t>& frame) const {
    auto reg = [this](uint32_t offset) {
        auto it = regs_.find(offset);
        return it == regs_.end() ? 0u : it->second;
    };
    const uint32_t rctl = reg(tqb::kRctl);
    if (frame.size() < 6) return false;
    // Broadcast depends on its own enable bit alone; neither promiscuous bit lets it in.
    if (Broadcast(frame)) return (rctl & kRctlBroadcast) != 0;
    if (Multicast(frame)) {
        if (rctl & kRctlMulticastPromiscuous) return true;
        // Twelve bits from the last two address bytes select one of 4096 table bits: the upper
        // seven pick the register, the lower five the bit. For 01:00:5E:00:00:01 the hash is
        // 0x010, so register 0, bit 16.
        const uint32_t hash = ((frame[4] >> 4) | (uint32_t{frame[5]} << 4)) & 0xFFF;
        return (reg(tqb::kMta + 4 * (hash >> 5)) >> (hash & 0x1F)) & 1;
    }
    if (rctl & kRctlUnicastPromiscuous) return true;
    // The first address byte goes in the lowest bits: 02:00:00:00:00:01 gives low 0x00000002 and
    // high 0x0100.
    const uint32_t low = uint32_t{frame[0]} | uint32_t{frame[1]} << 8 | uint32_t{frame[2]} << 16 |
                         uint32_t{frame[3]} << 24;
    const uint32_t high = uint32_t{frame[4]} | uint32_t{frame[5]} << 8;
    for (uint32_t i = 0; i < 3; ++i) {
        const uint32_t rah = reg(tqb::kRal0 + 8 * i + 4);
        if ((rah & kRahValid) && (rah & 0xFFFF) == high && reg(tqb::kRal0 + 8 * i) == low)
            return true;
    }
    return false;
}

// Frames refused by the enable bit or the filters are dropped without touching the FIFO or the
// missed counter. An accepted frame enters the FIFO before the ring is checked, so one missed for
// lack of a descriptor is still there.
void TqbAdapter::Receive(const std::vector<uint8_t>& frame) {
    const uint32_t rctl = regs_[tqb::kRctl];
    if ((rctl & kRctlEnable) == 0 || !Accepts(frame) || host_ == nullptr) {
        ++stats_.framesDropped;
        return;
    }
    WriteFifo(false, frame);
    // The two-bit field doubles the size per step, from 2048 up to 16384 bytes. A frame has to fit
    // one buffer; it is not split over descriptors.
    const uint32_t bufferBytes = 2048u << ((rctl >> 16) & 3);
    const uint32_t count = regs_[tqb::kRdlen] / kDescriptorBytes;
    const uint32_t head = count == 0 ? 0 : regs_[tqb::kRdh] % count;
    // Head equal to tail means no free descriptor, so a ring of 8 can offer at most 7.
    if (count == 0 || head == regs_[tqb::kRdt] % count || frame.size() > bufferBytes) {
        ++stats_.framesDropped;
        Count(kMissed, 1);
        return;
    }
    const uint64_t at = (uint64_t{regs_[tqb::kRdbah]} << 32 | regs_[tqb::kRdbal]) +
                        uint64_t{head} * kDescriptorBytes;
    uint32_t d[4] = {};
    if (!host_->DmaRead(at, d, sizeof d)) return;
    const uint64_t buffer = uint64_t{d[1]} << 32 | d[0];
    // The data goes out before the done bit, so a driver polling the descriptor does not see done
    // ahead of the frame's bytes.
    host_->DmaWrite(buffer, frame.data(), frame.size());
    d[2] = static_cast<uint32_t>(frame.size());
    d[3] = kDone | kRxEndOfPacket;
    host_->DmaWrite(at + 8, &d[2], 8);
    regs_[tqb::kRdh] = (head + 1) % count;
    ++stats_.framesReceived;
    Count(kGoodReceived, 1);
    Count(kOctetsReceived, frame.size() + kCrcBytes);
    if (Broadcast(frame)) Count(kBroadcastsReceived, 1);
    if (Multicast(frame)) Count(kMulticastsReceived, 1);
    icr_ |= kIcrReceive;
}

}  // namespace sim::dev
