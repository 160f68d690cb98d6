/*
 * Models the register side of the adapter: 4-byte BAR0 accesses become EEPROM, flash, MDIO and
 * queue work. Create builds a model through Configure before anyone shares it; from then on
 * MemRead and MemWrite take lock_, let waiting events out, and go either to a direct register or,
 * through a data register, to the internal space named by that pair's index register. The private
 * helpers on these paths rely on the caller holding lock_, which is not recursive. No timers run:
 * a command stores its end time, and a later read compares that with Clock::NowNs() to decide
 * whether it still looks busy. The last part supplies the registry entry and builds the memory
 * images from the same params that Configure reads.
 */
#include "platform/sim/devices/wrp/wrp_model.h"

#include <cstdio>
#include <string>

#include "platform/sim/clock.h"
#include "platform/sim/description.h"
#include "platform/sim/devices/faults.h"
#include "platform/sim/devices/model_params.h"

namespace sim::dev::wrp {

namespace {

constexpr uint32_t kMdioControl = 0x2084;
constexpr uint32_t kMdioStatus = 0x21F0;
constexpr uint64_t kMdioFrameNs = 25600;  // 64 bits at 2.5 MHz
// The serial EEPROM behind the controller: a word read, and a word's write cycle.
constexpr uint64_t kEepromReadNs = 30'000;
constexpr uint64_t kEepromWriteNs = 5'000'000;
constexpr uint32_t kReadyForInit = 0xA0;
// The creation status of queue id at 0x40 + 8 id, for the ids of the ports (0..7).
constexpr uint32_t kQueueStatus = 0x40;
constexpr uint32_t kStatusIds = 8;
// Distance between the register banks of two ports: port 1 finds its lane status at 0x280C + 0x200
// = 0x2A0C.
constexpr uint32_t kPortStride = 0x200;
constexpr uint32_t kLinkStatus = 0x2800;
constexpr uint32_t kLaneStatus = 0x280C;
constexpr uint32_t kDefaultPhyType = 4;

// digits is a minimum width, so a larger value is printed in full, not cut: Hex(1, 4) gives
// 0x0001. Eight hex digits, the prefix and the terminator fit in buf.
std::string Hex(uint32_t v, int digits) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "0x%0*X", digits, v);
    return buf;
}

// All six fields must scan before mac is touched, so a text with fewer fields leaves the caller's
// default address as it was.
bool ParseMac(const std::string& text, uint8_t mac[6]) {
    unsigned b[6];
    if (std::sscanf(text.c_str(), "%x:%x:%x:%x:%x:%x", &b[0], &b[1], &b[2], &b[3], &b[4], &b[5]) !=
        6)
        return false;
    for (int i = 0; i < 6; ++i) {
        if (b[i] > 0xFF) return false;
        mac[i] = static_cast<uint8_t>(b[i]);
    }
    return true;
}

// A value of another type, such as 1 or "true", counts as absent and gives the fallback without an
// error.
bool Flag(const nlohmann::json& params, const char* key, bool fallback) {
    if (!params.is_object() || !params.contains(key) || !params[key].is_boolean()) return fallback;
    return params[key].get<bool>();
}

// An absent key is success and leaves the set as it is. The limit 0x3F matches the six opcode bits
// of a control completion.
bool Opcodes(const nlohmann::json& params, const char* key, std::set<uint32_t>* out,
             std::string* error) {
    if (!params.is_object() || !params.contains(key)) return true;
    if (!params[key].is_array()) {
        *error = std::string("params.") + key + " must be a list of opcodes";
        return false;
    }
    for (const auto& item : params[key]) {
        uint64_t v = 0;
        if (!ParseNumber(item, 0x3F, &v)) {
            *error = std::string("params.") + key + " holds an opcode that is not 0..0x3F";
            return false;
        }
        out->insert(static_cast<uint32_t>(v));
    }
    return true;
}

}  // namespace

// ---- Images -----------------------------------------------------------------------------------

