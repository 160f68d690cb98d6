// The 100 GbE chip code's operating-system layer: copies and fills of plain and DMA memory,
// DMA allocations through the adapter, the (no-op) locks, delays, register access through the
// adapter's slots and the debug print.
#pragma once

#include <cstdint>

#include "pax/adapters/module7/hqd_type.h"

// Copy directions and fill kinds.
constexpr uint32_t HQD_NONDMA_TO_NONDMA = 0;
constexpr uint32_t HQD_NONDMA_TO_DMA = 1;
constexpr uint32_t HQD_DMA_TO_DMA = 2;
constexpr uint32_t HQD_DMA_TO_NONDMA = 3;
constexpr uint32_t HQD_NONDMA_MEM = 0;
constexpr uint32_t HQD_DMA_MEM = 1;

void hqd_osdep_copy(void* destination, const void* source, uint32_t length, uint32_t direction);
void hqd_osdep_set(void* destination, uint8_t value, uint32_t length, uint32_t kind);
void* hqd_osdep_alloc_dma(hqd_hw* hw, hqd_dma_mem* record, uint32_t size, uint32_t flags);
void hqd_osdep_free_dma(hqd_hw* hw, hqd_dma_mem* record);
void hqd_osdep_init_lock(hqd_lock* lock);
void hqd_osdep_acquire_lock(hqd_lock* lock);
void hqd_osdep_release_lock(hqd_lock* lock);
void hqd_osdep_destroy_lock(hqd_lock* lock);
void hqd_osdep_debug_print(hqd_hw* hw, uint32_t mask, const char* format, ...)
    __attribute__((format(printf, 3, 4)));

uint32_t hqd_rd32(hqd_hw* hw, uint32_t reg);
void hqd_wr32(hqd_hw* hw, uint32_t reg, uint32_t value);
void hqd_msec_delay(uint32_t milliseconds);
void* hqd_heap_alloc(uint32_t size);
void hqd_heap_free(void* block);
