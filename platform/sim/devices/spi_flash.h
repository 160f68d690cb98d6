// JEDEC SPI NOR flash parts, stricter than the usual emulators:
//
// - Commands: read 0x03 (any part) and fast read 0x0B (one dummy byte; parts with fastRead),
//   read status 0x05 (every byte clocked after it is a fresh status), write enable 0x06, write
//   disable 0x04, write status 0x01 (exactly one status byte), the part's erase opcodes, page
//   program 0x02 and the id commands the part answers: 0x9F (manufacturer, type, capacity,
//   repeating), 0x90 and 0xAB with three address bytes (manufacturer and device alternating,
//   starting with the device when address bit 0 is set; or the one-byte electronic signature of
//   0xAB, repeating), 0x15 (manufacturer, device). The SST schemes add 0x50 (enables the one
//   status write that follows at once) and automatic-increment programming: 0xAD with an
//   address and two data bytes, then 0xAD with two data bytes per word (address bit 0 is
//   ignored); or 0xAF with one byte each (older parts); 0x04 ends it. There 0x02 programs
//   exactly one byte. In that mode only 0xAD/0xAF, 0x05 and 0x04 are accepted.
// - Unknown opcodes are ignored and the output floats high (reads 0xFF).
// - While the part is busy (status bit 0) it accepts only 0x05; everything else is ignored
//   (reads give 0xFF).
// - A write command runs only when chip select rises at a byte boundary right after its last
//   byte: exactly its length (write enable/disable 1, erase 4, chip erase 1, status write 2, SST
//   byte program 5), at least one data byte for page program. Otherwise nothing happens.
// - Program, erase and status write need the write-enable latch (status bit 1) and clear it when
//   they run; a refused command (latch clear, protected area, wrong length) changes nothing.
// - Page program only clears bits (the array is ANDed with the data), wraps inside its page and,
//   when more than a page is sent, keeps the last bytes of each page offset, as real parts do.
// - Erase sets the whole unit that holds the address (or the chip) to 0xFF.
// - Busy lasts the part's typical time on the virtual clock (sim::Clock) from the rising chip
//   select that started the operation.
// - Block protect: kTop parts protect an area at the top of the array by the BP field (bits 2 up,
//   bpBits wide): 0 nothing, its maximum everything, otherwise 64 KiB << (BP - 1) bytes (a
//   quarter << (BP - 1) for two-bit parts). kGlobal parts take bits 5..2 all ones as "protect
//   everything" and all zeros as "unprotect everything" and show bits 3..2 as 11 or 00. Bit 7 is
//   stored (the write-protect pin is never asserted, so it locks nothing). The status register is
//   volatile: each process starts with the part's power-up status.
// - Addresses beyond the part wrap (the part ignores the upper address bits); a read streams on
//   across the end to 0.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/sim/clock.h"
#include "platform/sim/devices/faults.h"
#include "platform/sim/devices/persistent_memory.h"
#include "platform/sim/devices/spi.h"

namespace sim::dev {

enum class SpiProgramScheme : uint8_t { kPage, kSstWord, kSstByte };
enum class SpiProtectScheme : uint8_t { kNone, kTop, kGlobal };
enum class SpiSignature : uint8_t { kNone, kSignature, kManufacturerDevice };

struct SpiEraseOp {
    uint8_t opcode = 0;  // 0 ends the list
    uint32_t size = 0;   // bytes of the unit; 0 = the whole chip
    uint32_t timeUs = 0;
};

struct SpiFlashPart {
    const char* name = "";  // the "part" of a machine.json memory
    uint16_t tableId = 0;   // id by which the core's flash-part table finds the part
    uint32_t size = 0;
    uint32_t jedecId = 0;  // 0x9F answer, manufacturer << 16 | type << 8 | capacity; 0 = none
    uint16_t rems = 0;     // 0x90 answer, manufacturer << 8 | device; 0 = none
    SpiSignature ab = SpiSignature::kNone;  // what 0xAB answers (kManufacturerDevice: as 0x90)
    uint8_t signature = 0;
    uint16_t id15 = 0;  // 0x15 answer, manufacturer << 8 | device; 0 = none
    SpiProgramScheme program = SpiProgramScheme::kPage;
    uint32_t pageSize = 256;
    bool fastRead = true;
    SpiProtectScheme protect = SpiProtectScheme::kTop;
    uint8_t bpBits = 3;
    uint8_t powerUpStatus = 0;
    bool ewsr = false;
    uint32_t programUs = 0;  // one page (kPage) or one byte or word (SST schemes)
    uint32_t statusWriteUs = 0;
    std::array<SpiEraseOp, 5> erases{};

