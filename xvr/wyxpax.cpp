// Allocation wrappers of the boot-configuration code.
#include "xvr/wyxpax.h"

#include "pax/src/paxos.h"

void* WyxAllocateMemory(uint32_t size) {
    return PaxAllocateMemory(size, "wyxpax", __LINE__);
}

void WyxFreeMemory(void* block) {
    if (block != nullptr) PaxFreeAllocatedMemory(block, "wyxpax", __LINE__);
}