std::vector<uint16_t> MakeEepromWords(const nlohmann::json& params) {
    // 0xFFFF is what erased memory reads, so words not set below look unprogrammed.
    std::vector<uint16_t> words(kEepromWords, 0xFFFF);
    words[0] = 0x0005;
    // Section headers (low byte L, high byte H): each moves the next start by 4 * L * (H + 1);
    // section 5 follows section 4 by 4 * (L1 + L2 + L3) + 4 * L4.
    words[kSectionStarts[0] + 1] = 0x0102;  // 16 words
    words[kSectionStarts[1] + 1] = 0x0108;  // 64 words
    words[kSectionStarts[2] + 1] = 0x0002;  // 8 words
    words[kSectionStarts[3] + 1] = 0x0001;  // 4 * 12 + 4 words
    for (int k = 0; k < 5; ++k) words[kSectionStarts[k] + 2] = kSectionTags[k];
    uint8_t mac[6] = {0x02, 0x7A, 0x5E, 0x3D, 0x00, 0x00};
    if (params.is_object() && params.contains("mac") && params["mac"].is_string())
        ParseMac(params["mac"].get<std::string>(), mac);
    // The first address byte goes into the high half of the word: 02:7A gives 0x027A in word 37 +
    // 5 = 42.
    for (int i = 0; i < 3; ++i)
        words[kSection2 + 5 + i] = static_cast<uint16_t>(mac[2 * i] << 8 | mac[2 * i + 1]);
    uint64_t type = kDefaultPhyType;
    if (params.is_object() && params.contains("phy_type"))
        ParseNumber(params["phy_type"], 0xFF, &type);
    // Every port's PHY is of the one type; port q's PHY answers at MDIO address q.
    const uint16_t types = static_cast<uint16_t>(type << 8 | type);
    words[kSection2 + 12] = types;
    words[kSection2 + 13] = types;
    // One PHY address per byte, high byte first: ports 0 and 1 here, 2 and 3 in the next word.
    words[kSection2 + 56] = 0x0001;
    words[kSection2 + 57] = 0x0203;
    // The checksum comes last because it covers the MAC, PHY type and PHY address words set above;
    // a field changed after it would no longer match. It wraps at 16 bits and lands in word 37 +
    // 63 = 100, the last one before section 3 at 101.
    uint16_t sum = 0;
    for (int i = 0; i < 63; ++i) sum = static_cast<uint16_t>(sum + words[kSection2 + i]);
    words[kSection2 + 63] = sum;
    return words;
}

std::vector<uint8_t> MakeFlashImage() {
    std::vector<uint8_t> image(kFlashSize, 0xFF);
    // A fixed seed gives the same image on every call, so contents can be compared between runs.
    uint32_t x = 0x1D2C3B4A;
    for (uint32_t i = 0; i < 0x10000; ++i) {
        x = x * 1664525u + 1013904223u;
        // The top byte is taken because the low bits of a generator modulo 2^32 repeat after short
        // periods.
        image[i] = static_cast<uint8_t>(x >> 24);
    }
    return image;
}

// ---- Creation ---------------------------------------------------------------------------------

std::unique_ptr<WrpAdapter> WrpAdapter::Create(const ModelContext& ctx, std::string* error) {
    // Configure writes messages through error without a null check, so a caller that passes null
    // gets this stand-by string.
    std::string scratch;
    if (error == nullptr) error = &scratch;
    // The constructor is private, which rules out std::make_unique. A model that fails to
    // configure is destroyed on return, along with any memories it had opened.
    std::unique_ptr<WrpAdapter> model(new WrpAdapter());
    if (!model->Configure(ctx, error)) {
        *error = std::string(kModelName) + " " + ctx.location + ": " + *error;
        return nullptr;
    }
    return model;
}

