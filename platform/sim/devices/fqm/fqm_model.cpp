// Model "fqm-vanta" (see fqm_model.h): creation, the register block, the MDI cycle, the flash
// behind BAR2 with the expansion ROM register, the faults and the cable. The command and
// receive units are fqm_units.cpp.
#include "platform/sim/devices/fqm/fqm_model.h"

#include <algorithm>
#include <mutex>

#include "platform/sim/clock.h"
#include "platform/sim/devices/faults.h"
#include "platform/sim/devices/model_params.h"
#include "platform/sim/devices/test_adapter.h"

namespace sim::dev::fqm {

namespace {

constexpr const char* kDefaultMac = "02:7a:5c:2b:00:01";
constexpr uint32_t kFlashBar = 2;
constexpr uint32_t kPort = 0x08;
constexpr uint32_t kFlashControl = 0x0C;
constexpr uint32_t kMdiControl = 0x10;
constexpr uint32_t kLinkChange = 0x18;
constexpr uint32_t kPhyReset = 0x1C;
constexpr uint8_t kPhyResetBit = 0x08;
// Bit 28 of the MDI dword is bit 4 of its top byte, which is why ReadByte handles it as 0x10.
constexpr uint32_t kMdiReady = 1u << 28;
constexpr uint64_t kMdiCycleNs = 2000;
constexpr uint32_t kExpansionRom = 0x30;
constexpr uint32_t kInterruptControl = 0x03;
constexpr uint8_t kSoftwareInterrupt = 0x02;
constexpr uint8_t kStatAckSoftware = 0x04;
constexpr uint32_t kSelfTestSignature = 0x4D1A5E1F;
constexpr uint16_t kLomFlashBit = 0x0800;
constexpr uint16_t kFibreSubsystemVendor = 0x0E11, kFibreSubsystem = 0xB0E1;
// Create compares the subsystem ID alone with this list, whatever the subsystem vendor; a match
// makes the flash depend on the expansion ROM's enable bit.
constexpr uint16_t kMiniPciSubsystems[] = {0x2010, 0x2012, 0x2013, 0x2014, 0x2017, 0x2019,
                                           0x2200, 0x2201, 0x2202, 0x2205, 0x2206, 0x2207,
                                           0x2208, 0x3013, 0x3014, 0x3016};

// A spec that is not an object is looked up under an empty name. The word count is tested besides
// the name, so a part of another size is refused even if the lookup knows it.
const MicrowirePart* PartOf(const nlohmann::json& spec, std::string* error) {
    const std::string name = spec.is_object() ? spec.value("part", "") : "";
    const MicrowirePart* part = FindMicrowirePart(name);
    if (part == nullptr || (part->words != 64 && part->words != 128 && part->words != 256)) {
        if (error)
            *error = "fqm-vanta eeprom: part must be 93c46, 93c56 or 93c66, not '" + name + "'";
        return nullptr;
    }
    return part;
}

const ParallelFlashPart* FlashPartOf(const nlohmann::json& spec, std::string* error) {
    const std::string name = spec.is_object() ? spec.value("part", "") : "";
    const ParallelFlashPart* part = FindParallelFlashPart(name);
    if (part == nullptr && error)
        *error = "fqm-vanta flash: '" + name + "' is not a byte-wide flash part";
    return part;
}

// A missing key gives 0, which matches neither the fibre adapter's IDs nor an entry of the mini
// PCI list.
uint16_t NumberOf(const nlohmann::json& function, const char* key) {
    uint64_t value = 0;
    if (function.contains(key)) ParseNumber(function[key], 0xFFFF, &value);
    return static_cast<uint16_t>(value);
}

// Builds the initial contents of one memory. The function must have an entry for that memory,
// because operator[] on a const json object cannot add a missing key. A flash image is all 0xFF,
// as an erased part reads.
bool MakeImage(const std::string& memory, const nlohmann::json& function,
               std::vector<uint8_t>* image, std::string* error) {
    if (memory == "flash") {
        const ParallelFlashPart* part = FlashPartOf(function["memories"]["flash"], error);
        if (part == nullptr) return false;
        image->assign(part->size, 0xFF);
        return true;
    }
    if (memory != "eeprom") {
        if (error) *error = "fqm-vanta has no memory '" + memory + "'";
        return false;
    }
    const MicrowirePart* part = PartOf(function["memories"]["eeprom"], error);
    if (part == nullptr) return false;
    std::array<uint8_t, 6> mac{};
    const nlohmann::json params = function.value("params", nlohmann::json::object());
    if (!ParseMacAddress(params.value("mac", kDefaultMac), &mac)) {
        if (error) *error = "fqm-vanta: bad mac";
        return false;
    }
    std::vector<uint16_t> words(part->words, 0xFFFF);
    // The first byte of each pair goes into the low half: the default MAC's 02:7a becomes 0x7A02.
    for (int i = 0; i < 3; ++i)
        words[i] = static_cast<uint16_t>(mac[2 * i] | (mac[2 * i + 1] << 8));
    words[3] = params.value("lom", false) ? kLomFlashBit : 0;
    uint16_t sum = 0;
    // The sum leaves out the last word and wraps at 16 bits. With the default MAC, 64 words and no
    // "lom", 0x7A02 + 0x2B5C + 0x0100 plus 59 words of 0xFFFF (each counts as -1) is 0xA623; the
    // last word is kChecksumSum minus that, also modulo 0x10000.
    for (size_t i = 0; i + 1 < words.size(); ++i) sum = static_cast<uint16_t>(sum + words[i]);
    words.back() = static_cast<uint16_t>(kChecksumSum - sum);
    image->clear();
    for (uint16_t w : words) {
        image->push_back(static_cast<uint8_t>(w));
        image->push_back(static_cast<uint8_t>(w >> 8));
    }
    return true;
}

}  // namespace

// Builds the model in dependent steps: parameters, memories, board variant, cable, then faults. A
// failure at any step returns null and drops the half-built model.
std::unique_ptr<FqmController> FqmController::Create(const ModelContext& ctx, std::string* error) {
    uint64_t phyId = kDefaultPhyId;
    uint64_t partner = 15;
    if (!OptionalNumber(ctx.params, "phy_id", 0xFFFFFFFF, &phyId, "fqm-vanta params", error) ||
        !OptionalNumber(ctx.params, "partner_modes", 15, &partner, "fqm-vanta params", error))
        return nullptr;
    std::unique_ptr<FqmController> model(
        new FqmController(static_cast<uint32_t>(phyId), static_cast<uint16_t>(partner)));
    model->host_ = ctx.host;
    model->phyId_ = static_cast<uint32_t>(phyId);
    model->partnerModes_ = static_cast<uint16_t>(partner);
    for (const auto& [name, file] : ctx.memories) {
        if (name == "eeprom") {
            const MicrowirePart* part = PartOf(file.spec, error);
            if (part == nullptr) return nullptr;
            model->eeprom_ = MicrowireEeprom::Open(*part, file.path, error);
            if (!model->eeprom_) return nullptr;
        } else if (name == "flash") {
            const ParallelFlashPart* part = FlashPartOf(file.spec, error);
            if (part == nullptr) return nullptr;
            model->flash_ = ParallelFlash::Open(*part, file.path, error);
            if (!model->flash_) return nullptr;
            // The window borrows the raw pointer while flash_ keeps ownership, so the part must
            // live as long as the window. It is exactly as large as the part, so offsets do not
            // repeat.
            model->window_ = std::make_unique<FlashWindow>(model->flash_.get(), part->size);
        } else {
            if (error) *error = "fqm-vanta has no memory '" + name + "' (it has eeprom and flash)";
            return nullptr;
        }
    }
    const uint16_t subsystemVendor = NumberOf(ctx.function, "subsystem_vendor");
    const uint16_t subsystem = NumberOf(ctx.function, "subsystem");
    // The fibre board has its PHY at address 0 with its own autonegotiation time. The PHY is built
    // anew here because the constructor ran before the subsystem IDs were read; phyAutonegMs_ is
    // kept for the rebuild after a reset pulse.
    if (subsystemVendor == kFibreSubsystemVendor && subsystem == kFibreSubsystem) {
        model->phyAddress_ = 0;
        model->phyAutonegMs_ = phy::kFibreAutonegMs;
        model->phy_ = FqmPhy(model->phyId_, model->partnerModes_, model->phyAutonegMs_);
    }
    model->miniPci_ = std::find(std::begin(kMiniPciSubsystems), std::end(kMiniPciSubsystems),
                                subsystem) != std::end(kMiniPciSubsystems);
    if (!model->wire_.Configure(ctx.location, ctx.params, error)) return nullptr;
    if (ctx.params.is_object() && ctx.params.contains("loopback_plug")) {
        const nlohmann::json& plug = ctx.params["loopback_plug"];
        if (!plug.is_boolean()) {
            if (error) *error = "fqm-vanta params: loopback_plug is not true or false";
            return nullptr;
        }
        model->loopbackPlug_ = plug.get<bool>();
        // This test needs the wire configured above, since cabled() reports whether a peer was set
        // up.
        if (model->loopbackPlug_ && model->wire_.cabled()) {
            if (error) *error = "fqm-vanta params: loopback_plug and peer exclude each other";
            return nullptr;
        }
    }
    if (ctx.params.is_object() && ctx.params.contains("ipsec")) {
        const nlohmann::json& kind = ctx.params["ipsec"];
        if (kind == "full") {
            // RunIpsec demands both bits of 0x30 before it runs triple DES, so "no-3des", with
            // 0x20 alone, still gets DES and the digests.
            model->ipsec_ = kIpsecPresent | 0x30;
        } else if (kind == "no-3des") {
            model->ipsec_ = kIpsecPresent | 0x20;
        } else {
            if (error) *error = "fqm-vanta params: ipsec is \"full\" or \"no-3des\"";
            return nullptr;
        }
    }
    // Faults come after the memories and the final PHY: a flash or EEPROM fault needs its part
    // open, and "link.down" set earlier would be lost when the fibre branch replaces phy_.
    for (const std::string& fault : ctx.faults)
        if (!model->ApplyFault(fault, error)) return nullptr;
    model->SoftwareReset();
    return model;
}

bool FqmController::InjectFault(const std::string& spec, std::string* error) {
    std::lock_guard<ModelLock> hold(lock_);
    return ApplyFault(spec, error);
}

// Takes no lock itself: InjectFault calls it with the lock held, Create before the model is handed
// out. Whole-string names are tried before ParseFault, which splits the rest into memory, kind and
// count.
bool FqmController::ApplyFault(const std::string& spec, std::string* error) {
    if (spec == "link.down") {
        cable_ = false;
        phy_.SetPartnerPresent(false);
        return true;
    }
    if (wire_.ApplyFault(spec)) return true;
    if (spec == "interrupt.dead-cause=2") return interruptFaults_.Apply(spec, error);
    const NamedFlag named[] = {{"selftest.fail", &selfTestFails_},
                               {"ipsec.idle", &ipsecIdle_},
                               {"ipsec.no-digest", &ipsecNoDigest_}};
    if (TakeNamed(named, spec)) return true;
    Fault fault;
    if (!ParseFault(spec, &fault, error)) return false;
    if (fault.memory == "scb" || fault.memory == "mdi") {
        const KindFlag rows[] = {
            {FaultKind::kInterfaceBusy, fault.memory == "scb" ? &scbStuck_ : &mdiStuck_}};
        return TakeKind(rows, fault.kind, "fqm-vanta: the " + fault.memory + " takes", error);
    }
    // Without a flash part this falls through to the "no memory" error below, because the name is
    // not "eeprom" either.
    if (fault.memory == "flash" && flash_)
        return flash_->faults().Apply(fault.kind, fault.count, error);
    if (fault.memory != "eeprom" || eeprom_ == nullptr) {
        if (error) *error = "fqm-vanta: no memory '" + fault.memory + "' for fault " + spec;
        return false;
    }
    return eeprom_->faults().Apply(fault.kind, fault.count, error);
}

// ---- Register block -----------------------------------------------------------------------------

void FqmController::SoftwareReset() {
    ++resets_;
    cu_ = UnitState::kIdle;
    ru_ = UnitState::kIdle;
    cuAddress_ = ruAddress_ = 0;
    cuBase_ = ruBase_ = 0;
    dumpAddress_ = 0;
    config_.fill(0);
    address_.fill(0);
    // Only offsets 0 to 7 are cleared. Registers from 0x08 on keep their bytes, flash control
    // among them, so a window enabled for writes stays enabled across the reset.
    for (uint32_t at = 0; at < 8; ++at) csr_[at] = 0;
    stuckCommand_ = 0;
    // Zero puts the moment of taking in the past, so the command byte reads 0 and the next command
    // is not counted as lost.
    commandTakenNs_ = 0;
}

uint32_t FqmController::Dword(uint32_t at) const {
    return uint32_t{csr_[at]} | uint32_t{csr_[at + 1]} << 8 | uint32_t{csr_[at + 2]} << 16 |
           uint32_t{csr_[at + 3]} << 24;
}

// Passes only changes on to the PHY, with partnerShown_ as the state last passed. Code that
// replaces phy_ must therefore tell the new PHY itself.
void FqmController::SyncCable() {
    const bool present = cable_ && wire_.PartnerPresent();
    if (present == partnerShown_) return;
    partnerShown_ = present;
    phy_.SetPartnerPresent(present);
}

// Latches a link change in the top bit of the register's last byte, where it stays until software
// writes a 1 to it. The link is compared with its state at the previous call, so a drop and
// recovery between two calls leaves no mark.
void FqmController::UpdateLinkChange() {
    const bool up = phy_.LinkUp();
    if (up != lastLink_) csr_[kLinkChange + 3] |= 0x80;
    lastLink_ = up;
}

// Only the value 01 in the low two bits enables writes; 00, 10 and 11 all disable them.
void FqmController::UpdateFlashWriteEnable() {
    if (window_) window_->SetWriteEnabled((csr_[kFlashControl] & 0x3) == 0x1);
}

// Callers test this before touching window_, which is null without a flash part. On mini PCI
// boards bit 0 of the expansion ROM register must be set as well.
bool FqmController::FlashVisible() const {
    return window_ && (!miniPci_ || (romBar_ & 1) != 0);
}

// Computes the bytes that reflect live state and returns the stored byte for the others. It
// expects the lock to be held, as Read does.
uint8_t FqmController::ReadByte(uint32_t at) {
    switch (at) {
        case 0x00: {
            const uint8_t cu = cu_ == UnitState::kSuspended ? 1 : cu_ == UnitState::kActive ? 2 : 0;
            const uint8_t ru = ru_ == UnitState::kSuspended     ? 1
                               : ru_ == UnitState::kNoResources ? 2
                               : ru_ == UnitState::kReady       ? 4
                                                                : 0;
            // An active command unit with a ready receive unit gives 2 << 6 | 4 << 2 = 0x90.
            return static_cast<uint8_t>(cu << 6 | ru << 2);
        }
        case 0x02:
            // The byte holds a command until the unit has taken it.
            if (scbStuck_) return stuckCommand_;
            return Clock::NowNs() < commandTakenNs_ ? pendingCommand_ : 0;
        case kIpsecByte:
            return static_cast<uint8_t>(ipsec_ | kIpsecIdle);
        case kEepromControl: {
            uint8_t byte = csr_[at] & (kSk | kCs | kDi);
            // With no EEPROM the data line reads 1, as if nothing pulled it low.
            if (eeprom_ == nullptr || eeprom_->DataOut()) byte |= kDo;
            return byte;
        }
        case kMdiControl + 3: {
            // Ready is worked out at each read from the virtual clock, so no event has to end the
            // cycle. A stuck interface never shows it.
            const bool ready = !mdiStuck_ && Clock::NowNs() >= mdiReadyNs_;
            return static_cast<uint8_t>(((mdi_ >> 24) & ~0x10u) | (ready ? 0x10 : 0));
        }
        default:
            break;
    }
    if (at >= kPort && at < kPort + 4) return 0;
    if (at >= kMdiControl && at < kMdiControl + 3)
        return static_cast<uint8_t>(mdi_ >> 8 * (at - kMdiControl));
    // Reading any of the four bytes refreshes the change bit first, so even a byte access to
    // another part of the register latches it.
    if (at >= kLinkChange && at < kLinkChange + 4) UpdateLinkChange();
    return csr_[at];
}

uint32_t FqmController::Read(uint32_t offset, unsigned width) {
    SyncCable();
    std::lock_guard<ModelLock> hold(lock_);
    ++accesses_;
    // Misaligned accesses and those running past the block read all ones but still count in
    // accesses_. At width 2, offset 0x1E is the last one accepted.
    if (offset + width > kCsrBytes || offset % width != 0)
        return width == 4 ? 0xFFFFFFFFu : (1u << (8 * width)) - 1;
    uint32_t value = 0;
    for (unsigned i = 0; i < width; ++i) value |= uint32_t{ReadByte(offset + i)} << (8 * i);
    return value;
}

// Stores all bytes first and acts on PORT, MDI and command writes afterwards, so that a wide write
// triggers each action once and with its complete value. A narrow write acts too, with the other
// bytes as stored before.
void FqmController::Write(uint32_t offset, unsigned width, uint32_t value) {
    SyncCable();
    {
        std::lock_guard<ModelLock> hold(lock_);
        ++accesses_;
        if (offset + width > kCsrBytes || offset % width != 0) return;
        bool port = false, mdi = false, command = false;
        for (unsigned i = 0; i < width; ++i) {
            const uint32_t at = offset + i;
            const uint8_t byte = static_cast<uint8_t>(value >> (8 * i));
            if (at == 0x00 || at == kIpsecByte) continue;  // the units' and the engine's own
            if (at == 0x01 || (at >= kLinkChange && at < kLinkChange + 4)) {
                // With 0x84 stored, writing 0x04 leaves 0x80.
                csr_[at] &= static_cast<uint8_t>(~byte);  // a written 1 clears
                continue;
            }
            // The falling edge is found by comparing the stored byte with the new one, so this
            // must run before the byte is stored.
            if (at == kPhyReset && (csr_[at] & kPhyResetBit) && !(byte & kPhyResetBit)) {
                // The end of the reset pulse: the PHY starts as from power-on.
                ++stats_.phyResetPulses;
                phy_ = FqmPhy(phyId_, partnerModes_, phyAutonegMs_);
                // The new PHY knows nothing of the partner, and SyncCable would stay silent
                // because partnerShown_ has not changed.
                phy_.SetPartnerPresent(cable_ && wire_.PartnerPresent());
            }
            csr_[at] = byte;
            // Setting the software interrupt bit raises its cause in byte 1 at once, unless a
            // fault has marked that cause dead.
            if (at == kInterruptControl && (byte & kSoftwareInterrupt) &&
                (interruptFaults_.deadCauses & kStatAckSoftware) == 0)
                csr_[0x01] |= kStatAckSoftware;
            if (at == 0x02) command = true;
            if (at >= kPort && at < kPort + 4) port = true;
            if (at >= kMdiControl && at < kMdiControl + 4) mdi = true;
            if (at == kEepromControl && eeprom_)
                eeprom_->Drive((byte & kCs) != 0, (byte & kSk) != 0, (byte & kDi) != 0);
            if (at == kFlashControl) UpdateFlashWriteEnable();
        }
        if (port) {
            const uint32_t selection = Dword(kPort) & 0xF;
            if (selection == 0) SoftwareReset();
            if (selection == 2) cu_ = ru_ = UnitState::kIdle;
            // The low four bits select the action and the rest is the result address: 0x00012341
            // runs the self-test with its result at 0x00012340. Selection 2 above only idles the
            // units and keeps registers and addresses.
            if (selection == 1) SelfTest(Dword(kPort) & ~0xFu);
        }
        if (mdi) MdiCycle(Dword(kMdiControl));
        if (command) {
            // A stuck interface skips this test, so its commands go to Command and are not counted
            // as lost. After a lost command, ReadByte still shows the pending one, not the byte
            // just stored.
            if (!scbStuck_ && Clock::NowNs() < commandTakenNs_) {
                // The unit has not taken the command before: the new one is lost.
                ++stats_.lostCommands;
                if (host_ != nullptr)
                    host_->Violation("a command written before the unit took the one before it");
            } else {
                Command(csr_[0x02]);
            }
        }
    }
    // Runs after the guard's scope has ended, because Flush is given the lock itself.
    wire_.Flush(lock_, host_, this);
}

// Writes two dwords to host memory, the signature and then the result, where 0 means passed.
// Without a host it does nothing.
void FqmController::SelfTest(uint32_t address) {
    if (host_ == nullptr) return;
    const uint32_t block[2] = {kSelfTestSignature, selfTestFails_ ? 0x00000020u : 0u};
    host_->DmaWrite(address, block, sizeof block);
}

// Performs the PHY access at once, while the ready bit appears only kMdiCycleNs later. For example
// 0x08210000 is opcode 2 (read), PHY address 1, register 1. A stuck interface keeps the written
// value but never reaches the PHY.
void FqmController::MdiCycle(uint32_t value) {
    mdi_ = value & ~kMdiReady;
    mdiReadyNs_ = Clock::NowNs() + kMdiCycleNs;
    if (mdiStuck_) return;
    const uint8_t reg = (value >> 16) & 0x1F;
    const uint8_t address = (value >> 21) & 0x1F;
    const uint32_t opcode = (value >> 26) & 0x3;
    const bool present = address == phyAddress_;
    if (opcode == 1) {
        if (present) phy_.Write(reg, static_cast<uint16_t>(value));
    } else if (opcode == 2) {
        // A read from an address where no PHY answers returns 0xFFFF; a write to one is dropped.
        const uint16_t data = present ? phy_.Read(reg) : 0xFFFF;
        mdi_ = (mdi_ & 0xFFFF0000u) | data;
    }
}

uint32_t FqmController::MemRead(int bar, uint64_t offset, unsigned width) {
    const uint32_t ones = width == 4 ? 0xFFFFFFFFu : (1u << (8 * width)) - 1;
    // Flash accesses bypass Read, so they do not count in accesses_. The bounds test belongs here
    // because FlashWindow leaves it to its caller.
    if (bar == static_cast<int>(kFlashBar)) {
        std::lock_guard<ModelLock> hold(lock_);
        if (!FlashVisible() || offset + width > window_->size()) return ones;
        return window_->Read(static_cast<uint32_t>(offset), width);
    }
    // Offsets from 32 up to the end of BAR0 pass this test and get all ones from Read.
    if (bar != 0 || offset >= kBar0Size) return ones;
    return Read(static_cast<uint32_t>(offset), width);
}

void FqmController::MemWrite(int bar, uint64_t offset, unsigned width, uint32_t value) {
    if (bar == static_cast<int>(kFlashBar)) {
        std::lock_guard<ModelLock> hold(lock_);
        if (FlashVisible() && offset + width <= window_->size())
            window_->Write(static_cast<uint32_t>(offset), width, value);
        return;
    }
    if (bar == 0 && offset < kBar0Size) Write(static_cast<uint32_t>(offset), width, value);
}

uint32_t FqmController::IoRead(int bar, uint32_t offset, unsigned width) {
    if (bar != 1) return Device::IoRead(bar, offset, width);
    return Read(offset, width);
}

void FqmController::IoWrite(int bar, uint32_t offset, unsigned width, uint32_t value) {
    if (bar == 1) Write(offset, width, value);
}

// Takes only whole dword writes and keeps the value as written; bit 0 is the ROM enable that
// FlashVisible tests.
void FqmController::ConfigWritten(uint32_t offset, unsigned width, uint32_t value) {
    if (offset != kExpansionRom || width != 4) return;
    std::lock_guard<ModelLock> hold(lock_);
    romBar_ = value;
}

// False means the access is not answered here and *value is untouched.
bool FqmController::ConfigRead(uint32_t offset, unsigned width, uint32_t* value) {
    if (offset != kExpansionRom || width != 4) return false;
    std::lock_guard<ModelLock> hold(lock_);
    *value = romBar_;
    return true;
}

// ---- The cable ----------------------------------------------------------------------------------

void FqmController::FromCable(const std::vector<uint8_t>& frame, uint64_t) {
    // The cable state is brought up to date before the link test, so a frame is judged by the
    // present link; with the link down it is dropped.
    std::lock_guard<ModelLock> hold(lock_);
    SyncCable();
    if (phy_.LinkUp()) Receive(frame);
}

// A 93c66 has 256 words, hence 512 bytes. No flash is listed, so window_ stays null and BAR 2
// reads all ones.
nlohmann::json FqmExampleFunction() {
    return {
        {"model", kModelName},
        {"vendor", "0x7A5C"},
        {"device", "0x2B10"},
        {"subsystem_vendor", "0x7A5C"},
        {"subsystem", "0x0001"},
        {"revision", 12},
        {"class", "0x020000"},
        {"bars",
         {{{"index", 0}, {"kind", "mem32"}, {"size", "0x1000"}},
          {{"index", 1}, {"kind", "io"}, {"size", "0x20"}}}},
        {"params", {{"mac", kDefaultMac}, {"ipsec", "full"}}},
        {"memories", {{"eeprom", {{"part", "93c66"}, {"size", 512}}}}},
    };
}

ModelInfo FqmModel() {
    ModelInfo info;
    info.name = kModelName;
    info.aliases = {"fe-vanta"};  // the name machines made before still give
    // The lambda is needed to turn the unique_ptr to FqmController into one to Device.
    info.create = [](const ModelContext& ctx, std::string* error) -> std::unique_ptr<Device> {
        return FqmController::Create(ctx, error);
    };
    info.makeImage = MakeImage;
    return info;
}

}  // namespace sim::dev::fqm
