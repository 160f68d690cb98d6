// Model "tqb" (see tqb_model.h): registers, the I/O pair, the EEPROM behind EECD, the flash
// window, the XPAK module on the MDIO, the link and the faults. The packet engine is
// tqb_packets.cpp.
#include "platform/sim/devices/tqb/tqb_model.h"

#include <cstdio>
#include <vector>

#include "platform/sim/clock.h"
#include "platform/sim/devices/faults.h"
#include "platform/sim/devices/model_params.h"

namespace sim::dev {

namespace {

// Both part names double as defaults when a memory's spec names no part. MakeImage and Create fall
// back to the same constants, so an image always gets the size that Create later expects.
constexpr const char* kPart = "93c46";
constexpr const char* kFlashPart = "parallel-1f05";
constexpr const char* kDefaultMac = "02:7a:5c:20:00:01";
// LoadAddressFromEeprom compares just bits 15..14 of this word, which must be 01. An erased word
// (0xFFFF) has 11 there and so fails the test.
constexpr uint16_t kSignatureWord = 10;
constexpr uint16_t kSignature = 0x4000;
constexpr uint16_t kDeviceIdWord = 13;
constexpr uint16_t kFlashSizeWord = 15;
constexpr uint16_t kChecksumWord = 63;
// The 16-bit sum of words 0 to 63 must come to this value; word 63 holds whatever is needed to
// reach it.
constexpr uint16_t kSum = 0xBABA;

// The two reset bits are never kept in ctrl_. A read of kCtrl makes them up from the timers, so to
// a driver they clear themselves when the time is over.
constexpr uint32_t kCtrlLinkReset = 1u << 3;
constexpr uint32_t kCtrlGlobalReset = 1u << 26;
constexpr uint32_t kEeResetBit = 0x2000;
// How long the MAC takes: a global reset (with the load of RAR0 from the EEPROM at its end), the
// lanes' alignment after a link reset, the EEPROM logic's reload of RAR0.
constexpr uint64_t kGlobalResetNs = 500'000;
constexpr uint64_t kRetrainNs = 50'000;
constexpr uint64_t kEepromReloadNs = 2'000'000;
constexpr uint32_t kStatusLinkUp = 1u << 1;
constexpr uint32_t kStatusPci66 = 1u << 11;
constexpr uint32_t kStatusBus64 = 1u << 12;
constexpr uint32_t kIcrLinkChange = 1u << 2;
constexpr uint32_t kTctlEnable = 1u << 1;
constexpr uint32_t kXpcssAligned = 1u << 12;
constexpr uint32_t kMdioStart = 1u << 30;
constexpr uint64_t kMdioCycleNs = 2000;
// A two-bit field of kEecd. Flash writes are enabled by the value 0x20 alone; 0x00, 0x10 and 0x30
// all leave the window write-protected.
constexpr uint32_t kFlashWriteMask = 0x30;
constexpr uint32_t kFlashWriteEnabled = 0x20;
constexpr uint32_t kRahValid = 1u << 31;

constexpr uint8_t kPmaDevice = 1;
constexpr uint16_t kPmaControl = 0;
constexpr uint16_t kPmaStatus = 1;
constexpr uint16_t kPmaReset = 0x8000;
constexpr uint16_t kPmaLink = 0x0004;
// First of five registers that hold the vendor name, one character in each.
constexpr uint16_t kVendorRegister = 0x803A;

// Takes the MAC from the params, or kDefaultMac when it is absent or not a string. On false,
// *error is set and mac is untouched.
bool ParseMac(const nlohmann::json& params, uint8_t mac[6], std::string* error) {
    const std::string text =
        params.is_object() && params.contains("mac") && params["mac"].is_string()
            ? params["mac"].get<std::string>()
            : kDefaultMac;
    // The extra %c catches text after the sixth byte: a clean address converts 6 items, while
    // "02:7a:5c:20:00:01x" converts 7 and is refused.
    unsigned b[6];
    char tail = 0;
    if (std::sscanf(text.c_str(), "%2x:%2x:%2x:%2x:%2x:%2x%c", &b[0], &b[1], &b[2], &b[3], &b[4],
                    &b[5], &tail) != 6) {
        *error = "tqb param 'mac': must be xx:xx:xx:xx:xx:xx (not '" + text + "')";
        return false;
    }
    for (int i = 0; i < 6; ++i) mac[i] = static_cast<uint8_t>(b[i]);
    return true;
}

// Gives 0 when the function has no device string. Base 16 takes the text with or without a leading
// 0x.
uint16_t DeviceIdOf(const nlohmann::json& function) {
    if (!function.contains("device") || !function["device"].is_string()) return 0;
    return static_cast<uint16_t>(std::stoul(function["device"].get<std::string>(), nullptr, 16));
}

// Pads to at least `digits` digits, so Hex(1, 4) gives "0x0001". Eight digits, the prefix and the
// terminator need 11 bytes, which fit the buffer.
std::string Hex(uint32_t v, int digits) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "0x%0*X", digits, v);
    return buf;
}

