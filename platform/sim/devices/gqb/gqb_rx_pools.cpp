// The gigabit packet engine's Qsplit pools: the receive queue a frame to a pool's address lands
// on.
//
// What it models: with the pools on (MRQC 0x5818 bits 0-2 = 3; bits 0-1 = 2 on the
// LAN-on-motherboard Uvaz) a frame whose destination is a valid receive address entry (0x5400 +
// 8i for i below 16, 0x5460 + 8i above) goes to the pool the entry names in its high word, bits
// 18 and up (Uvaz and felko: the pool's number; the later parts: a bit for each pool, the lowest
// taken), on that pool's queue (its number), and is accepted as the entry's address. A frame no
// entry of a pool names goes to queue 0 as before. frames.no-steering ignores the pools.
//
// felku also steers by ethertype and traffic class, ahead of the pools:
// - An ethertype filter (ETQF 0x5CB0 + 4f, eight) that is on (bit 31) with its queue enabled
//   (bit 26) sends a frame of its ethertype (bits 0-15, behind an 802.1Q tag, if any) to its
//   queue (bits 16-19); the first filter that is on for the ethertype decides.
// - With the two-class arbitration on (CTRL_EXT 0x0018 bit 29 and MRQC bits 0-2 = 1, the packet
//   buffers split in two) an 802.1Q-tagged frame goes to its class's first queue, the class's
//   half of the 16 queues: class 1 for an odd user priority, class 0 for an even one.
// frames.no-steering steers by neither.
//
// And on transmit, with congestion management on (0x35A4 bits 0-1) and a tag ethertype in
// 0xB200 bits 16-31, a frame whose advanced data descriptor asks for it (word 3 bit 7) gets the
// four bytes ethertype, 0 and the complement of its transmit queue after its addresses and
// 802.1Q tag; a frame of that ethertype itself gets none. frames.no-cm-tag sends it untagged.
#include "platform/sim/devices/gqb/gqb_controller.h"
#include "platform/sim/devices/gqb/gqb_device_ids.h"
#include "platform/sim/devices/gqb/gqb_packet_engine.h"

namespace sim::dev {

namespace {

constexpr uint32_t kMrqc = 0x5818;
constexpr uint32_t kAddressValid = 0x80000000u;
constexpr uint32_t kAddressEntries = 32;
constexpr uint32_t kCtrlExt = 0x0018;
constexpr uint32_t kCtrlExtDce = 0x20000000;
constexpr uint32_t kEtqf = 0x5CB0;
constexpr uint32_t kEthertypeFilters = 8;
constexpr uint32_t kFilterOn = 0x80000000;
constexpr uint32_t kFilterToQueue = 0x04000000;
constexpr uint32_t kCmControl = 0x35A4;
constexpr uint32_t kCmOn = 0x3;
constexpr uint32_t kCmEthertype = 0xB200;
constexpr uint32_t kClasses = 2;

uint32_t AddressLow(uint32_t i) {
    return i <= 15 ? 0x5400 + 8 * i : 0x5460 + 8 * i;
}

}  // namespace

size_t GqbEthertypeAt(const std::vector<uint8_t>& frame) {
    return frame.size() >= 18 && frame[12] == 0x81 && frame[13] == 0x00 ? 16 : 12;
}

int32_t GqbPacketEngine::PoolQueue(const std::vector<uint8_t>& frame) const {
    if (frame.size() < 6 || Vf() || c_.frameFaults_.noSteering()) return -1;
    const uint32_t mrqc = c_.regs_.Get(kMrqc);
    const bool uvaz = c_.macType_ == gqbm::kMacUvazlan;
    if (uvaz ? (mrqc & 0x3) != 0x2 : (mrqc & 0x7) != 0x3) return -1;
    const uint32_t low = uint32_t{frame[0]} | uint32_t{frame[1]} << 8 | uint32_t{frame[2]} << 16 |
                         uint32_t{frame[3]} << 24;
    const uint32_t high = uint32_t{frame[4]} | uint32_t{frame[5]} << 8;
    for (uint32_t i = 0; i < kAddressEntries; ++i) {
        const uint32_t rah = c_.regs_.Get(AddressLow(i) + 4);
        if (!(rah & kAddressValid) || (rah & 0xFFFF) != high || c_.regs_.Get(AddressLow(i)) != low)
            continue;
        const uint32_t bits = (rah >> 18) & 0xFF;
        if (uvaz || c_.macType_ == gqbm::kMacFelko) return static_cast<int32_t>(bits);
        for (uint32_t p = 0; p < 8; ++p)
            if ((bits >> p) & 1) return static_cast<int32_t>(p);
        return -1;
    }
    return -1;
}

int32_t GqbPacketEngine::EthertypeFilter(const std::vector<uint8_t>& frame) const {
    if (frame.size() < 14 || Vf() || c_.macType_ != gqbm::kMacFelku) return -1;
    const size_t at = GqbEthertypeAt(frame);
    const uint32_t ethertype = uint32_t{frame[at]} << 8 | frame[at + 1];
    for (uint32_t f = 0; f < kEthertypeFilters; ++f) {
        const uint32_t etqf = c_.regs_.Get(kEtqf + 4 * f);
        if ((etqf & kFilterOn) && (etqf & 0xFFFF) == ethertype) return static_cast<int32_t>(f);
    }
    return -1;
}

int32_t GqbPacketEngine::SteeredQueue(const std::vector<uint8_t>& frame) const {
    if (frame.size() < 14 || Vf() || c_.macType_ != gqbm::kMacFelku || c_.frameFaults_.noSteering())
        return -1;
    const int32_t filter = EthertypeFilter(frame);
    if (filter >= 0) {
        const uint32_t etqf = c_.regs_.Get(kEtqf + 4 * static_cast<uint32_t>(filter));
        return (etqf & kFilterToQueue) ? static_cast<int32_t>((etqf >> 16) & 0xF) : -1;
    }
    const bool arbitration =
        (c_.regs_.Get(kCtrlExt) & kCtrlExtDce) && (c_.regs_.Get(kMrqc) & 0x7) == 0x1;
    if (!arbitration || GqbEthertypeAt(frame) != 16) return -1;
    const uint32_t priority = frame[14] >> 5;
    return static_cast<int32_t>((priority % kClasses) * (QueueCount() / kClasses));
}

void GqbPacketEngine::InsertCmTag(Frame* frame) const {
    std::vector<uint8_t>& bytes = frame->bytes;
    const uint16_t ethertype = static_cast<uint16_t>(c_.regs_.Get(kCmEthertype) >> 16);
    if (!frame->cmTag || Vf() || c_.macType_ != gqbm::kMacFelku || c_.frameFaults_.noCmTag() ||
        (c_.regs_.Get(kCmControl) & kCmOn) != kCmOn || ethertype == 0 || bytes.size() < 14)
        return;
    const size_t at = GqbEthertypeAt(bytes);
    // A congestion notification itself carries no tag.
    if ((uint32_t{bytes[at]} << 8 | bytes[at + 1]) == ethertype) return;
    const uint8_t tag[4] = {static_cast<uint8_t>(ethertype >> 8), static_cast<uint8_t>(ethertype),
                            0, static_cast<uint8_t>(~frame->queue)};
    bytes.insert(bytes.begin() + static_cast<std::ptrdiff_t>(at), tag, tag + 4);
}

}  // namespace sim::dev
