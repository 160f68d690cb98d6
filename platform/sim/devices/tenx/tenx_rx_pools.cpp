// The 10 GbE model's receive steering and classification: the receive queue a frame lands on when
// a queue filter picks it, before the packet engine writes it into that queue's ring, and what
// the write-back says the filters found.
//
// What it models:
// - Qsplit pools by destination address. Later MACs: with virtualisation on (0x051B0 bit 0), a
//   frame whose destination is a valid receive address entry goes to the pool of the entry's
//   lowest pool bit (0x0A600 + 8i, 0x0A604 + 8i), on that pool's first queue (the layout of
//   MRQC 0x05818: 64 pools of two queues, 32 of four or 16 of eight). Tarka: with pools on (0x0581C
//   bit 0) the pool is the entry's bits 18-21 and the queue its number.
// - Traffic classes by user priority (the 802.1Q tag's top three bits). Later MACs: with
//   arbitration on (0x05818 bit 1) the class is the priority's field of the map 0x0C800 and the
//   queue 16 x class. Tarka: with 0x050A0 bit 31 the class is the priority, its queues 8 x class
//   on, the pool's queue added.
// - Ethertype filters (later MACs, eight: 0x05128 + 4f, their queues 0x0EC00 + 4f) come first: a
//   frame of the filter's ethertype (behind an 802.1Q tag, if any) goes to its queue, and the
//   advanced write-back names the filter (word 0 bit 15, the filter in bits 4-6).
// - Congestion-management tags on transmit: a frame sent on a queue whose bit is set in 0x04A90
//   (queues 0-7) gets the four bytes ethertype (0x08B00 bits 16-31), 0 and the complement of the
//   queue number after its addresses and 802.1Q tag; a frame of that ethertype gets none.
//   frames.no-cm-tag sends them untagged.
// - The NFS packet type: with the NFS filters of 0x05008 (bits 8-9) on, an IPv4 TCP or UDP frame
//   to or from port 2049 has bit 11 set in the advanced write-back's first word.
//   frames.no-nfs-type never sets it.
// - A frame no filter picks goes where the packet engine puts it without them (the first enabled
//   queue); a picked queue that is not enabled drops it (counted missed). frames.no-steering
//   picks nothing; switch.no-pools (tenx_vf_switch.cpp) sorts no frame to a pool.
#include "platform/sim/devices/tenx/tenx_device_ids.h"
#include "platform/sim/devices/tenx/tenx_model.h"

