// Software flash-access registers: a small command interface in front of a serial flash, for
// controllers that give software no direct view of their flash. Three registers:
//
// Control (FLSW_CTL)
//   bits 23..0  flash byte address of the command                      RW
//   bits 27..24 opcode: 0 read, 1 write, 2 erase the 4 KiB sector      RW
//               that holds the address, 3 erase the whole part (only on
//               controllers that enable it, SetChipErase)
//   bit 28      ACCEPTED: the last command write was accepted          RO
//   bit 29      BUSY: the interface is working on a step                RO
//   bit 30      DONE: ready for the next step (the next data word or    RO
//               command); always the complement of BUSY
//   bit 31      COMPLETE: the last accepted command has moved all its   RO
//               bytes (or its erase has finished); cleared by the next
//               accepted command
// Count (FLSW_CNT): bits 11..0, bytes of the next read or write command (1..4095).
// Data (FLSW_DATA): one 32-bit word per step, flash bytes little-endian (the byte at the lower
//   address in bits 7..0); a step of fewer than four bytes (the last of a command) uses the low
//   bytes.
//
// Every write of the control register is a command. It is accepted (ACCEPTED set) when the
// interface is not BUSY, the opcode is 0, 1, 2 (or 3 where enabled), and for read and write the
// count is 1..4095 and address + count does not pass the end of the part (erase: the address is
// inside it; the whole-part erase ignores the address). Otherwise ACCEPTED reads 0 and nothing
// changes. An accepted command abandons a read or write that had not moved all its bytes (bytes of
// it not yet programmed are dropped).
//
// Read: the interface fetches the first word (BUSY for the command and one word, and for as
// long as the part is busy with an earlier operation); reading FLSW_DATA when DONE takes the
// word and starts the fetch of the next one; after the last word COMPLETE sets.
// Write: DONE after the command (BUSY for its transfer); each FLSW_DATA write when DONE takes
// the next bytes; the interface programs them with write enable (0x06) and page program (0x02)
// whenever they reach the end of a 256-byte flash page and after the last byte, and is BUSY
// until the part has finished; COMPLETE after the last program.
// Erase: write enable and 0x20 at the address (the whole-part erase: the part's chip-erase
// opcode); BUSY until the part has finished, then DONE and COMPLETE.
// Data accesses while BUSY, or that belong to no command, are ignored (counted). Timings: 1 us
// for the command, 1 us per word, and the part's own program and erase times.
//
// The interface needs a page-program part (the parts of the SST word-program schemes are
// refused by CanDrive). Faults (faults.h): interface-busy (BUSY from then on), refuse-command
// (no command is accepted); the part's own faults act as usual.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>

#include "platform/sim/devices/faults.h"
#include "platform/sim/devices/spi_flash.h"

namespace sim::dev {

namespace flsw {
constexpr uint32_t kAddressMask = 0x00FFFFFF;
constexpr unsigned kOpcodeShift = 24;
constexpr uint32_t kOpcodeMask = 0x0F000000;
constexpr uint32_t kOpRead = 0;
constexpr uint32_t kOpWrite = 1;
constexpr uint32_t kOpErase = 2;
constexpr uint32_t kOpChipErase = 3;
constexpr uint32_t kAccepted = 1u << 28;
constexpr uint32_t kBusy = 1u << 29;
constexpr uint32_t kDone = 1u << 30;
constexpr uint32_t kComplete = 1u << 31;
constexpr uint32_t kCountMask = 0xFFF;
constexpr uint32_t kSectorSize = 4096;
constexpr uint32_t kPageSize = 256;
constexpr uint8_t kEraseOpcode = 0x20;
constexpr uint64_t kCommandNs = 1000;
constexpr uint64_t kWordNs = 1000;
}  // namespace flsw

class SoftwareFlashRegisters {
  public:
    // False with a message when the part cannot sit behind these registers.
    static bool CanDrive(const SpiFlashPart& part, std::string* error);
    explicit SoftwareFlashRegisters(SpiFlash* flash) : flash_(flash) {}

