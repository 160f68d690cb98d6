#include "pax/adapters/module5/fty_osdep.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <limits>

#include "chipcode/fty/fty_adminq.h"
#include "pax/src/paxdebug.h"
#include "pax/src/paxinit.h"
#include "pax/src/paxos.h"

namespace {
constexpr const char* kFile = "fty_osdep";
}

int32_t fty_osdep_alloc_dma(fty_hw* hw, fty_dma_mem* mem, uint32_t, uint64_t size,
                            uint32_t alignment) {
    if (size == 0 || hw == nullptr || hw->adapter == nullptr || mem == nullptr)
        return FTY_ERR_PARAM;
    // The core's allocation takes a 32-bit size: a larger request cannot be had, and must not be
    // cut down to a smaller block.
    if (size > std::numeric_limits<uint32_t>::max()) return FTY_ERR_NO_MEMORY;
    uint64_t pa = 0;
    void* va = PaxAllocateDmaMemory(hw->adapter, static_cast<uint32_t>(size), alignment, &pa, kFile,
                                    __LINE__);
    if (va == nullptr) return FTY_ERR_NO_MEMORY;
    mem->va = va;
    mem->pa = pa;
    mem->size = size;
    return FTY_SUCCESS;
}

int32_t fty_osdep_free_dma(fty_hw* hw, fty_dma_mem* mem) {
    if (mem == nullptr || hw == nullptr || hw->adapter == nullptr) return FTY_ERR_PARAM;
    PaxReleaseDmaMemory(hw->adapter, mem->va, kFile, __LINE__);
    mem->va = nullptr;
    mem->pa = 0;
    mem->size = 0;
    return FTY_SUCCESS;
}

int32_t fty_osdep_alloc(fty_hw* hw, fty_virt_mem* mem, uint32_t size) {
    if (size == 0 || hw == nullptr || hw->adapter == nullptr || mem == nullptr)
        return FTY_ERR_PARAM;
    void* va = PaxAllocateMemory(size, kFile, __LINE__);
    if (va == nullptr) return FTY_ERR_NO_MEMORY;
    mem->va = va;
    mem->size = size;
    return FTY_SUCCESS;
}

int32_t fty_osdep_free(fty_hw* hw, fty_virt_mem* mem) {
    if (mem == nullptr || hw == nullptr || hw->adapter == nullptr) return FTY_ERR_PARAM;
    PaxFreeAllocatedMemory(mem->va, kFile, __LINE__);
    mem->va = nullptr;
    mem->size = 0;
    return FTY_SUCCESS;
}

void* fty_osdep_copy(void* destination, const void* source, uint32_t size, uint32_t direction) {
    if (destination == nullptr || source == nullptr) return nullptr;
    switch (direction) {
        case FTY_COPY_PLAIN:
            return std::memcpy(destination, source, size);
        case FTY_COPY_TO_DMA:
            return PaxCopyToKernelMemory(destination, source, size);
        case FTY_COPY_DMA_TO_DMA:
            return PaxCopyKernelToKernelMemory(destination, source, size);
        case FTY_COPY_FROM_DMA:
            return PaxCopyFromKernelMemory(destination, source, size);
        default:
            return nullptr;
    }
}

void* fty_osdep_fill(void* destination, uint8_t value, uint32_t size, uint32_t kind) {
    if (destination == nullptr) return nullptr;
    switch (kind) {
        case FTY_FILL_PLAIN:
            return std::memset(destination, value, size);
        case FTY_FILL_DMA:
            return PaxSetKernelMemory(destination, value, size);
        default:
            return nullptr;
    }
}

void fty_osdep_init_lock(fty_lock*) {}
void fty_osdep_acquire_lock(fty_lock*) {}
void fty_osdep_release_lock(fty_lock*) {}
void fty_osdep_destroy_lock(fty_lock*) {}

bool fty_osdep_debug_printing() {
    return ((PaxGetDebugMask() | PaxGetSecondaryLogMask()) & FTY_DEBUG_STATUS) != 0;
}

void fty_osdep_debug_print(fty_hw*, uint32_t, const char* format, ...) {
    // Nothing is formatted for a class no log selects: the chip code dumps every descriptor.
    if (!fty_osdep_debug_printing()) return;
    char message[FTY_OSDEP_MESSAGE_SIZE];
    va_list args;
    va_start(args, format);
    std::vsnprintf(message, sizeof message, format, args);
    va_end(args);
    PaxPrintDebugMessage(FTY_DEBUG_STATUS, "%s", message);
}

int32_t fty_osdep_send_aq_command(fty_hw* hw, fty_aq_desc* desc, void* buffer, uint16_t buffer_size,
                                  fty_asq_cmd_details* details) {
    return fty_aq_send_and_wait(hw, desc, buffer, buffer_size, details);
}
