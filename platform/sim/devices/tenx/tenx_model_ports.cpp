// The parts of the 10 GbE controller model that serve the port rather than its NVM: statistics,
// the receive security path, link control with its negotiation state, the analog registers,
// the SDP pins with the bypass controller and the shared module bus, the Yorva family's sideband
// bus and firmware commands, and the PF side of the PF/VF mailboxes (the opening comment of
// tenx_model.h says what each does).
#include <bit>

#include "platform/sim/clock.h"
#include "platform/sim/description.h"
#include "platform/sim/devices/tenx/tenx_device_ids.h"
#include "platform/sim/devices/tenx/tenx_model.h"

namespace sim::dev::tenx {

namespace {

constexpr uint32_t kClearOnRead[] = {0x4000, 0x4074, 0x4080, 0x41A4, 0xCF60, 0x1030, 0x8700};
constexpr uint32_t kSecrxctrl = 0x08D00;
constexpr uint32_t kSecrxctrlRxDis = 0x2;
constexpr uint32_t kSecrxstat = 0x08D04;
constexpr uint32_t kAutoc = 0x042A0;
constexpr uint32_t kAutocRestart = 0x1000;
constexpr uint32_t kAnlp1 = 0x042B0;
constexpr uint32_t kAnlp1StateMask = 0xF0000;
constexpr uint32_t kAnlp1StateDone = 0x40000;
constexpr uint32_t kCorectl = 0x14F00;
constexpr uint32_t kAtlasctl = 0x04800;
constexpr uint32_t kAnalogRead = 0x10000;
constexpr uint32_t kEsdpSharedRequest = 0x1;
constexpr uint32_t kEsdpSharedGrant = 0x2;
constexpr uint32_t kSbControl = 0x11144;
constexpr uint32_t kSbData = 0x11148;
constexpr uint32_t kSbBusy = 0x80000000;
// How long the busy bit stays up after an access, on the virtual clock. The access itself has
// already been done by then.
constexpr uint64_t kSbAccessNs = 2'000;
constexpr uint32_t kSbRestart = 0x80000000;
constexpr uint32_t kRxctrl = 0x03000;
constexpr uint32_t kFdirctrl = 0x0EE00;
constexpr uint32_t kFdirctrlInitDone = 0x8;
constexpr uint32_t kFdiripsa = 0x0EE18, kFdiripda = 0x0EE1C, kFdirport = 0x0EE20;
constexpr uint32_t kFdirhash = 0x0EE28;
// A tunnelled-frame filter's words: inner MAC low, inner MAC high with the tunnel type, TNI/VNI.
constexpr uint32_t kFdirInnerMac = 0x0EE0C;
constexpr uint32_t kFdirVlan = 0x0EE24;
constexpr uint32_t kFdirFieldMask = 0x0EE70, kFdirTunnelMask = 0x0EE74;
constexpr uint32_t kFdircmd = 0x0EE2C;
constexpr uint32_t kFdircmdMask = 0x3;
constexpr uint32_t kFdircmdValid = 0x4;
constexpr uint32_t kFdircmdClearHt = 0x100;

constexpr uint32_t kPfMailbox = 0x04C00;
constexpr uint32_t kPfBuffer = 0x13000;
constexpr uint32_t kVfNotifications = 0x00710;
constexpr uint32_t kVflreTarkeLow = 0x00600;
constexpr uint32_t kVflreTarkeHigh = 0x001C0;
constexpr uint32_t kVflrec = 0x00700;
constexpr uint32_t kVfs = 64;
constexpr uint64_t kVfResetNs = 10'000'000;
constexpr uint32_t kVfConfigAddress = 0x11088;
constexpr uint32_t kVfConfigData = 0x1108C;
constexpr uint32_t kVfConfigEnable = 0x80000000;

// Packs the type into bits 28-31 above a 28-bit address, so type 1 and address 0x4000 give
// 0x10004000. Software writes the same layout to the control register, which lets
// WriteSidebandControl use the written value as the key.
uint32_t SidebandKey(uint32_t type, uint32_t address) {
    return (type & 0xF) << 28 | (address & 0x0FFFFFFF);
}

uint32_t Bswap(uint32_t v) {
    return (v >> 24) | ((v >> 8) & 0xFF00) | ((v << 8) & 0xFF0000) | (v << 24);
}

uint32_t Be32(const uint8_t* p) {
    return uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | p[3];
}

}  // namespace

// ---- Registers -----------------------------------------------------------------------------

void TenxController::AddFamilyRegisters() {
    for (uint32_t reg : kClearOnRead)
        if (!regs_.Has(reg)) regs_.Add({.offset = reg, .name = "STAT", .readClear = ~0u});
    // The value is computed at the read: 1 once software has set the disable bit, unless
    // HoldSecurityPath keeps the path from reporting that it has drained. Releasing the hold
    // therefore shows at the next read.
    regs_.Add(
        {.offset = kSecrxstat, .name = "SECRXSTAT", .readOnly = ~0u, .onRead = [this](uint32_t) {
             const bool disabled = PlainRead(kSecrxctrl, 4) & kSecrxctrlRxDis;
             return disabled && !securityPathHeld_ ? 1u : 0u;
         }});
    regs_.Add(
        {.offset = kAutoc, .name = "AUTOC", .onWrite = [this](const RegisterWrite& w, uint32_t*) {
             // The test is on the bits written, so a write without the restart bit has no effect
             // here. A restart clears the negotiation state and sets it to done at once; while
             // held it stays cleared.
             if (!(w.written & kAutocRestart)) return;
             ++stats_.autonegRestarts;
             RestartLinkTiming();
             uint32_t& anlp1 = plain_[kAnlp1];
             anlp1 &= ~kAnlp1StateMask;
             if (!autonegHeld_) anlp1 |= kAnlp1StateDone;
         }});
    // The two older chips reach the analog registers through different offsets but with the same
    // command layout, so one handler serves both.
    if (profile_.macType == kMacTarke || profile_.macType == kMacTarka) {
        regs_.Add(
            {.offset = profile_.macType == kMacTarke ? kCorectl : kAtlasctl,
             .name = "ANALOG",
             .onWrite = [this](const RegisterWrite&, uint32_t* stored) { WriteAnalog(stored); }});
    }
    if (profile_.macType != kMacTarka) {
        regs_.Add({.offset = kFdirctrl,
                   .name = "FDIRCTRL",
                   .onWrite = [this](const RegisterWrite&, uint32_t* stored) {
                       // The table initialises at once, unless held.
                       *stored &= ~kFdirctrlInitDone;
                       // The done bit comes from the model and not from software: whatever was
                       // written to it is cleared first, then it is set unless the table is held.
                       if (!fdirInitHeld_) *stored |= kFdirctrlInitDone;
                   }});
        regs_.Add({.offset = kFdircmd,
                   .name = "FDIRCMD",
                   .onWrite = [this](const RegisterWrite& w, uint32_t* stored) {
                       WriteFdirCommand(w.written, stored);
                   }});
    }
    if (profile_.yorvaI2c) {
        regs_.Add({.offset = kSbControl,
                   .name = "SB_CONTROL",
                   .onRead =
                       [this](uint32_t stored) {
                           // The register address of the access; the busy and error fields.
                           uint32_t v = stored & 0x3FFFF;
                           // Reads give back the low 18 address bits without the type. Busy ends
                           // by itself once the virtual clock reaches the stored time.
                           if (Clock::NowNs() < sidebandBusyUntilNs_) v |= kSbBusy;
                           // An error sets bits 18 and 19 and puts the code from bit 20 up: code 1
                           // adds 0x1C0000.
                           if (sidebandError_ != 0) v |= 0xC0000 | uint32_t{sidebandError_} << 20;
                           return v;
                       },
                   .onWrite = [this](const RegisterWrite& w,
                                     uint32_t*) { WriteSidebandControl(w.written); }});
        regs_.Add({.offset = kSbData,
                   .name = "SB_DATA",
                   .onWrite = [this](const RegisterWrite& w, uint32_t*) {
                       WriteSidebandData(w.written);
                   }});
    }
}

// Input pins are worked out anew at each read and laid over the stored value, which keeps what
// software last wrote. The order counts: the bypass output and the shared-bus grant can both use
// bit 1, and the grant, applied later, wins.
uint32_t TenxController::ReadEsdp(uint32_t stored) {
    const uint32_t present = profile_.modulePresentBit;
    uint32_t v = (stored & ~present) | (moduleA0_ ? present : 0);
    if (bypass_) {
        const uint32_t from = profile_.macType == kMacTarke ? 0x40 : 0x2;
        v = (v & ~from) | (bypass_->Output() ? from : 0);
    }
    if (qsfpSharedBus_) {
        // The grant follows the request bit in the stored value, so dropping the request drops the
        // grant. While another owner holds the bus the request stays unanswered.
        const bool granted = (stored & kEsdpSharedRequest) && !sharedBusHeld_;
        v = (v & ~kEsdpSharedGrant) | (granted ? kEsdpSharedGrant : 0);
    }
    return ReadFanPin(v, stored);
}

// Passes on the time along with the pin levels, and does nothing on a port without a bypass
// controller.
void TenxController::WriteEsdp(uint32_t* stored) {
    if (bypass_) bypass_->Drive(*stored, Clock::NowNs());
}

// Bits 8-15 name the register, bits 0-7 carry the value and bit 16 asks for a read. Writing 0x2401
// stores 1 in register 0x24, which Looped takes as loopback on tarka; writing 0x12400 then leaves
// 0x12401 to be read back.
void TenxController::WriteAnalog(uint32_t* stored) {
    const uint8_t reg = static_cast<uint8_t>(*stored >> 8);
    if (*stored & kAnalogRead) {
        *stored = (*stored & ~0xFFu) | analog_[reg];
        return;
    }
    analog_[reg] = static_cast<uint8_t>(*stored);
    ++stats_.analogWrites;
}

uint8_t TenxController::AnalogRegister(uint8_t reg) {
    std::lock_guard<ModelLock> lock(mutex_);
    return analog_[reg];
}

// ---- Receive steering ----------------------------------------------------------------------

void TenxController::WriteFdirCommand(uint32_t written, uint32_t* stored) {
    // Clearing is separate from the command bits and comes first, so it works with no command
    // given and also while commands are held. Three containers describe the same filters and must
    // be emptied together.
    if (written & kFdircmdClearHt) {
        fdirFilters_.clear();
        fdirFlows_.clear();
        fdirFlowIndex_.clear();
    }
    const uint32_t command = written & kFdircmdMask;
    // While commands are held, this returns with the command bits still in the stored value, so
    // software polling for them to clear keeps seeing the command as unfinished.
    if (command == 0 || fdirBusy_) return;
    const uint32_t hash = PlainRead(kFdirhash, 4);
    *stored &= ~kFdircmdValid;
    switch (command) {
        case 1:
            fdirFilters_[hash] = written;
            // The match words are taken from the registers at this moment, so software has to fill
            // in the addresses, ports, VLAN and masks before it writes the command. The hash is
            // the key: a second add with the same hash replaces the entry in fdirFilters_.
            PutFdirFlow(hash,
                        {PlainRead(kFdiripsa, 4), PlainRead(kFdiripda, 4), PlainRead(kFdirport, 4),
                         written, PlainRead(kFdirInnerMac, 4), PlainRead(kFdirInnerMac + 4, 4),
                         PlainRead(kFdirInnerMac + 8, 4), PlainRead(kFdirVlan, 4),
                         PlainRead(kFdirTunnelMask, 4), PlainRead(kFdirFieldMask, 4)});
            break;
        case 2:
            fdirFilters_.erase(hash);
            EraseFdirFlow(hash);
            break;
        default:
            // Command 3 is a query. The valid bit was cleared above, so it ends up set just when
            // the hash is present.
            if (fdirFilters_.count(hash)) *stored |= kFdircmdValid;
            break;
    }
    *stored &= ~kFdircmdMask;  // done
}

std::map<uint32_t, uint32_t> TenxController::FdirFilters() {
    std::lock_guard<ModelLock> lock(mutex_);
    return fdirFilters_;
}

// The hold on initialisation counts at the next write of 0xEE00, and the one on commands at the
// next command. Releasing either does not finish what was written in the meantime.
void TenxController::HoldFdir(bool init, bool command) {
    std::lock_guard<ModelLock> lock(mutex_);
    fdirInitHeld_ = init;
    fdirBusy_ = command;
}

// ---- Sideband bus --------------------------------------------------------------------------

uint32_t TenxController::SidebandRead(uint32_t key) {
    // Negotiation of the internal link is done while the link is up.
    const uint32_t status = 0x4200 + 0x4000 * port_;
    // The port's status register (0x4200 for port 0, 0x8200 for port 1) takes bit 28 from the
    // present link state, whatever was stored there. Other keys return the stored value.
    if (key == SidebandKey(0, status))
        return (sideband_[key] & ~0x10000000u) | (LinkUp() ? 0x10000000u : 0);
    return sideband_[key];
}

void TenxController::SidebandWrite(uint32_t key, uint32_t value) {
    ++stats_.sidebandAccesses;
    const uint32_t address = key & 0x0FFFFFFF;
    const uint32_t portOffset = 0x4000 * port_;
    // The restart bit is recognised in this port's two control registers, 0x420C and 0x5054, or
    // 0x820C and 0x9054 for port 1. There it is counted and cleared before storing, so software
    // reads it back as 0.
    const bool control = address == 0x420C + portOffset || address == 0x5054 + portOffset;
    if ((key >> 28) == 0 && control && (value & kSbRestart)) {
        ++stats_.sidebandRestarts;
        value &= ~kSbRestart;
    }
    sideband_[key] = value;
}

// Selecting a register also fetches it: the value is in the data register at once, and the busy
// time merely delays software. A write uses the same step first, because WriteSidebandData stores
// to the key remembered here.
void TenxController::WriteSidebandControl(uint32_t value) {
    sidebandKey_ = value;
    regs_.Set(kSbData, SidebandRead(value));
    sidebandBusyUntilNs_ = Clock::NowNs() + kSbAccessNs;
}

void TenxController::WriteSidebandData(uint32_t value) {
    // With an error set the data is discarded, though the access still shows as busy for its usual
    // time.
    if (sidebandError_ == 0) SidebandWrite(sidebandKey_, value);
    sidebandBusyUntilNs_ = Clock::NowNs() + kSbAccessNs;
}

uint32_t TenxController::Sideband(uint32_t type, uint32_t address) {
    std::lock_guard<ModelLock> lock(mutex_);
    return SidebandRead(SidebandKey(type, address));
}

// Stores the value as it is, without counting an access or clearing the restart bit as
// SidebandWrite does.
void TenxController::SetSideband(uint32_t type, uint32_t address, uint32_t value) {
    std::lock_guard<ModelLock> lock(mutex_);
    sideband_[SidebandKey(type, address)] = value;
}

void TenxController::SetSidebandError(uint8_t code) {
    std::lock_guard<ModelLock> lock(mutex_);
    sidebandError_ = code;
}

// ---- Firmware commands of the Yorva family -------------------------------------------------

uint8_t TenxController::RunFamilyCommand(const std::array<uint8_t, 16>& c, bool* known) {
    *known = false;
    // A return with *known false means that the command was not handled here, whatever the status
    // value. Chips without this feature leave at this point.
    if (!profile_.yorvaI2c) return 0;
    constexpr uint8_t kTokenBusy = 0x80;
    switch (c[0]) {
        case 0x0A:  // PHY token
            *known = true;
            if (c[1] != 2 || c[3] != 0xFF) return kHiBadHeader;
            // Byte 5 of 0 asks for the token, another value gives it back. Busy answers are used
            // up first: with a count of 2, two requests are turned away and the third is granted.
            if (c[5] == 0) {
                if (tokenBusyAnswers_ > 0) {
                    --tokenBusyAnswers_;
                    return kTokenBusy;
                }
                tokenHeld_ = true;
                ++stats_.tokenGrants;
                return kHiDone;
            }
            // Giving back a token that is not held is refused and not counted.
            if (!tokenHeld_) return kHiRefused;
            tokenHeld_ = false;
            ++stats_.tokenPuts;
            return kHiDone;
        case 0x0B: {  // sideband register
            *known = true;
            if (c[1] != 10 || c[3] != 0xFF) return kHiBadHeader;
            // The address is big-endian, so bytes 42 0C name 0x420C, and it is always of type 0.
            // Writes take the same SidebandWrite path as the registers, so link restarts are
            // counted here too.
            const uint32_t address = uint32_t{c[6]} << 8 | c[7];
            if (c[5] == 1) {
                SidebandWrite(SidebandKey(0, address), Be32(&c[10]));
            } else {
                // The value goes into reply word 1 with its bytes reversed, 0x11223344 as
                // 0x44332211, and the reply length tells the host that four bytes follow.
                SetHiRamWord(1, Bswap(SidebandRead(SidebandKey(0, address))));
                hostReplyLength_ = 4;
            }
            return kHiDone;
        }
        case 0xDE:  // receive disable
            *known = true;
            if (c[1] != 1 || c[3] != 0xFF) return kHiBadHeader;
            // This is the bit ReceiveOne tests, so later frames stop there, after the wake-up
            // check.
            plain_[kRxctrl] &= ~0x1u;
            return kHiDone;
        default:
            return 0;
    }
}

void TenxController::AnswerTokenBusy(uint32_t count) {
    std::lock_guard<ModelLock> lock(mutex_);
    tokenBusyAnswers_ = count;
}

bool TenxController::TokenHeld() {
    std::lock_guard<ModelLock> lock(mutex_);
    return tokenHeld_;
}

// ---- Hooks ---------------------------------------------------------------------------------

void TenxController::HoldSharedI2cBus(bool held) {
    std::lock_guard<ModelLock> lock(mutex_);
    sharedBusHeld_ = held;
}

// Looked at when a restart is written. Releasing the hold does not complete a restart made under
// it; software has to restart again.
void TenxController::HoldAutoneg(bool held) {
    std::lock_guard<ModelLock> lock(mutex_);
    autonegHeld_ = held;
}

void TenxController::HoldSecurityPath(bool held) {
    std::lock_guard<ModelLock> lock(mutex_);
    securityPathHeld_ = held;
}

uint32_t TenxController::LinkStatus() {
    std::lock_guard<ModelLock> lock(mutex_);
    return Links();
}

// ---- PF/VF mailboxes -----------------------------------------------------------------------

ConfigSpace* TenxController::VfConfig(uint32_t address) {
    if (!(address & kVfConfigEnable) || host_ == nullptr || config_ == nullptr) return nullptr;
    PciAddress pf;
    // Capability 0x0010 is SR-IOV: the word at 0x14 is the offset of the first VF's routing id
    // from the PF's, and the one at 0x16 the stride between VFs.
    const uint32_t cap = config_->FindExtendedCapability(0x0010);
    if (cap == 0 || !ParseLocation(location_, &pf)) return nullptr;
    const uint32_t rid = uint32_t{pf.bus} << 8 | uint32_t{pf.device} << 3 | pf.function;
    const uint32_t vf = (address >> 16) & 0xFF;
    // For a PF at bus 3, device 0, function 0 (0x300), offset 0x80 and stride 2, VF 1 is 0x382:
    // bus 3, device 16, function 2. The split below follows the 8-5-3 bit layout.
    const uint32_t vfRid =
        (rid + config_->Read(cap + 0x14, 2) + vf * config_->Read(cap + 0x16, 2)) & 0xFFFF;
    const PciAddress a{pf.segment, uint8_t(vfRid >> 8), uint8_t((vfRid >> 3) & 0x1F),
                       uint8_t(vfRid & 7)};
    return host_->PeerConfig(FormatLocation(a));
}

// Names the offsets of the mailbox group without looking at the MAC type. MailboxRead and
// MailboxWrite may still return false for one of them, so a new register has to be added here as
// well as there.
bool TenxController::MailboxRegister(uint32_t offset) {
    return offset == kVfConfigData || (offset >= kPfMailbox && offset < kPfMailbox + 4 * kVfs) ||
           (offset >= kPfBuffer && offset < kPfBuffer + 64 * kVfs) ||
           (offset >= kVfNotifications && offset < kVfNotifications + 16) || offset == kVflrec ||
           offset == kVflrec + 4 || offset == kVflreTarkeLow || offset == kVflreTarkeHigh;
}

bool TenxController::MailboxRead(uint32_t offset, uint32_t* value) {
    // The VF configuration window is served before the tarka test, so it works on that chip too. A
    // VF that cannot be found reads as all ones, as an absent PCI function does.
    if (offset == kVfConfigData) {
        const uint32_t address = plain_[kVfConfigAddress];
        ConfigSpace* vf = VfConfig(address);
        *value = vf != nullptr ? vf->Read(address & 0xFFC, 4) : 0xFFFFFFFF;
        return true;
    }
    if (profile_.macType == kMacTarka) return false;
    if (offset >= kPfMailbox && offset < kPfMailbox + 4 * kVfs) {
        VfMailbox& m = vfs_[(offset - kPfMailbox) / 4];
        // Both sides' bits: the VF's notifications are cleared by a read that is not the PF's
        // own (the PF reads its control register only while it holds the lock).
        *value = VfView(m, !m.pfLock) | (m.pfLock ? 0x8u : 0);
        return true;
    }
    if (offset >= kPfBuffer && offset < kPfBuffer + 64 * kVfs) {
        // Each VF has 64 bytes, or 16 words: 0x13044 is word 1 of VF 1.
        const uint32_t at = offset - kPfBuffer;
        *value = vfs_[at / 64].words[(at % 64) / 4];
        return true;
    }
    if (offset >= kVfNotifications && offset < kVfNotifications + 16) {
        // One register covers 16 VFs, requests in the low half and acknowledgements in the high
        // half. VF 17's request is bit 1 of 0x714. Reading clears nothing; software writes the
        // bits back as ones.
        const uint32_t first = 16 * ((offset - kVfNotifications) / 4);
        uint32_t v = 0;
        for (uint32_t j = 0; j < 16; ++j) {
            if (vfs_[first + j].vfReq) v |= 1u << j;
            if (vfs_[first + j].vfAck) v |= 0x10000u << j;
        }
        *value = v;
        return true;
    }
    const bool tarke = profile_.macType == kMacTarke;
    // The value 2 means that the offset is not a reset register. On tarke the two halves sit at
    // unrelated offsets, on later chips in consecutive words.
    uint32_t half = 2;
    if (tarke && offset == kVflreTarkeLow) half = 0;
    if (tarke && offset == kVflreTarkeHigh) half = 1;
    if (!tarke && (offset == kVflrec || offset == kVflrec + 4)) half = (offset - kVflrec) / 4;
    if (half < 2) {
        uint32_t v = 0;
        for (uint32_t j = 0; j < 32; ++j)
            if (vfs_[32 * half + j].flr) v |= 1u << j;
        *value = v;
        return true;
    }
    return false;
}

// Returns whether the offset was handled. *request is set to the VF's number just when the write
// counts as the VF's and raises a request, and is otherwise left alone, so the caller must start
// it with a value that is no VF number.
bool TenxController::MailboxWrite(uint32_t offset, uint32_t value, uint32_t* request) {
    if (offset == kVfConfigData) {
        const uint32_t address = plain_[kVfConfigAddress];
        if (ConfigSpace* vf = VfConfig(address)) vf->Poke(address & 0xFFC, 4, value);
        return true;
    }
    if (profile_.macType == kMacTarka) return false;
    if (offset >= kPfMailbox && offset < kPfMailbox + 4 * kVfs) {
        const uint32_t vf = (offset - kPfMailbox) / 4;
        VfMailbox& m = vfs_[vf];
        // A write with the PF's lock bit is the PF's, one with the VF's lock bit the VF's; one
        // with neither belongs to the side that holds the lock (the PF's when none does).
        const bool fromVf = !(value & 0x8) && ((value & 0x4) || (m.vfLock && !m.pfLock));
        if (fromVf) {
            WriteVfControl(m, value);
            if (value & 0x1) *request = vf;
            return true;
        }
        // The lock is held while the PF writes its bit, and given up by a write without it.
        if (value & 0x8) {
            // The lock is not taken while the VF holds it and no error is given, so the PF has to
            // read the register back to learn whether it succeeded.
            if (!m.vfLock) m.pfLock = true;
        } else {
            m.pfLock = false;
        }
        // A silent mailbox swallows the PF's message notice but still passes its acknowledgement
        // on.
        if ((value & 0x1) && !mailboxSilent_) m.pfSts = true;
        if (value & 0x2) m.pfAck = true;
        return true;
    }
    if (offset >= kPfBuffer && offset < kPfBuffer + 64 * kVfs) {
        const uint32_t at = offset - kPfBuffer;
        VfMailbox& m = vfs_[at / 64];
        // The PF's window also carries the VF's own writes, under the VF's lock.
        if (m.pfLock || m.vfLock)
            m.words[(at % 64) / 4] = value;
        else
            ++stats_.mailboxViolations;
        return true;
    }
    if (offset >= kVfNotifications && offset < kVfNotifications + 16) {
        const uint32_t first = 16 * ((offset - kVfNotifications) / 4);
        for (uint32_t j = 0; j < 16; ++j) {
            if (value & (1u << j)) vfs_[first + j].vfReq = false;
            if (value & (0x10000u << j)) vfs_[first + j].vfAck = false;
        }
        return true;
    }
    if (offset == kVflrec || offset == kVflrec + 4) {
        // Writing ones clears the reset flags. On tarke this is also the place to clear them,
        // although they are read at 0x600 and 0x1C0.
        const uint32_t half = (offset - kVflrec) / 4;
        for (uint32_t j = 0; j < 32; ++j)
            if (value & (1u << j)) vfs_[32 * half + j].flr = false;
        return true;
    }
    return false;
}

// A finished reset is noticed here, at a read, since no timer runs for it: once the time has
// passed, pending turns into reset-done. The caller must hold the lock.
uint32_t TenxController::VfView(VfMailbox& m, bool consume) {
    const uint64_t now = Clock::NowNs();
    if (m.resetPending && now >= m.resetUntilNs) {
        m.resetPending = false;
        m.rstd = true;
    }
    const uint32_t v = (m.vfLock ? 0x4u : 0) | (m.pfLock ? 0x8u : 0) | (m.pfSts ? 0x10u : 0) |
                       (m.pfAck ? 0x20u : 0) | (m.resetPending ? 0x40u : 0) | (m.rstd ? 0x80u : 0);
    // Message, acknowledgement and reset-done are cleared by the read.
    if (consume) m.pfSts = m.pfAck = m.rstd = false;
    return v;
}

// The lock bit is a level: each write must repeat 0x4 to keep the lock. Writing 0x5 raises a
// request and keeps it, writing 0x1 raises the request and gives it up.
void TenxController::WriteVfControl(VfMailbox& m, uint32_t value) {
    if (value & 0x4) {
        if (!m.pfLock) m.vfLock = true;
    } else {
        m.vfLock = false;
    }
    if (value & 0x1) m.vfReq = true;
    if (value & 0x2) m.vfAck = true;
}

uint32_t TenxController::VfMailboxRead(uint32_t vf, uint32_t offset) {
    std::lock_guard<ModelLock> lock(mutex_);
    if (vf >= kVfs) return 0;
    VfMailbox& m = vfs_[vf];
    // Offset 0x2FC is the control register; other offsets select one of the 16 message words,
    // 0x204 being word 1, and the mask keeps the index within the array.
    if (offset != 0x2FC) return m.words[((offset - 0x200) / 4) & 15];
    return VfView(m, true);
}

void TenxController::VfMailboxWrite(uint32_t vf, uint32_t offset, uint32_t value) {
    // The hook is copied under the lock and called after the block has released it, so it can call
    // methods of the model that take the lock themselves.
    RequestHook hook;
    {
        std::lock_guard<ModelLock> lock(mutex_);
        if (vf >= kVfs) return;
        VfMailbox& m = vfs_[vf];
        if (offset != 0x2FC) {
            if (m.vfLock)
                m.words[((offset - 0x200) / 4) & 15] = value;
            else
                ++stats_.mailboxViolations;
            return;
        }
        WriteVfControl(m, value);
        if (value & 0x1) hook = requestHook_;
    }
    if (hook) hook(vf);
}

void TenxController::SetVfRequestHook(RequestHook hook) {
    std::lock_guard<ModelLock> lock(mutex_);
    requestHook_ = std::move(hook);
}

// Both locks are dropped, so neither side stays shut out. The flr flag stays up until the PF
// clears it through 0x700 or 0x704, while the VF sees reset pending for 10 ms of virtual time and
// then reset-done.
void TenxController::VfFunctionReset(uint32_t vf) {
    std::lock_guard<ModelLock> lock(mutex_);
    if (vf >= kVfs) return;
    VfMailbox& m = vfs_[vf];
    m.flr = true;
    m.vfLock = m.pfLock = false;
    m.resetPending = true;
    m.resetUntilNs = Clock::NowNs() + kVfResetNs;
    ++stats_.vfResets;
}

}  // namespace sim::dev::tenx
