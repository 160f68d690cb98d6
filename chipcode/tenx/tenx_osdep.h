// The 10 GbE chip code's only way to the machine: register access, configuration words, delays
// and the debug print, each through the adapter access core with the adapter handle kept in
// `tenx_hw.back`. The chip code includes nothing else of the platform.
#pragma once

#include <cstdint>

#include "chipcode/tenx/tenx_type.h"

// The register at a byte offset of BAR 0 (0 when it cannot be read).
uint32_t tenx_read_reg(tenx_hw* hw, uint32_t reg);
void tenx_write_reg(tenx_hw* hw, uint32_t reg, uint32_t value);
// Reads the status register so that the writes before it have taken effect.
void tenx_write_flush(tenx_hw* hw);

// A 16-bit word of the adapter's PCI configuration space.
uint16_t tenx_read_pci_cfg_word(tenx_hw* hw, uint32_t offset);
void tenx_write_pci_cfg_word(tenx_hw* hw, uint32_t offset, uint16_t value);

void tenx_usec_delay(uint32_t microseconds);
void tenx_msec_delay(uint32_t milliseconds);

// The chip code's error and status lines (the core's shared-code class, 0x40).
void tenx_debug(const char* format, ...) __attribute__((format(printf, 1, 2)));
// "Entering <routine>" (the core's function-entry class, 0x10000).
void tenx_trace_entry(const char* function);

// "%s: ..." lines carry the routine's name first.
#define TENX_DEBUG(format, ...) tenx_debug(format, __func__ __VA_OPT__(, ) __VA_ARGS__)
#define TENX_TRACE() tenx_trace_entry(__func__)
