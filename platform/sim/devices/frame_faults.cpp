/*
 * Turns given faults into the fate of a port's received frames and into flags its offloads read.
 * Apply stores a target frame number and ApplyOffload raises a flag, both by looking the fault's
 * kind up in a table whose rows point at the member to set. Next numbers the frames and compares
 * each number with the stored targets, so it must run once per received frame. Taken builds its
 * list of names from the same tables.
 */
#include "platform/sim/devices/frame_faults.h"

#include <string>
#include <vector>

namespace sim::dev {

// The frame faults and the offload faults with the offload each needs, once: what a model takes
// and what its refusal names both come from here.
struct FrameFaults::CountRow {
    FaultKind kind;
    uint64_t FrameFaults::*at;
};
struct FrameFaults::OffloadRow {
    FaultKind kind;
    uint32_t needs;
    bool FrameFaults::*flag;
};

// The number of rows must equal the array bound declared in the class, here and in the offload
// table; their order is the order of the names in Taken.
const FrameFaults::CountRow FrameFaults::kCountRows[] = {
    {FaultKind::kDropFrame, &FrameFaults::drop_},
    {FaultKind::kDropFramesFrom, &FrameFaults::dropFrom_},
    {FaultKind::kCorruptFrame, &FrameFaults::corrupt_},
    {FaultKind::kCrcErrorFrame, &FrameFaults::crcError_},
    {FaultKind::kForeignFrame, &FrameFaults::foreign_},
};

const FrameFaults::OffloadRow FrameFaults::kOffloadRows[] = {
    {FaultKind::kNoVlanStrip, kVlanOffloads, &FrameFaults::noVlanStrip_},
    {FaultKind::kVlanLeak, kVlanOffloads, &FrameFaults::vlanLeak_},
    {FaultKind::kChecksumBlind, kChecksumVerdicts, &FrameFaults::checksumBlind_},
    {FaultKind::kNoChecksumInsert, kChecksumInsertion, &FrameFaults::noChecksumInsert_},
    {FaultKind::kNoSteering, kQueueSteering, &FrameFaults::noSteering_},
    {FaultKind::kNoNfsType, kQueueSteering, &FrameFaults::noNfsType_},
    {FaultKind::kNoCmTag, kCmTagInsertion, &FrameFaults::noCmTag_},
    {FaultKind::kNoSecurity, kSecurityEngines, &FrameFaults::noSecurity_},
    {FaultKind::kNoCoalesce, kCoalescing, &FrameFaults::noCoalesce_},
    {FaultKind::kNoFcoeRedirect, kFcoeRedirection, &FrameFaults::noFcoeRedirect_},
    {FaultKind::kAcceptAll, kAddressFilters, &FrameFaults::acceptAll_},
    {FaultKind::kRssWrongQueue, kRss, &FrameFaults::rssWrongQueue_},
    {FaultKind::kFiveTupleIgnored, kFiveTuple, &FrameFaults::fiveTupleIgnored_},
    {FaultKind::kSteerwellIgnored, kSteerwell, &FrameFaults::steerwellIgnored_},
    {FaultKind::kTunnelIgnored, kTunnels, &FrameFaults::tunnelIgnored_},
    {FaultKind::kNoInnerChecksum, kTunnels, &FrameFaults::noInnerChecksum_},
};

// The target is relative to the frames already received: with received_ at 7, a count of 3 stores
// 10. A count of 0 stores 0, which clears the fault.
bool FrameFaults::Apply(const Fault& fault) {
    for (const CountRow& row : kCountRows) {
        if (row.kind != fault.kind) continue;
        // Counted from now on.
        this->*row.at = fault.count == 0 ? 0 : received_ + fault.count;
        return true;
    }
    return false;
}

bool FrameFaults::ApplyOffload(const Fault& fault, uint32_t offloads) {
    for (const OffloadRow& row : kOffloadRows) {
        if (row.kind != fault.kind) continue;
        // A known kind is still refused when the model lacks its offload, and the flag stays as it
        // was.
        if ((offloads & row.needs) == 0) return false;
        this->*row.flag = true;
        return true;
    }
    return false;
}

std::string FrameFaults::Taken(uint32_t offloads) {
    std::vector<std::string> names;
    for (const CountRow& row : kCountRows) names.push_back(FaultName(row.kind));
    for (const OffloadRow& row : kOffloadRows)
        if ((offloads & row.needs) != 0) names.push_back(FaultName(row.kind));
    return ListOf(names);
}

FrameFaults::Fate FrameFaults::Next(std::vector<uint8_t>* frame) {
    // Counting before comparing makes the first frame 1, so a target of 0 never matches. Lost
    // frames count too.
    const uint64_t n = ++received_;
    Fate fate;
    // dropFrom_ needs its own test for 0, since no n is below 0 and every frame would be lost.
    fate.deliver = n != drop_ && (dropFrom_ == 0 || n < dropFrom_);
    fate.crcError = n == crcError_;
    fate.foreignBefore = n == foreign_;
    if (n == corrupt_ && !frame->empty()) {
        // A frame of 60 bytes or fewer has no byte 60, so its last byte is inverted instead.
        const size_t at = frame->size() > kCorruptedByte ? kCorruptedByte : frame->size() - 1;
        (*frame)[at] = static_cast<uint8_t>(~(*frame)[at]);
    }
    return fate;
}

std::vector<uint8_t> FrameFaults::Foreign(const std::vector<uint8_t>& like) {
    std::vector<uint8_t> frame(like.size() < 64 ? 64 : like.size(), 0);
    const uint8_t to[6] = {0x02, 0x00, 0x5E, 0xF0, 0xF0, 0x01};
    const uint8_t from[6] = {0x02, 0x00, 0x5E, 0xF0, 0xF0, 0x02};
    for (int i = 0; i < 6; ++i) {
        frame[i] = to[i];
        frame[6 + i] = from[i];
    }
    frame[12] = 0x88;  // the local experimental ethertype
    frame[13] = 0xB5;
    for (size_t i = 14; i < frame.size(); ++i) frame[i] = static_cast<uint8_t>(i);
    return frame;
}

}  // namespace sim::dev
