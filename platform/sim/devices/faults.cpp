#include "platform/sim/devices/faults.h"

#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/base/killpoints.h"

namespace sim::dev {

namespace {

// The operations of the parts with a power cut armed, in this process, and where to tell their
// number when the process ends (nullptr: nobody asked).
std::atomic<uint64_t> g_armedOperations{0};
const char* const g_operationsFile = std::getenv("ROMSMITH_SIM_OPERATIONS");

void TellArmedOperations() {
    if (std::FILE* f = std::fopen(g_operationsFile, "w")) {
        std::fprintf(f, "%llu\n", static_cast<unsigned long long>(g_armedOperations.load()));
        std::fclose(f);
    }
}

struct Known {
    const char* name;
    FaultKind kind;
    bool takesCount;
};

// Every fault kind the grammar knows, with what goes wrong; the one list of them (KnownFaults()
// names them, and the docs' tests hold the pages to it).
constexpr Known kKnown[] = {
    // The part's busy indication (status bit, ready/busy line, toggle bit) sets with its next
    // program or erase and never clears again; the part then accepts nothing but status reads
    // (and what a driver sends it once its wait ran out is no violation).
    {"stuck-busy", FaultKind::kStuckBusy, false},
    // Write-enable commands (SPI WREN/EWSR, Microwire EWEN) are ignored, and a part without write
    // enable (parallel flash, DataFlash, the PHY's EEPROM) refuses its program and erase
    // commands; the driver that asked for write enable broke no rule, so the refused write is no
    // violation.
    {"refuse-write-enable", FaultKind::kRefuseWriteEnable, false},
    // Program commands run, busy for their usual time, and change no bit.
    {"program-no-effect", FaultKind::kProgramNoEffect, false},
    // =<n>: the first <n> program or erase operations (counted from when the fault is given)
    // complete; the part loses power during the next one, which is left half done (half of its
    // bytes), and from then on answers nothing (its data line floats high, so it reads as all
    // ones) and changes nothing; the file keeps what was written. With
    // ROMSMITH_SIM_OPERATIONS=<file> in its environment, a process writes to that file, when it
    // ends, how many operations its parts with a power cut armed completed (a cut that never
    // strikes counts a whole update).
    {"power-cut", FaultKind::kPowerCut, true},
    // =<n>: the first <n> program or erase operations (counted from when the fault is given)
    // complete, and the process that drives the part ends with SIGKILL as it starts the next
    // one: a program killed while the part worked on its n-th operation, which the part
    // finished, as a flash finishes an erase its host no longer waits for.
    {"kill", FaultKind::kKill, true},
    // The adapter never grants software access to the memory (request/grant bits of its access
    // register, and the flash ownership semaphore); the part itself is fine.
    {"no-grant", FaultKind::kNoGrant, false},
    // The firmware's bits of the memory in the adapter's software/firmware semaphore stay set for
    // good (a firmware that stopped while it held them); access itself is granted as usual.
    {"semaphore-stuck", FaultKind::kSemaphoreStuck, false},
    // The command interface in front of the memory (the software flash registers, the EEPROM word
    // register, the OTP register, a PHY's NVR command register or EEPROM command registers) shows
    // busy from now on and finishes nothing; the part itself is fine. On a bridge's slot: no slot
    // command completes any more (command completed never sets).
    {"interface-busy", FaultKind::kInterfaceBusy, false},
    // That interface refuses every command: the software flash registers read back "not
    // accepted" (bit 28 clear), the EEPROM word and OTP registers end each command with their
    // error bit, a PHY's NVR and EEPROM command registers finish each command at once without
    // reaching the part (the data registers keep what they held). On a bridge's slot: slot
    // control writes are ignored (the register keeps its value and no command completes).
    {"refuse-command", FaultKind::kRefuseCommand, false},
    // Events a bridge's "slot" reports: the attention button is pressed (slot status bit 0); the
    // card leaves the slot (presence detect state clears, presence detect changed sets); a card
    // enters the slot (presence detect state and changed set); the power controller detects a
    // fault (slot status bit 1).
    {"attention-button", FaultKind::kAttentionButton, false},
    {"card-removed", FaultKind::kCardRemoved, false},
    {"card-inserted", FaultKind::kCardInserted, false},
    {"power-fault", FaultKind::kPowerFault, false},
    // The "frames" of a port's receive path (frame_faults.h), for the n-th frame that comes back
    // to the port: it is lost; it and every frame after it are lost (a port that stops
    // receiving); it arrives with its byte 60 (its last byte when it is shorter) inverted; it
    // arrives intact with the CRC-error bit of its receive descriptor set; a frame from and to
    // other addresses arrives just before it.
    {"drop", FaultKind::kDropFrame, true},
    {"drop-from", FaultKind::kDropFramesFrom, true},
    {"corrupt", FaultKind::kCorruptFrame, true},
    {"crc-error", FaultKind::kCrcErrorFrame, true},
    {"foreign", FaultKind::kForeignFrame, true},
    // And for good from when they are given, what the port's receive and transmit offloads get
    // wrong:
    // a tagged frame keeps its tag and its descriptor reports none, though tag stripping is on;
    {"no-vlan-strip", FaultKind::kNoVlanStrip, false},
    // the VLAN filter passes every tagged frame, whatever its ID;
    {"vlan-leak", FaultKind::kVlanLeak, false},
    // the receive side reports every checksum and SCTP CRC it checks good;
    {"checksum-blind", FaultKind::kChecksumBlind, false},
    // the transmit side sends frames without the checksums and SCTP CRCs their descriptors ask it
    // to fill in (and FCoE frames without their FC CRC);
    {"no-checksum-insert", FaultKind::kNoChecksumInsert, false},
    // the receive side's queue steering (pools by destination address, traffic classes,
    // ethertype filters) sends every frame to the queue it would take without them;
    {"no-steering", FaultKind::kNoSteering, false},
    // the transmit side sends frames without the congestion-management tag it is set to insert;
    {"no-cm-tag", FaultKind::kNoCmTag, false},
    // the receive side never marks an NFS frame's packet type;
    {"no-nfs-type", FaultKind::kNoNfsType, false},
    // the MAC and IP security engines let every frame pass untouched: no integrity check value
    // is written and none is recognised on receive;
    {"no-security", FaultKind::kNoSecurity, false},
    // receive coalescing delivers every segment as it came;
    {"no-coalesce", FaultKind::kNoCoalesce, false},
    // FCoE frames go where other frames go, whatever their exchange id;
    {"no-fcoe-redirect", FaultKind::kNoFcoeRedirect, false},
    // the address filters take every frame, as if promiscuous;
    {"accept-all", FaultKind::kAcceptAll, false},
    // receive-side scaling places a frame on the queue after the one its redirection entry names
    // (its hash and type are still right);
    {"rss-wrong-queue", FaultKind::kRssWrongQueue, false},
    // the five-tuple filters steer nothing;
    {"five-tuple-ignored", FaultKind::kFiveTupleIgnored, false},
    // the perfect-match flow filters steer nothing;
    {"steerwell-ignored", FaultKind::kSteerwellIgnored, false},
    // the cloud (tunnel) filters steer no NVGRE or VXLAN frame;
    {"tunnel-ignored", FaultKind::kTunnelIgnored, false},
    // the transmit side fills in the outer checksums of a tunnelled frame but none of its inner
    // frame's.
    {"no-inner-checksum", FaultKind::kNoInnerChecksum, false},
};

bool ParseCount(const std::string& text, uint64_t* out) {
    if (text.empty() || text.size() > 19) return false;
    uint64_t v = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
        v = v * 10 + static_cast<uint64_t>(c - '0');
    }
    *out = v;
    return true;
}

}  // namespace

