// The debug print: message-class filtering, the mask stack, time-stamped lines and the log files.
#include "pax/src/paxdebug.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "pax/src/paxos.h"
#include "pax/src/paxstatus.h"
#include "pax/src/winnt_wdm/library/paxdriver.h"
#include "platform/base/regular_file.h"
#include "platform/base/root.h"
#include "platform/win/debugout.h"
#include "platform/win/process.h"

const PaxDebugClassLabel PaxDebugClassLabels[PAX_DEBUG_CLASS_COUNT] = {
    {PAX_DEBUG_APPLICATION, "Application Prints"},
    {PAX_DEBUG_MAC_REGISTER_READ, "MAC Register Reads"},
    {PAX_DEBUG_MAC_REGISTER_WRITE, "MAC Register Writes"},
    {PAX_DEBUG_TX_SETUP, "Transmit Setup Flow"},
    {PAX_DEBUG_RX_SETUP, "Receive Setup Flow"},
    {PAX_DEBUG_TXRX_LOOP, "TX/RX Looping Flow"},
    {PAX_DEBUG_SHARED_CODE, "Shared Code"},
    {PAX_DEBUG_PHY_REGISTER_READ, "PHY Register Reads"},
    {PAX_DEBUG_PHY_REGISTER_WRITE, "PHY Register Writes"},
    {PAX_DEBUG_INITIALIZATION, "Initialization Flow"},
    {PAX_DEBUG_ADAPTER_RELEASE, "Adapter Release Flow"},
    {PAX_DEBUG_ADAPTER_RESET, "Adapter Reset Flow"},
    {PAX_DEBUG_LINK_RESET, "Link Reset Flow"},
    {PAX_DEBUG_GET_LINK, "Get Link Flow"},
    {PAX_DEBUG_OS, "OS Specific Trace"},
    {PAX_DEBUG_APP_FUNCTION, "App Function Trace"},
    {PAX_DEBUG_SDK_FUNCTION, "SDK Function Trace"},
    {PAX_DEBUG_KERNEL, "Kernel Level Debug"},
    {PAX_DEBUG_EEPROM, "EEPROM Access Flow"},
    {PAX_DEBUG_FLASH, "Flash Access Flow"},
    {PAX_DEBUG_DIAGNOSTIC, "Diagnostic Test Debug"},
    {PAX_DEBUG_MEMORY, "Memory Allocation Debug"},
    {PAX_DEBUG_BUS_SCAN, "Bus Scan Flow"},
    {PAX_DEBUG_DIAGNOSTIC_FAILURE, "Diagnostic Failures"},
    {PAX_DEBUG_TIMESYNC, "Timesync SV Test Logs"},
    {PAX_DEBUG_USER, "Reserved For User"},
};

// The masks are read by every printing thread without a lock; a mask change is a single store.
std::atomic<uint32_t> paxdebug::activeMask{0};
std::atomic<uint32_t> paxdebug::secondaryMask{0};

namespace {

using paxdebug::activeMask;
using paxdebug::secondaryMask;

constexpr const char* kOpeningHeader = "-------------Opening debuglog file-------------\n";
constexpr const char* kClosingHeader = "-------------Closing debuglog file-------------\n";
constexpr const char* kSecondaryLogName = "KZDSDK.LOG";
constexpr const char* kDebugMaskVariable = "KZD_DEBUG_LOG";

std::atomic<bool> g_secondaryEnabled{false};

uint32_t g_maskStack[PAX_DEBUG_MASK_STACK_SIZE];
uint32_t g_maskDepth = 0;

PaxSpinLock g_printLock;

std::FILE* g_debugLog = nullptr;
bool g_debugLogOpen = false;
std::FILE* g_secondaryLog = nullptr;

uint64_t g_firstTimeStamp = 0;  // under the print lock
uint8_t g_printMode = 0;

// The print lock is set up once, the first time a mask is set. Setting it up again while a line
// is being printed would free the lock under its holder, and two threads could then print at
// the same time.
void InitializePrintLock() {
    if (g_printLock.Initialized != 1) PaxInitializeSpinLock(&g_printLock);
}

// The lines of this thread held back by PaxHeldDebugLines, in order.
struct HeldLine {
    std::string text;
    bool toSecondary;
    bool registerLine;
};
thread_local std::vector<HeldLine> t_heldLines;
thread_local uint32_t t_holds = 0;
thread_local bool t_registerLine = false;

void WriteHeldLine(const char* line, bool toSecondary);

// The line goes to the debug log when one is open, else to the debugger output; the secondary
// log gets a copy when it is enabled. A thread that holds its lines keeps it back.
void WriteLine(const char* line, bool toSecondary) {
    if (t_holds != 0) {
        t_heldLines.push_back({line, toSecondary, t_registerLine});
        return;
    }
    WriteHeldLine(line, toSecondary);
}

void WriteHeldLine(const char* line, bool toSecondary) {
    if (g_debugLogOpen && g_debugLog != nullptr) {
        std::fputs(line, g_debugLog);
        std::fflush(g_debugLog);
    } else {
        PaxOutputDebugString(line);
    }
    if (toSecondary && g_secondaryEnabled.load(std::memory_order_relaxed) &&
        g_secondaryLog != nullptr) {
        std::fputs(line, g_secondaryLog);
        std::fflush(g_secondaryLog);
    }
}

int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

PaxStatus PushMask(uint32_t mask) {
    if (g_maskDepth >= PAX_DEBUG_MASK_STACK_SIZE - 1) return PAX_DEBUG_STACK_FULL;
    ++g_maskDepth;
    g_maskStack[g_maskDepth] = mask;
    activeMask.store(mask, std::memory_order_relaxed);
    return PAX_SUCCESS;
}

uint32_t PopMask() {
    uint32_t previous = activeMask.load(std::memory_order_relaxed);
    if (g_maskDepth > 0) {
        --g_maskDepth;
        activeMask.store(g_maskStack[g_maskDepth], std::memory_order_relaxed);
    }
    return previous;
}

}  // namespace