const ParallelFlashPart* FlashPartOf(const nlohmann::json& function) {
    const nlohmann::json memories = function.value("memories", nlohmann::json::object());
    const nlohmann::json flash = memories.value("flash", nlohmann::json::object());
    return FindParallelFlashPart(flash.is_object() ? flash.value("part", kFlashPart) : kFlashPart);
}

// Builds the first contents of a memory: a flash is fully erased, an EEPROM gets the words that
// LoadAddressFromEeprom reads plus a checksum. Callers may pass a null error; the scratch string
// then takes the messages.
bool MakeImage(const std::string& memory, const nlohmann::json& function,
               std::vector<uint8_t>* image, std::string* error) {
    std::string scratch;
    if (!error) error = &scratch;
    if (memory == "flash") {
        const ParallelFlashPart* part = FlashPartOf(function);
        if (part == nullptr) {
            *error = "tqb memory 'flash': not a byte-wide flash part";
            return false;
        }
        image->assign(part->size, 0xFF);
        return true;
    }
    if (memory != "eeprom") {
        *error = "tqb has no memory '" + memory + "'";
        return false;
    }
    uint8_t mac[6];
    if (!ParseMac(function.value("params", nlohmann::json::object()), mac, error)) return false;
    const MicrowirePart* part = FindMicrowirePart(kPart);
    std::vector<uint16_t> words(part->words, 0xFFFF);
    // The even MAC byte goes in the low half of the word. 02:7a:5c:20:00:01 becomes 0x7A02,
    // 0x205C, 0x0100.
    for (int i = 0; i < 3; ++i) words[i] = static_cast<uint16_t>(mac[2 * i] | mac[2 * i + 1] << 8);
    words[kSignatureWord] = kSignature;
    words[kDeviceIdWord] = DeviceIdOf(function);
    words[kFlashSizeWord] = 0;
    uint16_t sum = 0;
    // Must run after all other words are set, since a later change to one of them would spoil the
    // checksum. The sum wraps at 16 bits by design: with the default MAC and device id 0x1234 it
    // is 0xED59, and word 63 becomes 0xBABA - 0xED59 = 0xCD61.
    for (uint16_t i = 0; i < kChecksumWord; ++i) sum = static_cast<uint16_t>(sum + words[i]);
    words[kChecksumWord] = static_cast<uint16_t>(kSum - sum);
    image->resize(words.size() * 2);
    // The file holds words little-endian, low byte first.
    for (size_t i = 0; i < words.size(); ++i) {
        (*image)[2 * i] = static_cast<uint8_t>(words[i]);
        (*image)[2 * i + 1] = static_cast<uint8_t>(words[i] >> 8);
    }
    return true;
}

// An absent key is a success that leaves *out alone, so the default set by the caller stays in
// force.
bool OptionalBool(const nlohmann::json& params, const char* key, bool* out, std::string* error) {
    if (!params.is_object() || !params.contains(key)) return true;
    if (!params[key].is_boolean()) {
        *error = std::string("tqb param '") + key + "': must be true or false";
        return false;
    }
    *out = params[key].get<bool>();
    return true;
}

}  // namespace

// ---- XPAK module ----------------------------------------------------------------------------