void PartFaults::CountArmedOperation() {
    if (g_operationsFile == nullptr) return;
    static const bool told = std::atexit(TellArmedOperations) == 0;
    (void)told;
    g_armedOperations.fetch_add(1, std::memory_order_relaxed);
}

const char* FaultName(FaultKind kind) {
    for (const Known& k : kKnown)
        if (k.kind == kind) return k.name;
    return "?";
}

std::string KnownFaults() {
    std::string s;
    for (const Known& k : kKnown) {
        if (!s.empty()) s += ", ";
        s += k.name;
        if (k.takesCount) s += "=<n>";
    }
    return s;
}

bool ParseFault(const std::string& spec, Fault* out, std::string* error) {
    auto fail = [&](const std::string& why) {
        if (error)
            *error = "bad fault '" + spec + "': " + why +
                     " (expected <memory>.<fault>[=<n>], faults: " + KnownFaults() + ")";
        return false;
    };
    size_t dot = spec.find('.');
    if (dot == std::string::npos || dot == 0) return fail("no memory name");
    std::string rest = spec.substr(dot + 1);
    std::string name = rest;
    std::string count;
    bool hasCount = false;
    if (size_t eq = rest.find('='); eq != std::string::npos) {
        name = rest.substr(0, eq);
        count = rest.substr(eq + 1);
        hasCount = true;
    }
    for (const Known& k : kKnown) {
        if (name != k.name) continue;
        Fault f;
        f.memory = spec.substr(0, dot);
        f.kind = k.kind;
        if (k.takesCount) {
            if (!hasCount || !ParseCount(count, &f.count))
                return fail(std::string(k.name) + " needs a decimal count");
        } else if (hasCount) {
            return fail(std::string(k.name) + " takes no value");
        }
        if (out) *out = f;
        return true;
    }
    return fail("unknown fault '" + name + "'");
}