PaxStatus PaxPrintDebugMessage(uint32_t mask, const char* format, ...) {
    if (!PaxDebugMessageSelected(mask) || format == nullptr) return PAX_SUCCESS;

    uint64_t countsPerMs = PaxGetCountsPerMillisecond();
    char line[PAX_DEBUG_MESSAGE_BUFFER];

    PaxAcquireSpinLock(&g_printLock);
    int prefix;
    if (countsPerMs != 0) {
        uint64_t now = PaxReadPerformanceCounter();
        if (g_firstTimeStamp == 0) g_firstTimeStamp = now;
        unsigned elapsedMs =
            static_cast<unsigned>(((now - g_firstTimeStamp) / countsPerMs) & 0xFFFF);
        prefix = std::snprintf(line, sizeof line, "%08x:%05u: ", mask, elapsedMs);
    } else {
        prefix = std::snprintf(line, sizeof line, "%08x: ", mask);
    }
    if (prefix < 0) prefix = 0;
    va_list args;
    va_start(args, format);
    std::vsnprintf(line + prefix, sizeof line - static_cast<size_t>(prefix), format, args);
    va_end(args);
    WriteLine(line, true);
    PaxReleaseSpinLock(&g_printLock);
    return PAX_SUCCESS;
}

PaxStatus PaxPrintDebugText(const char* format, ...) {
    if ((activeMask.load(std::memory_order_relaxed) & PAX_DEBUG_APPLICATION) == 0)
        return PAX_SUCCESS;
    if (format == nullptr) return PAX_SUCCESS;
    char line[PAX_DEBUG_TEXT_BUFFER];
    PaxAcquireSpinLock(&g_printLock);
    va_list args;
    va_start(args, format);
    std::vsnprintf(line, sizeof line, format, args);
    va_end(args);
    WriteLine(line, false);
    PaxReleaseSpinLock(&g_printLock);
    return PAX_SUCCESS;
}

void PaxSetDebugMask(uint32_t mask) {
    activeMask.store(mask, std::memory_order_relaxed);
    g_maskStack[0] = mask;
    g_maskDepth = 0;
    if (mask & PAX_DEBUG_KERNEL) PaxSetDriverDebugPrint(1);
    InitializePrintLock();
}

uint32_t PaxGetDebugMask() {
    return activeMask.load(std::memory_order_relaxed);
}

PaxStatus PaxPushDebugMask(uint32_t required, uint32_t newMask, uint32_t* index, uint8_t merge) {
    if (index == nullptr) return PAX_INVALID_PARAMETER;
    if ((g_maskStack[g_maskDepth] & required) != required) return PAX_SUCCESS;
    if (merge == 1) newMask |= activeMask.load(std::memory_order_relaxed);
    PaxStatus status = PushMask(newMask);
    *index = g_maskDepth;
    return status;
}

uint32_t PaxPopDebugMask(uint32_t required, uint32_t index) {
    if (g_maskDepth >= index && (g_maskStack[index] & required) == required) return PopMask();
    return 0;
}

bool PaxReadDebugMaskFromEnvironment(uint32_t* mask) {
    std::optional<std::string> value = plat::GetEnvironmentVariable(kDebugMaskVariable);
    if (!value) return false;
    uint32_t result = 0;
    const std::string& text = *value;
    if (text.size() == 10 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        for (size_t i = 2; i < 10; ++i) {
            int digit = HexDigit(text[i]);
            result = (result << 4) | static_cast<uint32_t>(digit < 0 ? 0 : digit);
        }
    }
    if (result != 0) {
        if (mask != nullptr) *mask = result;
        return true;
    }
    PaxOutputDebugString(
        "Env. variable debug mask incorrect, '0xXXXXXXXX' hexadecimal format should be used!\n");
    return false;
}