    // Busy time of one page-program command carrying `bytes` data bytes. Datasheets give the
    // typical time of a full page; a shorter program costs a fixed set-up (worth four bytes) plus
    // its share per byte, as real parts do (a one-byte program of a 1.4 ms part takes ~27 µs).
    uint32_t PageProgramUs(size_t bytes) const {
        if (bytes >= pageSize) return programUs;
        uint64_t us = (uint64_t{programUs} * (bytes + 4) + pageSize + 3) / (pageSize + 4);
        return static_cast<uint32_t>(us == 0 ? 1 : us);
    }
};

// The part table, and a part by name (null when unknown).
const std::vector<SpiFlashPart>& SpiFlashParts();
const SpiFlashPart* FindSpiFlashPart(const std::string& name);

class SpiFlash final : public SpiTarget {
  public:
    // The part on its memory file (created erased at the part's size when absent).
    static std::unique_ptr<SpiFlash> Open(const SpiFlashPart& part, const std::string& path,
                                          std::string* error);
    SpiFlash(const SpiFlashPart& part, std::unique_ptr<PersistentMemory> memory);

    void Select() override;
    uint8_t NextOut() override;
    void Receive(uint8_t byte) override;
    void Deselect(bool byteBoundary) override;
    // Write enable, a page program of one page at most and a read, the commands a front-end
    // that runs a command per access sends most (a flash window sends two for every byte it
    // programs), without the byte-by-byte state machine; the same effect in every state.
    bool TransferWhole(const uint8_t* tx, size_t txCount, uint8_t* rx, size_t rxCount) override;
    // `count` byte times of the command in progress, for a controller that shifts a few bytes
    // per access with chip select held between them: in[i] is what NextOut gives before out[i]
    // is received, exactly as the two would do it byte by byte. The data of a read goes
    // straight from the memory, so that a whole image read four bytes at a time costs little.
    void Shift(const uint8_t* out, uint8_t* in, size_t count);
    // SpiTransferBytes of one of these commands, for a front-end that knows which it sends.
    void SendWriteEnable();
    void SendProgram(const uint8_t* tx, size_t txCount);  // 0x02, the address and the data
    void SendRead(const uint8_t* tx, uint8_t* rx, size_t rxCount);  // 0x03 and the address

    const SpiFlashPart& part() const { return part_; }
    uint8_t Status() const;  // what 0x05 answers now
    bool Busy() const { return (actAtNs_ != 0 ? actAtNs_ : Clock::NowNs()) < busyUntilNs_; }
    // When the operation in progress ends on the virtual clock (UINT64_MAX: never); in the past
    // when idle. Lets a front-end that stalls the bus wait exactly as long as the part is busy.
    uint64_t busyUntilNs() const { return busyUntilNs_; }
    PartFaults& faults() { return faults_; }
    // Commands sent until the next ActAt(0) act as if sent at virtual time `ns`: for the firmware
    // of a controller that works the part in the background and catches up on that work when it
    // is next polled, so that each operation's busy time runs from when the firmware sent it.
    void ActAt(uint64_t ns) { actAtNs_ = ns; }
    const uint8_t* data() const { return memory_->data(); }
    size_t size() const { return memory_->size(); }

    // What the part refused, for tests that prove an engine behaves.
    struct Stats {
        uint64_t programs = 0;          // program commands (pages, bytes, words) that ran
        uint64_t erases = 0;            // erase commands that ran
        uint64_t programmedBytes = 0;   // data bytes those program commands carried
        uint64_t erasedBytes = 0;       // bytes those erase commands covered
        uint64_t ignoredWhileBusy = 0;  // commands sent while busy
        uint64_t refusedNoLatch = 0;    // program/erase/status write without write enable
        uint64_t refusedProtected = 0;  // program/erase into a protected area
        uint64_t voided = 0;            // write commands of the wrong length or cut mid-byte
    };
    const Stats& stats() const { return stats_; }
    void SetViolationSink(ViolationSink sink) { violation_ = std::move(sink); }

