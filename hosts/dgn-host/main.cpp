// dgn-host: runs the diagnostics library's tests on an adapter of a simulated machine.
//
// It opens the adapter through the adapter list, as the VPD programs do (the kernel driver's file
// must be in the machine's drivers directory, where `simctl create` puts it), runs one test by its
// type (DgnPerformDiagnosticTest) or by an entry point the dispatcher does not reach, and prints
// the lines the test printed and one line to act on: the test, its verdict, why it failed and on
// what, and the time on the machine's clock; --json gives the same as one document, a refusal
// included. Exit status: 0 the test passed, 1 it failed, 2 it could not run (no such adapter,
// the adapter did not open, the test or mode is not implemented or not supported by it, a bad
// command line), 64 no usable simulated computer (the line every program gives). The two-port
// commands open a second adapter (--peer) and run its part (responder, time-sync slave) on a thread
// of their own; the threads take turns on the machine's virtual clock.
#include <signal.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "dgn/src/dgn.h"
#include "dgn/src/dgncable.h"
#include "dgn/src/dgnfamilytests.h"
#include "dgn/src/dgnieee.h"
#include "dgn/src/dgnpacket.h"
#include "dgn/src/dgnregisters.h"
#include "dgn/src/dgnstatus.h"
#include "dgn/src/dgntestservices.h"
#include "dgn/src/dgnteststatus.h"
#include "dgn/src/dgntesttypes.h"
#include "hosts/dgn-host/host.h"
#include "pax/adapters/module0/gbm_breaker_diag.h"
#include "pax/adapters/module0/gbm_interrupt_diag.h"
#include "pax/adapters/module1/fqm_diag.h"
#include "pax/adapters/module1/fqm_i.h"
#include "pax/adapters/module2/tqm_diag.h"
#include "pax/adapters/module2/tqm_i.h"
#include "pax/adapters/module3/tenx_i.h"
#include "pax/adapters/module4/wrp_diag.h"
#include "pax/adapters/module4/wrp_i.h"
#include "pax/adapters/module5/fty_i.h"
#include "pax/adapters/module5/fty_iov_diag.h"
#include "pax/adapters/module6/swq_i.h"
#include "pax/src/pax.h"
#include "pax/src/paxdebug.h"
#include "pax/src/paxos.h"
#include "pax/src/paxpci.h"
#include "pax/src/paxslots.h"
#include "platform/base/root.h"
#include "platform/sim/description.h"
#include "platform/sim/turns.h"
#include "platform/win/debugout.h"

namespace dgnhost {
Watch g_watch;

namespace {

// A --json document as text. What a user's file or path puts in it (a script's line, a file's
// name) need not be UTF-8, which JSON text must be: such a byte is written as U+FFFD, where the
// library's strict dump would throw and end the program with no verdict (after the test ran).
std::string DocumentText(const nlohmann::json& j) {
    return j.dump(2, ' ', false, nlohmann::json::error_handler_t::replace);
}

// A SIGINT or SIGTERM while a test runs is its cancel: the handler raises the run's cancel word,
// the test ends at its next frame or step and puts back what it changed, and the verdict and the
// report follow. A second signal ends the program as the signal does (the journal of the
// adapter's memories gives them back to the next program).
std::atomic<int> g_cancelSignal{0};
std::atomic<uint32_t*> g_cancelWord{nullptr};
static_assert(std::atomic<int>::is_always_lock_free && std::atomic<uint32_t*>::is_always_lock_free,
              "the signal handler stores to these");

void OnCancelSignal(int signal) {
    int none = 0;
    if (!g_cancelSignal.compare_exchange_strong(none, signal)) {
        ::signal(signal, SIG_DFL);
        ::raise(signal);
        return;
    }
    if (uint32_t* word = g_cancelWord.load()) __atomic_store_n(word, 1u, __ATOMIC_RELEASE);
}

}  // namespace

int CancelSignal() {
    return g_cancelSignal.load();
}

std::string CancelledText() {
    const int signal = CancelSignal();
    if (signal == 0) return "cancelled after " + std::to_string(g_watch.CancelAfterMs) + " ms";
    return std::string("cancelled by ") + (signal == SIGINT ? "SIGINT" : "SIGTERM") + " after " +
           std::to_string(g_watch.CancelledAtUs / 1000) + " ms";
}

namespace {

// While a test runs on the adapter, the two signals cancel it (the run's cancel word is named by
// CancelWithSignals once the test has one).
struct CancelOnSignals {
    CancelOnSignals() {
        struct sigaction a {};
        a.sa_handler = OnCancelSignal;
        sigemptyset(&a.sa_mask);
        a.sa_flags = SA_RESTART;
        for (int i = 0; i < 2; ++i) sigaction(kSignals[i], &a, &saved[i]);
    }
    ~CancelOnSignals() {
        for (int i = 0; i < 2; ++i) sigaction(kSignals[i], &saved[i], nullptr);
        g_cancelWord.store(nullptr);
    }
    CancelOnSignals(const CancelOnSignals&) = delete;
    CancelOnSignals& operator=(const CancelOnSignals&) = delete;
    static constexpr int kSignals[2] = {SIGINT, SIGTERM};
    struct sigaction saved[2]{};
};

// The cancel word the signals raise (null: none now); a signal that came before is raised on it
// at once.
void CancelWithSignals(uint32_t* word) {
    g_cancelWord.store(word);
    if (word != nullptr && CancelSignal() != 0) __atomic_store_n(word, 1u, __ATOMIC_RELEASE);
}

}  // namespace

// Test slot 75, which the dispatcher does not reach: the FCoE offload on, in the adapter's own
// loopback, with the frame sizes of the FCoE tests.
PaxStatus FcoeCrc(DGN_ADAPTER_NODE* node, uint32_t* cancel) {
    const auto test = node->TestFunctions.DgnFuncTestFcoeCrcOffload;
    if (test == nullptr) return PAX_NOT_IMPLEMENTED;
    DGN_TXRX_PARAMETERS p{};
    p.PacketSize = 1008;
    p.MinRandomPacketSize = 64;
    p.MaxRandomPacketSize = 1008;
    p.PacketVerifyPercentage = 100;
    p.ConfirmEveryTransmit = 1;
    p.AcceptBroadcastPackets = 1;
    p.EnableOffloads = 0x800000;
    PaxLinkSettings l{};
    if (_DgnGetDefaultLinkSettings(node, &l) != PAX_SUCCESS) {
        std::memset(&l, 0, sizeof l);
        PaxGetLinkSettings(node->AdapterHandle, &l);
    }
    l.Size = sizeof l;
    l.LoopbackMode = node->DefaultLoopbackMode;
    return test(node, &p, &l, cancel);
}

}  // namespace dgnhost

namespace {

using namespace dgnhost;

// The open flags: transmit and receive (the header stack), flash, EEPROM, the OS driver stopped,
// the PCI command register set up.
constexpr uint32_t kOpenFlags = 0xF8000000;

// "bb:dd.f" stands for segment 0.
bool SameLocation(const std::string& given, const std::string& full) {
    return given == full || ("0000:" + given) == full;
}

}  // namespace

namespace dgnhost {

std::string LocationText(const PaxDeviceLocation& l) {
    char text[32];
    std::snprintf(text, sizeof text, "%04x:%02x:%02x.%x", (l.LocationWord >> 24) & 0xFF,
                  l.LocationWord & 0xFF, (l.LocationWord >> 8) & 0x1F,
                  (l.LocationWord >> 13) & 0x7);
    return text;
}

std::string Hex(uint32_t value) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%08X", value);
    return text;
}

std::string Hex16(uint16_t value) {
    char text[8];
    std::snprintf(text, sizeof text, "0x%04X", value);
    return text;
}

std::string StatusText(PaxStatus status) {
    if (status == PAX_SUCCESS) return "Success";
    const char* text = PaxGetStatusCodeText(status);
    return text != nullptr ? text : "";
}

// The lines the test printed, without the debug print's prefix.
std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    size_t at = 0;
    while (at < text.size()) {
        size_t end = text.find('\n', at);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(at, end - at);
        at = end + 1;
        // "%08x:%05d: " or "%08x: "
        if (line.size() >= 10 && line[8] == ':') {
            size_t cut = line.find(": ", 8);
            if (cut != std::string::npos && cut <= 16) line = line.substr(cut + 2);
        }
        if (!line.empty()) lines.push_back(line);
    }
    return lines;
}

namespace {

constexpr size_t kFailureLinesTaken = 3;

// Whether a debug print's prefix ("%08x:%05d: ") starts at the position.
bool PrefixAt(const std::string& text, size_t at) {
    constexpr size_t kHex = 8, kDigits = 5;
    if (at + kHex + 1 + kDigits + 2 > text.size()) return false;
    for (size_t i = 0; i < kHex; ++i)
        if (!std::isxdigit(static_cast<unsigned char>(text[at + i]))) return false;
    if (text[at + kHex] != ':') return false;
    for (size_t i = 0; i < kDigits; ++i)
        if (!std::isdigit(static_cast<unsigned char>(text[at + kHex + 1 + i]))) return false;
    return text.compare(at + kHex + 1 + kDigits, 2, ": ") == 0;
}

}  // namespace

std::string OneMessageALine(const std::string& text) {
    // A message printed without its line end runs into the next message's prefix.
    std::string out;
    out.reserve(text.size());
    for (size_t at = 0; at < text.size(); ++at) {
        if (at != 0 && text[at - 1] != '\n' && PrefixAt(text, at)) out += '\n';
        out += text[at];
    }
    return out;
}

namespace {

// A line that says the test saved or put back what it changed on the adapter.
bool SaysPutBack(const std::string& message) {
    static const char* const kWords[] = {"RESTORED", "SAVED !", "Restoring", "Restored",
                                         "restored"};
    return std::any_of(std::begin(kWords), std::end(kWords),
                       [&](const char* w) { return message.find(w) != std::string::npos; });
}

}  // namespace

namespace {

// A message of the debug output: its class and its text; false for a line without the prefix.
bool Message(const std::string& line, uint32_t* mask, std::string* message) {
    // "%08x:%05d: " or "%08x: ": the message class comes first.
    const size_t cut = line.find(": ", 8);
    if (line.size() < 10 || line[8] != ':' || cut == std::string::npos || cut > 16) return false;
    *mask = static_cast<uint32_t>(std::strtoul(line.substr(0, 8).c_str(), nullptr, 16));
    // A test's indent is its own layout, not part of what it saw.
    *message = line.substr(std::min(line.find_first_not_of(' ', cut + 2), line.size()));
    return true;
}

// The closing lines restate the result word, and a routine's entry trace (which the 40 GbE
// family prints in the class of its start and stop errors) says nothing of the failure; what is
// wanted is what the test saw.
bool SaysNothingOfTheCheck(const std::string& message) {
    return message.empty() || message.rfind("Test '", 0) == 0 ||
           message.rfind("Entering ", 0) == 0 || message.find(" returning ") != std::string::npos ||
           message.find("Returning code") != std::string::npos || SaysPutBack(message);
}

bool SaysFail(const std::string& message) {
    std::string lower = message;
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return lower.find("fail") != std::string::npos;
}

}  // namespace

