// Word access to a serial EEPROM (Microwire or SPI) through two registers, as controllers
// offer it beside the bit-banged lines: the hardware does the bit work for one 16-bit word.
//
// Control (EE_CTL)
//   bits 15..0  word address                                            RW
//   bit 16      WRITE: 1 writes EE_DATA to the word, 0 reads it          RW
//   bit 30      ERROR: the last command did nothing (below)              RO
//   bit 31      START/BUSY: writing 1 starts a command; reads 1 until    RW, self-clearing
//               it has finished
// Data (EE_DATA): bits 15..0, the word to write, or the word read once BUSY has cleared.
//
// The address reaches the part as its own address lines do: a Microwire part takes the low
// address bits it has, an SPI part the byte address 2 x word modulo its size. So the words of a
// part repeat every part-size words: a word written at w reads back at w + size as well.
//
// A read costs the bits of its instruction at 1 MHz. A write sends write enable (Microwire
// EWEN, SPI WREN) and the write, stays busy until the part's self-timed cycle has ended, and
// then puts back the part's write-disabled state (Microwire EWDS when the part was disabled
// before). ERROR is set, and nothing is sent, when there is no part, when software holds the
// bit-banged lines (their grant), or under refuse-command. A START while BUSY is ignored.
// Faults: interface-busy (BUSY from then on), refuse-command; the part's own faults act as
// usual (a refused write enable leaves the word unchanged, without ERROR).
#pragma once

#include <cstdint>
#include <functional>

#include "platform/sim/devices/faults.h"
#include "platform/sim/devices/microwire_eeprom.h"
#include "platform/sim/devices/spi_eeprom.h"

namespace sim::dev {

namespace eeword {
constexpr uint32_t kAddressMask = 0xFFFF;
constexpr uint32_t kWrite = 1u << 16;
constexpr uint32_t kError = 1u << 30;
constexpr uint32_t kStart = 1u << 31;
constexpr uint64_t kBitNs = 1000;
}  // namespace eeword

class EepromWordAccess {
  public:
    // One of the parts (or neither).
    EepromWordAccess(MicrowireEeprom* microwire, SpiEeprom* spi) : mw_(microwire), spi_(spi) {}

    uint32_t ReadControl();
    // The whole register after the write; bit 31 set starts a command.
    void WriteControl(uint32_t value);
    uint32_t ReadData();
    void WriteData(uint32_t value);

    InterfaceFaults& faults() { return faults_; }
    // True while software holds the bit-banged lines of the part.
    void SetBlocked(std::function<bool()> blocked) { blocked_ = std::move(blocked); }

    struct Stats {
        uint64_t reads = 0;
        uint64_t writes = 0;
        uint64_t errors = 0;
        uint64_t ignored = 0;  // START while busy
    };
    const Stats& stats() const { return stats_; }

  private:
    bool PartBusy() const;
    bool Busy();
    void Settle();

    MicrowireEeprom* mw_;
    SpiEeprom* spi_;
    InterfaceFaults faults_;
    std::function<bool()> blocked_;
    Stats stats_;

    uint32_t fields_ = 0;
    uint16_t data_ = 0;
    bool error_ = false;

    enum class Phase { kIdle, kRead, kWrite, kWriteCycle };
    Phase phase_ = Phase::kIdle;
    uint64_t notBeforeNs_ = 0;
    uint32_t word_ = 0;
    uint16_t value_ = 0;
    bool restoreDisabled_ = false;
};

}  // namespace sim::dev