namespace sim::dev::tenx {

namespace {

constexpr uint32_t kVtControl = 0x051B0;
constexpr uint32_t kTarkaPoolControl = 0x0581C;
constexpr uint32_t kPoolSelectLow = 0x0A600;
constexpr uint32_t kAddressValid = 0x80000000;
constexpr uint32_t kMultipleReceiveControl = 0x05818;
constexpr uint32_t kDceOn = 0x2;
constexpr uint32_t kDceRxMap = 0x0C800;  // user priority p's class in bits 3p..3p+2
constexpr uint32_t kQueuesPerClass = 16;
constexpr uint32_t kTarkaDceControl = 0x050A0;
constexpr uint32_t kTarkaDceOn = 0x80000000;
constexpr uint32_t kEthertypeFilter0 = 0x05128;  // bit 31 on, the ethertype in bits 0-15
constexpr uint32_t kEthertypeQueue = 0x0EC00;    // bit 31 to a queue, the queue in bits 16-22
constexpr uint32_t kEthertypeFilters = 8;
constexpr uint32_t kFilterOn = 0x80000000;
constexpr uint32_t kEthertypeMatched = 0x8000;  // advanced write-back word 0, filter in bits 4-6
constexpr uint32_t kBcnMode = 0x04A90;          // bits 0-7: the transmit queues that tag
constexpr uint32_t kBcnControl = 0x08B00;       // bits 16-31: the tag's ethertype
constexpr uint32_t kReceiveFilterControl = 0x05008;
constexpr uint32_t kNfsFilters = 0x300;
constexpr uint32_t kNfsPort = 2049;
constexpr uint32_t kNfsPacketType = 1u << 11;

uint32_t AddressLow(uint32_t i) {
    return i < 16 ? 0x5400 + 8 * i : 0xA200 + 8 * i;
}

}  // namespace

uint32_t TenxController::QueuesPerPool() {
    // The queue layout MRQC chooses: 32 pools of four queues (with RSS or four traffic classes),
    // 16 of eight (eight classes), otherwise 64 of two.
    switch (PlainRead(kMultipleReceiveControl, 4) & 0xF) {
        case 10:
        case 13:
            return 4;
        case 12:
            return 8;
        default:
            return 2;
    }
}

int32_t TenxController::PoolQueue(const std::vector<uint8_t>& frame) {
    const bool tarka = profile_.macType == kMacTarka;
    if (poolsIgnored_ || !(PlainRead(tarka ? kTarkaPoolControl : kVtControl, 4) & 1)) return -1;
    const uint32_t entries = tarka ? 16 : 128;
    const uint32_t low = uint32_t{frame[0]} | uint32_t{frame[1]} << 8 | uint32_t{frame[2]} << 16 |
                         uint32_t{frame[3]} << 24;
    const uint32_t high = uint32_t{frame[4]} | uint32_t{frame[5]} << 8;
    for (uint32_t i = 0; i < entries; ++i) {
        const uint32_t rah = PlainRead(AddressLow(i) + 4, 4);
        if (!(rah & kAddressValid) || (rah & 0xFFFF) != high || PlainRead(AddressLow(i), 4) != low)
            continue;
        if (tarka) return static_cast<int32_t>((rah >> 18) & 0xF);
        const uint64_t pools = uint64_t{PlainRead(kPoolSelectLow + 8 * i + 4, 4)} << 32 |
                               PlainRead(kPoolSelectLow + 8 * i, 4);
        for (uint32_t p = 0; p < 64; ++p)
            if ((pools >> p) & 1) return static_cast<int32_t>(p * QueuesPerPool());
        return -1;
    }
    return -1;
}

int32_t TenxController::TrafficClass(const std::vector<uint8_t>& frame) {
    if (frame.size() < 18 || frame[12] != 0x81 || frame[13] != 0x00) return -1;
    const uint32_t priority = frame[14] >> 5;
    if (profile_.macType == kMacTarka)
        return (PlainRead(kTarkaDceControl, 4) & kTarkaDceOn) ? static_cast<int32_t>(priority) : -1;
    const uint32_t map = PlainRead(kDceRxMap, 4);
    if (!(PlainRead(kMultipleReceiveControl, 4) & kDceOn) || map == 0) return -1;
    return static_cast<int32_t>((map >> (3 * priority)) & 0x7);
}

int32_t TenxController::EthertypeFilter(const std::vector<uint8_t>& frame) {
    if (frame.size() < 14 || profile_.macType == kMacTarka) return -1;
    // The filters match the ethertype behind an 802.1Q tag.
    const size_t at = frame.size() >= 18 && frame[12] == 0x81 && frame[13] == 0x00 ? 16 : 12;
    const uint32_t ethertype = uint32_t{frame[at]} << 8 | frame[at + 1];
    for (uint32_t f = 0; f < kEthertypeFilters; ++f) {
        const uint32_t filter = PlainRead(kEthertypeFilter0 + 4 * f, 4);
        if ((filter & kFilterOn) && (filter & 0xFFFF) == ethertype) return static_cast<int32_t>(f);
    }
    return -1;
}

uint32_t TenxController::EthertypeFilterBits(const std::vector<uint8_t>& frame) {
    const int32_t f = EthertypeFilter(frame);
    return f < 0 ? 0 : kEthertypeMatched | static_cast<uint32_t>(f) << 4;
}

void TenxController::InsertCmTag(std::vector<uint8_t>* frame, uint32_t queue) {
    const uint32_t queues = PlainRead(kBcnMode, 4) & 0xFF;
    const uint16_t ethertype = static_cast<uint16_t>(PlainRead(kBcnControl, 4) >> 16);
    if (frameFaults_.noCmTag() || queue >= 8 || !((queues >> queue) & 1) || ethertype == 0 ||
        frame->size() < 14)
        return;
    const bool tagged = (*frame)[12] == 0x81 && (*frame)[13] == 0x00 && frame->size() >= 18;
    const size_t at = tagged ? 16 : 12;
    // A congestion notification itself carries no tag.
    if ((uint32_t{(*frame)[at]} << 8 | (*frame)[at + 1]) == ethertype) return;
    const uint8_t tag[4] = {static_cast<uint8_t>(ethertype >> 8), static_cast<uint8_t>(ethertype),
                            0, static_cast<uint8_t>(~queue)};
    frame->insert(frame->begin() + static_cast<std::ptrdiff_t>(at), tag, tag + 4);
}

uint32_t TenxController::NfsPacketType(const std::vector<uint8_t>& frame) {
    if (frameFaults_.noNfsType() || !(PlainRead(kReceiveFilterControl, 4) & kNfsFilters)) return 0;
    size_t at = 12;
    if (frame.size() >= 18 && frame[12] == 0x81 && frame[13] == 0x00) at = 16;
    if (frame.size() < at + 2 + 20 || frame[at] != 0x08 || frame[at + 1] != 0x00) return 0;
    const size_t ip = at + 2;
    const size_t l4 = ip + size_t{frame[ip] & 0xFu} * 4;
    const uint8_t protocol = frame[ip + 9];
    if ((protocol != 6 && protocol != 17) || frame.size() < l4 + 4) return 0;
    const uint32_t source = uint32_t{frame[l4]} << 8 | frame[l4 + 1];
    const uint32_t destination = uint32_t{frame[l4 + 2]} << 8 | frame[l4 + 3];
    return source == kNfsPort || destination == kNfsPort ? kNfsPacketType : 0;
}

int32_t TenxController::SteeredQueue(const std::vector<uint8_t>& frame) {
    if (frame.size() < 6 || frameFaults_.noSteering()) return -1;
    const int32_t f = EthertypeFilter(frame);
    if (f >= 0) {
        const uint32_t queue = PlainRead(kEthertypeQueue + 4 * static_cast<uint32_t>(f), 4);
        if (queue & kFilterOn) return static_cast<int32_t>((queue >> 16) & 0x7F);
    }
    const int32_t pool = PoolQueue(frame);
    const int32_t trafficClass = TrafficClass(frame);
    if (profile_.macType == kMacTarka) {
        // Tarka's pool is the queue's low bits, the class its eight-queue group.
        if (pool < 0 && trafficClass < 0) return -1;
        return (pool < 0 ? 0 : pool) + (trafficClass < 0 ? 0 : 8 * trafficClass);
    }
    if (pool >= 0) return pool;
    return trafficClass < 0 ? -1 : static_cast<int32_t>(kQueuesPerClass) * trafficClass;
}

}  // namespace sim::dev::tenx
