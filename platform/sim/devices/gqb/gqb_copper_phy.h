// A gigabit copper PHY on a clause-22 management bus, with the register paging of the PHY
// families the gigabit controllers carry, autonegotiation with a link partner on the virtual
// clock, and the families' status registers (speed, duplex, crossover, polarity, cable length).
//
// Registers 0-15 are the same on every page (and at every address of a PHY that answers at two):
//   0 control (0x8000 reset, self-clearing; 0x1000 autonegotiation enable; 0x0200 restart,
//     self-clearing; 0x0800 power down; 0x2000/0x0040 speed; 0x0100 full duplex), reset 0x1140
//   1 status: 0x7949 | 0x0020 autonegotiation complete | 0x0004 link (latched low: the first read
//     after a link loss reads 0)
//   2, 3 identifier (bits 31:16, 15:0 of the identifier)
//   4 advertisement, reset 0x01E1; 9 1000BASE-T control, reset 0x0200
//   5 partner ability and 10 1000BASE-T status, filled when autonegotiation completes
//   15 extended status 0x3000
//   13, 14 the window to the clause-45 MMD registers: 13 selects the device (bits 4:0) and the
//     function (bits 15:14: 0 address, 1 data, 2 and 3 data with post-increment), 14 is the
//     address or the data; the MMD registers are storage (Mmd, PokeMmd)
// Registers 16-31 are paged; how a page is selected depends on the family (`paging`):
//   page22  register 22 holds the page (m88, qtk and similar)
//   rimb    register 31 holds a page-select offset; registers 16-30 are on page (value >> 5)
//   qm      two addresses, base and base + 1: at the base register 31 selects (value >> 5), at
//           base + 1 register 22 selects the page; each address has its own pages, and the
//           family's status registers sit on page 0 of base + 1
//   qm2     one address, register 22 selects the page
//   vzk     two addresses as qm, the page selected through register 31 at the base for both; at
//           base + 1 a debug window (address port, data port: 29/30 for the type-9 kind, else
//           16/17) that does not depend on the page
// On the qm and vzk kinds page 800 at the base is the wakeup window: register 17 takes a wakeup
// register number, register 18 reads or writes it, while bit 2 of page 769 register 17 is set.
//
// Autonegotiation: a restart, a software reset, the end of a hardware reset or power-on start it;
// it completes `autoneg_ms` later when a partner is plugged in, and the link comes up at the best
// speed both ends advertise (none: no link). With autonegotiation off the link comes up at the
// forced speed 300 ms after it was forced, when the partner can do that speed.
//
// The status registers of the family (`status`) show the link's speed, duplex, crossover,
// polarity and downshift in the bits the chip code tests; their other bits (the cable-length
// index or measurement, the gain registers) are what was stored, so a test gives them with
// Poke().
//
// Loopback (control bit 14): the link is up at the forced speed and duplex of the control
// register, with or without a partner; the controller then returns what it transmits.
//
// Power-down line (the controller's CTRL bit 24 where it is not a management-bus pin): while it
// is asserted the PHY answers every read with 0, takes no write and has no link; released, it
// starts again from its defaults. `ignoresPowerDown` makes a PHY that does not power down.
//
// Energy detect (qm and qm2 kinds, page 0): register 16 bits 9:8 enable energy-detect power-down;
// register 17 bit 4 is set while it is enabled and no partner sends energy (no cable).
//
// Cable diagnostics (gqb_cable_phy.cpp): the PHYs of the m88 register layout run the virtual
// cable test (page 0 register 28) and the page-7 cable test, and report the cable the port's
// "cable" parameter describes (cable.h) in their result registers.
//
// Not modelled: energy-efficient Ethernet, the analog cable measurement, downshift behaviour
// beyond its status bit, 1000BASE-T master/slave resolution beyond the status bit, link flaps.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "platform/sim/devices/cable.h"

namespace sim::dev {

enum class GigPhyPaging { kPage22, kRimb, kQm, kQm2, kVzk };
enum class GigPhyStatus { kM88, kRimb, kFelma, kPalq };

struct GigPhyKind {
    const char* name;  // "m88", "rimb2", ...
    uint32_t id;       // default identifier
    GigPhyPaging paging;
    GigPhyStatus status;
    uint8_t debugAddressPort;
    uint8_t debugDataPort;
};
const std::vector<GigPhyKind>& GigPhyKinds();
const GigPhyKind* FindGigPhyKind(const std::string& name);

// Speeds of a partner, in the chip code's advertisement bits.
namespace gphy {
constexpr uint16_t k10Half = 0x01;
constexpr uint16_t k10Full = 0x02;
constexpr uint16_t k100Half = 0x04;
constexpr uint16_t k100Full = 0x08;
constexpr uint16_t k1000Half = 0x10;
constexpr uint16_t k1000Full = 0x20;
constexpr uint16_t kAllSpeeds = 0x3F;
constexpr uint32_t kDefaultAutonegMs = 1800;
constexpr uint32_t kForcedLinkMs = 300;
constexpr uint16_t kWakeupPage = 800;
constexpr uint16_t kPortControlPage = 769;
}  // namespace gphy

struct LinkPartner {
    bool present = true;  // a cable with a partner at the other end
    uint16_t speeds = gphy::kAllSpeeds;
    bool pause = true;
    bool asymPause = false;
    bool autoneg = true;  // it autonegotiates (fiber: it sends configuration words)
    bool mdix = false;
    bool polarityReversed = false;
    bool downshift = false;
};

class CopperPhy {
  public:
    CopperPhy(const GigPhyKind& kind, uint32_t id, uint8_t address, uint32_t autonegMs);