bool WrpAdapter::Configure(const ModelContext& ctx, std::string* error) {
    host_ = ctx.host;
    location_ = ctx.location;
    PciAddress address;
    // The port is the PCI function: a location ending in .1 gives port 1. A location that does not
    // parse leaves port 0. This must precede the PHY setup, which uses port_ as its MDIO address.
    if (ParseLocation(ctx.location, &address)) port_ = address.function;
    const nlohmann::json& params = ctx.params;

    auto eeprom = ctx.memories.find("eeprom");
    if (eeprom != ctx.memories.end()) {
        // The exact size is what lets later code index bytes 2 * word and 2 * word + 1 after
        // checking only word < 1024.
        if (eeprom->second.size != kEepromWords * 2) {
            *error = "the eeprom holds 2048 bytes";
            return false;
        }
        eeprom_ = PersistentMemory::Open(eeprom->second.path, eeprom->second.size, error);
        if (!eeprom_) return false;
    }
    auto flash = ctx.memories.find("flash");
    if (flash != ctx.memories.end()) {
        const std::string name = flash->second.spec.value("part", std::string(kDefaultFlashPart));
        const SpiFlashPart* part = FindSpiFlashPart(name);
        if (part == nullptr) {
            *error = "unknown flash part \"" + name + "\"";
            return false;
        }
        flash_ = SpiFlash::Open(*part, flash->second.path, error);
        if (!flash_) return false;
    }

    uint64_t v = 0;
    if (params.is_object() && params.contains("eeprom_stuck_word")) {
        if (!ParseNumber(params["eeprom_stuck_word"], kEepromWords - 1, &v)) {
            *error = "params.eeprom_stuck_word is not a word of the EEPROM";
            return false;
        }
        // The field is signed so that its default -1 matches no command: the word of a command is
        // 0..0xFFFF.
        stuckWord_ = static_cast<int64_t>(v);
    }
    if (params.is_object() && params.contains("eeprom_write_protect")) {
        const nlohmann::json& range = params["eeprom_write_protect"];
        uint64_t first = 0, last = 0;
        if (!range.is_array() || range.size() != 2 ||
            !ParseNumber(range[0], kEepromWords - 1, &first) ||
            !ParseNumber(range[1], kEepromWords - 1, &last) || first > last) {
            *error = "params.eeprom_write_protect is not [first, last] words of the EEPROM";
            return false;
        }
        // Both ends are inclusive. Without the param the defaults 1 and 0 form an empty range, so
        // no word is protected.
        protectedFirst_ = static_cast<uint32_t>(first);
        protectedLast_ = static_cast<uint32_t>(last);
    }
    WrpPhy::Config phy;
    // v may still hold the stuck word from above, so it is set to the default before the optional
    // read.
    v = kDefaultPhyType;
    if (!OptionalNumber(params, "phy_type", 0xFF, &v, "params", error)) return false;
    phy.type = static_cast<uint32_t>(v);
    phy.address = port_;
    phy.firmwareRunning = Flag(params, "phy_firmware_running", false);
    phy.noFirmware = Flag(params, "phy_no_firmware", false);
    link_ = Flag(params, "link", true);
    phy.link = link_;
    phy_.Configure(phy);
    // This overwrites address, which is harmless as port_ was taken from it earlier. Only the form
    // of the location is checked here.
    if (params.is_object() && params.contains("peer")) {
        if (!params["peer"].is_string() ||
            !ParseLocation(params["peer"].get<std::string>(), &address)) {
            *error = "params.peer is not a location";
            return false;
        }
        peer_ = params["peer"].get<std::string>();
    }
    wire_.SetSelf(ctx.location);
    wire_.SetPeer(peer_);
    if (!wire_.ConfigureCapture(ctx.location, params, error)) return false;
    loopbackPlug_ = Flag(params, "loopback_plug", false);
    // A cable end has one destination: either its own port through the plug or the peer function.
    if (loopbackPlug_ && !peer_.empty()) {
        *error = "params.loopback_plug and params.peer exclude each other";
        return false;
    }
    notReady_ = Flag(params, "not_ready", false);
    cqpStuck_ = Flag(params, "cqp_stuck", false);
    if (Flag(params, "mdio_stuck", false)) mdioStuck_ = true;
    if (!Opcodes(params, "refuse_requests", &refused_, error)) return false;
    if (!Opcodes(params, "misreport_requests", &misreported_, error)) return false;
    if (!OptionalNumber(params, "lose_frames", UINT32_MAX, &loseFrames_, "params", error) ||
        !OptionalNumber(params, "corrupt_frames", UINT32_MAX, &corruptFrames_, "params", error) ||
        !OptionalNumber(params, "silent_sends", UINT32_MAX, &silentSends_, "params", error))
        return false;
    // opcode and count are required; ms may be left out and then keeps the 20000 set in the class.
    if (params.is_object() && params.contains("flash_stall")) {
        const nlohmann::json& stall = params["flash_stall"];
        if (!stall.is_object() || !stall.contains("opcode") || !stall.contains("count") ||
            !OptionalNumber(stall, "opcode", 0xFF, &flashStallOpcode_, "params.flash_stall",
                            error) ||
            !OptionalNumber(stall, "count", UINT32_MAX, &flashStallCount_, "params.flash_stall",
                            error) ||
            !OptionalNumber(stall, "ms", UINT32_MAX, &flashStallMs_, "params.flash_stall", error)) {
            // A missing key ends the chain before OptionalNumber runs and so leaves no message;
            // this supplies one, while a more specific message already written is kept.
            if (error->empty()) *error = "params.flash_stall needs an opcode and a count";
            return false;
        }
    }
    // Faults come after the memories are opened, since ApplyFault refuses a flash fault while
    // flash_ is null.
    for (const std::string& spec : ctx.faults)
        if (!ApplyFault(spec, error)) return false;
    return true;
}

