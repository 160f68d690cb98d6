// The Sabri controller's QAV transmit scheduler (see gqb_qav.h).
#include "platform/sim/devices/gqb/gqb_qav.h"

#include <algorithm>
#include <cstring>
#include <limits>

#include "platform/sim/clock.h"
#include "platform/sim/devices/gqb/gqb_controller.h"
#include "platform/sim/devices/gqb/gqb_device_ids.h"
#include "platform/sim/devices/gqb/gqb_packet_engine.h"

namespace sim::dev {

namespace {

// Works out when the head frame of each of four transmit queues may start, and has the packet
// engine send those whose moment has come. Schedule() picks the earliest start, sends that frame,
// books its wire time and credit, then searches again until the next start lies in the future.
// PeekHead() and Earliest() only read; Schedule() alone moves the timing state, in which one
// wire-free time couples all queues. Until AddRegisters() has run on a Sabri part, the scheduler
// stays off.
constexpr uint32_t kTctl = 0x0400, kTctlEnable = 1u << 1;
constexpr uint32_t kMaxPacket = 0x355C;
constexpr uint32_t kQavControl = 0x3570, kQavPriority = 0x3574;
constexpr uint32_t kQavMode = 1u << 0, kFetchTimer = 1u << 5, kLaunchSr = 1u << 8,
                   kLaunchTimer = 1u << 9;
constexpr uint32_t kSlope = 0x3004, kCreditMax = 0x300C, kShaperStride = 0x40;
constexpr uint32_t kStreamReservation = 1u << 31;
constexpr uint32_t kFullSlope = 61034;  // the idle slope of the whole link
constexpr uint32_t kSentCounter = 0x10014, kCounterStride = 0x100;
constexpr uint32_t kQueueEnable = 1u << 25;
constexpr uint32_t kTxExtended = 1u << 29, kTxEop = 1u << 24;
constexpr uint32_t kLaunchMask = 0x1FFFFFF;
constexpr uint64_t kLaunchUnitNs = 32;
constexpr uint64_t kSecondNs = 1'000'000'000;
constexpr uint32_t kWireOverhead = 4 + 8 + 12;  // CRC, preamble, inter-frame gap
constexpr uint64_t kNever = std::numeric_limits<uint64_t>::max();

// Within a queue's block the code below reads the ring address at +0 and +4, its length in bytes
// at +8, head at +0x10, tail at +0x18 and control at +0x28.
uint32_t TxBase(uint32_t queue) {
    return 0x3800 + 0x100 * queue;
}

uint32_t Dword(const uint8_t* p) {
    uint32_t v = 0;
    std::memcpy(&v, p, 4);
    return v;
}

}  // namespace

void GqbQav::AddRegisters() {
    if (c_.macType_ != gqbm::kMacSabri) return;
    RegisterFile& r = c_.regs_;
    for (uint32_t offset : {kMaxPacket, kQavControl, kQavPriority})
        if (!r.Has(offset)) r.Add({.offset = offset, .name = "QAV"});
    for (uint32_t q = 0; q < 2; ++q)
        for (uint32_t offset : {kSlope + kShaperStride * q, kCreditMax + kShaperStride * q})
            if (!r.Has(offset)) r.Add({.offset = offset, .name = "TQAV"});
    for (uint32_t q = 0; q < kQueues; ++q)
        r.Add({.offset = kSentCounter + kCounterStride * q, .name = "TQAVPC"});
    // Shapes() reads through this pointer from now on, so the stored word must keep its address
    // while the scheduler is in use.
    control_ = r.StoredValue(kQavControl);
}

static_assert(kQavMode == 1u, "Shapes() tests bit 0 of the control register");

void GqbQav::CountSent(uint32_t queue) {
    // Compares the address, not the value: frames are counted with QAV mode off too, but not where
    // the registers were never added.
    if (control_ == &kNoControl || queue >= kQueues) return;
    const uint32_t at = kSentCounter + kCounterStride * queue;
    c_.regs_.Set(at, c_.regs_.Get(at) + 1);
}

bool GqbQav::ApplyFault(const std::string& spec, std::string* error) {
    const NamedFlag faults[] = {{"qav.no-shaping", &noShaping_},
                                {"qav.launch-ignored", &launchIgnored_},
                                {"qav.no-priority", &noPriority_},
                                {"qav.stalled", &stalled_}};
    if (!TakeNamed(faults, spec)) {
        *error =
            "fault '" + spec + "': the QAV scheduler takes " + NamesOf(faults, std::strlen("qav."));
        return false;
    }
    if (c_.macType_ != gqbm::kMacSabri) {
        *error = "fault '" + spec + "': only the Sabri part (MAC id 68) has the QAV scheduler";
        return false;
    }
    return true;
}

// Must hold before PeekHead() is called: a ring of at least 16 bytes keeps its modulo from
// dividing by zero, and the host pointer is used there unchecked.
bool GqbQav::Runnable(uint32_t q) const {
    const RegisterFile& r = c_.regs_;
    return (r.Get(kTctl) & kTctlEnable) && (r.Get(TxBase(q) + 0x28) & kQueueEnable) &&
           r.Get(TxBase(q) + 0x08) >= 16 && c_.host_ != nullptr;
}

bool GqbQav::PeekHead(uint32_t q, Head* out) const {
    const RegisterFile& r = c_.regs_;
    const uint32_t base = TxBase(q);
    const uint32_t count = r.Get(base + 0x08) / 16;
    const uint64_t ring = uint64_t{r.Get(base + 0x04)} << 32 | r.Get(base);
    uint32_t head = r.Get(base + 0x10) % count;
    const uint32_t tail = r.Get(base + 0x18);
    if (tail >= count) return false;
    Head h;
    for (uint32_t steps = 0; head != tail && steps < count; ++steps) {
        uint8_t d[16];
        if (!c_.host_->DmaRead(ring + uint64_t{head} * 16, d, sizeof d)) return false;
        const uint32_t command = Dword(d + 8);
        const uint32_t type = (command >> 20) & 0xF;
        // Extended descriptors of types 0 and 2 carry no frame data, so their length bits are not
        // added. If several type 2 descriptors precede a frame, the last one's launch time counts.
        if ((command & kTxExtended) && (type == 0 || type == 2)) {
            if (type == 2) {
                h.launch = true;
                h.launchUnits = Dword(d + 4) & kLaunchMask;
            }
        } else {
            h.bytes += command & 0xFFFF;
            if (command & kTxEop) {
                *out = h;
                return true;
            }
        }
        head = (head + 1) % count;
    }
    return false;  // no complete frame in the ring yet
}

bool GqbQav::Shaped(uint32_t q) const {
    const RegisterFile& r = c_.regs_;
    return q < 2 && !noShaping_ && (r.Get(kQavControl) & kLaunchSr) &&
           (r.Get(kSlope + kShaperStride * q) & kStreamReservation);
}

uint64_t GqbQav::WireNs(uint32_t bytes) const {
    uint32_t mbps = e_.LinkMbps();
    if (mbps == 0) mbps = 1000;
    // Bits times 1000 over Mb/s gives nanoseconds: 1000 bytes are 1024 on the wire, 8192 ns at
    // 1000 Mb/s.
    return uint64_t{bytes + kWireOverhead} * 8 * 1000 / mbps;
}

void GqbQav::CreditSince(uint32_t q, int64_t* credit, uint64_t* from) const {
    *credit = credit_[q];
    *from = creditNs_[q];
    // A queue with frames still waiting has since_ at its last frame's start, before creditNs_, so
    // its credit carries over uncapped.
    if (since_[q] > *from) {
        // The queue ran empty in between: what it had earned beyond zero is gone.
        const int64_t slope = c_.regs_.Get(kSlope + kShaperStride * q) & 0xFFFF;
        *credit = std::min<int64_t>(0, *credit + slope * static_cast<int64_t>(since_[q] - *from));
        *from = since_[q];
    }
}

uint64_t GqbQav::Earliest(uint32_t q, const Head& h) const {
    const RegisterFile& r = c_.regs_;
    uint64_t t = std::max(since_[q], wireFree_);
    if (Shaped(q)) {
        const int64_t slope = r.Get(kSlope + kShaperStride * q) & 0xFFFF;
        if (slope == 0) return kNever;
        int64_t credit = 0;
        uint64_t from = 0;
        CreditSince(q, &credit, &from);
        // Rounds up, so that the credit is no longer negative at the start. A debt of 100 at slope
        // 30 takes 4 ns, not 3.
        const uint64_t ready = credit >= 0 ? from : from + (-credit + slope - 1) / slope;
        t = std::max(t, ready);
    }
    const uint32_t control = r.Get(kQavControl);
    if (h.launch && (control & (kFetchTimer | kLaunchTimer)) && !launchIgnored_) {
        const uint64_t within = e_.SystemTimeAt(t) % kSecondNs;
        // The 25-bit field reaches past one second (33554431 * 32 ns is about 1.07 s), hence the
        // modulo.
        const uint64_t target = uint64_t{h.launchUnits} * kLaunchUnitNs % kSecondNs;
        const uint64_t ahead = (target + kSecondNs - within) % kSecondNs;
        // With 1000 units the target is 32000 ns: at 30000 the frame waits 2000 ns, at 33000 the
        // distance is 999999000 ns and it does not wait.
        if (ahead < kSecondNs / 2) t += ahead;
    }
    return t;
}

void GqbQav::Schedule(bool changed) {
    if (!Shapes()) {
        // Out of QAV mode the frames still waiting go at once, as any tail write sends them.
        if (shaping_) {
            shaping_ = false;
            for (uint32_t q = 0; q < kQueues; ++q) e_.RunTransmit(q);
        }
        return;
    }
    shaping_ = true;
    const uint64_t now = Clock::NowNs();
    // A write may have moved a tail or enabled a queue, which makes nextEvent_ stale.
    if (!changed && now < nextEvent_) return;
    // Bounded: a catch-up after a long sleep sends at most a few rings' worth.
    for (int sent = 0; sent < 4096; ++sent) {
        uint32_t best = kQueues;
        uint64_t bestAt = kNever;
        Head bestHead;
        for (uint32_t k = 0; k < kQueues; ++k) {
            // Taking turns starts the search behind the queue served last.
            const uint32_t q = noPriority_ ? (lastServed_ + 1 + k) % kQueues : k;
            Head h;
            if (!Runnable(q) || !PeekHead(q, &h)) {
                since_[q] = 0;
                continue;
            }
            if (since_[q] == 0) since_[q] = now;
            const uint64_t at = stalled_ ? kNever : Earliest(q, h);
            // Strictly less, so on a tie the queue searched first wins. Ties are common, as queues
            // held up by the same busy wire all get wireFree_.
            if (at < bestAt) {
                best = q;
                bestAt = at;
                bestHead = h;
            }
        }
        if (best == kQueues || bestAt > now) {
            // With nothing able to start this is kNever, and only a write brings the search back.
            nextEvent_ = bestAt;
            return;
        }
        e_.RunTransmit(best, 1);
        const uint64_t wire = WireNs(bestHead.bytes);
        // Counts from the computed start, not from now, so a late catch-up keeps the spacing: 8192
        // ns frames from 0 leave at 0, 8192 and 16384 even if first polled at 20000.
        wireFree_ = bestAt + wire;
        if (Shaped(best)) {
            const int64_t slope = c_.regs_.Get(kSlope + kShaperStride * best) & 0xFFFF;
            int64_t credit = 0;
            uint64_t from = 0;
            // Has to come before since_ is moved below, because it reads the time this frame
            // became ready.
            CreditSince(best, &credit, &from);
            credit += slope * static_cast<int64_t>(bestAt - from);
            // From zero credit at slope 30517, an 8192 ns frame costs 30517 * 8192, which takes
            // another 8192 ns to earn back: half the link's rate.
            credit_[best] = credit - (int64_t{kFullSlope} - slope) * static_cast<int64_t>(wire);
            creditNs_[best] = bestAt + wire;
        }
        since_[best] = bestAt;
        lastServed_ = best;
    }
    // Reached only at the frame limit; setting now lets the next catch-up go on without a write.
    nextEvent_ = now;
}

}  // namespace sim::dev