std::string FailureLines(const std::string& text) {
    // The first failing check, with the failure lines that follow it straight away (where a
    // test prints what it saw over more than one line: a frame missing from its queue, then the
    // queue it was found on). Lines that only say the test saved or put back what it changed
    // come after the check whatever failed, and a line of another class ends the run of lines.
    // A test that prints its checks in one class names the failed one in a line that says it
    // failed, what it saw following it: without a failure line, that line and those after it.
    for (const bool failureClass : {true, false}) {
        std::string first;
        size_t taken = 0;
        size_t at = 0;
        while (at < text.size() && taken < kFailureLinesTaken) {
            size_t end = text.find('\n', at);
            if (end == std::string::npos) end = text.size();
            const std::string line = text.substr(at, end - at);
            at = end + 1;
            uint32_t mask = 0;
            std::string message;
            if (!Message(line, &mask, &message)) continue;
            const bool starts = failureClass
                                    ? (mask & PAX_DEBUG_DIAGNOSTIC_FAILURE) != 0
                                    : (mask & PAX_DEBUG_DIAGNOSTIC) != 0 && SaysFail(message);
            // What it saw, after such a line: what a value should have been.
            const bool follows = failureClass
                                     ? starts
                                     : (mask & PAX_DEBUG_DIAGNOSTIC) != 0 &&
                                           (message.find("should be") != std::string::npos ||
                                            message.find("expected") != std::string::npos);
            if (taken == 0 ? !starts : !follows) {
                if (taken != 0 && !message.empty()) break;
                continue;
            }
            if (SaysNothingOfTheCheck(message)) {
                if (taken != 0) break;
                continue;
            }
            first += (taken++ == 0 ? "" : "; ") + message;
        }
        if (!first.empty()) return first;
    }
    return "";
}

}  // namespace dgnhost

namespace {

// What the listing says a test needs beyond the sound adapter in its slot, and how it tells that
// the adapter has it (null: it cannot tell without running the test): a need is listed only
// while it is not met, saying what meets it. Module kEveryFamily: on every family.
constexpr uint32_t kEveryFamily = 0xFFFFFFFFu, kGigabitModule = 0;

bool FindsLinkPartner(DGN_ADAPTER_NODE* node);
bool HasDmaMemoryForRss(DGN_ADAPTER_NODE* node);
bool FlashIsSecure(DGN_ADAPTER_NODE* node);

const struct {
    DgnTestNeed Need;
    uint32_t Module;
    const char* Needs;
    bool (*Met)(DGN_ADAPTER_NODE* node);
} kTestNeeds[] = {
    {DGN_NEED_LOOPBACK_PLUG, kEveryFamily, "needs a loopback plug in the port", nullptr},
    // A cable, or a switch or host at the other end of the port's own, within the time the
    // link test waits for one.
    {DGN_NEED_LINK_PARTNER, kEveryFamily,
     "needs a link partner: a cable to another port or to a switch", FindsLinkPartner},
    // A responder on the port at the other end of the cable, which `network --peer` runs there.
    {DGN_NEED_RESPONDER, kEveryFamily,
     "needs a responder at the other end of its cable: dgn-host network --pci LOC --peer LOC",
     nullptr},
    // Its receive queues take their rings and buffers from the machine's DMA memory.
    {DGN_NEED_RSS_DMA_MEMORY, PAX_SWQ_MODULE_NUMBER, "needs 259 MiB of DMA memory",
     HasDmaMemoryForRss},
    // It passes only on a board that keeps its flash in the restricted mode.
    {DGN_NEED_SECURE_FLASH, kGigabitModule, "needs a flash in its secure mode", FlashIsSecure},
};

// A type is offered only while the dispatcher has a test for it and, where its row names the
// family slot that test alone calls, while its family filled that slot.
bool Runnable(const DGN_ADAPTER_NODE& node, uint32_t type) {
    const DgnTestTypeRow* row = DgnFindTestType(type);
    if (row == nullptr) return false;
    if (row->Slot == DGN_NO_SLOT) return true;
    void* slot = nullptr;
    std::memcpy(&slot, reinterpret_cast<const uint8_t*>(&node.TestFunctions) + row->Slot,
                sizeof slot);
    return slot != nullptr;
}

// What the dispatcher runs for a type its name table calls "Unknown" (the families' lists carry
// them): the listing names the test, the name table stays as it is.
const char* RunsText(uint32_t type) {
    const DgnTestTypeRow* row = DgnFindTestType(type);
    return row != nullptr ? row->Runs : nullptr;
}

// A test type as the listing shows it: its name, or for a type the name table calls "Unknown"
// what the dispatcher runs there.
std::string TestName(uint32_t type) {
    const char* runs = RunsText(type);
    return "test " + std::to_string(type) + " (" + (runs != nullptr ? runs : DgnGetTestName(type)) +
           ")";
}

// Whether the open port has a link within the time the link test waits for one (it reads the
// link state only; a port's link comes up a while after it opens).
bool FindsLinkPartner(DGN_ADAPTER_NODE* node) {
    const uint64_t perMs = PaxGetCountsPerMillisecond();
    const uint64_t start = PaxReadPerformanceCounter();
    for (;;) {
        PaxLinkState state{};
        state.Size = sizeof state;
        if (PaxGetLinkState(node->AdapterHandle, &state) == PAX_SUCCESS && state.LinkEstablished)
            return true;
        if (perMs == 0 || (PaxReadPerformanceCounter() - start) / perMs >= DGN_LINK_TIMEOUT_MS)
            return false;
        PaxSleepMilliseconds(100);
    }
}

// Whether the machine's DMA memory holds what the switch host's RSS test takes: its receive
// queues' rings and buffers, in blocks of the size each queue takes (the last one what is left
// of the need, so that a machine with just enough is not taken for one without), given back at
// once.
bool HasDmaMemoryForRss(DGN_ADAPTER_NODE*) {
    constexpr uint32_t kBlock = 2u << 20, kNeeded = 259u << 20;
    std::vector<void*> taken;
    uint64_t physical = 0;
    uint32_t have = 0;
    while (have < kNeeded) {
        const uint32_t size = std::min(kBlock, kNeeded - have);
        void* block = PaxAllocateKernelMemory(size, 4096, &physical, __FILE__, __LINE__);
        if (block == nullptr) break;
        taken.push_back(block);
        have += size;
    }
    const bool enough = have >= kNeeded;
    for (void* block : taken) PaxFreeKernelMemory(block, __FILE__, __LINE__);
    return enough;
}

// The flash mode the NVM security test passes in (mode 0: the restricted, secure mode).
bool FlashIsSecure(DGN_ADAPTER_NODE* node) {
    return PaxGetFlashMode(node->AdapterHandle) == 0;
}

// The DMA memory a family's test takes, in MiB of the machine's ("dma_ram_mb"), the adapter's
// own rings and buffers with it: the least each test of the example and diagnostics machines
// was found to pass with. A family's tests take its Usual, those of Other their own; a test
// that passes with 1 MiB (the least a machine has) needs nothing.
struct DmaNeed {
    uint32_t Type, MiB;
};
const struct {
    uint32_t Module, Usual;
    std::vector<DmaNeed> Other;
} kDmaNeeds[] = {
    {kGigabitModule, 4, {{4, 1}, {13, 1}, {36, 8}, {53, 32}, {63, 1}}},
    {PAX_FQM_MODULE_NUMBER, 2, {}},
    {PAX_TQM_MODULE_NUMBER, 4, {{4, 1}, {63, 1}}},
    {PAX_TENX_MODULE_NUMBER, 4, {{23, 16}, {25, 8}, {26, 16}, {36, 32}, {39, 8}, {41, 8}, {63, 1}}},
    {PAX_WRP_MODULE_NUMBER, 1, {}},
    {PAX_FTY_MODULE_NUMBER, 8, {{23, 16}, {41, 16}, {55, 1}, {63, 1}}},
    {PAX_SWQ_MODULE_NUMBER, 8, {{44, 1}, {63, 1}}},
};

uint32_t DmaNeedMiB(uint32_t module, uint32_t type) {
    for (const auto& family : kDmaNeeds) {
        if (family.Module != module) continue;
        for (const DmaNeed& n : family.Other)
            if (n.Type == type) return n.MiB;
        return family.Usual;
    }
    return 1;
}

// The machine's DMA memory in MiB, as its machine.json gives it.
uint32_t MachineDmaMiB() {
    std::ifstream file(std::filesystem::path(plat::RootDir()) / "machine.json");
    const nlohmann::json machine = nlohmann::json::parse(file, nullptr, false);
    if (machine.is_object() && machine.contains("dma_ram_mb") &&
        machine["dma_ram_mb"].is_number_unsigned())
        return machine["dma_ram_mb"].get<uint32_t>();
    return sim::kDefaultDmaRamMiB;
}

std::string NeedsText(DGN_ADAPTER_NODE* node, uint32_t module, uint32_t type) {
    const DgnTestTypeRow* row = DgnFindTestType(type);
    for (const auto& n : kTestNeeds)
        if (row != nullptr && n.Need == row->Need &&
            (n.Module == kEveryFamily || n.Module == module))
            return n.Met != nullptr && n.Met(node) ? "" : n.Needs;
    const uint32_t need = DmaNeedMiB(module, type);
    if (need > MachineDmaMiB()) return "needs " + std::to_string(need) + " MiB of DMA memory";
    return "";
}

}  // namespace

// ---- Progress and cancel, from the test's own callbacks -----------------------------------------

