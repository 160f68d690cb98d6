// The 40 GbE model's time-sync clock and its frame time stamps.
//
// What it models:
// - The system time (0x1E4100 low, 0x1E4120 high) counts units of the clock's nominal period,
//   1.6 ns, on the virtual clock: every 1.6 ns cycle adds increment / 1600 of a unit, the
//   increment being 0x1E4040 with bits 0-5 of 0x1E4060 above it (1600 after power-on, as the
//   firmware loads it). Reading the low half latches the high half; writing either half sets it.
//   A write of 0x1E4280 moves the time by bits 0-30, backwards with bit 31 (the register reads
//   the last adjustment).
// - Transmit stamps (enabled by bit 31 of 0x1E4200): a PTP frame (ethertype 0x88F7) that leaves
//   while no stamp is latched latches the time its start-of-frame delimiter left in 0x1E41C0
//   (low) and 0x1E41E0 (high) and sets bit 4 of 0x1E4220; reading the high half releases it.
// - Receive stamps (enabled by bit 31 of 0x85020): a PTP frame taken by the port latches the
//   time it arrived in the first of the four slots (0x850C0 + 32 n low, 0x85040 + 32 n high)
//   whose bit n of 0x85140 is clear, and sets that bit; reading the slot's high half clears it.
// - params "clock_start": the system time at power-on (default 0).
// Faults: timesync.no-tx-stamp (no transmit stamp is ever latched), timesync.no-rx-stamp (no
// receive stamp is).
#include "platform/sim/clock.h"
#include "platform/sim/devices/fty/fty_model.h"
#include "platform/sim/devices/model_params.h"

