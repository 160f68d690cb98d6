// The RDMA engine's system glue (fqw_osdep.h).
#include "chipcode/fqw/fqw_osdep.h"

#include <cstdarg>
#include <cstdio>

#include "pax/adapters/module5/fty_i.h"
#include "pax/adapters/module5/fty_osdep.h"
#include "pax/src/pax.h"
#include "pax/src/paxdebug.h"
#include "pax/src/paxos.h"

namespace {

constexpr uint32_t kMessageSize = 512;

// The 40 GbE chip-code record the family's osdep routines take: the one of the engine's adapter.
fty_hw* FamilyHw(fqw_hw* hw) {
    return hw == nullptr || hw->back_dev == nullptr ? nullptr : _PaxFtyHwOf(hw->back_dev);
}

}  // namespace

void fqw_get_64bit_val(const void* base, uint32_t offset, uint64_t* value) {
    uint64_t v = 0;
    PaxCopyFromKernelMemory(&v, static_cast<const uint8_t*>(base) + (offset & ~7u), sizeof v);
    *value = v;
}

void fqw_set_64bit_val(void* base, uint32_t offset, uint64_t value) {
    PaxCopyToKernelMemory(static_cast<uint8_t*>(base) + (offset & ~7u), &value, sizeof value);
}

void fqw_get_32bit_val(const void* base, uint32_t offset, uint32_t* value) {
    uint32_t v = 0;
    PaxCopyFromKernelMemory(&v, static_cast<const uint8_t*>(base) + (offset & ~3u), sizeof v);
    *value = v;
}

int32_t fqw_allocate_dma_mem(fqw_hw* hw, fqw_dma_mem* mem, uint64_t size, uint32_t alignment) {
    fty_hw* family = FamilyHw(hw);
    if (family == nullptr) return FQW_ERR_PARAM;
    return fty_osdep_alloc_dma(family, mem, 0, size, alignment);
}

int32_t fqw_free_dma_mem(fqw_hw* hw, fqw_dma_mem* mem) {
    fty_hw* family = FamilyHw(hw);
    if (family == nullptr) return FQW_ERR_PARAM;
    return fty_osdep_free_dma(family, mem);
}

int32_t fqw_allocate_virt_mem(fqw_hw* hw, fqw_virt_mem* mem, uint32_t size) {
    fty_hw* family = FamilyHw(hw);
    if (family == nullptr) return FQW_ERR_PARAM;
    return fty_osdep_alloc(family, mem, size);
}

int32_t fqw_free_virt_mem(fqw_hw* hw, fqw_virt_mem* mem) {
    fty_hw* family = FamilyHw(hw);
    if (family == nullptr) return FQW_ERR_PARAM;
    return fty_osdep_free(family, mem);
}

uint32_t fqw_rd32(fqw_hw* hw, uint32_t offset) {
    return PaxGetMacRegister32(hw->back_dev, offset);
}

void fqw_wr32(fqw_hw* hw, uint32_t offset, uint32_t value) {
    PaxWriteMacRegister32(hw->back_dev, offset, value);
}

void fqw_usec_delay(uint32_t microseconds) {
    PaxSleepMicroseconds(microseconds);
}

void fqw_debug_print(fqw_sc_dev*, uint32_t, const char* format, ...) {
    // Nothing is formatted for a class no log selects: the engine traces every request.
    if (((PaxGetDebugMask() | PaxGetSecondaryLogMask()) & FQW_DEBUG_ENGINE) == 0) return;
    char message[kMessageSize];
    va_list args;
    va_start(args, format);
    std::vsnprintf(message, sizeof message, format, args);
    va_end(args);
    PaxPrintDebugMessage(FQW_DEBUG_ENGINE, "%s", message);
}

void fqw_debug_buf(fqw_sc_dev*, uint32_t, const char*, const void*, uint32_t) {}

void fqw_init_list_head(fqw_list_head* head) {
    head->next = head;
    head->prev = head;
}

bool fqw_list_empty(const fqw_list_head* head) {
    return head->next == head;
}

void fqw_list_add_tail(fqw_list_head* entry, fqw_list_head* head) {
    entry->prev = head->prev;
    entry->next = head;
    head->prev->next = entry;
    head->prev = entry;
}

void fqw_list_del(fqw_list_head* entry) {
    entry->prev->next = entry->next;
    entry->next->prev = entry->prev;
    entry->next = nullptr;
    entry->prev = nullptr;
}

fqw_list_head* fqw_list_remove_head(fqw_list_head* head) {
    if (fqw_list_empty(head)) return nullptr;
    fqw_list_head* first = head->next;
    fqw_list_del(first);
    return first;
}

void fqw_init_lock(fqw_lock* lock) {
    fty_osdep_init_lock(lock);
}

void fqw_acquire_lock(fqw_lock* lock) {
    fty_osdep_acquire_lock(lock);
}

void fqw_release_lock(fqw_lock* lock) {
    fty_osdep_release_lock(lock);
}

int32_t fqw_vf_fpm_query_hook(fqw_sc_dev*, uint8_t) {
    return FQW_SUCCESS;
}

int32_t fqw_vf_fpm_commit_hook(fqw_sc_dev*, uint8_t) {
    return FQW_SUCCESS;
}

int32_t fqw_vf_fpm_buf_alloc_hook(fqw_sc_dev*, fqw_dma_mem*) {
    return FQW_SUCCESS;
}

int32_t fqw_vf_pd_hook(fqw_sc_dev*, uint32_t) {
    return FQW_SUCCESS;
}

int32_t fqw_vchnl_wait_hook(fqw_sc_dev*) {
    return FQW_SUCCESS;
}

void fqw_queue_work_hook(fqw_sc_dev*, fqw_vf_device*, void (*)(fqw_vf_device*)) {}