    // Inline: a pass polls the control register millions of times, nearly always while a step
    // waits for its time.
    uint32_t ReadControl() {
        uint32_t value;
        if (ReadControlSettled(&value)) return value;
        SettleStep();
        return ShownControl(Busy());
    }
    // A read of the control register when it has nothing to move on (no step is due): true
    // with `*value`; false, with nothing changed, when it must settle a step (ReadControl). A
    // model's hot poll takes this without a call.
    bool ReadControlSettled(uint32_t* value) const {
        const bool busy = Busy();
        if (busy && !faults_.busy && Clock::NowNs() >= stepNotBeforeNs_) return false;
        *value = ShownControl(busy);
        return true;
    }
    void WriteControl(uint32_t value);
    uint32_t ReadCount() const { return count_; }
    void WriteCount(uint32_t value);
    uint32_t ReadData();
    void WriteData(uint32_t value);

    InterfaceFaults& faults() { return faults_; }
    // Lets opcode 3 erase the whole part (parts without a chip-erase opcode still refuse it).
    void SetChipErase(bool enabled) { chipErase_ = enabled; }
    // Asked at every program and erase, for the statistics: does software hold the flash?
    void SetOwnership(std::function<bool()> owned) { owned_ = std::move(owned); }

    struct Stats {
        uint64_t accepted = 0;
        uint64_t rejected = 0;
        uint64_t abandoned = 0;    // commands cut short by the next command
        uint64_t dataIgnored = 0;  // data accesses while busy or outside a command
        uint64_t programs = 0;     // page programs sent to the part
        uint64_t erases = 0;       // sector and whole-part erases sent to the part
        uint64_t unowned = 0;      // programs and erases while software did not own the flash
    };
    const Stats& stats() const { return stats_; }
    void SetViolationSink(ViolationSink sink) { violation_ = std::move(sink); }

  private:
    enum class Command { kNone, kRead, kWrite, kErase };
    enum class Step { kNone, kFetch, kTransfer, kProgram, kErase };

    bool Busy() const { return faults_.busy || step_ != Step::kNone; }
    void Settle() {
        if (!faults_.busy && step_ != Step::kNone && Clock::NowNs() >= stepNotBeforeNs_)
            SettleStep();
    }
    uint32_t ShownControl(bool busy) const { return shown_ | (busy ? flsw::kBusy : flsw::kDone); }
    void SettleStep();
    bool PartBusy();
    void StartStep(Step step, uint64_t ns);
    void FinishStep();
    void Fetch();
    void QueueProgram();
    void NoteOwnership();

    SpiFlash* flash_;
    InterfaceFaults faults_;
    std::function<bool()> owned_;
    Stats stats_;
    ViolationSink violation_;

    // The control register but BUSY and DONE: address and opcode as last written, ACCEPTED and
    // COMPLETE.
    uint32_t shown_ = 0;
    uint32_t count_ = 0;
    uint32_t data_ = 0;

    Command command_ = Command::kNone;
    uint32_t address_ = 0;    // next flash byte of the command
    bool chip_ = false;       // the erase is of the whole part
    bool chipErase_ = false;  // opcode 3 is known
    uint32_t remaining_ = 0;  // bytes of the command still to move
    bool wordReady_ = false;

    Step step_ = Step::kNone;
    uint64_t stepNotBeforeNs_ = 0;  // Settle does nothing before this time
    bool launched_ = false;

    // The bytes of the page being filled, and the page programs waiting for the part. A data
    // word of four bytes ends at most one page, and the last word of a command one more; no
    // data is taken while programs wait, so two suffice.
    struct Program {
        uint32_t start = 0;
        uint32_t count = 0;
        std::array<uint8_t, flsw::kPageSize> bytes{};
    };
    Program buffer_;
    std::array<Program, 2> programs_;
    size_t programsQueued_ = 0;
    size_t programsDone_ = 0;
};

}  // namespace sim::dev
