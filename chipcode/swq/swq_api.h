// The switch host's chip-code entry: the MAC-type decision, the set-up of the operation tables
// and the wrappers through which the adapter module calls an operation.
#pragma once

#include <cstdint>

#include "chipcode/swq/swq_type.h"

int32_t swq_set_mac_type(swq_hw* hw);
int32_t swq_init_shared_code(swq_hw* hw);

int32_t swq_init_ops_generic(swq_hw* hw);
int32_t swq_init_ops_pf(swq_hw* hw);
int32_t swq_init_ops_vf(swq_hw* hw);

// Wrappers: an empty slot gives SWQ_NOT_IMPLEMENTED (true for is_slot_appropriate, nothing for
// the operations without a result) and has no other effect.
int32_t swq_reset_hw(swq_hw* hw);
int32_t swq_init_hw(swq_hw* hw);
int32_t swq_start_hw(swq_hw* hw);
int32_t swq_stop_hw(swq_hw* hw);
int32_t swq_get_bus_info(swq_hw* hw);
bool swq_is_slot_appropriate(swq_hw* hw);
int32_t swq_update_vlan(swq_hw* hw, uint32_t vid, uint8_t vsi, bool set);
int32_t swq_read_mac_addr(swq_hw* hw);
void swq_update_hw_stats(swq_hw* hw, swq_hw_stats* stats);
void swq_rebind_hw_stats(swq_hw* hw, swq_hw_stats* stats);
int32_t swq_configure_dglort_map(swq_hw* hw, swq_dglort_cfg* cfg);
void swq_set_dma_mask(swq_hw* hw, uint64_t mask);
int32_t swq_get_fault(swq_hw* hw, int32_t type, swq_fault* fault);
int32_t swq_update_uc_addr(swq_hw* hw, uint16_t glort, const uint8_t* mac, uint16_t vid, bool add,
                           uint8_t flags);
int32_t swq_update_mc_addr(swq_hw* hw, uint16_t glort, const uint8_t* mac, uint16_t vid, bool add);