std::string ListOf(const std::vector<std::string>& names) {
    std::string s;
    for (size_t i = 0; i < names.size(); ++i) {
        if (i != 0) s += i + 1 == names.size() ? " and " : ", ";
        s += names[i];
    }
    return s;
}

std::string NamesOf(std::span<const KindFlag> rows) {
    std::vector<std::string> names;
    for (const KindFlag& row : rows) names.push_back(FaultName(row.kind));
    return ListOf(names);
}

std::string NamesOf(std::span<const NamedFlag> rows, size_t skip) {
    std::vector<std::string> names;
    for (const NamedFlag& row : rows)
        names.push_back(std::strlen(row.name) > skip ? row.name + skip : row.name);
    return ListOf(names);
}

std::string NamesOf(std::span<const FaultKind> kinds) {
    std::vector<std::string> names;
    for (FaultKind kind : kinds)
        for (const Known& k : kKnown)
            if (k.kind == kind) names.push_back(std::string(k.name) + (k.takesCount ? "=<n>" : ""));
    return ListOf(names);
}

bool TakeKind(std::span<const KindFlag> rows, FaultKind kind, const std::string& who,
              std::string* error) {
    for (const KindFlag& row : rows)
        if (row.kind == kind) {
            *row.flag = true;
            return true;
        }
    if (error) *error = who + " " + NamesOf(rows);
    return false;
}

bool TakeNamed(std::span<const NamedFlag> rows, const std::string& spec) {
    for (const NamedFlag& row : rows)
        if (spec == row.name) {
            *row.flag = true;
            return true;
        }
    return false;
}

bool PartFaults::Apply(FaultKind kind, uint64_t count, std::string* error) {
    switch (kind) {
        case FaultKind::kStuckBusy:
            stuckBusy_ = true;
            return true;
        case FaultKind::kRefuseWriteEnable:
            refuseWriteEnable_ = true;
            return true;
        case FaultKind::kProgramNoEffect:
            programNoEffect_ = true;
            return true;
        case FaultKind::kPowerCut:
            powerCutArmed_ = true;
            powerCutAfter_ = operations_ + count;
            return true;
        case FaultKind::kKill:
            killArmed_ = true;
            killAfter_ = operations_ + count;
            return true;
        default:
            break;
    }
    if (error) *error = std::string("a memory part takes no fault '") + FaultName(kind) + "'";
    return false;
}

void PartFaults::KillProcess() {
    std::raise(SIGKILL);
    std::abort();  // not reached: SIGKILL cannot be caught
}

}  // namespace sim::dev