namespace sim::dev {

namespace {

constexpr uint32_t kIncrementLow = 0x1E4040;
constexpr uint32_t kIncrementHigh = 0x1E4060;
constexpr uint32_t kTimeLow = 0x1E4100;
constexpr uint32_t kTimeHigh = 0x1E4120;
constexpr uint32_t kTxStampLow = 0x1E41C0;
constexpr uint32_t kTxStampHigh = 0x1E41E0;
constexpr uint32_t kTxControl = 0x1E4200;
constexpr uint32_t kTxStatus = 0x1E4220;
constexpr uint32_t kAdjust = 0x1E4280;
constexpr uint32_t kRxControl = 0x85020;
constexpr uint32_t kRxStampHigh = 0x85040;
constexpr uint32_t kRxStampLow = 0x850C0;
constexpr uint32_t kRxStatus = 0x85140;
constexpr uint32_t kStampEnable = 0x80000000;
constexpr uint32_t kTxLatched = 0x10;
constexpr uint32_t kRxSlots = 4;
constexpr uint32_t kNominalIncrement = 1600;
// One unit of the system time, in thousandths of a nanosecond: the nominal cycle.
constexpr uint64_t kUnitPs = 1600;
constexpr uint16_t kPtpEthertype = 0x88F7;

bool IsPtp(const std::vector<uint8_t>& frame) {
    return frame.size() >= 14 && (frame[12] << 8 | frame[13]) == kPtpEthertype;
}

}  // namespace

bool FtyAdapter::ConfigureClock(const nlohmann::json& params, const std::string& where,
                                std::string* error) {
    uint64_t start = 0;
    if (!OptionalNumber(params, "clock_start", ~uint64_t{0}, &start, where, error)) return false;
    systemTime_ = start;
    return true;
}

void FtyAdapter::AddClockRegisters() {
    regs_.Add({.offset = kIncrementLow,
               .name = "PRTTSYN_INC_L",
               .reset = kNominalIncrement,
               .onWrite = [this](const RegisterWrite& w, uint32_t* stored) {
                   const uint32_t now = *stored;
                   *stored = w.previous;
                   AdvanceClock();
                   *stored = now;
               }});
    regs_.Add({.offset = kIncrementHigh,
               .name = "PRTTSYN_INC_H",
               .onWrite = [this](const RegisterWrite& w, uint32_t* stored) {
                   const uint32_t now = *stored;
                   *stored = w.previous;
                   AdvanceClock();
                   *stored = now & 0x3F;
               }});
    regs_.Add({.offset = kTimeLow,
               .name = "PRTTSYN_TIME_L",
               .onRead =
                   [this](uint32_t) {
                       AdvanceClock();
                       timeHighLatch_ = static_cast<uint32_t>(systemTime_ >> 32);
                       return static_cast<uint32_t>(systemTime_);
                   },
               .onWrite =
                   [this](const RegisterWrite&, uint32_t* stored) {
                       AdvanceClock();
                       systemTime_ = (systemTime_ & ~uint64_t{0xFFFFFFFF}) | *stored;
                   }});
    regs_.Add({.offset = kTimeHigh,
               .name = "PRTTSYN_TIME_H",
               .onRead = [this](uint32_t) { return timeHighLatch_; },
               .onWrite =
                   [this](const RegisterWrite&, uint32_t* stored) {
                       AdvanceClock();
                       systemTime_ = (systemTime_ & 0xFFFFFFFF) | uint64_t{*stored} << 32;
                   }});
    regs_.Add({.offset = kAdjust,
               .name = "PRTTSYN_ADJ",
               .onWrite = [this](const RegisterWrite&, uint32_t* stored) {
                   AdvanceClock();
                   const uint64_t by = *stored & 0x7FFFFFFF;
                   systemTime_ = (*stored & 0x80000000) ? systemTime_ - by : systemTime_ + by;
               }});
    regs_.Add({.offset = kTxControl, .name = "PRTTSYN_CTL0"});
    regs_.Add({.offset = kTxStatus, .name = "PRTTSYN_STAT_0", .readOnly = ~0u});
    regs_.Add({.offset = kTxStampLow, .name = "PRTTSYN_TXTIME_L", .readOnly = ~0u});
    regs_.Add({.offset = kTxStampHigh,
               .name = "PRTTSYN_TXTIME_H",
               .readOnly = ~0u,
               .onRead = [this](uint32_t stored) {
                   regs_.Set(kTxStatus, regs_.Get(kTxStatus) & ~kTxLatched);
                   return stored;
               }});
    regs_.Add({.offset = kRxControl, .name = "PRTTSYN_CTL1"});
    regs_.Add({.offset = kRxStatus, .name = "PRTTSYN_STAT_1", .readOnly = ~0u});
    for (uint32_t n = 0; n < kRxSlots; ++n) {
        regs_.Add({.offset = kRxStampLow + 32 * n, .name = "PRTTSYN_RXTIME_L", .readOnly = ~0u});
        regs_.Add({.offset = kRxStampHigh + 32 * n,
                   .name = "PRTTSYN_RXTIME_H",
                   .readOnly = ~0u,
                   .onRead = [this, n](uint32_t stored) {
                       regs_.Set(kRxStatus, regs_.Get(kRxStatus) & ~(1u << n));
                       return stored;
                   }});
    }
}

void FtyAdapter::AdvanceClock() {
    AdvanceClockTo(Clock::NowNs());
}

void FtyAdapter::AdvanceClockTo(uint64_t ns) {
    if (ns <= clockNs_) return;
    const uint64_t increment = regs_.Get(kIncrementLow) | uint64_t{regs_.Get(kIncrementHigh) & 0x3F}
                                                              << 32;
    // Each nanosecond adds 1000 / kUnitPs of a cycle, each cycle increment / 1600 of a unit.
    const unsigned __int128 scaled =
        static_cast<unsigned __int128>(ns - clockNs_) * 1000 * increment + clockRemainder_;
    constexpr uint64_t kPerUnit = kUnitPs * kNominalIncrement;
    systemTime_ += static_cast<uint64_t>(scaled / kPerUnit);
    clockRemainder_ = static_cast<uint64_t>(scaled % kPerUnit);
    clockNs_ = ns;
}

uint64_t FtyAdapter::ClockAt(uint64_t ns) {
    AdvanceClock();
    // A time a little ahead of now (a frame's delimiter leaving once the link is free) counts
    // on at the nominal rate; one in the past is now.
    const uint64_t now = Clock::NowNs();
    if (ns <= now) return systemTime_;
    return systemTime_ + (ns - now) * 1000 / kUnitPs;
}

void FtyAdapter::StampTransmitted(const std::vector<uint8_t>& frame, uint64_t leftNs) {
    if (noTxStamp_ || !IsPtp(frame) || (regs_.Get(kTxControl) & kStampEnable) == 0 ||
        (regs_.Get(kTxStatus) & kTxLatched) != 0)
        return;
    const uint64_t stamp = ClockAt(leftNs);
    regs_.Set(kTxStampLow, static_cast<uint32_t>(stamp));
    regs_.Set(kTxStampHigh, static_cast<uint32_t>(stamp >> 32));
    regs_.Set(kTxStatus, regs_.Get(kTxStatus) | kTxLatched);
}

void FtyAdapter::StampReceived(const std::vector<uint8_t>& frame) {
    if (noRxStamp_ || !IsPtp(frame) || (regs_.Get(kRxControl) & kStampEnable) == 0) return;
    const uint32_t valid = regs_.Get(kRxStatus);
    for (uint32_t n = 0; n < kRxSlots; ++n) {
        if ((valid & (1u << n)) != 0) continue;
        const uint64_t stamp = ClockAt(rxArrivalNs_);
        regs_.Set(kRxStampLow + 32 * n, static_cast<uint32_t>(stamp));
        regs_.Set(kRxStampHigh + 32 * n, static_cast<uint32_t>(stamp >> 32));
        regs_.Set(kRxStatus, valid | 1u << n);
        return;
    }
}

}  // namespace sim::dev
