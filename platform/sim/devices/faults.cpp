#include "platform/sim/devices/faults.h"

#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/win/killpoints.h"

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

constexpr Known kKnown[] = {
    {"stuck-busy", FaultKind::kStuckBusy, false},
    {"refuse-write-enable", FaultKind::kRefuseWriteEnable, false},
    {"program-no-effect", FaultKind::kProgramNoEffect, false},
    {"power-cut", FaultKind::kPowerCut, true},
    {"kill", FaultKind::kKill, true},
    {"no-grant", FaultKind::kNoGrant, false},
    {"semaphore-stuck", FaultKind::kSemaphoreStuck, false},
    {"interface-busy", FaultKind::kInterfaceBusy, false},
    {"refuse-command", FaultKind::kRefuseCommand, false},
    {"attention-button", FaultKind::kAttentionButton, false},
    {"card-removed", FaultKind::kCardRemoved, false},
    {"card-inserted", FaultKind::kCardInserted, false},
    {"power-fault", FaultKind::kPowerFault, false},
    {"drop", FaultKind::kDropFrame, true},
    {"drop-from", FaultKind::kDropFramesFrom, true},
    {"corrupt", FaultKind::kCorruptFrame, true},
    {"crc-error", FaultKind::kCrcErrorFrame, true},
    {"foreign", FaultKind::kForeignFrame, true},
    {"no-vlan-strip", FaultKind::kNoVlanStrip, false},
    {"vlan-leak", FaultKind::kVlanLeak, false},
    {"checksum-blind", FaultKind::kChecksumBlind, false},
    {"no-checksum-insert", FaultKind::kNoChecksumInsert, false},
    {"no-steering", FaultKind::kNoSteering, false},
    {"no-cm-tag", FaultKind::kNoCmTag, false},
    {"no-nfs-type", FaultKind::kNoNfsType, false},
    {"no-security", FaultKind::kNoSecurity, false},
    {"no-coalesce", FaultKind::kNoCoalesce, false},
    {"no-fcoe-redirect", FaultKind::kNoFcoeRedirect, false},
    {"accept-all", FaultKind::kAcceptAll, false},
    {"rss-wrong-queue", FaultKind::kRssWrongQueue, false},
    {"five-tuple-ignored", FaultKind::kFiveTupleIgnored, false},
    {"steerwell-ignored", FaultKind::kSteerwellIgnored, false},
    {"tunnel-ignored", FaultKind::kTunnelIgnored, false},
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
