// The bypass adapters' operations on the controller's control word (event modes, level, flag)
// and its event log, through the chip code's bypass interface.
#include "pax/adapters/module3/tenx_bypass.h"

#include "chipcode/tenx/tenx_api.h"
#include "pax/adapters/module3/tenx_i.h"
#include "pax/src/paxadapter.h"
#include "pax/src/paxdebug.h"
#include "pax/src/paxstatus.h"

namespace {

constexpr uint32_t kControl = 0;  // the control word's command
constexpr uint32_t kLevelMask = 0x70000;
constexpr unsigned kLevelShift = 16;
constexpr uint32_t kFlag = 0x4000;
constexpr uint32_t kMaxEvent = 5;
constexpr uint32_t kMaxMode = 4;
constexpr uint32_t kMaxLevel = 7;
// The log: the command that selects it and the one that reports its head and newest entry.
constexpr uint32_t kLogSelect = 0xA0000100;
constexpr uint32_t kLogStatus = 0x80000100;
constexpr uint32_t kLogEntryWrite = 0xA0010000;  // | address << 8 | byte
constexpr uint32_t kEntryBytes = 5;
constexpr uint32_t kLastIndex = 43;
constexpr uint32_t kEntryCleared = 0x08000000;  // bit 27: the log ends here
constexpr uint32_t kEntryValid = 0x04000000;    // bit 26

// The field of an event in the control word.
void EventField(uint32_t event, uint32_t* mask, unsigned* shift) {
    *shift = event == 0 ? 0 : 2 + 2 * event;
    *mask = 0x3u << *shift;
}

tenx_hw* Hw(PaxAdapterHandle handle) {
    return _PaxTenxHw(handle);
}

PaxStatus ReadControl(PaxAdapterHandle handle, uint32_t* word) {
    return tenx_bypass_rw(Hw(handle), kControl, word) == 0 ? PAX_SUCCESS : PAX_CONFIGURATION_FAILED;
}

PaxStatus Command(PaxAdapterHandle handle, uint32_t command, uint32_t* answer) {
    if (tenx_bypass_rw(Hw(handle), command, answer) == 0) return PAX_SUCCESS;
    PaxPrintDebugMessage(PAX_DEBUG_SHARED_CODE,
                         "Error in _PaxTenxClearBypassLog: tenx_bypass_rw() failed ");
    return PAX_CONFIGURATION_FAILED;
}

}  // namespace

PaxStatus _PaxTenxSetBypassEventMode(PaxAdapterHandle handle, uint32_t event, uint32_t mode) {
    if (!PAX_VALID_HANDLE(handle)) return PAX_INVALID_ADAPTER_HANDLE;
    if (mode > kMaxMode || event > kMaxEvent) return PAX_INVALID_PARAMETER;
    uint32_t mask = 0;
    unsigned shift = 0;
    EventField(event, &mask, &shift);
    const uint32_t stored = mode == kMaxMode ? 0 : mode;
    return tenx_bypass_set(Hw(handle), kControl, mask, stored << shift) == 0
               ? PAX_SUCCESS
               : PAX_INVALID_PARAMETER;
}

PaxStatus _PaxTenxSetBypassLevel(PaxAdapterHandle handle, uint32_t level) {
    if (!PAX_VALID_HANDLE(handle)) return PAX_INVALID_ADAPTER_HANDLE;
    if (level > kMaxLevel) return PAX_INVALID_PARAMETER;
    return tenx_bypass_set(Hw(handle), kControl, kLevelMask, level << kLevelShift) == 0
               ? PAX_SUCCESS
               : PAX_INVALID_PARAMETER;
}

PaxStatus _PaxTenxSetBypassFlag(PaxAdapterHandle handle, bool on) {
    if (!PAX_VALID_HANDLE(handle)) return PAX_INVALID_ADAPTER_HANDLE;
    return tenx_bypass_set(Hw(handle), kControl, kFlag, on ? kFlag : 0) == 0
               ? PAX_SUCCESS
               : PAX_INVALID_PARAMETER;
}

