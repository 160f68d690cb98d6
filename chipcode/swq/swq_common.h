// The operations the PF and VF tables of the switch host's chip code share: the PCIe link from
// configuration space, the MSI-X vector count, starting and stopping the queues, and the
// statistics engine that turns the chip's free-running counters into 64-bit totals that
// survive a change of a queue's owner.
#pragma once

#include <cstdint>

#include "chipcode/swq/swq_type.h"

int32_t swq_get_bus_info_generic(swq_hw* hw);
uint16_t swq_get_pcie_msix_count_generic(swq_hw* hw);
int32_t swq_start_hw_generic(swq_hw* hw);
int32_t swq_disable_queues_generic(swq_hw* hw, uint16_t count);
int32_t swq_stop_hw_generic(swq_hw* hw);
// Whether the host may use the switch manager: runs the mailbox, asks for the logical-port map
// while there is none; -5 when the host state must be set up again (a reset is needed).
int32_t swq_get_host_state_generic(swq_hw* hw, bool* host_ready);
int32_t swq_get_host_state_pf(swq_hw* hw, bool* host_ready);

// Deltas of one counter against its stored base (the 48-bit one masked to 48 bits).
uint32_t swq_read_hw_stats_32b(swq_hw* hw, uint32_t reg, swq_hw_stat* stat);
uint64_t swq_read_hw_stats_48b(swq_hw* hw, uint32_t reg, swq_hw_stat* stat);
void swq_update_hw_base_48b(swq_hw_stat* stat, uint64_t delta);

void swq_update_hw_stats_tx_q(swq_hw* hw, swq_hw_stats_q* q, uint32_t idx);
void swq_update_hw_stats_rx_q(swq_hw* hw, swq_hw_stats_q* q, uint32_t idx);
uint32_t swq_update_hw_stats_q(swq_hw* hw, swq_hw_stats_q* q, uint32_t idx, uint32_t count);
void swq_unbind_hw_stats_q(swq_hw_stats_q* q, uint32_t idx, uint32_t count);

void swq_update_hw_stats_pf(swq_hw* hw, swq_hw_stats* stats);
void swq_rebind_hw_stats_pf(swq_hw* hw, swq_hw_stats* stats);
void swq_update_hw_stats_vf(swq_hw* hw, swq_hw_stats* stats);
void swq_rebind_hw_stats_vf(swq_hw* hw, swq_hw_stats* stats);
