// The debug print of the core: every line carries a message-class mask and is written only
// when the mask shares a bit with the active mask.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "pax/src/paxtypes.h"

// Message classes. A message mask is an OR of these; the same bits form the active mask.
constexpr uint32_t PAX_DEBUG_APPLICATION = 0x1;
constexpr uint32_t PAX_DEBUG_MAC_REGISTER_READ = 0x2;
constexpr uint32_t PAX_DEBUG_MAC_REGISTER_WRITE = 0x4;
constexpr uint32_t PAX_DEBUG_TX_SETUP = 0x8;
constexpr uint32_t PAX_DEBUG_RX_SETUP = 0x10;
constexpr uint32_t PAX_DEBUG_TXRX_LOOP = 0x20;
constexpr uint32_t PAX_DEBUG_SHARED_CODE = 0x40;
constexpr uint32_t PAX_DEBUG_PHY_REGISTER_READ = 0x80;
constexpr uint32_t PAX_DEBUG_PHY_REGISTER_WRITE = 0x100;
constexpr uint32_t PAX_DEBUG_INITIALIZATION = 0x200;
constexpr uint32_t PAX_DEBUG_ADAPTER_RELEASE = 0x400;
constexpr uint32_t PAX_DEBUG_ADAPTER_RESET = 0x800;
constexpr uint32_t PAX_DEBUG_LINK_RESET = 0x1000;
constexpr uint32_t PAX_DEBUG_GET_LINK = 0x2000;
constexpr uint32_t PAX_DEBUG_OS = 0x4000;
constexpr uint32_t PAX_DEBUG_APP_FUNCTION = 0x8000;
constexpr uint32_t PAX_DEBUG_SDK_FUNCTION = 0x10000;
constexpr uint32_t PAX_DEBUG_KERNEL = 0x20000;
constexpr uint32_t PAX_DEBUG_EEPROM = 0x40000;
constexpr uint32_t PAX_DEBUG_FLASH = 0x80000;
constexpr uint32_t PAX_DEBUG_DIAGNOSTIC = 0x100000;
constexpr uint32_t PAX_DEBUG_MEMORY = 0x200000;
constexpr uint32_t PAX_DEBUG_BUS_SCAN = 0x400000;
constexpr uint32_t PAX_DEBUG_DIAGNOSTIC_FAILURE = 0x800000;
constexpr uint32_t PAX_DEBUG_TIMESYNC = 0x1000000;
constexpr uint32_t PAX_DEBUG_USER = 0x80000000;

// The classes with the labels under which an option screen offers them.
struct PaxDebugClassLabel {
    uint32_t Mask;
    const char* Label;
};
constexpr uint32_t PAX_DEBUG_CLASS_COUNT = 26;
extern const PaxDebugClassLabel PaxDebugClassLabels[PAX_DEBUG_CLASS_COUNT];

constexpr uint32_t PAX_DEBUG_MASK_STACK_SIZE = 256;
constexpr uint32_t PAX_DEBUG_MESSAGE_BUFFER = 552;  // prefix and message of one line
constexpr uint32_t PAX_DEBUG_TEXT_BUFFER = 512;     // one line of PaxPrintDebugText

// Writes "%08x:%05d: " (mask, milliseconds since the first stamped line) or "%08x: " and the
// message, when the mask is selected by the active or the secondary mask. The format ends the
// line itself. Longer lines are cut. Returns 0.
PaxStatus PaxPrintDebugMessage(uint32_t mask, const char* format, ...)
    __attribute__((format(printf, 2, 3)));

// The active and the secondary log's masks as the print tests them. Read without a lock; a
// change is a single store.
namespace paxdebug {
extern std::atomic<uint32_t> activeMask;
extern std::atomic<uint32_t> secondaryMask;
}  // namespace paxdebug

// True when a message of class `mask` would be written. Callers on the register path test it
// first, so that a message no mask selects costs neither the call nor its arguments.
inline bool PaxDebugMessageSelected(uint32_t mask) {
    return (mask & (paxdebug::activeMask.load(std::memory_order_relaxed) |
                    paxdebug::secondaryMask.load(std::memory_order_relaxed))) != 0;
}
// ---- Lines held back while an EEPROM operation runs ----------------------------------------
// While one lives on a thread (and a text of `mask` would be written), that thread's debug lines
// are kept back instead of written; when the outermost one ends they are written in order. An
// operation whose words turn out to hold a secret drops the MAC-register lines held since it
// began: the registers that carry EEPROM data show the words, whatever form a family gives them.
class PaxHeldDebugLines {
  public:
    explicit PaxHeldDebugLines(uint32_t mask);
    ~PaxHeldDebugLines();
    PaxHeldDebugLines(const PaxHeldDebugLines&) = delete;
    PaxHeldDebugLines& operator=(const PaxHeldDebugLines&) = delete;
    bool Holding() const { return holding_; }
    // Drops the register lines held since this one began; true when there were any.
    bool LeaveOutRegisterLines();

  private:
    bool holding_ = false;
    size_t first_ = 0;
};
// The lines printed while one lives are MAC-register lines.
class PaxRegisterLineScope {
  public:
    PaxRegisterLineScope();
    ~PaxRegisterLineScope();
    PaxRegisterLineScope(const PaxRegisterLineScope&) = delete;
    PaxRegisterLineScope& operator=(const PaxRegisterLineScope&) = delete;
};

// Writes the message without prefix when class 0x1 is active; not copied to the secondary log.
PaxStatus PaxPrintDebugText(const char* format, ...) __attribute__((format(printf, 1, 2)));

void PaxSetDebugMask(uint32_t mask);
uint32_t PaxGetDebugMask();

// Raises the verbosity around one call. Push works only when the current stack entry holds every
// bit of `required`; with merge 1 the active mask is ORed into the new one. Pop undoes one level.
PaxStatus PaxPushDebugMask(uint32_t required, uint32_t newMask, uint32_t* index, uint8_t merge);
uint32_t PaxPopDebugMask(uint32_t required, uint32_t index);

// Reads "KZD_DEBUG_LOG" ("0x" or "0X" and eight hexadecimal digits). False when it is absent or
// malformed (then with a message on the debugger output).
bool PaxReadDebugMaskFromEnvironment(uint32_t* mask);

PaxStatus PaxOpenDebugLogFile(const char* path);
PaxStatus PaxCloseDebugLogFile();
bool PaxIsDebugLogFileOpen();

// The secondary log "KZDSDK.LOG" in the current directory.
PaxStatus PaxOpenSecondaryLogFile();
void PaxSetSecondaryLogMask(uint32_t mask);
uint32_t PaxGetSecondaryLogMask();
PaxStatus PaxCloseSecondaryLogFile();

// Passes the text to the debugger output. Returns 0.
PaxStatus PaxOutputDebugString(const char* text);
// Writes the destinations the debug print offers (11). Returns 0.
PaxStatus PaxGetDebugOutputCapabilities(uint32_t* capabilities);
void PaxSetDebugPrintMode(uint8_t mode);
// Switches the kernel driver's own debug output.
void PaxSetDriverDebugPrint(uint8_t on);