PaxStatus _PaxTenxGetBypassEventMode(PaxAdapterHandle handle, uint32_t event, uint32_t* mode) {
    if (!PAX_VALID_HANDLE(handle)) return PAX_INVALID_ADAPTER_HANDLE;
    if (mode == nullptr) return PAX_INVALID_PARAMETER;
    uint32_t word = 0;
    if (ReadControl(handle, &word) != PAX_SUCCESS) return PAX_CONFIGURATION_FAILED;
    if (event > kMaxEvent) return PAX_INVALID_PARAMETER;
    uint32_t mask = 0;
    unsigned shift = 0;
    EventField(event, &mask, &shift);
    const uint32_t stored = (word & mask) >> shift;
    *mode = stored == 0 && event != 0 ? kMaxMode : stored;
    return PAX_SUCCESS;
}

PaxStatus _PaxTenxGetBypassFlagAndLevel(PaxAdapterHandle handle, uint8_t* flag, uint32_t* level) {
    if (!PAX_VALID_HANDLE(handle)) return PAX_INVALID_ADAPTER_HANDLE;
    if (flag == nullptr || level == nullptr) return PAX_INVALID_PARAMETER;
    uint32_t word = 0;
    if (ReadControl(handle, &word) != PAX_SUCCESS) return PAX_CONFIGURATION_FAILED;
    *flag = (word & kFlag) ? 1 : 0;
    *level = (word & kLevelMask) >> kLevelShift;
    return PAX_SUCCESS;
}

PaxStatus _PaxTenxClearBypassLog(PaxAdapterHandle handle) {
    if (!PAX_VALID_HANDLE(handle)) return PAX_INVALID_ADAPTER_HANDLE;
    uint32_t answer = 0;
    PaxStatus status = Command(handle, kLogSelect, &answer);
    if (status == PAX_SUCCESS) status = Command(handle, kLogStatus, &answer);
    if (status != PAX_SUCCESS) return status;
    const uint32_t head = answer & 0xFF;
    uint32_t index = (answer >> 20) & 0xFF;

    // The kept entries, newest first.
    PaxTenxBypassLogEntry entries[PAX_TENX_BYPASS_LOG_ENTRIES] = {};
    uint32_t kept = 0;
    for (uint32_t walked = 0; walked < PAX_TENX_BYPASS_LOG_ENTRIES; ++walked) {
        const uint32_t address = index * kEntryBytes + head;
        uint8_t bytes[kEntryBytes] = {};
        for (uint32_t b = 0; b < kEntryBytes; ++b) {
            if (tenx_bypass_rd_eep(Hw(handle), address + b, &bytes[b]) != 0) {
                PaxPrintDebugMessage(PAX_DEBUG_SHARED_CODE,
                                     "Error in _PaxTenxClearBypassLog: tenx_bypass_rd_eep() "
                                     "failed ");
                return PAX_EEPROM_READ_FAILED;
            }
        }
        const uint32_t word = uint32_t{bytes[0]} | uint32_t{bytes[1]} << 8 |
                              uint32_t{bytes[2]} << 16 | uint32_t{bytes[3]} << 24;
        if ((word & kEntryCleared) || !(word & kEntryValid)) break;
        entries[kept++] = {word, address, bytes[4]};
        index = index == 0 ? kLastIndex : index - 1;
    }
    // Oldest first, each entry is marked as cleared in its top byte (bit 27), so that a later
    // walk ends at it. The entries walked all have bit 27 clear: rewriting it clear would
    // leave the log as it was and report it cleared.
    for (uint32_t k = kept; k-- > 0;) {
        const uint32_t top = ((entries[k].Word | kEntryCleared) >> 24) & 0xFF;
        const uint32_t command = kLogEntryWrite | ((entries[k].Address + 3) & 0xFF) << 8 | top;
        status = Command(handle, command, &answer);
        if (status != PAX_SUCCESS) return status;
    }
    return PAX_SUCCESS;
}