bool XpakModule::Read45(uint8_t device, uint16_t reg, uint16_t* value) {
    // The module answers for three devices. False for another one makes MdioCommand return 0xFFFF
    // to the driver.
    if (device != 1 && device != 3 && device != 4) return false;
    // Tested before regs_, so a write to these registers never changes the name that is read. A
    // short name is filled up with spaces: "AB" reads 0x41, 0x42, 0x20, 0x20, 0x20.
    if (device == kPmaDevice && reg >= kVendorRegister && reg < kVendorRegister + 5) {
        const size_t i = reg - kVendorRegister;
        *value = i < vendor_.size() ? static_cast<uint8_t>(vendor_[i]) : 0x20;
        return true;
    }
    // Follows the current link state rather than a stored value, so it is also tested before
    // regs_.
    if (device == kPmaDevice && reg == kPmaStatus) {
        *value = link_ ? kPmaLink : 0;
        return true;
    }
    // A register that was never written reads 0.
    auto it = regs_.find(uint32_t{device} << 16 | reg);
    *value = it == regs_.end() ? 0 : it->second;
    return true;
}

bool XpakModule::Write45(uint8_t device, uint16_t reg, uint16_t value) {
    if (device != 1 && device != 3 && device != 4) return false;
    // The reset ends at once: it is counted and its bit is dropped before the store, so a driver
    // that polls for the bit to clear sees 0 on its first read. The other registers keep their
    // values.
    if (device == kPmaDevice && reg == kPmaControl && (value & kPmaReset)) {
        ++resets_;
        value = static_cast<uint16_t>(value & ~kPmaReset);
    }
    regs_[uint32_t{device} << 16 | reg] = value;
    return true;
}

// ---- Creation -----------------------------------------------------------------------------------

std::unique_ptr<TqbAdapter> TqbAdapter::Create(const ModelContext& ctx, std::string* error) {
    auto adapter = std::make_unique<TqbAdapter>();
    adapter->host_ = ctx.host;
    auto it = ctx.memories.find("eeprom");
    if (it == ctx.memories.end()) {
        *error = "tqb: needs memory 'eeprom'";
        return nullptr;
    }
    const std::string partName = it->second.spec.value("part", kPart);
    const MicrowirePart* part = FindMicrowirePart(partName);
    // The name must be exactly kPart, not just a known part, because the word numbers above (the
    // checksum in word 63) are laid out for its 64 words.
    if (part == nullptr || partName != kPart) {
        *error = "tqb memory 'eeprom': part must be \"93c46\" (not '" + partName + "')";
        return nullptr;
    }
    adapter->eeprom_ = MicrowireEeprom::Open(*part, it->second.path, error);
    if (!adapter->eeprom_) return nullptr;
    auto flash = ctx.memories.find("flash");
    if (flash != ctx.memories.end()) {
        const std::string name = flash->second.spec.value("part", kFlashPart);
        const ParallelFlashPart* flashPart = FindParallelFlashPart(name);
        if (flashPart == nullptr) {
            *error = "tqb memory 'flash': '" + name + "' is not a byte-wide flash part";
            return nullptr;
        }
        adapter->flash_ = ParallelFlash::Open(*flashPart, flash->second.path, error);
        if (!adapter->flash_) return nullptr;
        // The window gets a raw pointer to the part, so flash_ must stay in place as long as
        // window_ is used. Its size is the whole part, which is the bound MemRead and MemWrite
        // check against.
        adapter->window_ = std::make_unique<FlashWindow>(adapter->flash_.get(), flashPart->size);
    }
    // An unknown memory name is refused, so that a misspelt entry does not pass as a memory that
    // is simply not fitted.
    for (const auto& [name, file] : ctx.memories)
        if (name != "eeprom" && name != "flash") {
            *error = "tqb has no memory '" + name + "' (it has eeprom and flash)";
            return nullptr;
        }
    const nlohmann::json& params = ctx.params;
    uint64_t speed = 0;
    // Evaluation stops at the first bad param, so *error describes that one. The speed is limited
    // to 3 because StatusValue puts it in a two-bit field.
    if (!OptionalBool(params, "pcix", &adapter->pcix_, error) ||
        !OptionalBool(params, "bus_64", &adapter->bus64_, error) ||
        !OptionalBool(params, "pci_66", &adapter->pci66_, error) ||
        !OptionalNumber(params, "pcix_speed", 3, &speed, "tqb params", error))
        return nullptr;
    adapter->pcixSpeed_ = static_cast<uint32_t>(speed);
    if (!ParseStuckBits(params, tqb::kBar0Size - 4, &adapter->stuckBits_, "tqb", error))
        return nullptr;
    // The module is replaced as a whole here, so this must come before the faults are applied:
    // link.down changes the module's link state, which a later replacement would lose.
    if (params.is_object() && params.contains("xpak_vendor")) {
        if (!params["xpak_vendor"].is_string()) {
            *error = "tqb param 'xpak_vendor': must be a text";
            return nullptr;
        }
        adapter->xpak_ = XpakModule(params["xpak_vendor"].get<std::string>());
    }
    if (!adapter->wire_.Configure(ctx.location, params, error)) return nullptr;
    adapter->fifo_.assign(tqb::kRxFifoBytes + tqb::kTxFifoBytes, 0);
    // Applied without the lock, as nobody else has the adapter yet. They come before the reset
    // below, which works out icr_ from LinkUp() and clears counters_; an adapter created with
    // link.down thus starts with no link-change cause pending.
    for (const std::string& spec : ctx.faults)
        if (!adapter->ApplyFault(spec, error)) return nullptr;
    // The machine comes up out of its power-on reset, RAR0 loaded.
    adapter->GlobalReset(tqb::kCtrlReset);
    // Cancels the wait that GlobalReset has just started and loads RAR0 now, so the first access
    // does not see a reset in progress. The reset still counts in stats_.globalResets.
    adapter->resetUntilNs_ = 0;
    adapter->reloadPending_ = false;
    adapter->LoadAddressFromEeprom();
    return adapter;
}

