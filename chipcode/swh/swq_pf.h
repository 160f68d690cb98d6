// The MAC operations a physical function of the switch host installs (swq_init_ops_pf).
#pragma once

#include <cstdint>

#include "chipcode/swh/swq_type.h"

// Fault blocks: the register of a block's address low word is its type.
constexpr int32_t SWQ_FAULT_BLOCK_PCA = 8;
constexpr int32_t SWQ_FAULT_BLOCK_THI = 16;
constexpr int32_t SWQ_FAULT_BLOCK_FUM = 28;

int32_t swq_get_fault_pf(swq_hw* hw, int32_t type, swq_fault* fault);
