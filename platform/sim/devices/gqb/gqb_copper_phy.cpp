/*
 * Answers register reads and writes for a copper gigabit PHY by mixing stored values with link
 * state worked out on demand. No timer runs: Read, Write and CurrentLink first call Settle, which
 * derives the link from the control registers, the partner and the time since StartLink. Registers
 * below 16 live in basic_, the rest in paged_ under a key built from the address, the selected
 * page and the register number, apart from the page, debug and wakeup ports. The reset and
 * power-down lines drop the link when asserted, and their release restores the defaults and starts
 * the link wait again.
 */
#include "platform/sim/devices/gqb/gqb_copper_phy.h"

#include "platform/sim/clock.h"

namespace sim::dev {

namespace {

constexpr uint16_t kCtrlReset = 0x8000;
constexpr uint16_t kCtrlSpeedLsb = 0x2000;
constexpr uint16_t kCtrlAutoneg = 0x1000;
constexpr uint16_t kCtrlPowerDown = 0x0800;
constexpr uint16_t kCtrlRestart = 0x0200;
constexpr uint16_t kCtrlFullDuplex = 0x0100;
constexpr uint16_t kCtrlLoopback = 0x4000;
constexpr uint16_t kCtrlSpeedMsb = 0x0040;
// Autonegotiation (0x1000), full duplex (0x0100) and the 1000 Mb/s bit (0x0040), so a PHY fresh
// from Defaults negotiates before software writes anything.
constexpr uint16_t kCtrlDefault = 0x1140;
// Bits 5 and 2 must stay clear here, because Read ORs in autonegotiation done and link up and
// never removes them.
constexpr uint16_t kStatusFixed = 0x7949;
constexpr uint16_t kStatusAutonegDone = 0x0020;
constexpr uint16_t kStatusLink = 0x0004;
// With this and kGigDefault the PHY offers both duplexes at 10 and 100 Mb/s, but only full duplex
// at 1000.
constexpr uint16_t kAdvDefault = 0x01E1;
constexpr uint16_t kGigDefault = 0x0200;
constexpr uint16_t kExtStatus = 0x3000;

constexpr uint64_t kMs = 1'000'000;
constexpr size_t kLogLimit = 4096;

// Bank from bit 24, page in bits 8-23, register below: bank 1, page 2, register 17 gives
// 0x01000211. Live takes keys apart again by the same layout, so the two must change together.
uint32_t MakeKey(uint32_t bank, uint32_t page, uint32_t reg) {
    return bank << 24 | (page & 0xFFFF) << 8 | reg;
}

}  // namespace

// The table is built once and never changes, so pointers into it stay valid until the program
// ends. IsDebugPort consults the debug port numbers only for the kVzk rows.
const std::vector<GigPhyKind>& GigPhyKinds() {
    static const std::vector<GigPhyKind> kinds = {
        {"m88", 0x01410C20, GigPhyPaging::kPage22, GigPhyStatus::kM88, 29, 30},
        {"m88-gen2", 0x01410EA0, GigPhyPaging::kPage22, GigPhyStatus::kM88, 29, 30},
        {"sabri", 0x01410C00, GigPhyPaging::kPage22, GigPhyStatus::kM88, 29, 30},
        {"gorlu", 0x01410CA0, GigPhyPaging::kPage22, GigPhyStatus::kM88, 29, 30},
        {"rimb", 0x02A80350, GigPhyPaging::kRimb, GigPhyStatus::kRimb, 29, 30},
        {"rimb2", 0x02A80380, GigPhyPaging::kRimb, GigPhyStatus::kRimb, 29, 30},
        {"rimb3", 0x02A80390, GigPhyPaging::kRimb, GigPhyStatus::kRimb, 29, 30},
        {"palq", 0x02A80310, GigPhyPaging::kQm, GigPhyStatus::kPalq, 29, 30},
        {"qm", 0x01410CB0, GigPhyPaging::kQm, GigPhyStatus::kM88, 29, 30},
        {"qm2", 0x01410CB1, GigPhyPaging::kQm2, GigPhyStatus::kM88, 29, 30},
        {"vzk9", 0x004DD040, GigPhyPaging::kVzk, GigPhyStatus::kM88, 29, 30},
        {"felma", 0x01540050, GigPhyPaging::kVzk, GigPhyStatus::kFelma, 16, 17},
        {"vzk11", 0x01540090, GigPhyPaging::kVzk, GigPhyStatus::kFelma, 16, 17},
        {"vzk12", 0x015400A0, GigPhyPaging::kVzk, GigPhyStatus::kFelma, 16, 17},
        {"felme", 0x015403A0, GigPhyPaging::kPage22, GigPhyStatus::kFelma, 29, 30},
    };
    return kinds;
}

// The match is exact and case-sensitive; an unknown name gives null, which the caller has to
// handle.
const GigPhyKind* FindGigPhyKind(const std::string& name) {
    for (const GigPhyKind& k : GigPhyKinds())
        if (name == k.name) return &k;
    return nullptr;
}

CopperPhy::CopperPhy(const GigPhyKind& kind, uint32_t id, uint8_t address, uint32_t autonegMs)
    : kind_(kind), id_(id), address_(address), autonegMs_(autonegMs) {
    Defaults();
    StartLink();
}

// These kinds take two consecutive addresses and show their link status at the second one. kQm2 is
// not among them.
bool CopperPhy::Dual() const {
    return kind_.paging == GigPhyPaging::kQm || kind_.paging == GigPhyPaging::kVzk;
}

// A dual PHY at address 1 answers at 1 and 2. Read and Write don't repeat this check: they treat
// every address other than address_ as the second bank, so callers must filter first.
bool CopperPhy::Answers(uint8_t address) const {
    return address == address_ || (Dual() && address == address_ + 1);
}

// Forgets what software wrote and what Poke or PokeMmd planted, but keeps the partner, the line
// states, the access log and the latched link loss.
void CopperPhy::Defaults() {
    for (uint16_t& r : basic_) r = 0;
    basic_[0] = kCtrlDefault;
    basic_[4] = kAdvDefault;
    basic_[9] = kGigDefault;
    paged_.clear();
    wakeup_.clear();
    debug_.clear();
    mmd_.clear();
    mmdControl_ = 0;
    for (uint16_t& a : mmdAddress_) a = 0;
    pageBase_ = pageSecond_ = 0;
    wakeupAddress_ = debugAddress_ = 0;
}

// Restarts the wait from the present moment, even if the link was still down. A link that was up
// is latched as lost first, so the next read of register 1 shows the drop however soon the link
// returns.
void CopperPhy::StartLink() {
    linkStartNs_ = Clock::NowNs();
    if (link_.up) latchedDown_ = true;
    link_ = Link{};
    autonegDone_ = false;
}

void CopperPhy::SetResetLine(bool asserted) {
    // Only changes of level count, so asserting a line that is already asserted neither adds to
    // hardwareResets_ nor disturbs anything.
    if (asserted && !inReset_) {
        inReset_ = true;
        if (link_.up) latchedDown_ = true;
        link_ = Link{};
        autonegDone_ = false;
        ++hardwareResets_;
    } else if (!asserted && inReset_) {
        inReset_ = false;
        // The defaults go in on release, and the link wait counts from here rather than from the
        // assertion.
        Defaults();
        StartLink();
    }
}

void CopperPhy::SetPowerDownLine(bool asserted) {
    // With ignoresPowerDown_ set the line has no effect and its level is not remembered.
    if (ignoresPowerDown_ || asserted == poweredDown_) return;
    poweredDown_ = asserted;
    if (asserted) {
        if (link_.up) latchedDown_ = true;
        link_ = Link{};
        autonegDone_ = false;
    } else {
        // Power-down loses the register contents just as the reset line does, so software has to
        // program the PHY again.
        Defaults();
        StartLink();
    }
}

void CopperPhy::SetPartner(const LinkPartner& partner) {
    partner_ = partner;
    // Any call drops the link and restarts the wait, even when the partner given equals the
    // present one.
    StartLink();
}

// Builds the link from nothing each time, so a change shows at the first access after it is due.
// With autonegMs_ 1500, an access 1499 ms after StartLink still sees no link and one at 1500 ms
// sees it.
void CopperPhy::Settle() {
    const uint16_t ctrl = basic_[0];
    Link next;
    bool done = false;
    const uint64_t now = Clock::NowNs();
    if (!inReset_ && !poweredDown_ && !(ctrl & kCtrlPowerDown) && partner_.present) {
        if (ctrl & kCtrlAutoneg) {
            // With autonegotiation on, a partner that doesn't negotiate never gives a link on this
            // path, however long the wait.
            if (now >= linkStartNs_ + uint64_t{autonegMs_} * kMs && partner_.autoneg) {
                // Set before the modes are compared: without a common mode, negotiation reads as
                // done while the link stays down.
                done = true;
                uint16_t ours = 0;
                const uint16_t adv = basic_[4];
                if (adv & 0x20) ours |= gphy::k10Half;
                if (adv & 0x40) ours |= gphy::k10Full;
                if (adv & 0x80) ours |= gphy::k100Half;
                if (adv & 0x100) ours |= gphy::k100Full;
                if (basic_[9] & 0x100) ours |= gphy::k1000Half;
                if (basic_[9] & 0x200) ours |= gphy::k1000Full;
                // With the default advertisement and a partner offering 10 and 100 full, both are
                // common and the loop picks 100 full.
                const uint16_t common = ours & partner_.speeds;
                // The order is the priority, fastest first and full before half, since the loop
                // stops at the first common mode.
                static constexpr struct {
                    uint16_t bit, speed;
                    bool full;
                } kOrder[] = {{gphy::k1000Full, 1000, true}, {gphy::k1000Half, 1000, false},
                              {gphy::k100Full, 100, true},   {gphy::k100Half, 100, false},
                              {gphy::k10Full, 10, true},     {gphy::k10Half, 10, false}};
                for (const auto& o : kOrder) {
                    if (common & o.bit) {
                        next = Link{true, o.speed, o.full};
                        break;
                    }
                }
            }
        } else if (now >= linkStartNs_ + gphy::kForcedLinkMs * kMs) {
            // The 1000 bit wins when both speed bits are set. Control 0x2100 forces 100 Mb/s full
            // duplex.
            const uint16_t speed = (ctrl & kCtrlSpeedMsb)   ? 1000
                                   : (ctrl & kCtrlSpeedLsb) ? 100
                                                            : 10;
            const bool full = (ctrl & kCtrlFullDuplex) != 0;
            // Only the speed has to match. The partner may offer either duplex, and the link takes
            // the duplex forced on this side.
            const uint16_t bits = speed == 1000  ? (gphy::k1000Full | gphy::k1000Half)
                                  : speed == 100 ? (gphy::k100Full | gphy::k100Half)
                                                 : (gphy::k10Full | gphy::k10Half);
            if (partner_.speeds & bits) next = Link{true, speed, full};
        }
    }
    // Loopback (control bit 14): the PHY links to itself at the forced speed, cable or not.
    if (!inReset_ && !poweredDown_ && !(ctrl & kCtrlPowerDown) && (ctrl & kCtrlLoopback)) {
        // Comes after the partner's part so that it replaces that result, and it needs no wait.
        // The speed bits count even with autonegotiation on: control 0x5140 gives 1000 full at
        // once.
        const uint16_t speed = (ctrl & kCtrlSpeedMsb) ? 1000 : (ctrl & kCtrlSpeedLsb) ? 100 : 10;
        next = Link{true, speed, (ctrl & kCtrlFullDuplex) != 0};
    }
    // Must run before link_ is overwritten. It catches losses that StartLink didn't cause, such as
    // loopback being switched off with no partner present.
    if (link_.up && !next.up) latchedDown_ = true;
    link_ = next;
    autonegDone_ = done;
}

bool CopperPhy::Loopback() const {
    return !inReset_ && (basic_[0] & kCtrlLoopback) != 0;
}

CopperPhy::Link CopperPhy::CurrentLink() {
    // Gives the present link without logging an access or clearing the latched loss, so asking
    // here doesn't change what software reads later.
    Settle();
    return link_;
}

// The shifted kinds keep the page number above bit 4 of the select register: 0x00A0 >> 5 is page
// 5. Live, Stored and Poke work with the shifted number.
uint32_t CopperPhy::Key(uint8_t address, uint8_t reg) const {
    const uint32_t bank = address == address_ ? 0 : 1;
    uint32_t page = 0;
    switch (kind_.paging) {
        case GigPhyPaging::kPage22:
        case GigPhyPaging::kQm2:
            page = pageBase_;
            break;
        case GigPhyPaging::kRimb:
        case GigPhyPaging::kVzk:
            page = pageBase_ >> 5;
            break;
        case GigPhyPaging::kQm:
            // The second address of a kQm PHY has its own page register, taken unshifted, so
            // selecting a page at one address doesn't move the other.
            page = bank == 0 ? pageBase_ >> 5 : pageSecond_;
            break;
    }
    return MakeKey(bank, page, reg);
}

// The select register is the same in every page, which is why Read and Write test for it before
// they build a key. It must match the page variables Key uses.
bool CopperPhy::IsPageSelect(uint8_t address, uint8_t reg) const {
    const bool base = address == address_;
    switch (kind_.paging) {
        case GigPhyPaging::kPage22:
        case GigPhyPaging::kQm2:
            return reg == 22;
        case GigPhyPaging::kRimb:
            return reg == 31;
        case GigPhyPaging::kQm:
            return base ? reg == 31 : reg == 22;
        case GigPhyPaging::kVzk:
            return base && reg == 31;
    }
    return false;
}

bool CopperPhy::IsDebugPort(uint8_t address, uint8_t reg) const {
    return kind_.paging == GigPhyPaging::kVzk && address != address_ &&
           (reg == kind_.debugAddressPort || reg == kind_.debugDataPort);
}

bool CopperPhy::WakeupSelected(uint8_t address) const {
    // On this page, registers 17 and 18 of the first address become an address and data pair into
    // wakeup_ instead of ordinary paged registers.
    return (kind_.paging == GigPhyPaging::kQm || kind_.paging == GigPhyPaging::kVzk) &&
           address == address_ && (pageBase_ >> 5) == gphy::kWakeupPage;
}

void CopperPhy::Record(uint8_t address, uint8_t reg, bool write, uint16_t value) {
    // Drops the oldest 2048 entries in one go, so the erase runs once per 2048 accesses instead of
    // on each one, and the log never exceeds 4096.
    if (log_.size() >= kLogLimit) log_.erase(log_.begin(), log_.begin() + kLogLimit / 2);
    log_.push_back({address, reg, write, value});
}

// What a register reads: the link state in the bits a family's status registers report.
uint16_t CopperPhy::Live(uint8_t address, uint8_t reg, uint16_t stored) {
    const bool statusAddress = Dual() ? address != address_ : true;
    const uint32_t key = Key(address, reg);
    const uint32_t page = (key >> 8) & 0xFFFF;
    // Energy detect: register 17 bit 4 while power-down on no energy is enabled (register 16
    // bits 9:8) and no partner sends any.
    const bool quessel = kind_.paging == GigPhyPaging::kQm || kind_.paging == GigPhyPaging::kQm2;
    // Handled before the status-address test, so it works in either bank, each with its own
    // register 16. The bit is always computed; a stored value for it never shows.
    if (quessel && page == 0 && reg == 17) {
        const auto edpd = paged_.find(MakeKey(key >> 24, 0, 16));
        const bool enabled = edpd != paged_.end() && (edpd->second & 0x0300) != 0;
        stored =
            static_cast<uint16_t>((stored & ~0x0010) | (enabled && !partner_.present ? 0x0010 : 0));
    }
    if (!statusAddress) return stored;
    const Link& l = link_;
    const bool gig = l.up && l.speed == 1000;
    // Replaces only the masked bits; the others read as software left them.
    auto set = [](uint16_t value, uint16_t mask, uint16_t bits) {
        return static_cast<uint16_t>((value & ~mask) | (bits & mask));
    };
    switch (kind_.status) {
        case GigPhyStatus::kM88:
            if (page == 0 && reg == 17) {
                uint16_t bits = 0;
                if (l.up) {
                    // A 1000 full link with a straight cable and correct polarity gives 0x8000 |
                    // 0x2000 | 0x0C00 = 0xAC00.
                    bits |= l.speed == 1000 ? 0x8000 : l.speed == 100 ? 0x4000 : 0;
                    if (l.fullDuplex) bits |= 0x2000;
                    bits |= 0x0800 | 0x0400;
                    if (partner_.mdix) bits |= 0x0040;
                    if (partner_.polarityReversed) bits |= 0x0002;
                }
                // Outside the link test, so a downshift is reported even while the link is down.
                if (partner_.downshift) bits |= 0x0020;
                return set(stored, 0xEC62, bits);
            }
            break;
        case GigPhyStatus::kRimb:
            if (page == 0 && reg == 17) {
                uint16_t bits = 0;
                if (l.up) {
                    bits |= l.speed == 1000 ? 0xC000 : l.speed == 100 ? 0x8000 : 0;
                    bits |= 0x0400;
                    if (partner_.mdix) bits |= 0x0800;
                    // Below 1000 Mb/s reversed polarity shows here; at 1000 it shows in page 5,
                    // register 20 instead, where the partner's single flag sets all four bits
                    // together.
                    if (!gig && partner_.polarityReversed) bits |= 0x0002;
                }
                return set(stored, 0xCC02, bits);
            }
            if (page == 5 && reg == 20)
                return set(stored, 0x0078, gig && partner_.polarityReversed ? 0x0078 : 0);
            if (page == 0 && reg == 19) return set(stored, 0x8000, partner_.downshift ? 0x8000 : 0);
            break;
        case GigPhyStatus::kFelma:
            if (page == 0 && reg == 26) {
                uint16_t bits = 0;
                if (l.up) {
                    // A 10 Mb/s link leaves both speed bits clear, the same as no link, so this
                    // register alone can't tell the two apart.
                    bits |= l.speed == 1000 ? 0x0200 : l.speed == 100 ? 0x0100 : 0;
                    if (partner_.mdix) bits |= 0x0800;
                    if (partner_.polarityReversed) bits |= 0x0400;
                }
                return set(stored, 0x0F00, bits);
            }
            break;
        case GigPhyStatus::kPalq:
            if (page == 0 && reg == 16)
                return set(stored, 0x0100, l.up && partner_.polarityReversed ? 0x0100 : 0);
            if (page == 0 && reg == 17)
                return set(stored, 0x0020, l.up && partner_.polarityReversed ? 0x0020 : 0);
            if (page == 0 && reg == 28)
                return set(stored, 0x0020, l.up && partner_.mdix ? 0x20 : 0);
            break;
    }
    return stored;
}

uint16_t CopperPhy::Read(uint8_t address, uint8_t reg) {
    Settle();
    reg &= 0x1F;
    uint16_t value = 0;
    // Reset goes before power-down and before any register, so reads in either state have no side
    // effects: the latched link loss and the MMD address stay as they were.
    if (inReset_) {
        value = 0xFFFF;
    } else if (poweredDown_) {
        value = 0;
    } else if (reg < 16) {
        switch (reg) {
            case 1:
                value = kStatusFixed | (autonegDone_ ? kStatusAutonegDone : 0);
                // After a loss the first read shows link down even if the link is back, and clears
                // the latch; a second read shows the present state.
                if (link_.up && !latchedDown_) value |= kStatusLink;
                latchedDown_ = false;
                break;
            case 2:
                value = static_cast<uint16_t>(id_ >> 16);
                break;
            case 3:
                value = static_cast<uint16_t>(id_);
                break;
            case 5:
                // Reports what the partner offers, not what was agreed, and 0 until negotiation is
                // done. A partner with 100 full and pause reads 0x4001 | 0x0100 | 0x0400 = 0x4501.
                if (autonegDone_) {
                    value = 0x4001;
                    if (partner_.speeds & gphy::k10Half) value |= 0x20;
                    if (partner_.speeds & gphy::k10Full) value |= 0x40;
                    if (partner_.speeds & gphy::k100Half) value |= 0x80;
                    if (partner_.speeds & gphy::k100Full) value |= 0x100;
                    if (partner_.pause) value |= 0x400;
                    if (partner_.asymPause) value |= 0x800;
                }
                break;
            case 10:
                if (autonegDone_) {
                    if (partner_.speeds & gphy::k1000Full) value |= 0x0800;
                    if (partner_.speeds & gphy::k1000Half) value |= 0x0400;
                    if (link_.up && link_.speed == 1000) value |= 0x2000 | 0x1000;
                }
                break;
            case 15:
                value = kExtStatus;
                break;
            case 13:
                value = mmdControl_;
                break;
            case 14:
                // Even a read can move the MMD address on, see MmdData.
                value = MmdData(false, 0);
                break;
            default:
                value = basic_[reg];
                break;
        }
    } else if (IsPageSelect(address, reg)) {
        value =
            (kind_.paging == GigPhyPaging::kQm && address != address_) ? pageSecond_ : pageBase_;
    } else if (IsDebugPort(address, reg)) {
        // Only the low 8 bits of the address select a debug register, so 0x0105 and 0x0005 reach
        // the same one.
        value = reg == kind_.debugAddressPort ? debugAddress_
                                              : debug_[static_cast<uint8_t>(debugAddress_)];
    } else if (WakeupSelected(address) && (reg == 17 || reg == 18)) {
        // Bit 2 of this register opens the wakeup data port. While it is clear, data reads give 0
        // and data writes are dropped, but the address port still works.
        const uint16_t control = paged_[MakeKey(0, gphy::kPortControlPage, 17)];
        value = reg == 17 ? wakeupAddress_ : (control & 0x4) ? wakeup_[wakeupAddress_] : 0;
    } else {
        // A register nobody wrote counts as 0; Live then lays the link bits over it and CableLive
        // has the last word.
        const auto it = paged_.find(Key(address, reg));
        value = CableLive(address, reg, Live(address, reg, it == paged_.end() ? 0 : it->second));
    }
    Record(address, reg, false, value);
    return value;
}

void CopperPhy::Write(uint8_t address, uint8_t reg, uint16_t value) {
    // Brings link_ up to date first, so that a restart caused by this write latches the loss of a
    // link that came up since the last access.
    Settle();
    reg &= 0x1F;
    // Logged before the checks, so the log also holds writes that are dropped in reset, in
    // power-down or on read-only registers.
    Record(address, reg, true, value);
    if (inReset_ || poweredDown_) return;
    if (reg < 16) {
        switch (reg) {
            case 0: {
                const uint16_t before = basic_[0];
                // The reset and restart bits are acted on but not stored, so they read back 0:
                // writing 0x9140 leaves 0x1140 and restarts the link. Other registers keep their
                // contents.
                basic_[0] = static_cast<uint16_t>(value & ~(kCtrlReset | kCtrlRestart));
                // Changing one of these restarts the link; writing the same value again doesn't.
                // Loopback is left out, so toggling it leaves the running wait alone.
                const uint16_t modeBits =
                    kCtrlAutoneg | kCtrlSpeedLsb | kCtrlSpeedMsb | kCtrlFullDuplex | kCtrlPowerDown;
                if ((value & (kCtrlReset | kCtrlRestart)) || ((before ^ basic_[0]) & modeBits))
                    StartLink();
                break;
            }
            case 1:
            case 2:
            case 3:
            case 5:
            case 10:
            case 15:
                break;  // read-only
            case 13:
                mmdControl_ = value;
                break;
            case 14:
                (void)MmdData(true, value);
                break;
            default:
                basic_[reg] = value;
                break;
        }
        return;
    }
    if (IsPageSelect(address, reg)) {
        if (kind_.paging == GigPhyPaging::kQm && address != address_)
            pageSecond_ = value;
        else
            pageBase_ = value;
        return;
    }
    if (IsDebugPort(address, reg)) {
        if (reg == kind_.debugAddressPort)
            debugAddress_ = value;
        else
            debug_[static_cast<uint8_t>(debugAddress_)] = value;
        return;
    }
    if (WakeupSelected(address) && (reg == 17 || reg == 18)) {
        const uint16_t control = paged_[MakeKey(0, gphy::kPortControlPage, 17)];
        if (reg == 17)
            wakeupAddress_ = value;
        else if (control & 0x4)
            wakeup_[wakeupAddress_] = value;
        return;
    }
    paged_[Key(address, reg)] = value;
    // Runs after the store, so the new value is already in paged_.
    CableWritten(address, reg, value);
}

// Returns the raw contents, without the live bits, the log or the latch. Below 16 the address and
// page are ignored, and the registers Read computes, such as the id, don't appear.
uint16_t CopperPhy::Stored(uint8_t address, uint16_t page, uint8_t reg) const {
    if (reg < 16) return basic_[reg & 0xF];
    const auto it = paged_.find(MakeKey(address == address_ ? 0 : 1, page, reg));
    return it == paged_.end() ? 0 : it->second;
}

// Plants a value without Write's side effects: changing register 0 this way doesn't restart the
// link wait, though the next Settle uses the new bits.
void CopperPhy::Poke(uint8_t address, uint16_t page, uint8_t reg, uint16_t value) {
    if (reg < 16)
        basic_[reg & 0xF] = value;
    else
        paged_[MakeKey(address == address_ ? 0 : 1, page, reg)] = value;
}

// Register 14 by the function register 13 selects.
uint16_t CopperPhy::MmdData(bool write, uint16_t value) {
    const uint8_t device = mmdControl_ & 0x1F;
    const uint16_t function = mmdControl_ >> 14;
    // Each of the 32 devices keeps its own address, so switching devices and back resumes where it
    // was.
    uint16_t& address = mmdAddress_[device];
    if (function == 0) {
        if (write) address = value;
        return address;
    }
    // Device 7, address 0x3C gives key 0x0007003C. It is built before the address moves on, so the
    // access uses the old one.
    const uint32_t key = uint32_t{device} << 16 | address;
    uint16_t data = value;
    if (write)
        mmd_[key] = value;
    else
        data = mmd_.count(key) ? mmd_[key] : 0;
    // Function 1 stays on the same register; with function 2, two reads starting at 0x3C fetch
    // 0x3C and then 0x3D. After 0xFFFF the 16-bit address wraps to 0.
    if (function >= 2) ++address;
    return data;
}

// Looks the register up directly, leaving the selected device, function and address untouched.
uint16_t CopperPhy::Mmd(uint8_t device, uint16_t reg) const {
    const auto it = mmd_.find(uint32_t{device & 0x1Fu} << 16 | reg);
    return it == mmd_.end() ? 0 : it->second;
}

void CopperPhy::PokeMmd(uint8_t device, uint16_t reg, uint16_t value) {
    mmd_[uint32_t{device & 0x1Fu} << 16 | reg] = value;
}

// Ignores the enable bit that guards the data port, so the contents show even while software can't
// reach them.
uint16_t CopperPhy::Wakeup(uint16_t reg) const {
    const auto it = wakeup_.find(reg);
    return it == wakeup_.end() ? 0 : it->second;
}

uint16_t CopperPhy::Debug(uint8_t reg) const {
    const auto it = debug_.find(reg);
    return it == debug_.end() ? 0 : it->second;
}

}  // namespace sim::dev
