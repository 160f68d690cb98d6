// Byte-wide (parallel) flash parts, in the two command schemes that adapters carried:
//
// JEDEC command sequences (kJedecByte, kJedecPage): every command starts with the unlock cycles
// 0xAA at 0x5555 and 0x55 at 0x2AAA (address bits 14..0 compared); a wrong cycle drops back to
// reading the array. Then, at 0x5555:
//   0x90  autoselect: byte 0 reads the manufacturer, byte 1 the device (other even/odd offsets
//         alike, offsets with bit 1 set read 0); 0xF0 (alone, or after the unlock cycles) leaves it
//   0xA0  kJedecByte: the next write programs one byte (bits only clear)
//         kJedecPage: the next writes load bytes of one page (a byte of another page is
//         ignored); the page is written when no byte follows within 150 us or when the part is
//         read, and every byte of the page not loaded becomes 0xFF
//   0x80  erase; then 0xAA at 0x5555, 0x55 at 0x2AAA and either 0x10 at 0x5555 (whole chip) or
//         0x30 at any address of a sector (parts with sectors)
// While a program or erase runs, reads return the status: bit 6 toggles on every read, bit 7 is
// the complement of bit 7 of the byte being programmed (0 during an erase); writes are ignored.
//
// Program/verify (kProgramVerify): single-cycle commands, software-timed pulses:
//   0x00 read array; 0x90 read id (byte 0 manufacturer, byte 1 device); 0xFF reset
//   0x20 0x20  erase setup and erase: the pulse runs until the next write; when it lasted the
//              part's erase time the whole array is 0xFF
//   0xA0 at A  erase verify: ends an erase pulse; the next read returns the byte at A
//   0x40, then the data at A  program setup and program: the pulse runs until the next write;
//              when it lasted the program time the byte is programmed (bits only clear)
//   0xC0       program verify: ends the pulse; the next read returns the byte at A
// Unknown commands read the array. Timings are typical values on the virtual clock.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/sim/devices/faults.h"
#include "platform/sim/devices/persistent_memory.h"

namespace sim::dev {

enum class ParallelScheme : uint8_t { kJedecByte, kJedecPage, kProgramVerify };

struct ParallelFlashPart {
    const char* name = "";  // "parallel-" and the id in lower-case hex
    uint16_t id = 0;        // manufacturer << 8 | device
    uint32_t size = 0;
    ParallelScheme scheme = ParallelScheme::kJedecByte;
    uint32_t pageSize = 0;    // kJedecPage
    uint32_t sectorSize = 0;  // 0: no sector erase
    uint32_t programUs = 0;   // one byte, or one page
    uint32_t sectorEraseUs = 0;
    uint32_t chipEraseUs = 0;  // kProgramVerify: the erase pulse needed
};

const std::vector<ParallelFlashPart>& ParallelFlashParts();
const ParallelFlashPart* FindParallelFlashPart(const std::string& name);

class ParallelFlash {
  public:
    static std::unique_ptr<ParallelFlash> Open(const ParallelFlashPart& part,
                                               const std::string& path, std::string* error);
    ParallelFlash(const ParallelFlashPart& part, std::unique_ptr<PersistentMemory> memory);

    // One byte access at an offset of the part (wrapping at its size).
    uint8_t Read(uint32_t offset);
    void Write(uint32_t offset, uint8_t value);

    const ParallelFlashPart& part() const { return part_; }
    bool Busy() const;
    PartFaults& faults() { return faults_; }
    const uint8_t* data() const { return memory_->data(); }
    size_t size() const { return memory_->size(); }

    static constexpr uint64_t kPageLoadWindowNs = 150'000;

    struct Stats {
        uint64_t programs = 0;  // bytes or pages programmed
        uint64_t erases = 0;
        uint64_t ignoredWhileBusy = 0;
        uint64_t refused = 0;      // program/erase sequences refused (write enable refused)
        uint64_t shortPulses = 0;  // program/verify pulses too short to act
    };
    const Stats& stats() const { return stats_; }

  private:
    enum class State {
        kRead,
        kUnlock1,
        kUnlock2,
        kAutoselect,
        kProgramArm,
        kPageLoad,
        kEraseSetup,
        kErase1,
        kErase2,
        // program/verify scheme
        kReadId,
        kEraseSetupPv,
        kErasing,
        kEraseVerify,
        kProgramSetup,
        kProgramming,
        kProgramVerify,
    };

    void WriteJedec(uint32_t offset, uint8_t value);
    void WriteProgramVerify(uint32_t offset, uint8_t value);
    void EndPulse();
    void SettlePageLoad(bool readNow);
    void CommitPage(uint64_t startNs);
    void ProgramByte(uint32_t offset, uint8_t value);
    void EraseRange(uint32_t start, uint32_t length, uint32_t us);
    void StartBusy(uint64_t startNs, uint32_t us, uint8_t dq7);
    bool RefuseSequence();

    const ParallelFlashPart& part_;
    std::unique_ptr<PersistentMemory> memory_;
    PartFaults faults_;
    Stats stats_;

    State state_ = State::kRead;
    uint64_t busyUntilNs_ = 0;
    uint8_t busyDq7_ = 0;
    bool toggle_ = false;

    uint32_t latched_ = 0;
    uint8_t latchedData_ = 0;
    uint64_t pulseStartNs_ = 0;

    uint32_t pageBase_ = 0;
    uint64_t lastLoadNs_ = 0;
    std::vector<uint8_t> page_;
    std::vector<bool> loaded_;
};

}  // namespace sim::dev
