// The 10 GbE controller model's pools once its virtual functions are on: a frame whose
// destination is the receive address of a VF's pool (the receive-address entries 1 and up, whose
// pool-select words name the pool) is received on that pool's queues (pool p owns the queues of
// MRQC's layout, four each with the VFs' layout, as their register window maps them), and a frame a
// pool sends to another pool's address is switched to it inside the port instead of leaving by the
// wire. The receive buffer controls of queues 0 to 15 answer at both of their addresses (0x2100 +
// 4q and 0x1014 + 0x40q), as the hardware aliases them. Fault switch.no-pools: frames are not
// sorted to the pools (they go to the first enabled queue, as without VFs) nor switched between
// them. Not modelled: the pools' VLAN and multicast filters, anti-spoofing, the PF's own pool
// beyond the default queues.
#include <bit>

#include "platform/sim/devices/tenx/tenx_device_ids.h"
#include "platform/sim/devices/tenx/tenx_model.h"

namespace sim::dev::tenx {

namespace {
constexpr uint32_t kMrqc = 0x5818, kVirtualisation = 0xA;
constexpr uint32_t kAddressLow = 0x5400, kAddressHigh = 0x5404, kAddressValid = 0x80000000;
constexpr uint32_t kPoolSelectLow = 0xA600;
constexpr uint32_t kAddresses = 128;
constexpr uint32_t kAliasedQueues = 16;
}  // namespace

uint32_t TenxController::BufferControlAlias(uint32_t dword) {
    if (dword >= 0x2100 && dword < 0x2100 + 4 * kAliasedQueues && dword % 4 == 0)
        return 0x1014 + 0x40 * ((dword - 0x2100) / 4);
    if (dword >= 0x1014 && dword < 0x1014 + 0x40 * kAliasedQueues && (dword - 0x1014) % 0x40 == 0)
        return 0x2100 + 4 * ((dword - 0x1014) / 0x40);
    return 0;
}

bool TenxController::ApplySwitchFault(const std::string& spec) {
    if (spec != "switch.no-pools") return false;
    poolsIgnored_ = true;
    return true;
}

int TenxController::DestinationPool(const std::vector<uint8_t>& frame) {
    if (poolsIgnored_ || frame.size() < 6 || profile_.macType == kMacTarka) return -1;
    const auto value = [this](uint32_t offset) {
        return regs_.Has(offset) ? regs_.Get(offset) : plain_.Get(offset);
    };
    if ((value(kMrqc) & kVirtualisation) != kVirtualisation) return -1;
    const uint32_t low = uint32_t{frame[0]} | uint32_t{frame[1]} << 8 | uint32_t{frame[2]} << 16 |
                         uint32_t{frame[3]} << 24;
    const uint32_t high = uint32_t{frame[4]} | uint32_t{frame[5]} << 8;
    for (uint32_t i = 1; i < kAddresses; ++i) {
        const uint32_t h = value(kAddressHigh + 8 * i);
        if (!(h & kAddressValid) || (h & 0xFFFF) != high || value(kAddressLow + 8 * i) != low)
            continue;
        const uint32_t pools = value(kPoolSelectLow + 8 * i);
        if (pools != 0) return std::countr_zero(pools);
    }
    return -1;
}

bool TenxController::SwitchedToAnotherPool(uint32_t queue, const std::vector<uint8_t>& frame) {
    const int pool = DestinationPool(frame);
    return pool >= 0 && static_cast<uint32_t>(pool) != queue / QueuesPerPool();
}

void TenxController::PoolQueues(const std::vector<uint8_t>& frame, uint32_t* first, uint32_t* end) {
    const int pool = DestinationPool(frame);
    if (pool < 0) return;
    *first = QueuesPerPool() * static_cast<uint32_t>(pool);
    *end = *first + QueuesPerPool();
}

}  // namespace sim::dev::tenx
