// The cable tests of the gigabit PHYs with the m88 register layout (page 22 selects the page).
//
// Virtual cable test: 0x8000 written to register 28 of page 0 starts it; bit 15 of that register
// reads 1 until the measurement is done. Then register 28 of page p holds pair p's word: bits
// 14:13 the state (0 good, 1 short, 2 open, 3 no result, which an impedance mismatch gives), bits
// 7:0 the distance as raw × 0.8018 − 28.751 m.
//
// Page-7 cable test: bits 15 and 10 set in page 7 register 21 start it; bit 11 reads 1 while it
// runs. Then page 7 register 20 holds a 4-bit code per pair (1 good, 2 open, 3 short, 0 no
// result) and registers 16 to 19 the pairs' raw distances in the same units.
#include <cmath>

#include "platform/sim/clock.h"
#include "platform/sim/devices/gqb/gqb_copper_phy.h"

namespace sim::dev {

namespace {

constexpr uint64_t kMeasureNs = 2'000'000'000;
constexpr uint8_t kVctRegister = 28;
constexpr uint16_t kPage7 = 7;
constexpr uint8_t kPage7Control = 21;
constexpr uint8_t kPage7Codes = 20;
constexpr uint8_t kPage7Distances = 16;

// The smallest raw distance that reads back as `metres` (the PHY's units are 0.8018 m from an
// offset of 28.751 m; the reader truncates).
uint16_t RawDistance(uint32_t metres) {
    const double raw = std::ceil((metres + 28.751) / 0.8018);
    return static_cast<uint16_t>(raw > 255 ? 255 : raw);
}

uint16_t VctState(PairState s) {
    switch (s) {
        case PairState::kGood:
            return 0;
        case PairState::kShort:
            return 1;
        case PairState::kOpen:
            return 2;
        case PairState::kMismatch:
            break;
    }
    return 3;
}

uint16_t Page7Code(PairState s) {
    switch (s) {
        case PairState::kGood:
            return 1;
        case PairState::kOpen:
            return 2;
        case PairState::kShort:
            return 3;
        case PairState::kMismatch:
            break;
    }
    return 0;
}

}  // namespace

void CopperPhy::CableWritten(uint8_t address, uint8_t reg, uint16_t value) {
    if (kind_.paging != GigPhyPaging::kPage22 || kind_.status != GigPhyStatus::kM88) return;
    if (address != address_) return;
    const uint64_t now = Clock::NowNs();
    if (pageBase_ == 0 && reg == kVctRegister && (value & 0x8000)) {
        cableVctDoneNs_ = now + kMeasureNs;
        for (int p = 0; p < 4; ++p)
            Poke(address_, static_cast<uint16_t>(p), kVctRegister,
                 static_cast<uint16_t>(VctState(cable_.pairs[p].state) << 13 |
                                       RawDistance(cable_.DistanceM(p))));
    } else if (pageBase_ == kPage7 && reg == kPage7Control && (value & 0x8400) == 0x8400) {
        cablePage7DoneNs_ = now + kMeasureNs;
        uint16_t codes = 0;
        for (int p = 0; p < 4; ++p) {
            codes = static_cast<uint16_t>(codes | Page7Code(cable_.pairs[p].state) << (4 * p));
            Poke(address_, kPage7, static_cast<uint8_t>(kPage7Distances + p),
                 RawDistance(cable_.DistanceM(p)));
        }
        Poke(address_, kPage7, kPage7Codes, codes);
        Poke(address_, kPage7, kPage7Control, static_cast<uint16_t>(value & ~0x8000));
    }
}

uint16_t CopperPhy::CableLive(uint8_t address, uint8_t reg, uint16_t value) const {
    if (kind_.paging != GigPhyPaging::kPage22 || kind_.status != GigPhyStatus::kM88) return value;
    if (address != address_) return value;
    const uint64_t now = Clock::NowNs();
    if (pageBase_ == 0 && reg == kVctRegister && now < cableVctDoneNs_)
        return static_cast<uint16_t>(value | 0x8000);
    if (pageBase_ == kPage7 && reg == kPage7Control && now < cablePage7DoneNs_)
        return static_cast<uint16_t>(value | 0x0800);
    return value;
}

}  // namespace sim::dev