// Takes the lock on behalf of ApplyFault, which must not lock by itself: Configure also calls it
// directly, before the model is shared.
bool WrpAdapter::InjectFault(const std::string& spec, std::string* error) {
    std::lock_guard<std::mutex> guard(lock_);
    std::string scratch;
    return ApplyFault(spec, error != nullptr ? error : &scratch);
}

bool WrpAdapter::ApplyFault(const std::string& spec, std::string* error) {
    const NamedFlag named[] = {{"link.lane-out-of-sync", &laneOutOfSync_},
                               {"link.unaligned", &laneUnaligned_}};
    // The link faults are plain switches of this model and are tried first; any other spec has to
    // parse as a memory fault.
    if (TakeNamed(named, spec)) return true;
    Fault f;
    if (!ParseFault(spec, &f, error)) return false;
    if (f.memory != "flash" || !flash_) {
        *error = "fault '" + spec + "': " + kModelName + " takes faults of its memory 'flash'";
        return false;
    }
    // A busy interface belongs to the controller, not to the SPI part, so the flag stays here and
    // the remaining kinds go to the part's own fault set.
    if (f.kind == FaultKind::kInterfaceBusy) {
        flashInterfaceBusy_ = true;
        return true;
    }
    return flash_->faults().Apply(f.kind, f.count, error);
}

// ---- The register window ----------------------------------------------------------------------

uint16_t WrpAdapter::EepromWord(uint32_t word) const {
    // Reads the stored bytes directly, with no command, busy time or effect on the data register.
    // Missing memory and a word past the end both give 0xFFFF.
    std::lock_guard<std::mutex> guard(lock_);
    if (!eeprom_ || word >= kEepromWords) return 0xFFFF;
    const uint8_t* d = eeprom_->data();
    return static_cast<uint16_t>(d[2 * word] | d[2 * word + 1] << 8);
}

void WrpAdapter::RunEepromCommand(uint32_t command) {
    const uint64_t now = Clock::NowNs();
    // A stuck command passes this test whatever the clock says, otherwise the controller could not
    // be used again after it.
    if (!eepromStuck_ && now < eepromBusyUntilNs_) {
        // The command before it still runs: this one is not taken.
        ++commandsWhileBusy_;
        if (host_ != nullptr) host_->Violation("EEPROM: a command while the last one ran");
        return;
    }
    // A command to the stuck word never finishes; the next command, given once the driver's
    // wait ran out, takes its place.
    const uint32_t word = command & 0xFFFF;
    // Stored before the stuck test so that a command that never finishes still reads back with its
    // READ or WRITE bit set.
    registers_[kEepromCommand / 4] = command;
    eepromStuck_ = static_cast<int64_t>(word) == stuckWord_;
    if (eepromStuck_) return;
    uint8_t* d = eeprom_ ? eeprom_->data() : nullptr;
    // READ wins when both bits are set. With neither bit the command is only stored and starts no
    // busy time.
    if (command & kEepromRead) {
        uint16_t value = 0xFFFF;
        if (d != nullptr && word < kEepromWords)
            value = static_cast<uint16_t>(d[2 * word] | d[2 * word + 1] << 8);
        // The data is in place at once, while the command bit still shows busy for 30 us; a driver
        // that waits for the bit sees the same value.
        registers_[kEepromData / 4] = value;
        eepromBusyUntilNs_ = now + kEepromReadNs;
    } else if (command & kEepromWrite) {
        // A protected write leaves the bytes alone but still falls through to the 5 ms busy time,
        // so the driver notices the loss only by reading the word back.
        if (word >= protectedFirst_ && word <= protectedLast_) {
            if (host_ != nullptr)
                host_->Violation("EEPROM: a write into its write-protected words");
        } else if (d != nullptr && word < kEepromWords) {
            // Uses the data register as it stands now, so the driver must write the data before
            // the command. Only the low 16 bits are stored, low byte first.
            const uint32_t value = registers_[kEepromData / 4];
            d[2 * word] = static_cast<uint8_t>(value);
            d[2 * word + 1] = static_cast<uint8_t>(value >> 8);
        }
        eepromBusyUntilNs_ = now + kEepromWriteNs;
    }
}

