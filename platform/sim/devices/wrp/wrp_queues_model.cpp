// The queue engine of the iWARP cluster adapter model: the control queue pair and the control
// requests it carries out, completion and event queues, the NIC queue pair's send and receive
// work requests, the frames they move and the counters those frames feed.
#include <algorithm>
#include <cstring>

#include "platform/sim/devices/wrp/wrp_model.h"

namespace sim::dev::wrp {

namespace {

constexpr uint32_t kRequestBytes = 64;
constexpr uint32_t kControlRingSize = 32;
constexpr uint32_t kQueuePairRingSize = 32;
constexpr uint32_t kControlCqeBytes = 32;
constexpr uint32_t kNicCqeBytes = 16;
constexpr uint32_t kFirstNicQueuePair = 16;
constexpr uint32_t kErrorInvalid = 1;
constexpr uint32_t kErrorRefused = 5;
constexpr uint32_t kCqeValid = 1u << 31;
constexpr uint32_t kCqeTransmit = 1u << 24;
constexpr uint64_t kEventValid = 1ull << 63;
constexpr uint32_t kPortStride = 0x200;
constexpr uint32_t kMaxFrame = 16384;
constexpr size_t kKeptFrames = 256;

// Counters, by their offset in port 0's bank; a 64-bit counter is kept under its low half.
constexpr uint32_t kOctetsReceived = 0x2100;
constexpr uint32_t kUnicastSent = 0x2108;
constexpr uint32_t kMulticastSent = 0x2118;
constexpr uint32_t kBroadcastSent = 0x2138;
constexpr uint32_t kOctetsSent = 0x213C;
constexpr uint32_t kUnicastReceived = 0x2180;
constexpr uint32_t kMulticastReceived = 0x2184;
constexpr uint32_t kBroadcastReceived = 0x2188;
constexpr uint32_t kTooLong = 0x2154;
constexpr uint32_t kNoReceiveRequest = 0x217C;
constexpr uint32_t kWideCounters[] = {kOctetsReceived, kUnicastSent, kOctetsSent, 0x2144};

uint64_t Get64(const uint32_t* words, uint32_t index) {
    return uint64_t{words[index]} | uint64_t{words[index + 1]} << 32;
}

}  // namespace

// ---- Status and reset -------------------------------------------------------------------------

uint32_t WrpAdapter::QueueStatus(uint32_t id) const {
    uint32_t status = 0;
    if (id == port_ && controlQp_) status |= 1u << 8;
    if (cqs_.count(id) != 0) status |= 1u << 9;
    if (ceqs_.count(id) != 0) status |= 1u << 11;
    return status;
}

void WrpAdapter::ResetQueueEngine() {
    controlQp_ = false;
    controlRing_ = 0;
    controlIndex_ = 0;
    cqs_.clear();
    ceqs_.clear();
    qps_.clear();
}

void WrpAdapter::CreateControlQp() {
    ResetQueueEngine();
    if (cqpStuck_ || host_ == nullptr) return;
    const uint64_t context = uint64_t{internal_[8 * port_ + 4]} << 32 | internal_[8 * port_];
    uint32_t words[4] = {};
    if (!host_->DmaRead(context, words, sizeof words)) return;
    controlRing_ = Get64(words, 2);
    controlQp_ = controlRing_ != 0;
}

// ---- Control requests -------------------------------------------------------------------------

void WrpAdapter::RunControlRing(uint32_t count) {
    if (!controlQp_) return;
    for (uint32_t i = 0; i < count; ++i) {
        uint32_t words[kRequestBytes / 4] = {};
        if (!host_->DmaRead(controlRing_ + uint64_t{controlIndex_} * kRequestBytes, words,
                            sizeof words))
            return;
        controlIndex_ = (controlIndex_ + 1) % kControlRingSize;
        RunControlRequest(words);
    }
}

void WrpAdapter::RunControlRequest(const uint32_t* w) {
    const uint32_t opcode = w[0] & 0x3F;
    const bool completionQueueBefore = cqs_.count(port_) != 0;
    uint32_t error = 0;
    uint32_t id = 0;
    switch (opcode) {
        case kOpCreateCq:
        case kOpDestroyCq:
            id = w[1] & 0xFFFF;
            break;
        case kOpCreateCeq:
        case kOpDestroyCeq:
            id = (w[0] >> 8) & 0x3F;
            break;
        default:
            id = w[1] & 0x3FFFF;
            break;
    }
    if (refused_.count(opcode) != 0) {
        error = kErrorRefused;
    } else if (opcode == kOpCreateCq) {
        CompletionQueue cq;
        cq.size = w[0] >> 16;
        cq.eventQueue = w[1] >> 16;
        cq.ring = Get64(w, 6);
        cq.context = Get64(w, 8);
        cq.entryBytes = id < kFirstNicQueuePair ? kControlCqeBytes : kNicCqeBytes;
        cq.free = cq.size;  // a new queue is empty
        if (cqs_.count(id) != 0 || cq.size == 0 || cq.ring == 0)
            error = kErrorInvalid;
        else
            cqs_[id] = cq;
    } else if (opcode == kOpDestroyCq) {
        bool used = false;
        for (const auto& [qp, unused] : qps_) used = used || qp == id;
        if (cqs_.count(id) == 0 || used)
            error = kErrorInvalid;
        else
            cqs_.erase(id);
    } else if (opcode == kOpCreateCeq) {
        EventQueue eq;
        eq.size = w[1];
        eq.ring = Get64(w, 6);
        if (ceqs_.count(id) != 0 || eq.size == 0 || eq.ring == 0)
            error = kErrorInvalid;
        else
            ceqs_[id] = eq;
    } else if (opcode == kOpDestroyCeq) {
        if (ceqs_.erase(id) == 0) error = kErrorInvalid;
    } else if (opcode == kOpCreateQp) {
        uint32_t context[6] = {};
        if (id < kFirstNicQueuePair || qps_.count(id) != 0 || cqs_.count(id) == 0 ||
            !host_->DmaRead(Get64(w, 6), context, sizeof context)) {
            error = kErrorInvalid;
        } else {
            QueuePair qp;
            qp.sendRing = Get64(context, 2);
            qp.receiveRing = Get64(context, 4);
            qps_[id] = qp;
        }
    } else if (opcode == kOpDestroyQp) {
        if (qps_.erase(id) == 0) error = kErrorInvalid;
    } else {
        error = kErrorInvalid;
    }
    controlLog_.push_back({static_cast<uint8_t>(opcode), id, error, Get64(w, 2)});
    // The control queue pair answers on its completion queue; the request that makes that queue
    // (or takes it away) has no queue to answer on.
    if (!completionQueueBefore || cqs_.count(port_) == 0) return;
    uint32_t entry[kControlCqeBytes / 4] = {};
    entry[2] = w[2];
    entry[3] = w[3];
    entry[5] = port_;
    entry[6] = error;
    const uint32_t reported = misreported_.count(opcode) != 0 ? (opcode ^ 1) : opcode;
    entry[7] = kCqeValid | 0x100 | reported;
    WriteCompletion(port_, entry);
}

// A control completion goes into an entry the host has given back (the completion-queue doorbell
// counts them): what the host has not taken yet is never overwritten. A full queue loses the
// completion, and the machine is told: the host takes control completions in order at its head
// and gives each entry back. A NIC queue's host scans the whole queue for valid entries and
// zeroes what it takes; there the model writes on at its index.
void WrpAdapter::WriteCompletion(uint32_t id, const uint32_t* entry) {
    auto it = cqs_.find(id);
    if (it == cqs_.end()) return;
    CompletionQueue& cq = it->second;
    if (id < kFirstNicQueuePair && cq.free == 0) {
        ++overflows_;
        if (host_ != nullptr)
            host_->Violation("a completion for a full completion queue: the host kept its entries");
        return;
    }
    --cq.free;
    host_->DmaWrite(cq.ring + uint64_t{cq.produce} * cq.entryBytes, entry, cq.entryBytes);
    cq.produce = (cq.produce + 1) % cq.size;
    auto eq = ceqs_.find(cq.eventQueue);
    if (eq == ceqs_.end()) return;
    // The model sends an event per completion, where the hardware sends one per notification
    // the host asked for, so the host need not take every one.
    PostEvent(eq->second, kEventValid | (cq.context & ~kEventValid));
}

// A frame run fills the 32 entries of the event queue at once: a burst of 31 frames completes
// 62 times before the host takes any. Written over, the events the host had not taken were
// lost, and each of the host's waits that then found no event at its index waited out its
// 10,000 attempts (100 ms): 14 of them a burst, 1.4 s of the machine's clock for every 31
// frames. The host clears an event's valid bit when it takes it; the adapter writes no entry
// it has not given back, and sends what waits once it has.
bool WrpAdapter::WriteEventIfTaken(EventQueue& eq, uint64_t event) {
    const uint64_t at = eq.ring + uint64_t{eq.produce} * 8;
    uint64_t old = 0;
    if (!host_->DmaRead(at, &old, sizeof old) || (old & kEventValid) != 0) return false;
    host_->DmaWrite(at, &event, sizeof event);
    eq.produce = (eq.produce + 1) % eq.size;
    return true;
}

void WrpAdapter::PostEvent(EventQueue& eq, uint64_t event) {
    if (eq.held.empty() && WriteEventIfTaken(eq, event)) return;
    // No more wait than the queue has entries: a host that takes none of them overflows the
    // queue, and the events past it are lost, as on the adapter.
    uint64_t waiting = 0;
    for (const auto& run : eq.held) waiting += run.second;
    if (waiting >= eq.size) return;
    if (!eq.held.empty() && eq.held.back().first == event)
        ++eq.held.back().second;
    else
        eq.held.emplace_back(event, 1);
}

void WrpAdapter::DeliverHeldEvents() {
    for (auto& [id, eq] : ceqs_) {
        while (!eq.held.empty() && WriteEventIfTaken(eq, eq.held.front().first))
            if (--eq.held.front().second == 0) eq.held.pop_front();
    }
}

void WrpAdapter::GiveBackCompletions(uint32_t value) {
    auto it = cqs_.find(value & 0x7FFF);
    if (it == cqs_.end()) return;
    const uint32_t count = (value >> 16) & 0x1FFF;
    it->second.free = std::min(it->second.size, it->second.free + count);
}

// ---- Frames -----------------------------------------------------------------------------------

void WrpAdapter::RunSendRing(uint32_t id, uint32_t count) {
    for (uint32_t i = 0; i < count; ++i) {
        QueuePair& qp = qps_[id];
        uint32_t w[kRequestBytes / 4] = {};
        if (!host_->DmaRead(qp.sendRing + uint64_t{qp.sendIndex} * kRequestBytes, w, sizeof w))
            return;
        qp.sendIndex = (qp.sendIndex + 1) % kQueuePairRingSize;
        const uint32_t length = w[1] & 0xFFFF;
        std::vector<uint8_t> frame(length);
        const bool read = length != 0 && length <= kMaxFrame &&
                          host_->DmaRead(Get64(w, 6), frame.data(), frame.size());
        if (silentSends_ != 0) {
            --silentSends_;
        } else {
            uint32_t entry[kNicCqeBytes / 4] = {};
            entry[3] = kCqeValid | kCqeTransmit | (read ? 0 : kErrorInvalid << 16) | length;
            WriteCompletion(id, entry);
        }
        if (!read) continue;
        ++frames_.sent;
        sentFrames_.push_back(frame);
        if (sentFrames_.size() > kKeptFrames) sentFrames_.erase(sentFrames_.begin());
        CountFrame(true, frame);
        if (loseFrames_ != 0) {
            --loseFrames_;
            ++frames_.lost;
        } else if (phy_.Loopback() || (loopbackPlug_ && LinkUp())) {
            wire_.Loop(frame, kLinkMbps);
            ReceiveLocked(std::move(frame));
        } else if (LinkUp() && !peer_.empty()) {
            wire_.Transmit(std::move(frame), kLinkMbps, host_, false);
        }
    }
}

void WrpAdapter::ReceiveFromWire(const std::vector<uint8_t>& frame) {
    std::lock_guard<std::mutex> guard(lock_);
    ReceiveLocked(frame);
}

void WrpAdapter::ReceiveLocked(std::vector<uint8_t> frame) {
    const uint32_t bank = kPortStride * port_;
    if (qps_.empty() || qps_.begin()->second.credits == 0) {
        ++frames_.dropped;
        ++counters_[kNoReceiveRequest + bank];
        return;
    }
    const uint32_t id = qps_.begin()->first;
    QueuePair& qp = qps_.begin()->second;
    uint32_t w[kRequestBytes / 4] = {};
    if (!host_->DmaRead(qp.receiveRing + uint64_t{qp.receiveIndex} * kRequestBytes, w, sizeof w))
        return;
    qp.receiveIndex = (qp.receiveIndex + 1) % kQueuePairRingSize;
    --qp.credits;
    if (corruptFrames_ != 0 && !frame.empty()) {
        --corruptFrames_;
        frame.back() = static_cast<uint8_t>(~frame.back());
    }
    const uint32_t room = w[0];
    uint32_t entry[kNicCqeBytes / 4] = {};
    if (frame.size() > room || !host_->DmaWrite(Get64(w, 2), frame.data(), frame.size())) {
        ++counters_[kTooLong + bank];
        entry[3] = kCqeValid | kErrorInvalid << 16;
    } else {
        entry[3] = kCqeValid | static_cast<uint32_t>(frame.size());
        ++frames_.received;
        CountFrame(false, frame);
    }
    WriteCompletion(id, entry);
}

void WrpAdapter::CountFrame(bool sent, const std::vector<uint8_t>& frame) {
    const uint32_t bank = kPortStride * port_;
    bool broadcast = frame.size() >= 6;
    for (size_t i = 0; i < 6 && i < frame.size(); ++i) broadcast = broadcast && frame[i] == 0xFF;
    const bool multicast = !broadcast && !frame.empty() && (frame[0] & 1) != 0;
    if (sent) {
        ++counters_[(broadcast   ? kBroadcastSent
                     : multicast ? kMulticastSent
                                 : kUnicastSent) +
                    bank];
        counters_[kOctetsSent + bank] += frame.size();
    } else {
        ++counters_[(broadcast   ? kBroadcastReceived
                     : multicast ? kMulticastReceived
                                 : kUnicastReceived) +
                    bank];
        counters_[kOctetsReceived + bank] += frame.size();
    }
}

bool WrpAdapter::ReadCounter(uint32_t offset, uint32_t* value) {
    const uint32_t bank = kPortStride * port_;
    if (offset < 0x2100 + bank || offset > 0x2188 + bank) return false;
    const uint32_t local = offset - bank;
    for (uint32_t wide : kWideCounters) {
        if (local == wide + 4) {  // high half: what the low read left
            uint64_t& counter = counters_[wide + bank];
            *value = static_cast<uint32_t>(counter >> 32);
            counter = 0;
            return true;
        }
        if (local == wide) {
            uint64_t& counter = counters_[offset];
            *value = static_cast<uint32_t>(counter);
            counter &= ~0xFFFFFFFFull;
            return true;
        }
    }
    uint64_t& counter = counters_[offset];
    *value = counter > 0xFFFFFFFFull ? 0xFFFFFFFFu : static_cast<uint32_t>(counter);
    counter = 0;
    return true;
}

// ---- Test access ------------------------------------------------------------------------------

std::vector<WrpAdapter::ControlRecord> WrpAdapter::ControlRequests() const {
    std::lock_guard<std::mutex> guard(lock_);
    return controlLog_;
}

WrpAdapter::QueueSet WrpAdapter::Queues() const {
    std::lock_guard<std::mutex> guard(lock_);
    QueueSet set;
    set.controlQp = controlQp_;
    for (const auto& [id, unused] : cqs_) set.completionQueues.insert(id);
    for (const auto& [id, unused] : ceqs_) set.eventQueues.insert(id);
    for (const auto& [id, unused] : qps_) set.queuePairs.insert(id);
    return set;
}

WrpAdapter::FrameStats WrpAdapter::Frames() const {
    std::lock_guard<std::mutex> guard(lock_);
    FrameStats stats = frames_;
    stats.receiveCredits = qps_.empty() ? 0 : qps_.begin()->second.credits;
    return stats;
}

std::vector<std::vector<uint8_t>> WrpAdapter::SentFrames() const {
    std::lock_guard<std::mutex> guard(lock_);
    return sentFrames_;
}

}  // namespace sim::dev::wrp