namespace dgnhost {

namespace {

uint64_t ElapsedMs() {
    const uint64_t perMs = PaxGetCountsPerMillisecond();
    return perMs == 0 ? 0 : (PaxReadPerformanceCounter() - g_watch.StartCounts) / perMs;
}

uint64_t ElapsedUs() {
    const uint64_t perMs = PaxGetCountsPerMillisecond();
    return perMs == 0 ? 0 : (PaxReadPerformanceCounter() - g_watch.StartCounts) * 1000 / perMs;
}

}  // namespace

void StartWatch(DGN_ADAPTER_NODE* node, uint32_t* cancel, const Options& o) {
    g_watch = Watch{};
    g_watch.Node = node;
    g_watch.Cancel = cancel;
    g_watch.CancelAfterMs = o.cancelAfterMs;
    g_watch.ProgressMs = o.progressMs;
    g_watch.StartCounts = PaxReadPerformanceCounter();
}

void OnProgress(void*) {
    const uint64_t elapsed = ElapsedMs();
    if (CancelSignal() != 0 && !g_watch.Cancelled && g_watch.Cancel != nullptr) {
        __atomic_store_n(g_watch.Cancel, 1u, __ATOMIC_RELEASE);
        g_watch.Cancelled = true;
        g_watch.CancelledAtUs = ElapsedUs();
    }
    if (g_watch.CancelAfterMs != 0 && elapsed >= g_watch.CancelAfterMs &&
        g_watch.Cancel != nullptr && *g_watch.Cancel != 1) {
        __atomic_store_n(g_watch.Cancel, 1u, __ATOMIC_RELEASE);
        g_watch.Cancelled = true;
        g_watch.CancelledAtUs = ElapsedUs();
    }
    const DGN_ADAPTER_STATISTICS& s = g_watch.Node->Statistics;
    if (s.PacketsSent != 0) {
        const uint64_t now = PaxReadPerformanceCounter();
        uint64_t at = now;
        if (!g_watch.Sending) {
            g_watch.Sending = true;
            // The engines call back on the thread that sends: the link is read between frames,
            // and the rate's clock starts once the read is done.
            if (g_watch.SampleLink) {
                g_watch.Link.Size = sizeof g_watch.Link;
                const PaxAdapterHandle h = g_watch.Node->AdapterHandle;
                g_watch.HaveLink = PaxGetLinkState(h, &g_watch.Link) == PAX_SUCCESS;
                g_watch.HavePhyControl = PaxGetAdapterModuleNumber(h) == PAX_FQM_MODULE_NUMBER &&
                                         PaxReadPhyRegister16(h, 0, &g_watch.PhyControl) == 0;
                at = PaxReadPerformanceCounter();
            }
            g_watch.FirstCounts = at;
            g_watch.FirstSent = s.PacketsSent;
        }
        g_watch.LastCounts = at;
        g_watch.LastSent = s.PacketsSent;
        if (g_watch.Peer != nullptr)
            g_watch.LastArrived =
                __atomic_load_n(&g_watch.Peer->Statistics.PacketsReceived, __ATOMIC_ACQUIRE) -
                g_watch.PeerBefore;
        if (g_watch.Throughput) DgnGetThroughput(g_watch.Node);
    }
    if (g_watch.PauseWhenIdle) {
        constexpr auto kIdlePause = std::chrono::milliseconds(20);
        if (s.PacketsReceived == g_watch.IdleReceived) std::this_thread::sleep_for(kIdlePause);
        g_watch.IdleReceived = s.PacketsReceived;
    }
    if (g_watch.ProgressMs != 0 && elapsed - g_watch.LastProgress >= g_watch.ProgressMs) {
        g_watch.LastProgress = elapsed;
        std::fprintf(stderr, "%llu ms: %llu sent, %llu received, %llu verify errors\n",
                     static_cast<unsigned long long>(elapsed),
                     static_cast<unsigned long long>(s.PacketsSent),
                     static_cast<unsigned long long>(s.PacketsReceived),
                     static_cast<unsigned long long>(s.VerifyErrors));
    }
}

uint32_t CallbackInterval(const Options& o) {
    uint32_t interval = 100;
    if (o.progressMs != 0 && o.progressMs < interval) interval = o.progressMs;
    if (o.cancelAfterMs != 0 && o.cancelAfterMs < interval)
        interval = static_cast<uint32_t>(o.cancelAfterMs);
    return interval;
}

DGN_TXRX_PARAMETERS Parameters(const Options& o) {
    DGN_TXRX_PARAMETERS p{};
    p.PacketsToSend = o.packets;
    p.PacketSize = o.size;
    p.PacketFormat = 0xFF000000u | (o.format & 0xFF) << 16 | (o.pattern & 0xFFFF);
    p.GenerateRandomPacketData = p.GenerateRandomPayloadData = o.pattern == DGN_PATTERN_RANDOM;
    p.GenerateRandomPacketSize = o.random;
    p.MinRandomPacketSize = static_cast<int32_t>(o.minSize);
    p.MaxRandomPacketSize = o.random ? o.maxSize : DGN_MAX_FRAME_SIZE;
    p.ClearStatsCounts = 1;
    p.VerifyReceiveData = o.verify;
    p.PacketVerifyPercentage = 100;
    p.ConfirmEveryTransmit = 1;
    p.ContinueOnMissingPacket = o.continueMissing;
    p.ContinueAfterVerifyError = o.continueError;
    p.StopOnDescWbError = o.stopOnCrc;
    p.CalculatePacketDataCrc = p.VerifyPacketDataCrc = o.dataCrc;
    p.IgnoreLinkStatus = o.ignoreLink;
    p.Threads = o.threads;
    return p;
}

PaxLinkSettings Link(DGN_ADAPTER_NODE* node, const Options& o) {
    PaxLinkSettings l{};
    if (_DgnGetDefaultLinkSettings(node, &l) != PAX_SUCCESS) {
        std::memset(&l, 0, sizeof l);
        l.Size = sizeof l;
        PaxGetLinkSettings(node->AdapterHandle, &l);
    }
    l.Size = sizeof l;
    l.LoopbackMode = o.loopback;
    return l;
}

}  // namespace dgnhost

