// The 40 GbE chip code's operating-system glue: DMA and plain memory, copies and fills that know
// which side is DMA memory, the lock hooks, a formatted debug print, and the one route by which
// every admin-queue command leaves the chip code. Everything goes through the adapter access
// core; the chip code never calls the platform itself.
#pragma once

#include <cstdint>

#include "chipcode/fty/fty_type.h"

// DMA memory of the adapter; the kind is not used. -5 for a size of 0, a missing adapter handle
// or record, -18 when the memory cannot be had (the record is left as it was then).
int32_t fty_osdep_alloc_dma(fty_hw* hw, fty_dma_mem* mem, uint32_t kind, uint64_t size,
                            uint32_t alignment);
// -5 for a missing record or adapter handle; otherwise frees and clears the record.
int32_t fty_osdep_free_dma(fty_hw* hw, fty_dma_mem* mem);
// Zero-filled plain memory; the same failures.
int32_t fty_osdep_alloc(fty_hw* hw, fty_virt_mem* mem, uint32_t size);
int32_t fty_osdep_free(fty_hw* hw, fty_virt_mem* mem);

// Copies size bytes in the direction (fty_copy_direction); null when nothing was copied (a
// null pointer or an unknown direction), else the destination.
void* fty_osdep_copy(void* destination, const void* source, uint32_t size, uint32_t direction);
// Fills size bytes (fty_fill_kind); null when nothing was filled.
void* fty_osdep_fill(void* destination, uint8_t value, uint32_t size, uint32_t kind);

// The lock hooks do nothing: one adapter is used from one thread at a time.
void fty_osdep_init_lock(fty_lock* lock);
void fty_osdep_acquire_lock(fty_lock* lock);
void fty_osdep_release_lock(fty_lock* lock);
void fty_osdep_destroy_lock(fty_lock* lock);

// Formats the message into 512 characters (longer output is cut) and prints it with the core's
// debug print at mask 0x40, whatever mask the caller names.
constexpr uint32_t FTY_OSDEP_MESSAGE_SIZE = 512;
void fty_osdep_debug_print(fty_hw* hw, uint32_t mask, const char* format, ...)
    __attribute__((format(printf, 3, 4)));
// Whether fty_osdep_debug_print would print now: a dump of many lines is built only then.
bool fty_osdep_debug_printing();

// The single exit of every admin-queue command: fty_aq_send_and_wait with the same arguments.
int32_t fty_osdep_send_aq_command(fty_hw* hw, fty_aq_desc* desc, void* buffer, uint16_t buffer_size,
                                  fty_asq_cmd_details* details);

// The "Entering <routine>" line of the chip code.
#define FTY_ENTER() PaxPrintDebugMessage(FTY_DEBUG_ENTRY, "Entering %s\n", __func__)