    // The addresses it answers on (one, or two for the qm and vzk kinds).
    bool Answers(uint8_t address) const;
    uint8_t address() const { return address_; }
    uint16_t Read(uint8_t address, uint8_t reg);
    void Write(uint8_t address, uint8_t reg, uint16_t value);

    // The MAC's PHY-reset line: held in reset while asserted; registers back to their defaults
    // and autonegotiation restarted when it is released.
    void SetResetLine(bool asserted);
    void SetPowerDownLine(bool asserted);
    void SetIgnoresPowerDown(bool ignores) { ignoresPowerDown_ = ignores; }
    void SetPartner(const LinkPartner& partner);
    void SetCable(const Cable& cable) { cable_ = cable; }
    const LinkPartner& partner() const { return partner_; }

    struct Link {
        bool up = false;
        uint16_t speed = 0;  // 10, 100, 1000
        bool fullDuplex = false;
    };
    Link CurrentLink();
    bool Loopback() const;  // control bit 14 (not in reset)

    // For tests: a stored register (page and address as the family's paging places them), the
    // wakeup and debug windows, and the log of the management-bus accesses.
    uint16_t Stored(uint8_t address, uint16_t page, uint8_t reg) const;
    void Poke(uint8_t address, uint16_t page, uint8_t reg, uint16_t value);
    uint16_t Wakeup(uint16_t reg) const;
    uint16_t Mmd(uint8_t device, uint16_t reg) const;
    void PokeMmd(uint8_t device, uint16_t reg, uint16_t value);
    uint16_t Debug(uint8_t reg) const;
    struct Access {
        uint8_t address;
        uint8_t reg;
        bool write;
        uint16_t value;
    };
    const std::vector<Access>& log() const { return log_; }
    void ClearLog() { log_.clear(); }
    const GigPhyKind& kind() const { return kind_; }
    uint64_t hardwareResets() const { return hardwareResets_; }

  private:
    void Defaults();
    void StartLink();
    void Settle();
    bool Dual() const;
    // The bank and page of a paged register (16-31) at an address.
    uint32_t Key(uint8_t address, uint8_t reg) const;
    bool IsPageSelect(uint8_t address, uint8_t reg) const;
    bool IsDebugPort(uint8_t address, uint8_t reg) const;
    bool WakeupSelected(uint8_t address) const;
    uint16_t MmdData(bool write, uint16_t value);
    uint16_t Live(uint8_t address, uint8_t reg, uint16_t stored);
    void Record(uint8_t address, uint8_t reg, bool write, uint16_t value);
    // The cable tests: a start written to a test's control register, and its busy bit while
    // the measurement runs.
    void CableWritten(uint8_t address, uint8_t reg, uint16_t value);
    uint16_t CableLive(uint8_t address, uint8_t reg, uint16_t value) const;

    const GigPhyKind& kind_;
    uint32_t id_;
    uint8_t address_;
    uint32_t autonegMs_;
    LinkPartner partner_;
    Cable cable_;
    uint64_t cableVctDoneNs_ = 0;    // the virtual cable test's results stand from then
    uint64_t cablePage7DoneNs_ = 0;  // the page-7 cable test's

    uint16_t basic_[16] = {};
    std::map<uint32_t, uint16_t> paged_;
    std::map<uint16_t, uint16_t> wakeup_;
    std::map<uint8_t, uint16_t> debug_;
    std::map<uint32_t, uint16_t> mmd_;
    uint16_t mmdControl_ = 0;
    uint16_t mmdAddress_[32] = {};
    uint16_t pageBase_ = 0;    // qm, vzk, rimb: register 31 (as written); page22: register 22
    uint16_t pageSecond_ = 0;  // qm: register 22 at base + 1
    uint16_t wakeupAddress_ = 0;
    uint16_t debugAddress_ = 0;

    bool inReset_ = false;
    bool poweredDown_ = false;
    bool ignoresPowerDown_ = false;
    uint64_t linkStartNs_ = 0;
    bool latchedDown_ = true;
    Link link_;
    bool autonegDone_ = false;
    uint64_t hardwareResets_ = 0;
    std::vector<Access> log_;
};

}  // namespace sim::dev