// ---- Registers ----------------------------------------------------------------------------------

bool TqbAdapter::LinkUp() const {
    return !linkDown_ && wire_.PartnerPresent();
}

bool TqbAdapter::LanesAligned() const {
    // retrainUntilNs_ goes back to 0 only in Settle or GlobalReset, so Settle must have run first
    // for a current answer; Read does that.
    return LinkUp() && !unaligned_ && retrainUntilNs_ == 0;
}

uint32_t TqbAdapter::StatusValue() const {
    uint32_t status = LinkUp() ? kStatusLinkUp : 0;
    if (pci66_) status |= kStatusPci66;
    if (bus64_) status |= kStatusBus64;
    // The speed goes in bits 15..14 and shows only in PCI-X mode. Speed 2 adds 0x8000.
    if (pcix_) status |= tqb::kStatusPciX | pcixSpeed_ << 14;
    return status;
}

void TqbAdapter::GlobalReset(uint32_t written) {
    ++stats_.globalResets;
    // The other bits written together with the reset bit take effect as the new control value.
    ctrl_ = written & ~(kCtrlGlobalReset | kCtrlLinkReset);
    for (uint32_t reg :
         {tqb::kRctl, tqb::kTctl, tqb::kRdbal, tqb::kRdbah, tqb::kRdlen, tqb::kRdh, tqb::kRdt,
          tqb::kTdbal, tqb::kTdbah, tqb::kTdlen, tqb::kTdh, tqb::kTdt, tqb::kLoopbackControl})
        regs_.erase(reg);
    // Registers not erased above keep their values. That includes kEecd, so the flash window's
    // write enable still agrees with its register after a reset.
    ims_ = 0;
    counters_.clear();
    latchedHigh_.clear();
    mdioCommand_ = 0;
    mdioBusyUntilNs_ = 0;
    // With a link, a driver finds a link-change cause waiting after the reset. The mask is 0 by
    // now, and no interrupt is raised here.
    icr_ = LinkUp() ? kIcrLinkChange : 0;
    resetUntilNs_ = Clock::NowNs() + kGlobalResetNs;
    // Ends a retrain in progress but leaves unaligned_ set: a lane fault outlasts a global reset
    // and needs a link reset.
    retrainUntilNs_ = 0;
    // RAR0 is the EEPROM's once the reset is over; until then it is the reset's 0.
    regs_.erase(tqb::kRal0);
    regs_.erase(tqb::kRal0 + 4);
    reloadAtNs_ = resetUntilNs_;
    reloadPending_ = true;
}

