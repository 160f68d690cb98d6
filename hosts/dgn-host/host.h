// What the parts of dgn-host share: the command line, the outcome of a command, the progress and
// cancel watch on the test's own callbacks, and the commands beside `run` and `lockstep`.
#pragma once

#include <cstdint>
#include <functional>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "dgn/src/dgn.h"
#include "pax/src/pax.h"

namespace dgnhost {

// The exit statuses: passed, failed, could not run, and cancelled before its end (by
// --cancel-after, SIGINT or SIGTERM) with nothing it checked until then failing.
constexpr int kPass = 0, kFail = 1, kCouldNotRun = 2, kCancelled = 3;

struct Options {
    bool json = false;
    std::vector<std::string> given;  // the options named, for the check against the command
    std::string command;
    std::string pci;
    std::string peer;  // the second port of the two-port commands
    bool hasType = false;
    uint32_t type = 0;
    uint64_t cancelAfterMs = 0;
    uint32_t progressMs = 0;
    bool hasLoopback = false;
    uint32_t loopback = 0;
    bool packetsGiven = false;
    uint64_t packets = 2000;
    uint32_t size = 1008;
    bool random = false;
    uint32_t minSize = 0, maxSize = 0;
    bool patternGiven = false;
    uint32_t format = 2, pattern = 1;
    bool dataCrc = false, verify = true, continueMissing = false, continueError = false;
    bool stopOnCrc = false, ignoreLink = false;
    uint32_t threads = 1;         // 2: the streaming loops' transmit and receive threads
    bool ieeeStatistics = false;  // the family's IEEE counters after a loopback
    bool registers = false;       // breaker: the write/read register test
    // Packets per speed of the external loopback (run), and the mode of the loopback command.
    bool hasCounts = false;
    uint32_t counts[8] = {};
    std::string mode;
    // The IEEE test-mode command.
    bool hasIeeeTest = false;
    uint32_t ieeeTest = 0;
    // The time-sync command.
    uint64_t durationMs = 3000;
    uint32_t intervalMs = 125;
    uint32_t samples = 8;
    bool noAdjust = false;
    std::string file;  // the register script
    // The seed of the diagnostics' random generator (else the time of day seeds it).
    bool hasSeed = false;
    uint32_t seed = 0;
};

// What a command did: its result word, the test's name and lines, and what it adds to the report.
struct Outcome {
    PaxStatus Status = PAX_SUCCESS;
    std::string Test;
    std::vector<std::string> Lines;
    std::string Text;                                 // the test's result text
    nlohmann::json Extra = nlohmann::json::object();  // more members of the --json document
    std::vector<std::string> Notes;                   // more lines of the text report
    bool Failed = false;     // failed though the result word is 0 (a check of the command's own)
    int Code = -1;           // the exit status when it is not the result word's
    std::string Reason;      // why it failed, when the result word does not say it
    std::string Detail;      // the last line the test printed about a failure
    std::string Seen;        // what dgn-host found itself of a failure the test did not name
    uint64_t ElapsedUs = 0;  // the run's time on the machine's clock
    // A test that runs the lock-step engine more than once (each pass counting afresh): the
    // frames each pass sent and received, from the engine's closing counts.
    std::vector<std::pair<uint64_t, uint64_t>> Passes;
};

// The progress callback's watch: cancels after a time, prints the counts, and keeps the counts
// of the transmission for its rate.
struct Watch {
    DGN_ADAPTER_NODE* Node = nullptr;
    uint32_t* Cancel = nullptr;
    uint64_t StartCounts = 0;
    uint64_t CancelAfterMs = 0;
    uint32_t ProgressMs = 0;
    uint64_t LastProgress = 0;
    bool Cancelled = false;
    uint64_t CancelledAtUs = 0;  // on the machine's clock, from the start of the test
    // The first and the last callback that saw packets sent: counter ticks and packets.
    bool Sending = false;
    uint64_t FirstCounts = 0, FirstSent = 0, LastCounts = 0, LastSent = 0;
    bool Throughput = false;  // also run the node's throughput slot at every call
    // The port that receives what the node sends (throughput), its count and the node's when
    // the test started, and what had arrived there at the last callback that saw packets sent.
    DGN_ADAPTER_NODE* Peer = nullptr;
    uint64_t PeerBefore = 0, SentBefore = 0, LastArrived = 0;
    // The link as the test's first frames went out: what the test ran at (read while
    // SampleLink, by the callbacks of the sending thread only).
    bool SampleLink = false;
    bool HaveLink = false;
    DGN_LINK_STATE Link{};
    // The 10/100 family's link state gives no speed while a loopback is in place: the PHY's
    // control register read with it tells the speed the frames were turned round at.
    bool HavePhyControl = false;
    uint16_t PhyControl = 0;
    // A responder that waits without an end: each call that finds nothing received since the
    // last sleeps a while in real time.
    bool PauseWhenIdle = false;
    uint64_t IdleReceived = 0;
};
extern Watch g_watch;

// The SIGINT or SIGTERM that cancelled the run (0: none came).
int CancelSignal();
// How the run was cancelled, for its lines: "cancelled after MS ms", or by a signal, "cancelled
// by SIGINT after MS ms" (the time the watch saw it).
std::string CancelledText();

extern const char* const kUsage;
// Reads the command line and checks every count and mode against what the command can do;
// false with the reason.
bool ParseCommandLine(int argc, char** argv, Options* o, std::string* why);
// Whether the command's test is handed the cancel word (else it runs to its end whatever comes).
bool TakesCancel(const Options& o);
// Whether the command runs on an adapter (not list or names).
bool OpensAdapter(const std::string& command);

void OnProgress(void*);
// Starts the watch on a node and its cancel word.
void StartWatch(DGN_ADAPTER_NODE* node, uint32_t* cancel, const Options& o);
uint32_t CallbackInterval(const Options& o);
DGN_TXRX_PARAMETERS Parameters(const Options& o);
PaxLinkSettings Link(DGN_ADAPTER_NODE* node, const Options& o);
std::vector<std::string> Lines(const std::string& text);
// The debug output with each message on a line of its own (a message printed without its line
// end is cut from the next one).
std::string OneMessageALine(const std::string& text);
// What the test printed about its first failing check (lines of its failure class), closing
// lines and lines about putting back what the test changed left out.
std::string FailureLines(const std::string& text);
std::string Hex(uint32_t value);
std::string LocationText(const PaxDeviceLocation& l);
std::string StatusText(PaxStatus status);

// blast on one port, throughput on a port and the peer that receives what it sends.
Outcome RunStreaming(DGN_ADAPTER_NODE* node, DGN_ADAPTER_NODE* peer, const Options& o);
// Runs the test with the peer port receiving beside it (the receive test, started first and
// stopped once what the port sent has arrived or a second of the machine's clock has passed):
// the test's result, the frames that arrived intact and the receiver's own result. Frames the
// receiver found damaged (a CRC error, or, for frames of a pattern it can build again from
// `frames`, a byte that differs) are counted in *damaged, not in *arrived; those of them whose
// bytes differed in *miscompared.
PaxStatus WithReceiver(DGN_ADAPTER_NODE* peer, const DGN_TXRX_PARAMETERS& frames,
                       const std::function<PaxStatus()>& test, uint64_t* arrived, uint64_t* damaged,
                       uint64_t* miscompared, PaxStatus* receiver);
// responder on one port; dump and network on a port and, when named, a responder on its peer;
// sender, dual, peer, timesync on a port and its peer.
Outcome RunTwoPorts(DGN_ADAPTER_NODE* node, DGN_ADAPTER_NODE* peer, const Options& o);
// Taking an adapter beside the other programs of the machine (adapters.cpp). WaitForAdapter
// waits while another process holds the adapter (saying so), as long as the adapter wait lasts;
// false, with the reason on standard error, when it is still held then. OpenAdapter waits so and
// opens the record with these flags: the open's status.
bool WaitForAdapter(DGN_ADAPTER_NODE* node);
PaxStatus OpenAdapter(DGN_ADAPTER_NODE* node, uint32_t flags);
// A journal of the open adapter's memories while a test runs on it, which the next program of the
// machine writes back should this one end first; false, with the reason, when it cannot be kept.
bool BeginJournal(DGN_ADAPTER_NODE* node);
void EndJournal(DGN_ADAPTER_NODE* node);
bool IsStreaming(const std::string& command);
bool IsTwoPort(const std::string& command);

}  // namespace dgnhost
