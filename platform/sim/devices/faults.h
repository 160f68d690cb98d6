// Fault injection for device models.
//
// A fault names one persistent memory of the function and what goes wrong with it:
//
//     <memory>.<fault>[=<n>]
//
// <memory> is a memory of the function as named in machine.json ("flash", "eeprom", "otp",
// "phy_flash", ...); for the "pcie-bridge" model it is "slot", the bridge's hot-plug slot.
// <fault> is one of the kinds of the table in faults.cpp (kKnown), which says what goes wrong
// with each: the parts' and their interfaces' faults for every memory, the events of a bridge's
// "slot", and the faults of the "frames" of a port's receive path (frame_faults.h).
// KnownFaults() names them; docs/machine.md and docs/models.md tell them to users.
//
// The number of a kind that takes one (the table says which) is decimal; power-cut=0 cuts power
// during the first operation. The same grammar serves machine.json's "faults" list and
// Device::InjectFault (simctl fault). A fault given at run time acts from the next access on;
// faults are not stored by the model. A model refuses, with a message, a fault that its memory
// does not take.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "platform/base/killpoints.h"

namespace sim::dev {

// Where a part tells of a command its driver should never have sent (a write without write
// enable or ownership, a command while busy, a write into a protected area); the model that holds
// the part forwards it to its machine (Host::Violation).
using ViolationSink = std::function<void(const char* what)>;

enum class FaultKind {
    kStuckBusy,
    kRefuseWriteEnable,
    kProgramNoEffect,
    kPowerCut,
    kKill,
    kNoGrant,
    kSemaphoreStuck,
    kInterfaceBusy,
    kRefuseCommand,
    kAttentionButton,
    kCardRemoved,
    kCardInserted,
    kPowerFault,
    kDropFrame,
    kDropFramesFrom,
    kCorruptFrame,
    kCrcErrorFrame,
    kForeignFrame,
    kNoVlanStrip,
    kVlanLeak,
    kChecksumBlind,
    kNoChecksumInsert,
    kNoSteering,
    kNoCmTag,
    kNoNfsType,
    kNoSecurity,
    kNoCoalesce,
    kNoFcoeRedirect,
    kAcceptAll,
    kRssWrongQueue,
    kFiveTupleIgnored,
    kSteerwellIgnored,
    kTunnelIgnored,
    kNoInnerChecksum,
};

struct Fault {
    std::string memory;
    FaultKind kind = FaultKind::kStuckBusy;
    uint64_t count = 0;  // power-cut, kill and the frame faults
};

// Parses one fault. False with a message naming the fault text and the known faults otherwise.
bool ParseFault(const std::string& spec, Fault* out, std::string* error);
const char* FaultName(FaultKind kind);
// "stuck-busy, refuse-write-enable, program-no-effect, power-cut=<n>, no-grant, ..."
std::string KnownFaults();

// "a, b and c": how a refusal names what a model takes.
std::string ListOf(const std::vector<std::string>& names);

// A model's faults of one of its parts kept as one table: each row names a fault, by its kind or
// by its whole text, and the model's flag it sets. The model takes a fault through its row and
// refuses any other with a message made from the same rows, so what a model takes and what its
// refusal says it takes cannot part.
struct KindFlag {
    FaultKind kind;
    bool* flag;
};
struct NamedFlag {
    const char* name;
    bool* flag;
};
// Sets the flag of the row of `kind`; otherwise false, with "<who> a, b and c" in *error (`who`
// says whose faults they are: "the firmware takes").
bool TakeKind(std::span<const KindFlag> rows, FaultKind kind, const std::string& who,
              std::string* error);
// Sets the flag of the row named `spec`; false (nothing changed) when no row is.
bool TakeNamed(std::span<const NamedFlag> rows, const std::string& spec);
// The rows' faults as a refusal names them ("interface-busy and refuse-command"); for named
// rows without their first `skip` characters (a common "qav." left out).
std::string NamesOf(std::span<const KindFlag> rows);
std::string NamesOf(std::span<const NamedFlag> rows, size_t skip = 0);
// Faults by kind as a refusal names what a part takes, a count where one is due
// ("no-grant, stuck-busy and power-cut=<n>").
std::string NamesOf(std::span<const FaultKind> kinds);

// Fault state of one NVM part; the part consults it at every write enable, program and erase.
class PartFaults {
  public:
    // Takes the part-level faults; the others belong to the adapter or its interfaces and are
    // refused here.
    bool Apply(FaultKind kind, uint64_t count, std::string* error);

    bool stuckBusy() const { return stuckBusy_; }
    bool refuseWriteEnable() const { return refuseWriteEnable_; }
    bool programNoEffect() const { return programNoEffect_; }
    // Inline: asked several times for each byte a part moves.
    bool powerLost() const { return powerLost_ || memoryLost_->load(std::memory_order_relaxed); }
    // The part's memory file can be lost under it (cut short by another program): from then on
    // the part is as one that lost its power.
    void WatchMemory(const std::atomic<bool>* lost) {
        memoryLost_ = lost != nullptr ? lost : &kNeverLost;
    }

    // How a program or erase that is about to start ends: completely, half done (the power cut
    // strikes during it; powerLost() is true from now on) or not at all (no power). A kill that
    // is due ends the process here, before the operation.
    enum class Outcome { kFull, kPartial, kLost };
    // Inline: a pass programs millions of times.
    Outcome BeginOperation() {
        if (powerLost()) return Outcome::kLost;
        if (killArmed_ && operations_ >= killAfter_) KillProcess();
        if (powerCutArmed_ && operations_ >= powerCutAfter_) {
            powerLost_ = true;
            return Outcome::kPartial;
        }
        // The part's memory file is shared with every process of the machine: a process may be
        // killed here, with the operations before this one done and this one not begun.
        plat::KillPoint();
        ++operations_;
        if (powerCutArmed_) CountArmedOperation();
        return Outcome::kFull;
    }
    uint64_t operations() const { return operations_; }

  private:
    // Counts an operation of a part with a power cut armed, for ROMSMITH_SIM_OPERATIONS.
    static void CountArmedOperation();
    // Ends the process as a kill -9 does (the kill fault's count is reached).
    [[noreturn]] static void KillProcess();

    bool stuckBusy_ = false;
    bool refuseWriteEnable_ = false;
    bool programNoEffect_ = false;
    bool powerCutArmed_ = false;
    uint64_t powerCutAfter_ = 0;
    bool killArmed_ = false;
    uint64_t killAfter_ = 0;
    bool powerLost_ = false;
    // A part without a watched memory file: one that is never lost.
    static constexpr std::atomic<bool> kNeverLost{false};
    const std::atomic<bool>* memoryLost_ = &kNeverLost;
    uint64_t operations_ = 0;
};

// Fault state of a command interface in front of a memory (interface-busy, refuse-command).
struct InterfaceFaults {
    bool busy = false;
    bool refuse = false;
    // Its rows (KindFlag), which Apply takes and a model's refusal names.
    std::array<KindFlag, 2> Rows() {
        return {{{FaultKind::kInterfaceBusy, &busy}, {FaultKind::kRefuseCommand, &refuse}}};
    }
    // Takes interface-busy and refuse-command; false (nothing changed) for any other kind.
    bool Apply(FaultKind kind) { return TakeKind(Rows(), kind, "", nullptr); }
};

}  // namespace sim::dev