// Completion is worked out on each read. A read of word 5, command 0x00010005, reads back
// unchanged for 30 us and as 0x00000005 after that.
uint32_t WrpAdapter::EepromCommandRegister() const {
    const uint32_t command = registers_[kEepromCommand / 4];
    const bool running = eepromStuck_ || Clock::NowNs() < eepromBusyUntilNs_;
    return running ? command : command & ~(kEepromRead | kEepromWrite);
}

// Gives 0 for 0x54, 1 for 0x5C and kPairCount for any other offset, which callers take as "not a
// data register". The index registers are not matched and stay plain storage.
uint32_t WrpAdapter::DataPairAt(uint64_t offset) {
    for (uint32_t p = 0; p < kPairCount; ++p)
        if (offset == kDataRegister + kPairStride * p) return p;
    return kPairCount;
}

bool WrpAdapter::LinkUp() const {
    return phy_.LinkUp(Clock::NowNs());
}

// Computed offsets are answered before the map, so a value written to one of them is stored but
// does not show here.
uint32_t WrpAdapter::ReadInternal(uint32_t offset) {
    if (offset == kMdioControl || offset == kMdioStatus) {
        // The first read of either MDIO register after the frame time finishes the frame: the
        // answer replaces the written frame and the done bit appears. A stuck MDIO keeps the frame
        // pending for good.
        if (mdioPending_ && !mdioStuck_ && Clock::NowNs() >= mdioDoneNs_) {
            mdioPending_ = false;
            internal_[kMdioControl] = mdioResult_;
            internal_[kMdioStatus] |= 1;
        }
    }
    if (offset == kReadyForInit) return notReady_ ? 0 : 0x80;
    // Only the first register of each 8-byte slot is a status: 0x48 is id 1, while 0x44 falls
    // through to the lookups below.
    if (offset >= kQueueStatus && offset < kQueueStatus + 8 * kStatusIds && offset % 8 == 0)
        return QueueStatus((offset - kQueueStatus) / 8);
    uint32_t counter = 0;
    // ReadCounter clears what it returns, so it must run at most once per register access.
    if (ReadCounter(offset, &counter)) return counter;
    // Only the port's own bank reports link state; the same registers of another port's bank read
    // as plain storage.
    const uint32_t bank = kPortStride * port_;
    if (offset == kLaneStatus + bank) return !LinkUp() ? 0 : laneOutOfSync_ ? 0x7 : 0xF;
    if (offset == kLinkStatus + bank)
        return !LinkUp() ? 0 : laneUnaligned_ ? 0x0F0E0000u : 0x0F0F0000u;
    // find rather than operator[], so that reading an offset never written gives 0 without adding
    // an entry.
    auto it = internal_.find(offset);
    return it == internal_.end() ? 0 : it->second;
}

