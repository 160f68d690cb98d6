/*
 * Passes the chip code's register, configuration, delay and debug calls on to the matching Pax
 * routines, with hw->back as the adapter handle where one is needed.
 */
#include "chipcode/tenx/tenx_osdep.h"

#include <cstdarg>
#include <cstdio>

#include "pax/src/paxdebug.h"
#include "pax/src/paxgenericpci.h"
#include "pax/src/paxos.h"
#include "pax/src/paxslots.h"

uint32_t tenx_read_reg(tenx_hw* hw, uint32_t reg) {
    return PaxGetMacRegister32(hw->back, reg);
}

void tenx_write_reg(tenx_hw* hw, uint32_t reg, uint32_t value) {
    PaxWriteMacRegister32(hw->back, reg, value);
}

void tenx_write_flush(tenx_hw* hw) {
    tenx_read_reg(hw, TENX_STATUS);
}

uint16_t tenx_read_pci_cfg_word(tenx_hw* hw, uint32_t offset) {
    return PaxReadPciExConfig16(hw->back, offset);
}

void tenx_write_pci_cfg_word(tenx_hw* hw, uint32_t offset, uint16_t value) {
    PaxWritePciExConfig16(hw->back, offset, value);
}

void tenx_usec_delay(uint32_t microseconds) {
    PaxSleepMicroseconds(microseconds);
}

void tenx_msec_delay(uint32_t milliseconds) {
    PaxSleepMilliseconds(milliseconds);
}

void tenx_debug(const char* format, ...) {
    char line[PAX_DEBUG_TEXT_BUFFER];
    va_list args;
    va_start(args, format);
    // A line longer than the buffer is cut and still ends with a null. The finished text then goes
    // out as a %s argument, so a percent sign in it is not read as a format again.
    std::vsnprintf(line, sizeof line, format, args);
    va_end(args);
    PaxPrintDebugMessage(PAX_DEBUG_SHARED_CODE, "%s", line);
}

void tenx_trace_entry(const char* function) {
    PaxPrintDebugMessage(PAX_DEBUG_SDK_FUNCTION, "Entering %s\n", function);
}
