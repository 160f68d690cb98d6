// The 10 GbE controller model's time-sync clock and IP-security tables (the opening comment of
// tenx_model.h says what is and is not modelled).
//
// The clock (every MAC type but tarka) counts on the virtual clock: every 16 ns tick adds the
// increment of 0x8C14 (bits 0-23) once per period (bits 24-31; 0 stops it), unless 0x8C20
// bit 31 stops it. Reading 0x8C0C latches the high half for 0x8C10; writing either half sets it.
// An adjustment is applied when it is written: on tarke and Yimda by 0x8C1C (bit 31 the sign,
// bits 0-30 the high half of the magnitude, 0x8C18 its low half), on the Yorva family by 0x8C18
// alone (bit 31 the sign, bits 0-29 the magnitude). Reading the high half of a latched time
// stamp (0x8C08 transmit, 0x51A4 receive) releases the latch (bit 0 of 0x8C00, 0x5188).
//
// The IP-security tables (tarke and later): a write of 0x8900 with bit 31 stores the transmit
// key (0x8908-0x8914) and salt (0x8904) at the index of bits 3-12, bit 30 loads them; 0x8E00
// does the same for the receive IP table (selector 2 in bits 1-2, 128 entries, 0x8E04-0x8E10),
// SPI table (4: 0x8E14 and the IP index 0x8E18) and key table (6: 0x8E1C-0x8E2C and the mode
// 0x8E30). Both commands complete at once.
#include "platform/sim/clock.h"
#include "platform/sim/devices/tenx/tenx_device_ids.h"
#include "platform/sim/devices/tenx/tenx_model.h"