// Does the work whose time has come. No timer runs: Read and Write call this first, so a reload
// due at 500 us with the next access at 900 us happens at 900 us, with the EEPROM contents of that
// moment. The caller holds mutex_.
void TqbAdapter::Settle() {
    const uint64_t now = Clock::NowNs();
    if (reloadPending_ && now >= reloadAtNs_) {
        reloadPending_ = false;
        LoadAddressFromEeprom();
    }
    // 0 means that no retrain is running, hence the separate test.
    if (retrainUntilNs_ != 0 && now >= retrainUntilNs_) {
        // Retraining brings the lanes into alignment while there is light.
        retrainUntilNs_ = 0;
        unaligned_ = false;
    }
}

void TqbAdapter::LoadAddressFromEeprom() {
    // Without a valid signature RAR0 is removed and reads 0, valid bit included, so an old address
    // does not survive a reload from a blank EEPROM.
    if ((eeprom_->Word(kSignatureWord) & 0xC000) != kSignature) {
        regs_.erase(tqb::kRal0);
        regs_.erase(tqb::kRal0 + 4);
        return;
    }
    // With the default MAC the low register becomes 0x205C7A02 and the high one 0x80000100, whose
    // top bit marks the address valid.
    const uint16_t w0 = eeprom_->Word(0), w1 = eeprom_->Word(1), w2 = eeprom_->Word(2);
    regs_[tqb::kRal0] = uint32_t{w0} | uint32_t{w1} << 16;
    regs_[tqb::kRal0 + 4] = uint32_t{w2} | kRahValid;
}

// Reads the stored kEecd, so it must be called after the new value is in regs_.
void TqbAdapter::UpdateFlashWriteEnable() {
    if (window_)
        window_->SetWriteEnabled((regs_[tqb::kEecd] & kFlashWriteMask) == kFlashWriteEnabled);
}

// Runs one clause-45 cycle. An access takes two: opcode 0 sets the register address, then opcode 1
// writes or any other opcode reads. For example, 0x40010001 selects register 1 of device 1 and
// 0x48010000 reads it, leaving 0x0004 in the upper half of mdioData_ when the link is up. The
// transfer happens at once; just the busy bit lasts kMdioCycleNs.
void TqbAdapter::MdioCommand(uint32_t value) {
    mdioCommand_ = value & ~kMdioStart;
    if ((value & kMdioStart) == 0) return;
    mdioBusyUntilNs_ = Clock::NowNs() + kMdioCycleNs;
    // A stuck interface takes the command but does nothing with it, and Read shows the start bit
    // as set for good.
    if (mdioStuck_) return;
    const uint16_t reg = static_cast<uint16_t>(value);
    const uint8_t device = (value >> 16) & 0x1F;
    const uint8_t phy = (value >> 21) & 0x1F;
    const uint32_t opcode = (value >> 26) & 0x3;
    if (opcode == 0) {
        // An address is kept for each device and is stored before the PHY number is looked at, so
        // it stays valid for later cycles to that device.
        mdioAddress_[device] = reg;
        return;
    }
    // The module sits at PHY address 0. Writes to another address are dropped without a sign, and
    // reads give 0xFFFF.
    const bool present = phy == 0;
    if (opcode == 1) {
        if (present) xpak_.Write45(device, mdioAddress_[device], static_cast<uint16_t>(mdioData_));
        return;
    }
    uint16_t data = 0xFFFF;
    if (!present || !xpak_.Read45(device, mdioAddress_[device], &data)) data = 0xFFFF;
    // Read data lands in the upper half; the lower half keeps what the driver last wrote.
    mdioData_ = (mdioData_ & 0xFFFF) | uint32_t{data} << 16;
}

