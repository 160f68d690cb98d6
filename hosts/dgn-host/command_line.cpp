// dgn-host's command line: the commands, the options each reads, and the checks of every count
// and mode against what the test can do, before any adapter is opened. An option a command does
// not read is refused rather than ignored, so that what a user asked for is what runs.
#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "dgn/src/dgndispatch.h"
#include "dgn/src/dgnieee.h"
#include "dgn/src/dgnpacket.h"
#include "dgn/src/dgntesttypes.h"
#include "dgn/src/dgntxrx.h"
#include "hosts/dgn-host/host.h"
#include "hosts/support/host_support.h"

namespace dgnhost {

// This text is written by hand and nothing checks it against the code. A new command or option
// also needs its row in kCommands or kOptions and, for an option, its branch in Parse. Defaults
// and ranges quoted here are repeated from Options and from the checks in Parse, so a changed
// limit has to be changed in both places and in the error message.
const char* const kUsage =
    "usage: dgn-host [--root DIR] [--json] COMMAND\n"
    "       dgn-host --help                 this text\n"
    "  list                                 the adapters and the tests each can run\n"
    "  names                                the test types and their names\n"
    "  run --pci LOC --type N               one test by its type\n"
    "  link --pci LOC                       the link test\n"
    "  lockstep --pci LOC [OPTIONS]         lock-step transmit and receive (test slot 40)\n"
    "  transmit --pci LOC [OPTIONS]         the transmit test\n"
    "  txrx --pci LOC [OPTIONS]             transmit and receive (test slot 34): the same\n"
    "                                       packet (pattern 0 unless --pattern is given) sent\n"
    "                                       again and again, what comes back taken\n"
    "  blast --pci LOC [OPTIONS]            a blast of frames (default 10000) with its rate\n"
    "  throughput --pci LOC --peer LOC [OPTIONS]  the same, with the rate against the line's;\n"
    "                                       the peer counts what arrives (fails when a frame\n"
    "                                       does not)\n"
    "  dump --pci LOC [--peer LOC]          transmit and dump what comes back wrong (from a\n"
    "                                       responder on the peer)\n"
    "  responder --pci LOC                  the responder, until cancelled or told to stop\n"
    "  network --pci LOC [--peer LOC]       the network test (type 12), a responder on the peer\n"
    "  sender --pci LOC --peer LOC          the sender test towards a responder on the peer\n"
    "  dual --pci LOC --peer LOC            sender and responder in turn on the two ports\n"
    "  peer --pci LOC --peer LOC            the dual test at every speed both ports can run\n"
    "  timesync --pci LOC --peer LOC        time-sync master on LOC, slave on the peer\n"
    "  script --pci LOC --file PATH         a register script: the failing compare's line,\n"
    "                                       offset and value read\n"
    "  cable --pci LOC                      the cable-quality measurement: the quality, the\n"
    "                                       nearest fault and each pair (fails on a fault)\n"
    "  ieee --pci LOC --test N [--cancel-after MS]  an IEEE conformance test mode (1 to 46, 50,\n"
    "                                       51), held for MS milliseconds of the machine's clock\n"
    "                                       (default 10000), with the PHY's control registers\n"
    "                                       during and after it\n"
    "  loopback --pci LOC --mode MODE [OPTIONS]  a loopback test in one mode: mac, phy, pcs,\n"
    "                                       switch, transceiver, or test (the adapter's own)\n"
    "  iwarp --pci LOC                      the iWARP loopback test of the protocol engine\n"
    "                                       (test slot 101)\n"
    "  breaker --pci LOC [--registers]      the circuit-breaker test of the manageability\n"
    "                                       traffic filters (test slot 51); with --registers\n"
    "                                       their write/read register test instead (1 GbE\n"
    "                                       MAC id 60)\n"
    "  propagation --pci LOC                the interrupt propagation test: one cause must\n"
    "                                       reach the system as an interrupt (1 GbE,\n"
    "                                       first-generation 10 GbE, 10/100)\n"
    "  modes --pci LOC                      the modes 0 to 3 the mode-bit check (test slot 44)\n"
    "                                       answers yes to\n"
    "  aligned --pci LOC                    whether an iWARP port's lanes are in sync and\n"
    "                                       aligned (fails when not; no test slot)\n"
    "  firmware --pci LOC                   the firmware-interface test: the null command of\n"
    "                                       the host interface (test slot 46)\n"
    "  rmx --pci LOC                        the management engine's status: its state, the\n"
    "                                       detail code and the firmware state (test slot 48)\n"
    "  overheat --pci LOC                   the overheat check (test slot 97)\n"
    "  ttl --pci LOC                        the time from a link reset to a link that stays up\n"
    "                                       (fails when no stable link came)\n"
    "  ipsec --pci LOC                      the IP-security known-answer test of a 10/100\n"
    "                                       adapter's engine (no test slot)\n"
    "  fcoe-crc --pci LOC                   the FCoE transmit CRC test: FCoE frames sent without\n"
    "                                       their FC CRC must come back with it (test slot 75)\n"
    "  vf-to-vf --pci LOC                   the 40 GbE VF-to-VF test: eight frames from a\n"
    "                                       first VF to a second through the port's switch\n"
    "                                       (no test slot)\n"
    "options of run:\n"
    "  --counts N,N,...       packets per speed of the external loopback (type 8, which needs\n"
    "                         them), in the family's order (10, 100, 1000 Mbit/s, 2.5, 10,\n"
    "                         40 Gbit/s); 0 skips a speed\n"
    "options of every test command:\n"
    "  --progress MS          print the packet counts every MS milliseconds to standard error\n"
    "  --seed N               seed the random sizes and contents of the frames with N, the seed\n"
    "                         a run prints first, to send its frames again (default: the time\n"
    "                         of day)\n"
    "options of run (a type whose test takes a cancel), link, the frame commands, dump,\n"
    "responder, network, sender, dual, peer, timesync, ieee, ttl and fcoe-crc:\n"
    "  --cancel-after MS      stop the test after MS milliseconds (of the machine's clock), at\n"
    "                         its next frame or step\n"
    "options of lockstep, transmit, txrx, loopback, blast, throughput, sender and dual:\n"
    "  --packets N            packets to send, 1 to 4294967294 (default 2000; blast and\n"
    "                         throughput 10000; 0: until --cancel-after stops the test);\n"
    "                         dump takes it too\n"
    "  --size N               frame size, 14 to 16384 (default 1008)\n"
    "  --random MIN-MAX       random frame sizes\n"
    "  --format N --pattern N packet format and payload pattern (default 2 and 1)\n"
    "  --data-crc             stamp and check a data CRC\n"
    "  --no-verify            do not compare what comes back\n"
    "  --continue-on-missing  go on past a missing packet\n"
    "  --continue-on-error    go on past a corrupted packet\n"
    "  --stop-on-crc-error    count a frame with a CRC error in its descriptor as bad\n"
    "  --ignore-link          do not wait for link (also dump and timesync)\n"
    "options of lockstep, transmit, txrx, blast and throughput:\n"
    "  --loopback MODE        none, mac, phy, transceiver, external, or a number 0 to 7 (link\n"
    "                         settings)\n"
    "options of txrx:\n"
    "  --threads N            transmit and receive on threads of their own when N > 1\n"
    "options of loopback:\n"
    "  --ieee-statistics      also the family's IEEE counters afterwards (test slot 11)\n"
    "options of timesync:\n"
    "  --duration MS          how long both run (default 3000 ms of the machine's clock)\n"
    "  --interval MS          between two Syncs (default 125)\n"
    "  --samples N            samples before a frequency correction (default 8)\n"
    "  --no-adjust            measure only\n";

namespace {

// The groups of options; a command names the groups it reads.
enum : uint32_t {
    // Each group is one bit of a 32-bit mask, and the order of the bits has no meaning. Bits 0 to
    // 18 are all in use, so a new group starts at 19. kPeerNeeded and kNoAdapter belong to no
    // option: they are properties of a command that Check tests by themselves.
    kTiming = 1u << 0,   // --progress
    kCancel = 1u << 17,  // --cancel-after: the command's test takes a cancel word
    kPackets = 1u << 1,  // --packets
    kFrames = 1u << 2,   // what the frames are and how they are judged
    kLoopbackMode = 1u << 3,
    kIgnoreLink = 1u << 4,
    kThreads = 1u << 5,
    kType = 1u << 6,
    kCounts = 1u << 7,
    kIeeeTest = 1u << 8,
    kMode = 1u << 9,
    kIeeeStatistics = 1u << 10,
    kRegisters = 1u << 11,
    kTimesync = 1u << 12,
    kFile = 1u << 13,
    kPeer = 1u << 14,        // the peer port may be named
    kPeerNeeded = 1u << 15,  // ... and must be
    kNoAdapter = 1u << 16,   // the command opens no adapter (no --pci)
    kSeed = 1u << 18,        // --seed: every command that opens an adapter
};

// What the frame-sending commands have in common. It pairs kPackets with kCancel, which matters
// because a packet count of 0 is accepted only together with --cancel-after.
constexpr uint32_t kSending = kTiming | kCancel | kPackets | kFrames | kIgnoreLink;

// Takes is the mask of groups the command reads; Check refuses an option whose group is not in it.
struct CommandRow {
    const char* Name;
    uint32_t Takes;
};
// kSeed stands in no row because Check adds it to every command that opens an adapter. A command
// with kPeer alone may run without a second port (dump, network), while kPeerNeeded beside it
// makes the port compulsory. The row of run carries kCancel although some test types cannot be
// cancelled; that is settled by type in Check.
const CommandRow kCommands[] = {
    {"list", kNoAdapter},
    {"names", kNoAdapter},
    {"run", kTiming | kCancel | kType | kCounts},
    {"link", kTiming | kCancel},
    {"lockstep", kSending | kLoopbackMode},
    {"transmit", kSending | kLoopbackMode},
    {"txrx", kSending | kLoopbackMode | kThreads},
    {"loopback", kSending | kMode | kIeeeStatistics},
    {"blast", kSending | kLoopbackMode},
    {"throughput", kSending | kLoopbackMode | kPeer | kPeerNeeded},
    {"dump", kTiming | kCancel | kPackets | kIgnoreLink | kPeer},
    {"responder", kTiming | kCancel},
    {"network", kTiming | kCancel | kPeer},
    {"sender", kSending | kPeer | kPeerNeeded},
    {"dual", kSending | kPeer | kPeerNeeded},
    {"peer", kTiming | kCancel | kPeer | kPeerNeeded},
    {"timesync", kTiming | kCancel | kTimesync | kIgnoreLink | kPeer | kPeerNeeded},
    {"script", kTiming | kFile},
    {"cable", kTiming},
    {"ieee", kTiming | kCancel | kIeeeTest},
    {"iwarp", kTiming},
    {"breaker", kTiming | kRegisters},
    {"propagation", kTiming},
    {"modes", kTiming},
    {"aligned", kTiming},
    {"firmware", kTiming},
    {"rmx", kTiming},
    {"overheat", kTiming},
    {"ttl", kTiming | kCancel},
    {"ipsec", kTiming},
    {"fcoe-crc", kTiming | kCancel},
    {"vf-to-vf", kTiming},
};

// Ties an option's spelling to its one group, so that options which make sense only together, such
// as the four of timesync, are allowed or refused as one.
struct OptionRow {
    const char* Name;
    uint32_t Group;
};
// An option that Parse accepts but that has no row here is refused by every command, since GroupOf
// then gives 0. --json and --pci are left out on purpose: Parse does not put them in the list that
// is checked against this table.
const OptionRow kOptions[] = {
    {"--cancel-after", kCancel},
    {"--progress", kTiming},
    {"--packets", kPackets},
    {"--size", kFrames},
    {"--random", kFrames},
    {"--format", kFrames},
    {"--pattern", kFrames},
    {"--data-crc", kFrames},
    {"--no-verify", kFrames},
    {"--continue-on-missing", kFrames},
    {"--continue-on-error", kFrames},
    {"--stop-on-crc-error", kFrames},
    {"--loopback", kLoopbackMode},
    {"--ignore-link", kIgnoreLink},
    {"--threads", kThreads},
    {"--type", kType},
    {"--counts", kCounts},
    {"--test", kIeeeTest},
    {"--mode", kMode},
    {"--ieee-statistics", kIeeeStatistics},
    {"--registers", kRegisters},
    {"--duration", kTimesync},
    {"--interval", kTimesync},
    {"--samples", kTimesync},
    {"--no-adjust", kTimesync},
    {"--file", kFile},
    {"--peer", kPeer},
    {"--seed", kSeed},
};

// The match is exact and case-sensitive. The pointer is into the static table, so it stays valid
// for the life of the program.
const CommandRow* FindCommand(const std::string& name) {
    for (const CommandRow& c : kCommands)
        if (name == c.Name) return &c;
    // Callers must test for null: Check turns it into an error, while TakesCancel and OpensAdapter
    // answer false.
    return nullptr;
}

// Check ands the result with the command's mask, so the group must be a bit that can appear there.
uint32_t GroupOf(const std::string& option) {
    for (const OptionRow& row : kOptions)
        if (option == row.Name) return row.Group;
    // No bit set means the option fits no command, so a forgotten table row shows up as a refusal
    // and not as an option silently ignored.
    return 0;
}

// A decimal or 0x-hexadecimal count: digits only, no sign, no blanks, no overflow. A leading
// zero is no octal prefix: "010" is ten, as a user writes it.
bool Number(const char* text, uint64_t* value) {
    if (text == nullptr) return false;
    int base = 10;
    // The prefix is taken off here because the base is fixed at 10 or 16. Base 0 would let
    // strtoull detect the prefix itself, but it would also read "010" as eight.
    if (text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        text += 2;
        base = 16;
        // strtoull skips leading blanks and takes a sign, so the first character after the prefix
        // is checked before it: "0x" and "0x-1" end here. The cast is needed because isxdigit is
        // undefined for negative char values.
        if (!std::isxdigit(static_cast<unsigned char>(*text))) return false;
    } else if (*text < '0' || *text > '9') {
        // This refuses the empty string, " 5", "+5" and "-1". Without it strtoull would accept
        // "-1" and return it wrapped round to the largest 64-bit value.
        return false;
    }
    char* end = nullptr;
    // strtoull sets errno on overflow but does not clear it on success, so an ERANGE left by an
    // earlier call would make a good number look too large.
    errno = 0;
    const unsigned long long v = std::strtoull(text, &end, base);
    // A character left over, as in "12x" or "64-128", refuses the whole text. On overflow strtoull
    // returns the largest value, which only ERANGE tells from a number really typed. *value is
    // untouched on every failure.
    if (*end != 0 || errno == ERANGE) return false;
    *value = v;
    return true;
}

// The largest packet count a run can be bounded by: the engines take the next value as "no
// limit".
constexpr uint64_t kMostPackets = DGN_NO_PACKET_LIMIT - 1;
// 4294967295, which also keeps the later narrowing to uint32_t from losing bits.
constexpr uint64_t kMostMilliseconds = 0xFFFFFFFFu;             // what the clock's waits take
// --loopback accepts any number up to this one; its message and the usage text give the limit as
// 7.
constexpr uint32_t kLoopbackModes = PAX_LOOPBACK_MODE_PCS_PHY;  // the highest mode number
constexpr uint32_t kSmallestFrame = 14;                         // an Ethernet header

// Whether the test the dispatcher runs for a type is handed the cancel word: those it calls with
// the adapter alone run to their end.
bool TakesCancel(uint32_t type) {
    // A type missing from the table counts as cancellable, so Check does not tell the user that an
    // unknown type runs to its end.
    const DgnTestTypeRow* row = DgnFindTestType(type);
    return row == nullptr || (row->Flags & DGN_TEST_ALONE) == 0;
}

// One pass over the arguments from argv[1]. Only the form and range of each value are judged here;
// whether an option suits the command waits for Check, because the command may come after its
// options. The first error ends the pass with its reason in *why and *o partly filled, so *o must
// not be used after false.
bool Parse(int argc, char** argv, Options* o, std::string* why) {
    std::vector<std::string> seen;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        // Reads the argument after the option as a number and moves i onto it, so that the loop's
        // own step goes past it. On failure i stays put. The callers put their own message over
        // this one, so a missing value and one out of range are reported alike, with the allowed
        // range.
        auto value = [&](uint64_t* out) {
            if (i + 1 >= argc || !Number(argv[i + 1], out)) {
                *why = a + " needs a number";
                return false;
            }
            ++i;
            return true;
        };
        // Takes the next argument as it stands, without looking at its content. Here the message
        // set is the one the user sees, since the callers return straight away.
        auto text = [&](std::string* out, const char* what) {
            if (i + 1 >= argc) return (*why = a + " needs " + what, false);
            *out = argv[++i];
            return true;
        };
        // An option given twice would leave one of its values unread.
        if (a.rfind("--", 0) == 0 && std::find(seen.begin(), seen.end(), a) != seen.end())
            return (*why = a + " is given twice", false);
        // Only names that begin with two dashes are remembered. A second command word is caught by
        // the last branch instead, and a value is never compared because its option has already
        // stepped over it.
        if (a.rfind("--", 0) == 0) seen.push_back(a);
        // --json goes with every command, and --pci is judged by Check through o->pci, so neither
        // belongs in the list matched against the option groups.
        if (a.rfind("--", 0) == 0 && a != "--json" && a != "--pci") o->given.push_back(a);
        uint64_t v = 0;
        if (a == "--json") {
            o->json = true;
        } else if (a == "--pci") {
            if (!text(&o->pci, "a location")) return false;
        } else if (a == "--peer") {
            if (!text(&o->peer, "a location")) return false;
        } else if (a == "--duration") {
            // The value goes straight into the 64-bit field, and value() has to run first because
            // the two tests after it read what it stored.
            if (!value(&o->durationMs) || o->durationMs == 0 || o->durationMs > kMostMilliseconds)
                return (*why = "--duration needs milliseconds from 1 to 4294967295", false);
        } else if (a == "--interval") {
            // The range is tested on the 64-bit v before the cast. Cast first, 4294967297 would
            // become 1 and pass.
            if (!value(&v) || v == 0 || v > 60000)
                return (*why = "--interval needs milliseconds from 1 to 60000", false);
            o->intervalMs = static_cast<uint32_t>(v);
        } else if (a == "--samples") {
            if (!value(&v) || v == 0 || v > 1000)
                return (*why = "--samples needs a number from 1 to 1000", false);
            o->samples = static_cast<uint32_t>(v);
        } else if (a == "--file") {
            if (!text(&o->file, "a path")) return false;
        } else if (a == "--no-adjust") {
            o->noAdjust = true;
        } else if (a == "--type") {
            // Any 32-bit number passes here, whether or not a test has that type.
            if (!value(&v) || v > 0xFFFFFFFFu)
                return (*why = "--type needs a test type (dgn-host names lists them)", false);
            o->type = static_cast<uint32_t>(v);
            // Type 0 can be typed by a user and is also the default, so this flag is what tells
            // Check that a type was named.
            o->hasType = true;
        } else if (a == "--cancel-after") {
            // 0 is refused because a zero in cancelAfterMs stands for "not given", and Check reads
            // it that way.
            if (!value(&o->cancelAfterMs) || o->cancelAfterMs == 0 ||
                o->cancelAfterMs > kMostMilliseconds)
                return (*why = "--cancel-after needs milliseconds from 1 to 4294967295", false);
        } else if (a == "--progress") {
            if (!value(&v) || v == 0 || v > kMostMilliseconds)
                return (*why = "--progress needs milliseconds from 1 to 4294967295", false);
            o->progressMs = static_cast<uint32_t>(v);
        } else if (a == "--loopback") {
            std::string m;
            if (!text(&m, "a mode")) return false;
            static const struct {
                const char* Name;
                uint32_t Mode;
            } kNames[] = {{"none", PAX_LOOPBACK_MODE_NONE},
                          {"mac", PAX_LOOPBACK_MODE_MAC},
                          {"phy", PAX_LOOPBACK_MODE_PHY},
                          {"transceiver", PAX_LOOPBACK_MODE_TRANSCEIVER},
                          {"external", PAX_LOOPBACK_MODE_EXTERNAL}};
            // The names are tried first and a number only when none matched, so "mac" never
            // reaches Number and "3" falls through to it.
            bool found = false;
            for (const auto& k : kNames)
                if (m == k.Name) {
                    o->loopback = k.Mode;
                    found = true;
                }
            if (!found) {
                if (!Number(m.c_str(), &v) || v > kLoopbackModes)
                    return (*why =
                                "--loopback needs none, mac, phy, transceiver, external or a "
                                "mode number from 0 to 7, not " +
                                m,
                            false);
                o->loopback = static_cast<uint32_t>(v);
            }
            // Tells a mode the user asked for from the default 0, which "--loopback 0" would
            // otherwise look the same as.
            o->hasLoopback = true;
        } else if (a == "--packets") {
            // 0 is let through on purpose: Check turns it into the "no limit" value once it knows
            // that --cancel-after is there. The upper bound keeps a user from reaching that value
            // by typing 4294967295.
            if (!value(&o->packets) || o->packets > kMostPackets)
                return (*why =
                            "--packets needs a count from 1 to 4294967294, or 0 (until "
                            "--cancel-after stops the test)",
                        false);
            // Lets later code tell a count of 2000 that was typed from the default of 2000, and
            // keeps Check's test for 0 to counts the user gave.
            o->packetsGiven = true;
        } else if (a == "--size") {
            if (!value(&v) || v < kSmallestFrame || v > DGN_MAX_FRAME_SIZE)
                return (*why = "--size needs a frame size from 14 to 16384", false);
            o->size = static_cast<uint32_t>(v);
        } else if (a == "--random") {
            std::string r;
            if (!text(&r, "MIN-MAX")) return false;
            // The split is at the first dash: "64-1518" gives 64 and 1518, while "-64" leaves an
            // empty first half that Number refuses. Equal bounds are allowed and reversed ones are
            // not. The test for a missing dash must come first, because npos + 1 wraps to 0 and
            // the second half would then be the whole text.
            const size_t dash = r.find('-');
            uint64_t lo = 0, hi = 0;
            if (dash == std::string::npos || !Number(r.substr(0, dash).c_str(), &lo) ||
                !Number(r.substr(dash + 1).c_str(), &hi) || lo < kSmallestFrame || lo > hi ||
                hi > DGN_MAX_FRAME_SIZE)
                return (*why = "--random needs MIN-MAX, frame sizes from 14 to 16384", false);
            o->random = true;
            o->minSize = static_cast<uint32_t>(lo);
            o->maxSize = static_cast<uint32_t>(hi);
        } else if (a == "--format") {
            // The bound comes before the cast so that a large value cannot shrink into a known
            // format: 4294967298 would be cut to 2.
            if (!value(&v) || v > 0xFF || !_DgnIsKnownPacketFormat(static_cast<uint32_t>(v)))
                return (*why = "--format needs a packet format the frame builder knows", false);
            o->format = static_cast<uint32_t>(v);
        } else if (a == "--pattern") {
            // Pattern 3 repeats a caller's buffer, which dgn-host has none of to give.
            if (!value(&v) || v > 0xFFFF || v == DGN_PATTERN_BUFFER ||
                !_DgnIsKnownPayloadPattern(static_cast<uint32_t>(v)))
                return (*why = "--pattern needs a payload pattern: 0 to 2, 5 to 11 or 14", false);
            o->pattern = static_cast<uint32_t>(v);
            // Tells a pattern the user named from the default 1; the usage text gives txrx a
            // different pattern when none is named.
            o->patternGiven = true;
        } else if (a == "--counts") {
            std::string list;
            if (!text(&list, "packet counts")) return false;
            size_t n = 0;
            // The condition is <= so that the empty item after a trailing comma is still read, and
            // refused. For "0,0,1000" the items start at 0, 2 and 4; the last ends at the text's
            // length 8, at becomes 9 and the loop stops with three counts stored.
            for (size_t at = 0; at <= list.size(); ++n) {
                const size_t comma = std::min(list.find(',', at), list.size());
                // The test of n stands first, so a ninth item is refused before counts[8] could be
                // written. An empty item, as in "5,,7" or an empty list, fails in Number.
                if (n >= 8 || !Number(list.substr(at, comma - at).c_str(), &v) || v > kMostPackets)
                    return (*why = "--counts needs up to 8 packet counts from 0 to 4294967294",
                            false);
                // Speeds the list does not reach keep the 0 they start with, which skips them.
                o->counts[n] = static_cast<uint32_t>(v);
                at = comma + 1;
            }
            o->hasCounts = true;
        } else if (a == "--test") {
            if (!value(&v) || v > 0xFFFFFFFFu || !IeeeIsTestNumber(static_cast<uint32_t>(v)))
                return (*why = "--test needs an IEEE test mode: 1 to 46, 50 or 51", false);
            o->ieeeTest = static_cast<uint32_t>(v);
            o->hasIeeeTest = true;
        } else if (a == "--mode") {
            // The text is kept unjudged here; Check compares it with the modes the loopback
            // command knows.
            if (!text(&o->mode, "a loopback mode")) return false;
        } else if (a == "--data-crc") {
            o->dataCrc = true;
        } else if (a == "--no-verify") {
            // The one switch that turns a default off: verify starts as true.
            o->verify = false;
        } else if (a == "--continue-on-missing") {
            o->continueMissing = true;
        } else if (a == "--continue-on-error") {
            o->continueError = true;
        } else if (a == "--stop-on-crc-error") {
            o->stopOnCrc = true;
        } else if (a == "--threads") {
            if (!value(&v) || v == 0 || v > 64)
                return (*why = "--threads needs a number from 1 to 64", false);
            o->threads = static_cast<uint32_t>(v);
        } else if (a == "--ignore-link") {
            o->ignoreLink = true;
        } else if (a == "--ieee-statistics") {
            o->ieeeStatistics = true;
        } else if (a == "--seed") {
            if (!value(&v) || v > 0xFFFFFFFFu)
                return (*why = "--seed needs a number from 0 to 4294967295", false);
            o->seed = static_cast<uint32_t>(v);
            // 0 is a valid seed, so the value alone cannot say whether one was given.
            o->hasSeed = true;
        } else if (a == "--registers") {
            o->registers = true;
        } else if (o->command.empty() && !a.empty() && a[0] != '-') {
            // The first bare word is the command, wherever it stands among the options. A second
            // one finds the command already set and ends as an unknown argument, as does an empty
            // string or a misspelled option.
            o->command = a;
        } else {
            *why = "unknown argument " + a;
            return false;
        }
    }
    return true;
}

// What the command needs and may take, once every argument is read.
bool Check(Options* o, std::string* why) {
    // The order of the checks decides which reason a user sees when several apply: first the
    // command, then options it does not read, then what is missing, then what does not fit
    // together.
    if (o->command.empty()) return (*why = "no command", false);
    const CommandRow* c = FindCommand(o->command);
    if (c == nullptr) return (*why = "unknown command " + o->command, false);
    // --seed is added here instead of in each row, so a new command that opens an adapter takes it
    // without being told to.
    const uint32_t takes = c->Takes | ((c->Takes & kNoAdapter) == 0 ? uint32_t{kSeed} : 0u);
    // The options are tried in the order they were typed, so the first one that does not fit is
    // the one named.
    for (const std::string& option : o->given)
        if ((GroupOf(option) & takes) == 0)
            return (*why = o->command + " does not take " + option, false);
    // No option group has the kNoAdapter bit, so any option but --json and --pci was refused by
    // the loop above. --pci is not in that list and needs its own test. Nothing further down
    // applies to these commands.
    if ((c->Takes & kNoAdapter) != 0) {
        if (!o->pci.empty()) return (*why = o->command + " does not take --pci", false);
        return true;
    }
    // Only presence is checked; whether the text is a valid location is not judged here.
    if (o->pci.empty()) return (*why = "--pci is needed", false);
    if ((c->Takes & kPeerNeeded) != 0 && o->peer.empty())
        return (*why = "--peer is needed" +
                       std::string(o->command == "throughput"
                                       ? ": the port at the other end of the cable, which counts "
                                         "the frames that arrive"
                                       : ""),
                false);
    if (o->command == "run" && !o->hasType) return (*why = "--type is needed", false);
    if (o->command == "ieee" && !o->hasIeeeTest) return (*why = "ieee needs --test N", false);
    if (o->command == "script") {
        if (o->file.empty()) return (*why = "--file is needed", false);
        // The overload with an error code does not throw. A path that cannot be examined gives
        // false as well, and is reported like a missing file.
        std::error_code ec;
        if (!std::filesystem::exists(o->file, ec))
            return (*why = "--file " + o->file + ": no such script file", false);
        if (!hosts::CheckInputFile("--file", o->file, why)) return false;
    }
    // A loopback command without --mode leaves the text empty, which matches none of these, so a
    // missing mode and a wrong one get the same message. No other command takes --mode.
    static const char* const kModes[] = {"mac", "phy", "pcs", "switch", "transceiver", "test"};
    if (o->command == "loopback" && std::none_of(std::begin(kModes), std::end(kModes),
                                                 [&](const char* m) { return o->mode == m; }))
        return (*why = "loopback needs --mode mac, phy, pcs, switch, transceiver or test", false);
    if (o->command == "run" && o->type == DGN_TEST_TYPE_EXTERNAL_LOOPBACK && !o->hasCounts)
        return (*why =
                    "the external loopback test (type 8) needs --counts N,N,...: the packets to "
                    "send at each speed, in the family's order (10, 100, 1000 Mbit/s, ...), "
                    "through a loopback plug in the port",
                false);
    // The command table can only say that run may take a cancel; whether this test does depends on
    // its type. Refusing here keeps a user from waiting for a stop that would not come.
    if (o->command == "run" && o->cancelAfterMs != 0 && !TakesCancel(o->type))
        return (*why = "--cancel-after: test type " + std::to_string(o->type) +
                       " takes no cancel, it runs to its end",
                false);
    // Only run takes --counts, and its --type was required above, so o->type is a type the user
    // named.
    if (o->hasCounts && o->type != DGN_TEST_TYPE_EXTERNAL_LOOPBACK)
        return (*why = "--counts is for the external loopback test (type 8)", false);
    // A run without end needs the time that ends it.
    if (o->packetsGiven && o->packets == 0) {
        // Every command that takes --packets also takes --cancel-after, so this demand can always
        // be met.
        if (o->cancelAfterMs == 0)
            return (*why = "--packets 0 runs until cancelled: it needs --cancel-after MS", false);
        // This comes after parsing because --packets itself refuses this value. From here on a
        // count of 0 no longer stands for an endless run.
        o->packets = DGN_NO_PACKET_LIMIT;
    }
    return true;
}

}  // namespace

// *o should hold its defaults on entry, since only what the command line names is written. Check
// runs only when every argument was read, and it also changes *o: a packet count of 0 leaves here
// as the "no limit" value.
bool ParseCommandLine(int argc, char** argv, Options* o, std::string* why) {
    return Parse(argc, argv, o, why) && Check(o, why);
}

// Both levels have to agree: the command's row must list the cancel group and, for run, the test
// type must take the cancel word. So script answers false whatever its options, and run answers by
// its type. An unknown command answers false.
bool TakesCancel(const Options& o) {
    const CommandRow* c = FindCommand(o.command);
    return c != nullptr && (c->Takes & kCancel) != 0 && (o.command != "run" || TakesCancel(o.type));
}

// Needs only the command's name. An unknown name answers false, the same as list and names, so
// false alone does not prove that the command exists.
bool OpensAdapter(const std::string& command) {
    const CommandRow* c = FindCommand(command);
    return c != nullptr && (c->Takes & kNoAdapter) == 0;
}

}  // namespace dgnhost
