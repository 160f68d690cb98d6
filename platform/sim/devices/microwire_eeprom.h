// Microwire serial EEPROMs (93Cx6 family, 16-bit organisation).
//
// Lines: chip select (active high), clock, data in, data out. While selected, data in is sampled
// on each rising clock edge. Leading zeros are ignored; the first 1 is the start bit, then two
// opcode bits and the part's address bits (the unused top bits of a 93C56/93C76 are ignored):
//
//   10 A         READ: data out drives a dummy 0 as soon as the last address bit is in, then one
//                data bit per rising edge (D15 first); reading on walks into the next words
//   01 A D15..D0 WRITE      11 A ERASE (to 0xFFFF)
//   00 11xxxx    EWEN       00 00xxxx EWDS
//   00 10xxxx    ERAL       00 01xxxx D15..D0 WRAL
//
// WRITE, ERASE, ERAL and WRAL need a preceding EWEN (the part starts disabled, EWDS disables it
// again) and run when chip select falls right after their last bit; a clock more voids them.
// Each programming cycle is self-timed (typical time on the virtual clock); while it runs no
// instruction is accepted, and whenever the part is selected and waiting for a start bit, data
// out shows ready/busy (0 = busy, 1 = ready). An undriven data out reads 1 (pull-up), so it reads
// 1 while address bits are coming in, which is how a host finds the address width.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/sim/devices/faults.h"
#include "platform/sim/devices/persistent_memory.h"

namespace sim::dev {

struct MicrowirePart {
    const char* name = "";  // "93c46", ...
    uint32_t words = 0;
    uint8_t addressBits = 0;
    uint32_t writeUs = 0;     // WRITE (erase and program of one word)
    uint32_t eraseUs = 0;     // ERASE
    uint32_t eraseAllUs = 0;  // ERAL
    uint32_t writeAllUs = 0;  // WRAL
};

const std::vector<MicrowirePart>& MicrowireParts();
const MicrowirePart* FindMicrowirePart(const std::string& name);

class MicrowireEeprom {
  public:
    // The memory file holds the words little-endian (word i at bytes 2i, 2i + 1).
    static std::unique_ptr<MicrowireEeprom> Open(const MicrowirePart& part, const std::string& path,
                                                 std::string* error);
    MicrowireEeprom(const MicrowirePart& part, std::unique_ptr<PersistentMemory> memory);

    // Line levels after a register write (chipSelect true = selected).
    void Drive(bool chipSelect, bool clock, bool dataIn);
    bool DataOut() const;

    const MicrowirePart& part() const { return part_; }
    uint16_t Word(uint32_t index) const;
    bool Busy() const;
    bool writeEnabled() const { return enabled_; }
    PartFaults& faults() { return faults_; }

    struct Stats {
        uint64_t writes = 0;            // WRITE and WRAL cycles that ran
        uint64_t erases = 0;            // ERASE and ERAL cycles that ran
        uint64_t refusedDisabled = 0;   // programming instructions without EWEN
        uint64_t ignoredWhileBusy = 0;  // start bits during a programming cycle
        uint64_t voided = 0;            // programming instructions with extra clocks
    };
    const Stats& stats() const { return stats_; }

  private:
    enum class State {
        kIdle,
        kWaitStart,
        kOpcode,
        kAddress,
        kData,
        kReadOut,
        kComplete,
        kVoid,
        kIgnore
    };
    enum class Pending { kNone, kWrite, kErase, kEraseAll, kWriteAll };

    void Decode();
    void Run();
    void SetWord(uint32_t index, uint16_t value);
    void StartBusy(uint32_t us);

    const MicrowirePart& part_;
    std::unique_ptr<PersistentMemory> memory_;
    PartFaults faults_;
    Stats stats_;

    bool cs_ = false;
    bool clock_ = false;
    bool enabled_ = false;
    uint64_t busyUntilNs_ = 0;

    State state_ = State::kIdle;
    Pending pending_ = Pending::kNone;
    unsigned bits_ = 0;
    uint32_t opcode_ = 0;
    uint32_t address_ = 0;
    uint32_t data_ = 0;
    uint32_t readWord_ = 0;
    int readBit_ = 0;  // next data bit to drive (15..0)
    bool out_ = true;
};

// Command-level front-end: whole instructions driven through the lines, for register sets that
// take a word address and do the bit work themselves. Each leaves the part deselected.
uint16_t MicrowireRead(MicrowireEeprom& eeprom, uint32_t address);
void MicrowireWrite(MicrowireEeprom& eeprom, uint32_t address, uint16_t value);
void MicrowireErase(MicrowireEeprom& eeprom, uint32_t address);
void MicrowireWriteEnable(MicrowireEeprom& eeprom, bool enable);  // EWEN / EWDS

}  // namespace sim::dev