// Needs mutex_ held and must not take it, as a std::mutex cannot be locked twice by one thread.
// Reads can change state, so observers should use Peek.
uint32_t TqbAdapter::Read(uint32_t offset) {
    Settle();
    switch (offset) {
        case tqb::kCtrl: {
            const uint64_t now = Clock::NowNs();
            return ctrl_ | (now < resetUntilNs_ ? kCtrlGlobalReset : 0) |
                   (retrainUntilNs_ != 0 ? kCtrlLinkReset : 0);
        }
        case tqb::kStatus:
            return StatusValue();
        case tqb::kEecd: {
            // The data-out bit comes from the part at the time of the read, not from the register.
            const uint32_t value = regs_[offset];
            return (value & ~tqb::kDo) | (eeprom_->DataOut() ? tqb::kDo : 0);
        }
        case tqb::kIcr: {
            // Reading clears all causes: a second read gives 0 until something new happens.
            const uint32_t value = icr_;
            icr_ = 0;
            return value;
        }
        case tqb::kIms:
            return ims_;
        case tqb::kXpcss:
            return LanesAligned() ? kXpcssAligned : 0;
        case tqb::kMdioCommand: {
            const bool busy = mdioStuck_ || Clock::NowNs() < mdioBusyUntilNs_;
            return mdioCommand_ | (busy ? kMdioStart : 0);
        }
        case tqb::kMdioData:
            return mdioData_;
        default:
            break;
    }
    if (offset >= 0x2000 && offset <= 0x21DC) return ReadCounter(offset);
    // A 4 KiB view into the FIFO that the window register moves. With the window at 0x1000, the
    // address 0x10 bytes into the view reads FIFO offset 0x1010.
    if (offset >= tqb::kRxFifoData && offset < tqb::kRxFifoData + 0x1000)
        return ReadFifo(false, regs_[tqb::kRxFifoWindow] + (offset - tqb::kRxFifoData));
    if (offset >= tqb::kTxFifoData && offset < tqb::kTxFifoData + 0x1000)
        return ReadFifo(true, regs_[tqb::kTxFifoWindow] + (offset - tqb::kTxFifoData));
    // Uses find instead of [], so reading an unknown offset returns 0 without adding an entry.
    auto it = regs_.find(offset);
    return it == regs_.end() ? 0 : it->second;
}

void TqbAdapter::Write(uint32_t offset, uint32_t value) {
    Settle();
    switch (offset) {
        case tqb::kCtrl:
            if (value & kCtrlGlobalReset) {
                GlobalReset(value);
                return;
            }
            // A link reset written while one is running neither restarts the time nor counts
            // again.
            if ((value & kCtrlLinkReset) && retrainUntilNs_ == 0) {
                ++stats_.retrains;
                retrainUntilNs_ = Clock::NowNs() + kRetrainNs;
            }
            ctrl_ = value & ~kCtrlLinkReset;
            return;
        case tqb::kEeReset:
            regs_[offset] = value;
            // The reload comes kEepromReloadNs later, in Settle. Another write with this bit moves
            // it further back, and it replaces a reload still pending from a global reset.
            if (value & kEeResetBit) {
                reloadAtNs_ = Clock::NowNs() + kEepromReloadNs;
                reloadPending_ = true;
            }
            return;
        // Writes are ignored here; causes in kIcr are cleared by reading it, not by writing.
        case tqb::kStatus:
        case tqb::kXpcss:
        case tqb::kIcr:
            return;
        case tqb::kEecd:
            regs_[offset] = value & ~tqb::kDo;
            // All three lines are driven on every write, so the part sees a clock edge only when
            // kSk differs between two writes.
            eeprom_->Drive((value & tqb::kCs) != 0, (value & tqb::kSk) != 0,
                           (value & tqb::kDi) != 0);
            UpdateFlashWriteEnable();
            return;
        case tqb::kIcs: {
            // Causes set by software raise the function's interrupt when their mask bit is set.
            const uint32_t causes = value & ~interruptFaults_.deadCauses;
            // A masked cause is still recorded and shows in kIcr; the mask decides only about the
            // interrupt. The noMessage fault also records the cause but keeps the interrupt back.
            icr_ |= causes;
            if ((causes & ims_) != 0 && !interruptFaults_.noMessage && host_ != nullptr)
                host_->RaiseInterrupt();
            return;
        }
        case tqb::kIms:
            // Ones set mask bits here and clear them through kImc; zeros change nothing. With a
            // mask of 0x6, writing 0x2 to kImc leaves 0x4.
            ims_ |= value;
            return;
        case tqb::kImc:
            ims_ &= ~value;
            regs_[offset] = value;
            return;
        case tqb::kMdioCommand:
            MdioCommand(value);
            return;
        case tqb::kMdioData:
            // Just the lower half can be written, so preparing write data does not destroy the
            // last read result.
            mdioData_ = (mdioData_ & 0xFFFF0000u) | (value & 0xFFFF);
            return;
        case tqb::kTdt:
            // Stored first, so regs_ already holds the new tail while RunTransmit runs.
            regs_[offset] = value;
            RunTransmit();
            return;
        case tqb::kTctl: {
            const uint32_t previous = regs_[offset];
            regs_[offset] = value;
            // Runs on the change from disabled to enabled, for descriptors queued before that.
            // Writing the enable bit again while it is set starts nothing.
            if (~previous & value & kTctlEnable) RunTransmit();
            return;
        }
        default:
            break;
    }
    if (offset >= 0x2000 && offset <= 0x21DC) return;  // the counters are read-only
    regs_[offset] = value;
}

