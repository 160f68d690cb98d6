#include "pax/adapters/module7/hqd_osdep.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "pax/src/paxdebug.h"
#include "pax/src/paxgenericpci.h"
#include "pax/src/paxinit.h"
#include "pax/src/paxos.h"
#include "pax/src/paxslots.h"

namespace {

constexpr const char* kFile = "hqd_osdep";
constexpr uint32_t kDmaAlignment = 4096;
constexpr uint32_t kPrintBuffer = 512;

}  // namespace

uint8_t* hqd_desc_params(hqd_aq_desc* desc) {
    return reinterpret_cast<uint8_t*>(desc) + 16;
}

const uint8_t* hqd_desc_params(const hqd_aq_desc* desc) {
    return reinterpret_cast<const uint8_t*>(desc) + 16;
}

void hqd_osdep_copy(void* destination, const void* source, uint32_t length, uint32_t direction) {
    if (destination == nullptr || source == nullptr) return;
    switch (direction) {
        case HQD_NONDMA_TO_NONDMA:
            std::memcpy(destination, source, length);
            break;
        case HQD_NONDMA_TO_DMA:
            PaxCopyToKernelMemory(destination, source, length);
            break;
        case HQD_DMA_TO_DMA:
            PaxCopyKernelToKernelMemory(destination, source, length);
            break;
        case HQD_DMA_TO_NONDMA:
            PaxCopyFromKernelMemory(destination, source, length);
            break;
        default:
            break;
    }
}

void hqd_osdep_set(void* destination, uint8_t value, uint32_t length, uint32_t kind) {
    if (destination == nullptr) return;
    if (kind == HQD_DMA_MEM)
        PaxSetKernelMemory(destination, value, length);
    else if (kind == HQD_NONDMA_MEM)
        std::memset(destination, value, length);
}

void* hqd_osdep_alloc_dma(hqd_hw* hw, hqd_dma_mem* record, uint32_t size, uint32_t flags) {
    if ((size == 0 && flags == 0) || record == nullptr || hw == nullptr || hw->adapter == nullptr)
        return nullptr;
    uint64_t physical = 0;
    void* va = PaxAllocateDmaMemory(hw->adapter, size, kDmaAlignment, &physical, kFile, __LINE__);
    if (va == nullptr) return nullptr;
    record->va = va;
    record->pa = physical;
    record->size = size;
    record->flags = flags;
    return va;
}

void hqd_osdep_free_dma(hqd_hw* hw, hqd_dma_mem* record) {
    if (record == nullptr) return;
    if (hw != nullptr && record->va != nullptr)
        PaxReleaseDmaMemory(hw->adapter, record->va, kFile, __LINE__);
    std::memset(record, 0, sizeof *record);
}

// The family's callers are one at a time per adapter (see the module's notes): the locks only
// mark where a real lock would stand.
void hqd_osdep_init_lock(hqd_lock*) {}
void hqd_osdep_acquire_lock(hqd_lock*) {}
void hqd_osdep_release_lock(hqd_lock*) {}
void hqd_osdep_destroy_lock(hqd_lock*) {}

void hqd_osdep_debug_print(hqd_hw*, uint32_t, const char* format, ...) {
    char text[kPrintBuffer];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    // Printed as text: the formatted message may hold '%' of its own.
    PaxPrintDebugMessage(0x40, "%s", text);
}

uint32_t hqd_rd32(hqd_hw* hw, uint32_t reg) {
    return PaxGetMacRegister32(hw->adapter, reg);
}

void hqd_wr32(hqd_hw* hw, uint32_t reg, uint32_t value) {
    PaxWriteMacRegister32(hw->adapter, reg, value);
}

void hqd_msec_delay(uint32_t milliseconds) {
    PaxSleepMilliseconds(milliseconds);
}

void* hqd_heap_alloc(uint32_t size) {
    void* block = PaxAllocateMemory(size, kFile, __LINE__);
    if (block != nullptr) std::memset(block, 0, size);
    return block;
}

void hqd_heap_free(void* block) {
    if (block != nullptr) PaxFreeAllocatedMemory(block, kFile, __LINE__);
}
