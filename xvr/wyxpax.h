// Allocation wrappers of the boot-configuration code: zero-filled blocks through the core's
// allocator, tagged with this unit.
#pragma once

#include <cstdint>

void* WyxAllocateMemory(uint32_t size);
// Nothing for no block.
void WyxFreeMemory(void* block);