void WrpAdapter::WriteInternal(uint32_t offset, uint32_t value) {
    if (offset == kMdioStatus) {
        internal_[kMdioStatus] &= ~value;  // write 1 to clear
        return;
    }
    internal_[offset] = value;
    if (offset == kMdioControl) {
        // The frame acts on the PHY now; its answer and the done bit show after its wire time.
        mdioResult_ = phy_.Frame(value, Clock::NowNs());
        mdioPending_ = true;
        mdioDoneNs_ = Clock::NowNs() + kMdioFrameNs;
        // Clearing the old done bit makes a poll wait for this frame; left set, it would let the
        // driver take an answer too early.
        internal_[kMdioStatus] &= ~1u;
        return;
    }
    // The low half is the trigger, so the high half must be written first: port 1 writes 0x0C,
    // then 0x08. The value is already in internal_ when the queue pair is created from it.
    if (offset == 8 * port_) CreateControlQp();
}

void WrpAdapter::WriteDirect(uint32_t offset, uint32_t value) {
    switch (offset) {
        // Not stored here: RunEepromCommand keeps the old register value when it refuses a
        // command.
        case kEepromCommand:
            RunEepromCommand(value);
            return;
        case kFlashCommand:
            RunFlashCommand(value);
            return;
        case kResetControl:
            // Bit 0 is dropped before storing, so a driver polling for the end of the reset sees
            // it done at the next read.
            registers_[offset / 4] = value & ~1u;
            if ((value & 1) != 0) ResetQueueEngine();
            return;
        // Example: 0x02800010 has id 0x10, the send bit and count 2, so queue pair 16 sends two
        // work requests. An id that names no existing queue is stored and otherwise ignored.
        case kWorkDoorbell: {
            registers_[offset / 4] = value;
            const uint32_t id = value & 0x3FFFF;
            const uint32_t count = value >> 24;
            // The control queue pair is known by the port number and has only a send side here, so
            // it is tested before the NIC queue pairs.
            if (id == port_ && (value & 0x800000) != 0) {
                RunControlRing(count);
            } else if (qps_.count(id) != 0) {
                if ((value & 0x800000) != 0) {
                    RunSendRing(id, count);
                } else {
                    QueuePair& qp = qps_[id];
                    // The receive ring holds 32 entries at most: 30 credits and a doorbell for 8
                    // give 32, not 38.
                    qp.credits = qp.credits + count > 32 ? 32 : qp.credits + count;
                }
            }
            return;
        }
        case kCompletionDoorbell:
            registers_[offset / 4] = value;
            GiveBackCompletions(value);
            return;
        default:
            registers_[offset / 4] = value;
            return;
    }
}

uint32_t WrpAdapter::MemRead(int bar, uint64_t offset, unsigned width) {
    // Past this check offset / 4 is below 1024, so the indexing of registers_ below stays in
    // range.
    if (bar != 0 || width != 4 || offset % 4 != 0 || offset >= kBar0Size) return 0xFFFFFFFFu;
    std::lock_guard<std::mutex> guard(lock_);
    // Held events go out before the access itself, so this read already sees the state after their
    // delivery.
    DeliverHeldEvents();
    const uint32_t pair = DataPairAt(offset);
    if (pair < kPairCount) {
        ++pairAccesses_[pair];
        // The index register keeps its value between accesses, so repeated reads of one offset
        // need a single index write. lock_ covers one access, not the index and data steps
        // together; threads sharing a pair must do their own locking.
        return ReadInternal(registers_[(kIndexRegister + kPairStride * pair) / 4]);
    }
    if (offset == kFlashCommand) return FlashCommandRegister();
    if (offset == kEepromCommand) return EepromCommandRegister();
    return registers_[offset / 4];
}

void WrpAdapter::MemWrite(int bar, uint64_t offset, unsigned width, uint32_t value) {
    if (bar != 0 || width != 4 || offset % 4 != 0 || offset >= kBar0Size) return;
    {
        // The inner block ends this guard before Flush, which is handed lock_. Two cabled ports
        // that each kept their own lock while delivering to the other could block each other.
        std::lock_guard<std::mutex> guard(lock_);
        DeliverHeldEvents();
        const uint32_t pair = DataPairAt(offset);
        if (pair < kPairCount) {
            ++pairAccesses_[pair];
            WriteInternal(registers_[(kIndexRegister + kPairStride * pair) / 4], value);
        } else {
            WriteDirect(static_cast<uint32_t>(offset), value);
        }
    }
    // Frames for the function at the cable's other end go out once this port's lock is free.
    wire_.Flush(lock_, host_, this);
}

// ---- Test access ------------------------------------------------------------------------------

