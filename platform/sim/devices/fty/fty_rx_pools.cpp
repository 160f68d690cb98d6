// The 40 GbE model's receive steering and wake-up: which receive queue a frame turned back to
// the port lands on, the cloud filters of tunnelled traffic, and the wake-up status.
//
// What it models:
// - MAC/VLAN filters with the "to queue" flag (bit 3 of the element's flags; the queue in its
//   16-bit field at 10): a received frame whose destination is such a filter's address lands on
//   that queue of the function; a frame no such filter names lands where it did before (the
//   queue of the transmit queue's number, else queue 0). Removing the address removes its
//   steering. frames.no-steering ignores them.
// - Cloud filters (add 0x025C, remove 0x025D): 64-byte elements kept per VSI; a remove of an
//   element the VSI does not hold is answered "no such element" (2). They steer nothing here.
// - Wake-up: the filter control register (0x6B400: bit 1 magic packet, bit 3 multicast and
//   broadcast) and the status register (0x6B600, written ones clear): a received frame that an
//   enabled filter matches sets bit 2 (a wake-up was seen) and bit 1 for a magic packet, bit 0
//   for the others. wakeup.none detects nothing.
#include <algorithm>

#include "platform/sim/devices/fty/fty_model.h"
#include "platform/sim/devices/fty/fty_nvm_image.h"
#include "platform/sim/devices/wake_up.h"

namespace sim::dev {

namespace {

constexpr uint16_t kToQueue = 0x8;
constexpr size_t kMacVlanElement = 16;
constexpr size_t kCloudElement = 64;
constexpr uint32_t kWakeUpControl = 0x6B400;
constexpr uint32_t kWakeUpStatus = 0x6B600;
constexpr uint32_t kWakeUpSeen = 0x4, kWakeUpMagic = 0x2, kWakeUpOther = 0x1;
constexpr uint32_t kMagicFilter = 0x2, kMulticastFilter = 0x8;

uint64_t AddressKey(const uint8_t* mac) {
    uint64_t key = 0;
    for (int i = 0; i < 6; ++i) key = key << 8 | mac[i];
    return key;
}

}  // namespace

void FtyAdapter::AddWakeUpRegisters() {
    regs_.Add({.offset = kWakeUpControl, .name = "WUFC"});
    regs_.Add({.offset = kWakeUpStatus, .name = "WUS", .writeOneClear = ~0u});
}

void FtyAdapter::QueueFilters(bool add, uint16_t seid, const std::vector<uint8_t>& entries,
                              uint16_t count) {
    std::map<uint64_t, uint16_t>& steering = queueFilters_[seid];
    for (size_t at = 0; at + kMacVlanElement <= entries.size() && at / kMacVlanElement < count;
         at += kMacVlanElement) {
        const uint64_t key = AddressKey(entries.data() + at);
        const uint16_t flags = static_cast<uint16_t>(entries[at + 8] | entries[at + 9] << 8);
        if (!add)
            steering.erase(key);
        else if ((flags & kToQueue) != 0)
            steering[key] = static_cast<uint16_t>(entries[at + 10] | entries[at + 11] << 8);
    }
}

uint32_t FtyAdapter::SteeredQueue(uint16_t seid, const std::vector<uint8_t>& frame,
                                  uint32_t otherwise) const {
    if (frame.size() < 6 || frameFaults_.noSteering()) return otherwise;
    auto vsi = queueFilters_.find(seid);
    if (vsi == queueFilters_.end()) return otherwise;
    auto filter = vsi->second.find(AddressKey(frame.data()));
    return filter == vsi->second.end() ? otherwise : filter->second;
}

uint16_t FtyAdapter::CloudFilters(bool add, uint16_t seid, const std::vector<uint8_t>& entries,
                                  uint16_t count) {
    std::vector<std::vector<uint8_t>>& held = cloudFilters_[seid];
    for (size_t at = 0; at + kCloudElement <= entries.size() && at / kCloudElement < count;
         at += kCloudElement) {
        std::vector<uint8_t> element(entries.begin() + static_cast<std::ptrdiff_t>(at),
                                     entries.begin() + static_cast<std::ptrdiff_t>(at) +
                                         static_cast<std::ptrdiff_t>(kCloudElement));
        if (add) {
            held.push_back(std::move(element));
            continue;
        }
        auto it = std::find(held.begin(), held.end(), element);
        if (it == held.end()) return fty::kRcEnoent;
        held.erase(it);
    }
    return fty::kRcOk;
}

uint16_t FtyAdapter::PromiscuousFlags(uint16_t seid) {
    std::lock_guard<ModelLock> lock(mutex_);
    auto it = promiscuous_.find(seid);
    return it == promiscuous_.end() ? 0 : it->second;
}

size_t FtyAdapter::CloudFilterCount(uint16_t seid) {
    std::lock_guard<ModelLock> lock(mutex_);
    auto it = cloudFilters_.find(seid);
    return it == cloudFilters_.end() ? 0 : it->second.size();
}

void FtyAdapter::WakeUpOnFrame(const std::vector<uint8_t>& frame) {
    if (wakeNone_) return;
    const uint32_t control = RegRead(kWakeUpControl);
    uint32_t enabled = 0;
    if ((control & kMagicFilter) != 0) enabled |= 0x2;
    if ((control & kMulticastFilter) != 0) enabled |= 0x18;
    if (enabled == 0) return;
    const std::array<uint8_t, 6> own = fty::MacPlus(mac_, pf_);
    const uint32_t seen = WakeUpMatches(frame, own.data(), enabled);
    if (seen == 0) return;
    regs_.Set(kWakeUpStatus, regs_.Get(kWakeUpStatus) | kWakeUpSeen |
                                 ((seen & 0x2) != 0 ? kWakeUpMagic : 0) |
                                 ((seen & ~0x2u) != 0 ? kWakeUpOther : 0));
}

}  // namespace sim::dev
