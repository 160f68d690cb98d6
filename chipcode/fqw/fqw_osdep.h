// The RDMA engine's system glue: 64-bit little-endian access of the words the hardware reads and
// writes, DMA and plain memory through the 40 GbE family's osdep routines, register access
// through the core, the engine's debug print, the two-pointer lists of the command queue, and
// the hooks where a driver with virtual-function support would do work of its own.
#pragma once

#include <cstdint>

#include "chipcode/fqw/fqw_type.h"

// 8 bytes at base + offset rounded down to a multiple of 8 (4 for the 32-bit reader).
void fqw_get_64bit_val(const void* base, uint32_t offset, uint64_t* value);
void fqw_set_64bit_val(void* base, uint32_t offset, uint64_t value);
void fqw_get_32bit_val(const void* base, uint32_t offset, uint32_t* value);
inline void fqw_set_wqe_header(void* wqe, uint64_t header) {
    fqw_set_64bit_val(wqe, 24, header);
}

// Bits of a 64-bit word: value placed at lsb with width bits.
constexpr uint64_t fqw_field(uint64_t value, unsigned lsb, unsigned width) {
    return (width >= 64 ? value : value & ((uint64_t{1} << width) - 1)) << lsb;
}
constexpr uint64_t fqw_get_field(uint64_t word, unsigned lsb, unsigned width) {
    return width >= 64 ? word >> lsb : (word >> lsb) & ((uint64_t{1} << width) - 1);
}

// log2 of a power of two.
constexpr uint32_t fqw_log2(uint32_t n) {
    uint32_t r = 0;
    while (n > 1) {
        n >>= 1;
        ++r;
    }
    return r;
}

int32_t fqw_allocate_dma_mem(fqw_hw* hw, fqw_dma_mem* mem, uint64_t size, uint32_t alignment);
int32_t fqw_free_dma_mem(fqw_hw* hw, fqw_dma_mem* mem);
int32_t fqw_allocate_virt_mem(fqw_hw* hw, fqw_virt_mem* mem, uint32_t size);
int32_t fqw_free_virt_mem(fqw_hw* hw, fqw_virt_mem* mem);

// The engine's registers, relative to the register base of the hardware record's adapter.
uint32_t fqw_rd32(fqw_hw* hw, uint32_t offset);
void fqw_wr32(fqw_hw* hw, uint32_t offset, uint32_t value);
void fqw_usec_delay(uint32_t microseconds);

// Formats into 512 characters and prints under mask 0x40, whatever the engine mask.
void fqw_debug_print(fqw_sc_dev* dev, uint32_t mask, const char* format, ...)
    __attribute__((format(printf, 3, 4)));
// The WQE and context dump hook: prints nothing.
void fqw_debug_buf(fqw_sc_dev* dev, uint32_t mask, const char* label, const void* buf,
                   uint32_t length);

// Lists: a ring of two pointers around a head.
void fqw_init_list_head(fqw_list_head* head);
bool fqw_list_empty(const fqw_list_head* head);
void fqw_list_add_tail(fqw_list_head* entry, fqw_list_head* head);
void fqw_list_del(fqw_list_head* entry);
fqw_list_head* fqw_list_remove_head(fqw_list_head* head);

// The device and statistics locks: the 40 GbE osdep lock routines (they do nothing).
void fqw_init_lock(fqw_lock* lock);
void fqw_acquire_lock(fqw_lock* lock);
void fqw_release_lock(fqw_lock* lock);

// ---- Hooks ----------------------------------------------------------------------------------
// The SD-update routine while the CCQ exists goes through the CCQ (fqw_ctrl.h); these do
// nothing and answer 0.
int32_t fqw_vf_fpm_query_hook(fqw_sc_dev* dev, uint8_t hmc_fn_id);
int32_t fqw_vf_fpm_commit_hook(fqw_sc_dev* dev, uint8_t hmc_fn_id);
int32_t fqw_vf_fpm_buf_alloc_hook(fqw_sc_dev* dev, fqw_dma_mem* buf);
int32_t fqw_vf_pd_hook(fqw_sc_dev* dev, uint32_t pd_index);
// The wait for a VF request's answer: the transport answers before the send returns.
int32_t fqw_vchnl_wait_hook(fqw_sc_dev* dev);
// Deferred PF work of the virtual channel: nothing runs it.
void fqw_queue_work_hook(fqw_sc_dev* dev, fqw_vf_device* vf_dev, void (*work)(fqw_vf_device*));