PaxStatus PaxOpenDebugLogFile(const char* path) {
    if (path == nullptr || g_debugLogOpen) return PAX_RESOURCE_UNAVAILABLE;
    if (g_secondaryEnabled.load(std::memory_order_relaxed)) {
        if (g_secondaryLog != nullptr) std::fclose(g_secondaryLog);
        g_secondaryLog = nullptr;
        secondaryMask.store(0, std::memory_order_relaxed);
        g_secondaryEnabled.store(false, std::memory_order_relaxed);
    }
    std::FILE* file = plat::OpenRegularFile(plat::MapPath(path), "a");
    if (file == nullptr) return PAX_RESOURCE_UNAVAILABLE;
    g_debugLog = file;
    g_debugLogOpen = true;
    std::fputs(kOpeningHeader, g_debugLog);
    std::fflush(g_debugLog);
    return PAX_SUCCESS;
}

PaxStatus PaxCloseDebugLogFile() {
    if (g_debugLog != nullptr) {
        std::fputs(kClosingHeader, g_debugLog);
        std::fclose(g_debugLog);
        g_debugLog = nullptr;
    }
    g_debugLogOpen = false;
    return PAX_SUCCESS;
}

bool PaxIsDebugLogFileOpen() {
    return g_debugLogOpen;
}

PaxStatus PaxOpenSecondaryLogFile() {
    if (g_secondaryLog != nullptr) return PAX_RESOURCE_UNAVAILABLE;
    std::FILE* file = plat::OpenRegularFile(kSecondaryLogName, "a");
    if (file == nullptr) return PAX_RESOURCE_UNAVAILABLE;
    g_secondaryLog = file;
    std::fputs(kOpeningHeader, g_secondaryLog);
    std::fflush(g_secondaryLog);
    return PAX_SUCCESS;
}

void PaxSetSecondaryLogMask(uint32_t mask) {
    secondaryMask.store(mask, std::memory_order_relaxed);
    if (mask & PAX_DEBUG_KERNEL) PaxSetDriverDebugPrint(1);
    g_secondaryEnabled.store(true, std::memory_order_relaxed);
    InitializePrintLock();
}

uint32_t PaxGetSecondaryLogMask() {
    return secondaryMask.load(std::memory_order_relaxed);
}

PaxStatus PaxCloseSecondaryLogFile() {
    if (g_secondaryLog != nullptr) {
        std::fputs(kClosingHeader, g_secondaryLog);
        std::fclose(g_secondaryLog);
        g_secondaryLog = nullptr;
    }
    return PAX_SUCCESS;
}

PaxStatus PaxOutputDebugString(const char* text) {
    if (text != nullptr) win::OutputDebugString(text);
    return PAX_SUCCESS;
}

PaxStatus PaxGetDebugOutputCapabilities(uint32_t* capabilities) {
    if (capabilities != nullptr) *capabilities = 11;
    return PAX_SUCCESS;
}

void PaxSetDebugPrintMode(uint8_t mode) {
    g_printMode = mode;
}

void PaxSetDriverDebugPrint(uint8_t on) {
    _PaxDriverDebugOutput(on);
}

// ---- Lines held back while an EEPROM operation runs ----------------------------------------

PaxHeldDebugLines::PaxHeldDebugLines(uint32_t mask) {
    if (!PaxDebugMessageSelected(mask)) return;
    holding_ = true;
    first_ = t_heldLines.size();
    ++t_holds;
}

PaxHeldDebugLines::~PaxHeldDebugLines() {
    if (!holding_ || --t_holds != 0) return;
    // The outermost hold writes what it kept, under the print lock as a printed line is.
    std::vector<HeldLine> lines;
    lines.swap(t_heldLines);
    PaxAcquireSpinLock(&g_printLock);
    for (const HeldLine& line : lines) WriteHeldLine(line.text.c_str(), line.toSecondary);
    PaxReleaseSpinLock(&g_printLock);
}

bool PaxHeldDebugLines::LeaveOutRegisterLines() {
    if (!holding_ || first_ > t_heldLines.size()) return false;
    bool any = false;
    size_t kept = first_;
    for (size_t i = first_; i < t_heldLines.size(); ++i) {
        if (t_heldLines[i].registerLine) {
            any = true;
            continue;
        }
        if (kept != i) t_heldLines[kept] = std::move(t_heldLines[i]);
        ++kept;
    }
    t_heldLines.resize(kept);
    return any;
}

PaxRegisterLineScope::PaxRegisterLineScope() {
    t_registerLine = true;
}

PaxRegisterLineScope::~PaxRegisterLineScope() {
    t_registerLine = false;
}