namespace {

// ---- The commands -------------------------------------------------------------------------------

// The result words that say a test could not run here rather than that it failed: nothing in
// the adapter's family to run, a test or mode the adapter does not have, memory or a parameter
// the test could not be given.
bool CouldNotRun(PaxStatus s) {
    static constexpr PaxStatus kWords[] = {PAX_INVALID_PARAMETER,
                                           PAX_NOT_IMPLEMENTED,
                                           DGN_NOT_SUPPORTED,
                                           DGN_TEST_MODE_NOT_SUPPORTED,
                                           DGN_RMX_NOT_SUPPORTED,
                                           PAX_FEATURE_NOT_SUPPORTED,
                                           PAX_FEATURE_NOT_SUPPORTED_IN_MODE,
                                           PAX_FEATURE_NOT_ENABLED_IN_HW,
                                           PAX_PHY_MODE_NOT_SUPPORTED,
                                           PAX_NOT_ENOUGH_SPACE,
                                           PAX_RESOURCE_ALLOCATION_FAILED};
    return std::find(std::begin(kWords), std::end(kWords), s) != std::end(kWords);
}

// The commands that send frames: a run of theirs that sent none checked nothing.
bool SendsFrames(const std::string& command) {
    static const char* const kCommands[] = {"lockstep",   "transmit", "txrx",   "loopback", "blast",
                                            "throughput", "dump",     "sender", "dual"};
    return std::any_of(std::begin(kCommands), std::end(kCommands),
                       [&](const char* c) { return command == c; });
}

// The verdict the host adds to the test's own: a run that ended with the result word 0 but sent
// no frame, cancelled before its first or stopped by nothing it checked, did not pass.
// A loopback asked for with --loopback that the family's link set-up did not put in place: the
// link it reports (as the first frames went out, else as the test last read it) has another
// loopback mode in effect, so what the run saw says nothing of that loopback. The port does not
// do it (here): not supported, whatever the frames did.
bool LoopbackNotTaken(const Options& o, const DGN_ADAPTER_NODE& node, Outcome* r) {
    if (!o.hasLoopback || o.loopback == PAX_LOOPBACK_MODE_NONE) return false;
    const DGN_LINK_STATE& link = g_watch.HaveLink ? g_watch.Link : node.LinkState;
    if (link.Size == 0 || link.LoopbackMode == o.loopback) return false;
    static const char* const kNames[] = {"none", "mac", "phy", "transceiver", "external"};
    const auto name = [](uint32_t mode) {
        return mode < std::size(kNames) ? std::string(kNames[mode]) : std::to_string(mode);
    };
    r->Code = kCouldNotRun;
    r->Reason = "loopback " + name(o.loopback) + " is not supported on this port: its link " +
                "set-up left loopback " + name(link.LoopbackMode) + " in effect";
    return true;
}

// An external loopback the port found no link in: nothing turns its frames back (a loopback
// plug in the port gives it the link), so the run could not test the loopback. The external
// loopback test (type 8) and a run with --loopback external say so alike.
bool ExternalLoopbackWithoutLink(const Options& o, Outcome* r) {
    const bool external = o.command == "run"
                              ? o.type == DGN_TEST_TYPE_EXTERNAL_LOOPBACK
                              : o.hasLoopback && o.loopback == PAX_LOOPBACK_MODE_EXTERNAL;
    if (!external || r->Status != PAX_ADAPTER_NO_LINK) return false;
    r->Code = kCouldNotRun;
    r->Reason =
        "the external loopback needs a loopback plug in the port: it has no link in "
        "external loopback";
    return true;
}

// A run in an external or transceiver loopback that got none of its frames back: where the port
// turns none back itself (the external loopback, and the 10/100 family's transceiver loopback,
// which it only records) they left for the link partner, and the failure says so.
void NothingCameBack(const Options& o, const DGN_ADAPTER_NODE& node, Outcome* r) {
    const uint32_t mode = o.command == "run" && o.type == DGN_TEST_TYPE_EXTERNAL_LOOPBACK
                              ? PAX_LOOPBACK_MODE_EXTERNAL
                          : o.hasLoopback ? o.loopback
                                          : PAX_LOOPBACK_MODE_NONE;
    if (mode != PAX_LOOPBACK_MODE_EXTERNAL && mode != PAX_LOOPBACK_MODE_TRANSCEIVER) return;
    if (r->Status == PAX_SUCCESS || CouldNotRun(r->Status) || !r->Reason.empty()) return;
    if (node.Statistics.PacketsSent == 0 || node.Statistics.PacketsReceived != 0) return;
    const char* name = mode == PAX_LOOPBACK_MODE_EXTERNAL ? "external" : "transceiver";
    r->Reason = Hex(r->Status) + " " + StatusText(r->Status) + ": no frame came back in " + name +
                " loopback (without a loopback plug in the port they leave for its link partner)";
}

// A run the cancel cut short that then failed: the reason says it was cancelled, and where the
// test was when it was (its link wait: no frame had gone out), beside the word it answered.
void CancelledBeforeItsEnd(const DGN_ADAPTER_NODE& node, Outcome* r) {
    if (!g_watch.Cancelled || r->Code >= 0 || !r->Reason.empty()) return;
    if (r->Status == PAX_SUCCESS || CouldNotRun(r->Status)) return;
    const DGN_ADAPTER_STATISTICS& s = node.Statistics;
    const bool noLink = r->Status == PAX_ADAPTER_NO_LINK || r->Status == DGN_LINK_TEST_FAILED;
    // A test of several steps waits for link again between them: a cancel there ends the wait
    // as no link would, after frames that all came back. Nothing it checked failed: the run was
    // cancelled, not failed.
    if (noLink && s.PacketsSent != 0 && s.PacketsReceived == s.PacketsSent && s.VerifyErrors == 0 &&
        node.Miscompare.LastCompareFailed == 0) {
        r->Code = kCancelled;
        return;
    }
    const bool linkWait = s.PacketsSent == 0 && s.PacketsReceived == 0 && noLink;
    r->Reason = CancelledText() +
                (linkWait ? " while the test waited for link, before its first frame" : "") +
                ", the test answering " + Hex(r->Status) + " " + StatusText(r->Status);
}

// A run that failed after DMA memory ran out failed for want of it: the machine is given too
// little (`"dma_ram_mb"`), and the reason the test answered reads as the adapter's fault.
void NotEnoughDmaMemory(uint64_t shortfallsBefore, Outcome* r) {
    uint32_t largest = 0;
    if (_PaxKernelMemoryShortfalls(&largest) == shortfallsBefore) return;
    if (r->Code >= 0 || (r->Status == PAX_SUCCESS && !r->Failed)) return;
    const std::string word = r->Status != PAX_SUCCESS ? ", the test answering " + Hex(r->Status) +
                                                            " " + StatusText(r->Status)
                                                      : "";
    r->Code = kCouldNotRun;
    r->Reason = "not enough DMA memory: a request of " + std::to_string(largest) +
                " bytes found too little left (give the machine more, \"dma_ram_mb\" of its "
                "machine.json)" +
                word;
}

void Judge(const Options& o, const DGN_ADAPTER_NODE& node, Outcome* r) {
    CancelledBeforeItsEnd(node, r);
    if (r->Code < 0 && LoopbackNotTaken(o, node, r)) return;
    if (r->Code < 0 && ExternalLoopbackWithoutLink(o, r)) return;
    if (r->Code < 0) NothingCameBack(o, node, r);
    if (r->Status != PAX_SUCCESS || r->Failed || r->Code >= 0 || !SendsFrames(o.command)) return;
    if (node.Statistics.PacketsSent != 0) return;
    r->Failed = true;
    r->Reason =
        g_watch.Cancelled ? "no frame was sent before the test was cancelled" : "no frame was sent";
}

// A run that could not run measured nothing: whatever its frames did, they were not sent over the
// line that was asked for, so no rate of theirs is given.
void NoRateWithoutARun(Outcome* r) {
    const bool ran = r->Code >= 0 ? r->Code != kCouldNotRun
                                  : r->Status == PAX_SUCCESS || !CouldNotRun(r->Status);
    if (ran || !r->Extra.contains("rate")) return;
    r->Extra["rate"] = {{"measured", false}};
    r->Notes.erase(std::remove_if(r->Notes.begin(), r->Notes.end(),
                                  [](const std::string& note) {
                                      return note.rfind("rate: ", 0) == 0 ||
                                             note.rfind("line: ", 0) == 0 ||
                                             note.rfind("hardware counters: ", 0) == 0;
                                  }),
                   r->Notes.end());
    r->Notes.push_back("rate: none: the test could not run");
}

// Frames a test sent that did not come back, where it takes back what it sends: said how many,
// whatever the verdict (an engine that keeps the ring full may lose what the receive side had no
// room for and still pass, but not silently).
void LostFrames(const Options& o, const DGN_ADAPTER_NODE& node, Outcome* r) {
    const DgnTestTypeRow* row = o.command == "run" ? DgnFindTestType(o.type) : nullptr;
    const bool loops = o.command == "txrx" || o.command == "loopback" || o.command == "lockstep" ||
                       (row != nullptr && (row->Flags & DGN_TEST_LOOPS) != 0);
    const DGN_ADAPTER_STATISTICS& s = node.Statistics;
    if (!loops || s.PacketsReceived >= s.PacketsSent) return;
    const uint64_t lost = s.PacketsSent - s.PacketsReceived;
    r->Extra["lost"] = {{"frames", lost}, {"of", s.PacketsSent}};
    r->Notes.push_back("lost: " + std::to_string(lost) + " of " + std::to_string(s.PacketsSent) +
                       " frames sent did not come back");
}

// What was being checked when the test failed: the frame (in a lock-step run the one sent
// last, else the counts), the byte that compared wrong, and the test's own last line about it.
std::string Checking(const Outcome& r, const DGN_ADAPTER_NODE& node) {
    const DGN_ADAPTER_STATISTICS& s = node.Statistics;
    std::string what;
    auto add = [&](const std::string& part) { what += (what.empty() ? "" : ", ") + part; };
    if (s.PacketsSent != 0 || s.PacketsReceived != 0) {
        const bool lockStep =
            s.PacketsSent == s.PacketsReceived || s.PacketsSent == s.PacketsReceived + 1;
        add(lockStep && s.PacketsSent != 0 ? "frame " + std::to_string(s.PacketsSent)
                                           : std::to_string(s.PacketsSent) + " frames sent, " +
                                                 std::to_string(s.PacketsReceived) + " received");
    }
    if (node.Miscompare.LastCompareFailed != 0)
        add("byte " + std::to_string(node.Miscompare.BadOffset) + " of " +
            std::to_string(node.Miscompare.CompareSize));
    if (!r.Detail.empty()) add("\"" + r.Detail + "\"");
    if (!r.Seen.empty()) add(r.Seen);
    return what;
}

// A link state's speed and duplex code; 0xFFFF is the families' "not set" (the 10/100 family
// reports it in loopback, the gigabit copper ports while there is no link).
std::string SpeedText(uint32_t speed) {
    constexpr uint32_t kNotSet = 0xFFFF;
    return speed == kNotSet ? "not set" : Hex(speed);
}

std::string Seconds(uint64_t us) {
    char text[32];
    std::snprintf(text, sizeof text, "%.3f s", static_cast<double>(us) / 1e6);
    return text;
}

int Report(const Options& o, const std::string& location, const Outcome& r,
           const DGN_ADAPTER_NODE& node) {
    const bool passed = r.Status == PAX_SUCCESS && !r.Failed;
    const DGN_ADAPTER_STATISTICS& s = node.Statistics;
    // What the run sent and got back: the adapter's counts start afresh at each pass of the
    // engine, so a test of more passes is counted over all of them.
    uint64_t sent = s.PacketsSent, received = s.PacketsReceived;
    std::string passes;
    if (r.Passes.size() > 1) {
        sent = received = 0;
        for (const auto& [passSent, passReceived] : r.Passes) {
            sent += passSent;
            received += passReceived;
            passes += (passes.empty() ? "" : " + ") + std::to_string(passSent);
        }
        passes = " in " + std::to_string(r.Passes.size()) + " passes (" + passes + " sent)";
    }
    // A run cut short passed nothing whole: what it checked until the cancel passed, and it says
    // so, but a script or a user that reads the verdict must not take it for a pass.
    const int code = r.Code >= 0             ? r.Code
                     : passed                ? (g_watch.Cancelled ? kCancelled : kPass)
                     : CouldNotRun(r.Status) ? kCouldNotRun
                                             : kFail;
    const char* const verdict = code == kPass        ? "pass"
                                : code == kFail      ? "fail"
                                : code == kCancelled ? "cancelled"
                                                     : "could not run";
    const std::string counts = sent != 0 || received != 0
                                   ? " (" + std::to_string(sent) + " frames sent, " +
                                         std::to_string(received) + " received)"
                                   : "";
    // A result word 0 of a test that failed is not shown as its text ("Success").
    const std::string reason =
        code == kPass ? ""
        : code == kCancelled
            ? CancelledText() + counts + ", before its end; what it checked until then passed"
        : !r.Reason.empty()       ? r.Reason
        : r.Status != PAX_SUCCESS ? Hex(r.Status) + " " + StatusText(r.Status)
                                  : "";
    const std::string checking = code == kFail ? Checking(r, node) : "";
    const bool miscompare = node.Miscompare.LastCompareFailed != 0;
    if (o.json) {
        nlohmann::json j;
        j["adapter"] = location;
        j["test"] = r.Test;
        j["result"] = Hex(r.Status);
        // The result word's text, unless the word is 0 and the run did not pass: "Success"
        // beside a failure would contradict the outcome, so the text is why it did not.
        j["text"] = r.Status != PAX_SUCCESS || code == kPass ? StatusText(r.Status)
                    : !reason.empty()                        ? reason
                                                             : std::string(verdict);
        j["outcome"] = verdict;
        if (!reason.empty()) j["reason"] = reason;
        if (!checking.empty()) j["checking"] = checking;
        j["elapsed_ms"] = static_cast<double>(r.ElapsedUs) / 1000.0;
        j["cancelled"] = g_watch.Cancelled;
        // When the cancel was raised: the test ended at its next frame or step after it.
        if (g_watch.Cancelled) {
            j["cancelled_at_ms"] = static_cast<double>(g_watch.CancelledAtUs) / 1000.0;
            j["cancelled_by"] = CancelSignal() == SIGINT    ? "SIGINT"
                                : CancelSignal() == SIGTERM ? "SIGTERM"
                                                            : "--cancel-after";
        }
        j["lines"] = r.Lines;
        if (!r.Text.empty()) j["result_text"] = r.Text;
        j["statistics"] = {{"sent", sent},
                           {"received", received},
                           {"verify_errors", s.VerifyErrors},
                           {"verify_successes", s.VerifySuccesses},
                           {"data_crc_errors", s.DataCrcErrors}};
        if (r.Passes.size() > 1) {
            j["passes"] = nlohmann::json::array();
            for (const auto& [passSent, passReceived] : r.Passes)
                j["passes"].push_back({{"sent", passSent}, {"received", passReceived}});
        }
        if (miscompare)
            j["miscompare"] = {{"offset", node.Miscompare.BadOffset},
                               {"size", node.Miscompare.CompareSize}};
        // The link its first frames went out on, else the link state as the test last read
        // it (read afterwards for a test that did not).
        const DGN_LINK_STATE& link = g_watch.HaveLink ? g_watch.Link : node.LinkState;
        j["link"] = {{"up", link.LinkEstablished != 0},
                     {"speed", SpeedText(link.LinkSpeedDuplex)},
                     {"loopback", link.LoopbackMode}};
        for (auto it = r.Extra.begin(); it != r.Extra.end(); ++it) j[it.key()] = it.value();
        std::printf("%s\n", DocumentText(j).c_str());
    } else {
        std::printf("%s on %s\n", r.Test.c_str(), location.c_str());
        for (const std::string& line : r.Lines) std::printf("  %s\n", line.c_str());
        if (!r.Text.empty()) std::printf("%s", r.Text.c_str());
        if (sent != 0 || received != 0)
            std::printf("packets: %llu sent, %llu received, %llu verify errors%s\n",
                        static_cast<unsigned long long>(sent),
                        static_cast<unsigned long long>(received),
                        static_cast<unsigned long long>(s.VerifyErrors), passes.c_str());
        if (miscompare)
            std::printf("miscompare at offset %u of %u bytes\n", node.Miscompare.BadOffset,
                        node.Miscompare.CompareSize);
        if (g_watch.Cancelled) std::printf("%s\n", CancelledText().c_str());
        for (const std::string& note : r.Notes) std::printf("%s\n", note.c_str());
        // The one line to act on: the test, its verdict, why and on what it failed, its time.
        // A cancelled run's reason begins with its verdict.
        std::string line = r.Test + " on " + location + ": " + (code == kCancelled ? "" : verdict);
        if (!reason.empty()) line += (code == kCancelled ? "" : ": ") + reason;
        if (!checking.empty()) line += ", at " + checking;
        if (reason.find(Hex(r.Status)) == std::string::npos)
            line += " (result " + Hex(r.Status) + ")";
        if (g_watch.Cancelled && reason.rfind("cancelled", 0) != 0)
            line += ", " + CancelledText() + counts;
        line += ", " + Seconds(r.ElapsedUs) + " on the machine's clock";
        std::printf("%s\n", line.c_str());
    }
    return code;
}

// Where a failed cable test found the fault: the test says only that the cable is bad, so the
// cable is measured again (as `cable` measures it) for the kind and place of its nearest fault.
std::string TdrFault(DGN_ADAPTER_NODE* node, const Outcome& r) {
    if (r.Status == PAX_SUCCESS || CouldNotRun(r.Status)) return "";
    static const char* const kKinds[] = {
        "none", "short", "open", "diagnostic error", "impedance mismatch", "serial link"};
    uint32_t quality = DGN_CABLE_QUALITY_GOOD;
    DgnCableQuality record{};
    if (DgnGetCableQuality(node, &quality, &record) != PAX_SUCCESS ||
        record.FaultKind == DGN_CABLE_NO_FAULT)
        return "";
    const std::string kind = record.FaultKind < std::size(kKinds)
                                 ? kKinds[record.FaultKind]
                                 : std::to_string(record.FaultKind);
    return "the cable measured again: " + kind + " at " + std::to_string(record.FaultDistance) +
           " m, " + std::to_string(record.FaultyPairCount) + " faulty pairs";
}

// The cable-quality record of slot 45 into the outcome: a fault or a zero quality fails.
void CableOutcome(DGN_ADAPTER_NODE* node, Outcome* r) {
    static const char* const kKinds[] = {
        "none", "short", "open", "diagnostic error", "impedance mismatch", "serial link"};
    static const char* const kStates[] = {"good", "short", "open", "invalid", "mismatched"};
    auto name = [](const char* const* names, size_t count, uint32_t v) {
        return v < count ? std::string(names[v]) : std::to_string(v);
    };
    uint32_t quality = DGN_CABLE_QUALITY_GOOD;
    DgnCableQuality record{};
    r->Status = DgnGetCableQuality(node, &quality, &record);
    if (r->Status != PAX_SUCCESS && CouldNotRun(r->Status)) return;
    r->Failed = quality == DGN_CABLE_QUALITY_FAULT || record.FaultKind != DGN_CABLE_NO_FAULT;
    if (r->Failed)
        r->Reason = "a cable fault: " + name(kKinds, 6, record.FaultKind) + " at " +
                    std::to_string(record.FaultDistance) + " m, " +
                    std::to_string(record.FaultyPairCount) + " faulty pairs";
    nlohmann::json pairs = nlohmann::json::array();
    char line[160];
    std::snprintf(
        line, sizeof line, "cable quality %u: nearest fault %s at %u m, %u faulty pairs\n", quality,
        name(kKinds, 6, record.FaultKind).c_str(), record.FaultDistance, record.FaultyPairCount);
    r->Text = line;
    for (int p = 0; p < 4; ++p) {
        const DgnCablePair& pair = record.Pairs[p];
        std::snprintf(line, sizeof line, "  pair %d: %s, %u m\n", p,
                      name(kStates, 5, pair.State).c_str(), pair.Distance);
        r->Text += line;
        pairs.push_back({{"state", name(kStates, 5, pair.State)}, {"distance_m", pair.Distance}});
    }
    r->Extra["cable"] = {{"quality", quality},
                         {"fault", name(kKinds, 6, record.FaultKind)},
                         {"fault_distance_m", record.FaultDistance},
                         {"faulty_pairs", record.FaultyPairCount},
                         {"pairs", pairs}};
}

// The management engine's status: passes when the engine passed, could not run where there is
// none to ask.
void RmxOutcome(DGN_ADAPTER_NODE* node, Outcome* r) {
    static const char* const kStates[] = {"not implemented", "pass", "fail"};
    static const struct {
        uint32_t Code;
        const char* Name;
    } kCodes[] = {{DGN_RMX_NONE, "none"},
                  {DGN_RMX_ADAPTER_NOT_RMX, "DGN_RMX_ADAPTER_NOT_RMX"},
                  {DGN_RMX_WRONG_NVM_TYPE, "DGN_RMX_WRONG_NVM_TYPE"},
                  {DGN_RMX_DISABLED, "DGN_RMX_DISABLED"},
                  {DGN_RMX_FW_CLOCK_ERROR, "DGN_RMX_FW_CLOCK_ERROR"},
                  {DGN_RMX_FW_RESET_LOOP, "DGN_RMX_FW_RESET_LOOP"},
                  {DGN_RMX_LAN_CONNECTIVITY_ERROR, "DGN_RMX_LAN_CONNECTIVITY_ERROR"},
                  {DGN_RMX_PACKET_TYPE_FILTERS_ERROR, "DGN_RMX_PACKET_TYPE_FILTERS_ERROR"}};
    uint32_t state = 0, code = 0, firmware = 0;
    r->Status = DgnGetRmxStatus(node, &state, &code, &firmware);
    std::string detail = "self-test result " + Hex(code);
    for (const auto& c : kCodes)
        if (c.Code == code) detail = c.Name;
    const std::string stateName = state < 3 ? kStates[state] : std::to_string(state);
    r->Failed = state == DGN_RMX_FAIL;
    if (r->Failed) r->Reason = "the management engine reports a failure: " + detail;
    if (state == DGN_RMX_NOT_IMPLEMENTED) r->Code = kCouldNotRun;
    r->Text = "RMX state " + stateName + ", detail " + detail + ", firmware state " +
              std::to_string(firmware) + "\n";
    r->Extra["rmx"] = {
        {"state", stateName}, {"code", code}, {"detail", detail}, {"firmware_state", firmware}};
}

// An IEEE test mode: the run holds the port in the mode until the cancel flag is raised, which a
// watcher does once the machine's clock has run --cancel-after milliseconds, after reading the
// PHY's control and 1000BASE-T control registers (and a 10 or 40 GbE PHY's PMA test-mode register);
// they are read before the test too, and again after the restore.
void IeeeOutcome(DGN_ADAPTER_NODE* node, const Options& o, uint32_t* cancel, Outcome* r) {
    const PaxAdapterHandle h = node->AdapterHandle;
    // The 1 GbE and 10/100 programs know the copper PHY's tests 1 to 19 only: given another
    // number they set no mode and answer success, which would read as a test held and passed.
    const uint32_t family = PaxGetAdapterModuleNumber(h);
    if ((family == kGigabitModule || family == PAX_FQM_MODULE_NUMBER) && o.ieeeTest > 19) {
        r->Status = _DgnMakeStatus(DGN_TEST_MODE_NOT_SUPPORTED);
        r->Reason = Hex(r->Status) + " " + StatusText(r->Status) + ": this family's copper PHY " +
                    "tests are 1 to 19";
        return;
    }
    const uint64_t holdMs = o.cancelAfterMs != 0 ? o.cancelAfterMs : 10000;
    auto phy = [h] {
        uint16_t control = 0, gigabit = 0;
        PaxReadPhyRegister16(h, 0, &control);
        PaxReadPhyRegister16(h, 9, &gigabit);
        nlohmann::json j = {{"control", Hex16(control)}, {"gigabit_control", Hex16(gigabit)}};
        // A 10 GbE or 40 GbE port's copper PHY: the PMA test-mode register (1.132).
        uint16_t pma = 0;
        const uint32_t module = PaxGetAdapterModuleNumber(h);
        if ((module == 3 || module == 5) && PaxReadPhyRegister16Ex(h, 1, 132, &pma) == 0)
            j["pma_test_mode"] = Hex16(pma);
        return j;
    };
    const nlohmann::json before = phy();
    nlohmann::json during;
    // The watcher takes turns with the test on the machine's clock: a watcher outside the turns
    // would see the clock only when the host's scheduler ran it, while the test's delays moved
    // the clock on, and the mode would be held for as long as that took (minutes of the clock).
    std::thread watcher;
    std::atomic<bool> watched{false};
    {
        sim::TurnScope turns;
        watcher = sim::StartJoinedThread([&] {
            while (ElapsedMs() < holdMs && CancelSignal() == 0) PaxSleepMilliseconds(1);
            during = phy();
            __atomic_store_n(cancel, 1u, __ATOMIC_RELEASE);
            watched.store(true);
        });
        r->Status = IeeeRunTest(node, o.ieeeTest, cancel);
        while (!watched.load()) PaxSleepMilliseconds(1);
    }
    watcher.join();
    const nlohmann::json after = phy();
    r->Extra["ieee"] = {
        {"test", o.ieeeTest}, {"before", before}, {"during", during}, {"after", after}};
    r->Text = "PHY registers 0 and 9 during the test: " + during["control"].get<std::string>() +
              " " + during["gigabit_control"].get<std::string>() +
              ", after it: " + after["control"].get<std::string>() + " " +
              after["gigabit_control"].get<std::string>() + "\n";
}

// Runs the test with its cancel raised once the machine's clock has run --cancel-after
// milliseconds, by a watcher that takes turns with it: the dispatcher's timer thread sees the
// clock only when the host's scheduler runs it, while the test's delays move the clock on, so the
// cancel it raised would come whenever that was (or after the test). With `progress` the watcher
// also prints the --progress counts (and records a signal's cancel) on the machine's clock, for a
// test the dispatcher would call back from that timer thread: its lines came at whatever moment
// of the clock the scheduler ran it, and a line that waited for its reader held back nothing of
// the test, which ran on meanwhile.
PaxStatus WithWatchOnTheClock(const Options& o, uint32_t* cancel, bool progress,
                              const std::function<PaxStatus()>& test) {
    if (o.cancelAfterMs == 0 && !progress) return test();
    g_watch.CancelAfterMs = 0;  // the watcher raises it, not the progress callback
    std::atomic<bool> ended{false}, watched{false};
    std::thread watcher;
    PaxStatus status = PAX_SUCCESS;
    {
        sim::TurnScope turns;
        watcher = sim::StartJoinedThread([&] {
            bool raised = false;
            while (!ended.load()) {
                if (!raised && ((o.cancelAfterMs != 0 && ElapsedMs() >= o.cancelAfterMs) ||
                                CancelSignal() != 0)) {
                    raised = true;
                    if (!g_watch.Cancelled) {
                        __atomic_store_n(cancel, 1u, __ATOMIC_RELEASE);
                        g_watch.CancelledAtUs = ElapsedUs();
                        g_watch.Cancelled = true;
                    }
                }
                // The counts go on while the test winds down after its cancel.
                if (progress)
                    OnProgress(nullptr);
                else if (raised)
                    break;
                PaxSleepMilliseconds(1);
            }
            watched.store(true);
        });
        status = test();
        ended.store(true);
        while (!watched.load()) PaxSleepMilliseconds(1);
    }
    watcher.join();
    g_watch.CancelAfterMs = o.cancelAfterMs;
    return status;
}

// The loopback entry points by the name of their mode.
PaxStatus Loopback(DGN_ADAPTER_NODE* node, const std::string& mode, const DGN_TXRX_PARAMETERS& p,
                   uint32_t* cancel) {
    static const struct {
        const char* Name;
        PaxStatus (*Entry)(DGN_ADAPTER_NODE*, DGN_TXRX_PARAMETERS, PaxLinkSettings*, uint16_t,
                           void*, uint32_t*);
    } kEntries[] = {{"mac", DgnTestMacLoopback},          {"phy", DgnTestPhyLoopback},
                    {"pcs", DgnTestPcsPhyLoopback},       {"switch", DgnTestSwitchLoopback},
                    {"transceiver", DgnTestTcvrLoopback}, {"test", DgnTestLoopback}};
    for (const auto& e : kEntries)
        if (mode == e.Name) return e.Entry(node, p, nullptr, 0, nullptr, cancel);
    return PAX_INVALID_PARAMETER;
}

// The size of the adapter's largest memory BAR, found as configuration space is sized: each
// memory BAR written with ones and read back, with the function's memory decoding off meanwhile,
// and everything put back as it was.
uint64_t LargestMemoryBar(const PaxDeviceLocation& location) {
    constexpr uint32_t kCommand = 1, kFirstBar = 4, kBars = 6, kMemorySpace = 0x2;
    uint32_t command = 0;
    if (PaxReadPciConfig32(location, kCommand, &command) != PAX_SUCCESS) return 0;
    // The command register alone (the status register beside it clears the bits written 1).
    constexpr uint8_t kCommandBytes = 0x3;
    PaxWritePciConfigBytes(location, kCommand, kCommandBytes, command & ~kMemorySpace);
    uint64_t largest = 0;
    for (uint32_t i = 0; i < kBars; ++i) {
        const uint32_t index = kFirstBar + i;
        uint32_t low = 0;
        PaxReadPciConfig32(location, index, &low);
        if ((low & 0x1) != 0) continue;  // an I/O BAR
        const bool wide = ((low >> 1) & 0x3) == 0x2 && i + 1 < kBars;
        uint32_t lowMask = 0, high = 0, highMask = 0xFFFFFFFFu;
        PaxWritePciConfig32(location, index, 0xFFFFFFFFu);
        PaxReadPciConfig32(location, index, &lowMask);
        PaxWritePciConfig32(location, index, low);
        if (wide) {
            PaxReadPciConfig32(location, index + 1, &high);
            PaxWritePciConfig32(location, index + 1, 0xFFFFFFFFu);
            PaxReadPciConfig32(location, index + 1, &highMask);
            PaxWritePciConfig32(location, index + 1, high);
            ++i;
        }
        const uint64_t mask = uint64_t{highMask} << 32 | (lowMask & ~0xFu);
        if ((lowMask & ~0xFu) != 0) largest = std::max(largest, ~mask + 1);
    }
    PaxWritePciConfigBytes(location, kCommand, kCommandBytes, command);
    return largest;
}

// The first line of a loaded script that reaches outside the adapter: a register offset past
// its largest memory BAR, or a configuration dword past the standard 256 bytes. Empty when
// every line stays inside.
std::string LineOutsideTheAdapter(DGN_ADAPTER_NODE* node, int32_t* number) {
    const uint64_t registers = LargestMemoryBar(node->Location);
    for (const DGN_SCRIPT_LINE* l = node->RegisterScript; l != nullptr; l = l->Next) {
        if (l->Command == DGN_SCRIPT_DELAY) continue;
        *number = l->LineNumber;
        if (l->MemoryType == DGN_SCRIPT_CSR && uint64_t{l->Offset} + 4 > registers)
            return "line " + std::to_string(l->LineNumber) + ": csr offset " + Hex(l->Offset) +
                   " is past every memory BAR of the adapter (the largest holds " +
                   Hex(static_cast<uint32_t>(registers)) + " bytes)";
        if (l->MemoryType == DGN_SCRIPT_PCI && l->Offset >= PAX_PCI_CONFIG_DWORDS)
            return "line " + std::to_string(l->LineNumber) + ": pci dword " +
                   std::to_string(l->Offset) + " is past the 64 dwords of configuration space";
    }
    return "";
}

// A script that does not parse, or reaches outside the adapter, could not run (nothing of it
// ran); one whose compare failed names that compare.
Outcome RunScript(DGN_ADAPTER_NODE* node, const Options& o) {
    Outcome r;
    r.Test = "register script " + o.file;
    uint32_t offset = 0, value = 0, line = 0;
    r.Status = DgnLoadRegisterScript(node, o.file.c_str(), &line);
    if (r.Status == PAX_SUCCESS) {
        int32_t outsideLine = 0;
        const std::string outside = LineOutsideTheAdapter(node, &outsideLine);
        if (!outside.empty()) {
            r.Code = kCouldNotRun;
            r.Reason = outside;
            r.Extra["line"] = outsideLine;
            return r;
        }
        r.Status = DgnRunRegisterScript(node, &offset, &value, &line);
    } else {
        PaxPrintDebugMessage(PAX_DEBUG_DIAGNOSTIC, "Parsing register script file failed line %d\n",
                             static_cast<int>(line));
    }
    if (r.Status == DGN_SCRIPT_SYNTAX_ERROR) {
        r.Code = kCouldNotRun;
        r.Extra["line"] = line;
        r.Notes.push_back("the script does not parse at line " + std::to_string(line));
    } else if (r.Status == DGN_REGISTER_TEST_FAILED) {
        r.Extra["failing"] = {{"line", line}, {"offset", Hex(offset)}, {"read", Hex(value)}};
        r.Notes.push_back("compare at line " + std::to_string(line) + " failed: offset " +
                          Hex(offset) + " read " + Hex(value));
    }
    return r;
}

// The interrupt propagation test no slot holds, by the adapter's family (the module number in
// the high half of its MAC type); "not implemented" for the others.
PaxStatus Propagation(DGN_ADAPTER_NODE* node) {
    constexpr uint32_t kGigabit = 0, kFirstGenerationTenGigabit = 2;
    const uint32_t family = PaxGetAdapterMacType(node->AdapterHandle) >> 16;
    bool (*test)(DGN_ADAPTER_NODE*) =
        family == kGigabit                     ? _DgnGbmTestInterruptPropagation
        : family == kFirstGenerationTenGigabit ? _DgnTqmTestInterruptPropagation
        : family == PAX_FQM_MODULE_NUMBER      ? _DgnFqmTestInterruptPropagation
                                               : nullptr;
    if (test == nullptr) return PAX_NOT_IMPLEMENTED;
    return test(node) ? PAX_SUCCESS : _DgnMakeStatus(DGN_INTERRUPT_TEST_FAILED);
}

// The link-alignment check of the iWARP family, which no slot holds; the register banks mean
// other things on another family's adapter.
void AlignedOutcome(DGN_ADAPTER_NODE* node, Outcome* r) {
    if ((PaxGetAdapterMacType(node->AdapterHandle) >> 16) != PAX_WRP_MODULE_NUMBER) {
        r->Status = PAX_NOT_IMPLEMENTED;
        return;
    }
    const bool aligned = _DgnWrpIsLinkAligned(node);
    r->Extra["aligned"] = aligned;
    r->Notes.push_back(aligned ? "the lanes are aligned" : "the lanes are not aligned");
    r->Failed = !aligned;
    if (r->Failed) r->Reason = "the lanes are not aligned";
}

void ModesOutcome(DGN_ADAPTER_NODE* node, Outcome* r) {
    if (node->TestFunctions.DgnFuncCheckModeBits == nullptr) {
        r->Status = PAX_NOT_IMPLEMENTED;
        return;
    }
    nlohmann::json modes = nlohmann::json::array();
    for (uint32_t mode = 0; mode < 4; ++mode)
        if (DgnCheckModeBits(node, mode) != 0) modes.push_back(mode);
    r->Notes.push_back("modes answering yes: " + modes.dump());
    r->Extra["modes"] = modes;
}

void IeeeStatistics(DGN_ADAPTER_NODE* node, Outcome* r) {
    DGN_IEEE_STATISTICS ieee{};
    const PaxStatus read = DgnGetIeeeStatistics(node, &ieee);
    r->Extra["ieee_statistics"] = {{"read", Hex(read)},
                                   {"good_received", ieee.GoodPacketsReceived},
                                   {"crc_errors", ieee.CrcErrors},
                                   {"missed", ieee.MissedPackets}};
    r->Notes.push_back("IEEE counters: " + std::to_string(ieee.GoodPacketsReceived) +
                       " good received, " + std::to_string(ieee.CrcErrors) + " CRC errors, " +
                       std::to_string(ieee.MissedPackets) + " missed");
}

// The line of the diagnostics' random generator's seed, which heads the lines of a run.
std::vector<std::string> g_seedLines;

// The generator is seeded once in a process, before the adapter list shuffles its records' byte
// tables: from the time of day, or with --seed from the seed an earlier run printed, so that its
// random frames (sizes and contents) come again.
void SeedRandom(const Options& o) {
    win::DebugOutputCapture capture;
    const uint32_t mask = PaxGetDebugMask();
    PaxSetDebugMask(mask | PAX_DEBUG_DIAGNOSTIC);
    if (o.hasSeed)
        _DgnSetRandomSeed(o.seed);
    else
        _DgnSeedRandom();
    PaxSetDebugMask(mask);
    g_seedLines = Lines(capture.Text());
}

// The counts of each pass of a test that runs a loopback more than once ("... Test Beginning" for
// each), from the lock-step engine's closing counts ("... Finish stats:", then "PacketsSent: N"
// or "PacketsSent = N", and the same of PacketsReceived). An engine that resets and continues
// within one pass closes more than once with counts that go on: its last closing counts are the
// pass's.
std::vector<std::pair<uint64_t, uint64_t>> EnginePasses(const std::vector<std::string>& lines) {
    std::vector<std::pair<uint64_t, uint64_t>> passes;
    const auto count = [](const std::string& line, const char* name, uint64_t* value) {
        const size_t at = line.find(name);
        if (at == std::string::npos) return false;
        const size_t digits = line.find_first_of("0123456789", at + std::strlen(name));
        if (digits == std::string::npos) return false;
        *value = std::strtoull(line.c_str() + digits, nullptr, 10);
        return true;
    };
    bool counted = false;  // the pass begun last has closing counts
    for (size_t i = 0; i < lines.size(); ++i) {
        if (lines[i].find(" Test Beginning") != std::string::npos) counted = false;
        if (lines[i].find("Finish stats:") == std::string::npos) continue;
        uint64_t sent = 0, received = 0;
        bool haveSent = false, haveReceived = false;
        for (size_t j = i + 1; j < lines.size() && j <= i + 6; ++j) {
            haveSent = haveSent || count(lines[j], "PacketsSent", &sent);
            haveReceived = haveReceived || count(lines[j], "PacketsReceived", &received);
        }
        if (!haveSent || !haveReceived) continue;
        if (counted)
            passes.back() = {sent, received};
        else
            passes.emplace_back(sent, received);
        counted = true;
    }
    return passes;
}

Outcome RunOn(DGN_ADAPTER_NODE* node, DGN_ADAPTER_NODE* peer, const Options& o) {
    Outcome r;
    uint32_t cancel = 0;
    const uint64_t started = PaxReadPerformanceCounter();
    StartWatch(node, &cancel, o);
    const uint64_t shortfalls = _PaxKernelMemoryShortfalls(nullptr);
    const bool watch = o.cancelAfterMs != 0 || o.progressMs != 0;
    CancelWithSignals(&cancel);
    win::DebugOutputCapture capture;
    PaxSetDebugMask(PAX_DEBUG_DIAGNOSTIC | PAX_DEBUG_DIAGNOSTIC_FAILURE |
                    (o.command == "timesync" ? PAX_DEBUG_TIMESYNC : 0));
    if (IsStreaming(o.command)) {
        r = RunStreaming(node, peer, o);
    } else if (IsTwoPort(o.command)) {
        r = RunTwoPorts(node, peer, o);
    } else if (o.command == "run") {
        r.Test = TestName(o.type);
        char text[DGN_RESULT_TEXT_SIZE] = {};
        uint32_t counts[8];
        std::memcpy(counts, o.counts, sizeof counts);
        // A test whose packets call back does so on its own thread, in step with it; the others
        // are watched on the machine's clock here.
        const DgnTestTypeRow* row = DgnFindTestType(o.type);
        const bool perPacket = row != nullptr && (row->Flags & DGN_TEST_PER_PACKET) != 0;
        r.Status = WithWatchOnTheClock(o, &cancel, o.progressMs != 0 && !perPacket, [&] {
            return DgnPerformDiagnosticTest(node, watch && perPacket ? OnProgress : nullptr,
                                            CallbackInterval(o), o.type, &cancel,
                                            o.hasCounts ? counts : nullptr, text);
        });
        r.Text = text;
    } else if (o.command == "ieee") {
        r.Test = "IEEE test mode " + std::to_string(o.ieeeTest);
        IeeeOutcome(node, o, &cancel, &r);
    } else if (o.command == "cable") {
        r.Test = "cable quality";
        CableOutcome(node, &r);
    } else if (o.command == "iwarp") {
        r.Test = "iWARP loopback test";
        r.Status = DgnTestIwarpLoopback(node);
    } else if (o.command == "firmware") {
        r.Test = "firmware interface test";
        r.Status = DgnTestFirmwareInterface(node);
    } else if (o.command == "rmx") {
        r.Test = "RMX status";
        RmxOutcome(node, &r);
    } else if (o.command == "breaker" && o.registers) {
        r.Test = "circuit-breaker register test";
        r.Status = (PaxGetAdapterMacType(node->AdapterHandle) >> 16) == kGigabitModule
                       ? _DgnGbmTestCircuitBreakerRegisters(node)
                       : PAX_NOT_IMPLEMENTED;
    } else if (o.command == "breaker") {
        r.Test = "circuit-breaker test";
        r.Status = DgnTestCircuitBreaker(node);
    } else if (o.command == "propagation") {
        r.Test = "interrupt propagation test";
        r.Status = Propagation(node);
    } else if (o.command == "aligned") {
        r.Test = "link alignment check";
        AlignedOutcome(node, &r);
    } else if (o.command == "modes") {
        r.Test = "mode-bit check";
        ModesOutcome(node, &r);
    } else if (o.command == "overheat") {
        r.Test = "overheat check";
        r.Status = DgnTestOverheat(node);
    } else if (o.command == "ttl") {
        r.Test = "time-to-link test";
        // The test calls the per-packet callback between its link checks: the watch cancels it
        // there.
        DgnRegisterTxRxCallback(node, OnProgress, CallbackInterval(o), node);
        const int32_t ms = DgnTestTimeToLink(node, nullptr, &cancel);
        DgnUnregisterTxRxCallback(node);
        r.Extra["milliseconds"] = ms;
        r.Notes.push_back(ms < 0 ? "no stable link" : "link after " + std::to_string(ms) + " ms");
        r.Failed = ms < 0;
        if (r.Failed)
            r.Reason = g_watch.Cancelled ? CancelledText() + ", before a stable link came"
                                         : "no stable link came";
    } else if (o.command == "ipsec") {
        r.Test = "IP-security known-answer test";
        // Only the 10/100 family has the engine; another family's registers mean other things.
        // A 10/100 card without the engine could not run the test (the test itself answers it
        // with the word of a failed test).
        constexpr uint32_t kNoEngine = 20;  // what the family's engine check answers for none
        const bool fqm = (PaxGetAdapterMacType(node->AdapterHandle) >> 16) == PAX_FQM_MODULE_NUMBER;
        if (fqm && _DgnFqmIsIpSecTestable(node) == kNoEngine) {
            r.Status = DGN_NOT_SUPPORTED;
            r.Reason = "this adapter has no IP-security engine";
        } else {
            r.Status = fqm ? _DgnFqmTestIpSecurity(node, nullptr) : PAX_NOT_IMPLEMENTED;
        }
    } else if (o.command == "fcoe-crc") {
        r.Test = "FCoE transmit CRC test";
        r.Status = FcoeCrc(node, &cancel);
    } else if (o.command == "vf-to-vf") {
        r.Test = "VF-to-VF test";
        // Only the 40 GbE family makes virtual adapters of this kind.
        r.Status = (PaxGetAdapterMacType(node->AdapterHandle) >> 16) == PAX_FTY_MODULE_NUMBER
                       ? _DgnFtyTestVfToVfCommunication(node)
                       : PAX_NOT_IMPLEMENTED;
    } else if (o.command == "link") {
        r.Test = "link test";
        r.Status = DgnTestLink(node, &cancel);
    } else if (o.command == "script") {
        r = RunScript(node, o);
    } else {
        const DGN_TXRX_PARAMETERS p = Parameters(o);
        PaxLinkSettings l = Link(node, o);
        // Always watched: the link the first frames go out on is the one reported.
        g_watch.SampleLink = true;
        DgnRegisterTxRxCallback(node, OnProgress, CallbackInterval(o), node);
        if (o.command == "loopback") {
            r.Test = o.mode + " loopback test";
            r.Status = Loopback(node, o.mode, p, &cancel);
            if (o.ieeeStatistics) IeeeStatistics(node, &r);
        } else if (o.command == "lockstep") {
            r.Test = "lock-step test";
            r.Status = DgnTestTransmitAndReceiveLockStep(node, p, o.hasLoopback ? &l : nullptr,
                                                         node->MacAddress, 0, nullptr, &cancel);
        } else if (o.command == "txrx") {
            r.Test = "transmit and receive test";
            // One packet sent again and again, unless a pattern is asked for: fixed data.
            DGN_TXRX_PARAMETERS same = p;
            if (!o.patternGiven) {
                Options fixed = o;
                fixed.pattern = DGN_PATTERN_INCREMENTING;
                same = Parameters(fixed);
            }
            r.Status = DgnTestTransmitAndReceive(node, same, o.hasLoopback ? &l : nullptr, nullptr,
                                                 0, nullptr, &cancel);
        } else {
            r.Test = "transmit test";
            r.Status = DgnTestTransmit(node, p, o.hasLoopback ? &l : nullptr, nullptr, 0, nullptr,
                                       &cancel);
        }
        DgnUnregisterTxRxCallback(node);
    }
    PaxSetDebugMask(0);
    CancelWithSignals(nullptr);
    const uint64_t perMs = PaxGetCountsPerMillisecond();
    r.ElapsedUs = perMs == 0 ? 0 : (PaxReadPerformanceCounter() - started) * 1000 / perMs;
    // A signal the watch did not see (a test that calls back to none): the test took the cancel
    // word, or it had none and ran to its end.
    if (CancelSignal() != 0 && !g_watch.Cancelled) {
        if (TakesCancel(o)) {
            g_watch.Cancelled = true;
            g_watch.CancelledAtUs = r.ElapsedUs;
        } else {
            r.Notes.push_back(std::string(CancelSignal() == SIGINT ? "SIGINT" : "SIGTERM") +
                              " came while the test ran: it takes no cancel, so it ran to its end");
        }
    }
    const std::string printed = OneMessageALine(capture.Text());
    r.Lines = g_seedLines;
    for (std::string& line : Lines(printed)) r.Lines.push_back(std::move(line));
    r.Detail = FailureLines(printed);
    r.Passes = EnginePasses(r.Lines);
    if (o.command == "run" && o.type == DGN_TEST_TYPE_TDR && r.Detail.empty())
        r.Seen = TdrFault(node, r);
    // A test that never looked at the link ran on the link the adapter has: that one is reported.
    if (node->LinkState.Size == 0) {
        node->LinkState.Size = sizeof node->LinkState;
        PaxGetLinkState(node->AdapterHandle, &node->LinkState);
    }
    Judge(o, *node, &r);
    NotEnoughDmaMemory(shortfalls, &r);
    LostFrames(o, *node, &r);
    NoRateWithoutARun(&r);
    return r;
}

// A command that could not run: the reason on standard error and, with --json, as the one
// document of the run.
int CannotRun(const Options& o, const std::string& why,
              const nlohmann::json& more = nlohmann::json::object()) {
    std::fprintf(stderr, "dgn-host: %s\n", why.c_str());
    if (o.json) {
        nlohmann::json j = {{"outcome", "could not run"}, {"error", why}};
        if (!o.command.empty()) j["command"] = o.command;
        for (auto it = more.begin(); it != more.end(); ++it) j[it.key()] = it.value();
        std::printf("%s\n", DocumentText(j).c_str());
    }
    return kCouldNotRun;
}

// Why the adapter library could not reach the driver, where the machine says: dgn-host, like
// the VPD repair programs, installs no driver; it uses the one `simctl create` puts in place.
std::string DriverFileProblem() {
    const std::filesystem::path drivers =
        std::filesystem::path(plat::RootDir()) / "C/Windows/System32/drivers";
    std::error_code ec;
    for (const char* name : {"kzdw32.sys", "kzdw32.sys.version"})
        if (!std::filesystem::is_regular_file(drivers / name, ec))
            return std::string("; the machine has no ") + name + " in " + drivers.string() +
                   " (`simctl create` puts it there; copy build/lib/kzdw32.sys and its "
                   "kzdw32.sys.version back)";
    return "";
}

int WithAdapter(const Options& o, int (*body)(const Options&, DGN_ADAPTER_LIST_ELEMENT*)) {
    PaxStatus status = PaxInitializeOs();
    if (status != PAX_SUCCESS)
        return CannotRun(o,
                         "the adapter library did not start: " + Hex(status) + " " +
                             StatusText(status) + DriverFileProblem(),
                         {{"result", Hex(status)}});
    _DgnRegisterStatusTexts();
    SeedRandom(o);
    DGN_ADAPTER_LIST_ELEMENT* list = nullptr;
    DgnGenerateAdapterList(DGN_FILTER_SUPPORTED, 0, &list);
    const int code = body(o, list);
    DgnFreeAdapterList(&list);
    PaxShutdownOs();
    return code;
}

int List(const Options& o, DGN_ADAPTER_LIST_ELEMENT* list) {
    nlohmann::json adapters = nlohmann::json::array();
    for (DGN_ADAPTER_LIST_ELEMENT* e = list; e != nullptr; e = e->Next) {
        DGN_ADAPTER_NODE* node = &e->Node;
        const std::string location = LocationText(node->Location);
        char branding[256] = {};
        uint32_t size = sizeof branding;
        PaxGetDeviceBrandingString(&node->Location, branding, &size);
        nlohmann::json a = {{"location", location}, {"branding", branding}};
        const PaxStatus open = OpenAdapter(node, kOpenFlags);
        if (open != PAX_SUCCESS) {
            a["open"] = Hex(open);
        } else {
            // The user's menu: the test types the family says the adapter supports, with what
            // the dispatcher runs for a type without a name and what a test needs.
            uint32_t types[DGN_MAX_SUPPORTED_TEST_TYPES] = {};
            uint32_t count = DGN_MAX_SUPPORTED_TEST_TYPES;
            nlohmann::json supported = nlohmann::json::array(), tests = nlohmann::json::array();
            const uint32_t module = PaxGetAdapterMacType(node->AdapterHandle) >> 16;
            if (DgnGetSupportedLinkModes(node, &count, types) == PAX_SUCCESS)
                for (uint32_t i = 0; i < count && i < DGN_MAX_SUPPORTED_TEST_TYPES; ++i) {
                    supported.push_back(types[i]);
                    // The framework adds the plain loopback even to a list that holds it.
                    if (std::find(types, types + i, types[i]) != types + i ||
                        !Runnable(*node, types[i]))
                        continue;
                    nlohmann::json t = {{"type", types[i]}, {"name", DgnGetTestName(types[i])}};
                    if (const char* runs = RunsText(types[i])) t["runs"] = runs;
                    const std::string needs = NeedsText(node, module, types[i]);
                    if (!needs.empty()) t["needs"] = needs;
                    tests.push_back(t);
                }
            a["tests"] = tests;
            a["supported"] = supported;
            a["lockstep"] = node->TestFunctions.DgnFuncTestTransmitAndReceiveLockStep != nullptr;
            a["transmit"] = node->TestFunctions.DgnFuncTestTransmit != nullptr;
        }
        DgnReleaseAdapter(node);
        adapters.push_back(a);
    }
    if (o.json) {
        std::printf("%s\n", DocumentText({{"adapters", adapters}}).c_str());
        return kPass;
    }
    for (const auto& a : adapters) {
        std::printf("%s  %s\n", a["location"].get<std::string>().c_str(),
                    a["branding"].get<std::string>().c_str());
        if (a.contains("open")) {
            std::printf("    does not open: %s\n", a["open"].get<std::string>().c_str());
            continue;
        }
        // One line a test of the menu, then the engines dgn-host runs by command.
        std::printf("    tests:%s\n", a["tests"].empty() ? " none" : "");
        for (const auto& t : a["tests"]) {
            std::string more;
            if (t.contains("runs")) more = t["runs"].get<std::string>();
            if (t.contains("needs"))
                more += (more.empty() ? "" : ", ") + t["needs"].get<std::string>();
            std::printf("      %3u %s%s\n", t["type"].get<uint32_t>(),
                        t["name"].get<std::string>().c_str(),
                        more.empty() ? "" : (" (" + more + ")").c_str());
        }
        std::string engines;
        if (a["lockstep"].get<bool>()) engines = "lockstep";
        if (a["transmit"].get<bool>())
            engines += std::string(engines.empty() ? "" : ", ") + "transmit";
        if (!engines.empty()) std::printf("    also: %s\n", engines.c_str());
    }
    return kPass;
}

// The record at a location; null when there is none.
DGN_ADAPTER_NODE* Find(DGN_ADAPTER_LIST_ELEMENT* list, const std::string& wanted) {
    for (DGN_ADAPTER_LIST_ELEMENT* e = list; e != nullptr; e = e->Next)
        if (SameLocation(wanted, LocationText(e->Node.Location))) return &e->Node;
    return nullptr;
}

// Opens the record, waiting for it while another program holds it; its failure (the record
// released) when it did not open.
PaxStatus Open(DGN_ADAPTER_NODE* node) {
    const PaxStatus open = OpenAdapter(node, kOpenFlags);
    if (open != PAX_SUCCESS) DgnReleaseAdapter(node);
    return open;
}

int DidNotOpen(const Options& o, DGN_ADAPTER_NODE* node, PaxStatus open) {
    const std::string location = LocationText(node->Location);
    return CannotRun(
        o, "the adapter at " + location + " did not open: " + Hex(open) + " " + StatusText(open),
        {{"adapter", location}, {"result", Hex(open)}, {"text", StatusText(open)}});
}

int Run(const Options& o, DGN_ADAPTER_LIST_ELEMENT* list) {
    DGN_ADAPTER_NODE* node = Find(list, o.pci);
    DGN_ADAPTER_NODE* peer = o.peer.empty() ? nullptr : Find(list, o.peer);
    for (const std::string* wanted : {&o.pci, &o.peer})
        if (!wanted->empty() && Find(list, *wanted) == nullptr)
            return CannotRun(o, "no supported adapter at " + *wanted, {{"adapter", *wanted}});
    if (peer == node) return CannotRun(o, "--peer names the adapter of --pci");
    // The peer test opens its partner itself (it is waited for here all the same).
    const bool openPeer = peer != nullptr && o.command != "peer";
    PaxStatus open = Open(node);
    if (open != PAX_SUCCESS) return DidNotOpen(o, node, open);
    if (openPeer && (open = Open(peer)) != PAX_SUCCESS) {
        DgnReleaseAdapter(node);
        return DidNotOpen(o, peer, open);
    }
    if (!openPeer && peer != nullptr && !WaitForAdapter(peer)) {
        DgnReleaseAdapter(node);
        return DidNotOpen(o, peer, PAX_ADAPTER_ALREADY_IN_USE);
    }
    const auto release = [&] {
        if (openPeer) DgnReleaseAdapter(peer);
        DgnReleaseAdapter(node);
    };
    if (!BeginJournal(node) || (openPeer && !BeginJournal(peer))) {
        EndJournal(node);
        release();
        return CannotRun(o,
                         "cannot keep a copy of the adapter's memories in the machine's "
                         "directory, so a test cut short could not give them back");
    }
    const CancelOnSignals signals;
    const Outcome r = RunOn(node, peer, o);
    // The test has put back what it changed (or failed saying so): the journals are done with.
    if (openPeer) EndJournal(peer);
    EndJournal(node);
    const int code = Report(o, LocationText(node->Location), r, *node);
    release();
    return code;
}

int Names(const Options& o) {
    if (o.json) {
        nlohmann::json names = nlohmann::json::array();
        for (size_t i = 0; i < DgnTestNameCount; ++i)
            names.push_back({{"type", DgnTestNames[i].Type}, {"name", DgnTestNames[i].Name}});
        std::printf("%s\n", nlohmann::json{{"tests", names}}.dump(2).c_str());
    } else {
        for (size_t i = 0; i < DgnTestNameCount; ++i)
            std::printf("%3d  %s\n", DgnTestNames[i].Type, DgnTestNames[i].Name);
    }
    return kPass;
}

}  // namespace

