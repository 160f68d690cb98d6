/*
 * Models the EEPROM as a bit-level state machine. Line changes arrive through Drive, which shifts
 * start, opcode, address and data bits in on rising clock edges; Decode picks the instruction once
 * the address is complete, and Run performs a programming instruction when chip select falls. Busy
 * time is a deadline compared with the clock, not a timer. The functions at the end play whole
 * instructions over the same lines, so they meet the same enable, busy and fault rules as a host
 * toggling pins.
 */
#include "platform/sim/devices/microwire_eeprom.h"

#include <limits>

#include "platform/sim/clock.h"

namespace sim::dev {

namespace {

constexpr uint32_t ms = 1000;

std::vector<MicrowirePart> BuildParts() {
    return {
        {"93c46", 64, 6, 3 * ms, 3 * ms, 6 * ms, 10 * ms},
        {"93c56", 128, 8, 3 * ms, 3 * ms, 6 * ms, 10 * ms},
        {"93c66", 256, 8, 3 * ms, 3 * ms, 6 * ms, 10 * ms},
        {"93c76", 512, 10, 3 * ms, 3 * ms, 6 * ms, 15 * ms},
        {"93c86", 1024, 10, 3 * ms, 3 * ms, 6 * ms, 15 * ms},
    };
}

}  // namespace

const std::vector<MicrowirePart>& MicrowireParts() {
    // Built once and not changed afterwards, so pointers from FindMicrowirePart and part_
    // references into the table stay valid.
    static const std::vector<MicrowirePart> parts = BuildParts();
    return parts;
}

const MicrowirePart* FindMicrowirePart(const std::string& name) {
    for (const MicrowirePart& p : MicrowireParts())
        if (name == p.name) return &p;
    return nullptr;
}

std::unique_ptr<MicrowireEeprom> MicrowireEeprom::Open(const MicrowirePart& part,
                                                       const std::string& path,
                                                       std::string* error) {
    auto memory = PersistentMemory::Open(path, uint64_t{part.words} * 2, error);
    if (!memory) return nullptr;
    return std::make_unique<MicrowireEeprom>(part, std::move(memory));
}

MicrowireEeprom::MicrowireEeprom(const MicrowirePart& part,
                                 std::unique_ptr<PersistentMemory> memory)
    : part_(part), memory_(std::move(memory)) {
    // A memory file lost under the part (cut short, or changed since the machine was loaded)
    // leaves it as one without power, as the other parts are.
    faults_.WatchMemory(memory_->lostFlag());
}

bool MicrowireEeprom::Busy() const {
    return Clock::NowNs() < busyUntilNs_;
}

// The index wraps at the part's size, so it cannot leave the memory: on a 93c56, index 130 is word
// 2, at bytes 4 and 5.
uint16_t MicrowireEeprom::Word(uint32_t index) const {
    const uint8_t* p = memory_->data() + 2 * (index % part_.words);
    return static_cast<uint16_t>(p[0] | (p[1] << 8));
}

void MicrowireEeprom::SetWord(uint32_t index, uint16_t value) {
    uint8_t* p = memory_->data() + 2 * (index % part_.words);
    p[0] = static_cast<uint8_t>(value);
    p[1] = static_cast<uint8_t>(value >> 8);
}

// The stuck fault is looked at only when a cycle starts; it then sets the largest possible
// deadline, so Busy stays true.
void MicrowireEeprom::StartBusy(uint32_t us) {
    busyUntilNs_ = faults_.stuckBusy() ? std::numeric_limits<uint64_t>::max()
                                       : Clock::NowNs() + uint64_t{us} * 1000;
}

bool MicrowireEeprom::DataOut() const {
    if (!cs_ || faults_.powerLost()) return true;
    switch (state_) {
        case State::kWaitStart:
        case State::kIgnore:
            return !Busy();
        case State::kReadOut:
            return out_;
        default:
            return true;
    }
}

void MicrowireEeprom::Drive(bool chipSelect, bool clock, bool dataIn) {
    if (!chipSelect) {
        // Run must come before the state is reset: kComplete is the only sign that the last bit
        // came in and no further clock followed. A write cut off in kData, or one in kVoid, ends
        // here without effect.
        if (cs_ && state_ == State::kComplete) Run();
        cs_ = false;
        clock_ = clock;
        state_ = State::kIdle;
        return;
    }
    // The call that selects the part is not taken as a clock edge, even if it raises the clock
    // too; it only records the level.
    if (!cs_) {
        cs_ = true;
        clock_ = clock;
        state_ = State::kWaitStart;
        return;
    }
    bool rising = clock && !clock_;
    clock_ = clock;
    if (!rising || faults_.powerLost()) return;
    unsigned bit = dataIn ? 1 : 0;
    switch (state_) {
        case State::kIdle:
        case State::kVoid:
        case State::kIgnore:
            return;
        case State::kWaitStart:
            if (!bit) return;
            // The start bit is dropped for good: even if the cycle ends a moment later, clocks are
            // ignored until the part is deselected and selected again.
            if (Busy()) {
                ++stats_.ignoredWhileBusy;
                state_ = State::kIgnore;
                return;
            }
            state_ = State::kOpcode;
            opcode_ = 0;
            bits_ = 0;
            return;
        case State::kOpcode:
            opcode_ = (opcode_ << 1) | bit;
            if (++bits_ == 2) {
                state_ = State::kAddress;
                address_ = 0;
                bits_ = 0;
            }
            return;
        case State::kAddress:
            address_ = (address_ << 1) | bit;
            // Decoding on the edge of the last address bit lets a READ show its dummy 0 before the
            // next clock.
            if (++bits_ == part_.addressBits) Decode();
            return;
        case State::kData:
            data_ = (data_ << 1) | bit;
            if (++bits_ == 16) state_ = State::kComplete;
            return;
        case State::kReadOut:
            // Below 0 means D0 has been driven, so this edge starts D15 of the next word; after
            // the last word comes word 0.
            if (readBit_ < 0) {
                readWord_ = (readWord_ + 1) % part_.words;
                readBit_ = 15;
            }
            out_ = (Word(readWord_) >> readBit_) & 1;
            --readBit_;
            return;
        case State::kComplete:
            ++stats_.voided;
            state_ = State::kVoid;
            return;
    }
}

void MicrowireEeprom::Decode() {
    // The top two address bits tell the opcode 0 instructions apart: on a 93c46, address 0x30
    // gives 0x30 >> 4 = 3, EWEN.
    const unsigned top = (address_ >> (part_.addressBits - 2)) & 3;
    bits_ = 0;
    data_ = 0;
    pending_ = Pending::kNone;
    switch (opcode_) {
        case 2:  // READ
            state_ = State::kReadOut;
            readWord_ = address_ % part_.words;
            readBit_ = 15;
            out_ = false;  // the dummy bit
            return;
        case 1:
            state_ = State::kData;
            pending_ = Pending::kWrite;
            return;
        case 3:
            state_ = State::kComplete;
            pending_ = Pending::kErase;
            return;
        default:
            break;
    }
    switch (top) {
        // EWEN and EWDS act at once, not when chip select falls, and kIgnore swallows extra clocks
        // without voiding them.
        case 3:  // EWEN
            if (!faults_.refuseWriteEnable()) enabled_ = true;
            state_ = State::kIgnore;
            return;
        case 0:  // EWDS
            enabled_ = false;
            state_ = State::kIgnore;
            return;
        case 2:
            state_ = State::kComplete;
            pending_ = Pending::kEraseAll;
            return;
        default:
            state_ = State::kData;
            pending_ = Pending::kWriteAll;
            return;
    }
}

void MicrowireEeprom::Run() {
    if (!enabled_) {
        ++stats_.refusedDisabled;
        return;
    }
    PartFaults::Outcome outcome = faults_.BeginOperation();
    if (outcome == PartFaults::Outcome::kLost) return;
    const bool partial = outcome == PartFaults::Outcome::kPartial;
    const bool program = pending_ == Pending::kWrite || pending_ == Pending::kWriteAll;
    // Under this fault a write changes nothing yet still counts and keeps the part busy; erases
    // are not affected.
    const bool change = !(program && faults_.programNoEffect());
    const uint32_t word = address_ % part_.words;
    const uint16_t value = static_cast<uint16_t>(data_);
    switch (pending_) {
        case Pending::kWrite:
            // A cut cycle has erased the word but not yet written it.
            if (change) SetWord(word, partial ? 0xFFFF : value);
            ++stats_.writes;
            StartBusy(part_.writeUs);
            return;
        case Pending::kErase:
            // A cut erase sets just the upper byte: 0x1234 becomes 0xFF34.
            SetWord(word, partial ? static_cast<uint16_t>(Word(word) | 0xFF00) : 0xFFFF);
            ++stats_.erases;
            StartBusy(part_.eraseUs);
            return;
        case Pending::kEraseAll:
        case Pending::kWriteAll: {
            // A cut cycle reaches only the first half, words 0 to 31 on a 93c46.
            uint32_t n = partial ? part_.words / 2 : part_.words;
            uint16_t v = pending_ == Pending::kEraseAll ? 0xFFFF : value;
            if (change)
                for (uint32_t i = 0; i < n; ++i) SetWord(i, v);
            if (pending_ == Pending::kEraseAll) {
                ++stats_.erases;
                StartBusy(part_.eraseAllUs);
            } else {
                ++stats_.writes;
                StartBusy(part_.writeAllUs);
            }
            return;
        }
        case Pending::kNone:
            return;
    }
}

namespace {

// Sends the low count bits, most significant first. Each bit ends with the clock low, so the next
// one makes a fresh rising edge.
void Bits(MicrowireEeprom& e, uint32_t value, unsigned count) {
    for (unsigned i = count; i-- > 0;) {
        bool bit = (value >> i) & 1;
        e.Drive(true, false, bit);
        e.Drive(true, true, bit);
        e.Drive(true, false, bit);
    }
}

void Begin(MicrowireEeprom& e) {
    e.Drive(false, false, false);
    e.Drive(true, false, false);
}

void End(MicrowireEeprom& e) {
    e.Drive(false, false, false);
}

}  // namespace

// 0b110 is the start bit and opcode 10: for address 5 on a 93c46 the 9 bits are 0x180 | 5 = 0x185.
// If the part stays busy throughout, the start bit is ignored and the result is 0, the busy level;
// without power it is 0xFFFF.
uint16_t MicrowireRead(MicrowireEeprom& eeprom, uint32_t address) {
    const unsigned a = eeprom.part().addressBits;
    Begin(eeprom);
    Bits(eeprom, (0b110u << a) | (address & ((1u << a) - 1)), 3 + a);
    uint16_t value = 0;
    for (int i = 0; i < 16; ++i) {
        eeprom.Drive(true, true, false);
        value = static_cast<uint16_t>((value << 1) | (eeprom.DataOut() ? 1 : 0));
        eeprom.Drive(true, false, false);
    }
    End(eeprom);
    return value;
}

// Returns with the cycle just begun: until Busy is false, the next instruction is ignored. Without
// an earlier enable the write is only counted as refused.
void MicrowireWrite(MicrowireEeprom& eeprom, uint32_t address, uint16_t value) {
    const unsigned a = eeprom.part().addressBits;
    Begin(eeprom);
    Bits(eeprom, (0b101u << a) | (address & ((1u << a) - 1)), 3 + a);
    Bits(eeprom, value, 16);
    End(eeprom);
}

void MicrowireErase(MicrowireEeprom& eeprom, uint32_t address) {
    const unsigned a = eeprom.part().addressBits;
    Begin(eeprom);
    Bits(eeprom, (0b111u << a) | (address & ((1u << a) - 1)), 3 + a);
    End(eeprom);
}

void MicrowireWriteEnable(MicrowireEeprom& eeprom, bool enable) {
    const unsigned a = eeprom.part().addressBits;
    Begin(eeprom);
    Bits(eeprom, (0b100u << a) | ((enable ? 3u : 0u) << (a - 2)), 3 + a);
    End(eeprom);
}

}  // namespace sim::dev
