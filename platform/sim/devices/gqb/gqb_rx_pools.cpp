// The gigabit packet engine's Qsplit pools: the receive queue a frame to a pool's address lands
// on.
//
// What it models: with the pools on (MRQC 0x5818 bits 0-2 = 3; bits 0-1 = 2 on the
// LAN-on-motherboard Uvaz) a frame whose destination is a valid receive address entry (0x5400 +
// 8i for i below 16, 0x5460 + 8i above) goes to the pool the entry names in its high word, bits
// 18 and up (Uvaz and felko: the pool's number; the later parts: a bit for each pool, the lowest
// taken), on that pool's queue (its number), and is accepted as the entry's address. A frame no
// entry of a pool names goes to queue 0 as before. frames.no-steering ignores the pools.
#include "chipcode/gqb/gqb_ids.h"
#include "platform/sim/devices/gqb/gqb_controller.h"
#include "platform/sim/devices/gqb/gqb_packet_engine.h"

namespace sim::dev {

namespace {

constexpr uint32_t kMrqc = 0x5818;
constexpr uint32_t kAddressValid = 0x80000000u;
constexpr uint32_t kAddressEntries = 32;

uint32_t AddressLow(uint32_t i) {
    return i <= 15 ? 0x5400 + 8 * i : 0x5460 + 8 * i;
}

}  // namespace

int32_t GqbPacketEngine::PoolQueue(const std::vector<uint8_t>& frame) const {
    if (frame.size() < 6 || Vf() || c_.frameFaults_.noSteering()) return -1;
    const uint32_t mrqc = c_.regs_.Get(kMrqc);
    const bool uvaz = c_.macType_ == gqb_uvazlan;
    if (uvaz ? (mrqc & 0x3) != 0x2 : (mrqc & 0x7) != 0x3) return -1;
    const uint32_t low = uint32_t{frame[0]} | uint32_t{frame[1]} << 8 | uint32_t{frame[2]} << 16 |
                         uint32_t{frame[3]} << 24;
    const uint32_t high = uint32_t{frame[4]} | uint32_t{frame[5]} << 8;
    for (uint32_t i = 0; i < kAddressEntries; ++i) {
        const uint32_t rah = c_.regs_.Get(AddressLow(i) + 4);
        if (!(rah & kAddressValid) || (rah & 0xFFFF) != high || c_.regs_.Get(AddressLow(i)) != low)
            continue;
        const uint32_t bits = (rah >> 18) & 0xFF;
        if (uvaz || c_.macType_ == gqb_felko) return static_cast<int32_t>(bits);
        for (uint32_t p = 0; p < 8; ++p)
            if ((bits >> p) & 1) return static_cast<int32_t>(p);
        return -1;
    }
    return -1;
}

}  // namespace sim::dev