// Looks at a register without the side effects of a driver's read: kIcr is not cleared, and
// counters are taken straight from counters_ instead of through ReadCounter. Entries are keyed by
// the 8-byte aligned offset, so 0x2194 finds the one at 0x2190. Other offsets go through Read and
// still settle due work.
uint32_t TqbAdapter::Peek(uint32_t offset) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (offset == tqb::kIcr) return icr_;
    if (offset >= 0x2000 && offset <= 0x21DC) {
        auto it = counters_.find(offset & ~7u);
        return it == counters_.end() ? 0 : static_cast<uint32_t>(it->second);
    }
    return Read(offset);
}

uint32_t TqbAdapter::MemRead(int bar, uint64_t offset, unsigned width) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (bar == 1 && window_ && offset + width <= window_->size())
        return window_->Read(static_cast<uint32_t>(offset), width);
    // Registers take aligned 32-bit accesses only. BAR1 without a flash, or past its end, ends up
    // here too and reads all ones.
    if (bar != 0 || width != 4 || offset % 4 != 0 || offset >= tqb::kBar0Size) return 0xFFFFFFFFu;
    // Stuck bits are masked out of the result after the read has had its effects; the stored
    // register is unchanged.
    return Read(static_cast<uint32_t>(offset)) & ~StuckBits(stuckBits_, offset, 4);
}

void TqbAdapter::MemWrite(int bar, uint64_t offset, unsigned width, uint32_t value) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (bar == 1 && window_ && offset + width <= window_->size()) {
            window_->Write(static_cast<uint32_t>(offset), width, value);
            return;
        }
        if (bar != 0 || width != 4 || offset % 4 != 0 || offset >= tqb::kBar0Size) return;
        Write(static_cast<uint32_t>(offset), value);
    }
    // Called after the block above has released mutex_, because Flush is handed that mutex itself.
    wire_.Flush(mutex_, host_, this);
}

uint32_t TqbAdapter::IoRead(int /*bar*/, uint32_t offset, unsigned width) {
    // A narrow access gets all ones in its own width and is not counted in ioAccesses_.
    if (width != 4) return width == 2 ? 0xFFFF : 0xFF;
    std::lock_guard<std::mutex> lock(mutex_);
    ++ioAccesses_;
    if (offset == 0) return ioAddress_;
    // The address is stored unchecked by IoWrite and tested when data moves. A valid one goes
    // through the same Read as BAR0, side effects included, so reading kIcr this way clears it as
    // well.
    if (offset == 4 && ioAddress_ < tqb::kBar0Size && ioAddress_ % 4 == 0) return Read(ioAddress_);
    return 0xFFFFFFFFu;
}

void TqbAdapter::IoWrite(int /*bar*/, uint32_t offset, unsigned width, uint32_t value) {
    if (width != 4) return;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        ++ioAccesses_;
        if (offset == 0)
            ioAddress_ = value;
        else if (offset == 4 && ioAddress_ < tqb::kBar0Size && ioAddress_ % 4 == 0)
            Write(ioAddress_, value);
    }
    wire_.Flush(mutex_, host_, this);
}

void TqbAdapter::FromCable(const std::vector<uint8_t>& frame, uint64_t) {
    std::lock_guard<std::mutex> lock(mutex_);
    // Frames that arrive while the link is down are lost, not queued.
    if (LinkUp()) Receive(frame);
}

void TqbAdapter::ConfigWritten(uint32_t offset, unsigned width, uint32_t value) {
    // Just a whole-dword write at this offset is kept; ConfigRead gives it back under the same
    // conditions and returns false for anything else.
    if (offset != tqb::kBusSetupOffset || width != 4) return;
    std::lock_guard<std::mutex> lock(mutex_);
    busSetup_ = value;
}

