// The 40 GbE model's internal switch between virtual functions: a VEB that hands a frame from
// one of its VSIs to another without the frame reaching the port.
//
// What it models:
// - A VSI added with a VEB as its uplink (the VFs' VSIs) is a port of that VEB. It sends from
//   and receives on the queues its MAC/VLAN filters name (the element's 16-bit queue field,
//   whatever its flags): the VF's block of PF queues, the same numbers both ways.
// - A frame sent on such a VSI's transmit queue whose destination is the address of a filter of
//   another VSI under the same VEB is switched there: it lands on that filter's queue, through
//   the frame faults and the receiving VSI's address filters, whatever loopback the port is in.
//   A frame no other VSI of the VEB claims leaves through the VEB's uplink as any other frame
//   (loopback or link). Deleting a VSI takes its filters with it.
// - Fault switch.no-vf-to-vf: the VEB loses every frame it would switch between two of its VSIs.
//
// What it does not model: broadcast and multicast replication, the VEB's statistics, VLAN
// membership of the VEB's ports, and the VEB as a bridge to other PFs.
#include <algorithm>

#include "platform/sim/devices/fty/fty_model.h"

namespace sim::dev {

namespace {

constexpr size_t kMacVlanElement = 16;

}  // namespace

void FtyAdapter::VebVsiAdded(uint16_t seid, uint16_t uplink) {
    vsiUplinks_[seid] = uplink;
}

void FtyAdapter::VebElementDeleted(uint16_t seid) {
    vsiUplinks_.erase(seid);
    vebFilters_.erase(seid);
}

void FtyAdapter::VebFilters(bool add, uint16_t seid, const std::vector<uint8_t>& entries,
                            uint16_t count) {
    std::vector<VebFilter>& held = vebFilters_[seid];
    for (size_t at = 0; at + kMacVlanElement <= entries.size() && at / kMacVlanElement < count;
         at += kMacVlanElement) {
        VebFilter f{};
        std::copy(entries.begin() + static_cast<std::ptrdiff_t>(at),
                  entries.begin() + static_cast<std::ptrdiff_t>(at) + 6, f.mac.begin());
        f.queue = static_cast<uint16_t>(entries[at + 10] | entries[at + 11] << 8);
        auto same = [&](const VebFilter& g) { return g.mac == f.mac; };
        held.erase(std::remove_if(held.begin(), held.end(), same), held.end());
        if (add) held.push_back(f);
    }
}

bool FtyAdapter::SwitchInVeb(uint32_t txQueue, const std::vector<uint8_t>& frame) {
    if (frame.size() < 14) return false;
    auto underVeb = [this](uint16_t seid) {
        auto up = vsiUplinks_.find(seid);
        return up != vsiUplinks_.end() && vebs_.count(up->second) != 0;
    };
    // The VSI that sends: the one under a VEB whose filters name the queue.
    uint16_t from = 0;
    for (const auto& [seid, filters] : vebFilters_) {
        if (!underVeb(seid)) continue;
        if (std::any_of(filters.begin(), filters.end(),
                        [&](const VebFilter& f) { return f.queue == txQueue; })) {
            from = seid;
            break;
        }
    }
    if (from == 0) return false;
    const uint16_t veb = vsiUplinks_[from];
    for (const auto& [seid, filters] : vebFilters_) {
        if (seid == from || !underVeb(seid) || vsiUplinks_[seid] != veb) continue;
        for (const VebFilter& f : filters) {
            if (!std::equal(f.mac.begin(), f.mac.end(), frame.begin())) continue;
            if (vfToVfDropped_) return true;
            const VsiTarget to{seid, f.queue};
            Deliver(txQueue, frame, &to);
            return true;
        }
    }
    return false;
}

bool FtyAdapter::SwitchFault(const std::string& spec) {
    if (spec != "switch.no-vf-to-vf") return false;
    vfToVfDropped_ = true;
    return true;
}

}  // namespace sim::dev