    // The programs and erases the part started (a power cut's half-done one among them), in the
    // order they ran, for tests of the order an engine writes in: an operation that carries on
    // where the one before it of its kind ended adds to it, so a region written page by page is
    // one entry. `count` is the number of operations an entry holds (what power-cut=<n> counts).
    struct Operation {
        bool erase = false;
        uint32_t start = 0, length = 0;
        uint32_t count = 0;
    };
    const std::vector<Operation>& operations() const { return operations_; }

  private:
    void Violated(const char* what) {
        if (violation_) violation_(what);
    }
    void Note(bool erase, uint32_t start, uint32_t length) {
        if (!operations_.empty()) {
            Operation& last = operations_.back();
            if (last.erase == erase && last.start + last.length == start) {
                last.length += length;
                ++last.count;
                return;
            }
        }
        NoteNew(erase, start, length);
    }
    // Out of line: a part programmed byte by byte notes each byte, and all but the first of a run
    // add to the last entry.
    void NoteNew(bool erase, uint32_t start, uint32_t length);
    void NoLatch() {
        ++stats_.refusedNoLatch;
        if (!welRefused_) Violated("flash: a write without write enable");
    }
    uint64_t Now() const;
    // An address as the part takes it: beyond the part it wraps.
    uint32_t Wrap(uint64_t address) const;
    uint32_t Address() const;
    const SpiEraseOp* EraseOp(uint8_t opcode) const;
    uint32_t ProtectedBytes() const;
    bool Protected(uint32_t start, uint32_t length) const;
    void StartBusy(uint32_t us);
    void Execute(bool byteBoundary, bool statusWriteEnabled);
    void ProgramBytes(uint32_t address, const uint8_t* bytes, size_t count);
    void ProgramPage();
    // The page program of `dataBytes` (at most a page) from pageStart_ on, the byte at page
    // offset (start + i) % page being byteAt(i).
    template <typename ByteAt>
    void ProgramPageBytes(size_t dataBytes, ByteAt byteAt);
    // Whether a command with this opcode (not a status read) is taken now; counts and reports
    // one sent while busy.
    bool TakesCommand(uint8_t opcode);
    // The commands TransferWhole takes.
    bool BeginWhole(const uint8_t* tx, size_t txCount, size_t rxCount);
    void WholeWriteEnable();
    void WholeRead(const uint8_t* tx, uint8_t* rx, size_t rxCount);
    void WholeProgram(const uint8_t* tx, size_t txCount);
    void AutoIncrement(bool byteBoundary);
    void Erase(const SpiEraseOp& op);
    void WriteStatus(uint8_t value);

    const SpiFlashPart& part_;
    std::unique_ptr<PersistentMemory> memory_;
    uint64_t addressMask_ = 0;  // size - 1 for a part of a power of two, else 0 (Wrap divides)
    PartFaults faults_;
    Stats stats_;
    ViolationSink violation_;
    std::vector<Operation> operations_;

    // Latches.
    bool wel_ = false;
    // The driver sent write enable and the refuse-write-enable fault swallowed it: the write that
    // follows is refused, but the driver broke no rule.
    bool welRefused_ = false;
    bool ewsrArmed_ = false;
    bool aai_ = false;
    uint32_t aaiAddress_ = 0;
    uint8_t status_ = 0;  // stored BP field and bit 7
    bool globalProtected_ = false;
    uint64_t busyUntilNs_ = 0;
    uint64_t actAtNs_ = 0;  // 0: the clock's time

    // The command in progress.
    bool selected_ = false;
    bool ignored_ = false;
    size_t count_ = 0;
    std::array<uint8_t, 8> cmd_{};
    uint32_t readAddress_ = 0;
    uint32_t pageStart_ = 0;
    std::vector<uint8_t> page_;
};

}  // namespace sim::dev
