/*
 * Runs a flash command lazily: no timer fires, and work moves on only when a register access finds
 * the virtual clock at or past stepNotBeforeNs_. An accepted control write sets command_, address_
 * and remaining_ and starts the first step; SettleStep later does that step's traffic with the
 * part, and FinishStep frees the interface. Data accesses then carry the command on word by word
 * until remaining_ is 0. The register writes and data reads settle first, so a step whose time has
 * come does not count as busy.
 */
#include "platform/sim/devices/swflash.h"

#include <algorithm>

#include "platform/sim/clock.h"

namespace sim::dev {

namespace {

// An opcode with a 24-bit address, as the part takes it.
void Command3(uint8_t opcode, uint32_t address, uint8_t* tx) {
    tx[0] = opcode;
    // The address goes out high byte first and loses anything above bit 23: 0x012345 becomes 01 23
    // 45.
    tx[1] = static_cast<uint8_t>(address >> 16);
    tx[2] = static_cast<uint8_t>(address >> 8);
    tx[3] = static_cast<uint8_t>(address);
}

constexpr uint8_t kWriteEnable = 0x06;

// The part's whole-chip erase opcode, 0 when it has none.
uint8_t ChipEraseOpcode(const SpiFlashPart& part) {
    // An entry of size 0 with a nonzero opcode stands for the whole chip, and the first such entry
    // wins. WriteControl rejects the command when this gives 0, so an erase step never sends that
    // 0 as an opcode.
    for (const SpiEraseOp& op : part.erases)
        if (op.opcode != 0 && op.size == 0) return op.opcode;
    return 0;
}

}  // namespace

bool SoftwareFlashRegisters::CanDrive(const SpiFlashPart& part, std::string* error) {
    if (part.program == SpiProgramScheme::kPage) return true;
    if (error)
        *error = std::string("the software flash registers program with page program, and part ") +
                 part.name + " programs by automatic address increment";
    return false;
}

// The time is a floor: the step moves on at the first settle at or after it, and PartBusy may push
// it later. Clearing launched_ lets a new erase step send its commands.
void SoftwareFlashRegisters::StartStep(Step step, uint64_t ns) {
    step_ = step;
    stepNotBeforeNs_ = Clock::NowNs() + ns;
    launched_ = false;
}

void SoftwareFlashRegisters::NoteOwnership() {
    // This only records the breach; the caller still sends the program or erase. With no ownership
    // callback set, nothing is counted.
    if (owned_ && !owned_()) {
        ++stats_.unowned;
        if (violation_) violation_("flash: a write without the NVM's ownership");
    }
}

void SoftwareFlashRegisters::Fetch() {
    uint32_t n = remaining_ < 4 ? remaining_ : 4;
    uint8_t tx[4], bytes[4];
    Command3(0x03, address_, tx);
    SpiTransferBytes(*flash_, tx, sizeof tx, bytes, n);
    // Starting from 0 keeps the unused high bytes clear in a short last word: bytes AA BB give
    // 0x0000BBAA. address_ and remaining_ stay put, because ReadData advances them when software
    // takes the word.
    data_ = 0;
    for (uint32_t i = 0; i < n; ++i) data_ |= uint32_t{bytes[i]} << (8 * i);
    wordReady_ = true;
}

void SoftwareFlashRegisters::QueueProgram() {
    // When a command's last byte is also the last of its page, WriteData calls this twice; the
    // second call finds the buffer empty and must not queue a program of no bytes.
    if (buffer_.count == 0) return;
    if (programsQueued_ < programs_.size()) programs_[programsQueued_++] = buffer_;
    buffer_.count = 0;
    // WriteData has already advanced address_ past the stored byte, so this is where the next page
    // begins.
    buffer_.start = address_;
}

// Whether the part is still busy with the operation the step waits for. Nothing moves before the
// part is idle again (it only gets busier, with a new command), so the polls until then return at
// Settle's first test.
bool SoftwareFlashRegisters::PartBusy() {
    if (!flash_->Busy()) return false;
    stepNotBeforeNs_ = std::max(stepNotBeforeNs_, flash_->busyUntilNs());
    return true;
}

// Moves the step in progress on as far as the virtual clock and the part allow. The hardware
// launches a part operation only once the part is idle, and a program or erase step ends only
// when the part is idle again.
void SoftwareFlashRegisters::SettleStep() {
    switch (step_) {
        case Step::kFetch:
            if (PartBusy()) return;
            Fetch();
            FinishStep();
            return;
        case Step::kTransfer:
            FinishStep();
            return;
        case Step::kProgram:
            // programsDone_ survives an early return, so a later settle resumes at the program
            // that was waiting for the part.
            while (programsDone_ < programsQueued_) {
                if (PartBusy()) return;
                const Program& p = programs_[programsDone_];
                NoteOwnership();
                // Serial flash clears its write enable latch after a program or erase, so each
                // page program needs its own.
                SpiTransferBytes(*flash_, &kWriteEnable, 1, nullptr, 0);
                uint8_t tx[4 + flsw::kPageSize];
                Command3(0x02, p.start, tx);
                std::copy_n(p.bytes.begin(), p.count, tx + 4);
                SpiTransferBytes(*flash_, tx, 4 + p.count, nullptr, 0);
                ++stats_.programs;
                ++programsDone_;
            }
            // Emptying the queue before the last wait makes later settles skip the loop and test
            // only whether the part is idle.
            programsQueued_ = programsDone_ = 0;
            if (PartBusy()) return;
            FinishStep();
            return;
        case Step::kErase:
            // launched_ splits the step into sending and waiting. Without it, the settle that
            // finds the erase finished would send another.
            if (!launched_) {
                if (PartBusy()) return;
                NoteOwnership();
                SpiTransferBytes(*flash_, &kWriteEnable, 1, nullptr, 0);
                if (chip_) {
                    const uint8_t opcode = ChipEraseOpcode(flash_->part());
                    SpiTransferBytes(*flash_, &opcode, 1, nullptr, 0);
                } else {
                    uint8_t tx[4];
                    Command3(flsw::kEraseOpcode, address_, tx);
                    SpiTransferBytes(*flash_, tx, sizeof tx, nullptr, 0);
                }
                ++stats_.erases;
                launched_ = true;
            }
            if (PartBusy()) return;
            FinishStep();
            return;
        case Step::kNone:
            return;
    }
}

void SoftwareFlashRegisters::FinishStep() {
    step_ = Step::kNone;
    // A finished fetch does not complete a read; ReadData does that when the last word is taken. A
    // write with bytes still to come just becomes ready for them.
    if (command_ == Command::kErase || (command_ == Command::kWrite && remaining_ == 0)) {
        shown_ |= flsw::kComplete;
        command_ = Command::kNone;
    }
}

void SoftwareFlashRegisters::WriteCount(uint32_t value) {
    Settle();
    // The mask turns 4096 into 0, which WriteControl rejects for a read or write. An accepted
    // command has its own copy in remaining_, so a change here reaches only later commands.
    count_ = value & flsw::kCountMask;
}

void SoftwareFlashRegisters::WriteControl(uint32_t value) {
    Settle();
    shown_ = (value & (flsw::kAddressMask | flsw::kOpcodeMask)) | (shown_ & flsw::kComplete);
    const uint32_t op = (value & flsw::kOpcodeMask) >> flsw::kOpcodeShift;
    const uint32_t address = value & flsw::kAddressMask;
    const uint64_t size = flash_->size();
    bool ok = !Busy() && !faults_.refuse;
    // The sum is taken in 64 bits and an exact fit is allowed: on a part of 0x100000 bytes,
    // address 0xFFF00 takes a count of 256 but not 257.
    if (ok && (op == flsw::kOpRead || op == flsw::kOpWrite))
        ok = count_ != 0 && uint64_t{address} + count_ <= size;
    else if (ok && op == flsw::kOpErase)
        ok = address < size;
    else if (ok && op == flsw::kOpChipErase)
        ok = chipErase_ && ChipEraseOpcode(flash_->part()) != 0;
    else
        ok = false;
    if (!ok) {
        ++stats_.rejected;
        return;
    }
    shown_ |= flsw::kAccepted;
    ++stats_.accepted;
    if ((command_ == Command::kRead || command_ == Command::kWrite) && remaining_ != 0)
        ++stats_.abandoned;
    buffer_.count = 0;
    buffer_.start = address;
    programsQueued_ = programsDone_ = 0;
    wordReady_ = false;
    shown_ &= ~flsw::kComplete;
    address_ = address;
    chip_ = op == flsw::kOpChipErase;
    remaining_ = op == flsw::kOpErase || chip_ ? 0 : count_;
    switch (op) {
        case flsw::kOpRead:
            command_ = Command::kRead;
            StartStep(Step::kFetch, flsw::kCommandNs + flsw::kWordNs);
            break;
        case flsw::kOpWrite:
            command_ = Command::kWrite;
            StartStep(Step::kTransfer, flsw::kCommandNs);
            break;
        default:
            command_ = Command::kErase;
            StartStep(Step::kErase, flsw::kCommandNs);
            break;
    }
}

uint32_t SoftwareFlashRegisters::ReadData() {
    Settle();
    if (command_ != Command::kRead || Busy() || !wordReady_) {
        ++stats_.dataIgnored;
        return data_;
    }
    uint32_t n = remaining_ < 4 ? remaining_ : 4;
    remaining_ -= n;
    address_ += n;
    wordReady_ = false;
    if (remaining_ != 0) {
        StartStep(Step::kFetch, flsw::kWordNs);
    } else {
        shown_ |= flsw::kComplete;
        command_ = Command::kNone;
    }
    // StartStep only schedules the next fetch, so data_ still holds the word being taken.
    return data_;
}

void SoftwareFlashRegisters::WriteData(uint32_t value) {
    Settle();
    data_ = value;
    if (command_ != Command::kWrite || Busy() || remaining_ == 0) {
        ++stats_.dataIgnored;
        return;
    }
    uint32_t n = remaining_ < 4 ? remaining_ : 4;
    // Going byte by byte lets one word straddle a page: a four-byte write at 0xFE queues two bytes
    // when address_ reaches 0x100, and the other two as a second program starting at 0x100.
    for (uint32_t i = 0; i < n; ++i) {
        buffer_.bytes[buffer_.count++] = static_cast<uint8_t>(value >> (8 * i));
        ++address_;
        --remaining_;
        if (address_ % flsw::kPageSize == 0) QueueProgram();
    }
    if (remaining_ == 0) QueueProgram();
    StartStep(programsQueued_ == 0 ? Step::kTransfer : Step::kProgram, flsw::kWordNs);
}

}  // namespace sim::dev