namespace sim::dev::tenx {

namespace {

constexpr uint32_t kTxTsControl = 0x08C00;
constexpr uint32_t kTxTsHigh = 0x08C08;
constexpr uint32_t kSystimLow = 0x08C0C;
constexpr uint32_t kSystimHigh = 0x08C10;
constexpr uint32_t kIncrement = 0x08C14;
constexpr uint32_t kAdjustLow = 0x08C18;
constexpr uint32_t kAdjustHigh = 0x08C1C;
constexpr uint32_t kAux = 0x08C20;
constexpr uint32_t kAuxStop = 0x80000000;
constexpr uint32_t kRxTsControl = 0x05188;
constexpr uint32_t kRxTsHigh = 0x051A4;
constexpr uint32_t kLatched = 0x1;
constexpr uint64_t kTickNs = 16;

constexpr uint32_t kIpsTxIndex = 0x08900;
constexpr uint32_t kIpsTxSalt = 0x08904;
constexpr uint32_t kIpsRxIndex = 0x08E00;
constexpr uint32_t kIpsRxIp = 0x08E04;
constexpr uint32_t kIpsRxSpi = 0x08E14;
constexpr uint32_t kIpsRxKey = 0x08E1C;
constexpr uint32_t kStore = 0x80000000;
constexpr uint32_t kLoad = 0x40000000;

}  // namespace

void TenxController::AddOffloadRegisters() {
    if (profile_.macType == kMacTarka) return;
    regs_.Add({.offset = kSystimLow,
               .name = "SYSTIML",
               .onRead =
                   [this](uint32_t) {
                       AdvanceSystemTime(Clock::NowNs());
                       systimHighLatch_ = static_cast<uint32_t>(systim_ >> 32);
                       return static_cast<uint32_t>(systim_);
                   },
               .onWrite =
                   [this](const RegisterWrite&, uint32_t* stored) {
                       AdvanceSystemTime(Clock::NowNs());
                       systim_ = (systim_ & ~uint64_t{0xFFFFFFFF}) | *stored;
                   }});
    regs_.Add({.offset = kSystimHigh,
               .name = "SYSTIMH",
               .onRead = [this](uint32_t) { return systimHighLatch_; },
               .onWrite =
                   [this](const RegisterWrite&, uint32_t* stored) {
                       AdvanceSystemTime(Clock::NowNs());
                       systim_ = (systim_ & 0xFFFFFFFF) | uint64_t{*stored} << 32;
                   }});
    const bool yorva = profile_.macType >= kMacYorva;
    regs_.Add({.offset = kAdjustLow,
               .name = "TIMADJL",
               .onWrite = [this, yorva](const RegisterWrite&, uint32_t* stored) {
                   if (!yorva) return;
                   AdvanceSystemTime(Clock::NowNs());
                   const uint64_t m = *stored & 0x3FFFFFFF;
                   systim_ = (*stored & 0x80000000) ? systim_ - m : systim_ + m;
                   ++timeAdjustments_;
               }});
    if (!yorva) {
        regs_.Add({.offset = kAdjustHigh,
                   .name = "TIMADJH",
                   .onWrite = [this](const RegisterWrite&, uint32_t* stored) {
                       AdvanceSystemTime(Clock::NowNs());
                       const uint64_t m =
                           uint64_t{*stored & 0x7FFFFFFF} << 32 | regs_.Get(kAdjustLow);
                       systim_ = (*stored & 0x80000000) ? systim_ - m : systim_ + m;
                       ++timeAdjustments_;
                   }});
    }
    regs_.Add({.offset = kTxTsHigh, .name = "TXSTMPH", .onRead = [this](uint32_t stored) {
                   plain_[kTxTsControl] &= ~kLatched;
                   return stored;
               }});
    regs_.Add({.offset = kRxTsHigh, .name = "RXSTMPH", .onRead = [this](uint32_t stored) {
                   plain_[kRxTsControl] &= ~kLatched;
                   return stored;
               }});

    regs_.Add({.offset = kIpsTxIndex,
               .name = "IPSTXIDX",
               .onWrite = [this](const RegisterWrite&, uint32_t* stored) {
                   auto& entry = ipsecTx_[(*stored >> 3) & 0x3FF];
                   for (uint32_t i = 0; i < entry.size(); ++i) {
                       uint32_t& reg = plain_[kIpsTxSalt + 4 * i];
                       if (*stored & kStore) entry[i] = reg;
                       if (*stored & kLoad) reg = entry[i];
                   }
                   *stored &= ~(kStore | kLoad);
               }});
    regs_.Add({.offset = kIpsRxIndex,
               .name = "IPSRXIDX",
               .onWrite = [this](const RegisterWrite&, uint32_t* stored) {
                   const uint32_t index = (*stored >> 3) & 0x3FF;
                   uint32_t* entry = nullptr;
                   uint32_t first = 0, words = 0;
                   switch (*stored & 0x6) {
                       case 2:
                           entry = ipsecRxIp_[index & 0x7F].data();
                           first = kIpsRxIp;
                           words = 4;
                           break;
                       case 4:
                           entry = ipsecRxSpi_[index].data();
                           first = kIpsRxSpi;
                           words = 2;
                           break;
                       case 6:
                           entry = ipsecRxKey_[index].data();
                           first = kIpsRxKey;
                           words = 6;
                           break;
                       default:
                           break;
                   }
                   for (uint32_t i = 0; entry != nullptr && i < words; ++i) {
                       uint32_t& reg = plain_[first + 4 * i];
                       if (*stored & kStore) entry[i] = reg;
                       if (*stored & kLoad) reg = entry[i];
                   }
                   *stored &= ~(kStore | kLoad);
               }});
}

void TenxController::AdvanceSystemTime(uint64_t now) {
    if (now <= systimNs_) return;
    const uint64_t ticks = (now - systimNs_) / kTickNs;
    systimNs_ += ticks * kTickNs;
    if (profile_.macType == kMacTarka) return;
    const uint32_t increment = PlainRead(kIncrement, 4);
    const uint32_t period = increment >> 24;
    if (period == 0 || (PlainRead(kAux, 4) & kAuxStop)) return;
    systimTicks_ += ticks;
    systim_ += systimTicks_ / period * (increment & 0xFFFFFF);
    systimTicks_ %= period;
}

void TenxController::BeforePlainWrite(uint32_t dword) {
    if (dword == kIncrement || dword == kAux) AdvanceSystemTime(Clock::NowNs());
}

std::array<uint32_t, 6> TenxController::IpSecRxKeyEntry(uint32_t index) {
    std::lock_guard<ModelLock> lock(mutex_);
    return ipsecRxKey_[index & 0x3FF];
}
std::array<uint32_t, 5> TenxController::IpSecTxEntry(uint32_t index) {
    std::lock_guard<ModelLock> lock(mutex_);
    return ipsecTx_[index & 0x3FF];
}
std::array<uint32_t, 2> TenxController::IpSecRxSpiEntry(uint32_t index) {
    std::lock_guard<ModelLock> lock(mutex_);
    return ipsecRxSpi_[index & 0x3FF];
}
std::array<uint32_t, 4> TenxController::IpSecRxIpEntry(uint32_t index) {
    std::lock_guard<ModelLock> lock(mutex_);
    return ipsecRxIp_[index & 0x7F];
}
uint64_t TenxController::SystemTime() {
    std::lock_guard<ModelLock> lock(mutex_);
    AdvanceSystemTime(Clock::NowNs());
    return systim_;
}

}  // namespace sim::dev::tenx
