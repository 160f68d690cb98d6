#include "platform/sim/devices/frame_faults.h"

namespace sim::dev {

bool FrameFaults::Apply(const Fault& fault) {
    uint64_t* at = nullptr;
    switch (fault.kind) {
        case FaultKind::kDropFrame:
            at = &drop_;
            break;
        case FaultKind::kDropFramesFrom:
            at = &dropFrom_;
            break;
        case FaultKind::kCorruptFrame:
            at = &corrupt_;
            break;
        case FaultKind::kCrcErrorFrame:
            at = &crcError_;
            break;
        case FaultKind::kForeignFrame:
            at = &foreign_;
            break;
        default:
            return false;
    }
    // Counted from now on.
    *at = fault.count == 0 ? 0 : received_ + fault.count;
    return true;
}

bool FrameFaults::ApplyOffload(const Fault& fault, uint32_t offloads) {
    const auto take = [offloads](uint32_t needed, bool* flag) {
        if ((offloads & needed) == 0) return false;
        *flag = true;
        return true;
    };
    switch (fault.kind) {
        case FaultKind::kNoVlanStrip:
            return take(kVlanOffloads, &noVlanStrip_);
        case FaultKind::kVlanLeak:
            return take(kVlanOffloads, &vlanLeak_);
        case FaultKind::kChecksumBlind:
            return take(kChecksumVerdicts, &checksumBlind_);
        case FaultKind::kNoChecksumInsert:
            return take(kChecksumInsertion, &noChecksumInsert_);
        case FaultKind::kNoSteering:
            return take(kQueueSteering, &noSteering_);
        case FaultKind::kNoCmTag:
            return take(kCmTagInsertion, &noCmTag_);
        case FaultKind::kNoNfsType:
            return take(kQueueSteering, &noNfsType_);
        case FaultKind::kNoSecurity:
            return take(kSecurityEngines, &noSecurity_);
        case FaultKind::kNoCoalesce:
            return take(kCoalescing, &noCoalesce_);
        case FaultKind::kNoFcoeRedirect:
            return take(kFcoeRedirection, &noFcoeRedirect_);
        case FaultKind::kAcceptAll:
            return take(kAddressFilters, &acceptAll_);
        case FaultKind::kRssWrongQueue:
            return take(kRss, &rssWrongQueue_);
        case FaultKind::kFiveTupleIgnored:
            return take(kFiveTuple, &fiveTupleIgnored_);
        case FaultKind::kSteerwellIgnored:
            return take(kSteerwell, &steerwellIgnored_);
        case FaultKind::kTunnelIgnored:
            return take(kTunnels, &tunnelIgnored_);
        case FaultKind::kNoInnerChecksum:
            return take(kTunnels, &noInnerChecksum_);
        default:
            return false;
    }
}

FrameFaults::Fate FrameFaults::Next(std::vector<uint8_t>* frame) {
    const uint64_t n = ++received_;
    Fate fate;
    fate.deliver = n != drop_ && (dropFrom_ == 0 || n < dropFrom_);
    fate.crcError = n == crcError_;
    fate.foreignBefore = n == foreign_;
    if (n == corrupt_ && !frame->empty()) {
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