int main(int argc, char** argv) {
    for (int i = 1; i < argc; ++i)
        if (std::strcmp(argv[i], "--help") == 0) {
            std::printf("%s", kUsage);
            return kPass;
        }
    std::vector<char*> rest;
    Options o;
    int roots = 0;
    for (int i = 0; i < argc; ++i) {
        if (std::strcmp(argv[i], "--root") == 0) {
            ++roots;
            ++i;
            continue;
        }
        // Known before anything else is read, so that every refusal is a document too.
        if (std::strcmp(argv[i], "--json") == 0) o.json = true;
        rest.push_back(argv[i]);
    }
    std::string why;
    if (roots > 1) why = "--root is given twice";
    if (!why.empty() || !ParseCommandLine(static_cast<int>(rest.size()), rest.data(), &o, &why)) {
        CannotRun(o, why);
        std::fprintf(stderr, "%s", kUsage);
        return kCouldNotRun;
    }
    if (o.command == "names") {
        // The names are the library's own: no machine is read.
        if (roots != 0) return CannotRun(o, "names does not take --root");
        return Names(o);
    }
    if (!plat::TakeRootOption(argc, argv, &why)) {
        CannotRun(o, why);
        return plat::kUnusableRootExit;
    }
    return WithAdapter(o, o.command == "list" ? List : Run);
}
