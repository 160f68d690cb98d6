// Fault injection for device models.
//
// A fault names one persistent memory of the function and what goes wrong with it:
//
//     <memory>.<fault>[=<n>]
//
// <memory> is a memory of the function as named in machine.json ("flash", "eeprom", "otp",
// "phy_flash", ...); for the "pcie-bridge" model it is "slot", the bridge's hot-plug slot.
// <fault> is one of:
//
//   stuck-busy           the part's busy indication (status bit, ready/busy line, toggle bit)
//                        sets with its next program or erase and never clears again; the part
//                        then accepts nothing but status reads (and what a driver sends it once
//                        its wait ran out is no violation)
//   refuse-write-enable  write-enable commands (SPI WREN/EWSR, Microwire EWEN) are ignored, and a
//                        part without write enable (parallel flash, DataFlash, the PHY's EEPROM)
//                        refuses its program and erase commands; the driver that asked for
//                        write enable broke no rule, so the refused write is no violation
//   program-no-effect    program commands run, busy for their usual time, and change no bit
//   power-cut=<n>        the first <n> program or erase operations (counted from when the fault
//                        is given) complete; the part loses power during the next one, which is
//                        left half done (half of its bytes), and from then on answers nothing
//                        (its data line floats high, so it reads as all ones) and changes
//                        nothing; the file keeps what was written. With
//                        ROMSMITH_SIM_OPERATIONS=<file> in its environment, a process writes to
//                        that file, when it ends, how many operations its parts with a power cut
//                        armed completed (a cut that never strikes counts a whole update)
//   kill=<n>             the first <n> program or erase operations (counted from when the fault
//                        is given) complete, and the process that drives the part ends with
//                        SIGKILL as it starts the next one: a program killed while the part
//                        worked on its n-th operation, which the part finished, as a flash
//                        finishes an erase its host no longer waits for
//   no-grant             the adapter never grants software access to the memory (request/grant
//                        bits of its access register, and the flash ownership semaphore); the
//                        part itself is fine
//   semaphore-stuck      the firmware's bits of the memory in the adapter's software/firmware
//                        semaphore stay set for good (a firmware that stopped while it held
//                        them); access itself is granted as usual
//   interface-busy       the command interface in front of the memory (the software flash
//                        registers, the EEPROM word register, the OTP register, a PHY's NVR
//                        command register or EEPROM command registers) shows busy from now on
//                        and finishes nothing; the part itself is fine. On a bridge's slot: no
//                        slot command completes any more (command completed never sets)
//   refuse-command       that interface refuses every command: the software flash registers
//                        read back "not accepted" (bit 28 clear), the EEPROM word and OTP
//                        registers end each command with their error bit, a PHY's NVR and EEPROM
//                        command registers finish each command at once without reaching the
//                        part (the data registers keep what they held). On a bridge's slot:
//                        slot control writes are ignored (the register keeps its value and no
//                        command completes)
//
// and, for a bridge's "slot" only, events that the slot's hardware reports:
//
//   attention-button     the attention button is pressed (slot status bit 0)
//   card-removed         the card leaves the slot (presence detect state clears, presence detect
//                        changed sets)
//   card-inserted        a card enters the slot (presence detect state and changed set)
//   power-fault          the power controller detects a fault (slot status bit 1)
//
// and, for the "frames" of a port's receive path (frame_faults.h), what the n-th frame that
// comes back to the port suffers:
//
//   drop=<n>, drop-from=<n>, corrupt=<n>, crc-error=<n>, foreign=<n>
//
// and, from when they are given, what the port's receive offloads get wrong: no-vlan-strip,
// vlan-leak, checksum-blind, no-checksum-insert, no-steering, no-nfs-type, no-cm-tag,
// no-security, no-coalesce, no-fcoe-redirect, accept-all, rss-wrong-queue, five-tuple-ignored,
// steerwell-ignored, tunnel-ignored, no-inner-checksum
// (frame_faults.h)
//
// Only power-cut, kill and the frame faults take a number (decimal; power-cut=0 cuts power during
// the first operation). The same
// grammar serves machine.json's "faults" list and Device::InjectFault (simctl fault). A fault
// given at run time acts from the next access on; faults are not stored by the model. A model
// refuses, with a message, a fault that its memory does not take.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "platform/win/killpoints.h"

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