uint32_t WrpAdapter::Internal(uint32_t offset) const {
    // Shows only what is stored: unlike ReadInternal it clears no counter, finishes no MDIO frame
    // and computes no status, so 0xA0 does not show 0x80 from here.
    std::lock_guard<std::mutex> guard(lock_);
    auto it = internal_.find(offset);
    return it == internal_.end() ? 0 : it->second;
}

void WrpAdapter::SetInternal(uint32_t offset, uint32_t value) {
    std::lock_guard<std::mutex> guard(lock_);
    // Stores without side effects: setting the MDIO control or the control context offset this way
    // starts no frame and creates no queue pair.
    internal_[offset] = value;
}

uint32_t WrpAdapter::PairAccesses(uint32_t pair) const {
    std::lock_guard<std::mutex> guard(lock_);
    return pair < kPairCount ? pairAccesses_[pair] : 0;
}

uint64_t WrpAdapter::Overflows() const {
    std::lock_guard<std::mutex> guard(lock_);
    return overflows_;
}

uint64_t WrpAdapter::CommandsWhileBusy() const {
    std::lock_guard<std::mutex> guard(lock_);
    return commandsWhileBusy_;
}

uint32_t WrpAdapter::Register(uint32_t offset) const {
    std::lock_guard<std::mutex> guard(lock_);
    // The raw stored value: an EEPROM command keeps its READ or WRITE bit here even after MemRead
    // shows it finished.
    return offset < kBar0Size ? registers_[offset / 4] : 0;
}

// ---- Registry ---------------------------------------------------------------------------------

nlohmann::json WrpExampleFunction(uint16_t deviceId) {
    // The device id is part of the file name, as in nvm/wrp-0x3D00.bin, so entries with different
    // ids do not share files.
    const std::string stem = "nvm/wrp-" + Hex(deviceId, 4);
    // nlohmann::json makes an object of a braced list of string-led pairs and an array of other
    // lists, so the brace depth around bars and capabilities decides their shape.
    return {
        {"model", kModelName},
        {"vendor", Hex(kVendorId, 4)},
        {"device", Hex(deviceId, 4)},
        {"subsystem_vendor", Hex(kVendorId, 4)},
        {"subsystem", "0x0001"},
        {"revision", 1},
        {"class", Hex(kClassCode, 6)},
        {"bars", {{{"index", 0}, {"kind", "mem32"}, {"size", Hex(kBar0Size, 4)}}}},
        {"capabilities", {{{"type", "pm"}}, {{"type", "pcie"}, {"port_type", "endpoint"}}}},
        {"memories",
         {{"eeprom", {{"size", kEepromWords * 2}, {"file", stem + ".bin"}}},
          {"flash",
           {{"size", kFlashSize}, {"part", kDefaultFlashPart}, {"file", stem + "-flash.bin"}}}}},
    };
}

ModelInfo WrpModel() {
    ModelInfo info;
    info.name = kModelName;
    info.aliases = {"iwp-adapter"};  // the name machines made before still give
    info.create = [](const ModelContext& ctx, std::string* error) -> std::unique_ptr<Device> {
        return WrpAdapter::Create(ctx, error);
    };
    info.makeImage = [](const std::string& memory, const nlohmann::json& function,
                        std::vector<uint8_t>* image, std::string* error) {
        // The flash pattern takes nothing from the function entry; only the EEPROM image depends
        // on params.
        if (memory == "flash") {
            *image = MakeFlashImage();
            return true;
        }
        if (memory != "eeprom") {
            if (error) *error = "wrp-adapter has no memory " + memory;
            return false;
        }
        // An entry without params passes a null value, for which MakeEepromWords keeps its default
        // address and PHY type.
        const std::vector<uint16_t> words =
            MakeEepromWords(function.contains("params") ? function["params"] : nlohmann::json());
        image->clear();
        for (uint16_t w : words) {
            // Low byte first, the order in which EepromWord and RunEepromCommand put words
            // together: 0x0005 is stored as 05 00.
            image->push_back(static_cast<uint8_t>(w));
            image->push_back(static_cast<uint8_t>(w >> 8));
        }
        return true;
    };
    return info;
}

}  // namespace sim::dev::wrp
