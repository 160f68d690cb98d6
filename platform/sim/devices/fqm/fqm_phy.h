// The 10/100 PHY behind the 10/100 controller's MDI control register (clause 22), with
// auto-negotiation against a link partner on the virtual clock, forced speed and duplex, the
// loopback bit and the vendor registers the 10/100 family reads.
//
// Registers:
//   0 control: 0x8000 reset (self-clearing: the registers go back to their defaults and
//     auto-negotiation restarts), 0x4000 loopback, 0x2000 100 Mb/s, 0x1000 auto-negotiation
//     enable, 0x0800 power down, 0x0400 isolate, 0x0200 restart auto-negotiation
//     (self-clearing), 0x0100 full duplex; reset value 0x3000
//   1 status: 0x7809 | 0x0020 auto-negotiation complete | 0x0004 link; the link bit is latched
//     low (the first read after a link loss reads 0)
//   2, 3 identifier (param "phy_id")
//   4 advertisement: bits 8-5 100 full, 100 half, 10 full, 10 half; bit 10 pause; reset 0x01E1
//   5 link partner ability: the partner's speeds in the bits of register 4 and bit 14
//     (acknowledge) once the link is up
//   16 speed and duplex of the link in bits 1-0: 0 10 half, 1 10 full, 2 100 half, 3 100 full
//   17 bit 10 link, bits 14-13 speed and duplex as in register 16
//   every other register: plain storage (19, 25, 27, 28 among them), reset 0
// Link: with auto-negotiation on, it comes up 1.5 s (the fibre PHY: 20 ms) after a reset or restart
// at the best mode both ends advertise (none: no link); forced, it comes up 50 ms after the control
// register was written, at the forced mode, when the partner can do that speed. Power down,
// isolate, a reset still running, and no partner (fault "link.down" of the controller) mean no
// link. Loopback: the link is up at the forced mode at once, with or without partner, and the
// controller's frames come back.
//
// Not modelled: next pages, parallel detection (a forced end sees a partner that negotiates at
// its own duplex), crossover, the LEDs themselves, cable faults.
#pragma once

#include <cstdint>

namespace sim::dev::fqm {

// Speeds and duplexes as the family codes them (1 10 half, 2 10 full, 4 100 half, 8 100 full).
namespace phy {
constexpr uint16_t k10Half = 1, k10Full = 2, k100Half = 4, k100Full = 8;
constexpr uint32_t kAutonegMs = 1500;
constexpr uint32_t kFibreAutonegMs = 20;
constexpr uint32_t kForcedMs = 50;
}  // namespace phy

class FqmPhy {
  public:
    FqmPhy(uint32_t id, uint16_t partnerModes, uint32_t autonegMs = phy::kAutonegMs);

    uint16_t Read(uint8_t reg);
    void Write(uint8_t reg, uint16_t value);

    void SetPartnerPresent(bool present);
    bool Loopback() const { return (regs_[0] & 0x4000) != 0; }
    bool LinkUp();
    // The link's speed in Mb/s, 0 without a link.
    uint32_t LinkMbps();
    uint64_t resets() const { return resets_; }
    uint16_t Stored(uint8_t reg) const { return regs_[reg & 31]; }

  private:
    void Defaults();
    void Restart();
    // The mode (one of the phy:: codes) the link runs at, 0 for no link.
    uint16_t Mode();

    uint32_t id_;
    uint16_t partnerModes_;
    uint32_t autonegMs_;
    bool partnerPresent_ = true;
    uint16_t regs_[32] = {};
    uint64_t startNs_ = 0;
    bool latchedDown_ = true;
    uint64_t resets_ = 0;
};

}  // namespace sim::dev::fqm