bool TqbAdapter::ConfigRead(uint32_t offset, unsigned width, uint32_t* value) {
    if (offset != tqb::kBusSetupOffset || width != 4) return false;
    std::lock_guard<std::mutex> lock(mutex_);
    *value = busSetup_;
    return true;
}

// ---- Faults -------------------------------------------------------------------------------------

bool TqbAdapter::InjectFault(const std::string& spec, std::string* error) {
    // ApplyFault itself does not lock, which lets Create call it too.
    std::lock_guard<std::mutex> lock(mutex_);
    return ApplyFault(spec, error);
}

bool TqbAdapter::ApplyFault(const std::string& spec, std::string* error) {
    std::string scratch;
    if (!error) error = &scratch;
    // Faults with fixed names are tried first; what remains must parse as a memory and a kind.
    if (spec == "link.down") {
        // The cause and the count at 0x2190 belong to the change of state, so repeating the fault
        // adds neither.
        if (!linkDown_) {
            icr_ |= kIcrLinkChange;
            Count(0x2190, 1);
        }
        linkDown_ = true;
        // Keeps the module's PMA status in step with what LinkUp() reports.
        xpak_.SetLink(false);
        return true;
    }
    const NamedFlag named[] = {{"xpcs.unaligned", &unaligned_}};
    if (TakeNamed(named, spec)) return true;
    if (wire_.ApplyFault(spec)) return true;
    if (spec.rfind("interrupt.", 0) == 0) return interruptFaults_.Apply(spec, error);
    Fault f;
    if (!ParseFault(spec, &f, error)) return false;
    if (f.memory == "mdio") {
        const KindFlag mdio[] = {{FaultKind::kInterfaceBusy, &mdioStuck_}};
        if (TakeKind(mdio, f.kind, "the MDIO takes", error)) return true;
        *error = "fault '" + spec + "': " + *error;
        return false;
    }
    // Without a flash fitted, a flash fault falls through to the refusal below.
    if (f.memory == "flash" && flash_) return flash_->faults().Apply(f.kind, f.count, error);
    if (f.memory != "eeprom") {
        *error = "fault '" + spec +
                 "': tqb has the memories eeprom, flash and mdio; its other faults are link.down, "
                 "xpcs.unaligned, wire.drop, wire.corrupt and interrupt.*";
        return false;
    }
    return eeprom_->faults().Apply(f.kind, f.count, error);
}

// ---- Example and registration -------------------------------------------------------------------

nlohmann::json TqbExampleFunction(uint16_t deviceId) {
    // Sizes come from the part tables, so the example's memories and BAR1 match the parts: 64
    // words make 128 bytes of EEPROM.
    const uint64_t eepromBytes = uint64_t{FindMicrowirePart(kPart)->words} * 2;
    const uint32_t flashBytes = FindParallelFlashPart(kFlashPart)->size;
    return {
        {"model", tqb::kModelName},
        {"vendor", "0x7A5C"},
        {"device", Hex(deviceId, 4)},
        {"subsystem_vendor", "0x7A5C"},
        {"subsystem", "0x0001"},
        {"revision", 1},
        {"class", "0x020000"},
        {"bars",
         {{{"index", 0}, {"kind", "mem32"}, {"size", Hex(tqb::kBar0Size, 5)}},
          {{"index", 1}, {"kind", "mem32"}, {"size", Hex(flashBytes, 5)}},
          {{"index", 2}, {"kind", "io"}, {"size", Hex(tqb::kIoBarSize, 2)}}}},
        {"capabilities", {{{"type", "pm"}}}},
        {"params", {{"mac", kDefaultMac}}},
        {"memories",
         {{"eeprom", {{"part", kPart}, {"size", eepromBytes}}},
          {"flash", {{"part", kFlashPart}, {"size", flashBytes}}}}},
    };
}

ModelInfo TqbModel() {
    ModelInfo info;
    info.name = tqb::kModelName;
    info.create = [](const ModelContext& ctx, std::string* error) -> std::unique_ptr<Device> {
        return TqbAdapter::Create(ctx, error);
    };
    // No example function: the update library has no road for this family, so the example
    // machine (one adapter per road) leaves it out; tests place it with TqbExampleFunction.
    info.makeImage = MakeImage;
    return info;
}

}  // namespace sim::dev
