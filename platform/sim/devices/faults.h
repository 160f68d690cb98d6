// Fault injection for device models.
//
// A fault names one persistent memory of the function and what goes wrong with it:
//
//     <memory>.<fault>[=<n>]
//
// <memory> is a memory of the function as named in machine.json ("flash", "eeprom", ...).
// <fault> is one of:
//
//   stuck-busy           the part's busy indication (status bit, ready/busy line, toggle bit)
//                        sets with its next program or erase and never clears again; the part
//                        then accepts nothing but status reads
//   refuse-write-enable  write-enable commands (SPI WREN/EWSR, Microwire EWEN) are ignored, and a
//                        parallel part refuses its program and erase command sequences
//   program-no-effect    program commands run, busy for their usual time, and change no bit
//   power-cut=<n>        the first <n> program or erase operations (counted from when the fault
//                        is given) complete; the part loses power during the next one, which is
//                        left half done (half of its bytes), and from then on answers nothing
//                        (its data line floats high, so it reads as all ones) and changes
//                        nothing; the file keeps what was written
//   no-grant             the adapter never grants software access to the memory (request/grant
//                        bits of its access register); the part itself is fine
//
// Only power-cut takes a number (decimal, 0 cuts power during the first operation). The same
// grammar serves machine.json's "faults" list and Device::InjectFault (simctl fault). A fault
// given at run time acts from the next access on; faults are not stored by the model.
#pragma once

#include <cstdint>
#include <string>

namespace sim::dev {

enum class FaultKind { kStuckBusy, kRefuseWriteEnable, kProgramNoEffect, kPowerCut, kNoGrant };

struct Fault {
    std::string memory;
    FaultKind kind = FaultKind::kStuckBusy;
    uint64_t count = 0;  // power-cut only
};

// Parses one fault. False with a message naming the fault text and the known faults otherwise.
bool ParseFault(const std::string& spec, Fault* out, std::string* error);
const char* FaultName(FaultKind kind);
// "stuck-busy, refuse-write-enable, program-no-effect, power-cut=<n>, no-grant"
std::string KnownFaults();

// Fault state of one NVM part; the part consults it at every write enable, program and erase.
class PartFaults {
  public:
    // Takes the part-level faults; no-grant belongs to the adapter and is refused here.
    bool Apply(FaultKind kind, uint64_t count, std::string* error);

    bool stuckBusy() const { return stuckBusy_; }
    bool refuseWriteEnable() const { return refuseWriteEnable_; }
    bool programNoEffect() const { return programNoEffect_; }
    bool powerLost() const { return powerLost_; }

    // How a program or erase that is about to start ends: completely, half done (the power cut
    // strikes during it; powerLost() is true from now on) or not at all (no power).
    enum class Outcome { kFull, kPartial, kLost };
    Outcome BeginOperation();
    uint64_t operations() const { return operations_; }

  private:
    bool stuckBusy_ = false;
    bool refuseWriteEnable_ = false;
    bool programNoEffect_ = false;
    bool powerCutArmed_ = false;
    uint64_t powerCutAfter_ = 0;
    bool powerLost_ = false;
    uint64_t operations_ = 0;
};

}  // namespace sim::dev
